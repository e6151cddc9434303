#pragma once
// The text tests: the effects' fixture (the start-up tables and a frame
// buffer with guard bytes on both sides, checked after every test) with a
// font of their own, expanded into a buffer that starts out full of 0xEE.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "effects/effect_fixture.h"
#include "text/font.h"
#include "video/framebuffer.h"

class TextTest : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        savedFont_ = fontBitmap;
        glyphs.assign(16384, 0xEE);
        fontBitmap = glyphs.data();
        expandFont();
    }
    void TearDown() override {
        fontBitmap = savedFont_;
        EffectTest::TearDown();
    }

    // Fills the visible buffer with a pattern that has every nibble value in
    // both layers, so that a wrong layer or level shows.
    void fillPattern() {
        for (int i = 0; i < kFrameBufferSize; ++i) FrameBuffer[i] = static_cast<uint8_t>(i * 7 + i / 320);
    }
    void fill(uint8_t value) { std::fill(FrameBuffer, FrameBuffer + kFrameBufferSize, value); }
    std::vector<uint8_t> visible() const { return {FrameBuffer, FrameBuffer + kFrameBufferSize}; }
    // Expanded font pixel (u, v) of the glyph for character ch.
    bool glyphPixel(char ch, int u, int v) const { return glyphs[(ch - 32) * 256 + v * 16 + u] != 0; }

    std::vector<uint8_t> glyphs;

private:
    uint8_t* savedFont_ = nullptr;
};
