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
// The presentations since the display was last opened.
uint32_t displayPresentations();
// Test hook: called with every presented frame, after the outputs have it;
// nullptr removes it.
void setPresentObserver(void (*observer)(const PresentedFrame& frame));

// Opens where frames go, as the options choose: the window when the clock is
// live, the recordings of --record, nothing with --headless. When no window
// can be opened the program says so on standard error and exits with status 1.
void displayOpen();
// Finishes the recordings and closes the window.
void displayClose();

// Live window only; returns false at once when there is none. Waits up to
// timeoutMs for a window event or displayWake, then handles every pending
// event (the full-screen toggles, a key or the close button making a key
// pending, redrawing). Returns true when it handled user input.
bool displayWaitEvents(int timeoutMs);
bool displayHasWindow();
// Wakes displayWaitEvents; safe from any thread.
void displayWake();
