#include "support/startup_blocks.h"

#include "show/program.h"
#include "tables/heightmap.h"
#include "text/font.h"
#include "tables/mathtables.h"
#include "tables/polarmaps.h"
#include "tables/random.h"
#include "video/framebuffer.h"
#include "video/mixtables.h"

StartupBlocks& useStartupBlocks() {
    static StartupBlocks blocks;
    static bool built = false;
    FrameBuffer = blocks.frameBuffer;
    heightMap = blocks.quarterBlock;
    shadeMap = blocks.quarterBlock + 16384;
    radialMap = blocks.quarterBlock + 32768;
    angleMap = blocks.angleBlock;
    distanceMap = blocks.distanceBlock;
    fontBitmap = blocks.quarterBlock + 49152;
    if (!built) {
        built = true;
        randomState = 1;
        buildTables();
    }
    return blocks;
}
