#include "show/frameclock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/options.h"
#include "platform/video.h"
#include "video/framebuffer.h"

namespace {

// The virtual clock with the retrace callback running, the picture open with
// nowhere to go, and a back buffer of its own.
struct FrameClockTest : testing::Test {
    uint8_t buffer[64000];
    uint8_t* savedFrameBuffer = nullptr;

    void SetUp() override {
        platformOptions = PlatformOptions{};
        platformOptions.headless = true;
        useLiveClock(false);
        setVideoMode(kMode13h);
        savedFrameBuffer = FrameBuffer;
        FrameBuffer = buffer;
        std::memset(buffer, 0, sizeof buffer);
        retraceTicks.store(0);
        lastPresentedTick = 0;
        measuredRefreshRate = 70;
        startRetraceTimer(onRetrace);
    }
    void TearDown() override {
        stopRetraceTimer();
        setVideoMode(kModeText);
        FrameBuffer = savedFrameBuffer;
        platformOptions = PlatformOptions{};
    }
    void render(int refreshes) {
        for (int i = 0; i < refreshes; ++i) idleStep();
    }
};

}  // namespace

TEST_F(FrameClockTest, OnRetraceCountsWithSixteenBitWrap) {
    retraceTicks.store(65535);
    onRetrace();
    EXPECT_EQ(retraceTicks.load(), 0);
    onRetrace();
    EXPECT_EQ(retraceTicks.load(), 1);
}

TEST_F(FrameClockTest, FirstPresentationWaitsForTheFirstTick) {
    presentFrame();
    EXPECT_EQ(lastPresentedTick, 1);
    EXPECT_EQ(retraceTicks.load(), 1);
    EXPECT_EQ(clockNow(), refreshTime(1));
    EXPECT_EQ(displayPresentations(), 1u);
}

TEST_F(FrameClockTest, SlowFrameIsPresentedAtOnceAndTheNextWaitsForAFreshTick) {
    presentFrame();
    render(3);  // a frame that takes three refreshes
    SampleTime done = clockNow();
    presentFrame();
    EXPECT_EQ(clockNow(), done);  // no wait
    EXPECT_EQ(lastPresentedTick, 4);
    EXPECT_EQ(displayPresentations(), 2u);  // presented once, not repeated
    presentFrame();
    EXPECT_EQ(lastPresentedTick, 5);
    EXPECT_EQ(clockNow(), refreshTime(5));
    EXPECT_EQ(displayPresentations(), 3u);
}

TEST_F(FrameClockTest, PresentationsNeverShareATick) {
    const int renderTimes[] = {0, 0, 1, 0, 2, 3, 0, 1, 1, 0, 5, 0};
    uint16_t previous = lastPresentedTick;
    for (int i = 0; i < 200; ++i) {
        render(renderTimes[i % 12]);
        uint16_t before = retraceTicks.load();
        presentFrame();
        EXPECT_NE(lastPresentedTick, previous) << i;
        // A fresh tick is taken as it comes; the wait is never longer than one tick.
        EXPECT_EQ(lastPresentedTick, before == previous ? before + 1 : before) << i;
        previous = lastPresentedTick;
    }
    EXPECT_EQ(displayPresentations(), 200u);
}

TEST_F(FrameClockTest, PacingCarriesOnAcrossTheTickWrap) {
    retraceTicks.store(65535);
    lastPresentedTick = 65535;
    presentFrame();
    EXPECT_EQ(lastPresentedTick, 0);
    presentFrame();
    EXPECT_EQ(lastPresentedTick, 1);
}

// Watched (here by an observer), a presentation copies the whole back buffer;
// with nothing to see it, the frame memory keeps the last watched picture.
TEST_F(FrameClockTest, PresentationCopiesTheWholeBackBufferWhenWatched) {
    for (int i = 0; i < 64000; ++i) buffer[i] = static_cast<uint8_t>(i * 7 + i / 320);
    setPresentObserver([](uint32_t) {});
    presentFrame();
    setPresentObserver(nullptr);
    EXPECT_EQ(std::memcmp(videoMemory, buffer, 64000), 0);
    const std::vector<uint8_t> watched(videoMemory, videoMemory + 64000);
    std::memset(buffer, 0x5A, sizeof buffer);
    ASSERT_FALSE(displayWatched());
    presentFrame();
    EXPECT_EQ(std::vector<uint8_t>(videoMemory, videoMemory + 64000), watched);
    EXPECT_EQ(displayPresentations(), 2u);
}

TEST_F(FrameClockTest, StartupScreenIsPresentedWithoutWaiting) {
    buffer[12345] = 245;
    presentStartupScreen();
    EXPECT_EQ(clockNow(), 0u);
    EXPECT_EQ(lastPresentedTick, 0);
    EXPECT_EQ(videoMemory[12345], 245);
    EXPECT_EQ(displayPresentations(), 1u);
}

TEST(CopyDwords, CopiesExactlyCountWords) {
    uint8_t source[16];
    uint8_t destination[16];
    for (int i = 0; i < 16; ++i) source[i] = static_cast<uint8_t>(i + 1);
    std::memset(destination, 0xEE, sizeof destination);
    copyDwords(destination, source, 3);
    EXPECT_EQ(std::memcmp(destination, source, 12), 0);
    EXPECT_EQ(destination[12], 0xEE);
}

TEST(RefreshCalibration, RateIsRoundedHalfUpAndNeverZero) {
    struct Case {
        int16_t d;
        uint16_t rate;
    };
    const Case cases[] = {
        {51, 71}, {52, 70}, {53, 69},                        // a 70 Hz display
        {60, 61}, {61, 60}, {62, 59},                        // 60 Hz
        {1, 3640}, {7280, 1},                                // 3640 / 7280 + 0.5 is exactly 1
        {7281, kFallbackRefreshRate}, {32767, kFallbackRefreshRate},  // rounds to 0
        {0, kFallbackRefreshRate}, {-1, kFallbackRefreshRate}, {-32768, kFallbackRefreshRate},
    };
    for (const Case& c : cases) EXPECT_EQ(refreshRateFromTicks(c.d), c.rate) << c.d;
    EXPECT_NE(kFallbackRefreshRate, 0);
}

TEST_F(FrameClockTest, CalibrationCountsTwoHundredRefreshes) {
    struct Case {
        uint64_t numerator, denominator;
        uint16_t rate;
    };
    // 200 refreshes against the 18.2 Hz count from time 0: 70 Hz takes 52.02
    // ticks (d 52), mode 13h's 70.086 Hz 51.95 (d 51), 60 Hz 60.69 (d 60).
    const Case cases[] = {{70, 1, 70}, {25175000, 359200, 71}, {60, 1, 61}};
    for (const Case& c : cases) {
        platformOptions.refreshNumerator = c.numerator;
        platformOptions.refreshDenominator = c.denominator;
        useLiveClock(false);
        startRetraceTimer(onRetrace);
        retraceTicks.store(1234);
        measuredRefreshRate = 0;
        EXPECT_EQ(calibrateRefresh(), c.rate) << c.numerator;
        EXPECT_EQ(measuredRefreshRate, c.rate);
        EXPECT_EQ(retraceTicks.load(), 200);  // left where it got to
        EXPECT_EQ(clockNow(), refreshTime(200));
    }
}

TEST_F(FrameClockTest, SceneTimeCountsInSeventiethsOfASecond) {
    struct Case {
        uint16_t rate, start, ticks, sceneTime;
    };
    const Case cases[] = {
        {70, 0, 0, 0},       {70, 0, 1, 1},        {70, 100, 1100, 1000},
        {60, 0, 60, 70},     {60, 0, 59, 68},      {60, 0, 6, 7},
        {70, 65530, 4, 10},  {60, 65530, 4, 11},  // the difference wraps: 10 refreshes
        {70, 1, 0, 65535},   {60, 1, 0, 10921},   // 65535 * 70 / 60 = 76457, low 16 bits
        {71, 0, 71, 70},     {69, 0, 2048, 2077},
    };
    for (const Case& c : cases) {
        measuredRefreshRate = c.rate;
        retraceTicks.store(c.ticks);
        EXPECT_EQ(sceneTimeSince(c.start), c.sceneTime) << c.rate << " " << c.start << " " << c.ticks;
    }
}
