// The cluster's service jobs against the simulated vehicle: distance, time
// inspection date, km offset and service-interval type, with the cluster's
// description found through the SGET list of the fixture series X10.
#include "conversion/units/servicedata.h"

#include <gtest/gtest.h>

#include "coding/base/cem.h"
#include "coding/base/coapieba.h"
#include "coding/coapi/coapi.h"
#include "conversion/core/conv_test_util.h"
#include "runtime/simtest.h"

namespace {

// The cluster: date and offset kept as identity values, written by store.
const char kKmbSia[] =
    "variant KMBSIA\n"
    "value ZI_MONAT = 5\nvalue ZI_JAHR = 9\nvalue KMOFF = 4\n"
    "job zeitinspektionsdatum_lesen\n  text JOB_STATUS = OKAY\n"
    "  int ZEITINSPEKTION_MONAT = ${ZI_MONAT}\n  int ZEITINSPEKTION_JAHR = ${ZI_JAHR}\n"
    "job zeitinspektionsdatum_schreiben\n  text JOB_STATUS = OKAY\n"
    "  store ZI_MONAT = $1\n  store ZI_JAHR = $2\n"
    "job gwsz_offset_lesen\n  text JOB_STATUS = OKAY\n  long GWSZ_OFFSET_WERT = ${KMOFF}\n"
    "job gwsz_offset_schreiben\n  text JOB_STATUS = OKAY\n  store KMOFF = $0\n"
    "job sia_lesen\n  text JOB_STATUS = OKAY\n  long GESAMTWEGSTRECKE_WERT = 1234\n";

// The cluster coding description with a 24-byte block whose bytes 21-22 are AB CD.
const char kKmbCs[] =
    "job c_s_lesen\n  text JOB_STATUS = OKAY\n"
    "  binary CODIER_DATEN = 01 02 00 00 00 00 00 00 00 00 00 00 FF 00 00 01 00 15 00 00 00 AB CD 03\n"
    "job c_s_auftrag\n  text JOB_STATUS = OKAY\n";

// Runs the cluster's service functions against a simulated vehicle whose control units are small
// text scripts. SetUp installs the series data, the coding interface, the vehicle key and two
// scripts, one for the cluster and one for its coding block. Write jobs of the cluster script
// store their values, so a later read job returns what was written. The tests then swap scripts to
// provoke failures and judge each call by its return value, the conversion trace and the log of
// jobs that reached the vehicle.
class ServiceDataTest : public convtest::CodingConvTest {
  protected:
    // A failed ASSERT leaves SetUp at once, and the test framework then skips the test body, so no
    // test runs on a half-built vehicle.
    void SetUp() override {
        ASSERT_TRUE(cdhtest::InstallSeries(env_, tool_.car()));
        for (const char* script : {"kmbcabd", "lmcabd"})
            testutil::WriteFile(env_ / ("sgdat/" + std::string(script) + ".ips"),
                                "#include \"x10cabd.inc\"\n");
        testutil::WriteFile(env_ / "cfgdat/edierror.ger", "[MORVANEFEHLER]\n");
        CEMSetLogging(0);
        ASSERT_EQ(coapiInit(2, nullptr), 0);
        ASSERT_EQ(coapiSetBaureihe("X10"), 0);
        // X10 as the cluster-lookup series whose SGET list names the cluster KMBSIA.
        seriesSetTable({{convtest::kX10, "X10", 36, BrRolle::kLsz, true, 0, KmbVinLayout::kSechsBit, true}});
        ASSERT_TRUE(
            cdhtest::CompileInto(env_, "data/x10sget.dat",
                                 std::string(cdhtest::kSgetHead) +
                                     "record SGAUSWAHL_SGBD \"S\\x64\\x00\" \"KMB\" \"C05\" \"KMBCABD\" "
                                     "\"KMBSIA\" \"KMB\"\n"));
        CEMResetErrorList(0);
        convState().brCode = convtest::kX10;
        convState().isFa = 0;
        const cdhtest::KeyParts key = cdhtest::VehicleKey();
        genState().gm = key.gm;
        genState().sa = key.sa;
        genState().vn = key.vn;
        car().Describe("kmbsia.prg", kKmbSia);
        car().Describe("kmb_cs.prg", kKmbCs);
        // The action library has the runtime started when a step runs.
        ASSERT_NE(coapiMorvaneApiInit(), 0);
        // Cleared last, so that searches in the call log see only jobs started by the test itself
        // and none from the start-up above.
        car().ClearCallLog();
    }
    testutil::SimVehicle& car() { return tool_.car(); }
};

TEST_F(ServiceDataTest, TimeInspectionDateWrittenAndReadBack) {
    std::string datum;
    EXPECT_EQ(readZiDatum(11, &datum), 3046);
    // Month 5 and year 9 of the script, each padded to two digits with the month first.
    EXPECT_EQ(datum, "0509");
    // Written with ';' whatever the separator, read back as written.
    EXPECT_EQ(writeZiDatum(11, "07.11"), 3046);
    EXPECT_NE(car().CallLog().find("\"zeitinspektionsdatum_schreiben\", \"07;11\""), std::string::npos);
    EXPECT_NE(Trace().find("write ZI-Datum: 07 11"), std::string::npos);
    EXPECT_EQ(readZiDatum(11, &datum), 3046);
    EXPECT_EQ(datum, "0711");
    // Puts the starting date back and shows that a text already holding ';' is accepted as well.
    EXPECT_EQ(writeZiDatum(11, "05;09"), 3046);
    // A cluster that keeps month 6: the read-back differs.
    car().ReplaceEcu("kmbsia.prg",
                     "variant KMBSIA\njob zeitinspektionsdatum_schreiben\n  text JOB_STATUS = OKAY\n"
                     "job zeitinspektionsdatum_lesen\n  text JOB_STATUS = OKAY\n"
                     "  int ZEITINSPEKTION_MONAT = 6\n  int ZEITINSPEKTION_JAHR = 9\n");
    EXPECT_EQ(writeZiDatum(11, "05;09"), 3047);
    // Month 6 comes back where 05 was written.
    EXPECT_NE(Trace().find("zurueckgelesen: 06;09"), std::string::npos);
    // The code of the comparison step appears next to the value read back, which places the
    // failure after both jobs had ended with OKAY.
    EXPECT_NE(Trace().find("ecu_wrda-Retwert-10"), std::string::npos);
    // Not five characters: no job at all.
    car().ClearCallLog();
    // Lengths 3, 6 and 0 against the required five; the length alone decides, before anything is
    // sent.
    for (const char* falsch : {"5;9", "05;091", ""})
        EXPECT_EQ(writeZiDatum(11, falsch), 3047) << falsch;
    // The name is the common start of the read and the write job, so one search rules out both. It
    // needs the cleared log, because the calls further up did run them.
    EXPECT_EQ(car().CallLog().find("zeitinspektionsdatum"), std::string::npos);
}

// The first half lets the script store the offset, so 4 becomes 3 and the read-back agrees. The
// second half fixes the read job and varies only the write job, which separates a failed write
// from a write that is not confirmed.
TEST_F(ServiceDataTest, KmOffsetWriteChecksTheReadBack) {
    uint8_t offset = 0;
    EXPECT_EQ(sgbdReadKmOffset(&offset), 2000);
    EXPECT_EQ(offset, 4);
    EXPECT_EQ(sgbdWriteKmOffset(3), 2000);
    EXPECT_EQ(sgbdReadKmOffset(&offset), 2000);
    EXPECT_EQ(offset, 3);
    // Runtime error 95 is one of those that mean an unknown job and gives 2055, while error 20
    // gives 2001. Both carry step code 3, a refused status carries 4, and a differing read-back
    // carries 8.
    struct Case {
        const char* was;
        const char* schreiben;  // the write job's lines
        RetEvent event;
        const char* code;
    } cases[] = {
        {"reads back 4", "  text JOB_STATUS = OKAY\n", 2001, "sgbdWriteKmOffset-8"},
        {"job unknown to the runtime", "  error 95 \"job not found\"\n", 2055, "sgbdWriteKmOffset-3"},
        {"another runtime error", "  error 20 \"no answer\"\n", 2001, "sgbdWriteKmOffset-3"},
        {"refused", "  text JOB_STATUS = ERROR\n", 2001, "sgbdWriteKmOffset-4"},
    };
    for (const Case& c : cases) {
        // The read job reports 0x104, which is 260. Only the low byte counts, so the offset reads
        // as 4 and can never equal the 3 written below; that is what the first case relies on.
        car().ReplaceEcu("kmbsia.prg", std::string("variant KMBSIA\njob gwsz_offset_schreiben\n") +
                                           c.schreiben +
                                           "job gwsz_offset_lesen\n  text JOB_STATUS = OKAY\n"
                                           "  long GWSZ_OFFSET_WERT = 0x104\n");
        EXPECT_EQ(sgbdWriteKmOffset(3), c.event) << c.was;
        EXPECT_NE(Trace().find(c.code), std::string::npos) << c.was;
    }
}

// Writing the type reads the block, changes two bytes and sends the whole block back.
TEST_F(ServiceDataTest, ServiceIntervalTypeInTheCodingBlock) {
    std::string art;
    EXPECT_EQ(sgbdReadSiaArt(&art), 3042);
    EXPECT_EQ(art, "ABCD");
    EXPECT_EQ(sgbdWriteSiaArt("1234"), 3042);
    // Counted from zero, bytes 21 and 22 change from AB CD to 12 34. The other 22 bytes, including
    // the final 03, must go back exactly as they were read.
    EXPECT_NE(car().CallLog().find("\"c_s_auftrag\", <01 02 00 00 00 00 00 00 00 00 00 00 FF 00 00 01 00 15 "
                                   "00 00 00 12 34 03>"),
              std::string::npos);
    // Anything but four hexadecimal digits: no job.
    car().ClearCallLog();
    // One wrong digit, a short text, a long text and an empty one.
    for (const char* falsch : {"12G4", "zz", "12345", ""})
        EXPECT_EQ(sgbdWriteSiaArt(falsch), 2055) << falsch;
    EXPECT_EQ(car().CallLog().find("c_s_auftrag"), std::string::npos);
    // A block that ends before byte 22 holds no type.
    car().Describe(
        "kmb_cs.prg",
        "job c_s_lesen\n  text JOB_STATUS = OKAY\n  binary CODIER_DATEN = 0102000000000000000000\n");
    // The script's block now has 11 bytes, fewer than the 23 needed to reach byte 22. The marker
    // text shows that a failed read leaves the caller's string alone.
    art = "stale";
    EXPECT_EQ(sgbdReadSiaArt(&art), 2001);
    EXPECT_EQ(art, "stale");
    EXPECT_NE(Trace().find("sgbdReadSiaArt-4"), std::string::npos);
}

TEST_F(ServiceDataTest, DistanceTextsAndTheirFailures) {
    std::string km, mi;
    EXPECT_EQ(siaLesen("KMBSIA", &km, &mi), 0);
    // 1234 times 100 is 123400, and 1234 times 62 is 76508, padded to six digits as 076508.
    EXPECT_EQ(km, "KMW123400");
    EXPECT_EQ(mi, "MIW076508");
    // The cases follow the order of the checks: a runtime error leaves no job status, then a
    // status other than OKAY, then OKAY without the distance, then a full answer.
    struct Case {
        const char* job;
        int code;
    } cases[] = {
        {"job read_sia_data\n  error 20 \"no answer\"\n", -2},
        {"job read_sia_data\n  text JOB_STATUS = BUSY\n", -3},
        {"job read_sia_data\n  text JOB_STATUS = OKAY\n", -4},
        {"job read_sia_data\n  text JOB_STATUS = OKAY\n  long TOTAL_DISTANCE_WERT = 7\n", 0},
    };
    for (const Case& c : cases) {
        car().Describe("bc1sia.prg", c.job);
        // Both texts start as "-" in each round, so a failure that wrote to either of them would
        // show.
        km = mi = "-";
        EXPECT_EQ(readSiaData("BC1SIA", &km, &mi), c.code) << c.job;
        // With a distance of 7 the products are 700 and 434, filled with zeros to six digits.
        EXPECT_EQ(km, c.code ? "-" : "KMW000700") << c.job;
        EXPECT_EQ(mi, c.code ? "-" : "MIW000434") << c.job;
    }
}

TEST_F(ServiceDataTest, WithoutAClusterDescriptionNoJobRuns) {
    // The same series row without its last three fields, which take their defaults. The cluster's
    // description is then no longer found, although the simulated cluster is still present.
    seriesSetTable({{convtest::kX10, "X10", 36, BrRolle::kLsz, true}});
    std::string datum;
    uint8_t offset = 0;
    EXPECT_EQ(readZiDatum(11, &datum), 3047);
    EXPECT_EQ(writeZiDatum(11, "05;09"), 3047);
    // Without a description the offset calls give the general failure 2001, not the 2055 kept for
    // a description or job the runtime does not know.
    EXPECT_EQ(sgbdReadKmOffset(&offset), 2001);
    EXPECT_EQ(sgbdWriteKmOffset(3), 2001);
    for (const char* job : {"zeitinspektionsdatum", "gwsz_offset"})
        EXPECT_EQ(car().CallLog().find(job), std::string::npos) << job;
}

TEST_F(ServiceDataTest, InterfaceType) {
    // Error 160 lies within 150 to 170 and is returned as it is; error 20 lies outside and becomes
    // 2000, the same result as for an unknown type.
    struct Case {
        const char* tmode;
        int rc, flag;
    } cases[] = {
        {"job LESE_INTERFACE_TYP\n  text TYP = Tamsel\n", 0, 0},
        {"job LESE_INTERFACE_TYP\n  text TYP = Quarr\n", 0, 1},
        {"job LESE_INTERFACE_TYP\n  text TYP = Pelvex\n", 0, 1},
        {"job LESE_INTERFACE_TYP\n  text TYP = Other\n", 2000, -1},
        {"job LESE_INTERFACE_TYP\n  error 160 \"interface\"\n", 160, -1},
        {"job LESE_INTERFACE_TYP\n  error 20 \"no answer\"\n", 2000, -1},
    };
    for (const Case& c : cases) {
        car().Describe("tmode.prg", c.tmode);
        // Starts at -1, a value the function does not produce, so the failing cases also prove
        // that the flag stays untouched.
        int flag = -1;
        EXPECT_EQ(leseInterfaceTyp(&flag), c.rc) << c.tmode;
        EXPECT_EQ(flag, c.flag) << c.tmode;
    }
}

}  // namespace
