#pragma once
// The live window: the latest presented frame through its colour table, at
// 4:3 with 5:6 pixels, letterboxed, resizable and vsync'd.
#include <cstdint>
#include <string>

#include "host/crisp.h"

// The window's icon, size x size pixels of 8-bit red, green, blue, alpha:
// kept, and set on the window it opens (and on the open one).
void setWindowIcon(const uint8_t* rgba, int size);
// False (with the reason in error) when no window can be opened.
bool windowOpen(bool fullscreen, std::string& error);
void windowClose();
bool windowIsOpen();
// Whether the window fills the screen (--fullscreen, Alt+Enter, F11).
bool windowIsFullscreen();
// Shows 64000 bytes of pixels through a 768-byte table of 6-bit colours.
void windowShow(const uint8_t* pixels, const uint8_t* colours);
// Waits up to timeoutMs for an event, then handles every pending one. True
// when one of them was user input.
bool windowWaitEvents(int timeoutMs);

// The SDL host's picture: opens the window as the show's one output and
// hands its event handling to the display. When no window can be opened,
// says so on standard error and ends the program with status 1.
void openSdlWindow(bool fullscreen);
