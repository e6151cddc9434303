#include "host/sdl/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/options.h"
#include "platform/video.h"

TEST(WindowPicture, LetterboxIsTheLargestCentredFourByThree) {
    struct Case {
        int width, height;
        PictureRect rect;
    };
    const Case cases[] = {
        {960, 720, {0, 0, 960, 720}},     {1920, 1080, {240, 0, 1440, 1080}}, {1000, 1000, {0, 125, 1000, 750}},
        {1600, 1200, {0, 0, 1600, 1200}}, {321, 240, {0, 0, 320, 240}},       {0, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        PictureRect r = letterbox(c.width, c.height);
        EXPECT_EQ(r.x, c.rect.x) << c.width << "x" << c.height;
        EXPECT_EQ(r.y, c.rect.y) << c.width << "x" << c.height;
        EXPECT_EQ(r.w, c.rect.w) << c.width << "x" << c.height;
        EXPECT_EQ(r.h, c.rect.h) << c.width << "x" << c.height;
    }
}

TEST(WindowPicture, WholeFactorsAreNearestNeighbour) {
    for (auto [source, out] : {std::pair{320, 960}, std::pair{200, 1200}, std::pair{320, 320}, std::pair{200, 400}}) {
        std::vector<CrispTap> taps(static_cast<size_t>(out));
        crispTaps(source, out, taps.data());
        const int factor = out / source;
        for (int o = 0; o < out; ++o) {
            EXPECT_EQ(taps[o].index, o / factor) << source << "->" << out << " at " << o;
            EXPECT_EQ(taps[o].weight, 0) << source << "->" << out << " at " << o;
        }
    }
}

TEST(WindowPicture, OtherSizesBlendOnlyAtPixelEdges) {
    for (auto [source, out] : {std::pair{200, 720}, std::pair{320, 1440}, std::pair{200, 1080}, std::pair{200, 240},
                               std::pair{320, 2880}, std::pair{200, 2160}}) {
        std::vector<CrispTap> taps(static_cast<size_t>(out));
        crispTaps(source, out, taps.data());
        int blended = 0;
        std::vector<int> covered(static_cast<size_t>(source), 0);
        for (int o = 0; o < out; ++o) {
            ASSERT_LT(taps[o].index, source);
            ASSERT_LT(taps[o].weight, 256);
            if (o > 0) {
                EXPECT_GE(taps[o].index, taps[o - 1].index) << source << "->" << out;
            }
            if (taps[o].weight) {
                ++blended;
                ASSERT_LT(taps[o].index + 1, source);
            } else {
                ++covered[taps[o].index];
            }
        }
        // At most one blended output pixel per edge between source pixels,
        // and every source pixel shows unblended at least once.
        EXPECT_LE(blended, source - 1) << source << "->" << out;
        for (int i = 0; i < source; ++i) EXPECT_GE(covered[i], out / source - 1) << source << "->" << out << " " << i;
    }
}

TEST(WindowPicture, ScaledFrameKeepsFlatColoursAndSharpEdges) {
    std::vector<uint32_t> source(64000);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) source[y * 320 + x] = (x / 8 + y / 8) % 2 ? 0xFFFFFFFFu : 0xFF102030u;
    }
    const int width = 1440;
    const int height = 1080;
    const int pitch = width + 7;
    std::vector<uint32_t> out(static_cast<size_t>(pitch) * height, 0x12345678u);
    scaleCrisp(source.data(), width, height, out.data(), pitch);
    std::vector<CrispTap> columns(width);
    std::vector<CrispTap> rows(height);
    crispTaps(320, width, columns.data());
    crispTaps(200, height, rows.data());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t got = out[static_cast<size_t>(y) * pitch + x];
            if (rows[y].weight == 0 && columns[x].weight == 0) {
                ASSERT_EQ(got, source[rows[y].index * 320 + columns[x].index]) << x << "," << y;
            } else {
                // A blend of the two colours, channel by channel between them.
                for (int shift : {0, 8, 16}) {
                    const uint32_t c = got >> shift & 255;
                    ASSERT_GE(c, 0xFF102030u >> shift & 255) << x << "," << y;
                }
                ASSERT_EQ(got >> 24, 0xFFu);
            }
        }
        EXPECT_EQ(out[static_cast<size_t>(y) * pitch + width], 0x12345678u) << "beyond the row";
    }
}

namespace {

// The window on SDL's dummy video driver, which draws nowhere but takes events.
struct WindowEvents : testing::Test {
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        std::string error;
        ASSERT_TRUE(windowOpen(false, error)) << error;
        clearKeyPending();
    }
    void TearDown() override {
        windowClose();
        unsetenv("SDL_VIDEODRIVER");
        clearKeyPending();
    }
    static void push(SDL_Event event) {
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        windowWaitEvents(0);
    }
    static SDL_Event keyDown(SDL_Keycode key, Uint16 modifiers, Uint8 repeat = 0) {
        SDL_Event event = {};
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.repeat = repeat;
        event.key.keysym.sym = key;
        event.key.keysym.mod = modifiers;
        return event;
    }
};

}  // namespace

TEST_F(WindowEvents, KeysEndTheShowButTheFullScreenTogglesAndModifiersDoNot) {
    EXPECT_TRUE(windowIsOpen());
    struct Case {
        SDL_Keycode key;
        Uint16 modifiers;
        bool pending;
    };
    const Case cases[] = {
        {SDLK_F11, KMOD_NONE, false},       {SDLK_RETURN, KMOD_LALT, false}, {SDLK_KP_ENTER, KMOD_RALT, false},
        {SDLK_F11, KMOD_LSHIFT, false},     {SDLK_LALT, KMOD_NONE, false},   {SDLK_LSHIFT, KMOD_NONE, false},
        {SDLK_RCTRL, KMOD_NONE, false},     {SDLK_SPACE, KMOD_NONE, true},   {SDLK_RETURN, KMOD_NONE, true},
        {SDLK_ESCAPE, KMOD_NONE, true},     {SDLK_a, KMOD_LCTRL, true},      {SDLK_F10, KMOD_NONE, true},
        {SDLK_RETURN, KMOD_LCTRL, true},
    };
    for (const Case& c : cases) {
        clearKeyPending();
        push(keyDown(c.key, c.modifiers));
        EXPECT_EQ(keyPending(), c.pending) << SDL_GetKeyName(c.key) << " with modifiers " << c.modifiers;
    }
    clearKeyPending();
    push(keyDown(SDLK_F11, KMOD_NONE, 1));  // a held toggle key
    EXPECT_FALSE(keyPending());
    EXPECT_TRUE(windowIsOpen());
}

TEST_F(WindowEvents, TogglesSwitchFullScreenOnAndOff) {
    EXPECT_FALSE(windowIsFullscreen());
    push(keyDown(SDLK_F11, KMOD_NONE));
    EXPECT_TRUE(windowIsFullscreen());
    push(keyDown(SDLK_F11, KMOD_NONE, 1));  // held: no further toggling
    EXPECT_TRUE(windowIsFullscreen());
    push(keyDown(SDLK_RETURN, KMOD_LALT));
    EXPECT_FALSE(windowIsFullscreen());
    push(keyDown(SDLK_KP_ENTER, KMOD_RALT));
    EXPECT_TRUE(windowIsFullscreen());
    EXPECT_FALSE(keyPending());
    windowClose();
    std::string error;
    ASSERT_TRUE(windowOpen(true, error)) << error;  // --fullscreen
    EXPECT_TRUE(windowIsFullscreen());
}

TEST_F(WindowEvents, ClosingTheWindowQuits) {
    SDL_Event close = {};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    push(close);
    EXPECT_TRUE(quitRequested());
    EXPECT_TRUE(keyPending());
    clearKeyPending();
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    push(quit);
    EXPECT_TRUE(quitRequested());
    EXPECT_TRUE(keyPending());
}

TEST_F(WindowEvents, AKeyIsNoQuitRequest) {
    push(keyDown(SDLK_SPACE, KMOD_NONE));
    EXPECT_TRUE(keyPending());
    EXPECT_FALSE(quitRequested());
}

TEST(Keyboard, InterruptAndTerminationQuit) {
    for (int signal : {SIGINT, SIGTERM}) {
        clearKeyPending();
        catchInterrupts();
        EXPECT_FALSE(keyPending());
        std::raise(signal);
        EXPECT_TRUE(quitRequested()) << signal;
        EXPECT_TRUE(keyPending()) << signal;
        clearKeyPending();
        EXPECT_FALSE(quitRequested());
        catchInterrupts();  // the first signal used up the handler; the next one counts again
        std::raise(signal);
        EXPECT_TRUE(quitRequested()) << signal;
    }
    catchInterrupts();
    clearKeyPending();
}

TEST(NoDisplay, SaysSoAndPointsToRecordAndHeadless) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An empty SDL_VIDEODRIVER is no driver asked for: SDL's off-screen
    // driver, which shows nothing, is not taken for a window.
    for (const char* driver : {static_cast<const char*>(nullptr), ""}) {
        auto openWithoutDisplay = [driver] {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            if (driver) {
                setenv("SDL_VIDEODRIVER", driver, 1);
            } else {
                unsetenv("SDL_VIDEODRIVER");
            }
            platformOptions = PlatformOptions{};
            useLiveClock(true);
            openSdlWindow(false);  // opens the window, or ends the program
            std::exit(3);
        };
        // SDL's own words follow, to tell the causes apart.
        EXPECT_EXIT(openWithoutDisplay(), testing::ExitedWithCode(1),
                    "^holvandrik: cannot open a window \\(no display found: .+\\); use --record FILE to record the "
                    "show, or --headless to run it without a display")
            << (driver ? "SDL_VIDEODRIVER empty" : "SDL_VIDEODRIVER unset");
    }
}

// Signals that come while the recordings are finished change nothing; the
// fourth ends the program at once, and says so. A write into a pipe without
// a reader fails instead of ending the program.
TEST(KeyboardDeath, TheFourthSignalEndsTheProgramAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto signalFourTimes = [] {
        platformOptions = PlatformOptions{};
        platformOptions.recordPaths = {"x.wav"};
        clearKeyPending();
        catchInterrupts();
        std::raise(SIGPIPE);
        std::raise(SIGXFSZ);
        for (int signal : {SIGTERM, SIGTERM, SIGINT}) std::raise(signal);
        if (!quitRequested() || interruptingSignal() != SIGTERM) std::_Exit(3);
        std::fputs("three signals\n", stderr);
        std::raise(SIGHUP);
        std::_Exit(4);
    };
    EXPECT_EXIT(signalFourTimes(), testing::KilledBySignal(SIGHUP),
                "^three signals\nholvandrik: ended at once by a repeated signal; recordings may be incomplete\n$");
}
