// Tests of the data-set symbols: the length rules of the symbols, the walk over
// a symbol's characters, and the encoders of the programming order's texts.
#include "coding/dataset/modsym.h"

#include <gtest/gtest.h>

#include "coding/base/cem.h"
#include "coding/base/dloread.h"

namespace {

// Checks the symbol store from two sides: values set directly by number, with their length rules
// and character walk, and texts that are turned into the hex strings the symbols take. SetUp
// empties symbols, texts and both error records before a test, since they would otherwise carry
// over from the one before. Within a test they stay unless the test resets them, and some cases
// depend on that.
class ModsymTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CEMSetLogging(0);
        CEMResetErrorList(0);
        dlResetError();
        datSymReset();
        datSymClearTexts();
    }
};

TEST_F(ModsymTest, SymbolLengths) {
    const struct {
        int number;
        const char* value;
        int16_t rc;
    } cases[] = {
        {3, "1234", 0},
        {3, "12345", 0},
        {3, "123", -103},
        {11, "123456", 0},
        {11, "123456789ABC", 0},
        {11, "1234567", -103},
        {7, "0123456789ABCDEF0123456789", 0},
        {0, "012345678", -103},
        {1, "5A", 0},
        {12, "12", -103},
        {-1, "12", -103},
    };
    // The symbols are not reset between cases, so the order matters: "123" for symbol 3 follows
    // the accepted "12345", and the expected "" shows that a refused value also drops the one
    // before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.number) + " " + c.value);
        CEMResetErrorList(0);
        dlResetError();
        EXPECT_EQ(datSymSet(c.number, c.value), c.rc);
        bool known = c.number >= 0 && c.number < kDatSymCount;
        EXPECT_EQ(datSymGetValue(c.number), c.rc == 0 ? c.value : "");
        if (c.rc == 0) continue;
        EXPECT_EQ(CEMGetErrorCode(0), 4103);
        int16_t module, function, place, rc;
        dlGetError(&module, &function, &place, &rc);
        EXPECT_EQ(module, 102);
        EXPECT_EQ(function, 2);
        // A number outside 0 to kDatSymCount - 1 is refused at place 1, a known symbol with a
        // wrong length at place 2.
        EXPECT_EQ(place, known ? 2 : 1);
        EXPECT_EQ(rc, -103);
    }
}

TEST_F(ModsymTest, ALetterRunTakesTheSymbolsCharactersInOrder) {
    ASSERT_EQ(datSymSet(3, "12345"), 0);  // N of 5 characters
    uint16_t length = 0;
    int number = -1;
    EXPECT_EQ(datSymFind('Q', &length, &number), -1);
    EXPECT_EQ(datSymCheckUsed(), 0);
    ASSERT_EQ(datSymFind('N', &length, &number), 0);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(number, 3);
    EXPECT_EQ(datSymCheckUsed(), -1);  // used, not used up
    std::string taken;
    for (int i = 0; i < 5; ++i)
        taken += datSymNextChar(number, i);
    EXPECT_EQ(taken, "12345");
    EXPECT_EQ(datSymIsUsedUp(3), 1);
    EXPECT_EQ(datSymCheckUsed(), 0);
    EXPECT_EQ(datSymNextChar(number, 5), 0);
    EXPECT_EQ(datSymNextChar(4, 0), 0);  // P not set
}

TEST_F(ModsymTest, TextEncodings) {
    const struct {
        int number;
        const char* text;
        // Differs from number where one text feeds two symbols: of the 11 characters of
        // WBA12345678 the first ten go to symbol 0 and the last, '8' = 0x38, to symbol 1.
        int coded_number;
        const char* coded;
    } cases[] = {
        {3, "612345", 3, "FFFF"},
        {3, "512345", 3, "7D159"},
        {3, "01234", 3, "04D2"},
        {6, "311299", 6, "FE63"},
        {5, "049999", 5, "53"},
        {5, "120000", 5, "C7"},
        {5, "150000", 5, "FF"},
        {5, "69999", 5, "74"},  // 0 6 9999: 6 x 100 / 6 + 9999 / 600 = 116
        {5, "12.5", 5, "00"},
        {10, "12345", 10, "3932333435"},
        {10, "12A45", 10, "3930303030"},  // not 5 digits: "00000"
        {0, "WBA12345678", 0, "WBA1234567"},
        {0, "WBA12345678", 1, "38"},
        {2, "AB12", 2, "AB12"},
        {4, "1234567AZ", 4, "12D68702A3"},  // 1234567, then A=10, Z=35: 02, (10 << 6 | 35) & 0xFF = A3
        {8, "1234567", 8, "12D687"},
        {9, "0000255", 9, "0000FF"},
        {7, "0000000000000000Z", 7, "00000000000000000000000023"},
        {7, "1ZZZZ000000000000", 7, "018E38E3000000000000000000"},
    };
    // 049999 gives 49999 / 600 = 83 = 0x53; cutting both parts to integers first would give 66 +
    // 16 = 82. 311299 gives 31 << 11 | 12 << 7 | 99 = 0xFE63. Symbol 7 packs 6 bits a character,
    // right-aligned in 13 bytes, so 1 and four Z (35) start with 01 8E 38 E3.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.number) + " " + c.text);
        ASSERT_EQ(datSymSetText(c.number, c.text), 0);
        EXPECT_EQ(datSymGetText(c.number), c.text);
        EXPECT_EQ(datSymGetCoded(c.coded_number), c.coded);
    }
    // The encoded forms are what the symbols take.
    ASSERT_EQ(datSymSetText(3, "512345"), 0);
    EXPECT_EQ(datSymSet(3, datSymGetCoded(3).c_str()), 0);
}

TEST_F(ModsymTest, TextsOfTheWrongFormAreRefusedAndChangeNothing) {
    ASSERT_EQ(datSymSetText(6, "311299"), 0);
    const struct {
        int number;
        const char* text;
    } cases[] = {
        {1, "12"},     {11, "12"},       {0, "WBA1234567"},
        {3, "1234"},   {4, "1234567a1"}, {5, "1234567"},
        {6, "3112xx"}, {6, "31129"},     {7, "1234567890123456a"},
        {8, "123456"}, {9, "X123456"},   {10, "1234"},
        {5, "12a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.number) + " " + c.text);
        EXPECT_EQ(datSymSetText(c.number, c.text), -1);
    }
    // Symbol 6 was itself offered two bad texts above, so this shows that a refusal keeps the
    // earlier text and its coded form.
    EXPECT_EQ(datSymGetText(6), "311299");
    EXPECT_EQ(datSymGetCoded(6), "FE63");
    EXPECT_EQ(datSymGetText(1), "");
    datSymClearTexts();
    EXPECT_EQ(datSymGetCoded(6), "");
}

}  // namespace
