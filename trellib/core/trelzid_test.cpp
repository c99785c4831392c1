// Tests of the time-inspection date texts read by position.
#include "trellib/core/trelzid.h"

#include <gtest/gtest.h>

namespace {

// Runs both readers over a table of well-formed and malformed texts, then checks the formatter on
// two dates, including the leading zero of one-digit numbers.
TEST(TrelZidTest, ValueAndDateByPosition) {
    struct Case {
        // A std::string built with an explicit length lets the last case carry an embedded zero
        // byte, where a plain C string would end.
        std::string text;
        bool isValue, ok;
        int month = 0, year = 0;
    } cases[] = {
        {"ZID0305", true, true, 3, 5},
        {"ZID1299", true, true, 12, 99},
        {"XYZ0102", true, true, 1, 2},
        {"ZID035", true, false},
        {"ZID03050", true, false},
        {"ZID 305", true, false},
        {"ZID+305", true, false},
        {"ZID03x5", true, false},
        {"", true, false},
        {"0305", false, true, 3, 5},
        {"305", false, false},
        {"03;05", false, false},
        {"03 5", false, false},
        {"-305", false, false},
        {std::string("03\0005", 4), false, false},
    };
    for (const Case& c : cases) {
        // Start values of -1 show that a rejected text leaves both outputs untouched.
        int month = -1, year = -1;
        const bool ok =
            c.isValue ? trelZidFromValue(c.text, &month, &year) : trelZidFromDate(c.text, &month, &year);
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(month, c.ok ? c.month : -1) << c.text;
        EXPECT_EQ(year, c.ok ? c.year : -1) << c.text;
    }
    EXPECT_EQ(trelZidDateText(3, 5), "03;05");
    EXPECT_EQ(trelZidDateText(12, 99), "12;99");
}

}  // namespace
