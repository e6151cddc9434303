#pragma once
// The song image: one block in the layout the song player reads. Every field
// of the header and of an instrument record is named here, once, for the
// converter that writes an image, the loader that makes it playable and the
// player that reads it.
//
//   header (105 bytes), order list, instrument records (64 bytes each),
//   pattern blocks (16-bit length + packed rows), instrumentUsed flags,
//   delta-coded 8-bit unsigned sample data.
//
// Slots hold 4-byte references (sound/playerrefs.h); 16-bit fields are
// little-endian.
#include <cstdint>

#include "platform/endian.h"

using SongImage = uint8_t;

// Header.
inline constexpr uint32_t kSongPlayerSlot = 6;
inline constexpr uint32_t kSongTitleOffset = 10;  // 28 bytes, NUL padded
inline constexpr uint32_t kSongTitleSize = 28;
inline constexpr uint32_t kOrderCountOffset = 42;
inline constexpr uint32_t kInstrumentCountOffset = 44;
inline constexpr uint32_t kPatternCountOffset = 46;
inline constexpr uint32_t kChannelCountOffset = 48;
inline constexpr uint32_t kSongFlagsOffset = 50;         // word: the kSongFlag bits below
inline constexpr uint32_t kSongGlobalVolumeOffset = 52;  // 0..64
inline constexpr uint32_t kSongInitialSpeedOffset = 53;
inline constexpr uint32_t kSongInitialTempoOffset = 54;
inline constexpr uint32_t kSongMasterVolumeOffset = 55;  // the module's byte: bit 7 stereo, bits 0..6 level
// One signed panning byte per image channel: -64 (left) .. 0 (centre) ..
// +64 (right); kSongChannelMuted marks a channel whose effects run but which
// is never heard.
inline constexpr uint32_t kSongPanningOffset = 57;
inline constexpr uint32_t kOrderListSlot = 89;
inline constexpr uint32_t kInstrumentsSlot = 93;
inline constexpr uint32_t kPatternTableSlot = 97;
inline constexpr uint32_t kInstrumentUsedSlot = 101;
inline constexpr uint32_t kSongHeaderSize = 105;

inline constexpr uint16_t kSongFlagAmigaLimits = 0x10;
inline constexpr uint16_t kSongFlagFastSlides = 0x40;
// The module was saved by Impulse Tracker: its notes play at exact
// frequencies and its retriggers count as Impulse Tracker counts them.
inline constexpr uint16_t kSongFlagImpulseTracker = 0x100;
// Saved by Scream Tracker 3 with its Gravis UltraSound driver, on which a
// retrigger starts a sample that has played to its end over again.
inline constexpr uint16_t kSongFlagUltraSound = 0x200;
inline constexpr int8_t kSongChannelMuted = -128;
inline constexpr int kSongMaxChannels = 32;
// The most orders a song can list.
inline constexpr int kMaxOrders = 256;

// Instrument record.
inline constexpr uint32_t kSongInstrumentSize = 64;
inline constexpr uint32_t kInstrumentTypeOffset = 0;  // kSongInstrumentFm for FM (AdLib) instruments, 0 otherwise
inline constexpr uint32_t kInstrumentNameOffset = 13;  // kInstrumentNameSize bytes, NUL padded
inline constexpr uint32_t kInstrumentNameSize = 32;
inline constexpr uint8_t kSongInstrumentFm = 2;
inline constexpr uint32_t kSampleDataSlot = 45;
inline constexpr uint32_t kSampleLength = 49;
inline constexpr uint32_t kLoopStart = 51;
inline constexpr uint32_t kLoopEnd = 53;
inline constexpr uint32_t kLoopFlag = 55;
inline constexpr uint32_t kVolume = 56;
inline constexpr uint32_t kC2Rate = 57;
inline constexpr uint32_t kDeviceHandle = 62;
