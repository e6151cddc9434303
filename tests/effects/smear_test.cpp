#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "effects/smear.h"
#include "platform/cpu.h"
#include "support/startup_blocks.h"
#include "tables/mathtables.h"
#include "video/framebuffer.h"

namespace {

// Points the frame buffer at the test blocks, builds the tables and puts back
// the shared noise state, frame counter and noise table afterwards.
class SmearTest : public ::testing::Test {
protected:
    void SetUp() override {
        useStartupBlocks();
        buildSmearTables();
        savedIndex = noiseIndex;
        savedCounter = frameCounter;
        std::memcpy(savedNoise.data(), noiseTable, sizeof noiseTable);
    }
    void TearDown() override {
        noiseIndex = savedIndex;
        frameCounter = savedCounter;
        std::memcpy(noiseTable, savedNoise.data(), sizeof noiseTable);
    }

    static uint8_t logical(uint16_t phase, int x, int y) { return FrameBuffer[logicalPixel(phase, x, y)]; }
    static void fillPrevious(uint8_t (*value)(int x, int y)) {
        const uint16_t phase = previousPhaseOffset();
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 160; ++x) FrameBuffer[logicalPixel(phase, x, y)] = value(x, y);
    }
    // Odd table positions hold 127 (passes every fraction below 127, rounding
    // bit 1), even positions 0 (passes none, rounding bit 0): the result of a
    // uniform area then shows which table position each draw came from.
    static void useAlternatingNoise() {
        for (int i = 0; i < 256; ++i) noiseTable[i] = (i & 1) ? 127 : 0;
    }

    uint8_t savedIndex = 0;
    uint8_t savedCounter = 0;
    std::array<uint8_t, sizeof noiseTable> savedNoise{};
};

TEST_F(SmearTest, TablesCheckValues) {
    struct Row {
        int i, lowWhole, lowFraction, highWhole, highFraction;
    };
    const Row rows[] = {{0, 6, 140, 9, 210},     {30, 34, 12, 36, 18},     {78, 78, 12, 78, 18},
                        {79, 78, 248, 78, 242},  {80, 79, 226, 79, 210},   {129, 124, 204, 122, 178},
                        {159, 152, 76, 148, 242}};
    for (const Row& r : rows) {
        EXPECT_EQ(smearSourceLow[r.i], r.lowWhole) << r.i;
        EXPECT_EQ(smearFractionLow[r.i], r.lowFraction) << r.i;
        EXPECT_EQ(smearSourceHigh[r.i], r.highWhole) << r.i;
        EXPECT_EQ(smearFractionHigh[r.i], r.highFraction) << r.i;
    }
    for (int i = 0; i < 160; ++i) {
        EXPECT_EQ(smearFractionLow[i] % 2, 0) << i;
        EXPECT_EQ(smearFractionHigh[i] % 2, 0) << i;
        EXPECT_LE(smearFractionLow[i], 254) << i;
        EXPECT_GE(smearFractionHigh[i], 0) << i;
    }
}

// The start-up screen's background: sums 60 and 20 give high 15 or 14 and
// low 5 or 4, and only the current phase is written, in every phase.
TEST_F(SmearTest, UniformBackgroundFadesByAtMostOneLevelInTheCurrentPhaseOnly) {
    for (uint8_t counter : {uint8_t{0}, uint8_t{1}, uint8_t{2}, uint8_t{3}}) {
        std::memset(FrameBuffer, 245, kFrameBufferSize);
        frameCounter = counter;
        smear(3);
        const uint16_t current = currentPhaseOffset();
        int faded[2] = {0, 0};
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 160; ++x) {
                const uint8_t v = logical(current, x, y);
                ASSERT_TRUE((v >> 4) == 15 || (v >> 4) == 14) << int(counter) << " " << x << "," << y;
                ASSERT_TRUE((v & 15) == 5 || (v & 15) == 4) << int(counter) << " " << x << "," << y;
                faded[0] += (v & 15) == 4;
                faded[1] += (v >> 4) == 14;
            }
        // Random rounding: some pixels lose a level, most of them not all.
        EXPECT_GT(faded[0], 4000);
        EXPECT_LT(faded[0], 12000);
        EXPECT_GT(faded[1], 4000);
        EXPECT_LT(faded[1], 12000);
        for (uint16_t phase : kPhaseOffsets) {
            if (phase == current) continue;
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 160; ++x) ASSERT_EQ(logical(phase, x, y), 245) << phase << " " << x << "," << y;
        }
    }
}

// A zero picture stays zero with no rounding draws: 200 row draws plus one
// column draw per selected layer and pixel (the index counts modulo 256).
// Any other picture: a layer outside the mask is 0 everywhere.
TEST_F(SmearTest, MaskClearsLayersAndDrawsRowAndColumnNoise) {
    struct Case {
        uint8_t mask;
        uint8_t drawsOnZero;  // (200 + 16000 x layers) mod 256
    };
    const Case cases[] = {{0, 200}, {1, static_cast<uint8_t>(16200)}, {2, static_cast<uint8_t>(16200)},
                          {3, static_cast<uint8_t>(32200)}};
    frameCounter = 6;
    for (const Case& c : cases) {
        std::memset(FrameBuffer, 0, kFrameBufferSize);
        std::memset(FrameBuffer + currentPhaseOffset(), 0x5A, 1);  // must be overwritten
        noiseIndex = 17;
        smear(c.mask);
        EXPECT_EQ(static_cast<uint8_t>(noiseIndex - 17), c.drawsOnZero) << "mask " << int(c.mask);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 160; ++x) ASSERT_EQ(logical(currentPhaseOffset(), x, y), 0) << x << "," << y;

        fillPrevious([](int x, int y) { return static_cast<uint8_t>((x * 7 + y * 13) ^ (x * y)); });
        smear(c.mask);
        int low = 0, high = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 160; ++x) {
                const uint8_t v = logical(currentPhaseOffset(), x, y);
                low += (v & 15) != 0;
                high += (v >> 4) != 0;
            }
        EXPECT_EQ(low != 0, (c.mask & 1) != 0) << "mask " << int(c.mask);
        EXPECT_EQ(high != 0, (c.mask & 2) != 0) << "mask " << int(c.mask);
    }
}

// The layer that is rebuilt does not depend on the content of the other one,
// nor do the noise draws.
TEST_F(SmearTest, OneLayerIgnoresTheOther) {
    frameCounter = 9;
    for (uint8_t mask : {uint8_t{1}, uint8_t{2}}) {
        const uint8_t keep = mask == 1 ? 0x0F : 0xF0;
        auto pattern = [](int x, int y) { return static_cast<uint8_t>((x * 37 + y * 11) ^ (y << 3)); };
        std::array<uint8_t, 16000> results[2];
        uint8_t indexAfter[2];
        for (int run = 0; run < 2; ++run) {
            std::memset(FrameBuffer, 0, kFrameBufferSize);
            const uint16_t previous = previousPhaseOffset();
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 160; ++x) {
                    const uint8_t other = run == 0 ? 0x00 : static_cast<uint8_t>(~pattern(y, x));
                    FrameBuffer[logicalPixel(previous, x, y)] =
                        static_cast<uint8_t>((pattern(x, y) & keep) | (other & ~keep));
                }
            noiseIndex = 99;
            smear(mask);
            indexAfter[run] = noiseIndex;
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 160; ++x) results[run][y * 160 + x] = logical(currentPhaseOffset(), x, y);
        }
        EXPECT_EQ(indexAfter[0], indexAfter[1]) << "mask " << int(mask);
        EXPECT_TRUE(results[0] == results[1]) << "mask " << int(mask);
    }
}

// The order and the number of draws: with the alternating noise table, each
// uniform area comes out as the draw sequence row-low, row-high, then per
// column low column, low rounding (only if its sum > 1), high column, high
// rounding (only if its sum > 1) dictates. Three draws per column make the
// rounding parity alternate from column to column.
TEST_F(SmearTest, NoiseIsDrawnInTheFixedOrder) {
    struct Case {
        uint8_t fill;
        uint8_t mask;
        uint8_t evenColumn, oddColumn;
    };
    const Case cases[] = {
        {0xF5, 3, 0xF5, 0xF5},  // 4 draws: both roundings at even positions
        {0x11, 3, 0x11, 0x11},  // sums of 4 keep 1 with rounding bit 0
        {0xF0, 3, 0xE0, 0xF0},  // no low rounding draw: the high rounding moves to odd
        {0x05, 3, 0x05, 0x04},  // no high rounding draw: the next low rounding moves
        {0xF5, 1, 0x05, 0x05},  // no high column draw with mask 1
        {0xF5, 2, 0xF0, 0xF0},  // no low column draw with mask 2
    };
    useAlternatingNoise();
    frameCounter = 2;
    for (const Case& c : cases) {
        std::memset(FrameBuffer, c.fill, kFrameBufferSize);
        noiseIndex = 0;
        smear(c.mask);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 160; ++x)
                ASSERT_EQ(logical(currentPhaseOffset(), x, y), (x & 1) ? c.oddColumn : c.evenColumn)
                    << "fill " << int(c.fill) << " mask " << int(c.mask) << " at " << x << "," << y;
    }
}

// Where the picture goes: with noise that never jitters and never rounds down,
// a low-layer column at source column 10 reappears at columns 3 and 4 (12/11
// about 78.5625), and a high-layer row at source row 90 at rows 95 to 97
// (8/7 about 48.5625: row 90 is read twice), each half as bright after the
// 2x2 average.
TEST_F(SmearTest, PictureStreamsOutwardFromTheCentre) {
    std::fill(noiseTable, noiseTable + 256, uint8_t{0});
    frameCounter = 3;
    std::memset(FrameBuffer, 0, kFrameBufferSize);
    fillPrevious([](int x, int y) { return static_cast<uint8_t>((x == 10 ? 0x0C : 0) | (y == 90 ? 0xF0 : 0)); });
    smear(3);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 160; ++x) {
            const uint8_t low = (x == 3 || x == 4) ? 6 : 0;
            const uint8_t high = (y >= 95 && y <= 97) ? 7 : 0;
            ASSERT_EQ(logical(currentPhaseOffset(), x, y), (high << 4) | low) << x << "," << y;
        }
}

}  // namespace

// Each block path against the plain one (the cap on the instruction set
// picks the path), for every mask and every phase, on pictures where the
// pixels' sums lie far above 1, at 0 and 1, and on both sides of it, with
// random noise; two passes in a row, the second going on from the index the
// first left.
TEST_F(SmearTest, BlocksGiveThePlainPassesBytes) {
    const CpuLevel top = cpuLevelCap();
    for (CpuLevel level : {CpuLevel::Sse41, CpuLevel::Avx512Vbmi}) {
        SCOPED_TRACE(static_cast<int>(level));
        std::mt19937 random(26);
        std::vector<uint8_t> picture(64000);
        for (int trial = 0; trial < 64; ++trial) {
            SCOPED_TRACE(trial);
            for (int i = 0; i < 256; ++i) noiseTable[i] = static_cast<uint8_t>(random());
            const int kind = trial / 4 % 4;
            for (size_t i = 0; i < picture.size(); ++i) {
                const unsigned r = random();
                switch (kind) {
                    case 0: picture[i] = static_cast<uint8_t>(r); break;
                    case 1: picture[i] = static_cast<uint8_t>(r & 0x11 & random()); break;  // nibbles of 0 and 1
                    case 2: picture[i] = r % 7 == 0 ? static_cast<uint8_t>(r >> 8) : 0; break;
                    default:
                        picture[i] = static_cast<uint8_t>((i / 640 + i % 320 / 37) % 3 == 0 ? r : r & 0x33);
                        break;
                }
            }
            const uint8_t mask = static_cast<uint8_t>(trial % 4);
            const uint8_t index = static_cast<uint8_t>(random());
            // The pass writes the phase frameCounter picks and reads the one
            // before; every phase is written in turn.
            const uint8_t counter = static_cast<uint8_t>(trial / 16 + 4 * (random() % 64));
            std::vector<uint8_t> result[2];
            uint8_t indexAfter[2];
            for (int fast = 0; fast < 2; ++fast) {
                std::copy(picture.begin(), picture.end(), FrameBuffer);
                noiseIndex = index;
                frameCounter = counter;
                cpuLevelCap() = fast == 1 ? level : CpuLevel::Plain;
                smear(mask);
                ++frameCounter;
                smear(mask);
                cpuLevelCap() = top;
                result[fast].assign(FrameBuffer, FrameBuffer + 64000);
                indexAfter[fast] = noiseIndex;
            }
            EXPECT_EQ(indexAfter[1], indexAfter[0]) << "mask " << int{mask};
            EXPECT_TRUE(result[1] == result[0]) << "mask " << int{mask};
        }
    }
}
