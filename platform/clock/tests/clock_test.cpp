#include "tavlo/clock.h"

#include <gtest/gtest.h>

namespace tavlo {
namespace {

TEST(VirtualClockTest, SleepAdvancesTimeAtOnce) {
    VirtualClock vc(1000);
    ScopedClock scope(vc);

    sleepMs(10);
    EXPECT_EQ(nowMs(), 1010);
    sleepMs(1500);
    EXPECT_EQ(nowMs(), 2510);
    EXPECT_EQ(vc.sleptMs(), 1510);

    vc.advance(5); // not a sleep
    EXPECT_EQ(nowMs(), 2515);
    EXPECT_EQ(vc.sleptMs(), 1510);
}

TEST(VirtualClockTest, TimeNeverRunsBackwardsAndDoesNotWrap) {
    VirtualClock vc(0);
    vc.sleepMs(-5);
    vc.advance(0);
    vc.setNow(-1);
    EXPECT_EQ(vc.nowMs(), 0);

    // Past 49.7 days, where a 32-bit millisecond count would wrap.
    const std::int64_t fiftyDays = 50LL * 24 * 3600 * 1000;
    vc.setNow(fiftyDays);
    vc.sleepMs(10);
    EXPECT_EQ(vc.nowMs(), fiftyDays + 10);
}

TEST(VirtualClockTest, ListenersHearEveryAdvance) {
    VirtualClock vc;
    std::vector<std::int64_t> heard;
    vc.onAdvance([&](std::int64_t t) { heard.push_back(t); });
    vc.sleepMs(10);
    vc.advance(20);
    vc.setNow(100);
    EXPECT_EQ(heard, (std::vector<std::int64_t>{10, 30, 100}));
}

TEST(ClockTest, ScopedClockRestoresThePreviousClock) {
    Clock* before = &clock();
    {
        VirtualClock outer(5);
        ScopedClock a(outer);
        {
            VirtualClock inner(7);
            ScopedClock b(inner);
            EXPECT_EQ(nowMs(), 7);
        }
        EXPECT_EQ(nowMs(), 5);
    }
    EXPECT_EQ(&clock(), before);
}

TEST(ClockTest, SystemClockIsMonotonic) {
    SystemClock sc;
    const auto a = sc.nowMs();
    const auto b = sc.nowMs();
    EXPECT_LE(a, b);
}

} // namespace
} // namespace tavlo
