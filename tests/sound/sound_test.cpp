// The sound library on the virtual clock (the recorder device and the
// reported position) and the mixer's ramps and headroom.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/clock.h"
#include "sound/mixer.h"
#include "platform/options.h"
#include "sound/s3m_fixture.h"

using namespace s3mfix;

namespace {

uint64_t tappedFrames = 0;

}  // namespace

TEST(SoundLibrary, RecorderMixesExactlyTheVirtualTimeAndReportsTheRowAudibleNow) {
    useLiveClock(false);
    platformOptions.part = 0;
    sndSetDefaults();
    sndDetectDevice();
    sndInit();
    Module m;
    m.speed = 5;
    m.samples.push_back(squareSample());
    m.patterns.assign(2, Pattern{});
    m.orders = {0, 1};
    m.patterns[0].rows[0].push_back({0, 0x40, 1, -1, 0, 0});
    std::vector<uint8_t> file = writeS3m(m), image;
    std::string error;
    ASSERT_TRUE(convertS3mToImage(file.data(), file.size(), image, error));
    SongImage* song = loadSong(image.data(), songPlayer());
    tappedFrames = 0;
    addAudioTap([](void*, const int16_t*, uint32_t frames) { tappedFrames += frames; }, &tappedFrames);
    sndPlaySong(song, 0);

    SndPlayerInfo* info = nullptr;
    for (int frame = 0; frame < 700; ++frame) {
        idleStep();
        sndGetPlayerInfo(&info);
        SampleTime now = clockNow();
        ASSERT_EQ(tappedFrames, now);
        uint64_t row = now / 4410;  // rows of 5 ticks of 882 frames
        ASSERT_EQ(info->songPos, static_cast<int16_t>(row / 64 % 2)) << now;
        ASSERT_EQ(info->songRow, static_cast<int16_t>(row % 64)) << now;
    }
    removeAudioTap(&tappedFrames);
    unloadSong(song);
    sndClose();
}

TEST(SoundLibrary, ErrorMessages) {
    EXPECT_STREQ(sndErrorMessage(sndOk), "OK");
    EXPECT_STREQ(sndErrorMessage(sndOutOfMemory), "Out of conventional memory");
    EXPECT_STREQ(sndErrorMessage(sndHeapCorrupted), "Conventional memory heap corrupted");
    EXPECT_STREQ(sndErrorMessage(sndInvalidBlock), "Invalid conventional memory block");
    EXPECT_STREQ(sndErrorMessage(sndOutOfHandles), "Out of instrument handles");
    EXPECT_STREQ(sndErrorMessage(sndErrorCount), sndErrorMessage(sndUndefined));
}

TEST(SoundLibraryDeath, ACorruptedHeapEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            void* block = nullptr;
            sndAlloc(16, &block);
            static_cast<uint8_t*>(block)[16] = 0;  // past its end
            void* other = nullptr;
            sndAlloc(16, &other);
        },
        testing::ExitedWithCode(1), "^MIDAS Error: Conventional memory heap corrupted\n$");
}

namespace {

struct MixerVoiceFixture : testing::Test {
    std::vector<uint8_t> dc = std::vector<uint8_t>(4096, 255);
    uint16_t handle = 0;
    void SetUp() override {
        mixerStopAll();
        handle = mixerAddSample(dc.data(), 4096, 0, 4096, true, 64, false);
        ASSERT_NE(handle, 0);
    }
    void TearDown() override {
        mixerStopAll();
        mixerRemoveSample(handle);
    }
    std::vector<int16_t> render(uint32_t frames) {
        std::vector<int16_t> out(2 * frames);
        mixerRender(out.data(), frames);
        return out;
    }
    // The largest step between neighbouring left samples.
    static int largestStep(const std::vector<int16_t>& out, int previous) {
        int step = 0;
        for (size_t i = 0; i < out.size(); i += 2) {
            step = std::max(step, std::abs(out[i] - previous));
            previous = out[i];
        }
        return step;
    }
};

}  // namespace

TEST_F(MixerVoiceFixture, NoteStartVolumeJumpAndStopAreRamped) {
    mixerStartVoice(0, handle, 0);
    mixerSetVoice(0, 8363ull << 16, kGainFull, kGainFull);
    std::vector<int16_t> start = render(256);
    int level = start[2 * 255];
    ASSERT_GT(level, 3000);
    int ramp = level / static_cast<int>(kRampFrames);
    EXPECT_LE(largestStep(start, 0), ramp + 2);  // rises over the ramp, no click

    mixerSetVoice(0, 8363ull << 16, kGainFull / 8, kGainFull / 8);
    std::vector<int16_t> jump = render(256);
    EXPECT_LE(largestStep(jump, level), ramp + 2);
    int low = jump[2 * 255];
    EXPECT_NEAR(low, level / 8, 2);

    mixerStopVoice(0);
    std::vector<int16_t> stop = render(256);
    EXPECT_LE(largestStep(stop, low), low / static_cast<int>(kFadeFrames) + 2);
    EXPECT_EQ(stop[2 * 255], 0);
    EXPECT_FALSE(mixerVoiceActive(0));
}

TEST_F(MixerVoiceFixture, ANewNoteFadesThePreviousOneOut) {
    mixerStartVoice(0, handle, 0);
    mixerSetVoice(0, 8363ull << 16, kGainFull, kGainFull);
    std::vector<int16_t> before = render(256);
    mixerStartVoice(0, handle, 0);
    mixerSetVoice(0, 8363ull << 16, kGainFull, kGainFull);
    std::vector<int16_t> after = render(256);
    EXPECT_LE(largestStep(after, before[2 * 255]), before[2 * 255] / static_cast<int>(kRampFrames) + 2);
}

TEST_F(MixerVoiceFixture, FourteenLoudChannelsBendSmoothlyInsteadOfClipping) {
    // k full-scale voices in phase, k = 1..14: linear while there is room,
    // then bent toward full scale, never wrapping or falling back.
    std::vector<int> level;
    for (int k = 1; k <= 14; ++k) {
        mixerStartVoice(k - 1, handle, 0);
        mixerSetVoice(k - 1, 8363ull << 16, kGainFull, kGainFull);
        level.push_back(render(128)[2 * 127]);
    }
    EXPECT_LE(level[0], 32767 / 4 + 1);  // one voice leaves room for several
    EXPECT_EQ(level[2], 3 * level[0]);
    EXPECT_GT(level[3], level[2]);
    EXPECT_LT(level[3], 4 * level[0]);
    for (int k = 1; k < 14; ++k) EXPECT_GE(level[k], level[k - 1]) << k;
    EXPECT_GT(level[13], 32000);
}
