#include <gtest/gtest.h>
#include "video/framebuffer.h"

TEST(FrameBuffer, LastLogicalPixelOfPhaseOneIsLastByte) { EXPECT_EQ(logicalPixel(kPhaseOffsets[1], 159, 99), 63999); }
