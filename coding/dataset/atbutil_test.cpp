// Tests of the shared conversion utilities: the two line checks and the lines
// they compute, the digit helpers, console text and the file copy.
#include "coding/dataset/atbutil.h"

#include <gtest/gtest.h>

#include <string>

#include "coding/base/cem.h"
#include "common/test_util.h"

namespace {

// The error list is emptied before each test, since the copy tests read errors by their position.
// The expected check value is shared by the whole process and is not reset here.
class AtbUtilTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CEMSetLogging(0);
        CEMResetErrorList(0);
    }
    testutil::TempDir dir_;
};

// The result and the expected value are tested apart, because a wrong line still yields the right
// value: "12X" returns -1 but expects 5.
struct CheckCase {
    int kind;
    const char* line;
    int rc;
    const char* expected;
};

TEST_F(AtbUtilTest, LineChecksGiveResultAndExpectedValue) {
    // For "$BLOCK 000 I" the letters B, L, O, C, K are 11, 21, 24, 12, 20, so the sum is 33 + 21 +
    // 72 + 12 + 60 = 198, and 198 mod 36 = 18 is I. ":10000000" promises 16 data bytes, so it
    // would need 43 characters and has 9.
    const CheckCase cases[] = {
        {ATB_CHECK_MOD36, "125", 0, "5"},  // 1 x 3 + 2 = 5
        {ATB_CHECK_MOD36, "12X", -1, "5"},
        {ATB_CHECK_MOD36, "1 2 # 5", 0, "5"},  // only letters and digits count
        {ATB_CHECK_MOD36, "$BLOCK 000 I", 0, "I"},
        {ATB_CHECK_MOD36, "$BLOCK 000 i", -1, "I"},  // a small letter never matches
        {ATB_CHECK_MOD36, "$ -- #", -1, ""},         // nothing to check: no character before the line
        {ATB_CHECK_MOD36, "", -1, ""},
        {ATB_CHECK_INTELHEX, ":0100000001FE", 0, "FE"},
        {ATB_CHECK_INTELHEX, ":0100000001FF", -1, "FE"},
        {ATB_CHECK_INTELHEX, ":0100000001fe", 0, "FE"},
        {ATB_CHECK_INTELHEX, ":00000001FF", 0, "FF"},
        {ATB_CHECK_INTELHEX, ":10000000", -1, ""},  // shorter than its count promises
        {ATB_CHECK_INTELHEX, ":100000000102FE", -1, ""},
        {ATB_CHECK_INTELHEX, ":0100000001F", -1, ""},  // check pair cut
        {ATB_CHECK_INTELHEX, ":", -1, ""},
        {3, "125", -1, ""},
    };
    // The order of the rows matters at the end: kind 3 runs no check and finds the empty value
    // that the ":" row left.
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(atbCheckLine(c.kind, c.line), c.rc);
        EXPECT_STREQ(atbGetExpectedCheck(), c.expected);
    }
}

TEST_F(AtbUtilTest, ComputedLinesPassTheirCheck) {
    // The MOD36 lines end in a blank, which the check skips, so the character is added behind it.
    // ":020000021000" sums to 20 and gets EC.
    const std::pair<int, const char*> lines[] = {
        {ATB_CHECK_MOD36, "$BLOCKANZAHL 002 "},
        {ATB_CHECK_MOD36, "$REFERENZ 1234567890ABCDEFG "},
        {ATB_CHECK_MOD36, "=10202000GGGGGGGGGGGGGGGGGGGGGGGGGG00TTTT "},
        {ATB_CHECK_INTELHEX, ":1010000000112233445566778899AABBCCDDEEFF"},
        {ATB_CHECK_INTELHEX, ":00000001"},
        {ATB_CHECK_INTELHEX, ":020000021000"},
    };
    for (const auto& [kind, line] : lines) {
        SCOPED_TRACE(line);
        std::string out;
        ASSERT_EQ(atbBerechneZeilenChecksummen(kind, line, &out), 0);
        // The line given must come back unchanged in front of its check value.
        EXPECT_EQ(out.substr(0, std::string(line).size()), line);
        EXPECT_EQ(atbCheckLine(kind, out.c_str()), 0);
    }
    std::string out;
    EXPECT_EQ(atbBerechneZeilenChecksummen(ATB_CHECK_INTELHEX, ":0100000000", &out), 0);
    EXPECT_EQ(out, ":0100000000FF");
    EXPECT_EQ(atbBerechneZeilenChecksummen(5, "abc", &out), -1);
    // Five data bytes are promised, so 21 characters are needed, but the line has only 11 even
    // with its placeholder pair.
    EXPECT_EQ(atbBerechneZeilenChecksummen(ATB_CHECK_INTELHEX, ":05000000", &out), -1);  // data missing
}

TEST_F(AtbUtilTest, OverlongLinesAreRefusedWithAMessage) {
    // 301 is the first length that CalcModulo36 refuses. The computing function already refuses
    // 299 and still takes 298, as the last line of the test shows.
    std::string line(301, '1');
    // The capture sees the messages only while atbPrint goes to standard output, that is, with no
    // other stream set through atbSetConsoleStreams.
    testing::internal::CaptureStdout();
    EXPECT_EQ(CalcModulo36(line.c_str()), -1);
    std::string out;
    EXPECT_EQ(atbBerechneZeilenChecksummen(ATB_CHECK_MOD36, std::string(299, 'A').c_str(), &out), -1);
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("CalcModulo36 Fehler!!! Zeile zu lang. Muss kleiner 300 Zeichen sein !!"),
              std::string::npos);
    EXPECT_NE(console.find(
                  "atbBerechneZeilenChecksummen Fehler!!! Zeile zu lang. Muss kleiner 299 Zeichen sein !!"),
              std::string::npos);
    EXPECT_EQ(atbBerechneZeilenChecksummen(ATB_CHECK_MOD36, std::string(298, 'A').c_str(), &out), 0);
}

TEST_F(AtbUtilTest, DigitHelpers) {
    int v = -1;
    char c = 0;
    EXPECT_EQ(atbDigit36('7', &v), 0);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(atbDigit36('Z', &v), 0);
    EXPECT_EQ(v, 35);
    EXPECT_EQ(atbDigit36('b', &v), 0);
    EXPECT_EQ(v, 11);
    EXPECT_EQ(atbDigit36('-', &v), -1);
    EXPECT_EQ(atbChar36(35, &c), 0);
    EXPECT_EQ(c, 'Z');
    EXPECT_EQ(atbChar36(9, &c), 0);
    EXPECT_EQ(c, '9');
    // 36 and -1 are the neighbours of the valid range 0 to 35.
    EXPECT_EQ(atbChar36(36, &c), -1);
    EXPECT_EQ(atbChar36(-1, &c), -1);
    uint8_t byte = 0;
    atbHexPair("aF", &byte);
    EXPECT_EQ(byte, 0xAF);
    atbHexPair("G1", &byte);  // a character that is not a hex digit counts 0
    EXPECT_EQ(byte, 0x01);
    EXPECT_EQ(atbGetCheckKind("mod36"), ATB_CHECK_MOD36);
    EXPECT_EQ(atbGetCheckKind("IntelHex"), ATB_CHECK_INTELHEX);
    EXPECT_EQ(atbGetCheckKind("CRC"), 0);
    EXPECT_STREQ(atbCheckName(7), "???");
}

TEST_F(AtbUtilTest, ConsoleTextIsCodePage850) {
    // The expected text is split after the escapes because a hex escape takes in every hex digit
    // that follows; "\x94" joined to "cke" would also swallow the c.
    EXPECT_EQ(atbConsoleText("Blöcke Öffnen Größe Übel äÄ"),
              "Bl\x94"
              "cke \x99"
              "ffnen Gr\x94\xE1"
              "e \x9A"
              "bel \x84\x8E");
    // A lone byte that is already code page 850 is no UTF-8 letter sequence and passes unchanged.
    EXPECT_EQ(atbConsoleText("plain \x94"), "plain \x94");
}

TEST_F(AtbUtilTest, CopyDateiCopiesAndPads) {
    testutil::WriteFile(dir_ / "a", "abc");
    long count = 0;
    ASSERT_EQ(CopyDatei((dir_ / "a").c_str(), (dir_ / "b").c_str(), &count, 0), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(testutil::ReadFile(dir_ / "b"), "abc");
    // With padding, the count includes the zero bytes: 3 + 253 = 256.
    ASSERT_EQ(CopyDatei((dir_ / "a").c_str(), (dir_ / "c").c_str(), &count, 1), 0);
    EXPECT_EQ(count, 256);
    EXPECT_EQ(testutil::ReadFile(dir_ / "c"), "abc" + std::string(253, '\0'));
}

TEST_F(AtbUtilTest, CopyDateiFailuresLeaveTheTargetAlone) {
    testutil::WriteFile(dir_ / "b", "old");
    // The preset 9 shows that a failed copy sets the count to 0.
    long count = 9;
    EXPECT_EQ(CopyDatei((dir_ / "missing").c_str(), (dir_ / "b").c_str(), &count, 0), -4);
    EXPECT_EQ(CEMGetErrorCode(0), 4204);
    EXPECT_EQ(count, 0);
    testutil::WriteFile(dir_ / "a", "abc");
    // The directory of the target does not exist, so the temporary file beside it cannot be
    // created and the copy fails before it reads anything.
    EXPECT_EQ(CopyDatei((dir_ / "a").c_str(), (dir_ / "no/dir/b").c_str(), &count, 0), -5);
    // Errors are kept in the order they were reported, so the second failure is at index 1.
    EXPECT_EQ(CEMGetErrorCode(1), 4205);
    EXPECT_EQ(testutil::ReadFile(dir_ / "b"), "old");
}

}  // namespace
