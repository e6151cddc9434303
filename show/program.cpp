#include "show/program.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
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
#include "show/scenes.h"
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
// Whether the outputs begin later than the start-up screen (--start, --part):
// the stretch before runs unseen and unheard on the virtual clock.
bool startsLater = false;
bool outputsOpen = false;
// The clock time from which the outputs have the show: 0, or the moment
// of --start, or the part's first frame with --part.
SampleTime recordingStart = 0;
// Where the run ends (--duration, --until), 0: at the show's own end. A
// run that ends there has its sound to that moment and its last frame the
// one before it.
SampleTime runEndAt = 0;
bool untilBeforeStart = false;
// Where this round of the show ends by itself, once it is known (0 before).
SampleTime showEndsAt = 0;

// The stretch the outputs cover, for the progress line.
void tellRecordingSpan() {
    SampleTime end = showEndsAt;
    if (runEndAt > 0 && (end == 0 || runEndAt < end)) end = runEndAt;
    setRecordingSpan(recordingStart, end);
}

// Live, the host's window; else the recordings of --record.
void openOutputs() {
    outputsOpen = true;
    if (playsLive) {
        programHost->openWindow(platformOptions.fullscreen);
        return;
    }
    if (!openRecordings(platformOptions.recordPaths, brightPalettes)) {
        displayClose();
        // A signal that came while an output was being opened (a FIFO
        // waiting for its reader) ends the program as it would later.
        std::exit(interruptingSignal() != 0 ? 128 + interruptingSignal() : 1);
    }
}

// A host that waits for the viewer to start the show (a browser page waits
// for a gesture) shows the start-up screen meanwhile, with --part as well.
bool waitsForStart() { return playsLive && programHost->awaitStart != nullptr; }

// The outputs open with the picture, unless they begin later; a host that
// waits for the start keeps its window, held meanwhile.
void openOutputsWithPicture() {
    if (!startsLater || waitsForStart()) openOutputs();
}

// The first refresh at or after time t.
uint64_t refreshFrom(SampleTime t) {
    uint64_t k = refreshIndexAt(t);
    if (refreshTime(k) < t) ++k;
    return k;
}

void endRun() {
    sndEndSongAt(runEndAt);
    requestQuit();
}

// --duration counts from the moment the outputs begin; --until is a moment
// of the show. Either ends on a refresh.
void setRunEndFrom(SampleTime start) {
    runEndAt = 0;
    if (platformOptions.duration > 0) {
        const RefreshRate rate = configuredRefreshRate();
        __extension__ using Wide = unsigned __int128;
        const Wide scaled = static_cast<Wide>(platformOptions.duration) * rate.numerator;
        const Wide unit = static_cast<Wide>(kOutputRate) * rate.denominator;
        const auto refreshes = std::max<uint64_t>(1, static_cast<uint64_t>((scaled + unit / 2) / unit));
        runEndAt = refreshTime(refreshFrom(start) + refreshes);
    } else if (platformOptions.until > 0) {
        runEndAt = refreshTime(refreshFrom(platformOptions.until));
        if (runEndAt <= start) {
            untilBeforeStart = true;
            requestQuit();
            return;
        }
    }
    if (runEndAt > 0) setRunEnd(runEndAt, endRun);
}

// The moment the outputs begin (--start, or the part's first frame): the
// show has run up to it on the virtual clock, unseen and unheard; now the
// outputs open, and live the clock and the sound go on in real time.
void beginOutputsLater() {
    recordingStart = clockNow();
    setRunEndFrom(recordingStart);
    if (untilBeforeStart) return;
    if (outputsOpen) {
        displayHold(false);
    } else {
        openOutputs();
    }
    tellRecordingSpan();
    if (playsLive) sndContinueLive();
}

// --part: the outputs begin with the presentation of the part's first frame.
void beginPart() { displayBeginAtNextPresentation(); }

// Where this round's outputs begin: with the start-up screen, at --start's
// moment, or at the first frame of --part's part.
void armStart() {
    recordingStart = 0;
    outputsFromOrder = partStartOrder(platformOptions.part);
    beginOutputs = platformOptions.part > 0 ? beginPart : nullptr;
    if (platformOptions.start > 0) {
        displayBeginAt(platformOptions.start, beginOutputsLater);
    } else if (platformOptions.part > 0) {
        displayBeginAt(UINT64_MAX, beginOutputsLater);
    } else {
        displayBeginAt(0, nullptr);
        setRunEndFrom(0);
    }
}

// "2:05" for a time in sample frames.
std::string minutesAndSeconds(SampleTime t) {
    const uint64_t seconds = t / kOutputRate;
    char text[32];
    std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(seconds / 60),
                  static_cast<unsigned>(seconds % 60));
    return text;
}

}  // namespace

bool brightensPalettes(int argc, char** argv) { return argc == 2 && std::strcmp(argv[1], "-g") == 0; }

const OptionChoices& programOptionChoices() {
    static const OptionChoices choices = [] {
        OptionChoices c;
        c.knownRecording = knownRecording;
        c.recordChoices = recordingChoices();
        c.recordUsage = recordingUsage();
        c.partCount = kSceneCount;
        // "1 star field and logos, 2 ring, ...", wrapped at 62 characters.
        std::string line;
        for (int part = 1; part <= kSceneCount; ++part) {
            std::string item = std::to_string(part) + " " + kScenes[sceneOfPart(part)].name;
            if (part < kSceneCount) item += ",";
            if (!line.empty() && line.size() + 1 + item.size() > 62) {
                c.partUsage += line + "\n";
                line.clear();
            }
            line += (line.empty() ? "" : " ") + item;
        }
        c.partUsage += line + "\n";
        return c;
    }();
    return choices;
}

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
    meshId = kMeshNone;
    // The mesh arrays as the program starts with them: a mesh that is built
    // sets its corners but keeps the faces' shades.
    std::memset(vertices, 0, sizeof vertices);
    std::memset(faces, 0, sizeof faces);
    vertexCount = 0;
    faceCount = 0;
    retraceTicks.store(0);
    lastPresentedTick = 0;
    randomState = 1;
    noiseIndex = 0;
    songPos = 0;
    songRow = 0;
    presentKind = kStartupScreenFrame;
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
// the last order or later and the last scene's time at the end's, then the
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
    int16_t lastSceneOrder = 0;
    for (const Scene& scene : kScenes) lastSceneOrder = std::max<int16_t>(lastSceneOrder, scene.startOrder);
    // A frame reads the song position at the tick before its own.
    const uint64_t sceneStart = ticksTo(lastSceneOrder);
    const uint64_t sceneTicks = (static_cast<uint64_t>(kShowEndSceneTime) * measuredRefreshRate + 69u) / 70u;
    const uint64_t lastSceneFrame = std::max(sceneStart + sceneTicks, ticksTo(kLastOrder)) + 1;
    return refreshTime(startRefresh + lastSceneFrame + kFadeOutFrames);
}

// The clock time of the first frame of the scene that starts at `order`, by
// the same model (the frame that reads it is presented on the tick after).
SampleTime orderFrameTime(const SongImage* song, SampleTime showStart, int16_t firstOrder, int16_t order) {
    const SampleTime rowFrames =
        static_cast<SampleTime>(song[kSongInitialSpeedOffset]) * playerTickFrames(song[kSongInitialTempoOffset]);
    const SampleTime at = showStart + static_cast<SampleTime>(std::max(order - firstOrder, 0)) * 64 * rowFrames;
    uint64_t k = refreshIndexAt(at);
    if (refreshTime(k) < at) ++k;
    return refreshTime(k + 1);
}

}  // namespace

SampleTime partStartTimes[kSceneCount + 1];
SampleTime showEndTime = 0;

void carveStartupBlocks(uint8_t* const blocks[kStartupBlockCount]) {
    FrameBuffer = blocks[0];
    heightMap = blocks[1];
    shadeMap = blocks[1] + 16384;
    radialMap = blocks[1] + 32768;
    fontBitmap = blocks[1] + 49152;
    angleMap = blocks[2];
    distanceMap = blocks[3];
    PaletteBank = blocks[4];
}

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

void buildPalettesAndStars() {
    buildPalettes();  // palette 3 becomes a copy of palette 0
    setBlendedPalette(0);
    initStars();
    buildDepthTable(depthTable);
}

void buildShowState() {
    randomState = 1;
    buildTables();
    buildPalettesAndStars();
}

int runProgram(int argc, char** argv, const ProgramHost& host) {
    std::vector<char*> showArguments;
    if (int status = takePlatformOptions(argc, argv, showArguments, programOptionChoices()); status >= 0)
        return status;
    playsLive = !platformOptions.headless && platformOptions.recordPaths.empty();
    // With --start or --part the show runs from its start all the same, on
    // the virtual clock and without outputs up to the moment it is seen
    // from, so that it shows and sounds there as in the whole show.
    startsLater = platformOptions.start > 0 || platformOptions.part > 0;
    outputsOpen = false;
    untilBeforeStart = false;
    useLiveClock(playsLive && !startsLater);
    programHost = &host;
    setDisplayOpener(openOutputsWithPicture);
    host.addAudioDevices();
    catchInterrupts();
    resetRunState();
    setRunEnd(0, nullptr);
    armStart();

    // Only a lone -g among the show's arguments brightens the palettes.
    brightPalettes = brightensPalettes(static_cast<int>(showArguments.size()), showArguments.data());
    warnIgnoredArguments(static_cast<int>(showArguments.size()), showArguments.data());

    showEndsAt = 0;

    // The five blocks, in this order; "Out of memory" and status 1 when one
    // cannot be had. The second is cut into four quarters.
    uint8_t* blocks[kStartupBlockCount];
    for (int b = 0; b < kStartupBlockCount; ++b)
        if (!(blocks[b] = allocateBlock(kStartupBlockSizes[b]))) return 1;
    carveStartupBlocks(blocks);

    // Every table and map, before the picture opens.
    buildTables();

    // The picture opens with palette 0; then the stars and the depth table.
    setVideoMode(kMode13h);
    buildPalettesAndStars();

    // The sound library comes up and the song is prepared; from
    // sndStartScreenSync on, retraceTicks counts display refreshes.
    uint16_t screenSyncValue = 0;
    sndMeasureScreenSync(&screenSyncValue);
    SongImage* song = nullptr;
    bool cutShort = false;
    SampleTime stoppedAt = 0;
    SampleTime wholeShow = 0;
    // --loop: after a round that ended by itself the next starts as the
    // first did, on the picture that stands: the song stops, the clock and
    // the run's state start again, and the start-up screen (or the run-up
    // to --start or --part) comes again.
    for (int round = 0;; ++round) {
        if (round > 0) {
            sndStopScreenSync();
            sndClose();
            useLiveClock(playsLive && !startsLater);
            resetRunState();
            setBlendedPalette(0);
            if (startsLater) displayHold(true);
            armStart();
        }
        sndSetDefaults();
        sndDetectDevice();
        sndInit();
        if (round == 0) song = loadSong(songImageData, songPlayer());
        sndStartScreenSync(screenSyncValue, onRetrace, nullptr, nullptr);

        // The start-up screen, presented at once.
        drawStartupScreen();
        presentStartupScreen();
        if (round == 0 && waitsForStart()) {
            host.awaitStart();
            // --start, --part: the stretch before runs unseen.
            if (startsLater) displayHold(true);
        }

        // The refresh rate, measured while the start-up screen stands.
        calibrateRefresh();

        // The song starts; the start-up screen stands while its first order
        // plays. Kept: no key is looked at meanwhile (the timeline's first test
        // sees one, when the screen is over); a quit request (the close button,
        // a signal) ends the program at once.
        cutShort = quitRequested();
        stoppedAt = clockNow();
        wholeShow = 0;  // 0: the show did not get past the start-up screen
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
            const SampleTime showStart = clockNow();
            const int16_t firstOrder = songPos;
            showEndsAt = wholeShowEnd(song, showStart, firstOrder);
            showEndTime = showEndsAt;
            for (int part = 1; part <= kSceneCount; ++part)
                partStartTimes[part] = orderFrameTime(song, showStart, firstOrder, partStartOrder(part));
            tellRecordingSpan();

            // The show, until a key or its end and fade-out.
            runTimeline();
            // A key (or a quit request) cut it short unless it came during the fade-out.
            cutShort = keyPending() && presentKind != kFadeOutFrame;
            stoppedAt = clockNow();
            if (firstOrder != 0) wholeShow = wholeShowEnd(song, showStart, firstOrder);
        }
        // A round goes on to the next when it ended by itself or where
        // --duration asked, not on a key, the window's close or a signal.
        const bool endedItself = runEndReached() ? interruptingSignal() == 0 : !keyPending();
        if (!platformOptions.loop || !endedItself || displayBeginPending()) break;
    }

    // Shutdown: the song is released while it still plays, then the sound
    // library closes and the display returns to text mode, which finishes
    // every recording (status 1 when one of them failed).
    sndStopScreenSync();
    unloadSong(song);
    sndClose();
    const bool neverBegan = displayBeginPending();
    const bool endedAsAsked = runEndReached();
    displayBeginAt(0, nullptr);
    setRunEnd(0, nullptr);
    setVideoMode(kModeText);
    if (recordingHasFailed()) return 1;
    if (untilBeforeStart) {
        std::fprintf(stderr, "holvandrik: --until %s comes before the start (%s) (see --help)\n",
                     minutesAndSeconds(platformOptions.until).c_str(), minutesAndSeconds(recordingStart).c_str());
        return 2;
    }
    if (neverBegan && !keyPending()) {
        std::fprintf(stderr, "holvandrik: --start %s is after the show's end at %s (see --help)\n",
                     minutesAndSeconds(platformOptions.start).c_str(), minutesAndSeconds(stoppedAt).c_str());
        return 2;
    }
    // How much of what the recording would have held it holds; a run that
    // ended where --duration or --until asked was not cut short, and one
    // whose outputs never began (a signal in a part's run-up) holds nothing.
    if (cutShort && !endedAsAsked && !neverBegan && !platformOptions.recordPaths.empty())
        reportRecordingStopped(stoppedAt - std::min(stoppedAt, recordingStart),
                               wholeShow > recordingStart ? wholeShow - recordingStart : 0);
    // Ended by a signal: the status a shell expects of it.
    return interruptingSignal() != 0 ? 128 + interruptingSignal() : 0;
}
