#pragma once
// The song stored in the program and its loader. The song image is one block
// in the layout the song player reads; loadSong makes it playable in place.
#include <cstdint>

using SongImage = uint8_t;

// The stored song image, embedded from the build's conversion of assets/song.s3m.
extern unsigned char songImageData[];
extern const unsigned songImageData_size;

// Header offsets of the song image.
inline constexpr uint32_t kSongPlayerSlot = 6;
inline constexpr uint32_t kOrderCountOffset = 42;
inline constexpr uint32_t kInstrumentCountOffset = 44;
inline constexpr uint32_t kPatternCountOffset = 46;
inline constexpr uint32_t kChannelCountOffset = 48;
inline constexpr uint32_t kOrderListSlot = 89;
inline constexpr uint32_t kInstrumentsSlot = 93;
inline constexpr uint32_t kPatternTableSlot = 97;
inline constexpr uint32_t kInstrumentUsedSlot = 101;
inline constexpr uint32_t kSongHeaderSize = 105;
inline constexpr uint32_t kSongInstrumentSize = 64;
// Fields of an instrument record.
inline constexpr uint32_t kSampleDataSlot = 45;
inline constexpr uint32_t kSampleLength = 49;
inline constexpr uint32_t kLoopStart = 51;
inline constexpr uint32_t kLoopEnd = 53;
inline constexpr uint32_t kLoopFlag = 55;
inline constexpr uint32_t kVolume = 56;
inline constexpr uint32_t kC2Rate = 57;
inline constexpr uint32_t kDeviceHandle = 62;

// The image's 16-bit fields are little-endian.
inline uint16_t readWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void writeWord(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

SongImage* loadSong(SongImage* song, void* player);
void unloadSong(SongImage* song);
