// The committed font and logos: what the tools make from their sources, and
// the shape rules the drawers and the texts rely on.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <unistd.h>

#include "text/logo.h"
#include "text_fixture.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as stored, so that sizes and contents can be compared exactly.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a tool from the build tree into a fresh directory; empty if the tool is not built.
fs::path runTool(const std::string& tool, const std::string& arguments, const fs::path& dir) {
    const fs::path exe = fs::path(HOLVANDRIK_BINARY_DIR) / "tools" / tool / tool;
    // Leaving before the directory is made means a skipped test has nothing to clean up.
    if (!fs::exists(exe)) return {};
    fs::create_directories(dir);
    const std::string command = '"' + exe.string() + "\" " + arguments;
    // A failing tool is recorded but does not stop the test; the caller still reads and compares
    // whatever was written.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return dir;
}

fs::path scratchDir(const std::string& name) {
    // The process id keeps test runs going on at the same time apart, and the name separates the
    // tests within one run.
    return fs::temp_directory_path() / ("holvandrik-" + name + "-" + std::to_string(::getpid()));
}

const fs::path kSource = HOLVANDRIK_SOURCE_DIR;

}  // namespace

TEST(TextAssets, FontSheetIsWhatFontmakerMakes) {
    const fs::path dir = scratchDir("font");
    const fs::path out = dir / "font.bin";
    // Each path is quoted because the command goes through the shell, where a space would
    // otherwise split it in two.
    if (runTool("fontmaker", '"' + (kSource / "tools/fontmaker/font.txt").string() + "\" \"" + out.string() + '"', dir)
            .empty())
        GTEST_SKIP() << "fontmaker is not built";
    // The result is held in memory before its directory is removed.
    const std::string made = readBytes(out);
    fs::remove_all(dir);
    EXPECT_EQ(made.size(), 2048u);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the binary contents.
    EXPECT_TRUE(made == readBytes(kSource / "assets/font.bin"));
}

TEST(TextAssets, LogosAreWhatLogomakerMakes) {
    const fs::path dir = scratchDir("logos");
    // Unlike fontmaker, this tool is given the output directory, where the two logo files are then
    // looked for.
    if (runTool("logomaker", '"' + (kSource / "tools/logomaker/logos.txt").string() + "\" \"" + dir.string() + '"', dir)
            .empty())
        GTEST_SKIP() << "logomaker is not built";
    for (const char* name : {"logo_a.bin", "logo_b.bin"}) {
        const std::string made = readBytes(dir / name);
        EXPECT_EQ(made.size(), 4096u) << name;
        EXPECT_TRUE(made == readBytes(kSource / "assets" / name)) << name;
    }
    fs::remove_all(dir);
}

using FontShape = TextTest;

TEST_F(FontShape, BlankCellsAndExtentsHold) {
    // The codes between 32 and 95 that have no picture; drawing one of them leaves the screen as
    // it was.
    const std::set<int> blank = {32, 35, 36, 38, 42, 43, 60, 61, 62, 64, 92, 94, 95};
    for (int code = 32; code < 96; ++code) {
        SCOPED_TRACE("code " + std::to_string(code));
        // Codes 91 and 93, the square brackets in ASCII, hold the dotted A and O and so obey the
        // letters' limits.
        const bool letterOrDigit =
            (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9') || code == 91 || code == 93;
        // The comma and the semicolon may hang down to row 15; the other glyphs end by row 12.
        const int lastRow = (code == ',' || code == ';') ? 15 : 12;
        int set = 0;
        for (int v = 0; v < 16; ++v)
            for (int u = 0; u < 16; ++u) {
                if (!glyphPixel(static_cast<char>(code), u, v)) continue;
                ++set;
                EXPECT_TRUE(v >= 1 && v <= lastRow) << "pixel " << u << "," << v;
                if (letterOrDigit) {
                    EXPECT_TRUE(u >= 1 && u <= 14) << "pixel " << u << "," << v;
                }
            }
        // This works both ways: a listed code must have no pixel, and an unlisted one must have at
        // least one.
        EXPECT_EQ(set == 0, blank.count(code) == 1);
    }
}

TEST_F(FontShape, DottedAAndOCarryTwoDotsAboveTheirLetter) {
    for (int code : {91, 93}) {
        SCOPED_TRACE("code " + std::to_string(code));
        int top = 16;
        // Rows are scanned from the bottom up, so the last assignment leaves the highest row with
        // a pixel.
        for (int v = 15; v >= 0; --v)
            for (int u = 0; u < 16; ++u)
                if (glyphPixel(static_cast<char>(code), u, v)) top = v;
        int runs = 0;
        // A run is counted at its first pixel, one whose left neighbour is clear: pixels 4, 5, 10
        // and 11 make two runs. Testing u == 0 first avoids asking for column -1.
        for (int u = 0; u < 16; ++u)
            runs += glyphPixel(static_cast<char>(code), u, top) &&
                    (u == 0 || !glyphPixel(static_cast<char>(code), u - 1, top));
        EXPECT_EQ(runs, 2);
        // A clear row parts the dots from the letter.
        bool gap = false;
        // The search ends before row 12, the letters' lowest, so the empty rows beneath a letter
        // cannot pass for the gap.
        for (int v = top + 1; v < 12 && !gap; ++v) {
            bool empty = true;
            for (int u = 0; u < 16; ++u) empty &= !glyphPixel(static_cast<char>(code), u, v);
            gap = empty;
        }
        EXPECT_TRUE(gap);
    }
}

TEST(TextAssets, LogosAreShadedWeightsFillingTheirArea) {
    for (const unsigned char* logo : {logoA, logoB}) {
        std::set<int> weights;
        // The limits start inside out, so the first pixel found sets all four; a logo without
        // pixels gives a negative width and height and fails below.
        int left = 128, right = -1, top = 32, bottom = -1;
        for (int r = 0; r < 32; ++r)
            for (int c = 0; c < 128; ++c) {
                const int b = logo[r * 128 + c];
                ASSERT_TRUE(b == 0 || (b >= 2 && b <= 15)) << c << "," << r << " holds " << b;
                if (b == 0) continue;
                weights.insert(b);
                left = std::min(left, c), right = std::max(right, c);
                top = std::min(top, r), bottom = std::max(bottom, r);
            }
        EXPECT_GE(weights.size(), 10u);  // shaded, not a flat fill
        EXPECT_GE(right - left + 1, 120);
        EXPECT_GE(bottom - top + 1, 28);
    }
    EXPECT_EQ(logoA_size, 4096u);
    EXPECT_EQ(logoB_size, 4096u);
    // Guards against one logo being built in twice under both names.
    EXPECT_FALSE(std::equal(logoA, logoA + 4096, logoB));
}
