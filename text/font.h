#pragma once
// The 16x16 font for codes 32..95, drawn at full resolution through the mixing tables.
#include <cstdint>

extern uint8_t* fontBitmap;  // 16384 bytes: the fourth quarter of the second start-up block
// The 2048-byte 1-bit font sheet, embedded from assets/font.bin.
extern unsigned char fontSheet[];
extern const unsigned fontSheet_size;

void expandFont();
// code: character code - 32; level 0..31; mix: 0 low layer, 1 high, 2 both.
void drawGlyph(int16_t x, int16_t y, int8_t code, int8_t level, int8_t mix);
void drawText(int16_t x, int16_t y, uint8_t level, uint8_t mix, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
