#pragma once
// The reference player of the sound tests: a module rendered through
// libopenmpt as our mixer renders it (44100 Hz stereo 16-bit, two-tap
// interpolation, no dither, so that every run gives the same samples).
#ifdef HOLVANDRIK_HAVE_OPENMPT
#include <cstdint>
#include <functional>
#include <vector>

// Where the reference player stands after a block: the order, row and tempo
// it reports, and the frame at which the block began.
struct ReferencePosition {
    int order;
    int row;
    int tempo;
    uint64_t frame;
};

// Renders the module in blocks of `block` frames until `limit` frames or the
// song's end, calling `afterBlock` (when given) after each. A module that
// libopenmpt cannot open is a test failure and renders nothing.
std::vector<int16_t> renderWithOpenmpt(const std::vector<uint8_t>& file, uint64_t limit, size_t block,
                                       const std::function<void(const ReferencePosition&)>& afterBlock = {});
#endif
