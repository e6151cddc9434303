#include "support/startup_blocks.h"

#include "tables/heightmap.h"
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
    if (!built) {
        built = true;
        randomState = 1;
        buildPolarMaps();
        buildTrigTables();
        buildNoiseTable();
        buildReciprocalTable();
        buildHeightMaps();
        buildMixTables();
        buildRadialMap();
    }
    return blocks;
}
