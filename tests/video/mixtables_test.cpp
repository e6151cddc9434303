/*
 * Checks the tables that move a pixel's two 4-bit layers towards a level, indexed by table, pixel
 * byte and level. Table 0 changes the low layer, table 1 the high one and table 2 both. Each test
 * calls useStartupBlocks() before it reads them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/startup_blocks.h"
#include "video/mixtables.h"

TEST(MixTables, CheckEntries) {
    useStartupBlocks();
    EXPECT_EQ(MixTables[0][0xF5][16], 0xFB);
    EXPECT_EQ(MixTables[1][0xF5][16], 0xF5);
    // A layer above the level drops by one (12 to 11), while one below it goes halfway, rounded up
    // (3 to 6).
    EXPECT_EQ(MixTables[2][0x3C][8], 0x6B);
    EXPECT_EQ(MixTables[2][0x00][31], 0xFF);
}

TEST(MixTables, RepeatedStepsFromZero) {
    useStartupBlocks();
    struct Case {
        int level;
        std::vector<int> sequence;
    };
    const Case cases[] = {{1, {1, 1, 1}},        {2, {1, 2, 2}},    {8, {4, 6, 7, 8, 8}},
                          {15, {8, 12, 14, 15}}, {20, {10, 15, 15}}, {16, {8, 12, 14, 15, 15}}};
    for (const Case& c : cases) {
        for (int table = 0; table < 2; ++table) {
            // Each result is looked up again: at level 8 the layer goes 4, 6, 7, 8 and stays.
            uint8_t pixel = 0;
            for (int expected : c.sequence) {
                pixel = MixTables[table][pixel][c.level];
                const int layer = table == 0 ? (pixel & 15) : (pixel >> 4);
                EXPECT_EQ(layer, expected) << "level " << c.level << " table " << table;
                EXPECT_EQ(table == 0 ? (pixel >> 4) : (pixel & 15), 0) << "other layer kept";
            }
        }
    }
    for (int level : {29, 30, 31}) EXPECT_EQ(MixTables[0][0][level], 15);
}

TEST(MixTables, LevelZeroCountsDownOneAtATime) {
    useStartupBlocks();
    uint8_t pixel = 0xAC;
    // The high layer reaches 0 at step 10 and must not wrap in the last two.
    for (int step = 1; step <= 12; ++step) {
        pixel = MixTables[2][pixel][0];
        EXPECT_EQ(pixel >> 4, std::max(10 - step, 0));
        EXPECT_EQ(pixel & 15, std::max(12 - step, 0));
    }
}

// The shuffled fast paths look the tables up through the nibble maps.
TEST(MixTables, NibbleMapsGiveEveryEntry) {
    useStartupBlocks();
    for (int t = 0; t < 3; ++t)
        for (int j = 0; j < 32; ++j)
            for (int b = 0; b < 256; ++b)
                ASSERT_EQ(MixNibbles[t][j].low[b & 15] | MixNibbles[t][j].high[b >> 4], MixTables[t][b][j])
                    << "table " << t << " level " << j << " byte " << b;
}
