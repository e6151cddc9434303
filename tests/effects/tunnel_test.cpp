#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "effect_fixture.h"
#include "effects/tunnel.h"
#include "platform/cpu.h"
#include "tables/polarmaps.h"

namespace {

class TunnelTest : public EffectTest {
protected:
    // A wall texture whose texel (row + 3 * column) & 15 tells neighbouring
    // rows and columns apart.
    static void patternedWall() {
        for (int row = 0; row < 128; ++row)
            for (int column = 0; column < 128; ++column)
                heightMap[row * 128 + column] = static_cast<uint8_t>(((row + 3 * column) & 15) << 4);
    }
};

TEST_F(TunnelTest, ViewSetUp) {
    struct Case {
        int16_t t;
        int pitch, yaw;
        std::array<int, 3> corner, start, columnStep, rowStep;
    };
    const Case cases[] = {
        {0, 64, 0, {-3072, -5189, 4500}, {-3840, -4568, 4757}, {48, 0, 0}, {0, 44, 18}},
        {256, 992, 512, {3072, -1814, -6624}, {3840, -1155, -6493}, {-48, 0, -1}, {0, 47, 9}},  // looking back
        {-100, 43, 824, {-5865, -4568, -1164}, {-6288, -3919, -1828}, {16, 0, 45}, {-12, 46, 4}},
        {300, 974, 600, {-852, -1072, -7398}, {-89, -432, -7618}, {-42, 0, 24}, {7, 45, 12}},
        {1000, 1003, 976, {-4822, -2257, 5315}, {-5532, -1590, 5010}, {45, 0, 13}, {1, 47, -6}},
        {-32768, 991, 0, {-3072, -1773, 6636}, {-3840, -1115, 6501}, {48, 0, 0}, {0, 47, -10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "t " << c.t);
        const TunnelView view = tunnelView(c.t);
        EXPECT_EQ(view.pitch, c.pitch);
        EXPECT_EQ(view.yaw, c.yaw);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(view.corner[i], c.corner[i]) << i;
            EXPECT_EQ(view.start[i], c.start[i]) << i;
            EXPECT_EQ(view.columnStep[i], c.columnStep[i]) << i;
            EXPECT_EQ(view.rowStep[i], c.rowStep[i]) << i;
        }
    }
}

TEST_F(TunnelTest, TexelOfARay) {
    patternedWall();
    struct Case {
        int x, y, z, t;
        int texel;
    };
    const Case cases[] = {
        {-10, -10, 3000, 0, 0},         // u = v = -1 folds onto (0, 0): distance 0
        {0, 0, 3000, 0, 0},             // on the axis
        {300, 10, 3000, 0, 0},          // distance 4: still the far end
        {-10, -330, 5000, 0, 14},       // distance 5; angle 256 wraps to texture column 0
        {10, 1610, 3250, 0, 7},         // w = 25 at distance 25: depth 7, not 8
        {10, 1610, 3250, 10, 1},        // the wall scrolls with t
        {200, -300, 2000, 5, 4},        // u >= 0, v < 0: angle q
        {-250, -300, 2000, 5, 6},       // u < 0, v < 0: 256 - q
        {200, 260, -3000, 5, 8},        // u >= 0, v >= 0: 128 - q; backward ray, negative depth
        {-250, 260, -3000, -32768, 1},  // u < 0, v >= 0: 128 + q
        {-7000, 2000, -7800, 77, 7},
        {640, -7000, 7800, -1, 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tunnelTexel(static_cast<int16_t>(c.x), static_cast<int16_t>(c.y), static_cast<int16_t>(c.z),
                              static_cast<int16_t>(c.t)),
                  c.texel)
            << c.x << "," << c.y << "," << c.z << " t " << c.t;
    }
}

// Over a whole period of pitch and yaw no ray component leaves +-7822 and no
// folded distance reaches past the reciprocal table, so the 16-bit sums
// never wrap.
TEST_F(TunnelTest, RaysStayInsideTheirRangesForEveryView) {
    int largest = 0, farthest = 0;
    for (int t = 0; t < 1536; ++t) {
        const TunnelView view = tunnelView(static_cast<int16_t>(t));
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 160; ++x) {
                int ray[3];
                for (int i = 0; i < 3; ++i) {
                    ray[i] = view.start[i] + y * view.rowStep[i] + x * view.columnStep[i];
                    largest = std::max(largest, std::abs(ray[i]));
                }
                const int u = (ray[0] + 16384) / 64 - 256, v = (ray[1] + 16384) / 64 - 256;
                const int au = u >= 0 ? u : -u - 1, av = v >= 0 ? v : -v - 1;
                farthest = std::max<int>(farthest, distanceMap[av * 256 + au]);
            }
    }
    EXPECT_LE(largest, 7822);
    EXPECT_LE(farthest, 122);
}

// The whole phase: the smear's low layer with each pixel's texel mixed into
// the high layer, rays stepped row by row and column by column.
TEST_F(TunnelTest, FrameMatchesTheRays) {
    for (const int16_t t : {0, 123, -700, 40, 333}) {
        SCOPED_TRACE(testing::Message() << "t " << t);
        frameCounter = static_cast<uint8_t>(t & 3);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 160; ++x)
                pixel(previousPhaseOffset(), x, y) = static_cast<uint8_t>((x * 7 + y * 13) & 0xFF);
        const std::vector<uint8_t> previous = phaseImage(previousPhaseOffset());
        const uint8_t noiseBefore = noiseIndex;
        smear(1);
        std::vector<uint8_t> expected = phaseImage(currentPhaseOffset());

        const TunnelView view = tunnelView(t);
        int farEnd = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 160; ++x) {
                ASSERT_EQ(expected[y * 160 + x] >> 4, 0);
                int16_t ray[3];
                for (int i = 0; i < 3; ++i)
                    ray[i] = static_cast<int16_t>(view.start[i] + y * view.rowStep[i] + x * view.columnStep[i]);
                const uint8_t texel = tunnelTexel(ray[0], ray[1], ray[2], t);
                if (texel == 0) ++farEnd;
                uint8_t& p = expected[y * 160 + x];
                p = MixTables[1][p][texel];
            }
        EXPECT_LT(farEnd, 16000 / 4);

        // Again from the same start, through the tunnel itself.
        setPhaseImage(previousPhaseOffset(), previous);
        noiseIndex = noiseBefore;
        drawTunnel(t);
        EXPECT_EQ(phaseImage(currentPhaseOffset()), expected);
    }
}

// Eight pixels at a time against the plain loop, for the show's views at
// random times and for random views (rays wrapping at 16 bits, looking far
// off the axis), over random pictures.
TEST_F(TunnelTest, EightAtATimeGivesThePlainLoopsBytes) {
    std::mt19937 random(26);
    for (int trial = 0; trial < 96; ++trial) {
        const auto t = static_cast<int16_t>(random());
        SCOPED_TRACE(testing::Message() << "trial " << trial << " t " << t);
        TunnelView view = tunnelView(t);
        if (trial % 2 == 1)
            for (int i = 0; i < 3; ++i) {
                view.start[i] = static_cast<int16_t>(random());
                view.columnStep[i] = static_cast<int16_t>(static_cast<int>(random() % 1025) - 512);
                view.rowStep[i] = static_cast<int16_t>(random());
            }
        frameCounter = static_cast<uint8_t>(random());
        std::vector<uint8_t> picture(16000);
        for (uint8_t& b : picture) b = static_cast<uint8_t>(random());
        std::vector<uint8_t> result[2];
        for (int fast = 0; fast < 2; ++fast) {
            setPhaseImage(currentPhaseOffset(), picture);
            cpuFastPathsAllowed() = fast == 1;
            drawTunnelRays(view, t);
            cpuFastPathsAllowed() = true;
            result[fast] = phaseImage(currentPhaseOffset());
        }
        ASSERT_EQ(result[1], result[0]);
    }
}

}  // namespace
