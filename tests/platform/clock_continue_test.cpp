// The virtual clock moving over to live time (--part runs the stretch
// before the part on the virtual clock, then goes on live).
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/options.h"

namespace {

int counted = 0;
void count() { ++counted; }

}  // namespace

TEST(ClockContinue, LiveTimeGoesOnFromVirtualTimeAndCountsEveryRefreshOnce) {
    platformOptions = PlatformOptions{};
    useLiveClock(false);
    counted = 0;
    startRetraceTimer(count);
    for (int i = 0; i < 10; ++i) idleStep();
    ASSERT_EQ(counted, 10);
    ASSERT_EQ(clockNow(), refreshTime(10));

    continueOnLiveClock();
    EXPECT_FALSE(clockIsVirtual());
    const SampleTime start = clockNow();
    EXPECT_GE(start, refreshTime(10));
    // Live, the next wait ends with the next refresh, and the count goes on
    // from refresh 11: none is counted twice, none is lost.
    idleStep();
    const SampleTime end = clockNow();
    EXPECT_GE(counted, 11);
    EXPECT_GE(static_cast<uint64_t>(counted), refreshIndexAt(start));
    EXPECT_LE(static_cast<uint64_t>(counted), refreshIndexAt(end));

    stopRetraceTimer();
    useLiveClock(false);
}
