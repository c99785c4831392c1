// The single-option retrofits on the simulated vehicle through the conversion
// library's own steps: the fixture series' coding library, the real progbld
// and progrun, fixed VM programs in a program container and one simulated ECU
// per member whose memory the programs read and write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/coapieba.h"
#include "coding/script/lfcdhdia.h"
#include "conversion/bkaendern.h"
#include "conversion/conv_test_util.h"
#include "conversion/ecutable.h"
#include "conversion/sganspr.h"
#include "tools/progbld/csa_test_util.h"
#include "tools/progrun/vmprg_test_util.h"
#include "trellib/trelcall.h"
#include "trellib/trelsteps.h"
#include "trellib/ur_bc.h"
#include "trellib/ur_bmb.h"
#include "trellib/ur_dwa.h"
#include "trellib/ur_ihka.h"
#include "trellib/ur_ihkr.h"
#include "trellib/ur_vm.h"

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

// A fixed program that reads the ECU's first 8 memory bytes into data bytes 0
// to 7 and marks the ECU's row as answered (register word 1).
std::string ReadProgram(const Ecu& e) {
    return "S " + std::string(e.sgName) + " 1 " + std::to_string(e.address) + " 0 0 0 00 00 00 00\r\n" +
           "V X 00 \r\nV X 0E " + NameHex(e.sgName) + "00 \r\n" + "V X 0B 06 00 FF FF 00 00 " +
           Hex(e.address) + " 06 08 00 00 08 \r\n" + "V 1 0D 00 01 \r\n" +
           "V X 1A 08 02 01 00 04 \r\nV X 07 \r\nV X 06 \r\n";
}

// A fixed coding program: writes `value` into the ECU's coding byte at 0x10
// and marks the row as coded when the ECU confirmed.
std::string CodingProgram(const Ecu& e, int value) {
    return "S " + std::string(e.sgName) + " 1 " + std::to_string(e.address) + " 0 0 0 00 00 00 00\r\n" +
           "V X 00 \r\nV X 0E " + NameHex(e.sgName) + "00 \r\n" + "V X 0B 06 00 FF FF 00 00 " +
           Hex(e.address) + " 06 0A 00 10 " + Hex(value) + " \r\n" +
           "V 1 0D 00 01 \r\nV X 07 \r\nV X 06 \r\n";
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
        seriesSetTable({{kRow1, "X10", 36, BrRolle::kKmbZcs, true, '6'},
                        {kRow2, "X10", 36, BrRolle::kLm, false, '9'},
                        {kRow3, "X10", 36, BrRolle::kLcm1, false, '8'}});
        std::vector<SgTabEntry> rows;
        for (const Ecu& e : kEcus)
            rows.push_back({e.nr, e.name, e.sgName});
        ecuTabSetTables({{36, rows}});
        UseRealTools();
        ASSERT_TRUE(InstallProgbldSeries());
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
            {"BMBXDAKO.VM", CodingProgram(kBmb, 0x10)},  {"TVBTROFF.VM", CodingProgram(kTvm, 0x88)},
        };
        vmprgtest::Pack(tool_.read_dir(), programs);
        for (const Ecu& e : kEcus)
            tool_.car().Describe(FileOf(e), EcuText(e, "00 00 00 00 00 00 00 00"));
        trelCallReset();
        trelInstallConvHost();
        trelSetSteps(trelDefaultSteps());
        CDHapiSetExternalInit(1);
        ASSERT_NE(coapiMorvaneApiInit(), 0);
    }
    void TearDown() override {
        CDHapiSetExternalInit(0);
        trelSetSteps(trelDefaultSteps());
    }
    // The vehicle of series row code with the fixture ZCS.
    void Vehicle(int32_t code, const std::string& gm, const std::string& sa, const std::string& vn) {
        trelCallData().brCode = code;
        trelSetGM(gm.c_str());
        trelSetSA(sa.c_str());
        trelSetVN(vn.c_str());
        trelSetFgNr("PK12345");
        // The fitted ECUs as an earlier determination left them.
        genState().funde.sgListeText = "IHK,";
    }
    void Memory(const Ecu& e, const std::string& bytes) {
        tool_.car().ReplaceEcu(FileOf(e), EcuText(e, bytes));
    }
    int Coded(const Ecu& e) { return tool_.car().MemoryByte(std::string(e.name) + "SIM", 0x10); }
};

// One member on its vehicle: the series row, the ZCS's SA, the ECU and its
// memory, the entry points, the keyword offered with its value, the value the
// run is given and the byte its coding program writes.
struct Member {
    const char* name;
    int32_t row;
    const char* sa;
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
    {"302 SCHs", kRow2, kSa, kDwv, "45 04 00 00 00 00 00 00", trellibGetURDwaContext, trellibRunURDwaAction,
     26, "SCH", "", 2102, 0x21},
    {"303 TMIc", kRow3, kSa, kIhka, "00 00 00 00 00 00 00 00", trellibGetURIhkaTContext,
     trellibRunURIhkaTAction, 27, "TMI", "", 2109, 0x65},
    {"304 GEBa", kRow3, kSa, kIhka, "01 00 00 00 00 00 00 00", trellibGetURIhkaGContext,
     trellibRunURIhkaGAction, 28, "GEB", "GEBa", 2113, 0x55},
    {"305 UMLa", kRow2, kSa, kIhka, "00 06 00 00 00 00 00 00", trellibGetURIhkaUContext,
     trellibRunURIhkaUAction, 29, "UML", "UMLd", 2116, 0x94},
    {"306 TMBc", kRow1, kSa, kBcv, "00 00 00 00 00 00 00 00", trellibGetURBcTContext, trellibRunURBcTAction,
     30, "TMB", "", 2109, 0x61},
    {"308 UKLa", kRow2, kSa, kIhka, "00 00 00 00 00 00 00 00", trellibGetURIhkrContext,
     trellibRunURIhkrAction, 32, "UKL", "", 2162, 0x12},
    {"309 HGBo", kRow2, kSa, kBmb, "00 00 00 00 00 00 00 00", trellibGetURBmbContext, trellibRunURBmbAction,
     33, "HGB", "", 2190, 0x07},
    {"310 TVBd", kRow2, kSa, kTvm, "00 00 00 00 00 00 00 00", trellibGetURVmContext, trellibRunURVmAction, 34,
     "TVB", "", 2185, 0x88},
};

TEST_F(RetrofitVehicleTest, EachMemberOffersItsKeywordAndCodesItsEcu) {
    for (const Member& m : kMembers) {
        Vehicle(m.row, nolttest::kGm, Part("C2", m.sa), nolttest::kVn);
        Memory(m.ecu, m.memory);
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

}  // namespace
