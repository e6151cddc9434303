#include "effects/smear.h"

#include <cstring>

#include "platform/cpu.h"
#include "tables/mathtables.h"
#include "video/framebuffer.h"

#ifdef HOLVANDRIK_SSE41
// GCC 12's AVX-512 headers fill the lanes they leave undefined from an
// uninitialised variable, and -Wuninitialized then points into them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif
#endif

uint8_t smearSourceLow[160];
int16_t smearFractionLow[160];
uint8_t smearSourceHigh[160];
int16_t smearFractionHigh[160];

namespace {

// Entry i takes its source from 1/divisor of the way from i toward 78.5625,
// in 1/128 pixel: whole part and fraction in 1/256 (always even).
void buildSmearTable(uint8_t* source, int16_t* fraction, int16_t divisor) {
    for (int16_t i = 0; i < 160; ++i) {
        const int16_t step = static_cast<int16_t>(static_cast<int16_t>(10056 - 128 * i) / divisor);
        const int16_t v = static_cast<int16_t>(128 * i + step);
        source[i] = static_cast<uint8_t>(v >> 7);
        fraction[i] = static_cast<int16_t>((v & 127) * 2);
    }
}

// The 2x2 sums of one layer along a source row pair: pairSum[c] adds the
// layer's nibbles of logical columns c and c + 1 of rows row and row + 1.
template <bool kHighNibble>
void pairSums(const uint8_t* row, uint8_t* pairSum) {
    uint8_t columnSum[160];
    for (int c = 0; c < 160; ++c) {
        const unsigned a = row[c * 2], b = row[c * 2 + 640];
        columnSum[c] = static_cast<uint8_t>(kHighNibble ? (a >> 4) + (b >> 4) : (a & 15u) + (b & 15u));
    }
    for (int c = 0; c < 159; ++c) pairSum[c] = static_cast<uint8_t>(columnSum[c] + columnSum[c + 1]);
    pairSum[159] = columnSum[159];
}

#ifdef HOLVANDRIK_SSE41
// pairSums 16 columns at a time.
template <bool kHighNibble>
HOLVANDRIK_SSE41_TARGET void pairSumsSse41(const uint8_t* row, uint8_t* pairSum) {
    alignas(16) uint8_t columnSum[176];
    const __m128i evenBytes = _mm_set1_epi16(0x00FF);
    const __m128i nibble = _mm_set1_epi8(15);
    const auto layer = [&](const uint8_t* p) {
        const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), evenBytes);
        const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), evenBytes);
        const __m128i bytes = _mm_packus_epi16(a, b);
        return _mm_and_si128(kHighNibble ? _mm_srli_epi16(bytes, 4) : bytes, nibble);
    };
    for (int c = 0; c < 160; c += 16)
        _mm_store_si128(reinterpret_cast<__m128i*>(columnSum + c),
                        _mm_add_epi8(layer(row + 2 * c), layer(row + 2 * c + 640)));
    columnSum[160] = 0;  // the last pair sum is the last column's alone
    for (int c = 0; c < 160; c += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pairSum + c),
                         _mm_add_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(columnSum + c)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(columnSum + c + 1))));
}
#endif

// A noise byte n read as signed passes the test n > f against a fraction f
// (0..254) exactly when n + 128 > min(f, 127) + 128 unsigned; the pass keeps
// the fractions and the column noise in that biased form.
uint8_t biasedFractionLow[160];
uint8_t biasedFractionHigh[160];

// A row draws at most 2 + 160 x 4 noise bytes. noisePairs[i] holds the bytes
// that the (i + 1)-th and (i + 2)-th nextNoise calls from index 0 return (the
// first biased), repeated far enough that a whole row runs without wrapping
// the index; the index is wrapped once per row.
constexpr int kRowDraws = 2 + 160 * 4;
uint16_t noisePairs[256 + kRowDraws];
// noiseBytes[i]: the byte that the (i + 1)-th nextNoise call from index 0
// returns, as it is (the column draw at index i reads noiseBytes[i], its
// rounding draw noiseBytes[i + 1]); long enough for a block read at the
// row's last index.
constexpr int kBlockDraws = 128;
uint8_t noiseBytes[256 + kRowDraws + kBlockDraws + 16];

// The 256 noise bytes that noisePairs and noiseBytes were laid out from.
// The show builds its noise table once, at start-up; the runs follow
// whatever the table holds when a pass begins.
uint8_t noiseRunsSource[256];
bool noiseRunsReady = false;

void prepareNoiseRuns() {
    if (noiseRunsReady && std::memcmp(noiseRunsSource, noiseTable, sizeof noiseRunsSource) == 0) return;
    std::memcpy(noiseRunsSource, noiseTable, sizeof noiseRunsSource);
    noiseRunsReady = true;
    for (int i = 0; i < 256 + kRowDraws; ++i)
        noisePairs[i] = static_cast<uint16_t>((noiseTable[(i + 1) & 255] ^ 0x80) | noiseTable[(i + 2) & 255] << 8);
    for (int i = 0; i < static_cast<int>(sizeof noiseBytes); ++i) noiseBytes[i] = noiseTable[(i + 1) & 255];
}

// One layer of one pixel: the column draw picks the 2x2 sum at the source
// column or the next one; a sum above 1 takes a rounding draw as well.
inline unsigned smearLayer(unsigned& index, const uint8_t* sums, uint8_t biasedFraction) {
    const unsigned pair = noisePairs[index];
    const unsigned sum = sums[(pair & 255) > biasedFraction ? 1 : 0];
    if (sum > 1) {
        index += 2;
        return (sum - ((pair >> 8) & 1u)) >> 2;
    }
    index += 1;
    return 0;
}

#ifdef HOLVANDRIK_SSE41

// The column loop 16 pixels a block. A pixel's noise draws are one per
// layer, and a rounding draw for a layer whose picked sum is above 1. When
// both sums the column draw can pick are above 1, or neither is, or the
// fraction lets it pick only the source column, the number of draws is known
// before the noise is read (and a layer whose sums are both at most 1 is 0
// either way). Then the draws of a whole block lie at known offsets from the
// index, and the block takes its bytes from a window of the noise with
// shuffles.
struct SmearBlock {
    uint8_t base[2];        // source column of the block's first pixel, per layer
    uint8_t lane[2][16];    // source column of each pixel less base
};
SmearBlock smearBlocks[10];
int8_t signedFraction[2][160];  // min(fraction, 127), compared with the signed noise
// 0xFF where the column draw can pick the next column: no noise byte read as
// signed passes a fraction of 127 or more, so elsewhere the pick is the
// source column whatever the noise, and its sum alone fixes the draws.
uint8_t canJitter[2][160];
bool smearBlocksFit = false;    // every block's source columns span at most 16

// 16 bytes of a 64-byte table at offsets 0..63: each shuffle sees the
// difference of neighbouring quarters, and a shuffle whose offset lies
// below its quarter (its top bit set) adds nothing.
struct Window {
    __m128i q0, d1, d2, d3;
};

HOLVANDRIK_SSE41_TARGET inline __m128i windowRead(const Window& w, __m128i offset) {
    const __m128i sixteen = _mm_set1_epi8(16);
    __m128i r = _mm_shuffle_epi8(w.q0, offset);
    offset = _mm_sub_epi8(offset, sixteen);
    r = _mm_xor_si128(r, _mm_shuffle_epi8(w.d1, offset));
    offset = _mm_sub_epi8(offset, sixteen);
    r = _mm_xor_si128(r, _mm_shuffle_epi8(w.d2, offset));
    offset = _mm_sub_epi8(offset, sixteen);
    return _mm_xor_si128(r, _mm_shuffle_epi8(w.d3, offset));
}

// One layer of a block whose draws are settled: the value of every pixel
// from the sum its column draw picked and its rounding draw after the
// column draw at `column`, 0 where the sum is at most 1.
HOLVANDRIK_SSE41_TARGET inline __m128i blockValue(const Window& w, __m128i column, __m128i sum0, __m128i sum1,
                                                  __m128i pick, __m128i above) {
    const __m128i sum = _mm_blendv_epi8(sum0, sum1, pick);
    const __m128i round = _mm_and_si128(windowRead(w, _mm_add_epi8(column, _mm_set1_epi8(1))), _mm_set1_epi8(1));
    const __m128i value = _mm_and_si128(_mm_srli_epi16(_mm_sub_epi8(sum, round), 2), _mm_set1_epi8(0x3F));
    return _mm_and_si128(value, above);
}

template <bool kLow, bool kHigh>
HOLVANDRIK_SSE41_TARGET unsigned smearColumnsSse41(unsigned index, const uint8_t* sumLow, const uint8_t* sumHigh,
                                                   uint8_t* out) {
    const __m128i one = _mm_set1_epi8(1);
    const __m128i evenBytes = _mm_set1_epi16(0x00FF);
    const __m128i oddBytes = _mm_set1_epi16(static_cast<int16_t>(0xFF00));
    const __m128i zero = _mm_setzero_si128();
    for (int b = 0; b < 10; ++b) {
        const int x0 = b * 16;
        const SmearBlock& block = smearBlocks[b];
        // The two sums each pixel's column draw picks from, which are above 1,
        // and the pixels whose draws are not known before the noise is read.
        __m128i low0 = zero, low1 = zero, lowAbove0 = zero, lowMixed = zero, lowFraction = zero;
        __m128i high0 = zero, high1 = zero, highAbove0 = zero, highMixed = zero, highFraction = zero;
        if constexpr (kLow) {
            const __m128i lane = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.lane[0]));
            low0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sumLow + block.base[0])), lane);
            low1 =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sumLow + block.base[0] + 1)), lane);
            lowAbove0 = _mm_cmpgt_epi8(low0, one);
            lowMixed = _mm_and_si128(_mm_xor_si128(lowAbove0, _mm_cmpgt_epi8(low1, one)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(canJitter[0] + x0)));
            lowFraction = _mm_loadu_si128(reinterpret_cast<const __m128i*>(signedFraction[0] + x0));
        }
        if constexpr (kHigh) {
            const __m128i lane = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.lane[1]));
            high0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sumHigh + block.base[1])), lane);
            high1 =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sumHigh + block.base[1] + 1)), lane);
            highAbove0 = _mm_cmpgt_epi8(high0, one);
            highMixed = _mm_and_si128(_mm_xor_si128(highAbove0, _mm_cmpgt_epi8(high1, one)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(canJitter[1] + x0)));
            highFraction = _mm_loadu_si128(reinterpret_cast<const __m128i*>(signedFraction[1] + x0));
        }
        const bool known = _mm_movemask_epi8(_mm_or_si128(lowMixed, highMixed)) == 0;

        const uint8_t* noise = noiseBytes + index;
        Window w;
        w.q0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(noise));
        const __m128i q1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(noise + 16));
        w.d1 = _mm_xor_si128(q1, w.q0);
        if constexpr (kLow && kHigh) {
            const __m128i q2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(noise + 32));
            const __m128i q3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(noise + 48));
            w.d2 = _mm_xor_si128(q2, q1);
            w.d3 = _mm_xor_si128(q3, q2);
        } else {
            // One layer draws at most 32 bytes a block.
            w.d2 = w.d3 = zero;
        }

        // As in the wide blocks: an unknown pixel is guessed at picking its
        // source column, and the block is read again with the picks found
        // until they no longer change.
        __m128i lowAbove = lowAbove0, highAbove = highAbove0, lowPick = zero, highPick = zero;
        __m128i total, first, highColumn = zero;
        for (;;) {
            const __m128i lowDraws = kLow ? _mm_sub_epi8(one, lowAbove) : zero;
            const __m128i draws = _mm_add_epi8(lowDraws, kHigh ? _mm_sub_epi8(one, highAbove) : zero);
            // Each pixel's first draw: the sum of the draws of the pixels before it.
            total = _mm_add_epi8(draws, _mm_slli_si128(draws, 1));
            total = _mm_add_epi8(total, _mm_slli_si128(total, 2));
            total = _mm_add_epi8(total, _mm_slli_si128(total, 4));
            total = _mm_add_epi8(total, _mm_slli_si128(total, 8));
            first = _mm_sub_epi8(total, draws);
            __m128i lowNext = lowAbove, highNext = highAbove;
            if constexpr (kLow) {
                lowPick = _mm_cmpgt_epi8(windowRead(w, first), lowFraction);
                lowNext = _mm_xor_si128(lowAbove0, _mm_and_si128(lowPick, lowMixed));
            }
            if constexpr (kHigh) {
                highColumn = _mm_add_epi8(first, lowDraws);
                highPick = _mm_cmpgt_epi8(windowRead(w, highColumn), highFraction);
                highNext = _mm_xor_si128(highAbove0, _mm_and_si128(highPick, highMixed));
            }
            if (known) break;
            const __m128i changed =
                _mm_or_si128(_mm_xor_si128(lowNext, lowAbove), _mm_xor_si128(highNext, highAbove));
            if (_mm_movemask_epi8(changed) == 0) break;
            lowAbove = lowNext;
            highAbove = highNext;
        }

        __m128i value = zero;
        if constexpr (kLow) value = blockValue(w, first, low0, low1, lowPick, lowAbove);
        if constexpr (kHigh)
            value = _mm_or_si128(value, _mm_slli_epi16(blockValue(w, highColumn, high0, high1, highPick, highAbove), 4));
        // Every other byte of the row belongs to this phase. The second half is
        // read and written one byte early, so that the block never touches the
        // byte after its last pixel (past the buffer's end on the last row of
        // the phase at offset 321).
        uint8_t* const o = out + x0 * 2;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o + 15));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                         _mm_blendv_epi8(a, _mm_unpacklo_epi8(value, zero), evenBytes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 15),
                         _mm_blendv_epi8(c, _mm_slli_si128(_mm_unpackhi_epi8(value, zero), 1), oddBytes));
        index += static_cast<uint8_t>(_mm_extract_epi8(total, 15));
    }
    return index;
}

void buildSmearBlocks() {
    smearBlocksFit = true;
    for (int layer = 0; layer < 2; ++layer) {
        const uint8_t* source = layer == 0 ? smearSourceLow : smearSourceHigh;
        const int16_t* fraction = layer == 0 ? smearFractionLow : smearFractionHigh;
        for (int x = 0; x < 160; ++x) {
            signedFraction[layer][x] = static_cast<int8_t>(fraction[x] < 127 ? fraction[x] : 127);
            canJitter[layer][x] = fraction[x] < 127 ? 0xFF : 0;
        }
        for (int b = 0; b < 10; ++b) {
            smearBlocks[b].base[layer] = source[b * 16];
            for (int i = 0; i < 16; ++i) {
                const int lane = source[b * 16 + i] - source[b * 16];
                if (lane < 0 || lane > 15) smearBlocksFit = false;
                smearBlocks[b].lane[layer][i] = static_cast<uint8_t>(lane);
            }
        }
    }
}


#ifdef HOLVANDRIK_X86

// The column loop 32 pixels a block with AVX-512 byte permutes. A block
// draws at most 4 x 32 noise bytes, all of them inside one 128-byte window
// of the noise from the index, and each layer's reads, the column draws in
// the low half and the rounding draws after them in the high half, are one
// permute of that window. A pixel whose draws are not known in advance is
// guessed at taking the source column (the likelier pick: a noise byte
// passes a fraction f with odds (127 - f) / 256) and the block is read
// again with the picks it found, until they no longer change: the earliest
// draw that was guessed wrong lies at its true place, so it comes out right
// and every later draw moves with it; at most one read per unknown pixel
// more.
#define SMEAR_VBMI_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

struct WideBlock {
    uint8_t lane[2][32];  // source column of each pixel less the block's first, per layer
    uint8_t base[2];
    uint32_t canJitter[2];  // bit i: pixel i's column draw can pick the next column
};
WideBlock wideBlocks[5];
bool wideBlocksFit = false;  // every block's source columns and the next ones span at most 32
// (x >> 2) for x = 0 ... 63, for the low and the high nibble
alignas(64) uint8_t quarterLow[64];
alignas(64) uint8_t quarterHigh[64];

// The column draws at `column` (low half) and the rounding draws after them
// (high half), from a window of 64 bytes, or of 128 when both layers draw.
template <bool kBoth>
SMEAR_VBMI_TARGET inline __m512i windowDraws(__m512i window0, __m512i window1, __m256i column) {
    const __m512i at =
        _mm512_inserti64x4(_mm512_castsi256_si512(column), _mm256_add_epi8(column, _mm256_set1_epi8(1)), 1);
    if constexpr (kBoth) return _mm512_permutex2var_epi8(window0, at, window1);
    else return _mm512_permutexvar_epi8(at, window0);
}

// pairSums 32 columns at a time: each 16-bit lane holds a pixel's byte and
// the phase's next byte, of which the mask keeps only the layer's nibble;
// the four samples add up in the lane and narrow to a byte.
template <bool kHighNibble>
SMEAR_VBMI_TARGET void pairSumsAvx512(const uint8_t* row, uint8_t* pairSum) {
    const __m512i nibble = _mm512_set1_epi16(kHighNibble ? 0x00F0 : 0x000F);
    for (int c = 0; c < 160; c += 32) {
        const uint8_t* p = row + 2 * c;
        __m512i sum = _mm512_add_epi16(_mm512_and_si512(_mm512_loadu_si512(p), nibble),
                                       _mm512_and_si512(_mm512_loadu_si512(p + 2), nibble));
        sum = _mm512_add_epi16(sum, _mm512_and_si512(_mm512_loadu_si512(p + 640), nibble));
        sum = _mm512_add_epi16(sum, _mm512_and_si512(_mm512_loadu_si512(p + 642), nibble));
        if constexpr (kHighNibble) sum = _mm512_srli_epi16(sum, 4);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pairSum + c), _mm512_cvtepi16_epi8(sum));
    }
    // The last pair sum is the last column's alone.
    pairSum[159] = static_cast<uint8_t>(kHighNibble ? (row[318] >> 4) + (row[958] >> 4) : (row[318] & 15) + (row[958] & 15));
}

// One layer's sums for a block of 32 pixels: the sum at each pixel's source
// column and the next one's, which of them are above 1, and the pixels'
// fractions.
struct LayerSums {
    __m256i picked, next, fraction;
    __mmask32 pickedAbove, nextAbove;
};
SMEAR_VBMI_TARGET inline LayerSums layerSums(const WideBlock& block, int layer, const uint8_t* sum, int x0) {
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i lane = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.lane[layer]));
    const __m256i sums = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum + block.base[layer]));
    LayerSums l;
    l.picked = _mm256_permutexvar_epi8(lane, sums);
    l.next = _mm256_permutexvar_epi8(_mm256_add_epi8(lane, one), sums);
    l.pickedAbove = _mm256_cmpgt_epu8_mask(l.picked, one);
    l.nextAbove = _mm256_cmpgt_epu8_mask(l.next, one);
    l.fraction = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(signedFraction[layer] + x0));
    return l;
}

template <bool kLow, bool kHigh>
SMEAR_VBMI_TARGET unsigned smearColumnsVbmi(unsigned index, const uint8_t* sumLow, const uint8_t* sumHigh,
                                            uint8_t* out) {
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i quarterL0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(quarterLow));
    const __m256i quarterL1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(quarterLow + 32));
    const __m256i quarterH0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(quarterHigh));
    const __m256i quarterH1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(quarterHigh + 32));
    for (int b = 0; b < 5; ++b) {
        const int x0 = b * 32;
        const WideBlock& block = wideBlocks[b];
        // The two sums each pixel's column draw picks from, and which are above 1.
        LayerSums low{}, high{};
        if constexpr (kLow) low = layerSums(block, 0, sumLow, x0);
        if constexpr (kHigh) high = layerSums(block, 1, sumHigh, x0);
        const __m256i low0 = low.picked, low1 = low.next, high0 = high.picked, high1 = high.next;
        const __mmask32 lowAbove0 = low.pickedAbove, lowAbove1 = low.nextAbove;
        const __mmask32 highAbove0 = high.pickedAbove, highAbove1 = high.nextAbove;
        const __m256i lowFraction = low.fraction, highFraction = high.fraction;

        const uint8_t* noise = noiseBytes + index;
        const __m512i window0 = _mm512_loadu_si512(noise);
        const __m512i window1 = kLow && kHigh ? _mm512_loadu_si512(noise + 64) : _mm512_setzero_si512();

        // The pixels whose draws are not known before the noise is read.
        const __mmask32 lowMixed = (lowAbove0 ^ lowAbove1) & block.canJitter[0];
        const __mmask32 highMixed = (highAbove0 ^ highAbove1) & block.canJitter[1];
        __mmask32 lowAbove = lowAbove0, highAbove = highAbove0, lowPick = 0, highPick = 0;
        __m512i lowNoise = _mm512_setzero_si512(), highNoise = lowNoise;
        for (;;) {
            __m256i draws = _mm256_set1_epi8(kLow + kHigh);
            if constexpr (kLow) draws = _mm256_mask_add_epi8(draws, lowAbove, draws, one);
            if constexpr (kHigh) draws = _mm256_mask_add_epi8(draws, highAbove, draws, one);
            // Each pixel's first draw: the sum of the draws of the pixels before it.
            __m256i total = _mm256_add_epi8(draws, _mm256_bslli_epi128(draws, 1));
            total = _mm256_add_epi8(total, _mm256_bslli_epi128(total, 2));
            total = _mm256_add_epi8(total, _mm256_bslli_epi128(total, 4));
            total = _mm256_add_epi8(total, _mm256_bslli_epi128(total, 8));
            const __m256i lowHalf = _mm256_shuffle_epi8(total, _mm256_set1_epi8(15));
            total = _mm256_add_epi8(total, _mm256_permute2x128_si256(lowHalf, lowHalf, 0x08));
            const __m256i first = _mm256_sub_epi8(total, draws);

            __mmask32 lowNext = lowAbove, highNext = highAbove;
            if constexpr (kLow) {
                lowNoise = windowDraws<kLow && kHigh>(window0, window1, first);
                lowPick = _mm256_cmpgt_epi8_mask(_mm512_castsi512_si256(lowNoise), lowFraction);
                lowNext = lowAbove0 ^ (lowPick & lowMixed);
            }
            if constexpr (kHigh) {
                const __m256i column =
                    kLow ? _mm256_mask_add_epi8(_mm256_add_epi8(first, one), lowAbove, _mm256_add_epi8(first, one), one)
                         : first;
                highNoise = windowDraws<kLow && kHigh>(window0, window1, column);
                highPick = _mm256_cmpgt_epi8_mask(_mm512_castsi512_si256(highNoise), highFraction);
                highNext = highAbove0 ^ (highPick & highMixed);
            }
            // (Tested first, so that the next block's index does not wait
            // for this block's noise.)
            if ((lowMixed | highMixed) == 0 || (lowNext == lowAbove && highNext == highAbove)) break;
            lowAbove = lowNext;
            highAbove = highNext;
        }

        // (sum - rounding bit) >> 2, and 0 for a sum of at most 1.
        __m256i value = _mm256_setzero_si256();
        if constexpr (kLow) {
            const __m256i sum = _mm256_mask_blend_epi8(lowPick, low0, low1);
            const __m256i round = _mm256_and_si256(_mm512_extracti64x4_epi64(lowNoise, 1), one);
            value = _mm256_maskz_permutex2var_epi8(lowAbove, quarterL0, _mm256_sub_epi8(sum, round), quarterL1);
        }
        if constexpr (kHigh) {
            const __m256i sum = _mm256_mask_blend_epi8(highPick, high0, high1);
            const __m256i round = _mm256_and_si256(_mm512_extracti64x4_epi64(highNoise, 1), one);
            value = _mm256_or_si256(
                value, _mm256_maskz_permutex2var_epi8(highAbove, quarterH0, _mm256_sub_epi8(sum, round), quarterH1));
        }
        // Every other byte of the row belongs to this phase; a masked store
        // touches no other byte (nor the one after the block's last pixel,
        // past the buffer's end on the last row of the phase at offset 321).
        _mm512_mask_storeu_epi8(out + x0 * 2, 0x5555555555555555ull, _mm512_cvtepu8_epi16(value));
        index += 32 * (kLow + kHigh) + static_cast<unsigned>(__builtin_popcount(lowAbove) + __builtin_popcount(highAbove));
    }
    return index;
}

void buildWideBlocks() {
    wideBlocksFit = true;
    for (int x = 0; x < 64; ++x) {
        quarterLow[x] = static_cast<uint8_t>(x >> 2);
        quarterHigh[x] = static_cast<uint8_t>((x >> 2) << 4 & 255);
    }
    for (int layer = 0; layer < 2; ++layer) {
        const uint8_t* source = layer == 0 ? smearSourceLow : smearSourceHigh;
        const int16_t* fraction = layer == 0 ? smearFractionLow : smearFractionHigh;
        for (int b = 0; b < 5; ++b) {
            WideBlock& block = wideBlocks[b];
            block.base[layer] = source[b * 32];
            block.canJitter[layer] = 0;
            for (int i = 0; i < 32; ++i) {
                const int lane = source[b * 32 + i] - source[b * 32];
                if (lane < 0 || lane + 1 > 31) wideBlocksFit = false;
                block.lane[layer][i] = static_cast<uint8_t>(lane);
                if (fraction[b * 32 + i] < 127) block.canJitter[layer] |= 1u << i;
            }
        }
    }
}
#endif  // HOLVANDRIK_X86
#endif

// The pass for one mask. The 2x2 sums of a row are worked out before its
// column loop, which then only draws noise and picks sums. The noise is drawn
// exactly as nextNoise draws it, in the same order; the index lives in a
// register and is written back at the end.
template <bool kLow, bool kHigh>
void smearPass() {
#ifdef HOLVANDRIK_SSE41
#ifdef HOLVANDRIK_X86
    const bool wide = wideBlocksFit && cpuHasAvx512Vbmi();
#else
    const bool wide = false;
#endif
    const bool blocks = wide || (smearBlocksFit && cpuHasSse41());
#endif
    uint8_t* const dst = FrameBuffer + currentPhaseOffset();
    const uint8_t* const src = FrameBuffer + previousPhaseOffset();
    prepareNoiseRuns();
    unsigned index = noiseIndex;
    // (room for a block's reads past the last sum)
    uint8_t sumLow[176] = {}, sumHigh[176] = {};

    for (int y = 0; y < 100; ++y) {
        // Kept: both row draws happen whatever the mask, the low one first.
        const unsigned rowNoise = noisePairs[index];
        index += 2;
        const int rowNoiseLow = static_cast<int8_t>((rowNoise & 255) ^ 0x80);
        const int rowNoiseHigh = static_cast<int8_t>(rowNoise >> 8);
        const uint8_t rowLow =
            static_cast<uint8_t>(smearSourceLow[y + 30] + (rowNoiseLow > smearFractionLow[y + 30] ? 1 : 0) - 30);
        const uint8_t rowHigh = static_cast<uint8_t>(
            smearSourceHigh[y + 30] + (rowNoiseHigh > smearFractionHigh[y + 30] ? 1 : 0) - 30);
#ifdef HOLVANDRIK_X86
        if (wide) {
            if constexpr (kLow) pairSumsAvx512<false>(src + rowLow * 640, sumLow);
            if constexpr (kHigh) pairSumsAvx512<true>(src + rowHigh * 640, sumHigh);
        } else
#endif
#ifdef HOLVANDRIK_SSE41
        if (blocks) {
            if constexpr (kLow) pairSumsSse41<false>(src + rowLow * 640, sumLow);
            if constexpr (kHigh) pairSumsSse41<true>(src + rowHigh * 640, sumHigh);
        } else
#endif
        {
            if constexpr (kLow) pairSums<false>(src + rowLow * 640, sumLow);
            if constexpr (kHigh) pairSums<true>(src + rowHigh * 640, sumHigh);
        }

        uint8_t* const out = dst + y * 640;
#ifdef HOLVANDRIK_SSE41
        if (blocks) {
#ifdef HOLVANDRIK_X86
            index = wide ? smearColumnsVbmi<kLow, kHigh>(index, sumLow, sumHigh, out)
                         : smearColumnsSse41<kLow, kHigh>(index, sumLow, sumHigh, out);
#else
            index = smearColumnsSse41<kLow, kHigh>(index, sumLow, sumHigh, out);
#endif
            index &= 255;
            continue;
        }
#endif
        for (int x = 0; x < 160; ++x) {
            unsigned value = 0;
            if constexpr (kLow) value = smearLayer(index, sumLow + smearSourceLow[x], biasedFractionLow[x]);
            if constexpr (kHigh)
                value |= smearLayer(index, sumHigh + smearSourceHigh[x], biasedFractionHigh[x]) << 4;
            out[x * 2] = static_cast<uint8_t>(value);
        }
        index &= 255;
    }
    noiseIndex = static_cast<uint8_t>(index);
}

}  // namespace

void buildSmearTables() {
    buildSmearTable(smearSourceLow, smearFractionLow, 12);
    buildSmearTable(smearSourceHigh, smearFractionHigh, 8);
    for (int i = 0; i < 160; ++i) {
        biasedFractionLow[i] = static_cast<uint8_t>((smearFractionLow[i] < 127 ? smearFractionLow[i] : 127) + 128);
        biasedFractionHigh[i] = static_cast<uint8_t>((smearFractionHigh[i] < 127 ? smearFractionHigh[i] : 127) + 128);
    }
#ifdef HOLVANDRIK_SSE41
    buildSmearBlocks();
#endif
#ifdef HOLVANDRIK_X86
    buildWideBlocks();
#endif
}

void smear(uint8_t mask) {
    switch (mask & 3) {
        case 0: smearPass<false, false>(); break;
        case 1: smearPass<true, false>(); break;
        case 2: smearPass<false, true>(); break;
        default: smearPass<true, true>(); break;
    }
}
