#pragma once
// Display refresh counting, refresh calibration and paced presentation.
#include <atomic>
#include <cstdint>

extern std::atomic<uint16_t> retraceTicks;
extern uint16_t lastPresentedTick;
// Display refreshes per second as calibrateRefresh measured them, a whole
// number (sceneTime divides by it); not the configured rate of
// configuredRefreshRate (platform/clock.h).
extern uint16_t measuredRefreshRate;

void onRetrace();
// Counts 200 refreshes against the BIOS time of day, sets measuredRefreshRate and
// returns it. A quit request ends the count early.
uint16_t calibrateRefresh();
// The rate from d, the BIOS ticks that 200 refreshes took: 3640 / d rounded
// half up. When d is not positive or the rate comes out 0, the display is
// taken to run at kFallbackRefreshRate, so that measuredRefreshRate is never 0.
inline constexpr uint16_t kFallbackRefreshRate = 70;
uint16_t refreshRateFromTicks(int16_t d);
// Waits for a refresh not yet presented and presents the frame; on a quit
// request during the wait, returns at once without presenting.
void presentFrame();
// The start-up screen's presentation: the same copy, at once, without
// waiting and without touching lastPresentedTick.
void presentStartupScreen();
// sceneTime = ((retraceTicks - sceneStartTick) * 70) / measuredRefreshRate, 16-bit.
uint16_t sceneTimeSince(uint16_t startTick);
