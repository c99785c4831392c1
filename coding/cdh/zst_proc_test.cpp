/*
 * Runs zstGetAswFromZcs on a compiled data/x10zst.dat and checks the return code, the ASW bits it
 * leaves and what zstZcsFound says afterwards. Each test starts from the vehicle that SetUpVehicle
 * prepares; ConvertZcs may then replace the current key and WriteZst the file, both before the
 * read they are meant for. The key and the ASW array are state shared with the code under test, so
 * bits planted before a read show whether it cleared them. Failing reads are also matched against
 * the function and step of their report.
 */
#include "coding/cdh/zst_proc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/zcs_proc.h"
#include "coding/cdh/cdh_test_util.h"
#include "coding/cdh/sw_array.h"

namespace {

// The header of the fixture's ZST file.
const char kHeader[] =
    "short\n"
    "type 0 DATEINAME S NAME\ntype 1 BEREICH S NAME\ntype 2 INDEX S TEXT\ntype 3 DATUM_UHRZEIT S TEXT\n"
    "type 4 GRUNDVERCODUNG AAAB(W) GMS,SAS,VNS,FB,AUFTRAG\n"
    "type 5 AENDERUNG SBSAAAB(W) SALA,VN,DATUM,GMS,SAS,VNS,FB,AUFTRAG_WERKSFREIGB\n"
    "type 6 ERGAENZUNG SBSAAAB(W) WORT,VN,DATUM,GMS,SAS,VNS,FB,AUFTRAG_WERKSFREIGB\n"
    "type 7 TEILENUMMER SAAAB(W) NUMMER,GMS,SAS,VNS,FB,AUFTRAG_WERKSFREIGB\n"
    "type 8 HISTORIE SBSAAAB(W) WORT,VN,DATUM,GMS,SAS,VNS,FB,AUFTRAG\n"
    "type 9 CHECKSUMME B CHECKSUMME\n"
    "type 10 MONTAGEAUFTRAG SAAAB(W) SALA,GMS,SAS,VNS,FB,AUFTRAG\n";

// GMS, SAS and VNS as 4, 8 and 5 zero bytes. The tests use it where a record has to match whatever
// the key is, so that its FB byte and ASW list alone decide the outcome.
const char kZero[] = "x\"00000000\" x\"0000000000000000\" x\"0000000000\"";

class ZstProcTest : public cdhtest::CdhTest {
  protected:
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs on a
    // half-built vehicle.
    void SetUp() override { ASSERT_TRUE(cdhtest::SetUpVehicle(env_)); }
    // The ASW bits set among the indexes.
    static std::vector<int> SetBits(std::vector<int> indexes) {
        // The result keeps the order of the argument, so an expected list has to name its bits in
        // that same order.
        std::vector<int> set;
        for (int asw : indexes) {
            // Starts at 0 for each index because the result of the check is not looked at: a call
            // that leaves it alone counts as not set.
            int on = 0;
            CheckAswInArray(uint16_t(asw), &on);
            if (on) set.push_back(asw);
        }
        return set;
    }
    // Replaces the ZST file by the header (or another one) and the records.
    void WriteZst(const std::string& records, const std::string& header = kHeader) {
        ASSERT_TRUE(cdhtest::CompileInto(env_, "data/x10zst.dat", header + records));
    }
};

TEST_F(ZstProcTest, TheFixtureKeyIsKnownToTheFileAsAWhole) {
    PutAswToArray(4000);  // cleared by the read
    EXPECT_EQ(zstGetAswFromZcs(), 0);
    // 100 all-zero entry; 200 SA nibble 4 against the key's 5; 301 and 302.
    // 400 (nibble 4 against 3), 401 (another GM) and 500 (FB "0") are not set.
    EXPECT_EQ(SetBits({100, 200, 301, 302, 400, 401, 500, 4000}), (std::vector<int>{100, 200, 301, 302}));
    EXPECT_EQ(zstZcsFound(), 1);
}

TEST_F(ZstProcTest, AnSaBitNoEntryCoversLeavesTheKeyUnknown) {
    // The third SA nibble is 1 where the vehicle's key has 0. The read itself still succeeds; only
    // the verdict on the key changes.
    ASSERT_EQ(ConvertZcs(cdhtest::kVehicleGm, "3510000000000000", cdhtest::kVehicleVn), 0);
    EXPECT_EQ(zstGetAswFromZcs(), 0);
    EXPECT_EQ(zstZcsFound(), 0);
    // Only the all-zero entry matches a key of another GM; it covers nothing.
    ASSERT_EQ(ConvertZcs("12345678", "0000000000000000", cdhtest::kVehicleVn), 0);
    EXPECT_EQ(zstGetAswFromZcs(), 0);
    EXPECT_EQ(SetBits({100, 200, 301, 302}), std::vector<int>{100});
    // An all-zero SA has no bit left to cover, so the key counts as known although one entry alone
    // matched.
    EXPECT_EQ(zstZcsFound(), 1);
}

TEST_F(ZstProcTest, GmFieldsCompareAsNumbersWithZeroMatchingAny) {
    struct Case {
        const char* gm;
        bool matches;
    } cases[] = {
        {"5A301251", true},  {"5A301249", true},   // the last value any; 5 AND 4 is 4
        {"5A301231", false},                       // 3 AND 4 is not 4
        {"5A302151", false}, {"5A310051", false},  // the pairs compare as numbers
        {"5B301251", false},
    };
    WriteZst(
        "record DATEINAME \"X10ZST.DAT\"\n"
        "record GRUNDVERCODUNG x\"5A301240\" x\"0000000000000000\" x\"0000000000\" 0x31 (7)\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gm);
        ASSERT_EQ(ConvertZcs(c.gm, cdhtest::kVehicleSa, cdhtest::kVehicleVn), 0);
        EXPECT_EQ(zstGetAswFromZcs(), 0);
        EXPECT_EQ(SetBits({7}).size(), c.matches ? 1u : 0u);
    }
}

TEST_F(ZstProcTest, AFileWithoutAswEntriesLeavesTheArrayEmpty) {
    // Bit 5 is planted here and also named by the record, whose FB is 0x30. An empty result
    // therefore proves two things: the read cleared the array, and the record did not set the bit
    // again.
    PutAswToArray(5);
    WriteZst(std::string("record DATEINAME \"X10ZST.DAT\"\nrecord BEREICH \"X10\"\nrecord GRUNDVERCODUNG ") +
             kZero + " 0x30 (5)\n");
    EXPECT_EQ(zstGetAswFromZcs(), 0);
    EXPECT_TRUE(SetBits({5}).empty());
}

TEST_F(ZstProcTest, FailuresAndWhatTheyLeave) {
    const std::string name = "record DATEINAME \"X10ZST.DAT\"\n";
    // Matches every key and sets ASW 100. It stands before the faulty record in the cases, so the
    // bit shows what was done before the failure.
    const std::string first = std::string("record GRUNDVERCODUNG ") + kZero + " 0x31 (100)\n";
    std::string many = "(1";
    for (int i = 2; i <= 21; ++i)
        many += ", " + std::to_string(i);
    many += ")";
    struct Case {
        const char* what;
        std::string header, records;
        int rc;
        const char* function;  // of the level-0 report, null for none
        int code, step;
    } cases[] = {
        {"21 ASW words", kHeader, name + first + "record GRUNDVERCODUNG " + kZero + " 0x31 " + many + "\n",
         43, "ZSTGrundvercodung", 4443, 1},
        {"GMS of 3 bytes", kHeader,
         name + first + "record GRUNDVERCODUNG x\"5A3000\" x\"0000000000000000\" x\"0000000000\" 0x31 (1)\n",
         64, "ZSTGrundvercodung", 4464, 3},
        {"ASW beyond the array", kHeader, name + first + "record GRUNDVERCODUNG " + kZero + " 0x31 (4080)\n",
         52, "GetZstFile", 4452, 4},
        {"wrong file name", kHeader, "record DATEINAME \"X11ZST.DAT\"\n" + first, 46, "GetZstFile", 4446, 2},
        {"ids out of place", "short\ntype 0 DATEINAME S NAME\ntype 1 INDEX S TEXT\n", name, 50, "GetZstFile",
         4450, 1},
        {"a damaged record", kHeader, name + first + "bytes 03 01 00 41 42 43 00\n", 34, "GetZstFile", 4434,
         5},
        // A record whose FB cannot be read: reported at level 100 only.
        {"FB missing", kHeader,
         name + first + "raw 4 04 00 00 00 00 08 00 00 00 00 00 00 00 00 05 00 00 00 00 00\n", 72, nullptr, 0,
         0},
    };
    // The returned code is the reported one minus 4400, as 4443 gives 43. A null function skips
    // the report check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteZst(c.records, c.header);
        EXPECT_EQ(zstGetAswFromZcs(), c.rc);
        if (c.function) {
            EXPECT_TRUE(Reported(c.code, "ZST_PROC", c.function, c.step));
        }
        // The bits set before the failure stay.
        if (c.rc != 46 && c.rc != 50) {
            EXPECT_EQ(SetBits({100}), std::vector<int>{100});
        }
    }
    // Covers the case without a report check: its 4472 must not reach the error log.
    EXPECT_EQ(env_.ErrorLog().find("  4472 "), std::string::npos);
    std::remove((env_ / "data/x10zst.dat").c_str());
    EXPECT_EQ(zstGetAswFromZcs(), 32);
}

}  // namespace
