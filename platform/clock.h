#pragma once
// The one clock that drives the display refresh, the BIOS time of day and the
// sound. Time is counted in output sample frames at 44100 Hz. Live it follows
// the audio device's playback (or the monotonic clock with no audio device);
// on the virtual clock it advances only when the show waits.
#include <cstdint>

using SampleTime = uint64_t;
inline constexpr uint32_t kOutputRate = 44100;

// Chooses the clock, live or virtual (the default), and starts its time at 0;
// a running retrace timer is stopped.
void useLiveClock(bool live);
bool clockIsVirtual();
SampleTime clockNow();
// Moves the virtual clock over to live time, going on from where virtual
// time stands (refresh k of the virtual clock is followed by refresh k + 1
// in real time); the refresh callback moves to the live retrace timer.
void continueOnLiveClock();

// Refresh rate as an exact fraction of Hz (default 25175000 / 359200).
struct RefreshRate {
    uint64_t numerator;
    uint64_t denominator;
};
// The display refresh rate the clock counts refreshes at, as configured
// (--refresh, by default VGA mode 13h's); the show measures its own whole
// number from it (measuredRefreshRate).
RefreshRate configuredRefreshRate();
// The sample time at which display refresh k (k >= 1) happens, counted from
// the start of the clock.
SampleTime refreshTime(uint64_t k);
// The number of the last display refresh at or before time t (0 before the first).
uint64_t refreshIndexAt(SampleTime t);
// Counts the display refreshes and the BIOS time of day from the current
// time on, as if the clock started now (time itself goes on): refresh 1
// comes one refresh after now, and the BIOS count reads 0 now. A host whose
// program waits for its viewer before the show starts makes the show's
// refreshes fall as they do from the start of a clock.
void restartRefreshCount();

// Calls `callback` once per display refresh, from the timer thread (live) or
// from the idle step (virtual clock), until stopRetraceTimer.
void startRetraceTimer(void (*callback)());
void stopRetraceTimer();

// The BIOS time-of-day count (1193182 / 65536 Hz), low 16 bits.
uint16_t biosTickCount();

// Where the run ends (--duration, --until): once, before time moves on to
// `at` or past it (live: once it is within a refresh of it), `end` is
// called; after that, the virtual clock stands. nullptr: no such end.
void setRunEnd(SampleTime at, void (*end)());
// Whether the run has reached the end that setRunEnd set.
bool runEndReached();

// Pause (a host's Pause key): live time stands still until the pause is
// lifted, and then goes on from where it stood; the clock source (an audio
// device, paused as well) is followed from there. Nothing changes on the
// virtual clock.
void setClockPaused(bool paused);
bool clockPaused();

// One step of a busy wait. Live it blocks until the next refresh or input
// event and pumps window events; on the virtual clock it advances time to the
// next refresh.
void idleStep();

// A host whose thread may never block (a browser's) waits its own way: live,
// the idle step then calls `wait` with the longest it should wait, in
// microseconds, instead of blocking, and the retrace timer runs no thread
// (the idle step counts the refreshes). nullptr restores the blocking wait.
// While such a host's retrace timer runs, time moves by refreshes as on
// the virtual clock, paced by the live clock: clockNow() is the time of the
// last refresh counted, and each idle step counts one refresh that has come
// (a late program catches up a refresh a step, without waiting), unless
// the program has fallen several refreshes behind, when the step counts
// every refresh that has come. Set it before the retrace timer starts.
void setIdleWait(void (*wait)(int64_t microseconds));

// Called at the end of every step of the virtual clock (a browser's page
// gives the browser its turn there now and then, while the show runs up to
// a part unseen); nullptr for none.
void setVirtualStepHook(void (*hook)());

// The live clock source: the playback position of the audio device, in
// sample frames, or nullptr to follow the monotonic clock.
void setClockSource(SampleTime (*source)());
// On the virtual clock, called with the new time whenever time advances,
// before the refresh callback runs (the sound recorder mixes up to it); live
// with a host idle wait, likewise with the time of every refresh counted.
void setVirtualTimeListener(void (*listener)(SampleTime now));
