// Tests of the time helpers: time stamp ages and the C-locale time text.
#include "common/datetime.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

// Checks the age arithmetic on time stamps, the time and date texts and the elapsed-time counter
// against known values. Where the present matters, a TestClock installed through a ScopedClock
// replaces the real one, and TZ is set to UTC first wherever local time is involved.
struct AgeCase {
    const char* stamp;
    const char* present;
    long seconds;
};

// The third row spans 365 days of 86400 seconds, 31536000 in all; the last crosses a year's end
// with the month in lower case.
TEST(SecondsBetweenTest, WorkedValues) {
    const AgeCase cases[] = {
        {"Fri Mar 1 12:00:00 2024", "Fri Mar 1 12:02:01 2024", 121},
        {"Thu Feb 29 23:59:59 2024", "Fri Mar 1 00:00:00 2024", 1},
        {"Mon Mar 1 00:00:00 2021", "Tue Mar 1 00:00:00 2022", 31536000},
        // Again after a leap-year stamp was read: no state carries over.
        {"Mon Mar 1 00:00:00 2021", "Tue Mar 1 00:00:00 2022", 31536000},
        {"Tue Dec 31 23:59:59 2024", "Wed jan 1 00:00:00 2025", 1},
    };
    for (const AgeCase& c : cases) {
        EXPECT_EQ(c.seconds, SecondsBetween(c.stamp, c.present)) << c.stamp << " -> " << c.present;
    }
}

TEST(SecondsBetweenTest, BadStampsAreRefused) {
    // The missing present text means now, but the stamp is refused first.
    EXPECT_EQ(-1, SecondsBetween("yesterday", nullptr));
    EXPECT_EQ(-1, SecondsBetween(nullptr, nullptr));
    EXPECT_EQ(-2, SecondsBetween("Fri Mar 1 12:00:00 2024", "now"));
}

TEST(SecondsBetweenTest, AgeAgainstNowUsesTheOneBasedDayOfTheYear) {
    setenv("TZ", "UTC", 1);
    tzset();
    platform::TestClock clock(1709294521);  // Fri Mar  1 12:02:01 2024 UTC
    platform::ScopedClock scoped(&clock);
    EXPECT_EQ(121, SecondsBetween("Fri Mar 1 12:00:00 2024", nullptr));
    EXPECT_EQ(0, SecondsBetween("Fri Mar 1 12:02:01 2024", nullptr));
}

TEST(TimeTextTest, TimeAndDateInTheCLocale) {
    setenv("TZ", "UTC", 1);
    tzset();
    platform::TestClock clock(1709294521);
    platform::ScopedClock scoped(&clock);
    EXPECT_EQ("12:02:01", GetTimeStr());
    EXPECT_EQ("2024-03-01", GetDateStr());
    // A size of 8 leaves 7 characters, so the day is cut off.
    EXPECT_EQ("2024-03", GetDateStr(8));
}

TEST(CounterTest, ElapsedTimeFollowsTheClock) {
    platform::TestClock clock;
    platform::ScopedClock scoped(&clock);
    unsigned long high, low;
    ASSERT_EQ(0, ReadPerfCounter(&high, &low));
    std::string text;
    // The test clock has not moved, and an elapsed time of 0 gives no text.
    EXPECT_EQ(-2, ElapsedMicrosecondsText(high, low, &text, 64));
    EXPECT_EQ(0, SleepExt(250));
    // 250 ms times 1000.
    EXPECT_EQ(250000, ElapsedMicroseconds(high, low));
    EXPECT_EQ(0, ElapsedMicrosecondsText(high, low, &text, 64));
    EXPECT_EQ("250000", text);
    // 1024 is the smallest refused size.
    EXPECT_EQ(-1, ElapsedMicrosecondsText(high, low, &text, 1024));
}

}  // namespace
