// The airbag coding switches: the two-stage rules of the series, and both
// steps on a simulated airbag unit coded through the coding library.
#include "conversion/units/abgfsw.h"

#include <gtest/gtest.h>

#include <map>

#include "coding/base/coapieba.h"
#include "coding/coapi/coapi4.h"
#include "coding/script/lfcdhdia.h"
#include "conversion/core/conv_test_util.h"
#include "conversion/units/airbag.h"

namespace {

// The fixture gives each of five invented series one two-stage rule, so a case picks its rule
// through the series name.
class AbgZweistufigTest : public convtest::ConvTest {
  protected:
    void SetUp() override {
        // The rows are set with their first three fields, read back and then given their rules by
        // index. regeln must have an entry for each row and keep the order of the names.
        seriesSetTable({{1, "XIM", 36}, {2, "XRA", 36}, {3, "XRB", 36}, {4, "XRC", 36}, {5, "XNI", 36}});
        std::vector<SeriesRow> rows = seriesTable();
        const AbgZweistufenRegel regeln[] = {AbgZweistufenRegel::kImmer, AbgZweistufenRegel::kA,
                                             AbgZweistufenRegel::kB, AbgZweistufenRegel::kC,
                                             AbgZweistufenRegel::kNie};
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i].abgZweistufenRegel = regeln[i];
        seriesSetTable(rows);
        // Not order-based, so rule C takes the driver's answer from the VN.
        convtest::Call().isFa = 0;
        abgState().abgCodIndex = 0;
    }
};

// The cases come in pairs around a rule's edge. For XRB the passenger VN "0004000000" has bit 4 at
// offset 3 and fits, while '3' there is 2 + 1 and lacks it. For XRC the coding index 0x31 fits and
// 0x30 does not. "QXX" is not in the table and gives 0.
TEST_F(AbgZweistufigTest, RulesBySeries) {
    const struct {
        const char* br;
        uint16_t option;
        const char* vn;
        uint8_t ci;
        int expected;
    } cases[] = {
        {"XIM", 3208, "", 0, 1},
        {"XIM", 3210, "", 0, 1},
        {"XNI", 3209, "FFFFFFFFFF", 0xFF, 0},
        {"QXX", 3209, "FFFFFFFFFF", 0, 0},
        {"XRA", 3209, "0100000000", 0, 1},
        {"XRA", 3209, "0200000000", 0, 0},
        {"XRA", 3208, "0100000000", 0, 0},
        {"XRA", 3208, "0100000001", 0, 1},
        {"XRA", 3208, "", 0, 0},
        {"XRA", 3210, "FFFFFFFFFF", 0, 0},
        {"XRB", 3209, "0004000000", 0, 1},
        {"XRB", 3209, "0010000000", 0, 1},
        {"XRB", 3209, "0003000000", 0, 0},
        {"XRB", 3208, "0040000000", 0, 1},
        {"XRB", 3208, "0050000000", 0, 1},
        {"XRB", 3208, "0004000000", 0, 0},
        {"XRB", 3208, "00G0000000", 0, 0},
        {"XRC", 3209, "", 0x31, 1},
        {"XRC", 3209, "", 0x30, 0},
        {"XRC", 3208, "0000200000", 0, 1},
        {"XRC", 3208, "0000100000", 0x40, 0},
    };
    for (const auto& c : cases) {
        // Set for each case, because the coding index is shared state and would otherwise carry
        // over from the row before.
        abgState().abgCodIndex = c.ci;
        EXPECT_EQ(tstAbgZweistufig(c.br, c.option, c.vn), c.expected)
            << c.br << " " << c.option << " " << c.vn;
    }
}

// The switches of the unit's coding description, in keyword-ID order (100
// on): one equipment flag that is no airbag switch, the driver's five and the
// three seat-occupancy switches. Each has the first byte of its own word from
// 0x100 on (01 "aktiv", 00 "nicht_aktiv").
const char* const kSchalter[] = {
    "GURT_FAHRER",
    "AIRBAG_FAHRER_1",
    "AIRBAG_FAHRER_2",
    "AIRBAG_FAHRER_3",
    "FAHRERBAG_STUFE2_1",
    "FAHRERBAG_STUFE2_2",
    "ERKENNUNG_SITZBELEGUNG_1",
    "ERKENNUNG_SITZBELEGUNG_2",
    "ERKENNUNG_SITZBELEGUNG_3",
};
// Bit strings given to Unit and returned by UnitBits have this many characters, one per entry of
// kSchalter in the same order.
constexpr size_t kAnzahl = std::size(kSchalter);

// The CBD ABG.C31: the group "Ausstattungsflags" holds every switch, "aktiv"
// the byte 01, "nicht_aktiv" 00.
std::string AbgCbd(const std::vector<std::string>& namen) {
    // The head of an existing coding description is reused: what stands before its DATEINAME
    // record is kept, and the airbag unit's own records follow.
    std::string text = testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/data/ndk.c21.rec");
    text = text.substr(0, text.find("record DATEINAME"));
    text +=
        "record DATEINAME \"ABG.C31\"\nrecord SGID_CODIERINDEX 0x31 ()\n"
        "record SPEICHERORG \"WORDMSB\" \"FREI\"\nrecord ANLIEFERZUSTAND (0xFF, 0xFF)\n";
    // A switch takes a word of two bytes, so nine switches make a block of 18 bytes from 0x100 on.
    text +=
        "record CODIERDATENBLOCK {} 0x100 " + std::to_string(2 * namen.size()) + " \"Ausstattungsflags\"\n";
    for (size_t i = 0; i < namen.size(); ++i) {
        // Switch i lies at 0x100 + 2 * i under keyword ID 100 + i, the ID that Schalter enters in
        // the switch keyword table. For i = 3 that is address 262 and ID 103. The mask 0xFF, 0x00
        // leaves the second byte of the word out.
        text += "record PARZUWEISUNG_FSW {} " + std::to_string(0x100 + 2 * i) + " 2 " +
                std::to_string(100 + i) + " {} (0xFF, 0x00) {} {}\n";
        // The IDs 20 and 21 are the ones SetUp enters as "aktiv" and "nicht_aktiv".
        text += "record PARZUWEISUNG_PSW1 20 (0x00, 0x01)\nrecord PARZUWEISUNG_PSW1 21 (0x00, 0x00)\n";
        // Two PSWs share the byte 02 in the first switch, so a unit holding 02 there has no single
        // value for it. The 3203 case is built on this.
        if (i == 0)
            text += "record PARZUWEISUNG_PSW1 3 (0x00, 0x02)\nrecord PARZUWEISUNG_PSW1 5 (0x00, 0x02)\n";
    }
    return text;
}

// The unit ABGSGBD with one byte per switch ("1" aktiv, "0" nicht_aktiv, "2"
// the value of two PSWs of the first switch) in its coding memory.
std::string AbgUnit(const std::string& bits) {
    // Each character becomes the first byte of a word whose second byte is 00: "110" gives 01 00
    // 01 00 00 00. The coding index 31 reported below agrees with the file ABG.C31.
    std::string text = "variant ABGSGBD\nmemory 0x100";
    for (const char b : bits)
        text += std::string(" 0") + b + " 00";
    return text +
           "\njob DATENORGANISATION\n  int EINHEIT = 2\n  int MSB = 1\n  int BLOCK = 0\n"
           "job CODIERDATEN_SCHREIBEN\n  coding write DATEN\njob CODIERDATEN_LESEN\n  coding read DATEN\n"
           "job CODIERINDEX_LESEN\n  text CI = \"31\"\n  text HW = \"\"\n  text SW = \"\"\n  text VERSION = "
           "\"\"\n";
}

// Collects what a step sends to trelSetCv, by keyword. The lambda installed in SetUp has no
// captures, so the map is reached through this function; it has to be cleared before a step whose
// values are compared.
std::map<std::string, std::string>& Werte() {
    static std::map<std::string, std::string> values;
    return values;
}

// X10 with the airbag unit in its ECU list, SGET table and keyword tables, on
// the simulated vehicle.
class AbgFswTest : public convtest::CodingConvTest {
  protected:
    // The data files are written before coapiInit, and the vehicle key, the host and the simulated
    // unit are in place before the API is initialised for the steps.
    void SetUp() override {
        ASSERT_TRUE(cdhtest::InstallSeries(env_, tool_.car()));
        ASSERT_TRUE(convtest::InstallAbg(env_));
        for (const char* script : {"kmbcabd", "lmcabd"})
            testutil::WriteFile(env_ / ("sgdat/" + std::string(script) + ".ips"),
                                "#include \"x10cabd.inc\"\n");
        const std::string series = TREL_SERIES_DIR;
        // Writes the switch keyword table and the coding description from one list of names, so
        // that their IDs agree.
        Schalter(std::vector<std::string>(std::begin(kSchalter), std::end(kSchalter)));
        ASSERT_TRUE(cdhtest::CompileInto(
            env_, "tab/swtpsw07.dat",
            testutil::ReadFile(series + "/tab/swtpsw07.dat.rec") +
                "record SWT_EINTRAG 20 \"aktiv\"\nrecord SWT_EINTRAG 21 \"nicht_aktiv\"\n"));
        Sget(true);
        testutil::WriteFile(env_ / "cfgdat/edierror.ger", "[MORVANEFEHLER]\n");
        CEMSetLogging(0);
        ASSERT_EQ(coapiInit(2, nullptr), 0);
        ASSERT_EQ(coapiSetBaureihe("X10"), 0);
        CEMResetErrorList(0);
        convState().brCode = convtest::kX10;
        convtest::Call().isFa = 0;
        const cdhtest::KeyParts key = cdhtest::VehicleKey();
        // Without an order, the steps take GM, SA and VN from the generator and end with 3043 when
        // one of them is empty.
        genState().gm = key.gm;
        genState().sa = key.sa;
        genState().vn = key.vn;
        // This VIN is looked for in the trace further down.
        genState().vin = "AB12345";
        ConvHost host = convtest::TestHost();
        // The comma expression stores the value and returns 0.
        host.trelSetCv = [](const char* kw, const char* value) { return Werte()[kw] = value, 0; };
        convSetHost(host);
        Werte().clear();
        ASSERT_EQ(setAirbagTracePath(tool_.trace_dir().c_str()), 0);
        abgState() = AbgState();
        // A default unit with the belt switch set and the airbag and seat switches clear; the
        // tests replace it as they need.
        Unit("100000000");
        CDHapiSetExternalInit(1);
        // Unlike the calls above, this one is expected to return something other than 0.
        ASSERT_NE(coapiMorvaneApiInit(), 0);
    }
    // The flag set in SetUp lies outside the fixture, so it is taken back for the tests that
    // follow.
    void TearDown() override { CDHapiSetExternalInit(0); }
    // The switch keywords (from 100 on) and the CBD with these switches.
    void Schalter(const std::vector<std::string>& namen) const {
        std::string fsw = testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/tab/swtfsw07.dat.rec");
        for (size_t i = 0; i < namen.size(); ++i)
            fsw += "record SWT_EINTRAG " + std::to_string(100 + i) + " \"" + namen[i] + "\"\n";
        // ASSERT_TRUE returns from the function it stands in, which is why this helper and Sget
        // return void.
        ASSERT_TRUE(cdhtest::CompileInto(env_, "tab/swtfsw07.dat", fsw));
        ASSERT_TRUE(cdhtest::CompileInto(env_, "data/abg.c31", AbgCbd(namen)));
    }
    // The SGET table of X10 with or without the airbag unit.
    void Sget(bool mit_abg) const {
        std::string sget = testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/data/x10sget.dat.rec");
        if (mit_abg)
            sget += "record SGAUSWAHL_SGBD \"S\\x64\\x00\" \"ABG\" \"C31\" \"X10CABD\" \"ABGSGBD\" \"ABG\"\n";
        ASSERT_TRUE(cdhtest::CompileInto(env_, "data/x10sget.dat", sget));
    }
    // Replacing the unit also drops what was coded into the one before, which the "-" expectations
    // rely on.
    void Unit(const std::string& bits) { tool_.car().ReplaceEcu("abgsgbd.prg", AbgUnit(bits)); }
    // The unit's switch bytes as coded ("-" for a word never written).
    std::string UnitBits() {
        std::string bits;
        for (size_t i = 0; i < kAnzahl; ++i) {
            // A negative result stands for a byte that was not written. The address follows the
            // layout of AbgCbd.
            const int b = tool_.car().MemoryByte("ABGSGBD", uint32_t(0x100 + 2 * i));
            bits += b < 0 ? '-' : char('0' + b);
        }
        return bits;
    }
    std::string AbgTraceText() const { return tool_.ReadTreeFile("trace/airbag.trc"); }
};

// The characters 1 to 3 are the driver's switches 1 to 3. In "110100000" they read aktiv,
// nicht_aktiv, aktiv: the group is decided, opened and decided again, giving FAa. The stage-2 pair
// at 4 and 5 must stay out of it, since its two nicht_aktiv would turn the result into FAd.
TEST_F(AbgFswTest, CurrentValueOfTheDriverAirbagBySwitches) {
    const struct {
        const char* bits;
        std::map<std::string, std::string> values;
    } cases[] = {
        {"110100000", {{"FA", "FAa"}}},  // aktiv, nicht_aktiv, aktiv
        {"111000000", {}},               // aktiv, aktiv, nicht_aktiv: undecided
        {"100000000", {{"FA", "FAd"}}},
    };
    for (const auto& c : cases) {
        Werte().clear();
        Unit(c.bits);
        EXPECT_EQ(InterpretAbgByFswPswList(), 3042) << c.bits;
        EXPECT_EQ(Werte(), c.values) << c.bits;
    }
    EXPECT_NE(AbgTraceText().find("InterpretAbgByFswPswList: OK"), std::string::npos);
    // The group in the description holds the nine switches, so the belt and seat switches count as
    // equipment flags too.
    EXPECT_EQ(abgAusstattungsFlags().size(), kAnzahl);
}

// Position 0 is the belt switch, 1 to 5 belong to the driver and 6 to 8 to seat detection.
// "111111101" with FA not fitted becomes "100000101": the five driver bytes are cleared and the
// rest is kept. Without the third stage, position 3 also keeps its old 1, giving "100100101".
TEST_F(AbgFswTest, ComponentCodedWhileTheUnitsFlagsAreKept) {
    using R = AbgZweistufenRegel;
    const struct {
        const char* what;
        uint16_t option, wert;
        const char* vorher;
        bool ohne_stufe3;
        R regel;
        RetEvent event;
        const char* nachher;  // the unit's bytes after the step ("-": not written)
    } cases[] = {
        {"FA not fitted", 3208, 3219, "111111101", false, R::kNie, 3042, "100000101"},
        {"FA not fitted, no third stage", 3208, 3219, "111111101", true, R::kNie, 3042, "100100101"},
        {"FA fitted, one-stage", 3208, 3218, "100000000", false, R::kNie, 3042, "111100000"},
        {"FA fitted, one-stage, no third stage", 3208, 3218, "100000000", true, R::kNie, 3042, "111000000"},
        {"FA fitted, two-stage", 3208, 3218, "000000000", false, R::kImmer, 3042, "011111000"},
        {"seat detection on", 2119, 0, "100000000", false, R::kNie, 3042, "100000111"},
        {"seat detection off", 2118, 0, "100000111", false, R::kNie, 3042, "100000000"},
        {"side airbag without value", 3210, 0, "100000000", false, R::kNie, 3043, "---------"},
        {"unknown option", 3300, 3218, "100000000", false, R::kNie, 3043, "---------"},
    };
    for (const auto& c : cases) {
        std::vector<SeriesRow> rows = seriesTable();
        // Changes the first row, so the test needs that row to be the series the fixture has set.
        rows[0].abgOhneStufe3 = c.ohne_stufe3;
        rows[0].abgZweistufenRegel = c.regel;
        seriesSetTable(rows);
        // A fresh unit per case, so that the bytes read afterwards come from this step alone.
        Unit(c.vorher);
        EXPECT_EQ(InterpretAndCodeAbgByFswPswList(c.option, c.wert), c.event) << c.what;
        EXPECT_EQ(UnitBits(), c.nachher) << c.what;
    }
    const std::string trace = AbgTraceText();
    // The steps pass "\n" to abgTrace, and the trace file is expected to hold "\r\n".
    EXPECT_NE(trace.find("AIRBAG_FAHRER_1: nicht_aktiv\r\nAIRBAG_FAHRER_2: nicht_aktiv\r\n"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("ERKENNUNG_SITZBELEGUNG_3: aktiv\r\nInterpretAndCodeAbgByFswPswList: OK"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("Fahrgestellnummer:AB12345"), std::string::npos) << trace;
}

TEST_F(AbgFswTest, FailuresEndTheStepWithoutCoding) {
    // A unit whose coding gives the first switch two values lacks it in the
    // list of single values.
    Unit("200000000");
    EXPECT_EQ(InterpretAbgByFswPswList(), 3203);
    EXPECT_EQ(InterpretAndCodeAbgByFswPswList(3208, 3219), 3203);
    EXPECT_EQ(UnitBits(), "---------") << "nothing coded";
    // A silent unit: 2057 and the coding library's errors dropped.
    tool_.car().ReplaceEcu("abgsgbd.prg", "variant ABGSGBD\njob CODIERDATEN_LESEN\n  noanswer\n");
    EXPECT_EQ(InterpretAbgByFswPswList(), 2057);
    // Ok empties the error list when a call fails, so the 2057 must leave no entry behind.
    EXPECT_EQ(CEMGetErrorCount(), 0);
    // No airbag unit in the series' SGET list.
    Unit("100000000");
    // The unit answers again, so the 2057 now comes from the missing SGET entry.
    Sget(false);
    EXPECT_EQ(InterpretAndCodeAbgByFswPswList(3208, 3219), 2057);
    EXPECT_EQ(UnitBits(), "---------");
    // No series, or a key part missing.
    Sget(true);
    // An empty VN ends the step before the unit is read, hence no current value is set.
    genState().vn.clear();
    Werte().clear();
    EXPECT_EQ(InterpretAbgByFswPswList(), 3043);
    EXPECT_TRUE(Werte().empty());
}

// Rule C's driver airbag of an order-based vehicle by the order option, and
// rule A's, which has no VN to test.
class AbgZweistufigFaTest : public convtest::CodingConvTest {
  protected:
    void SetUp() override {
        // Adds two order options to the keyword table: the one rule C asks for and one it must
        // ignore.
        std::string desc = testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/tab/swtasw07.dat.rec");
        desc += "record SWT_EINTRAG 810 \"FAHRER_2_STUFIG\"\nrecord SWT_EINTRAG 811 \"ANDERE\"\n";
        testutil::WriteFile(env_ / "asw.rec", desc);
        ASSERT_TRUE(cdhtest::InstallSeries(env_));
        // Compiled after InstallSeries and before coapiInit, so that the API starts with the
        // extended table.
        ASSERT_EQ(rectest::RunReccomp(env_ / "asw.rec", env_ / "tab/swtasw07.dat"), 0);
        ASSERT_EQ(coapiInit(1, nullptr), 0);
        ASSERT_EQ(coapiSetAuftrag("X10_#0399$205"), 0);
        seriesSetTable({{1, "XRA", 36}, {2, "XRC", 36}});
        std::vector<SeriesRow> rows = seriesTable();
        rows[0].abgZweistufenRegel = AbgZweistufenRegel::kA;
        rows[1].abgZweistufenRegel = AbgZweistufenRegel::kC;
        seriesSetTable(rows);
        // Makes the vehicle order-based, which sends rule C's driver test to the order.
        convtest::Call().isFa = 1;
    }
};

TEST_F(AbgZweistufigFaTest, DriverAirbagByTheOrderOption) {
    // The second call further down has to replace this choice rather than add to it, or the last
    // expectation would fail.
    ASSERT_EQ(coapiSetAswAscii(1, "FAHRER_2_STUFIG"), 0);
    EXPECT_EQ(tstAbgZweistufig("XRC", 3208, "0000200000"), 1);
    // Rule A knows the VN alone, so an empty VN gives 0 whatever the order holds.
    EXPECT_EQ(tstAbgZweistufig("XRA", 3208, ""), 0);
    EXPECT_EQ(tstAbgZweistufig("XRA", 3209, ""), 0);
    ASSERT_EQ(coapiSetAswAscii(1, "ANDERE"), 0);
    EXPECT_EQ(tstAbgZweistufig("XRC", 3208, "0000200000"), 0) << "the order decides, not the VN";
}

}  // namespace
