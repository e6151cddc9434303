#pragma once
// Buffers standing in for the blocks the entry routine obtains at start-up,
// for tests that run the builders or draw without the whole program.
#include <cstdint>

struct StartupBlocks {
    uint8_t frameBuffer[64000];
    uint8_t quarterBlock[65536];  // heightMap, shadeMap, radialMap, fontBitmap
    uint8_t angleBlock[65536];
    uint8_t distanceBlock[65536];
    uint8_t paletteBlock[3072];
};

// Points the program-wide buffer pointers at a static set of blocks, carved
// as the program carves its own (carveStartupBlocks), and, on the first
// call, builds everything the scenes draw with as the program does
// (buildShowState: the tables, the palettes, the stars, the depth table).
// Returns the blocks.
StartupBlocks& useStartupBlocks();
