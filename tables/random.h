#pragma once
// The shared random generator: one 32-bit state, set to 1 when a run starts
// (and by buildShowState) and never reseeded within it. Only the start-up
// builders draw from it, in a fixed order.
#include <cstdint>

extern uint32_t randomState;

// state = state * 22695477 + 1; returns (state >> 16) & 0x7FFF, 0..32767.
int32_t nextRandom();
