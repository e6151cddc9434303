#pragma once
// The program's icon, drawn from the show's own material: the first letter of
// the HOLVANDRIK logo before a light with its star cross, in the two nibble
// layers of the frame buffer and through the colours of one of the show's
// palettes. Each size is drawn for itself, so that the letter
// keeps a dark edge and reads at 16 pixels as at 256.
#include <cstdint>
#include <vector>

// size x size pixels of 8-bit red, green, blue, alpha (opaque), row by row.
std::vector<uint8_t> drawIcon(int size);

// The sizes a desktop asks for, smallest first.
inline constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
