// The radio-key codes carried from an old BC1 to a new one on the simulated
// vehicle: the sealed code file, its VIN check, and the failures of each step.
#include "conversion/units/plipcode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "coding/base/cem.h"
#include "coding/base/coapieba.h"
#include "coding/coapi/coapi.h"
#include "coding/script/lfcdhdia.h"
#include "conversion/core/conv_test_util.h"
#include "conversion/core/convhost.h"
#include "conversion/vehicle/series.h"
#include "conversion/vehicle/vehicledata.h"
#include "conversion/vmjobs/generator.h"
#include "platform/keystore.h"
#include "runtime/simtest.h"

namespace {

namespace fs = std::filesystem;

// Held outside the fixture because the captureless file name lambda in SetUp and the static
// Datei() both need it. SetUp assigns it anew for each test.
std::string g_tmp_dir;

// The BC1 answers and keeps its key records per position through $1 in the
// identity names; the old unit has codes, the new one none.
const char kBc1Jobs[] =
    "job IDENT\n  text JOB_STATUS = OKAY\n  int ID_COD_INDEX = 5\n"
    "job CODIERINDEX_LESEN\n  text CI = \"05\"\n  text HW = \"\"\n  text SW = \"\"\n  text VERSION = \"\"\n"
    "job READ_PLIP_CODES\n  text JOB_STATUS = OKAY\n"
    "  text CIPHER_KEY = ${CIPHER_$1}\n  text WINDOW_KEY = ${WINDOW_$1}\n"
    "  text BASE_CODE_KEY = ${BASE_$1}\n  int ENABLED = ${ENABLED_$1}\n"
    "job START_DIAGNOSTICS\n  text JOB_STATUS = OKAY\n"
    "job WRITE_PLIP_CODES\n  text JOB_STATUS = OKAY\n"
    "  store CIPHER_$1 = $2\n  store WINDOW_$1 = $3\n  store BASE_$1 = $4\n  store ENABLED_$1 = $5\n"
    "job SG_RESET\n  text JOB_STATUS = OKAY\n";
// Position 2 pairs the base code "FFFFFF" with the flag 1, so the flag must change on the way.
// Position 3 pairs an ordinary base code with the flag 0, which must pass through unchanged.
const char kBc1Alt[] =
    "variant BC1SGBD\n"
    "value CIPHER_1 = C1A001\nvalue WINDOW_1 = 3E01\nvalue BASE_1 = B00001\nvalue ENABLED_1 = 1\n"
    "value CIPHER_2 = C1A002\nvalue WINDOW_2 = 3E02\nvalue BASE_2 = FFFFFF\nvalue ENABLED_2 = 1\n"
    "value CIPHER_3 = C1A003\nvalue WINDOW_3 = 3E03\nvalue BASE_3 = B00003\nvalue ENABLED_3 = 0\n"
    "value CIPHER_4 = C1A004\nvalue WINDOW_4 = 3E04\nvalue BASE_4 = B00004\nvalue ENABLED_4 = 1\n";
// With no stored values here, any code the new unit answers must have come from WRITE_PLIP_CODES.
const char kBc1Neu[] = "variant BC1SGBD\n";

// Must list the same codes as kBc1Alt, or NoCodeIn would overlook one.
const char* const kCodes[] = {"C1A001", "3E01", "B00001", "C1A002", "3E02", "FFFFFF",
                              "C1A003", "3E03", "B00003", "C1A004", "3E04", "B00004"};

// Sets up a series with a BC1 beside its other units, a key store inside the test tree and a host
// that makes the code file's name. Tests swap the unit with ReplaceEcu to play the old, the new or
// a failing BC1.
class PlipCodeTest : public convtest::CodingConvTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(cdhtest::InstallSeries(env_, tool_.car()));
        // The series' families gain the on-board computer.
        std::string fam = testutil::ReadFile(env_ / "data/x10sgfam.dat");
        // The line goes in ahead of "A C". If the sample data lost that text, find would return
        // npos and insert would throw.
        fam.insert(fam.find("A C"), "S BC1       X10CABD  BC1SGBD  1  0\n");
        testutil::WriteFile(env_ / "data/x10sgfam.dat", fam);
        // The series' ECU lines gain the on-board computer.
        std::string conf = testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/data/x10_conf.bap.rec");
        // The 14 characters are the whole of "record NUMSG 5". The count has to rise to 6 together
        // with the sixth SGZEILE record appended below.
        conf.replace(conf.find("record NUMSG 5"), 14, "record NUMSG 6");
        ASSERT_TRUE(cdhtest::CompileInto(env_, "data/x10_conf.bap",
                                         conf + "record SGZEILE 6 \"BC1\" \"BC1VM\" 16 \"Bordcomputer\"\n"));
        for (const char* script : {"bc1cabd", "lmcabd"})
            testutil::WriteFile(env_ / ("sgdat/" + std::string(script) + ".ips"),
                                "#include \"x10cabd.inc\"\n");
        testutil::WriteFile(env_ / "cfgdat/edierror.ger", "[MORVANEFEHLER]\n");
        CEMSetLogging(0);
        ASSERT_EQ(coapiInit(2, nullptr), 0);
        ASSERT_EQ(coapiSetBaureihe("X10"), 0);
        // Bc1Sgbd looks for a series in the kBc1 role, so without this row every step that talks
        // to the unit would end before its first job.
        seriesSetTable({{convtest::kX10, "X10", 36, BrRolle::kBc1, true}});
        // This record names "BC1" beside "BC1SGBD", the description whose jobs the tests simulate.
        ASSERT_TRUE(
            cdhtest::CompileInto(env_, "data/x10sget.dat",
                                 std::string(cdhtest::kSgetHead) +
                                     "record SGAUSWAHL_SGBD \"S\\x64\\x00\" \"BC1\" \"C05\" \"BC1CABD\" "
                                     "\"BC1SGBD\" \"BC1\"\n"));
        CEMResetErrorList(0);
        convState().brCode = convtest::kX10;
        const cdhtest::KeyParts key = cdhtest::VehicleKey();
        genState().gm = key.gm;
        genState().sa = key.sa;
        genState().vn = key.vn;
        // Its last seven characters match the fgNr set below, but the two are separate: a test can
        // change this VIN while the file name stays the same.
        genState().vin = "WBAXX00000AB12345";
        g_tmp_dir = tool_.root() + "/ecutmp";
        fs::create_directories(g_tmp_dir);
        ConvHost host = convtest::TestHost();
        // Puts the vehicle's number in place of the seven characters "ZZ00000", so
        // "plip_ZZ00000.dat" becomes "plip_AB12345.dat". A template without them keeps its name.
        host.trelTmpFileName = [](const char* vorlage, std::string* pfad) {
            std::string name = vorlage;
            const size_t at = name.find("ZZ00000");
            if (at != std::string::npos) name.replace(at, 7, convtest::Call().fgNr);
            *pfad = g_tmp_dir + "/" + name;
            return 0;
        };
        convSetHost(host);
        convtest::Call().fgNr = "AB12345";
        // Keeps the key that seals the code file inside this test's own tree.
        platform::KeystoreSetDir(tool_.root() + "/keys");
        car().Describe("bc1sgbd.prg", std::string(kBc1Alt) + kBc1Jobs);
        // The action library has the runtime started when a step runs and
        // keeps it so while the coding scripts run.
        CDHapiSetExternalInit(1);
        ASSERT_NE(coapiMorvaneApiInit(), 0);
    }
    // Takes back the settings SetUp made outside the fixture, so that they do not reach later
    // tests.
    void TearDown() override {
        CDHapiSetExternalInit(0);
        platform::KeystoreSetDir("");
    }
    testutil::SimVehicle& car() { return tool_.car(); }
    // Spells out what the lambda in SetUp yields for fgNr "AB12345"; the two must change together.
    static std::string Datei() { return g_tmp_dir + "/plip_AB12345.dat"; }
    // The four records as the unit answers them.
    std::vector<std::string> Records() {
        // Asks the unit by direct jobs instead of through readPlipCode, whose own handling of the
        // flag would otherwise hide what was really stored.
        std::vector<std::string> out;
        for (int i = 1; i <= 4; ++i) {
            coapiMorvaneApiJob("BC1SGBD", "READ_PLIP_CODES", std::to_string(i).c_str(), "");
            coapiMorvaneApiWaitJob(60, 1);
            char c[1024] = "", w[1024] = "", b[1024] = "";
            // A missing flag shows up as -1 in the record instead of passing for 0.
            int16_t e = -1;
            coapiMorvaneApiResultText(c, "CIPHER_KEY", 1, "");
            coapiMorvaneApiResultText(w, "WINDOW_KEY", 1, "");
            coapiMorvaneApiResultText(b, "BASE_CODE_KEY", 1, "");
            coapiMorvaneApiResultInt(&e, "ENABLED", 1);
            out.push_back(std::string(c) + ";" + w + ";" + b + ";" + std::to_string(e));
        }
        return out;
    }
    // True when no code text stands in the file, the trace or the error log.
    bool NoCodeIn(const std::string& text) {
        // "FFFFFF" is left out because it is the filler that turns a flag to 0, not a code
        // belonging to one key.
        for (const char* code : kCodes)
            if (std::string(code) != "FFFFFF" && text.find(code) != std::string::npos) return false;
        return true;
    }
};

// Follows the whole exchange in its working order: read, check, swap the unit, write, reset,
// remove the file. The reads and writes are asserted with ASSERT because the later steps depend on
// them.
TEST_F(PlipCodeTest, CodesCarriedFromTheOldUnitToTheNewOne) {
    EXPECT_EQ(chkFgnrPlip(), 3043);  // no file yet
    EXPECT_NE(Trace().find("chkFgnrPlip: FILE_READ-ERROR_1"), std::string::npos);
    ASSERT_EQ(readPlipCode(), 3042) << Trace();
    struct stat st;
    ASSERT_EQ(stat(Datei().c_str(), &st), 0);
    // Only the owner may read or write the file, whatever the process's default permissions are.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(NoCodeIn(testutil::ReadFile(Datei())));
    EXPECT_EQ(chkFgnrPlip(), 3042);

    // From here on the same description name answers as the new unit, so the steps find it without
    // any change to the series data.
    car().ReplaceEcu("bc1sgbd.prg", std::string(kBc1Neu) + kBc1Jobs);
    ASSERT_EQ(writePlipCode(), 3042);
    // Position 2's base code "FFFFFF" was kept with the flag 0.
    EXPECT_EQ(Records(), (std::vector<std::string>{"C1A001;3E01;B00001;1", "C1A002;3E02;FFFFFF;0",
                                                   "C1A003;3E03;B00003;0", "C1A004;3E04;B00004;1"}));
    // The difference is exactly 4000 ms in microseconds. Equality can be asked for because the
    // simulated reset job itself does not advance the clock.
    const int64_t vorher = platform::NowMicros();
    EXPECT_EQ(bc1Reset(), 3042);
    EXPECT_EQ(platform::NowMicros() - vorher, 4000000);
    EXPECT_EQ(removePlipFile(), 3042);
    EXPECT_FALSE(fs::exists(Datei()));
    EXPECT_EQ(chkFgnrPlip(), 3043);

    // Looked at last, so the trace and the error log of all steps are covered, including the
    // write, whose job parameters carry the codes.
    EXPECT_TRUE(NoCodeIn(Trace()));
    EXPECT_TRUE(NoCodeIn(tool_.ReadTreeFile("error.log")));
    for (const char* label : {"readPlipCode: OK", "writePlipCode: OK", "bc1Reset: OK", "chkFgnrPlip: OK"})
        EXPECT_NE(Trace().find(label), std::string::npos) << label;
}

// Tells two refusals apart: a file that opens but belongs to another VIN fails in chkFgnrPlip,
// while a file that no longer unseals stops the write as well.
TEST_F(PlipCodeTest, ADamagedOrForeignFileIsNeverWritten) {
    ASSERT_EQ(readPlipCode(), 3042);
    // Another vehicle.
    genState().vin = "WBAXX00000CD99999";
    // The path comes from fgNr and is unchanged, so the file still opens and only the comparison
    // with its first line can fail.
    EXPECT_EQ(chkFgnrPlip(), 3043);
    EXPECT_NE(Trace().find("chkFgnrPlip: FGNR-ERROR"), std::string::npos);
    genState().vin = "WBAXX00000AB12345";
    // One flipped byte: refused, kept for a look, and the unit is not written.
    std::string sealed = testutil::ReadFile(Datei());
    // An exclusive or with a nonzero value is certain to change the byte, whatever the sealed
    // content is.
    sealed[sealed.size() / 2] = char(sealed[sealed.size() / 2] ^ 0x20);
    testutil::WriteFile(Datei(), sealed);
    car().ReplaceEcu("bc1sgbd.prg", std::string(kBc1Neu) + kBc1Jobs);
    // Only the write step's jobs are then in the log. START_DIAGNOSTICS may appear there, as it
    // runs before the file is opened, so the test looks for WRITE_PLIP_CODES alone.
    car().ClearCallLog();
    EXPECT_EQ(writePlipCode(), 3043);
    EXPECT_NE(Trace().find("writePlipCode: READ_FILE-Error"), std::string::npos);
    EXPECT_EQ(car().CallLog().find("WRITE_PLIP_CODES"), std::string::npos);
    EXPECT_TRUE(fs::exists(Datei()));
    EXPECT_EQ(chkFgnrPlip(), 3043);
}

TEST_F(PlipCodeTest, AFailedReadLeavesNoFile) {
    ASSERT_EQ(readPlipCode(), 3042);  // an older file that the failed read must not leave
    // Each case replaces the READ_PLIP_CODES job and names the expected text. Those jobs answer
    // alike for every position, so reading stops at position 1. "3E;1" fails the hexadecimal test
    // as the second code, hence 5.
    struct Case {
        const char* was;
        const char* bc1;  // the unit's description
        const char* text;
    } cases[] = {
        {"position 3 not answered", "job READ_PLIP_CODES\n  error 19 \"no answer\"\n",
         "READ_PLIP_CODES-ERROR_1"},
        {"refused", "job READ_PLIP_CODES\n  text JOB_STATUS = ERROR_ARGUMENT\n", "READ_PLIP_CODES-ERROR_3"},
        {"window code not hexadecimal",
         "job READ_PLIP_CODES\n  text JOB_STATUS = OKAY\n  text CIPHER_KEY = C1\n  text WINDOW_KEY = "
         "\"3E;1\"\n"
         "  text BASE_CODE_KEY = B0\n  int ENABLED = 1\n",
         "READ_PLIP_CODES-ERROR_5"},
        {"no flag",
         "job READ_PLIP_CODES\n  text JOB_STATUS = OKAY\n  text CIPHER_KEY = C1\n  text WINDOW_KEY = 3E\n"
         "  text BASE_CODE_KEY = B0\n",
         "READ_PLIP_CODES-ERROR_7"},
    };
    // The older file exists only for the first case, which must delete it. The later cases show
    // that a failed read creates none.
    for (const Case& c : cases) {
        // The identification has to succeed here, since a failure in it would leave the older file
        // where it is.
        car().ReplaceEcu("bc1sgbd.prg", std::string("variant BC1SGBD\njob IDENT\n  text JOB_STATUS = OKAY\n"
                                                    "  int ID_COD_INDEX = 5\n") +
                                            c.bc1);
        EXPECT_EQ(readPlipCode(), 3043) << c.was;
        EXPECT_NE(Trace().find(std::string("readPlipCode: ") + c.text), std::string::npos) << c.was;
        EXPECT_FALSE(fs::exists(Datei())) << c.was;
    }
    // No BC1 series, no description: nothing runs.
    seriesSetTable({{convtest::kX10, "X10", 36, BrRolle::kKmbZcs, true}});
    // chkFgnrPlip is not in this list because it needs only the file and the VIN, not the unit's
    // description.
    for (RetEvent (*step)() : {readPlipCode, writePlipCode, bc1Reset})
        EXPECT_EQ(step(), 3043);
    EXPECT_NE(Trace().find("bc1Reset: Sgbd for BC1 - ERROR"), std::string::npos);
}

}  // namespace
