#pragma once
// The three mixing tables: new byte = MixTables[layer][old byte][level],
// layer 0 moves the low nibble, 1 the high nibble, 2 both; level 0..31.
// A layer rises half-way toward the level and falls by one per use.
#include <cstdint>

#include "platform/cpu.h"

#ifdef HOLVANDRIK_SSE41
#include <immintrin.h>
#endif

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

// One block of 16 bytes (all inside FrameBuffer) through one level's nibble
// maps; of its pixels, the even bytes, the ones before byte `bytes` change,
// and every other byte is stored back as it was loaded. Inline, for the
// short runs of the triangle fill and the rings: a run of 8 pixels or fewer
// is one block, `bytes` = 2 * count - 1.
HOLVANDRIK_SSE41_TARGET inline void mixBlockShuffled(uint8_t* at, const NibbleMaps& maps, int bytes) {
    const __m128i nibble = _mm_set1_epi8(15);
    const __m128i lanes =
        _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(bytes)),
                                     _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)),
                      _mm_set1_epi16(0x00FF));
    __m128i* p = reinterpret_cast<__m128i*>(at);
    const __m128i b = _mm_loadu_si128(p);
    const __m128i mixed = _mm_or_si128(
        _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(maps.low)), _mm_and_si128(b, nibble)),
        _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(maps.high)),
                         _mm_and_si128(_mm_srli_epi16(b, 4), nibble)));
    _mm_storeu_si128(p, _mm_blendv_epi8(b, mixed, lanes));
}
#endif

void buildMixTables();
