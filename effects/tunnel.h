#pragma once
// The textured tunnel; smears by itself (mask 1) and draws the object scene
// (the jet fighter) on top.
#include <cstdint>

void drawTunnel(int16_t t, int16_t row);
