// Tests of the number checks, the forming of short and long VINs, and the
// check of a VIN against the one an ECU of the fixture vehicle holds
// (KMBSGBD: WVLD0000000000089; EWSSGBD: the short form 1234567).
#include "api/zanbcheck.h"

#include <gtest/gtest.h>

#include <string>

#include "api/zanb.h"
#include "api/zanb_test_util.h"
#include "api/zanbmorvane.h"
#include "coding/coapi/coapi.h"

namespace {

// One text with the code expected from each of the three seven-digit checks. They share a rule, so
// the codes in a row differ only by the number's kind.
struct NumberCase {
    const char* text;
    int hw, zb, hwref;
};

// The rows with a blank or a minus sign have seven characters on purpose: they pass the length
// rule and show that signs and gaps are not skipped as a number parser would.
TEST(ZanbCheckTest, SevenDigitNumbers) {
    const NumberCase cases[] = {
        {"0000000", 0, 0, 0},
        {"6912345", 0, 0, 0},
        {nullptr, 10040, 10050, 10803},
        {"", 10041, 10051, 10804},
        {"691234", 10041, 10051, 10804},
        {"69123456", 10041, 10051, 10804},
        {"691234A", 10042, 10052, 10805},
        {"691 345", 10042, 10052, 10805},
        {"-691234", 10042, 10052, 10805},
    };
    for (const NumberCase& c : cases) {
        const std::string label = c.text ? c.text : "(null)";
        EXPECT_EQ(zanbCheckHwSNr(c.text), c.hw) << label;
        EXPECT_EQ(zanbCheckZbNr(c.text), c.zb) << label;
        EXPECT_EQ(zanbCheckHwRef(c.text), c.hwref) << label;
    }
}

// Both cases of hex digits and a single digit pass. " 1" has a permitted length and fails on its
// blank, and "123" shows that length is judged before content.
TEST(ZanbCheckTest, EcuAddresses) {
    const std::pair<const char*, int> cases[] = {
        {"a", 0},    {"F", 0},       {"0f", 0},    {"A9", 0},     {nullptr, 10080},
        {"", 10081}, {"123", 10081}, {"G", 10082}, {"1x", 10082}, {" 1", 10082},
    };
    for (const auto& [text, code] : cases)
        EXPECT_EQ(zanbCheckEcuAddress(text), code) << (text ? text : "(null)");
}

// The length rows lie right beside the permitted 17 and 18, with 16 and 19 characters. The last
// two rows have 17 and fail on lower case and on a hyphen.
TEST(ZanbCheckTest, Vins) {
    const std::pair<const char*, int> cases[] = {
        {"1234567", 0},
        {"1234567X", 0},
        {"WVLD0000000000089", 0},
        {"WVLD0000000000089Z", 0},
        {nullptr, 10090},
        {"WVLD000000000008", 10091},  // 16
        {"WVLD00000000000891X", 10091},
        {"", 10091},
        {"abcdefghijklmnopq", 10092},
        {"WVLD000000000008-", 10092},
    };
    for (const auto& [vin, code] : cases)
        EXPECT_EQ(zanbCheckVin(vin), code) << (vin ? vin : "(null)");
}

TEST(ZanbCheckTest, ShortAndLongVins) {
    struct Case {
        const char* vin;
        int length;
        int code;
        const char* made;
    };
    // The expected long VINs in the table are written out with this prefix. The ASSERT below stops
    // the test with a clear message should the library's prefix differ, instead of failing row by
    // row.
    const std::string prefix = kCoapiFgNrDummyPrefix;
    const Case cases[] = {
        {"1234567X", 7, 0, "1234567"},
        {"1234567X", 17, 0, "VLD00000001234567"},
        {"1234567", 17, 0, "VLD00000001234567"},
        {"WVLD0000000000089", 7, 0, "0000089"},
        {"WVLD0000000000089Z", 7, 0, "0000089"},
        {"WVLD0000000000089Z", 17, 0, "WVLD0000000000089"},
        {"WVLD0000000000089", 17, 0, "WVLD0000000000089"},
        {"1234567X", 8, 10093, ""},
        {"123456", 7, 10091, ""},
        {"wvld0000000000089", 7, 10092, ""},
        {"", 7, 10002, ""},
        {nullptr, 7, 10002, ""},
    };
    ASSERT_EQ(prefix + "1234567", "VLD00000001234567");
    for (const Case& c : cases) {
        // Preset so that an emptied string can be told from one that was left alone.
        std::string made = "old";
        EXPECT_EQ(zanbMakeVin(c.vin, c.length, &made), c.code)
            << (c.vin ? c.vin : "(null)") << " " << c.length;
        // A refusal with 10002 returns before the string is emptied, so made is not compared. This
        // also keeps the NULL vin of the last row out of the message below.
        if (c.code != 10002) {
            EXPECT_EQ(made, c.made) << c.vin << " " << c.length;
        }
    }
    // A valid Vin and Length, so the 10002 can come only from the missing target.
    EXPECT_EQ(zanbMakeVin("1234567", 7, nullptr), 10002);
}

// The numbers read mostly carry an 18th character X, which must not matter. A caller's seven
// characters are compared with the middle part "0000089". Two equal short texts still give 11020,
// because a number read must have at least 17 characters.
TEST(ZanbCheckTest, ComparisonWithTheNumberRead) {
    struct Case {
        const char* given;
        const char* read;
        int code;
    };
    const Case cases[] = {
        {"WVLD0000000000089", "WVLD0000000000089X", 0},
        {"XXXX00000000000890", "WVLD0000000000089X", 0},  // 11 to 17 only: the 18th is ignored
        {"0000089", "WVLD0000000000089X", 0},
        {"WVLD0000000000088", "WVLD0000000000089X", 11020},
        {"0000088", "WVLD0000000000089X", 11020},
        {"00000890", "WVLD0000000000089X", 11020},  // 8 characters: not compared
        {"0000089", "0000089", 11020},              // nothing to compare with
        {"WVLD0000000000089", "", 11020},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zanbCompareFgNr(c.given, c.read), c.code) << c.given << " " << c.read;
}

class ZanbCheckCarIdTest : public zanbtest::ZanbVehicleTest {};

// Runs the comparison through the whole call, with the VIN coming from an ECU of the vehicle
// instead of a literal.
TEST_F(ZanbCheckCarIdTest, TheShortFormsAreCompared) {
    const std::pair<const char*, int> cases[] = {
        {"WVLD0000000000089", 0},     {"ABCD0000000000089Q", 0}, {"0000089", 0},
        {"WVLD0000000000088", 11020}, {"00000890", 11020},
    };
    // Each pass is a complete call with its own read of the ECU, which the count at the end relies
    // on.
    for (const auto& [vin, code] : cases)
        EXPECT_EQ(zanbCheckCarID("X10", "KMB_E89", vin), code) << vin << Trace();
    // The last row was a mismatch, so its code is still in the record: a differing VIN is recorded
    // like any other failure.
    EXPECT_EQ(LastError().ApiErrorCode, 11020);
    // A short number in the ECU is completed by the coding library's prefix.
    EXPECT_EQ(zanbCheckCarID("X10", "EWS_E89", "1234567"), 0);
    // The read turns the ECU's 1234567 into 17 characters. Without that the comparison would find
    // the number too short and answer 11020.
    EXPECT_EQ(zanbCheckCarID("X10", "EWS_E89", "VLD00000001234567"), 0);
    // Five rows and the two calls above make seven reads. The 8-character VIN is among them: it is
    // turned down only after the ECU was read.
    EXPECT_EQ(Calls("\"FGNR_LESEN\""), 7u);
}

TEST_F(ZanbCheckCarIdTest, BadArgumentsAndSilentEcus) {
    // Texts are checked in the order Br, Sg, FgNr, and the record names the one at fault.
    EXPECT_EQ(zanbCheckCarID(nullptr, "KMB_E89", "0000089"), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'Br' is <NULL>.");
    EXPECT_EQ(zanbCheckCarID("X10", "", "0000089"), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'Sg' is empty.");
    EXPECT_EQ(zanbCheckCarID("X10", "KMB_E89", nullptr), 10002);
    // Four characters are one too many for a series, which is refused and not cut to "X10".
    EXPECT_EQ(zanbCheckCarID("X100", "KMB_E89", "0000089"), 10002);
    // All five refusals above must come before the runtime is started.
    EXPECT_EQ(Calls("__apiInit"), 0u);
    // The ECU does not answer: the read's code, and the runtime ended.
    EXPECT_NE(zanbCheckCarID("X10", "stumm", "0000089"), 0);
    // The record names the exported call and not the nested read; which step failed can be seen
    // only in the trace.
    EXPECT_STREQ(LastError().FunctionName, "zanbCheckCarID()");
    EXPECT_NE(Trace().find("During internal call to 'zanbGetFgNr( BrForCoding, Sg, FgNrRead )'."),
              std::string::npos);
    // A failure after the start must not leave the runtime running.
    EXPECT_EQ(zanbIsMorvaneInitialized(), 0);
}

}  // namespace
