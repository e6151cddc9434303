// --part N live: the stretch before the part runs unseen on the virtual
// clock, then the window opens and the clock and the sound go on in real
// time. The first frame the window gets is the part's first frame as the
// whole show draws it. SDL's dummy drivers stand in for the display and the
// sound card.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "e2e/show_run.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "show/program.h"
#include "show/timeline.h"

namespace {

struct Presented {
    uint32_t index;
    bool live;
    FrameInputs inputs;
    uint64_t picture;  // a hash of the frame memory and the colour table
};

std::FILE* logFile = nullptr;
int64_t keyAt = -1;       // press a key at this presentation index (-1: none)
int liveToKey = -1;       // or after this many presentations on the live clock
int livePresentations = 0;

uint64_t pictureHash() {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    auto mix = [&](const uint8_t* bytes, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
    };
    mix(videoMemory, 64000);
    mix(dacTable(), 768);
    return h;
}

void onPresented(uint32_t index) {
    Presented p{index, !clockIsVirtual(), frameInputs(), pictureHash()};
    std::fwrite(&p, sizeof p, 1, logFile);
    if (p.live) ++livePresentations;
    if (static_cast<int64_t>(index) == keyAt || (liveToKey > 0 && livePresentations == liveToKey)) pressKey();
}

[[noreturn]] void runLogged(std::vector<std::string> arguments, const std::string& log) {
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
        Presented p;
        while (std::fread(&p, sizeof p, 1, file) == 1) out.push_back(p);
        std::fclose(file);
    }
    return out;
}

// A log path kept as it is: a death-test child runs the test from its start
// again, up to its own death test, and reads the logs the earlier children
// wrote.
std::string logPath(const std::string& name) { return keptTempPath(name); }

class LivePart : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

TEST_F(LivePart, TheWindowFirstGetsThePartsFirstFrameAsTheWholeShowDrawsIt) {
    constexpr int kPart = 3;
    const std::string liveLog = logPath("live-part.log");
    EXPECT_EXIT(
        {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            liveToKey = 5;
            runLogged({"--part", std::to_string(kPart)}, liveLog);
        },
        testing::ExitedWithCode(0), "");
    const std::vector<Presented> live = readLog(liveLog);
    size_t first = 0;
    while (first < live.size() && !live[first].live) ++first;
    ASSERT_LT(first, live.size()) << "nothing was presented live";
    ASSERT_GE(live.size() - first, 5u);
    const Presented& entry = live[first];
    EXPECT_EQ(entry.inputs.kind, 1);
    EXPECT_EQ(entry.inputs.songPos, partStartOrder(kPart));
    EXPECT_EQ(entry.inputs.sceneTime, 0);
    for (size_t n = 1; n < live.size(); ++n) EXPECT_EQ(live[n].index, live[n - 1].index + 1);

    // The whole show on the virtual clock, up to that frame.
    const std::string wholeLog = logPath("live-part-whole.log");
    EXPECT_EXIT(
        {
            keyAt = entry.index;
            runLogged({"--headless"}, wholeLog);
        },
        testing::ExitedWithCode(0), "");
    const std::vector<Presented> whole = readLog(wholeLog);
    ASSERT_EQ(whole.size(), entry.index + 1u);
    const Presented& same = whole.back();
    EXPECT_EQ(same.index, entry.index);
    EXPECT_EQ(same.inputs.frameCounter, entry.inputs.frameCounter);
    EXPECT_EQ(same.inputs.noiseIndex, entry.inputs.noiseIndex);
    EXPECT_EQ(same.inputs.songRow, entry.inputs.songRow);
    EXPECT_EQ(same.inputs.retraceTicks, entry.inputs.retraceTicks);
    EXPECT_EQ(same.picture, entry.picture) << "the picture or its colours differ";
    // Everything before it ran unseen, on the virtual clock.
    for (size_t n = 0; n < first; ++n) EXPECT_EQ(live[n].picture, whole[n].picture) << n;
    std::filesystem::remove(liveLog);
    std::filesystem::remove(wholeLog);
}
