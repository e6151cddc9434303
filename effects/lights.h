#pragma once
// Light primitives: glowing discs and rings that pull layers toward a level
// through the mixing tables, and the two lens-flare chains built from rings.
// All coordinates are logical (160 x 100) positions in the current phase.
#include <cstdint>

void drawLightSprite(int16_t column, int16_t row, uint8_t radius, uint8_t level);
// layer: 0 low, 1 high, 2 both.
void drawRing(int16_t column, int16_t row, uint8_t innerRadius, uint8_t outerRadius, uint8_t level,
              int8_t layer);
// The light stands at (80 + dx / 4, 50 + dy / 4); ghosts mirror it through the centre.
void drawLensFlare(int16_t dx, int16_t dy, int16_t ghostLevel);
void drawBeaconFlare(int16_t lightColumn, int16_t lightRow);
