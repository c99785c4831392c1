// Tests of the series argument check and the coding date.
#include "coding/coapi/coapi2.h"

#include <gtest/gtest.h>

#include <ctime>

#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi4.h"
#include "coding/coapi/coapi_test_util.h"

namespace {

using coapitest::LastReport;

class Coapi2Test : public coapitest::SeriesTest {};

TEST_F(Coapi2Test, CodingDateIsTheLocalDateInSixDigits) {
    ASSERT_EQ(coapiSetBaureihe("X10"), 0);  // the keyword files name CODIERDATUM
    struct Case {
        std::time_t when;
        const char* date;
    } cases[] = {
        {1236247200, "090305"},  // 5 March 2009, 10:00
        {946684799, "991231"},   // 31 December 1999, 23:59:59
        {1709294521, "240301"},
    };
    for (const Case& c : cases) {
        env_.clock().SetWallTime(c.when);
        ASSERT_EQ(coapiSetRealCodierDatum(), 0);
        std::string value;
        ASSERT_EQ(coapiGetSystemData("CODIERDATUM", &value), 0);
        EXPECT_EQ(value, c.date);
    }
}

TEST_F(Coapi2Test, CodingDateThatCannotBeStoredIsReported) {
    // No keyword files read: CODIERDATUM is no keyword yet.
    env_.clock().SetWallTime(1236247200);
    EXPECT_EQ(coapiSetRealCodierDatum(), 1000);
    EXPECT_EQ(LastReport(), std::make_pair(1000, 1));
    EXPECT_EQ(coapitest::LastEntry(), "COAPI2 coapiSetRealCodierDatum CODIERDATUM: 090305");
}

TEST_F(Coapi2Test, SeriesArgumentsOfMoreThanFourCharactersAreRefused) {
    std::string coding_br = "old";
    EXPECT_EQ(checkBaureihe("X10", &coding_br), 0);  // none current yet
    EXPECT_EQ(coding_br, "");
    ASSERT_EQ(coapiSetBaureihe("X12"), 0);
    for (const char* br : {"", "X12", "ABCD"}) {
        EXPECT_EQ(checkBaureihe(br, &coding_br), 0);
        EXPECT_EQ(coding_br, "X10");
    }
    EXPECT_EQ(checkBaureihe("ABCDE", &coding_br), 1086);
    EXPECT_EQ(LastReport(), std::make_pair(1086, 1));
    EXPECT_EQ(coding_br, "");
}

}  // namespace
