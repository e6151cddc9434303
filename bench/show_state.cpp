#include "show_state.h"

#include <vector>

#include "show/program.h"

void prepareShowState() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    static std::vector<uint8_t> frame(kStartupBlockSizes[0], 0x35), quarters(kStartupBlockSizes[1]),
        angles(kStartupBlockSizes[2]), distances(kStartupBlockSizes[3]), palettes(kStartupBlockSizes[4]);
    uint8_t* const blocks[kStartupBlockCount] = {frame.data(), quarters.data(), angles.data(), distances.data(),
                                                 palettes.data()};
    carveStartupBlocks(blocks);
    buildShowState();
}
