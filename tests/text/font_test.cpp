#include <cstring>
#include <random>
#include <string>

#include "platform/cpu.h"

#include "text_fixture.h"

using FontTest = TextTest;

TEST_F(FontTest, ExpansionMovesEverySheetBitIntoItsGlyphCell) {
    struct Case {
        int row, byte, bit;  // sheet row i, byte j of the row, bit k (0 = 0x80)
        int expected;        // fontBitmap index
    };
    const Case cases[] = {
        {0, 0, 0, 0},                           // top-left pixel of the space
        {0, 1, 0, 8},                           // right half of the same cell
        {0, 2, 7, 256 + 7},                     // next glyph
        {15, 31, 7, 15 * 256 + 15 * 16 + 15},   // last pixel of the first grid row
        {17, 3, 5, 17 * 256 + 1 * 16 + 8 + 5},  // second grid row, glyph 17
        {63, 31, 7, 16383},                     // last pixel of the sheet
    };
    unsigned char saved[2048];
    std::memcpy(saved, fontSheet, sizeof saved);
    for (const Case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + " byte " + std::to_string(c.byte) + " bit " +
                     std::to_string(c.bit));
        std::memset(fontSheet, 0, 2048);
        fontSheet[c.row * 32 + c.byte] = static_cast<unsigned char>(0x80 >> c.bit);
        glyphs.assign(16384, 0xEE);
        expandFont();
        for (int n = 0; n < 16384; ++n) ASSERT_EQ(glyphs[n], n == c.expected ? 1 : 0) << "index " << n;
    }
    std::memcpy(fontSheet, saved, sizeof saved);
}

TEST_F(FontTest, GlyphPullsLowLayerOverTheStartupGround) {
    fill(245);
    const int x = 40, y = 30;
    drawGlyph(x, y, 'A' - 32, 16, 0);
    int set = 0;
    for (int v = 0; v < 16; ++v)
        for (int u = 0; u < 16; ++u) {
            const bool on = glyphPixel('A', u, v);
            set += on;
            ASSERT_EQ(FrameBuffer[(y + v) * 320 + x + u], on ? 251 : 245) << u << "," << v;
        }
    EXPECT_GT(set, 40);
    drawGlyph(x, y, 'A' - 32, 16, 0);
    for (int v = 0; v < 16; ++v)
        for (int u = 0; u < 16; ++u) ASSERT_EQ(FrameBuffer[(y + v) * 320 + x + u], glyphPixel('A', u, v) ? 254 : 245);
    // Nothing outside the cell moved.
    int changed = 0;
    for (int i = 0; i < kFrameBufferSize; ++i) changed += FrameBuffer[i] != 245;
    EXPECT_EQ(changed, set);
}

TEST_F(FontTest, TextsThatDrawNothing) {
    const std::string cases[] = {
        "", "abcdefghijklmnopqrstuvwxyz",
        " #$&*+<=>@\\^_",            // the blank glyphs
        "\x01\x1f\x7f\x80\xa0\xff",  // control codes and codes 128 and above
    };
    fillPattern();
    const auto before = visible();
    for (const std::string& text : cases) {
        drawText(8, 8, 20, 2, "%s", text.c_str());
        EXPECT_EQ(visible(), before) << '"' << text << '"';
    }
    // A wide character the C locale cannot convert fails the formatting.
    drawText(8, 8, 20, 2, "AB%ls", L"\u00e9");
    EXPECT_EQ(visible(), before) << "failed conversion";
    for (int code : {-128, -1, 64, 100, 127}) {
        drawGlyph(8, 8, static_cast<int8_t>(code), 20, 2);
        EXPECT_EQ(visible(), before) << "code " << code;
    }
}

TEST_F(FontTest, CharactersStepSixteenPixelsEvenWhenTheyDrawNothing) {
    // "AbA": the lower-case b leaves a gap, so the second A lands 32 pixels on.
    fillPattern();
    drawText(20, 50, 31, 1, "AbA");
    const auto got = visible();
    fillPattern();
    drawGlyph(20, 50, 'A' - 32, 31, 1);
    drawGlyph(52, 50, 'A' - 32, 31, 1);
    EXPECT_EQ(got, visible());
}

TEST_F(FontTest, FormatsLikePrintfAndKeepsTo255Characters) {
    fillPattern();
    drawText(0, 100, 12, 2, "%d BYTES %s", 38400, "FREE");
    const auto formatted = visible();
    fillPattern();
    drawText(0, 100, 12, 2, "38400 BYTES FREE");
    EXPECT_EQ(formatted, visible());

    // A result longer than the 256-byte buffer is cut to its first 255 characters.
    const std::string longText(300, 'W');
    fillPattern();
    drawText(0, 0, 31, 2, "%s", longText.c_str());
    const auto cut = visible();
    fillPattern();
    drawText(0, 0, 31, 2, "%s", longText.substr(0, 255).c_str());
    EXPECT_EQ(cut, visible());
}

TEST_F(FontTest, CellsReachingPastTheBufferWriteNothingOutsideIt) {
    fillPattern();
    drawText(300, 190, 31, 2, "WW");
    EXPECT_TRUE(guardsIntact());
    drawGlyph(-20, -5, 'W' - 32, 31, 2);
    EXPECT_TRUE(guardsIntact());
}

// The shuffled rows against the table's: every glyph, level and table at
// random places over a random buffer, the cells at its two ends included.
TEST_F(FontTest, FastRowsGiveTheTablesBytes) {
    std::mt19937 random(16);
    std::vector<uint8_t> start(kFrameBufferSize);
    for (uint8_t& b : start) b = static_cast<uint8_t>(random());
    for (int trial = 0; trial < 600; ++trial) {
        SCOPED_TRACE(trial);
        const int x = static_cast<int>(random() % 340) - 20;
        const int y = trial % 4 == 0 ? 185 + static_cast<int>(random() % 20) : static_cast<int>(random() % 220) - 10;
        const auto code = static_cast<int8_t>(trial % 64);
        const auto level = static_cast<int8_t>(random() % 32);
        const auto mix = static_cast<int8_t>(random() % 3);
        std::vector<uint8_t> results[2];
        for (int fast = 0; fast < 2; ++fast) {
            std::copy(start.begin(), start.end(), FrameBuffer);
            cpuFastPathsAllowed() = fast == 1;
            drawGlyph(static_cast<int16_t>(x), static_cast<int16_t>(y), code, level, mix);
            results[fast] = visible();
        }
        cpuFastPathsAllowed() = true;
        ASSERT_EQ(results[1], results[0]) << x << "," << y;
    }
}
