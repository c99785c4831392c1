// The single-option retrofits on the simulated vehicle through the conversion
// library's own steps: the fixture series' coding library, the real progbld
// and progrun, fixed VM programs in a program container and one simulated ECU
// per member whose memory the programs read and write.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/coapieba.h"
#include "coding/script/lfcdhdia.h"
#include "conversion/core/conv_test_util.h"
#include "conversion/ecu/ecutable.h"
#include "conversion/ecu/sganspr.h"
#include "conversion/vehicle/bkaendern.h"
#include "conversion/vehicle/zcskey.h"
#include "tools/progbld/csa_test_util.h"
#include "tools/progbld/gprog_test_util.h"
#include "tools/progrun/vmprg_test_util.h"
#include "trellib/actions/retrofit/ur_bc.h"
#include "trellib/actions/retrofit/ur_bmb.h"
#include "trellib/actions/retrofit/ur_dwa.h"
#include "trellib/actions/retrofit/ur_ihka.h"
#include "trellib/actions/retrofit/ur_ihkr.h"
#include "trellib/actions/retrofit/ur_vm.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelprep.h"
#include "trellib/core/trelsteps.h"

namespace {

using Texts = std::vector<std::string>;
using csatest::Part;

// The action library's first three series rows, all on the coding library's
// fixture series and progbld's vehicle type 36: the cluster-ZCS series, the
// light module series and the first light control module series.
constexpr int32_t kRow1 = 4601, kRow2 = 3901, kRow3 = 3801;

// The ECUs the members address: ECU number, short name, description name and
// the address the programs send to.
struct Ecu {
    int16_t nr;
    const char* name;
    const char* sgName;
    int address;
};
constexpr Ecu kDwv = {18, "DWV", "DWV..", 0x41};
constexpr Ecu kIhka = {30, "IHK", "IHKA.", 0x5B};
constexpr Ecu kBcv = {15, "BCV", "BCV..", 0x62};
constexpr Ecu kTvm = {36, "TVM", "TVM..", 0x3A};
constexpr Ecu kBmb = {37, "BMB", "BMB..", 0x3B};
constexpr Ecu kEcus[] = {kDwv, kIhka, kBcv, kTvm, kBmb};

std::string Hex(int byte) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", byte & 0xFF);
    return text;
}

std::string NameHex(const std::string& name) {
    std::string out;
    for (const char c : name)
        out += Hex(c) + " ";
    return out;
}

// The start of a fixed program for the ECU: its row (description name,
// concept 1, address), BEGIN and STASGP.
std::string ProgramHead(const Ecu& e) {
    return "S " + std::string(e.sgName) + " 1 " + std::to_string(e.address) + " 0 0 0 00 00 00 00\r\n" +
           "V X 00 \r\nV X 0E " + NameHex(e.sgName) + "00 \r\n";
}

// A fixed program that reads the ECU's first 8 memory bytes into data bytes 0
// to 7 and, once they have moved, marks the ECU's row as answered (register
// word 1).
std::string ReadProgram(const Ecu& e) {
    return ProgramHead(e) + "V X 0B 06 00 FF FF 00 00 " + Hex(e.address) + " 06 08 00 00 08 \r\n" +
           "V X 1A 08 02 01 00 04 \r\nV 1 0D 00 01 \r\nV X 07 \r\nV X 06 \r\n";
}

// A fixed coding program: writes `value` into the ECU's coding byte at 0x10
// and marks the row as coded when the ECU confirmed.
std::string CodingProgram(const Ecu& e, int value) {
    return ProgramHead(e) + "V X 0B 06 00 FF FF 00 00 " + Hex(e.address) + " 06 0A 00 10 " + Hex(value) +
           " \r\nV 1 0D 00 01 \r\nV X 07 \r\nV X 06 \r\n";
}

// The ECU: its identification or option bytes from 0, its coding byte at 0x10.
std::string EcuText(const Ecu& e, const std::string& bytes) {
    const std::string a = Hex(e.address);
    return "variant " + std::string(e.name) + "SIM\naddress 0x" + a + "\nmemory 0x0000 " + bytes +
           "\nmemory 0x0010 00\n" + "telegram " + a + " 06 08 ?? ?? ?? = " + a +
           " len A0 mem(t3t4,t5) xor\n" + "telegram " + a + " ?? 0A ?? ?? * write(t3t4,t5..) = " + a +
           " len A0 xor\n";
}

std::string FileOf(const Ecu& e) {
    std::string file = e.name;
    for (char& c : file)
        c = char(std::tolower(c));
    return file + "sim.prg";
}

class RetrofitVehicleTest : public convtest::CodingConvTest {
  protected:
    void SetUp() override {
        CodingConvTest::SetUp();
        CEMSetLogging(0);
        // The first row is also the climate-control series of the option change.
        seriesSetTable(
            {{kRow1, "X10", 36, BrRolle::kKmbZcs, true, '6', KmbVinLayout::kSechsBit, false, "", true},
             {kRow2, "X10", 36, BrRolle::kLm, false, '9'},
             {kRow3, "X10", 36, BrRolle::kLcm1, false, '8'}});
        std::vector<SgTabEntry> rows;
        for (const Ecu& e : kEcus)
            rows.push_back({e.nr, e.name, e.sgName});
        ecuTabSetTables({{36, rows}});
        UseRealTools();
        std::vector<vmprgtest::Member> programs = {
            {"VUMRSGAN.VM", ReadProgram(kDwv)},          {"IHK8_RMF.VM", ReadProgram(kIhka)},
            {"IHKA9RGA.VM", ReadProgram(kIhka)},         {"IHKR8RSW.VM", ReadProgram(kIhka)},
            {"IDP8IHK.000", ReadProgram(kIhka)},         {"IDP6BCV.000", ReadProgram(kBcv)},
            {"IDP9BMB.000", ReadProgram(kBmb)},          {"IDP9TVM.000", ReadProgram(kTvm)},
            {"DWA4FBTS.VM", CodingProgram(kDwv, 0x21)},  {"DWA4NMFB.VM", CodingProgram(kDwv, 0x11)},
            {"IHK8_MFE.VM", CodingProgram(kIhka, 0x94)}, {"IHK8_MFA.VM", CodingProgram(kIhka, 0x95)},
            {"IHK9_F2C.VM", CodingProgram(kIhka, 0x65)}, {"IHKA9GAM.VM", CodingProgram(kIhka, 0x54)},
            {"IHKA9GAL.VM", CodingProgram(kIhka, 0x55)}, {"IHKR8KLU.VM", CodingProgram(kIhka, 0x12)},
            {"BCV6_F2C.VM", CodingProgram(kBcv, 0x61)},  {"BMBXKLAO.VM", CodingProgram(kBmb, 0x07)},
            {"BMBXDAKO.VM", CodingProgram(kBmb, 0x10)},  {"BMBXKLAH.VM", CodingProgram(kBmb, 0x08)},
            {"TVBTROFF.VM", CodingProgram(kTvm, 0x88)},
        };
        vmprgtest::Pack(tool_.read_dir(), programs);
        for (const Ecu& e : kEcus)
            tool_.car().Describe(FileOf(e), EcuText(e, "00 00 00 00 00 00 00 00"));
        trelCallReset();
        trelInstallConvHost();
        // The fixture's coding data know no ZCS-holding cluster, and the
        // immobiliser is not simulated: both count as holding the key, which
        // the runs here leave unchanged (a changed one: RetrofitZcsChangeTest).
        TrelConvSteps steps = trelDefaultSteps();
        steps.cmpZcsImSg = [](int) { return RetEvent(2048); };
        steps.cmpZcsImEws = [] { return RetEvent(2048); };
        trelSetSteps(steps);
        CDHapiSetExternalInit(1);
        ASSERT_NE(coapiMorvaneApiInit(), 0);
    }
    void TearDown() override {
        CDHapiSetExternalInit(0);
        trelSetSteps(trelDefaultSteps());
    }
    // The vehicle of the series row's code with that ZCS.
    void Vehicle(int32_t code, const std::string& gm, const std::string& sa, const std::string& vn) {
        trelCallData().brCode = code;
        trelSetGM(gm.c_str());
        trelSetSA(sa.c_str());
        trelSetVN(vn.c_str());
        trelSetFgNr("PK12345");
    }
    void Memory(const Ecu& e, const std::string& bytes) {
        tool_.car().ReplaceEcu(FileOf(e), EcuText(e, bytes));
    }
    int Coded(const Ecu& e) { return tool_.car().MemoryByte(std::string(e.name) + "SIM", 0x10); }
};

// One member on its vehicle: the series row, the ECU and its memory, the entry points, the keyword offered
// with its value, the value the run is given and the byte its coding program writes.
struct Member {
    const char* name;
    int32_t row;
    const Ecu& ecu;
    const char* memory;
    int16_t (*context)();
    int16_t (*run)(int, int16_t);
    int keywordId;
    const char* keyword;
    const char* offered;
    int16_t value;
    int coded;
};

// The monitor option in the SA (position 8) that rules 18 and 19 ask for.
constexpr char kSa[] = "3500000080000000";

const Member kMembers[] = {
    {"302 SCHs", kRow2, kDwv, "45 04 00 00 00 00 00 00", trellibGetURDwaContext, trellibRunURDwaAction, 26,
     "SCH", "", 2102, 0x21},
    {"303 TMIc", kRow3, kIhka, "00 00 00 00 00 00 00 00", trellibGetURIhkaTContext, trellibRunURIhkaTAction,
     27, "TMI", "", 2109, 0x65},
    {"304 GEBa", kRow3, kIhka, "01 00 00 00 00 00 00 00", trellibGetURIhkaGContext, trellibRunURIhkaGAction,
     28, "GEB", "GEBa", 2113, 0x55},
    {"305 UMLa", kRow2, kIhka, "00 06 00 00 00 00 00 00", trellibGetURIhkaUContext, trellibRunURIhkaUAction,
     29, "UML", "UMLd", 2116, 0x94},
    {"306 TMBc", kRow1, kBcv, "00 00 00 00 00 00 00 00", trellibGetURBcTContext, trellibRunURBcTAction, 30,
     "TMB", "", 2109, 0x61},
    {"308 UKLa", kRow2, kIhka, "00 00 00 00 00 00 00 00", trellibGetURIhkrContext, trellibRunURIhkrAction, 32,
     "UKL", "", 2162, 0x12},
    {"309 HGBo", kRow2, kBmb, "00 00 00 00 00 00 00 00", trellibGetURBmbContext, trellibRunURBmbAction, 33,
     "HGB", "", 2190, 0x07},
    {"310 TVBd", kRow2, kTvm, "00 00 00 00 00 00 00 00", trellibGetURVmContext, trellibRunURVmAction, 34,
     "TVB", "", 2185, 0x88},
};

TEST_F(RetrofitVehicleTest, EachMemberOffersItsKeywordAndCodesItsEcu) {
    for (const Member& m : kMembers) {
        Vehicle(m.row, nolttest::kGm, Part("C2", kSa), nolttest::kVn);
        Memory(m.ecu, m.memory);
        // The fitted ECUs as an earlier determination left them (row 3).
        genState().funde.sgListeText = "IHK,";
        trelClearCkwCv();
        EXPECT_EQ(m.context(), 0) << m.name << "\n" << Trace();
        EXPECT_EQ(trelLists().ckw, Texts{m.keyword}) << m.name;
        EXPECT_EQ(trelLists().cv, Texts{m.offered}) << m.name;
        EXPECT_NE(Coded(m.ecu), m.coded) << m.name << ": the context codes nothing";
        EXPECT_EQ(m.run(m.keywordId, m.value), 0) << m.name << "\n" << Trace();
        EXPECT_EQ(Coded(m.ecu), m.coded) << m.name;
        EXPECT_EQ(trelGetZcsFaChanged(), 0) << m.name;
    }
}

// The ZCS parts of the refusal cases: the fixture's GM and VN, the SA with
// the monitor option.
struct Zcs {
    const char* gm = "5A300001";
    const char* sa = kSa;
    const char* vn = "0000000000";
};

// Refusals on the vehicle: a rule that forbids the retrofit (8103) or fitted
// ECUs not determinable on the third row (8103) end before anything is offered
// or coded; a value the vehicle cannot have ends with 8128 before the coding.
TEST_F(RetrofitVehicleTest, RefusalsEndBeforeTheCoding) {
    struct Case {
        const char* name;
        const Member& member;
        Zcs zcs;
        const char* fitted;
        int contextCode;
        int16_t value;
        int runCode;
        int32_t row = 0;  // 0: the member's own row
    } cases[] = {
        {"302 rule 1", kMembers[0], {"4A300001", kSa, "0000000004"}, "IHK,", 8103, 2102, 8103},
        {"308 rule 14", kMembers[5], {"5A300001", "3500080080000000"}, "IHK,", 8103, 2162, 8103},
        {"309 rule 19 (no monitor)", kMembers[6], {"5A300001", "3500000000000000"}, "IHK,", 8103, 2190, 8103},
        {"310 rule 18 (no monitor)", kMembers[7], {"5A300001", "3500000000000000"}, "IHK,", 8103, 2185, 8103},
        {"303 fitted ECUs unknown", kMembers[1], {}, "", 8103, 2109, 8103},
        {"304 fitted ECUs unknown", kMembers[2], {}, "", 8103, 2113, 8103},
        {"305 fitted ECUs unknown on row 3", kMembers[3], {}, "", 8103, 2116, 8103, kRow3},
        {"304 GEBm impossible for the series", kMembers[2], {}, "IHK,", 0, 2111, 8128},
        {"302 SCHs with the alarm system in the ZCS",
         kMembers[0],
         {"5A300001", "3500000080008000"},
         "IHK,",
         0,
         2102,
         8128},
    };
    for (const Case& c : cases) {
        const Member& m = c.member;
        Vehicle(c.row != 0 ? c.row : m.row, Part("C1", c.zcs.gm), Part("C2", c.zcs.sa), Part("C3", c.zcs.vn));
        genState().funde.sgListeText = c.fitted;
        Memory(m.ecu, m.memory);
        trelClearCkwCv();
        EXPECT_EQ(m.context(), c.contextCode) << c.name << "\n" << Trace();
        if (c.contextCode != 0) {
            EXPECT_TRUE(trelLists().ckw.empty()) << c.name;
        }
        genState().funde.sgListeText = c.fitted;
        EXPECT_EQ(m.run(m.keywordId, c.value), c.runCode) << c.name;
        EXPECT_NE(Coded(m.ecu), m.coded) << c.name << ": nothing coded";
        EXPECT_EQ(trelGetZcsFaChanged(), 0) << c.name;
    }
}

// SCHf codes the alarm system's other program whatever the ZCS says of it
// (the alarm system in the ZCS, missing, or on a variant whose ZCS would have
// to change for SCHs): no option change (this tree has no option tables, so
// one would fail), the ZCS stays.
TEST_F(RetrofitVehicleTest, AlarmSystemSCHfWithoutOptionChange) {
    const std::pair<const char*, const char*> zcs[] = {
        {"5A300001", "3500000080008000"}, {"5A300001", kSa}, {"5A301301", "3500000080008000"}};
    for (const auto& [gm, sa] : zcs) {
        Vehicle(kRow2, Part("C1", gm), Part("C2", sa), nolttest::kVn);
        Memory(kDwv, "45 04 00 00 00 00 00 00");
        EXPECT_EQ(trellibRunURDwaAction(26, 2101), 0) << gm << " " << sa << "\n" << Trace();
        EXPECT_EQ(Coded(kDwv), 0x11) << gm << " " << sa;
        EXPECT_EQ(trelGetZcsFaChanged(), 0) << gm << " " << sa;
    }
}

// The fitted-ECU check belongs to the third row only: on the second row the
// climate control is offered with no fitted ECUs known. The on-board
// computer, which has no rule, is offered on any vehicle whose unit answers
// (also on one the alarm system's rule refuses) and not when it is silent.
TEST_F(RetrofitVehicleTest, FittedEcuCheckAndUnitAnswers) {
    Vehicle(kRow2, nolttest::kGm, Part("C2", kSa), nolttest::kVn);
    genState().funde.sgListeText = "";
    trelClearCkwCv();
    EXPECT_EQ(trellibGetURIhkaUContext(), 0) << Trace();
    EXPECT_EQ(trelLists().ckw, Texts{"UML"});

    Vehicle(kRow1, Part("C1", "4A300001"), Part("C2", kSa), Part("C3", "0000000004"));
    trelClearCkwCv();
    EXPECT_EQ(trellibGetURBcTContext(), 0) << Trace();
    EXPECT_EQ(trelLists().ckw, Texts{"TMB"});
    tool_.car().ReplaceEcu(FileOf(kBcv), "variant BCVSIM\naddress 0x62\n");
    trelClearCkwCv();
    EXPECT_EQ(trellibGetURBcTContext(), 8104);  // not answered
    EXPECT_TRUE(trelLists().ckw.empty());
}

// An on-board monitor whose identification asks for the alternative VM
// program (bytes 6 and 7) is coded with that program first, then with the
// chosen value.
TEST_F(RetrofitVehicleTest, MonitorCodedWithTheAlternativeProgramFirst) {
    Vehicle(kRow2, nolttest::kGm, Part("C2", kSa), nolttest::kVn);
    Memory(kBmb, "00 00 00 00 00 00 30 96");
    tool_.car().ClearCallLog();
    EXPECT_EQ(trellibRunURBmbAction(33, 2191), 0) << Trace();
    const std::string log = tool_.car().CallLog();
    const size_t alternative = log.find("3B 06 0A 00 10 10"), chosen = log.find("3B 06 0A 00 10 08");
    ASSERT_NE(alternative, std::string::npos) << log;
    ASSERT_NE(chosen, std::string::npos) << log;
    EXPECT_LT(alternative, chosen);
    EXPECT_EQ(Coded(kBmb), 0x08);
}

// What the write-back tail handed to the ECU that holds the ZCS and to the
// immobiliser: the step and the SA it wrote. These two steps are recorded
// stand-ins here (the fixture series has no cluster of the light-module row;
// the HTTP tests run them on the demo vehicle's cluster and immobiliser); the
// ZCS change itself is progbld's.
std::vector<std::string>& Written() {
    static std::vector<std::string> written;
    return written;
}

std::string CurrentSa() {
    std::string sa;
    getZcs(nullptr, &sa, nullptr);
    return sa;
}

class RetrofitZcsChangeTest : public RetrofitVehicleTest {
  protected:
    void SetUp() override {
        RetrofitVehicleTest::SetUp();
        // Options 877 (the alarm system, SA position 12) and 823 (the climate
        // control's option, SA position 13), both allowed for vehicle type 36.
        using csatest::OptionLine;
        const std::string options = csatest::WithCheck({
            "V ZTRSCHL.H00",
            csatest::kColumns,
            OptionLine("0877", "00000000", "0000000000008000", "1000000000"),
            OptionLine("0823", "00000000", "0000000000000400", "1000000000"),
        });
        const std::string versions =
            csatest::WithCheck({"V E36VERNR.H00", "S 0877   0000000000", "S 0823   0000000000"});
        ASSERT_EQ(gprogtest::Pack(tool_.read_dir(), {{"ZTRSCHL.H00", "tables.dat", options},
                                                     {"E36VERNR.H00", "tables.dat", versions}}),
                  0);
        Written().clear();
        TrelConvSteps steps = trelDefaultSteps();
        steps.writeFaZcs = [](int sgTyp) {
            Written().push_back("writeFaZcs(" + std::to_string(sgTyp) + ") " + CurrentSa());
            return RetEvent(2017);
        };
        steps.writeZcsSg = [](int sgTyp) {
            Written().push_back("writeZcsSg(" + std::to_string(sgTyp) + ") " + CurrentSa());
            return RetEvent(2017);
        };
        steps.getEwsStatus = [] { return int16_t(1720); };
        steps.ewsZcsEintragen = [] {
            Written().push_back("ewsZcsEintragen " + convState().sa);
            return RetEvent(2020);
        };
        trelSetSteps(steps);
    }
};

// The two members whose run changes the ZCS: the alarm system on a variant
// whose ZCS the generator must change before the coding (option 877 cleared),
// and the climate control's older unit (option 823 cleared after the coding,
// written with the ZCS write of the ECU instead of the vehicle-data write).
// Each ZCS change is written back, entered into the immobiliser and handed
// back to the call data.
TEST_F(RetrofitZcsChangeTest, ChangedZcsIsWrittenBackEnteredAndHandedBack) {
    struct Case {
        const char* name;
        const Member& member;
        const char* gm;
        const char* sa;
        const char* memory;
        const char* offered;
        int16_t value;
        int coded;
        const char* newSa;
        const char* write;
    } cases[] = {
        {"302 SCHs on variant 13", kMembers[0], "5A301301", "3500000080008000", "45 04 00 00 00 00 00 00", "",
         2102, 0x21, "3500000080000000", "writeFaZcs(21)"},
        {"302 SCHs on variant 07", kMembers[0], "5A300701", "3500000080008000", "45 04 00 00 00 00 00 00", "",
         2102, 0x21, "3500000080000000", "writeFaZcs(21)"},
        {"305 UMLd on an older unit", kMembers[3], "5A300001", "3500000080000400", "00 05 00 00 00 00 00 00",
         "UMLd", 2117, 0x95, "3500000080000000", "writeZcsSg(21)"},
    };
    for (const Case& c : cases) {
        const Member& m = c.member;
        Written().clear();
        Vehicle(m.row, Part("C1", c.gm), Part("C2", c.sa), nolttest::kVn);
        Memory(m.ecu, c.memory);
        trelClearCkwCv();
        EXPECT_EQ(m.context(), 0) << c.name << "\n" << Trace();
        EXPECT_EQ(trelLists().cv, Texts{c.offered}) << c.name;
        EXPECT_EQ(m.run(m.keywordId, c.value), 0) << c.name << "\n" << Trace();
        EXPECT_EQ(Coded(m.ecu), c.coded) << c.name;
        const std::string newSa = Part("C2", c.newSa);
        EXPECT_EQ(Written(), (Texts{std::string(c.write) + " " + newSa, "ewsZcsEintragen " + newSa}))
            << c.name;
        EXPECT_EQ(trelGetZcsFaChanged(), 1) << c.name;
        EXPECT_EQ(trelCopyBackZcsFa(), 0);
        EXPECT_EQ(trelCallData().sa, newSa) << c.name;
    }
}

// The older unit's UMLa is impossible while its ZCS needs the change: 8128
// before the coding, the ZCS untouched.
TEST_F(RetrofitZcsChangeTest, OlderUnitRefusesUMLa) {
    Vehicle(kRow2, nolttest::kGm, Part("C2", "3500000080000400"), nolttest::kVn);
    Memory(kIhka, "00 05 00 00 00 00 00 00");
    EXPECT_EQ(trellibRunURIhkaUAction(29, 2116), 8128) << Trace();
    EXPECT_NE(Coded(kIhka), 0x94);
    EXPECT_TRUE(Written().empty());
    EXPECT_EQ(trelGetZcsFaChanged(), 0);
}

// The demo vehicle's units of the second series (demo/series/E39: ecu/ and
// vm/) on that series' own ECU table (vehicle type 39): each member offers its
// keyword with the state the unit reports and codes the unit. The demo's ZCS
// lacks the monitor, so the monitor and TV retrofits are refused by their rule
// there; with the monitor in the SA they run.
class DemoRetrofitUnitsTest : public RetrofitVehicleTest {
  protected:
    void SetUp() override {
        RetrofitVehicleTest::SetUp();
        seriesSetTable(
            {{kRow1, "X10", 46, BrRolle::kKmbZcs, true, '4'}, {kRow2, "X10", 39, BrRolle::kLm, false, '9'}});
        ecuTabSetTables({});
        namespace fs = std::filesystem;
        const fs::path demo = fs::path(TREL_DEMO_DIR) / "series/E39";
        std::vector<vmprgtest::Member> programs;
        for (const fs::directory_entry& e : fs::directory_iterator(demo / "vm"))
            programs.push_back({e.path().filename().string(), testutil::ReadFile(e.path().string())});
        vmprgtest::Pack(tool_.read_dir(), programs);
        for (const char* unit : {"dwa.prg", "ihk.prg", "bmb.prg", "tv.prg"})
            tool_.car().Describe(unit, testutil::ReadFile((demo / "ecu" / unit).string()));
    }
    int Coded(const char* variant) { return tool_.car().MemoryByte(variant, 0x10); }
};

TEST_F(DemoRetrofitUnitsTest, MembersOfTheDemoSeriesOfferAndCode) {
    const std::string monitor = Part("C2", kSa);
    struct Case {
        const char* name;
        const Member& member;
        std::string sa;
        int contextCode;
        const char* offered;
        int16_t value;
        const char* variant;
        int coded;
    } cases[] = {
        {"302 SCHs", kMembers[0], "3500000000000000G", 0, "", 2102, "DWA", 0x21},
        {"305 UMLa", kMembers[3], "3500000000000000G", 0, "UMLd", 2116, "IHK", 0x94},
        {"308 UKLa", kMembers[5], "3500000000000000G", 0, "", 2162, "IHK", 0x12},
        {"309 without monitor", kMembers[6], "3500000000000000G", 8103, nullptr, 2190, "BMB", -1},
        {"309 HGBo", kMembers[6], monitor, 0, "", 2190, "BMB", 0x07},
        {"310 without monitor", kMembers[7], "3500000000000000G", 8103, nullptr, 2185, "TV", -1},
        {"310 TVBd", kMembers[7], monitor, 0, "", 2185, "TV", 0x88},
    };
    for (const Case& c : cases) {
        const Member& m = c.member;
        Vehicle(kRow2, "5A3000010", c.sa, "00000000003");
        trelClearCkwCv();
        EXPECT_EQ(m.context(), c.contextCode) << c.name << "\n" << Trace();
        EXPECT_EQ(trelLists().ckw, c.offered ? Texts{m.keyword} : Texts{}) << c.name;
        if (c.offered) {
            EXPECT_EQ(trelLists().cv, Texts{c.offered}) << c.name;
        }
        EXPECT_EQ(m.run(m.keywordId, c.value), c.contextCode) << c.name << "\n" << Trace();
        if (c.coded >= 0) {
            EXPECT_EQ(Coded(c.variant), c.coded) << c.name;
        } else {
            EXPECT_NE(Coded(c.variant), m.coded) << c.name;
        }
        EXPECT_EQ(trelGetZcsFaChanged(), 0) << c.name;
    }
}

}  // namespace
