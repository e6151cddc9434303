#include "video/mixtables.h"

#include "video/framebuffer.h"

#ifdef HOLVANDRIK_SSE41
#include <immintrin.h>
#endif

MixTable MixTables[3];
NibbleMaps MixNibbles[3][32];

namespace {

// One step of a 4-bit layer n toward level j: up half-way (rounded up), down by one.
int stepToward(int n, int j) {
    if (j > n) {
        const int up = (n + j + 1) >> 1;
        return up > 15 ? 15 : up;
    }
    if (j < n) return n - 1;
    return n;
}

}  // namespace

void buildMixTables() {
    for (int p = 0; p < 256; ++p) {
        for (int j = 0; j < 32; ++j) {
            const int lo = p & 15;
            const int hi = p >> 4;
            MixTables[0][p][j] = static_cast<uint8_t>((hi << 4) | stepToward(lo, j));
            MixTables[1][p][j] = static_cast<uint8_t>((stepToward(hi, j) << 4) | lo);
        }
    }
    // Both layers: the high one stepped first, then the low one.
    for (int p = 0; p < 256; ++p)
        for (int j = 0; j < 32; ++j) MixTables[2][p][j] = MixTables[0][MixTables[1][p][j]][j];
    for (int t = 0; t < 3; ++t)
        for (int j = 0; j < 32; ++j)
            for (int n = 0; n < 16; ++n) {
                MixNibbles[t][j].low[n] = MixTables[t][n][j] & 15;
                MixNibbles[t][j].high[n] = MixTables[t][n << 4][j] & 240;
            }
}

#ifdef HOLVANDRIK_SSE41
namespace {

// One block of 16 bytes through one level's nibble maps; of its pixels (the
// even bytes) the ones before byte `bytes` change.
HOLVANDRIK_SSE41_TARGET inline void mixBlockSse41(uint8_t* at, const NibbleMaps& maps, int bytes) {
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

}  // namespace

// Whole blocks of 16 bytes, their odd bytes (the other phases) stored back as
// they were loaded; the last, partial block the same way, its lanes past the
// run put back unchanged, as long as all 16 bytes lie inside the frame buffer;
// only at the buffer's end one pixel at a time, so nothing past its last byte
// is touched.
HOLVANDRIK_SSE41_TARGET void mixRunShuffled(uint8_t* pixels, int count, const NibbleMaps& maps) {
    const int bytes = 2 * count - 1;  // from the first pixel to the last
    int i = 0;
    for (; i + 16 <= bytes; i += 16) mixBlockSse41(pixels + i, maps, 16);
    if (i >= bytes) return;
    if (pixels + i + 16 <= FrameBuffer + kFrameBufferSize) {
        mixBlockSse41(pixels + i, maps, bytes - i);
        return;
    }
    for (; i < bytes; i += 2) pixels[i] = static_cast<uint8_t>(maps.low[pixels[i] & 15] | maps.high[pixels[i] >> 4]);
}

#endif
