// Runs the screen effects frame after frame the way the scenes combine them,
// through all four phases, and checks that the pictures stay inside the frame
// buffer and keep moving. With HOLVANDRIK_FRAME_DIR set it also writes a few
// of the frames there as PNG pictures through the scene's palette, to look at.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "effect_fixture.h"
#include "effects/landscape.h"
#include "effects/smear.h"
#include "effects/starfield.h"
#include "effects/tunnel.h"
#include "objects/mesh.h"
#include "objects/objectscene.h"
#include "record/png.h"
#include "show/meshscenes.h"
#include "video/palette.h"

namespace {

class SceneFramesTest : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        savedMesh = meshId;
        savedVertexCount = vertexCount;
        savedFaceCount = faceCount;
        savedVertices.assign(vertices, vertices + 256);
        savedFaces.assign(faces, faces + 384);
        buildPalettes();
    }

    void TearDown() override {
        meshId = savedMesh;
        vertexCount = savedVertexCount;
        faceCount = savedFaceCount;
        std::copy(savedVertices.begin(), savedVertices.end(), vertices);
        std::copy(savedFaces.begin(), savedFaces.end(), faces);
        EffectTest::TearDown();
    }

    // The frame as the display shows it with the palette blend at `level`.
    static void writePicture(const std::string& path, int level) {
        const int w = level & 63;
        const uint8_t* lower = PaletteBank + (level >> 6) * 768;
        const uint8_t* upper = lower + 768;
        uint8_t rgb[768];
        for (int n = 0; n < 768; ++n) {
            const int v = (lower[n] * (64 - w) + upper[n] * w) >> 6;
            rgb[n] = static_cast<uint8_t>((v << 2) | (v >> 4));
        }
        const std::vector<uint8_t> png = encodeIndexedPng(FrameBuffer, 320, 200, 2, 2, rgb);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr) << path;
        EXPECT_EQ(std::fwrite(png.data(), 1, png.size(), file), png.size());
        std::fclose(file);
    }

    uint8_t savedMesh = 0;
    int16_t savedVertexCount = 0, savedFaceCount = 0;
    std::vector<Vertex> savedVertices;
    std::vector<Face> savedFaces;
};

TEST_F(SceneFramesTest, ScenesRunFrameAfterFrame) {
    struct Scene {
        int number;
        int paletteLevel;  // where the show's cross-fades stand in the scene
        uint8_t startByte;  // what the buffer holds when the scene begins
    };
    const Scene scenes[] = {{0, 0, 245}, {2, 63, 0}, {4, 63, 0}, {5, 127, 0}};
    const int pictureTimes[] = {40, 130, 260, 400};
    const char* directory = std::getenv("HOLVANDRIK_FRAME_DIR");

    for (const Scene& scene : scenes) {
        SCOPED_TRACE(testing::Message() << "scene " << scene.number);
        std::fill(FrameBuffer, FrameBuffer + 64000, scene.startByte);
        std::vector<uint8_t> earlier;
        for (int t = 0; t <= pictureTimes[3]; ++t) {
            ++frameCounter;
            const auto time = static_cast<int16_t>(t);
            switch (scene.number) {
                case 0:
                    drawIntroStars(time, 3);
                    break;
                case 2:
                    smear(1);
                    drawLandscape(time, depthTable, 0);
                    break;
                case 4:
                    useMeshScene(kMeshScenes[kMeshJet], time);
                    drawTunnel(time);
                    drawObjectScene(kMeshScenes[kMeshJet].look, time, static_cast<int16_t>(t & 63));
                    break;
                default:
                    smear(1);
                    drawLandscape(time, depthTable, 1);
                    break;
            }
            if (t == pictureTimes[2]) earlier.assign(FrameBuffer, FrameBuffer + 64000);
            for (const int at : pictureTimes)
                if (directory && t == at) {
                    char name[64];
                    std::snprintf(name, sizeof name, "/scene%d_t%03d.png", scene.number, t);
                    writePicture(directory + std::string(name), scene.paletteLevel);
                }
        }
        ASSERT_TRUE(guardsIntact());
        // Each phase carries a picture of its own, and the picture moves on.
        const std::vector<uint8_t> last(FrameBuffer, FrameBuffer + 64000);
        EXPECT_NE(last, earlier);
        for (int p = 0; p < 4; ++p) {
            int lit = 0;
            for (const uint8_t byte : phaseImage(kPhaseOffsets[p])) lit += byte >> 4 != 0;
            EXPECT_GT(lit, scene.number == 0 ? 200 : 4000) << "phase " << p;
        }
    }
}

}  // namespace
