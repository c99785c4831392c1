/*
 * Checks the keyword tables from the file read to the lookups, and the spelling rules on their
 * own. The fixture points the table directory at tab/; a test compiles record text into that
 * directory, loads it with LeseDefinitionsdatei and looks at the entries, both lookup directions
 * and the reported codes. The tables are process-wide, and each load replaces what its kind held
 * before.
 */
#include "coding/cdh/def_file.h"

#include <gtest/gtest.h>

#include <string>

#include "coding/base/reccomp_test_util.h"
#include "coding/base/sys_conf.h"
#include "coding/cdh/cdh_test_util.h"

namespace {

using testutil::WriteFile;

// A tree whose series E46 has its table directory in tab/.
class DefFileTest : public cdhtest::CdhTest {
  protected:
    void SetUp() override {
        mkdir((env_ / "tab").c_str(), 0755);
        WriteFile(env_ / "cfgdat/coapi.ini",
                  "[Pfadangaben]\r\nE46_PFAD_DATEN=..\\data\r\nE46_PFAD_TAB=..\\tab\r\n");
        // Must follow the writing of coapi.ini, which names the table directory that
        // LeseDefinitionsdatei completes its file names with.
        ASSERT_EQ(sysConfInit("E46", 0), 0);
    }
    std::string Tab(const std::string& name) const { return env_ / ("tab/" + name); }
};

TEST_F(DefFileTest, ReadsTheTableFromTheTableDirectoryAndTheFirstMatchWins) {
    ASSERT_EQ(rectest::RunReccomp(std::string(TREL_TESTDATA) + "/records/swtfsw.rec", Tab("swtfsw01.dat")),
              0);
    ASSERT_EQ(LeseDefinitionsdatei("swtfsw01.dat", DEF_FSW), 0);
    ASSERT_EQ(DefFileEntries(DEF_FSW).size(), 5u);
    // The alphabet keyword has exactly 25 characters, the longest allowed, and "KEY_" shows that a
    // mere prefix does not match.
    struct Case {
        const char* keyword;
        int rc;
        uint16_t id;
    } cases[] = {
        {"KEY_A", 0, 7},  // the first of two entries
        {"KEY_C", 0, 9},  {"ABCDEFGHIJKLMNOPQRSTUVWXY", 0, 10},
        {"key_a", 61, 0},  // case matters
        {"KEY_", 61, 0},  {"", 61, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        // A nonzero start value, so the misses prove that GetKeyId itself sets the index to 0.
        uint16_t id = 1234;
        EXPECT_EQ(GetKeyId(c.keyword, &id, DEF_FSW), c.rc);
        EXPECT_EQ(id, c.id);
    }
    std::string keyword;
    EXPECT_EQ(GetKeyWord(9, &keyword, DEF_FSW), 0);
    EXPECT_EQ(keyword, "KEY_A");  // the first entry with index 9
    // The string still holds "KEY_A" from the call before, so the miss also has to empty it.
    EXPECT_EQ(GetKeyWord(11, &keyword, DEF_FSW), 62);
    EXPECT_EQ(keyword, "");
    EXPECT_TRUE(Reported(4462, "DEF_FILE", "GetKeyWord", 1));
    EXPECT_EQ(GetKeyWord(7, &keyword, DEF_PSW), 62);  // the other kinds are empty
}

TEST_F(DefFileTest, ARereadEmptiesTheTableFirst) {
    DefFileSetEntries(DEF_ASW, {{1, "OLD"}});
    // The file does not exist in tab/, and the table is cleared before the open is tried, so "OLD"
    // is gone although nothing was read.
    EXPECT_EQ(LeseDefinitionsdatei("swtasw01.dat", DEF_ASW), 32);
    EXPECT_TRUE(Reported(4432, "DEF_FILE", "LeseDefinitionsdatei", 2));
    EXPECT_TRUE(DefFileEntries(DEF_ASW).empty());
    // Kind 3 is refused before the file name is looked at, hence 30 and not 32.
    EXPECT_EQ(LeseDefinitionsdatei("swtasw01.dat", 3), 30);
}

TEST_F(DefFileTest, The11701stRecordLeavesTheTableEmpty) {
    std::string text = "short\ntype 1 SWT_EINTRAG WS KEYID,KEYWORD\n";
    // Indexes run from 0 to 11699, so the table is exactly full and each index still fits in 16
    // bits.
    for (int i = 0; i < 11700; ++i)
        text += "record SWT_EINTRAG " + std::to_string(i) + " \"K" + std::to_string(i) + "\"\n";
    testutil::WriteFile(env_ / "work/full.rec", text);
    ASSERT_EQ(rectest::RunReccomp(env_ / "work/full.rec", Tab("full.dat")), 0);
    ASSERT_EQ(LeseDefinitionsdatei("full.dat", DEF_PSW), 0);
    EXPECT_EQ(DefFileEntries(DEF_PSW).size(), 11700u);
    uint16_t id;
    // The last entry is the one that shows the whole table was indexed.
    EXPECT_EQ(GetKeyId("K11699", &id, DEF_PSW), 0);
    EXPECT_EQ(id, 11699);

    testutil::WriteFile(env_ / "work/over.rec", text + "record SWT_EINTRAG 1 \"ONE_MORE\"\n");
    ASSERT_EQ(rectest::RunReccomp(env_ / "work/over.rec", Tab("over.dat")), 0);
    EXPECT_EQ(LeseDefinitionsdatei("over.dat", DEF_PSW), 43);
    EXPECT_TRUE(Reported(4443, "DEF_FILE", "LeseDefinitionsdatei", 3));
    EXPECT_TRUE(DefFileEntries(DEF_PSW).empty());
    // K1 was in the full table loaded before, so finding it here would mean stale entries survived
    // the failed read.
    EXPECT_EQ(GetKeyId("K1", &id, DEF_PSW), 61);
}

// A record that cannot be read is a failure, not the end of the table: what came
// before it stays.
TEST_F(DefFileTest, ADamagedRecordEndsTheReadWithAnError) {
    // Each case puts one good record before the damaged one, to tell "keeps what came before" from
    // "empties the table".
    const std::string head = "short\ntype 1 SWT_EINTRAG WS KEYID,KEYWORD\nrecord SWT_EINTRAG 1 \"GOOD\"\n";
    struct Case {
        const char* tail;
    } cases[] = {
        {"raw 1 02 00 \"B\"\n"},                                    // no zero byte: the text runs out
        {"record SWT_EINTRAG 2 \"ABCDEFGHIJKLMNOPQRSTUVWXYZ\"\n"},  // a keyword of 26 characters
        {"bytes 04 01 00 02 00 41 00 FF\n"},                        // a bad check byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        testutil::WriteFile(env_ / "work/bad.rec", head + c.tail);
        ASSERT_EQ(rectest::RunReccomp(env_ / "work/bad.rec", Tab("bad.dat")), 0);
        EXPECT_EQ(LeseDefinitionsdatei("bad.dat", DEF_ASW), 34);
        // One entry, not two or three, because each pass starts from a cleared table. It is an
        // assertion since the next line indexes the first entry.
        ASSERT_EQ(DefFileEntries(DEF_ASW).size(), 1u);
        EXPECT_EQ(DefFileEntries(DEF_ASW)[0].keyword, "GOOD");
    }
    EXPECT_TRUE(Reported(4434, "DEF_FILE", "LeseDefinitionsdatei", 4));
}

TEST(DefFileSpelling, KeywordClassesAndNumberedKeywords) {
    // A leading digit is allowed for a PSW but not for the other two classes, and a byte above the
    // ASCII range fits none of them.
    struct Case {
        const char* text;
        bool upper, psw, group;
    } cases[] = {
        {"KEY_A", true, false, true},   {"KEY-1/2", true, false, true},
        {"Key", false, false, true},  // groups allow lower-case after the first letter
        {"psw_1", false, true, false},  {"1psw", false, true, false},
        {"psw A", false, false, false}, {"", false, false, false},
        {"_KEY", false, false, false},  {"K\xC4", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DefIsUpperKeyword(c.text), c.upper);
        EXPECT_EQ(DefIsPswKeyword(c.text), c.psw);
        EXPECT_EQ(DefIsGroupName(c.text), c.group);
    }
    std::string out;
    EXPECT_TRUE(DefNumberedKeyword("NAME", 3, &out));
    EXPECT_EQ(out, "NAME[3]");
    // The name has 22 characters: "[9]" brings it to 25, the limit, and "[10]" to 26.
    EXPECT_TRUE(DefNumberedKeyword("ABCDEFGHIJKLMNOPQRSTUV", 9, &out));  // 25 characters
    EXPECT_FALSE(DefNumberedKeyword("ABCDEFGHIJKLMNOPQRSTUV", 10, &out));
    EXPECT_EQ(out, "ABCDEFGHIJKLMNOPQRSTUV[10]");
}

}  // namespace
