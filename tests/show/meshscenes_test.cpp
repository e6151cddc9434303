// The show's mesh scenes: each one's pose over time, the figure's bending and
// the lights drawn under each object.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/lights.h"
#include "effects/starfield.h"
#include "objects/object_fixture.h"
#include "show/meshscenes.h"

namespace {

class MeshSceneTest : public ObjectTest {
protected:
    // The background of mesh scene id at scene time t, on row 0, as the
    // renderer draws it: from the pose at t and the mesh's own time.
    static void drawBackground(uint8_t id, int16_t t) {
        const ObjectLook& look = kMeshScenes[id].look;
        look.background(look.pose(t), static_cast<int16_t>(t + look.ownTimeShift), 0);
    }
};

}  // namespace

TEST_F(MeshSceneTest, Poses) {
    struct Case {
        uint8_t id;
        int16_t t;
        int roll, yaw, pitch, offsetY, offsetZ, layer, lightX, lightY, lightZ;
    };
    const Case cases[] = {
        {0, 100, 100, 50, 0, 0, 0, 0, 0, 0, 64},
        {1, 100, 0, 50, 100, 0, 0, 0, 0, 0, 64},
        {2, 100, 150, 412, 469, -32, 0, 2, 0, 0, 64},
        {3, 100, 0, 412, 0, 0, 29, 2, 21, 59, 32},
        {4, 100, 0, 306, 333, 0, 59, 2, 21, 59, 32},
        {2, 0, 0, 0, 449, 0, 0, 2, 0, 0, 64},
        {2, -1, 510, 1, 449, -2, 0, 2, 0, 0, 64},    // 2t / 3 truncates toward zero
        {2, -200, 212, 200, 3, -55, 0, 2, 0, 0, 64},
        {2, 20000, 304, 480, 44, 58, 0, 2, 0, 0, 64},  // 3t wraps at 16 bits
        {4, 32500, 0, 122, 5, 0, 9, 2, cosTable[32500 & 511], sinTable[32500 & 511], 32},  // t + 512 wraps
        {4, -600, 0, 468, 171, 0, -55, 2, cosTable[-600 & 511], sinTable[-600 & 511], 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mesh " << int(c.id) << " t " << c.t);
        const ObjectPose p = kMeshScenes[c.id].look.pose(c.t);
        EXPECT_EQ(p.rollAngle, c.roll);
        EXPECT_EQ(p.yawAngle, c.yaw);
        EXPECT_EQ(p.pitchAngle, c.pitch);
        EXPECT_EQ(p.offsetY, c.offsetY);
        EXPECT_EQ(p.offsetZ, c.offsetZ);
        EXPECT_EQ(p.fillLayer, c.layer);
        EXPECT_EQ(p.lightX, c.lightX);
        EXPECT_EQ(p.lightY, c.lightY);
        EXPECT_EQ(p.lightZ, c.lightZ);
        EXPECT_EQ(p.lightScale, 1);
    }
}

TEST_F(MeshSceneTest, FigureDeformation) {
    struct Case {
        int x, y, z;
        int16_t t;
        int wantY, wantZ;
    };
    const Case cases[] = {
        {64, 28, 0, 512, 28, 42},     {64, 28, 0, 612, 28, -33},    {-64, 28, 0, 512, 28, 42},
        {20, 28, 3, 512, 28, 3},      {21, 28, 3, 612, 28, 3},      // |x| = 20 is still the body
        {7, -16, 2, 512, -16, 2},     {7, -17, 2, 512, -17, 2},     // y = -16 is still the hip
        {-7, -60, 3, 512, -63, -39},  {7, -60, 3, 512, -57, 45},    // the legs kick in opposite phase
        {-7, -60, 3, 612, -57, 38},   {7, -60, 3, 612, -63, -32},
        {-30, -40, -5, 512, -40, -18}, {-30, -40, -5, 612, -43, 18},  // arm bend, then the leg on top
    };
    for (const Case& c : cases) {
        int16_t x = static_cast<int16_t>(c.x), y = static_cast<int16_t>(c.y), z = static_cast<int16_t>(c.z);
        deformFigure(x, y, z, c.t);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.wantY) << c.x << "," << c.y << "," << c.z << " t " << c.t;
        EXPECT_EQ(z, c.wantZ) << c.x << "," << c.y << "," << c.z << " t " << c.t;
    }
}

// The jet's trail at t = 0: only the first light lies in the image.
TEST_F(MeshSceneTest, JetTrailAtTimeZero) {
    drawBackground(kMeshJet, 0);
    const std::vector<uint8_t> trail = phaseImage(0);
    std::fill(FrameBuffer, FrameBuffer + 64000, 0);
    drawLightSprite(80, 16, 24, 48);
    EXPECT_EQ(trail, phaseImage(0));
    EXPECT_NE(pixel(0, 80, 16), 0);
}

TEST_F(MeshSceneTest, CraftBeaconsAreDarkAtTimeZero) {
    drawBackground(kMeshCraft, 0);
    EXPECT_EQ(phaseImage(0), std::vector<uint8_t>(16000, 0));
    // Later some blink, each with its flare.
    drawBackground(kMeshCraft, 20);
    EXPECT_NE(phaseImage(0), std::vector<uint8_t>(16000, 0));
}

// The ring's light at t = 0 stands at (95, 65); on row 0 its glow is gone and
// the flare's ghosts only lower what they cover.
TEST_F(MeshSceneTest, RingLightOnRowZero) {
    fillPhase(0, 0x33);
    drawBackground(kMeshRing, 0);
    const std::vector<uint8_t> drawn = phaseImage(0);
    fillPhase(0, 0x33);
    drawApproachingStars(0, 100);
    drawLightSprite(95, 65, 8, 16);
    drawLensFlare(63, 63, 0);
    EXPECT_EQ(drawn, phaseImage(0));
    EXPECT_EQ(drawn[65 * 160 + 95], MixTables[2][0x33][16]);
}

// The figure's particles at t = 0 drift by (-255, -1).
TEST_F(MeshSceneTest, FigureParticleDriftAtTimeZero) {
    drawBackground(kMeshFigure, 0);
    const std::vector<uint8_t> drawn = phaseImage(0);
    std::fill(FrameBuffer, FrameBuffer + 64000, 0);
    int shown = 0;
    for (const Star& s : stars) {
        const int px = (s.x - 255) & 255, pz = ((s.z + 1) & 255) - 30;
        const int column = (px - 128) * 64 / (pz + 32) + 80, row = s.y * 64 / (pz + 32) + 50;
        const int level = std::min(31, (255 - pz) >> 3);
        if (column < 0 || column >= 160 || row < 0 || row >= 100) continue;
        drawLightSprite(static_cast<int16_t>(column), static_cast<int16_t>(row), static_cast<uint8_t>((level + 3) >> 2),
                        static_cast<uint8_t>(level));
        ++shown;
    }
    EXPECT_GT(shown, 10);
    EXPECT_EQ(drawn, phaseImage(0));
}
