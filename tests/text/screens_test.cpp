/*
 * Checks the startup, credits and greetings screens pixel by pixel. The startup screen is tested
 * by its colours and the rows its text occupies. For the others, the screen is drawn over a fixed
 * pattern and copied, then the same pattern is drawn again with plain drawText calls at the
 * expected places and levels, and the two pictures must match. That tests layout, timing and
 * choice of text, and leaves the glyphs themselves to the font tests.
 */
#include <cstring>
#include <string>

#include "text/screens.h"
#include "text_fixture.h"

using ScreensTest = TextTest;

TEST_F(ScreensTest, StartupScreenIsLightLettersInTheTopLeftOnTheBlueGround) {
    // The pattern holds many other values, so a pixel the screen fails to cover shows up as
    // neither ground nor text.
    fillPattern();
    drawStartupScreen();
    int maxX = -1, maxY = -1;
    bool rowHasText[200] = {};
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint8_t b = FrameBuffer[y * 320 + x];
            ASSERT_TRUE(b == 245 || b == 251) << x << "," << y << " holds " << int(b);
            if (b == 251) {
                maxX = std::max(maxX, x);
                maxY = std::max(maxY, y);
                rowHasText[y] = true;
            }
        }
    // With characters 16 pixels wide and high, these limits allow 16 columns and 9 text rows.
    EXPECT_LT(maxX, 256);
    EXPECT_LT(maxY, 144);
    // Text on the rows of 0, 16, 48, 64, 96, 112 and 128; the rows of 32 and 80 stay empty.
    for (int textRow = 0; textRow < 9; ++textRow) {
        bool any = false;
        for (int v = 0; v < 16; ++v) any |= rowHasText[textRow * 16 + v];
        EXPECT_EQ(any, textRow != 2 && textRow != 5) << "text row at y " << textRow * 16;
    }
}

TEST_F(ScreensTest, CreditsPulseLineByLineBehindEachOther) {
    struct Case {
        int16_t sceneTime;
        uint8_t levels[4];
    };
    const Case cases[] = {{0, {16, 5, 1, 5}}, {128, {31, 27, 16, 5}}};
    // Centred on the middle column, 24 pixels apart.
    const int16_t xs[4] = {128, 104, 120, 56};
    const char* lines[4] = {"CODE", "DULMOTH", "MUSIC", "SPECIAL GUEST"};
    for (const Case& c : cases) {
        fillPattern();
        drawCredits(c.sceneTime);
        const auto got = visible();
        fillPattern();
        for (int k = 0; k < 4; ++k) drawText(xs[k], static_cast<int16_t>(64 + 24 * k), c.levels[k], 2, "%s", lines[k]);
        EXPECT_EQ(got, visible()) << "sceneTime " << c.sceneTime;
    }
}

namespace {

const char* const kPages[2][6] = {
    {"WE GREET:", "KWO", "YUL", "MORBE", "FALKMUNDIS", "TREVALOIN"},
    {"WE GREET:", "PLUNDEX", "VERMIK", "ZUNDO", "PRAV", "LOBRE"},
};

}  // namespace

TEST_F(ScreensTest, GreetingPagesShowInsideTheirWindowsOnly) {
    struct Case {
        int16_t sceneOffset, songRow;
        int page;  // -1: nothing
    };
    // The pairs sit on both edges of each window: the first page opens at offset 0, row 17, and is
    // gone at offset 1, row 48; the second does the same at offsets 2 and 3.
    const Case cases[] = {
        {0, 16, -1}, {0, 17, 0}, {1, 47, 0}, {1, 48, -1}, {2, 16, -1}, {2, 17, 1},
        {3, 47, 1},  {3, 48, -1}, {4, 30, -1}, {-1, 30, -1}, {-2, 30, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("sceneOffset " + std::to_string(c.sceneOffset) + " songRow " + std::to_string(c.songRow));
        fillPattern();
        drawGreetings(0, c.sceneOffset, c.songRow);
        const auto got = visible();
        fillPattern();
        // At sceneTime 0 the two copies sit 15 below (high layer) and 15 above
        // (low layer) the centred place, both at level 8.
        if (c.page >= 0)
            for (int k = 0; k < 6; ++k) {
                // With page -1 no text is added, so the expected picture is the bare pattern.
                const char* line = kPages[c.page][k];
                // Half of a 16-pixel character is 8, so a five-letter line starts at 160 - 40 =
                // 120.
                const int16_t x = static_cast<int16_t>(160 - 8 * std::strlen(line));
                drawText(x, static_cast<int16_t>(32 + 24 * k + 15), 8, 1, "%s", line);
                drawText(x, static_cast<int16_t>(32 + 24 * k - 15), 8, 0, "%s", line);
            }
        EXPECT_EQ(got, visible());
    }
}

TEST_F(ScreensTest, GreetingCopiesCircleAndCrossFade) {
    struct Case {
        int16_t sceneTime;
        int dx, dy;           // offset of the high-layer copy; the low one is opposite
        uint8_t high, low;    // levels
    };
    // The place follows the tables at twice sceneTime and the fade at four times. Time 32 reads
    // entry 64 for the place, 44 / 4 = 11 both ways, and entry 128 for the fade, which is near its
    // peak.
    const Case cases[] = {
        {32, 11, 11, 15, 0},   // sin/cos of an eighth turn, sin of a quarter turn
        {192, -15, 0, 8, 8},   // sin -62 divided by 4 truncates to -15, not -16
        {-128, 0, -15, 8, 8},  // negative time wraps through the low 9 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("sceneTime " + std::to_string(c.sceneTime));
        fillPattern();
        // Offset 2 at row 40 lies inside the second page's window, so only the time varies between
        // cases.
        drawGreetings(c.sceneTime, 2, 40);
        const auto got = visible();
        fillPattern();
        for (int k = 0; k < 6; ++k) {
            const char* line = kPages[1][k];
            const int x = 160 - 8 * static_cast<int>(std::strlen(line));
            const int y = 32 + 24 * k;
            drawText(static_cast<int16_t>(x + c.dx), static_cast<int16_t>(y + c.dy), c.high, 1, "%s", line);
            drawText(static_cast<int16_t>(x - c.dx), static_cast<int16_t>(y - c.dy), c.low, 0, "%s", line);
        }
        EXPECT_EQ(got, visible());
    }
}
