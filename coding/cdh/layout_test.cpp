// Tests of the function values read back from net data through a CBD: the
// walk's cases over small CBDs, the merge, the reverse operations and texts,
// the listing, and the whole coding round trip on a simulated vehicle.
#include "coding/cdh/layout.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <map>

#include "coding/base/cdhbuf.h"
#include "coding/base/coapieba.h"
#include "coding/cdh/cbd_proc.h"
#include "coding/cdh/cbd_read.h"
#include "coding/cdh/cbd_test_util.h"
#include "coding/cdh/cdh.h"
#include "coding/cdh/cdhdata.h"
#include "coding/cdh/select.h"
#include "coding/cdh/sw_array.h"
#include "runtime/simtest.h"

namespace {

using cdhtest::NettoEntry;
using cdhtest::SetKeywords;

// One group GRUPPE_A of bytes 0x10..0x13 (byte units) and LICHT in the low
// nibble of 0x10 with aus 1, ein 2 and deutsch 2 (equal under the mask).
const char kOrg[] = "record SPEICHERORG \"BYTE\" \"FREI\"\n";
// The 7 is the FSW id that the tests pass to Psws, and 3, 5 and 6 are the PSW ids behind aus, ein
// and deutsch. PSW records belong to the FSW record before them, and kKodeA opens no block of its
// own, so it has to be appended to text that already holds a CODIERDATENBLOCK record.
const char kLichtA[] =
    "record CODIERDATENBLOCK {} 0x10 4 \"GRUPPE_A\"\n"
    "record PARZUWEISUNG_FSW {} 0x10 1 7 {} (0x0F) {} {}\n"
    "record PARZUWEISUNG_PSW1 3 (0x01)\n"
    "record PARZUWEISUNG_PSW1 5 (0x02)\n"
    "record PARZUWEISUNG_PSW1 6 (0x02)\n";
// LICHT again in GRUPPE_B at 0x20: aus 1, englisch 1, ein 2.
const char kLichtB[] =
    "record CODIERDATENBLOCK {} 0x20 2 \"GRUPPE_B\"\n"
    "record PARZUWEISUNG_FSW {} 0x20 1 7 {} (0xFF) {} {}\n"
    "record PARZUWEISUNG_PSW1 3 (0x01)\n"
    "record PARZUWEISUNG_PSW1 7 (0x01)\n"
    "record PARZUWEISUNG_PSW1 5 (0x02)\n";
// KODE: a direct item "A" with "+" 0x30 in 0x11.
const char kKodeA[] = "record PARZUWEISUNG_DIR {} 0x11 1 9 {} (0xFF) (x\"2B30000000\") 0x41\n";

// Fixture for the walk over small CBDs. A test writes a CBD, fills the net-data table with Netto,
// runs the walk and looks at the result through Psws, LayoutVariables or the written listing. The
// tables behind these calls are process-wide, not members of the fixture.
class LayoutTest : public cdhtest::CbdTest {
  protected:
    // The net-data table and the variable table outlive a test object, so both are emptied here.
    // Tests that fill no net data, such as those with LAYOUT_MODE_ALL, rely on starting with an
    // empty table.
    void SetUp() override {
        CbdTest::SetUp();
        CDHResetNettoData();
        LayoutFreeVariables();
    }
    // Replaces the whole table rather than adding to it, so an address left out of the entries
    // counts as not read from the ECU. A failing ASSERT leaves only this helper; the calling test
    // goes on.
    static void Netto(const std::vector<NettoEntry>& entries) {
        CDHResetNettoData();
        for (const NettoEntry& e : entries) {
            int err = 0;
            CDHSetNettoMaskData(e.address, e.data, e.mask, &err);
            ASSERT_EQ(err, 0);
        }
    }
    // The PSW keywords of an FSW's slot, comma-separated ("=" for a variable value).
    static std::string Psws(uint16_t fsw) {
        // The slot is either 0 for nothing stored, one of two marker values, or the id of a single
        // PSW. Only the marker for several PSWs sends the lookup on to the multi-value array, so
        // the markers must be tested before the slot is used as an id.
        uint16_t slot = 0;
        GetParaSwFromArray(fsw, &slot);
        if (slot == 0) return "";
        if (slot == kSwVariablePsw) return "=";
        std::vector<uint16_t> psws{slot};
        if (slot == kSwSeveralPsw) {
            psws.clear();
            uint16_t psw = 0;
            // more starts at 1 to force the first fetch and is then set by the call. The PSW
            // fetched when it drops to 0 is still valid and is stored before the loop ends, so the
            // last one is not lost.
            for (int more = 1; more;) {
                GetNextParaSwFromMultiArray(fsw, &psw, &more);
                psws.push_back(psw);
            }
        }
        std::string text;
        for (uint16_t p : psws) {
            std::string k;
            GetKeyWord(p, &k, DEF_PSW);
            text += (text.empty() ? "" : ",") + k;
        }
        return text;
    }
    // Reads the same path that Write fills, so it shows the last listing written there, even when
    // a later Write failed.
    std::string Listing() const { return testutil::ReadFile(env_ / "work/list.txt"); }
    int Write() const { return WriteFswPswToFile((env_ / "work/list.txt").c_str()); }
};

// The walk's main cases: what LICHT (and KODE) get, or the failure.
TEST_F(LayoutTest, TheWalkKeepsThePswsTheNetDataMatch) {
    // A row with code 0 expects no particular report. In the failing rows rc is the code minus
    // 4400, as 4440 gives 40, and licht is checked there too: a failure ends the walk but leaves
    // in the array what was stored before it.
    struct Case {
        const char* name;
        std::string records;
        std::vector<NettoEntry> netto;
        int mode, rc;
        const char* licht;
        int code, step;  // the failure's report
    } cases[] = {
        {"one match", kLichtA, {{0x10, 0xA1, 0x0F}}, 0, 0, "aus", 0, 0},
        {"two equal PSWs", kLichtA, {{0x10, 0xF2, 0x0F}}, 0, 0, "ein,deutsch", 0, 0},
        {"narrowed by a second block",
         std::string(kLichtA) + kLichtB,
         {{0x10, 0x02, 0x0F}, {0x20, 0x02, 0xFF}},
         0,
         0,
         "ein",
         0,
         0},
        {"no common PSW",
         std::string(kLichtA) + kLichtB,
         {{0x10, 0x02, 0x0F}, {0x20, 0x01, 0xFF}},
         0,
         40,
         "ein,deutsch",
         4440,
         12},
        {"single different matches",
         std::string(kLichtA) + kLichtB,
         {{0x10, 0x01, 0x0F}, {0x20, 0x02, 0xFF}},
         0,
         40,
         "aus",
         4440,
         8},
        {"mask lacks a CBD bit", kLichtA, {{0x10, 0x01, 0x07}}, 0, 104, "", 4504, 7},
        {"byte missing", kLichtA, {}, 0, 104, "", 4504, 7},
        {"every PSW", std::string(kLichtA) + kLichtB, {}, LAYOUT_MODE_ALL, 0, "aus,ein", 0, 0},
        {"no match", kLichtA, {{0x10, 0x03, 0x0F}}, 0, 0, "", 0, 0},
    };
    // For "no common PSW", 0x02 under 0x0F matches ein and deutsch in the first block, while 0x01
    // matches aus and englisch in the second. The merge fails and the slot keeps "ein,deutsch".
    // For "every PSW" no data is compared: the first block offers ids 3, 5, 6 and the second 3, 7,
    // 5, so the merge leaves 3 and 5, "aus,ein".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteCbd("TEST.C01", kOrg + c.records));
        Netto(c.netto);
        EXPECT_EQ(GetLayoutFromCbd("TEST.C01", c.mode), c.rc);
        EXPECT_EQ(Psws(7), c.licht);
        // The failing rows have two sources. Code 104 comes from the walk's own mask check, which
        // also catches a byte that was never filled in, and code 40 comes from the merge, so the
        // function name expected in the report follows from rc.
        if (c.code) {
            EXPECT_TRUE(
                Reported(c.code, "LAYOUT", c.rc == 104 ? "GetNettoLayout" : "setAndMergePsw", c.step));
        }
    }
}

TEST_F(LayoutTest, MaskFailureNamesTheFswPswAndBothMasks) {
    ASSERT_TRUE(WriteCbd("TEST.C01", std::string(kOrg) + kLichtA));
    // The data 0x01 would equal aus under either mask, so the failure comes from the mask alone:
    // 0x07 lacks bit 0x08 of the CBD's 0x0F. A value is not accepted on bits that were not read.
    // The report names aus because it is the first PSW compared.
    Netto({{0x10, 0x01, 0x07}});
    EXPECT_EQ(GetLayoutFromCbd("TEST.C01", 0), 104);
    EXPECT_TRUE(
        Reported(4504, "LAYOUT", "GetNettoLayout", 7, "FSW: LICHT, PSW: aus, NettoMask: 07, CbdMask: 0F"));
}

TEST_F(LayoutTest, ADirectItemBecomesAVariableValueAndItsText) {
    ASSERT_TRUE(WriteCbd("TEST.C01", std::string(kOrg) + kLichtA + kKodeA));
    // The byte 0x41 has its "+" 0x30 undone and gives 0x11, which is 17. In unit "A" the digits
    // take 0 to 9 and the letters start at 10, so 17 becomes "H". The operand in the CBD text has
    // its lowest byte first: 30000000 stands for 0x30.
    Netto({{0x10, 0x01, 0x0F}, {0x11, 0x41, 0xFF}});
    ASSERT_EQ(GetLayoutFromCbd("TEST.C01", 0), 0);
    EXPECT_EQ(Psws(9), "=");
    ASSERT_EQ(LayoutVariables().size(), 1u);
    EXPECT_EQ(LayoutVariables()[0].name, "KODE");
    EXPECT_EQ(LayoutVariables()[0].value, 0x11u);
    EXPECT_EQ(LayoutVariableText(LayoutVariables()[0]), "H");
    ASSERT_EQ(Write(), 0);
    EXPECT_EQ(Listing(), "LICHT\r\n\taus\r\nKODE\r\n\tH\r\n");
}

TEST_F(LayoutTest, TheListingNamesEachFswOnceWithTabIndentedPsws) {
    ASSERT_TRUE(WriteCbd("TEST.C01", std::string(kOrg) + kLichtA +
                                         "record PARZUWEISUNG_FSW {} 0x12 1 8 {} (0xFF) {} {}\n"
                                         "record PARZUWEISUNG_PSW1 7 (0x12)\n"
                                         "record PARZUWEISUNG_PSW1 6 (0x34)\n" +
                                         kLichtB));
    // LICHT occurs in both blocks with SPRACHE between them. Its first occurrence matches ein and
    // deutsch, the second only ein, so the listing shows one LICHT entry with the narrowed result,
    // not one entry per occurrence.
    Netto({{0x10, 0x02, 0x0F}, {0x12, 0x34, 0xFF}, {0x20, 0x02, 0xFF}});
    ASSERT_EQ(GetLayoutFromCbd("TEST.C01", 0), 0);
    ASSERT_EQ(Write(), 0);
    EXPECT_EQ(Listing(), "LICHT\r\n\tein\r\nSPRACHE\r\n\tdeutsch\r\n");
    // Read back by the list reader: the same array.
    std::vector<uint16_t> before(kSwFswCount);
    // The list reader fills the same process-wide array that the walk filled, so the slots are
    // copied before it runs. Comparing all kSwFswCount slots also covers the FSWs that the listing
    // does not mention: they have to come back as they were.
    for (int f = 0; f < kSwFswCount; ++f)
        GetParaSwFromArray(uint16_t(f), &before[size_t(f)]);
    ASSERT_EQ(ReadFswPswListFile((env_ / "work/list.txt").c_str(), 1), 0);
    for (int f = 0; f < kSwFswCount; ++f) {
        uint16_t psw = 0;
        GetParaSwFromArray(uint16_t(f), &psw);
        ASSERT_EQ(psw, before[size_t(f)]) << f;
    }
}

TEST_F(LayoutTest, EveryPswModeLeavesDirectItemsWithoutValueSoTheListingFails) {
    ASSERT_TRUE(WriteCbd("TEST.C01", std::string(kOrg) + kLichtA + kKodeA));
    // No net data is set, yet the walk succeeds, because this mode compares nothing. LICHT gets
    // all its PSWs, while KODE is marked as a variable value without any entry in the variable
    // table. That gap is what makes the listing fail with 61 below.
    ASSERT_EQ(GetLayoutFromCbd("TEST.C01", LAYOUT_MODE_ALL), 0);
    EXPECT_EQ(Psws(7), "aus,ein,deutsch");
    EXPECT_EQ(Psws(9), "=");
    testutil::WriteFile(env_ / "work/list.txt", "old\r\n");
    EXPECT_EQ(Write(), 61);
    EXPECT_TRUE(Reported(4461, "LAYOUT", "WriteFswPswToFile", 6, "KODE"));
    EXPECT_EQ(Listing(), "old\r\n");  // a failed listing leaves the file as it was
    // Mode 4 is not 0 and has neither the manufacturer bit nor the every-PSW bit, so it is refused
    // at step 4, before the walk starts.
    EXPECT_EQ(GetLayoutFromCbd("TEST.C01", 4), 105);
    EXPECT_TRUE(Reported(4505, "LAYOUT", "GetLayoutFromCbd", 4));
}

TEST_F(LayoutTest, AnExcludedFswStoresNothingAndMergesNothing) {
    ASSERT_TRUE(WriteCbd("TEST.C01", std::string(kOrg) + kLichtA +
                                         "record PARZUWEISUNG_FSW {} 0x12 1 8 {} (0xFF) {} {}\n"
                                         "record PARZUWEISUNG_PSW1 7 (0x12)\n"
                                         "record PARZUWEISUNG_PSW1 6 (0x34)\n"));
    Netto({{0x10, 0x01, 0x0F}, {0x12, 0x99, 0xFF}});
    int err = 0;
    // Activating everything first makes SPRACHE the one excluded FSW, whatever selection was in
    // force before. LICHT stays selected and shows that the walk carries on past the excluded
    // FSW's records.
    CDHActivateAllFsw();
    CDHInactivateFsw("SPRACHE", &err);
    ASSERT_EQ(err, 0);
    ASSERT_EQ(GetLayoutFromCbd("TEST.C01", 0), 0);
    EXPECT_EQ(Psws(7), "aus");
    EXPECT_EQ(Psws(8), "");
}

TEST_F(LayoutTest, AFirstOccurrenceWithoutMatchTakesThePlaceholderWhenTheTableHasIt) {
    // The data 0x03 under 0x0F equals none of the values 1 and 2. The same bytes leave the slot
    // empty in the "no match" row above; what makes the difference here is the keyword "xxxxx" in
    // the PSW table.
    SetKeywords(DEF_PSW, {{3, "aus"}, {5, "ein"}, {6, "deutsch"}, {7, "englisch"}, {99, "xxxxx"}});
    ASSERT_TRUE(WriteCbd("TEST.C01", std::string(kOrg) + kLichtA));
    Netto({{0x10, 0x03, 0x0F}});
    ASSERT_EQ(GetLayoutFromCbd("TEST.C01", 0), 0);
    EXPECT_EQ(Psws(7), "xxxxx");
}

TEST_F(LayoutTest, TheMatchListGrowsBeyondAHundredPsws) {
    std::string records = std::string(kOrg) + "record CODIERDATENBLOCK {} 0x10 1 \"G\"\n" +
                          "record PARZUWEISUNG_FSW {} 0x10 1 7 {} (0xFF) {} {}\n";
    std::vector<DefKeyEntry> psws;
    // Every PSW gets the same value 0x05, so all 150 match the one data byte and have to be kept
    // together. The ids run from 1 to 150, which lets the check below recognise the last one by
    // its number.
    for (int p = 1; p <= 150; ++p) {
        records += "record PARZUWEISUNG_PSW1 " + std::to_string(p) + " (0x05)\n";
        psws.push_back({uint16_t(p), "p" + std::to_string(p)});
    }
    SetKeywords(DEF_PSW, psws);
    ASSERT_TRUE(WriteCbd("TEST.C01", records));
    Netto({{0x10, 0x05, 0xFF}});
    ASSERT_EQ(GetLayoutFromCbd("TEST.C01", 0), 0);
    uint16_t psw = 0;
    int count = 0;
    // The count goes up after each fetch, the one that sets more to 0 included, so it ends at the
    // number of PSWs stored. psw then still holds the last one fetched, id 150.
    for (int more = 1; more; ++count)
        GetNextParaSwFromMultiArray(7, &psw, &more);
    EXPECT_EQ(count, 150);
    EXPECT_EQ(psw, 150);
}

// A PSW continued by PSW2 records is compared over all its bytes; the PSW2
// of a PSW that already differed is skipped.
TEST_F(LayoutTest, PswTwoRecordsContinueTheComparison) {
    ASSERT_TRUE(WriteCbd("TEST.C01", std::string(kOrg) +
                                         "record CODIERDATENBLOCK {} 0x10 4 \"G\"\n"
                                         "record PARZUWEISUNG_FSW {} 0x10 4 7 {} (0xFF) {} {}\n"
                                         "record PARZUWEISUNG_PSW1 3 (0x01, 0x02)\n"
                                         "record PARZUWEISUNG_PSW2 (0x03, 0x04)\n"
                                         "record PARZUWEISUNG_PSW1 5 (0x01, 0x02)\n"
                                         "record PARZUWEISUNG_PSW2 (0x03)\n"
                                         "record PARZUWEISUNG_PSW2 (0x05)\n"));
    // The bytes read are 1, 2, 3, 5. aus agrees with the first three and differs only in the last
    // byte of its PSW2 record, 4 against 5. ein has the same four bytes as the data, spread over
    // one PSW1 and two PSW2 records, so the comparison has to keep its position from record to
    // record.
    Netto({{0x10, 1, 0xFF}, {0x11, 2, 0xFF}, {0x12, 3, 0xFF}, {0x13, 5, 0xFF}});
    ASSERT_EQ(GetLayoutFromCbd("TEST.C01", 0), 0);
    EXPECT_EQ(Psws(7), "ein");
}

TEST_F(LayoutTest, NumberedKeywordsFillOneTextByPosition) {
    ASSERT_TRUE(WriteCbd("TEST.C01", std::string(kOrg) +
                                         "record CODIERDATENBLOCK {} 0x10 2 \"G\"\n"
                                         "record PARZUWEISUNG_DIR {} 0x11 1 12 {} (0xFF) () 0x61\n"
                                         "record PARZUWEISUNG_DIR {} 0x10 1 11 {} (0xFF) () 0x61\n"));
    // The record for the second character comes first in the CBD, so "9" arrives before "Z". The
    // number in the keyword, counted from 1, decides the place in the text, and both parts share
    // the one entry "FGNR", which is also listed once.
    Netto({{0x10, 'Z', 0xFF}, {0x11, '9', 0xFF}});
    ASSERT_EQ(GetLayoutFromCbd("TEST.C01", 0), 0);
    ASSERT_EQ(LayoutVariables().size(), 1u);
    EXPECT_EQ(LayoutVariableText(LayoutVariables()[0]), "Z9");
    ASSERT_EQ(Write(), 0);
    EXPECT_EQ(Listing(), "FGNR\r\n\tZ9\r\n");

    // A position at or beyond the 19 characters of the text is refused.
    SetKeywords(DEF_FSW, {{11, "FGNR[19]"}, {12, "FGNR[20]"}});
    // The record with id 12 stands first in the CBD, so "FGNR[20]" ends the walk. It would be the
    // twentieth character, index 19, while the text takes indexes 0 to 18.
    EXPECT_EQ(GetLayoutFromCbd("TEST.C01", 0), 63);
    EXPECT_TRUE(Reported(4463, "LAYOUT", "GetNettoLayout", 12, "FGNR"));
    // "FGNR[2]" is met first and accepted; the second record then fails on "FGNR[0]", since
    // positions start at 1. The report gives the keyword with its suffix here, unlike the one for
    // a text that is too long.
    SetKeywords(DEF_FSW, {{11, "FGNR[0]"}, {12, "FGNR[2]"}});
    EXPECT_EQ(GetLayoutFromCbd("TEST.C01", 0), 105);
    EXPECT_TRUE(Reported(4505, "LAYOUT", "GetNettoLayout", 10, "FGNR[0]"));
}

TEST_F(LayoutTest, AFurtherPartAddsItsValueAndExtendsTheText) {
    // KODE in two bytes: decimal, the second part adds its value.
    ASSERT_TRUE(
        WriteCbd("TEST.C01", std::string(kOrg) +
                                 "record CODIERDATENBLOCK {} 0x10 2 \"G\"\n"
                                 "record PARZUWEISUNG_DIR {} 0x10 1 9 {} (0xFF) (x\"2B01000000\") 0x64\n"
                                 "record PARZUWEISUNG_DIR {} 0x11 1 9 {} (0xF0) (x\"2B01000000\") 0x64\n"));
    // The second byte is read under mask 0xF0, so 0x30 comes down to 3. Undoing "+" 1 again on
    // this part would give 2 and a total of 9. The text is formed from the total, "10", not from
    // "7" and "3" side by side.
    Netto({{0x10, 8, 0xFF}, {0x11, 0x30, 0xF0}});
    ASSERT_EQ(GetLayoutFromCbd("TEST.C01", 0), 0);
    ASSERT_EQ(LayoutVariables().size(), 1u);
    // First part 8 - 1 = 7; the further part keeps its sum: 7 + 3 = 10.
    EXPECT_EQ(LayoutVariables()[0].value, 10u);
    EXPECT_EQ(LayoutVariableText(LayoutVariables()[0]), "10");
}

// The reverse operations, one per row, on a one-byte value.
TEST_F(LayoutTest, ReverseOperationsUndoTheForwardOnesLastFirst) {
    // ops stands in forward order, as a CBD holds it, so the last entry of a row is the first one
    // undone. In the row with two operations, 14 + 4 = 18 and 18 / 3 = 6; undone from the front,
    // 14 / 3 + 4 would give 8.
    struct Case {
        std::vector<CbdOperation> ops;
        int keep_sums;
        uint32_t in, out;
        int rc;
    } cases[] = {
        {{{'+', 0x30}}, 0, 0x41, 0x11, 0},
        {{{'+', 0x30}}, 1, 0x41, 0x41, 0},
        {{{'-', 2}}, 0, 0x05, 0x07, 0},
        {{{'*', 3}, {'-', 4}}, 0, 0x0E, 0x06, 0},  // (x * 3 - 4) = 14: x = 6
        {{{'/', 4}}, 0, 0x03, 0x0C, 0},
        {{{'>', 2}}, 0, 0x15, 0x54, 0},
        {{{'>', 34}}, 0, 0x15, 0x54, 0},  // the operand's low 5 bits
        {{{'^', 0xFF}}, 0, 0xF0, 0x0F, 0},
        {{{'!', 0}}, 0, 0xF0, 0x0F, 0},
        {{{'|', 0x0F}}, 0, 0x3F, 0x0F, 0},
        {{{'&', 0x0F}}, 0, 0x30, 0x3F, 0},
        {{{'*', 0}}, 0, 0x10, 0x10, 37},
        {{{'%', 1}}, 0, 0x10, 0x10, 37},
    };
    // The work area is shared and keeps its contents from row to row, so each row sets every field
    // it depends on: a unit of one byte, one value position, the value itself and the operation
    // count.
    CbdWorkArea& w = CBDWork();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.ops.back().op));
        w.unit = 1;
        w.mask_count = 1;
        w.byteadr = 1;
        w.values[0] = uint8_t(c.in);
        w.operation_count = int(c.ops.size());
        for (size_t i = 0; i < c.ops.size(); ++i)
            w.operations[i] = c.ops[i];
        EXPECT_EQ(GetDataFromReverseOperation(c.keep_sums), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(w.values[0], c.out);
        }
    }
    // The "%" row fails after the "*" row, so this looks for a report that is not the latest.
    // Undoing "*" is a division, which is why an operand of 0 is refused with the same code as an
    // unknown operator.
    EXPECT_TRUE(Reported(4437, "LAYOUT", "GetDataFromReverseOperation", 2, "Operation: '*'"));
    // The result is stored at every unit position below byteadr, and 200 lies past the 128 value
    // bytes. With no operations to undo, that bound is the only thing left to fail.
    w.byteadr = 200;  // positions beyond the value bytes
    w.operation_count = 0;
    EXPECT_EQ(GetDataFromReverseOperation(0), 43);
}

TEST_F(LayoutTest, ResultsBecomeTextsByEinheit) {
    // Unit "A" covers ten digits and 26 letters, so 35 is the last value with a character and 36
    // the first refused. Unit "b" drops leading zeros but still writes one digit for 0. The
    // decimal row uses the largest 32-bit value, which would show a signed conversion.
    struct Case {
        char einheit;
        uint32_t value;
        const char* text;
        int rc;
    } cases[] = {
        {'A', 7, "7", 0},       {'A', 17, "H", 0},  {'A', 35, "Z", 0}, {'A', 36, "", 65},
        {'a', 0x41, "A", 0},    {'b', 5, "101", 0}, {'b', 0, "0", 0},  {'d', 4294967295u, "4294967295", 0},
        {'h', 0xAB1, "ab1", 0}, {'x', 1, "", 37},
    };
    for (const Case& c : cases) {
        CBDWork().einheit = c.einheit;
        // The message is cleared for each row; otherwise a text left from the row before could
        // pass for this row's result.
        CBDWork().message.clear();
        EXPECT_EQ(GetStringFromResult(c.value), c.rc) << c.einheit << c.value;
        if (c.rc == 0) {
            EXPECT_EQ(CBDWork().message, c.text);
        }
    }
    EXPECT_TRUE(Reported(4465, "LAYOUT", "GetStringFromResult", 1, "Wert: 24h"));
    EXPECT_TRUE(Reported(4437, "LAYOUT", "GetStringFromResult", 2, "Einheit: 'x'"));
}

TEST_F(LayoutTest, TheMergeNarrowsSeveralPswsOrFails) {
    // before is both stored in the array and passed as the PSWs held so far. A row with step 0
    // expects success; the others expect code rc + 4400 at that step, and after shows that a
    // failed merge leaves the earlier PSWs in place.
    struct Case {
        const char* name;
        std::vector<uint16_t> before, matches;
        int rc;
        const char* after;
        int step;
    } cases[] = {
        {"first, two matches", {}, {5, 6}, 0, "ein,deutsch", 0},
        {"one kept", {5}, {5, 6}, 0, "ein", 0},
        {"one without match", {5}, {}, 59, "ein", 1},
        {"one not matched", {5}, {6}, 40, "ein", 8},
        {"several to one", {3, 5, 6}, {5}, 0, "ein", 0},
        {"several narrowed", {3, 5, 6}, {5, 6, 7}, 0, "ein,deutsch", 0},
        {"several without match", {3, 5}, {}, 59, "aus,ein", 9},
        {"single match not before", {3, 5}, {6}, 40, "aus,ein", 11},
        {"nothing in common", {3, 5}, {6, 7}, 40, "aus,ein", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InitFktParaSwArray();
        InitFktParaSwMultiArray();
        for (uint16_t p : c.before)
            PutFktParaSwToMultiArray(7, p);
        // In "several narrowed" the slot holds 3, 5, 6 and the matches are 5, 6, 7. PSW 3 is
        // removed, and 7 is not added although it matched: after the first occurrence a merge can
        // only shrink the set.
        EXPECT_EQ(setAndMergePsw(7, c.before, c.matches), c.rc);
        EXPECT_EQ(Psws(7), c.after);
        if (c.step) {
            EXPECT_TRUE(Reported(c.rc + 4400, "LAYOUT", "setAndMergePsw", c.step));
        }
    }
    EXPECT_TRUE(Reported(4440, "LAYOUT", "setAndMergePsw", 12, "Keine Schnittmenge fuer PSW's gefunden"));
    // The PSW named is ein, the one held before, and not deutsch, the one that matched this time.
    EXPECT_TRUE(Reported(4440, "LAYOUT", "setAndMergePsw", 8, "FSW: LICHT, PSW: ein"));
}

TEST_F(LayoutTest, TheHandlerRecordsTheCbdOrTheFileAndFreesTheVariables) {
    ASSERT_TRUE(WriteCbd("TEST.C01", std::string(kOrg) + kLichtA + kKodeA));
    Netto({{0x10, 0x01, 0x0F}, {0x11, 0x41, 0xFF}});
    CDHSetCbdName("TEST.C01");
    int err = -1;
    CDHGetFswPswFromNettoData((env_ / "work/list.txt").c_str(), &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(Listing(), "LICHT\r\n\taus\r\nKODE\r\n\tH\r\n");
    // The handler frees the variable table once the listing is written, so the values of direct
    // items survive only in the file. The FSW/PSW array stays and can still be read.
    EXPECT_TRUE(LayoutVariables().empty());

    // KODE gets no variable entry when every PSW is taken, so the walk succeeds and the listing
    // fails. The handler turns that into 1043 at step 2 with the file name; a failed walk is
    // recorded at step 1 with the CBD name, as the last case shows. The array keeps the walk's
    // result in spite of the error.
    CDHGetAllFswPswFromCbd((env_ / "work/list.txt").c_str(), 0, &err);
    EXPECT_EQ(err, 1043);
    EXPECT_TRUE(Listed(1043, "CDHGetAllFswPswFromCbd", 2, (env_ / "work/list.txt").c_str()));
    EXPECT_EQ(Psws(7), "aus,ein,deutsch");

    CDHSetCbdName("NONE.C01");
    CDHGetFswPswFromNettoData("", &err);
    EXPECT_EQ(err, 1043);
    EXPECT_TRUE(Listed(1043, "CDHGetFswPswFromNettoData", 1, "NONE.C01"));
}

TEST_F(LayoutTest, TheWalkChecksTheCodingIndexAndRecordIds) {
    // The index record stands before the data block. With no net data set, reaching LICHT would
    // give 104, so code 45 shows that the index check ends the walk first.
    ASSERT_TRUE(WriteCbd("TEST.C01", std::string("record SGID_CODIERINDEX 0x02 ()\n") + kOrg + kLichtA));
    EXPECT_EQ(GetLayoutFromCbd("TEST.C01", 0), 45);
    EXPECT_TRUE(Reported(4445, "LAYOUT", "GetNettoLayout", 15));
    EXPECT_EQ(GetLayoutFromCbd("GONE.C01", 0), 32);
    EXPECT_TRUE(Reported(4432, "LAYOUT", "GetNettoLayout", 2));
}

// --- Values under every kind of mask: built, then read back -------------------------

// Masks of one memory unit (most significant byte first) in each organisation:
// one byte, contiguous across bytes, partial bits in two bytes, gaps in one
// byte and across several.
struct UnitMaskCase {
    // The organisation name goes into the SPEICHERORG record, and the length of the mask has to be
    // that organisation's unit: 1, 2 or 4 bytes. The tests take the unit from the mask's length.
    const char* org;
    std::vector<uint8_t> mask;
};

std::vector<UnitMaskCase> UnitMaskCases() {
    std::vector<UnitMaskCase> cases;
    for (const char* org : {"BYTE"})
        for (std::vector<uint8_t> m : {std::vector<uint8_t>{0xFF}, {0x70}, {0x0F}, {0xA5}, {0x81}})
            cases.push_back({org, m});
    // The same masks run under both byte orders. 0x0FF0 is contiguous across the two bytes and
    // gives 256 values; 0x1234 has five bits with gaps and gives 32. At most 8 bits are set in a
    // mask of these lists, which keeps the number of generated PSWs at 256 or below.
    for (const char* org : {"WORDMSB", "WORDLSB"})
        for (std::vector<uint8_t> m : {std::vector<uint8_t>{0x00, 0x70},
                                       {0x0F, 0xF0},
                                       {0xFF, 0x00},
                                       {0x01, 0x80},
                                       {0x12, 0x34},
                                       {0x80, 0x01},
                                       {0x00, 0xA5}})
            cases.push_back({org, m});
    for (const char* org : {"DWORDMSB", "DWORDLSB"})
        for (std::vector<uint8_t> m : {std::vector<uint8_t>{0x00, 0x00, 0x00, 0x3C},
                                       {0x00, 0x03, 0xC0, 0x00},
                                       {0x01, 0x00, 0x80, 0x01},
                                       {0x12, 0x00, 0x34, 0x00},
                                       {0xC0, 0x00, 0x00, 0x03}})
            cases.push_back({org, m});
    return cases;
}

std::string ByteList(const std::vector<uint8_t>& bytes) {
    std::string text;
    // The longest piece, ", 0xFF", needs six characters and the terminating zero, so it fits. Only
    // the first byte goes without the comma.
    char hex[8];
    for (uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%s0x%02X", text.empty() ? "" : ", ", b);
        text += hex;
    }
    return "(" + text + ")";
}

// The unit's bytes of a value, most significant first.
std::vector<uint8_t> UnitBytes(uint32_t value, size_t unit) {
    std::vector<uint8_t> bytes(unit);
    // For 0x018D in a two-byte unit the shifts are 8 and 0, giving 0x01 and 0x8D. Bits of the
    // value above the unit are dropped.
    for (size_t j = 0; j < unit; ++j)
        bytes[j] = uint8_t(value >> (8 * (unit - 1 - j)));
    return bytes;
}

// The inverse of UnitBytes for units up to four bytes; with a longer list the leading bytes would
// be shifted out.
uint32_t UnitValue(const std::vector<uint8_t>& bytes) {
    uint32_t value = 0;
    for (uint8_t b : bytes)
        value = value << 8 | b;
    return value;
}

// Every value that fits the mask once brought down to its lowest bit: the
// subsets of the mask's bits, shifted down.
std::vector<uint32_t> FittingValues(uint32_t mask) {
    // The mask must not be 0: it would give a shift by 32, which is undefined for a 32-bit value.
    // Mask 0x70 gives field 7 and the values 0 to 7.
    const uint32_t field = mask >> std::countr_zero(mask);
    std::vector<uint32_t> values;
    uint32_t sub = 0;
    do {
        values.push_back(sub);
        // Subtracting the field and masking steps to the next larger subset of its bits, relying
        // on unsigned wrap-around. For field 5 the sequence is 0, 1, 4, 5 and then 0 again, which
        // ends the loop. A plain count would also produce 2 and 3, which have bits in the gap.
        sub = (sub - field) & field;
    } while (sub != 0);
    return values;
}

// The net data the build left at the item: masked as the CBD says and holding
// the value at the mask's lowest bit.
void ExpectUnitInNetto(const std::vector<uint8_t>& mask, uint32_t value) {
    // For mask 0x1234 the lowest bit is 2, so value 0x81 is expected as 0x0204. Byte j of the unit
    // is looked up at 0x10 + j under every organisation, since the net-data table holds the bytes
    // in the order the CBD gives them.
    const std::vector<uint8_t> placed = UnitBytes(value << std::countr_zero(UnitValue(mask)), mask.size());
    for (size_t j = 0; j < mask.size(); ++j) {
        uint8_t data = 0, netto_mask = 0;
        int err = 0;
        CDHGetNettoData(0x10 + uint32_t(j), &data, &netto_mask, &err);
        EXPECT_EQ(netto_mask, mask[j]) << j;
        // Where the mask byte is 0, the table's mask has to be 0 as well, and the data there
        // carries no meaning.
        if (mask[j] != 0) {
            EXPECT_EQ(data, placed[j]) << j;
        }
    }
}

// Every PSW value that fits the item's mask is coded into net data and reads
// back as its own PSW, whatever bytes the mask's bits lie in.
TEST_F(LayoutTest, EveryPswValueUnderAnyMaskReadsBackAsItsPsw) {
    for (const UnitMaskCase& c : UnitMaskCases()) {
        SCOPED_TRACE(std::string(c.org) + " " + ByteList(c.mask));
        const size_t unit = c.mask.size();
        const std::vector<uint32_t> values = FittingValues(UnitValue(c.mask));
        std::string cbd = "record SPEICHERORG \"" + std::string(c.org) + "\" \"FREI\"\n" +
                          "record CODIERDATENBLOCK {} 0x10 " + std::to_string(unit) + " \"GRUPPE_A\"\n" +
                          "record PARZUWEISUNG_FSW {} 0x10 " + std::to_string(unit) + " 7 {} " +
                          ByteList(c.mask) + " {} {}\n";
        // PSW ids count up from 100 in the order of the values, so the id alone tells which value
        // was read back.
        for (size_t i = 0; i < values.size(); ++i)
            cbd += "record PARZUWEISUNG_PSW1 " + std::to_string(100 + i) + " " +
                   ByteList(UnitBytes(values[i], unit)) + "\n";
        ASSERT_TRUE(WriteCbd("TEST.C01", cbd));
        for (size_t i = 0; i < values.size(); ++i) {
            SCOPED_TRACE(values[i]);
            const uint16_t psw = uint16_t(100 + i);
            // The array is emptied for every value, so FSW 7 holds just the one PSW to be coded.
            // The walk later starts with an empty array of its own accord, so the slot read
            // afterwards is its result and not this entry.
            InitFktParaSwArray();
            PutFktParaSwToArray(7, psw);
            ASSERT_EQ(GetNettoFromCbd("TEST.C01", "DUMMY.000", 0), 0);
            ExpectUnitInNetto(c.mask, values[i]);
            ASSERT_EQ(GetLayoutFromCbd("TEST.C01", 0), 0);
            uint16_t back = 0;
            GetParaSwFromArray(7, &back);
            // Every value is distinct under the mask, so exactly one PSW can match. If a second
            // one matched, the slot would hold the marker for several PSWs and differ from the id.
            ASSERT_EQ(back, psw);
        }
    }
}

// A PSW value with bits outside its mask is cut to the mask when coded, and
// compared cut the same way, so it still reads back as itself.
TEST_F(LayoutTest, APswValueBeyondItsMaskReadsBackCutLikeItWasCoded) {
    // coded is the value shifted to the mask's lowest bit and then cut. For mask 0x1234, 0x018D
    // shifted by 2 is 0x0634, and the mask leaves 0x0234. For 0x0003C000, 0x12F shifted by 14 is
    // 0x004BC000, which leaves 0x0003C000.
    struct Case {
        const char* org;
        std::vector<uint8_t> mask, value, coded;
    } cases[] = {
        {"BYTE", {0x0F}, {0x12}, {0x02}},
        {"WORDMSB", {0x12, 0x34}, {0x01, 0x8D}, {0x02, 0x34}},
        {"DWORDLSB", {0x00, 0x03, 0xC0, 0x00}, {0x00, 0x00, 0x01, 0x2F}, {0x00, 0x03, 0xC0, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.org) + " " + ByteList(c.mask));
        const std::string unit = std::to_string(c.mask.size());
        // PSW 3 has value 0 in every byte, which none of the coded values equals, so the walk has
        // a wrong candidate to reject and "ein" is a real choice.
        ASSERT_TRUE(WriteCbd("TEST.C01", "record SPEICHERORG \"" + std::string(c.org) + "\" \"FREI\"\n" +
                                             "record CODIERDATENBLOCK {} 0x10 " + unit + " \"GRUPPE_A\"\n" +
                                             "record PARZUWEISUNG_FSW {} 0x10 " + unit + " 7 {} " +
                                             ByteList(c.mask) + " {} {}\n" + "record PARZUWEISUNG_PSW1 3 " +
                                             ByteList(std::vector<uint8_t>(c.mask.size(), 0)) + "\n" +
                                             "record PARZUWEISUNG_PSW1 5 " + ByteList(c.value) + "\n"));
        InitFktParaSwArray();
        PutFktParaSwToArray(7, 5);
        ASSERT_EQ(GetNettoFromCbd("TEST.C01", "DUMMY.000", 0), 0);
        for (size_t j = 0; j < c.mask.size(); ++j) {
            uint8_t data = 0, mask = 0;
            int err = 0;
            CDHGetNettoData(0x10 + uint32_t(j), &data, &mask, &err);
            EXPECT_EQ(data & mask, c.coded[j]) << j;
        }
        ASSERT_EQ(GetLayoutFromCbd("TEST.C01", 0), 0);
        EXPECT_EQ(Psws(7), "ein");
    }
}

// A direct value under any mask is coded into net data and reads back as the
// same value.
TEST_F(LayoutTest, EveryDirectValueUnderAnyMaskReadsBackAsItself) {
    for (const UnitMaskCase& c : UnitMaskCases()) {
        SCOPED_TRACE(std::string(c.org) + " " + ByteList(c.mask));
        const size_t unit = c.mask.size();
        ASSERT_TRUE(WriteCbd("TEST.C01", "record SPEICHERORG \"" + std::string(c.org) + "\" \"FREI\"\n" +
                                             "record CODIERDATENBLOCK {} 0x10 " + std::to_string(unit) +
                                             " \"GRUPPE_A\"\n" + "record PARZUWEISUNG_DIR {} 0x10 " +
                                             std::to_string(unit) + " 9 {} " + ByteList(c.mask) +
                                             " () 0x68\n"));
        // The build takes a value of as many bytes as the mask has bits from
        // the text: wider values of a mask with gaps cannot be given.
        const int digits = 2 * ((std::popcount(UnitValue(c.mask)) + 7) / 8);
        for (uint32_t value : FittingValues(UnitValue(c.mask))) {
            // Values that do not fit the digits are left out. The test for 8 digits comes first
            // because shifting a 32-bit value by 32 would be undefined.
            if (digits < 8 && value >> (4 * digits) != 0) continue;
            SCOPED_TRACE(value);
            char text[16];
            std::snprintf(text, sizeof text, "%0*X", digits, unsigned(value));
            ASSERT_EQ(SetVariableFswValue("KODE", text), 0);
            ASSERT_EQ(GetNettoFromCbd("TEST.C01", "DUMMY.000", 0), 0);
            ExpectUnitInNetto(c.mask, value);
            // Emptied before the walk, so the entry checked next can only be one the walk made.
            LayoutFreeVariables();
            ASSERT_EQ(GetLayoutFromCbd("TEST.C01", 0), 0);
            ASSERT_EQ(LayoutVariables().size(), 1u);
            ASSERT_EQ(LayoutVariables()[0].value, value);
        }
    }
}

// --- The coding round trip on a simulated vehicle ------------------------------------

// Coding jobs of a simulated ECU whose memory starts as 0xFF.
const char kEcuJobs[] =
    "job CODIERDATEN_SCHREIBEN\n  coding write ANTWORT\n"
    "job CODIERDATEN_LESEN\n  coding read DATEN\n";

// Runs the handlers end to end against a simulated ECU: Code builds net data from the FSW/PSW
// array and writes it, ReadBack reads it and derives the array again, and Memory looks at the ECU
// without going through the net-data table. ecu_ has to be set and the job interface started
// before any of them runs.
class RoundTripTest : public cdhtest::CdhTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(cdhtest::InstallCodingSeries(env_));
        unsetenv("TRELLIB_MORVANE_ECU_PATH");
    }
    // Also runs when a failed ASSERT leaves the test early, before the end call inside its loop.
    void TearDown() override { coapiMorvaneApiEnd(); }

    // Runs the job with the block; the binary answer, empty on failure.
    std::vector<uint8_t> Run(const std::string& job, const char* result, const std::vector<uint8_t>& block) {
        coapiMorvaneApiJobData(ecu_.c_str(), job.c_str(), block.data(), int(block.size()), "");
        // State 0 means the job is still running and 1 that it finished. The bound on the polls
        // keeps a job that never ends from hanging the test; it then fails at the check below.
        for (int polls = 0; coapiMorvaneApiState() == 0 && polls < 1000; ++polls) {
        }
        EXPECT_EQ(coapiMorvaneApiState(), 1) << job << ": " << coapiMorvaneApiErrorCode();
        unsigned char answer[1024];
        unsigned short len = 0;
        if (!coapiMorvaneApiResultBinary(answer, &len, result, 1)) return {};
        return std::vector<uint8_t>(answer, answer + len);
    }

    // Sends every block of the net-data table with the job; read answers go
    // back into the table.
    // (The handler's reset frees the buffers: each pass makes its own.)
    void SendAll(const std::string& job, const char* result, bool take_back) {
        int st = 0;
        CDHBinBufCreate(&buffer_, &st);
        ASSERT_EQ(st, 0);
        CDHResetApiJobData();
        // Each call hands out the next block, and length 0 says the table is used up, which is the
        // normal way out. Running through all 50 rounds means the end never came.
        for (int blocks = 0; blocks < 50; ++blocks) {
            int length = 0, units = 0, kind = 0, err = -1;
            CDHGetApiJobData(8, buffer_, &length, &units, &kind, &err);
            ASSERT_EQ(err, 0);
            if (length == 0) return;
            std::vector<uint8_t> block;
            CDHBinBufRead(buffer_, &block, &st);
            const std::vector<uint8_t> answer = Run(job, result, block);
            ASSERT_FALSE(answer.empty());
            // When writing, a non-empty answer is all that is asked for. When reading, the answer
            // replaces the request in the buffer and is taken into the net-data table from there.
            if (!take_back) continue;
            CDHBinBufWrite(buffer_, answer.data(), int(answer.size()), &st);
            CDHBinBufToNettoData(buffer_, &err);
            ASSERT_EQ(err, 0);
        }
        FAIL() << "too many blocks";
    }

    // The coding memory at the addresses, read with a block of our own.
    std::map<uint32_t, uint8_t> Memory(const std::vector<uint32_t>& addresses) {
        std::map<uint32_t, uint8_t> memory;
        for (uint32_t a : addresses) {
            // Bytes 17 to 20 carry the address, lowest byte first, so 0x210 becomes 10 02 00 00.
            // The two bytes appended make 23, and the answer is expected to have the same length
            // with the data byte at index 21. An answer of another length is entered as 0.
            std::vector<uint8_t> block(21, 0);
            block[0] = 1, block[1] = 1, block[9] = 0xFF, block[13] = 1, block[15] = 1;
            for (int i = 0; i < 4; ++i)
                block[size_t(17 + i)] = uint8_t(a >> (8 * i));
            block.push_back(0), block.push_back(0x03);
            const std::vector<uint8_t> answer = Run(read_job_, "DATEN", block);
            memory[a] = answer.size() == 23 ? answer[21] : 0;
        }
        return memory;
    }

    // Codes the ECU with the current array and system data.
    void Code() {
        // err starts at -1, so a handler that never sets it cannot pass for a success.
        int err = -1;
        CDHGetNettoDataFromCbd(&err);
        ASSERT_EQ(err, 0);
        SendAll(write_job_, "ANTWORT", false);
    }
    // Reads the ECU's coding data back into the array and the listing.
    void ReadBack() {
        int err = -1;
        // The masks have to come first: the read requests are made from the table, so without them
        // no address would be asked for. The answers then fill in the data, and the walk compares
        // it under those masks. It overwrites the FSW/PSW array, so a caller that needs the old
        // one has to save it before.
        CDHGetNettoMaskFromCbd(&err);
        ASSERT_EQ(err, 0);
        SendAll(read_job_, "DATEN", true);
        CDHGetFswPswFromNettoData((env_ / "work/back.txt").c_str(), &err);
        ASSERT_EQ(err, 0);
    }
    static uint16_t Slot(uint16_t fsw) {
        uint16_t psw = 0;
        GetParaSwFromArray(fsw, &psw);
        return psw;
    }

    testutil::SimVehicle car_;
    CDHBinBufHandle buffer_ = 0;
    std::string ecu_;
    const std::string write_job_ = "CODIERDATEN_SCHREIBEN", read_job_ = "CODIERDATEN_LESEN";
};

TEST_F(RoundTripTest, AnEcuCodedFromTheZcsReadsBackItsFunctionValues) {
    struct Case {
        const char* ecu;   // the SGET name
        const char* sgbd;  // its ECU description
        std::vector<uint16_t> fsws;
        std::vector<uint32_t> addresses;
        const char* fsw;  // the FSW changed with CDHChangePsw
        const char* psw;
        std::vector<uint32_t> changed;
        const char* listing;
    } cases[] = {
        {"KMB_E89",
         "KMBSGBD",
         {7, 8, 12, 13},
         {0x210, 0x211, 0x212, 0x213, 0x214, 0x215, 0x216, 0x217, 0x400, 0x401},
         "SPRACHE",
         "englisch",
         {0x212, 0x213},
         "LICHT\r\n\tein\r\nSPRACHE\r\n\tdeutsch\r\nKODE\r\n\t1a\r\nFGNR[2]\r\n\taus\r\nHUPE\r\n\tein\r\n"},
        {"KM_E89",
         "KM_E89",
         {7},
         {0x100, 0x101, 0x102, 0x103, 0x104, 0x105},
         "LICHT",
         "aus",
         {0x100, 0x101, 0x102, 0x103},
         "LICHT\r\n\tein\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ecu);
        ecu_ = c.sgbd;
        // The simulated ECU is put in place before the job interface starts, and the interface is
        // ended at the bottom of the loop, so each row begins with its own ECU.
        car_.ReplaceEcu(std::string(c.sgbd) + ".prg", kEcuJobs);
        ASSERT_EQ(coapiMorvaneApiInit(), 1);
        const cdhtest::KeyParts key = cdhtest::VehicleKey();
        int err = -1;
        CDHGetFswPswFromZcs(key.gm.c_str(), key.sa.c_str(), key.vn.c_str(), &err);
        ASSERT_EQ(err, 0);
        std::string names;
        CDHReadSget(&names, &err);
        ASSERT_EQ(err, 0);
        CDHSetSgName(c.ecu, &err);
        ASSERT_EQ(err, 0);
        CDHSetSystemData("KODE", "1A", &err);
        ASSERT_EQ(err, 0);
        // Saved because ReadBack replaces the array with what this one ECU yields. For KM_E89 that
        // is LICHT alone, and the second coding needs the full list again.
        CDHSaveFswPswList(&err);
        std::vector<uint16_t> saved;
        for (uint16_t f : c.fsws)
            saved.push_back(Slot(f));

        Code();
        const std::map<uint32_t, uint8_t> coded = Memory(c.addresses);
        ReadBack();
        for (size_t i = 0; i < c.fsws.size(); ++i)
            EXPECT_EQ(Slot(c.fsws[i]), saved[i]) << c.fsws[i];
        // KODE was entered as "1A" and is listed as "1a": the text is formed anew from the value
        // read back, so the case of the entry is not kept.
        EXPECT_EQ(testutil::ReadFile(env_ / "work/back.txt"), c.listing);

        // One PSW changed and coded again: only its bytes change.
        CDHRestoreFswPswList(&err);
        ASSERT_EQ(err, 0);
        CDHChangePsw(c.fsw, c.psw, &err);
        ASSERT_EQ(err, 0);
        uint16_t fsw = 0, psw = 0;
        GetKeyId(c.fsw, &fsw, DEF_FSW);
        GetKeyId(c.psw, &psw, DEF_PSW);
        Code();
        const std::map<uint32_t, uint8_t> recoded = Memory(c.addresses);
        // Every address is checked both ways: those in changed have to differ between the two
        // codings and all the others have to be equal. For SPRACHE these are 0x212 and 0x213 out
        // of ten.
        for (uint32_t a : c.addresses) {
            const bool changed = std::find(c.changed.begin(), c.changed.end(), a) != c.changed.end();
            EXPECT_EQ(coded.at(a) != recoded.at(a), changed) << std::hex << a;
        }
        ReadBack();
        // Only the changed FSW may show the new PSW; the others still have to equal the values
        // saved before the first coding.
        for (size_t i = 0; i < c.fsws.size(); ++i)
            EXPECT_EQ(Slot(c.fsws[i]), c.fsws[i] == fsw ? psw : saved[i]) << c.fsws[i];
        coapiMorvaneApiEnd();
    }
}

}  // namespace
