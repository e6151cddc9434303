#pragma once
// Conversion of a Scream Tracker 3 module (.s3m file) into the song image
// layout our song player reads (sound/songimage.h, which says what each header
// and instrument field holds).
//
// Module channels that are not in use are dropped and the rest renumbered
// from 0 in their order, so channelCount is the number of channels in use.
// Samples are stored as 8-bit mono: 16-bit samples are reduced, stereo ones
// keep their left channel, and samples longer than 65535 frames are resampled
// to fit (their C2 rate and loop points scaled with them).
//
// The conversion reads only inside the given bytes and rejects structural
// damage with a one-line message: a header or tables cut short, a module with
// no patterns or nothing in its order list to play, a pattern whose rows
// would not fit the image's 16-bit length. What is merely missing (a module
// cut short inside its patterns or samples, orders that name patterns the
// module does not have) is left out: empty patterns play as silent rows,
// samples are shortened or left empty.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sound/songimage.h"

// Fills `image` and returns true, or returns false with `error` set. When
// `warnings` is given, it receives one line for each kind of damage that was
// left out or that the player cannot play (FM instruments that the patterns
// name), each naming what is affected; none for a sound module.
bool convertS3mToImage(const uint8_t* data, size_t size, std::vector<uint8_t>& image, std::string& error,
                       std::vector<std::string>* warnings = nullptr);

// Reads a whole module file; returns false with `error` set ("cannot read
// PATH: cause") when it cannot be read or is larger than any module.
bool readS3mFile(const char* path, std::vector<uint8_t>& bytes, std::string& error);
