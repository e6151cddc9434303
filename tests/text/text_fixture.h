#pragma once
// Buffers for the text tests: a frame buffer with guard zones before and
// after its 64000 bytes, the expanded font, and the tables the drawers read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tables/mathtables.h"
#include "text/font.h"
#include "video/framebuffer.h"
#include "video/mixtables.h"

class TextTest : public ::testing::Test {
protected:
    static constexpr int kGuard = 4096;
    static constexpr uint8_t kGuardByte = 0x5A;

    void SetUp() override {
        savedFrame_ = FrameBuffer;
        savedFont_ = fontBitmap;
        frame.assign(kGuard + kFrameBufferSize + kGuard, kGuardByte);
        glyphs.assign(16384, 0xEE);
        FrameBuffer = frame.data() + kGuard;
        fontBitmap = glyphs.data();
        buildMixTables();
        buildTrigTables();
        expandFont();
    }
    void TearDown() override {
        FrameBuffer = savedFrame_;
        fontBitmap = savedFont_;
    }

    // Fills the visible buffer with a pattern that has every nibble value in
    // both layers, so that a wrong layer or level shows.
    void fillPattern() {
        for (int i = 0; i < kFrameBufferSize; ++i) FrameBuffer[i] = static_cast<uint8_t>(i * 7 + i / 320);
    }
    void fill(uint8_t value) { std::fill(FrameBuffer, FrameBuffer + kFrameBufferSize, value); }
    std::vector<uint8_t> visible() const { return {FrameBuffer, FrameBuffer + kFrameBufferSize}; }
    bool guardsIntact() const {
        for (int i = 0; i < kGuard; ++i)
            if (frame[i] != kGuardByte || frame[kGuard + kFrameBufferSize + i] != kGuardByte) return false;
        return true;
    }
    // Expanded font pixel (u, v) of the glyph for character ch.
    bool glyphPixel(char ch, int u, int v) const { return glyphs[(ch - 32) * 256 + v * 16 + u] != 0; }

    std::vector<uint8_t> frame;
    std::vector<uint8_t> glyphs;

private:
    uint8_t* savedFrame_ = nullptr;
    uint8_t* savedFont_ = nullptr;
};
