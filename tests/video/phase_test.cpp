// The back buffer's 2x2 phases as the presentation copies them out.
#include <gtest/gtest.h>

#include <vector>

#include "video/framebuffer.h"

TEST(PhaseAddressing, FourPhasesCoverEveryByteOnce) {
    // Column and row offset of each phase inside the 2x2 cell.
    const int column[4] = {0, 1, 1, 0};
    const int row[4] = {0, 1, 0, 1};
    std::vector<int> owner(kFrameBufferSize, -1);
    for (int p = 0; p < 4; ++p) {
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 160; ++x) {
                const int byte = logicalPixel(kPhaseOffsets[p], x, y);
                ASSERT_LT(byte, kFrameBufferSize);
                ASSERT_EQ(owner[byte], -1) << "phase " << p << " (" << x << ", " << y << ")";
                owner[byte] = p;
                EXPECT_EQ(byte % 320, 2 * x + column[p]);
                EXPECT_EQ(byte / 320, 2 * y + row[p]);
            }
        }
    }
    for (int b = 0; b < kFrameBufferSize; ++b) ASSERT_NE(owner[b], -1) << b;
}

TEST(PhaseAddressing, FrameCounterPicksCurrentAndPreviousPhase) {
    struct Case {
        uint8_t frameCounter;
        uint16_t current, previous;
    };
    const Case cases[] = {
        {0, 0, 320}, {1, 321, 0}, {2, 1, 321}, {3, 320, 1}, {4, 0, 320}, {254, 1, 321}, {255, 320, 1},
    };
    const uint8_t saved = frameCounter;
    for (const Case& c : cases) {
        frameCounter = c.frameCounter;
        EXPECT_EQ(currentPhaseOffset(), c.current) << int(c.frameCounter);
        EXPECT_EQ(previousPhaseOffset(), c.previous) << int(c.frameCounter);
    }
    // The counter wraps from 255 to 0 and the phase goes on from 3 to 0.
    frameCounter = 255;
    ++frameCounter;
    EXPECT_EQ(currentPhaseOffset(), kPhaseOffsets[0]);
    EXPECT_EQ(previousPhaseOffset(), kPhaseOffsets[3]);
    frameCounter = saved;
}

TEST(PhaseAddressing, LastLogicalPixelOfPhaseOneIsLastByte) {
    EXPECT_EQ(logicalPixel(kPhaseOffsets[1], 159, 99), 63999);
}
