/*
 * Compares the sine, cosine, noise, reciprocal and depth tables with known values and with the
 * generator they are drawn from. The tables come from useStartupBlocks(), while randomState and
 * noiseIndex are globals that the tests set to a known start and restore afterwards, so that later
 * tests see them unchanged.
 */
#include <gtest/gtest.h>

#include "support/startup_blocks.h"
#include "tables/mathtables.h"
#include "tables/random.h"

TEST(RandomGenerator, FollowsTheLinearCongruence) {
    const uint32_t saved = randomState;
    randomState = 1;
    // state 1 -> 22695478 -> (22695478 >> 16) & 0x7FFF = 346
    EXPECT_EQ(nextRandom(), 346);
    EXPECT_EQ(randomState, 22695478u);
    randomState = 0xFFFFFFFFu;  // wraps modulo 2^32
    nextRandom();
    EXPECT_EQ(randomState, static_cast<uint32_t>(0xFFFFFFFFull * 22695477ull + 1ull));
    randomState = saved;
}

TEST(TrigTables, CheckValues) {
    useStartupBlocks();
    struct Row {
        int i, sin, cos;
    };
    // Fractions are cut towards zero on both sides: 63 * sin of entry 300 is about -32.4 and is
    // stored as -32, not -33.
    const Row rows[] = {{0, 0, 63},     {1, 0, 62},     {2, 1, 62},      {16, 12, 61},   {32, 24, 58},
                        {64, 44, 44},   {100, 59, 21},  {128, 62, 0},    {200, 39, -48}, {256, 0, -62},
                        {300, -32, -54}, {384, -62, 0}, {400, -61, 12},  {511, 0, 62}};
    for (const Row& r : rows) {
        EXPECT_EQ(sinTable[r.i], r.sin) << "sin " << r.i;
        EXPECT_EQ(cosTable[r.i], r.cos) << "cos " << r.i;
    }
}

TEST(TrigTables, QuarterShiftHoldsEverywhereButTheQuarterTurn) {
    useStartupBlocks();
    int magnitude63 = 0;
    for (int i = 0; i < 512; ++i) {
        // At 128 the sine is 62 while cosTable[0] is 63, so the shift fails there alone.
        if (i != 128) {
            EXPECT_EQ(sinTable[i], cosTable[(i - 128) & 511]) << i;
        }
        if (sinTable[i] == 63 || sinTable[i] == -63) ++magnitude63;
        if (cosTable[i] == 63 || cosTable[i] == -63) ++magnitude63;
    }
    EXPECT_EQ(magnitude63, 1);  // only cosTable[0]
}

TEST(NoiseTable, NextNoiseIncrementsFirstAndWrapsAt256) {
    useStartupBlocks();
    const uint8_t saved = noiseIndex;
    noiseIndex = 0;
    EXPECT_EQ(nextNoise(), noiseTable[1]);
    // These 254 calls bring the index from 1 to 255, so the next one wraps the 8-bit index to 0.
    for (int call = 2; call < 256; ++call) nextNoise();
    EXPECT_EQ(nextNoise(), noiseTable[0]);  // the 256th call
    EXPECT_EQ(nextNoise(), noiseTable[1]);  // the 257th
    noiseIndex = saved;
}

TEST(NoiseTable, IsTheFirst4096DrawsShiftedBySeven) {
    useStartupBlocks();
    const uint32_t saved = randomState;
    randomState = 1;
    // A draw has 15 bits, so the shift leaves 0 to 255; the first draw, 346, gives 2.
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(noiseTable[i], nextRandom() >> 7) << i;
    randomState = saved;
}

TEST(ReciprocalAndDepthTables, CheckValues) {
    useStartupBlocks();
    EXPECT_EQ(reciprocalTable[0], 0.0f);
    EXPECT_EQ(reciprocalTable[1], 8.0f);
    EXPECT_EQ(reciprocalTable[25], static_cast<float>(8.0 / 25));
    // 25 * (8/25 in single precision) falls just short of 8.
    EXPECT_EQ(static_cast<int>(25 * static_cast<double>(reciprocalTable[25])), 7);

    uint16_t depth[128] = {};
    // A marker value shows whether the builder writes slot 0.
    depth[0] = 0xBEEF;
    buildDepthTable(depth);
    EXPECT_EQ(depth[0], 0xBEEF);  // never set
    EXPECT_EQ(depth[1], 2048);
    EXPECT_EQ(depth[3], 682);
    EXPECT_EQ(depth[10], 204);
    EXPECT_EQ(depth[100], 20);
    // The entries are 2048 / i cut to whole numbers: 2048 / 120 is 17.07 and 2048 / 121 is 16.93,
    // which is where 17 turns to 16.
    for (int i = 114; i <= 120; ++i) EXPECT_EQ(depth[i], 17) << i;
    for (int i = 121; i <= 127; ++i) EXPECT_EQ(depth[i], 16) << i;
}
