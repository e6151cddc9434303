#pragma once
// Conversion of a Scream Tracker 3 module (.s3m file) into the song image
// layout our song player reads (sound/songimage.h, which says what each header
// and instrument field holds).
//
// Module channels that are not in use are dropped and the rest renumbered
// from 0 in their order, so channelCount is the number of channels in use.
// Samples are stored as 8-bit mono; 16-bit and stereo samples are reduced,
// and samples longer than 65535 frames are resampled to fit (their C2 rate
// and loop points scaled with them).
//
// The conversion reads only inside the given bytes and rejects structural
// damage with a one-line message; truncated sample data is shortened.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sound/songimage.h"

// Fills `image` and returns true, or returns false with `error` set.
bool convertS3mToImage(const uint8_t* data, size_t size, std::vector<uint8_t>& image, std::string& error);
