// ECU coding and the option readers: the program choice by option event, the
// events of a failed re-keying, the coding-API coding over the fixture series
// X10 on the simulated vehicle, the coding by VM program and the option
// readers through the real progbld and progrun.
#include "conversion/ecu/sgcod.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "coding/coapi/coapi4.h"
#include "conversion/core/conv_test_util.h"
#include "conversion/ecu/sganspr.h"
#include "conversion/vehicle/zcskey.h"
#include "conversion/vmjobs/vmergebnis.h"
#include "tools/progrun/vmprg_test_util.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr int32_t kZcs = 3601, kLm = 3602, kOhne = 3603;

void Rollen() {
    seriesSetTable({{kZcs, "E36", 36, BrRolle::kKmbZcs, true, '6'},
                    {kLm, "E36", 36, BrRolle::kLm, false, '6'},
                    {kOhne, "E36", 36, BrRolle::kKeine, false, '6'}});
}

TEST(SetVmPrgNrTest, TheProgramOfTheOptionEvent) {
    Rollen();
    struct Case {
        int32_t br;
        RetEvent ereignis;
        int16_t item, sg_typ, var_nr;
        const char* gm;
        uint8_t ci;
        RetEvent rc;
        int16_t prg;
    } cases[] = {
        {kOhne, 2101, 0, 0, 3, "", 0, 3042, 13},
        {kOhne, 2102, 0, 0, 2, "", 0, 3042, 22},
        {kZcs, 2106, 0, 0, 0, "", 0, 3042, 0},
        {kOhne, 5934, 0, 0, 0, "", 0, 3042, 0},
        {kLm, 2109, 3, 0, 0, "", 0, 3042, 64},
        {kZcs, 2109, 3, 0, 0, "", 0, 3042, 66},
        {kZcs, 2109, 4, 0, 0, "", 0, 3042, 62},
        {kLm, 2109, 4, 0, 0, "", 0, 3042, 63},
        {kOhne, 2109, 4, 0, 0, "", 0, 3042, 65},
        {kOhne, 2109, 5, 30, 0, "", 0, 3042, 60},
        {kOhne, 2109, 5, 10, 0, "", 0, 3042, 61},
        {kZcs, 2109, 7, 0, 0, "", 0, 3042, -1},  // no program, yet 3042
        {kLm, 2110, 3, 0, 0, "", 0, 3042, 74},
        {kZcs, 2110, 4, 0, 0, "", 0, 3042, 72},
        {kOhne, 2110, 5, 30, 0, "", 0, 3042, 70},
        {kZcs, 2111, 0, 0, 0, "", 0, 3042, 50},
        {kLm, 2111, 0, 0, 0, "", 0, 2031, 7},  // vmPrgNr kept
        {kZcs, 2112, 0, 0, 0, "", 0, 3042, 51},
        {kLm, 2113, 0, 0, 0, "", 0, 3042, 55},
        {kOhne, 2114, 0, 0, 0, "", 0, 3042, 81},
        {kZcs, 2116, 0, 0, 0, "", 0, 3042, 91},
        {kLm, 2116, 0, 0, 0, "", 0, 3042, 94},
        {kOhne, 2117, 0, 0, 0, "", 0, 3042, 98},
        {kOhne, 2122, 0, 0, 0, "5A4300010", 21, 3042, 102},
        {kOhne, 2122, 0, 0, 0, "5A4300010", 5, 3042, 103},
        {kOhne, 2122, 0, 0, 0, "5A3000010", 21, 3042, 104},
        {kOhne, 2122, 0, 0, 0, "5A4", 5, 3042, 105},
        {kOhne, 2162, 0, 0, 0, "", 0, 3042, 112},
        {kOhne, 2192, 0, 0, 0, "", 0, 3042, 109},
        {kOhne, 2100, 0, 0, 0, "", 0, 2055, -1},
        {kOhne, 2123, 0, 0, 0, "", 0, 2055, -1},
    };
    for (const Case& c : cases) {
        ConvState& s = convState();
        s = ConvState();
        s.brCode = int16_t(c.br);
        s.menuItem = c.item;
        s.sgTyp = c.sg_typ;
        s.varNr = c.var_nr;
        s.codierIndex = c.ci;
        s.vmPrgNr = 7;
        genState().gm = c.gm;
        EXPECT_EQ(setVmPrgNr(c.ereignis), c.rc) << c.br << " " << c.ereignis << " " << c.item;
        EXPECT_EQ(s.vmPrgNr, c.prg) << c.br << " " << c.ereignis << " " << c.item;
        EXPECT_EQ(s.auswahlEreignis, c.ereignis);
    }
    seriesSetTable({});
}

TEST(VnUmschlFehlerTest, ExitCodesOfProgbld) {
    struct Case {
        int code;
        RetEvent ereignis;
        bool gedruckt;
    } cases[] = {{-80, 2007, true}, {-40, 2007, true},  {-35, 2007, true},  {-6, 2007, true},
                 {-1, 2007, true},  {-70, 2135, false}, {-36, 2006, false}, {-7, 2055, true},
                 {-34, 2055, true}, {0, 2055, true},    {5, 2055, true}};
    for (const Case& c : cases) {
        CaptureStdout();
        EXPECT_EQ(vnUmschlFehler(2, c.code), c.ereignis) << c.code;
        const std::string out = GetCapturedStdout();
        EXPECT_EQ(out.find("PROGBLD/PROGRUN-Return-Error: 02 ") == 0, c.gedruckt) << c.code << out;
    }
}

TEST(TstAktSgTypTest, TheActiveEcusType) {
    const struct {
        int typ, akt;
        RetEvent ereignis;
    } cases[] = {{24, 35, 2015}, {24, 24, 2015}, {35, 24, 2016},
                 {10, 10, 2015}, {10, 11, 2016}, {0, 0, 2015}};
    for (const auto& c : cases) {
        convState().sgTyp = int16_t(c.akt);
        EXPECT_EQ(tstAktSgTyp(c.typ), c.ereignis) << c.typ << " " << c.akt;
    }
}

// The SGET entries put in front of the fixture's: DME_NK coded from NDK.C21
// into NDKSGBD, and the immobiliser EWS coded from the same CBD into the
// test's EWSNKSGBD, which also stores the ZCS; both fitted under ASW 100.
const char kCodingSget[] =
    "record SGAUSWAHL_SGBD \"S\\x64\\x00\" \"NDK\" \"C21\" \"X10CABD\" \"NDKSGBD\" \"DME_NK\"\n"
    "record SGAUSWAHL_SGBD \"S\\x64\\x00\" \"NDK\" \"C21\" \"X10CABD\" \"EWSNKSGBD\" \"EWS\"\n";

// The coding-API coding on the fixture vehicle of X10 as the cluster-ZCS series.
class SgCodCoapiTest : public convtest::CodingConvTest {
  protected:
    void SetUp() override {
        CodingConvTest::SetUp();
        ASSERT_TRUE(cdhtest::InstallSeries(env_, tool_.car()));
        std::string sget = testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/data/x10sget.dat.rec");
        const size_t head = sget.find('\n', sget.find("record DATEINAME")) + 1;
        ASSERT_TRUE(cdhtest::CompileInto(env_, "data/x10sget.dat", sget.insert(head, kCodingSget)));
        std::string ews = testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/ecu/ndksgbd.prg");
        ews.replace(ews.find("variant NDKSGBD"), 15, "variant EWSNKSGBD");
        tool_.car().Describe("ewsnksgbd.prg", ews +
                                                  "job ZCS_SCHREIBEN\n  store GM = $1\n  store SA = $2\n"
                                                  "  store VN = $3\n");
        seriesSetTable({{convtest::kX10, "X10", 36, BrRolle::kKmbZcs, true}});
        ecuTabSetTables({{36, {{50, "DME", "DME.."}, {16, "EWS", "EWS.."}}}});
        ConvState& s = convState();
        s = ConvState();
        s.brCode = convtest::kX10;
        ASSERT_EQ(waehleSgTabelle(36), 0);
        genState().funde.sgListeText = "DME_NK,EWS,";
        leseSgListe();
        GenState& g = genState();
        g.gm = key_.gm;
        g.sa = key_.sa;
        g.vn = key_.vn;
        g.vin = "PK12345";
        g.vin18 = "WVLD00000000123457";
        ASSERT_EQ(coapiSetBaureihe("X10"), 0);
        ASSERT_EQ(coapiSetTrace(COAPI_TRACE_NETTO, 1, "SOLL.TRC"), 0);
    }
    void TearDown() override { ecuTabSetTables({}); }
    // The coding memory of the ECU from 0x300 to 0x305 (-1 for a byte never written).
    std::vector<int> Memory(const char* variant) {
        std::vector<int> bytes;
        for (uint32_t a = 0x300; a < 0x306; ++a)
            bytes.push_back(tool_.car().MemoryByte(variant, a));
        return bytes;
    }
    std::string Work(const std::string& name) const { return testutil::ReadFile(env_ / ("work/" + name)); }

    const cdhtest::KeyParts key_ = cdhtest::VehicleKey();
    // The key's net data of NDK.C21 and the memory they leave (before: 00 00
    // 00 00 AB CD): LICHT "ein", its masked part in the high nibble of 0x304.
    const std::string kNetto = "B 00000180,0002,1122,3344\r\nM 00000182,0001,F000,3000\r\n";
    const std::vector<int> kCodiert{0x11, 0x22, 0x33, 0x44, 0x3B, 0xCD};
};

TEST_F(SgCodCoapiTest, AZcsVehicleIsCodedFromTheZcs) {
    convState().sgMenNr = 50;
    EXPECT_EQ(sg_cod(), 2004);
    EXPECT_EQ(Memory("NDKSGBD"), kCodiert);
    EXPECT_EQ(Work("SOLL.TRC"), kNetto) << "the net data the ECU received";
    const std::string trace = Trace();
    EXPECT_NE(trace.find("sg_cod: AktSgName DME_NK\r\n\r\nSgCodieren: DME_NK\r\ncoapiSetFgNr: PK12345\r\n"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("coapiCodeSgByZcs: \r\n" + key_.gm + "\r\n" + key_.sa + "\r\n" + key_.vn + "\r\n"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("TraceNettoData: ok\r\nSgCodieren: ok\r\n\r\n"), std::string::npos) << trace;

    // The trace switched off: the same coding, no net-data trace.
    tool_.car().ReplaceEcu("ndksgbd.prg",
                           testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/ecu/ndksgbd.prg"));
    ASSERT_EQ(coapiSetTrace(COAPI_TRACE_NETTO, 0, ""), 0);
    EXPECT_EQ(sg_cod(), 2004);
    EXPECT_EQ(Memory("NDKSGBD"), kCodiert);
    EXPECT_NE(Trace().find("TraceNettoData: off\r\n"), std::string::npos);
}

TEST_F(SgCodCoapiTest, AnOrderBasedVehicleIsCodedFromTheOrder) {
    ASSERT_EQ(coapiSetAuftrag("X10_#0399$205"), 0);
    convState().isFa = 1;
    convState().sgMenNr = 50;
    EXPECT_EQ(sg_cod(), 2004) << Trace();
    // The order leaves LICHT "aus": its net data, the low nibble of 0x304 kept.
    EXPECT_EQ(Memory("NDKSGBD"), std::vector<int>({0, 0, 0, 0, 0x0B, 0xCD}));
    EXPECT_EQ(Work("SOLL.TRC"), "B 00000180,0002,0000,0000\r\nM 00000182,0001,F000,0000\r\n");
    EXPECT_NE(Trace().find("Codierung ueber FA \r\nSG-Ermittlung Anzahl SG: "), std::string::npos) << Trace();
    EXPECT_EQ(Trace().find("coapiCodeSgByZcs"), std::string::npos);
    // Without an order the first step fails.
    ASSERT_EQ(coapiInit(0, nullptr), 0);
    EXPECT_EQ(sg_cod(), 2057);
    EXPECT_NE(Trace().find("coapiGetAswFromAuftrag: Error code: "), std::string::npos) << Trace();
}

TEST_F(SgCodCoapiTest, TheImmobiliserAlsoGetsTheZcs) {
    convState().sgMenNr = 16;
    tool_.car().ClearCallLog();
    EXPECT_EQ(sg_cod(), 2004) << Trace();
    EXPECT_EQ(Memory("EWSNKSGBD"), kCodiert);
    const std::string log = tool_.car().CallLog();
    EXPECT_NE(
        log.find("\"EWSNKSGBD\", \"ZCS_SCHREIBEN\", \"" + key_.gm + ";" + key_.sa + ";" + key_.vn + "\""),
        std::string::npos)
        << log;
    EXPECT_NE(Trace().find("coapiSetFgNr: WVLD00000000123457\r\n"), std::string::npos) << "the long VIN";
    EXPECT_NE(Trace().find("ZcsSchreiben (s): EWS ok\r\n\r\n"), std::string::npos) << Trace();
    // Not fitted: menu number 16 still codes "EWS"; any other number has no name.
    genState().funde.sgListeText = "DME_NK,";
    leseSgListe();
    EXPECT_EQ(sg_cod(), 2004);
    convState().sgMenNr = 37;
    EXPECT_EQ(sg_cod(), 2007);
}

TEST_F(SgCodCoapiTest, FailuresOfTheCodingApi) {
    convState().sgMenNr = 50;
    // A silent ECU: the coding API reports it as the failed coding step of
    // the key (1080), which converts to 2007.
    tool_.car().ReplaceEcu("ndksgbd.prg",
                           "variant NDKSGBD\njob DATENORGANISATION\n  noanswer\n"
                           "job CODIERDATEN_SCHREIBEN\n  noanswer\n"
                           "job CODIERINDEX_LESEN\n  noanswer\n");
    EXPECT_EQ(sg_cod(), 2007) << Trace();
    EXPECT_EQ(Trace().find("SgCodieren: ok"), std::string::npos);
    // A VIN the coding API refuses.
    genState().vin = "PK1234";
    EXPECT_EQ(sg_cod(), 2057);
    EXPECT_EQ(Trace().rfind("SgCodieren: ok"), std::string::npos);
}

// Coding by VM program and the option readers through the real progrun, with
// the fixed programs in VMPRG.DIR reading the ECU at 0x60.
class SgCodVmTest : public convtest::ConvTest {
  protected:
    static std::vector<std::pair<std::string, std::string>>& Angebote() {
        static std::vector<std::pair<std::string, std::string>> angebote;
        return angebote;
    }
    void SetUp() override {
        ConvHost host = convtest::TestHost();
        host.trelAddCkwCv = [](const char* k, const char* v) { return Angebote().emplace_back(k, v), 0; };
        convSetHost(host);
        Angebote().clear();
        Rollen();
        ecuTabSetTables({{36,
                          {{10, "KMB", "KOMBI"},
                           {11, "GM", "GM..."},
                           {30, "IHK", "IHKA."},
                           {130, "IHR", "IHR.."},
                           {99, "DUMMY", "DUMMY"}}}});
        ConvState& s = convState();
        s = ConvState();
        s.brCode = kOhne;
        ASSERT_EQ(waehleSgTabelle(36), 0);
        UseRealTools();
    }
    void TearDown() override {
        ecuTabSetTables({});
        seriesSetTable({});
    }
    // The ECU at 0x60 with these memory bytes from 0.
    void Sg(const char* bytes) { tool_.car().ReplaceEcu("lesesg.prg", convtest::LeseSg(bytes)); }
    void Stumm() { tool_.car().ReplaceEcu("lesesg.prg", "variant LESESG\naddress 0x61\n"); }
    std::pair<std::string, std::string> Angebot() const {
        return Angebote().empty() ? std::pair<std::string, std::string>{} : Angebote().back();
    }
    static constexpr int kPosKmb = 0, kPosIhk = 2, kPosIhr = 3;
};

TEST_F(SgCodVmTest, AFixedProgramCodesInMenuFour) {
    ConvState& s = convState();
    s.menu = 4;
    s.vmPrgNr = 53;
    s.sgTabPos = kPosKmb;
    Sg("00 00 00 00 00 00 00 00");
    struct Case {
        int bit;
        RetEvent ereignis;
    } cases[] = {{0, 2004}, {3, 2009}, {2, 2009}};  // word 1; words 8 and 4 give 2009 alike
    for (const Case& c : cases) {
        vmprgtest::Pack(tool_.read_dir(), {{"IHKA6RGA.VM", convtest::LeseProgramm("KOMBI", c.bit)}});
        EXPECT_EQ(sg_cod(), c.ereignis) << c.bit;
    }
    EXPECT_NE(Trace().find("Codierung ueber festes VM-Programm\r\n"), std::string::npos);
    Stumm();
    EXPECT_EQ(sg_cod(), 2009);
    // No program for -1 (2109 with an item without program): nothing runs.
    s.vmPrgNr = -1;
    CaptureStdout();
    EXPECT_EQ(sg_cod(), 2055);
    EXPECT_EQ(GetCapturedStdout(), "PROGBLD/PROGRUN-Return-Error: 01 FFFFFFFF (-1D) \n");
}

TEST_F(SgCodVmTest, TheFixedCodingJobOfTypeFourteen) {
    ConvState& s = convState();
    s.sgTyp = 14;
    s.sgTabPos = kPosKmb;
    s.vmPrgNr = 2;  // any program: type 14 runs the row's own fixed coding job
    Sg("00 00 00 00 00 00 00 00");
    vmprgtest::Pack(tool_.read_dir(), {{"KMB6CODE.VM", convtest::LeseProgramm("KOMBI")}});
    EXPECT_EQ(sg_cod(), 2004);
}

TEST_F(SgCodVmTest, TheClustersGm4IsCodedByAGeneratedProgram) {
    ASSERT_TRUE(PrepareGeneratedCoding());
    tool_.car().Describe("codier.prg", convtest::kCodier);
    ecuTabSetTables({{36, {{10, "KMB", "KOMBI"}, {11, "KM", "CODIE"}}}});
    ASSERT_EQ(waehleSgTabelle(36), 0);
    GenState& g = genState();
    // The ECU of menu number 11 is fitted as "GM4" of the cluster-ZCS series.
    g.funde.sgGefunden[1] = "GM4";
    g.funde.sgMenNrTab[1] = 11;
    ConvState& s = convState();
    s.brCode = kZcs;
    s.sgMenNr = 11;
    s.sgTabPos = 1;
    EXPECT_EQ(sg_cod(), 2004) << Trace();
    for (uint32_t a = 0x100; a < 0x104; ++a)
        EXPECT_EQ(tool_.car().MemoryByte("CODIER", a), int(0x11 + a - 0x100)) << std::hex << a;
    EXPECT_NE(Trace().find("sg_cod: AktSgName GM4\r\n"), std::string::npos);
    // A GM progbld refuses (exit code -2): converted as a failed re-keying, with
    // the combined message.
    g.gm = "5A3X";
    CaptureStdout();
    const RetEvent e = sg_cod();
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(e, 2007) << out;
    EXPECT_NE(out.find("PROGBLD/PROGRUN-Return-Error: 02 FFFFFFFE (-2D) \n"), std::string::npos) << out;
    EXPECT_EQ(genState().laufStatus, GEN_LAUF_PROGBLD);
}

TEST_F(SgCodVmTest, TheUmlReader) {
    vmprgtest::Pack(tool_.read_dir(), {{"IHKA6RMF.VM", convtest::LeseProgramm("IHR..")},
                                       {"IHK8_RMF.VM", convtest::LeseProgramm("DUMMY")},
                                       {"IHK9_RMF.VM", convtest::LeseProgramm("IHKA.")}});
    ConvState& s = convState();
    struct Case {
        int32_t br;
        const char* bytes;
        RetEvent ereignis;
        const char* wert;
    } cases[] = {
        {kLm, "02 05", 2134, "UMLa"},  // the LM series: program 93, the DUMMY row answers
        {kLm, "00 06", 2000, "UMLd"},  {kOhne, "02 00", 2134, "UMLa"}, {kOhne, "FD 09", 2000, "UMLd"},
        {kZcs, "10 00", 2000, "UMLa"}, {kZcs, "EF 00", 2000, "UMLd"},
    };
    for (const Case& c : cases) {
        s.brCode = int16_t(c.br);
        Sg((std::string(c.bytes) + " 00 00 00 00 00 00").c_str());
        Angebote().clear();
        EXPECT_EQ(readUmlStatus(), c.ereignis) << c.br << " " << c.bytes;
        EXPECT_EQ(Angebot(), std::make_pair(std::string("UML"), std::string(c.wert)))
            << c.br << " " << c.bytes;
    }
    EXPECT_EQ(s.sgTyp, 26) << "the cluster-ZCS series' type-26 ECU is active";
    EXPECT_EQ(s.sgTabPos, kPosIhr);
    // The DUMMY row only counts for the LM and first LCM series.
    vmprgtest::Pack(tool_.read_dir(), {{"IHK8_RMF.VM", convtest::LeseProgramm("DUMMY")},
                                       {"IHK9_RMF.VM", convtest::LeseProgramm("DUMMY")}});
    s.brCode = kOhne;
    Angebote().clear();
    EXPECT_EQ(readUmlStatus(), 2001);
    EXPECT_TRUE(Angebote().empty());
    Stumm();
    s.brCode = kLm;
    EXPECT_EQ(readUmlStatus(), 2001);
}

TEST_F(SgCodVmTest, TheGebFhaAndUklReaders) {
    vmprgtest::Pack(tool_.read_dir(), {{"IHKA6RGA.VM", convtest::LeseProgramm("IHR..")},
                                       {"IHKA9RGA.VM", convtest::LeseProgramm("IHKA.")},
                                       {"GM3_RDAK.VM", convtest::LeseProgramm("GM...")},
                                       {"IHKR8RSW.VM", convtest::LeseProgramm("IHKA.")}});
    ConvState& s = convState();
    s.sgTabPos = kPosIhk;
    const std::pair<const char*, const char*> geb[] = {
        {"01", "GEBa"}, {"02", "GEBe"}, {"03", "GEBm"}, {"00", ""}, {"07", ""}};
    for (const auto& [byte, wert] : geb) {
        Sg((std::string(byte) + " 00 00 00 00 00 00 00").c_str());
        EXPECT_EQ(readGebStatus(), 2000) << byte;
        EXPECT_EQ(Angebot(), std::make_pair(std::string("GEB"), std::string(wert)));
    }
    // The cluster-ZCS series: program 53, the ECU number 130 becomes active.
    s.brCode = kZcs;
    EXPECT_EQ(readGebStatus(), 2000);
    EXPECT_EQ(s.sgTyp, 26);
    EXPECT_EQ(s.sgTabPos, kPosIhr);

    const std::pair<const char*, const char*> fha[] = {{"01", "FHAu"}, {"03", "FHAu"}, {"FE", "FHAe"}};
    for (const auto& [byte, wert] : fha) {
        Sg((std::string(byte) + " 00 00 00 00 00 00 00").c_str());
        EXPECT_EQ(readFhaStatus(), 2000) << byte;
        EXPECT_EQ(Angebot(), std::make_pair(std::string("FHA"), std::string(wert)));
    }
    Angebote().clear();
    EXPECT_EQ(readUklStatus(), 2000);
    EXPECT_EQ(Angebot(), std::make_pair(std::string("UKL"), std::string("")));

    // A silent ECU: nothing is offered.
    Stumm();
    Angebote().clear();
    s.brCode = kOhne;
    EXPECT_EQ(readGebStatus(), 2001);
    EXPECT_EQ(readFhaStatus(), 2001);
    EXPECT_EQ(readUklStatus(), 2001);
    EXPECT_TRUE(Angebote().empty());
    // A program missing from the container: progrun fails.
    vmprgtest::Pack(tool_.read_dir(), {{"IHKA6RGA.VM", convtest::LeseProgramm("IHR..")}});
    CaptureStdout();
    EXPECT_EQ(readFhaStatus(), 2055);
    EXPECT_NE(GetCapturedStdout().find("PROGBLD/PROGRUN-Return-Error: 04 000A (10D) \n"), std::string::npos);
}

}  // namespace
