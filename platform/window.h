#pragma once
// The live window: the latest presented frame through its colour table, at
// 4:3 with 5:6 pixels, letterboxed, resizable and vsync'd.
#include <cstdint>
#include <string>

// False (with the reason in error) when no window can be opened.
bool windowOpen(bool fullscreen, std::string& error);
void windowClose();
bool windowIsOpen();
// Whether the window fills the screen (--fullscreen, Alt+Enter, F11).
bool windowIsFullscreen();
// Shows 64000 bytes of pixels through a 768-byte table of 6-bit colours.
void windowShow(const uint8_t* pixels, const uint8_t* colours);
// Waits up to timeoutMs for an event (or windowWake), then handles every
// pending one. True when one of them was user input.
bool windowWaitEvents(int timeoutMs);
// Safe from any thread.
void windowWake();

// The largest 4:3 rectangle inside width x height, centred.
struct PictureRect {
    int x, y, w, h;
};
PictureRect letterbox(int width, int height);

// Crisp scaling, as a whole-number nearest enlargement to at least the
// output's size followed by a linear reduction: every output pixel is the
// source pixel at index, blended with the next one by weight / 256 where a
// pixel edge runs through it (weight 0 elsewhere).
struct CrispTap {
    uint16_t index;
    uint16_t weight;
};
void crispTaps(int sourceSize, int outSize, CrispTap* taps);
// Scales 320x200 32-bit pixels to width x height into out (outPitch pixels a
// row). With changed (200 flags, one a source row), only the lines that show
// a changed row are written; the others are left as they are.
void scaleCrisp(const uint32_t* source, int width, int height, uint32_t* out, int outPitch,
                const bool* changed = nullptr);
