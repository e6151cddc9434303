#include "platform/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/display.h"
#include "platform/options.h"

namespace {

__extension__ using Wide = unsigned __int128;
using SteadyClock = std::chrono::steady_clock;

std::atomic<bool> liveClock{false};

// Virtual clock: time moves only in idleStep, on the main thread.
std::atomic<SampleTime> virtualNow{0};
void (*virtualListener)(SampleTime) = nullptr;
void (*virtualCallback)() = nullptr;
void (*virtualStepHook)() = nullptr;

// Live clock: the master clock (audio playback position or the monotonic
// clock) plus an offset, so that switching sources never moves time back.
std::mutex sourceMutex;
SampleTime (*clockSource)() = nullptr;
int64_t sourceOffset = 0;
SteadyClock::time_point liveStart = SteadyClock::now();
std::atomic<SampleTime> lastLiveNow{0};

// A source that stops moving (an audio device that stalls) must not stop
// time, or every wait would wait for ever: after kStallLimit of steady time
// without a change, time runs on by the steady clock, and once the source
// moves again it is followed from where time has got to. Guarded by
// sourceMutex.
constexpr int64_t kStallLimit = kOutputRate / 2;
int64_t lastBase = -1;
int64_t lastBaseSteady = 0;
bool stalled = false;
int64_t stallValue = 0;
int64_t stallSteady = 0;

void forgetStall() {
    lastBase = -1;
    stalled = false;
}

// Live refreshes are counted by whichever thread is awake when they come:
// the main thread while it waits in idleStep (most of the time), else the
// retrace timer thread, which wakes only every kTimerPeriod to count those
// that came while the main thread was busy. So the show's thread and the
// timer do not both wake at every refresh.
constexpr auto kTimerPeriod = std::chrono::milliseconds(50);
std::mutex dispatchMutex;
void (*liveCallback)() = nullptr;  // guarded by dispatchMutex
uint64_t nextRefresh = 0;          // the first refresh not yet counted; guarded by dispatchMutex

std::mutex timerMutex;
std::condition_variable timerWake;
bool timerRunning = false;
std::thread* timerThread = nullptr;
bool exitHookInstalled = false;

// Refresh notifications for idle waiters.
std::atomic<uint64_t> refreshGeneration{0};
void (*hostIdleWait)(int64_t) = nullptr;

// The time refresh 0 and the BIOS count start from (restartRefreshCount).
std::atomic<SampleTime> clockOrigin{0};

// With a host idle wait and the retrace callback set, live time moves by
// refreshes: the program reads the time of the last refresh counted, which
// the idle step counts one at a time (see countDueRefreshes).
std::atomic<bool> stepping{false};
std::atomic<SampleTime> steppedNow{0};
// A program this many refreshes behind (a quarter of a second at 70 Hz)
// stops catching up one step at a time and counts every refresh that has
// come, as without a host wait.
constexpr uint64_t kCatchUpLimit = 18;
std::mutex idleMutex;
std::condition_variable idleWake;

// The run's end.
SampleTime runEndTime = 0;
void (*runEnd)() = nullptr;
bool runEnded = false;

// A pause: live time stands at pausedAt.
std::atomic<bool> paused{false};
SampleTime pausedAt = 0;

int64_t steadySamples() {
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - liveStart).count();
    return static_cast<int64_t>(static_cast<Wide>(elapsed) * kOutputRate / 1000000000u);
}

SampleTime liveNow() {
    if (paused.load()) return lastLiveNow.load();
    SampleTime (*source)();
    {
        std::lock_guard<std::mutex> lock(sourceMutex);
        source = clockSource;
    }
    const int64_t steady = steadySamples();
    const int64_t base = source ? static_cast<int64_t>(source()) : steady;
    int64_t value;
    {
        std::lock_guard<std::mutex> lock(sourceMutex);
        if (source && source == clockSource) {
            if (base != lastBase) {
                if (stalled) sourceOffset = stallValue + (steady - stallSteady) - base;
                stalled = false;
                lastBase = base;
                lastBaseSteady = steady;
            } else if (!stalled && steady - lastBaseSteady > kStallLimit) {
                // Time runs on from the moment the limit passed.
                stalled = true;
                stallValue = base + sourceOffset;
                stallSteady = lastBaseSteady + kStallLimit;
            }
        }
        value = source && stalled ? stallValue + (steady - stallSteady) : base + sourceOffset;
    }
    SampleTime t = value > 0 ? static_cast<SampleTime>(value) : 0;
    SampleTime previous = lastLiveNow.load();
    while (t > previous && !lastLiveNow.compare_exchange_weak(previous, t)) {
    }
    return t > previous ? t : previous;
}

std::chrono::nanoseconds samplesToDuration(SampleTime samples) {
    return std::chrono::nanoseconds(static_cast<int64_t>(static_cast<Wide>(samples) * 1000000000u / kOutputRate));
}

void notifyRefresh() {
    refreshGeneration.fetch_add(1);
    {
        std::lock_guard<std::mutex> lock(idleMutex);
    }
    idleWake.notify_all();
}

// Calls the live callback once for every refresh whose time has come, in
// order; returns whether there was one. Stepping, only the first of them is
// counted (the next step counts the next, without waiting), unless the
// program has fallen more than kCatchUpLimit refreshes behind; the time
// listener hears each counted refresh's time before the callback runs.
bool countDueRefreshes() {
    std::lock_guard<std::mutex> lock(dispatchMutex);
    if (liveCallback == nullptr) return false;
    const SampleTime now = liveNow();
    const bool oneAtATime = stepping.load() && refreshIndexAt(now) < nextRefresh + kCatchUpLimit;
    bool counted = false;
    while (refreshTime(nextRefresh) <= now && !(counted && oneAtATime)) {
        if (stepping.load()) {
            steppedNow.store(std::max(steppedNow.load(), refreshTime(nextRefresh)));
            if (virtualListener) virtualListener(steppedNow.load());
        }
        liveCallback();
        ++nextRefresh;
        counted = true;
    }
    return counted;
}

// The time of the next refresh not yet counted (of the next refresh after
// `now` when no callback runs).
SampleTime nextRefreshTime(SampleTime now) {
    std::lock_guard<std::mutex> lock(dispatchMutex);
    return liveCallback ? refreshTime(nextRefresh) : refreshTime(refreshIndexAt(now) + 1);
}

void timerLoop() {
    std::unique_lock<std::mutex> lock(timerMutex);
    while (timerRunning) {
        timerWake.wait_for(lock, kTimerPeriod);
        if (!timerRunning) break;
        lock.unlock();
        if (countDueRefreshes()) notifyRefresh();
        lock.lock();
    }
}

void stopTimerAtExit() { stopRetraceTimer(); }

}  // namespace

void useLiveClock(bool live) {
    stopRetraceTimer();
    std::lock_guard<std::mutex> lock(sourceMutex);
    liveClock.store(live);
    virtualNow.store(0);
    clockOrigin.store(0);
    clockSource = nullptr;
    sourceOffset = 0;
    forgetStall();
    liveStart = SteadyClock::now();
    lastLiveNow.store(0);
    paused.store(false);
}

void continueOnLiveClock() {
    if (liveClock.load()) return;
    void (*callback)() = virtualCallback;
    const SampleTime now = virtualNow.load();
    stopRetraceTimer();
    {
        std::lock_guard<std::mutex> lock(sourceMutex);
        clockSource = nullptr;
        forgetStall();
        liveStart = SteadyClock::now();
        sourceOffset = static_cast<int64_t>(now);
        lastLiveNow.store(now);
        liveClock.store(true);
    }
    if (callback) startRetraceTimer(callback);
}

bool clockIsVirtual() { return !liveClock.load(); }

SampleTime clockNow() {
    if (!liveClock.load()) return virtualNow.load();
    return stepping.load() ? steppedNow.load() : liveNow();
}

RefreshRate configuredRefreshRate() { return {platformOptions.refreshNumerator, platformOptions.refreshDenominator}; }

SampleTime refreshTime(uint64_t k) {
    RefreshRate rate = configuredRefreshRate();
    return clockOrigin.load() +
           static_cast<SampleTime>(static_cast<Wide>(k) * kOutputRate * rate.denominator / rate.numerator);
}

uint64_t refreshIndexAt(SampleTime t) {
    const SampleTime origin = clockOrigin.load();
    if (t <= origin) return 0;
    RefreshRate rate = configuredRefreshRate();
    uint64_t k = static_cast<uint64_t>(static_cast<Wide>(t - origin) * rate.numerator /
                                       (static_cast<Wide>(kOutputRate) * rate.denominator));
    while (refreshTime(k + 1) <= t) ++k;
    return k;
}

void restartRefreshCount() {
    const SampleTime now = liveClock.load() ? liveNow() : virtualNow.load();
    std::lock_guard<std::mutex> lock(dispatchMutex);
    clockOrigin.store(now);
    nextRefresh = 1;
    if (stepping.load()) steppedNow.store(now);
}

void startRetraceTimer(void (*callback)()) {
    stopRetraceTimer();
    if (!liveClock.load()) {
        virtualCallback = callback;
        return;
    }
    if (!exitHookInstalled) {
        exitHookInstalled = true;
        std::atexit(stopTimerAtExit);
    }
    {
        std::lock_guard<std::mutex> lock(dispatchMutex);
        const SampleTime now = liveNow();
        liveCallback = callback;
        nextRefresh = refreshIndexAt(now) + 1;
        if (hostIdleWait) {
            steppedNow.store(now);
            stepping.store(true);
        }
    }
    if (hostIdleWait) return;
    {
        std::lock_guard<std::mutex> lock(timerMutex);
        timerRunning = true;
    }
    timerThread = new std::thread(timerLoop);
}

void stopRetraceTimer() {
    virtualCallback = nullptr;
    {
        std::lock_guard<std::mutex> lock(dispatchMutex);
        liveCallback = nullptr;
        stepping.store(false);
    }
    if (!timerThread) return;
    {
        std::lock_guard<std::mutex> lock(timerMutex);
        timerRunning = false;
    }
    timerWake.notify_all();
    timerThread->join();
    delete timerThread;
    timerThread = nullptr;
}

uint16_t biosTickCount() {
    // 1193182 / 65536 ticks per second.
    const SampleTime now = clockNow();
    const SampleTime origin = clockOrigin.load();
    const SampleTime elapsed = now > origin ? now - origin : 0;
    Wide ticks = static_cast<Wide>(elapsed) * 1193182u / (static_cast<Wide>(65536) * kOutputRate);
    return static_cast<uint16_t>(ticks);
}

void setRunEnd(SampleTime at, void (*end)()) {
    runEndTime = at;
    runEnd = end;
    runEnded = false;
}

bool runEndReached() { return runEnded; }

void setClockPaused(bool pause) {
    if (!liveClock.load() || pause == paused.load()) return;
    if (pause) {
        pausedAt = liveNow();
        paused.store(true);
        return;
    }
    // Time goes on from where it stood, whatever the source did meanwhile.
    SampleTime (*source)();
    {
        std::lock_guard<std::mutex> lock(sourceMutex);
        source = clockSource;
    }
    const int64_t base = source ? static_cast<int64_t>(source()) : steadySamples();
    {
        std::lock_guard<std::mutex> lock(sourceMutex);
        sourceOffset = static_cast<int64_t>(pausedAt) - base;
        forgetStall();
    }
    paused.store(false);
}

bool clockPaused() { return paused.load(); }

void idleStep() {
    displayBeforeTimeMoves();
    if (runEnd) {
        const SampleTime now = clockNow();
        const SampleTime next = refreshTime(refreshIndexAt(now) + 1);
        if (next >= runEndTime) {
            void (*end)() = runEnd;
            runEnd = nullptr;
            runEnded = true;
            end();
        }
    }
    if (!liveClock.load()) {
        if (runEnded) return;
        SampleTime next = refreshTime(refreshIndexAt(virtualNow.load()) + 1);
        virtualNow.store(next);
        if (virtualListener) virtualListener(next);
        if (virtualCallback) virtualCallback();
        if (virtualStepHook) virtualStepHook();
        return;
    }

    // Live: count the refreshes that have come; if none has, block until
    // the next one and count it. Input waits for the refresh (a few ms at
    // most) rather than waking the wait itself, which would cost a round
    // through the display connection every refresh.
    if (!countDueRefreshes()) {
        const uint64_t seen = refreshGeneration.load();
        const SampleTime now = liveNow();
        const SampleTime next = nextRefreshTime(now);
        auto limit = next > now ? samplesToDuration(next - now) : std::chrono::nanoseconds(0);
        // A clock that stalls for a moment (an audio device late with its
        // pull) must not make the wait spin.
        limit = std::clamp<std::chrono::nanoseconds>(limit, std::chrono::microseconds(500),
                                                     std::chrono::milliseconds(100));
        if (hostIdleWait) {
            hostIdleWait(std::chrono::duration_cast<std::chrono::microseconds>(limit).count());
        } else {
            std::unique_lock<std::mutex> lock(idleMutex);
            idleWake.wait_for(lock, limit, [&] { return refreshGeneration.load() != seen; });
        }
        countDueRefreshes();
    }
    if (displayHasWindow()) displayWaitEvents(0);
}

void setClockSource(SampleTime (*source)()) {
    SampleTime current = clockNow();
    int64_t base = source ? static_cast<int64_t>(source()) : steadySamples();
    std::lock_guard<std::mutex> lock(sourceMutex);
    clockSource = source;
    sourceOffset = static_cast<int64_t>(current) - base;
    forgetStall();
}

void setIdleWait(void (*wait)(int64_t microseconds)) { hostIdleWait = wait; }

void setVirtualStepHook(void (*hook)()) { virtualStepHook = hook; }

void setVirtualTimeListener(void (*listener)(SampleTime now)) { virtualListener = listener; }
