#pragma once
// Shared set-up of the object renderer tests: the effect fixture (tables,
// stars, a guarded frame buffer) plus the mesh arrays, which are
// program-wide and put back after every test.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "effects/effect_fixture.h"
#include "objects/mesh.h"
#include "objects/objectscene.h"
#include "show/meshscenes.h"

class ObjectTest : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        std::copy(vertices, vertices + 256, savedVertices.begin());
        std::copy(faces, faces + 384, savedFaces.begin());
        savedVertexCount = vertexCount;
        savedFaceCount = faceCount;
        savedMeshId = meshId;
    }

    void TearDown() override {
        std::copy(savedVertices.begin(), savedVertices.end(), vertices);
        std::copy(savedFaces.begin(), savedFaces.end(), faces);
        vertexCount = savedVertexCount;
        faceCount = savedFaceCount;
        meshId = savedMeshId;
        EffectTest::TearDown();
    }

    // Builds or loads the show's mesh id as its scene does on its first frame.
    static void useMesh(uint8_t id) {
        meshId = kMeshNone;
        useMeshScene(kMeshScenes[id], 0);
    }

    static void setScreen(int i, int x, int y) {
        vertices[i].screenX = static_cast<int16_t>(x);
        vertices[i].screenY = static_cast<int16_t>(y);
    }

    static void setModel(int i, int x, int y, int z) {
        vertices[i].modelX = static_cast<int8_t>(x);
        vertices[i].modelY = static_cast<int8_t>(y);
        vertices[i].modelZ = static_cast<int8_t>(z);
    }

    static void setFace(int f, int a, int b, int c, uint8_t shade = 0) {
        faces[f] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c), shade};
    }

    std::array<Vertex, 256> savedVertices{};
    std::array<Face, 384> savedFaces{};
    int16_t savedVertexCount = 0;
    int16_t savedFaceCount = 0;
    uint8_t savedMeshId = 127;
};
