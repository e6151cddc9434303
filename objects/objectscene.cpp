#include "objects/objectscene.h"

#include <cmath>

#include "objects/mesh.h"
#include "objects/trianglefill.h"
#include "tables/mathtables.h"
#include "video/framebuffer.h"

ObjectPose objectPose;

void rotatePair(int16_t& a, int16_t& b, int16_t angle) {
    const int c = cosTable[angle & 511];
    const int s = sinTable[angle & 511];
    const int16_t na = w16(w16(w16(c * a) + w16(s * b)) / 64);
    const int16_t nb = w16(w16(w16(c * b) - w16(s * a)) / 64);
    a = na;
    b = nb;
}

int16_t faceLight(int16_t face, int16_t lightX, int16_t lightY, int16_t lightZ, int8_t lightScale) {
    const Face& f = faces[face];
    const Vertex& p = vertices[f.vertexA];
    const Vertex& q = vertices[f.vertexB];
    const Vertex& r = vertices[f.vertexC];
    // 32-bit arithmetic that wraps like the machine's registers.
    const uint32_t qx = static_cast<uint32_t>(q.rotX - p.rotX), qy = static_cast<uint32_t>(q.rotY - p.rotY),
                   qz = static_cast<uint32_t>(q.rotZ - p.rotZ);
    const uint32_t rx = static_cast<uint32_t>(r.rotX - p.rotX), ry = static_cast<uint32_t>(r.rotY - p.rotY),
                   rz = static_cast<uint32_t>(r.rotZ - p.rotZ);
    const auto nx = static_cast<int32_t>(qy * rz - ry * qz);
    const auto ny = static_cast<int32_t>(qz * rx - rz * qx);
    const auto nz = static_cast<int32_t>(qx * ry - rx * qy);
    const uint32_t ux = static_cast<uint32_t>(nx), uy = static_cast<uint32_t>(ny), uz = static_cast<uint32_t>(nz);
    const auto squares = static_cast<int32_t>(ux * ux + uy * uy + uz * uz);
    // A sum that wrapped past 2^31 has no root; such a face takes no division.
    const int16_t len = squares > 0 ? w16(static_cast<int32_t>(std::sqrt(static_cast<double>(squares)) / 4.0)) : 0;
    int32_t dot = static_cast<int32_t>(static_cast<uint32_t>(lightX) * ux + static_cast<uint32_t>(lightY) * uy +
                                       static_cast<uint32_t>(lightZ) * uz);
    if (len != 0) dot /= len;
    const int32_t result = 512 - static_cast<int32_t>(w16(dot)) * lightScale;
    if (result < 0) return 0;
    if (result > 1023) return 1023;
    return static_cast<int16_t>(result);
}

void drawObjectScene(const ObjectLook& look, int16_t t, int16_t row) {
    objectPose = look.pose(t);
    const ObjectPose& pose = objectPose;
    const ObjectEye& eye = look.eye;
    const int16_t ownTime = w16(t + look.ownTimeShift);
    if (look.background != nullptr) look.background(pose, ownTime, row);

    for (int i = 0; i < vertexCount; ++i) {
        Vertex& v = vertices[i];
        int16_t x = v.modelX;
        int16_t y = w16(v.modelY + pose.offsetY);
        int16_t z = v.modelZ;
        if (look.deform != nullptr) look.deform(x, y, z, ownTime);
        // Kept: a zero angle is skipped, not computed (computing it would
        // shrink the object by 63/64).
        if (pose.rollAngle != 0) rotatePair(x, z, pose.rollAngle);
        if (pose.yawAngle != 0) rotatePair(x, y, pose.yawAngle);
        if (pose.pitchAngle != 0) rotatePair(y, z, pose.pitchAngle);
        v.rotX = x;
        v.rotY = y;
        v.rotZ = w16(z + pose.offsetZ);
        if (v.rotY <= -128) continue;
        const int32_t divisor = v.rotY + eye.depth;
        // Guard: no division by 0; the vertex keeps its old position. An eye
        // nearer than -128 can meet one (the craft's extent keeps its divisor
        // at 3 or more).
        if (divisor == 0) continue;
        v.screenX = w16(w16((v.rotX * 64) / divisor) + 80);
        v.screenY = w16(w16(((v.rotZ + eye.lift) * 64) / divisor) + eye.centreRow);
    }

    for (int f = 0; f < faceCount; ++f) {
        Face& face = faces[f];
        if (vertices[face.vertexA].rotY <= -120 || vertices[face.vertexB].rotY <= -120 ||
            vertices[face.vertexC].rotY <= -120) {
            face.shade = kNoShade;
            continue;
        }
        int target = faceLight(static_cast<int16_t>(f), pose.lightX, pose.lightY, pose.lightZ, pose.lightScale) >> 5;
        if (look.breathing == Breathing::cosine) target = ((64 - cosTable[(row * 8) & 511]) * target) >> 7;
        else if (look.breathing == Breathing::sine) target = ((64 - sinTable[(row * 8) & 511]) * target) >> 7;
        if (face.shade == kNoShade) face.shade = static_cast<uint8_t>(target);
        else if (face.shade < target) ++face.shade;
        else if (face.shade > target) --face.shade;
    }

    const uint16_t phase = currentPhaseOffset();
    for (int f = 0; f < faceCount; ++f)
        if (faces[f].shade != kNoShade) fillTriangle(static_cast<int16_t>(f), faces[f].shade, phase, pose.fillLayer);
}

void drawVertexDots(int16_t t) {
    const uint16_t phase = currentPhaseOffset();
    for (int i = 0; i < vertexCount; ++i) {
        const Vertex& v = vertices[i];
        if (v.screenY < 0 || v.screenY > 99) continue;
        if (v.screenX < 0 || v.screenX > 159) continue;  // Guard: the dot would land outside its row
        const int level = (sinTable[((t + 2 * i) * 4) & 511] + 64) >> 3;
        FrameBuffer[logicalPixel(phase, v.screenX, v.screenY)] = static_cast<uint8_t>(level * 17);
    }
}
