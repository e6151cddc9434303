#include "effects/smear.h"

#include "tables/mathtables.h"
#include "video/framebuffer.h"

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

// The pass for one mask. The 2x2 sums of a row are worked out before its
// column loop, which then only draws noise and picks sums. The noise is drawn
// exactly as nextNoise draws it, in the same order; the index lives in a
// register and is written back at the end.
template <bool kLow, bool kHigh>
void smearPass() {
    uint8_t* const dst = FrameBuffer + currentPhaseOffset();
    const uint8_t* const src = FrameBuffer + previousPhaseOffset();
    for (int i = 0; i < 256 + kRowDraws; ++i)
        noisePairs[i] = static_cast<uint16_t>((noiseTable[(i + 1) & 255] ^ 0x80) | noiseTable[(i + 2) & 255] << 8);
    unsigned index = noiseIndex;
    uint8_t sumLow[160], sumHigh[160];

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
        if constexpr (kLow) pairSums<false>(src + rowLow * 640, sumLow);
        if constexpr (kHigh) pairSums<true>(src + rowHigh * 640, sumHigh);

        uint8_t* const out = dst + y * 640;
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
}

void smear(uint8_t mask) {
    switch (mask & 3) {
        case 0: smearPass<false, false>(); break;
        case 1: smearPass<true, false>(); break;
        case 2: smearPass<false, true>(); break;
        default: smearPass<true, true>(); break;
    }
}
