#pragma once
// The voxel landscape: rolling (calm == 0) with hovering lights, or calm.
// Writes the high layer of the current phase and keeps the low layer.
#include <cstdint>

void drawLandscape(int16_t t, const uint16_t* depthTable, uint8_t calm);
