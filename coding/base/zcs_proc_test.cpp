/*
 * Exercises the ZCS key functions through their public interface: check characters, validation of
 * whole parts, single-character conversion and the current key. The expected check characters are
 * worked out by hand, and the silent and the reporting calculation run over the same texts and
 * must agree. The current key outlives a test, so tests that depend on it store their own values
 * first.
 */
#include "coding/base/zcs_proc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "coding/base/cem.h"

namespace {

class ZcsTest : public ::testing::Test {
  protected:
    // An empty error list at the start gives the later count of 0 a meaning.
    void SetUp() override {
        CEMSetLogging(0);
        CEMResetErrorList(0);
    }
};

TEST_F(ZcsTest, CheckCharacterExamples) {
    struct Case {
        const char* text;
        int rc;
        char check;
    } cases[] = {
        {"C1ABC", 0, '6'},       // 36 + 1 + 30 + 11 + 36 = 114, 114 % 36 = 6
        {"C100000000", 0, '1'},  // 36 + 1 = 37
        {"Z", 0, 'X'},           // 35 * 3 = 105, 105 % 36 = 33
        {"", 0, '0'},            //
        {"C1abc", 65, 0},        // lower case is invalid
        {"C1 2", 65, 0},         // so is a blank
        {"C1\xC4", 65, 0},       // and a byte above 127
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Zeroed first, so a check character that was never written cannot match an expected one.
        char check = 0;
        EXPECT_EQ(CalcMod36CheckSum(c.text, uint16_t(std::strlen(c.text)), &check), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(check, c.check);
        }
        char silent = 0;  // the silent form agrees and reports nothing
        EXPECT_EQ(Mod36CheckChar(c.text, std::strlen(c.text), &silent), c.rc == 0);
        if (c.rc == 0) {
            EXPECT_EQ(silent, c.check);
        }
    }
    char check;
    // Only two of the five characters claimed are there.
    EXPECT_EQ(CalcMod36CheckSum("C1", 5, &check), 65);  // shorter than the length given
    EXPECT_EQ(CEMGetErrorCount(), 0);                   // level 0: logged, not kept
}

TEST_F(ZcsTest, ValidatesKeyParts) {
    // The length is judged first, then the characters, then the check character. The parts of
    // zeros differ only by name: "C1" totals 37, "C2" 38 and "C3" 39, which gives '1', '2' and
    // '3'. "C1abc000006" has the right length and fails on its lower case.
    struct Case {
        const char* text;
        uint16_t expected;
        int rc;
    } cases[] = {
        {"C1000000001", 11, 0},
        {"C1000000002", 11, 66},
        {"C100000000", 11, 64},
        {"C10000000012", 11, 64},
        {"C1ABC000006", 11, 0},
        {"C1abc000006", 11, 65},
        {"C2000000000000000001", 19, 64},
        {"C200000000000000002", 19, 0},
        {"C3000000000006", 13, 64},
        {"C300000000003", 13, 0},
        {"", 11, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ValidateZcsKey(c.text, c.expected), c.rc);
    }
}

TEST_F(ZcsTest, ConvertsBetweenCharactersAndValues) {
    for (int v = 0; v < 36; ++v) {
        char c = 0;
        // 99 lies outside the value range, so an output left unwritten would fail the comparison.
        uint8_t back = 99;
        ASSERT_EQ(EncodeBinToChar(uint8_t(v), &c), 0);
        ASSERT_EQ(DecodeCharToBin(c, &back), 0);
        EXPECT_EQ(back, v);
    }
    char c = '?';
    // 36 is the first value without a character; the output must keep what it held.
    EXPECT_EQ(EncodeBinToChar(36, &c), 66);
    EXPECT_EQ(c, '?');
    uint8_t v = 7;
    EXPECT_EQ(DecodeCharToBin('a', &v), 65);
    // '@' and '[' are the neighbours of 'A' and 'Z' in ASCII and catch a range that is one too
    // wide.
    EXPECT_EQ(DecodeCharToBin('@', &v), 65);
    EXPECT_EQ(DecodeCharToBin('[', &v), 65);
    EXPECT_EQ(v, 7);
}

TEST_F(ZcsTest, CurrentKeyRoundTrip) {
    ASSERT_EQ(ConvertZcs("ABC00000", "0123456789ABCDEF", "ZZZZZZZZZZ"), 0);
    // Each buffer holds the part, its check character and the zero byte: 8, 16 and 10 plus two.
    char gm[10], sa[18], vn[12];
    ASSERT_EQ(ConvertZcsC1ToStr(gm), 0);
    ASSERT_EQ(ConvertZcsC2ToStr(sa), 0);
    ASSERT_EQ(ConvertZcsC3ToStr(vn), 0);
    EXPECT_STREQ(gm, "ABC000006");
    // Each text with its name validates.
    EXPECT_EQ(ValidateZcsKey(("C1" + std::string(gm)).c_str(), 11), 0);
    EXPECT_EQ(ValidateZcsKey(("C2" + std::string(sa)).c_str(), 19), 0);
    EXPECT_EQ(ValidateZcsKey(("C3" + std::string(vn)).c_str(), 13), 0);
    EXPECT_EQ(std::string(sa).substr(0, 16), "0123456789ABCDEF");

    // Sized for SA, the longest part, and used for GM as well.
    uint8_t values[16];
    GetZcsGm(values);
    EXPECT_EQ(values[0], 10);
    EXPECT_EQ(CompareZcsGm(values), 0);
    // Changing the last of the eight values shows that the comparison reaches the end of the part.
    values[7] = 1;
    EXPECT_NE(CompareZcsGm(values), 0);
    SetZcsGm(values);
    EXPECT_EQ(CompareZcsGm(values), 0);
    const uint8_t sa_values[16] = {35};
    SetZcsSa(sa_values);
    EXPECT_EQ(CompareZcsSa(sa_values), 0);
    GetZcsSa(values);
    EXPECT_EQ(values[0], 35);
    const uint8_t vn_values[10] = {1, 2, 3};
    SetZcsVn(vn_values);
    uint8_t vn_out[10];
    GetZcsVn(vn_out);
    EXPECT_EQ(CompareZcsVn(vn_out), 0);
    EXPECT_EQ(vn_out[2], 3);
}

TEST_F(ZcsTest, GmValuesOfTheExample) {
    const uint8_t gm[8] = {10, 11, 12, 0, 0, 0, 0, 0};
    SetZcsGm(gm);
    char out[10];
    // The filler makes sure that the check character at index 8 and the zero byte at index 9 were
    // really written.
    std::memset(out, 'x', sizeof out);
    ASSERT_EQ(ConvertZcsC1ToStr(out), 0);
    char check;
    ASSERT_EQ(CalcMod36CheckSum("C1ABC00000", 10, &check), 0);
    // Compares all ten bytes with the length given, since a C string comparison would stop at the
    // zero byte.
    EXPECT_EQ(std::string(out, 10), std::string("ABC00000") + check + '\0');
    EXPECT_EQ(check, '6');  // the zeros add nothing to the 114 of "C1ABC"
}

TEST_F(ZcsTest, InvalidCharactersAreSkippedButReported) {
    // A known zero in each place shows afterwards which values were skipped.
    const uint8_t zeros[16] = {};
    SetZcsGm(zeros);
    SetZcsSa(zeros);
    SetZcsVn(zeros);
    // GM holds one invalid character; SA is short; the valid ones are stored.
    EXPECT_EQ(ConvertZcs("A?C00001", "12", "0000000009"), 41);
    uint8_t gm[8], sa[16], vn[10];
    GetZcsGm(gm);
    GetZcsSa(sa);
    GetZcsVn(vn);
    EXPECT_EQ(gm[0], 10);
    EXPECT_EQ(gm[1], 0);
    EXPECT_EQ(gm[2], 12);
    EXPECT_EQ(gm[7], 1);
    // "12" fills the first two of sixteen places; the rest keep their zeros.
    EXPECT_EQ(sa[1], 2);
    EXPECT_EQ(sa[2], 0);
    EXPECT_EQ(vn[9], 9);
    // Null parts count as texts with no characters and are reported like short ones.
    EXPECT_EQ(ConvertZcs(nullptr, nullptr, nullptr), 41);

    // The first value is already out of range. The array is passed directly, so the current key
    // plays no part here.
    const uint8_t bad[8] = {36};
    char out[10];
    EXPECT_EQ(ConvertZcsToStr("C1", bad, out, 8), 41);
}

}  // namespace
