// The Web Audio device. Once the song plays, the page keeps its audio
// output a little ahead with the mix, a chunk at a time, and the device
// frame the output plays is the playback position the clock follows
// (device frame d is heard at clock time deviceBase + d). Until then the
// page plays silence of its own and its position follows the page's clock,
// while the mixer's silence is pulled here up to every refresh as the
// program counts it: so the song starts at the refresh at which the program
// starts it, as on the virtual clock, and the picture stays in step with
// what is heard.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>

#include "host/web/web.h"
#include "platform/clock.h"
#include "sound/audiodevice.h"
#include "sound/s3mplayer.h"

extern "C" {
// host/web/library.js
int webAudioOpen();
void webAudioStart();
double webAudioPosition();
void webAudioClose();
void webAudioQueue(const int16_t* stereo, uint32_t frames, double first);
void webAudioTopUp();
int webStarted();
void webStartSound(int runsUp);
void webEnded(int status);
// Asynchronous (Asyncify): the program sleeps, the browser runs on. The
// page wakes a sleep early on an animation frame and at the viewer's start.
void webSleep(double milliseconds);
// Gives the browser its turn (input, drawing) and goes on at once after it.
void webYield();

// Called by the page to keep its output ahead: mixes the song's next
// `frames` (at most 4096) and hands them to the page (webAudioQueue).
// Returns the frames mixed: 0 while no song plays.
EMSCRIPTEN_KEEPALIVE uint32_t webAudioMix(uint32_t frames);
EMSCRIPTEN_KEEPALIVE double webBusyMs();
}

namespace {

SampleTime deviceBase = 0;  // the clock time of device frame 0
uint64_t pulled = 0;        // device frames pulled from the mixer
constexpr uint32_t kChunkFrames = 4096;
int16_t mixed[2 * kChunkFrames];

// At each refresh counted the mix reaches at least one frame past it. Until
// the song plays that is silence, pulled here and not played; so the song
// starts a frame after the refresh at which the program starts it. On the
// virtual clock the mix at a refresh reaches only that refresh's frame, so
// a row that starts on that very frame is not yet seen there; here the mix
// runs ahead, and the song, started a frame later, shows its rows at the
// same refreshes. Once it plays, the mix is the page's to keep ahead; only
// if the output has run dry is it mixed on here, so that every row that has
// started by the refresh is seen at it.
void mixPastRefresh(SampleTime now) {
    const SampleTime end = now + 1;
    const bool playing = playerIsPlaying();
    while (deviceBase + pulled < end) {
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(end - deviceBase - pulled, kChunkFrames));
        if (playing) {
            webAudioMix(n);
        } else {
            sndPullMix(mixed, n);
            pulled += n;
        }
    }
    if (playing) webAudioTopUp();
}

bool open() { return webAudioOpen() != 0; }

void start() {
    // The sound library has just taken the clock for device frame 0; the
    // page's position stays 0 until it starts.
    deviceBase = clockNow();
    pulled = 0;
    setVirtualTimeListener(mixPastRefresh);
    webAudioStart();
}

SampleTime position() { return static_cast<SampleTime>(webAudioPosition()); }

void close() {
    setVirtualStepHook(nullptr);
    setVirtualTimeListener(nullptr);
    webAudioClose();
}

const AudioDevice webAudioDevice = {"Web Audio", open, start, position, close, true, true};

// The main thread's time spent in the program (not in its waits), in ms.
double busyMs = 0;
double wokenAt = -1;

void idleWait(int64_t microseconds) {
    if (wokenAt >= 0) busyMs += emscripten_get_now() - wokenAt;
    webSleep(static_cast<double>(microseconds) / 1000.0);
    wokenAt = emscripten_get_now();
}

// While the show runs up to a part on the virtual clock, the browser gets
// its turn every few milliseconds, so that the page answers meanwhile.
constexpr double kRunUpSliceMs = 8;
double sliceStart = -1;

void yieldNowAndThen() {
    const double now = emscripten_get_now();
    if (sliceStart < 0) sliceStart = now;
    if (now - sliceStart < kRunUpSliceMs) return;
    webYield();
    sliceStart = emscripten_get_now();
}

}  // namespace

uint32_t webAudioMix(uint32_t frames) {
    if (!playerIsPlaying()) return 0;
    frames = std::min(frames, kChunkFrames);
    const uint64_t first = pulled;
    sndPullMix(mixed, frames);
    pulled += frames;
    webAudioQueue(mixed, frames, static_cast<double>(first));
    return frames;
}

double webBusyMs() { return busyMs; }

void addWebAudioDevice() { sndAddDevice(&webAudioDevice); }

// The refreshes go on being counted while the start-up screen stands; from
// the viewer's start they are counted afresh, so that the show's refreshes
// and its BIOS time fall as they do from the start of the virtual clock.
void awaitWebStart() {
    if (clockIsVirtual()) {
        // --part: the show runs up to the part on the virtual clock once the
        // viewer has started it, in slices between which the browser runs.
        while (!webStarted()) webSleep(1000);
        webStartSound(1);
        sliceStart = -1;
        setVirtualStepHook(yieldNowAndThen);
        return;
    }
    while (!webStarted()) idleStep();
    webStartSound(0);
    restartRefreshCount();
}

void reportWebEnd(int status) { webEnded(status); }

void useWebIdleWait() { setIdleWait(idleWait); }
