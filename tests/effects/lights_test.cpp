#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "effect_fixture.h"
#include "effects/lights.h"
#include "platform/cpu.h"
#include "tables/polarmaps.h"

namespace {

class LightsTest : public EffectTest {
protected:
    // A background whose two nibbles differ in parity: the pair of results
    // (high, low) then tells every level 2..28 apart, so a profile that is one
    // level off shows.
    static constexpr uint8_t kBackground = 0x10;
    static constexpr uint8_t kOtherPhases = 0x77;

    void SetUp() override {
        EffectTest::SetUp();
        for (int p = 0; p < 4; ++p) fillPhase(kPhaseOffsets[p], p == (frameCounter & 3) ? kBackground : kOtherPhases);
    }

    // The other three phases must never be touched.
    static void expectOtherPhasesUntouched() {
        for (int p = 0; p < 4; ++p) {
            if (p == (frameCounter & 3)) continue;
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 160; ++x) ASSERT_EQ(pixel(kPhaseOffsets[p], x, y), kOtherPhases) << p;
        }
    }

    struct Ring {
        int cx, cy, inner, outer, level, layer;
    };

    // Reference for one ring: its box stops one short on the right and below,
    // both radii are included, the distance is a root.
    static void paintRing(std::vector<uint8_t>& image, const Ring& r) {
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 160; ++x) {
                if (x < r.cx - r.outer || x >= r.cx + r.outer || y < r.cy - r.outer || y >= r.cy + r.outer) continue;
                const int d = distanceFrom(x, y, r.cx, r.cy);
                if (d < r.inner || d > r.outer) continue;
                uint8_t& p = image[y * 160 + x];
                p = MixTables[r.layer][p][r.level];
            }
    }

    static std::vector<uint8_t> paintRings(const std::vector<Ring>& rings) {
        std::vector<uint8_t> image = phaseImage(currentPhaseOffset());
        for (const Ring& r : rings) paintRing(image, r);
        return image;
    }
};

TEST_F(LightsTest, SpriteProfiles) {
    auto cone = [](int radius) {
        std::vector<int> levels;
        for (int i = 0; i < radius; ++i) levels.push_back(std::min(radius - i, 31));
        return levels;
    };
    struct Case {
        int radius, level;
        std::vector<int> profile;  // level at distance 0, 1, ...
    };
    const Case cases[] = {
        {8, 16, {16, 14, 12, 10, 8, 6, 4, 2}},
        {7, 20, {20, 18, 15, 12, 9, 6, 3}},                 // the fall-off truncates
        {10, 100, {31, 31, 31, 31, 31, 31, 31, 30, 20, 10}},  // limited to 31
        {31, 0, cone(31)},                                  // 31 at the centre, 1 at distance 30
        {40, 0, cone(40)},                                  // flat at 31 for distances 0..9
        {1, 5, {5}},
    };
    ASSERT_EQ(cone(31).back(), 1);
    ASSERT_EQ(cone(40)[9], 31);
    ASSERT_EQ(cone(40)[10], 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "radius " << c.radius << " level " << c.level);
        fillPhase(currentPhaseOffset(), kBackground);
        drawLightSprite(80, 50, static_cast<uint8_t>(c.radius), static_cast<uint8_t>(c.level));
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 160; ++x) {
                const int d = distanceFrom(x, y, 80, 50);
                const uint8_t expected = d < c.radius ? MixTables[2][kBackground][c.profile[d]] : kBackground;
                ASSERT_EQ(current(x, y), expected) << x << "," << y;
            }
    }
    expectOtherPhasesUntouched();
}

TEST_F(LightsTest, SpriteClipsAtTheImageBorder) {
    struct Case {
        int column, row, radius;
        int firstColumn, lastColumn;  // the columns that change; first > last: none
    };
    const Case cases[] = {
        {-10, 50, 20, 0, 9},      // left part cut away
        {-30, 50, 20, 1, 0},      // entirely to the left
        {200, 50, 30, 1, 0},      // entirely to the right
        {80, -20, 20, 1, 0},      // just above: its rim never reaches row 0
        {80, -19, 20, 74, 86},    // reaches into row 0
        {170, 110, 30, 143, 159}, // the bottom-right corner
        {80, 50, 0, 1, 0},        // radius 0 draws nothing
    };
    for (int phase = 0; phase < 4; ++phase) {
        frameCounter = static_cast<uint8_t>(phase);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "phase " << phase << " at " << c.column << "," << c.row);
            fillPhase(currentPhaseOffset(), kBackground);
            drawLightSprite(static_cast<int16_t>(c.column), static_cast<int16_t>(c.row), static_cast<uint8_t>(c.radius),
                            20);
            int first = 160, last = -1;
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 160; ++x) {
                    const bool inside = distanceFrom(x, y, c.column, c.row) < c.radius;
                    EXPECT_EQ(current(x, y) != kBackground, inside) << x << "," << y;
                    if (inside) first = std::min(first, x), last = std::max(last, x);
                }
            EXPECT_EQ(first, c.firstColumn > c.lastColumn ? 160 : c.firstColumn);
            EXPECT_EQ(last, c.firstColumn > c.lastColumn ? -1 : c.lastColumn);
        }
    }
}

TEST_F(LightsTest, RadiusAbove64IsDrawnAs64) {
    frameCounter = 1;  // the phase that ends on the last byte of the buffer
    for (const int column : {80, 0, 159}) {
        fillPhase(currentPhaseOffset(), kBackground);
        drawLightSprite(static_cast<int16_t>(column), 99, 64, 31);
        const std::vector<uint8_t> at64 = phaseImage(currentPhaseOffset());
        for (const int radius : {65, 100, 255}) {
            fillPhase(currentPhaseOffset(), kBackground);
            drawLightSprite(static_cast<int16_t>(column), 99, static_cast<uint8_t>(radius), 31);
            EXPECT_EQ(phaseImage(currentPhaseOffset()), at64) << column << " radius " << radius;
        }
        // The same for a ring's outer radius.
        fillPhase(currentPhaseOffset(), kBackground);
        drawRing(static_cast<int16_t>(column), 99, 50, 64, 20, 2);
        const std::vector<uint8_t> ringAt64 = phaseImage(currentPhaseOffset());
        fillPhase(currentPhaseOffset(), kBackground);
        drawRing(static_cast<int16_t>(column), 99, 50, 200, 20, 2);
        EXPECT_EQ(phaseImage(currentPhaseOffset()), ringAt64) << column << " ring";
    }
}

TEST_F(LightsTest, RingRadiiAreInclusiveAndItsBoxStopsOneShort) {
    drawRing(80, 50, 12, 16, 20, 2);
    EXPECT_NE(current(64, 50), kBackground);  // distance 16, left: drawn
    EXPECT_NE(current(80, 34), kBackground);  // distance 16, above: drawn
    EXPECT_EQ(current(96, 50), kBackground);  // distance 16, right: outside the box
    EXPECT_EQ(current(80, 66), kBackground);  // distance 16, below: outside the box
    EXPECT_NE(current(92, 50), kBackground);  // distance 12: drawn
    EXPECT_EQ(current(91, 50), kBackground);  // distance 11: inside the hole
    EXPECT_EQ(current(80, 50), kBackground);
}

TEST_F(LightsTest, RingsMatchTheReference) {
    const Ring rings[] = {
        {80, 50, 12, 16, 20, 2}, {80, 50, 12, 16, 9, 0}, {80, 50, 12, 16, 9, 1}, {3, 97, 10, 40, 31, 2},
        {150, 5, 0, 64, 6, 1},   {-20, 50, 30, 40, 12, 0}, {80, 50, 20, 10, 31, 2},  // inner above outer: nothing
    };
    for (const Ring& r : rings) {
        SCOPED_TRACE(testing::Message() << "ring at " << r.cx << "," << r.cy << " layer " << r.layer);
        fillPhase(currentPhaseOffset(), 0x35);
        const std::vector<uint8_t> expected = paintRings({r});
        drawRing(static_cast<int16_t>(r.cx), static_cast<int16_t>(r.cy), static_cast<uint8_t>(r.inner),
                 static_cast<uint8_t>(r.outer), static_cast<uint8_t>(r.level), static_cast<int8_t>(r.layer));
        EXPECT_EQ(phaseImage(currentPhaseOffset()), expected);
    }
    expectOtherPhasesUntouched();
}

TEST_F(LightsTest, LensFlareGhostsLieOnTheLineThroughTheCentre) {
    struct Case {
        int dx, dy, ghostLevel;
        std::vector<Ring> rings;  // in drawing order
    };
    const Case cases[] = {
        {40, -20, 15,
         {{40, 70, 48, 64, 3, 0}, {48, 66, 40, 52, 3, 1}, {50, 65, 36, 48, 5, 0}, {56, 62, 30, 39, 5, 1},
          {60, 60, 24, 32, 7, 0}, {64, 58, 20, 26, 7, 1}, {70, 55, 12, 16, 15, 0}, {72, 54, 10, 13, 15, 1}}},
        // Divisions truncate toward zero.
        {-7, 3, 31,
         {{87, 47, 48, 64, 7, 0}, {85, 48, 40, 52, 7, 1}, {85, 48, 36, 48, 10, 0}, {84, 49, 30, 39, 10, 1},
          {83, 49, 24, 32, 15, 0}, {82, 49, 20, 26, 15, 1}, {81, 50, 12, 16, 31, 0}, {81, 50, 10, 13, 31, 1}}},
        // A light at the centre: all ghosts concentric about it.
        {0, 0, 8,
         {{80, 50, 48, 64, 2, 0}, {80, 50, 40, 52, 2, 1}, {80, 50, 36, 48, 2, 0}, {80, 50, 30, 39, 2, 1},
          {80, 50, 24, 32, 4, 0}, {80, 50, 20, 26, 4, 1}, {80, 50, 12, 16, 8, 0}, {80, 50, 10, 13, 8, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flare " << c.dx << "," << c.dy);
        fillPhase(currentPhaseOffset(), 0x35);
        const std::vector<uint8_t> expected = paintRings(c.rings);
        drawLensFlare(static_cast<int16_t>(c.dx), static_cast<int16_t>(c.dy), static_cast<int16_t>(c.ghostLevel));
        EXPECT_EQ(phaseImage(currentPhaseOffset()), expected);
    }
}

TEST_F(LightsTest, BeaconFlareGhostsOnBothSidesOfTheCentre) {
    struct Case {
        int column, row;
        std::vector<Ring> rings;
    };
    const Case cases[] = {
        {100, 30,
         {{70, 60, 12, 16, 16, 2}, {85, 45, 3, 5, 16, 2}, {60, 70, 24, 32, 8, 2}, {90, 40, 6, 10, 8, 2},
          {50, 80, 36, 48, 5, 2}, {95, 35, 9, 15, 5, 2}, {40, 90, 48, 64, 4, 2}, {100, 30, 12, 20, 4, 2}}},
        {83, 47,
         {{79, 51, 12, 16, 16, 2}, {80, 50, 3, 5, 16, 2}, {77, 53, 24, 32, 8, 2}, {81, 49, 6, 10, 8, 2},
          {76, 54, 36, 48, 5, 2}, {82, 48, 9, 15, 5, 2}, {74, 56, 48, 64, 4, 2}, {83, 47, 12, 20, 4, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "beacon at " << c.column << "," << c.row);
        fillPhase(currentPhaseOffset(), 0x35);
        const std::vector<uint8_t> expected = paintRings(c.rings);
        drawBeaconFlare(static_cast<int16_t>(c.column), static_cast<int16_t>(c.row));
        EXPECT_EQ(phaseImage(currentPhaseOffset()), expected);
    }
}

// Discs and rings drawn as runs against the pixel-by-pixel rule, at random
// places (off the image too, and often at the bottom-right corner, where the
// phase at 321 ends on the buffer's last byte), sizes (past the largest
// radius, inner above outer) and levels, over a random picture, in every
// phase: the other phases' bytes, which the vector paths load and store
// back, must come out as they were.
TEST_F(LightsTest, RunsCoverExactlyThePixelsThatTheDistanceRuleDraws) {
    std::mt19937 random(26);
    for (int trial = 0; trial < 1600; ++trial) {
        SCOPED_TRACE(trial);
        // The plain runs and the vector ones.
        cpuFastPathsAllowed() = trial % 4 < 2;
        frameCounter = static_cast<uint8_t>(trial / 4);
        const uint16_t phase = currentPhaseOffset();
        for (int i = 0; i < 64000; i += 4) {
            const uint32_t bytes = random();
            std::memcpy(FrameBuffer + i, &bytes, 4);
        }
        std::vector<uint8_t> whole(FrameBuffer, FrameBuffer + 64000);
        std::vector<uint8_t> expected = phaseImage(phase);
        const bool corner = trial % 5 == 0;
        const int cx = corner ? 140 + static_cast<int>(random() % 40) : static_cast<int>(random() % 300) - 70;
        const int cy = corner ? 80 + static_cast<int>(random() % 40) : static_cast<int>(random() % 240) - 70;
        const int level = static_cast<int>(random() % 40);
        if (trial % 2 == 0) {
            const int radius = static_cast<int>(random() % (trial % 10 == 0 ? 256 : 70));
            const int r = std::min(radius, 64);
            for (int y = std::max(cy - r, 0); y < std::min(cy + r, 100); ++y)
                for (int x = std::max(cx - r, 0); x < std::min(cx + r, 160); ++x) {
                    const int d = radialMap[(y - cy + 64) * 128 + 64 + x - cx];
                    if (d >= r) continue;
                    const int value = level == 0 ? r - d : level - static_cast<int16_t>(level * d) / r;
                    uint8_t& p = expected[y * 160 + x];
                    p = MixTables[2][p][std::min(value, 31)];
                }
            drawLightSprite(static_cast<int16_t>(cx), static_cast<int16_t>(cy), static_cast<uint8_t>(radius),
                            static_cast<uint8_t>(level));
        } else {
            const int outer = static_cast<int>(random() % 80), inner = static_cast<int>(random() % 90);
            const int layer = static_cast<int>(random() % 3);
            paintRing(expected, {cx, cy, inner, std::min(outer, 64), std::min(level, 31), layer});
            drawRing(static_cast<int16_t>(cx), static_cast<int16_t>(cy), static_cast<uint8_t>(inner),
                     static_cast<uint8_t>(outer), static_cast<uint8_t>(level), static_cast<int8_t>(layer));
        }
        cpuFastPathsAllowed() = true;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 160; ++x) whole[logicalPixel(phase, x, y)] = expected[y * 160 + x];
        ASSERT_EQ(std::vector<uint8_t>(FrameBuffer, FrameBuffer + 64000), whole);
    }
}

}  // namespace
