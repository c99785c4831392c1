// Tests of the CBD record handlers (through the net-data build, which runs
// the handler of every record), the record-type check and the coding-index
// check.
#include "coding/cdh/cbd_read.h"

#include <gtest/gtest.h>

#include <string>

#include "coding/base/recread.h"
#include "coding/cdh/ausdruck.h"
#include "coding/cdh/cbd_proc.h"
#include "coding/cdh/cbd_test_util.h"
#include "coding/cdh/direktvar.h"
#include "coding/cdh/sw_array.h"

namespace {

// A repeat group of n values "v".
std::string Group(int n, const std::string& v) {
    // The elements are joined with ", " and none stands before the first, so Group(3, "2") gives
    // "(2, 2, 2)" and a count of 0 gives the empty group "()". String elements must bring their
    // own quotes in v.
    std::string text = "(";
    for (int i = 0; i < n; ++i)
        text += (i ? ", " : "") + v;
    return text + ")";
}

// n records of a text.
std::string Lines(int n, const std::string& record) {
    // Nothing is put between the copies, so the record text must end with its own newline.
    std::string text;
    for (int i = 0; i < n; ++i)
        text += record;
    return text;
}

// Drives the handlers through GetNettoFromCbd instead of calling them one by one, with series X10
// and its keywords installed by the base fixture. Build overwrites the same TEST.C01 each time,
// while the work area and the line counters are process-wide and outlive a single build.
class CbdReadTest : public cdhtest::CbdTest {
  protected:
    // The build's result over a CBD of word units with the records.
    int Build(const std::string& records) {
        // Every CBD gets this SPEICHERORG first, so a case that brings its own adds a second one.
        // EXPECT is needed here because the ASSERT macros return without a value and cannot stand
        // in a function returning int.
        EXPECT_TRUE(WriteCbd("TEST.C01", "record SPEICHERORG \"WORDMSB\" \"FREI\"\n" + records));
        return GetNettoFromCbd("TEST.C01", "DUMMY.000", 0);
    }
};

// The identification and layout lines stay in the work area for the readers
// that use them, in file order; a new build starts them afresh.
TEST_F(CbdReadTest, KAndLayoutLinesAreKept) {
    // WERT1 comes first in the kept values and the WERTN entries follow: "**" becomes -1, and "0a"
    // is read as hexadecimal, giving -1, 10, 5.
    ASSERT_EQ(Build("record KENNUNG_K \"$IDCDNR\" \"**\" (\"0a\", \"05\")\n"
                    "record KENNUNG_K \"$IDHWNR\" \"01\" ()\n"
                    "record KENNUNG_ALL \"WK2\" 1 (2, 3, 4, 5)\n"
                    "record KENNUNG_ALL \"G\" 7 ()\n"),
              0);
    const CbdWorkArea& w = CBDWork();
    ASSERT_EQ(w.k_lines.size(), 2u);
    EXPECT_EQ(w.k_lines[0].type, 5);
    EXPECT_EQ(w.k_lines[0].values, (std::vector<int>{-1, 10, 5}));
    EXPECT_EQ(w.k_lines[1].type, 0);
    EXPECT_EQ(w.k_lines[1].values, (std::vector<int>{1}));
    ASSERT_EQ(w.layout_lines.size(), 2u);
    EXPECT_EQ(w.layout_lines[0].kennung, "WK2");
    EXPECT_EQ(w.layout_lines[0].values, (std::vector<uint16_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(w.layout_lines[1].kennung, "G");
    EXPECT_EQ(w.layout_lines[1].values, (std::vector<uint16_t>{7}));
    // This CBD holds no KENNUNG records at all, so the lists can only be empty if the build itself
    // clears them.
    ASSERT_EQ(Build(""), 0);
    EXPECT_TRUE(CBDWork().k_lines.empty());
    EXPECT_TRUE(CBDWork().layout_lines.empty());
}

// Each record passes its handler or ends the build with the handler's result.
TEST_F(CbdReadTest, HandlerResults) {
    // Both prefixes break off inside a record and each case supplies the rest: fsw stops before
    // MASKE, dir stops after a two-byte MASKE and before OPERATION.
    const std::string fsw = "record PARZUWEISUNG_FSW {} 0x10 2 7 {} ";
    const std::string dir = "record PARZUWEISUNG_DIR {} 0x10 2 9 {} (0, 0xFF) ";
    struct Case {
        // Limit cases count the fixed field too: a first index plus Group(4) makes the five that
        // pass, Group(5) the sixth that fails. D ranges count single addresses, so 0 to 999 and
        // 1000 to 1999 are exactly 2000. R and E entries are pairs behind the first two values:
        // Group(39) after the 1 leaves 38 values, or 19 pairs, and the R count runs on over
        // several lines.
        const char* what;
        std::string records;
        // The result of the whole build; 0 means that every record passed.
        int rc;
    } cases[] = {
        {"organisation in lower case", "record SPEICHERORG \"wordmsb\" \"FREI\"\n", 89},
        {"unknown addressing", "record SPEICHERORG \"BYTE\" \"Block\"\n", 89},
        {"delivery state of two bytes", "record ANLIEFERZUSTAND (0xFF, 0xFF)\n", 0},
        {"delivery state of four bytes", "record ANLIEFERZUSTAND (0xFF, 0xFF, 0, 0)\n", 90},
        {"five coding indexes", "record SGID_CODIERINDEX 1 " + Group(4, "2") + "\n", 0},
        {"six coding indexes", "record SGID_CODIERINDEX 1 " + Group(5, "2") + "\n", 43},
        {"twelve hardware numbers", "record SGID_HARDWARENUMMER \"01\" " + Group(11, "\"02\"") + "\n", 0},
        {"thirteen hardware numbers", "record SGID_HARDWARENUMMER \"01\" " + Group(12, "\"02\"") + "\n", 43},
        {"a hardware number of three characters", "record SGID_HARDWARENUMMER \"012\" ()\n", 87},
        {"a software number of three characters", "record SGID_SWNUMMER \"01\" (\"123\")\n", 88},
        {"block number with a word address above 255", "record CODIERDATENBLOCK {1} 0x100 2 \"A\"\n", 42},
        {"block number above 24 bits", "record CODIERDATENBLOCK {0x1000000} 0 2 \"A\"\n", 42},
        {"group name of 26 characters", "record CODIERDATENBLOCK {} 0 2 \"" + std::string(26, 'A') + "\"\n",
         91},
        {"reserved block name of 26 characters",
         "record RESERVIERTDATENBLOCK {} 0 2 \"" + std::string(26, 'A') + "\"\n", 93},
        {"64 MASKE bytes", "record UNBELEGT1 {} 0 2 {} " + Group(64, "0") + "\n", 0},
        {"65 MASKE bytes", "record UNBELEGT1 {} 0 2 {} " + Group(65, "0") + "\n", 43},
        {"65 MASKE bytes of an item", fsw + Group(65, "0") + " {} {}\n", 43},
        {"128 value bytes", "record PARZUWEISUNG_PSW1 3 " + Group(128, "0") + "\n", 0},
        {"129 value bytes", "record PARZUWEISUNG_PSW1 3 " + Group(129, "0") + "\n", 43},
        {"129 PSW2 bytes", "record PARZUWEISUNG_PSW2 " + Group(129, "0") + "\n", 43},
        {"129 unused values", "record UNBELEGT2 " + Group(129, "0") + "\n", 43},
        {"six operations", dir + Group(6, "x\"2B01000000\"") + " 0x68\n", 43},
        {"an operation of four bytes", dir + "(x\"2B010000\") 0x68\n", 42},
        {"identification of any value", "record KENNUNG_K \"$IDCDNR\" \"**\" (\"0a\", \"**\")\n", 0},
        {"unknown identification", "record KENNUNG_K \"$IDXXNR\" \"01\" ()\n", 12},
        {"identification no hex", "record KENNUNG_K \"$IDHWNR\" \"0G\" ()\n", 12},
        {"D range reversed", "record KENNUNG_D 0x0100 0x00FF ()\n", 101},
        {"D further range reversed", "record KENNUNG_D 0x0100 0x0100 (0x0201 0x0200)\n", 101},
        {"X range reversed", "record KENNUNG_X 2 1 ()\n", 102},
        {"2000 D addresses", "record KENNUNG_D 0 999 (1000 1999)\n", 0},
        {"2001 D addresses", "record KENNUNG_D 0 999 (1000 2000)\n", 43},
        {"65 X addresses", "record KENNUNG_X 0 64 ()\n", 43},
        {"layout kind K", "record KENNUNG_ALL \"K\" 1 ()\n", 14},
        {"layout kind W?", "record KENNUNG_ALL \"WX\" 1 ()\n", 14},
        {"layout kind M", "record KENNUNG_ALL \"M\" 1 ()\n", 0xFFFF},
        {"layout kind empty", "record KENNUNG_ALL \"\" 1 ()\n", 0xFFFF},
        {"two G lines", Lines(2, "record KENNUNG_ALL \"G\" 1 ()\n"), 0},
        {"three G lines", Lines(3, "record KENNUNG_ALL \"G\" 1 ()\n"), 6},
        {"two B lines", Lines(2, "record KENNUNG_ALL \"B\" 1 (1, 2)\n"), 0},
        {"three B lines", Lines(3, "record KENNUNG_ALL \"B\" 1 (1, 2)\n"), 8},
        {"B line with one value", "record KENNUNG_ALL \"B\" 1 (1)\n", 8},
        {"eight I lines", Lines(8, "record KENNUNG_ALL \"I\" 1 (1, 2)\n"), 0},
        {"nine I lines", Lines(9, "record KENNUNG_ALL \"I\" 1 (1, 2)\n"), 16},
        {"three R entries", "record KENNUNG_ALL \"R\" 1 (7, 1, 2, 3, 4, 5, 6)\n", 0},
        {"four R entries", Lines(2, "record KENNUNG_ALL \"R\" 1 (5, 1, 2, 3, 4)\n"), 20},
        {"nineteen E entries", "record KENNUNG_ALL \"E\" 1 " + Group(39, "1") + "\n", 0},
        {"twenty E entries", "record KENNUNG_ALL \"E\" 1 " + Group(41, "1") + "\n", 21},
        {"H line", "record KENNUNG_ALL \"H\" 1 (0x37, 0x30, 0x31)\n", 0},
        {"H line with an 8", "record KENNUNG_ALL \"H\" 1 (0x38, 0x30, 0x31)\n", 15},
        {"WK4 line", "record KENNUNG_ALL \"WK4\" 1 (1, 2, 3, 4)\n", 0},
        {"WK5 line", "record KENNUNG_ALL \"WK5\" 1 (1, 2, 3, 4)\n", 27},
        {"WA line without value", "record KENNUNG_ALL \"WA\" 1 ()\n", 30},
    };
    // All cases share one process, so a failing build is followed directly by the next one; each
    // expected result relies on the build starting with fresh lists and counters.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Build(c.records), c.rc);
    }
}

// The line counters start again with each build.
TEST_F(CbdReadTest, LayoutCountersStartAgainWithEachBuild) {
    // Two G lines are the most that one build accepts. If the count were carried over, the second
    // build would reach its third line and return 6.
    const std::string two = Lines(2, "record KENNUNG_ALL \"G\" 1 ()\n");
    EXPECT_EQ(Build(two), 0);
    EXPECT_EQ(Build(two), 0);
    EXPECT_EQ(Build(two + two), 6);
    // The last build ended on an error partway through, so the counts are cleared here and not
    // left for the next test.
    ResetLayoutDataCounts();
}

// The work area keeps what the handlers read until the library reset.
TEST_F(CbdReadTest, WorkAreaHoldsTheLastRecords) {
    // The values must be set before the build, which looks them up for the CBD's items. An ASSERT
    // failing inside this helper leaves only the helper, not the test.
    KmbValues();
    ASSERT_EQ(GetNettoFromCbd("KMB_E89.C05", "DUMMY.000", 0), 0);
    // The reference is used again after the reset below, which works because the reset clears the
    // same object in place.
    const CbdWorkArea& w = CBDWork();
    EXPECT_EQ(w.unit, 2);
    EXPECT_EQ(w.msb_first, 1);
    EXPECT_EQ(w.block, 1);
    EXPECT_EQ(w.coding_indexes, (std::vector<uint8_t>{0x05, 0x06}));
    EXPECT_EQ(w.software_numbers, (std::vector<std::string>{"11", "12"}));
    // The lists hold every single address, not the ends of the ranges.
    EXPECT_EQ(w.d_list, (std::vector<uint16_t>{0x210, 0x211, 0x212, 0x213, 0x300, 0x301}));
    EXPECT_EQ(w.x_list, (std::vector<uint16_t>{0x214, 0x215}));
    EXPECT_EQ(w.group_name, "GRUPPE_B");
    // A block spans 256 words and a word is 2 bytes here, so block 2 starts at 2 * 0x100 * 2 =
    // 0x400.
    EXPECT_EQ(w.wortadr, 0x400u);  // block 2, word address 0
    // This is the PSW of the last record read, which need not be one that was selected for an
    // item.
    EXPECT_EQ(w.psw, 5);
    CBDResetWorkArea();
    EXPECT_EQ(w.unit, 0);
    EXPECT_TRUE(w.coding_indexes.empty());
    EXPECT_TRUE(w.d_list.empty());
    EXPECT_TRUE(w.group_name.empty());
}

TEST_F(CbdReadTest, RecordIdsMustBeTheNineteenTypes) {
    ASSERT_TRUE(WriteCbd("TEST.C01", ""));
    // GetCbdRecIds checks the header in force, so a CBD has to be open when it is called.
    FILE* f = recOpen((env_ / "data/TEST.C01").c_str(), 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(GetCbdRecIds(), 0);
    recClose(f);
    // A header without KENNUNG_ALL.
    std::string header = cdhtest::kCbdHeader;
    // The new name has the same 11 characters and keeps id 14, so the header still compiles and
    // only the name fails to match.
    header.replace(header.find("KENNUNG_ALL"), 11, "KENNUNG_ALX");
    ASSERT_TRUE(cdhtest::CompileInto(env_, "data/TEST.C01", header));
    // The file must be opened again for the changed header to come into force.
    f = recOpen((env_ / "data/TEST.C01").c_str(), 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(GetCbdRecIds(), 50);
    EXPECT_TRUE(Reported(4450, "CBD_READ", "GetCbdRecIds", 1));
    recClose(f);
}

TEST_F(CbdReadTest, CodingIndexAgainstTheFileName) {
    // "C10" against 0x10 shows that the digits are hexadecimal. "KMB.C" and "KMB.C0G" are paired
    // with index 0 so that missing or bad digits read as zero would show up as a wrong match. The
    // path with ".." shows that only the last dot starts the extension.
    struct Case {
        const char* name;
        int index, rc;
    } cases[] = {
        {"KMB.C0A", 0x0A, 0}, {"KMB.c0a", 0x0A, 0}, {"KMB.C0B", 0x0A, 45}, {"KMB.X0A", 0x0A, 45},
        {"KMB", 0x0A, 45},    {"KMB.C", 0, 45},     {"KMB.C0G", 0, 45},    {"..\\data\\KMB.C10", 0x10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckCodierIndex(c.name, c.index), c.rc);
    }
}

}  // namespace
