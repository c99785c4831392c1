// Addressing and identification: the evaluation of a VM run's result, the
// identification slots, the variant check, sg_anspr through the real progbld
// and progrun on the simulated vehicle, and SgAnsprechen through the coding
// API over the fixture series X10.
#include "conversion/ecu/sganspr.h"

#include <gtest/gtest.h>

#include "conversion/core/conv_test_util.h"
#include "conversion/vmjobs/vmergebnis.h"
#include "tools/progrun/vmprg_test_util.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// A table of the vehicle type 36 with the cluster, two variant ECUs and the DUMMY row.
const SgTabelle kTabelle = {36,
                            {{10, "KMB", "KOMBI"},
                             {18, "DWA", "DWA.."},
                             {111, "DWV", "DWV.."},
                             {130, "IHR", "IHR.."},
                             {115, "IHV", "IHV.."},
                             {99, "DUMMY", "DUMMY"}}};
// Row positions in kTabelle, in the order of its initializer. SetzeLauf uses the same numbers as
// indices of the register words, so a row added or moved in the table needs these constants
// changed with it.
constexpr int kPosKmb = 0, kPosDwa = 1, kPosDwv = 2, kPosIhr = 3, kPosIhv = 4, kPosDummy = 5;

// Sets the result of a run as VMERG.DAT would: status, register words, data bytes.
void SetzeLauf(uint16_t status, std::initializer_list<std::pair<int, uint16_t>> worte,
               std::initializer_list<uint8_t> daten = {}) {
    // The result is shared state changed in place through the reference; the functions under test
    // read it from there, so no VM program has to run.
    VmErgebnis& e = vmErgebnis();
    e.statusWort = status;
    // Cleared first, because a 1 left in the DUMMY row's word by an earlier case would make later
    // cases count as answered.
    e.regWort.fill(0);
    e.daten.fill(0);
    for (const auto& [pos, wort] : worte)
        e.regWort[size_t(pos)] = wort;
    // Bytes that a case does not give stay 0. Since 0 is itself a kind code (hardware number), the
    // identification cases give all six bytes and write 255 for an unused kind.
    size_t i = 0;
    for (const uint8_t b : daten)
        e.daten[i++] = b;
}

// Fixture for the checks that need just a table and a result set by hand: no child program and no
// simulated vehicle take part.
class SgAnsprTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ecuTabSetTables({kTabelle});
        // Chosen after the tables are installed, since the choice looks for the vehicle type 36
        // among them.
        ASSERT_EQ(waehleSgTabelle(36), 0);
        // The conversion state outlives a test, so it is set back to its defaults; otherwise
        // sgTyp, varNr or identUebersprungen of an earlier test would steer this one.
        convState() = ConvState();
    }
    void TearDown() override { ecuTabSetTables({}); }
    // The trace, without a path set, is written in the working directory.
    testutil::TempDir dir_;
    // Must stay declared after dir_: its initializer uses dir_.path(), and as members are
    // destroyed in reverse order it ends before the directory object does.
    testutil::ScopedWorkingDir cwd_{dir_.path()};
};

// The answer check comes before the mode: status 3 with word 4 and DUMMY word 1 gives 1 even in
// mode 3, while without the DUMMY word the same 4 becomes the event 2008. With another status the
// DUMMY word has no effect, as {4, 0, 1, 2} giving 0 shows.
TEST_F(SgAnsprTableTest, PruefeVmErgCountsTheRowOrTheDummyRow) {
    struct Case {
        uint16_t status, wort, dummy;
        // What expected means depends on the row: the answer 1, the bare register word, or in mode
        // 3 an event number.
        int mode, expected;
    } cases[] = {
        {3, 1, 0, 0, 1},
        {3, 4, 1, 0, 1},
        {3, 4, 1, 3, 1},
        {3, 0, 0, 0, 0},
        {3, 4, 0, 0, 4},
        {3, 4, 0, 3, 2008},
        {3, 64, 0, 3, 2006},
        {3, 8, 0, 2, 8},
        {3, 3, 3, 1, 3},
        {0, 16384, 0, 3, 2006},
        // Status 4 (the program did not reach its END): word 1 is only a word.
        {4, 1, 1, 0, 1},
        {4, 1, 0, 3, 2009},
        {4, 0, 1, 2, 0},
    };
    for (const Case& c : cases) {
        SetzeLauf(c.status, {{kPosKmb, c.wort}, {kPosDummy, c.dummy}});
        EXPECT_EQ(pruefeVmErg(kPosKmb, c.mode), c.expected)
            << c.status << " " << c.wort << " " << c.dummy << " mode " << c.mode;
    }
    // Without a DUMMY row only the row's own word counts.
    ecuTabSetTables({{36, {{10, "KMB", "KOMBI"}}}});
    // Replacing the tables needs a new choice, so that the lookup works on the one-row table. The
    // word at index 5 is still set to 1 below, but no row with ECU number 99 leads to it, and the
    // result is the row's own 4.
    ASSERT_EQ(waehleSgTabelle(36), 0);
    SetzeLauf(3, {{kPosKmb, 4}, {kPosDummy, 1}});
    EXPECT_EQ(pruefeVmErg(kPosKmb, 0), 4);
}

// The words are compared whole and not bit by bit: 4 gives 2008, but 5 (4 + 1) gives 2009, and so
// does 17.
TEST_F(SgAnsprTableTest, RegisterWordsAsEvents) {
    const std::pair<int, RetEvent> cases[] = {
        {2, 2009},   {3, 2009},     {5, 2009}, {16, 2009}, {4, 2008},  {256, 2008}, {64, 2006},
        {128, 2006}, {16384, 2006}, {0, 2009}, {1, 2009},  {17, 2009}, {512, 2009},
    };
    for (const auto& [wort, ereignis] : cases)
        EXPECT_EQ(regZuEreignis(wort), ereignis) << wort;
}

// Bytes 3 to 5 are walked in order and each used kind takes the next slot with the value three
// bytes before it. For {1, 2, 3, 255, 2, 4} byte 3 is skipped, byte 4 puts value 2 in slot one as
// $IDVNNR, and byte 5 puts value 3 in slot two as $IDPNNR. The errors -3 and -5 leave the two
// slots already filled, -2 and -4 leave them empty in these cases.
TEST_F(SgAnsprTableTest, IdentificationValuesFromTheDataBytes) {
    struct Case {
        std::initializer_list<uint8_t> daten;
        int rc;
        const char *art1, *art2;
        uint16_t wert1, wert2;
    } cases[] = {
        {{0x42, 7, 9, 5, 255, 255}, 0, "$IDCDNR", "NOT_SET", 0x42, 0},
        {{0x20, 0x30, 9, 0, 1, 255}, 0, "$IDHWNR", "$IDSWNR", 0x20, 0x30},
        {{1, 2, 3, 255, 2, 4}, 0, "$IDVNNR", "$IDPNNR", 2, 3},
        {{1, 2, 3, 255, 255, 3}, 0, "$IDGPNR", "NOT_SET", 3, 0},
        {{1, 2, 3, 6, 255, 255}, -2, "", "", 0, 0},
        {{1, 2, 3, 0, 1, 2}, -3, "$IDHWNR", "$IDSWNR", 1, 2},
        {{1, 2, 3, 255, 255, 255}, -4, "", "", 0, 0},
        {{1, 2, 3, 5, 5, 255}, -5, "$IDCDNR", "$IDCDNR", 1, 2},
    };
    for (const Case& c : cases) {
        SetzeLauf(3, {}, c.daten);
        // Fills both slots with values that no case expects, so that a slot left over from before
        // the command would be noticed, above all in the cases that expect empty slots.
        setIdentHwSw(0x77, 0x77);
        EXPECT_EQ(gprogCmd(6, 0, 0, nullptr, nullptr), c.rc) << c.art1;
        const auto& ident = genState().ident;
        EXPECT_EQ(ident[0].art, c.art1);
        EXPECT_EQ(ident[1].art, c.art2);
        EXPECT_EQ(ident[0].wert, c.wert1) << c.art1;
        EXPECT_EQ(ident[1].wert, c.wert2) << c.art1;
    }
    // Command 2 empties both slots.
    setIdentCi(5);
    // Slot one holds a coding index at this point, so the emptied kind is a real change made by
    // the command.
    EXPECT_EQ(gprogCmd(2, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(genState().ident[0].art, "");
    EXPECT_EQ(genState().ident[1].wert, 0);
}

// A setter rewrites both slots, so a kind from an earlier call cannot remain in slot two. gir_gtci
// goes by the kind in slot one and refuses a version or a hardware number with -1.
TEST_F(SgAnsprTableTest, TheSlotSettersAndTheCodingIndexOfSlotOne) {
    uint8_t ci = 0;
    setIdentVersion(0x0A);
    EXPECT_EQ(genState().ident[0].art, "$IDVNNR");
    EXPECT_EQ(genState().ident[1].art, "NOT_SET");
    EXPECT_EQ(gir_gtci(&ci), -1);
    setIdentHwSw(1, 2);
    EXPECT_EQ(gir_gtci(&ci), -1);
    setIdentCi(0x21);
    // Slot two held the software number from setIdentHwSw just before; setting the coding index
    // marks it as unused again.
    EXPECT_EQ(genState().ident[1].art, "NOT_SET");
    EXPECT_EQ(gir_gtci(&ci), 0);
    EXPECT_EQ(ci, 0x21);
}

TEST_F(SgAnsprTableTest, ReadSgIdentAfterARunOrAfterTheCodingApi) {
    SetzeLauf(3, {}, {9, 0, 0, 5, 255, 255});
    // Byte 3 holds kind 5, the coding index, so its value is byte 0, here 9; the other two kinds
    // are unused.
    EXPECT_EQ(readSgIdent(), 2049);
    EXPECT_EQ(genState().ident[0].art, "$IDCDNR");
    EXPECT_EQ(genState().ident[0].wert, 9);
    SetzeLauf(3, {}, {9, 0, 0, 255, 255, 255});
    CaptureStdout();
    EXPECT_EQ(readSgIdent(), 2055);
    // The code is the -4 for no kind at all. In %04X the 4 is a minimum width, so the negative int
    // prints with all eight digits, followed by its decimal form.
    EXPECT_EQ(GetCapturedStdout(), "PROGBLD/PROGRUN-Return-Error: 00 FFFFFFFC (-4D) \n");
    // The coding API identified the ECU: the run's bytes are not looked at.
    setIdentVersion(3);
    // The run's bytes still hold the three unused kinds that gave 2055 above, so 2049 here shows
    // that the flag alone keeps readSgIdent away from them.
    convState().identUebersprungen = 1;
    EXPECT_EQ(readSgIdent(), 2049);
    EXPECT_EQ(genState().ident[0].art, "$IDVNNR");
}

// The bytes choose the variant first, then the register words tell whether it answered. With {0,
// 3} ECU 111 becomes active as varNr 3; if its word is not 1 the DUMMY row is made active, and
// this position stays even when that row did not answer either. An unknown pair such as {0, 5}
// ends before the position is touched, whatever the words say.
TEST_F(SgAnsprTableTest, TheVariantCheckChoosesByDataBytesZeroAndOne) {
    struct Case {
        std::initializer_list<uint8_t> daten;
        std::initializer_list<std::pair<int, uint16_t>> worte;
        RetEvent ereignis;
        int pos, var_nr;
    } cases[] = {
        {{'E', 4}, {{kPosDwa, 1}}, 2000, kPosDwa, 1},
        {{0, 4}, {{kPosDwv, 1}}, 2000, kPosDwv, 2},
        {{0, 3}, {{kPosDwv, 1}}, 2000, kPosDwv, 3},
        {{0, 3}, {{kPosDummy, 1}}, 2000, kPosDummy, 3},
        {{0, 3}, {{kPosDwv, 2}}, 2001, kPosDummy, 3},
        {{0, 5}, {{kPosDwv, 1}}, 2001, kPosIhr, 0},  // sgTabPos kept
        {{'E', 3}, {{kPosDwa, 1}}, 2001, kPosIhr, 0},
    };
    for (const Case& c : cases) {
        // Starts from a row that no variant leads to, so a kept position can be told from a newly
        // chosen one.
        convState().sgTabPos = kPosIhr;
        convState().varNr = 0;
        SetzeLauf(3, c.worte, c.daten);
        EXPECT_EQ(pruefeSgVariante(), c.ereignis) << int(*c.daten.begin()) << " " << int(c.daten.begin()[1]);
        EXPECT_EQ(convState().sgTabPos, c.pos);
        EXPECT_EQ(convState().varNr, c.var_nr);
    }
}

TEST_F(SgAnsprTableTest, Sg130AndSg115BecomeActiveWhenTheyAnswered) {
    ConvState& s = convState();
    // Both rows answered in the same run, so each check succeeds in turn and the later one
    // replaces the active type and row set by the earlier.
    SetzeLauf(3, {{kPosIhr, 1}, {kPosIhv, 1}});
    EXPECT_EQ(pruefeSg130(), 2000);
    EXPECT_EQ(s.sgTyp, 26);
    EXPECT_EQ(s.sgTabPos, kPosIhr);
    EXPECT_EQ(pruefeSg115(), 2000);
    EXPECT_EQ(s.sgTyp, 30);
    EXPECT_EQ(s.sgTabPos, kPosIhv);
    // Word 4 is not an answer, and the row of ECU 115 has been cleared to 0, so both checks must
    // fail and leave the type 10 set next as it is.
    SetzeLauf(3, {{kPosIhr, 4}});
    s.sgTyp = 10;
    EXPECT_EQ(pruefeSg130(), 2001);
    EXPECT_EQ(pruefeSg115(), 2001);
    EXPECT_EQ(s.sgTyp, 10);
}

// Status and code are padded to two and four hexadecimal digits, the code is then repeated in
// decimal: 0x1234 prints as 1234 and 4660D.
TEST(PrintGenFehlerTest, StatusAndCodeInOneLine) {
    CaptureStdout();
    printGenFehler(4, 10);
    printGenFehler(0x12, 0x1234);
    EXPECT_EQ(GetCapturedStdout(),
              "PROGBLD/PROGRUN-Return-Error: 04 000A (10D) \n"
              "PROGBLD/PROGRUN-Return-Error: 12 1234 (4660D) \n");
}

// sg_anspr with the identification job 1 (program IDP6KMB.000 of the
// container) through the real progrun against an ECU at 0x60.
class SgAnsprVmTest : public convtest::ConvTest {
  protected:
    // Three series of the same vehicle type 36 that differ in their role, so a test switches the
    // role-dependent behaviour of sg_anspr by changing brCode alone.
    static constexpr int32_t kKmbZcs = 3601, kOhneRolle = 3602, kLcm1 = 3603;
    void SetUp() override {
        seriesSetTable({{kKmbZcs, "E36", 36, BrRolle::kKmbZcs, true, '6'},
                        {kOhneRolle, "E36", 36, BrRolle::kKeine, false, '6'},
                        {kLcm1, "E36", 36, BrRolle::kLcm1, false, '6'}});
        ecuTabSetTables({kTabelle});
        convState() = ConvState();
        // The series without a role is the default here; it must be set after the state has been
        // reset, as the reset would discard it.
        convState().brCode = kOhneRolle;
        ASSERT_EQ(waehleSgTabelle(36), 0);
        UseRealTools();
        vmprgtest::Pack(tool_.read_dir(), {{"IDP6KMB.000", convtest::LeseProgramm("KOMBI")},
                                           {"VUMRSGAN.VM", convtest::LeseProgramm("DWV..")}});
    }
    void TearDown() override {
        ecuTabSetTables({});
        seriesSetTable({});
    }
    // Replaces the simulated ECU by one that answers with these data bytes, given in hexadecimal.
    // Bytes 0 to 2 are the values and 3 to 5 the kinds, as leseIdentWerte reads them.
    void Sg(const char* bytes) { tool_.car().ReplaceEcu("lesesg.prg", convtest::LeseSg(bytes)); }
    // The ECU is present but at address 0x61, while the identification program asks at 0x60, so
    // the request stays without an answer.
    void Stumm() { tool_.car().ReplaceEcu("lesesg.prg", "variant LESESG\naddress 0x61\n"); }
};

TEST_F(SgAnsprVmTest, AnAnsweringEcuIsIdentifiedFromTheRunsDataBytes) {
    ConvState& s = convState();
    s.sgMenNr = 10;
    s.sgTabPos = kPosKmb;
    Sg("42 00 00 05 FF FF 00 00");
    EXPECT_EQ(sg_anspr(kSgBezAktiv), 2000);
    // With 0 the VM job identified the ECU, which is the condition for readSgIdent to take the
    // values from the run's bytes in the next step.
    EXPECT_EQ(s.identUebersprungen, 0);
    EXPECT_EQ(readSgIdent(), 2049);
    EXPECT_EQ(genState().ident[0].art, "$IDCDNR");
    EXPECT_EQ(genState().ident[0].wert, 0x42);
    EXPECT_EQ(genState().ident[1].art, "NOT_SET");
    EXPECT_NE(Trace().find("sg_anspr: MenNr:10 SgBez:100\r\nsg_anspr: Baureihe E36\r\n"), std::string::npos)
        << Trace();
    // By ECU type: type 11 is ECU number 10.
    EXPECT_EQ(sg_anspr(11), 2000);
}

// With byte 7 at 96, byte 6 at 25 selects the variant and 24 does not; with byte 7 at 97, 17
// selects it and 18 does not.
TEST_F(SgAnsprVmTest, TheTypeOf43TellsTheIdentVariantByBytesSixAndSeven) {
    ConvState& s = convState();
    s.sgTabPos = kPosKmb;
    s.sgTyp = 43;
    struct Case {
        const char* bytes;
        int variante;
    } cases[] = {{"00 00 00 FF FF FF 25 96", 1},
                 {"00 00 00 FF FF FF 24 96", 0},
                 {"00 00 00 FF FF FF 17 97", 1},
                 {"00 00 00 FF FF FF 18 97", 0}};
    for (const Case& c : cases) {
        // Set back before each case, so that the 1 from the case before cannot pass for this
        // case's result.
        s.identVariante = 0;
        Sg(c.bytes);
        EXPECT_EQ(sg_anspr(kSgBezAktiv), 2000) << c.bytes;
        EXPECT_EQ(s.identVariante, c.variante) << c.bytes;
    }
}

// One state goes through the whole test: kmbOhneAntwort stays 0 for a series without a role, is
// set by the first silent run in the cluster-ZCS series, and then lets sg_anspr give 2001 in menu
// 1 without a run.
TEST_F(SgAnsprVmTest, ASilentEcu) {
    ConvState& s = convState();
    Stumm();
    s.sgTabPos = kPosKmb;
    EXPECT_EQ(sg_anspr(kSgBezAktiv), 2001);
    EXPECT_EQ(s.kmbOhneAntwort, 0);
    // The cluster-ZCS series' cluster (type 11): noted, and in menu 1 not run again.
    s.brCode = kKmbZcs;
    EXPECT_EQ(sg_anspr(11), 2001);
    EXPECT_EQ(s.kmbOhneAntwort, 1);
    s.menu = 1;
    // Drops the calls of the runs before, so that an empty log afterwards speaks for the next
    // sg_anspr alone.
    tool_.car().ClearCallLog();
    EXPECT_EQ(sg_anspr(11), 2001);
    EXPECT_EQ(tool_.car().CallLog(), "") << "no run";
    // The first LCM series' active ECU of type 10 must answer.
    s.brCode = kLcm1;
    s.sgTyp = 10;
    EXPECT_EQ(sg_anspr(kSgBezAktiv), 2055);
}

TEST_F(SgAnsprVmTest, AFailingChildPrintsTheCombinedError) {
    // Packs a container with the program for DWA while the active row is KMB. The run for that row
    // then fails with status 4 and code 10, which sg_anspr prints and returns as 2055.
    vmprgtest::Pack(tool_.read_dir(), {{"IDP6DWA.000", convtest::LeseProgramm("DWA..")}});
    convState().sgTabPos = kPosKmb;
    CaptureStdout();
    EXPECT_EQ(sg_anspr(kSgBezAktiv), 2055);
    EXPECT_NE(GetCapturedStdout().find("PROGBLD/PROGRUN-Return-Error: 04 000A (10D) \n"), std::string::npos);
}

TEST_F(SgAnsprVmTest, TheSpecialRetrofitChecksTheVariantWithProgramSix) {
    // The cluster-ZCS series' vehicle type (36) is chosen; program 6 reads the variant.
    ConvState& s = convState();
    // These four assignments, with the designation 7 passed below, meet the condition of
    // istVariantenNachruestung, so sg_anspr takes the variant check instead of the usual job.
    s.brCode = kKmbZcs;
    s.menu = 4;
    s.menuItem = 1;
    s.auswahlEreignis = 2102;
    s.sgTabPos = kPosDwv;
    // Asks for vehicle type 0, which the installed table does not have; the 36 expected after the
    // call must therefore be chosen by sg_anspr itself.
    waehleSgTabelle(0);
    // Bytes 0 and 4 select ECU 111 as varNr 2, so sgTabPos must end at the row of that ECU.
    Sg("00 04 00 00 00 00 00 00");
    EXPECT_EQ(sg_anspr(7), 2000);
    EXPECT_EQ(genState().fzgTyp, 36);
    EXPECT_EQ(s.varNr, 2);
    EXPECT_EQ(s.sgTabPos, kPosDwv);
    // The same bytes from a silent ECU: neither the variant nor the DUMMY row answered.
    Stumm();
    EXPECT_EQ(sg_anspr(7), 2001);
}

// SgAnsprechen through the coding API: the series is the on-board computer
// series, whose ECUs are always identified so; the cluster's fitted name EWS
// is the family file's immobiliser EWSSGBD, which the cases describe anew.
class SgAnsprechenTest : public convtest::CodingConvTest {
  protected:
    void SetUp() override {
        // The base fixture comes first, as the series is installed into its environment and
        // vehicle; coapiSetBaureihe at the end needs the installed series.
        CodingConvTest::SetUp();
        ASSERT_TRUE(cdhtest::InstallSeries(env_, tool_.car()));
        seriesSetTable({{convtest::kX10, "X10", 36, BrRolle::kBc1, true}});
        ecuTabSetTables({{36, {{10, "EWS", "EWS.."}, {16, "STUMM", "STUMM"}}}});
        convState() = ConvState();
        convState().brCode = convtest::kX10;
        ASSERT_EQ(waehleSgTabelle(36), 0);
        genState().funde.sgListeText = "EWS,";
        ASSERT_EQ(coapiSetBaureihe("X10"), 0);
    }
    void TearDown() override { ecuTabSetTables({}); }
    // Describes the ECU anew with a job that reports four texts. An empty text stands for a value
    // the ECU does not report.
    void Ews(const char* ci, const char* hw, const char* sw, const char* version) {
        tool_.car().ReplaceEcu("ewssgbd.prg", std::string("variant EWSSGBD\njob CODIERINDEX_LESEN\n") +
                                                  "  text CI = \"" + ci + "\"\n  text HW = \"" + hw +
                                                  "\"\n  text SW = \"" + sw + "\"\n  text VERSION = \"" +
                                                  version + "\"\n");
    }
};

// Hardware and software number count as a pair and go first, then the version, then the coding
// index. With "05", "", "31", "07" the pair is incomplete and version 7 is taken; a hardware
// number alone is not enough and gives 2001. The texts are read as hexadecimal, so "1F" is stored
// as 0x1F.
TEST_F(SgAnsprechenTest, TheFirstIdentificationTheEcuReports) {
    struct Case {
        const char *ci, *hw, *sw, *version;
        RetEvent ereignis;
        const char *art1, *art2;
        uint16_t wert1, wert2;
    } cases[] = {
        {"", "", "", "0A", 2000, "$IDVNNR", "NOT_SET", 0x0A, 0},
        {"1F", "", "", "", 2000, "$IDCDNR", "NOT_SET", 0x1F, 0},
        {"05", "20", "31", "07", 2000, "$IDHWNR", "$IDSWNR", 0x20, 0x31},
        {"05", "", "31", "07", 2000, "$IDVNNR", "NOT_SET", 7, 0},
        {"05", "ZZ", "31", "", 2000, "$IDCDNR", "NOT_SET", 5, 0},            // not hexadecimal: absent
        {"", "0123", "0456", "", 2000, "$IDHWNR", "$IDSWNR", 0x123, 0x456},  // taken whole
        {"", "20", "", "", 2001, "", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ci) + "|" + c.hw + "|" + c.sw + "|" + c.version);
        Ews(c.ci, c.hw, c.sw, c.version);
        // Empties the slots before each case, so that the empty kinds expected with 2001 show that
        // a failed identification stores nothing.
        clearIdent();
        EXPECT_EQ(sg_anspr(21), c.ereignis) << Trace();
        // Expected in the 2001 case too: the flag tells that the coding API was asked, not that it
        // succeeded.
        EXPECT_EQ(convState().identUebersprungen, 1);
        EXPECT_EQ(genState().ident[0].art, c.art1);
        EXPECT_EQ(genState().ident[1].art, c.art2);
        EXPECT_EQ(genState().ident[0].wert, c.wert1);
        EXPECT_EQ(genState().ident[1].wert, c.wert2);
        if (c.ereignis == 2001) {
            EXPECT_EQ(coapiCEMGetErrorCount(), 0) << "emptied after a failure";
        }
    }
    // The last two cases report no coding index, so the 5 from the case before them is still
    // there.
    EXPECT_EQ(convState().codierIndex, 5);
    // The same ECU silent.
    tool_.car().ReplaceEcu("ewssgbd.prg", "variant EWSSGBD\njob CODIERINDEX_LESEN\n  noanswer\n");
    EXPECT_EQ(sg_anspr(21), 2001);
    EXPECT_EQ(coapiCEMGetErrorCount(), 0);
    EXPECT_NE(Trace().find("sg_anspr: Fall Baureihe\r\nSgAnsprechen: AktSgName EWS\r\n"), std::string::npos)
        << Trace();
}

TEST_F(SgAnsprechenTest, ASilentEcuLeavesTheErrorListEmpty) {
    // Menu number 16 (designation 29) is the silent family ECU STUMM.
    genState().funde.sgListeText = "EWS,STUMM,";
    leseSgListe();
    // The ECU has a name but gives no answer, which is 2001; 2055 is kept for the case below,
    // where no name can be found.
    EXPECT_EQ(SgAnsprechen(29), 2001);
    EXPECT_EQ(coapiCEMGetErrorCount(), 0);
    EXPECT_NE(Trace().find("SgAnsprechen: AktSgName STUMM\r\nFehler SgAnsprechen()\r\n"), std::string::npos)
        << Trace();
    // No fitted name for a menu number other than 10 and 16.
    convState().sgMenNr = 37;
    // kSgBezAktiv takes the menu number from the state, here 37, instead of deriving it from a
    // designation.
    EXPECT_EQ(SgAnsprechen(kSgBezAktiv), 2055);
    // The cluster's number without a fitted name takes the cluster's name (KMB
    // for this series), which the family file does not know.
    genState().funde.sgListeText = "";
    EXPECT_EQ(SgAnsprechen(21), 2001);
    // The two trace lines show the order: the fitted name is looked up first and comes back empty,
    // then the cluster's name takes its place. As a name exists in the end, the failure is 2001
    // and not 2055.
    EXPECT_NE(Trace().find("SgAnsprechen: AktSgName \r\nSgAnsprechen: AktSgName KMB\r\n"), std::string::npos)
        << Trace();
    EXPECT_EQ(coapiCEMGetErrorCount(), 0);
}

}  // namespace
