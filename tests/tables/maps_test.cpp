/*
 * Checks the height, shade and polar maps that useStartupBlocks() provides, by recomputing values
 * from their neighbours or comparing known ones. The maps and the generator's state are globals
 * shared with other tests, so the test that rebuilds the height map redirects the pointers to
 * scratch memory and puts everything back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "support/startup_blocks.h"
#include "tables/heightmap.h"
#include "tables/polarmaps.h"
#include "tables/random.h"

TEST(HeightMap, IsNormalisedToOneThrough255) {
    useStartupBlocks();
    const auto [lo, hi] = std::minmax_element(heightMap, heightMap + 16384);
    EXPECT_EQ(*lo, 1);
    EXPECT_EQ(*hi, 255);
}

TEST(HeightMap, ShadingFollowsTheSlopeAcrossTheWrap) {
    useStartupBlocks();
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            const int h = heightMap[y * 128 + x];
            // The mask wraps within the row: column 127 has column 0 on its right, and column 0
            // has 127 on its left.
            const int right = heightMap[y * 128 + ((x + 1) & 127)];
            const int left = heightMap[y * 128 + ((x + 127) & 127)];
            // Heights 100, right 110 and left 100 give 25 + 440 + 64 - 400 = 129.
            const int expected = std::clamp(h / 4 + 4 * right + 64 - 4 * left, 0, 240);
            ASSERT_EQ(shadeMap[y * 128 + x], expected) << x << "," << y;
        }
    }
}

TEST(HeightMap, TakesExactly16384RandomNumbersAndIsDeterministic) {
    useStartupBlocks();
    static uint8_t first[16384];
    std::memcpy(first, heightMap, sizeof first);

    static uint8_t scratch[32768];
    uint8_t* savedHeight = heightMap;
    uint8_t* savedShade = shadeMap;
    const uint32_t savedState = randomState;
    heightMap = scratch;
    shadeMap = scratch + 16384;

    // Replay the generator to where the program builds the map: after the noise table.
    randomState = 1;
    for (int i = 0; i < 4096; ++i) nextRandom();
    buildHeightMaps();
    EXPECT_EQ(std::memcmp(first, scratch, sizeof first), 0);
    const uint32_t after = randomState;
    // Counting by state: equal states after 4096 + 16384 plain draws show the build took 16384.
    randomState = 1;
    for (int i = 0; i < 4096 + 16384; ++i) nextRandom();
    EXPECT_EQ(after, randomState);

    heightMap = savedHeight;
    shadeMap = savedShade;
    randomState = savedState;
}

TEST(PolarMaps, CheckValues) {
    useStartupBlocks();
    auto angle = [](int row, int column) { return angleMap[row * 256 + column]; };
    auto distance = [](int row, int column) { return distanceMap[row * 256 + column]; };
    auto radial = [](int row, int column) { return radialMap[row * 128 + column]; };
    EXPECT_EQ(angle(1, 0), 0);
    // A quarter turn is 64 steps, so equal row and column give 32.
    EXPECT_EQ(angle(1, 1), 32);
    EXPECT_EQ(angle(1, 255), 63);
    EXPECT_EQ(angle(10, 17), 42);
    for (int column = 0; column < 256; ++column) EXPECT_EQ(angle(0, column), 64);
    for (int row = 1; row < 256; ++row)
        for (int column = 0; column < 256; ++column) ASSERT_LE(angle(row, column), 63);

    EXPECT_EQ(distance(3, 4), 5);
    EXPECT_EQ(distance(180, 180), 254);
    // 181 * sqrt(2) is 255.97, cut to 255; longer distances stay at 255.
    EXPECT_EQ(distance(181, 181), 255);
    EXPECT_EQ(distance(255, 255), 255);

    EXPECT_EQ(radial(64, 64), 0);
    EXPECT_EQ(radial(64, 0), 64);
    EXPECT_EQ(radial(0, 0), 90);
    EXPECT_EQ(radial(1, 1), 89);
}
