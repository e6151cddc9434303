#include "host/crisp.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

PictureRect letterbox(int width, int height) {
    int w = std::min(width, height * 4 / 3);
    int h = w * 3 / 4;
    if (w < 1 || h < 1) return PictureRect{0, 0, 0, 0};
    return PictureRect{(width - w) / 2, (height - h) / 2, w, h};
}

void crispTaps(int sourceSize, int outSize, CrispTap* taps) {
    // Sample positions in the whole-number enlargement (factor f, at least
    // the output's size), in 1/256 of its pixels.
    const int64_t f = std::max(1, (outSize + sourceSize - 1) / sourceSize);
    const int64_t enlarged = sourceSize * f;
    for (int o = 0; o < outSize; ++o) {
        int64_t u = (2 * o + 1) * enlarged * 256 / (2 * int64_t{outSize}) - 128;
        if (u < 0) u = 0;
        int64_t t = u >> 8;
        int64_t weight = u & 255;
        if (t >= enlarged - 1) {
            t = enlarged - 1;
            weight = 0;
        }
        const auto index = static_cast<uint16_t>(t / f);
        const bool edge = (t + 1) / f != t / f;
        taps[o] = CrispTap{index, static_cast<uint16_t>(edge ? weight : 0)};
    }
}

namespace {

inline uint32_t blendPixels(uint32_t a, uint32_t b, uint32_t weight) {
    const uint32_t keep = 256 - weight;
    const uint32_t redBlue = ((a & 0xFF00FFu) * keep + (b & 0xFF00FFu) * weight) >> 8 & 0xFF00FFu;
    const uint32_t alphaGreen = (((a >> 8) & 0xFF00FFu) * keep + ((b >> 8) & 0xFF00FFu) * weight) & 0xFF00FF00u;
    return redBlue | alphaGreen;
}

void blendRows(const uint32_t* upper, const uint32_t* lower, uint32_t weight, int count, uint32_t* out) {
    int x = 0;
#if defined(__SSE2__)
    // The same sums channel by channel in 16-bit lanes: 255 * 256 fits.
    const __m128i keep = _mm_set1_epi16(static_cast<short>(256 - weight));
    const __m128i take = _mm_set1_epi16(static_cast<short>(weight));
    const __m128i zero = _mm_setzero_si128();
    for (; x + 4 <= count; x += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + x));
        const __m128i low = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), keep),
                                                         _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), take)), 8);
        const __m128i high = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), keep),
                                                          _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), take)), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
    }
#endif
    for (; x < count; ++x) out[x] = blendPixels(upper[x], lower[x], weight);
}

// A row's columns as spans: `count` copies of source pixel `index` where
// weight is 0, else one pixel blending it with the next.
struct ColumnSpan {
    uint16_t index;
    uint16_t count;
    uint16_t weight;
};

void expandSpans(const uint32_t* sourceRow, const std::vector<ColumnSpan>& spans, uint32_t* out) {
    for (const ColumnSpan& s : spans) {
        const uint32_t c = sourceRow[s.index];
        if (s.weight) {
            *out++ = blendPixels(c, sourceRow[s.index + 1], s.weight);
        } else {
            for (int i = 0; i < s.count; ++i) *out++ = c;
        }
    }
}

// Every source pixel `factor` times, for widths that are whole multiples of 320.
template <int factor>
void replicateRow(const uint32_t* sourceRow, uint32_t* out) {
    for (int x = 0; x < 320; ++x) {
        const uint32_t c = sourceRow[x];
        for (int i = 0; i < factor; ++i) out[x * factor + i] = c;
    }
}

#if defined(__SSE2__)
// Four source pixels at a time, as whole vectors of the widened line.
inline __m128i loadPixels(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// Lines on 16-byte boundaries (the window's, mostly) are written past the
// cache: the display reads them next, not this program.
template <bool aligned>
inline void storePixels(uint32_t* p, __m128i v) {
    if (aligned) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }
}

template <bool aligned>
void widenBy2(const uint32_t* sourceRow, uint32_t* out) {
    for (int x = 0; x < 320; x += 4, out += 8) {
        const __m128i v = loadPixels(sourceRow + x);
        storePixels<aligned>(out, _mm_unpacklo_epi32(v, v));
        storePixels<aligned>(out + 4, _mm_unpackhi_epi32(v, v));
    }
}

template <>
void replicateRow<2>(const uint32_t* sourceRow, uint32_t* out) {
    if (reinterpret_cast<uintptr_t>(out) % 16 == 0) {
        widenBy2<true>(sourceRow, out);
    } else {
        widenBy2<false>(sourceRow, out);
    }
}

template <bool aligned>
void widenBy3(const uint32_t* sourceRow, uint32_t* out) {
    for (int x = 0; x < 320; x += 4, out += 12) {
        const __m128i v = loadPixels(sourceRow + x);
        storePixels<aligned>(out, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 0, 0)));
        storePixels<aligned>(out + 4, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 1, 1)));
        storePixels<aligned>(out + 8, _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 2)));
    }
}

template <>
void replicateRow<3>(const uint32_t* sourceRow, uint32_t* out) {
    if (reinterpret_cast<uintptr_t>(out) % 16 == 0) {
        widenBy3<true>(sourceRow, out);
    } else {
        widenBy3<false>(sourceRow, out);
    }
}

template <bool aligned>
void widenBy4(const uint32_t* sourceRow, uint32_t* out) {
    for (int x = 0; x < 320; x += 4, out += 16) {
        const __m128i v = loadPixels(sourceRow + x);
        storePixels<aligned>(out, _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 0, 0, 0)));
        storePixels<aligned>(out + 4, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 1, 1, 1)));
        storePixels<aligned>(out + 8, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 2, 2)));
        storePixels<aligned>(out + 12, _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3)));
    }
}

template <>
void replicateRow<4>(const uint32_t* sourceRow, uint32_t* out) {
    if (reinterpret_cast<uintptr_t>(out) % 16 == 0) {
        widenBy4<true>(sourceRow, out);
    } else {
        widenBy4<false>(sourceRow, out);
    }
}
#endif

using ReplicateRow = void (*)(const uint32_t*, uint32_t*);

ReplicateRow replicatorFor(int factor) {
    switch (factor) {
        case 1: return replicateRow<1>;
        case 2: return replicateRow<2>;
        case 3: return replicateRow<3>;
        case 4: return replicateRow<4>;
        case 5: return replicateRow<5>;
        case 6: return replicateRow<6>;
        case 7: return replicateRow<7>;
        case 8: return replicateRow<8>;
        default: return nullptr;
    }
}

// The plan for one output width: its spans, and the replicator when every
// column is an unblended copy in runs of a whole factor.
struct ColumnPlan {
    int width = -1;
    std::vector<ColumnSpan> spans;
    ReplicateRow replicate = nullptr;
};

void planColumns(int width, ColumnPlan& plan) {
    std::vector<CrispTap> taps(static_cast<size_t>(width));
    crispTaps(320, width, taps.data());
    plan.width = width;
    plan.spans.clear();
    bool blends = false;
    for (const CrispTap& t : taps) {
        blends = blends || t.weight != 0;
        if (t.weight == 0 && !plan.spans.empty() && plan.spans.back().weight == 0 &&
            plan.spans.back().index == t.index) {
            ++plan.spans.back().count;
        } else {
            plan.spans.push_back(ColumnSpan{t.index, 1, t.weight});
        }
    }
    // With no blended column, a whole-factor width is each source pixel
    // width / 320 times in order.
    plan.replicate = !blends && width % 320 == 0 ? replicatorFor(width / 320) : nullptr;
}

void expandRow(const uint32_t* sourceRow, const ColumnPlan& plan, uint32_t* out) {
    if (plan.replicate) {
        plan.replicate(sourceRow, out);
    } else {
        expandSpans(sourceRow, plan.spans, out);
    }
}

}  // namespace

void scaleCrisp(const uint32_t* source, int width, int height, uint32_t* out, int outPitch, const bool* changed) {
    static ColumnPlan columns;
    static std::vector<CrispTap> rows;
    static std::vector<uint32_t> upper;
    static std::vector<uint32_t> lower;
    static uint32_t blendedSource[320];
    if (columns.width != width) {
        planColumns(width, columns);
        upper.resize(static_cast<size_t>(width));
        lower.resize(static_cast<size_t>(width));
    }
    if (static_cast<int>(rows.size()) != height) {
        rows.resize(static_cast<size_t>(height));
        crispTaps(200, height, rows.data());
    }
    // The last two source rows widened, for columns that blend: each row
    // is widened once, however many lines show it.
    uint32_t* upperLine = upper.data();
    uint32_t* lowerLine = lower.data();
    int upperRow = -1;
    int lowerRow = -1;
    auto widened = [&](int row) -> const uint32_t* {
        if (row == upperRow) return upperLine;
        if (row == lowerRow) return lowerLine;
        std::swap(upperLine, lowerLine);  // the older of the two makes room
        std::swap(upperRow, lowerRow);
        expandRow(source + row * 320, columns, lowerLine);
        lowerRow = row;
        return lowerLine;
    };
    for (int y = 0; y < height; ++y) {
        const CrispTap t = rows[static_cast<size_t>(y)];
        uint32_t* line = out + static_cast<ptrdiff_t>(y) * outPitch;
        if (changed && !changed[t.index] && (t.weight == 0 || !changed[t.index + 1])) continue;
        const uint32_t* upperSource = source + t.index * 320;
        if (columns.replicate) {
            // Widened again line by line, which is quicker than reading a
            // line written past the cache. Unblended columns copy pixels
            // unchanged, so blending the two source rows before widening
            // gives the same line.
            if (t.weight == 0) {
                columns.replicate(upperSource, line);
            } else {
                blendRows(upperSource, upperSource + 320, t.weight, 320, blendedSource);
                columns.replicate(blendedSource, line);
            }
            continue;
        }
        if (t.weight == 0) {
            std::memcpy(line, widened(t.index), static_cast<size_t>(width) * 4);
        } else {
            const uint32_t* a = widened(t.index);
            blendRows(a, widened(t.index + 1), t.weight, width, line);
        }
    }
#if defined(__SSE2__)
    _mm_sfence();
#endif
}
