/*
 * Builds four palettes of 256 three-byte colours into one buffer, then checks how a level blends
 * two neighbours into the DAC's colour table. The level's upper bits pick the palette and its low
 * six bits weigh in the next one. The last test drives the DAC ports directly.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "platform/video.h"
#include "video/palette.h"

namespace {

uint8_t bank[3072];

struct PaletteTest : testing::Test {
    void build(bool bright) {
        PaletteBank = bank;
        brightPalettes = bright;
        // 0xAA is above the largest colour value, 63, so a byte that buildPalettes() leaves
        // unwritten shows up in the checks.
        std::memset(bank, 0xAA, sizeof bank);
        buildPalettes();
    }
    // The flag is global and would otherwise carry over into later tests.
    void TearDown() override { brightPalettes = false; }
    static std::array<int, 3> entry(int palette, int i) {
        const uint8_t* p = bank + palette * 768 + i * 3;
        return {p[0], p[1], p[2]};
    }
};

TEST_F(PaletteTest, SampleEntries) {
    struct Case {
        int entry;
        std::array<int, 3> colour[3];
    };
    const Case cases[] = {
        {0x00, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {0x01, {{4, 0, 4}, {4, 0, 0}, {0, 4, 0}}},
        {0x10, {{4, 0, 4}, {0, 0, 4}, {0, 0, 4}}},
        {0x45, {{36, 5, 28}, {24, 10, 16}, {6, 24, 16}}},
        {0x80, {{0, 0, 32}, {16, 16, 32}, {0, 16, 32}}},
        {0xF5, {{20, 18, 63}, {63, 62, 60}, {6, 63, 60}}},
        {0xFF, {{60, 56, 60}, {63, 63, 60}, {56, 63, 60}}},
        {0x0F, {{60, 0, 0}, {60, 56, 0}, {56, 60, 0}}},
        {0xF0, {{0, 0, 60}, {56, 56, 60}, {0, 56, 60}}},
    };
    build(false);
    for (const Case& c : cases) {
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(entry(k, c.entry), c.colour[k]) << "entry " << c.entry << " palette " << k;
    }
    EXPECT_EQ(0, std::memcmp(bank + 3 * 768, bank, 768)) << "palette 3 is palette 0";
}

TEST_F(PaletteTest, BrighteningLiftsDarkColoursAndKeepsBlack) {
    build(true);
    EXPECT_EQ(entry(0, 0xF5), (std::array<int, 3>{30, 29, 63}));
    // Unbrightened, this entry is 4, 0, 4: a component of 0 stays 0 even in a colour that is
    // lifted.
    EXPECT_EQ(entry(0, 0x01), (std::array<int, 3>{18, 0, 18}));
    for (int k = 0; k < 4; ++k) EXPECT_EQ(entry(k, 0), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(0, std::memcmp(bank + 3 * 768, bank, 768)) << "palette 3 is the brightened palette 0";
    for (int n = 0; n < 3 * 768; ++n) ASSERT_LE(bank[n], 63);
}

// Each level goes to the colour table through the DAC's ports: index 0, then
// 768 data bytes with the index advancing by itself.
TEST_F(PaletteTest, BlendLevels) {
    build(false);
    for (int level : {0, 64, 128}) {
        setBlendedPalette(static_cast<int16_t>(level));
        EXPECT_EQ(0, std::memcmp(dacTable(), bank + (level >> 6) * 768, 768)) << "level " << level;
    }
    // 191 is 2 * 64 + 63: one part of palette 2 to 63 parts of palette 3, which is why a fourth
    // palette is needed. The sum is cut, not rounded: at level 63, values 20 and 63 give 3989 >> 6
    // = 62.
    setBlendedPalette(191);
    for (int n = 0; n < 768; ++n) ASSERT_EQ(dacTable()[n], (bank[2 * 768 + n] + 63 * bank[3 * 768 + n]) >> 6) << n;
    setBlendedPalette(63);
    for (int n = 0; n < 768; ++n) ASSERT_EQ(dacTable()[n], (bank[n] + 63 * bank[768 + n]) >> 6) << n;
}

TEST(DacPorts, IndexAdvancesAfterEveryThirdByte) {
    outPort(kDacWriteIndexPort, 254);
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Nine bytes fill entries 254, 255 and 0; the added bit 6 must be dropped.
    for (uint8_t b : bytes) outPort(kDacDataPort, static_cast<uint8_t>(b | 64));  // 6 bits kept
    const uint8_t* dac = dacTable();
    EXPECT_EQ(dac[254 * 3 + 0], 1);
    EXPECT_EQ(dac[255 * 3 + 2], 6);
    EXPECT_EQ(dac[0], 7) << "the index wraps from 255 to 0";
    EXPECT_EQ(dac[2], 9);
}

}  // namespace
