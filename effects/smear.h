#pragma once
// The feedback pass: rebuilds every byte of the current phase from the previous
// phase, each layer magnified about a point near the middle (low layer 12/11,
// high layer 8/7), averaged over 2x2 logical pixels, jittered and rounded down
// at random. A layer outside the mask becomes 0, so smear is also the clear.
#include <cstdint>

extern uint8_t smearSourceLow[160];
extern int16_t smearFractionLow[160];
extern uint8_t smearSourceHigh[160];
extern int16_t smearFractionHigh[160];

void buildSmearTables();
// mask bit 0: rebuild the low layer; bit 1: rebuild the high layer.
void smear(uint8_t mask);
