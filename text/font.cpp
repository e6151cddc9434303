// The 16x16 font: the 1-bit sheet is expanded once into one byte per pixel,
// and every set pixel of a glyph pulls the byte beneath it toward a level
// through one of the three mixing tables.
#include "text/font.h"

#include <cstdarg>
#include <cstdio>

#include "platform/cpu.h"
#include "video/framebuffer.h"
#include "video/mixtables.h"

#ifdef HOLVANDRIK_SSE41
#include <immintrin.h>
#endif

uint8_t* fontBitmap = nullptr;

void expandFont() {
    // Sheet: 256x64 pixels, 32 bytes per row, most significant bit leftmost;
    // a grid of 16x4 cells of 16x16, cell (a, b) holding glyph 16b + a.
    for (int i = 0; i < 64; ++i) {
        for (int j = 0; j < 32; ++j) {
            const uint8_t bits = fontSheet[i * 32 + j];
            for (int k = 0; k < 8; ++k) {
                const int cell = (i & 48) + (j >> 1);
                fontBitmap[cell * 256 + (i & 15) * 16 + (j & 1) * 8 + k] = (bits >> (7 - k)) & 1;
            }
        }
    }
}

#ifdef HOLVANDRIK_SSE41
namespace {

// One row of a glyph: its 16 bytes through the level's nibble maps (the
// same bytes as the table), kept where the glyph's pixel is 0.
HOLVANDRIK_SSE41_TARGET void glyphRowSse41(uint8_t* at, const uint8_t* glyphRow, const NibbleMaps& maps) {
    const __m128i nibble = _mm_set1_epi8(15);
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i mixed = _mm_or_si128(
        _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(maps.low)), _mm_and_si128(b, nibble)),
        _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(maps.high)),
                         _mm_and_si128(_mm_srli_epi16(b, 4), nibble)));
    const __m128i clear =
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(glyphRow)), _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_blendv_epi8(mixed, b, clear));
}

}  // namespace
#endif

void drawGlyph(int16_t x, int16_t y, int8_t code, int8_t level, int8_t mix) {
    if (code < 0 || code > 63) return;
    // Guard: levels and layers outside the tables would read past them; nothing is drawn.
    if (level < 0 || level > 31 || mix < 0 || mix > 2) return;
    const uint8_t* glyph = fontBitmap + code * 256;
    const MixTable& table = MixTables[mix];
#ifdef HOLVANDRIK_SSE41
    const bool shuffled = cpuHasSse41();
#endif
    for (int v = 0; v < 16; ++v) {
        const int row = (y + v) * 320 + x;
#ifdef HOLVANDRIK_SSE41
        if (shuffled && row >= 0 && row + 16 <= kFrameBufferSize) {
            glyphRowSse41(FrameBuffer + row, glyph + v * 16, MixNibbles[mix][level]);
            continue;
        }
#endif
        for (int u = 0; u < 16; ++u) {
            if (glyph[v * 16 + u] == 0) continue;
            const int at = row + u;
            // Guard: the callers keep every cell inside the buffer; a pixel
            // that would land outside it is dropped rather than written.
            if (at < 0 || at >= kFrameBufferSize) continue;
            FrameBuffer[at] = table[FrameBuffer[at]][level];
        }
    }
}

void drawText(int16_t x, int16_t y, uint8_t level, uint8_t mix, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Guard: a text longer than 255 characters is cut there; a conversion
    // that fails leaves the buffer undefined, so nothing is drawn.
    if (length < 0) return;
    for (const char* p = text; *p != '\0'; ++p) {
        const uint8_t ch = static_cast<uint8_t>(*p);
        drawGlyph(x, y, static_cast<int8_t>(static_cast<uint8_t>(ch - 32)), static_cast<int8_t>(level),
                  static_cast<int8_t>(mix));
        x = static_cast<int16_t>(x + 16);
    }
}
