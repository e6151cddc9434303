#pragma once
// The show's mesh scenes, one record each: the mesh it draws with (built or
// loaded into the arrays), what moves the vertices, and the look the object
// renderer draws it with (pose over time, bending, background, eye and
// breathing). The scene scripts use them; a new mesh scene is one record here.
#include <cstdint>

#include "objects/objectscene.h"

// The show's meshes as meshId numbers them; the jet, the craft and the
// figure are the stored meshes 1, 2 and 3.
inline constexpr uint8_t kMeshRing = 0;
inline constexpr uint8_t kMeshDisc = 1;
inline constexpr uint8_t kMeshJet = 2;
inline constexpr uint8_t kMeshCraft = 3;
inline constexpr uint8_t kMeshFigure = 4;
inline constexpr int kMeshSceneCount = 5;

struct MeshScene {
    uint8_t meshId;
    // A built mesh: its builder and the counts set on every frame. A stored
    // one: build is null and storedMesh (1..3) names it; its counts come
    // from the table.
    void (*build)();
    int16_t vertexCount;
    int16_t faceCount;
    int storedMesh;
    // Moves the vertices on every frame, the frame that builds the mesh too;
    // null for none.
    void (*animate)(int16_t t);
    ObjectLook look;
};

// Indexed by meshId.
extern const MeshScene kMeshScenes[kMeshSceneCount];

// Puts the scene's mesh into the arrays, built or loaded when they hold
// another (or none) and its counts set, then animates it at time t.
void useMeshScene(const MeshScene& scene, int16_t t);

// The figure's arms wave and its legs kick at its own time t (sceneTime +
// 512); x, y, z are model coordinates.
void deformFigure(int16_t& x, int16_t& y, int16_t& z, int16_t t);
