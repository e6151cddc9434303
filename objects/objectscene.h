#pragma once
// Transform, projection, shading and drawing of the current mesh.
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

// The pose of the current frame, set from meshId and t by drawObjectScene.
extern ObjectPose objectPose;

void setObjectPose(int16_t t);
void drawObjectScene(int16_t t, int16_t row);
// Brightness 0..1023 of a face lit from (lightX, lightY, lightZ); 512 edge-on.
int16_t faceLight(int16_t face, int16_t lightX, int16_t lightY, int16_t lightZ, int8_t lightScale);
void drawVertexDots(int16_t t);
// Bends the figure's arms and kicks its legs at the figure's own time t
// (sceneTime + 512); x, y, z are model coordinates.
void deformFigure(int16_t& x, int16_t& y, int16_t& z, int16_t t);
// Turns the pair (a, b) by a table angle: (cos a + sin b, cos b - sin a) / 64,
// products and sums in 16 bits, divisions truncating toward zero.
void rotatePair(int16_t& a, int16_t& b, int16_t angle);
