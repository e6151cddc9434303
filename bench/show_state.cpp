#include "show_state.h"

#include <vector>

#include "effects/starfield.h"
#include "show/program.h"
#include "tables/heightmap.h"
#include "tables/mathtables.h"
#include "tables/polarmaps.h"
#include "tables/random.h"
#include "text/font.h"
#include "video/framebuffer.h"

void prepareShowState() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    static std::vector<uint8_t> frame(64000, 0x35), quarters(65536), angles(65536), distances(65536);
    FrameBuffer = frame.data();
    heightMap = quarters.data();
    shadeMap = quarters.data() + 16384;
    radialMap = quarters.data() + 32768;
    fontBitmap = quarters.data() + 49152;
    angleMap = angles.data();
    distanceMap = distances.data();
    randomState = 1;
    buildTables();
    initStars();
    buildDepthTable(depthTable);
}
