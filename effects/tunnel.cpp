#include "effects/tunnel.h"

#include <cmath>

#include "platform/cpu.h"
#ifdef HOLVANDRIK_X86
#include <immintrin.h>
#endif

#include "effects/smear.h"
#include "tables/heightmap.h"
#include "tables/mathtables.h"
#include "tables/polarmaps.h"
#include "video/framebuffer.h"
#include "video/mixtables.h"

namespace {

struct Direction {
    int16_t x;
    int16_t y;
    int16_t z;
};

// The view before rotation: a 160 x 100 image at distance 6144 with 48 units
// per pixel; corner, right and down span 128 pixels each.
constexpr Direction kDirCorner = {-3072, -3072, 6144};
constexpr Direction kDirRight = {3072, -3072, 6144};
constexpr Direction kDirDown = {-3072, 3072, 6144};
constexpr Direction kDirStart = {-3840, -2400, 6144};

// Pitch about the x axis by alpha, then yaw about the y axis by beta, each
// intermediate truncated toward zero.
Direction rotate(const Direction& d, double alpha, double beta) {
    const int pitchedZ = static_cast<int>(d.z * std::cos(alpha) + d.y * std::sin(alpha));
    const int pitchedY = static_cast<int>(d.y * std::cos(alpha) - d.z * std::sin(alpha));
    const int turnedX = static_cast<int>(d.x * std::cos(beta) + pitchedZ * std::sin(beta));
    const int turnedZ = static_cast<int>(pitchedZ * std::cos(beta) - d.x * std::sin(beta));
    return {static_cast<int16_t>(turnedX), static_cast<int16_t>(pitchedY), static_cast<int16_t>(turnedZ)};
}

// floor(difference / 128) for differences within +-16384.
int16_t stepOf(int16_t to, int16_t from) {
    const int16_t difference = static_cast<int16_t>(to - from);
    return static_cast<int16_t>(((difference + 16384) >> 7) - 128);
}

Direction stepBetween(const Direction& to, const Direction& from) {
    return {stepOf(to.x, from.x), stepOf(to.y, from.y), stepOf(to.z, from.z)};
}

#ifdef HOLVANDRIK_X86

// The bytes of `table` at the 32-bit indices, each read from the aligned
// word that holds it (never past the table's end).
__attribute__((target("avx2"))) inline __m256i gatherBytes(const uint8_t* table, __m256i index) {
    const __m256i words = _mm256_i32gather_epi32(reinterpret_cast<const int*>(table),
                                                 _mm256_srli_epi32(index, 2), 4);
    const __m256i shift = _mm256_slli_epi32(_mm256_and_si256(index, _mm256_set1_epi32(3)), 3);
    return _mm256_and_si256(_mm256_srlv_epi32(words, shift), _mm256_set1_epi32(255));
}

// The distance and the angle of each element of the polar maps side by side,
// distance in the low byte, so that one gather fetches both. One element more
// at the end: a lane reads 32 bits from its element on.
uint16_t polarPairs[256 * 256 + 1];
const uint8_t* polarPairsOf[2] = {nullptr, nullptr};  // the maps the pairs were taken from

// The polar maps are written once at start-up; the pairs follow the maps in
// place.
void takePolarPairs() {
    if (polarPairsOf[0] == distanceMap && polarPairsOf[1] == angleMap) return;
    for (int i = 0; i < 256 * 256; ++i) polarPairs[i] = static_cast<uint16_t>(distanceMap[i] | angleMap[i] << 8);
    polarPairsOf[0] = distanceMap;
    polarPairsOf[1] = angleMap;
}

// The high-layer mixing table's entry for old bytes and levels 0..15, worked
// out instead of looked up: the high nibble h rises half-way toward a level
// above it, (h + level + 1) / 2, which stays within 15 for such levels, falls
// by one toward a level below it and stays at an equal one; the low nibble is
// kept.
__attribute__((target("avx2"))) inline __m256i stepHighToward(__m256i old, __m256i level) {
    const __m256i high = _mm256_srli_epi32(old, 4);
    const __m256i up = _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(high, level), _mm256_set1_epi32(1)), 1);
    const __m256i above = _mm256_cmpgt_epi32(level, high);
    const __m256i below = _mm256_cmpgt_epi32(high, level);
    // below is -1 in a lane where the nibble falls: adding it steps down.
    const __m256i stepped = _mm256_blendv_epi8(_mm256_add_epi32(high, below), up, above);
    return _mm256_or_si256(_mm256_slli_epi32(stepped, 4), _mm256_and_si256(old, _mm256_set1_epi32(15)));
}

// A row of the tunnel 8 pixels at a time: tunnelTexel on 32-bit lanes, each
// ray component wrapped to 16 bits as the plain loop wraps it. The depth
// times the reciprocal is the same double product as there: a 9-bit depth
// times a float's 24-bit mantissa is exact in a double, and truncates alike.
__attribute__((target("avx2"))) void tunnelRowAvx2(uint8_t* pixels, int16_t px, int16_t py, int16_t pz,
                                                  const TunnelView& view, int16_t t) {
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i rayX =
        _mm256_add_epi32(_mm256_set1_epi32(px), _mm256_mullo_epi32(lanes, _mm256_set1_epi32(view.columnStep[0])));
    __m256i rayY =
        _mm256_add_epi32(_mm256_set1_epi32(py), _mm256_mullo_epi32(lanes, _mm256_set1_epi32(view.columnStep[1])));
    __m256i rayZ =
        _mm256_add_epi32(_mm256_set1_epi32(pz), _mm256_mullo_epi32(lanes, _mm256_set1_epi32(view.columnStep[2])));
    const __m256i stepX = _mm256_set1_epi32(8 * view.columnStep[0]);
    const __m256i stepY = _mm256_set1_epi32(8 * view.columnStep[1]);
    const __m256i stepZ = _mm256_set1_epi32(8 * view.columnStep[2]);
    const __m256i half = _mm256_set1_epi32(16384);
    const __m256i byteMask = _mm256_set1_epi32(255);
    const __m256i seven = _mm256_set1_epi32(127);
    const __m256i time = _mm256_set1_epi32(t);
    for (int x0 = 0; x0 < 160; x0 += 8) {
        const __m256i x16 = _mm256_srai_epi32(_mm256_slli_epi32(rayX, 16), 16);
        const __m256i y16 = _mm256_srai_epi32(_mm256_slli_epi32(rayY, 16), 16);
        const __m256i z16 = _mm256_srai_epi32(_mm256_slli_epi32(rayZ, 16), 16);
        const __m256i u = _mm256_sub_epi32(_mm256_srai_epi32(_mm256_add_epi32(x16, half), 6), _mm256_set1_epi32(256));
        const __m256i v = _mm256_sub_epi32(_mm256_srai_epi32(_mm256_add_epi32(y16, half), 6), _mm256_set1_epi32(256));
        const __m256i w = _mm256_sub_epi32(_mm256_srai_epi32(_mm256_add_epi32(z16, half), 7), _mm256_set1_epi32(128));
        const __m256i uNegative = _mm256_srai_epi32(u, 31);
        const __m256i vNegative = _mm256_srai_epi32(v, 31);
        const __m256i au = _mm256_and_si256(_mm256_xor_si256(u, uNegative), byteMask);
        const __m256i av = _mm256_and_si256(_mm256_xor_si256(v, vNegative), byteMask);
        const __m256i polar = _mm256_add_epi32(_mm256_slli_epi32(av, 8), au);
        const __m256i pair = _mm256_i32gather_epi32(reinterpret_cast<const int*>(polarPairs), polar, 2);
        const __m256i dist = _mm256_and_si256(pair, byteMask);
        const __m256i q = _mm256_and_si256(_mm256_srli_epi32(pair, 8), byteMask);
        // v < 0: u < 0 ? 256 - q : q; v >= 0: u < 0 ? 128 + q : 128 - q.
        const __m256i minus = _mm256_xor_si256(_mm256_xor_si256(uNegative, vNegative), _mm256_set1_epi32(-1));
        const __m256i signedQ = _mm256_sub_epi32(_mm256_xor_si256(q, minus), minus);
        const __m256i base =
            _mm256_blendv_epi8(_mm256_set1_epi32(128), _mm256_and_si256(uNegative, _mm256_set1_epi32(256)), vNegative);
        const __m256i tu = _mm256_and_si256(_mm256_srai_epi32(_mm256_add_epi32(base, signedQ), 1), seven);
        const __m256i reciprocalIndex = _mm256_and_si256(dist, seven);
        const __m256 reciprocal = _mm256_i32gather_ps(reciprocalTable, reciprocalIndex, 4);
        const __m256d low = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(w)),
                                          _mm256_cvtps_pd(_mm256_castps256_ps128(reciprocal)));
        const __m256d high = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(w, 1)),
                                           _mm256_cvtps_pd(_mm256_extractf128_ps(reciprocal, 1)));
        const __m256i dz = _mm256_setr_m128i(_mm256_cvttpd_epi32(low), _mm256_cvttpd_epi32(high));
        const __m256i tv = _mm256_and_si256(_mm256_add_epi32(dz, time), seven);
        __m256i texel = _mm256_srli_epi32(gatherBytes(heightMap, _mm256_add_epi32(_mm256_slli_epi32(tv, 7), tu)), 4);
        texel = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(5), dist), texel);  // dist <= 4: 0
        // The phase's bytes are every other byte of the row. The last block is
        // read and written one byte early, so that it never touches the byte
        // after the row's last pixel (past the buffer's end on the last row of
        // the phase at offset 321).
        const bool last = x0 == 152;
        uint8_t* const o = pixels + 2 * x0 - (last ? 1 : 0);
        const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o));
        const __m128i even = _mm_shuffle_epi8(row, last ? _mm_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, -1, -1, -1, -1, -1,
                                                                        -1, -1, -1)
                                                        : _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1,
                                                                        -1, -1, -1));
        const __m256i old = _mm256_cvtepu8_epi32(even);
        const __m256i mixed = stepHighToward(old, texel);
        const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(mixed), _mm256_extracti128_si256(mixed, 1));
        if (last)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_blendv_epi8(row, _mm_slli_si128(words, 1),
                                                                            _mm_set1_epi16(static_cast<int16_t>(0xFF00))));
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_blendv_epi8(row, words, _mm_set1_epi16(0x00FF)));
        rayX = _mm256_add_epi32(rayX, stepX);
        rayY = _mm256_add_epi32(rayY, stepY);
        rayZ = _mm256_add_epi32(rayZ, stepZ);
    }
}

#endif

}  // namespace

TunnelView tunnelView(int16_t t) {
    const int a = static_cast<int>(std::cos(static_cast<double>(t) * kAnglePi / 384) * 64 + 1024) & 1023;
    const int b = (2 * t) & 1023;
    const double alpha = a * kAnglePi / 512;
    const double beta = b * kAnglePi / 512;
    const Direction corner = rotate(kDirCorner, alpha, beta);
    const Direction right = rotate(kDirRight, alpha, beta);
    const Direction down = rotate(kDirDown, alpha, beta);
    const Direction start = rotate(kDirStart, alpha, beta);
    const Direction column = stepBetween(right, corner);
    const Direction row = stepBetween(down, corner);
    TunnelView view;
    view.pitch = static_cast<int16_t>(a);
    view.yaw = static_cast<int16_t>(b);
    view.corner[0] = corner.x, view.corner[1] = corner.y, view.corner[2] = corner.z;
    view.start[0] = start.x, view.start[1] = start.y, view.start[2] = start.z;
    view.columnStep[0] = column.x, view.columnStep[1] = column.y, view.columnStep[2] = column.z;
    view.rowStep[0] = row.x, view.rowStep[1] = row.y, view.rowStep[2] = row.z;
    return view;
}

uint8_t tunnelTexel(int16_t rayX, int16_t rayY, int16_t rayZ, int16_t t) {
    const int u = ((rayX + 16384) >> 6) - 256;
    const int v = ((rayY + 16384) >> 6) - 256;
    const int w = ((rayZ + 16384) >> 7) - 128;
    // Fold into the first quadrant; -1 folds onto 0.
    const int au = (u >= 0 ? u : ~u) & 255;
    const int av = (v >= 0 ? v : ~v) & 255;
    const int dist = distanceMap[av * 256 + au];
    if (dist <= 4) return 0;  // looking down the tube: its dark far end
    const int q = angleMap[av * 256 + au];
    int angle;
    if (v < 0)
        angle = u < 0 ? 256 - q : q;
    else
        angle = u < 0 ? 128 + q : 128 - q;
    const int tu = (angle >> 1) & 127;
    const int dz = static_cast<int>(w * static_cast<double>(reciprocalTable[dist & 127]));
    const int tv = (dz + t) & 127;
    return static_cast<uint8_t>(heightMap[tv * 128 + tu] >> 4);
}

void drawTunnel(int16_t t) {
    smear(1);
    drawTunnelRays(tunnelView(t), t);
}

void drawTunnelRays(const TunnelView& view, int16_t t) {
    const uint16_t phase = currentPhaseOffset();
    const MixTable& mix = MixTables[1];
#ifdef HOLVANDRIK_X86
    const bool eightAtATime = cpuHasAvx2();
    if (eightAtATime) takePolarPairs();
#endif
    for (int y = 0; y < 100; ++y) {
        int16_t px = static_cast<int16_t>(view.start[0] + y * view.rowStep[0]);
        int16_t py = static_cast<int16_t>(view.start[1] + y * view.rowStep[1]);
        int16_t pz = static_cast<int16_t>(view.start[2] + y * view.rowStep[2]);
        uint8_t* pixels = FrameBuffer + phase + y * 640;
#ifdef HOLVANDRIK_X86
        if (eightAtATime) {
            tunnelRowAvx2(pixels, px, py, pz, view, t);
            continue;
        }
#endif
        for (int x = 0; x < 160; ++x) {
            uint8_t& byte = pixels[x * 2];
            byte = mix[byte][tunnelTexel(px, py, pz, t)];
            px = static_cast<int16_t>(px + view.columnStep[0]);
            py = static_cast<int16_t>(py + view.columnStep[1]);
            pz = static_cast<int16_t>(pz + view.columnStep[2]);
        }
    }
}
