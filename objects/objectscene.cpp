#include "objects/objectscene.h"

#include <cmath>
#include <cstddef>

#include "objects/mesh.h"
#include "objects/trianglefill.h"
#include "platform/cpu.h"
#include "tables/mathtables.h"
#include "video/framebuffer.h"

#ifdef HOLVANDRIK_X86
#include <immintrin.h>
#endif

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

#ifdef HOLVANDRIK_X86
namespace {

__attribute__((target("avx2"))) inline void gatherCorner(const __m256i& index, __m256i& x, __m256i& y, __m256i& z) {
    const char* base = reinterpret_cast<const char*>(vertices);
    x = _mm256_i32gather_epi32(reinterpret_cast<const int*>(base + offsetof(Vertex, rotX)), index, 1);
    y = _mm256_i32gather_epi32(reinterpret_cast<const int*>(base + offsetof(Vertex, rotY)), index, 1);
    z = _mm256_i32gather_epi32(reinterpret_cast<const int*>(base + offsetof(Vertex, rotZ)), index, 1);
}

// A 32-bit lane's value truncated toward zero after a double operation: the
// four lanes of `low` and those of `high` as eight.
__attribute__((target("avx2"))) inline void joinTruncated(const __m256d& low, const __m256d& high, __m256i& out) {
    out = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm256_cvttpd_epi32(low)), _mm256_cvttpd_epi32(high), 1);
}

__attribute__((target("avx2"))) inline void lowToDouble(const __m256i& v, __m256d& low, __m256d& high) {
    low = _mm256_cvtepi32_pd(_mm256_castsi256_si128(v));
    high = _mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1));
}

// faceLight for 8 faces at once: the same wrapping 32-bit products and sums
// (the low 32 bits of a product are those of the unsigned one); the root in
// double as there; the division dot / len as a double division truncated,
// which is exact: |dot| < 2^31 and 0 < len < 2^14, so a quotient that is not
// whole lies at least 1/len from the nearest whole number, far more than the
// division's rounding error (below 2^-21).
__attribute__((target("avx2"))) void faceLightsAvx2(const Face* eight, int16_t lightX, int16_t lightY, int16_t lightZ,
                                                    int8_t lightScale, int16_t* out) {
    const __m256i corners = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(eight));
    const __m256i byteMask = _mm256_set1_epi32(255);
    const __m256i stride = _mm256_set1_epi32(sizeof(Vertex));
    const __m256i ia = _mm256_mullo_epi32(_mm256_and_si256(corners, byteMask), stride);
    const __m256i ib = _mm256_mullo_epi32(_mm256_and_si256(_mm256_srli_epi32(corners, 8), byteMask), stride);
    const __m256i ic = _mm256_mullo_epi32(_mm256_and_si256(_mm256_srli_epi32(corners, 16), byteMask), stride);
    __m256i px, py, pz, qx, qy, qz, rx, ry, rz;
    gatherCorner(ia, px, py, pz);
    gatherCorner(ib, qx, qy, qz);
    gatherCorner(ic, rx, ry, rz);
    qx = _mm256_sub_epi32(qx, px);
    qy = _mm256_sub_epi32(qy, py);
    qz = _mm256_sub_epi32(qz, pz);
    rx = _mm256_sub_epi32(rx, px);
    ry = _mm256_sub_epi32(ry, py);
    rz = _mm256_sub_epi32(rz, pz);
    const __m256i nx = _mm256_sub_epi32(_mm256_mullo_epi32(qy, rz), _mm256_mullo_epi32(ry, qz));
    const __m256i ny = _mm256_sub_epi32(_mm256_mullo_epi32(qz, rx), _mm256_mullo_epi32(rz, qx));
    const __m256i nz = _mm256_sub_epi32(_mm256_mullo_epi32(qx, ry), _mm256_mullo_epi32(rx, qy));
    const __m256i squares = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(nx, nx), _mm256_mullo_epi32(ny, ny)),
                                             _mm256_mullo_epi32(nz, nz));
    __m256i dot = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(lightX), nx),
                                                    _mm256_mullo_epi32(_mm256_set1_epi32(lightY), ny)),
                                   _mm256_mullo_epi32(_mm256_set1_epi32(lightZ), nz));
    // len = (int)(sqrt(squares) / 4) kept to 16 bits; 0 where squares <= 0.
    __m256d low, high;
    lowToDouble(squares, low, high);
    const __m256d quarter = _mm256_set1_pd(0.25);  // exactly / 4.0
    __m256i len;
    joinTruncated(_mm256_mul_pd(_mm256_sqrt_pd(low), quarter), _mm256_mul_pd(_mm256_sqrt_pd(high), quarter), len);
    len = _mm256_and_si256(len, _mm256_cmpgt_epi32(squares, _mm256_setzero_si256()));
    len = _mm256_srai_epi32(_mm256_slli_epi32(len, 16), 16);
    const __m256i divides = _mm256_xor_si256(_mm256_cmpeq_epi32(len, _mm256_setzero_si256()), _mm256_set1_epi32(-1));
    __m256d dotLow, dotHigh, lenLow, lenHigh;
    lowToDouble(dot, dotLow, dotHigh);
    lowToDouble(len, lenLow, lenHigh);
    __m256i quotient;
    joinTruncated(_mm256_div_pd(dotLow, lenLow), _mm256_div_pd(dotHigh, lenHigh), quotient);
    dot = _mm256_blendv_epi8(dot, quotient, divides);
    const __m256i wrapped = _mm256_srai_epi32(_mm256_slli_epi32(dot, 16), 16);
    __m256i result =
        _mm256_sub_epi32(_mm256_set1_epi32(512), _mm256_mullo_epi32(wrapped, _mm256_set1_epi32(lightScale)));
    result = _mm256_min_epi32(_mm256_max_epi32(result, _mm256_setzero_si256()), _mm256_set1_epi32(1023));
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(result, result), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
}

}  // namespace
#endif

void faceLights(int16_t first, int16_t count, int16_t lightX, int16_t lightY, int16_t lightZ, int8_t lightScale,
                int16_t* out) {
    int i = 0;
#ifdef HOLVANDRIK_X86
    if (cpuHasAvx2())
        for (; i + 8 <= count; i += 8) faceLightsAvx2(faces + first + i, lightX, lightY, lightZ, lightScale, out + i);
#endif
    for (; i < count; ++i) out[i] = faceLight(static_cast<int16_t>(first + i), lightX, lightY, lightZ, lightScale);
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

    int16_t lights[384];
    faceLights(0, faceCount, pose.lightX, pose.lightY, pose.lightZ, pose.lightScale, lights);
    for (int f = 0; f < faceCount; ++f) {
        Face& face = faces[f];
        if (vertices[face.vertexA].rotY <= -120 || vertices[face.vertexB].rotY <= -120 ||
            vertices[face.vertexC].rotY <= -120) {
            face.shade = kNoShade;
            continue;
        }
        int target = lights[f] >> 5;
        if (look.breathing == Breathing::cosine)
            target = ((64 - cosTable[(row * 8) & 511]) * target) >> 7;
        else if (look.breathing == Breathing::sine)
            target = ((64 - sinTable[(row * 8) & 511]) * target) >> 7;
        // A face back from the near plane takes its target at once; the others
        // step one toward it (written without branches: the steps' directions
        // change from face to face).
        const int shade = face.shade;
        face.shade = static_cast<uint8_t>(shade == kNoShade ? target : shade + (shade < target) - (shade > target));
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
