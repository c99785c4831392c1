// Tests of the async-signal-safe helpers of crash reports.
#include "platform/crash.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>

namespace platform {
namespace {

// Checks the formatting helpers against ctime_r and fixed strings, and the memory copy against
// readable and unreadable addresses. The time and memory tests first call CrashInstallHandler with
// a null reporter, because it records the UTC offset and creates the pipe that those helpers
// depend on.
TEST(CrashHelpers, TimeIsWrittenAsCtimeDoes) {
    // Set before the install, which calls tzset and keeps the zone's offset from then on.
    setenv("TZ", "UTC", 1);
    ASSERT_EQ(CrashInstallHandler(nullptr), 0);
    for (std::time_t t :
         {std::time_t(0), std::time_t(951782400), std::time_t(1700000000), std::time_t(4102444799)}) {
        char ours[32], theirs[32];
        EXPECT_EQ(CrashFormatTime(t, ours), 25u);
        EXPECT_STREQ(ours, ctime_r(&t, theirs)) << t;
    }
}

TEST(CrashHelpers, HexHasAtLeastTheGivenDigits) {
    char out[20];
    EXPECT_EQ(CrashFormatHex(0xb, 8, out), 8u);
    EXPECT_STREQ(out, "0000000b");
    CrashFormatHex(0x7ffe12345678, 8, out);
    EXPECT_STREQ(out, "7ffe12345678");
    CrashFormatHex(0xffffffffffffffff, 2, out);
    EXPECT_STREQ(out, "ffffffffffffffff");
    // A request for 40 digits is cut to 16, so the text with its end byte takes 17 bytes and fits
    // the buffer.
    CrashFormatHex(0, 40, out);
    EXPECT_STREQ(out, "0000000000000000");
}

TEST(CrashHelpers, MemoryIsCopiedOnlyWhenReadable) {
    ASSERT_EQ(CrashInstallHandler(nullptr), 0);
    const char text[] = "readable words";
    char copy[sizeof text] = {};
    EXPECT_TRUE(CrashCopyMemory(reinterpret_cast<uintptr_t>(text), copy, sizeof text));
    EXPECT_STREQ(copy, text);
    EXPECT_FALSE(CrashCopyMemory(0, copy, 8));
    EXPECT_FALSE(CrashCopyMemory(0x800000000000ULL, copy, 8));
    // Nothing of a failed copy is left behind for the next one.
    EXPECT_TRUE(CrashCopyMemory(reinterpret_cast<uintptr_t>(text), copy, 4));
    EXPECT_EQ(std::memcmp(copy, "read", 4), 0);
}

}  // namespace
}  // namespace platform
