#include "show/meshscenes.h"

#include "objects/mesh.h"
#include "show/backgrounds.h"
#include "tables/mathtables.h"

namespace {

// The eye at depth -128 looking at the image centre; the craft is seen from
// close by, the eye at depth -66 and 32 above.
constexpr ObjectEye kFarEye = {128, 0, 50};
constexpr ObjectEye kCraftEye = {66, 32, 0};

// Every pose is lit by (0, 0, 64) at scale 1 unless it says otherwise; the
// angles are table angles, AND 511.
ObjectPose basePose() {
    ObjectPose p{};
    p.lightScale = 1;
    p.lightZ = 64;
    return p;
}

ObjectPose ringPose(int16_t t) {
    ObjectPose p = basePose();
    p.rollAngle = t & 511;
    p.yawAngle = (t >> 1) & 511;
    p.fillLayer = 0;
    return p;
}

ObjectPose discPose(int16_t t) {
    ObjectPose p = basePose();
    p.yawAngle = (t >> 1) & 511;
    p.pitchAngle = t & 511;
    p.fillLayer = 0;
    return p;
}

ObjectPose jetPose(int16_t t) {
    ObjectPose p = basePose();
    p.rollAngle = (w16(3 * t) >> 1) & 511;
    p.yawAngle = (-t) & 511;
    p.pitchAngle = (-cosTable[(w16(2 * t) / 3) & 511]) & 511;
    p.offsetY = sinTable[(3 * t) & 511];
    p.fillLayer = 2;
    return p;
}

// The craft and the figure are lit from a light circling the vertical axis.
ObjectPose craftPose(int16_t t) {
    ObjectPose p = basePose();
    p.yawAngle = (-t) & 511;
    p.offsetZ = w16(sinTable[t & 511] / 2);
    p.fillLayer = 2;
    p.lightX = cosTable[t & 511];
    p.lightY = sinTable[t & 511];
    p.lightZ = 32;
    return p;
}

ObjectPose figurePose(int16_t t) {
    ObjectPose p = basePose();
    p.yawAngle = (w16(t + 512) >> 1) & 511;
    p.pitchAngle = (511 - (w16(t + 256) >> 1)) & 511;
    p.offsetZ = sinTable[t & 511];
    p.fillLayer = 2;
    p.lightX = cosTable[t & 511];
    p.lightY = sinTable[t & 511];
    p.lightZ = 32;
    return p;
}

}  // namespace

void deformFigure(int16_t& x, int16_t& y, int16_t& z, int16_t t) {
    const int16_t a = x < 0 ? w16(-x) : x;
    if (a > 20) z = w16(z + w16(w16(w16(a - 20) * sinTable[(2 * (a + t)) & 511]) / 64));
    if (y < -16) {
        const int16_t z0 = z;
        const int h = x < 0 ? 0 : 128;
        const int16_t w = w16(w16(w16(-16 - y) * sinTable[(2 * (y + t + h)) & 511]) / 64);
        z = w16(z0 + w);
        y = w16(y + w16(w16(z0 * w) / 32));
    }
}

const MeshScene kMeshScenes[kMeshSceneCount] = {
    // The ring and the disc breathe with the cosine of the row, the jet with
    // its sine; the craft and the figure keep their light's levels.
    {kMeshRing, buildRingMesh, 96, 192, 0, nullptr,
     {ringPose, 0, nullptr, drawRingBackground, kFarEye, Breathing::cosine}},
    {kMeshDisc, buildDiscMesh, 98, 192, 0, animateDiscMesh,
     {discPose, 0, nullptr, drawDiscBackground, kFarEye, Breathing::cosine}},
    {kMeshJet, nullptr, 0, 0, 1, nullptr, {jetPose, 0, nullptr, drawJetTrail, kFarEye, Breathing::sine}},
    {kMeshCraft, nullptr, 0, 0, 2, nullptr, {craftPose, 0, nullptr, drawCraftBeacons, kCraftEye, Breathing::none}},
    // The figure runs half a turn ahead of the scene: its bending and its
    // particles take sceneTime + 512.
    {kMeshFigure, nullptr, 0, 0, 3, nullptr,
     {figurePose, 512, deformFigure, drawFigureParticles, kFarEye, Breathing::none}},
};

void useMeshScene(const MeshScene& scene, int16_t t) {
    if (scene.build != nullptr) {
        faceCount = scene.faceCount;
        vertexCount = scene.vertexCount;
        if (meshId != scene.meshId) {
            meshId = scene.meshId;
            scene.build();
        }
    } else if (meshId != scene.meshId) {
        loadStoredMesh(scene.storedMesh);
        meshId = scene.meshId;
    }
    if (scene.animate != nullptr) scene.animate(t);
}
