#pragma once
// The voxel landscape: rolling (calm == 0) with hovering lights, or calm.
// Writes the high layer of the current phase and keeps the low layer.
#include <cstdint>

struct Star;

void drawLandscape(int16_t t, const uint16_t* depthTable, uint8_t calm);

// Where one star of the rolling mode hovers at time t: its light's centre,
// radius and level, and whether it is drawn at all.
struct HoveringLight {
    int16_t column;
    int16_t row;
    uint8_t radius;
    uint8_t level;
    bool visible;
};

HoveringLight hoveringLight(const Star& star, int16_t t);
