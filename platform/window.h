#pragma once
// The live window: the latest presented frame through its colour table, at
// 4:3 with 5:6 pixels, letterboxed, resizable and vsync'd.
#include <cstdint>
#include <string>

// False (with the reason in error) when no window can be opened.
bool windowOpen(bool fullscreen, std::string& error);
void windowClose();
bool windowIsOpen();
// Shows 64000 bytes of pixels through a 768-byte table of 6-bit colours.
void windowShow(const uint8_t* pixels, const uint8_t* colours);
// Waits up to timeoutMs for an event (or windowWake), then handles every
// pending one. True when one of them was user input.
bool windowWaitEvents(int timeoutMs);
// Safe from any thread.
void windowWake();
