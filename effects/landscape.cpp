#include "effects/landscape.h"

#include <cstring>

#include "effects/lights.h"
#include "effects/starfield.h"
#include "tables/heightmap.h"
#include "tables/mathtables.h"
#include "video/framebuffer.h"
#include "platform/cpu.h"
#ifdef HOLVANDRIK_X86
#include <immintrin.h>
#endif

namespace {

// Fills rows top - 1 down to bottom of one logical column with a shade: the
// high nibble is the brightness, the low nibble the chance (in 1/16) that the
// span is one level brighter. The low layer of every byte is kept.
void fillSpan(uint8_t* column, int bottom, int top, uint8_t shade) {
    const uint8_t bump = (nextNoise() & 15) < (shade & 15) ? 16 : 0;
    const uint8_t high = static_cast<uint8_t>((shade & 240) + bump);
    for (int r = top - 1; r >= bottom; --r) {
        uint8_t& byte = column[r * 640];
        byte = static_cast<uint8_t>((byte & 15) + high);
    }
}

}  // namespace

HoveringLight hoveringLight(const Star& star, int16_t t) {
    const int ang = t & 511;
    const int cosA = cosTable[ang];
    const int sinA = sinTable[ang];
    // The lights drift with the camera and wrap within -128..127 along V.
    const int a = star.x;
    const int b = ((star.y + 128 - 2 * (t & 127)) & 255) - 128;
    const int e = -sinTable[((star.x + 2 * t) * 4) & 511] - sinTable[((star.y + 2 * t) * 2) & 511];
    const int rx = static_cast<int16_t>(a * cosA - b * sinA) / 64;
    const int rz = static_cast<int16_t>(b * cosA + a * sinA) / 64;
    HoveringLight light = {0, 0, 0, 0, false};
    if (rz <= -60) return light;
    const int column = rx * 64 / (rz + 64) + 80;
    const int row = (e + 192) * 16 / (rz + 64);
    const int radius = 512 / (rz + 64);
    light.column = static_cast<int16_t>(column);
    light.row = static_cast<int16_t>(row);
    light.radius = static_cast<uint8_t>(radius > 63 ? 63 : radius);
    light.level = static_cast<uint8_t>(27 - (rz >> 3));
    light.visible = column >= 0 && column < 160 && row >= 0 && row < 100;
    return light;
}

namespace {

// The ground's columns, calm (heights as stored) or rolling (heights halved
// and moved by waves along map columns and rows).
template <bool calm>
void drawGround(int16_t t, const uint16_t* depthTable) {
    const int ang = t & 511;
    const int cosA = cosTable[ang];
    const int sinA = sinTable[ang];
    const uint16_t posV = calm ? 0 : static_cast<uint16_t>((t & 127) * 128);
    const uint16_t phase = currentPhaseOffset();
    int columnWave[128];
    int rowWave[128];
    if (!calm) {
        for (int i = 0; i < 128; ++i) {
            columnWave[i] = sinTable[((i + t) * 8) & 511];
            rowWave[i] = sinTable[((i + t) * 4) & 511];
        }
    }

    for (int x = 0; x < 160; ++x) {
        const int sx = 2 * x + (phase & 1);
        const int16_t dU = static_cast<int16_t>(static_cast<int16_t>((sx - 160) * cosA + 128 * sinA) / 64);
        const int16_t dV = static_cast<int16_t>(static_cast<int16_t>(128 * cosA - (sx - 160) * sinA) / 64);
        uint16_t u = static_cast<uint16_t>(8 * dU);
        uint16_t v = static_cast<uint16_t>(posV - 8 * dV - 4096);
        uint8_t* column = FrameBuffer + phase + x * 2;

        int top = 100;  // topmost row drawn so far; 100: none
        int h = 100;    // screen row of the last sample
        int cell = 0;   // map element of the last sample
        for (int k = 10; k < 128; ++k) {
            if (top > h) {
                // The last sample rose above the column: fill up to it. The ray
                // stays put for this step of the depth index.
                if (k == 127) break;
                fillSpan(column, h, top, shadeMap[cell]);
                top = h;
                continue;
            }
            u = static_cast<uint16_t>(u + dU);
            v = static_cast<uint16_t>(v + dV);
            const int mapColumn = (u & 16383) >> 7;
            cell = (v & 16256) + mapColumn;
            int hv = heightMap[cell];
            if (!calm) hv = hv / 2 + columnWave[mapColumn] + rowWave[(v & 16256) >> 7];
            h = static_cast<uint16_t>(((511 - hv) / 2) * depthTable[k]) >> 8;
        }
    }
}

#ifdef HOLVANDRIK_X86

// The ground 32 columns at a time. The march of a column only decides which
// depth index each of its samples meets: the j-th sample always reads the map
// at the ray's start plus j + 1 steps, and a sample that rises above the
// column's top spends the next index on its fill. So the 32 columns of a group
// step through their samples in lock step, each with its own depth index, and
// every drawn span is recorded (its bottom row, column, shade and its number
// within the column) instead of filled. Once every column has its span count,
// the noise draw of a span is known without drawing in order: span s of
// column x takes the noise of draw (spans of columns 0..x-1) + s + 1. The
// spans of a column are adjacent, from its final top down to row 99, so each
// span is marked at its bottom row only and the rows are then filled from
// these marks downwards, a whole row of the phase at a time.
#define HOLVANDRIK_WIDE __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi2,popcnt")))
#define HOLVANDRIK_AVX2 __attribute__((target("avx2,popcnt")))

constexpr int kMostSpans = 160 * 100;  // a column's spans have distinct bottom rows 0..99

// Per map cell: the shade in the low byte, (511 - height value) / 2 - 128 in
// the high one (2..189 rolling, 0..127 calm). A word of slack on either side:
// the gathers read 32 bits at a word's place or ending there.
alignas(64) uint16_t groundCellWords[32 + 16384 + 32];
uint16_t* const groundCells = groundCellWords + 32;
// Per drawn span: bottom row << 8 | column, and shade | (span number in its
// column) << 8, then its mark. 32 words of slack for the last compressed store.
alignas(64) uint16_t spanPlaces[kMostSpans + 32];
alignas(64) uint16_t spanShades[kMostSpans + 32];
alignas(64) uint16_t spanMarks[kMostSpans + 32];
// Marks by row (stride 256) and column: (high nibble of the span) | 1, 0: none.
alignas(64) uint8_t spanRows[100 * 256];

// The per-cell words (also for the AVX-512 march: a frame's 16384 cells
// take about a microsecond).
HOLVANDRIK_AVX2 void buildGroundCells(bool calm, int16_t t) {
    alignas(32) int16_t columnWave[128];
    for (int i = 0; i < 128; ++i) columnWave[i] = calm ? 0 : sinTable[((i + t) * 8) & 511];
    const __m256i full = _mm256_set1_epi16(511);
    const __m256i bias = _mm256_set1_epi16(128);
    for (int row = 0; row < 128; ++row) {
        const __m256i rowWave = _mm256_set1_epi16(calm ? 0 : sinTable[((row + t) * 4) & 511]);
        for (int c = 0; c < 128; c += 16) {
            const int cell = row * 128 + c;
            __m256i hv = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(heightMap + cell)));
            if (!calm) {
                hv = _mm256_add_epi16(_mm256_srli_epi16(hv, 1), rowWave);
                hv = _mm256_add_epi16(hv, _mm256_load_si256(reinterpret_cast<const __m256i*>(columnWave + c)));
            }
            // 511 - hv is positive (hv <= 255), so the shift rounds down as the division does.
            const __m256i a = _mm256_sub_epi16(_mm256_srli_epi16(_mm256_sub_epi16(full, hv), 1), bias);
            const __m256i shade =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(shadeMap + cell)));
            _mm256_store_si256(reinterpret_cast<__m256i*>(groundCells + cell),
                               _mm256_or_si256(_mm256_slli_epi16(a, 8), shade));
        }
    }
}

// Takes the noise draws of a frame's spans, given each column's count of
// spans and its final top: the draw before each column's first span goes to
// `firstDraw`. Returns the highest row any span reaches.
template <typename Draw>
int takeDraws(const uint16_t* counts, const uint16_t* tops, int spans, Draw* firstDraw) {
    uint8_t draw = static_cast<uint8_t>(noiseIndex + 1);
    int highest = 100;
    for (int x = 0; x < 160; ++x) {
        firstDraw[x] = draw;
        draw = static_cast<uint8_t>(draw + counts[x]);
        if (tops[x] < highest) highest = tops[x];
    }
    noiseIndex = static_cast<uint8_t>(noiseIndex + spans);
    return highest;
}

// Puts each span's mark (its low byte) at its place in the rows below
// `highest`, the first row any span reaches; the rest of those rows is
// cleared. Four at a time: up to three places past the last span point at
// column 255 of row 0, which the fill never reads.
void markSpanRows(int spans, int highest) {
    std::memset(spanRows + highest * 256, 0, (100 - highest) * 256);
    for (int i = spans; i < spans + 3; ++i) spanPlaces[i] = 255;
    for (int i = 0; i < spans; i += 4) {
        spanRows[spanPlaces[i]] = static_cast<uint8_t>(spanMarks[i]);  // 256 wraps to 0 as a byte
        spanRows[spanPlaces[i + 1]] = static_cast<uint8_t>(spanMarks[i + 1]);
        spanRows[spanPlaces[i + 2]] = static_cast<uint8_t>(spanMarks[i + 2]);
        spanRows[spanPlaces[i + 3]] = static_cast<uint8_t>(spanMarks[i + 3]);
    }
}

// Each column's ray as the plain march starts it: U and V at its start,
// then its steps along U and V.
void groundRays(bool calm, int16_t t, uint16_t phase, uint16_t (*rays)[160]) {
    const int ang = t & 511;
    const int cosA = cosTable[ang];
    const int sinA = sinTable[ang];
    const uint16_t posV = calm ? 0 : static_cast<uint16_t>((t & 127) * 128);
    for (int x = 0; x < 160; ++x) {
        const int sx = 2 * x + (phase & 1);
        const int16_t dU = static_cast<int16_t>(static_cast<int16_t>((sx - 160) * cosA + 128 * sinA) / 64);
        const int16_t dV = static_cast<int16_t>(static_cast<int16_t>(128 * cosA - (sx - 160) * sinA) / 64);
        rays[0][x] = static_cast<uint16_t>(8 * dU);
        rays[1][x] = static_cast<uint16_t>(posV - 8 * dV - 4096);
        rays[2][x] = static_cast<uint16_t>(dU);
        rays[3][x] = static_cast<uint16_t>(dV);
    }
}

// The 256 noise bytes the draws return, looked up for 32 word indices 0..255.
HOLVANDRIK_WIDE inline __m512i noiseAt(__m512i index, const __m512i* noise) {
    const __m512i low = _mm512_permutex2var_epi8(noise[0], index, noise[1]);
    const __m512i high = _mm512_permutex2var_epi8(noise[2], index, noise[3]);
    return _mm512_mask_blend_epi16(_mm512_test_epi16_mask(index, _mm512_set1_epi16(128)), low, high);
}

// 32 columns of the march: their rays, depth indices, tops and span counts.
struct MarchLanes {
    __m512i u, v, du, dv, column, k, top;
    __m512i count;  // spans so far, in the high byte
};

struct MarchConstants {
    __m512i depthLow, depthHigh;  // the depth factors by index as bytes, entry 0 is 0
};

// One sample of each active column; returns the columns that were active.
HOLVANDRIK_WIDE inline __mmask32 marchStep(MarchLanes& l, const MarchConstants& c, int& spans) {
    const __m512i one = _mm512_set1_epi16(1);
    const __mmask32 active = _mm512_cmple_epu16_mask(l.k, _mm512_set1_epi16(125));  // a fill needs an index up to 126
    l.u = _mm512_add_epi16(l.u, l.du);
    l.v = _mm512_add_epi16(l.v, l.dv);
    // Bits 7..13 of V, then bits 7..13 of U as the low 7 (0xE4: bitwise, the
    // third operand picks the first, else the second).
    const __m512i cell = _mm512_ternarylogic_epi32(l.v, _mm512_srli_epi16(l.u, 7), _mm512_set1_epi16(16256), 0xE4);
    // The even columns' cells are the low words of the 32-bit lanes, the odd
    // ones' the high words: gathered apart, the odd ones read from one word
    // lower so that their entries arrive in the high words.
    const __m512i cellEven = _mm512_and_si512(cell, _mm512_set1_epi32(0xFFFF));
    const __m512i cellOdd = _mm512_maskz_srli_epi32(0xFFFF, cell, 16);
    const __m512i entryEven = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, cellEven, groundCells, 2);
    const __m512i entryOdd = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, cellOdd, groundCells - 1, 2);
    const __m512i entry = _mm512_mask_blend_epi16(0xAAAAAAAA, entryEven, entryOdd);
    const __m512i a = _mm512_add_epi16(_mm512_srli_epi16(entry, 8), _mm512_set1_epi16(128));
    // k stays below 256 (at most 2 a step from 10, for at most 117 steps), so
    // its high byte picks depth[0] = 0 and the word is depth[k].
    const __m512i factor = _mm512_permutex2var_epi8(c.depthLow, l.k, c.depthHigh);
    const __m512i h = _mm512_srli_epi16(_mm512_mullo_epi16(a, factor), 8);
    const __mmask32 rising = _mm512_cmplt_epu16_mask(h, l.top);
    const __mmask32 drawn = rising & active;
    const __m512i place = _mm512_or_si512(_mm512_slli_epi16(h, 8), l.column);
    const __m512i shade = _mm512_mask_blend_epi8(0xAAAAAAAAAAAAAAAAull, entry, l.count);
    _mm512_storeu_si512(spanPlaces + spans, _mm512_maskz_compress_epi16(drawn, place));
    _mm512_storeu_si512(spanShades + spans, _mm512_maskz_compress_epi16(drawn, shade));
    spans += _mm_popcnt_u32(drawn);
    l.top = _mm512_mask_mov_epi16(l.top, drawn, h);
    l.count = _mm512_mask_add_epi16(l.count, drawn, l.count, _mm512_set1_epi16(256));
    l.k = _mm512_add_epi16(l.k, one);
    l.k = _mm512_mask_add_epi16(l.k, rising, l.k, one);
    return active;
}

// Marches columns x0 .. x0 + 32 groups - 1 together, so that the groups'
// chains of depth index, lookup and multiply overlap; their spans are
// recorded interleaved.
template <int groups>
HOLVANDRIK_WIDE inline void marchColumns(int x0, const uint16_t* const* rays, const MarchConstants& c, uint16_t* counts,
                                         uint16_t* tops, int& spans) {
    const __m512i lanes = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
                                           12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    MarchLanes l[groups];
    for (int g = 0; g < groups; ++g) {
        const int x = x0 + 32 * g;
        l[g].u = _mm512_load_si512(rays[0] + x);
        l[g].v = _mm512_load_si512(rays[1] + x);
        l[g].du = _mm512_load_si512(rays[2] + x);
        l[g].dv = _mm512_load_si512(rays[3] + x);
        l[g].column = _mm512_add_epi16(lanes, _mm512_set1_epi16(static_cast<int16_t>(x)));
        l[g].k = _mm512_set1_epi16(10);
        l[g].top = _mm512_set1_epi16(100);
        l[g].count = _mm512_setzero_si512();
    }
    for (;;) {
        __mmask32 active = 0;
        for (int g = 0; g < groups; ++g) active |= marchStep(l[g], c, spans);
        if (!active) break;
    }
    for (int g = 0; g < groups; ++g) {
        _mm512_store_si512(counts + x0 + 32 * g, _mm512_srli_epi16(l[g].count, 8));
        _mm512_store_si512(tops + x0 + 32 * g, l[g].top);
    }
}

HOLVANDRIK_WIDE void drawGroundWide(bool calm, int16_t t, const uint8_t* depth) {
    const uint16_t phase = currentPhaseOffset();
    buildGroundCells(calm, t);
    alignas(64) uint16_t rayTable[4][160];
    groundRays(calm, t, phase, rayTable);
    const uint16_t* const rays[4] = {rayTable[0], rayTable[1], rayTable[2], rayTable[3]};

    MarchConstants constants;
    constants.depthLow = _mm512_loadu_si512(depth);
    constants.depthHigh = _mm512_loadu_si512(depth + 64);
    const __m512i one = _mm512_set1_epi16(1);
    alignas(64) uint16_t counts[160];
    alignas(64) uint16_t tops[160];
    // Blocks of 64, 64 and 32 columns, each one's spans interleaved.
    constexpr int kBlocks = 3;
    const int blockStart[kBlocks] = {0, 64, 128};
    int blockEnd[kBlocks];
    int spans = 0;
    marchColumns<2>(0, rays, constants, counts, tops, spans);
    blockEnd[0] = spans;
    marchColumns<2>(64, rays, constants, counts, tops, spans);
    blockEnd[1] = spans;
    marchColumns<1>(128, rays, constants, counts, tops, spans);
    blockEnd[2] = spans;

    alignas(64) uint16_t firstDraw[192] = {};
    const int highest = takeDraws(counts, tops, spans, firstDraw);

    const __m512i noise[4] = {_mm512_loadu_si512(noiseTable), _mm512_loadu_si512(noiseTable + 64),
                              _mm512_loadu_si512(noiseTable + 128), _mm512_loadu_si512(noiseTable + 192)};
    const __m512i lowByte = _mm512_set1_epi16(255);
    for (int b = 0, i = 0; b < kBlocks; ++b) {
        const int x = blockStart[b];
        const __m512i firstLow = _mm512_load_si512(firstDraw + x);
        const __m512i firstHigh = _mm512_load_si512(firstDraw + x + 32);
        const __m512i x0 = _mm512_set1_epi16(static_cast<int16_t>(x));
        for (; i < blockEnd[b]; i += 32) {
            const __m512i place = _mm512_loadu_si512(spanPlaces + i);
            const __m512i shade = _mm512_loadu_si512(spanShades + i);
            const __m512i lane = _mm512_sub_epi16(_mm512_and_si512(place, lowByte), x0);
            const __m512i index = _mm512_and_si512(
                _mm512_add_epi16(_mm512_permutex2var_epi16(firstLow, lane, firstHigh), _mm512_srli_epi16(shade, 8)),
                lowByte);
            const __m512i fifteen = _mm512_set1_epi16(15);
            const __m512i chance = _mm512_and_si512(noiseAt(index, noise), fifteen);
            const __mmask32 bump = _mm512_cmplt_epu16_mask(chance, _mm512_and_si512(shade, fifteen));
            __m512i high = _mm512_and_si512(shade, _mm512_set1_epi16(240));
            high = _mm512_mask_add_epi16(high, bump, high, _mm512_set1_epi16(16));
            _mm512_storeu_si512(spanMarks + i, _mm512_or_si512(high, one));  // 256 wraps to 0 as a byte
        }
        i = blockEnd[b];
    }

    markSpanRows(spans, highest);

    // Down each group of 32 columns, a mark starts its span; rows above the
    // first mark keep their bytes. A logical row of the phase is every other
    // byte from phase + 640 r, so only the even bytes of each 64 are touched.
    for (int c = 0; c < 160; c += 32) {
        __m256i mark = _mm256_setzero_si256();
        for (int r = highest; r < 100; ++r) {
            const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(spanRows + r * 256 + c));
            mark = _mm256_mask_mov_epi8(mark, _mm256_test_epi8_mask(here, here), here);
            const uint32_t drawnColumns = _mm256_test_epi8_mask(mark, mark);
            if (!drawnColumns) continue;
            const __mmask64 bytes = _pdep_u64(drawnColumns, 0x5555555555555555ull);
            uint8_t* at = FrameBuffer + phase + 640 * r + 2 * c;
            const __m512i old = _mm512_maskz_loadu_epi8(bytes, at);
            const __m512i high = _mm512_maskz_cvtepu8_epi16(0xFFFFFFFF, _mm256_and_si256(mark, _mm256_set1_epi8(-16)));
            _mm512_mask_storeu_epi8(at, bytes, _mm512_or_si512(_mm512_and_si512(old, _mm512_set1_epi16(15)), high));
        }
    }
}

#undef HOLVANDRIK_WIDE

// The same march with AVX2, 16 columns to a register, two registers at a
// time: the cells gathered as with AVX-512, the depth factor looked up by the
// column's count of rising samples in a window of the depth table that moves
// on one index a sample, each span written down through a shuffle that packs
// the drawn lanes of each half register (AVX2 has no compress), the noise
// handed out 16 spans at a time, and the rows filled by blending the drawn
// columns' bytes into the row.

// For each 8-bit mask of words: the shuffle that moves the marked words of a
// 16-byte half to its front, in order.
struct PackWords {
    alignas(16) uint8_t control[256][16];
    constexpr PackWords() : control{} {
        for (int m = 0; m < 256; ++m) {
            int n = 0;
            for (int w = 0; w < 8; ++w) {
                if (!(m >> w & 1)) continue;
                control[m][2 * n] = static_cast<uint8_t>(2 * w);
                control[m][2 * n + 1] = static_cast<uint8_t>(2 * w + 1);
                ++n;
            }
            for (int b = 2 * n; b < 16; ++b) control[m][b] = 0x80;
        }
    }
};
constexpr PackWords packWords;

// 16 columns of the march. Every sample spends one depth index, and a
// rising one another for its fill, so a column's index at sample j is
// 10 + j + (its rising samples so far): the lanes keep that count.
struct MarchLanesAvx2 {
    __m256i u, v, du, dv, column, risen, top;
    __m256i count;  // spans so far, in the high byte
};

// The depth factors for the indices 10 + j + 0 .. 63 at sample j, as four
// tables of 16 bytes (both halves of each register alike). A column that
// still draws has risen at most 57 times (10 + j + risen <= 125 and risen <=
// j), so four tables are enough.
struct DepthWindowAvx2 {
    __m256i part[4];
};

// The factor for each lane's count of risings (< 64 where it matters): the
// table of bits 4-5, looked up by the low nibble. Adding 0x70 with
// saturation keeps a byte of the table's range below 0x80 and its low
// nibble, and sends every other byte to 0x80 and up, which the shuffle turns
// into 0; the zero high bytes of the words look up table 0's first entry,
// and the multiply below keeps only the low byte of each word.
HOLVANDRIK_AVX2 inline __m256i depthAvx2(__m256i risen, const DepthWindowAvx2& d) {
    __m256i part[4];
    for (int t = 0; t < 4; ++t) {
        const __m256i index = _mm256_adds_epu8(_mm256_xor_si256(risen, _mm256_set1_epi16(static_cast<int16_t>(t << 4))),
                                               _mm256_set1_epi8(0x70));
        part[t] = _mm256_shuffle_epi8(d.part[t], index);
    }
    return _mm256_and_si256(_mm256_or_si256(_mm256_or_si256(part[0], part[1]), _mm256_or_si256(part[2], part[3])),
                            _mm256_set1_epi16(255));
}

// Appends the marked words of a half register to `out`; returns how many.
HOLVANDRIK_AVX2 inline int packHalf(__m128i words, unsigned mask, uint16_t* out) {
    const __m128i control = _mm_load_si128(reinterpret_cast<const __m128i*>(packWords.control[mask]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(words, control));
    return _mm_popcnt_u32(mask);
}

// One sample of each active column; returns whether any column was active.
// `last`: the most risings a column may have had to draw at this sample
// (its index at most 125, as a fill needs an index up to 126).
HOLVANDRIK_AVX2 inline bool marchStepAvx2(MarchLanesAvx2& l, const DepthWindowAvx2& d, __m256i last, int& spans) {
    const __m256i active = _mm256_cmpgt_epi16(_mm256_add_epi16(last, _mm256_set1_epi16(1)), l.risen);
    l.u = _mm256_add_epi16(l.u, l.du);
    l.v = _mm256_add_epi16(l.v, l.dv);
    const __m256i cell = _mm256_or_si256(_mm256_and_si256(l.v, _mm256_set1_epi16(16256)),
                                         _mm256_and_si256(_mm256_srli_epi16(l.u, 7), _mm256_set1_epi16(127)));
    // The even columns' cells in the low words of the 32-bit lanes, the odd
    // ones' in the high words, read from one word lower (as with AVX-512).
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    const __m256i entryEven =
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(groundCells), _mm256_and_si256(cell, low), 2);
    const __m256i entryOdd =
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(groundCells - 1), _mm256_srli_epi32(cell, 16), 2);
    const __m256i entry = _mm256_blend_epi16(entryEven, entryOdd, 0xAA);
    const __m256i a = _mm256_add_epi16(_mm256_srli_epi16(entry, 8), _mm256_set1_epi16(128));
    const __m256i h = _mm256_srli_epi16(_mm256_mullo_epi16(a, depthAvx2(l.risen, d)), 8);
    // Rows and tops are below 256: a signed compare is an unsigned one.
    const __m256i rising = _mm256_cmpgt_epi16(l.top, h);
    const __m256i drawn = _mm256_and_si256(rising, active);
    const __m256i place = _mm256_or_si256(_mm256_slli_epi16(h, 8), l.column);
    const __m256i shadeWord = _mm256_or_si256(_mm256_and_si256(entry, _mm256_set1_epi16(255)), l.count);
    // The lanes' masks, bits 0-7 and 16-23 (packs works within each half).
    const unsigned masks = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_packs_epi16(drawn, drawn)));
    const unsigned lowMask = masks & 255;
    const unsigned highMask = masks >> 16 & 255;
    packHalf(_mm256_castsi256_si128(place), lowMask, spanPlaces + spans);
    spans += packHalf(_mm256_castsi256_si128(shadeWord), lowMask, spanShades + spans);
    packHalf(_mm256_extracti128_si256(place, 1), highMask, spanPlaces + spans);
    spans += packHalf(_mm256_extracti128_si256(shadeWord, 1), highMask, spanShades + spans);
    l.top = _mm256_blendv_epi8(l.top, h, drawn);
    l.count = _mm256_add_epi16(l.count, _mm256_and_si256(drawn, _mm256_set1_epi16(256)));
    l.risen = _mm256_sub_epi16(l.risen, rising);
    return !_mm256_testz_si256(active, active);
}

HOLVANDRIK_AVX2 void drawGroundAvx2(bool calm, int16_t t, const uint8_t* depth) {
    const uint16_t phase = currentPhaseOffset();
    buildGroundCells(calm, t);
    alignas(32) uint16_t rays[4][160];
    groundRays(calm, t, phase, rays);

    // The factors from index 10 on, with room for the windows of the last
    // samples (what they read past index 127 draws nothing).
    alignas(16) uint8_t factors[192] = {};
    std::memcpy(factors, depth + 10, 118);
    const __m256i lanes = _mm256_set_epi16(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    alignas(32) uint16_t counts[160];
    alignas(32) uint16_t tops[160];
    int blockEnd[5];
    int spans = 0;
    // Blocks of 32 columns, two registers at a time so that their chains
    // overlap; the spans of a block are written down together.
    for (int x0 = 0; x0 < 160; x0 += 32) {
        MarchLanesAvx2 l[2];
        for (int g = 0; g < 2; ++g) {
            const int x = x0 + 16 * g;
            l[g].u = _mm256_load_si256(reinterpret_cast<const __m256i*>(rays[0] + x));
            l[g].v = _mm256_load_si256(reinterpret_cast<const __m256i*>(rays[1] + x));
            l[g].du = _mm256_load_si256(reinterpret_cast<const __m256i*>(rays[2] + x));
            l[g].dv = _mm256_load_si256(reinterpret_cast<const __m256i*>(rays[3] + x));
            l[g].column = _mm256_add_epi16(lanes, _mm256_set1_epi16(static_cast<int16_t>(x)));
            l[g].risen = _mm256_setzero_si256();
            l[g].top = _mm256_set1_epi16(100);
            l[g].count = _mm256_setzero_si256();
        }
        for (int j = 0, marching = true; marching; ++j) {
            DepthWindowAvx2 window;
            for (int p = 0; p < 4; ++p)
                window.part[p] = _mm256_broadcastsi128_si256(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(factors + j + 16 * p)));
            const __m256i last = _mm256_set1_epi16(static_cast<int16_t>(115 - j));
            const bool first = marchStepAvx2(l[0], window, last, spans);
            const bool second = marchStepAvx2(l[1], window, last, spans);
            marching = first || second;
        }
        for (int g = 0; g < 2; ++g) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(counts + x0 + 16 * g), _mm256_srli_epi16(l[g].count, 8));
            _mm256_store_si256(reinterpret_cast<__m256i*>(tops + x0 + 16 * g), l[g].top);
        }
        blockEnd[x0 / 32] = spans;
    }

    alignas(32) uint8_t firstDraw[160];
    const int highest = takeDraws(counts, tops, spans, firstDraw);

    // Each span's mark, 16 at a time: its column's first draw (looked up
    // within the block's 32 columns) plus its number in the column is the
    // draw its noise comes from. The noise is gathered from a copy with room
    // for the 32-bit reads at its end.
    alignas(32) uint8_t noise[256 + 4] = {};
    std::memcpy(noise, noiseTable, 256);
    const __m256i lowByte = _mm256_set1_epi16(255);
    const __m256i fifteen = _mm256_set1_epi16(15);
    for (int b = 0, i = 0; b < 5; ++b) {
        const int x0 = 32 * b;
        const __m256i firstLow =
            _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(firstDraw + x0)));
        const __m256i firstHigh =
            _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(firstDraw + x0 + 16)));
        for (; i < blockEnd[b]; i += 16) {
            const __m256i place = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(spanPlaces + i));
            const __m256i shade = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(spanShades + i));
            const __m256i lane =
                _mm256_sub_epi16(_mm256_and_si256(place, lowByte), _mm256_set1_epi16(static_cast<int16_t>(x0)));
            // Byte shuffles by the lane's low nibble, the high byte of each
            // word sent to 0; bit 4 of the lane picks the table.
            const __m256i select =
                _mm256_or_si256(_mm256_and_si256(lane, fifteen), _mm256_set1_epi16(static_cast<int16_t>(0x8000)));
            const __m256i upper = _mm256_cmpgt_epi16(lane, fifteen);
            const __m256i first = _mm256_blendv_epi8(_mm256_shuffle_epi8(firstLow, select),
                                                     _mm256_shuffle_epi8(firstHigh, select), upper);
            const __m256i index = _mm256_and_si256(_mm256_add_epi16(first, _mm256_srli_epi16(shade, 8)), lowByte);
            const __m256i chanceLow = _mm256_i32gather_epi32(reinterpret_cast<const int*>(noise),
                                                             _mm256_cvtepu16_epi32(_mm256_castsi256_si128(index)), 1);
            const __m256i chanceHigh = _mm256_i32gather_epi32(
                reinterpret_cast<const int*>(noise), _mm256_cvtepu16_epi32(_mm256_extracti128_si256(index, 1)), 1);
            // 32-bit lanes back to words in order (packus works within halves).
            const __m256i mask = _mm256_set1_epi32(15);
            const __m256i chance = _mm256_permute4x64_epi64(
                _mm256_packus_epi32(_mm256_and_si256(chanceLow, mask), _mm256_and_si256(chanceHigh, mask)), 0xD8);
            const __m256i bump =
                _mm256_and_si256(_mm256_cmpgt_epi16(_mm256_and_si256(shade, fifteen), chance), _mm256_set1_epi16(16));
            const __m256i high = _mm256_add_epi16(_mm256_and_si256(shade, _mm256_set1_epi16(240)), bump);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(spanMarks + i), _mm256_or_si256(high, _mm256_set1_epi16(1)));
        }
        i = blockEnd[b];
    }
    markSpanRows(spans, highest);

    // Down each group of 32 columns, a mark starts its span; rows above the
    // first mark keep their bytes. Only the phase's even bytes of the row's
    // 64 change; a row whose 64 bytes would reach past the frame's end is
    // done a column at a time.
    const __m256i zero = _mm256_setzero_si256();
    const __m256i evenBytes = _mm256_set1_epi16(0x00FF);
    const __m256i lowNibble = _mm256_set1_epi16(0x000F);
    for (int c = 0; c < 160; c += 32) {
        __m256i mark = zero;
        for (int r = highest; r < 100; ++r) {
            const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(spanRows + r * 256 + c));
            mark = _mm256_blendv_epi8(here, mark, _mm256_cmpeq_epi8(here, zero));
            if (_mm256_testz_si256(mark, mark)) continue;
            const int offset = phase + 640 * r + 2 * c;
            uint8_t* at = FrameBuffer + offset;
            if (offset + 64 > 64000) {
                alignas(32) uint8_t marks[32];
                _mm256_store_si256(reinterpret_cast<__m256i*>(marks), mark);
                for (int i = 0; i < 32; ++i)
                    if (marks[i]) at[2 * i] = static_cast<uint8_t>((at[2 * i] & 15) | (marks[i] & 240));
                continue;
            }
            // The marks as words, in column order: 0-15, then 16-31.
            const __m256i marks[2] = {_mm256_cvtepu8_epi16(_mm256_castsi256_si128(mark)),
                                      _mm256_cvtepu8_epi16(_mm256_extracti128_si256(mark, 1))};
            for (int half = 0; half < 2; ++half) {
                __m256i* bytes = reinterpret_cast<__m256i*>(at + 32 * half);
                const __m256i old = _mm256_loadu_si256(bytes);
                const __m256i changed = _mm256_andnot_si256(_mm256_cmpeq_epi16(marks[half], zero), evenBytes);
                const __m256i drawnByte = _mm256_or_si256(_mm256_and_si256(old, lowNibble),
                                                          _mm256_and_si256(marks[half], _mm256_set1_epi16(240)));
                _mm256_storeu_si256(bytes, _mm256_blendv_epi8(old, drawnByte, changed));
            }
        }
    }
}

#undef HOLVANDRIK_AVX2

// The depth factors as bytes for the vector paths, or false if one of 10..127 needs more.
bool depthBytes(const uint16_t* depthTable, uint8_t* depth) {
    std::memset(depth, 0, 128);
    for (int k = 10; k < 128; ++k) {
        if (depthTable[k] > 255) return false;
        depth[k] = static_cast<uint8_t>(depthTable[k]);
    }
    return true;
}

#endif

void drawGroundFast(bool calm, int16_t t, const uint16_t* depthTable) {
#ifdef HOLVANDRIK_X86
    alignas(64) uint8_t depth[128];
    if ((cpuHasAvx512Vbmi2() || cpuHasAvx2()) && depthBytes(depthTable, depth)) {
        if (cpuHasAvx512Vbmi2())
            drawGroundWide(calm, t, depth);
        else
            drawGroundAvx2(calm, t, depth);
        return;
    }
#endif
    if (calm)
        drawGround<true>(t, depthTable);
    else
        drawGround<false>(t, depthTable);
}

}  // namespace

void drawLandscape(int16_t t, const uint16_t* depthTable, uint8_t calm) {
    if (calm) {
        drawGroundFast(true, t, depthTable);
        return;
    }
    drawGroundFast(false, t, depthTable);

    // The 100 stars hover over the rolling ground as lights.
    for (const Star& star : stars) {
        const HoveringLight light = hoveringLight(star, t);
        if (light.visible) drawLightSprite(light.column, light.row, light.radius, light.level);
    }
}
