// Tests of the five time-out timers on the test clock: a timer runs for its
// whole interval from the instant it was started, wherever in a second that is.
#include "coding/base/codtimer.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

// Starts the timer `phase` microseconds into a second of the clock and moves the
// clock in 1 ms steps until the timer reports expiry: the microseconds it ran.
int64_t RunTime(platform::TestClock& clock, uint8_t number, uint8_t value, int64_t phase) {
    clock.Advance(1000000 - clock.NowMicros() % 1000000 + phase);
    sws_timer_init();
    if (number == 0)
        sws_rtis0(value);
    else
        sws_rtis(number, value);
    const int64_t start = clock.NowMicros();
    for (int64_t step = 0; step < 100 * 1000 && !sws_timer_lesen(number); ++step)
        clock.Advance(1000);
    return clock.NowMicros() - start;
}

TEST(CodTimerTest, ATimerRunsItsWholeIntervalFromItsStartAtEveryPhaseOfTheSecond) {
    platform::TestClock clock;
    platform::ScopedClock scoped(&clock);
    struct Case {
        uint8_t number;
        uint8_t value;    // 200 ms units
        int64_t seconds;  // the interval, whole seconds rounded up
    } cases[] = {
        {0, 1, 1}, {1, 1, 1}, {1, 4, 1}, {2, 5, 1}, {2, 6, 2}, {3, 10, 2}, {4, 11, 3}, {1, 255, 51},
    };
    const int64_t phases[] = {0, 1, 250000, 500000, 750000, 999000, 999999};
    for (const Case& c : cases) {
        for (int64_t phase : phases) {
            const int64_t ran = RunTime(clock, c.number, c.value, phase);
            EXPECT_GE(ran, c.seconds * 1000000) << int(c.number) << "/" << int(c.value) << " at " << phase;
            EXPECT_LE(ran, c.seconds * 1000000 + 1000) << int(c.number) << "/" << int(c.value) << " at " << phase;
        }
    }
}

TEST(CodTimerTest, AnExpiredTimerStopsAndAStoppedOneNeverExpires) {
    platform::TestClock clock;
    platform::ScopedClock scoped(&clock);
    clock.Advance(700000);
    sws_timer_init();
    sws_rtis(1, 5);
    clock.Advance(999999);
    EXPECT_EQ(sws_timer_lesen(1), 0);
    clock.Advance(1);
    EXPECT_EQ(sws_timer_lesen(1), 1);
    EXPECT_EQ(sws_timer_lesen(1), 0);  // stopped by the expiry

    sws_rtis(2, 0);  // an interval of 0 leaves the timer stopped
    sws_rtis(3, 5);
    sws_rtst(3);
    clock.Advance(10 * 1000000);
    EXPECT_EQ(sws_timer_lesen(2), 0);
    EXPECT_EQ(sws_timer_lesen(3), 0);
}

}  // namespace
