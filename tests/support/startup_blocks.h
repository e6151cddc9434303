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
// call, builds every table in the start-up order (so the shared
// random generator is drawn from as in the program): the start-up steps up to
// the smear tables. Returns the blocks.
StartupBlocks& useStartupBlocks();
