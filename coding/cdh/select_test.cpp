/*
 * Checks the selection list through its public functions: a test fills the process-wide tables,
 * from a small list file or by direct calls, and then asks by FSW index or group what takes part.
 * The fixture first defines four FSW keywords, so that names in a file resolve to known indexes.
 * Tests that read a file run once for each value of the bool handed to WriteList; those that fill
 * the tables by calls run once.
 */
#include "coding/cdh/select.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coding/cdh/cdh_test_util.h"

namespace {

class SelectTest : public cdhtest::CdhTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        cdhtest::SetKeywords(DEF_FSW, {{7, "KEY_A"}, {8, "KEY_B"}, {21, "NAME[1]"}, {22, "NAME[2]"}});
    }
    // Works only in a TEST_P, as GetParam needs a parameter and the TEST_F tests below have none.
    // The read empties the tables first, so a second call in one test starts afresh.
    int Read(const std::vector<std::string>& lines) {
        return ReadSelectListFile(WriteList("select.asc", lines, GetParam()).c_str());
    }
    static int Fsw(uint16_t fsw, const char* group = "") {
        // -1 is no possible answer, so an output left unwritten fails the comparison.
        int selected = -1;
        EXPECT_EQ(GetSelectFsw(group, fsw, &selected), 0);
        return selected;
    }
};

TEST_P(SelectTest, AKeywordSwitchedOffUnselectsOnlyItsFsw) {
    ASSERT_EQ(Read({"[SCHLUESSELWORTE]", "KEY_A = AUS"}), 0);
    EXPECT_EQ(Fsw(7), 0);
    EXPECT_EQ(Fsw(8), 1);
    EXPECT_EQ(Fsw(500, "GRUPPE"), 1);
}

TEST_P(SelectTest, SectionsGroupsAndTheAllKeywordsSwitch) {
    ASSERT_EQ(
        Read({"// comment", "[sonderanweisungen]", "alle_schluesselworte = FALSE", "", "[CODIERDATENGRUPPEN]",
              "LICHT=on", "Radio = 0", "LICHT = OFF", "[SCHLUESSELWORTE]", "KEY_A = 1", "NAME = true"}),
        0);
    EXPECT_EQ(Fsw(7, "RADIO"), 1);   // its own entry first
    EXPECT_EQ(Fsw(21, "RADIO"), 1);  // NAME[1] and NAME[2]
    EXPECT_EQ(Fsw(22), 1);
    // The group's 1 also beats the switch, which is 0 here.
    EXPECT_EQ(Fsw(8, "licht"), 1);  // a group entered twice keeps its first value
    EXPECT_EQ(Fsw(8, "RADIO"), 0);
    EXPECT_EQ(Fsw(8, "OTHER"), 0);  // ALLE_SCHLUESSELWORTE = FALSE
    int selected = -1;
    GetSelectGruppe("Licht", &selected);
    EXPECT_EQ(selected, 1);
    GetSelectGruppe("OTHER", &selected);
    EXPECT_EQ(selected, 0);
}

TEST_P(SelectTest, AKeywordGivenTwiceKeepsOneEntryWithTheLaterValue) {
    ASSERT_EQ(Read({"[SCHLUESSELWORTE]", "KEY_A = AUS", "KEY_A = AN", "KEY_B = AUS"}), 0);
    EXPECT_EQ(Fsw(7), 1);
    EXPECT_EQ(Fsw(8), 0);  // found behind it
}

TEST_P(SelectTest, BadLinesEndTheRead) {
    struct Case {
        std::vector<std::string> lines;
        int step;
        const char* text;
    } cases[] = {
        {{"[SCHLUESSELWORTE]", "KEY_B = AUS", "KEY_A = TRUE "}, 17, "TRUE "},
        {{"[SCHLUESSELWORTE]", "KEY_B = AUS", "KEY_A = JA"}, 17, "JA"},
        {{"[SCHLUESSELWORTE]", "KEY_B = AUS", "[ANDERE]", "KEY_A = AUS"}, 15, "[ANDERE]"},
        {{"[SCHLUESSELWORTE]", "KEY_B = AUS", "KEY_A AUS"}, 18, "KEY_A AUS"},
        {{"[SONDERANWEISUNGEN]", "ALLE = AUS", "[SCHLUESSELWORTE]", "KEY_B = AUS"}, 19, "ALLE"},
        {{"KEY_B = AUS", "[SCHLUESSELWORTE]"}, 16, "Bereichsbezeichnung fehlt"},
    };
    // Each read empties the tables, so the KEY_B = AUS stored by earlier cases cannot reach the
    // check after the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        EXPECT_EQ(Read(c.lines), 34);
        EXPECT_TRUE(Reported(4434, "SELECT", "ReadSelectListFile", c.step, c.text));
    }
    EXPECT_EQ(Fsw(8), 1);  // the last case stopped before its section
}

TEST_P(SelectTest, RefusedEntriesAreReportedAndTheReadGoesOn) {
    // key_a fails on its small letters, UNKNOWN on having no numbered keyword either, =AUS on its
    // empty name and 1GRP on its first character. KEY_B stands last, so its 0 shows that the read
    // got past them all.
    ASSERT_EQ(Read({"[SCHLUESSELWORTE]", "key_a = AUS", "UNKNOWN = AUS", "=AUS", "[CODIERDATENGRUPPEN]",
                    "1GRP = AUS", "[SCHLUESSELWORTE]", "KEY_B = AUS"}),
              0);
    EXPECT_TRUE(Reported(4439, "SELECT", "SelectFsw", 2));
    EXPECT_TRUE(Reported(4461, "SELECT", "SelectFsw", 5));
    EXPECT_TRUE(Reported(4463, "SELECT", "SelectFsw", 1));
    EXPECT_TRUE(Reported(4508, "SELECT", "SelectGruppe", 2));
    EXPECT_EQ(Fsw(7), 1);
    EXPECT_EQ(Fsw(8), 0);
}

TEST_P(SelectTest, AMissingFileSelectsEverything) {
    // This read switches FSW 7 off, so the 1 at the end shows that a file that does not open still
    // empties the tables.
    ASSERT_EQ(Read({"[SCHLUESSELWORTE]", "KEY_A = AUS"}), 0);
    EXPECT_EQ(ReadSelectListFile((env_ / "work/none.asc").c_str()), 0);
    EXPECT_EQ(Fsw(7), 1);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, SelectTest, ::testing::Values(true, false));

TEST_F(SelectTest, TablesFillUp) {
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(SelectGruppe("G", 1), 0);
    EXPECT_EQ(SelectGruppe("G", 1), 43);
    EXPECT_TRUE(Reported(4443, "SELECT", "SelectGruppe", 3));
    // The table is full here, yet 26 characters give 63 and not 43: the length is checked before
    // the space.
    EXPECT_EQ(SelectGruppe(std::string(26, 'G').c_str(), 1), 63);
    std::vector<DefKeyEntry> fsws;
    for (int i = 1; i <= 256; ++i)
        fsws.push_back({uint16_t(i), "K" + std::to_string(i)});
    cdhtest::SetKeywords(DEF_FSW, fsws);
    for (int i = 1; i <= 255; ++i)
        ASSERT_EQ(SelectFsw(("K" + std::to_string(i)).c_str(), 0), 0);
    EXPECT_EQ(SelectFsw("K256", 0), 43);
    EXPECT_TRUE(Reported(4443, "SELECT", "SelectFsw", 3));
    EXPECT_EQ(SelectFsw("K255", 1), 0);  // an existing entry still takes its value
    EXPECT_EQ(Fsw(255), 1);
    // FSW 256 was refused and has no entry, so the switch, not given, makes it 1.
    EXPECT_EQ(Fsw(256), 1);
    ResetSelectList();
    EXPECT_EQ(Fsw(1), 1);
}

TEST_F(SelectTest, FswsSelectedByIndex) {
    SelectAlleSchluesselworte(1);
    EXPECT_EQ(SelectFswIndex(7, 0), 0);
    EXPECT_EQ(SelectFswIndex(7, 1), 0);  // the entry takes the later value
    EXPECT_EQ(SelectFswIndex(8, 0), 0);
    EXPECT_EQ(Fsw(7), 1);
    EXPECT_EQ(Fsw(8), 0);
    // FSWs 7 and 8 plus 100 to 352 make 255 entries, so 999 would be the 256th.
    for (int i = 0; i < 253; ++i)
        ASSERT_EQ(SelectFswIndex(uint16_t(100 + i), 1), 0);
    EXPECT_EQ(SelectFswIndex(999, 1), 43);
    EXPECT_TRUE(Reported(4443, "SELECT", "SelectFswIndex", 3, "999"));
}

}  // namespace
