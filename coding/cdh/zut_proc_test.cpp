/*
 * Runs zutConvertZcs on the fixture's conversion table and on small files written by the tests,
 * and checks how the current key is converted or kept. A test sets the key, writes the file if it
 * needs its own, converts, and then compares the code, zutGetZcsChanged and the key text. The key
 * is process-wide state and outlives a conversion, so a loop over successful conversions has to
 * set it again each time. Failures are also checked by the function and step of their report.
 */
#include "coding/cdh/zut_proc.h"

#include <gtest/gtest.h>

#include <string>

#include "coding/base/zcs_proc.h"
#include "coding/cdh/cdh_test_util.h"

namespace {

// The types are numbered in the order the module expects; a different id would end the conversion
// with 50 before any record is handled. The DATEINAME record belongs to the header, so the files
// built by WriteZut pass the name check.
const char kHeader[] =
    "short\n"
    "type 0 DATEINAME S NAME\ntype 1 BAUREIHE S BR_NR\ntype 2 SG S SGNAME\ntype 3 NO_CODIERINDEX B LEER\n"
    "type 4 NO_HARDWARENR B LEER\ntype 5 NO_SOFTWARENR B LEER\ntype 6 NO_VERSIONSNR B LEER\n"
    "type 7 ID_CODIERINDEX (B) CDNR\ntype 8 ID_HARDWARENR (B) HWNR\ntype 9 ID_SOFTWARENR (B) SWNR\n"
    "type 10 ID_VERSIONSNR (B) VNNR\ntype 11 MASKE SAA GM,SA,VN\n"
    "type 12 UMRECHNUNG SAASAA GMALT,SAALT,VNALT,GMNEU,SANEU,VNNEU\n"
    "record DATEINAME \"X10ZUT.DAT\"\n";

// GM, SA and VN in the form of KeyText: the expected key wherever a conversion must leave the
// vehicle as it was.
const char kVehicle[] = "5A300001 3500000000000000 0000000000";

class ZutProcTest : public cdhtest::CdhTest {
  protected:
    void SetUp() override { ASSERT_TRUE(cdhtest::SetUpVehicle(env_)); }
    void WriteZut(const std::string& records) {
        ASSERT_TRUE(cdhtest::CompileInto(env_, "data/x10zut.dat", kHeader + records));
    }
};

TEST_F(ZutProcTest, TheFixtureTable) {
    struct Case {
        const char* gm;
        const char* ecu;
        uint16_t kind, value1, value2;
        int rc, changed;
        const char* key;  // afterwards
    } cases[] = {
        {cdhtest::kVehicleGm, "KMB", 1, 5, 0, 0, 1, "5A300001 3700000000000000 0000000000"},
        {cdhtest::kVehicleGm, "KMB", 1, 7, 0, 107, 0, kVehicle},
        {cdhtest::kVehicleGm, "KMB", 1, 0x105, 0, 107, 0, kVehicle},  // above 255: no coding index
        {cdhtest::kVehicleGm, "KMB", 2, 0x20, 0x30, 0, 1, "5A300001 3900000000000000 0000000000"},
        {cdhtest::kVehicleGm, "KMB", 2, 0x120, 0x30, 107, 0, kVehicle},
        {cdhtest::kVehicleGm, "KMB", 2, 0x20, 0x31, 107, 0, kVehicle},
        {cdhtest::kVehicleGm, "KMB", 3, 5, 0, 107, 0, kVehicle},
        {cdhtest::kVehicleGm, "KM", 1, 0, 0, 0, 1, "5A300001 3500000000000000 1000000000"},
        {cdhtest::kVehicleGm, "KM", 2, 0, 0, 0, 0, kVehicle},  // converts to the same key
        {"Z1111111", "KM", 1, 9, 0, 0, 1, "Z1111111 3500000000000000 1000000000"},  // ???????? matches
        {cdhtest::kVehicleGm, "LM", 1, 0, 0, 109, 0, kVehicle},
        {cdhtest::kVehicleGm, "ABS", 1, 0, 0, 107, 0, kVehicle},
        // The identification of KMB holds, its masks do not: the block ends without mask.
        {"Z1111111", "KMB", 1, 3, 0, 34, 0, "Z1111111 3500000000000000 0000000000"},
    };
    // In the first row the SA nibble 5 becomes 7 under the mask 0F, so 35 turns into 37. The
    // hardware and software rows need both values to hit: 0x20 with 0x30 converts, 0x20 with 0x31
    // gives 107.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ecu) + " " + std::to_string(c.kind) + " " + std::to_string(c.value1));
        // Undoes the conversion of the previous row, which would otherwise be the starting key of
        // this one.
        ASSERT_EQ(ConvertZcs(c.gm, cdhtest::kVehicleSa, cdhtest::kVehicleVn), 0);
        EXPECT_EQ(zutConvertZcs(c.ecu, c.kind, c.value1, c.value2), c.rc);
        EXPECT_EQ(zutGetZcsChanged(), c.changed);
        EXPECT_EQ(cdhtest::KeyText(), c.key);
    }
    // The reports of the whole table are still there after the loop. Step 7 belongs to the LM row,
    // where a mask matches but no conversion line does; the 34 belongs to the last KMB row, whose
    // missing mask is noticed at the next SG record.
    EXPECT_TRUE(Reported(4509, "ZUT_PROC", "GetZutFile", 7, "Umrechnungszeile nicht gefunden"));
    EXPECT_TRUE(Reported(4507, "ZUT_PROC", "GetZutFile", 4));
    EXPECT_TRUE(Reported(4434, "ZUT_PROC", "ZUTSg", 3, "Maskenzeile nicht gefunden"));
}

TEST_F(ZutProcTest, ASeriesBlockConvertsTheConvertedKeyAgain) {
    WriteZut(
        "record BAUREIHE \"X10\"\n"
        "record MASKE \"5A??????\" x\"0F00000000000000\" x\"0000000000\"\n"
        "record UMRECHNUNG \"5A??????\" x\"0500000000000000\" x\"0000000000\" \"5B??????\" "
        "x\"0600000000000000\" x\"0000000000\"\n"
        "record MASKE \"5B??????\" x\"0F00000000000000\" x\"0000000000\"\n"
        "record UMRECHNUNG \"5B??????\" x\"0600000000000000\" x\"0000000000\" \"5C??????\" "
        "x\"0800000000000000\" x\"0000000000\"\n"
        "record SG \"KMB\"\nrecord NO_CODIERINDEX 0\n"
        "record MASKE \"????????\" x\"0000000000000000\" x\"0000000000\"\n"
        "record UMRECHNUNG \"????????\" x\"0000000000000000\" x\"0000000000\" \"????????\" "
        "x\"0000000000000000\" x\"0000000000\"\n");
    // The first mask turns 5A with SA 35 into 5B with 36; the second fits only this new key and
    // turns it into 5C with 38. The KMB block changes nothing, but it supplies the identification
    // and mask without which the end of the file would give 107.
    EXPECT_EQ(zutConvertZcs("KMB", 1, 1, 0), 0);
    EXPECT_EQ(zutGetZcsChanged(), 1);
    EXPECT_EQ(cdhtest::KeyText(), "5C300001 3800000000000000 0000000000");
}

TEST_F(ZutProcTest, RecordsOutOfOrderOrOfTheWrongSize) {
    const std::string mask = "record MASKE \"????????\" x\"0000000000000000\" x\"0000000000\"\n";
    // Each case breaks one rule. The short fields of the UMRECHNUNG case do not matter, because
    // the order is checked before any field is read: after an identification only another one or a
    // MASKE may follow.
    struct Case {
        const char* what;
        std::string records;
        int rc;
        const char* function;
        int code, step;
    } cases[] = {
        {"SG right after BAUREIHE", "record BAUREIHE \"X10\"\nrecord SG \"KMB\"\n", 34, "ZUTSg", 4434, 1},
        {"MASKE first", mask, 34, "ZUTMaske", 4434, 1},
        {"a damaged record", "bytes 03 01 00 41 42 43 00\n", 34, "GetZutFile", 4434, 5},
        {"UMRECHNUNG after an identification",
         "record SG \"KMB\"\nrecord NO_CODIERINDEX 0\nrecord UMRECHNUNG \"????????\" x\"00\" x\"00\" "
         "\"????????\" "
         "x\"00\" x\"00\"\n",
         34, "ZUTUmrechnung", 4434, 1},
        {"a GM pattern of 3 characters",
         "record SG \"KMB\"\nrecord NO_CODIERINDEX 0\nrecord MASKE \"5A?\" x\"0000000000000000\" "
         "x\"0000000000\"\n",
         64, "ZUTMaske", 4464, 3},
        {"a GM pattern of 9 characters",
         "record SG \"KMB\"\nrecord NO_CODIERINDEX 0\nrecord MASKE \"5A???????\" x\"0000000000000000\" "
         "x\"0000000000\"\n",
         64, "ZUTMaske", 4464, 3},
        {"an SA mask of 7 bytes",
         "record SG \"KMB\"\nrecord NO_CODIERINDEX 0\nrecord MASKE \"????????\" x\"00000000000000\" "
         "x\"0000000000\"\n",
         64, "ZUTMaske", 4464, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteZut(c.records);
        EXPECT_EQ(zutConvertZcs("KMB", 1, 1, 0), c.rc);
        EXPECT_TRUE(Reported(c.code, "ZUT_PROC", c.function, c.step));
        // The key needs no resetting in this loop: it is written after the last record has been
        // handled, and none of these cases gets that far.
        EXPECT_EQ(cdhtest::KeyText(), kVehicle);
        EXPECT_EQ(zutGetZcsChanged(), 0);
    }
}

TEST_F(ZutProcTest, TheTraceShowsTheBlocksRead) {
    FILE* trace = std::tmpfile();
    zutSetTrace(trace);
    EXPECT_EQ(zutConvertZcs("KMB", 1, 5, 0), 0);
    // Goes back to the start of what was written; a stream open for both also needs such a
    // repositioning between writing and reading.
    std::rewind(trace);
    char buf[2048] = {};
    // One byte less than the buffer leaves room for a terminator; the string is built from the
    // count read.
    const size_t n = std::fread(buf, 1, sizeof buf - 1, trace);
    // The test owns the stream and may close it, since the conversion has already let go of it.
    std::fclose(trace);
    const std::string text(buf, n);
    // A temporary file is opened in binary mode, so the line ends compare as written.
    EXPECT_NE(text.find("BR      X10\n"), std::string::npos);
    EXPECT_NE(text.find("\nSG      KMB\n"), std::string::npos);
    EXPECT_NE(text.find("M 5A?????? 0F00000000000000 0000000000\n"), std::string::npos);
    EXPECT_NE(text.find("U 5A?????? 0500000000000000 0000000000 => 5A?????? 0700000000000000 0000000000\n"),
              std::string::npos);
}

}  // namespace
