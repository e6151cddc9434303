#pragma once
// Byte maps that replace roots and arc tangents in the per-pixel loops.
// angleMap and distanceMap: 256 x 256, element row * 256 + column, the polar
// angle (256 per turn, 0..64) and the distance (saturated at 255) of
// (column, row). radialMap: 128 x 128, distance from (64, 64), 0..90.
#include <cstdint>

extern uint8_t* angleMap;     // third start-up block
extern uint8_t* distanceMap;  // fourth start-up block
extern uint8_t* radialMap;    // third quarter of the second start-up block

void buildPolarMaps();
void buildRadialMap();
