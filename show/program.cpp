#include "show/program.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "effects/smear.h"
#include "effects/starfield.h"
#include "music/song.h"
#include "objects/mesh.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/heap.h"
#include "platform/keyboard.h"
#include "platform/options.h"
#include "sound/sound.h"
#include "platform/video.h"
#include "record/recorders.h"
#include "show/frameclock.h"
#include "show/timeline.h"
#include "tables/heightmap.h"
#include "tables/mathtables.h"
#include "tables/polarmaps.h"
#include "tables/random.h"
#include "text/font.h"
#include "text/screens.h"
#include "video/framebuffer.h"
#include "video/mixtables.h"
#include "video/palette.h"

uint16_t depthTable[128];

namespace {

const ProgramHost* programHost = nullptr;
// Whether the show plays live (a window and sound) rather than recorded or headless.
bool playsLive = false;

// Live, the host's window; else the recordings of --record.
void openOutputs() {
    if (playsLive) {
        programHost->openWindow(platformOptions.fullscreen);
        return;
    }
    if (!openRecordings(platformOptions.recordPaths, brightPalettes)) {
        displayClose();
        std::exit(1);
    }
}

// The outputs open with the picture, unless --part has them wait for the part.
void openOutputsWithPicture() {
    if (platformOptions.part == 0) openOutputs();
}

// --part: the show has run up to the part on the virtual clock, unseen and
// unheard; now the outputs open, and live the clock and the sound go on in
// real time from there.
void beginPart() {
    openOutputs();
    if (playsLive) sndContinueLive();
}

}  // namespace

bool brightensPalettes(int argc, char** argv) { return argc == 2 && std::strcmp(argv[1], "-g") == 0; }

void warnIgnoredArguments(int argc, char** argv) {
    if (brightensPalettes(argc, argv)) return;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-g") == 0) {
            std::fputs("holvandrik: argument '-g' ignored: it brightens only as the one argument (see --help)\n",
                       stderr);
        } else {
            std::fprintf(stderr, "holvandrik: argument '%s' ignored (see --help)\n", argv[i]);
        }
    }
}

namespace {

// The program-wide values a run starts from.
void resetRunState() {
    frameCounter = 0;
    meshId = 127;
    retraceTicks.store(0);
    lastPresentedTick = 0;
    randomState = 1;
    noiseIndex = 0;
    songPos = 0;
    songRow = 0;
    presentKind = 0;
    clearKeyPending();
}

// One far-heap block; nullptr after saying "Out of memory".
uint8_t* allocateBlock(uint32_t size) {
    auto* block = static_cast<uint8_t*>(farAlloc(size));
    if (!block) {
        std::fputs("Out of memory\n", stdout);
        std::fflush(stdout);
    }
    return block;
}

}  // namespace

void buildTables() {
    buildPolarMaps();
    expandFont();
    buildTrigTables();
    buildNoiseTable();
    buildReciprocalTable();
    buildHeightMaps();
    buildMixTables();
    buildRadialMap();
    buildSmearTables();
}

int runProgram(int argc, char** argv, const ProgramHost& host) {
    std::vector<char*> showArguments;
    if (int status = takePlatformOptions(argc, argv, showArguments); status >= 0) return status;
    playsLive = !platformOptions.headless && platformOptions.recordPaths.empty();
    // With --part the show runs from its start all the same, on the virtual
    // clock and without outputs up to the part's first frame, so that the
    // part shows and sounds as it does in the whole show.
    useLiveClock(playsLive && platformOptions.part == 0);
    programHost = &host;
    setDisplayOpener(openOutputsWithPicture);
    host.addAudioDevices();
    catchInterrupts();
    resetRunState();
    outputsFromOrder = partStartOrder(platformOptions.part);
    beginOutputs = platformOptions.part > 0 ? beginPart : nullptr;

    // 1. The command line.
    brightPalettes = brightensPalettes(static_cast<int>(showArguments.size()), showArguments.data());
    warnIgnoredArguments(static_cast<int>(showArguments.size()), showArguments.data());

    // 2. The five blocks, in this order; the second is cut into four quarters.
    if (!(FrameBuffer = allocateBlock(64000))) return 1;
    uint8_t* quarters = allocateBlock(65536);
    if (!quarters) return 1;
    heightMap = quarters;
    shadeMap = quarters + 16384;
    radialMap = quarters + 32768;
    fontBitmap = quarters + 49152;
    if (!(angleMap = allocateBlock(65536))) return 1;
    if (!(distanceMap = allocateBlock(65536))) return 1;
    if (!(PaletteBank = allocateBlock(3072))) return 1;

    // 3-11. The tables.
    buildTables();

    // 12-15. The picture opens; palettes, stars and the depth table.
    setVideoMode(kMode13h);
    buildPalettes();  // palette 3 becomes a copy of palette 0
    setBlendedPalette(0);
    initStars();
    buildDepthTable(depthTable);

    // 16. The sound library and the song; from sndStartScreenSync on,
    // retraceTicks counts display refreshes.
    uint16_t screenSyncValue = 0;
    sndMeasureScreenSync(&screenSyncValue);
    sndSetDefaults();
    sndDetectDevice();
    sndInit();
    SongImage* song = loadSong(songImageData, songPlayer());
    sndStartScreenSync(screenSyncValue, onRetrace, nullptr, nullptr);

    // 17. The start-up screen, presented at once.
    drawStartupScreen();
    presentStartupScreen();

    // 18. The refresh rate, measured while the start-up screen stands.
    calibrateRefresh();

    // 19-20. The song starts; the start-up screen stands while its first
    // order plays. A key meanwhile ends the show when the screen is over; a
    // quit request (the close button, a signal) ends the program at once.
    if (!quitRequested()) {
        sndPlaySong(song, 0);
        SndPlayerInfo* info = nullptr;
        for (;;) {
            sndGetPlayerInfo(&info);
            if (info->songPos != 0 || quitRequested()) break;
            idleStep();
        }
        songPos = info->songPos;
        songRow = info->songRow;

        // 21. The show.
        runTimeline();
    }

    // 22. Shutdown, the song still playing while it is released.
    sndStopScreenSync();
    unloadSong(song);
    sndClose();
    setVideoMode(kModeText);
    return 0;
}
