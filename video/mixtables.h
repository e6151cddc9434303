#pragma once
// The three mixing tables: new byte = MixTables[layer][old byte][level],
// layer 0 moves the low nibble, 1 the high nibble, 2 both; level 0..31.
// A layer rises half-way toward the level and falls by one per use.
#include <cstdint>

using MixTable = uint8_t[256][32];
extern MixTable MixTables[3];

void buildMixTables();
