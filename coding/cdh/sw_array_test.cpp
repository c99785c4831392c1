/*
 * Tests the switch-word arrays and the two list readers that fill them, through their public
 * functions only. The fixture loads small keyword tables, so the expected indexes are known in
 * advance. The list tests write a text file, read it in and then look at the arrays. Results are
 * checked twice: by the returned code, and by the reported one, which is 4400 higher and also
 * names the function and the step. The arrays are process-wide, so within a test each call works
 * on what the calls before it left, and their order matters.
 */
#include "coding/cdh/sw_array.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "coding/cdh/cdh_test_util.h"
#include "coding/cdh/direktvar.h"

namespace {

class SwArrayTest : public cdhtest::CdhTest {
  protected:
    // The indexes are picked for their places: 1 and 17 are both bit 1, of words 0 and 1, and 4079
    // is the last valid bit. The spelling matters too, since the bad-keyword cases rely on ASW and
    // FSW names in capitals and PSW names in small letters.
    void SetUp() override {
        cdhtest::SetKeywords(DEF_ASW, {{1, "ABS"}, {4079, "LAST"}, {17, "NAVI_2"}});
        cdhtest::SetKeywords(DEF_FSW, {{7, "FSW_A"}, {8, "FSW_B"}, {9, "FSW_C"}});
        cdhtest::SetKeywords(DEF_PSW, {{3, "aus"}, {5, "ein"}, {6, "stufe_2"}});
    }
    // Starts from 1234, so a read that leaves its output alone is not mistaken for 0, which means
    // no PSW.
    static uint16_t Entry(uint16_t fsw) {
        uint16_t psw = 1234;
        EXPECT_EQ(GetParaSwFromArray(fsw, &psw), 0);
        return psw;
    }
    // The PSWs the walk gives for the FSW.
    static std::vector<uint16_t> Walk(uint16_t fsw) {
        // Feeds each PSW back in as the start of the next call, until more is 0. The result is
        // stored before more is looked at, so an FSW without pairs gives {0}, not an empty list.
        // The limit of 10 ends the loop should more stay 1.
        std::vector<uint16_t> out;
        uint16_t psw = 0;
        int more = 1;
        while (more && out.size() < 10) {
            EXPECT_EQ(GetNextParaSwFromMultiArray(fsw, &psw, &more), 0);
            out.push_back(psw);
        }
        return out;
    }
};

TEST_F(SwArrayTest, AswBitsAndWords) {
    int set = -1;
    EXPECT_EQ(PutAswToArray(4079), 0);
    EXPECT_EQ(CheckAswInArray(4079, &set), 0);
    EXPECT_EQ(set, 1);
    EXPECT_EQ(CheckAswInArray(4078, &set), 0);
    EXPECT_EQ(set, 0);
    uint16_t word = 0;
    EXPECT_EQ(GetAswWordFromArray(254, &word), 0);
    // 4079 / 16 is word 254 and 4079 % 16 is bit 15, hence 0x8000.
    EXPECT_EQ(word, 0x8000);
    EXPECT_EQ(PutAswToArray(4080), 69);
    EXPECT_EQ(CheckAswInArray(4080, &set), 69);
    EXPECT_TRUE(Reported(4469, "SW_ARRAY", "CheckAswInArray", 1));
    // 0x0102 has bits 1 and 8 set, so in word 3 it stands for the indexes 3 * 16 + 1 = 49 and 56.
    EXPECT_EQ(PutAswWordToArray(3, 0x0102), 0);
    EXPECT_EQ(CheckAswInArray(49, &set), 0);  // bit 1 of word 3
    EXPECT_EQ(set, 1);
    // A word index above 254 touches nothing.
    word = 77;
    EXPECT_EQ(PutAswWordToArray(255, 0xFFFF), 69);
    EXPECT_EQ(GetAswWordFromArray(255, &word), 69);
    EXPECT_EQ(word, 77);
    EXPECT_TRUE(Reported(4469, "SW_ARRAY", "PutAswWordToArray", 1));
    EXPECT_TRUE(Reported(4469, "SW_ARRAY", "GetAswWordFromArray", 1));
}

TEST_F(SwArrayTest, SeveralPswsOfAnFswAndTheirWalk) {
    EXPECT_EQ(PutFktParaSwToMultiArray(7, 3), 0);
    EXPECT_EQ(Entry(7), 3);
    EXPECT_EQ(PutFktParaSwToMultiArray(7, 5), 0);
    EXPECT_EQ(PutFktParaSwToMultiArray(7, 3), 0);
    EXPECT_EQ(Entry(7), kSwSeveralPsw);
    // The second PSW brought the first one along into the array, and the repeated (7, 3) added
    // nothing. This is an ASSERT because the positions read next depend on it.
    ASSERT_EQ(SwMultiArrayCount(), 2);
    EXPECT_EQ(SwMultiArrayPair(0).psw, 3);
    EXPECT_EQ(SwMultiArrayPair(1).psw, 5);

    // From 0 the walk gives the first PSW. 3 leads to 5, the last one, so more is already 0 with
    // it. 5 has no successor and 4 is not kept for FSW 7, so both come back as given.
    struct Step {
        uint16_t given, psw;
        int more;
    } walk[] = {{0, 3, 1}, {3, 5, 0}, {5, 5, 0}, {4, 4, 0}};
    for (const Step& s : walk) {
        SCOPED_TRACE(s.given);
        uint16_t psw = s.given;
        int more = -1;
        EXPECT_EQ(GetNextParaSwFromMultiArray(7, &psw, &more), 0);
        EXPECT_EQ(psw, s.psw);
        EXPECT_EQ(more, s.more);
    }

    EXPECT_EQ(RemoveFktParaSwFromMultiArray(7, 3), 0);
    EXPECT_EQ(Entry(7), 5);             // the one left goes back
    EXPECT_EQ(SwMultiArrayCount(), 2);  // holes stay counted
    // Both pairs are holes: (7, 3) was removed and (7, 5) went back into the entry. The values are
    // unsigned, so a sum of 0 means both are 0.
    EXPECT_EQ(SwMultiArrayPair(0).fsw + SwMultiArrayPair(1).fsw, 0);
    EXPECT_EQ(Walk(7), std::vector<uint16_t>{0});
    // The entry is now 5 and not 0xFFFE, so the call fails although 5 is the very PSW stored
    // there.
    EXPECT_EQ(RemoveFktParaSwFromMultiArray(7, 5), 30);
    EXPECT_TRUE(Reported(4430, "SW_ARRAY", "RemoveFktParaSwFromMultiArray", 2));

    // New pairs go behind the holes and keep their order.
    for (uint16_t psw : {6, 3, 4})
        EXPECT_EQ(PutFktParaSwToMultiArray(8, psw), 0);
    EXPECT_EQ(Walk(8), (std::vector<uint16_t>{6, 3, 4}));
    // Two holes and three new pairs: 6 sat in the entry until 3 arrived, then moved in ahead of
    // it.
    EXPECT_EQ(SwMultiArrayCount(), 5);

    EXPECT_EQ(PutFktParaSwToMultiArray(11700, 1), 43);
    EXPECT_EQ(PutFktParaSwToArray(11700, 1), 43);
    uint16_t psw = 0;
    int more = 0;
    EXPECT_EQ(GetNextParaSwFromMultiArray(11700, &psw, &more), 43);
    EXPECT_TRUE(Reported(4443, "SW_ARRAY", "PutFktParaSwToArray", 1));
}

// The switch-word examples in one table: each row runs in order on the state the
// rows before it left, and gives its result code and the value it shows.
TEST_F(SwArrayTest, TheSwitchWordExamples) {
    // CODE has four numbered FSWs, as many as AB12 has characters, while NAME has only NAME[1].
    // FSW_A stays in capitals so that the lookup of fsw_a finds nothing.
    cdhtest::SetKeywords(
        DEF_FSW,
        {{7, "FSW_A"}, {11, "CODE[1]"}, {12, "CODE[2]"}, {13, "CODE[3]"}, {14, "CODE[4]"}, {21, "NAME[1]"}});
    // The -1 shows through when the call fails, so the row for bit 4080 also proves that the
    // output is left untouched.
    auto check = [](uint16_t asw) {
        int set = -1;
        int rc = CheckAswInArray(asw, &set);
        return std::make_pair(rc, std::to_string(set));
    };
    // Shows the PSW and the more flag as one text: 3/1 means PSW 3 with another to come.
    auto walk = [](uint16_t psw) {
        int more = -1;
        int rc = GetNextParaSwFromMultiArray(7, &psw, &more);
        return std::make_pair(rc, std::to_string(psw) + "/" + std::to_string(more));
    };
    auto value = [](const char* name) {
        std::string v;
        int rc = GetVariableFswValue(name, &v);
        return std::make_pair(rc, v);
    };
    auto no_value = [](int rc) { return std::make_pair(rc, std::string()); };
    struct Row {
        const char* what;
        std::function<std::pair<int, std::string>()> run;
        int rc;
        const char* shown;
    } rows[] = {
        {"set bit 4079", [&] { return no_value(PutAswToArray(4079)); }, 0, ""},
        {"bit 4079", [&] { return check(4079); }, 0, "1"},
        {"bit 4080", [&] { return check(4080); }, 69, "-1"},
        {"(7, 3)", [&] { return no_value(PutFktParaSwToMultiArray(7, 3)); }, 0, ""},
        {"(7, 5)", [&] { return no_value(PutFktParaSwToMultiArray(7, 5)); }, 0, ""},
        {"(7, 3) again", [&] { return no_value(PutFktParaSwToMultiArray(7, 3)); }, 0, ""},
        {"entry of 7", [&] { return std::make_pair(0, std::to_string(Entry(7))); }, 0, "65534"},
        {"pairs", [&] { return std::make_pair(0, std::to_string(SwMultiArrayCount())); }, 0, "2"},
        {"walk from 0", [&] { return walk(0); }, 0, "3/1"},
        {"walk from 3", [&] { return walk(3); }, 0, "5/0"},
        {"walk from 5", [&] { return walk(5); }, 0, "5/0"},
        {"remove (7, 3)", [&] { return no_value(RemoveFktParaSwFromMultiArray(7, 3)); }, 0, ""},
        {"entry of 7 after", [&] { return std::make_pair(0, std::to_string(Entry(7))); }, 0, "5"},
        {"walk after", [&] { return walk(0); }, 0, "0/0"},
        {"GetKeyId fsw_a",
         [&] {
             // Starts at 9 so that the expected 0 can only come from the failing call itself.
             uint16_t id = 9;
             int rc = GetKeyId("fsw_a", &id, DEF_FSW);
             return std::make_pair(rc, std::to_string(id));
         },
         61, "0"},
        {"CODE  AB12",
         [&] { return no_value(ReadVariableListFile(WriteList("v.asc", {"CODE  AB12"}, true).c_str())); }, 0,
         ""},
        {"CODE back", [&] { return value("CODE"); }, 0, "AB12"},
        {"a - in a value",
         [&] { return no_value(ReadVariableListFile(WriteList("v.asc", {"CODE A-B"}, false).c_str())); }, 105,
         ""},
        {"NAME[2] undefined",
         [&] {
             SetVariableFswValue("NAME", "X");
             return value("NAME");
         },
         61, ""},
        {"an empty ASW line",
         [&] {
             return no_value(ReadAswListFile(WriteList("a.lst", {"ABS", ""}, true).c_str()));
         },
         38, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const auto [rc, shown] = r.run();
        EXPECT_EQ(rc, r.rc);
        EXPECT_EQ(shown, r.shown);
    }
}

// The multi-value array takes 23399 pairs; no pair is appended to a full array.
TEST_F(SwArrayTest, AFullMultiValueArrayRefusesTheAppend) {
    // Two PSWs for each of 11699 FSWs make 23398 pairs. FSW 0 is left out to supply the last steps
    // by hand.
    for (uint16_t fsw = 1; fsw <= 11699; ++fsw) {
        ASSERT_EQ(PutFktParaSwToMultiArray(fsw, 1), 0);
        ASSERT_EQ(PutFktParaSwToMultiArray(fsw, 2), 0);
    }
    EXPECT_EQ(SwMultiArrayCount(), 23398);
    // A first PSW goes into the entry and uses no pair, so this works at any fill level.
    EXPECT_EQ(PutFktParaSwToMultiArray(0, 1), 0);
    EXPECT_EQ(PutFktParaSwToMultiArray(0, 2), 43);  // (0, 1) moves in, (0, 2) would fill it
    EXPECT_TRUE(Reported(4443, "SW_ARRAY", "PutFktParaSwToMultiArray", 3));
    EXPECT_EQ(SwMultiArrayCount(), 23399);
    // Puts a single PSW over the 0xFFFE of FSW 5, so the next add has to move it first and fails
    // at step 2 instead of 3. The refusal leaves both the entry and the count as they were.
    EXPECT_EQ(PutFktParaSwToArray(5, 1), 0);
    EXPECT_EQ(PutFktParaSwToMultiArray(5, 3), 43);  // moving (5, 1) would fill it
    EXPECT_TRUE(Reported(4443, "SW_ARRAY", "PutFktParaSwToMultiArray", 2));
    EXPECT_EQ(Entry(5), 1);
    EXPECT_EQ(SwMultiArrayCount(), 23399);
    // A pair that is already there is accepted even when the array has no room left.
    EXPECT_EQ(PutFktParaSwToMultiArray(0, 1), 0);  // already there

    InitFktParaSwArray();  // the multi-value pairs survive it
    EXPECT_EQ(Entry(5), 0);
    EXPECT_EQ(SwMultiArrayCount(), 23399);
    InitFktParaSwMultiArray();
    EXPECT_EQ(SwMultiArrayCount(), 0);
    // 23397 is the last position the loop filled, with (11699, 2), so a 0 here shows that the
    // pairs were cleared and not just the count.
    EXPECT_EQ(SwMultiArrayPair(23397).fsw, 0);
    EXPECT_EQ(Walk(5), std::vector<uint16_t>{0});  // nothing kept: the given PSW stays
}

// ---- ASW list ----

class AswListTest : public SwArrayTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AswListTest, SetsTheBitsOfItsKeywords) {
    PutAswToArray(1000);  // cleared by the read
    ASSERT_EQ(ReadAswListFile(WriteList("asw.lst", {"ABS", "LAST", "NAVI_2"}, GetParam()).c_str()), 0);
    // 1000 is not in the list, so it reads 0 only if the file read cleared the array first.
    for (uint16_t asw : {1, 4079, 17, 1000}) {
        int set = -1;
        CheckAswInArray(asw, &set);
        EXPECT_EQ(set, asw != 1000) << asw;
    }
}

TEST_P(AswListTest, TheFirstBadLineEndsTheRead) {
    // Each case begins with a good ABS line, so bit 1 can show that earlier lines keep their
    // effect. The long keyword has 17 characters, one too many, and gets its own code, while a
    // well-formed but unknown one gives 54.
    struct Case {
        std::vector<std::string> lines;
        int rc, code, step;
    } cases[] = {
        {{"ABS", ""}, 38, 4438, 3},        {{"ABS", "Abs"}, 38, 4438, 3},
        {{"ABS", " ABS"}, 38, 4438, 3},    {{"ABS", "ABCDEFGHIJKLMNOPQ"}, 63, 4463, 2},
        {{"ABS", "UNKNOWN"}, 54, 4454, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rc);
        ASSERT_EQ(ReadAswListFile(WriteList("asw.lst", c.lines, GetParam()).c_str()), c.rc);
        EXPECT_TRUE(Reported(c.code, "SW_ARRAY", "ReadAswListFile", c.step));
        int set = 0;
        CheckAswInArray(1, &set);
        EXPECT_EQ(set, 1);  // what came before stays
    }
    // The same keyword 256 times: the limit counts lines, not different keywords.
    std::vector<std::string> many(256, "ABS");
    EXPECT_EQ(ReadAswListFile(WriteList("asw.lst", many, GetParam()).c_str()), 43);
    EXPECT_TRUE(Reported(4443, "SW_ARRAY", "ReadAswListFile", 4));
    EXPECT_EQ(ReadAswListFile((env_ / "work/none.lst").c_str()), 32);
    EXPECT_TRUE(Reported(4432, "SW_ARRAY", "ReadAswListFile", 1));
}

// Runs each list test with both values of the flag handed to WriteList.
INSTANTIATE_TEST_SUITE_P(LineEnds, AswListTest, ::testing::Values(true, false));

// ---- FSW/PSW list ----

class FswPswListTest : public SwArrayTest, public ::testing::WithParamInterface<bool> {
  protected:
    int Read(const std::vector<std::string>& lines, int several) {
        return ReadFswPswListFile(WriteList("fswpsw.lst", lines, GetParam()).c_str(), several);
    }
};

TEST_P(FswPswListTest, StoresThePairsBelowEachFsw) {
    PutFktParaSwToArray(9, 6);  // cleared by the read
    // Covers what a line may hold: text after the keyword is ignored, whether a space or a tab
    // precedes it, and a PSW line may be indented with either.
    ASSERT_EQ(Read({"FSW_A  comment", "  aus", "FSW_C", "FSW_B\tx", "\tein  ignored", "  stufe_2"}, 1), 0);
    EXPECT_EQ(Entry(7), 3);
    EXPECT_EQ(Entry(9), 0);  // an FSW line without PSW line stores nothing
    EXPECT_EQ(Entry(8), kSwSeveralPsw);
    EXPECT_EQ(Walk(8), (std::vector<uint16_t>{5, 6}));
}

TEST_P(FswPswListTest, WithoutTheSeveralFlagASecondPswLineFailsAsAnFswLine) {
    // With several 0 the reader expects an FSW line after the first PSW line, and the indented one
    // does not begin in the first column.
    EXPECT_EQ(Read({"FSW_A", "  aus", "  ein"}, 0), 39);
    EXPECT_TRUE(Reported(4439, "SW_ARRAY", "ReadFswPswListFile", 3));
    EXPECT_EQ(Entry(7), 3);  // what was stored before stays
}

TEST_P(FswPswListTest, BadLinesAndKeywords) {
    const std::string long_fsw(26, 'F'), long_psw(26, 'p');
    // A badly formed keyword gives 39 or 40, depending on the kind of line. A well-formed but
    // unknown one gives 54 for both kinds, and only the step tells them apart: 7 for the PSW, 9
    // for the FSW.
    struct Case {
        std::vector<std::string> lines;
        int rc, code, step;
    } cases[] = {
        {{"  aus"}, 39, 4439, 3},  // a PSW line where an FSW line belongs
        {{"fsw_a", "  aus"}, 39, 4439, 3},
        {{"FSW_A", "", "FSW_B"}, 39, 4439, 3},  // an empty line is no PSW line
        {{long_fsw, "  aus"}, 39, 4439, 3},     // 26 characters
        {{"FSW_A", "  Aus"}, 40, 4440, 6},
        {{"FSW_A", "  " + long_psw}, 40, 4440, 6},
        {{"FSW_A", "  nix"}, 54, 4454, 7},
        {{"FSW_X", "  aus"}, 54, 4454, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines[0] + " " + std::to_string(c.step));
        EXPECT_EQ(Read(c.lines, 1), c.rc);
        EXPECT_TRUE(Reported(c.code, "SW_ARRAY", "ReadFswPswListFile", c.step));
    }
    EXPECT_EQ(ReadFswPswListFile((env_ / "work/none.lst").c_str(), 1), 32);
}

// Lines are read in pieces of 50 characters; a longer line's remainder is a line
// of its own, and the line end behind a piece of exactly 50 is no empty line.
TEST_P(FswPswListTest, LinesAreReadIn50CharacterPieces) {
    const std::string fifty = "FSW_A" + std::string(45, ' ');
    // Both FSW lines are exactly 50 characters long, 5 + 45 and 6 + 44, so their line ends fall
    // just behind a full piece.
    EXPECT_EQ(Read({fifty, "  aus", "FSW_B " + std::string(44, 'x'), "  ein"}, 1), 0);
    EXPECT_EQ(Entry(7), 3);
    EXPECT_EQ(Entry(8), 5);
    // The remainder "  ein" of the 55-character FSW line is the PSW line of FSW_A.
    EXPECT_EQ(Read({"FSW_A" + std::string(45, ' ') + "  ein", "FSW_B", "  aus"}, 1), 0);
    // The two values are swapped against the first read, so leftovers from it could not pass.
    EXPECT_EQ(Entry(7), 5);
    EXPECT_EQ(Entry(8), 3);
}

TEST_P(FswPswListTest, The11701stPairIsRefused) {
    std::vector<DefKeyEntry> fsws, psws;
    std::vector<std::string> lines;
    // The last round gives F11700 the index 11700 % 11700 = 0, which F0 has too. Its FSW is
    // therefore valid, and the refusal comes from the number of pairs alone.
    for (int i = 0; i < 11701; ++i) {
        fsws.push_back({uint16_t(i % 11700), "F" + std::to_string(i)});
        lines.push_back("F" + std::to_string(i));
        lines.push_back("  p" + std::to_string(i % 3));
    }
    cdhtest::SetKeywords(DEF_FSW, fsws);
    cdhtest::SetKeywords(DEF_PSW, {{1, "p0"}, {2, "p1"}, {3, "p2"}});
    EXPECT_EQ(Read(lines, 1), 43);
    EXPECT_TRUE(Reported(4443, "SW_ARRAY", "ReadFswPswListFile", 8));
    // The 11700th pair is still stored: 11699 % 3 is 2, so its keyword is p2, which is PSW 3.
    EXPECT_EQ(Entry(11699), 3);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, FswPswListTest, ::testing::Values(true, false));

}  // namespace
