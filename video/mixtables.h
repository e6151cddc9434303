#pragma once
// The three mixing tables: new byte = MixTables[layer][old byte][level],
// layer 0 moves the low nibble, 1 the high nibble, 2 both; level 0..31.
// A layer rises half-way toward the level and falls by one per use.
#include <cstdint>

#include "platform/cpu.h"

using MixTable = uint8_t[256][32];
extern MixTable MixTables[3];

// Every table moves each nibble by itself, so each of its levels is also two
// 16-entry maps, one per nibble (what a byte shuffle looks up 16 at a time):
// MixTables[t][b][j] == (MixNibbles[t][j].low[b & 15] | MixNibbles[t][j].high[b >> 4])
// for every byte b. buildMixTables makes both.
struct NibbleMaps {
    alignas(16) uint8_t low[16];   // the new low nibble (high bits 0)
    alignas(16) uint8_t high[16];  // the new high nibble (low bits 0)
};
extern NibbleMaps MixNibbles[3][32];

#ifdef HOLVANDRIK_SSE41
// A run of `count` logical pixels of one row (every other byte from `pixels`,
// all of them inside FrameBuffer) through one level's nibble maps, 8 pixels a
// byte shuffle: the same bytes as MixTables. Only where cpuHasSse41().
void mixRunShuffled(uint8_t* pixels, int count, const NibbleMaps& maps);
#endif

void buildMixTables();
