#include "show/frameclock.h"

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "record/recorders.h"
#include "show/timeline.h"
#include "tables/mathtables.h"
#include "video/framebuffer.h"

std::atomic<uint16_t> retraceTicks{0};
uint16_t lastPresentedTick = 0;
uint16_t measuredRefreshRate = kFallbackRefreshRate;  // until calibrateRefresh measures it

static_assert(std::atomic<uint16_t>::is_always_lock_free, "retraceTicks is shared with the retrace callback");

void onRetrace() { retraceTicks.fetch_add(1, std::memory_order_relaxed); }

uint16_t refreshRateFromTicks(int16_t d) {
    // Guard: a clock that did not move (or went back), or a rate that rounds
    // to 0, would leave sceneTime dividing by 0.
    if (d <= 0) return kFallbackRefreshRate;
    auto rate = static_cast<uint16_t>(static_cast<int32_t>(3640.0 / d + 0.5));
    return rate != 0 ? rate : kFallbackRefreshRate;
}

uint16_t calibrateRefresh() {
    retraceTicks.store(0);
    uint16_t a = biosTickCount();
    while (retraceTicks.load() < 200 && !quitRequested()) idleStep();
    uint16_t b = biosTickCount();
    measuredRefreshRate = refreshRateFromTicks(static_cast<int16_t>(static_cast<uint16_t>(b - a)));
    return measuredRefreshRate;
}

void presentFrame() {
    while (lastPresentedTick == retraceTicks.load()) {
        if (quitRequested()) return;
        idleStep();
    }
    lastPresentedTick = retraceTicks.load();
    // Unwatched, the frame memory keeps the picture that was last watched.
    if (displayWatched()) copyDwords(videoMemory, FrameBuffer, 16000);
    FrameInputs inputs{};
    inputs.kind = presentKind;
    inputs.scene = activeScene;
    inputs.frameCounter = frameCounter;
    inputs.songPos = songPos;
    inputs.songRow = songRow;
    inputs.sceneTime = static_cast<uint16_t>(sceneTime);
    inputs.noiseIndex = noiseIndex;
    inputs.retraceTicks = lastPresentedTick;
    setFrameInputs(inputs);
    displayPresent();
}

void presentStartupScreen() {
    copyDwords(videoMemory, FrameBuffer, 16000);
    FrameInputs inputs{};
    inputs.kind = kStartupScreenFrame;
    inputs.noiseIndex = noiseIndex;
    inputs.retraceTicks = retraceTicks.load();
    setFrameInputs(inputs);
    displayPresent();
}

uint16_t sceneTimeSince(uint16_t startTick) {
    auto elapsed = static_cast<uint16_t>(retraceTicks.load() - startTick);
    return static_cast<uint16_t>(static_cast<uint32_t>(elapsed) * 70u / measuredRefreshRate);
}
