#include "objects/mesh.h"

#include "tables/mathtables.h"

Vertex vertices[256];
Face faces[384];
int16_t vertexCount = 0;
int16_t faceCount = 0;
uint8_t meshId = kMeshNone;

namespace {

struct StoredMesh {
    const unsigned char* vertexTable;
    const unsigned* vertexTableSize;
    const unsigned char* faceTable;
    const unsigned* faceTableSize;
};

const StoredMesh kStoredMeshes[3] = {
    {storedMesh1Vertices, &storedMesh1Vertices_size, storedMesh1Faces, &storedMesh1Faces_size},
    {storedMesh2Vertices, &storedMesh2Vertices_size, storedMesh2Faces, &storedMesh2Faces_size},
    {storedMesh3Vertices, &storedMesh3Vertices_size, storedMesh3Faces, &storedMesh3Faces_size},
};

// 8-bit negation; the tables hold no -128.
int8_t negate(int8_t v) { return static_cast<int8_t>(-v); }

}  // namespace

void loadStoredMesh(int n) {
    if (n < 1 || n > 3) return;
    const StoredMesh& m = kStoredMeshes[n - 1];
    unsigned nv = *m.vertexTableSize / 3;
    unsigned nf = *m.faceTableSize / 3;
    if (nv > 256) nv = 256;
    if (nf > 384) nf = 384;
    vertexCount = static_cast<int16_t>(nv);
    faceCount = static_cast<int16_t>(nf);

    for (unsigned i = 0; i < nv; ++i) {
        const int8_t s0 = static_cast<int8_t>(m.vertexTable[3 * i]);
        const int8_t s1 = static_cast<int8_t>(m.vertexTable[3 * i + 1]);
        const int8_t s2 = static_cast<int8_t>(m.vertexTable[3 * i + 2]);
        Vertex& v = vertices[i];
        switch (n) {
            case 1:
                v.modelX = negate(s0);
                v.modelY = s2;
                v.modelZ = negate(s1);
                break;
            case 2:
                v.modelX = s0;
                v.modelY = s1;
                v.modelZ = static_cast<int8_t>(negate(s2) / 2);
                break;
            default:
                v.modelX = s0;
                v.modelY = s1;
                v.modelZ = negate(s2);
                break;
        }
    }
    for (unsigned f = 0; f < nf; ++f) {
        const uint8_t i0 = m.faceTable[3 * f];
        const uint8_t i1 = m.faceTable[3 * f + 1];
        const uint8_t i2 = m.faceTable[3 * f + 2];
        Face& face = faces[f];
        face.vertexA = i0;
        // Kept: the jet's tables run their corners the other way round.
        face.vertexB = n == 1 ? i2 : i1;
        face.vertexC = n == 1 ? i1 : i2;
    }
}

void buildDiscMesh() {
    for (int k = 0; k < 12; ++k) {
        const int next = (k + 1) % 12;
        Face& top = faces[k];
        Face& bottom = faces[12 + k];
        top.vertexA = 96, top.vertexB = static_cast<uint8_t>(next), top.vertexC = static_cast<uint8_t>(k);
        bottom.vertexA = 97, bottom.vertexB = static_cast<uint8_t>(84 + k),
        bottom.vertexC = static_cast<uint8_t>(84 + next);
    }
    for (int r = 0; r < 7; ++r) {
        for (int k = 0; k < 12; ++k) {
            const int m = 12 * r + k;
            const auto p = static_cast<uint8_t>(12 * r + k);
            const auto q = static_cast<uint8_t>(12 * r + (k + 1) % 12);
            const auto rr = static_cast<uint8_t>(12 * (r + 1) + k);
            const auto s = static_cast<uint8_t>(12 * (r + 1) + (k + 1) % 12);
            Face& a = faces[24 + 2 * m];
            Face& b = faces[25 + 2 * m];
            a.vertexA = p, a.vertexB = s, a.vertexC = rr;
            b.vertexA = p, b.vertexB = q, b.vertexC = s;
        }
    }
}

void animateDiscMesh(int16_t t) {
    for (int r = 0; r < 8; ++r) {
        const int lat = 28 * r + 30;
        for (int k = 0; k < 12; ++k) {
            const int lon = 42 * k;
            Vertex& v = vertices[12 * r + k];
            const auto px = static_cast<int16_t>(sinTable[lon] * sinTable[lat]);
            const auto py = static_cast<int16_t>(cosTable[lon] * sinTable[lat]);
            v.modelX = static_cast<int8_t>(px / 64);
            v.modelY = static_cast<int8_t>(py / 64);
            // The wave's angle is the non-negative residue of modelX + t.
            const int wave = sinTable[2 * ((v.modelX + t) & 255)];
            v.modelZ = static_cast<int8_t>(cosTable[lat] / 4 + wave);
        }
    }
    const int pole = sinTable[(2 * t) & 511];
    vertices[96].modelX = 0, vertices[96].modelY = 0, vertices[96].modelZ = static_cast<int8_t>(pole + 16);
    vertices[97].modelX = 0, vertices[97].modelY = 0, vertices[97].modelZ = static_cast<int8_t>(pole - 16);
}

void buildRingMesh() {
    for (int a = 0; a < 12; ++a) {
        const int lon = 42 * a;
        for (int b = 0; b < 8; ++b) {
            const int phi = 64 * b;
            const int radius = sinTable[phi] + 192;
            Vertex& v = vertices[8 * a + b];
            v.modelX = static_cast<int8_t>(static_cast<int16_t>(sinTable[lon] * radius) / 256);
            v.modelY = static_cast<int8_t>(static_cast<int16_t>(cosTable[lon] * radius) / 256);
            v.modelZ = static_cast<int8_t>(cosTable[phi] / 2);
        }
    }
    for (int a = 0; a < 12; ++a) {
        for (int b = 0; b < 8; ++b) {
            const int m = 8 * a + b;
            const int a1 = (a + 1) % 12;
            const int b1 = (b + 1) % 8;
            const auto p = static_cast<uint8_t>(8 * a + b);
            const auto q = static_cast<uint8_t>(8 * a1 + b);
            const auto r = static_cast<uint8_t>(8 * a + b1);
            const auto s = static_cast<uint8_t>(8 * a1 + b1);
            Face& f0 = faces[2 * m];
            Face& f1 = faces[2 * m + 1];
            f0.vertexA = p, f0.vertexB = q, f0.vertexC = r;
            f1.vertexA = r, f1.vertexB = q, f1.vertexC = s;
        }
    }
}
