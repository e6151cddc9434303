// The devices that need no host: the silent device and the recorder.
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "sound/audiodevice.h"

namespace {

// The silent device mixes in a thread of its own as the clock moves on, so
// that the song runs; readers of the position mix up to their own time as well.
std::thread silentWorker;
std::atomic<bool> silentRunning{false};

void silentLoop() {
    while (silentRunning.load()) {
        sndMixUpTo(clockNow());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool silentOpen() { return true; }

void silentStart() {
    silentRunning.store(true);
    silentWorker = std::thread(silentLoop);
}

void silentClose() {
    if (!silentWorker.joinable()) return;
    silentRunning.store(false);
    silentWorker.join();
}

bool recorderOpen() { return true; }

void recorderStart() { setVirtualTimeListener(sndMixUpTo); }

void recorderClose() { setVirtualTimeListener(nullptr); }

}  // namespace

const AudioDevice silentAudioDevice = {"silent", silentOpen, silentStart, nullptr, silentClose, false, false};
const AudioDevice recorderAudioDevice = {"recorder", recorderOpen, recorderStart, nullptr, recorderClose, false, false};
