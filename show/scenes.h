#pragma once
#include <cstdint>

// Runs the script of scene k (0..6) for one frame.
void runScene(uint8_t k, int16_t sceneTime, int16_t songPos, int16_t songRow, int16_t sceneStartPos);
