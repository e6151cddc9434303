/*
 * Builds three 256-colour palettes from a pixel byte's two layers and sends blends of neighbouring
 * ones to the DAC. PaletteBank must point to 3072 bytes before buildPalettes runs. That comes
 * before any blend, and again when brightPalettes changes, as the bank stores finished values.
 */
#include "video/palette.h"

#include <cstdlib>

#include "platform/video.h"
#include "video/framebuffer.h"

uint8_t* PaletteBank = nullptr;
bool brightPalettes = false;

namespace {

struct Colour {
    int red;
    int green;
    int blue;
};

// The colour of entry i in palette k (0..2), from its low and high layer.
Colour layerColour(int k, int i) {
    const int lo = i & 15;
    const int hi = i >> 4;
    switch (k) {
        case 0:
            return {4 * lo + (i < 128 ? 4 * (4 - std::abs(hi - 4)) : 0), (hi * lo) >> 2,
                    4 * hi + (lo < 8 ? 4 * (4 - std::abs(lo - 4)) : 0)};
        case 1: return {((hi * hi) >> 2) + 4 * lo, ((hi * hi) >> 2) + ((lo * lo) >> 2), 4 * hi};
        default: return {(lo * lo) >> 2, ((hi * hi) >> 2) + 4 * lo, 4 * hi};
    }
}

uint8_t finishComponent(int value) {
    if (value > 63) value = 63;
    // Lifts 1 to 16 and keeps 63 at 63; zero is left out so that black stays black.
    if (brightPalettes && value != 0) value = (3 * value + 63) >> 2;
    return static_cast<uint8_t>(value);
}

}  // namespace

void buildPalettes() {
    uint8_t* out = PaletteBank;
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 256; ++i) {
            const Colour c = layerColour(k, i);
            *out++ = finishComponent(c.red);
            *out++ = finishComponent(c.green);
            *out++ = finishComponent(c.blue);
        }
    }
    // Repeats palette 0 as a fourth, so blending up from palette 2 leads back to the start.
    copyDwords(PaletteBank + 3 * 768, PaletteBank, 192);
}

void setBlendedPalette(int16_t level) {
    // Level runs from 0 to 191: 100 gives palette 1 with weight 36 of 64 toward palette 2.
    const int w = level & 63;
    const int k = level >> 6;
    const uint8_t* lower = PaletteBank + k * 768;
    const uint8_t* upper = lower + 768;
    uint8_t blended[768];
    for (int n = 0; n < 768; ++n) blended[n] = static_cast<uint8_t>((lower[n] * (64 - w) + upper[n] * w) >> 6);
    outPort(kDacWriteIndexPort, 0);
    outPortBytes(kDacDataPort, blended, 768);
}
