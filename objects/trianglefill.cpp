#include "objects/trianglefill.h"

#include "objects/mesh.h"
#include "platform/cpu.h"
#include "tables/mathtables.h"
#include "video/framebuffer.h"
#include "video/mixtables.h"

namespace {

// The fill works in 16-bit signed arithmetic throughout: w16 keeps the
// wrap-around of every product, shift and sum.
int16_t shl6(int16_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v) << 6); }

struct Corner {
    int16_t x;
    int16_t y;
};

void swapCorners(Corner& a, Corner& b) {
    const Corner t = a;
    a = b;
    b = t;
}

// A row's pixels through the level's table.
struct TableRow {
    const uint8_t* mix;  // &MixTables[layer][0][shade]
    void operator()(uint8_t* first, int count) const {
        for (uint8_t* b = first; b < first + 2 * count; b += 2) *b = mix[*b * 32];
    }
};

#ifdef HOLVANDRIK_SSE41
// A row's pixels through the level's nibble maps: the same bytes as the
// table. Most rows are 8 pixels or fewer, one block of 16 bytes (the bytes
// between and after the pixels stored back as they were loaded), when all 16
// lie inside the frame buffer; the others go through mixRunShuffled.
struct ShuffledRow {
    const NibbleMaps* maps;
    const uint8_t* end;  // FrameBuffer + kFrameBufferSize

    HOLVANDRIK_SSE41_TARGET inline void operator()(uint8_t* first, int count) const {
        if (count > 8 || first + 16 > end) {
            mixRunShuffled(first, count, *maps);
            return;
        }
        mixBlockShuffled(first, *maps, 2 * count - 1);
    }
};
#endif

// One row between the fixed-point edges left and right (1/64 pixel), both inclusive.
template <class Fill>
[[gnu::always_inline]] inline void drawRow(int16_t y, int16_t left, int16_t right, uint16_t phaseOffset,
                                           const Fill& fill) {
    if (y <= 0) return;  // row 0 is never filled
    int16_t xl = static_cast<int16_t>(left >> 6);
    if (xl < 0) xl = 0;
    int16_t xr = static_cast<int16_t>(w16(right + 64) >> 6);
    if (xr > 160) xr = 160;
    if (xr <= xl) return;
    uint8_t* row = FrameBuffer + static_cast<uint16_t>(phaseOffset + y * 512 + y * 128);
    fill(row + xl * 2, xr - xl);
}

// Fills face `face`, if it runs clockwise on the screen, row by row with `fill`.
template <class Fill>
[[gnu::always_inline]] inline void fillFace(int16_t face, uint16_t phaseOffset, const Fill& fill) {
    const Face& f = faces[face];
    Corner c[3] = {{vertices[f.vertexA].screenX, vertices[f.vertexA].screenY},
                   {vertices[f.vertexB].screenX, vertices[f.vertexB].screenY},
                   {vertices[f.vertexC].screenX, vertices[f.vertexC].screenY}};

    // Front faces run clockwise on the screen (y pointing down).
    const int16_t o1 = w16(w16(c[2].x - c[0].x) * w16(c[0].y - c[1].y));
    const int16_t o2 = w16(w16(c[1].x - c[0].x) * w16(c[2].y - c[0].y));
    if (static_cast<int32_t>(o1) + static_cast<int32_t>(o2) < 0) return;

    if (c[1].y < c[0].y) swapCorners(c[0], c[1]);
    if (c[2].y < c[1].y) swapCorners(c[1], c[2]);
    if (c[1].y < c[0].y) swapCorners(c[0], c[1]);
    if (c[0].y == c[1].y && c[1].x < c[0].x) swapCorners(c[0], c[1]);
    const int16_t x0 = c[0].x, y0 = c[0].y;
    const int16_t x1 = c[1].x, y1 = c[1].y;
    const int16_t x2 = c[2].x, y2 = c[2].y;

    if (y2 == y0 || y0 > 99) return;
    if ((x0 < 0 && x1 < 0 && x2 < 0) || (x0 > 159 && x1 > 159 && x2 > 159)) return;

    const int16_t d = w16(w16(x2 - x0) * w16(y1 - y0));
    const int16_t e = w16(w16(x1 - x0) * w16(y2 - y0));
    if (d == e) return;  // collinear
    const bool middleLeft = e < d;

    const int16_t dyTopMiddle = w16(y1 - y0);
    const int16_t dyMiddleBottom = w16(y2 - y1);
    const int16_t stepTopMiddle = dyTopMiddle != 0 ? w16(shl6(w16(x1 - x0)) / dyTopMiddle) : shl6(w16(x1 - x0));
    const int16_t stepTopBottom = w16(shl6(w16(x2 - x0)) / w16(y2 - y0));
    const int16_t stepMiddleBottom =
        dyMiddleBottom != 0 ? w16(shl6(w16(x2 - x1)) / dyMiddleBottom) : shl6(w16(x2 - x1));

    const int16_t upperEnd = y1 < 100 ? y1 : 100;
    const int16_t lowerEnd = w16(y2 + 1) < 100 ? w16(y2 + 1) : 100;
    int16_t left;
    int16_t right;

    if (middleLeft) {
        left = right = shl6(x0);
        for (int16_t y = y0; y < upperEnd; ++y) {
            drawRow(y, left, right, phaseOffset, fill);
            left = w16(left + stepTopMiddle);
            right = w16(right + stepTopBottom);
        }
        if (y1 >= 100) return;
        left = shl6(x1);
        for (int16_t y = y1; y < lowerEnd; ++y) {
            drawRow(y, left, right, phaseOffset, fill);
            left = w16(left + stepMiddleBottom);
            right = w16(right + stepTopBottom);
        }
        return;
    }

    if (y0 < y1) {
        left = right = shl6(x0);
        for (int16_t y = y0; y < upperEnd; ++y) {
            drawRow(y, left, right, phaseOffset, fill);
            right = w16(right + stepTopMiddle);
            left = w16(left + stepTopBottom);
        }
    } else {
        left = shl6(x0);  // flat top
    }
    right = shl6(x1);
    if (y1 >= 100) return;
    for (int16_t y = y1; y < lowerEnd; ++y) {
        drawRow(y, left, right, phaseOffset, fill);
        right = w16(right + stepMiddleBottom);
        left = w16(left + stepTopBottom);
    }
}

#ifdef HOLVANDRIK_SSE41
HOLVANDRIK_SSE41_TARGET void fillFaceShuffled(int16_t face, uint16_t phaseOffset, const NibbleMaps& maps) {
    fillFace(face, phaseOffset, ShuffledRow{&maps, FrameBuffer + kFrameBufferSize});
}
#endif

}  // namespace

void fillTriangle(int16_t face, uint8_t shade, uint16_t phaseOffset, uint8_t layer) {
#ifdef HOLVANDRIK_SSE41
    if (cpuHasSse41() && layer < 3 && shade < 32) {
        fillFaceShuffled(face, phaseOffset, MixNibbles[layer][shade]);
        return;
    }
#endif
    fillFace(face, phaseOffset, TableRow{&MixTables[layer][0][shade]});
}
