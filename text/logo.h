#pragma once
#include <cstdint>

// The two 128x32 logos, embedded from assets/logo_a.bin and assets/logo_b.bin:
// one byte per pixel, 0 transparent, 2..15 the weight.
extern unsigned char logoA[];
extern unsigned char logoB[];
extern const unsigned logoA_size, logoB_size;

// Adds a logo into one nibble layer (0 low, anything else high), doubled in width.
void drawLogo(int16_t x, int16_t y, const uint8_t* logo, int8_t strength, uint8_t layer);
