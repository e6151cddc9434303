#pragma once
// Display refresh counting, refresh calibration and paced presentation.
#include <atomic>
#include <cstdint>

extern std::atomic<uint16_t> retraceTicks;
extern uint16_t lastPresentedTick;
extern uint16_t refreshRate;

void onRetrace();
uint16_t calibrateRefresh();
void copyDwords(void* destination, const void* source, uint16_t count);
void presentFrame();
// sceneTime = ((retraceTicks - sceneStartTick) * 70) / refreshRate, 16-bit.
uint16_t sceneTimeSince(uint16_t sceneStartTick);
