#pragma once
// The tiling fractal terrain (128 x 128 heights 1..255) and its slope shading
// (0..240: a 4-bit brightness in the high nibble, a dither fraction in the low).
// Cell (x, y) is element y * 128 + x; both maps wrap in both directions.
#include <cstdint>

extern uint8_t* heightMap;  // first quarter of the second start-up block
extern uint8_t* shadeMap;   // second quarter

void buildHeightMaps();
