// The Web Audio device: the page's audio graph pulls the mix, one buffer at a
// time, and the frames it has played are the playback position the clock
// follows. Until the viewer's gesture lets the page start its sound, the
// device plays silence by the page's clock, pulled as time goes by, so the
// position moves on and the song, started only after the gesture, stays in
// step with what is heard.
#include <emscripten.h>

#include <cstdint>

#include "host/web/web.h"
#include "platform/clock.h"
#include "sound/audiodevice.h"

extern "C" {
// host/web/library.js
int webAudioOpen();
void webAudioStart();
double webAudioPosition();
void webAudioClose();
int webStarted();
void webStartSound();
void webEnded(int status);

// Called by the page for every buffer it needs.
EMSCRIPTEN_KEEPALIVE void webAudioPull(int16_t* out, uint32_t frames) { sndPullMix(out, frames); }
EMSCRIPTEN_KEEPALIVE double webBusyMs();
}

namespace {

bool open() { return webAudioOpen() != 0; }

SampleTime position() { return static_cast<SampleTime>(webAudioPosition()); }

const AudioDevice webAudioDevice = {"Web Audio", open, webAudioStart, position, webAudioClose, true};

// The main thread's time spent in the program (not in its waits), in ms.
double busyMs = 0;
double wokenAt = -1;

void idleWait(int64_t microseconds) {
    if (wokenAt >= 0) busyMs += emscripten_get_now() - wokenAt;
    emscripten_sleep(static_cast<unsigned>(microseconds > 1000 ? microseconds / 1000 : 1));
    wokenAt = emscripten_get_now();
}

}  // namespace

double webBusyMs() { return busyMs; }

void addWebAudioDevice() { sndAddDevice(&webAudioDevice); }

// The refreshes go on being counted while the start-up screen stands.
void awaitWebStart() {
    while (!webStarted()) idleStep();
    webStartSound();
}

void reportWebEnd(int status) { webEnded(status); }

void useWebIdleWait() { setIdleWait(idleWait); }
