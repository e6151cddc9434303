#pragma once
// The object renderer: transform, projection, shading and drawing of the
// current mesh, as the look of its scene says. It knows no scene of its own.
#include <cstdint>

struct ObjectPose {
    int16_t rollAngle;
    int16_t yawAngle;
    int16_t pitchAngle;
    int16_t offsetY;
    int16_t offsetZ;
    uint8_t fillLayer;
    int16_t lightX;
    int16_t lightY;
    int16_t lightZ;
    int8_t lightScale;
};

// Where the eye sits: a vertex in front of depth -128 is seen at column
// rotX * 64 / (rotY + depth) + 80 and row (rotZ + lift) * 64 / (rotY + depth)
// + centreRow, the divisions 32-bit and truncating.
struct ObjectEye {
    int16_t depth;
    int16_t lift;
    int16_t centreRow;
};

// How the faces' levels breathe with the song row: none, or the target scaled
// by (64 - table[row * 8]) / 128 with the cosine or the sine table.
enum class Breathing : uint8_t { none, cosine, sine };

// What the renderer draws a mesh scene with. The mesh's own time, t plus
// ownTimeShift, drives the bending and the background.
struct ObjectLook {
    ObjectPose (*pose)(int16_t t);
    int16_t ownTimeShift;
    // Bends a vertex in model coordinates before it is turned; null for none.
    void (*deform)(int16_t& x, int16_t& y, int16_t& z, int16_t ownTime);
    // Draws what lies under the object, after the pose is set; null for none.
    void (*background)(const ObjectPose& pose, int16_t ownTime, int16_t row);
    ObjectEye eye;
    Breathing breathing;
};

// The pose of the last frame drawn.
extern ObjectPose objectPose;

void drawObjectScene(const ObjectLook& look, int16_t t, int16_t row);
// Brightness 0..1023 of a face lit from (lightX, lightY, lightZ); 512 edge-on.
int16_t faceLight(int16_t face, int16_t lightX, int16_t lightY, int16_t lightZ, int8_t lightScale);
// faceLight of faces first ... first + count - 1 into out, 8 at a time where the processor has AVX2.
void faceLights(int16_t first, int16_t count, int16_t lightX, int16_t lightY, int16_t lightZ, int8_t lightScale,
                int16_t* out);
void drawVertexDots(int16_t t);
// Turns the pair (a, b) by a table angle: (cos a + sin b, cos b - sin a) / 64,
// products and sums in 16 bits, divisions truncating toward zero.
void rotatePair(int16_t& a, int16_t& b, int16_t angle);
