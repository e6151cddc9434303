// The triangle fill: orientation, sorting, edge walking, row 0 and clipping.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>

#include "object_fixture.h"
#include "objects/trianglefill.h"
#include "platform/cpu.h"

namespace {

using Spans = std::map<int, std::pair<int, int>>;  // row -> first and last column

class TriangleFillTest : public ObjectTest {
protected:
    // Fills face 0 with corners 0, 1, 2 at the given screen points, level 31
    // through both layers into a cleared phase 0; returns the spans drawn.
    static Spans fill(std::array<std::pair<int, int>, 3> corners, uint16_t phase = 0) {
        for (int i = 0; i < 3; ++i) setScreen(i, corners[i].first, corners[i].second);
        setFace(0, 0, 1, 2);
        fillTriangle(0, 31, phase, 2);
        return spansOf(phase);
    }

    // The covered pixels of a phase, as one span per row; fails on a gap.
    static Spans spansOf(uint16_t phase) {
        Spans spans;
        for (int y = 0; y < 100; ++y) {
            int first = -1, last = -1;
            for (int x = 0; x < 160; ++x) {
                if (pixel(phase, x, y) == 0) continue;
                if (first < 0) first = x;
                EXPECT_TRUE(last < 0 || last == x - 1) << "gap in row " << y;
                last = x;
            }
            if (first >= 0) spans[y] = {first, last};
        }
        return spans;
    }

    static int area(const Spans& spans) {
        int n = 0;
        for (const auto& [y, s] : spans) n += s.second - s.first + 1;
        return n;
    }

    void clear() { std::fill(FrameBuffer, FrameBuffer + 64000, 0); }
};

// Rows 20..30 of the right triangle with its corner at (20, 20).
Spans rightTriangle() {
    Spans s;
    for (int y = 20; y <= 30; ++y) s[y] = {20, 30 - (y - 20)};
    return s;
}

}  // namespace

TEST_F(TriangleFillTest, ClockwiseIsDrawnCounterClockwiseIsNot) {
    const Spans drawn = fill({{{20, 20}, {30, 20}, {20, 30}}});
    EXPECT_EQ(drawn, rightTriangle());
    EXPECT_EQ(area(drawn), 66);
    // Every starting corner gives the same picture; the flat top is sorted left to right.
    clear();
    EXPECT_EQ(fill({{{30, 20}, {20, 30}, {20, 20}}}), rightTriangle());
    clear();
    EXPECT_EQ(fill({{{20, 30}, {20, 20}, {30, 20}}}), rightTriangle());
    clear();
    EXPECT_TRUE(fill({{{20, 20}, {20, 30}, {30, 20}}}).empty());
}

TEST_F(TriangleFillTest, Shapes) {
    struct Case {
        const char* name;
        std::array<std::pair<int, int>, 3> corners;
        Spans expected;
        bool listedRowsOnly;  // expected names the first, the last and a few rows between
    };
    const Case cases[] = {
        {"clipped at the top",
         {{{10, -3}, {30, 2}, {5, 4}}},
         {{1, {7, 26}}, {2, {6, 30}}, {3, {5, 17}}, {4, {5, 5}}},
         false},
        {"flat bottom",
         {{{20, 10}, {30, 20}, {10, 20}}},
         {{10, {20, 20}}, {15, {15, 25}}, {19, {11, 29}}, {20, {10, 30}}},
         true},
        {"middle left",
         {{{20, 10}, {40, 30}, {10, 20}}},
         {{10, {20, 20}}, {19, {11, 29}}, {20, {10, 30}}, {21, {13, 31}}, {25, {25, 35}}, {30, {40, 40}}},
         true},
        {"over row 0", {{{0, 0}, {40, 0}, {0, 10}}}, {{1, {0, 36}}, {5, {0, 20}}, {10, {0, 0}}}, true},
        {"top on row 99", {{{10, 99}, {30, 99}, {10, 120}}}, {{99, {10, 30}}}, false},
        {"top on row 100", {{{10, 100}, {30, 100}, {10, 120}}}, {}, false},
        {"wholly above", {{{10, -30}, {30, -30}, {10, -10}}}, {}, false},
        {"collinear", {{{10, 10}, {20, 20}, {30, 30}}}, {}, false},
        {"no height", {{{10, 10}, {20, 10}, {30, 10}}}, {}, false},
        {"left of the image", {{{-30, 10}, {-1, 10}, {-30, 40}}}, {}, false},
        {"right of the image", {{{160, 10}, {170, 10}, {160, 20}}}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        const Spans drawn = fill(c.corners);
        if (!c.listedRowsOnly) {
            EXPECT_EQ(drawn, c.expected);
            continue;
        }
        ASSERT_FALSE(drawn.empty());
        EXPECT_EQ(drawn.begin()->first, c.expected.begin()->first);
        EXPECT_EQ(drawn.rbegin()->first, c.expected.rbegin()->first);
        EXPECT_EQ(static_cast<int>(drawn.size()), c.expected.rbegin()->first - c.expected.begin()->first + 1);
        for (const auto& [y, s] : c.expected) EXPECT_EQ(drawn.at(y), s) << "row " << y;
    }
}

TEST_F(TriangleFillTest, RowsAreClippedAtTheBorders) {
    Spans left, right;
    for (int y = 10; y <= 30; ++y) left[y] = {0, 30 - y};
    EXPECT_EQ(fill({{{-10, 10}, {20, 10}, {-10, 40}}}), left);
    clear();
    for (int y = 10; y <= 40; ++y) right[y] = {140, std::min(159, 170 - (y - 10))};
    EXPECT_EQ(fill({{{140, 10}, {170, 10}, {140, 40}}}), right);
}

// The orientation products keep only their low 16 bits: a front face whose
// product passes 32767 is lost, while the same shape at half the width is drawn.
TEST_F(TriangleFillTest, OrientationProductsWrapAt16Bits) {
    EXPECT_TRUE(fill({{{0, 99}, {1, -101}, {200, 99}}}).empty());
    clear();
    const Spans half = fill({{{0, 99}, {1, -101}, {100, 99}}});
    ASSERT_FALSE(half.empty());
    EXPECT_EQ(half.begin()->first, 1);
    EXPECT_EQ(half.rbegin()->first, 99);
}

TEST_F(TriangleFillTest, LayersAndPhase) {
    struct Case {
        uint8_t layer;
        uint8_t shade;
        uint8_t before, after;
    };
    const Case cases[] = {
        {0, 31, 0x55, 0x5F}, {1, 31, 0x55, 0xF5}, {2, 31, 0x55, 0xFF}, {2, 8, 0x3C, 0x6B}, {2, 0, 0x3C, 0x2B},
    };
    for (int i = 0; i < 3; ++i) setScreen(i, std::array{20, 30, 20}[i], std::array{20, 20, 30}[i]);
    setFace(0, 0, 1, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "layer " << int(c.layer) << " shade " << int(c.shade));
        for (uint16_t phase : kPhaseOffsets) fillPhase(phase, c.before);
        fillTriangle(0, c.shade, kPhaseOffsets[1], c.layer);
        EXPECT_EQ(pixel(kPhaseOffsets[1], 20, 20), c.after);
        EXPECT_EQ(pixel(kPhaseOffsets[1], 20, 30), c.after);
        EXPECT_EQ(pixel(kPhaseOffsets[1], 21, 30), c.before);
        EXPECT_EQ(pixel(kPhaseOffsets[1], 20, 19), c.before);
        for (uint16_t phase : {kPhaseOffsets[0], kPhaseOffsets[2], kPhaseOffsets[3]})
            EXPECT_EQ(pixel(phase, 20, 20), c.before);
    }
}

// A triangle over the whole image and beyond it on every side stays inside
// the phase (the fixture's guards catch a write outside the buffer).
TEST_F(TriangleFillTest, CoverBeyondEveryBorder) {
    const Spans drawn = fill({{{-40, -40}, {160, 20}, {-30, 120}}}, kPhaseOffsets[1]);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.begin()->first, 1);
    EXPECT_EQ(drawn.rbegin()->first, 99);
}

// The shuffled rows against the table's, for random triangles (many of them
// reaching the bottom-right corner, where the phase at 321 ends on the
// buffer's last byte), layers and shades over a random buffer, in every
// phase: the same bytes everywhere, the other phases' included.
TEST_F(TriangleFillTest, FastRowsGiveTheTablesBytes) {
    std::mt19937 random(7);
    std::vector<uint8_t> start(64000);
    for (uint8_t& b : start) b = static_cast<uint8_t>(random());
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE(trial);
        const bool corner = trial % 3 == 0;
        for (int i = 0; i < 3; ++i) {
            const int x = corner ? 120 + static_cast<int>(random() % 60) : static_cast<int>(random() % 220) - 30;
            const int y = corner ? 70 + static_cast<int>(random() % 50) : static_cast<int>(random() % 140) - 20;
            setScreen(i, x, y);
        }
        setFace(0, 0, 1, 2);
        const uint16_t phase = kPhaseOffsets[trial % 4];
        const auto layer = static_cast<uint8_t>(random() % 3);
        const auto shade = static_cast<uint8_t>(random() % 32);
        std::vector<uint8_t> results[2];
        for (int fast = 0; fast < 2; ++fast) {
            std::copy(start.begin(), start.end(), FrameBuffer);
            cpuFastPathsAllowed() = fast == 1;
            fillTriangle(0, shade, phase, layer);  // either way round: one of them is a front face
            setFace(0, 0, 2, 1);
            fillTriangle(0, shade, phase, layer);
            setFace(0, 0, 1, 2);
            results[fast].assign(FrameBuffer, FrameBuffer + 64000);
        }
        cpuFastPathsAllowed() = true;
        ASSERT_EQ(results[1], results[0]);
    }
}
