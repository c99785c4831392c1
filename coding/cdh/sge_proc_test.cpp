/*
 * Checks the ECU table with compiled SGET files and a configured test vehicle. The fixture sets
 * two ASW bits, which decide whether a record's expression holds; a test then reads the standard
 * file or one it writes itself and looks at the entries by name, by line index and by the walk. An
 * entry's position in the table and its line index are different numbers, and both directions are
 * checked. The last tests also fill the table by sgeSetSgetData.
 */
#include "coding/cdh/sge_proc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coding/cdh/bau_conf.h"
#include "coding/cdh/cdh_test_util.h"
#include "coding/cdh/sw_array.h"

namespace {

const char* const kHeader = cdhtest::kSgetHead;

class SgeProcTest : public cdhtest::CdhTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(cdhtest::SetUpVehicle(env_));
        // Expressions in the records written below name the ASW number low byte first: S\x64\x00
        // is 100 and holds, S\x65\x00 is 101 and does not.
        PutAswToArray(100);
        PutAswToArray(200);
    }
    // The entry's texts joined by "|".
    static std::string Texts(const SgeNames& n) {
        return n.sgname + "|" + n.cbd + "|" + n.cabd + "|" + n.sgbd + "|" + n.umrsg + "|" + n.vm_extension;
    }
    // An unknown ECU gives "-", which cannot be mistaken for an entry with empty texts, as that
    // gives five bars.
    static std::string Data(const char* ecu) {
        SgeNames names;
        return sgeGetSgetData(ecu, &names) == 0 ? Texts(names) : "-";
    }
    // The UMRSG of the first positions through the walk.
    static std::vector<std::string> Walk(int positions) {
        std::vector<std::string> out;
        SgeNames names;
        for (int i = 0; i < positions; ++i) {
            // The first call passes 1 and so restarts the walk, wherever an earlier one stopped.
            EXPECT_EQ(sgeGetNextSgetData(i == 0 ? 1 : 0, &names), 0);
            out.push_back(names.umrsg);
        }
        return out;
    }
    void WriteSget(const std::string& records) {
        ASSERT_TRUE(cdhtest::CompileInto(env_, "data/x10sget.dat", kHeader + records));
    }
};

TEST_F(SgeProcTest, TheEcusOfTheVehicle) {
    ASSERT_EQ(sgeReadSget(), 0);
    EXPECT_EQ(sgeGetCount(), 3);
    EXPECT_EQ(Data("KMB_E89"), "ABC|C05|KMBCABD|KMBSGBD|KMB_E89|P01");
    EXPECT_EQ(Data("lm_e89"), "LMS|C10|LMCABD|LMSGBD|LM_E89|");  // other letter case; no VM file
    EXPECT_EQ(Data("KM_E89"), "KMV|C02|||KM_E89|P03");           // no CABD and SGBD
    EXPECT_EQ(Data("KM_ALT"), "-");
    EXPECT_TRUE(Reported(4430, "SGE_PROC", "sgeGetSgetData", 1, "KM_ALT"));
    std::string list;
    EXPECT_EQ(sgeGetValidUmrsgList(&list), 0);
    EXPECT_EQ(list, "KMB_E89,LM_E89,KM_E89,");

    struct Case {
        int line, kind, rc;
        const char* name;
    } cases[] = {{0, 1, 0, "VX10KMB_E89.P01"},
                 {0, 2, 0, "ABC.C05"},
                 {0, 3, 0, "KMBSGBD"},
                 {0, 4, 0, "KMBCABD"},
                 {2, 1, 0, ""},
                 {1, 2, 0, "KMV.C02"},
                 {0, 5, 30, ""},
                 {3, 1, 30, ""}};
    for (const Case& c : cases) {
        // The old text shows that the output is emptied even when the call is refused.
        std::string name = "old";
        EXPECT_EQ(sgeGetDateiName(c.line, c.kind, &name), c.rc);
        EXPECT_EQ(name, c.name);
    }
    EXPECT_TRUE(Reported(4430, "SGE_PROC", "sgeGetDateiName", 1));
    EXPECT_TRUE(Reported(4430, "SGE_PROC", "sgeGetDateiName", 2));

    int line = -1;
    EXPECT_EQ(sgeGetSgLineIndex("LM_E89", &line), 0);
    EXPECT_EQ(line, 2);
    EXPECT_EQ(sgeGetSgLineIndex("KM_NEU", &line), 1);  // by the table name KM
    EXPECT_EQ(line, 1);
    EXPECT_EQ(sgeGetSgLineIndex("ABS", &line), -1);
    // XXX, the answer for a line without an entry, must not be found as a name.
    EXPECT_EQ(sgeGetSgLineIndex("XXX", &line), -1);

    EXPECT_EQ(sgeInvalidateLine(2), 0);
    EXPECT_EQ(sgeCountValid(), 2);
    EXPECT_EQ(sgeGetUmrsgByLine(2), "XXX");
    EXPECT_EQ(sgeInvalidateLine(2), -1);
    EXPECT_EQ(sgeValidateLine(2), 0);
    EXPECT_EQ(sgeGetSlotByLine(2), 1);
    EXPECT_EQ(sgeGetLineOfSlot(2), 1);
    sgeInvalidateAll();
    EXPECT_EQ(sgeGetValidUmrsgList(&list), -1);
    EXPECT_EQ(list, "");

    int err = -1;
    CDHResetAllData(&err);
    EXPECT_EQ(sgeGetCount(), 0);
    EXPECT_EQ(Walk(1), std::vector<std::string>{""});
}

TEST_F(SgeProcTest, ReadAllKeepsTheEcusThatDoNotHoldWithoutValidatingThem) {
    sgeSetReadAllSg();
    ASSERT_EQ(sgeReadSget(), 0);
    EXPECT_EQ(sgeGetCount(), 5);
    EXPECT_EQ(sgeCountValid(), 3);
    EXPECT_EQ(sgeGetSgIndex("KM_ALT"), -1);
    // KM_ALT and DME_E89, whose expressions do not hold, keep their places in file order; the
    // sixth position is empty.
    EXPECT_EQ(Walk(6), (std::vector<std::string>{"KMB_E89", "KM_ALT", "LM_E89", "KM_E89", "DME_E89", ""}));
    // The walk goes on to the last position and stays there.
    SgeNames names;
    // The calls for i from 6 to 818 reach position i; the last three run past the end.
    for (int i = 6; i < kSgeMaxEntries + 3; ++i)
        EXPECT_EQ(sgeGetNextSgetData(0, &names), 0);
    EXPECT_EQ(names.umrsg, "");
    ASSERT_EQ(sgeReadSget(), 0);  // the flag held for one read
    EXPECT_EQ(sgeGetCount(), 3);
}

TEST_F(SgeProcTest, AnUmrsgWithoutEcuLineEndsTheRead) {
    const std::string ok = "record SGAUSWAHL_VM \"S\\x64\\x00\" \"ABC\" \"C05\" \"KMB_E89\" \"P01\"\n";
    WriteSget(ok + "record SGAUSWAHL_VM \"S\\x65\\x00\" \"ABS\" \"C01\" \"ABS_E89\" \"P02\"\n");
    EXPECT_EQ(sgeReadSget(), 0);  // its expression does not hold: never looked up
    EXPECT_EQ(sgeGetCount(), 1);
    // Under read-all the second record is looked up as well and fails, after the first was stored.
    sgeSetReadAllSg();
    EXPECT_EQ(sgeReadSget(), 34);
    EXPECT_TRUE(Reported(4434, "SGE_PROC", "GetSgeFile", 3, "ABS_E89"));
    EXPECT_EQ(sgeGetCount(), 1);
}

TEST_F(SgeProcTest, OneUmrsgInTwoRecordsMakesTwoEntries) {
    WriteSget(
        "record SGAUSWAHL_VM \"S\\x64\\x00\" \"A1\" \"C05\" \"KMB_E89\" \"P01\"\n"
        "record SGAUSWAHL_VM \"S\\x64\\x00\" \"A2\" \"C06\" \"KMB_E89\" \"P02\"\n");
    EXPECT_EQ(sgeReadSget(), 0);
    EXPECT_EQ(sgeGetCount(), 2);
    // The name finds the first of the two; the second is still counted and seen by the walk.
    EXPECT_EQ(Data("KMB_E89"), "A1|C05|||KMB_E89|P01");
}

TEST_F(SgeProcTest, FileFailures) {
    const std::string ok = "record SGAUSWAHL_VM \"S\\x64\\x00\" \"ABC\" \"C05\" \"KMB_E89\" \"P01\"\n";
    // V, X10, KMB_E89 and the dot take 12 of the 33 characters of a VM file name, so a VMG of 22
    // is one too many and one of 21 fits. The + at the end of an expression announces a
    // continuation, which the next record in that case is not.
    struct Case {
        const char* what;
        std::string records;
        int rc, code, step;
    } cases[] = {
        {"a continuation alone", ok + "record AUFTRAGSAUSDRUCK \"S\\x64\\x00\"\n", 34, 4434, 5},
        {"a continuation of another type",
         "record SGAUSWAHL_VM \"S\\x64\\x00+\" \"ABC\" \"C05\" \"KMB_E89\" \"P01\"\n"
         "record SGAUSWAHL_VM \"S\\x64\\x00\" \"ABC\" \"C05\" \"KMB_E89\" \"P01\"\n",
         34, 4434, 4},
        {"a VM file name of 34 characters",
         "record SGAUSWAHL_VM \"S\\x64\\x00\" \"ABC\" \"C05\" \"KMB_E89\" \"" + std::string(22, 'P') + "\"\n",
         34, 4434, 8},
        {"a name of 33 characters",
         "record SGAUSWAHL_VM \"S\\x64\\x00\" \"" + std::string(33, 'A') + "\" \"C05\" \"KMB_E89\" \"P01\"\n",
         34, 4434, 8},
        {"a damaged record", ok + "bytes 03 01 00 41 42 43 00\n", 34, 4434, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteSget(c.records);
        EXPECT_EQ(sgeReadSget(), c.rc);
        EXPECT_TRUE(Reported(c.code, "SGE_PROC", "GetSgeFile", c.step));
    }
    // A VM file name of exactly 33 characters fits.
    WriteSget("record SGAUSWAHL_VM \"S\\x64\\x00\" \"ABC\" \"C05\" \"KMB_E89\" \"" + std::string(21, 'P') +
              "\"\n");
    EXPECT_EQ(sgeReadSget(), 0);
    std::string vm;
    EXPECT_EQ(sgeGetDateiName(0, 1, &vm), 0);
    EXPECT_EQ(vm.size(), kSgeMaxVmName);
}

TEST_F(SgeProcTest, SetSgetDataAddsAndReplaces) {
    ASSERT_EQ(sgeReadSget(), 0);
    EXPECT_EQ(sgeSetSgetData("kmb_e89", "NEW", "C07", "NC", "NS", "KMB_E89", "P09"), 0);
    EXPECT_EQ(sgeGetCount(), 3);
    EXPECT_EQ(Data("KMB_E89"), "NEW|C07|NC|NS|KMB_E89|P09");
    EXPECT_EQ(sgeSetSgetData("LM_X", "L", "C01", "", "", "LM_X", "P1"), 0);
    EXPECT_EQ(sgeGetCount(), 4);
    EXPECT_EQ(sgeGetLineOfSlot(3), 2);
    std::string vm;
    EXPECT_EQ(sgeGetDateiName(0, 1, &vm), 0);
    EXPECT_EQ(vm, "VX10KMB_E89.P09");

    // The texts go to position 4 without being counted, and the next call that succeeds takes the
    // same position.
    EXPECT_EQ(sgeSetSgetData("ABS", "A", "C01", "", "", "ABS", "P1"), 34);
    EXPECT_TRUE(Reported(4434, "SGE_PROC", "sgeSetSgetData", 2, "ABS"));
    EXPECT_EQ(sgeGetCount(), 4);
    EXPECT_EQ(sgeGetSgIndex("ABS"), -1);
    sgeSetSkipBauConfCheck();
    EXPECT_EQ(sgeSetSgetData("ABS", "A", "C01", "", "", "ABS", "P1"), 0);
    EXPECT_EQ(sgeGetSgIndex("ABS"), 4);
    EXPECT_EQ(sgeGetLineOfSlot(4), 0);
    EXPECT_EQ(sgeSetSgetData("ABT", "A", "C01", "", "", "ABT", "P1"), 34);  // the skip held once

    // "VX10KM_Y." and 24 characters fill the 33 of the VM file name; one more is refused.
    const std::string long_vmg(24, 'P'), long_name(33, 'N');
    EXPECT_EQ(sgeSetSgetData("KMB_Y", "K", "C01", "", "", "KMB_Y", long_vmg.c_str()), 30);
    EXPECT_EQ(sgeGetSgIndex("KMB_Y"), -1);
    EXPECT_EQ(sgeSetSgetData("KM_Y", "K", "C01", "", "", "KM_Y", long_vmg.c_str()), 0);
    // Refused before anything is written, as the texts of KM_Y at the end show.
    EXPECT_EQ(sgeSetSgetData("KM_Y", long_name.c_str(), "C01", "", "", "KM_Y", "P"), 30);
    EXPECT_EQ(sgeSetSgetData("", "K", "C01", "", "", "KM_Y", "P"), 30);
    EXPECT_TRUE(Reported(4430, "SGE_PROC", "sgeSetSgetData", 1));
    EXPECT_EQ(sgeGetCount(), 6);
    EXPECT_EQ(Data("KM_Y"), "K|C01|||KM_Y|" + long_vmg);
}

TEST_F(SgeProcTest, TheTableHolds819Entries) {
    // These 817 entries, KM0 to KM816, leave two places free.
    for (int i = 0; i < kSgeMaxEntries - 2; ++i) {
        const std::string name = "KM" + std::to_string(i);
        ASSERT_EQ(sgeSetSgetData(name.c_str(), "K", "C01", "", "", name.c_str(), "P"), 0);
    }
    // The file adds two more, then the 820th is refused.
    EXPECT_EQ(GetSgeFile(env_ / "data/x10sget.dat", "-"), 43);
    // KMB_E89 and LM_E89 take positions 817 and 818, and KM_E89 is the one refused; KM_ALT does
    // not hold and needs no place. GetSgeFile is called directly because sgeReadSget would empty
    // the table first.
    EXPECT_TRUE(Reported(4443, "SGE_PROC", "GetSgeFile", 7));
    EXPECT_EQ(sgeGetCount(), kSgeMaxEntries);
    EXPECT_EQ(sgeGetSgIndex("LM_E89"), kSgeMaxEntries - 1);
    EXPECT_EQ(sgeSetSgetData("KM_Z", "K", "C01", "", "", "KM_Z", "P"), 43);
    EXPECT_TRUE(Reported(4443, "SGE_PROC", "sgeSetSgetData", 3));
    EXPECT_EQ(sgeSetSgetData("KM5", "R", "C01", "", "", "KM5", "P"), 0);  // replacing still works
    EXPECT_EQ(Data("KM5"), "R|C01|||KM5|P");
    EXPECT_EQ(Data("KM6"), "K|C01|||KM6|P");
}

}  // namespace
