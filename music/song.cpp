// The song loader. The image's references are 4-byte handles into the
// program-wide reference table of sound/playerrefs.h: each slot holds the
// handle of an address, 0 meaning none.
#include "music/song.h"

#include "sound/playerrefs.h"
#include "sound/sound.h"

namespace {

// A song that needs more references than the table holds ends the program
// through the sound library's error exit, as its other failures do.
void refer(uint8_t* slot, void* target) {
    if (!storeReference(slot, target)) sndFatalError(sndOutOfReferences);
}

}  // namespace

SongImage* loadSong(SongImage* song, void* player) {
    uint16_t orderCount = readWord(song + kOrderCountOffset);
    uint16_t instrumentCount = readWord(song + kInstrumentCountOffset);
    uint16_t patternCount = readWord(song + kPatternCountOffset);

    refer(song + kSongPlayerSlot, player);
    uint32_t p = kSongHeaderSize;
    refer(song + kOrderListSlot, song + p);
    p += orderCount;
    uint8_t* instruments = song + p;
    refer(song + kInstrumentsSlot, instruments);
    p += kSongInstrumentSize * instrumentCount;

    void* table = nullptr;
    sndAlloc(4u * patternCount, &table);
    auto* patternTable = static_cast<uint8_t*>(table);
    refer(song + kPatternTableSlot, patternTable);
    for (uint32_t i = 0; i < patternCount; ++i) {
        refer(patternTable + 4 * i, song + p);
        p += readWord(song + p) + 2u;
    }

    uint8_t* instrumentUsed = song + p;
    refer(song + kInstrumentUsedSlot, instrumentUsed);
    p += instrumentCount;

    for (uint32_t j = 0; j < instrumentCount; ++j) {
        uint8_t* record = instruments + kSongInstrumentSize * j;
        uint16_t length = readWord(record + kSampleLength);
        if (instrumentUsed[j] != 1 || length == 0) {
            // Kept: an instrument without a stored sample takes no sample
            // bytes and keeps its stale sampleData slot; only its handle is 0.
            writeWord(record + kDeviceHandle, 0);
            continue;
        }
        uint8_t* sample = song + p;
        refer(record + kSampleDataSlot, sample);
        p += length;
        uint8_t sum = 0;
        for (uint32_t k = 0; k < length; ++k) {
            sum = static_cast<uint8_t>(sum + sample[k]);
            sample[k] = sum;
        }
        uint16_t handle = 0;
        deviceAddSample(sample, kSample8Bit, length, readWord(record + kLoopStart), readWord(record + kLoopEnd),
                        record[kVolume], record[kLoopFlag], 0, &handle);
        writeWord(record + kDeviceHandle, handle);
    }
    return song;
}

void unloadSong(SongImage* song) {
    uint16_t orderCount = readWord(song + kOrderCountOffset);
    uint16_t instrumentCount = readWord(song + kInstrumentCountOffset);
    uint16_t patternCount = readWord(song + kPatternCountOffset);
    uint8_t* instruments = song + kSongHeaderSize + orderCount;

    // Guard: the pattern table goes first, and sndFree stops the player
    // reading it; the song still plays while it is released.
    auto* patternTable = static_cast<uint8_t*>(loadReference(song + kPatternTableSlot));
    if (patternTable != nullptr)
        for (uint32_t i = 0; i < patternCount; ++i) releaseReference(patternTable + 4 * i);
    sndFree(patternTable);
    releaseReference(song + kPatternTableSlot);

    for (uint32_t j = 0; j < instrumentCount; ++j) {
        uint8_t* record = instruments + kSongInstrumentSize * j;
        uint16_t handle = readWord(record + kDeviceHandle);
        if (handle == 0) continue;
        deviceRemoveSample(handle);
        releaseReference(record + kSampleDataSlot);
    }
    releaseReference(song + kSongPlayerSlot);
    releaseReference(song + kOrderListSlot);
    releaseReference(song + kInstrumentsSlot);
    releaseReference(song + kInstrumentUsedSlot);
}
