#pragma once
// The palette bank: four palettes of 256 entries of 6-bit red, green, blue.
// Palette k starts at byte k * 768. A blend level 0..191 uploads the blend of
// palettes level >> 6 and the next one, weighted by level & 63.
#include <cstdint>

extern uint8_t* PaletteBank;  // 3072 bytes, obtained at start-up
extern bool brightPalettes;   // "-g": brighten every palette when it is built

void buildPalettes();
void setBlendedPalette(int16_t level);
