// The window's own keys, live (SDL's dummy drivers stand in for the display
// and the sound card): Pause stops the show's clock and the same key lets it
// go on from exactly there, and F12 saves the frame on screen as an exact
// PNG. Neither reaches the show as a key. The keys are SDL events, as a
// keyboard makes them; the second Pause comes from an SDL timer, as a viewer
// would press it a moment later.
#include <SDL.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "e2e/show_run.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "show/program.h"
#include "support/png_decode.h"
#include "support/text_io.h"

namespace fs = std::filesystem;

namespace {

struct Presented {
    uint32_t index;
    bool live;
    int64_t steadyMs;  // when it was presented, by the steady clock
    uint64_t clock;    // and by the show's clock, in sample frames
    FrameInputs inputs;
    uint8_t pixels[64000];
    uint8_t colours[768];
};

std::FILE* logFile = nullptr;
int livePresentations = 0;
constexpr int kPauseAt = 20;   // the live presentation after which Pause and F12 are pressed
constexpr int kKeyAt = 40;     // and a key ends the show
constexpr Uint32 kPauseMs = 600;  // from the keys; the pause itself begins when the window takes them

void pushKey(SDL_Keycode key) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = key;
    SDL_PushEvent(&event);
}

Uint32 pressPauseAgain(Uint32, void*) {
    pushKey(SDLK_PAUSE);
    return 0;
}

void onPresented(uint32_t index) {
    static Presented p;
    p.index = index;
    p.live = !clockIsVirtual();
    p.clock = clockNow();
    p.steadyMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now().time_since_epoch()).count();
    p.inputs = frameInputs();
    std::memcpy(p.pixels, videoMemory, 64000);
    std::memcpy(p.colours, dacTable(), 768);
    std::fwrite(&p, sizeof p, 1, logFile);
    if (!p.live) return;
    if (++livePresentations == kPauseAt) {
        pushKey(SDLK_PAUSE);
        pushKey(SDLK_F12);
        SDL_InitSubSystem(SDL_INIT_TIMER);
        SDL_AddTimer(kPauseMs, pressPauseAgain, nullptr);
    }
    if (livePresentations == kKeyAt) pressKey();
}

[[noreturn]] void runLive(std::vector<std::string> arguments, const std::string& log, const std::string& errPath) {
    if (!std::freopen(errPath.c_str(), "w", stderr)) std::_Exit(98);
    logFile = std::fopen(log.c_str(), "wb");
    if (!logFile) std::_Exit(99);
    setPresentObserver(onPresented);
    const int status = runProgramHere(std::move(arguments));
    std::fclose(logFile);
    std::exit(status);
}

std::vector<Presented> readLog(const std::string& log) {
    std::vector<Presented> out;
    if (std::FILE* file = std::fopen(log.c_str(), "rb")) {
        static Presented p;
        while (std::fread(&p, sizeof p, 1, file) == 1) out.push_back(p);
        std::fclose(file);
    }
    return out;
}

class LiveControls : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

TEST_F(LiveControls, PauseStopsTheClockAndGoesOnFromThereAndF12SavesTheExactFrame) {
    const std::string log = tempPath("controls.log");
    const std::string err = tempPath("controls.txt");
    const std::string shots = tempPath("controls-shots");
    fs::create_directories(shots);
    EXPECT_EXIT(
        {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            runLive({"--start", "1:00", "--screenshot-dir", shots, "--screenshot-scaled"}, log, err);
        },
        testing::ExitedWithCode(0), "");
    const std::vector<Presented> frames = readLog(log);
    size_t first = 0;
    while (first < frames.size() && !frames[first].live) ++first;
    ASSERT_EQ(frames.size() - first, static_cast<size_t>(kKeyAt)) << "the host's keys ended the show";
    const size_t before = first + kPauseAt - 1;

    // The pause stood between two frames soon after the keys (the frame the
    // show had ready when they came may be presented first), and the show's
    // clock stood still meanwhile.
    size_t paused = first + 1;
    for (size_t n = first + 1; n < frames.size(); ++n)
        if (frames[n].steadyMs - frames[n - 1].steadyMs > frames[paused].steadyMs - frames[paused - 1].steadyMs)
            paused = n;
    const int64_t gapMs = frames[paused].steadyMs - frames[paused - 1].steadyMs;
    const int64_t clockMs = static_cast<int64_t>((frames[paused].clock - frames[paused - 1].clock) * 1000 / 44100);
    // However late a loaded machine takes the keys, the clock stands for
    // most of the pause; without one it would follow the wall.
    EXPECT_GE(gapMs - clockMs, static_cast<int64_t>(kPauseMs) / 3)
        << "Pause did not stop the clock (" << gapMs << " ms between two frames, " << clockMs
        << " ms of the show's clock): " << readText(err);
    EXPECT_LE(paused, before + 3);
    // The frame inputs go on from where they stood: frame by frame, and
    // across the pause, the refresh count moves as the clock did.
    for (size_t n = first + 1; n < frames.size(); ++n) {
        EXPECT_EQ(frames[n].index, frames[n - 1].index + 1);
        const int step = static_cast<uint16_t>(frames[n].inputs.retraceTicks - frames[n - 1].inputs.retraceTicks);
        const int64_t refreshes = static_cast<int64_t>((frames[n].clock - frames[n - 1].clock) * 25175000ull /
                                                       (44100ull * 359200ull));
        EXPECT_GE(step, 1) << n;
        EXPECT_LE(std::abs(step - refreshes), 2) << "at presentation " << frames[n].index
                                                 << (n == paused ? ", after the pause" : "");
    }

    // The picture saved: the frame on screen when F12 came, pixel for pixel
    // through its colour table, named by the show's time and that frame.
    const std::string said = readText(err);
    std::vector<fs::path> saved;
    for (const auto& entry : fs::directory_iterator(shots)) saved.push_back(entry.path());
    // The frame's own picture first, the window's ("...-window.png") second.
    std::sort(saved.begin(), saved.end(), [](const fs::path& a, const fs::path& b) {
        return a.string().size() < b.string().size();
    });
    ASSERT_EQ(saved.size(), 2u) << said;
    // The frame on screen when F12 was handled: the last presented, or the
    // one being presented then.
    const std::string name = saved[0].filename().string();
    const size_t at = name.find("-frame");
    ASSERT_NE(at, std::string::npos) << name;
    const uint32_t index = static_cast<uint32_t>(std::atol(name.c_str() + at + 6));
    size_t shownAt = first;
    while (shownAt < frames.size() && frames[shownAt].index != index) ++shownAt;
    ASSERT_LT(shownAt, frames.size()) << name;
    EXPECT_GE(shownAt, before);
    EXPECT_LE(shownAt, before + 1);
    const Presented& shown = frames[shownAt];
    char frameName[32];
    std::snprintf(frameName, sizeof frameName, "-frame%06u", static_cast<unsigned>(shown.index));
    EXPECT_EQ(name.rfind("holvandrik-1m0", 0), 0u) << name;
    EXPECT_NE(name.find(std::string(frameName) + ".png"), std::string::npos) << name;
    EXPECT_NE(said.find("picture saved as " + saved[0].string()), std::string::npos) << said;
    const std::string bytes = readText(saved[0].string());
    const DecodedPng png = decodePng(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(png.ok);
    ASSERT_EQ(png.width, 320u);
    ASSERT_EQ(png.height, 200u);
    ASSERT_EQ(png.palette.size(), 768u);
    int mismatches = 0;
    for (int i = 0; i < 64000; ++i) {
        const uint8_t* entry = &png.palette[png.pixels[i] * 3];
        const uint8_t* want = &shown.colours[shown.pixels[i] * 3];
        for (int c = 0; c < 3; ++c) mismatches += entry[c] != expandColour(want[c]);
    }
    EXPECT_EQ(mismatches, 0);
    // The window's picture beside it, at the window's 4:3.
    EXPECT_NE(saved[1].filename().string().find(std::string(frameName) + "-window.png"), std::string::npos);
    fs::remove_all(shots);
    fs::remove(log);
    fs::remove(err);
}
