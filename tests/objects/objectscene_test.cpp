// The object renderer: projection, face lighting, the song-row pulse,
// smoothing and vertex dots, with the looks of the show's mesh scenes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "object_fixture.h"
#include "objects/trianglefill.h"
#include "platform/cpu.h"
#include "show/meshscenes.h"

namespace {

class ObjectSceneTest : public ObjectTest {
protected:
    // A mesh of the given vertices and no faces, shown as mesh id.
    static void customMesh(uint8_t id, int16_t count) {
        meshId = id;
        vertexCount = count;
        faceCount = 0;
    }

    // One frame of the current mesh with the look of the show's mesh id.
    static void draw(int16_t t, int16_t row) { drawObjectScene(kMeshScenes[meshId].look, t, row); }

    static std::pair<int, int> screenOf(int i) { return {vertices[i].screenX, vertices[i].screenY}; }

    static void setRotated(int i, int x, int y, int z) {
        vertices[i].rotX = x;
        vertices[i].rotY = y;
        vertices[i].rotZ = z;
    }
};

}  // namespace

TEST_F(ObjectSceneTest, RingVertexProjection) {
    useMesh(0);
    draw(0, 0);
    EXPECT_EQ(vertices[0].rotX, 0);
    EXPECT_EQ(vertices[0].rotY, 47);
    EXPECT_EQ(vertices[0].rotZ, 31);
    EXPECT_EQ(vertices[0].screenX, 80);
    EXPECT_EQ(vertices[0].screenY, 61);
    draw(1, 0);
    EXPECT_EQ(vertices[0].rotZ, 30);
    EXPECT_EQ(vertices[0].screenY, 60);
}

// Vertices behind the eye keep the position they had; the craft has its own eye.
TEST_F(ObjectSceneTest, ProjectionAndItsGuards) {
    customMesh(0, 3);
    setModel(0, 10, -127, -5);
    setModel(1, 10, -128, 5);
    setScreen(1, 7, 8);
    setModel(2, -50, 72, 20);
    draw(0, 0);
    EXPECT_EQ(screenOf(0), std::make_pair(720, -270));
    EXPECT_EQ(vertices[1].rotY, -128);
    EXPECT_EQ(screenOf(1), std::make_pair(7, 8));
    EXPECT_EQ(screenOf(2), std::make_pair(64, 56));

    customMesh(3, 3);
    setModel(0, 10, 0, 0);
    setModel(1, 10, -66, 5);  // the divisor would be 0
    setScreen(1, 7, 8);
    setModel(2, -20, -64, 40);
    draw(0, 0);
    EXPECT_EQ(screenOf(0), std::make_pair(89, 31));
    EXPECT_EQ(screenOf(1), std::make_pair(7, 8));
    EXPECT_EQ(screenOf(2), std::make_pair(-560, 2304));
}

TEST_F(ObjectSceneTest, FaceLight) {
    struct Case {
        const char* name;
        std::array<int, 9> corners;  // P, Q, R
        int16_t lightX, lightY, lightZ;
        int8_t scale;
        int16_t expected;
    };
    const Case cases[] = {
        {"facing up", {0, 0, 0, 0, 10, 0, 10, 0, 0}, 0, 0, 64, 1, 768},
        {"facing up, a hundred across", {0, 0, 0, 0, 100, 0, 100, 0, 0}, 0, 0, 64, 1, 768},
        {"facing down", {0, 0, 0, 10, 0, 0, 0, 10, 0}, 0, 0, 64, 1, 256},
        {"edge-on", {0, 0, 0, 10, 0, 0, 0, 0, 10}, 0, 0, 64, 1, 512},
        {"no area", {5, 5, 5, 5, 5, 5, 5, 5, 5}, 0, 0, 64, 1, 512},
        {"too small to divide", {0, 0, 0, 0, 1, 0, 1, 0, 0}, 0, 0, 64, 1, 576},
        {"limited above", {0, 0, 0, 0, 10, 0, 10, 0, 0}, 0, 0, 64, 4, 1023},
        {"limited below", {0, 0, 0, 10, 0, 0, 0, 10, 0}, 0, 0, 64, 4, 0},
        {"side light", {0, 0, 0, 0, 0, 10, 0, 10, 0}, 63, 0, 32, 1, 764},
    };
    setFace(0, 0, 1, 2);
    for (const Case& c : cases) {
        for (int i = 0; i < 3; ++i) setRotated(i, c.corners[3 * i], c.corners[3 * i + 1], c.corners[3 * i + 2]);
        EXPECT_EQ(faceLight(0, c.lightX, c.lightY, c.lightZ, c.scale), c.expected) << c.name;
    }
}

TEST_F(ObjectSceneTest, NearPlane) {
    customMesh(0, 3);
    faceCount = 1;
    setModel(0, 0, 10, 0);
    setModel(1, 0, 10, 10);
    setModel(2, 10, -120, 0);
    setFace(0, 0, 1, 2, 7);
    draw(0, 32);
    EXPECT_EQ(faces[0].shade, kNoShade);
    setModel(2, 10, -119, 0);
    draw(0, 32);
    EXPECT_NE(faces[0].shade, kNoShade);
}

// Levels move one step per frame toward the target and are drawn with the
// level just reached; a face back from the near plane takes its target at once.
TEST_F(ObjectSceneTest, SmoothingSteps) {
    customMesh(3, 3);  // the craft: no pulse, light (63, 0, 32) at t = 0
    faceCount = 1;
    setModel(0, 0, 0, 0);
    setModel(1, -6, 6, 5);
    setModel(2, -6, -3, -5);
    setFace(0, 0, 1, 2, 10);
    for (int expected : {11, 12, 13, 14, 14}) {
        std::fill(FrameBuffer, FrameBuffer + 64000, 0);
        draw(0, 0);
        EXPECT_EQ(faces[0].shade, expected);
        EXPECT_EQ(current(vertices[2].screenX, vertices[2].screenY), MixTables[2][0][expected]);
    }
    faces[0].shade = 20;
    draw(0, 0);
    EXPECT_EQ(faces[0].shade, 19);
    faces[0].shade = kNoShade;
    draw(0, 0);
    EXPECT_EQ(faces[0].shade, 14);
}

// The targets breathe with the song row: (64 - table) / 128 of the light's level.
TEST_F(ObjectSceneTest, RowPulse) {
    struct Case {
        uint8_t id;
        int16_t row;
        int factor;  // 0: no pulse
    };
    const Case cases[] = {
        {0, 0, 1}, {0, 32, 126}, {1, 16, 64}, {1, 32, 126}, {2, 16, 2}, {2, 48, 126}, {2, 0, 64}, {3, 0, 0}, {4, 32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mesh " << int(c.id) << " row " << c.row);
        useMesh(c.id);
        for (int f = 0; f < faceCount; ++f) faces[f].shade = kNoShade;
        draw(40, c.row);
        const ObjectPose& p = objectPose;
        int changed = 0;
        for (int f = 0; f < faceCount; ++f) {
            if (faces[f].shade == kNoShade) continue;
            const int level = faceLight(static_cast<int16_t>(f), p.lightX, p.lightY, p.lightZ, 1) >> 5;
            const int target = c.factor ? (c.factor * level) >> 7 : level;
            EXPECT_EQ(faces[f].shade, target) << "face " << f;
            changed += level != target;
        }
        if (c.factor != 0 && c.factor != 126) {
            EXPECT_GT(changed, 0);
        }
    }
}

// The face levels carry over from mesh to mesh in the show's order.
TEST_F(ObjectSceneTest, LevelsCarryFromMeshToMesh) {
    for (int f = 0; f < 384; ++f) faces[f] = {};
    const uint8_t order[] = {0, 1, 2, 3};
    for (uint8_t id : order) {
        useMesh(id);
        for (int16_t t = 0; t < 40; ++t) {
            if (id == 1) animateDiscMesh(t);
            draw(t, 32);
        }
    }
    const std::vector<Face> craft(faces, faces + 384);
    useMesh(4);
    for (int f = 0; f < 266; ++f) EXPECT_EQ(faces[f].shade, f < 216 ? craft[f].shade : 0) << f;
    int lit = 0;
    for (int f = 0; f < 216; ++f) lit += craft[f].shade != 0;
    EXPECT_GT(lit, 100);
    draw(0, 0);
    for (int f = 216; f < 266; ++f) EXPECT_LE(faces[f].shade, 1) << f;
}

TEST_F(ObjectSceneTest, VertexDots) {
    customMesh(0, 6);
    setScreen(0, 10, 0);
    setScreen(1, 11, -1);   // above the image
    setScreen(2, 12, 100);  // below it
    setScreen(3, 160, 50);  // right of it
    setScreen(4, 14, 99);
    setScreen(5, 10, 0);  // on vertex 0's byte: the last one wins
    fillPhase(currentPhaseOffset(), 0x35);
    frameCounter = 1;
    fillPhase(currentPhaseOffset(), 0x35);
    drawVertexDots(7);
    EXPECT_EQ(current(10, 0), 13 * 17);
    EXPECT_EQ(current(14, 99), 13 * 17);
    int touched = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 160; ++x) touched += current(x, y) != 0x35;
    EXPECT_EQ(touched, 2);
    EXPECT_EQ(pixel(kPhaseOffsets[0], 10, 0), 0x35);
}

// A whole frame of every mesh stays inside its phase, and the stored meshes
// cover a fair part of the image.
TEST_F(ObjectSceneTest, FramesOfEveryMesh) {
    for (uint8_t id = 0; id < 5; ++id) {
        SCOPED_TRACE(testing::Message() << "mesh " << int(id));
        useMesh(id);
        for (int16_t t = 0; t < 600; t = static_cast<int16_t>(t + 37)) {
            frameCounter = static_cast<uint8_t>(t);
            if (id == 1) animateDiscMesh(t);
            draw(t, static_cast<int16_t>(t & 63));
        }
        EXPECT_NE(phaseImage(currentPhaseOffset()), std::vector<uint8_t>(16000, 0));
    }
}

// The lights of many faces at once against faceLight one face at a time:
// random corners, small (as the meshes have them) and up to 2^30 (their
// differences still fit 32 bits; the products and the sum of squares wrap, a wrapped sum has no root, a
// quotient lands on either side of a whole number), random lights and
// scales, and face counts that leave a tail of fewer than 8.
TEST_F(ObjectSceneTest, FaceLightsOfManyFacesAreFaceLightsOfEach) {
    std::mt19937 random(384);
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        const bool wide = trial % 3 == 0;
        for (int i = 0; i < 256; ++i) {
            const auto value = [&] {
                return wide ? static_cast<int32_t>(random() >> 1) - (1 << 30)
                            : static_cast<int32_t>(random() % 401) - 200;
            };
            setRotated(i, value(), value(), value());
        }
        const int count = 300 + static_cast<int>(random() % 84);
        for (int f = 0; f < count; ++f)
            setFace(f, static_cast<int>(random() % 256), static_cast<int>(random() % 256),
                    static_cast<int>(random() % 256));
        const auto lightX = static_cast<int16_t>(random()), lightY = static_cast<int16_t>(random() % 129 - 64),
                   lightZ = static_cast<int16_t>(random() % 129 - 64);
        const auto scale = static_cast<int8_t>(random());
        std::vector<int16_t> lights(static_cast<size_t>(count));
        faceLights(0, static_cast<int16_t>(count), lightX, lightY, lightZ, scale, lights.data());
        for (int f = 0; f < count; ++f)
            ASSERT_EQ(lights[f], faceLight(static_cast<int16_t>(f), lightX, lightY, lightZ, scale)) << "face " << f;
    }
}
