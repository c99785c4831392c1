// Tests of the ECU-replacement module tau_abg, driven by scripted conversion
// events: the context's offer by unit, the read half's sources of the block,
// and the write half's checks before the new unit is written, the block and
// ZCS work after it and the final check.
#include "trellib/actions/replacement/tau_abg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "api/zanberror.h"
#include "api/zanbtrace.h"
#include "coding/base/cem.h"
#include "coding/base/coapieba.h"
#include "coding/base/sys_conf.h"
#include "coding/script/lfcdhdia.h"
#include "common/test_util.h"
#include "conversion/core/conv_test_util.h"
#include "conversion/units/airbag.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelconf.h"
#include "trellib/core/trelsteps_test_util.h"

namespace {

using trelstepstest::ScopedReplacementSteps;
using Texts = std::vector<std::string>;
using Events = std::map<std::string, std::deque<int>>;

// Keyword and value ids are separate number ranges: 6 is ATAr as a value, but as a keyword it is
// refused. The three numbers must equal those the module compares with.
constexpr int kATA = 5, kATAr = 6, kATAw = 7;

using trelstepstest::SetSeriesRow;

// The calls that Prefix makes in every case of the context test, in order. setIdentUebersprungen
// belongs here although it follows sg_anspr_2, because the module calls it before it looks at
// whether the unit answered.
const Texts kPrefix = {"initAktion",     "gprogCmd(1)", "sg_anspr(100)",        "readSgIdent",
                       "clrAbgAktionOk", "sg_anspr_2",  "setIdentUebersprungen"};

// Compares the whole call list, so an added, missing or moved step fails the test. A silent unit
// never gets as far as tstAbgCodIndex; there the immobiliser's answer alone decides between the
// offer and 8104. The older unit returns 0 like an offer does, so the lists and not the code tell
// the two apart. Its clrAbgAktionOk comes twice, once in the prefix and once in the tail.
TEST(TauAbgTest, ContextOffersAtaForAUnitWithABlock) {
    struct Case {
        const char* name;
        Events events;
        int code;
        bool offers;
        Texts tail;  // the calls after the prefix
    } cases[] = {
        {"newer unit", {}, 0, true, {"tstAbgCodIndex", "setAbgAktionOk"}},
        {"unit silent, block in the immobiliser",
         {{"sg_anspr_2", {2001}}},
         0,
         true,
         {"ReadAbgAusstattungFromEws", "setAbgAktionOk"}},
        {"unit silent, immobiliser too",
         {{"sg_anspr_2", {2001}}, {"ReadAbgAusstattungFromEws", {3202}}},
         8104,
         false,
         {"ReadAbgAusstattungFromEws"}},
        {"order-based vehicle", {{"tstAbgCodIndex", {3400}}}, 8105, false, {"tstAbgCodIndex"}},
        {"older unit", {{"tstAbgCodIndex", {3206}}}, 0, false, {"tstAbgCodIndex", "clrAbgAktionOk"}},
    };
    for (const Case& c : cases) {
        // Built anew for each case: the call list and the offer lists are compared whole, so
        // nothing of the case before may be left in them.
        ScopedReplacementSteps steps;
        SetSeriesRow(2);
        steps.SetEvents(c.events);
        EXPECT_EQ(trellibGetTAUAirbagContext(), c.code) << c.name;
        Texts expected = kPrefix;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(steps.Calls(), expected) << c.name;
        EXPECT_EQ(trelLists().ckw, c.offers ? Texts{"ATA"} : Texts{}) << c.name;
        // An offer adds one entry to both lists, and the value entry is an empty text. Texts{""}
        // is therefore a list of one, while Texts{} means that nothing was added.
        EXPECT_EQ(trelLists().cv, c.offers ? Texts{""} : Texts{}) << c.name;
        EXPECT_EQ(trelGetMenu(), 1);
        EXPECT_EQ(trelGetMenuItem(), 19);
        if (c.code != 0) {
            EXPECT_STREQ(zanbLastErrorRecord()->FunctionName, "trellibGetTAUAirbagContext()");
        }
    }
}

// Both entry points run the same Prefix and get the same OlderUnit from it; the context turns it
// into a notice with code 0, the run into 8122. The trace has to show both, with the event that
// led there.
TEST(TauAbgTest, OlderUnitIsANoticeInTheContextAndAFailureInTheRun) {
    testutil::TempDir dir;
    ASSERT_EQ(zanbInitTrace((dir / "zanb.trc").c_str(), 9), 0);
    {
        ScopedReplacementSteps steps;
        SetSeriesRow(2);
        steps.Set("tstAbgCodIndex", {3206});
        EXPECT_EQ(trellibGetTAUAirbagContext(), 0);
        EXPECT_FALSE(zanbErrorRecorded());
        EXPECT_EQ(trellibRunTAUAirbagAction(kATA, kATAr), 8122);
        // The run stops before the vehicle data are read, since the unit's age is decided in
        // Prefix.
        EXPECT_FALSE(steps.Called("readZcsFa"));
    }
    // The trace is ended after both calls have written to it and before the file is read back.
    zanbEndTrace();
    const std::string trace = testutil::ReadFile(dir / "zanb.trc");
    EXPECT_NE(trace.find("[NOTICE]"), std::string::npos) << trace;
    EXPECT_NE(trace.find("\n\tRetEvent = 3206"), std::string::npos) << trace;
    EXPECT_NE(trace.find("return code '8122'"), std::string::npos) << trace;
}

// Follows the order of the sources in ReadHalf: the lock state, then the unit, then the
// immobiliser. A lock event other than success skips the unit read, so 3043 there gives readsUnit
// false and readsEws true; a unit read that fails with 3202 gives true for both. The last four
// cases end before a source is asked. CheckCiAbg runs twice, once before the half is chosen and
// once inside it, which is why {2175, 2173} passes the first check and fails the second with 8114.
TEST(TauAbgTest, ReadHalfSavesTheBlockFromTheUnitOrTheImmobiliser) {
    struct Case {
        const char* name;
        Events events;
        int code;
        // These tell whether the step was called, not whether it succeeded: in the case "block not
        // saved" saves is true although the code is 8124.
        bool readsUnit, readsEws, saves;
    } cases[] = {
        {"unit read directly", {}, 0, true, false, true},
        {"unit not readable directly", {{"readAbgVerriegelung", {3043}}}, 0, false, true, true},
        {"unit read fails", {{"ReadAusstattungFromAbg", {3202}}}, 0, true, true, true},
        {"locked unit, immobiliser fails too",
         {{"ReadAusstattungFromAbg", {2001}}, {"ReadAbgAusstattungFromEws", {3202}}},
         8123,
         true,
         true,
         false},
        {"block not saved", {{"WriteABlockInFile", {3043}}}, 8124, true, false, true},
        {"action not allowed", {{"tstAbgAktionOk", {3206}}}, 8114, false, false, false},
        {"unknown coding index", {{"CheckCiAbg", {2173}}}, 8114, false, false, false},
        {"coding index unknown on the second check",
         {{"CheckCiAbg", {2175, 2173}}},
         8114,
         false,
         false,
         false},
        {"vehicle data refused", {{"readZcsFa", {2007}}}, 8107, false, false, false},
    };
    for (const Case& c : cases) {
        ScopedReplacementSteps steps;
        SetSeriesRow(2);
        steps.SetEvents(c.events);
        EXPECT_EQ(trellibRunTAUAirbagAction(kATA, kATAr), c.code) << c.name;
        EXPECT_EQ(steps.Called("ReadAusstattungFromAbg"), c.readsUnit) << c.name;
        EXPECT_EQ(steps.Called("ReadAbgAusstattungFromEws"), c.readsEws) << c.name;
        EXPECT_EQ(steps.Called("WriteABlockInFile"), c.saves) << c.name;
        // A block saved before stays until the new one replaces it whole.
        EXPECT_FALSE(steps.Called("RemoveAbgStrFile")) << c.name;
        // Coding and the ZCS work belong to the write half; a read half that reached them would
        // change the old unit or set the flag.
        EXPECT_FALSE(steps.Called("sg_cod")) << c.name;
        EXPECT_EQ(trelGetZcsFaChanged(), 0) << c.name;
    }
}

// The two refusals share the code 8012 but come at different points. A wrong keyword is refused
// before Prefix, so no step runs at all. A wrong value is noticed only where the half is chosen,
// after the coding index check, so CheckCiAbg has been called but neither half has touched the
// block file.
TEST(TauAbgTest, WrongKeywordOrValue) {
    ScopedReplacementSteps steps;
    SetSeriesRow(2);
    EXPECT_EQ(trellibRunTAUAirbagAction(6, kATAw), 8012);  // KTA
    EXPECT_TRUE(steps.Calls().empty());
    EXPECT_EQ(trellibRunTAUAirbagAction(kATA, 8), 8012);  // KTAr
    EXPECT_TRUE(steps.Called("CheckCiAbg"));
    EXPECT_FALSE(steps.Called("RemoveAbgStrFile"));
    EXPECT_FALSE(steps.Called("ReadABlockOfFile"));
}

// The steps that change the new unit, the immobiliser or the ZCS-holding ECU.
const Texts kWrites = {
    "vnr_umschl",     "sg_cod",         "WriteAusstattungToAbg", "WriteAbgAusstattungToEws",
    "writeZcsSg(21)", "ewsZcsEintragen"};

// Each case fails in WriteHalf before vnr_umschl, the first of the writing steps. ReadABlockOfFile
// has two failures: 3043 means another VIN and gives 8136, while another event such as 3204 gives
// 8135. In the last case sg_anspr_2 answers 2000 to Prefix and 2001 to the second addressing in
// WriteHalf, so the unit is lost between the two.
TEST(TauAbgTest, WriteHalfChecksTheSavedBlockBeforeAnyEcuIsWritten) {
    struct Case {
        const char* name;
        Events events;
        int code;
    } cases[] = {
        {"no saved block", {{"ReadABlockOfFile", {3204}}}, 8135},
        {"block of another VIN", {{"ReadABlockOfFile", {3043}}}, 8136},
        {"block does not fit the new unit", {{"tstAbgBlockLaenge", {3043}}}, 8137},
        {"new unit not answering", {{"sg_anspr_2", {2000, 2001}}}, 8104},
    };
    for (const Case& c : cases) {
        ScopedReplacementSteps steps;
        SetSeriesRow(2);
        steps.SetEvents(c.events);
        // A changed ZCS is scripted so that a run which wrongly got past the checks would also
        // show the ZCS write. Row 2 has its ZCS in ECU 21, which is the call that kWrites names;
        // with row 4 the list would have to name ECU 11.
        steps.Set("cmpZcs", {2047});
        EXPECT_EQ(trellibRunTAUAirbagAction(kATA, kATAw), c.code) << c.name;
        for (const std::string& write : kWrites)
            EXPECT_FALSE(steps.Called(write)) << c.name << ": " << write;
        EXPECT_FALSE(steps.Called("RemoveAbgStrFile")) << c.name << ": the saved block stays for a repeat";
        EXPECT_EQ(trelGetZcsFaChanged(), 0) << c.name;
    }
}

// Shows which failures stop the write half and which are only remembered. With 2001 for the block,
// 2047 for the ZCS and 2068 for the entry, the block flag is set, the run goes on, the entry flag
// is set, writeZcsSg(21) still runs, and the end gives 8121. The block flag alone gives 8119, the
// entry flag alone 8120. A failing ZCS write or a series without a holding ECU ends the run at
// once.
TEST(TauAbgTest, WriteHalfWritesTheBlockCodesAndDoesTheZcsWork) {
    struct Case {
        const char* name;
        int row;
        Events events;
        // changed, abgFlag and entryFlag are the flags expected after the run, also after a
        // failing one. The case with row 0 ends with 8101 and still has changed 1, because ZcsWork
        // sets that flag before it looks for the ECU.
        int code, changed, abgFlag, entryFlag;
        const char* zcsWrite;  // the ZCS write-back's call, or null for none
    } cases[] = {
        {"unchanged ZCS", 2, {}, 0, 0, 0, 0, nullptr},
        {"changed ZCS, no immobiliser", 2, {{"cmpZcs", {2047}}}, 0, 1, 0, 0, "writeZcsSg(21)"},
        {"changed ZCS on a series whose ZCS is in ECU 11",
         4,
         {{"cmpZcs", {2047}}},
         0,
         1,
         0,
         0,
         "writeZcsSg(11)"},
        {"changed ZCS, cluster silent",
         2,
         {{"cmpZcs", {2047}}, {"tstZcsImKmb", {2061}}},
         0,
         1,
         0,
         0,
         nullptr},
        {"changed ZCS, entered",
         2,
         {{"cmpZcs", {2047}}, {"getEwsStatus", {1720}}},
         0,
         1,
         0,
         0,
         "writeZcsSg(21)"},
        {"changed ZCS, entry fails",
         2,
         {{"cmpZcs", {2047}}, {"getEwsStatus", {1720}}, {"ewsZcsEintragen", {2068}}},
         8120,
         1,
         0,
         1,
         "writeZcsSg(21)"},
        {"block not in the immobiliser", 2, {{"WriteAbgAusstattungToEws", {3202}}}, 8119, 0, 1, 0, nullptr},
        {"block not in the immobiliser, ZCS changed and entered",
         2,
         {{"WriteAbgAusstattungToEws", {3202}}, {"cmpZcs", {2047}}, {"getEwsStatus", {1720}}},
         8119,
         1,
         1,
         0,
         "writeZcsSg(21)"},
        {"block not in the immobiliser, entry fails too",
         2,
         {{"WriteAbgAusstattungToEws", {2001}},
          {"cmpZcs", {2047}},
          {"getEwsStatus", {1720}},
          {"ewsZcsEintragen", {2068}}},
         8121,
         1,
         1,
         1,
         "writeZcsSg(21)"},
        {"ZCS write fails",
         2,
         {{"cmpZcs", {2047}}, {"writeZcsSg(21)", {2016}}},
         8125,
         1,
         0,
         0,
         "writeZcsSg(21)"},
        {"no ZCS-holding ECU", 0, {{"cmpZcs", {2047}}}, 8101, 1, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        ScopedReplacementSteps steps;
        SetSeriesRow(c.row);
        steps.SetEvents(c.events);
        EXPECT_EQ(trellibRunTAUAirbagAction(kATA, kATAw), c.code) << c.name;
        EXPECT_EQ(trelGetZcsFaChanged(), c.changed) << c.name;
        EXPECT_EQ(trelGetAbgEwsWriteFailed(), c.abgFlag) << c.name;
        EXPECT_EQ(trelGetEwsEntryFailed(), c.entryFlag) << c.name;
        // The new unit is coded and holds the block before the immobiliser
        // gets it; the saved block goes last, once the run has finished, so
        // that a run that fails can be repeated.
        const long block = steps.IndexOf("WriteAusstattungToAbg");
        // The cases of this table all get as far as the immobiliser's block write, so the three
        // calls compared here are in the list each time.
        EXPECT_LT(steps.IndexOf("sg_cod"), block) << c.name;
        EXPECT_LT(block, steps.IndexOf("WriteAbgAusstattungToEws")) << c.name;
        EXPECT_EQ(steps.Called("RemoveAbgStrFile"), c.code == 0) << c.name;
        if (c.code == 0) {
            EXPECT_EQ(steps.Calls().back(), "RemoveAbgStrFile") << c.name;
        }
        if (c.zcsWrite != nullptr) {
            // A write that failed counts as called too: the case with 2016 names writeZcsSg(21)
            // and ends with 8125.
            EXPECT_TRUE(steps.Called(c.zcsWrite)) << c.name;
            // The immobiliser entry comes before the write-back.
            EXPECT_LT(steps.IndexOf("getEwsStatus"), steps.IndexOf(c.zcsWrite)) << c.name;
        } else {
            EXPECT_FALSE(steps.Called("writeZcsSg(21)") || steps.Called("writeZcsSg(11)")) << c.name;
        }
    }
}

// sg_cod has already run when the block is refused, so the new unit is coded but lacks its block.
// The immobiliser and the ZCS must then stay untouched, and the saved file must remain as the
// source for a repeat.
TEST(TauAbgTest, WriteHalfStopsWhenTheNewUnitRefusesTheBlock) {
    ScopedReplacementSteps steps;
    SetSeriesRow(2);
    steps.Set("WriteAusstattungToAbg", {3202});
    EXPECT_EQ(trellibRunTAUAirbagAction(kATA, kATAw), 8116);
    EXPECT_FALSE(steps.Called("WriteAbgAusstattungToEws"));
    EXPECT_FALSE(steps.Called("RemoveAbgStrFile"));
    EXPECT_FALSE(steps.Called("cmpZcs"));
}

// The airbag unit exchange on the simulated vehicle: the module's addressing,
// coding and ZCS steps scripted, the block's own steps those of the
// conversion library over the fixture series' airbag unit and immobiliser.
class TauAbgVehicleTest : public convtest::CodingConvTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(cdhtest::InstallSeries(env_, tool_.car()));
        ASSERT_TRUE(convtest::InstallAbg(env_));
        for (const char* script : {"kmbcabd", "lmcabd"})
            testutil::WriteFile(env_ / ("sgdat/" + std::string(script) + ".ips"),
                                "#include \"x10cabd.inc\"\n");
        testutil::WriteFile(env_ / "cfgdat/edierror.ger", "[MORVANEFEHLER]\n");
        CEMSetLogging(0);
        ASSERT_EQ(coapiInit(2, nullptr), 0);
        ASSERT_EQ(coapiSetBaureihe("X10"), 0);
        CEMResetErrorList(0);
        convState().brCode = convtest::kX10;
        convState().isFa = 0;
        const cdhtest::KeyParts key = cdhtest::VehicleKey();
        genState().gm = key.gm;
        genState().sa = key.sa;
        genState().vn = key.vn;
        SeriesRow row = convtest::Row(convtest::kX10, "X10", 36, BrRolle::kKmbZcs);
        row.pruefStandard = true;
        seriesSetTable({row});
        // The per-VIN files lie in the ECU-replacement directory of the
        // action library's settings, named by its short VIN.
        testutil::WriteFile("trelconf.ini",
                            "[Configuration]\nEcuReplacementTmpPath=" + tool_.root() + "/tau/\n");
        trelReadConfig("trelconf.ini", "Configuration");
        // The two hooks let the library's block steps use the action library's directory and short
        // VIN. BlockFile() below spells out the resulting path and has to change with them.
        ConvHost host = convtest::TestHost();
        host.trelTmpFileName = trelTmpFileName;
        host.trelGetShortFgNr = trelGetShortFgNr;
        convSetHost(host);
        ASSERT_EQ(setAirbagTracePath(tool_.trace_dir().c_str()), 0);
        abgState() = AbgState();
        abgSetLoginWert(std::string("\xA7\x3E", 2));
        CDHapiSetExternalInit(1);
        ASSERT_NE(coapiMorvaneApiInit(), 0);
        // The block's own steps are the library's; the rest stay scripted.
        const TrelConvSteps real = trelDefaultSteps();
        // The mixed table starts as the scripted one and takes single steps from the library. The
        // steps taken over run past the script, so steps_ can be asked about calls such as sg_cod,
        // but not about the block's own steps; those are judged by the file and the unit's memory.
        TrelConvSteps tau = trelstepstest::ScriptedSteps();
        tau.sg_anspr_2 = real.sg_anspr_2;
        tau.tstAbgCodIndex = real.tstAbgCodIndex;
        tau.setAbgAktionOk = real.setAbgAktionOk;
        tau.clrAbgAktionOk = real.clrAbgAktionOk;
        tau.tstAbgAktionOk = real.tstAbgAktionOk;
        tau.CheckCiAbg = real.CheckCiAbg;
        tau.readAbgVerriegelung = real.readAbgVerriegelung;
        tau.ReadAusstattungFromAbg = real.ReadAusstattungFromAbg;
        tau.ReadAbgAusstattungFromEws = real.ReadAbgAusstattungFromEws;
        tau.WriteABlockInFile = real.WriteABlockInFile;
        tau.ReadABlockOfFile = real.ReadABlockOfFile;
        tau.RemoveAbgStrFile = real.RemoveAbgStrFile;
        tau.tstAbgBlockLaenge = real.tstAbgBlockLaenge;
        tau.WriteAusstattungToAbg = real.WriteAusstattungToAbg;
        tau.WriteAbgAusstattungToEws = real.WriteAbgAusstattungToEws;
        trelSetSteps(tau);
        trelCallData().brCode = kSysConfActionSeries[1].code;
        // The long number and the VIN below must name the same vehicle: the last seven characters
        // are AB12345, which is found in the block file's name and as the first word of its
        // content. A file with another first word ends the write half with 8136.
        trelSetFgNr("WBADN11070AB12345");
        genState().vin = "AB12345";
    }
    // Both settings live outside the fixture object, so they are set back here for the tests that
    // follow.
    void TearDown() override {
        CDHapiSetExternalInit(0);
        abgSetLoginWert("");
    }
    // Fits another airbag unit into the simulated car, as an exchange does. The tests pair a unit
    // that holds a block with the lock text of zeros, and a blank one with the text of 255s.
    void Unit(const std::string& block, const std::string& lock) {
        tool_.car().ReplaceEcu("abgsgbd.prg", convtest::AbgSg("31", block, lock));
    }
    std::string BlockFile() const { return tool_.root() + "/tau/abgblock_AB12345.dat"; }
    // Gives count bytes of the unit's memory from address 0x100 as hex text without spaces, to
    // compare with the block as the file holds it. A blank unit reads as FF.
    std::string UnitMemory(int count) {
        std::string hex;
        char text[4];
        for (int i = 0; i < count; ++i) {
            // The mask keeps the output to two digits per byte; a wider value such as 0x1FF would
            // print three and shift the rest of the text. The buffer has room for the two digits
            // and the closing null.
            std::snprintf(text, sizeof text, "%02X",
                          tool_.car().MemoryByte("ABGSGBD", 0x100 + uint32_t(i)) & 0xFF);
            hex += text;
        }
        return hex;
    }
    // As a member it is built before SetUp runs, so the table that SetUp installs replaces the
    // purely scripted one.
    trelstepstest::ScopedReplacementSteps steps_;
};

TEST_F(TauAbgVehicleTest, TheBlockSurvivesAUnitExchange) {
    Unit("0A 0B 0C 0D 0E 0A 0B 0C 0D 0E", "0 0 0");
    tool_.car().ReplaceEcu("d_0044.prg", convtest::AbgEws(""));
    // The read half with the old unit fitted.
    ASSERT_EQ(trellibGetTAUAirbagContext(), 0);
    EXPECT_EQ(trelLists().ckw, Texts{"ATA"});
    ASSERT_EQ(trellibRunTAUAirbagAction(kATA, kATAr), 0) << tool_.ReadTreeFile("trace/airbag.trc");
    // The unit holds the five bytes twice, the file keeps them once after the short VIN.
    EXPECT_EQ(testutil::ReadFile(BlockFile()), "AB12345 0A0B0C0D0E");
    // The exchange: a blank unit, and a process that starts afresh.
    Unit("", "255 255 255");
    // Without this reset the block left in memory by the read half could hide a block file that
    // was not read.
    abgState() = AbgState();
    tool_.car().ClearCallLog();
    // The write half.
    ASSERT_EQ(trellibGetTAUAirbagContext(), 0);
    ASSERT_EQ(trellibRunTAUAirbagAction(kATA, kATAw), 0) << tool_.ReadTreeFile("trace/airbag.trc");
    // Ten bytes are read because the write half has to restore both copies from the five saved
    // ones.
    EXPECT_EQ(UnitMemory(10), "0A0B0C0D0E0A0B0C0D0E");
    EXPECT_TRUE(steps_.Called("sg_cod"));
    EXPECT_EQ(trelGetAbgEwsWriteFailed(), 0);
    EXPECT_FALSE(std::filesystem::exists(BlockFile()));
    // The immobiliser holds the block too.
    abgState().abgBlock.clear();
    // The block in memory was cleared just before, so the five bytes compared next can only come
    // from the immobiliser, where the write half put them.
    EXPECT_EQ(ReadAbgAusstattungFromEws(), 3042);
    EXPECT_EQ(abgState().abgBlock, "0A0B0C0D0E");
}

TEST_F(TauAbgVehicleTest, ALockedUnitGivesTheImmobilisersCopy) {
    // The unit does not hand out its coding block; the immobiliser has a copy.
    std::string unit = convtest::AbgSg("31", "0A 0B 0C 0D 0E 0A 0B 0C 0D 0E", "0 0 0");
    // The added line makes the simulated unit silent for this job while its others stay as they
    // are. If the job's text were not found, replace would throw and the test would fail instead
    // of running with a readable unit.
    unit.replace(unit.find("job C_C_LESEN\n"), std::string("job C_C_LESEN\n").size(),
                 "job C_C_LESEN\n  noanswer\n");
    tool_.car().ReplaceEcu("abgsgbd.prg", unit);
    // The copy differs from the unit's block, 1A against 0A in the first byte, so the saved file
    // shows which source was used. It holds the five bytes twice, followed by FF.
    tool_.car().ReplaceEcu("d_0044.prg", convtest::AbgEws("1A1B1C1D1E1A1B1C1D1EFFFFFFFFFFFF"));
    EXPECT_EQ(trellibRunTAUAirbagAction(kATA, kATAr), 0) << tool_.ReadTreeFile("trace/airbag.trc");
    EXPECT_EQ(testutil::ReadFile(BlockFile()), "AB12345 1A1B1C1D1E");
    tool_.car().ReplaceEcu("d_0044.prg", convtest::AbgEws(""));
    // The file of the first run must go, or the last check could not tell an old file from a newly
    // saved one.
    std::filesystem::remove(BlockFile());
    EXPECT_EQ(trellibRunTAUAirbagAction(kATA, kATAr), 8123);
    EXPECT_FALSE(std::filesystem::exists(BlockFile()));
}

// The read half on a full disk (the block file may not grow at all): 8124,
// and no block file or part of one stays that the write half could take for
// the vehicle's block.
TEST_F(TauAbgVehicleTest, TheReadHalfOnAFullDiskLeavesNoBlockFile) {
    Unit("0A 0B 0C 0D 0E 0A 0B 0C 0D 0E", "0 0 0");
    tool_.car().ReplaceEcu("d_0044.prg", convtest::AbgEws(""));
    // The directory is made beforehand, as the check for an empty one further down would throw if
    // it did not exist.
    std::filesystem::create_directories(tool_.root() + "/tau");
    TrelConvSteps full = trelSteps();
    // The limit lives only while this step runs, so the trace and the other files of the run can
    // still grow. The lambda captures nothing, and the step's event is taken before the limit is
    // lifted.
    full.WriteABlockInFile = [] {
        testutil::ScopedFileSizeLimit limit(0);
        return WriteABlockInFile();
    };
    trelSetSteps(full);
    EXPECT_EQ(trellibRunTAUAirbagAction(kATA, kATAr), 8124) << tool_.ReadTreeFile("trace/airbag.trc");
    EXPECT_FALSE(std::filesystem::exists(BlockFile()));
    EXPECT_TRUE(std::filesystem::is_empty(tool_.root() + "/tau"));
    // After the exchange the write half finds no saved block.
    Unit("", "255 255 255");
    abgState() = AbgState();
    EXPECT_EQ(trellibRunTAUAirbagAction(kATA, kATAw), 8135);
    // The first byte is still FF: the missing file stopped the write half before the unit was
    // touched.
    EXPECT_EQ(UnitMemory(1), "FF");
}

// A repeated read half keeps the block saved before whenever it saves no new
// one: on a full disk (8124) and when neither the unit nor the immobiliser
// gives the block (8123); once the old unit is out the saved block is the
// only copy. A read that saves replaces it whole.
TEST_F(TauAbgVehicleTest, ARepeatedReadHalfKeepsTheSavedBlockUntilANewOneIsWhole) {
    // The bytes differ from those in the unit, so each comparison below shows whether the old or
    // the new block is in the file.
    const std::string earlier = "AB12345 1A1B1C1D1E";
    Unit("0A 0B 0C 0D 0E 0A 0B 0C 0D 0E", "0 0 0");
    tool_.car().ReplaceEcu("d_0044.prg", convtest::AbgEws(""));
    std::filesystem::create_directories(tool_.root() + "/tau");
    testutil::WriteFile(BlockFile(), earlier);
    TrelConvSteps full = trelSteps();
    full.WriteABlockInFile = [] {
        testutil::ScopedFileSizeLimit limit(0);
        return WriteABlockInFile();
    };
    trelSetSteps(full);
    EXPECT_EQ(trellibRunTAUAirbagAction(kATA, kATAr), 8124) << tool_.ReadTreeFile("trace/airbag.trc");
    EXPECT_EQ(testutil::ReadFile(BlockFile()), earlier);
    // One entry means the block file alone: the failed save has left no partial file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tool_.root() + "/tau"),
                            std::filesystem::directory_iterator()),
              1);

    std::string silent = convtest::AbgSg("31", "0A 0B 0C 0D 0E 0A 0B 0C 0D 0E", "0 0 0");
    silent.replace(silent.find("job C_C_LESEN\n"), std::string("job C_C_LESEN\n").size(),
                   "job C_C_LESEN\n  noanswer\n");
    tool_.car().ReplaceEcu("abgsgbd.prg", silent);
    // The size limit is still installed but plays no part here: with both sources failing, the run
    // ends before WriteABlockInFile, hence 8123 and not 8124.
    EXPECT_EQ(trellibRunTAUAirbagAction(kATA, kATAr), 8123);
    EXPECT_EQ(testutil::ReadFile(BlockFile()), earlier);

    // Puts the unlimited save back in the same table, and the next line fits a unit that answers,
    // so that both causes of failure are gone for the last run.
    full.WriteABlockInFile = trelDefaultSteps().WriteABlockInFile;
    trelSetSteps(full);
    Unit("0A 0B 0C 0D 0E 0A 0B 0C 0D 0E", "0 0 0");
    EXPECT_EQ(trellibRunTAUAirbagAction(kATA, kATAr), 0);
    EXPECT_EQ(testutil::ReadFile(BlockFile()), "AB12345 0A0B0C0D0E");
}

// Unlike the scripted test of these codes, this one lets the library judge real file contents.
// ZZ99999 is not the vehicle's short VIN, which gives 8136. 1A2B3C4D is four bytes where the
// unit's block has five, which gives 8137.
TEST_F(TauAbgVehicleTest, TheWriteHalfChecksTheSavedBlockBeforeTheUnitIsWritten) {
    struct Case {
        const char* name;
        const char* file;  // the block file's content, or null for none
        int code;
    } cases[] = {
        {"no saved block", nullptr, 8135},
        {"block of another VIN", "ZZ99999 0A0B0C0D0E", 8136},
        {"block that does not fit the new unit", "AB12345 1A2B3C4D", 8137},
    };
    for (const Case& c : cases) {
        Unit("", "255 255 255");
        tool_.car().ReplaceEcu("d_0044.prg", convtest::AbgEws(""));
        abgState() = AbgState();
        std::filesystem::create_directories(tool_.root() + "/tau");
        // A refused file stays on the disk, so the one from the case before has to be removed
        // first; the case without a file would otherwise find it.
        std::filesystem::remove(BlockFile());
        if (c.file != nullptr) testutil::WriteFile(BlockFile(), c.file);
        tool_.car().ClearCallLog();
        EXPECT_EQ(trellibRunTAUAirbagAction(kATA, kATAw), c.code) << c.name;
        const std::string calls = tool_.car().CallLog();
        // The log was cleared just before the run, so a job name found in it belongs to this case.
        // The log and the memory byte are both checked, so a write job that was sent but changed
        // nothing fails the test too.
        EXPECT_EQ(calls.find("C_C_AUFTRAG"), std::string::npos) << c.name << "\n" << calls;
        EXPECT_EQ(calls.find("KD_DATEN_SCHREIBEN"), std::string::npos) << c.name;
        EXPECT_EQ(UnitMemory(1), "FF") << c.name;
        EXPECT_EQ(std::filesystem::exists(BlockFile()), c.file != nullptr) << c.name << ": kept for a repeat";
    }
}

}  // namespace
