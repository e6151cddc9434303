// Logos: a 128x32 weight picture added into one nibble layer of the frame
// buffer, each logo pixel covering two horizontally adjacent bytes.
#include "text/logo.h"

#include "video/framebuffer.h"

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

}  // namespace

void drawLogo(int16_t x, int16_t y, const uint8_t* logo, int8_t strength, uint8_t layer) {
    for (int r = 0; r < 32; ++r) {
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
