#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "effects/starfield.h"
#include "objects/mesh.h"
#include "show/program.h"
#include "show/scenes.h"
#include "support/startup_blocks.h"
#include "tables/mathtables.h"
#include "video/framebuffer.h"
#include "video/palette.h"

namespace {

struct SceneScriptTest : testing::Test {
    void SetUp() override {
        useStartupBlocks();
        meshId = kMeshNone;
        frameCounter = 1;
    }
    // One frame of scene k at song position pos in a scene that began at start.
    static void frame(uint8_t k, int16_t pos, int16_t start, int16_t row = 0, int16_t t = 0) {
        ++frameCounter;
        runScene(k, t, pos, row, start);
    }
};

// A scene prepares its mesh on its first frame and again when it comes back
// after another scene replaced it; the ring and the disc set their counts on
// every frame.
TEST_F(SceneScriptTest, MeshesAreBuiltOnFirstUseAndAgainAfterAnother) {
    struct Step {
        uint8_t scene;
        int16_t pos;
        uint8_t meshId;
        int16_t vertexCount;
        int16_t faceCount;
    };
    const Step steps[] = {
        {0, 1, 127, 0, 0},    {3, 5, 0, 96, 192},    {2, 9, 0, 96, 192},     {1, 13, 1, 98, 192},
        {4, 17, 2, 51, 75},   {5, 21, 3, 110, 216},  {6, 25, 4, 158, 266},   {3, 5, 0, 96, 192},
        {4, 17, 2, 51, 75},
    };
    vertexCount = 0;
    faceCount = 0;
    for (const Step& s : steps) {
        frame(s.scene, s.pos, s.pos);
        EXPECT_EQ(meshId, s.meshId) << "scene " << int(s.scene);
        EXPECT_EQ(vertexCount, s.vertexCount) << "scene " << int(s.scene);
        EXPECT_EQ(faceCount, s.faceCount) << "scene " << int(s.scene);
    }
}

// The disc's faces are built once, its vertices on every frame, the first
// frame included.
TEST_F(SceneScriptTest, DiscMovesItsVerticesOnEveryFrame) {
    frame(1, 13, 13, 0, 0);
    std::vector<Vertex> first(vertices, vertices + 98);
    frame(1, 13, 13, 0, 40);
    int moved = 0;
    for (int i = 0; i < 98; ++i)
        moved += first[i].modelX != vertices[i].modelX || first[i].modelY != vertices[i].modelY ||
                 first[i].modelZ != vertices[i].modelZ;
    EXPECT_GT(moved, 0);
    animateDiscMesh(0);
    for (int i = 0; i < 98; ++i) {
        ASSERT_EQ(first[i].modelX, vertices[i].modelX) << i;
        ASSERT_EQ(first[i].modelZ, vertices[i].modelZ) << i;
    }
}

// At row 0 the logos' strength is 0: the first frame of the scene's second
// order looks as the stars alone would.
TEST_F(SceneScriptTest, LogosAddNothingAtRowZero) {
    std::memset(FrameBuffer, 0, 64000);
    const uint8_t savedNoise = noiseIndex;
    const uint8_t savedCounter = frameCounter;
    frame(0, 2, 1, 0, 500);
    std::vector<uint8_t> withLogo(FrameBuffer, FrameBuffer + 64000);
    std::memset(FrameBuffer, 0, 64000);
    noiseIndex = savedNoise;
    frameCounter = savedCounter;
    ++frameCounter;
    drawIntroStars(500, 1);
    EXPECT_EQ(0, std::memcmp(withLogo.data(), FrameBuffer, 64000));
}

}  // namespace
