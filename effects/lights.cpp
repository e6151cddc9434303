#include "effects/lights.h"

#include <algorithm>
#include <cmath>

#include "platform/cpu.h"
#ifdef HOLVANDRIK_SSE41
#include <immintrin.h>
#endif

#include "tables/polarmaps.h"
#include "video/framebuffer.h"
#include "video/mixtables.h"

namespace {

// Guard: radialMap covers distances up to 64 around its centre; a larger
// radius would read past its edges, so it is drawn as 64.
constexpr uint8_t kLargestRadius = 64;

// The level of a light at each distance from its centre, rebuilt per sprite.
uint8_t lightProfile[kLargestRadius];

uint8_t limitLevel(int level) { return static_cast<uint8_t>(std::clamp(level, 0, 31)); }

// The largest e with e * e < n, for 0 < n <= 2^20 (-1 for n <= 0).
int widestBelow(int n) {
    if (n <= 0) return -1;
    int e = static_cast<int>(std::sqrt(static_cast<double>(n - 1)));
    while (e * e >= n) --e;
    while ((e + 1) * (e + 1) < n) ++e;
    return e;
}

// radialMap holds the whole part of the distance, d = floor(sqrt(dx^2 + dy^2)),
// so d < r exactly when dx^2 + dy^2 < r^2: in each row the pixels of a disc
// are one run, |dx| <= widestBelow(r^2 - dy^2), and those of a ring
// (inner <= d <= outer) one or two, found without looking at the others.
struct Run {
    int from;  // first and last x, from > to when empty
    int to;
};

Run clipRun(int from, int to, int x0, int x1) { return {std::max(from, x0), std::min(to, x1 - 1)}; }

// One level of a mixing table as two nibble maps: mix[b][level] ==
// low[b & 15] | high[b >> 4] for every byte b, when the table moves each
// nibble by itself (as every layer's table does); false when it does not.
bool splitByNibbles(const MixTable& mix, uint8_t level, uint8_t* low, uint8_t* high) {
    for (int n = 0; n < 16; ++n) {
        low[n] = mix[n][level] & 15;
        high[n] = mix[n << 4][level] & 240;
    }
    for (int b = 0; b < 256; ++b)
        if (mix[b][level] != (low[b & 15] | high[b >> 4])) return false;
    return true;
}

#ifdef HOLVANDRIK_SSE41
// A run of pixels (every other byte from `pixels`) through the nibble maps,
// 8 pixels (16 bytes) a block while a whole block lies inside the run's bytes;
// the pixels after the last whole block one at a time, so that nothing past
// the run's last pixel is read (at the buffer's end there is nothing).
HOLVANDRIK_SSE41_TARGET void mixRunSse41(uint8_t* pixels, int count, const uint8_t* low, const uint8_t* high) {
    const __m128i lowMap = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low));
    const __m128i highMap = _mm_loadu_si128(reinterpret_cast<const __m128i*>(high));
    const __m128i nibble = _mm_set1_epi8(15);
    const __m128i evenBytes = _mm_set1_epi16(0x00FF);
    const int bytes = 2 * count - 1;  // from the first pixel to the last
    int i = 0;
    for (; i + 16 <= bytes; i += 16) {
        __m128i* p = reinterpret_cast<__m128i*>(pixels + i);
        const __m128i b = _mm_loadu_si128(p);
        const __m128i mixed = _mm_or_si128(_mm_shuffle_epi8(lowMap, _mm_and_si128(b, nibble)),
                                           _mm_shuffle_epi8(highMap, _mm_and_si128(_mm_srli_epi16(b, 4), nibble)));
        _mm_storeu_si128(p, _mm_blendv_epi8(b, mixed, evenBytes));
    }
    for (; i < bytes; i += 2) pixels[i] = static_cast<uint8_t>(low[pixels[i] & 15] | high[pixels[i] >> 4]);
}
#endif

}  // namespace

void drawLightSprite(int16_t column, int16_t row, uint8_t radius, uint8_t level) {
    const int r = std::min(radius, kLargestRadius);
    const int x0 = std::max(column - r, 0);
    const int x1 = std::min(column + r, 160);
    const int y0 = std::max(row - r, 0);
    const int y1 = std::min(row + r, 100);
    if (x0 >= x1 || y0 >= y1) return;

    for (int i = 0; i < r; ++i) {
        int value;
        if (level == 0)
            value = r - i;  // a cone, one level per pixel
        else
            value = level - static_cast<int16_t>(level * i) / r;
        lightProfile[i] = static_cast<uint8_t>(std::min(value, 31));
    }

    const uint16_t phase = currentPhaseOffset();
    for (int y = y0; y < y1; ++y) {
        const int distanceRow = (y - row + 64) * 128 + 64 - column;
        uint8_t* pixels = FrameBuffer + phase + y * 640;
        const int dy = y - row;
        const int e = widestBelow(r * r - dy * dy);
        const Run run = clipRun(column - e, column + e, x0, x1);
        for (int x = run.from; x <= run.to; ++x) {
            const uint8_t d = radialMap[distanceRow + x];
            pixels[x * 2] = MixTables[2][pixels[x * 2]][lightProfile[d]];
        }
    }
}

void drawRing(int16_t column, int16_t row, uint8_t innerRadius, uint8_t outerRadius, uint8_t level,
              int8_t layer) {
    if (layer < 0 || layer > 2) return;
    const int outer = std::min(outerRadius, kLargestRadius);
    const int inner = innerRadius;
    const uint8_t target = limitLevel(level);
    const int x0 = std::max(column - outer, 0);
    const int x1 = std::min(column + outer, 160);
    const int y0 = std::max(row - outer, 0);
    const int y1 = std::min(row + outer, 100);
    if (x0 >= x1 || y0 >= y1) return;

    const MixTable& mix = MixTables[layer];
    const uint16_t phase = currentPhaseOffset();
#ifdef HOLVANDRIK_SSE41
    alignas(16) uint8_t low[16], high[16];
    const bool shuffled = cpuHasSse41() && splitByNibbles(mix, target, low, high);
#endif
    for (int y = y0; y < y1; ++y) {
        uint8_t* pixels = FrameBuffer + phase + y * 640;
        const int dy = y - row;
        // inner <= d <= outer: inner^2 <= dx^2 + dy^2 < (outer + 1)^2.
        const int e = widestBelow((outer + 1) * (outer + 1) - dy * dy);
        const int a = widestBelow(inner * inner - dy * dy) + 1;  // the least |dx| inside
        if (a > e) continue;
        const Run right = clipRun(column + a, column + e, x0, x1);
        const Run left = clipRun(column - e, column - std::max(a, 1), x0, x1);
#ifdef HOLVANDRIK_SSE41
        if (shuffled) {
            for (const Run& run : {left, right})
                if (run.from <= run.to) mixRunSse41(pixels + run.from * 2, run.to - run.from + 1, low, high);
            continue;
        }
#endif
        for (int x = right.from; x <= right.to; ++x) pixels[x * 2] = mix[pixels[x * 2]][target];
        for (int x = left.from; x <= left.to; ++x) pixels[x * 2] = mix[pixels[x * 2]][target];
    }
}

void drawLensFlare(int16_t dx, int16_t dy, int16_t ghostLevel) {
    for (int m = 4; m >= 1; --m) {
        const uint8_t g = limitLevel(ghostLevel / m);
        const int16_t mx = static_cast<int16_t>(dx * m);
        const int16_t my = static_cast<int16_t>(dy * m);
        drawRing(static_cast<int16_t>(80 - mx / 4), static_cast<int16_t>(50 - my / 4), static_cast<uint8_t>(12 * m),
                 static_cast<uint8_t>(16 * m), g, 0);
        drawRing(static_cast<int16_t>(80 - mx / 5), static_cast<int16_t>(50 - my / 5), static_cast<uint8_t>(10 * m),
                 static_cast<uint8_t>(13 * m), g, 1);
    }
}

void drawBeaconFlare(int16_t lightColumn, int16_t lightRow) {
    const int16_t fromX = static_cast<int16_t>(80 - lightColumn);
    const int16_t fromY = static_cast<int16_t>(50 - lightRow);
    for (int m = 1; m <= 4; ++m) {
        const uint8_t g = static_cast<uint8_t>(16 / m);
        const int16_t mx = static_cast<int16_t>(fromX * m);
        const int16_t my = static_cast<int16_t>(fromY * m);
        drawRing(static_cast<int16_t>(80 + mx / 2), static_cast<int16_t>(50 + my / 2), static_cast<uint8_t>(12 * m),
                 static_cast<uint8_t>(16 * m), g, 2);
        drawRing(static_cast<int16_t>(80 - mx / 4), static_cast<int16_t>(50 - my / 4), static_cast<uint8_t>(3 * m),
                 static_cast<uint8_t>(5 * m), g, 2);
    }
}
