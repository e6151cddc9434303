#pragma once
// The crisp scaler every host shows the picture with: 4:3 with VGA's 5:6
// pixels, letterboxed, as a whole-number nearest enlargement to at least the
// output's size followed by a linear reduction, so that pixel edges stay
// sharp at any size.
#include <cstdint>

// The largest 4:3 rectangle inside width x height, centred.
struct PictureRect {
    int x, y, w, h;
};
PictureRect letterbox(int width, int height);

// Every output pixel is the source pixel at index, blended with the next one
// by weight / 256 where a pixel edge runs through it (weight 0 elsewhere).
struct CrispTap {
    uint16_t index;
    uint16_t weight;
};
void crispTaps(int sourceSize, int outSize, CrispTap* taps);
// Scales 320x200 32-bit pixels to width x height into out (outPitch pixels a
// row). With changed (200 flags, one a source row), only the lines that show
// a changed row are written; the others are left as they are.
void scaleCrisp(const uint32_t* source, int width, int height, uint32_t* out, int outPitch,
                const bool* changed = nullptr);
