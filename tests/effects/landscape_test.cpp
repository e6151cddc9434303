#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "effect_fixture.h"
#include "effects/landscape.h"
#include "effects/lights.h"
#include "effects/starfield.h"
#include "platform/cpu.h"

namespace {

class LandscapeTest : public EffectTest {
protected:
    static void flatGround(uint8_t height, uint8_t shade) {
        std::fill(heightMap, heightMap + 16384, height);
        std::fill(shadeMap, shadeMap + 16384, shade);
    }
    // Every star behind the viewer at time t (for views with cosA > 0), so
    // the rolling mode draws no light.
    static void starsOutOfSight(int16_t t) {
        const int y = ((-100 + 2 * (t & 127) + 128) & 255) - 128;  // drifts to -100 at t
        for (Star& star : stars) star = {0, static_cast<int16_t>(y), 0};
        ASSERT_FALSE(hoveringLight(stars[0], t).visible);
    }
    // A low-layer pattern under a high layer of 0, as the smear with mask 1 leaves it.
    static void lowLayerPattern() {
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 160; ++x) current(x, y) = static_cast<uint8_t>((x + 3 * y) & 15);
    }
    // A depth table that puts every sample below the image (ground at height
    // 1: row 199) except the one at index `near`, which lands near row 15.
    void depthTableWithOneNearIndex(int near) {
        for (int k = 1; k < 128; ++k) depthTable[k] = 200;
        if (near > 0) depthTable[near] = 16;
    }
};

// With one sample on the image the column holds exactly one span, rows
// 15..99, and draws one noise value for it; samples at index 126 and 127 are
// never drawn, whatever they rise to.
TEST_F(LandscapeTest, SpansFromOneSampleAndTheEndOfAColumn) {
    struct Case {
        int nearIndex;  // 0: none
        bool drawn;
    };
    const Case cases[] = {{0, false}, {10, true}, {77, true}, {125, true}, {126, false}, {127, false}};
    for (const uint8_t calm : {uint8_t{1}, uint8_t{0}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "near index " << c.nearIndex << " calm " << int(calm));
            flatGround(1, 0x70);
            starsOutOfSight(23);
            depthTableWithOneNearIndex(c.nearIndex);
            lowLayerPattern();
            const std::vector<uint8_t> before = phaseImage(currentPhaseOffset());
            const uint8_t noiseBefore = noiseIndex;
            drawLandscape(23, depthTable, calm);
            EXPECT_EQ(static_cast<uint8_t>(noiseIndex - noiseBefore), c.drawn ? 160 : 0);
            int lowestUntouched = -1;
            for (int x = 0; x < 160; ++x)
                for (int y = 0; y < 100; ++y) {
                    const uint8_t old = before[y * 160 + x];
                    const uint8_t now = current(x, y);
                    ASSERT_EQ(now & 15, old & 15) << x << "," << y;  // the low layer is kept
                    if (now == old) {
                        lowestUntouched = std::max(lowestUntouched, y);
                        continue;
                    }
                    ASSERT_TRUE(c.drawn);
                    ASSERT_EQ(now >> 4, 7) << x << "," << y;
                }
            if (!c.drawn) continue;
            // In the calm mode every span starts at row 15; the rolling mode's
            // waves move it between rows 8 and 19.
            if (calm)
                EXPECT_EQ(lowestUntouched, 14);
            else
                EXPECT_TRUE(lowestUntouched >= 7 && lowestUntouched <= 18) << lowestUntouched;
        }
    }
}

// High calm ground at t = 0: the nearest sample (index 10) lands on row 102
// and draws nothing; the next one (map row 90) fills rows 93..99, and so on up
// the column, each span with the shade of its own sample's cell (here the
// cell's map row + 1).
TEST_F(LandscapeTest, CalmGroundSpansAndTheirShades) {
    std::fill(heightMap, heightMap + 16384, 255);
    for (int cell = 0; cell < 16384; ++cell) shadeMap[cell] = static_cast<uint8_t>((((cell >> 7) + 1) & 15) << 4);
    lowLayerPattern();
    const std::vector<uint8_t> before = phaseImage(currentPhaseOffset());
    drawLandscape(0, depthTable, 1);
    struct Span {
        int bottom, top, high;
    };
    const Span spans[] = {{93, 99, 0xB}, {78, 92, 0xC}, {68, 77, 0xD}, {60, 67, 0xE}, {53, 59, 0xF}};
    for (const int x : {0, 37, 100, 159}) {
        for (const Span& s : spans)
            for (int y = s.bottom; y <= s.top; ++y) EXPECT_EQ(current(x, y) >> 4, s.high) << x << "," << y;
        // The column ends with its top at row 8: the rows above keep the smear's bytes.
        for (int y = 0; y < 8; ++y) EXPECT_EQ(current(x, y), before[y * 160 + x]) << x << "," << y;
        EXPECT_NE(current(x, 8), before[8 * 160 + x]);
    }
}

TEST_F(LandscapeTest, ShadeFractionDithersEachSpan) {
    struct Case {
        uint8_t noise, shade;
        int high;
    };
    const Case cases[] = {
        {0x17, 0x58, 6}, {0x17, 0x57, 5}, {0x00, 0x01, 1}, {0xEF, 0x5F, 5}, {0x10, 0x5F, 6}, {0x00, 0xF0, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "noise " << int(c.noise) << " shade " << int(c.shade));
        std::fill(noiseTable, noiseTable + 256, c.noise);
        flatGround(1, c.shade);
        depthTableWithOneNearIndex(40);
        drawLandscape(0, depthTable, 1);
        for (const int x : {0, 80, 159}) EXPECT_EQ(current(x, 50) >> 4, c.high) << x;
    }
}

// Over the real terrain: with noise that alternates between "bump" and "no
// bump", consecutive spans alternate between levels 6 and 5, so every span of
// every column shows as its own run of rows, and the draws counted from the
// picture are exactly the noise the call used, in column order, bottom up.
TEST_F(LandscapeTest, OneNoiseDrawPerSpanOverTheTerrain) {
    std::fill(shadeMap, shadeMap + 16384, 0x58);
    for (int i = 0; i < 256; ++i) noiseTable[i] = (i & 1) ? 0x0F : 0x00;
    for (const uint8_t calm : {uint8_t{1}, uint8_t{0}}) {
        for (const int16_t t : {int16_t{0}, int16_t{450}}) {
            SCOPED_TRACE(testing::Message() << "calm " << int(calm) << " t " << t);
            starsOutOfSight(t);
            lowLayerPattern();
            noiseIndex = 0;
            drawLandscape(t, depthTable, calm);
            int spans = 0, mostInAColumn = 0;
            for (int x = 0; x < 160; ++x) {
                int inColumn = 0;
                int y = 99;
                while (y >= 0 && (current(x, y) >> 4) != 0) {
                    const int level = current(x, y) >> 4;
                    ++spans, ++inColumn;
                    ASSERT_EQ(level, spans % 2 ? 5 : 6) << "span " << spans << " in column " << x << " ends at " << y;
                    while (y >= 0 && (current(x, y) >> 4) == level) --y;
                }
                for (; y >= 0; --y) ASSERT_EQ(current(x, y) >> 4, 0) << x << "," << y;
                mostInAColumn = std::max(mostInAColumn, inColumn);
            }
            EXPECT_GT(mostInAColumn, 3);
            EXPECT_EQ(noiseIndex, static_cast<uint8_t>(spans));
        }
    }
}

TEST_F(LandscapeTest, HoveringLightPlacement) {
    struct Case {
        int x, y, t;
        bool visible;
        int column, row, radius, level;
    };
    const Case cases[] = {
        {0, 0, 0, true, 80, 48, 8, 27},
        {0, -10, 128, true, 89, 51, 8, 27},     // turned a quarter
        {-120, 30, 300, true, 106, 22, 2, 14},  // far away: small and faint
        {-30, -45, -77, true, 109, 16, 3, 17},
        {50, 100, 100, false, 169, 32, 6, 26},  // drifted off the right edge
        // rz = -59: radius 512 / 5 lowered to 63, level 35; its row (812)
        // lies far below the image, so it is never drawn.
        {0, -60, 0, false, 80, 812, 63, 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "star " << c.x << "," << c.y << " t " << c.t);
        const HoveringLight light = hoveringLight({static_cast<int16_t>(c.x), static_cast<int16_t>(c.y), 0},
                                                  static_cast<int16_t>(c.t));
        EXPECT_EQ(light.visible, c.visible);
        EXPECT_EQ(light.column, c.column);
        EXPECT_EQ(light.row, c.row);
        EXPECT_EQ(light.radius, c.radius);
        EXPECT_EQ(light.level, c.level);
    }
    // rz = -60 and below: behind the viewer.
    EXPECT_FALSE(hoveringLight({0, -61, 0}, 0).visible);
    EXPECT_FALSE(hoveringLight({90, -128, 0}, 511).visible);
}

// The rolling mode draws the lights over the finished terrain; the calm mode none.
TEST_F(LandscapeTest, LightsOnlyInTheRollingMode) {
    starsOutOfSight(0);
    lowLayerPattern();
    const std::vector<uint8_t> start = phaseImage(currentPhaseOffset());
    for (const uint8_t calm : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(testing::Message() << "calm " << int(calm));
        setPhaseImage(currentPhaseOffset(), start);
        noiseIndex = 0;
        drawLandscape(0, depthTable, calm);
        std::vector<uint8_t> expected = phaseImage(currentPhaseOffset());
        if (!calm) {
            drawLightSprite(80, 48, 8, 27);
            drawLightSprite(88, 41, 8, 27);
            expected = phaseImage(currentPhaseOffset());
        }
        stars[3] = {0, 0, 0};
        stars[70] = {9, 0, 0};  // at t = 0: column 88, row 41
        ASSERT_EQ(hoveringLight(stars[70], 0).column, 88);
        ASSERT_EQ(hoveringLight(stars[70], 0).row, 41);
        setPhaseImage(currentPhaseOffset(), start);
        noiseIndex = 0;
        drawLandscape(0, depthTable, calm);
        EXPECT_EQ(phaseImage(currentPhaseOffset()), expected);
        starsOutOfSight(0);
    }
}

TEST_F(LandscapeTest, RepeatsEvery512TimeUnits) {
    lowLayerPattern();
    const std::vector<uint8_t> start = phaseImage(currentPhaseOffset());
    for (const uint8_t calm : {uint8_t{0}, uint8_t{1}}) {
        for (const int t : {37, 300}) {
            std::vector<std::vector<uint8_t>> pictures;
            for (const int shifted : {t, t + 512, t - 1024}) {
                setPhaseImage(currentPhaseOffset(), start);
                noiseIndex = 0;
                drawLandscape(static_cast<int16_t>(shifted), depthTable, calm);
                pictures.push_back(phaseImage(currentPhaseOffset()));
            }
            EXPECT_NE(pictures[0], start);
            EXPECT_EQ(pictures[1], pictures[0]) << t;
            EXPECT_EQ(pictures[2], pictures[0]) << t;
        }
    }
}

// Each vector path of the ground against the plain one: random maps, noise and frame
// bytes (shades up to 255, whose bumped level wraps to 0), every phase,
// both modes, times over several turns, the noise index carried from one
// call to the next. A steep depth table makes every calm column hold the
// most spans it can (a sample one row higher at every second index), and one
// with a factor above 255 leaves the plain path to draw.
TEST_F(LandscapeTest, FastGroundMatchesThePlainOne) {
    std::mt19937 random(26);
    const auto randomBytes = [&](uint8_t* bytes, int count) {
        for (int i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(random());
    };
    uint16_t steep[128] = {};
    for (int k = 10; k < 128; ++k) steep[k] = static_cast<uint16_t>(2 * (99 - (k - 10) / 2));
    uint16_t wide[128];
    std::copy(depthTable, depthTable + 128, wide);
    wide[40] = 300;
    enum Maps { kRandom, kFlatHigh };
    struct Case {
        const uint16_t* depth;
        Maps maps;
    };
    const Case cases[] = {{depthTable, kRandom}, {steep, kFlatHigh}, {wide, kRandom}};
    for (const Case& c : cases) {
        randomBytes(noiseTable, 256);
        if (c.maps == kFlatHigh) {
            flatGround(255, 0x97);
        } else {
            randomBytes(heightMap, 16384);
            randomBytes(shadeMap, 16384);
        }
        for (int round = 0; round < 24; ++round) {
            const auto t = static_cast<int16_t>(random() % 3000 - 1000);
            // Each phase in both modes, three times over.
            const uint8_t calm = (round >> 2) & 1;
            frameCounter = static_cast<uint8_t>((random() & ~3u) | (round & 3));
            noiseIndex = static_cast<uint8_t>(random());
            SCOPED_TRACE(testing::Message() << "case " << (&c - cases) << " t " << t << " calm " << int(calm)
                                            << " phase " << currentPhaseOffset());
            randomBytes(FrameBuffer, 64000);
            const std::vector<uint8_t> start(FrameBuffer, FrameBuffer + 64000);
            const uint8_t noiseStart = noiseIndex;
            // The plain path, then each vector path (AVX2, AVX-512).
            const CpuLevel levels[] = {CpuLevel::Plain, CpuLevel::Avx2, CpuLevel::Avx512Vbmi2};
            std::vector<uint8_t> result[3];
            uint8_t noiseAfter[3];
            for (int l = 0; l < 3; ++l) {
                std::copy(start.begin(), start.end(), FrameBuffer);
                noiseIndex = noiseStart;
                const CpuLevel top = cpuLevelCap();
                cpuLevelCap() = levels[l];
                drawLandscape(t, c.depth, calm);
                cpuLevelCap() = top;
                result[l].assign(FrameBuffer, FrameBuffer + 64000);
                noiseAfter[l] = noiseIndex;
            }
            for (int l = 1; l < 3; ++l) {
                SCOPED_TRACE(testing::Message() << "level " << l);
                ASSERT_EQ(noiseAfter[l], noiseAfter[0]);
                ASSERT_TRUE(result[l] == result[0]);
            }
            if (c.maps == kFlatHigh && calm) {  // 58 spans in each column
                ASSERT_EQ(static_cast<uint8_t>(noiseAfter[0] - noiseStart), static_cast<uint8_t>(160 * 58));
            }
        }
    }
}

}  // namespace
