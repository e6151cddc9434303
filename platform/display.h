#pragma once
// Where presented frames go: a window, a recording, or nowhere (headless).
#include <cstdint>

struct PresentedFrame {
    uint8_t kind;  // 0 start-up screen, 1 scene frame, 2 fade-out frame
    uint8_t scene;
    uint8_t frameCounter;
    uint8_t noiseIndex;
    int16_t songPos;
    int16_t songRow;
    uint16_t sceneTime;
    uint16_t retraceTicks;
};

// Shows videoMemory through the current colour table.
void displayPresent(const PresentedFrame& frame);
