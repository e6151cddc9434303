// Our sound library: devices, the song player's clocking, the retrace
// callback, the library heap and sample registration.
//
// Devices, in detect order: the SDL audio device (live), then the silent
// device (no audio device, or --mute). On the virtual clock (--headless,
// --record) the recorder device is used instead: it mixes exactly as many
// frames as virtual time advances, hands them to the audio tap and writes
// the WAV file of a .wav recording.
//
// Time: device frame d is heard at clock time deviceBase + d. The player's
// row starts are queued with their clock times, and sndGetPlayerInfo reports
// the last row whose start lies at or before clockNow(): live, the clock
// follows the SDL device's playback position, so the output latency is
// accounted for; silent and virtual, the player runs up to clockNow().
#include "platform/sound.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "music/song.h"
#include "platform/clock.h"
#include "platform/mixer.h"
#include "platform/options.h"
#include "platform/playerrefs.h"
#include "platform/s3mplayer.h"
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

enum DeviceKind { deviceNone, deviceSdl, deviceSilent, deviceRecorder };

constexpr uint32_t kDeviceFrames = 1024;    // the SDL device's buffer, 23 ms
constexpr uint32_t kMixFrames = 4096;       // silent and recorder mixing step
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

struct SoundState {
    DeviceKind device = deviceNone;
    bool initialized = false;
    bool syncStarted = false;
    SDL_AudioDeviceID sdlDevice = 0;
    uint32_t sdlBufferFrames = kDeviceFrames;
    SampleTime deviceBase = 0;   // clock time of device frame 0
    uint64_t mixedFrames = 0;    // device frames mixed so far
    uint64_t songStart = 0;      // device frame of the song's frame 0
    // The silent device's mixing thread.
    std::thread worker;
    std::atomic<bool> workerRunning{false};
    // SDL playback position, guarded by positionMutex: the frames the device
    // has pulled and when it last pulled.
    uint64_t pulledFrames = 0;
    std::chrono::steady_clock::time_point pullTime;
    int64_t lastEstimate = 0;
    // Recording.
    std::FILE* wav = nullptr;
    uint64_t wavFrames = 0;
    bool wavFailed = false;
    void (*tap)(const int16_t*, uint32_t) = nullptr;
    // Rows.
    RowStart rows[kRowQueueSize];
    uint32_t rowHead = 0;  // oldest
    uint32_t rowCount = 0;
    PositionScript script = nullptr;
    // Heap.
    HeapHeader* blocks[kHeapBlocks] = {};
    uint32_t heapUsed = 0;
};

SoundState sound;
std::mutex mixerMutex;     // player, mixer, rows, mixedFrames
std::mutex positionMutex;  // the SDL playback position estimate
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

void writeWavHeader(std::FILE* f, uint64_t frames) {
    uint32_t dataBytes = static_cast<uint32_t>(std::min<uint64_t>(frames * 4, 0xFFFFFFFFull - 36));
    uint8_t h[44];
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) h[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto put16 = [&](int at, uint32_t v) {
        h[at] = static_cast<uint8_t>(v);
        h[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    std::memcpy(h, "RIFF", 4);
    put32(4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, kOutputRate);
    put32(28, kOutputRate * 4);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(40, dataBytes);
    if (std::fwrite(h, 1, sizeof h, f) != sizeof h) sound.wavFailed = true;
}

void writeWav(const int16_t* stereo, uint32_t frames) {
    if (sound.wav == nullptr || sound.wavFailed) return;
    uint8_t bytes[4 * kMixFrames];
    for (uint32_t i = 0; i < 2 * frames; ++i) {
        auto v = static_cast<uint16_t>(stereo[i]);
        bytes[2 * i] = static_cast<uint8_t>(v);
        bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    if (std::fwrite(bytes, 4, frames, sound.wav) != frames) sound.wavFailed = true;
    sound.wavFrames += frames;
}

// Silent and recorder devices: mixes up to clock time `now`.
void mixUpTo(SampleTime now) {
    for (;;) {
        uint32_t n;
        {
            std::lock_guard<std::mutex> lock(mixerMutex);
            if (sound.device != deviceSilent && sound.device != deviceRecorder) return;
            uint64_t target = now > sound.deviceBase ? now - sound.deviceBase : 0;
            if (sound.mixedFrames >= target) return;
            n = static_cast<uint32_t>(std::min<uint64_t>(target - sound.mixedFrames, kMixFrames));
            playerRender(mixBuffer, n);
            sound.mixedFrames += n;
            if (sound.device != deviceRecorder) continue;
        }
        if (sound.tap) sound.tap(mixBuffer, n);
        writeWav(mixBuffer, n);
    }
}

void recorderListener(SampleTime now) { mixUpTo(now); }

void silentLoop() {
    while (sound.workerRunning.load()) {
        // Readers of the position mix up to their own time as well.
        mixUpTo(clockNow());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The SDL device asks for its next buffer: mixed here, on its thread.
void sdlPull(void*, Uint8* stream, int bytes) {
    const auto frames = static_cast<uint32_t>(bytes / 4);
    {
        std::lock_guard<std::mutex> lock(mixerMutex);
        playerRender(reinterpret_cast<int16_t*>(stream), frames);
        sound.mixedFrames += frames;
    }
    std::lock_guard<std::mutex> lock(positionMutex);
    sound.pulledFrames += frames;
    sound.pullTime = std::chrono::steady_clock::now();
}

// The SDL device's playback position in frames: what it has pulled, less the
// buffer it is playing, moved on smoothly in real time between its pulls and
// never backwards or past what it has pulled.
SampleTime sdlPlaybackPosition() {
    std::lock_guard<std::mutex> lock(positionMutex);
    if (sound.sdlDevice != 0) {
        const int64_t pulled = static_cast<int64_t>(sound.pulledFrames);
        const int64_t elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - sound.pullTime).count() *
                                kOutputRate / 1000000;
        const int64_t estimate = std::min(pulled - sound.sdlBufferFrames + elapsed, pulled);
        sound.lastEstimate = std::max(estimate, sound.lastEstimate);
    }
    return static_cast<SampleTime>(std::max<int64_t>(sound.lastEstimate, 0));
}

// SDL lets a closing device play out its last two buffers first; that
// happens on a thread of its own, so that the show's ending (its window
// closing) does not wait for it. The process waits for it at exit, and a new
// device for the old one.
std::thread deviceCloser;
bool closerHookInstalled = false;

void finishClosingDevice() {
    if (!deviceCloser.joinable()) return;
    deviceCloser.join();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void closeSdlDevice(SDL_AudioDeviceID id) {
    // No pull runs once the device is paused, so the player and the
    // position may be reset at once.
    SDL_PauseAudioDevice(id, 1);
    if (!closerHookInstalled) {
        closerHookInstalled = true;
        std::atexit(finishClosingDevice);
    }
    deviceCloser = std::thread([id] { SDL_CloseAudioDevice(id); });
}

bool openSdlDevice() {
    finishClosingDevice();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{}, have{};
    want.freq = static_cast<int>(kOutputRate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kDeviceFrames;
    want.callback = sdlPull;
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    sound.sdlDevice = id;
    sound.sdlBufferFrames = have.samples ? have.samples : kDeviceFrames;
    return true;
}

bool endsWithWav(const std::string& path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".wav";
}

// Stops the device and releases it; returns the error code of a failure.
int closeDevice() {
    if (sound.worker.joinable()) {
        sound.workerRunning.store(false);
        sound.worker.join();
    }
    int failure = sndOk;
    if (sound.device == deviceSdl) {
        setClockSource(nullptr);
        closeSdlDevice(sound.sdlDevice);
        std::lock_guard<std::mutex> lock(positionMutex);
        sound.sdlDevice = 0;
    }
    if (sound.device == deviceRecorder) {
        setVirtualTimeListener(nullptr);
        if (sound.wav) {
            if (std::fseek(sound.wav, 0, SEEK_SET) != 0) sound.wavFailed = true;
            else writeWavHeader(sound.wav, sound.wavFrames);
            if (std::fclose(sound.wav) != 0) sound.wavFailed = true;
            sound.wav = nullptr;
            if (sound.wavFailed) failure = sndRecordWrite;
        }
    }
    {
        std::lock_guard<std::mutex> lock(mixerMutex);
        playerStop();
        playerSetRowListener(nullptr);
        sound.rowCount = 0;
    }
    sound.device = deviceNone;
    sound.initialized = false;
    return failure;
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
    RefreshRate rate = refreshRateHz();
    uint64_t counts = rate.numerator ? 1193182ull * rate.denominator / rate.numerator : 0;
    if (screenSyncValue) *screenSyncValue = static_cast<uint16_t>(std::min<uint64_t>(counts, 0xFFFF));
}

void sndSetDefaults() {
    if (sound.initialized) return;
    sound.device = deviceNone;
}

void sndDetectDevice() {
    if (sound.initialized) return;
    if (clockIsVirtual()) sound.device = deviceRecorder;
    else if (!platformOptions.mute && openSdlDevice()) sound.device = deviceSdl;
    else sound.device = deviceSilent;
}

void sndInit() {
    if (sound.initialized) sndFatalError(7);
    if (sound.device == deviceNone) sndDetectDevice();
    {
        std::lock_guard<std::mutex> lock(mixerMutex);
        sound.mixedFrames = 0;
        sound.songStart = 0;
        sound.rowCount = 0;
        playerInfo = SndPlayerInfo{0, 0};
        playerStop();
        playerSetRowListener(pushRow);
    }
    sound.initialized = true;
    switch (sound.device) {
    case deviceRecorder:
        sound.deviceBase = 0;
        sound.wavFrames = 0;
        sound.wavFailed = false;
        if (endsWithWav(platformOptions.recordPath)) {
            sound.wav = std::fopen(platformOptions.recordPath.c_str(), "wb");
            if (sound.wav == nullptr) sndFatalError(sndRecordOpen);
            writeWavHeader(sound.wav, 0);
        }
        setVirtualTimeListener(recorderListener);
        break;
    case deviceSilent:
        sound.deviceBase = clockNow();
        sound.workerRunning.store(true);
        sound.worker = std::thread(silentLoop);
        break;
    case deviceSdl:
        {
            std::lock_guard<std::mutex> lock(positionMutex);
            sound.pulledFrames = 0;
            sound.lastEstimate = 0;
            sound.pullTime = std::chrono::steady_clock::now();
        }
        setClockSource(sdlPlaybackPosition);
        sound.deviceBase = clockNow();
        SDL_PauseAudioDevice(sound.sdlDevice, 0);
        break;
    default:
        break;
    }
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
    if (songImage == nullptr || loadReference(songImage + kSongPlayerSlot) != songPlayer()) sndFatalError(sndInvalidSong);
    if (extraChannels < 0) sndFatalError(sndInvalidArgument);
    if (readWord(songImage + kChannelCountOffset) + extraChannels > kMixerChannels) sndFatalError(sndTooManyChannels);
    int start = platformOptions.part >= 1 && platformOptions.part <= 7 ? partStartPosition(platformOptions.part) : 0;
    if (sound.device == deviceSilent || sound.device == deviceRecorder) mixUpTo(clockNow());
    bool started;
    {
        std::lock_guard<std::mutex> lock(mixerMutex);
        sound.songStart = sound.mixedFrames;
        sound.rowCount = 0;
        playerSetLoopAtEnd(true);
        started = playerStart(songImage, start);
        playerInfo = SndPlayerInfo{static_cast<int16_t>(start), 0};
    }
    if (!started) sndFatalError(sndInvalidSong);
}

void sndGetPlayerInfo(SndPlayerInfo** info) {
    SampleTime now = clockNow();
    if (sound.script) {
        playerInfo = sound.script(now);
    } else {
        if (sound.device == deviceSilent || sound.device == deviceRecorder) mixUpTo(now);
        std::lock_guard<std::mutex> lock(mixerMutex);
        takeRows(now);
    }
    if (info) *info = &playerInfo;
}

void sndClose() {
    if (sound.syncStarted) sndStopScreenSync();
    int failure = closeDevice();
    if (failure != sndOk) {
        setVideoMode(kModeText);
        std::fprintf(stderr, "FATAL MIDAS uninitialization failure: %s\n", sndErrorMessage(failure));
        std::exit(1);
    }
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
    {
        // The player must not read a pattern table after it is gone.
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
    bool removed;
    {
        std::lock_guard<std::mutex> lock(mixerMutex);
        removed = mixerRemoveSample(handle);
    }
    if (!removed) sndFatalError(sndInvalidHandle);
}

void setAudioTap(void (*tap)(const int16_t* stereo, uint32_t frames)) { sound.tap = tap; }

void sndUsePositionScript(PositionScript script) { sound.script = script; }
