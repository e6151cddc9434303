// The live clock of a host whose thread may never block (setIdleWait): time
// moves by refreshes, counted one a step, and restartRefreshCount.
#include <gtest/gtest.h>

#include <vector>

#include "platform/clock.h"
#include "platform/options.h"

namespace {

// The audio device's playback position; the host's wait moves it on by the
// time it was asked to wait.
SampleTime playback = 0;
SampleTime position() { return playback; }
std::vector<int64_t> waits;
void hostWait(int64_t microseconds) {
    waits.push_back(microseconds);
    playback += static_cast<SampleTime>(microseconds * kOutputRate / 1000000 + 1);
}

int callbacks = 0;
void countCallback() { ++callbacks; }
std::vector<SampleTime> heard;
void listen(SampleTime now) { heard.push_back(now); }

struct SteppedClockTest : testing::Test {
    SampleTime start = 0;  // the live clock when the retrace timer started

    void SetUp() override {
        platformOptions = PlatformOptions{};
        useLiveClock(true);
        playback = 0;
        waits.clear();
        callbacks = 0;
        heard.clear();
        setIdleWait(hostWait);
        setClockSource(position);
        setVirtualTimeListener(listen);
        start = clockNow();
        startRetraceTimer(countCallback);
    }
    void TearDown() override {
        stopRetraceTimer();
        setVirtualTimeListener(nullptr);
        setClockSource(nullptr);
        setIdleWait(nullptr);
        useLiveClock(false);
    }
    // Moves the playback to `samples` after refresh k of the live clock.
    void playTo(uint64_t k, SampleTime samples) { playback = refreshTime(k) + samples - start; }
};

}  // namespace

TEST_F(SteppedClockTest, TheProgramReadsTheTimeOfTheLastRefreshCounted) {
    const uint64_t first = refreshIndexAt(start) + 1;
    playTo(first, 300);  // the refresh has come, and 300 samples more
    idleStep();
    EXPECT_EQ(callbacks, 1);
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(clockNow(), refreshTime(first));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], refreshTime(first));

    // Nothing more has come: the step waits for the next refresh (at most
    // its distance from the live time), then counts it.
    idleStep();
    ASSERT_FALSE(waits.empty());
    EXPECT_LE(waits[0],
              static_cast<int64_t>((refreshTime(first + 1) - refreshTime(first) - 300) * 1000000 / kOutputRate) + 1);
    EXPECT_EQ(callbacks, 2);
    EXPECT_EQ(clockNow(), refreshTime(first + 1));
}

TEST_F(SteppedClockTest, ALateProgramCatchesUpARefreshAStepWithoutWaiting) {
    const uint64_t first = refreshIndexAt(start) + 1;
    playTo(first + 4, 10);  // five refreshes have come while it was busy
    for (int k = 0; k < 5; ++k) {
        idleStep();
        EXPECT_EQ(callbacks, k + 1);
        EXPECT_EQ(clockNow(), refreshTime(first + k));
    }
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(heard.size(), 5u);
    idleStep();  // caught up: now it waits
    EXPECT_FALSE(waits.empty());
}

TEST_F(SteppedClockTest, AProgramFarBehindCountsEveryRefreshThatHasCome) {
    const uint64_t first = refreshIndexAt(start) + 1;
    playTo(first + 29, 10);  // thirty refreshes: more than a quarter of a second
    idleStep();
    EXPECT_EQ(callbacks, 30);
    EXPECT_EQ(clockNow(), refreshTime(first + 29));
    EXPECT_EQ(heard.size(), 30u);
    EXPECT_TRUE(waits.empty());
}

TEST_F(SteppedClockTest, WithoutTheRetraceTimerTheClockIsTheLiveOne) {
    stopRetraceTimer();
    playback = 12345;
    EXPECT_EQ(clockNow(), start + 12345);
}

// Restarted at any time, the refreshes and the BIOS count run as from the
// start of a clock: 200 refreshes later the BIOS count reads 51, as it does
// on the virtual clock.
TEST_F(SteppedClockTest, RestartedRefreshesFallAsFromTheStartOfAClock) {
    for (SampleTime offset : {SampleTime{0}, SampleTime{1000}, SampleTime{123457}, SampleTime{9876543}}) {
        SCOPED_TRACE(offset);
        playback += offset;
        restartRefreshCount();
        const SampleTime origin = start + playback;
        EXPECT_EQ(clockNow(), origin);
        EXPECT_EQ(biosTickCount(), 0);
        EXPECT_EQ(refreshTime(1), origin + 629);
        EXPECT_EQ(refreshIndexAt(origin + 628), 0u);
        callbacks = 0;
        while (callbacks < 200) idleStep();
        EXPECT_EQ(clockNow(), origin + 125844);  // refresh 200 of a clock started at 0
        EXPECT_EQ(biosTickCount(), 51);
    }
}

TEST(VirtualClockRestart, CountsFromTheVirtualTime) {
    platformOptions = PlatformOptions{};
    useLiveClock(false);
    startRetraceTimer(countCallback);
    for (int i = 0; i < 7; ++i) idleStep();
    const SampleTime now = clockNow();
    restartRefreshCount();
    EXPECT_EQ(biosTickCount(), 0);
    idleStep();
    EXPECT_EQ(clockNow(), now + 629);
    stopRetraceTimer();
    useLiveClock(false);
}
