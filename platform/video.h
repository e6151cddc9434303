#pragma once
// Stand-in for the BIOS video service, the frame memory and the VGA DAC.
#include <cstdint>

inline constexpr uint8_t kMode13h = 0x13;   // 320x200, 256 colours: opens the picture
inline constexpr uint8_t kModeText = 0x03;  // 80x25 text: closes it
inline constexpr uint16_t kDacWriteIndexPort = 0x3C8;
inline constexpr uint16_t kDacDataPort = 0x3C9;

extern uint8_t* videoMemory;  // 64000 bytes, one byte per pixel, rows of 320

// Mode 13h clears the frame memory and the colour table and opens the display
// (platform/display.h); mode 3 closes it. The program starts in text mode.
void setVideoMode(uint8_t mode);
uint8_t currentVideoMode();
// Port output: the DAC write index (3C8h) and data (3C9h) ports. After every
// third data byte the index advances by itself. Values are 6-bit.
void outPort(uint16_t port, uint8_t value);
// outPort of count values in turn to one port (a string output, as REP OUTSB).
void outPortBytes(uint16_t port, const uint8_t* values, int count);
// The colour table as the DAC holds it: 256 entries of red, green, blue (0..63).
const uint8_t* dacTable();
// A 6-bit colour value of the DAC as 8 bits, rounded.
inline uint8_t expandColour(uint8_t value) { return static_cast<uint8_t>((value * 255 + 31) / 63); }
