// The demo vehicle's units on the conversion steps that address them, inside
// the test process: scripts/demo-layout lays out the demo installation, the
// coding library starts on its second series (E39) and the simulated runtime
// answers from that series' ECU descriptions, as codesrv's action calls find
// them. What the HTTP path cannot reach on its own (the steps' single events,
// the units' memory after a step) is checked here.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/coapieba.h"
#include "coding/base/coding_settings.h"
#include "coding/base/sys_conf.h"
#include "coding/cdh/cdh.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi4.h"
#include "coding/coapi/coapiiup.h"
#include "coding/coapi/coapipfd.h"
#include "coding/script/lfcdhdia.h"
#include "common/test_util.h"
#include "conversion/core/convhost.h"
#include "conversion/core/convstate.h"
#include "conversion/units/abgfsw.h"
#include "conversion/units/abgzcs.h"
#include "conversion/units/airbag.h"
#include "conversion/units/navereignis.h"
#include "conversion/units/navgt.h"
#include "conversion/vehicle/series.h"
#include "conversion/vehicle/sprache.h"
#include "conversion/vmjobs/childprog.h"
#include "conversion/vmjobs/generator.h"
#include "platform/clock.h"
#include "runtime/simtest.h"
#include "trellib/actions/coding/cod_eml.h"
#include "trellib/actions/retrofit/ur_abg.h"
#include "trellib/actions/service/sm_gm.h"
#include "trellib/actions/service/sm_vm.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelsteps.h"
#include "trellib/core/trelsteps_test_util.h"
#include "trellib/entry/demo_test_util.h"

namespace {

std::map<std::string, std::string>& Values() {
    static std::map<std::string, std::string> values;
    return values;
}

// The demo installation with the coding library on E39 and the runtime on
// E39's ECU descriptions (state and call log in the tree's work/).
class DemoUnitsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = demo_ / "demo";
        ASSERT_TRUE(demotest::LayOutDemo(root_));
        series_ = root_ + "/" + kSysConfActionSeries[1].name;
        testutil::WriteFile(root_ + "/work/api32.ini", "[Configuration]\nEcuPath=" + series_ +
                                                           "/ecu\nStateDir=" + root_ +
                                                           "/work/vehicle\nCallLog=" + CallLogName() + "\n");
        setenv("MORVANE_INI_PATH", (root_ + "/work").c_str(), 1);
        cwd_ = std::make_unique<testutil::ScopedWorkingDir>(series_ + "/work");
        CEMSetErrorFilePath((root_ + "/work/").c_str());
        CEMSetErrorFileName("error.log");
        CEMSetLogging(0);
        ASSERT_EQ(coapiSetSearchPath(series_.c_str(), 1, 0), 0);
        ASSERT_EQ(coapiInit(1, "..\\cfgdat"), 0) << testutil::ReadFile(root_ + "/work/error.log");
        ASSERT_EQ(coapiSetBaureihe(kSysConfActionSeries[1].name), 0);
        convState() = ConvState{};
        convState().brCode = kSysConfActionSeries[1].code;
        genState() = GenState{};
        genState().gm = "5A3000010";
        genState().sa = "3500000000000000G";
        genState().vn = "00000000003";
        genState().vin = "GC12345";
        ConvHost host;
        host.trelIsFaVehicle = [] { return 0; };
        host.trelSetCv = [](const char* kw, const char* value) { return Values()[kw] = value, 0; };
        convSetHost(host);
        Values().clear();
        ASSERT_EQ(setAirbagTracePath((root_ + "/work/").c_str()), 0);
        abgState() = AbgState();
        CDHapiSetExternalInit(1);
        ASSERT_NE(coapiMorvaneApiInit(), 0);
    }
    void TearDown() override {
        CDHapiSetExternalInit(0);
        coapiEnd();
    }
    std::string CallLogName() const { return root_ + "/work/api-calls.log"; }
    std::string CallLog() const { return testutil::ReadFile(CallLogName()); }
    std::string AbgTrace() const { return testutil::ReadFile(root_ + "/work/airbag.trc"); }
    // The byte at address of a variant's coding memory (the runtime's state
    // file: a written mark and the value per address), -1 never written.
    int MemoryByte(const std::string& variant, uint32_t address) const {
        const std::string mem = testutil::ReadFile(root_ + "/work/vehicle/" + variant + ".mem");
        const size_t at = size_t(address) * 2;
        if (mem.size() < at + 2 || mem[at] != 1) return -1;
        return static_cast<unsigned char>(mem[at + 1]);
    }

    testutil::TempDir demo_;
    std::string root_, series_;
    std::unique_ptr<testutil::ScopedWorkingDir> cwd_;
    platform::TestClock clock_{1765000000};
    platform::ScopedClock clock_scope_{&clock_};
};

// The airbag unit's equipment flags, in the order of its coding description
// (one word each from 0x200 on).
constexpr const char* kFlags[] = {
    "GURTSTRAFFER_FAHRER",
    "GURTSTRAFFER_BEIFAHRER",
    "AIRBAG_FAHRER_1",
    "AIRBAG_FAHRER_2",
    "AIRBAG_FAHRER_3",
    "FAHRERBAG_STUFE2_1",
    "FAHRERBAG_STUFE2_2",
    "AIRBAG_BEIFAHRER_1",
    "AIRBAG_BEIFAHRER_2",
    "AIRBAG_BEIFAHRER_3",
    "BEIFAHRERBAG_STUFE2_1",
    "BEIFAHRERBAG_STUFE2_2",
    "SIDEBAG_LINKS_1",
    "SIDEBAG_LINKS_2",
    "SIDEBAG_RECHTS_1",
    "SIDEBAG_RECHTS_2",
    "ITS_LINKS_1",
    "ITS_LINKS_2",
    "ITS_RECHTS_1",
    "ITS_RECHTS_2",
    "SIDEBAG_FOND_LINKS_1",
    "SIDEBAG_FOND_LINKS_2",
    "SIDEBAG_FOND_RECHTS_1",
    "SIDEBAG_FOND_RECHTS_2",
    "ERKENNUNG_SITZBELEGUNG_1",
    "ERKENNUNG_SITZBELEGUNG_2",
    "ERKENNUNG_SITZBELEGUNG_3",
};

TEST_F(DemoUnitsTest, AirbagUnitIsANewerUnitWithItsBlockInUnitAndImmobiliser) {
    EXPECT_EQ(sg_anspr_2(), 2000);
    EXPECT_EQ(getAbgCodIndex(), 0x31);
    EXPECT_EQ(tstAbgCodIndex(), 3207);
    EXPECT_EQ(CheckCiAbg(), 2175);
    EXPECT_EQ(readAbgVerriegelung(), 3042) << "locked: its own block counts";
    EXPECT_EQ(ReadAusstattungFromAbg(), 3042);
    EXPECT_EQ(abgState().abgBlock, "1A2B3C4D5E");
    EXPECT_EQ(ReadAbgAusstattungFromEws(), 3042);
    EXPECT_EQ(abgState().abgBlock, "1A2B3C4D5E") << "the immobiliser holds the same block";

    // Another block written into both stores comes back from both.
    abgState().abgBlock = "0102030405";
    EXPECT_EQ(WriteAusstattungToAbg(), 3042);
    EXPECT_EQ(WriteAbgAusstattungToEws(), 3042);
    EXPECT_EQ(ReadAusstattungFromAbg(), 3042);
    EXPECT_EQ(abgState().abgBlock, "0102030405");
    abgState().abgBlock.clear();
    EXPECT_EQ(ReadAbgAusstattungFromEws(), 3042);
    EXPECT_EQ(abgState().abgBlock, "0102030405");
    EXPECT_NE(CallLog().find("\"KD_DATEN_SCHREIBEN\", \"8;01020304050102030405FFFFFFFFFFFF\""),
              std::string::npos)
        << CallLog();
}

TEST_F(DemoUnitsTest, AirbagUnitsFunctionSwitchesShowAndRetrofitItsComponents) {
    ASSERT_EQ(sg_anspr_2(), 2000);
    EXPECT_EQ(InterpretAbgByFswPswList(), 3042) << AbgTrace();
    const std::map<std::string, std::string> fitted = {
        {"FA", "FAa"},   {"BF", "BFa"},   {"SVL", "SVLa"}, {"SVR", "SVRa"},
        {"VLK", "VLKd"}, {"VRK", "VRKd"}, {"SHL", "SHLd"}, {"SHR", "SHRd"},
    };
    EXPECT_EQ(Values(), fitted);
    ASSERT_EQ(abgAusstattungsFlags().size(), std::size(kFlags));
    for (size_t i = 0; i < std::size(kFlags); ++i)
        EXPECT_EQ(abgAusstattungsFlags()[i].first, kFlags[i]);

    // The rear left side airbag fitted: its two switches "aktiv", every other
    // flag as the unit had it.
    EXPECT_EQ(InterpretAndCodeAbgByFswPswList(ABG_KW_SHL, kAbgWertA), 3042) << AbgTrace();
    for (size_t i = 0; i < std::size(kFlags); ++i) {
        const std::string name = kFlags[i];
        const bool on =
            name.find("ITS_") == std::string::npos && name.find("_FOND_RECHTS") == std::string::npos;
        EXPECT_EQ(MemoryByte("abgsgbd", uint32_t(0x200 + 2 * i)), on ? 1 : 0) << name;
    }
    Values().clear();
    EXPECT_EQ(InterpretAbgByFswPswList(), 3042);
    EXPECT_EQ(Values()["SHL"], "SHLa");
    EXPECT_EQ(Values()["SHR"], "SHRd");
}

// The throttle module's adaptation alone (ECOp) on the demo's module: the
// line opened, the start telegram, the 12-second pause, then the five stages,
// each stage telegram and its follow-up waiting 15 seconds for the answer,
// all on the test clock. A second adaptation finds the module in its last
// stage and ends after the step's ten rounds.
TEST_F(DemoUnitsTest, ThrottleModuleIsAdaptedStageByStage) {
    trelCallReset();
    trelInstallConvHost();
    trelSetSteps(trelDefaultSteps());
    trelCallData().brCode = kSysConfActionSeries[1].code;
    static std::vector<int> progress;
    trelSetProgressCallback([](int percent) { return progress.push_back(percent), 0; });
    const struct {
        const char* name;
        int code;
        int seconds;
    } runs[] = {{"first adaptation", 0, 12 + 10 * 15},
                {"module already in its last stage", 8100, 12 + 10 * 15}};
    for (const auto& run : runs) {
        const int64_t before = clock_.NowMicros();
        EXPECT_EQ(trellibRunCODEmlAction(4, 5), run.code) << run.name;
        EXPECT_EQ(clock_.NowMicros() - before, int64_t(run.seconds) * 1000000) << run.name;
        EXPECT_EQ(trelGetZcsFaChanged(), 0) << run.name;
    }
    trelSetProgressCallback(nullptr);
    EXPECT_EQ(progress, (std::vector<int>{0, 0, 100, 0, 100, 0, 0, 0}));
    const std::string calls = CallLog();
    EXPECT_EQ(testutil::CountOf(calls, "<22 04 00>"), 2u) << calls;
    EXPECT_EQ(calls.find("CODIERDATEN_SCHREIBEN"), std::string::npos) << "ECOp only adapts";
}

// The navigation unit: its description for the series, its languages and
// voice read by telegram, and, as an older unit, new languages written by
// telegram without the software-demand flag or a display configuration.
TEST_F(DemoUnitsTest, NavigationUnitTakesItsLanguagesByTelegram) {
    std::string sgbd;
    ASSERT_EQ(GetNaviSgbd(&sgbd), 0);
    EXPECT_EQ(sgbd, "GTSGBD");
    navZustandZuruecksetzen();
    convState().navParam = 6;
    auto read = [this] {
        Values().clear();
        EXPECT_EQ(navEreignisAusfuehren(5060), 3042);
        EXPECT_EQ(navEreignisAusfuehren(5061), 2000);
        EXPECT_EQ(navEreignisAusfuehren(5065), 2000);
        EXPECT_EQ(navAntwortAuswerten(8), 2178) << "a unit with the announcement mode";
        EXPECT_EQ(navEreignisAusfuehren(5062), 3042) << CallLog();
        EXPECT_EQ(setSprachCvAusNavi(1), 3042);
        return Values();
    };
    using Cv = std::map<std::string, std::string>;
    EXPECT_EQ(read(), (Cv{{"SP1", "SP1d"}, {"SP2", "SP2e"}, {"SP3", "SP3f"}, {"STM", "STMw"}}));

    EXPECT_EQ(setSwDemandFlagAndLanguages(), 3043) << "an older unit takes the telegram write";
    EXPECT_EQ(SetSwDemandFlag(), 3042);
    navAuswahlMerken(0x06, 0x03, 0x0A);
    EXPECT_EQ(navEreignisAusfuehren(5060), 3042);
    EXPECT_EQ(navEreignisAusfuehren(5063), 2152);
    EXPECT_EQ(configGtSg(), 3042);
    for (const char* job : {"SW_DEMAND_FLAG_SETZEN", "SPEICHER_SCHREIBEN", "CONFIGURATION_DATA"})
        EXPECT_EQ(CallLog().find(job), std::string::npos) << job;
    EXPECT_EQ(read(), (Cv{{"SP1", "SP1f"}, {"SP2", "SP2i"}, {"SP3", "SP3r"}, {"STM", "STMm"}}));
}

// The airbag retrofit's function-switch path (ur_abg) on the demo's airbag
// unit through the real airbag steps; the preparation, the addressing and the
// ZCS write-back stay scripted.
class DemoAirbagRetrofitTest : public DemoUnitsTest {
  protected:
    void SetUp() override {
        DemoUnitsTest::SetUp();
        childSetToolDir(root_ + "/bin");
        trelInstallConvHost();
        trelCallData().brCode = kSysConfActionSeries[1].code;
        const TrelConvSteps real = trelDefaultSteps();
        TrelConvSteps t = trelstepstest::ScriptedSteps();
        t.chkZcsRegel = real.chkZcsRegel;
        t.sg_anspr_2 = real.sg_anspr_2;
        t.tstAbgCodIndex = real.tstAbgCodIndex;
        t.abgCkwAnbieten = real.abgCkwAnbieten;
        t.InterpretAbgByFswPswList = real.InterpretAbgByFswPswList;
        t.CheckCiAbg = real.CheckCiAbg;
        t.zcsAbgBitLoeschen = real.zcsAbgBitLoeschen;
        t.ReadAusstattungFromAbg = real.ReadAusstattungFromAbg;
        t.InterpretAndCodeAbgByFswPswList = real.InterpretAndCodeAbgByFswPswList;
        t.WriteAbgAusstattungToEws = real.WriteAbgAusstattungToEws;
        trelSetSteps(t);
    }
    trelstepstest::ScopedSteps steps_;
};

// The unit offers the front airbags, both fitted; switching the passenger's
// off codes its switches, finds no ZCS bit of the option to clear and leaves
// the block read after the coding in the immobiliser.
TEST_F(DemoAirbagRetrofitTest, PassengerAirbagSwitchedOffByTheUnitsSwitches) {
    auto context = [] {
        std::map<std::string, std::string> offered;
        EXPECT_EQ(trellibGetURAirbagContext(), 0);
        for (size_t i = 0; i < trelLists().ckw.size(); ++i)
            offered[trelLists().ckw[i]] = trelLists().cv[i];
        trelClearCkwCv();
        return offered;
    };
    using Offer = std::map<std::string, std::string>;
    EXPECT_EQ(context(), (Offer{{"BF", "BFa"}, {"FA", "FAa"}})) << AbgTrace();

    ASSERT_EQ(trellibRunURAirbagAction(ABG_KW_BF, kAbgWertD), 0) << AbgTrace();
    // The passenger's flags (AIRBAG_BEIFAHRER_*, BEIFAHRERBAG_STUFE2_*) now
    // "nicht_aktiv", every other flag as the unit had it.
    for (size_t i = 0; i < std::size(kFlags); ++i) {
        const std::string name = kFlags[i];
        const bool passenger = name.find("AIRBAG_BEIFAHRER") == 0 || name.find("BEIFAHRERBAG") == 0;
        const bool on =
            !passenger && name.find("ITS_") == std::string::npos && name.find("_FOND_") == std::string::npos;
        EXPECT_EQ(MemoryByte("abgsgbd", uint32_t(0x200 + 2 * i)), on ? 1 : 0) << name;
    }
    // The fixture's ZCS carries no bit for the option (the demo vehicle's once
    // a retrofit cleared it): the ZCS stays (2031 counts as done).
    EXPECT_NE(AbgTrace().find("ZCS nicht geaendert"), std::string::npos) << AbgTrace();
    EXPECT_EQ(genState().sa, "3500000000000000G");
    EXPECT_NE(CallLog().find("\"KD_DATEN_SCHREIBEN\", \"8;1A2B3C4D5E1A2B3C4D5EFFFFFFFFFFFF\""),
              std::string::npos)
        << CallLog();
    EXPECT_EQ(context(), (Offer{{"BF", "BFd"}, {"FA", "FAa"}})) << AbgTrace();
}

}  // namespace

namespace {

// The service measures on the demo's units with the action library's own
// steps: the video module flashed from the series' data set and net-coded,
// the body module patched, and what the next context finds.
class DemoServiceMeasureTest : public DemoUnitsTest {
  protected:
    void SetUp() override {
        DemoUnitsTest::SetUp();
        trelCallReset();
        trelInstallConvHost();
        trelSetSteps(trelDefaultSteps());
        trelCallData().brCode = kSysConfActionSeries[1].code;
    }
    // The bytes of a variant's flash memory from address on (-1 never written).
    std::vector<int> Flash(const std::string& variant, uint32_t address, size_t count) const {
        const std::string flash = testutil::ReadFile(root_ + "/work/vehicle/" + variant + ".flash");
        std::vector<int> out;
        for (size_t i = 0; i < count; ++i) {
            const size_t at = (address + i) * 2;
            out.push_back(flash.size() >= at + 2 && flash[at] == 1 ? static_cast<unsigned char>(flash[at + 1])
                                                                    : -1);
        }
        return out;
    }
    // The value the context offered for its one keyword, "-" for no offer.
    static std::string Offered() {
        const std::string value = trelLists().cv.size() == 1 ? trelLists().cv[0] : "-";
        trelClearCkwCv();
        return value;
    }
};

TEST_F(DemoServiceMeasureTest, VideoModuleIsFlashedAndNetCodedFromTheSeriesData) {
    ASSERT_EQ(trellibGetSMVmContext(), 0) << testutil::ReadFile(series_ + "/work/video.trc");
    EXPECT_EQ(Offered(), "");
    ASSERT_EQ(trellibRunSMVmAction(36, 0), 0) << testutil::ReadFile(series_ + "/work/video.trc");
    // The data set's 36 bytes at 0x20010, the net data in the coding memory.
    std::vector<int> data;
    for (int i = 0; i < 36; ++i)
        data.push_back(0x30 + i);
    EXPECT_EQ(Flash("c_video2", 0x20010, 36), data);
    for (uint32_t a = 0x100; a < 0x104; ++a)
        EXPECT_EQ(MemoryByte("c_video2", a), int(0x11 * (a - 0xFF))) << a;
    // The module now carries the data's software: the context offers VMFe.
    ASSERT_EQ(trellibGetSMVmContext(), 0);
    EXPECT_EQ(Offered(), "VMFe");
}

TEST_F(DemoServiceMeasureTest, BodyModuleKeepsThePatch) {
    ASSERT_EQ(trellibGetSMGmContext(), 0);
    EXPECT_EQ(Offered(), "");
    ASSERT_EQ(trellibRunSMGmAction(38, 92), 0);
    ASSERT_EQ(trellibGetSMGmContext(), 0);
    EXPECT_EQ(Offered(), "GMPd");
}

// The coding library's error list, one report a line.
std::string CemErrors() {
    std::string out;
    for (int i = 0; i < CEMGetErrorCount(); ++i) {
        int code, level, step;
        std::string module, function, text;
        CEMGetError(i, &code, &level, &module, &function, &step, &text, nullptr, nullptr);
        out += std::to_string(code) + " " + module + " " + function + " " + std::to_string(step) + " " + text + "\n";
    }
    return out;
}

// The series' data serve the coding library's ECU scans: the cluster
// KMB_E89 has its script, the engine electronics DME_E89 their
// identification, the older SG_ALT does not answer, and the runtime's error
// texts are there.
TEST_F(DemoUnitsTest, SeriesDataServeTheEcuScans) {
    ASSERT_EQ(coapiGetAswFromZcs("5A3000010", "3500000000000002I", "00000000003"), 0) << CemErrors();
    CEMResetErrorList(0);
    int count = 0;
    EXPECT_EQ(coapiScanAllSgFromBr(kSysConfActionSeries[1].name, &count), 0) << CemErrors();
    EXPECT_GT(count, 0);
    CEMResetErrorList(0);
    ASSERT_EQ(coapiScanAllSg("", &count), 0) << CemErrors();
    std::map<std::string, std::string> found;
    std::string sg, ci;
    for (int first = 1; coapiGetSgIdInfo(first, &sg, &ci) == 1; first = 0)
        found[sg] = ci;
    EXPECT_EQ(found["KMB_E89"], "05") << testing::PrintToString(found) << CemErrors();
    EXPECT_EQ(CemErrors().find("2006"), std::string::npos) << CemErrors();
}

// The cluster coded from the demo ZCS in verification mode ([Setup]
// VerificationMode) 1 and 3: the series' coding script traces each net-data
// block into Sgdata.trc of the working directory and sends none, so the
// coding answers 0, no coding job reaches the cluster and its memory keeps
// "englisch".
TEST_F(DemoUnitsTest, CodingInVerificationModeTracesTheBlocksAndSendsNone) {
    const std::string trace = series_ + "/work/SGDATA.TRC";
    for (int mode : {1, 3}) {
        SCOPED_TRACE(mode);
        CDHSetVerificationMode(mode);
        CEMResetErrorList(0);
        std::filesystem::remove(CallLogName());
        EXPECT_EQ(coapiCodeSgByZcs("5A3000010", "3500000000000002I", "00000000003", "KMB_E89"), 0)
            << CemErrors();
        EXPECT_EQ(CallLog().find("CODIERDATEN_SCHREIBEN"), std::string::npos) << CallLog();
        EXPECT_EQ(MemoryByte("kmbsgbd", 0x212), -1);
        EXPECT_GT(testutil::CountOf(testutil::ReadFile(trace), "\n"), 0u);
    }
}

// Individual coding on the demo vehicle, on the ZCS's coding switches alone
// and after the SGVT step (a scan, which adds ASW 620 and so fits the engine
// electronics DME_E89): every fitted ECU of the SGET table has its CBD, the
// cluster KMB_E89's names the individual value SPRACHE (class 1) with
// "deutsch" and "englisch", and the cluster holds "englisch" where the ZCS
// computes "deutsch". Reading the ECUs marks the value the unit holds; no ECU
// is left unread.
TEST_F(DemoUnitsTest, IndividualCodingReadsTheValueTheClusterHolds) {
    for (const bool scanned : {false, true}) {
        SCOPED_TRACE(scanned ? "after the SGVT step" : "ZCS alone");
        coapiClearCILesenErfolgt();
        ASSERT_EQ(coapiGetAswFromZcs("5A3000010", "3500000000000002I", "00000000003"), 0) << CemErrors();
        if (scanned) {
            ASSERT_EQ(coapiGetAswFromSgvt(""), 0) << CemErrors();
        }
        CEMResetErrorList(0);
        ASSERT_EQ(coapiGetIndividFswPsw(kSysConfActionSeries[1].name, 1), 0) << CemErrors();
        ASSERT_EQ(coapiGetIndividFswPswFromSg(0), 0) << CemErrors();
        std::string sg;
        int unread = -1;
        coapiGetIndividErrorSg(1, &sg, &unread);
        EXPECT_EQ(unread, 0) << sg;
        std::vector<std::string> listed;
        for (int first = 1;; first = 0) {
            std::string fsw, psw, cls;
            int flags = 0, position = 0;
            ASSERT_EQ(coapiGetIndividFswPswList(first, 1, "", &fsw, &psw, &cls, &flags, &position), 0)
                << CemErrors();
            if (fsw.empty()) break;
            listed.push_back(fsw + " " + psw + " " + cls + " " + std::to_string(flags));
        }
        EXPECT_EQ(listed, (std::vector<std::string>{"SPRACHE deutsch I1 " + std::to_string(kIndivComputed),
                                                    "SPRACHE englisch I1 " + std::to_string(kIndivActual)}));
    }
    EXPECT_GE(testutil::CountOf(CallLog(), "__apiJobData(\"KMBSGBD\", \"CODIERDATEN_LESEN\""), 2u) << CallLog();
}

// The value chosen for the cluster's individual FSW is coded into the unit:
// "deutsch" (56 78) takes the place of the "englisch" (12 34) it held, and a
// new read finds it there.
TEST_F(DemoUnitsTest, IndividualCodingCodesTheChosenValueIntoTheCluster) {
    ASSERT_EQ(coapiGetAswFromZcs("5A3000010", "3500000000000002I", "00000000003"), 0) << CemErrors();
    CEMResetErrorList(0);
    ASSERT_EQ(coapiGetIndividFswPsw(kSysConfActionSeries[1].name, 1), 0) << CemErrors();
    ASSERT_EQ(coapiGetIndividFswPswFromSg(0), 0) << CemErrors();
    ASSERT_EQ(coapiChangeIndividPsw("I1", "SPRACHE", "deutsch", 1), 0) << CemErrors();
    ASSERT_EQ(coapiCodeChangedIndividPsw(), 0) << CemErrors();
    EXPECT_EQ(MemoryByte("kmbsgbd", 0x212), 0x56);
    EXPECT_EQ(MemoryByte("kmbsgbd", 0x213), 0x78);
    ASSERT_EQ(coapiGetIndividFswPswFromSg(0), 0) << CemErrors();
    std::string psw;
    int flags = 0, position = 0;
    ASSERT_EQ(coapiGetIndividFswPswList(1, 1, "SPRACHE", nullptr, &psw, nullptr, &flags, &position), 0);
    EXPECT_EQ(psw, "deutsch");
    EXPECT_EQ(flags, kIndivComputed | kIndivActual);
}

}  // namespace
