/*
 * Runs the coding-string edit's table scanners and mask functions on text built in memory, so no
 * template container is needed. Tables are put together from lines with a computed check line and
 * handed over through a line source that adds CR LF; the scan results are then compared field by
 * field. The mask test works on coding strings directly and follows the sequence of an edit:
 * change the characters first, then renew the check character. Rejected inputs are kept in case
 * tables whose text labels a failed expectation.
 */
#include "tools/progbld/csa.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_util.h"
#include "tools/progbld/csa_test_util.h"
#include "tools/progbld/gprgtrc.h"

namespace {

using csatest::OptionLine;
using csatest::Part;
using csatest::WithCheck;

// Selects the fourth flag of an option line, so in "SSS1SSSSSS" only the '1' counts for these
// tests.
constexpr int kE46 = 46;

// The lines of a member text as the container's line reader gives them.
CsaLineSource Lines(const std::string& text) {
    // The returned function outlives this call and std::function may copy it, so the lines are
    // held by shared pointer instead of by reference to a local.
    auto lines = std::make_shared<std::vector<std::string>>();
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines->push_back(line + "\r\n");
    // The position is shared as well: copies of the source continue one another rather than
    // starting again at the first line.
    auto pos = std::make_shared<size_t>(0);
    return [lines, pos](std::string* line) {
        // At the end the caller's string keeps its old content; only the return value tells that
        // no line was delivered.
        if (*pos >= lines->size()) return false;
        *line = (*lines)[(*pos)++];
        return true;
    };
}

// Each call builds a new source, so every scan reads the table from its first line.
int ScanOption(const std::string& table, const char* option, CsaOptionRule* rule) {
    return csaScanOptionTable(Lines(table), option, kE46, rule);
}

const std::string kGmMask = "0000000A";
const std::string kSaMask = "0000000000000010";

TEST(CsaTable, OptionRuleIsFirstAllowedElseLastForbiddenLine) {
    // A matched allowed line is also written to the trace; a directory that does not exist keeps
    // this test from leaving a trace file behind.
    gprgTrcSetPath("/nonexistent-dir/");
    // For series 46, option 0126 reads 'S', '1', '0' in its three lines, so the second line wins
    // over the forbidden one before it and the allowed one after it. Option 0127 reads 'S' twice,
    // although its other columns are allowed, so the masks of its second line are kept.
    const std::string table = WithCheck({
        "; options",
        "V ZTRSCHL.H00",
        csatest::kColumns,
        "I ignored",
        OptionLine("0126", "00000001", kSaMask, "SSSSSSSSSS"),
        OptionLine("0126", kGmMask, kSaMask, "SSS1SSSSSS"),
        OptionLine("0126", "00000002", kSaMask, "SSS0SSSSSS"),  // skipped
        OptionLine("0127", "00000001", kSaMask, "111S111111"),
        OptionLine("0127", "00000002", kSaMask, "000S000000"),
        OptionLine("01234", kGmMask, kSaMask, "0000000000"),
    });
    CsaOptionRule rule;
    ASSERT_EQ(ScanOption(table, "0126", &rule), 0);
    EXPECT_TRUE(rule.found);
    EXPECT_EQ(rule.flag, '1');
    EXPECT_EQ(rule.gm_mask, kGmMask);
    EXPECT_EQ(rule.sa_mask, kSaMask);
    ASSERT_EQ(ScanOption(table, "0127", &rule), 0);
    EXPECT_EQ(rule.flag, 'S');
    EXPECT_EQ(rule.gm_mask, "00000002");  // the last forbidden line
    ASSERT_EQ(ScanOption(table, "01234", &rule), 0);
    EXPECT_EQ(rule.flag, '0');
    ASSERT_EQ(ScanOption(table, "0999", &rule), 0);
    // The same rule object was filled by the scans above, so this also requires a scan to reset it
    // when the option is not listed.
    EXPECT_FALSE(rule.found);
}

TEST(CsaTable, FormatErrorsFailTheLookup) {
    // The '1' stands in the column of series 46, so this line would match if the table around it
    // were accepted; each case therefore fails through its own defect. The bad-flag case puts its
    // 'X' in the eighth column, which shows that columns of other series are checked too.
    const std::string good = OptionLine("0123", kGmMask, kSaMask, "0001000000");
    struct Case {
        const char* what;
        std::string table;
    } cases[] = {
        {"wrong check line", WithCheck({csatest::kColumns, good}, true)},
        {"no check line", std::string(csatest::kColumns) + "\n" + good + "\n"},
        {"nine series", WithCheck({"E E36,E38,E39,E46,E52,E53,E60,E65,E83", good})},
        {"eleven names", WithCheck({std::string(csatest::kColumns) + ",E46", good})},
        {"unknown series", WithCheck({"E E36,E38,E39,E46,E52,E53,E60,E65,E83,X99", good})},
        {"option before the columns", WithCheck({good, csatest::kColumns})},
        {"wrong file name", WithCheck({"V ZTRSCHX.H00", csatest::kColumns, good})},
        {"unknown kind", WithCheck({"Q kind", csatest::kColumns, good})},
        {"name of three characters", WithCheck({csatest::kColumns, "012 x"})},
        {"name of six characters", WithCheck({csatest::kColumns, "012345 x"})},
        {"line not beginning with a letter or digit", WithCheck({csatest::kColumns, "-0123 x"})},
        {"empty line", WithCheck({csatest::kColumns, ""})},
        {"mask not hex",
         WithCheck({csatest::kColumns, OptionLine("0123", "0000000G", kSaMask, "0001000000")})},
        {"bad flag", WithCheck({csatest::kColumns, OptionLine("0123", kGmMask, kSaMask, "0001000X00")})},
        // Too short for its columns: never read past its end.
        {"short GM mask", WithCheck({csatest::kColumns, "0123  0000"})},
        {"short SA mask", WithCheck({csatest::kColumns, "0123  0000000A 00000"})},
        {"short flags", WithCheck({csatest::kColumns, good.substr(0, 45)})},
    };
    // The expected -1 differs from an unlisted option, which gives 0 with found false.
    for (const Case& c : cases) {
        CsaOptionRule rule;
        EXPECT_EQ(ScanOption(c.table, "0123", &rule), -1) << c.what;
    }
}

TEST(CsaTable, MatchedAllowedLineGoesToTheTraceWithoutItsLastThreeCharacters) {
    testutil::TempDir dir;
    gprgTrcSetPath((dir.path() + "/").c_str());
    // The reader's line ends in "Z", CR and LF, exactly the three characters the trace drops. What
    // remains is the line up to the blank before the "Z", and the trace adds its own LF.
    const std::string line = OptionLine("0123", kGmMask, kSaMask, "0001000000") + " Z";
    CsaOptionRule rule;
    ASSERT_EQ(ScanOption(WithCheck({csatest::kColumns, line}), "0123", &rule), 0);
    EXPECT_EQ(testutil::ReadFile(dir / "progbld.trc"), line.substr(0, line.size() - 1) + "\n");
}

TEST(CsaTable, VersionRules) {
    // The mask starts at offset 9 for names of four and of five characters, because the blanks
    // after the name make up the difference; text after its ten characters is ignored.
    const std::string table = WithCheck({
        "; versions",
        "V E46VERNR.H00",
        "G ignored",
        "S 0123   0000000001",
        "S 01234  000000000A trailing",
        "T ignored",
    });
    CsaVersionRule rule;
    ASSERT_EQ(csaScanVersionTable(Lines(table), "0123", "E46VERNR.H00", &rule), 0);
    EXPECT_TRUE(rule.found);
    EXPECT_EQ(rule.vn_mask, "0000000001");
    ASSERT_EQ(csaScanVersionTable(Lines(table), "01234", "E46VERNR.H00", &rule), 0);
    EXPECT_EQ(rule.vn_mask, "000000000A");
    ASSERT_EQ(csaScanVersionTable(Lines(table), "0999", "E46VERNR.H00", &rule), 0);
    EXPECT_FALSE(rule.found);
    // The 'V' line's name is compared on its first character only.
    EXPECT_EQ(csaScanVersionTable(Lines(WithCheck({"V Exx", "S 0123   0000000001"})), "0123", "E46VERNR.H00",
                                  &rule),
              0);

    // Unlike an option table, where a name may repeat, a version table listing the option twice is
    // an error even though the first line would already match.
    struct Case {
        const char* what;
        std::string table;
    } bad[] = {
        {"listed twice", WithCheck({"S 0123   0000000001", "S 0123   0000000002"})},
        {"short mask", WithCheck({"S 0123   000000001"})},
        {"other name in V line", WithCheck({"V R50VERNR.H00"})},
        {"unknown kind", WithCheck({"X 0123"})},
        {"no check line", "S 0123   0000000001\n"},
        {"wrong check line", WithCheck({"S 0123   0000000001"}, true)},
        {"name of three characters", WithCheck({"S 012  0000000001"})},
    };
    for (const Case& c : bad)
        EXPECT_EQ(csaScanVersionTable(Lines(c.table), "0123", "E46VERNR.H00", &rule), -1) << c.what;
}

TEST(CsaMask, SetClearAndCheckCharacters) {
    // The string has nine characters, the last being the check character, which is why the masks
    // below have eight.
    std::string gm = Part("C1", "00000000");
    ASSERT_EQ(csaApplyMask(&gm, "0000100A", true), 0);
    // Only the first eight characters are compared, since the check character is out of date until
    // csaUpdateCheck runs.
    EXPECT_EQ(gm.substr(0, 8), "0000100A");
    ASSERT_EQ(csaUpdateCheck("C1", &gm), 0);
    EXPECT_EQ(gm, Part("C1", "0000100A"));
    // The '1' further left meets a mask character of 0 and stays, so clearing touches only the
    // positions the mask names.
    ASSERT_EQ(csaApplyMask(&gm, "0000000B", false), 0);  // A AND NOT B = 0
    EXPECT_EQ(gm.substr(0, 8), "00001000");

    struct Case {
        const char* what;
        std::string coding;
        std::string mask;
    } bad[] = {
        {"mask too short", "000000000", "0000000"},
        {"mask too long", "000000000", "000000000"},
        {"mask without value", "000000000", "0000000a"},
        {"string without value", "0000000a0", "00000001"},
        {"result above 35", "0000000J0", "0000000W"},  // 19 OR 32 = 51
        {"empty string", "", ""},
    };
    for (const Case& c : bad) {
        // The edit works on a copy, so the original is there to prove that a failure at a late
        // character leaves no earlier one changed.
        std::string coding = c.coding;
        EXPECT_EQ(csaApplyMask(&coding, c.mask, true), -1) << c.what;
        EXPECT_EQ(coding, c.coding) << c.what;
    }
    // A failed check computation must leave the old last character in place.
    std::string lower = "00000000a";
    EXPECT_EQ(csaUpdateCheck("c1", &lower), -1);
    EXPECT_EQ(lower, "00000000a");
}

}  // namespace
