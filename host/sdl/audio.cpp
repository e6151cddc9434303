// The SDL audio device: it mixes the song in its own pull, one buffer at a
// time, and its playback position is the clock the show follows.
#include "host/sdl/audio.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "sound/audiodevice.h"

namespace {

constexpr uint32_t kDeviceFrames = 1024;  // the device's buffer, 23 ms

SDL_AudioDeviceID device = 0;
uint32_t bufferFrames = kDeviceFrames;
// The playback position, guarded by positionMutex: the frames the device
// has pulled and when it last pulled.
std::mutex positionMutex;
uint64_t pulledFrames = 0;
std::chrono::steady_clock::time_point pullTime;
int64_t lastEstimate = 0;

// The device asks for its next buffer: mixed here, on its thread.
void pull(void*, Uint8* stream, int bytes) {
    const auto frames = static_cast<uint32_t>(bytes / 4);
    sndPullMix(reinterpret_cast<int16_t*>(stream), frames);
    std::lock_guard<std::mutex> lock(positionMutex);
    pulledFrames += frames;
    pullTime = std::chrono::steady_clock::now();
}

// What the device has pulled, less the buffer it is playing, moved on
// smoothly in real time between its pulls and never backwards or past what
// it has pulled.
SampleTime playbackPosition() {
    std::lock_guard<std::mutex> lock(positionMutex);
    if (device != 0) {
        const int64_t pulled = static_cast<int64_t>(pulledFrames);
        const int64_t elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - pullTime).count() *
                                kOutputRate / 1000000;
        const int64_t estimate = std::min(pulled - bufferFrames + elapsed, pulled);
        lastEstimate = std::max(estimate, lastEstimate);
    }
    return static_cast<SampleTime>(std::max<int64_t>(lastEstimate, 0));
}

// SDL lets a closing device play out its last two buffers first; that
// happens on a thread of its own, so that the show's ending (its window
// closing) does not wait for it. The process waits for it at exit, and a new
// device for the old one.
std::thread closer;
bool closerHookInstalled = false;

void finishClosing() {
    if (!closer.joinable()) return;
    closer.join();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool open() {
    finishClosing();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{}, have{};
    want.freq = static_cast<int>(kOutputRate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kDeviceFrames;
    want.callback = pull;
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    std::lock_guard<std::mutex> lock(positionMutex);
    device = id;
    bufferFrames = have.samples ? have.samples : kDeviceFrames;
    pulledFrames = 0;
    lastEstimate = 0;
    pullTime = std::chrono::steady_clock::now();
    return true;
}

void start() {
    {
        std::lock_guard<std::mutex> lock(positionMutex);
        pullTime = std::chrono::steady_clock::now();
    }
    SDL_PauseAudioDevice(device, 0);
}

void close() {
    SDL_AudioDeviceID id;
    {
        std::lock_guard<std::mutex> lock(positionMutex);
        id = device;
        device = 0;
    }
    if (id == 0) return;
    // No pull runs once the device is paused.
    SDL_PauseAudioDevice(id, 1);
    if (!closerHookInstalled) {
        closerHookInstalled = true;
        std::atexit(finishClosing);
    }
    closer = std::thread([id] { SDL_CloseAudioDevice(id); });
}

const AudioDevice sdlAudioDevice = {"SDL", open, start, playbackPosition, close, true};

}  // namespace

void addSdlAudioDevice() { sndAddDevice(&sdlAudioDevice); }
