// Logos: a 128x32 weight picture added into one nibble layer of the frame
// buffer, each logo pixel covering two horizontally adjacent bytes.
#include "text/logo.h"

#include "platform/cpu.h"
#include "video/framebuffer.h"

#ifdef HOLVANDRIK_SSE41
#include <immintrin.h>
#endif

namespace {

// Raises the chosen nibble of a byte by floor((15 - n) * s / 16).
uint8_t raiseLayer(uint8_t byte, int16_t s, uint8_t layer) {
    if (layer == 0) {
        const int n = byte & 15;
        return static_cast<uint8_t>(byte + (static_cast<int16_t>((15 - n) * s) >> 4));
    }
    const int n = byte >> 4;
    return static_cast<uint8_t>(byte + (static_cast<uint8_t>((15 - n) * s) & 0xF0));
}

#ifdef HOLVANDRIK_SSE41
// One row of the logo (128 pixels over 256 bytes), 8 pixels a block in
// 16-bit lanes: b * strength fits them (|b * strength| < 2^15), so does
// (15 - n) * s (s lies in -1020..16), and a transparent pixel (b = 0) gives
// s = 0, which adds nothing, as skipping it does. Layer 0 adds the product
// shifted down by 4, layer 1 its low byte's high nibble; the byte wraps.
HOLVANDRIK_SSE41_TARGET void logoRowSse41(uint8_t* at, const uint8_t* weights, int8_t strength, uint8_t layer) {
    const __m128i scale = _mm_set1_epi16(strength);
    const __m128i most = _mm_set1_epi16(16);
    const __m128i fifteen = _mm_set1_epi16(15);
    const __m128i low = _mm_set1_epi16(0x00FF);
    const __m128i highNibble = _mm_set1_epi16(0x00F0);
    for (int c = 0; c < 128; c += 8) {
        const __m128i b = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights + c)));
        const __m128i s = _mm_min_epi16(_mm_srai_epi16(_mm_mullo_epi16(b, scale), 5), most);
        __m128i* p = reinterpret_cast<__m128i*>(at + 2 * c);
        const __m128i bytes = _mm_loadu_si128(p);
        __m128i halves[2] = {_mm_cvtepu8_epi16(bytes), _mm_cvtepu8_epi16(_mm_srli_si128(bytes, 8))};
        const __m128i shares[2] = {_mm_unpacklo_epi16(s, s), _mm_unpackhi_epi16(s, s)};  // each pixel's two bytes
        for (int h = 0; h < 2; ++h) {
            const __m128i n = layer == 0 ? _mm_and_si128(halves[h], fifteen) : _mm_srli_epi16(halves[h], 4);
            const __m128i product = _mm_mullo_epi16(_mm_sub_epi16(fifteen, n), shares[h]);
            const __m128i raise = layer == 0 ? _mm_srai_epi16(product, 4) : _mm_and_si128(product, highNibble);
            halves[h] = _mm_and_si128(_mm_add_epi16(halves[h], raise), low);
        }
        _mm_storeu_si128(p, _mm_packus_epi16(halves[0], halves[1]));
    }
}
#endif

}  // namespace

void drawLogo(int16_t x, int16_t y, const uint8_t* logo, int8_t strength, uint8_t layer) {
#ifdef HOLVANDRIK_SSE41
    const bool vector = cpuHasSse41();
#endif
    for (int r = 0; r < 32; ++r) {
#ifdef HOLVANDRIK_SSE41
        const int row = (y + r) * 320 + x;
        if (vector && row >= 0 && row + 256 <= kFrameBufferSize) {
            logoRowSse41(FrameBuffer + row, logo + 128 * r, strength, layer);
            continue;
        }
#endif
        for (int c = 0; c < 128; ++c) {
            const uint8_t b = logo[128 * r + c];
            if (b == 0) continue;
            int16_t s = static_cast<int16_t>(static_cast<int16_t>(b * strength) >> 5);
            if (s > 16) s = 16;
            const int at = (y + r) * 320 + x + 2 * c;
            // Guard: the callers keep the logo inside the buffer; bytes outside are left alone.
            for (int at2 = at; at2 < at + 2; ++at2)
                if (at2 >= 0 && at2 < kFrameBufferSize) FrameBuffer[at2] = raiseLayer(FrameBuffer[at2], s, layer);
        }
    }
}
