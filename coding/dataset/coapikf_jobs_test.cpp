// Tests of data-set programming's ECU jobs around a replacement on the fixture
// series with its data-set part over a simulated vehicle.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "coding/base/coapieba.h"
#include "coding/base/dlowrt.h"
#include "coding/base/kfdirs.h"
#include "coding/dataset/kfseries_test_util.h"
#include "coding/script/lfcdhdia.h"
#include "faultinject/faultsweep.h"
#include "faultinject/readfault.h"
#include "runtime/api.h"

namespace {

using kfseries::KfSeriesTest;

// The error entries reported under function (those of the jobs it ran aside).
size_t EntriesOf(const std::string& function) {
    // An entry reads code, module, function, step, as in "1100 COAPIKF coapiKfGetEwsSchnittstelle
    // 1", so the blanks on both sides of the name match the whole function field. Without them, a
    // function whose name begins with another's would be counted for it too. The comparison adds 0
    // or 1 per line.
    size_t n = 0;
    for (const std::string& line : dstest::ErrorLines())
        n += line.find(" " + function + " ") != std::string::npos;
    return n;
}

// ---------------------------------------------------------------- immobiliser

// The series with the immobiliser EWSSYN answering its jobs; the jobs named in
// failing answer JOB_STATUS ERROR.
class KfEwsTest : public KfSeriesTest {
  protected:
    // Replaces the whole immobiliser, so nothing of an earlier call's failing list or texts
    // remains and a test can call this repeatedly, once per case. The call log and error list are
    // emptied last, so later counts and Errors().back() refer to what the test does next.
    void Immobiliser(std::initializer_list<const char*> failing,
                     const std::string& fgnr = "WVLD0000000000089",
                     const std::string& result_text = "ABGLEICH OK") const {
        static const char* const kJobs[] = {"TEST_EGS_VORHANDEN_DS2",
                                            "TEST_EGS_VORHANDEN_K2",
                                            "EWS_HANDSCHALTER_HANDEINGABE_MODE",
                                            "EWS_SCHNITTSTELLE_ERMITTELN",
                                            "EWS2SS_ABGLEICH",
                                            "EWS3SS_ABGLEICH",
                                            "EWS_READ_FGNR"};
        std::string text = "variant EWSSYN\nvalue FGNR = " + fgnr + "\n";
        for (const char* job : kJobs) {
            bool fails = false;
            for (const char* f : failing)
                fails = fails || std::string(f) == job;
            // The result texts are the same for every job; the failing list changes nothing but
            // JOB_STATUS. A failing job therefore still delivers EWS_RESULT_TEXT, which the EWS3SS
            // error text depends on.
            text += std::string("job ") + job +
                    "\n  text EWS_SCHNITTSTELLE = CAS\n  text EWS_FGNR = ${FGNR}\n" +
                    "  text EWS_RESULT_TEXT = " + result_text +
                    "\n  text JOB_STATUS = " + (fails ? "ERROR" : "OKAY") + "\n";
        }
        car_.ReplaceEcu("ewssyn.prg", text);
        car_.ClearCallLog();
        CEMResetErrorList(0);
    }
    // The quotes belong to the pattern: the log prints names as quoted arguments, so a job whose
    // name merely contains the searched one is not counted.
    size_t Runs(const std::string& job) const { return testutil::CountOf(car_.CallLog(), "\"" + job + "\""); }
};

TEST_F(KfEwsTest, TheHandSwitchRunsOnlyWhenAGearboxAnswers) {
    struct Case {
        std::initializer_list<const char*> failing;
        int code;
        size_t k2_runs;
        size_t mode_runs;
    };
    // The expected runs follow the short-circuit in coapiKfCheckHandSchalterAutomatic. When the
    // DS2 test succeeds, K2 is not asked (0 runs) and the switch job runs. When DS2 fails, K2
    // decides. When both fail, the function returns 0 without the switch job. In the last row DS2
    // answers and the switch job itself fails with 1100.
    const Case cases[] = {
        {{}, 0, 0, 1},
        {{"TEST_EGS_VORHANDEN_DS2"}, 0, 1, 1},
        {{"TEST_EGS_VORHANDEN_DS2", "TEST_EGS_VORHANDEN_K2"}, 0, 1, 0},
        {{"EWS_HANDSCHALTER_HANDEINGABE_MODE"}, 1100, 0, 1},
    };
    for (const Case& c : cases) {
        Immobiliser(c.failing);
        EXPECT_EQ(coapiKfCheckHandSchalterAutomatic(), c.code) << c.failing.size();
        EXPECT_EQ(Runs("TEST_EGS_VORHANDEN_K2"), c.k2_runs) << c.failing.size();
        EXPECT_EQ(Runs("EWS_HANDSCHALTER_HANDEINGABE_MODE"), c.mode_runs) << c.failing.size();
        if (c.code) {
            EXPECT_EQ(Errors().back(), "1100 COAPIKF coapiKfCheckHandSchalterAutomatic 1");
        } else {
            // A failed presence test is an expected answer here, though its job may leave entries
            // of its own. So the check is that none stands under this function's name, not that
            // the list is empty.
            EXPECT_EQ(EntriesOf("coapiKfCheckHandSchalterAutomatic"), 0u);
        }
    }
    Immobiliser({"EWS_HANDSCHALTER_HANDEINGABE_MODE"});
    EXPECT_EQ(coapiKfCheckHandSchalterHandeingabe(), 1100);
    EXPECT_EQ(Errors().back(), "1100 COAPIKF coapiKfCheckHandSchalterHandeingabe 1");
    Immobiliser({});
    EXPECT_EQ(coapiKfCheckHandSchalterHandeingabe(), 0);
}

TEST_F(KfEwsTest, TheInterfaceOfTheImmobiliserIsRead) {
    Immobiliser({});
    std::string out = "x";
    EXPECT_EQ(coapiKfGetEwsSchnittstelle(&out), 0);
    EXPECT_EQ(out, "CAS");
    Immobiliser({"EWS_SCHNITTSTELLE_ERMITTELN"});
    EXPECT_EQ(coapiKfGetEwsSchnittstelle(&out), 1100);
    // The output is cleared before the job runs, so the "CAS" left by the first call must not
    // survive a failure.
    EXPECT_EQ(out, "");
    EXPECT_EQ(Errors().back(), "1100 COAPIKF coapiKfGetEwsSchnittstelle 1");
}

TEST_F(KfEwsTest, TheMatchingJobsSetTheirNamesAndReportTheirSteps) {
    Immobiliser({});
    EXPECT_EQ(coapiKfGetEws2SSAbgleich(""), 1003);
    EXPECT_EQ(Errors().back(), "1003 COAPIKF coapiKfGetEws2SSAbgleich 1");
    EXPECT_EQ(coapiKfGetEws2SSAbgleich("DMEKFSGBD"), 0);
    EXPECT_EQ(testutil::CountOf(car_.CallLog(), "\"EWS2SS_ABGLEICH\", \"DMEKFSGBD\""), 1u);

    EXPECT_EQ(coapiKfGetEws3SSAbgleich(nullptr, "A", "B"), 1003);
    EXPECT_EQ(Errors().back(), "1003 COAPIKF coapiKfGetEws3SSAbgleich 1");
    // The long name is valid here and has already been set as a script parameter (step 2) when the
    // empty first SGBD is refused at step 3. The step numbers therefore cover both argument checks
    // and parameter writes, and must stay in that order.
    EXPECT_EQ(coapiKfGetEws3SSAbgleich("Motor", "", "B"), 1003);
    EXPECT_EQ(Errors().back(), "1003 COAPIKF coapiKfGetEws3SSAbgleich 3");
    EXPECT_EQ(Runs("EWS3SS_ABGLEICH"), 0u);
    // An empty second name is set as the empty text and the job runs.
    ASSERT_EQ(coapiKfSetCabdPar("SGBD_NAME_2", "OLD"), 0);
    EXPECT_EQ(coapiKfGetEws3SSAbgleich("Motor", "DMEKFSGBD", nullptr), 0);
    // The "x" separates a parameter that was really read back as empty from a variable that was
    // never written. With "OLD" planted before the call, an empty result proves that the null
    // second name overwrote it.
    std::string value = "x";
    EXPECT_EQ(coapiKfGetCabdPar("SGBD_NAME_2", &value), 0);
    EXPECT_EQ(value, "");
    EXPECT_EQ(coapiKfGetCabdPar("SG_LONG_NAME", &value), 0);
    EXPECT_EQ(value, "Motor");
    EXPECT_EQ(testutil::CountOf(car_.CallLog(), "\"EWS3SS_ABGLEICH\", \"\""), 1u);

    Immobiliser({"EWS2SS_ABGLEICH", "EWS3SS_ABGLEICH"}, "X", "FALSCHER SCHLUESSEL");
    EXPECT_EQ(coapiKfGetEws2SSAbgleich("DMEKFSGBD"), 1100);
    EXPECT_EQ(Errors().back(), "1100 COAPIKF coapiKfGetEws2SSAbgleich 3");
    EXPECT_EQ(coapiKfGetEws3SSAbgleich("Motor", "DMEKFSGBD", "EGSKFSGBD"), 1100);
    EXPECT_EQ(Errors().back(), "1100 COAPIKF coapiKfGetEws3SSAbgleich 6");
    // Entries are indexed from 0, so count - 1 is the newest one. Its text is the job name, then
    // ": " and the EWS_RESULT_TEXT that PeekCabdPar fetches after the failure. That read must not
    // add an entry of its own, or the newest entry would no longer be step 6.
    EXPECT_EQ(dstest::FirstErrorText(CEMGetErrorCount() - 1), "EWS3SS_ABGLEICH: FALSCHER SCHLUESSEL");
}

TEST_F(KfEwsTest, AVehicleNumberOfAllFIsNotCoded) {
    struct Case {
        std::string fgnr;
        int coded;
    };
    // The first 28 characters are compared with 28 times F. 30 times F still matches, because the
    // rest is ignored, while 27 times F and a 0 differs in the last compared place. 17 times F is
    // shorter than the pattern, so the comparison is unequal and the number counts as coded.
    const Case cases[] = {
        {std::string(28, 'F'), 0},       {std::string(30, 'F'), 0}, {std::string(17, 'F'), 1},
        {std::string(27, 'F') + "0", 1}, {"WVLD0000000000089", 1},
    };
    for (const Case& c : cases) {
        Immobiliser({}, c.fgnr);
        // 7 is neither of the two possible answers, so a call that leaves the output untouched
        // fails the comparison. In the failure case below, the expected 0 comes from the reset
        // done before the job.
        int coded = 7;
        EXPECT_EQ(coapiKfGetEwsFgCheckCoded(&coded), 0) << c.fgnr;
        EXPECT_EQ(coded, c.coded) << c.fgnr;
    }
    Immobiliser({"EWS_READ_FGNR"});
    int coded = 7;
    EXPECT_EQ(coapiKfGetEwsFgCheckCoded(&coded), 1100);
    EXPECT_EQ(coded, 0);
    EXPECT_EQ(Errors().back(), "1100 COAPIKF coapiKfGetEwsFgCheckCoded 1");
}

TEST_F(KfSeriesTest, AdaptationValuesAreClearedThroughTheGlobalScript) {
    // No global names have been set yet in this test. Both are then empty, and the script name is
    // checked before the SGBD, which gives step 1 with the text "CABD" instead of step 2.
    EXPECT_EQ(coapiKfAdaptionswerteLoeschenD2(), 1003);
    ASSERT_FALSE(Errors().empty());
    EXPECT_EQ(Errors().back(), "1003 COAPIKF coapiKfAdaptionswerteLoeschenD2 1");
    EXPECT_EQ(dstest::FirstErrorText(CEMGetErrorCount() - 1), "CABD");
    ASSERT_EQ(coapiKfSetGlobalPabdSgbdEcuAddr("X10PABD", "DMEKFSGBD", ""), 0);
    CEMResetErrorList(0);
    car_.ClearCallLog();
    EXPECT_EQ(coapiKfAdaptionswerteLoeschenD2(), 0);
    EXPECT_EQ(testutil::CountOf(car_.CallLog(), "\"DMEKFSGBD\", \"ADAPTIONSWERTE_LOESCHEN\""), 1u);
    EXPECT_TRUE(Errors().empty());
}

// ---------------------------------------------------------------- calibration values

// The series with the global names set to X10PABD and the engine ECU, whose
// calibration value a test sets.
class KfCalibrationTest : public KfSeriesTest {
  protected:
    void SetUp() override {
        KfSeriesTest::SetUp();
        // Both calibration functions fetch these names before they run their script job. A fatal
        // assertion in SetUp keeps the test body from running, so a failure here does not show up
        // as misleading step 5 errors.
        ASSERT_EQ(coapiKfSetGlobalPabdSgbdEcuAddr("X10PABD", "DMEKFSGBD", ""), 0);
    }
    // Puts the engine ECU in again with extra value lines.
    void Engine(const std::string& values) const {
        // The description is read afresh from the series on every call, so extra values do not
        // pile up. Engine("") thus restores the plain ECU after a call that added a fault value.
        std::string text = testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/ecu/dmekfsgbd.prg");
        car_.ReplaceEcu("dmekfsgbd.prg", text + values);
        car_.ClearCallLog();
        CEMResetErrorList(0);
    }
    // The ECU answering value (split over its two texts).
    void Calibration(const std::string& value) const {
        // An odd length gives the second text the extra character: 1023 splits into 511 and 512.
        // An empty value gives two empty texts. The tests expect the script to hand back both
        // halves joined.
        const size_t half = value.size() / 2;
        Engine("value ABGLEICH_1 = " + value.substr(0, half) + "\nvalue ABGLEICH_2 = " + value.substr(half) +
               "\n");
    }
    static std::string File() { return (std::filesystem::current_path() / "KFCO0112.dat").string(); }
    static std::string Hex(const std::string& bytes) {
        std::string out;
        char pair[4];
        // The bytes are taken as unsigned char because a negative char would be widened with its
        // sign and printed as eight digits, of which the buffer holds three. Two digits and the
        // terminator fit.
        for (unsigned char c : bytes) {
            std::snprintf(pair, sizeof pair, "%02X", c);
            out += pair;
        }
        return out;
    }
    // Writes a calibration file of the given header and records, all of type.
    static void WriteFile(uint16_t type, uint32_t length, uint32_t chunk,
                          std::initializer_list<std::string> chunks) {
        // The type given applies to the header record; the chunk records are written with type 1
        // whatever it is. Length and chunk are written as given, without regard to the data that
        // follows, which lets a test build a header that contradicts its file.
        FILE* f = dlOpenWrtFile(File().c_str());
        std::string header = "00.01.00";
        // Both numbers are stored as four bytes, lowest first, matching PutLong and GetLong: 70
        // becomes 46 00 00 00. With the eight version characters the header is 16 bytes, the least
        // ReadCalibrationFile accepts.
        for (uint32_t v : {length, chunk})
            for (int i = 0; i < 4; ++i)
                header += char(v >> (8 * i));
        dlWrtRecord(f, 2, type, reinterpret_cast<const uint8_t*>(header.data()), uint16_t(header.size()));
        for (const std::string& c : chunks)
            dlWrtRecord(f, 2, 1, reinterpret_cast<const uint8_t*>(c.data()), uint16_t(c.size()));
        dlCloseWrtFile(f);
    }
};

TEST_F(KfCalibrationTest, CalibrationValuesSurviveTheExchange) {
    std::string v130;
    for (int i = 0; i < 130; ++i)
        v130 += char('A' + i % 26);
    const std::string v1023(1023, 'k');
    struct Case {
        std::string value;
        size_t records;
    };
    // The record count is the header plus one record per started 64 bytes. 130 is 64 + 64 + 2, so
    // 4 records; the empty value has the header alone; 1023, the longest allowed, is 15 full
    // chunks and one of 63, so 17. The alphabet in v130 does not repeat every 64 characters, so
    // swapped chunks would be noticed.
    const Case cases[] = {{v130, 4}, {"", 1}, {v1023, 17}};
    for (const Case& c : cases) {
        Calibration(c.value);
        ASSERT_EQ(coapikfDDeAbgleichwerteLesen("0112"), 0) << c.value.size();
        const std::vector<dstest::Record> records = dstest::Records(File());
        ASSERT_EQ(records.size(), c.records) << c.value.size();
        char header[40];
        // The header's length has its low byte first, then the high byte and two zero bytes,
        // followed by the chunk size 64 as 40 00 00 00. For 1023 the two numbers read FF030000 and
        // 40000000.
        std::snprintf(header, sizeof header, "%02X%02X000040000000", unsigned(c.value.size() & 0xFF),
                      unsigned(c.value.size() >> 8));
        EXPECT_EQ(records[0], (dstest::Record{1, Hex("00.01.00") + header}));
        std::string joined;
        for (size_t i = 1; i < records.size(); ++i) {
            // The hex text has two digits per byte, so a full chunk shows 128. The last record
            // holds the rest: for 130 characters it is record 3, with 2 * (130 - 64 * 2) = 4
            // digits.
            EXPECT_EQ(records[i].type, 1);
            EXPECT_EQ(records[i].hex.size(),
                      i + 1 < records.size() ? 128u : 2 * (c.value.size() - 64 * (i - 1)));
            joined += records[i].hex;
        }
        EXPECT_EQ(joined, Hex(c.value));
        // The ECU forgets its value; the write-back brings it from the file.
        Calibration("");
        EXPECT_EQ(coapikfDDeAbgleichwerteSchreiben("0112"), 0) << c.value.size();
        EXPECT_EQ(testutil::CountOf(car_.CallLog(), "\"ABGLEICHWERTE_SCHREIBEN\", \"" + c.value + "\""), 1u);
        EXPECT_FALSE(std::filesystem::exists(File()));
        EXPECT_TRUE(Errors().empty());
    }
}

TEST_F(KfCalibrationTest, ATooLongValueIsRefusedAndKeepsTheEarlierFile) {
    Calibration("0123456789");
    ASSERT_EQ(coapikfDDeAbgleichwerteLesen("0112"), 0);
    const std::string before = testutil::ReadFile(File());
    // 1024 is one character over the limit. The length is checked before any content is made or
    // written, which is why the earlier file must still be identical byte for byte.
    Calibration(std::string(1024, 'x'));
    EXPECT_EQ(coapikfDDeAbgleichwerteLesen("0112"), 2000);
    EXPECT_EQ(Errors().back(), "2000 COAPIKF coapikfDDeAbgleichwerteLesen 4");
    EXPECT_EQ(testutil::ReadFile(File()), before);
}

// Two reads of one member's values at once, of two values, the first held as
// it puts its file in place: the second puts its whole file in place
// meanwhile, and the first's then replaces it whole. (Before, both wrote
// KFCO0112.dat.new: the second renamed the first's file away and the first
// failed with 2000 step 7.)
TEST_F(KfCalibrationTest, TwoReadsAtOnceEachPutAWholeFileInPlace) {
    // The two values differ in both letter and length (4 records against 3), so a file mixed from
    // both reads could not pass for either one.
    const std::string first_value(130, 'a'), second_value(70, 'b');
    auto read = [this](const std::string& value) {
        // The inner closure keeps its own copy of value, since it runs after read has returned and
        // the parameter is gone. Each read sets the ECU's value itself, directly before asking for
        // it.
        return [this, value] {
            Calibration(value);
            return coapikfDDeAbgleichwerteLesen("0112") == 0 ? 0 : 1;
        };
    };
    testutil::TempDir scratch;
    const faultsweep::HeldPair pair = readfault::RaceAtCallOf(scratch.path(), car_.root(), "rename", "KFCO0112",
                                                              false, read(first_value), read(second_value));
    ASSERT_TRUE(pair.reached && pair.met);
    EXPECT_EQ(pair.first, 0);
    EXPECT_EQ(pair.second, 0);
    const std::vector<dstest::Record> records = dstest::Records(File());
    std::string joined;
    for (size_t i = 1; i < records.size(); ++i)
        joined += records[i].hex;
    EXPECT_EQ(joined, Hex(first_value));
    // Collects every name containing KFCO, so a stray file left beside the finished one under such
    // a name would make the list longer than one.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::current_path()))
        if (e.path().filename().string().find("KFCO") != std::string::npos) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"KFCO0112.dat"});
}

TEST_F(KfCalibrationTest, AMemberThatIsNotFourPlainCharactersRunsNoJob) {
    struct Case {
        const char* member;
        int step;
    };
    // "011" and "01123" fail on length. The last four are exactly four characters long and fail on
    // a character that could lead out of the file name: slash, backslash, dot or colon. Null has
    // its own step, because it must be caught before the length is taken.
    const Case cases[] = {{nullptr, 1}, {"011", 2},  {"01123", 2}, {"a/bc", 2},
                          {"..\\x", 2}, {"0.12", 2}, {"C:01", 2}};
    for (const Case& c : cases) {
        Engine("");
        EXPECT_EQ(coapikfDDeAbgleichwerteLesen(c.member), 2000);
        EXPECT_EQ(Errors().back(), "2000 COAPIKF coapikfDDeAbgleichwerteLesen " + std::to_string(c.step));
        EXPECT_EQ(coapikfDDeAbgleichwerteSchreiben(c.member), 2000);
        EXPECT_EQ(Errors().back(), "2000 COAPIKF coapikfDDeAbgleichwerteSchreiben " + std::to_string(c.step));
        // The text searched for is the common start of both job names, so this one check covers
        // the read and the write-back.
        EXPECT_EQ(car_.CallLog().find("ABGLEICHWERTE"), std::string::npos);
    }
}

TEST_F(KfCalibrationTest, ABadFileIsRefusedAndKept) {
    struct Case {
        uint16_t type;
        uint32_t length;
        uint32_t chunk;
        std::initializer_list<std::string> chunks;
        int step;
    };
    // In the third case one record brings 3 of the 70 announced characters, and the next read
    // finds no record, giving step 6. In the last, 1024 is refused from the header alone, so it
    // needs no chunks.
    const Case cases[] = {
        {2, 3, 64, {"abc"}, 6},   // first record of another type
        {1, 3, 0, {"abc"}, 6},    // no chunk size
        {1, 70, 64, {"abc"}, 6},  // ends before its length
        {1, 1024, 64, {}, 7},
    };
    for (const Case& c : cases) {
        Engine("");
        WriteFile(c.type, c.length, c.chunk, c.chunks);
        EXPECT_EQ(coapikfDDeAbgleichwerteSchreiben("0112"), 2000) << c.length;
        EXPECT_EQ(Errors().back(), "2000 COAPIKF coapikfDDeAbgleichwerteSchreiben " + std::to_string(c.step));
        EXPECT_EQ(car_.CallLog().find("ABGLEICHWERTE"), std::string::npos);
        EXPECT_TRUE(std::filesystem::exists(File()));
    }
    std::filesystem::remove(File());
    EXPECT_EQ(coapikfDDeAbgleichwerteSchreiben("0112"), 2000);
    // Step 5 is used both for a file that cannot be opened and for missing global names. SetUp has
    // set the names, so here it means the file.
    EXPECT_EQ(Errors().back(), "2000 COAPIKF coapikfDDeAbgleichwerteSchreiben 5");
}

TEST_F(KfCalibrationTest, AFailedWriteBackKeepsTheFileForARetry) {
    Calibration("ABC");
    ASSERT_EQ(coapikfDDeAbgleichwerteLesen("0112"), 0);
    // Makes the ECU's write job fail after the file was read and the parameter set. The file is
    // removed as the last step, after the script has succeeded, so it is still there for the
    // second attempt.
    Engine("value SCHREIB_FEHLER = _FEHLER\n");
    EXPECT_EQ(coapikfDDeAbgleichwerteSchreiben("0112"), 1063);
    EXPECT_EQ(Errors().back(), "1063 COAPIKF coapikfDDeAbgleichwerteSchreiben 8");
    EXPECT_TRUE(std::filesystem::exists(File()));
    Engine("");
    EXPECT_EQ(coapikfDDeAbgleichwerteSchreiben("0112"), 0);
    EXPECT_EQ(testutil::CountOf(car_.CallLog(), "\"ABGLEICHWERTE_SCHREIBEN\", \"ABC\""), 1u);
    EXPECT_FALSE(std::filesystem::exists(File()));
}

// ---------------------------------------------------------------- interface and protocol

TEST_F(KfSeriesTest, TheInterfaceTableGivesTheFirstRowOfTheEcuAndTheStation) {
    struct Case {
        const char* ecu;
        bool all_outputs;
        size_t station_size;
        int code;
        const char* iface;
        const char* hardware;
        const char* protocol;
        const char* station;
    };
    // Without an ECU the call returns after the station, so the null outputs are never filled.
    // "DmeKf" matches regardless of case. A size of 3 leaves two characters, cutting "PS-0815" to
    // "PS". RADIO has no row: 3020 comes back without an error entry, the three cleared outputs
    // stay empty, and the station read earlier is kept.
    const Case cases[] = {
        {nullptr, false, 64, 0, "", "", "", "PS-0815"},
        {"egs", true, 64, 0, "OBD", "TAMSEL", "KWP2000", "PS-0815"},
        {"DmeKf", true, 64, 0, "ADS", "EDIC", "DS2", "PS-0815"},
        {"DMEKF", true, 3, 0, "ADS", "EDIC", "DS2", "PS"},
        {"RADIO", true, 64, 3020, "", "", "", "PS-0815"},
    };
    for (const Case& c : cases) {
        CEMResetErrorList(0);
        std::string iface = "x", hardware = "x", protocol = "x", station = "x";
        const int r = c.all_outputs ? coapiKfGetInterface(c.ecu, &iface, 64, &hardware, 64, &protocol, 64,
                                                          &station, c.station_size)
                                    : coapiKfGetInterface(c.ecu, nullptr, 0, nullptr, 0, nullptr, 0, &station,
                                                          c.station_size);
        EXPECT_EQ(r, c.code) << (c.ecu ? c.ecu : "null");
        EXPECT_EQ(station, c.station);
        if (c.all_outputs) {
            EXPECT_EQ(iface, c.iface) << c.ecu;
            EXPECT_EQ(hardware, c.hardware) << c.ecu;
            EXPECT_EQ(protocol, c.protocol) << c.ecu;
        }
        EXPECT_TRUE(Errors().empty()) << c.ecu;
    }
}

// The table is read to its end for an ECU it lacks: a read that fails part
// way is a read error (1022), never an ECU missing from the table (3020).
TEST_F(KfSeriesTest, AnInterfaceTableWhoseReadFailsIsNoMissingEcu) {
    std::string text =
        "short\ntype 1 STATIONID S STATIONID\ntype 2 PRGIFSEL SSSS SGBEZ,INTERFACE,HARDWARE,PROTOKOLL\n"
        "record STATIONID \"PS-0815\"\n";
    // None of the names ECU0 to ECU599 equals RADIO, so the search has to walk the whole table,
    // and a fault at any point in it lies on its way.
    for (int i = 0; i < 600; ++i)
        text += "record PRGIFSEL \"ECU" + std::to_string(i) + "\" \"OBD\" \"TAMSEL\" \"KWP2000\"\n";
    ASSERT_TRUE(Konv("prgifsel.dat", text));
    testutil::TempDir scratch;
    const auto answers = dstest::AnswersWithEachReadOf(scratch.path(), "data/konv/prgifsel.dat", [] {
        std::string iface;
        return coapiKfGetInterface("RADIO", &iface, 64, nullptr, 0, nullptr, 0, nullptr, 0);
    });
    // 3020 is the answer when the table is read undisturbed, 1040 when it cannot be opened and
    // 1022 when reading breaks off. The last two must not be mistaken for the first, which callers
    // may take as a plain "not listed".
    dstest::ExpectEachReadFaultReported(answers, 3020, 1040, 1022);
}

TEST_F(KfSeriesTest, AnInterfaceTableMissingOrAnUnknownDataModeIsReported) {
    std::string iface;
    std::filesystem::remove(env_ / "data/konv/prgifsel.dat");
    EXPECT_EQ(coapiKfGetInterface("EGS", &iface, 64, nullptr, 0, nullptr, 0, nullptr, 0), 1040);
    ASSERT_FALSE(Errors().empty());
    EXPECT_EQ(Errors().back(), "1040 COAPIKF coapiKfGetInterface 3");
    kfdirsSetDataMode(3);
    EXPECT_EQ(coapiKfGetInterface("EGS", &iface, 64, nullptr, 0, nullptr, 0, nullptr, 0), 1003);
    EXPECT_EQ(Errors().back(), "1003 COAPIKF coapiKfGetInterface 2");
    // The data mode is set through a free function and is not a member of the fixture, so it is
    // put back before the next test.
    kfdirsSetDataMode(2);
}

// The series with the engine ECU answering its protocol switch with status.
class KfProtocolTest : public KfSeriesTest {
  protected:
    void ProtocolStatus(const std::string& status) const {
        std::string text = testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/ecu/dmekfsgbd.prg");
        car_.ReplaceEcu("dmekfsgbd.prg", text + "value PROT_STATUS = " + status + "\n");
    }
};

TEST_F(KfProtocolTest, TheProtocolSwitchRunsTheScriptJobWithTheProtocol) {
    EXPECT_EQ(coapiKfSetDiagProt("X10PABD", "DMEKFSGBD", "KWP2000"), 0);
    // The log shows both settings arriving: the SGBD name set before the run, and the protocol
    // passed through the DIAG_PROT parameter. The script's SET_DIAG_PROT runs the ECU job under a
    // different name, which is the one to look for here.
    EXPECT_EQ(testutil::CountOf(car_.CallLog(), "\"DMEKFSGBD\", \"DIAG_PROT_SETZEN\", \"KWP2000\""), 1u);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(KfProtocolTest, ARefusedProtocolGives1063WithoutEntryOtherFailuresAreReported) {
    ProtocolStatus("ERROR_PROTOCOL");
    EXPECT_EQ(coapiKfSetDiagProt("X10PABD", "DMEKFSGBD", "UDS"), 1063);
    EXPECT_EQ(EntriesOf("coapiKfSetDiagProt"), 0u);
    // A script that does not exist fails with a code other than 1063 and is reported at step 1.
    // The test does not fix that code, so the expected entry is built from the returned one.
    const int r = coapiKfSetDiagProt("NOSCRIPT", "DMEKFSGBD", "UDS");
    EXPECT_NE(r, 0);
    ASSERT_FALSE(Errors().empty());
    EXPECT_EQ(Errors().back(), std::to_string(r) + " COAPIKF coapiKfSetDiagProt 1");
}

// ---------------------------------------------------------------- tester present

// The series with an interface description "tmode.prg" whose type job answers
// type and whose pass-through job ends with pass_through ("" for success).
class KfTesterPresentTest : public KfSeriesTest {
  protected:
    void Interface(const std::string& type, const std::string& type_job,
                   const std::string& pass_through) const {
        // The extra lines stand before a job's results, so an "error" line ends the job before it
        // delivers anything. Empty strings leave both jobs successful.
        car_.ReplaceEcu("tmode.prg", "job LESE_INTERFACE_TYP\n" + type_job + "  text TYP = " + type +
                                         "\n  text JOB_STATUS = OKAY\njob REICHE_AN_INTERFACE_DURCH\n" +
                                         pass_through + "  text JOB_STATUS = OKAY\n");
        car_.ClearCallLog();
    }
    static constexpr const char* kPassThrough = "\"REICHE_AN_INTERFACE_DURCH\", <04 00 FF FF 11>";
};

TEST_F(KfTesterPresentTest, OnlyATamselInterfaceGetsThePassThroughMessage) {
    struct Case {
        const char* type;
        const char* type_job;
        const char* pass_through;
        int code;
        int step;
        bool passed;
    };
    // The type is compared exactly, so "tamsel" gets no message, and like "EDIC" it is no error. A
    // failing type job stops at step 1 before anything is passed through. In the last row the
    // message was sent and its job then failed, so passed is true along with step 3.
    const Case cases[] = {
        {"Tamsel", "", "", 0, 0, true},
        {"Tamselc", "", "", 0, 0, true},
        {"EDIC", "", "", 0, 0, false},
        {"tamsel", "", "", 0, 0, false},
        {"Tamsel", "  error 19 ECU does not answer\n", "", 2000, 1, false},
        {"Tamsel", "", "  error 25 interface refused\n", 2000, 3, true},
    };
    for (const Case& c : cases) {
        CEMResetErrorList(0);
        Interface(c.type, c.type_job, c.pass_through);
        EXPECT_EQ(coapiKfStopTesterPresent(), c.code) << c.type << c.step;
        const std::string log = car_.CallLog();
        EXPECT_EQ(testutil::CountOf(log, kPassThrough), c.passed ? 1u : 0u) << c.type << c.step;
        // One start and one end are expected in every row: the early return and both failures must
        // also end the runtime that the function started.
        EXPECT_EQ(testutil::CountOf(log, "__apiInit"), 1u) << log;
        EXPECT_EQ(testutil::CountOf(log, "__apiEnd"), 1u) << log;
        if (c.code) {
            ASSERT_FALSE(Errors().empty());
            EXPECT_EQ(Errors().back(), "2000 COAPIKF coapiKfStopTesterPresent " + std::to_string(c.step));
        } else {
            EXPECT_TRUE(Errors().empty()) << c.type;
        }
    }
}

TEST_F(KfTesterPresentTest, ARuntimeTheApplicationOwnsStaysStarted) {
    // The order matters: Interface clears the call log, so this start is not counted below, and
    // the expected 0 refers to the function alone. The flag set next makes it treat the runtime as
    // the application's.
    ASSERT_NE(coapiMorvaneApiInit(), 0);
    CDHapiSetExternalInit(1);
    Interface("Tamsel", "", "");
    EXPECT_EQ(coapiKfStopTesterPresent(), 0);
    // A further job that ends ready shows that the runtime still works after the call, beyond the
    // missing end call in the log.
    coapiMorvaneApiJob("tmode", "LESE_INTERFACE_TYP", "", "");
    EXPECT_EQ(coapiMorvaneApiWaitJob(5, 1), API_READY);
    const std::string log = car_.CallLog();
    EXPECT_EQ(testutil::CountOf(log, kPassThrough), 1u);
    EXPECT_EQ(testutil::CountOf(log, "__apiInit"), 0u) << log;
    EXPECT_EQ(testutil::CountOf(log, "__apiEnd"), 0u) << log;
    // The log was copied before this clean-up, so the end call here does not disturb the counts.
    // The flag is cleared so that later tests again start and end the runtime themselves.
    CDHapiSetExternalInit(0);
    coapiMorvaneApiEnd();
}

}  // namespace
