#pragma once
// Our sound library: an S3M song player with a mixer and output devices,
// retrace-synchronised callbacks, memory for the song loader and sample
// registration. Every operation succeeds or ends the program through
// sndFatalError; no result needs testing.
#include <cstdint>

struct SndPlayerInfo {
    int16_t songPos;  // order-list index of the row that is audible now
    int16_t songRow;  // its pattern row, 0..63
};

void sndMeasureScreenSync(uint16_t* screenSyncValue);
void sndSetDefaults();
void sndDetectDevice();
void sndInit();
void sndStartScreenSync(uint16_t screenSyncValue, void (*beforeRetrace)(), void (*atRetrace)(),
                        void (*inRetrace)());
void sndPlaySong(uint8_t* songImage, int16_t extraChannels);
void sndGetPlayerInfo(SndPlayerInfo** info);
void sndStopScreenSync();
void sndClose();

// The song ends when its data begins to be released while it plays (the
// first sndFree or deviceRemoveSample) or at sndClose: from the last frame
// mixed, the output ramps linearly to silence over kSongEndFadeFrames
// (5.8 ms), then stays silent. No frame before the end changes.
inline constexpr uint32_t kSongEndFadeFrames = 256;

void sndAlloc(uint32_t size, void** block);
void sndFree(void* block);

// Sample types.
inline constexpr int kSample8Bit = 1;
void deviceAddSample(uint8_t* sample, int sampleType, uint16_t length, uint16_t loopStart, uint16_t loopEnd,
                     uint8_t volume, uint8_t loopFlag, int copyFlag, uint16_t* handle);
void deviceRemoveSample(uint16_t handle);

// Error codes (0 is "OK"); sndErrorMessage gives the library's message.
enum SndError : int {
    sndOk = 0,
    sndUndefined = 1,
    sndOutOfMemory = 2,          // "Out of conventional memory"
    sndHeapCorrupted = 3,        // "Conventional memory heap corrupted"
    sndInvalidBlock = 4,         // "Invalid conventional memory block"
    sndInvalidArgument = 5,
    sndNotInitialized = 6,
    sndDeviceFailure = 10,
    sndTooManyChannels = 14,
    sndOutOfHandles = 17,        // "Out of instrument handles"
    sndInvalidHandle = 18,
    sndInvalidSampleType = 19,
    sndInvalidSong = 22,
    sndRecordOpen = 32,
    sndRecordWrite = 33,
    sndOutOfReferences = 35,
    sndErrorCount = 38,
};
const char* sndErrorMessage(int code);
// Closes what was started, returns the display to text mode, writes
// "MIDAS Error: <message>\n" to standard error and exits with status 1.
[[noreturn]] void sndFatalError(int code);

// The song player, recorded in the song image by loadSong.
void* songPlayer();

// Recording: a tap receives every block of mixed output (interleaved stereo
// 16-bit) in order, on the virtual clock, as time advances. Any number of
// taps may listen; each is removed by its context.
void addAudioTap(void (*tap)(void* context, const int16_t* stereo, uint32_t frames), void* context);
void removeAudioTap(void* context);

// The song ends now, as at sndClose; on the virtual clock its ramp to
// silence is mixed so that it ends at time `end` when that lies ahead (a
// run that ends at a given moment, --duration, sounds to that moment).
void sndEndSongAt(uint64_t end);

// On the virtual clock: the clock moves on to live time from where it
// stands, and the sound from the recorder device to the device a live start
// would choose, the song going on where it is (used to run the stretch
// before --part unheard).
void sndContinueLive();

// Test hook: when set, sndGetPlayerInfo reports script(clockNow()) instead of
// the player's position. nullptr restores the player.
using PositionScript = SndPlayerInfo (*)(uint64_t now);
void sndUsePositionScript(PositionScript script);
