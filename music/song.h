#pragma once
// The song stored in the program and its loader. The song image is one block
// in the layout the song player reads (sound/songimage.h); loadSong makes it
// playable in place.
#include <cstdint>

#include "sound/songimage.h"

// The stored song image, embedded from the build's conversion of assets/song.s3m.
extern unsigned char songImageData[];
extern const unsigned songImageData_size;

SongImage* loadSong(SongImage* song, void* player);
void unloadSong(SongImage* song);
