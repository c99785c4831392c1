// Tests of the data-set expansion: the expansion file record by record for a
// block-form and a reference-form data set (directly, from group files through
// a group index, and in direct-file mode), the placement of the AIF, the
// references, dominance text and BSU time kept, and the failures with their
// steps.
#include "coding/dataset/moddat2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coding/base/record_test_util.h"
#include "coding/cdh/cdhdata.h"
#include "coding/dataset/dataset_test_util.h"
#include "coding/dataset/kfcomp.h"
#include "coding/dataset/kfsplit.h"
#include "coding/dataset/modsym.h"
#include "platform/path.h"

namespace {

using dstest::Records;

// A data set in reference form with an AIF position at 0x0200 (linear value 1),
// in text form without its check values.
const std::vector<std::string> kAifDataSet = {
    "# Datendatensatz in Referenzform mit AIF",
    "$REFERENZ A1B2C3x4y5z6QR ",
    "$BSUTIME 0x1A2B ",
    "$DOMINANTE DOM1 ",
    ":020000040001",
    ":020000020000",
    ":0401000011223344",
    ":00010410",
    ":020000040001",
    ":020000020000",
    ":00020010",
    ":00000001",
};

// The symbols of the AIF macros (R comes from the reference).
void SetAifSymbols() {
    ASSERT_EQ(datSymSet(7, "0123456789ABCDEF0123456789"), 0);  // G
    ASSERT_EQ(datSymSet(6, "1A2B"), 0);                        // T
    ASSERT_EQ(datSymSet(4, "0011223344"), 0);                  // P
    ASSERT_EQ(datSymSet(8, "A1A2A3"), 0);                      // U
    ASSERT_EQ(datSymSet(9, "B1B2B3"), 0);                      // V
    ASSERT_EQ(datSymSet(10, "C1C2C3C4C5"), 0);                 // M
    ASSERT_EQ(datSymSet(3, "D1D2"), 0);                        // N
    ASSERT_EQ(datSymSet(5, "E1"), 0);                          // L
}

class Moddat2Test : public dstest::DataSetTest {
  protected:
    // Expands the record file (group "-" unless given) into KFSGLAY.DAT.
    int Expand(const std::string& file, int endFlag, const char* group = "-") {
        int rc = datDekompOpen(file.c_str(), group);
        if (rc == 0) rc = datDekompDS(endFlag);
        datDekompClose();
        return rc;
    }
    // The AIF data set converted to its record form, with or without group files.
    std::string AifRecordFile(uint16_t options = 0) {
        std::string text = WriteDataSet("aif.0DA", kAifDataSet);
        if (options & kKfOptionGroups) {
            testutil::WriteFile(dir_ / "grp00", "");
            kfsplitResetGroups();
        }
        EXPECT_EQ(DsToBin(text.c_str(), (dir_ / "aif.bin").c_str(), "grp", options), 0);
        return dir_ / "aif.bin";
    }
    // Puts the file into the container GRP.CON as member name, listed in grp.dir.
    void MakeGroupIndex(const std::string& name, const std::string& file) {
        std::string content = testutil::ReadFile(file);
        testutil::WriteFile(dir_ / "GRP.CON", "HEAD\x02" + content);
        testutil::WriteFile(dir_ / "grp.dir",
                            rectest::DirEntry(name, "GRP.CON", 4, uint16_t(content.size())));
    }
    // The parameters of a one-call expansion of the file with the symbols that
    // every mode sets (Y = 01..05, Z as given).
    static datDekompParams Params(const std::string& file, const char* z) {
        datDekompParams p;
        p.dataset = file;
        p.group = "-";
        p.symP = "0011223344";
        p.symY = "0102030405";
        p.symZ = z;
        p.symN = "1234";
        p.symM = "C1C2C3C4C5";
        p.symT = "1A2B";
        return p;
    }
    std::vector<dstest::Record> Expected(const std::string& fixture) {
        return Records(Fixture(fixture, "expected.bin"));
    }
};

TEST_F(Moddat2Test, ReferenceFormPlacesTheAifAtTheEcuAddressWithTheSymbolsFilledIn) {
    datSetAifAddress(1, 0xBE1E);
    SetAifSymbols();
    ASSERT_EQ(Expand(AifRecordFile(), 0), 0) << testing::PrintToString(Errors());
    EXPECT_EQ(Records("KFSGLAY.DAT"), Expected("aif.0DA.expanded.rec"));
    EXPECT_EQ(datSymGetValue(11), "F4F5F6");  // characters 7 to 12 of a 14-character reference
    EXPECT_EQ(datGetDominanz(), "DOM1");
    EXPECT_EQ(datGetBsuTime(), 0x1A2B);
    EXPECT_EQ(CEMGetErrorCount(), 0);

    // The reference is kept for the coding-data handler as well.
    std::string name, index, number;
    datGetReferenzDaten(&name, &index, &number);
    EXPECT_EQ(name + "|" + index + "|" + number, "A1B2C3|y5|QR");
    CDHGetReferenzDaten(&name, &index, &number);
    EXPECT_EQ(name + "|" + index + "|" + number, "A1B2C3|y5|QR");

    // A new open forgets the dominance text and the BSU time, not the reference.
    ASSERT_EQ(datDekompOpen(Fixture("blockmacro.rec", "block.bin").c_str(), "-"), 0);
    datDekompClose();
    EXPECT_EQ(datGetDominanz(), "");
    EXPECT_EQ(datGetBsuTime(), 0);
    datGetReferenzDaten(&name, &index, &number);
    EXPECT_EQ(name, "A1B2C3");
}

TEST_F(Moddat2Test, GroupFilesGiveTheSameExpansionThroughTheIndexAndInDirectFileMode) {
    datSetAifAddress(1, 0xBE1E);
    SetAifSymbols();
    std::string file = AifRecordFile(kKfOptionGroups);
    MakeGroupIndex("AIF.0DA", file);
    std::vector<dstest::Record> want = Expected("aif.0DA.expanded.rec");

    ASSERT_EQ(Expand("aif.0DA", 0, "GRP"), 0) << testing::PrintToString(Errors());
    EXPECT_EQ(Records("KFSGLAY.DAT"), want);

    // Direct-file mode: the header's text names the group files beside the working directory.
    datSetDirectFileMode(1);
    SetAifSymbols();
    std::remove("KFSGLAY.DAT");
    ASSERT_EQ(Expand(file, 0), 0) << testing::PrintToString(Errors());
    EXPECT_EQ(Records("KFSGLAY.DAT"), want);
    EXPECT_GT(datGetInputLength(), 0);
    EXPECT_EQ(datGetInputPosition(), 8);  // behind the header record "grp"
}

TEST_F(Moddat2Test, BlockFormWithAMacroExpandsRecordByRecord) {
    ASSERT_EQ(datSymSet(1, "5A"), 0);  // Z
    ASSERT_EQ(datSymSet(5, "4C"), 0);  // L
    ASSERT_EQ(Expand(Fixture("blockmacro.rec", "block.bin"), 0), 0) << testing::PrintToString(Errors());
    EXPECT_EQ(Records("KFSGLAY.DAT"), Expected("blockmacro.expanded.rec"));
    EXPECT_EQ(datGetDominanz(), "ABC");
    EXPECT_EQ(datGetBsuTime(), 0x00FF);
}

TEST_F(Moddat2Test, BatchModePlacesTheAifBehindTheData) {
    datSetAifAddress(2, 0xBE1E);  // refused outside the batch mode (another 64K segment)
    SetAifSymbols();
    std::string file = AifRecordFile();
    datSetBatchMode(1);
    EXPECT_EQ(datGetBatchModeName(), "VERPLATZMODE");
    ASSERT_EQ(Expand(file, 0), 0) << testing::PrintToString(Errors());
    std::vector<dstest::Record> got = Records("KFSGLAY.DAT");
    ASSERT_EQ(got.size(), 17u);
    EXPECT_EQ(got[10].hex, "00000210");  // the AIF position where the data set has it
    EXPECT_EQ(got[13].hex.substr(0, 8), "10000200");
    EXPECT_EQ(got[14].hex.substr(0, 8), "10100200");
    EXPECT_EQ(got[15].hex.substr(0, 8), "0E200210");

    datSetBatchMode(0);
    EXPECT_EQ(datGetBatchModeName(), "");
    SetAifSymbols();
    EXPECT_EQ(Expand(file, 0), -4);
    EXPECT_EQ(Errors()[0], "4004 MODDAT2 handle_data_line 7");
}

// Keep: once the library is initialised the script writes the AIF, so its macros are not written.
TEST_F(Moddat2Test, WithTheLibraryInitialisedTheAifMacrosAreNotWritten) {
    datSetAifAddress(1, 0xBE1E);
    datSetKfInitialised(1);
    ASSERT_EQ(Expand(AifRecordFile(), 0), 0) << testing::PrintToString(Errors());
    std::vector<dstest::Record> got = Records("KFSGLAY.DAT");
    std::vector<dstest::Record> want = Expected("aif.0DA.expanded.rec");
    want.erase(want.begin() + 13, want.begin() + 16);  // the three AIF records
    EXPECT_EQ(got, want);
}

// The worked cases and the failures of the expansion: each a record file, its
// settings, and the first error entry with its error state.
struct FailureCase {
    const char* name;
    const char* records;
    uint16_t aif_high, aif_low;
    int end_flag;
    int rc;
    const char* first_error;
    const char* text;  // the first entry's text, or null
    int16_t function, place;
};

const char kRefHead[] =
    "raw 0x101 \"$REFERENZ\" 00 \"A1B2C3x4y5z6QR\" 00\n"
    "raw 0x501 02 00 00 04 01 00\n"
    "raw 0x501 02 00 00 02 00 00\n";

const FailureCase kFailures[] = {
    {"crc of a block", "raw 0x201 01\nraw 0x301 00\nraw 0x401 00 00\nraw 0x501 04 00 00 10 01 02 03 04\n", 0,
     0xBE1E, 0, -4, "4004 MODDAT2 handle_data_line 5", nullptr, 45, 5},
    {"include with 21 patches",
     "raw 0x1FF 00 00 00 00 00 15 00 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09 00 0A 00 0B 00 0C "
     "00 "
     "0D 00 0E 00 0F 00 10 00 11 00 12 00 13 00 14 00\n",
     0, 0xBE1E, 0, -4, "4004 MODDAT2 RecordIncludieren 2", nullptr, 20, 2},
    {"AIF in another 64K segment", "raw 0x501 00 00 01 10\n", 2, 0xBE1E, 0, -4,
     "4004 MODDAT2 handle_data_line 7",
     "AIF-Adresse aus Steuergerät (0x2be1e) nicht im gleichen 64K Segment wie Adresse aus Datensatz "
     "(0x10000)",
     45, 7},
    {"AIF below the data", "raw 0x501 00 00 01 10\n", 0, 0xBE1E, 0, -4, "4004 MODDAT2 handle_data_line 6",
     "AIF-Adresse aus Steuergerät (0xbe1e) kleiner als Adresse im Datensatz (0x10100)", 45, 6},
    {"symbol G not used up", "raw 0x601 05 00 00 00 \"GGGGGGGGGG\" 00\nraw 0x501 00 00 00 01\n", 0, 0xBE1E, 1,
     -4, "4004 MODDAT2 datDekompDS 4", nullptr, 3, 4},
    {"letter without symbol", "raw 0x601 01 00 00 00 \"QQ\" 00\nraw 0x501 00 00 00 01\n", 0, 0xBE1E, 1, -4,
     "4004 MODDAT2 handle_makro_line 4", nullptr, 44, 4},
    {"unknown record type", "raw 0x701 00\n", 0, 0xBE1E, 1, -4, "4004 MODDAT2 datDekompDS 2", nullptr, 3, 2},
    {"BSU time without 0x", "raw 0x101 \"$BSUTIME\" 00 \"001A2B\" 00\n", 0, 0xBE1E, 1, -101,
     "4101 MODDAT2 handle_dollar_line 8", nullptr, 43, 9},
    {"block number out of order", "raw 0x201 02\nraw 0x301 01\n", 0, 0xBE1E, 0, -4,
     "4004 MODDAT2 handle_blocknummer 3", nullptr, 41, 3},
    {"fewer blocks than counted", "raw 0x201 02\nraw 0x301 00\nraw 0x501 01 00 00 10 AA\n", 0, 0xBE1E, 0, -4,
     "4004 MODDAT2 datDekompDS 3", nullptr, 3, 3},
    {"address gap", "raw 0x201 01\nraw 0x301 00\nraw 0x501 01 00 00 00 AA\nraw 0x501 01 05 00 10 BB\n", 0,
     0xBE1E, 0, -4, "4004 MODDAT2 handle_data_line 3", nullptr, 45, 3},
    {"data record outside a block", "raw 0x501 01 00 00 10 AA\n", 0, 0xBE1E, 0, -4,
     "4004 MODDAT2 handle_data_line 1", nullptr, 45, 1},
    {"checksum of the reference form", "raw 0x101 \"$CHECKSUMME\" 00 \"1234\" 00\n", 0, 0xBE1E, 1, -4,
     "4004 MODDAT2 handle_dollar_line 3", nullptr, 43, 3},
    {"checksum of the block form without Y", "raw 0x101 \"$CHECKSUMME\" 00 \"1234\" 00\n", 0, 0xBE1E, 1, -101,
     "4101 MODDAT2 handle_dollar_line 1", nullptr, 43, 1},
};

TEST_F(Moddat2Test, FailuresReportTheirStep) {
    for (const FailureCase& c : kFailures) {
        SCOPED_TRACE(c.name);
        CEMResetErrorList(0);
        datSymReset();
        ASSERT_EQ(datSymSet(7, "0123456789ABCDEF0123456789"), 0);
        datSetAifAddress(c.aif_high, c.aif_low);
        // The reference-form cases start with the reference and the offsets.
        std::string text = c.records;
        bool reference = std::string(c.name).find("AIF") != std::string::npos ||
                         std::string(c.name).find("symbol") != std::string::npos ||
                         std::string(c.name).find("reference form") != std::string::npos;
        std::string file = Compile("in.bin", (reference ? kRefHead : "") + text);
        EXPECT_EQ(Expand(file, c.end_flag), c.rc);
        ASSERT_FALSE(Errors().empty());
        EXPECT_EQ(Errors()[0], c.first_error);
        if (c.text) {
            EXPECT_EQ(ErrorText(0), c.text);
        }
        int16_t module, function, place, rc;
        dlGetError(&module, &function, &place, &rc);
        EXPECT_EQ(module, 101);
        EXPECT_EQ(function, c.function);
        EXPECT_EQ(place, c.place);
        EXPECT_EQ(rc, c.rc);
        // A failed expansion leaves no expansion file to be programmed.
        EXPECT_FALSE(platform::PathExists("KFSGLAY.DAT"));
    }
}

TEST_F(Moddat2Test, AReferenceFormSetMustEndWithItsEndRecordAndAPlacedAifUnlessTheEndFlagIsGiven) {
    datSetKfInitialised(1);  // the macros of this data set need no symbols then
    std::string file = Fixture("ref.0DA.rec", "ref.bin");
    EXPECT_EQ(Expand(file, 0), -4);
    EXPECT_EQ(Errors().back(), "4004 MODDAT2 datDekompDS 5");
    CEMResetErrorList(0);
    EXPECT_EQ(Expand(file, 1), 0);
    EXPECT_TRUE(platform::PathExists("KFSGLAY.DAT"));
    // The 17-character reference is the data reference.
    std::string name, index, number;
    datGetReferenzDaten(&name, &index, &number);
    EXPECT_EQ(name + "|" + index + "|" + number, "12345678|90|CDEFG");
    EXPECT_EQ(datSymGetValue(11), "1234567890AB");
}

TEST_F(Moddat2Test, ReferencesByLength) {
    const struct {
        const char* reference;
        const char* program;  // name|index
        const char* data;     // name|index|number
    } cases[] = {
        {"ABCDEFGHIJKLMNOPQ", "|", "ABCDEFGH|IJ|MNOPQ"},
        {"ABCDEFGHIJKLMNOP", "|", "ABCDEF|IJ|MNOP"},
        // Mend: a data reference of 13 to 15 characters gives only the characters it has.
        {"ABCDEFGHIJKLMN", "|", "ABCDEF|IJ|MN"},
        {"ABCDEFGHIJKLM", "|", "ABCDEF|IJ|M"},
        {"ABCDEFGHIJKL", "ABCDEFGH|IJ", "||"},
        {"ABCDEFGHI", "ABCDEFGH|I", "||"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        datClearReferenzProgramm();
        datClearReferenzDaten();
        std::string file = Compile("r.bin", std::string("raw 0x101 \"$REFERENZ\" 00 \"") + c.reference +
                                                "\" 00\nraw 0x501 00 00 00 01\n");
        ASSERT_EQ(Expand(file, 1), 0);
        std::string name, index, number;
        datGetReferenzProgramm(&name, &index);
        EXPECT_EQ(name + "|" + index, c.program);
        datGetReferenzDaten(&name, &index, &number);
        EXPECT_EQ(name + "|" + index + "|" + number, c.data);
    }
    datClearReferenzProgramm();
    std::string name = "x", index = "y";
    datGetReferenzProgramm(&name, &index);
    EXPECT_EQ(name + index, "");
}

// Mend: the header's text names the group files; one that leads out of the
// group's directory is refused at the open.
TEST_F(Moddat2Test, HeaderTextsThatLeaveTheDirectoryAreRefused) {
    for (const char* header : {"..", "sub/grp", "sub\\\\grp", "..grp", "c:grp"}) {
        SCOPED_TRACE(header);
        std::string file = Compile("h.bin", std::string("raw 0x100 \"") + header + "\" 00\nraw 0x201 00\n");
        CEMResetErrorList(0);
        datSetDirectFileMode(1);
        EXPECT_EQ(datDekompOpen(file.c_str(), "-"), -4);
        EXPECT_EQ(Errors().at(0), "4004 MODDAT2 datDekompOpen 3");

        CEMResetErrorList(0);
        datSetDirectFileMode(0);
        MakeGroupIndex("H.BIN", file);
        EXPECT_EQ(datDekompOpen("h.bin", "GRP"), -4);
        EXPECT_EQ(Errors().at(0), "4004 MODDAT2 datDekompOpen 2");
        int16_t module, function, place, rc;
        dlGetError(&module, &function, &place, &rc);
        EXPECT_EQ(function * 100 + place, 203);
    }
    // A header of more than 10 characters is refused in direct-file mode.
    datSetDirectFileMode(1);
    std::string file = Compile("h.bin", "raw 0x100 \"grp45678901\" 00\n");
    EXPECT_EQ(datDekompOpen(file.c_str(), "-"), -4);
    // Without a header record.
    file = Compile("h.bin", "raw 0x201 00\n");
    EXPECT_EQ(datDekompOpen(file.c_str(), "-"), -4);
}

TEST_F(Moddat2Test, MissingInputAndUnwritableExpansionFile) {
    EXPECT_EQ(datDekompOpen("none.bin", "-"), -2);
    EXPECT_EQ(Errors().at(0), "4002 MODDAT2 datDekompOpen 1");
    EXPECT_EQ(datDekompDS(1), -2);  // nothing open

    std::string file = Fixture("blockmacro.rec", "block.bin");
    datSetDekompFileName("nodir/KFSGLAY.DAT");
    EXPECT_EQ(datGetDekompFileName(), "nodir/KFSGLAY.DAT");
    CEMResetErrorList(0);
    ASSERT_EQ(datDekompOpen(file.c_str(), "-"), 0);
    EXPECT_EQ(datDekompDS(1), -3);
    EXPECT_EQ(Errors().at(0), "4003 MODDAT2 datDekompDS 1");
    EXPECT_EQ(datDekompDS(1), -2);  // the input was closed
    datSetDekompFileName("");
    EXPECT_EQ(datGetDekompFileName(), "KFSGLAY.DAT");
}

TEST_F(Moddat2Test, OneCallExpansionSetsTheSymbolsAndGivesTheErrorStateAsText) {
    datDekompParams p = Params(Fixture("blockmacro.rec", "block.bin"), "5A");
    p.symL = "4C";
    EXPECT_EQ(datDekompress(&p, 0, 0, 0, 0xBE1E, 0), 0) << testing::PrintToString(Errors());
    EXPECT_EQ(p.status, "DE000 M000 P000 L000");
    EXPECT_EQ(Records("KFSGLAY.DAT"), Expected("blockmacro.expanded.rec"));
    EXPECT_EQ(datSymGetValue(7), "");  // G only in mode 20

    p.symG = "0123456789ABCDEF0123456789";
    p.symV = "B1B2B";  // one short
    p.symU = "A1A2A3";
    EXPECT_EQ(datDekompress(&p, 20, 0, 0, 0xBE1E, 0), -103);
    EXPECT_EQ(p.status, "DE103 M102 P002 L002");
}

TEST_F(Moddat2Test, TheBlockFormChecksumAddsTheAddendAndTheSymbolsYAndZ) {
    // $CHECKSUMME 1000 with addend 0x0102: 0x1000 + 0x0102 + 0x01 + 0x02 = 0x1105 as S;
    // then + 01 02 03 04 05 (Y) + 06 (Z) = 0x111A, which a later S takes once Y is used up.
    datDekompParams p =
        Params(Compile("c.bin",
                       "raw 0x201 01\nraw 0x101 \"$CHECKSUMME\" 00 \"1000\" 00\nraw 0x301 00\n"
                       "raw 0x601 09 00 00 00 \"SSSSYYYYYYYYYYSSSS\" 00\nraw 0x501 00 09 00 10\n"),
               "06");
    ASSERT_EQ(datDekompress(&p, 0, 0x0102, 0, 0xBE1E, 0), 0) << testing::PrintToString(Errors());
    std::vector<dstest::Record> got = Records("KFSGLAY.DAT");
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[2].hex, "0900000011050102030405111A");
}

TEST(Moddat2Helpers, HexWordsAddressesAndCrc) {
    uint16_t w = 0;
    EXPECT_EQ(datHexToWord("1a2B", &w), 0);
    EXPECT_EQ(w, 0x1A2B);
    EXPECT_EQ(datHexToWord("F", &w), 0);
    EXPECT_EQ(w, 0xF);
    for (const char* bad : {"", "12345", "12G4", " 12", "0x12"})
        EXPECT_EQ(datHexToWord(bad, &w), -1) << bad;
    EXPECT_EQ(datAddressGreater(0x20000, 0x1FFFF), 1);
    EXPECT_EQ(datAddressGreater(0x1FFFF, 0x20000), 0);
    EXPECT_EQ(datAddressGreater(0x10001, 0x10001), 0);
    uint16_t crc = 0;
    for (int i = 0; i < 96; ++i)
        crc = datCrc16Update(crc, 0xFF);
    EXPECT_EQ(crc, 0x8925);

    // Sixteen bytes at a time give the same as byte by byte, at every length.
    std::vector<uint8_t> bytes(300);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 37 + 11);
    for (size_t n = 0; n <= bytes.size(); ++n) {
        uint16_t single = 0x1234;
        for (size_t i = 0; i < n; ++i)
            single = datCrc16Update(single, bytes[i]);
        EXPECT_EQ(kfcompCrc16Block(0x1234, bytes.data(), n), single) << n;
    }
}

}  // namespace
