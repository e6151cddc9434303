// --loop: after its end the show starts again, and every round is the first
// one again, picture, frame inputs and sound (the start-up screen included,
// or from the part on with --part), until a key. Run in a death-test child
// on the virtual clock (--headless), with a key three frames into the third
// round; the first two rounds are compared.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "e2e/show_run.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "show/program.h"
#include "sound/sound.h"

namespace {

// One presentation, or (kind 255) the end of a round's sound: a hash of
// everything mixed since the round's first presentation.
struct Entry {
    FrameInputs inputs;
    uint64_t hash;
};

std::FILE* logFile = nullptr;
uint64_t soundHash = 0;
int rounds = 0;
int framesInRound = 0;
// The first presentation of a round (the observer sees the unseen run-up of --part as well).
bool (*isRoundStart)(const FrameInputs&) = nullptr;

uint64_t mix(uint64_t h, const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
    return h;
}

void onSound(void*, const int16_t* stereo, uint32_t frames) {
    soundHash = mix(soundHash, reinterpret_cast<const uint8_t*>(stereo), frames * 4u);
}

void onPresented(uint32_t) {
    const FrameInputs& inputs = frameInputs();
    if (isRoundStart(inputs) && framesInRound > 0) {
        Entry end{};
        end.inputs.kind = 255;
        end.hash = soundHash;
        std::fwrite(&end, sizeof end, 1, logFile);
        ++rounds;
        framesInRound = 0;
    }
    if (framesInRound == 0) soundHash = 0xCBF29CE484222325ull;
    Entry e{inputs, mix(mix(0xCBF29CE484222325ull, videoMemory, 64000), dacTable(), 768)};
    std::fwrite(&e, sizeof e, 1, logFile);
    ++framesInRound;
    if (rounds == 2 && framesInRound == 3) pressKey();
}

bool startupScreen(const FrameInputs& inputs) { return inputs.kind == 0; }

[[noreturn]] void runLooped(std::vector<std::string> arguments, bool (*roundStart)(const FrameInputs&),
                            const std::string& log) {
    logFile = std::fopen(log.c_str(), "wb");
    if (!logFile) std::_Exit(99);
    isRoundStart = roundStart;
    setPresentObserver(onPresented);
    addAudioTap(onSound, &soundHash);
    const int status = runProgramHere(std::move(arguments));
    std::fclose(logFile);
    std::exit(status);
}

std::vector<std::vector<Entry>> readRounds(const std::string& log) {
    std::vector<std::vector<Entry>> out(1);
    if (std::FILE* file = std::fopen(log.c_str(), "rb")) {
        Entry e;
        while (std::fread(&e, sizeof e, 1, file) == 1) {
            out.back().push_back(e);
            if (e.inputs.kind == 255) out.emplace_back();
        }
        std::fclose(file);
    }
    return out;
}

class Loop : public testing::TestWithParam<int> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

TEST_P(Loop, EveryRoundIsTheFirstAgainUntilAKey) {
    const bool fromPart = GetParam() == 7;
    const std::string log = tempPath(fromPart ? "loop-part.log" : "loop.log");
    EXPECT_EXIT(
        {
            if (fromPart) {
                runLooped({"--headless", "--loop", "--part", "7"}, startupScreen, log);
            } else {
                runLooped({"--headless", "--loop"}, startupScreen, log);
            }
        },
        testing::ExitedWithCode(0), "");
    const std::vector<std::vector<Entry>> rounds = readRounds(log);
    ASSERT_EQ(rounds.size(), 3u) << "two whole rounds and the one the key ended";
    const std::vector<Entry>& first = rounds[0];
    const std::vector<Entry>& second = rounds[1];
    ASSERT_GT(first.size(), 100u);
    ASSERT_EQ(second.size(), first.size());
    EXPECT_EQ(first.back().hash, second.back().hash) << "the rounds' sounds differ";
    int differing = 0;
    for (size_t n = 0; n + 1 < first.size(); ++n) {
        const FrameInputs& a = first[n].inputs;
        const FrameInputs& b = second[n].inputs;
        const bool same = a.kind == b.kind && a.scene == b.scene && a.frameCounter == b.frameCounter &&
                          a.noiseIndex == b.noiseIndex && a.songPos == b.songPos && a.songRow == b.songRow &&
                          a.sceneTime == b.sceneTime && a.retraceTicks == b.retraceTicks &&
                          first[n].hash == second[n].hash;
        if (!same && differing++ == 0)
            ADD_FAILURE() << "the second round differs first at its presentation " << n << ": kind " << int(a.kind)
                          << "/" << int(b.kind) << " scene " << int(a.scene) << "/" << int(b.scene) << " frame "
                          << int(a.frameCounter) << "/" << int(b.frameCounter) << " noise " << int(a.noiseIndex)
                          << "/" << int(b.noiseIndex) << " pos " << a.songPos << "/" << b.songPos << " row "
                          << a.songRow << "/" << b.songRow << " time " << a.sceneTime << "/" << b.sceneTime
                          << " ticks " << a.retraceTicks << "/" << b.retraceTicks << " picture "
                          << (first[n].hash == second[n].hash);
    }
    EXPECT_EQ(differing, 0);
    // Each round ends with the fade-out; the key ended the third.
    EXPECT_EQ(first[first.size() - 2].inputs.kind, 2);
    EXPECT_EQ(rounds[2].size(), 3u);
    std::filesystem::remove(log);
}

INSTANTIATE_TEST_SUITE_P(E2e, Loop, testing::Values(0, 7), [](const testing::TestParamInfo<int>& param) {
    return param.param == 0 ? std::string("wholeShow") : "fromPart" + std::to_string(param.param);
});
