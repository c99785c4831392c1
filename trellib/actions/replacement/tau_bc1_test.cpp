// Tests of the ECU-replacement module tau_bc1, driven by scripted conversion
// events, and of the read call that runs the three read halves of a series.
#include "trellib/actions/replacement/tau_bc1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "api/zanberror.h"
#include "coding/base/cem.h"
#include "coding/base/coapieba.h"
#include "coding/base/sys_conf.h"
#include "coding/script/lfcdhdia.h"
#include "conversion/core/conv_test_util.h"
#include "platform/keystore.h"
#include "trellib/actions/trelaction.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelconf.h"
#include "trellib/core/trelsteps_test_util.h"

namespace {

using trelstepstest::ScopedReplacementSteps;
using Texts = std::vector<std::string>;
using Events = std::map<std::string, std::deque<int>>;

// The module keeps its own constants in an unnamed namespace, so the tests repeat the numbers that
// the header gives for keyword and values.
constexpr int kBTA = 7, kBTAr = 10, kBTAw = 11;

using trelstepstest::SetSeriesRow;

// Each case scripts only the events that differ from a good run. An empty ckw beside an error code
// shows that a context which fails offers nothing, because the keywords are added after the last
// check that can fail.
TEST(TauBc1Test, ContextOffersByTheSavedCodesAndTheNewUnitsVin) {
    struct Case {
        const char* name;
        Events events;
        int code;
        Texts ckw;
    } cases[] = {
        {"no codes saved", {{"chkFgnrPlip", {3043}}}, 0, {"BTA"}},
        {"codes saved, unit of this vehicle", {}, 0, {"KMW", "MIW", "BTA"}},
        {"codes saved, unit with the placeholder VIN", {{"cmpFgNrModul", {2064}}}, 0, {"KMW", "MIW", "BTA"}},
        {"unit of another vehicle, own VIN set", {{"cmpFgNrModul", {2063}}}, 8130, {}},
        {"unit of another vehicle, own VIN not set",
         {{"cmpFgNrModul", {2063}}, {"tstFgNrGesetzt", {2064}}},
         8129,
         {}},
        {"active unit not a BC1", {{"tstAktSgTyp(64)", {2016}}}, 8125, {}},
        {"new unit's distance not read", {{"readFgNrGwsz", {2068}}}, 8104, {}},
    };
    // The lists are compared whole, so each turn must start without the keywords and scripted
    // events of the turn before; the steps object is therefore created inside the loop.
    for (const Case& c : cases) {
        ScopedReplacementSteps steps;
        SetSeriesRow(7);
        steps.SetEvents(c.events);
        EXPECT_EQ(trellibGetTAUBc1Context(), c.code) << c.name;
        EXPECT_EQ(trelLists().ckw, c.ckw) << c.name;
        // Three keywords mean that the new unit's distances were offered. BTA adds an empty text
        // to cv, which keeps both lists the same length: the third keyword belongs to the third
        // text.
        if (c.ckw.size() == 3) {
            EXPECT_EQ(trelLists().cv, (Texts{"KMW012300", "MIW007626", ""})) << c.name;
        }
        // Checked for the failing cases too, since Begin sets both before its first step that can
        // fail.
        EXPECT_EQ(trelGetMenu(), 1);
        EXPECT_EQ(trelGetMenuItem(), 96);
    }
}

TEST(TauBc1Test, ReadHalf) {
    // 3042 is the event the module expects from readPlipCode; with 3043 the same steps run, but
    // Expect turns the event into 8133.
    for (int event : {3042, 3043}) {
        ScopedReplacementSteps steps;
        SetSeriesRow(7);
        steps.Set("readPlipCode", {event});
        EXPECT_EQ(trellibRunTAUBc1Action(kBTA, kBTAr), event == 3042 ? 0 : 8133);
        // The whole call list is compared, so an added step fails the test as well: the read half
        // does Begin's five steps and one read, with no addressing of its own and no final check.
        EXPECT_EQ(steps.Calls(), (Texts{"initAktion", "gprogCmd(1)", "tstAktSgTyp(64)", "readZcsFa",
                                        "saveZcs", "readPlipCode"}));
    }
}

TEST(TauBc1Test, WrongKeywordOrValue) {
    ScopedReplacementSteps steps;
    SetSeriesRow(7);
    EXPECT_EQ(trellibRunTAUBc1Action(5, kBTAw), 8012);  // ATA
    // Must stand before the second run, whose value is rejected only after Begin has already made
    // calls.
    EXPECT_TRUE(steps.Calls().empty());
    EXPECT_EQ(trellibRunTAUBc1Action(kBTA, 6), 8012);  // ATAr
    // Begin's steps have run by now, so the test looks for the step that is particular to each
    // half: readPlipCode for reading and chkFgnrPlip for writing.
    EXPECT_FALSE(steps.Called("readPlipCode"));
    EXPECT_FALSE(steps.Called("chkFgnrPlip"));
}

TEST(TauBc1Test, WriteHalf) {
    struct Case {
        const char* name;
        int row;
        Events events;
        int code, changed;
        // Both tell whether the step is called, not whether it succeeds: "codes not written"
        // expects true with 8134, and "ZCS write fails" expects true with 8125.
        bool writesCodes, writesZcs;
    } cases[] = {
        {"unchanged ZCS", 7, {}, 0, 0, true, false},
        {"changed ZCS: ECU 11", 7, {{"cmpZcs", {2047}}}, 0, 1, true, true},
        {"changed ZCS on a series whose ZCS is in ECU 21: still ECU 11",
         2,
         {{"cmpZcs", {2047}}},
         0,
         1,
         true,
         true},
        {"changed ZCS, entry fails",
         7,
         {{"cmpZcs", {2047}}, {"getEwsStatus", {1720}}, {"ewsZcsEintragen", {2068}}},
         8120,
         1,
         true,
         true},
        {"ZCS write fails", 7, {{"cmpZcs", {2047}}, {"writeZcsSg(11)", {2016}}}, 8125, 1, true, true},
        {"no codes of this VIN", 7, {{"chkFgnrPlip", {3043}}}, 8135, 0, false, false},
        {"unit of another vehicle", 7, {{"cmpFgNrModul", {2063}}}, 8130, 0, false, false},
        {"unit with the placeholder VIN", 7, {{"cmpFgNrModul", {2064}}}, 0, 0, true, false},
        {"codes not written", 7, {{"writePlipCode", {3043}}}, 8134, 0, true, false},
        {"reset fails", 7, {{"bc1Reset", {3043}}}, 8100, 0, true, false},
    };
    for (const Case& c : cases) {
        ScopedReplacementSteps steps;
        SetSeriesRow(c.row);
        steps.SetEvents(c.events);
        EXPECT_EQ(trellibRunTAUBc1Action(kBTA, kBTAw), c.code) << c.name;
        // The flag is set only in the branch for a changed ZCS, so a run that ends earlier, such
        // as 8134 or 8100, leaves it at 0, while a failed write to ECU 11 leaves it at 1.
        EXPECT_EQ(trelGetZcsFaChanged(), c.changed) << c.name;
        EXPECT_EQ(steps.Called("writePlipCode"), c.writesCodes) << c.name;
        EXPECT_EQ(steps.Called("writeZcsSg(11)"), c.writesZcs) << c.name;
        // Row 2 is the telling case: its ZCS is in ECU 21, yet this module's target is fixed at 11
        // and must not follow the series.
        EXPECT_FALSE(steps.Called("writeZcsSg(21)")) << c.name;
        // Only a run that ends with 0 is sure to have passed all six steps. Neighbours are
        // compared, so six names give five checks, and removePlipFile has to come after sg_cod.
        if (c.code == 0) {
            const Texts order = {"writePlipCode", "bc1Reset",       "vnr_umschl",
                                 "sg_cod",        "removePlipFile", "cmpZcs"};
            for (size_t i = 1; i < order.size(); ++i)
                EXPECT_LT(steps.IndexOf(order[i - 1]), steps.IndexOf(order[i])) << c.name << ": " << order[i];
        }
        // The immobiliser is asked for its status before ECU 11 is written, and this order holds
        // even where the entry or the write then fails.
        if (c.writesZcs) {
            EXPECT_LT(steps.IndexOf("getEwsStatus"), steps.IndexOf("writeZcsSg(11)")) << c.name;
        }
    }
}

// The read call with action 0 on row 7 runs the read halves of 200, 201 and
// 202 in this order, each after its context, and answers 0 whatever they give.
TEST(TauReadDispatchTest, ActionZeroOnRowSevenRunsTheThreeReadHalves) {
    ScopedReplacementSteps steps;
    SetSeriesRow(7);
    trelSetReadRunLists();
    // The first and the last of the three read halves are made to fail. The answer 0 and the later
    // calls show that one failing half neither stops the next nor reaches the caller.
    steps.Set("readPlipCode", {3043});
    steps.Set("WriteABlockInFile", {3043});
    int32_t code = 0;
    trelGetBrCode(&code);
    EXPECT_EQ(trelDispatchRead(0, code, trelActionTable()), 0);
    // The positions are taken before the single reads below, which add further calls to the same
    // record.
    const long abg = steps.IndexOf("WriteABlockInFile"), kmb = steps.IndexOf("writeKmbTmpFile"),
               bc1 = steps.IndexOf("readPlipCode");
    // Checking the first position is enough: once it is at least 0, the two comparisons after it
    // force the other two above 0, so all three calls were made.
    ASSERT_GE(abg, 0);
    EXPECT_LT(abg, kmb);
    EXPECT_LT(kmb, bc1);
    // Row 7's cluster read half keeps only the cluster VIN file.
    for (const char* call : {"writeIkeTmpFile", "AktKmOffset", "readBkSiaTyp", "readZiDatum(11)"})
        EXPECT_FALSE(steps.Called(call)) << call;
    // A single action's read answers its own code.
    EXPECT_EQ(trelDispatchRead(202, code, trelActionTable()), 8133);
    // The same scripted 3043 gives 8124 here and 8133 for action 202, because each module maps it
    // to its own code.
    EXPECT_EQ(trelDispatchRead(200, code, trelActionTable()), 8124);
}

// The BC1 exchange on row 7 with the fixture series' data on the simulated
// vehicle: the module's addressing, coding and ZCS steps scripted, the
// radio-key code steps those of the conversion library.
const char kBc1Jobs[] =
    "job IDENT\n  text JOB_STATUS = OKAY\n  int ID_COD_INDEX = 5\n"
    "job READ_PLIP_CODES\n  text JOB_STATUS = OKAY\n"
    "  text CIPHER_KEY = ${CIPHER_$1}\n  text WINDOW_KEY = ${WINDOW_$1}\n"
    "  text BASE_CODE_KEY = ${BASE_$1}\n  int ENABLED = ${ENABLED_$1}\n"
    "job START_DIAGNOSTICS\n  text JOB_STATUS = OKAY\n"
    "job WRITE_PLIP_CODES\n  text JOB_STATUS = OKAY\n"
    "  store CIPHER_$1 = $2\n  store WINDOW_$1 = $3\n  store BASE_$1 = $4\n  store ENABLED_$1 = $5\n"
    "job SG_RESET\n  text JOB_STATUS = OKAY\n";
// The jobs look values up by position: argument 1 turns ${CIPHER_$1} into CIPHER_1, here C1A001.
// WRITE_PLIP_CODES stores under the same names, so written codes can be read back. The values are
// kept apart from the jobs so that a new unit can have the jobs without the codes.
const char kOldBc1[] =
    "variant BC1SGBD\n"
    "value CIPHER_1 = C1A001\nvalue WINDOW_1 = 3E01\nvalue BASE_1 = B00001\nvalue ENABLED_1 = 1\n"
    "value CIPHER_2 = C1A002\nvalue WINDOW_2 = 3E02\nvalue BASE_2 = B00002\nvalue ENABLED_2 = 1\n"
    "value CIPHER_3 = C1A003\nvalue WINDOW_3 = 3E03\nvalue BASE_3 = B00003\nvalue ENABLED_3 = 0\n"
    "value CIPHER_4 = C1A004\nvalue WINDOW_4 = 3E04\nvalue BASE_4 = B00004\nvalue ENABLED_4 = 1\n";

// Runs the module against a simulated unit that keeps what is written to it, so a test can follow
// the codes from the old unit through the file into the new one. SetUp joins two kinds of steps:
// those that handle codes, reset and code file are real, and the rest answer from the script.
class TauBc1VehicleTest : public convtest::CodingConvTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(cdhtest::InstallSeries(env_, tool_.car()));
        std::string fam = testutil::ReadFile(env_ / "data/x10sgfam.dat");
        fam.insert(fam.find("A C"), "S BC1       X10CABD  BC1SGBD  1  0\n");
        testutil::WriteFile(env_ / "data/x10sgfam.dat", fam);
        std::string conf = testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/data/x10_conf.bap.rec");
        // The added BC1 line becomes record 6, so the count goes from 5 to 6 with it; the 14
        // characters replaced are exactly "record NUMSG 5".
        conf.replace(conf.find("record NUMSG 5"), 14, "record NUMSG 6");
        ASSERT_TRUE(cdhtest::CompileInto(env_, "data/x10_conf.bap",
                                         conf + "record SGZEILE 6 \"BC1\" \"BC1VM\" 16 \"Bordcomputer\"\n"));
        testutil::WriteFile(env_ / "cfgdat/edierror.ger", "[MORVANEFEHLER]\n");
        CEMSetLogging(0);
        ASSERT_EQ(coapiInit(2, nullptr), 0);
        ASSERT_EQ(coapiSetBaureihe("X10"), 0);
        seriesSetTable({{convtest::kX10, "X10", 36, BrRolle::kBc1, true}});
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
        // Must agree with the VIN given to trelSetFgNr at the end of SetUp, since the code file is
        // kept per vehicle.
        genState().vin = "WBAXX00000AB12345";
        // The code file lies in the ECU-replacement directory of the action
        // library's settings, named by its short VIN.
        testutil::WriteFile("trelconf.ini",
                            "[Configuration]\nEcuReplacementTmpPath=" + tool_.root() + "/tau/\n");
        // The settings are read only after the file has been written; they give the directory in
        // which CodeFile() looks.
        trelReadConfig("trelconf.ini", "Configuration");
        ConvHost host = convtest::TestHost();
        // The conversion library gets its file name and short VIN from the action library through
        // these two callbacks, so the real code steps use the directory configured above.
        host.trelTmpFileName = trelTmpFileName;
        host.trelGetShortFgNr = trelGetShortFgNr;
        convSetHost(host);
        platform::KeystoreSetDir(tool_.root() + "/keys");
        tool_.car().Describe("bc1sgbd.prg", std::string(kOldBc1) + kBc1Jobs);
        CDHapiSetExternalInit(1);
        ASSERT_NE(coapiMorvaneApiInit(), 0);
        // Starts from the scripted table and puts in five real steps. cmpZcs and cmpFgNrModul stay
        // scripted, so a test can still choose their events.
        const TrelConvSteps real = trelDefaultSteps();
        TrelConvSteps tau = trelstepstest::ScriptedSteps();
        tau.chkFgnrPlip = real.chkFgnrPlip;
        tau.readPlipCode = real.readPlipCode;
        tau.writePlipCode = real.writePlipCode;
        tau.bc1Reset = real.bc1Reset;
        tau.removePlipFile = real.removePlipFile;
        trelSetSteps(tau);
        SetSeriesRow(7);
        trelSetFgNr("WBAXX00000AB12345");
    }
    // These settings are process-wide, so they are set back here for the tests that follow.
    void TearDown() override {
        CDHapiSetExternalInit(0);
        platform::KeystoreSetDir("");
    }
    // The short VIN is the last seven characters: WBAXX00000AB12345 gives plip_AB12345.dat.
    std::string CodeFile() const { return tool_.root() + "/tau/plip_AB12345.dat"; }
    // The new unit's record of a key position as it answers it.
    std::string Record(int position) {
        coapiMorvaneApiJob("BC1SGBD", "READ_PLIP_CODES", std::to_string(position).c_str(), "");
        // The job has to finish before its results are fetched below.
        coapiMorvaneApiWaitJob(60, 1);
        char c[64] = "", b[64] = "";
        coapiMorvaneApiResultText(c, "CIPHER_KEY", 1, "");
        coapiMorvaneApiResultText(b, "BASE_CODE_KEY", 1, "");
        return std::string(c) + ";" + b;
    }
    // As a member it is constructed before SetUp runs, so the mixed table set there replaces the
    // one in place; the tests use it to script events and look up calls.
    trelstepstest::ScopedReplacementSteps steps_;
};

TEST_F(TauBc1VehicleTest, TheCodesSurviveAUnitExchange) {
    ASSERT_EQ(trellibGetTAUBc1Context(), 0);
    // The real chkFgnrPlip finds no file yet, so the context stops before it addresses the unit.
    EXPECT_EQ(trelLists().ckw, Texts{"BTA"}) << "no codes saved yet";
    ASSERT_EQ(trellibRunTAUBc1Action(kBTA, kBTAr), 0) << Trace();
    EXPECT_TRUE(std::filesystem::exists(CodeFile()));
    // The exchange: a new unit without codes.
    tool_.car().ReplaceEcu("bc1sgbd.prg", std::string("variant BC1SGBD\n") + kBc1Jobs);
    // The first context left BTA in the lists; without clearing them it would appear twice in the
    // next comparison.
    trelClearCkwCv();
    ASSERT_EQ(trellibGetTAUBc1Context(), 0);
    EXPECT_EQ(trelLists().ckw, (Texts{"KMW", "MIW", "BTA"}));
    // Reports a changed ZCS, so the run also takes the branch that sets the flag and writes ECU
    // 11.
    steps_.Set("cmpZcs", {2047});
    ASSERT_EQ(trellibRunTAUBc1Action(kBTA, kBTAw), 0) << Trace();
    // The new unit was described without values, so these can only have come from the code file by
    // way of WRITE_PLIP_CODES. Positions 1 and 4 are the first and last of the old unit.
    EXPECT_EQ(Record(1), "C1A001;B00001");
    EXPECT_EQ(Record(4), "C1A004;B00004");
    EXPECT_NE(tool_.car().CallLog().find("SG_RESET"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(CodeFile()));
    EXPECT_TRUE(steps_.Called("writeZcsSg(11)"));
    EXPECT_EQ(trelGetZcsFaChanged(), 1);
    // The codes are used up: a repeat writes nothing.
    tool_.car().ClearCallLog();
    // The file went with the first run, so chkFgnrPlip ends this one before the unit is addressed.
    // The log was cleared just before, so a write job found in it could only come from the repeat.
    EXPECT_EQ(trellibRunTAUBc1Action(kBTA, kBTAw), 8135);
    EXPECT_EQ(tool_.car().CallLog().find("WRITE_PLIP_CODES"), std::string::npos);
}

}  // namespace
