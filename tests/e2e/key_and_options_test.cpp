// The program run inside a death-test child, with a key made pending at a
// chosen presentation on the virtual clock, and with its command line.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "e2e/show_run.h"
#include "support/hvraw.h"

namespace {

class ShowChild : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

struct KeyCase {
    const char* name;
    int64_t pressAt;
    // What the presentations look like: how many scene frames (-1: the whole
    // show's) and fade-out frames.
    int64_t sceneFrames;
    int64_t fadeOutFrames;
};

// A failing case is reported by its name.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyPress : public ShowChild, public testing::WithParamInterface<KeyCase> {};

TEST_P(KeyPress, EndsTheShowAsTheTimelineTestsIt) {
    const KeyCase& c = GetParam();
    const std::string log = tempPath(std::string("key-") + c.name + ".log");
    EXPECT_EXIT(runShowWithKey({"--headless"}, c.pressAt, log), testing::ExitedWithCode(0), "");
    const std::vector<FrameInputs> frames = readPresentationLog(log);
    std::filesystem::remove(log);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].kind, 0);
    int64_t scene = 0;
    int64_t fade = 0;
    for (size_t n = 1; n < frames.size(); ++n) {
        EXPECT_EQ(frames[n].kind, fade ? 2 : frames[n].kind) << "scene frame after the fade-out began, at " << n;
        scene += frames[n].kind == 1;
        fade += frames[n].kind == 2;
    }
    if (c.sceneFrames >= 0) {
        EXPECT_EQ(scene, c.sceneFrames);
    } else {
        // The key came at the first fade-out frame: the show ran its course.
        EXPECT_GT(scene, 12000);
        EXPECT_EQ(frames.back().songPos, 28);
    }
    EXPECT_EQ(fade, c.fadeOutFrames);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, KeyPress,
    testing::Values(
        // At the start-up screen, before the song leaves order 0: nothing
        // more is drawn.
        KeyCase{"startup", 0, 0, 0},
        // During a scene the show stops at the test after the frame.
        KeyCase{"first-frame", 1, 1, 0}, KeyCase{"ring", 2000, 2000, 0}, KeyCase{"tunnel", 7500, 7500, 0},
        // During the fade-out every one of its frames still comes.
        KeyCase{"fade-out", kKeyAtFadeOut, -1, 64}),
    [](const testing::TestParamInfo<KeyCase>& param) {
        std::string name = param.param.name;
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

struct BrightCase {
    const char* name;
    std::vector<std::string> showArguments;
    bool bright;
};

void PrintTo(const BrightCase& c, std::ostream* os) { *os << c.name; }

class Brightening : public ShowChild, public testing::WithParamInterface<BrightCase> {};

TEST_P(Brightening, OnlyALoneDashGBrightensThePalettes) {
    const BrightCase& c = GetParam();
    const std::string record = tempPath(std::string("bright-") + c.name + ".hvraw");
    const std::string log = tempPath(std::string("bright-") + c.name + ".log");
    std::vector<std::string> arguments = c.showArguments;
    arguments.insert(arguments.end(), {"--record", record});
    EXPECT_EXIT(runShowWithKey(arguments, 1, log), testing::ExitedWithCode(0), "");
    std::filesystem::remove(log);

    const std::vector<uint8_t> bank = buildPaletteBank(c.bright);
    uint8_t palette0[768];
    blendPalette(bank, 0, palette0);
    {
        RawRecordReader reader(record);
        ASSERT_TRUE(reader.ok());
        EXPECT_EQ(reader.header().flags, c.bright ? 1u : 0u);
        static RawFrame frame;
        int frames = 0;
        while (reader.next(frame)) {
            EXPECT_EQ(std::memcmp(frame.palette, palette0, 768), 0) << "frame " << frame.index;
            ++frames;
        }
        EXPECT_EQ(frames, 2);
    }
    std::filesystem::remove(record);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, Brightening,
    testing::Values(BrightCase{"none", {}, false}, BrightCase{"lone", {"-g"}, true},
                    BrightCase{"followed", {"-g", "x"}, false}, BrightCase{"after", {"x", "-g"}, false},
                    BrightCase{"twice", {"-g", "-g"}, false}, BrightCase{"upper", {"-G"}, false},
                    BrightCase{"longer", {"-gg"}, false}),
    [](const testing::TestParamInfo<BrightCase>& param) { return std::string(param.param.name); });

}  // namespace
