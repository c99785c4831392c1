// Tests of the net-data build from the fixture CBDs of series X10 and from
// small CBDs that show one failure each, and of the group walk.
#include "coding/cdh/cbd_proc.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "coding/cdh/cbd_test_util.h"
#include "coding/cdh/direktvar.h"
#include "coding/cdh/ind_per.h"
#include "coding/cdh/select.h"
#include "coding/cdh/sw_array.h"

namespace {

using cdhtest::NettoEntry;
using Entries = std::vector<NettoEntry>;

// The addresses the fixture KMB_E89.C05 covers (block 1 and block 2 of word units).
const std::vector<uint32_t> kKmbAddresses = {0x210, 0x211, 0x212, 0x213, 0x214, 0x215,
                                             0x216, 0x217, 0x220, 0x221, 0x400, 0x401};

class CbdProcTest : public cdhtest::CbdTest {
  protected:
    // A CBD of byte units with free addressing: one block of n bytes at 0x10,
    // then the records.
    bool ByteCbd(const std::string& records, int n = 4) const {
        return WriteCbd("TEST.C01", "record SPEICHERORG \"BYTE\" \"FREI\"\nrecord CODIERDATENBLOCK {} 0x10 " +
                                        std::to_string(n) + " \"KM_A\"\n" + records);
    }
};

TEST_F(CbdProcTest, WordCbdGivesTheNetData) {
    KmbValues();
    ASSERT_EQ(SelectFsw("HUPE", 0), 0);
    ASSERT_EQ(GetNettoFromCbd("KMB_E89.C05", "DUMMY.000", 0), 0);
    // LICHT: its one PSW, 5 under 0x70; SPRACHE: deutsch; KODE: 1A + 1; HUPE
    // unselected leaves bit 0 out, the unused bits 1..3 carry 7; GRUPPE_B ein.
    EXPECT_EQ(Netto(kKmbAddresses), KmbNetto());
    // The selected HUPE adds its bit to the byte of the unused bits.
    ResetSelectList();
    ASSERT_EQ(GetNettoFromCbd("KMB_E89.C05", "DUMMY.000", 0), 0);
    EXPECT_EQ(Netto(kKmbAddresses)[4], (NettoEntry{0x217, 0x0F, 0x0F}));
}

TEST_F(CbdProcTest, MaskModeCarriesTheMasksAndReservesManufacturerBlocks) {
    KmbValues();
    ASSERT_EQ(GetNettoFromCbd("KMB_E89.C05", "DUMMY.000", CBD_MODE_MANUFACTURER | CBD_MODE_MASK), 0);
    // PSW items carry their masks; the direct item and the unused bits their
    // values. The manufacturer block is reserved, but its items are no coding data.
    EXPECT_EQ(Netto(kKmbAddresses), (Entries{{0x211, 0x70, 0x70},
                                             {0x212, 0xFF, 0xFF},
                                             {0x213, 0xFF, 0xFF},
                                             {0x215, 0x1B, 0xFF},
                                             {0x217, 0x0F, 0x0F},
                                             {0x400, 0xFF, 0xFF},
                                             {0x401, 0xFF, 0xFF}}));
}

TEST_F(CbdProcTest, IndividualModeRegistersMarkedPsws) {
    KmbValues();
    ASSERT_EQ(InitIndividCbd(), 0);
    ASSERT_EQ(GetNettoFromCbd("KMB_E89.C05", "DUMMY.000", CBD_MODE_INDIVID), 0);
    std::string cbd;
    int count = 0;
    ASSERT_EQ(GetCbdFromIndividCbd(&cbd, &count, 1), 0);
    EXPECT_EQ(cbd, "KMB_E89.C05");
    EXPECT_EQ(count, 1);
    uint16_t fsw = 0, value = 0, psw = 0;
    char index = 0;
    ASSERT_EQ(GetFswFromIndividCbd("KMB_E89.C05", &fsw, &index, &value, &count, 1), 0);
    EXPECT_EQ(fsw, 8);
    EXPECT_EQ(index, '1');
    EXPECT_EQ(count, 1);
    // Both PSWs of the marked FSW, in file order, whichever is chosen.
    ASSERT_EQ(GetPswFromIndividCbd("KMB_E89.C05", 8, '1', &psw, &value, &count, 1), 0);
    EXPECT_EQ(psw, 7);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(GetPswFromIndividCbd("KMB_E89.C05", 8, '1', &psw, &value, &count, 0), 0);
    EXPECT_EQ(psw, 6);
    // The net data is the same as in normal mode.
    EXPECT_EQ(Netto(kKmbAddresses).size(), 7u);
}

TEST_F(CbdProcTest, ByteCbdChainsPsw2RecordsBehindTheirPsw1) {
    for (uint16_t psw : {3, 5}) {
        SCOPED_TRACE(psw);
        PutFktParaSwToArray(7, psw);
        ASSERT_EQ(GetNettoFromCbd("KM_E89.C02", "DUMMY.000", 0), 0);
        const Entries values =
            psw == 3
                ? Entries{{0x100, 0x01, 0xFF}, {0x101, 0x02, 0xFF}, {0x102, 0x03, 0xFF}, {0x103, 0x04, 0xFF}}
                : Entries{{0x100, 0x11, 0xFF}, {0x101, 0x12, 0xFF}, {0x102, 0x13, 0xFF}, {0x103, 0x14, 0xFF}};
        Entries expected = values;
        expected.push_back({0x104, 0x50, 0xF0});
        expected.push_back({0x105, 0x50, 0xF0});
        EXPECT_EQ(Netto({0x100, 0x101, 0x102, 0x103, 0x104, 0x105}), expected);
    }
}

TEST_F(CbdProcTest, DoubleWordCbdComputesDirectValues) {
    ASSERT_EQ(SetVariableFswValue("ZAEHLER", "0100"), 0);
    ASSERT_EQ(SetVariableFswValue("KENNZ", "Z"), 0);
    ASSERT_EQ(GetNettoFromCbd("LM_E89.C10", "DUMMY.000", 0), 0);
    // 100 * 3 - 4 | 0x1000 = 0x1128 under 0x0000FFF0; 35 ^ 0xFF >> 2 = 0x37.
    EXPECT_EQ(Netto({0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47}),
              (Entries{{0x42, 0x12, 0xFF}, {0x43, 0x80, 0xF0}, {0x47, 0x37, 0xFF}}));
}

TEST_F(CbdProcTest, DattaboffLeavesTheTableEmpty) {
    KmbValues();
    setenv("DATTABOFF", "1", 1);
    EXPECT_EQ(GetNettoFromCbd("KMB_E89.C05", "DUMMY.000", 0), 0);
    unsetenv("DATTABOFF");
    EXPECT_EQ(CDHGetNettoCount(), 0);
}

// One failing build per case: the records behind a byte-unit block of 4 bytes
// at 0x10, the function values, the result and the report of GetCbdFile.
TEST_F(CbdProcTest, BuildFailures) {
    const std::string fsw7 = "record PARZUWEISUNG_FSW {} 0x10 1 7 {} (0xFF) {} {}\n";
    const std::string block2 = "record CODIERDATENBLOCK {} 0x20 1 \"KM_B\"\n";
    struct Case {
        const char* what;
        std::string records;
        uint16_t psw;  // LICHT's slot
        int rc, code, step;
        const char* text;
    } cases[] = {
        {"two PSWs without a choice",
         fsw7 + "record PARZUWEISUNG_PSW1 3 (1)\nrecord PARZUWEISUNG_PSW1 5 (2)\n" + block2, 0, 40, 4440, 8,
         "00000010,LICHT (7d, 7h)"},
        {"chosen PSW in no record", fsw7 + "record PARZUWEISUNG_PSW1 3 (1)\n" + block2, 6, 40, 4440, 9,
         nullptr},
        {"chosen PSW in no record at the end", fsw7 + "record PARZUWEISUNG_PSW1 3 (1)\n", 6, 40, 4440, 40,
         "00000010,LICHT (7d, 7h)"},
        {"a variable FSW", fsw7, 0xFFFF, 40, 4440, 17, nullptr},
        {"shared mask bits",
         "record PARZUWEISUNG_FSW {} 0x10 1 7 {} (0xF0) {} {}\nrecord PARZUWEISUNG_PSW1 3 (1)\n"
         "record PARZUWEISUNG_FSW {} 0x10 1 8 {} (0x18) {} {}\nrecord PARZUWEISUNG_PSW1 3 (1)\n",
         3, 104, 4504, 15, "00000010,SPRACHE (8d, 8h)"},
        {"unused bits shared", "record UNBELEGT1 {} 0x11 1 {} (0x0F)\nrecord UNBELEGT1 {} 0x11 1 {} (0x01)\n",
         0, 104, 4504, 29, "Adr: 0x00000011"},
        {"item outside its block", "record PARZUWEISUNG_FSW {} 0x14 1 7 {} (0xFF) {} {}\n", 3, 30, 4430, 13,
         nullptr},
        {"item beyond its block", "record PARZUWEISUNG_FSW {} 0x12 3 7 {} (0xFF) {} {}\n", 3, 30, 4430, 14,
         nullptr},
        {"direct item beyond its block", "record PARZUWEISUNG_DIR {} 0x13 2 9 {} (0xFF) () 0x64\n", 0, 30,
         4430, 20, nullptr},
        {"unused bits beyond their block", "record UNBELEGT1 {} 0x13 2 {} (0xFF)\n", 0, 30, 4430, 28,
         nullptr},
        {"PSW values beyond the block",
         fsw7 + "record PARZUWEISUNG_PSW1 3 (1, 2)\nrecord PARZUWEISUNG_PSW2 (3, 4, 5)\n", 3, 30, 4430, 14,
         nullptr},
        {"three MASKE bytes", "record PARZUWEISUNG_FSW {} 0x10 1 7 {} (1, 2, 3) {} {}\n", 3, 42, 4442, 18,
         nullptr},
        {"block re-opens before the image", "record CODIERDATENBLOCK {} 0x08 1 \"KM_C\"\n", 0, 43, 4443, 34,
         nullptr},
        {"block re-opens between bytes",
         "record CODIERDATENBLOCK {} 0x30 2 \"KM_B\"\nrecord CODIERDATENBLOCK {} 0x20 1 \"KM_C\"\n", 0, 43,
         4443, 35, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutFktParaSwToArray(7, c.psw);
        ASSERT_TRUE(ByteCbd(c.records));
        EXPECT_EQ(GetNettoFromCbd("TEST.C01", "DUMMY.000", 0), c.rc);
        EXPECT_TRUE(Reported(c.code, "CBD_PROC", "GetCbdFile", c.step, c.text));
        EXPECT_EQ(CDHGetNettoCount(), 0);
    }
}

TEST_F(CbdProcTest, AnFswWithoutChoiceTakesItsOnlyPsw) {
    PutFktParaSwToArray(7, 0);
    ASSERT_TRUE(
        ByteCbd("record PARZUWEISUNG_FSW {} 0x10 1 7 {} (0x70) {} {}\nrecord PARZUWEISUNG_PSW1 3 (5)\n"
                "record CODIERDATENBLOCK {} 0x20 1 \"KM_B\"\n"));
    ASSERT_EQ(GetNettoFromCbd("TEST.C01", "DUMMY.000", 0), 0);
    EXPECT_EQ(Netto({0x10}), (Entries{{0x10, 0x50, 0x70}}));
}

TEST_F(CbdProcTest, EightPartialMasksPassANinthFails) {
    for (int n : {8, 9}) {
        SCOPED_TRACE(n);
        std::string records;
        std::vector<uint32_t> addresses;
        for (int i = 0; i < n; ++i) {
            records += "record UNBELEGT1 {} " + std::to_string(0x10 + i) + " 1 {} (0x0F)\n";
            addresses.push_back(0x10 + i);
        }
        ASSERT_TRUE(ByteCbd(records + "record UNBELEGT2 (0)\n", 10));
        const int rc = GetNettoFromCbd("TEST.C01", "DUMMY.000", 0);
        if (n == 8) {
            ASSERT_EQ(rc, 0);
            const Entries entries = Netto(addresses);
            ASSERT_EQ(entries.size(), 8u);
            for (const NettoEntry& e : entries)
                EXPECT_EQ(e.mask, 0x0F);
        } else {
            EXPECT_EQ(rc, 43);
            EXPECT_TRUE(Reported(4443, "CBD_PROC", "GetCbdFile", 43, "I-Daten"));
        }
    }
}

TEST_F(CbdProcTest, TheImageIsNeverOverrun) {
    // Blocks of 1000 bytes: the second fills the image to its 2000th entry, the
    // third does not fit.
    ASSERT_TRUE(WriteCbd("TEST.C01",
                         "record SPEICHERORG \"BYTE\" \"FREI\"\n"
                         "record CODIERDATENBLOCK {} 0 1000 \"A\"\n"
                         "record CODIERDATENBLOCK {} 1000 1000 \"B\"\n"
                         "record CODIERDATENBLOCK {} 2000 1 \"C\"\n"));
    EXPECT_EQ(GetNettoFromCbd("TEST.C01", "DUMMY.000", 0), 1002);
    EXPECT_TRUE(Reported(1002, "CBD_PROC", "GetCbdFile", 33));
    // A block starting at entry 1900 that would reach beyond the image.
    ASSERT_TRUE(WriteCbd("TEST.C01",
                         "record SPEICHERORG \"BYTE\" \"FREI\"\n"
                         "record CODIERDATENBLOCK {} 0 1900 \"A\"\n"
                         "record CODIERDATENBLOCK {} 1900 200 \"B\"\n"));
    EXPECT_EQ(GetNettoFromCbd("TEST.C01", "DUMMY.000", 0), 1002);
}

TEST_F(CbdProcTest, DirectValueOperations) {
    struct Case {
        const char* einheit;
        const char* value;
        std::string operations;
        int rc;
        uint8_t data;
    } cases[] = {
        {"0x68", "1A", "x\"2B01000000\"", 0, 0x1B},
        {"0x64", "250", "x\"2B0A000000\"", 0, 0x04},  // 260 wraps to its low byte
        {"0x64", "7", "x\"2D08000000\"", 0, 0xFF},    // 7 - 8, unsigned
        {"0x62", "1011", "", 0, 0x0D},                // the first digit is bit 0
        {"0x61", "A", "x\"5E01000000\"", 0, 0x40},    // 0x41 ^ 1
        {"0x41", "k", "", 65, 0},                     // not an upper-case letter
        {"0x7A", "1", "", 37, 0},                     // unknown EINHEIT
        {"0x68", "FF", "x\"3E20000000\"", 0, 0x00},   // shifting by 32 leaves nothing
        {"0x68", "FF", "x\"3E04000000\"", 0, 0x0F},
        {"0x68", "FF", "x\"2F00000000\"", 37, 0},  // division by 0
        {"0x68", "FF", "x\"2F05000000\"", 0, 0x33},
        {"0x68", "0F", "x\"2100000000\", x\"26F0000000\"", 0, 0xF0},  // complement, then and
        {"0x68", "1", "x\"2500000000\"", 37, 0},                      // unknown operator
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " " + c.operations);
        ASSERT_EQ(SetVariableFswValue("KODE", c.value), 0);
        ASSERT_TRUE(ByteCbd("record PARZUWEISUNG_DIR {} 0x10 1 9 {} (0xFF) (" + c.operations + ") " +
                            c.einheit + "\n"));
        const int rc = GetNettoFromCbd("TEST.C01", "DUMMY.000", 0);
        EXPECT_EQ(rc, c.rc);
        if (rc == 0) {
            EXPECT_EQ(Netto({0x10}), (Entries{{0x10, c.data, 0xFF}}));
        }
        if (c.operations == "x\"2F00000000\"") {
            EXPECT_TRUE(Reported(4437, "CBD_READ", "GetDataFromOperation", 7, "Operation: '/'"));
        }
    }
}

TEST_F(CbdProcTest, DirectItemWithoutValue) {
    ASSERT_TRUE(
        ByteCbd("record PARZUWEISUNG_DIR {} 0x10 1 9 {} (0xFF) () 0x68\n"
                "record PARZUWEISUNG_DIR {} 0x11 1 99 {} (0xFF) () 0x68\n"));
    EXPECT_EQ(GetNettoFromCbd("TEST.C01", "DUMMY.000", 0), 61);
    EXPECT_TRUE(Reported(4461, "CBD_READ", "GetDataFromOperation", 4, "Direkt: KODE"));
    ASSERT_EQ(SetVariableFswValue("KODE", "1"), 0);
    EXPECT_EQ(GetNettoFromCbd("TEST.C01", "DUMMY.000", 0), 62);
    EXPECT_TRUE(Reported(4462, "CBD_READ", "GetDataFromOperation", 3, "Direkt: 99"));
}

TEST_F(CbdProcTest, NamesThatLeaveTheDataDirectoryAreNotOpened) {
    for (const char* name : {"../data/KM_E89.C02", "sub/KM_E89.C02", "..\\KM_E89.C02", "..KM_E89.C02"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(GetNettoFromCbd(name, "DUMMY.000", 0), 32);
        EXPECT_TRUE(Reported(4432, "CBD_PROC", "GetCbdFile", 1));
    }
}

TEST_F(CbdProcTest, ModesWithoutKnownBitsAreRefused) {
    PutFktParaSwToArray(7, 3);
    EXPECT_EQ(GetNettoFromCbd("KM_E89.C02", "DUMMY.000", 8), 105);
    EXPECT_TRUE(Reported(4505, "CBD_PROC", "GetNettoFromCbd", 4));
    EXPECT_EQ(GetNettoFromCbd("KM_E89.C02", "DUMMY.000", 9), 0);
}

TEST_F(CbdProcTest, OpenAndHeaderFailures) {
    EXPECT_EQ(GetNettoFromCbd("XX.C01", "DUMMY.000", 0), 32);
    EXPECT_TRUE(Reported(4432, "CBD_PROC", "GetCbdFile", 1));
    // DATEINAME names another file.
    ASSERT_TRUE(cdhtest::CompileInto(env_, "data/TEST.C01",
                                     std::string(cdhtest::kCbdHeader) + "record DATEINAME \"LM.C01\"\n"));
    EXPECT_EQ(GetNettoFromCbd("TEST.C01", "DUMMY.000", 0), 46);
    EXPECT_TRUE(Reported(4446, "CBD_PROC", "GetCbdFile", 3));
    // The types in another order: the build fails before any record.
    std::string header = cdhtest::kCbdHeader;
    header.replace(header.find("type 4 SPEICHERORG"), 6, "type 5");
    header.replace(header.find("type 5 ANLIEFERZUSTAND"), 6, "type 4");
    ASSERT_TRUE(cdhtest::CompileInto(
        env_, "data/TEST.C01",
        header + "record DATEINAME \"TEST.C01\"\nrecord SPEICHERORG \"BYTE\" \"FREI\"\n"));
    EXPECT_EQ(GetNettoFromCbd("TEST.C01", "DUMMY.000", 0), 50);
    EXPECT_TRUE(Reported(4450, "CBD_PROC", "GetCbdFile", 2));
    // A record of a twentieth type.
    ASSERT_TRUE(
        cdhtest::CompileInto(env_, "data/TEST.C01",
                             std::string(cdhtest::kCbdHeader) +
                                 "type 19 EXTRA B WERT\nrecord DATEINAME \"TEST.C01\"\nrecord EXTRA 1\n"));
    EXPECT_EQ(GetNettoFromCbd("TEST.C01", "DUMMY.000", 0), 50);
    EXPECT_TRUE(Reported(4450, "CBD_PROC", "GetCbdFile", 7));
    // A damaged record (its check byte is wrong) is no end of the file.
    std::string text = cdhtest::kCbdHeader;
    text += "record DATEINAME \"TEST.C01\"\nrecord SPEICHERORG \"BYTE\" \"FREI\"\nbytes 02 05 00 01 00 FF\n";
    ASSERT_TRUE(cdhtest::CompileInto(env_, "data/TEST.C01", text));
    EXPECT_EQ(GetNettoFromCbd("TEST.C01", "DUMMY.000", 0), 30);
    EXPECT_TRUE(Reported(4430, "CBD_PROC", "GetCbdFile", 41));
}

TEST_F(CbdProcTest, GroupWalkMarksTheFswsOfOneGroup) {
    PutFktParaSwToArray(7, 3);
    // GRUPPE_B is the last group of the file.
    ASSERT_EQ(GetFswFromCbd("KMB_E89.C05", "GRUPPE_B"), 0);
    uint16_t psw = 0;
    for (uint16_t fsw : {7, 8, 13}) {
        GetParaSwFromArray(fsw, &psw);
        EXPECT_EQ(psw, 0) << fsw;
    }
    GetParaSwFromArray(12, &psw);
    EXPECT_EQ(psw, 10);
    // GRUPPE_A ends at GRUPPE_B; the FSW of the manufacturer block inside counts.
    // A second walk over the same file reads its layout lines afresh.
    ASSERT_EQ(GetFswFromCbd("KMB_E89.C05", "GRUPPE_A"), 0);
    for (uint16_t fsw : {7, 8, 13}) {
        GetParaSwFromArray(fsw, &psw);
        EXPECT_EQ(psw, 10) << fsw;
    }
    GetParaSwFromArray(12, &psw);
    EXPECT_EQ(psw, 0);
}

TEST_F(CbdProcTest, GroupWalkFailures) {
    EXPECT_EQ(GetFswFromCbd("KMB_E89.C05", ""), 63);
    EXPECT_TRUE(Reported(4463, "CBD_PROC", "GetFswFromCbd", 1));
    EXPECT_EQ(GetFswFromCbd("XX.C01", "A"), 32);
    EXPECT_TRUE(Reported(4432, "CBD_PROC", "GetFswFromCbd", 5));
    cdhtest::SetKeywords(DEF_PSW, {{3, "aus"}});
    EXPECT_EQ(GetFswFromCbd("KMB_E89.C05", "GRUPPE_B"), 54);
    EXPECT_TRUE(Reported(4454, "CBD_PROC", "GetFswFromCbd", 10, "aktiv"));
    // A failing handler ends the walk with the record's id.
    ASSERT_TRUE(WriteCbd("TEST.C01", "record SPEICHERORG \"wordmsb\" \"FREI\"\n"));
    EXPECT_EQ(GetFswFromCbd("TEST.C01", "A"), 89);
    EXPECT_TRUE(Reported(4489, "CBD_PROC", "GetFswFromCbd", 8, "RecordId: 04h"));
    // Types in another order are reported and the walk goes on.
    std::string header = cdhtest::kCbdHeader;
    header.replace(header.find("type 15 PARZUWEISUNG_PSW2"), 7, "type 16");
    header.replace(header.find("type 16 PARZUWEISUNG_PSW1"), 7, "type 15");
    ASSERT_TRUE(
        cdhtest::CompileInto(env_, "data/TEST.C01",
                             header + "record DATEINAME \"TEST.C01\"\nrecord SPEICHERORG \"BYTE\" \"FREI\"\n"
                                      "record CODIERDATENBLOCK {} 0x10 1 \"A\"\n"
                                      "record PARZUWEISUNG_FSW {} 0x10 1 7 {} (0xFF) {} {}\n"));
    cdhtest::SetKeywords(DEF_PSW, {{10, "aktiv"}});
    EXPECT_EQ(GetFswFromCbd("TEST.C01", "A"), 0);
    EXPECT_TRUE(Reported(4450, "CBD_PROC", "GetFswFromCbd", 6));
    uint16_t psw = 0;
    GetParaSwFromArray(7, &psw);
    EXPECT_EQ(psw, 10);
}

}  // namespace
