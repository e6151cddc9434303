// Our sound library: the song player's clocking, the retrace callback, the
// library heap, sample registration and the choice of output device
// (sound/audiodevice.h).
//
// Time: device frame d is heard at clock time deviceBase + d. The player's
// row starts are queued with their clock times, and sndGetPlayerInfo reports
// the last row whose start lies at or before clockNow(): live, the clock
// follows the device's playback position, so the output latency is
// accounted for; silent and virtual, the player runs up to clockNow().
#include "sound/sound.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "sound/songimage.h"
#include "platform/clock.h"
#include "sound/mixer.h"
#include "platform/options.h"
#include "sound/audiodevice.h"
#include "sound/playerrefs.h"
#include "sound/s3mplayer.h"
#include "platform/video.h"

namespace {

constexpr const char* kErrorMessages[sndErrorCount] = {
    "OK",
    "Undefined error",
    "Out of conventional memory",
    "Conventional memory heap corrupted",
    "Invalid conventional memory block",
    "Invalid function argument",
    "Sound library not initialized",
    "Sound library already initialized",
    "No output device detected",
    "Unable to open output device",
    "Output device failure",
    "Output device does not support the mixing mode",
    "Invalid mixing rate",
    "Invalid output mode",
    "Too many channels",
    "No channels open",
    "Invalid channel number",
    "Out of instrument handles",
    "Invalid instrument handle",
    "Invalid sample type",
    "Sample too long",
    "Invalid sample loop",
    "Invalid song",
    "A song is already playing",
    "No song playing",
    "Invalid song position",
    "Invalid pattern",
    "Unable to start the timer",
    "Timer not running",
    "Screen synchronisation already running",
    "Screen synchronisation not running",
    "Unable to measure the screen refresh",
    "Unable to open the recording file",
    "Unable to write the recording file",
    "Unable to close the recording file",
    "Out of song references",
    "Sample in use",
    "Internal error",
};

constexpr uint32_t kMixFrames = 4096;       // mixing step by the clock
constexpr uint32_t kRowQueueSize = 1024;
constexpr uint32_t kHeapCapacity = 256 * 1024;
constexpr int kHeapBlocks = 256;
constexpr uint32_t kHeapMagic = 0x4D484541;  // "AEHM"
constexpr uint8_t kHeapGuard = 0xFD;
constexpr uint32_t kHeapGuardBytes = 8;

struct RowStart {
    SampleTime time;
    int16_t order;
    int16_t row;
};

struct HeapHeader {
    uint32_t magic;
    uint32_t size;
    uint64_t pad;  // keeps the block aligned to 16 bytes
};

struct AudioTap {
    void (*tap)(void* context, const int16_t* stereo, uint32_t frames);
    void* context;
};

struct SoundState {
    const AudioDevice* device = nullptr;
    bool initialized = false;
    bool syncStarted = false;
    SampleTime deviceBase = 0;   // clock time of device frame 0
    uint64_t mixedFrames = 0;    // device frames mixed so far
    uint64_t songStart = 0;      // device frame of the song's frame 0
    std::vector<AudioTap> taps;
    // Rows.
    RowStart rows[kRowQueueSize];
    uint32_t rowHead = 0;  // oldest
    uint32_t rowCount = 0;
    PositionScript script = nullptr;
    // The song's end: once stopping, the output ramps to silence over
    // kSongEndFadeFrames (fadeFrames of them mixed so far), then is silent.
    bool stopping = false;
    uint32_t fadeFrames = 0;
    // Heap.
    HeapHeader* blocks[kHeapBlocks] = {};
    uint32_t heapUsed = 0;
};

std::vector<const AudioDevice*> hostDevices;
SoundState sound;
std::mutex mixerMutex;     // player, mixer, rows, mixedFrames, the end's ramp
std::condition_variable fadeMixed;  // a pulling device has mixed the whole ramp
SndPlayerInfo playerInfo{0, 0};
int16_t mixBuffer[2 * kMixFrames];
char songPlayerIdentity;

void pushRow(uint64_t frame, int order, int row) {
    // Called by the player with mixerMutex held.
    RowStart r{sound.deviceBase + sound.songStart + frame, static_cast<int16_t>(order), static_cast<int16_t>(row)};
    if (sound.rowCount == kRowQueueSize) {
        sound.rowHead = (sound.rowHead + 1) % kRowQueueSize;
        --sound.rowCount;
    }
    sound.rows[(sound.rowHead + sound.rowCount) % kRowQueueSize] = r;
    ++sound.rowCount;
}

// Takes the rows that have started by `now` into playerInfo.
void takeRows(SampleTime now) {
    while (sound.rowCount > 0 && sound.rows[sound.rowHead].time <= now) {
        playerInfo.songPos = sound.rows[sound.rowHead].order;
        playerInfo.songRow = sound.rows[sound.rowHead].row;
        sound.rowHead = (sound.rowHead + 1) % kRowQueueSize;
        --sound.rowCount;
    }
}

bool mixesByClock() { return sound.device != nullptr && !sound.device->pullsMix; }

// The next frames of output, with mixerMutex held: the song; after its end,
// the song going on under a linear ramp to 0, then silence. The frames
// before the end are never touched.
void renderOutput(int16_t* out, uint32_t frames) {
    if (!sound.stopping) {
        playerRender(out, frames);
        return;
    }
    uint32_t ramp = 0;
    if (sound.fadeFrames < kSongEndFadeFrames) {
        ramp = std::min(frames, kSongEndFadeFrames - sound.fadeFrames);
        playerRender(out, ramp);
        for (uint32_t k = 0; k < ramp; ++k) {
            const auto gain = static_cast<int32_t>(kSongEndFadeFrames - 1 - (sound.fadeFrames + k));
            out[2 * k] = static_cast<int16_t>(out[2 * k] * gain / static_cast<int32_t>(kSongEndFadeFrames));
            out[2 * k + 1] = static_cast<int16_t>(out[2 * k + 1] * gain / static_cast<int32_t>(kSongEndFadeFrames));
        }
        sound.fadeFrames += ramp;
    }
    std::memset(out + 2 * ramp, 0, sizeof(int16_t) * 2 * (frames - ramp));
}

// The output of a device that mixes by the clock goes only to the taps: with
// none, nobody hears it, and the mixer just moves its voices on (the song's
// state afterwards is what mixing would have left).
void renderUnlessUnheard(int16_t* out, uint32_t frames) {
    mixerSetUnheard(sound.taps.empty());
    renderOutput(out, frames);
    mixerSetUnheard(false);
}

void tapOutput(const int16_t* stereo, uint32_t frames) {
    for (size_t i = 0; i < sound.taps.size(); ++i) sound.taps[i].tap(sound.taps[i].context, stereo, frames);
}

// The song ends (once): everything up to now has been mixed; the ramp
// follows. A device that mixes by the clock gets it at once, through the
// taps; a pulling device with its next pull, which is waited for (a device
// that stalls is not waited for long), unless that pull can only come on
// this very thread once the show waits again.
// With `by`, a device that mixes by the clock has the ramp end at that time.
void endSong(SampleTime by = 0) {
    if (!sound.initialized || sound.device == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(mixerMutex);
        if (sound.stopping || !playerIsPlaying()) return;
    }
    if (mixesByClock()) {
        const SampleTime now = clockNow();
        sndMixUpTo(by > now + kSongEndFadeFrames ? by - kSongEndFadeFrames : now);
        {
            std::lock_guard<std::mutex> lock(mixerMutex);
            sound.stopping = true;
            sound.fadeFrames = 0;
            renderUnlessUnheard(mixBuffer, kSongEndFadeFrames);
            sound.mixedFrames += kSongEndFadeFrames;
        }
        tapOutput(mixBuffer, kSongEndFadeFrames);
        return;
    }
    std::unique_lock<std::mutex> lock(mixerMutex);
    sound.stopping = true;
    sound.fadeFrames = 0;
    if (sound.device->pullsOnShowThread) return;
    fadeMixed.wait_for(lock, std::chrono::milliseconds(250), [] { return sound.fadeFrames >= kSongEndFadeFrames; });
}

// Stops the device and releases it.
void closeDevice() {
    if (sound.device != nullptr) {
        if (sound.device->position) setClockSource(nullptr);
        sound.device->close();
    }
    {
        std::lock_guard<std::mutex> lock(mixerMutex);
        playerStop();
        playerSetRowListener(nullptr);
        sound.rowCount = 0;
    }
    sound.device = nullptr;
    sound.initialized = false;
}

void closeEverything() {
    if (sound.syncStarted) {
        stopRetraceTimer();
        sound.syncStarted = false;
    }
    closeDevice();
}


bool heapIntact() {
    for (HeapHeader* b : sound.blocks) {
        if (b == nullptr) continue;
        if (b->magic != kHeapMagic) return false;
        const uint8_t* guard = reinterpret_cast<const uint8_t*>(b + 1) + b->size;
        for (uint32_t i = 0; i < kHeapGuardBytes; ++i)
            if (guard[i] != kHeapGuard) return false;
    }
    return true;
}

}  // namespace

const char* sndErrorMessage(int code) {
    if (code < 0 || code >= sndErrorCount) return kErrorMessages[sndUndefined];
    return kErrorMessages[code];
}

[[noreturn]] void sndFatalError(int code) {
    static bool failing = false;
    if (!failing) {
        failing = true;
        closeEverything();
    }
    setVideoMode(kModeText);
    std::fprintf(stderr, "MIDAS Error: %s\n", sndErrorMessage(code));
    std::exit(1);
}

void* songPlayer() { return &songPlayerIdentity; }

void sndMeasureScreenSync(uint16_t* screenSyncValue) {
    // The timer counts (1193182 Hz) of one display refresh.
    RefreshRate rate = configuredRefreshRate();
    uint64_t counts = rate.numerator ? 1193182ull * rate.denominator / rate.numerator : 0;
    if (screenSyncValue) *screenSyncValue = static_cast<uint16_t>(std::min<uint64_t>(counts, 0xFFFF));
}

void sndSetDefaults() {
    if (sound.initialized) return;
    sound.device = nullptr;
}

namespace {

// The live choice, opened: the first host device that opens (none with
// --mute), else the silent device.
const AudioDevice* openLiveDevice() {
    if (!platformOptions.mute) {
        for (const AudioDevice* device : hostDevices) {
            if (device->open()) return device;
        }
        if (!hostDevices.empty()) std::fputs("holvandrik: no audio device: playing without sound\n", stderr);
    }
    silentAudioDevice.open();
    return &silentAudioDevice;
}

}  // namespace

void sndDetectDevice() {
    if (sound.initialized) return;
    if (clockIsVirtual()) {
        sound.device = &recorderAudioDevice;
        sound.device->open();
    } else {
        sound.device = openLiveDevice();
    }
}

void sndContinueLive() {
    if (!clockIsVirtual()) return;
    if (!sound.initialized) {
        continueOnLiveClock();
        return;
    }
    const AudioDevice* live = openLiveDevice();
    // Everything up to now is mixed; the live device goes on from there,
    // its first frame heard now.
    sndMixUpTo(clockNow());
    sound.device->close();
    continueOnLiveClock();
    sound.device = live;
    if (live->position) setClockSource(live->position);
    live->start();
}

void sndInit() {
    if (sound.initialized) sndFatalError(7);
    if (sound.device == nullptr) sndDetectDevice();
    {
        std::lock_guard<std::mutex> lock(mixerMutex);
        sound.mixedFrames = 0;
        sound.songStart = 0;
        sound.rowCount = 0;
        sound.stopping = false;
        playerInfo = SndPlayerInfo{0, 0};
        playerStop();
        playerSetRowListener(pushRow);
    }
    sound.initialized = true;
    if (sound.device->position) setClockSource(sound.device->position);
    sound.deviceBase = clockNow();
    sound.device->start();
}

void sndStartScreenSync(uint16_t, void (*beforeRetrace)(), void (*)(), void (*)()) {
    if (beforeRetrace == nullptr) return;
    startRetraceTimer(beforeRetrace);
    sound.syncStarted = true;
}

void sndStopScreenSync() {
    if (!sound.syncStarted) return;
    stopRetraceTimer();
    sound.syncStarted = false;
}

void sndPlaySong(uint8_t* songImage, int16_t extraChannels) {
    if (!sound.initialized) sndFatalError(sndNotInitialized);
    if (songImage == nullptr || loadReference(songImage + kSongPlayerSlot) != songPlayer())
        sndFatalError(sndInvalidSong);
    if (extraChannels < 0) sndFatalError(sndInvalidArgument);
    if (readWord(songImage + kChannelCountOffset) + extraChannels > kMixerChannels) sndFatalError(sndTooManyChannels);
    if (mixesByClock()) sndMixUpTo(clockNow());
    bool started;
    {
        std::lock_guard<std::mutex> lock(mixerMutex);
        sound.songStart = sound.mixedFrames;
        sound.rowCount = 0;
        sound.stopping = false;
        playerSetLoopAtEnd(true);
        // Kept: the show's soundtrack plays the bare note on the first tick
        // of its vibrato rows, as its recordings hold it. With vibrato on
        // that tick too, 76 of its rows would sound otherwise.
        playerSetWavesOnFirstTick(false);
        started = playerStart(songImage, 0);
        playerInfo = SndPlayerInfo{0, 0};
    }
    if (!started) sndFatalError(sndInvalidSong);
}

void sndGetPlayerInfo(SndPlayerInfo** info) {
    SampleTime now = clockNow();
    if (sound.script) {
        playerInfo = sound.script(now);
    } else {
        if (mixesByClock()) sndMixUpTo(now);
        std::lock_guard<std::mutex> lock(mixerMutex);
        takeRows(now);
    }
    if (info) *info = &playerInfo;
}

void sndClose() {
    if (sound.syncStarted) sndStopScreenSync();
    endSong();
    closeDevice();
}

void sndAlloc(uint32_t size, void** block) {
    if (block == nullptr) sndFatalError(sndInvalidArgument);
    if (size == 0) sndFatalError(sndInvalidBlock);
    if (!heapIntact()) sndFatalError(sndHeapCorrupted);
    int slot = -1;
    for (int i = 0; i < kHeapBlocks && slot < 0; ++i)
        if (sound.blocks[i] == nullptr) slot = i;
    if (slot < 0 || size > kHeapCapacity - sound.heapUsed) sndFatalError(sndOutOfMemory);
    auto* b = static_cast<HeapHeader*>(std::malloc(sizeof(HeapHeader) + size + kHeapGuardBytes));
    if (b == nullptr) sndFatalError(sndOutOfMemory);
    b->magic = kHeapMagic;
    b->size = size;
    b->pad = 0;
    std::memset(reinterpret_cast<uint8_t*>(b + 1) + size, kHeapGuard, kHeapGuardBytes);
    sound.blocks[slot] = b;
    sound.heapUsed += size;
    *block = b + 1;
}

void sndFree(void* block) {
    int slot = -1;
    for (int i = 0; i < kHeapBlocks && slot < 0; ++i)
        if (block != nullptr && sound.blocks[i] != nullptr && sound.blocks[i] + 1 == block) slot = i;
    if (slot < 0) sndFatalError(sndInvalidBlock);
    if (!heapIntact()) sndFatalError(sndHeapCorrupted);
    endSong();
    {
        // Guard: the player must not read a pattern table after it is gone.
        std::lock_guard<std::mutex> lock(mixerMutex);
        playerForgetPatternTable(block);
    }
    sound.heapUsed -= sound.blocks[slot]->size;
    std::free(sound.blocks[slot]);
    sound.blocks[slot] = nullptr;
}

void deviceAddSample(uint8_t* sample, int sampleType, uint16_t length, uint16_t loopStart, uint16_t loopEnd,
                     uint8_t volume, uint8_t loopFlag, int copyFlag, uint16_t* handle) {
    if (handle == nullptr || (sample == nullptr && length > 0)) sndFatalError(sndInvalidArgument);
    if (sampleType != kSample8Bit) sndFatalError(sndInvalidSampleType);
    uint16_t h;
    {
        std::lock_guard<std::mutex> lock(mixerMutex);
        h = mixerAddSample(sample, length, loopStart, loopEnd, loopFlag == 1, volume, copyFlag != 0);
    }
    if (h == 0) sndFatalError(sndOutOfHandles);
    *handle = h;
}

void deviceRemoveSample(uint16_t handle) {
    endSong();
    bool removed;
    {
        std::lock_guard<std::mutex> lock(mixerMutex);
        removed = mixerRemoveSample(handle);
    }
    if (!removed) sndFatalError(sndInvalidHandle);
}

void addAudioTap(void (*tap)(void* context, const int16_t* stereo, uint32_t frames), void* context) {
    sound.taps.push_back(AudioTap{tap, context});
}

void removeAudioTap(void* context) {
    for (size_t i = sound.taps.size(); i-- > 0;)
        if (sound.taps[i].context == context) sound.taps.erase(sound.taps.begin() + static_cast<long>(i));
}

void sndEndSongAt(SampleTime end) { endSong(end); }

void sndAddDevice(const AudioDevice* device) {
    for (const AudioDevice* d : hostDevices)
        if (d == device) return;
    hostDevices.push_back(device);
}

const AudioDevice* sndCurrentDevice() { return sound.device; }

void sndPullMix(int16_t* out, uint32_t frames) {
    bool rampMixed;
    {
        std::lock_guard<std::mutex> lock(mixerMutex);
        renderOutput(out, frames);
        sound.mixedFrames += frames;
        rampMixed = sound.stopping && sound.fadeFrames >= kSongEndFadeFrames;
    }
    if (rampMixed) fadeMixed.notify_all();
}

void sndMixUpTo(SampleTime now) {
    for (;;) {
        uint32_t n;
        {
            std::lock_guard<std::mutex> lock(mixerMutex);
            if (!mixesByClock()) return;
            uint64_t target = now > sound.deviceBase ? now - sound.deviceBase : 0;
            if (sound.mixedFrames >= target) return;
            n = static_cast<uint32_t>(std::min<uint64_t>(target - sound.mixedFrames, kMixFrames));
            renderUnlessUnheard(mixBuffer, n);
            sound.mixedFrames += n;
        }
        tapOutput(mixBuffer, n);
    }
}

void sndUsePositionScript(PositionScript script) { sound.script = script; }
