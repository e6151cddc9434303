// The program in a browser: the page passes the options of its address as
// arguments and waits for main to return.
#include <emscripten.h>

#include "host/web/web.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "show/program.h"

namespace {

void addAudioDevices() {
    useWebIdleWait();
    addWebAudioDevice();
}

const ProgramHost webProgramHost = {openWebCanvas, addAudioDevices, awaitWebStart};

}  // namespace

extern "C" {
// For the page's control bar: n = 0 the show's time now, 1 ... 7 where
// part n begins, 8 the show's end, in seconds (parts and end 0 until the
// show has begun).
EMSCRIPTEN_KEEPALIVE double webShowMark(int n) {
    // Counted from the start-up screen's first refresh (refresh 0).
    const SampleTime origin = refreshTime(0);
    auto seconds = [origin](SampleTime t) { return t > origin ? static_cast<double>(t - origin) / kOutputRate : 0.0; };
    if (n == 0) return seconds(clockNow());
    if (n >= 1 && n <= 7) return partStartTimes[n] ? seconds(partStartTimes[n]) : 0.0;
    return showEndTime ? seconds(showEndTime) : 0.0;
}
// The page's pause: the clock stands (the page suspends the sound itself).
EMSCRIPTEN_KEEPALIVE void webPause(int paused) { setClockPaused(paused != 0); }
// A seek on the page's timeline: this run ends at once, as on closing the
// window, and the page starts the next at the time sought.
EMSCRIPTEN_KEEPALIVE void webQuit() { requestQuit(); }
}

int main(int argc, char** argv) {
    const int status = runProgram(argc, argv, webProgramHost);
    reportWebEnd(status);
    return status;
}
