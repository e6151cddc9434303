#include <gtest/gtest.h>

#include <vector>

#include "effect_fixture.h"
#include "effects/lights.h"
#include "effects/starfield.h"

namespace {

class StarfieldTest : public EffectTest {
protected:
    // Cross values along one arm from the centre outward, distances 0..3.
    static void expectCross(int column, int row, const int (&arm)[4], int scale) {
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 160; ++x) {
                int expected = 0;
                if (x == column && y >= row - 3 && y <= row + 3) expected = arm[std::abs(y - row)] * scale;
                if (y == row && x >= column - 3 && x <= column + 3) expected = arm[std::abs(x - column)] * scale;
                ASSERT_EQ(current(x, y), expected) << x << "," << y;
            }
    }
};

// The generator replayed by itself: 3 draws per star and 2 per rejection.
TEST_F(StarfieldTest, InitStarsRejectsTheCentralSquareAndFixesFiveStars) {
    const uint32_t start = randomState = 12345;
    initStars();
    uint32_t state = start;
    auto draw = [&state] {
        state = state * 22695477u + 1u;
        return static_cast<int>((state >> 16) & 0x7FFF) >> 7;
    };
    int rejections = 0;
    for (int i = 0; i < 100; ++i) {
        int x = draw() - 128, y = draw() - 128;
        const int z = draw();
        while (std::abs(x) < 32 && std::abs(y) < 32) {
            x = draw() - 128, y = draw() - 128;
            ++rejections;
        }
        if (i < 95) {
            EXPECT_EQ(stars[i].x, x) << i;
            EXPECT_EQ(stars[i].y, y) << i;
            EXPECT_FALSE(std::abs(stars[i].x) < 32 && std::abs(stars[i].y) < 32) << i;
        }
        EXPECT_EQ(stars[i].z, z) << i;  // the first z drawn, kept through the rejections
    }
    EXPECT_GT(rejections, 0);
    EXPECT_EQ(randomState, state);  // exactly 300 + 2 per rejection draws

    const int fixed[5][2] = {{0, 63}, {59, 21}, {39, -48}, {-32, -54}, {-61, 12}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(stars[95 + i].x, fixed[i][0]) << 95 + i;
        EXPECT_EQ(stars[95 + i].y, fixed[i][1]) << 95 + i;
    }
}

TEST_F(StarfieldTest, CrossArmsHalveWithDistance) {
    drawStarCross(50, 40, 15, StarLayer::both);
    expectCross(50, 40, {15, 7, 3, 1}, 17);

    fillPhase(currentPhaseOffset(), 0);
    drawStarCross(20, 60, 9, StarLayer::high);
    expectCross(20, 60, {9, 4, 2, 1}, 16);

    // Crosses are OR-ed in: the low layer under a high-layer cross survives.
    fillPhase(currentPhaseOffset(), 0x03);
    drawStarCross(50, 40, 12, StarLayer::high);
    EXPECT_EQ(current(50, 40), 0xC3);
    EXPECT_EQ(current(51, 40), 0x63);
    EXPECT_EQ(current(50, 44), 0x03);
}

TEST_F(StarfieldTest, ProjectionBoundsAndBrightness) {
    struct Case {
        int x, y, d;
        bool drawn;
        int column, row, brightness;
    };
    const Case cases[] = {
        {-76, 0, 0, true, 4, 50, 15},   {-77, 0, 0, false, 0, 0, 0},    {75, 0, 0, true, 155, 50, 15},
        {76, 0, 0, false, 0, 0, 0},     {0, -46, 0, true, 80, 4, 15},   {0, -47, 0, false, 0, 0, 0},
        {0, 45, 0, true, 80, 95, 15},   {0, 46, 0, false, 0, 0, 0},     {-128, 0, 0, false, 0, 0, 0},
        {127, 0, 0, false, 0, 0, 0},    {-79, 0, 1, true, 4, 50, 15},   // -76.6 truncates toward zero
        {100, -60, 100, true, 104, 36, 9}, {-90, 77, 200, true, 68, 60, 3},
    };
    const int16_t t = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "star " << c.x << "," << c.y << " at depth " << c.d);
        fillPhase(currentPhaseOffset(), 0);
        stars[0] = {static_cast<int16_t>(c.x), static_cast<int16_t>(c.y), static_cast<int16_t>((c.d + t) & 255)};
        drawApproachingStars(t, 1);
        if (!c.drawn) {
            EXPECT_EQ(phaseImage(currentPhaseOffset()), std::vector<uint8_t>(16000, 0));
            continue;
        }
        const int b = c.brightness;
        expectCross(c.column, c.row, {b, b >> 1, b >> 2, b >> 3}, 16);
    }
}

TEST_F(StarfieldTest, ApproachingStarsDrawOnlyTheFirstCount) {
    for (Star& star : stars) star = {-128, 0, 0};                 // all off the image
    for (int i = 95; i < 100; ++i) stars[i] = {0, 0, 10};  // centred, depth 0 at t = 10
    drawApproachingStars(10, 95);
    EXPECT_EQ(current(80, 50), 0);
    drawApproachingStars(10, 100);
    EXPECT_EQ(current(80, 50), 0xF0);
}

// Reference picture of an intro frame: the smear, the cleared centre pixel,
// the receding crosses and the curves.
TEST_F(StarfieldTest, IntroStarsMatchTheReference) {
    struct Case {
        int16_t t;
        int16_t curves;
        uint8_t frame;
    };
    const Case cases[] = {{0, 0, 1}, {77, 1, 2}, {300, 2, 3}, {-45, 3, 4}, {1000, 3, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "t " << c.t << " curves " << c.curves);
        frameCounter = c.frame;
        fillPhase(previousPhaseOffset(), 0xFF);
        const uint8_t noiseBefore = noiseIndex;
        smear(3);
        std::vector<uint8_t> expected = phaseImage(currentPhaseOffset());
        const uint8_t noiseAfter = noiseIndex;
        ASSERT_NE(expected[49 * 160 + 79], 0);
        noiseIndex = noiseBefore;

        expected[49 * 160 + 79] = 0;
        int crosses = 0;
        for (const Star& s : stars) {
            const int d = (s.z + c.t) & 255;
            const int column = s.x * 32 / (d + 32) + 80, row = s.y * 32 / (d + 32) + 50;
            if (column < 4 || column >= 156 || row < 4 || row >= 96) continue;
            ++crosses;
            const int b = (255 - d) >> 4;
            for (int k = -4; k < 4; ++k) {
                expected[(row + k) * 160 + column] |= static_cast<uint8_t>((b >> std::abs(k)) * 17);
                expected[row * 160 + column + k] |= static_cast<uint8_t>((b >> std::abs(k)) * 17);
            }
        }
        EXPECT_GT(crosses, 20);
        for (int i = 0; i < 511; ++i) {
            const int s1 = sinTable[i], c1 = cosTable[i];
            if (c.curves & 1) {
                const int r = 128 + sinTable[(3 * i + c.t) & 511] - sinTable[(i + 3 * c.t) & 511];
                const int column = (s1 * r + 16384) / 512 + 48, row = (16384 - c1 * r) / 512 + 18;
                ASSERT_TRUE(column >= 49 && column <= 110 && row >= 19 && row <= 80);
                expected[row * 160 + column] |= static_cast<uint8_t>(((i - c.t) & 255) >> 4);
            }
            if (c.curves & 2) {
                const int r = 128 + sinTable[(3 * i - c.t) & 511] - sinTable[(4 * i - 2 * c.t) & 511];
                const int column = (s1 * r + 16384) / 512 + 48, row = (16384 - c1 * r) / 512 + 18;
                ASSERT_TRUE(column >= 49 && column <= 110 && row >= 19 && row <= 80);
                expected[row * 160 + column] |= static_cast<uint8_t>((((i - 2 * c.t) & 255) >> 4) << 4);
            }
        }

        drawIntroStars(c.t, c.curves);
        EXPECT_EQ(phaseImage(currentPhaseOffset()), expected);
        EXPECT_EQ(noiseIndex, noiseAfter);  // no noise beyond the smear's
    }
}

TEST_F(StarfieldTest, FlareStarsLightsAndFlares) {
    // Depths 0, 0, 100, 130, 120 at t = 40 for stars 95..99.
    const int depths[5] = {0, 0, 100, 130, 120};
    const int16_t t = 40;
    for (int i = 0; i < 5; ++i) stars[95 + i].z = static_cast<int16_t>((depths[i] + t) & 255);
    fillPhase(currentPhaseOffset(), 0x21);

    // Star 95 projects to py = 250 and is skipped; 96 and 97 are bright
    // enough for a flare; 98 (level 15) and 99 (level 16) get the small light only.
    const std::vector<uint8_t> before = phaseImage(currentPhaseOffset());
    drawLightSprite(138, 70, 4, 31);
    drawLightSprite(138, 70, 15, 31);
    drawLensFlare(234, 83, 15);
    drawLightSprite(89, 39, 4, 19);
    drawLightSprite(89, 39, 9, 19);
    drawLensFlare(37, -46, 3);
    drawLightSprite(74, 40, 4, 15);
    drawLightSprite(68, 52, 4, 16);
    const std::vector<uint8_t> expected = phaseImage(currentPhaseOffset());

    setPhaseImage(currentPhaseOffset(), before);
    drawFlareStars(t);
    EXPECT_EQ(phaseImage(currentPhaseOffset()), expected);
}

}  // namespace
