#pragma once
// The current mesh: vertex and face arrays, their counts and which mesh they hold.
#include <cstdint>

struct Vertex {
    int8_t modelX;  // to the right
    int8_t modelY;  // depth, away from the viewer
    int8_t modelZ;  // downward on the screen
    int32_t rotX;
    int32_t rotY;
    int32_t rotZ;
    int16_t screenX;
    int16_t screenY;
};

struct Face {
    uint8_t vertexA;
    uint8_t vertexB;
    uint8_t vertexC;
    uint8_t shade;  // 0..31, or kNoShade
};

inline constexpr uint8_t kNoShade = 255;

extern Vertex vertices[256];
extern Face faces[384];
extern int16_t vertexCount;
extern int16_t faceCount;
// Which mesh the arrays hold: meshId, as the show numbers its meshes
// (show/meshscenes.h), kMeshNone before the first is built.
inline constexpr uint8_t kMeshNone = 127;
extern uint8_t meshId;

void loadStoredMesh(int n);
void buildDiscMesh();
void animateDiscMesh(int16_t t);
void buildRingMesh();

// The stored mesh tables, embedded from assets/meshN_vertices.bin and
// assets/meshN_faces.bin: three bytes per vertex or face.
extern unsigned char storedMesh1Vertices[], storedMesh1Faces[];
extern unsigned char storedMesh2Vertices[], storedMesh2Faces[];
extern unsigned char storedMesh3Vertices[], storedMesh3Faces[];
extern const unsigned storedMesh1Vertices_size, storedMesh1Faces_size;
extern const unsigned storedMesh2Vertices_size, storedMesh2Faces_size;
extern const unsigned storedMesh3Vertices_size, storedMesh3Faces_size;
