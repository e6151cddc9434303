#include "effects/lights.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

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

// widestBelow for every n up to 65^2, all a disc or a ring's rim of radius 64
// asks for: one load instead of a root in every row.
constexpr int kTabledWidths = 65 * 65 + 1;
constexpr auto kWidestBelow = [] {
    std::array<int8_t, kTabledWidths> widths{};
    int e = -1;
    for (int n = 0; n < kTabledWidths; ++n) {
        while (n > 0 && (e + 1) * (e + 1) < n) ++e;
        widths[n] = static_cast<int8_t>(e);
    }
    return widths;
}();

// The largest e with e * e < n, for n <= 2^20 (-1 for n <= 0).
int widestBelow(int n) {
    if (n <= 0) return -1;
    if (n < kTabledWidths) return kWidestBelow[n];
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

#ifdef HOLVANDRIK_X86
constexpr int kRadialMapSize = 128 * 128;

// The sprite's fast path works on whole vector blocks of a run's bytes, as
// mixRunShuffled does (its pixels are every other byte; the bytes between
// belong to the other phases and are stored back as they were loaded). A
// run's last, partial block is done the same way, its lanes past the run put
// back unchanged, as long as the whole block lies inside the frame buffer;
// only at the buffer's end is it done through a copy, so nothing past the
// last byte is touched.

// One step of each nibble n toward its own level j (0..31), as MixTables[2]
// steps it (buildMixTables): up half-way, rounded up and at most 15, when
// j > n; down by one when j < n. avg gives (n + j + 1) >> 1 exactly.
__attribute__((target("avx2"))) inline void stepNibbles(__m256i& n, const __m256i& j) {
    const __m256i up = _mm256_min_epu8(_mm256_avg_epu8(n, j), _mm256_set1_epi8(15));
    const __m256i down = _mm256_add_epi8(n, _mm256_cmpgt_epi8(n, j));  // -1 where j < n
    n = _mm256_blendv_epi8(down, up, _mm256_cmpgt_epi8(j, n));
}

// One block of 32 bytes of a light sprite's run: each pixel's level is the
// profile at its distance (one byte per pixel from `distances`, below 64 for
// the pixels that change and below 128 for the rest, looked up as four
// shuffles of 16 levels), and the pixel steps toward it as MixTables[2]
// steps it. Of the pixels, the ones before byte `bytes` change.
__attribute__((target("avx2"))) inline void lightBlockAvx2(uint8_t* at, const uint8_t* distances,
                                                           const uint8_t* profile, int bytes) {
    const __m256i nibble = _mm256_set1_epi8(15);
    const __m256i lanes = _mm256_and_si256(
        _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(bytes)),
                          _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                           22, 23, 24, 25, 26, 27, 28, 29, 30, 31)),
        _mm256_set1_epi16(0x00FF));
    const __m256i p0 = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(profile)));
    const __m256i p1 = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(profile + 16)));
    const __m256i p2 = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(profile + 32)));
    const __m256i p3 = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(profile + 48)));
    // One distance in the low byte of every 16-bit lane: the pixel's byte.
    const __m256i d = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(distances)));
    const __m256i bit4 = _mm256_slli_epi16(d, 3);  // into the byte's top bit, which blendv looks at
    const __m256i bit5 = _mm256_slli_epi16(d, 2);
    const __m256i j =
        _mm256_blendv_epi8(_mm256_blendv_epi8(_mm256_shuffle_epi8(p0, d), _mm256_shuffle_epi8(p1, d), bit4),
                           _mm256_blendv_epi8(_mm256_shuffle_epi8(p2, d), _mm256_shuffle_epi8(p3, d), bit4), bit5);
    __m256i* p = reinterpret_cast<__m256i*>(at);
    const __m256i b = _mm256_loadu_si256(p);
    __m256i low = _mm256_and_si256(b, nibble);
    __m256i high = _mm256_and_si256(_mm256_srli_epi16(b, 4), nibble);
    stepNibbles(low, j);
    stepNibbles(high, j);
    const __m256i mixed = _mm256_or_si256(_mm256_slli_epi16(high, 4), low);
    _mm256_storeu_si256(p, _mm256_blendv_epi8(b, mixed, lanes));
}

// A run of a light sprite, 16 pixels a block; its distances one byte a pixel
// from radialMap (the last block's distances past the run are loaded too,
// from inside the map, and change nothing).
__attribute__((target("avx2"))) void lightRunAvx2(uint8_t* pixels, const uint8_t* distances, int count,
                                                  const uint8_t* profile) {
    int k = 0;
    for (; k + 16 < count; k += 16)  // the block's 32 bytes end before the run's last byte
        lightBlockAvx2(pixels + 2 * k, distances + k, profile, 32);
    alignas(16) uint8_t rest[16] = {};
    const uint8_t* last = distances + k;
    if (last + 16 > radialMap + kRadialMapSize) {
        std::memcpy(rest, last, static_cast<size_t>(count - k));
        last = rest;
    }
    const int bytes = 2 * (count - k) - 1;
    if (pixels + 2 * k + 32 <= FrameBuffer + kFrameBufferSize) {
        lightBlockAvx2(pixels + 2 * k, last, profile, bytes);
        return;
    }
    alignas(32) uint8_t block[32] = {};
    std::memcpy(block, pixels + 2 * k, static_cast<size_t>(bytes));
    lightBlockAvx2(block, last, profile, bytes);
    std::memcpy(pixels + 2 * k, block, static_cast<size_t>(bytes));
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
#ifdef HOLVANDRIK_X86
    const bool vector = cpuHasAvx2();
#endif
    for (int y = y0; y < y1; ++y) {
        const int distanceRow = (y - row + 64) * 128 + 64 - column;
        uint8_t* pixels = FrameBuffer + phase + y * 640;
        const int dy = y - row;
        const int e = widestBelow(r * r - dy * dy);
        const Run run = clipRun(column - e, column + e, x0, x1);
#ifdef HOLVANDRIK_X86
        if (vector) {
            if (run.from <= run.to)
                lightRunAvx2(pixels + run.from * 2, radialMap + distanceRow + run.from, run.to - run.from + 1,
                             lightProfile);
            continue;
        }
#endif
        for (int x = run.from; x <= run.to; ++x) {
            const uint8_t d = radialMap[distanceRow + x];
            pixels[x * 2] = MixTables[2][pixels[x * 2]][lightProfile[d]];
        }
    }
}

namespace {

// The rows of a ring, one or two runs each, handed to `fill`.
template <class Fill>
[[gnu::always_inline]] inline void ringRuns(int column, int row, int inner, int outer, uint16_t phase,
                                            const Fill& fill) {
    const int x0 = std::max(column - outer, 0);
    const int x1 = std::min(column + outer, 160);
    const int y0 = std::max(row - outer, 0);
    const int y1 = std::min(row + outer, 100);
    for (int y = y0; y < y1; ++y) {
        uint8_t* pixels = FrameBuffer + phase + y * 640;
        const int dy = y - row;
        // inner <= d <= outer: inner^2 <= dx^2 + dy^2 < (outer + 1)^2.
        const int e = widestBelow((outer + 1) * (outer + 1) - dy * dy);
        const int a = widestBelow(inner * inner - dy * dy) + 1;  // the least |dx| inside
        if (a > e) continue;
        const Run right = clipRun(column + a, column + e, x0, x1);
        const Run left = clipRun(column - e, column - std::max(a, 1), x0, x1);
        if (right.from <= right.to) fill(pixels + right.from * 2, right.to - right.from + 1);
        if (left.from <= left.to) fill(pixels + left.from * 2, left.to - left.from + 1);
    }
}

// A run through the level's table.
struct TableRun {
    const MixTable* mix;
    uint8_t level;
    void operator()(uint8_t* first, int count) const {
        for (uint8_t* b = first; b < first + 2 * count; b += 2) *b = (*mix)[*b][level];
    }
};

#ifdef HOLVANDRIK_SSE41
// A run through the level's nibble maps: a run of 8 pixels or fewer as one
// inline block when its 16 bytes lie inside the frame buffer, any other
// through mixRunShuffled.
struct ShuffledRun {
    const NibbleMaps* maps;
    const uint8_t* end;  // FrameBuffer + kFrameBufferSize
    HOLVANDRIK_SSE41_TARGET inline void operator()(uint8_t* first, int count) const {
        if (count <= 8 && first + 16 <= end)
            mixBlockShuffled(first, *maps, 2 * count - 1);
        else
            mixRunShuffled(first, count, *maps);
    }
};

HOLVANDRIK_SSE41_TARGET void ringRunsShuffled(int column, int row, int inner, int outer, uint16_t phase,
                                              const NibbleMaps& maps) {
    ringRuns(column, row, inner, outer, phase, ShuffledRun{&maps, FrameBuffer + kFrameBufferSize});
}
#endif

}  // namespace

void drawRing(int16_t column, int16_t row, uint8_t innerRadius, uint8_t outerRadius, uint8_t level, int8_t layer) {
    if (layer < 0 || layer > 2) return;
    const int outer = std::min(outerRadius, kLargestRadius);
    const uint8_t target = limitLevel(level);
    const uint16_t phase = currentPhaseOffset();
#ifdef HOLVANDRIK_SSE41
    if (cpuHasSse41()) {
        ringRunsShuffled(column, row, innerRadius, outer, phase, MixNibbles[layer][target]);
        return;
    }
#endif
    ringRuns(column, row, innerRadius, outer, phase, TableRun{&MixTables[layer], target});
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
