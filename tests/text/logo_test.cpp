#include <random>
#include <vector>

#include "platform/cpu.h"

#include "text/logo.h"
#include "text_fixture.h"

using LogoTest = TextTest;

namespace {

// A logo with one pixel of weight b at (row, column).
std::vector<uint8_t> singlePixelLogo(int row, int column, uint8_t b) {
    std::vector<uint8_t> logo(4096, 0);
    logo[row * 128 + column] = b;
    return logo;
}

}  // namespace

TEST_F(LogoTest, EachPixelRaisesTwoAdjacentBytesAndTransparentOnesNone) {
    // Every pixel but one is transparent: only the two bytes under that one change.
    const auto logo = singlePixelLogo(5, 100, 15);
    const int x = 32, y = 50;
    const int at = (y + 5) * 320 + x + 200;
    for (uint8_t layer : {0, 1}) {
        fillPattern();
        FrameBuffer[at] = FrameBuffer[at + 1] = 0x44;
        auto expected = visible();
        drawLogo(x, y, logo.data(), 31, layer);
        const auto got = visible();
        ASSERT_NE(got[at], expected[at]);
        ASSERT_NE(got[at + 1], expected[at + 1]);
        expected[at] = got[at];
        expected[at + 1] = got[at + 1];
        EXPECT_EQ(got, expected) << "layer " << int(layer);
    }
}

TEST_F(LogoTest, StrengthZeroChangesNothing) {
    for (const uint8_t* logo : {static_cast<const uint8_t*>(logoA), static_cast<const uint8_t*>(logoB)}) {
        for (uint8_t layer : {0, 1, 7}) {
            fillPattern();
            const auto before = visible();
            drawLogo(32, 50, logo, 0, layer);
            EXPECT_EQ(visible(), before);
        }
    }
}

TEST_F(LogoTest, RepeatedBlitsApproachFifteenWithoutReachingIt) {
    // Weight 15 at strength 31 gives s = 14: a low nibble 0 goes 13, 14, 14.
    const auto logo = singlePixelLogo(0, 0, 15);
    fill(0xA0);
    const uint8_t expected[] = {0xAD, 0xAE, 0xAE, 0xAE};
    for (uint8_t e : expected) {
        drawLogo(0, 0, logo.data(), 31, 0);
        EXPECT_EQ(FrameBuffer[0], e);
        EXPECT_EQ(FrameBuffer[1], e);
    }
}

TEST_F(LogoTest, LayerRulesRaiseOneNibbleByItsShareOfTheDistanceToFifteen) {
    // Weight 16 with strength 2s gives exactly s; weight 17 at strength 31 is
    // clamped to 16. Every byte, both layers, s = 0..16: the chosen nibble n
    // rises by floor((15 - n) * s / 16) and the other stays.
    for (int s = 0; s <= 16; ++s) {
        const auto logo = s < 16 ? singlePixelLogo(0, 0, 16) : singlePixelLogo(0, 0, 17);
        const int8_t strength = static_cast<int8_t>(s < 16 ? 2 * s : 31);
        for (int layer = 0; layer < 2; ++layer) {
            for (int byte = 0; byte < 256; ++byte) {
                FrameBuffer[0] = FrameBuffer[1] = static_cast<uint8_t>(byte);
                drawLogo(0, 0, logo.data(), strength, static_cast<uint8_t>(layer));
                const int lo = byte & 15, hi = byte >> 4;
                const int expected =
                    layer == 0 ? (hi << 4) | (lo + (15 - lo) * s / 16) : ((hi + (15 - hi) * s / 16) << 4) | lo;
                ASSERT_EQ(FrameBuffer[0], expected) << "s " << s << " layer " << layer << " byte " << byte;
                ASSERT_EQ(FrameBuffer[1], expected);
            }
        }
    }
    // The high layer at s = 16 goes straight to 15.
    FrameBuffer[0] = 0x37;
    drawLogo(0, 0, singlePixelLogo(0, 0, 17).data(), 31, 1);
    EXPECT_EQ(FrameBuffer[0], 0xF7);
}

TEST_F(LogoTest, ALogoReachingPastTheBufferWritesNothingOutsideIt) {
    fillPattern();
    drawLogo(200, 180, logoB, 31, 1);
    drawLogo(-100, -10, logoA, 31, 0);
    EXPECT_TRUE(guardsIntact());
}

// The rows in 16-bit lanes against the plain bytes: both logos and random
// weights, at every strength (negative ones too) and in both layers, over a
// random buffer, at random places, the buffer's two ends included.
TEST_F(LogoTest, FastRowsGiveThePlainBytes) {
    std::mt19937 random(32);
    std::vector<uint8_t> start(kFrameBufferSize), noise(4096);
    for (uint8_t& b : start) b = static_cast<uint8_t>(random());
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random() % 3 == 0 ? 0 : random());
    const uint8_t* logos[] = {logoA, logoB, noise.data()};
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        const int x = static_cast<int>(random() % 120) - 20;
        const int y = trial % 4 == 0 ? 165 + static_cast<int>(random() % 40) : static_cast<int>(random() % 220) - 40;
        const auto strength = static_cast<int8_t>(random());
        const auto layer = static_cast<uint8_t>(trial % 2);
        std::vector<uint8_t> results[2];
        for (int fast = 0; fast < 2; ++fast) {
            std::copy(start.begin(), start.end(), FrameBuffer);
            cpuFastPathsAllowed() = fast == 1;
            drawLogo(static_cast<int16_t>(x), static_cast<int16_t>(y), logos[trial % 3], strength, layer);
            results[fast] = visible();
        }
        cpuFastPathsAllowed() = true;
        ASSERT_EQ(results[1], results[0]) << x << "," << y << " strength " << int(strength);
    }
}
