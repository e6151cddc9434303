#include "support/startup_blocks.h"

#include "show/program.h"

static_assert(sizeof StartupBlocks::frameBuffer == kStartupBlockSizes[0]);
static_assert(sizeof StartupBlocks::quarterBlock == kStartupBlockSizes[1]);
static_assert(sizeof StartupBlocks::angleBlock == kStartupBlockSizes[2]);
static_assert(sizeof StartupBlocks::distanceBlock == kStartupBlockSizes[3]);
static_assert(sizeof StartupBlocks::paletteBlock == kStartupBlockSizes[4]);

StartupBlocks& useStartupBlocks() {
    static StartupBlocks blocks;
    static bool built = false;
    uint8_t* const carved[kStartupBlockCount] = {blocks.frameBuffer, blocks.quarterBlock, blocks.angleBlock,
                                                 blocks.distanceBlock, blocks.paletteBlock};
    carveStartupBlocks(carved);
    if (!built) {
        built = true;
        buildShowState();
    }
    return blocks;
}
