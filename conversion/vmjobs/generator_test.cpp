// The generator interface: its command entry with progbld's checks, and the
// check-character and mask helpers.
#include "conversion/vmjobs/generator.h"

#include <gtest/gtest.h>

#include "coding/base/zcs_proc.h"
#include "conversion/core/conv_test_util.h"

namespace {

// The expected characters pin down both the weighting and the rule that the final position is
// skipped.
TEST(CheckCharacter, OverEveryCharacterButTheLast) {
    char check = '?';
    EXPECT_EQ(calcPruefZeichen("ABC", &check), 0);
    EXPECT_EQ(check, '5');  // 10 x 3 + 11 = 41, modulo 36
    EXPECT_EQ(calcPruefZeichen("ZZZZ?", &check), 0) << "the last character is only its place";
    EXPECT_EQ(calcPruefZeichen("AbC", &check), -1);
    EXPECT_EQ(calcPruefZeichen("", &check), -1);
    // The X is a placeholder. The result must equal the check character over the prefix and the
    // two leading characters, which is why the expected value below is computed over "FPAB".
    std::string text = "ABX";
    EXPECT_EQ(setPruefZeichen("FP", &text), 0);
    char expected;
    ASSERT_TRUE(Mod36CheckChar("FPAB", 4, &expected));
    EXPECT_EQ(text, std::string("AB") + expected);
    // A lower-case letter has no value, yet the call succeeds because the only character is the
    // one being replaced. The empty sum gives 0.
    text = "a";
    EXPECT_EQ(setPruefZeichen("", &text), 0) << "a one-character text has no characters to count";
    EXPECT_EQ(text, "0");
}

// Both directions are tested at their edges: 35 is the highest value, 36 and -1 lie just outside,
// and a refused value leaves NUL instead of the old character.
TEST(CheckCharacter, CharacterValues) {
    int value = -7;
    EXPECT_EQ(zeichenWert('9', &value), 0);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(zeichenWert('Z', &value), 0);
    EXPECT_EQ(value, 35);
    EXPECT_EQ(zeichenWert('a', &value), -1);
    char c = '?';
    EXPECT_EQ(wertZeichen(10, &c), 0);
    EXPECT_EQ(c, 'A');
    EXPECT_EQ(wertZeichen(36, &c), -1);
    EXPECT_EQ(c, '\0');
    EXPECT_EQ(wertZeichen(-1, &c), -1);
}

// The mask asks for a minimum of set bits, not for equality, so extra bits in the data do not
// matter.
TEST(ZcsMask, EveryMaskBitMustBeSet) {
    struct Case {
        const char* data;
        const char* mask;
        int count, result;
    } cases[] = {
        {"7", "5", 1, 0},                        // 7 has the bits 4 and 1 of 5
        {"6", "5", 1, 1},                        // 6 lacks bit 1
        {"6", "?", 1, 0},                        // "?" matches anything
        {"a", "5", 1, -1},                       // lower case has no value
        {"7", "b", 1, -1},  {"Z7", "?5", 2, 0},  // Z has no value but "?" does not look at it
        {"76", "55", 2, 1}, {"76", "55", 1, 0},  // only the first count positions
        {"7", "55", 2, -1},                      // data shorter than the count
        {"", "", 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tstZcsMaske(c.data, c.mask, c.count), c.result)
            << c.data << " " << c.mask << " " << c.count;
}

using GenCmdTest = convtest::ConvTest;

TEST_F(GenCmdTest, StringArgumentsAndResults) {
    std::string out;
    // The text goes into the buffer first and is then replaced by the command's fixed string, so
    // nothing of it shows in the result.
    EXPECT_EQ(gprogCmd(20, 0, 0, "ignored", &out), 0);
    EXPECT_EQ(out, "FFFFFFFFFFG");
    // A text of exactly 29 characters is kept whole.
    const std::string text29(29, 'Q');
    // This -1 is the action's own answer, so the buffer and out are filled. The refusal further
    // down also gives -1 but leaves both alone; only out tells the two apart.
    EXPECT_EQ(gprogCmd(16, 0, 0, text29.c_str(), &out), -1) << "no table row has that name";
    EXPECT_EQ(out, text29);
    EXPECT_EQ(genState().argPuffer, text29);
    // One more is refused and changes nothing.
    out = "untouched";
    EXPECT_EQ(gprogCmd(16, 0, 0, (text29 + "Q").c_str(), &out), -1);
    EXPECT_EQ(out, "untouched");
    EXPECT_EQ(genState().argPuffer, text29);
    // A command without action answers 0 and changes nothing.
    EXPECT_EQ(gprogCmd(99, 5, 5, "x", &out), 0);
    EXPECT_EQ(out, "untouched");
    EXPECT_EQ(genState().argPuffer, text29);
    EXPECT_EQ(gprogCmd(25, 7, 0, nullptr, &out), 0);
    EXPECT_EQ(genState().genNummer, 7);
    EXPECT_EQ(out, "") << "an absent text empties the buffer";
}

// Every storing command gets a text one character wider than its field. All these widths are below
// the general limit of 29, so it is the field's own limit that refuses them.
TEST_F(GenCmdTest, TextsOverTheirFieldAreRefused) {
    GenState& g = genState();
    g.vin = "VIN";
    g.gm = "GM";
    g.sa = "SA";
    g.vn = "VN";
    g.vin17 = "V17";
    struct Case {
        int cmd;
        size_t width;
        std::string GenState::*field;
    } cases[] = {
        {11, 19, &GenState::vin}, {12, 9, &GenState::gm},     {13, 19, &GenState::sa},
        {14, 11, &GenState::vn},  {24, 17, &GenState::vin17},
    };
    for (const Case& c : cases) {
        const std::string before = g.*c.field;
        EXPECT_EQ(gprogCmd(c.cmd, 0, 0, std::string(c.width + 1, '1').c_str(), nullptr), -1) << c.cmd;
        EXPECT_EQ(g.*c.field, before) << c.cmd;
    }
    // Command 24 would also derive the short VIN and the form with the check character, so these
    // two must be untouched as well.
    EXPECT_EQ(g.vin, "VIN");
    EXPECT_EQ(g.vin18, "");
}

TEST_F(GenCmdTest, ProgbldChecksTheVehicleData) {
    const cdhtest::KeyParts key = cdhtest::VehicleKey();
    std::string bad_sa = key.sa;
    // Replacing the last character by a different one is enough to make progbld refuse the
    // otherwise valid SA.
    bad_sa.back() = bad_sa.back() == '0' ? '1' : '0';
    struct Case {
        int cmd;
        std::string text;
        int result;
    } cases[] = {
        {12, key.gm, 0},  {13, key.sa, 0},    {14, key.vn, 0},    {13, bad_sa, -1},
        {12, "5A3X", -1}, {11, "K12345", -1}, {11, "PK12345", 0}, {10, "WBAAL31060PK12345", 0},
    };
    // The order of the rows matters for the checks that follow: the bad SA, the short GM and
    // PK12345 are the last texts stored in their fields. The final row uses command 10, which
    // checks a VIN but stores nothing.
    for (const Case& c : cases)
        EXPECT_EQ(gprogCmd(c.cmd, 0, 0, c.text.c_str(), nullptr), c.result) << c.cmd << " " << c.text;
    // The parts are stored even when progbld rejects them.
    EXPECT_EQ(genState().sa, bad_sa);
    EXPECT_EQ(genState().vin, "PK12345");
    std::string out;
    // The null text empties the buffer first, so whatever comes out was fetched from the state.
    // Commands 17 to 19 map to the indices 0 to 2, and 21 to 3.
    for (int cmd : {17, 18, 19, 21}) {
        EXPECT_EQ(gprogCmd(cmd, 0, 0, nullptr, &out), 0);
        const std::string expected[] = {"5A3X", bad_sa, key.vn, "PK12345"};
        EXPECT_EQ(out, expected[cmd == 21 ? 3 : cmd - 17]) << cmd;
    }
    // The result is 0 although the stored SA is still the bad one: a part that is not passed is
    // not checked again either.
    EXPECT_EQ(chkZcsTeile(key.gm.c_str(), nullptr, key.vn.c_str()), 0);
    EXPECT_EQ(genState().sa, bad_sa) << "an absent part is not touched";
    // One refused part is enough for -1, even with a valid GM before it and a valid VN after it.
    EXPECT_EQ(chkZcsTeile(key.gm.c_str(), bad_sa.c_str(), key.vn.c_str()), -1);
    // Reset.
    EXPECT_EQ(gprogCmd(1, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(genState().gm + genState().sa + genState().vn + genState().vin, "");
    EXPECT_EQ(genState().genNummer, 1);
}

TEST_F(GenCmdTest, TheSeventeenCharacterVinGetsTheFpCheckCharacter) {
    const std::string vin = "WBAAL31060PK12345";
    ASSERT_EQ(gprogCmd(24, 0, 0, vin.c_str(), nullptr), 0);
    char check;
    // The count 19 is the two characters of the prefix plus the 17 of the VIN.
    ASSERT_TRUE(Mod36CheckChar(("FP" + vin).c_str(), 19, &check));
    EXPECT_EQ(genState().vin17, vin);
    EXPECT_EQ(genState().vin18, vin + check);
    EXPECT_EQ(genState().vin, "PK12345");
    // progbld checks the whole VIN: letters where digits belong fail.
    EXPECT_EQ(gprogCmd(24, 0, 0, "WBAAL31060PK1234X", nullptr), -1);
    // The short form already belongs to the refused VIN, because command 24 stores before it
    // checks. A caller that gets -1 must not expect the earlier VIN to be still there.
    EXPECT_EQ(genState().vin, "PK1234X");
}

}  // namespace
