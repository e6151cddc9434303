#include "video/mixtables.h"

#include "video/framebuffer.h"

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
// Whole blocks of 16 bytes, their odd bytes (the other phases) stored back as
// they were loaded; the last, partial block the same way, its lanes past the
// run put back unchanged, as long as all 16 bytes lie inside the frame buffer;
// only at the buffer's end one pixel at a time, so nothing past its last byte
// is touched.
HOLVANDRIK_SSE41_TARGET void mixRunShuffled(uint8_t* pixels, int count, const NibbleMaps& maps) {
    const int bytes = 2 * count - 1;  // from the first pixel to the last
    int i = 0;
    for (; i + 16 <= bytes; i += 16) mixBlockShuffled(pixels + i, maps, 16);
    if (i >= bytes) return;
    if (pixels + i + 16 <= FrameBuffer + kFrameBufferSize) {
        mixBlockShuffled(pixels + i, maps, bytes - i);
        return;
    }
    for (; i < bytes; i += 2) pixels[i] = static_cast<uint8_t>(maps.low[pixels[i] & 15] | maps.high[pixels[i] >> 4]);
}

#endif
