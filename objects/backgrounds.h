#pragma once
#include <cstdint>

// The lights behind the current object, chosen by meshId; uses objectPose.
void drawObjectBackground(int16_t t, int16_t row);
