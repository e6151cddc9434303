// Closing the window, SIGINT and SIGTERM end the program at once, at any
// moment: during the start-up screen's waits and during the fade-out too,
// where a key does not.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/show_run.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "show/program.h"
#include "host/sdl/sdlhost.h"

namespace {

enum class Action { key, closeButton, sigint, sigterm };
// When the action comes: at the start-up screen's presentation, at a scene
// frame, or at the first fade-out frame.
enum class Moment { startup, scene, fadeOut };

struct QuitCase {
    const char* name;
    Action action;
    Moment moment;
    // What the run then shows: presentations of each kind, and whether the
    // clock still stood at 0 when the program ended.
    int64_t sceneFrames;  // -1: the whole show's
    int64_t fadeOutFrames;
    bool clockStoodStill;
};

void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

constexpr uint32_t kSceneMoment = 500;

const QuitCase* current = nullptr;
std::FILE* logFile = nullptr;
bool acted = false;

void act() {
    acted = true;
    switch (current->action) {
        case Action::key: pressKey(); break;
        case Action::closeButton: requestQuit(); break;
        case Action::sigint: std::raise(SIGINT); break;
        case Action::sigterm: std::raise(SIGTERM); break;
    }
}

void onPresented(uint32_t index) {
    const FrameInputs& frame = frameInputs();
    std::fwrite(&frame, sizeof frame, 1, logFile);
    if (acted) return;
    if ((current->moment == Moment::startup && index == 0) ||
        (current->moment == Moment::scene && index == kSceneMoment) ||
        (current->moment == Moment::fadeOut && frame.kind == 2)) {
        act();
    }
}

// In a death-test child: the whole program on the virtual clock; the log
// gets every presentation's inputs, then the clock's time at the end.
[[noreturn]] void runWith(const QuitCase& c, const std::string& log) {
    current = &c;
    logFile = std::fopen(log.c_str(), "wb");
    if (!logFile) std::_Exit(99);
    setPresentObserver(onPresented);
    std::string program = programPath();
    std::string headless = "--headless";
    char* argv[] = {program.data(), headless.data(), nullptr};
    const int status = runProgram(2, argv, sdlProgramHost);
    FrameInputs end{};
    end.kind = 255;
    const uint64_t now = clockNow();
    std::fwrite(&end, sizeof end, 1, logFile);
    std::fwrite(&now, sizeof now, 1, logFile);
    std::fclose(logFile);
    std::exit(status);
}

class Quitting : public testing::TestWithParam<QuitCase> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(Quitting, EndsTheProgramAtOnce) {
    const QuitCase& c = GetParam();
    const std::string log = tempPath(std::string("quit-") + c.name + ".log");
    // A signal ends the program with the status a shell expects of it.
    const int status = c.action == Action::sigint ? 128 + SIGINT : c.action == Action::sigterm ? 128 + SIGTERM : 0;
    EXPECT_EXIT(runWith(c, log), testing::ExitedWithCode(status), "");

    std::vector<FrameInputs> frames;
    uint64_t endTime = ~0ull;
    if (std::FILE* file = std::fopen(log.c_str(), "rb")) {
        FrameInputs frame;
        while (std::fread(&frame, sizeof frame, 1, file) == 1) {
            if (frame.kind == 255) {
                ASSERT_EQ(std::fread(&endTime, sizeof endTime, 1, file), 1u);
                break;
            }
            frames.push_back(frame);
        }
        std::fclose(file);
    }
    std::filesystem::remove(log);
    ASSERT_FALSE(frames.empty());
    ASSERT_NE(endTime, ~0ull) << "the run did not get to its end";
    EXPECT_EQ(frames[0].kind, 0);
    int64_t scene = 0;
    int64_t fade = 0;
    for (const FrameInputs& f : frames) {
        scene += f.kind == 1;
        fade += f.kind == 2;
    }
    if (c.sceneFrames >= 0) {
        EXPECT_EQ(scene, c.sceneFrames);
    } else {
        EXPECT_GT(scene, 12000);
    }
    EXPECT_EQ(fade, c.fadeOutFrames);
    if (c.clockStoodStill) {
        EXPECT_EQ(endTime, 0u);
    } else {
        // The start-up screen stood for the 200 refreshes of the measurement
        // and the song's first order.
        EXPECT_GT(endTime, refreshTime(200));
    }
}

INSTANTIATE_TEST_SUITE_P(
    E2e, Quitting,
    testing::Values(
        // During the start-up screen a key waits for the screen to end; a
        // quit request ends the waits there and then.
        QuitCase{"key_at_startup", Action::key, Moment::startup, 0, 0, false},
        QuitCase{"close_at_startup", Action::closeButton, Moment::startup, 0, 0, true},
        QuitCase{"sigint_at_startup", Action::sigint, Moment::startup, 0, 0, true},
        QuitCase{"sigterm_at_startup", Action::sigterm, Moment::startup, 0, 0, true},
        // During a scene, as a key: the frame drawn is the last.
        QuitCase{"close_in_a_scene", Action::closeButton, Moment::scene, kSceneMoment, 0, false},
        // During the fade-out a key lets it run its 64 frames (the key
        // tests have it); a quit request stops it after the frame on display.
        QuitCase{"close_in_the_fade_out", Action::closeButton, Moment::fadeOut, -1, 1, false},
        QuitCase{"sigterm_in_the_fade_out", Action::sigterm, Moment::fadeOut, -1, 1, false}),
    [](const testing::TestParamInfo<QuitCase>& param) { return std::string(param.param.name); });

}  // namespace
