#include "show/program.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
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
#include "sound/s3mplayer.h"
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

// Live, the host's window; on the virtual clock, the recordings of --record.
void openOutputs() {
    if (!clockIsVirtual()) {
        programHost->openWindow(platformOptions.fullscreen);
        return;
    }
    if (!openRecordings(platformOptions.recordPaths, brightPalettes)) {
        displayClose();
        std::exit(1);
    }
}

}  // namespace

bool brightensPalettes(int argc, char** argv) { return argc == 2 && std::strcmp(argv[1], "-g") == 0; }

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

// The clock time at which a run of the show that is not cut short ends, for
// a show whose scenes began at showStart with the song at firstOrder. The
// song keeps one pace (its initial speed and tempo, 64 rows an order), and
// the timeline ends as runTimeline does: the first frame with the song at
// order 28 or later and the last scene's time at 2048 or more, then 64
// fade-out frames, one a refresh.
SampleTime wholeShowEnd(const SongImage* song, SampleTime showStart, int16_t firstOrder) {
    const SampleTime rowFrames =
        static_cast<SampleTime>(song[kSongInitialSpeedOffset]) * playerTickFrames(song[kSongInitialTempoOffset]);
    const uint64_t startRefresh = refreshIndexAt(showStart);
    // The ticks from the timeline's start to the first one at or after order `order` begins.
    auto ticksTo = [&](int order) -> uint64_t {
        if (order <= firstOrder) return 0;
        const SampleTime at = showStart + static_cast<SampleTime>(order - firstOrder) * 64 * rowFrames;
        uint64_t k = refreshIndexAt(at);
        if (refreshTime(k) < at) ++k;
        return k - startRefresh;
    };
    const int8_t lastSceneOrder = *std::max_element(std::begin(kSceneStartPositions), std::end(kSceneStartPositions));
    // A frame reads the song position at the tick before its own.
    const uint64_t sceneStart = ticksTo(lastSceneOrder);
    const uint64_t sceneTicks = (2048u * refreshRate + 69u) / 70u;
    const uint64_t lastSceneFrame = std::max(sceneStart + sceneTicks, ticksTo(28)) + 1;
    return refreshTime(startRefresh + lastSceneFrame + 64);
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
    useLiveClock(!platformOptions.headless && platformOptions.recordPaths.empty());
    programHost = &host;
    setDisplayOpener(openOutputs);
    host.addAudioDevices();
    sndSetStartOrder(partStartOrder(platformOptions.part));
    catchInterrupts();
    resetRunState();

    // 1. The command line.
    brightPalettes = brightensPalettes(static_cast<int>(showArguments.size()), showArguments.data());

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
    // order plays.
    sndPlaySong(song, 0);
    SndPlayerInfo* info = nullptr;
    for (;;) {
        sndGetPlayerInfo(&info);
        if (info->songPos != 0) break;
        idleStep();
    }
    songPos = info->songPos;
    songRow = info->songRow;
    const SampleTime showStart = clockNow();
    const int16_t firstOrder = songPos;

    // 21. The show.
    runTimeline();
    // A key (or a signal) cut it short unless it came during the fade-out.
    const bool cutShort = keyPending() && presentKind != 2;
    const SampleTime stoppedAt = clockNow();
    const SampleTime wholeShow = wholeShowEnd(song, showStart, firstOrder);

    // 22. Shutdown, the song still playing while it is released.
    sndStopScreenSync();
    unloadSong(song);
    sndClose();
    setVideoMode(kModeText);  // finishes every recording; status 1 if one failed
    if (recordingHasFailed()) return 1;
    if (cutShort && !platformOptions.recordPaths.empty()) reportRecordingStopped(stoppedAt, wholeShow);
    // Ended by a signal: the status a shell expects of it.
    return interruptingSignal() != 0 ? 128 + interruptingSignal() : 0;
}
