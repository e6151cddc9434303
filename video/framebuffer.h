#pragma once
// The back buffer and its 2x2 phase interleave.
//
// FrameBuffer has the layout of the 320x200 screen, byte Y * 320 + X. Every
// byte holds two 4-bit intensities: the high layer (bits 7-4) and the low
// layer (bits 3-0). Each frame of the show draws a 160x100 logical image into
// one of four phases; logical pixel (x, y) of phase p is the byte
// kPhaseOffsets[p] + y * 640 + x * 2.
#include <cstdint>
#include <cstring>

inline constexpr uint16_t kFrameBufferSize = 64000;
inline constexpr uint16_t kPhaseOffsets[4] = {0, 321, 1, 320};

extern uint8_t* FrameBuffer;  // 64000 bytes, obtained at start-up
extern uint8_t frameCounter;  // 8-bit frame count; the current phase is frameCounter & 3

inline uint16_t currentPhaseOffset() { return kPhaseOffsets[frameCounter & 3]; }
inline uint16_t previousPhaseOffset() { return kPhaseOffsets[(frameCounter - 1) & 3]; }
// Byte index of logical pixel (x, y) in the phase at phaseOffset.
inline uint16_t logicalPixel(uint16_t phaseOffset, int x, int y) {
    return static_cast<uint16_t>(phaseOffset + y * 640 + x * 2);
}

// Copies count 32-bit words in ascending order; the regions do not overlap.
// The presentation copies the frame with it, the palette bank its last palette.
inline void copyDwords(void* destination, const void* source, uint16_t count) {
    std::memcpy(destination, source, static_cast<size_t>(count) * 4);
}
