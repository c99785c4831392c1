/*
 * Tests the check characters, order strings, VINs and hex conversions with fixed examples. Valid
 * order strings are mostly built by computing the check character with the code under test, so a
 * few literal results pin the arithmetic itself. Order strings pass through a local buffer because
 * the check pads its argument in place.
 */
#include "tools/progbld/gprgchk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "coding/base/cem.h"

namespace {

// The text followed by its check character over prefix and text.
std::string Checked(const std::string& prefix, const std::string& text) {
    // The ? only fills the check character's place: it is counted in the size but does not enter
    // the sum.
    std::string whole = prefix + text + "?";
    char check = 0;
    EXPECT_TRUE(gprgCheckChar(whole.data(), whole.size(), &check));
    return text + check;
}

bool Order(std::string text, GprgOrderKind kind, std::string* padded = nullptr) {
    // Zero-filled and larger than the longest form (17 and the NUL), so the copy stays terminated
    // and an 18-character text arrives uncut to be refused.
    char field[32] = {};
    std::strncpy(field, text.c_str(), sizeof field - 1);
    bool ok = gprgCheckOrder(field, kind);
    if (padded) *padded = field;
    return ok;
}

TEST(GprgCheck, CheckCharacterExamples) {
    char check = 0;
    EXPECT_TRUE(gprgCheckChar("AB1x", 4, &check));  // 10*3 + 11 + 1*3 = 44, 44 % 36 = 8
    EXPECT_EQ(check, '8');
    EXPECT_FALSE(gprgCheckChar("abcX", 4, &check));  // lower case has no value
    // C1 gives 12*3 + 1 = 37 and the zeros add nothing; 37 % 36 = 1.
    EXPECT_TRUE(gprgCheckChar("C100000000?", 11, &check));
    EXPECT_EQ(check, '1');
    EXPECT_FALSE(gprgCheckChar("", 0, &check));
}

TEST(GprgCheck, OrderStringsArePaddedAndChecked) {
    CEMResetErrorList(0);
    const std::string gm = Checked("C1", "00001234");  // the check character K of 1234K
    std::string padded;
    // Dropping the four leading zeros leaves 5 characters, which the check must pad back to 9.
    EXPECT_TRUE(Order(gm.substr(4), GPRG_ORDER_GM, &padded));
    EXPECT_EQ(padded, gm);
    EXPECT_FALSE(Order("", GPRG_ORDER_GM, &padded));  // C100000000 gives '1', not '0'
    EXPECT_EQ(padded, "000000000");
    EXPECT_TRUE(Order("1", GPRG_ORDER_GM, &padded));  // the empty GM's own check character
    EXPECT_EQ(padded, "000000001");

    const std::string sa = Checked("C2", "00000000000000A0");
    EXPECT_TRUE(Order(sa, GPRG_ORDER_SA));
    std::string lower = sa;
    // Index 14 is the A of A0, the only letter before the check character.
    lower[14] = 'a';
    EXPECT_FALSE(Order(lower, GPRG_ORDER_SA));     // hex, but without value for the check
    EXPECT_FALSE(Order("0" + sa, GPRG_ORDER_SA));  // 18 characters
    EXPECT_FALSE(Order(sa.substr(0, 15) + "G" + sa.back(), GPRG_ORDER_SA));  // not hex

    // C4 gives 12*3 + 4 = 40, the ten F digits 5 * (15*3 + 15) = 300; 340 % 36 = 16, which is G.
    EXPECT_TRUE(Order("FFFFFFFFFFG", GPRG_ORDER_AM));  // the AM codesrv passes
    EXPECT_EQ(Checked("C4", "FFFFFFFFFF"), "FFFFFFFFFFG");
    EXPECT_TRUE(Order(Checked("C3", "0000000001"), GPRG_ORDER_VN));
    // Both forms have 11 characters, so only the prefix in the sum tells them apart.
    EXPECT_FALSE(Order(Checked("C1", "0000000001"), GPRG_ORDER_VN));  // wrong prefix
    EXPECT_EQ(CEMGetErrorCount(), 0);                                 // silent
}

TEST(GprgCheck, Vins) {
    struct Case {
        const char* vin;
        bool valid;
    } cases[] = {
        {"WBAAL31060PK12345", true},
        {"###AL31060pk12345", true},  // 1 to 3 unchecked, letters any case
        {"WBAAL31060PK1234", false},
        {"WBAAL31060PK123456", false},
        {"WBAAL31060PK1234A", false},
        {"WBAAL3106-PK12345", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gprgCheckVin(c.vin), c.valid) << c.vin;
}

TEST(GprgCheck, HexHelpers) {
    uint8_t b = 0;
    uint16_t w = 0;
    EXPECT_TRUE(gprgHexToByte("aF", &b));
    EXPECT_EQ(b, 0xAF);
    EXPECT_FALSE(gprgHexToByte("G1", &b));
    // The NUL after the 1 is read as the second digit and refused.
    EXPECT_FALSE(gprgHexToByte("1", &b));
    EXPECT_TRUE(gprgHexToWord("12Cd", &w));
    EXPECT_EQ(w, 0x12CD);
    EXPECT_FALSE(gprgHexToWord("12C", &w));
    char two[3], four[5];
    gprgByteToHex(0x0A, two);
    gprgWordToHex(0xBEEF, four);
    EXPECT_STREQ(two, "0A");
    EXPECT_STREQ(four, "BEEF");
}

}  // namespace
