#include <gtest/gtest.h>

#include <vector>

#include "platform/clock.h"
#include "platform/options.h"

namespace {

int callbacks = 0;
void countCallback() { ++callbacks; }

std::vector<SampleTime> heard;
void listen(SampleTime now) { heard.push_back(now); }

struct VirtualClockTest : testing::Test {
    void SetUp() override {
        platformOptions = PlatformOptions{};
        useLiveClock(false);
        callbacks = 0;
        heard.clear();
    }
    void TearDown() override {
        stopRetraceTimer();
        setVirtualTimeListener(nullptr);
        platformOptions = PlatformOptions{};
    }
    void setRefresh(uint64_t numerator, uint64_t denominator) {
        platformOptions.refreshNumerator = numerator;
        platformOptions.refreshDenominator = denominator;
    }
};

}  // namespace

TEST_F(VirtualClockTest, RefreshTimesFollowTheExactRate) {
    // 25175000 / 359200 Hz: 44100 * 359200 / 25175000 = 629.2 samples apart.
    EXPECT_EQ(refreshTime(1), 629u);
    EXPECT_EQ(refreshTime(5), 3146u);
    EXPECT_EQ(refreshTime(25175), 15840720u);  // 25175 refreshes take exactly 359.2 s
    setRefresh(70, 1);
    EXPECT_EQ(refreshTime(70), 44100u);
    setRefresh(5994, 100);  // 59.94 Hz
    EXPECT_EQ(refreshTime(5994), 100u * 44100u);
    for (uint64_t k : {1ull, 2ull, 59ull, 1000ull, 123457ull}) {
        EXPECT_EQ(refreshIndexAt(refreshTime(k)), k);
        EXPECT_EQ(refreshIndexAt(refreshTime(k) - 1), k - 1);
    }
    EXPECT_EQ(refreshIndexAt(0), 0u);
}

TEST_F(VirtualClockTest, IdleStepAdvancesToTheNextRefreshAndCallsBack) {
    EXPECT_TRUE(clockIsVirtual());
    EXPECT_EQ(clockNow(), 0u);
    startRetraceTimer(countCallback);
    setVirtualTimeListener(listen);
    for (int k = 1; k <= 10; ++k) {
        idleStep();
        EXPECT_EQ(clockNow(), refreshTime(k));
        EXPECT_EQ(callbacks, k);
    }
    ASSERT_EQ(heard.size(), 10u);
    EXPECT_EQ(heard.back(), refreshTime(10));

    stopRetraceTimer();
    idleStep();  // time still moves, so no wait can hang, but nothing counts
    EXPECT_EQ(callbacks, 10);
    EXPECT_EQ(clockNow(), refreshTime(11));

    useLiveClock(false);  // a fresh start
    EXPECT_EQ(clockNow(), 0u);
}

TEST_F(VirtualClockTest, BiosCountRunsAtEighteenPointTwoHz) {
    setRefresh(70, 1);
    startRetraceTimer(countCallback);
    EXPECT_EQ(biosTickCount(), 0);
    for (int i = 0; i < 70; ++i) idleStep();  // 1 s
    EXPECT_EQ(biosTickCount(), 18);
    for (int i = 0; i < 630; ++i) idleStep();  // 10 s
    EXPECT_EQ(biosTickCount(), 182);  // 10 * 1193182 / 65536 = 182.06
}

TEST_F(VirtualClockTest, BiosCountKeepsItsLowSixteenBits) {
    // 3600 s make 65543.3 ticks: the count has wrapped to 7.
    setRefresh(1, 1);
    for (int i = 0; i < 3600; ++i) idleStep();
    EXPECT_EQ(biosTickCount(), 7);
}

namespace {

SampleTime fakePlayback = 0;
SampleTime fakePosition() { return fakePlayback; }

}  // namespace

TEST_F(VirtualClockTest, LiveIdleStepCountsEveryRefreshThatHasComeAtOnce) {
    // A show thread busy for five refreshes finds all five counted at its
    // next wait, in one step and without waiting.
    setRefresh(70, 1);
    useLiveClock(true);
    fakePlayback = 0;
    setClockSource(fakePosition);
    startRetraceTimer(countCallback);
    const SampleTime start = clockNow();
    fakePlayback = refreshTime(refreshIndexAt(start) + 5) - start + 1;
    idleStep();
    EXPECT_EQ(callbacks, 5);
    stopRetraceTimer();
    setClockSource(nullptr);
    useLiveClock(false);
}
