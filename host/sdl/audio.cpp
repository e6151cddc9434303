// The SDL audio device: it mixes the song in its own pull, one buffer at a
// time, and its playback position is the clock the show follows.
#include "host/sdl/audio.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/options.h"
#include "sound/audiodevice.h"

namespace {

constexpr uint32_t kDeviceFrames = 1024;  // the device's buffer, 23 ms

SDL_AudioDeviceID device = 0;
int volumePercent = 100;  // --volume, read when the device opens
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
    scaleVolume(reinterpret_cast<int16_t*>(stream), frames * 2, volumePercent);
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

// Whether ALSA has a sound card to play on. Without one, opening ALSA's
// default device prints a screenful of ALSA's own complaints on stderr,
// which only an ALSA call could silence (its error handler).
bool alsaHasCard() {
    std::FILE* cards = std::fopen("/proc/asound/cards", "r");
    if (!cards) return false;
    char line[256];
    bool any = false;
    while (!any && std::fgets(line, sizeof line, cards)) any = std::strstr(line, "no soundcards") == nullptr;
    std::fclose(cards);
    return any;
}

// SDL's drivers worth trying for sound that is heard: not the ones that
// play nothing or write a file, and not those that reach the sound card
// through ALSA (alsa, and sndio on Linux) when ALSA has no card.
bool worthTrying(const char* driver, bool alsaCard) {
    for (const char* name : {"dummy", "disk"}) {
        if (SDL_strcasecmp(driver, name) == 0) return false;
    }
#if defined(__linux__)
    if (SDL_strcasecmp(driver, "sndio") == 0 && !alsaCard) return false;
#endif
    return SDL_strcasecmp(driver, "alsa") != 0 || alsaCard;
}

// Opens the device on the driver SDL_AUDIODRIVER names (all of SDL's in its
// order when it is unset).
SDL_AudioDeviceID openOnDriver(SDL_AudioSpec& have) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(kOutputRate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kDeviceFrames;
    want.callback = pull;
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return id;
}

bool open() {
    finishClosing();
    SDL_AudioSpec have{};
    SDL_AudioDeviceID id = 0;
    // An empty SDL_AUDIODRIVER asks for nothing.
    if (const char* asked = std::getenv("SDL_AUDIODRIVER"); asked && !*asked) {
#if defined(_WIN32)
        _putenv_s("SDL_AUDIODRIVER", "");  // removes it
#else
        unsetenv("SDL_AUDIODRIVER");
#endif
    }
    if (std::getenv("SDL_AUDIODRIVER")) {
        // A driver asked for by name is tried as it is.
        id = openOnDriver(have);
    } else {
        // Each driver in turn, SDL's order, until one opens a device: SDL
        // itself would stop at the first driver that starts, even when it
        // then has no device to open.
        const bool alsaCard = alsaHasCard();
        std::vector<std::string> drivers;
        for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
            const char* name = SDL_GetAudioDriver(i);
            if (name && worthTrying(name, alsaCard)) drivers.emplace_back(name);
        }
        for (size_t i = 0; i < drivers.size() && id == 0; ++i) {
            SDL_SetHint(SDL_HINT_AUDIODRIVER, drivers[i].c_str());
            id = openOnDriver(have);
        }
        SDL_SetHint(SDL_HINT_AUDIODRIVER, nullptr);
    }
    if (id == 0) return false;
    std::lock_guard<std::mutex> lock(positionMutex);
    device = id;
    volumePercent = platformOptions.volume;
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

const AudioDevice sdlAudioDevice = {"SDL", open, start, playbackPosition, close, true, false};

}  // namespace

void addSdlAudioDevice() { sndAddDevice(&sdlAudioDevice); }

void pauseSdlAudio(bool paused) {
    SDL_AudioDeviceID id;
    {
        std::lock_guard<std::mutex> lock(positionMutex);
        id = device;
    }
    // Outside the lock: pausing waits for a pull that may be running.
    if (id != 0) SDL_PauseAudioDevice(id, paused ? 1 : 0);
}

void scaleVolume(int16_t* samples, uint32_t count, int percent) {
    if (percent >= 100) return;
    const int32_t gain = std::max(percent, 0);
    for (uint32_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(samples[i] * gain / 100);
}
