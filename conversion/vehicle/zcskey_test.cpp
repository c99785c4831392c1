// The ZCS steps: re-keying through the real progbld over its fixture series
// E36 (and a scripted progbld for the exit codes its tables do not give), the
// comparison with the reference copies, the writing of the ZCS and the order
// through the coding API over the fixture series X10 on the simulated vehicle,
// the generated write jobs run by the real progrun, and the order comparison.
#include "conversion/vehicle/zcskey.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapi4.h"
#include "conversion/core/conv_test_util.h"
#include "conversion/ecu/sganspr.h"
#include "conversion/vehicle/fastream.h"
#include "tools/progbld/csa_test_util.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr int32_t kBr = 3601, kLcm2 = 3602;
const char kGenFehler[] = "PROGBLD/PROGRUN-Return-Error: ";

// Re-keying for the ECU table of vehicle type 36 (KMB, KM, DME), the key of
// progbld's fixture series in the generator and in the reference copies.
class ReKeyTest : public convtest::ConvTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(InstallProgbldSeries());
        UseRealTools();
        seriesSetTable({{kBr, "E36", 36, BrRolle::kKeine, true, '6'}, {kLcm2, "E36", 36, BrRolle::kLcm2}});
        ecuTabSetTables({{36, {{10, "KMB", "KOMBI"}, {11, "KM", "KM..."}, {50, "DME", "DME.."}}}});
        ConvState& s = convState();
        s = ConvState();
        s.brCode = kBr;
        s.menu = 1;
        s.sgTabPos = 0;
        genState() = GenState();
        ASSERT_EQ(waehleSgTabelle(36), 0);
        GenState& g = genState();
        g.vin = "PK12345";
        g.gm = nolttest::kGm;
        g.sa = nolttest::kSa;
        g.vn = nolttest::kVn;
        g.funde.sgListeText = "KMB,KM,";
        saveZcs();
    }
    void TearDown() override {
        ecuTabSetTables({});
        seriesSetTable({});
    }
};

TEST_F(ReKeyTest, TheZcsIsReKeyedForTheActiveEcuAndCompared) {
    const std::string sa37 = csatest::Part("C2", "3700000000000000");
    const std::string vn1 = csatest::Part("C3", "1000000000");
    struct Case {
        const char* was;
        int16_t tab_pos;
        GenIdent id1, id2;
        RetEvent ereignis, vergleich;
        std::string sa, vn;
        bool gedruckt;
    } cases[] = {
        {"coding index 3 of KMB turns SA 35 into 37",
         0,
         {"$IDCDNR", 3},
         {"NOT_SET", 0},
         2046,
         2047,
         sa37,
         nolttest::kVn,
         false},
        {"any coding index of KM turns VN 0 into 1",
         1,
         {"$IDCDNR", 5},
         {"NOT_SET", 0},
         2046,
         2047,
         nolttest::kSa,
         vn1,
         false},
        {"hardware and software number of KM keep the key",
         1,
         {"$IDHWNR", 1},
         {"$IDSWNR", 2},
         2046,
         2048,
         nolttest::kSa,
         nolttest::kVn,
         false},
        {"a coding index the table does not know: -36",
         0,
         {"$IDCDNR", 4},
         {"NOT_SET", 0},
         2006,
         2048,
         nolttest::kSa,
         nolttest::kVn,
         false},
        {"a hardware number without software number: -35",
         0,
         {"$IDHWNR", 0x20},
         {"$IDXXNR", 0x30},
         2007,
         2048,
         nolttest::kSa,
         nolttest::kVn,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.was);
        GenState& g = genState();
        g.gm = nolttest::kGm;
        g.sa = nolttest::kSa;
        g.vn = nolttest::kVn;
        g.ident = {c.id1, c.id2};
        convState().sgTabPos = c.tab_pos;
        CaptureStdout();
        EXPECT_EQ(vnr_umschl(), c.ereignis);
        const std::string out = GetCapturedStdout();
        EXPECT_EQ(out.find(kGenFehler) != std::string::npos, c.gedruckt) << out;
        EXPECT_EQ(cmpZcs(), c.vergleich);
        const ConvState& s = convState();
        EXPECT_EQ(s.gm, nolttest::kGm);
        EXPECT_EQ(s.sa, c.sa);
        EXPECT_EQ(s.vn, c.vn);
        EXPECT_EQ(g.sa, c.sa) << "the generator holds the new parts";
        EXPECT_EQ(g.laufStatus, c.ereignis == 2046 ? 0 : GEN_LAUF_PROGBLD);
    }
}

TEST_F(ReKeyTest, TheMk60CaseReKeysWithTheFittedNameOfMenuNumberFifty) {
    ConvState& s = convState();
    s.mk60 = 1;
    s.sgMenNr = 50;
    s.sgTabPos = 0;  // KMB: would turn SA 35 into 37
    GenState& g = genState();
    g.funde.sgGefunden[2] = "KM";
    g.funde.sgMenNrTab[2] = 50;
    setIdentCi(5);
    EXPECT_EQ(vnr_umschl(), 2046);
    EXPECT_EQ(s.vn, csatest::Part("C3", "1000000000")) << "re-keyed for KM";
    EXPECT_EQ(s.sa, nolttest::kSa);
    EXPECT_NE(Trace().find("vnr_umschl: AktSgName KM\r\n"), std::string::npos) << Trace();
    // No fitted name for menu number 50.
    g.funde.sgMenNrTab[2] = 0;
    EXPECT_EQ(vnr_umschl(), 2007);
}

TEST_F(ReKeyTest, CommandTwentyTwoReKeysForATableRow) {
    GenState& g = genState();
    setIdentCi(3);
    // The DME row has no fitted name: its name is taken and kept as fitted.
    EXPECT_EQ(gprogCmd(22, 2, 0, nullptr, nullptr), -36) << "no conversion for DME";
    EXPECT_EQ(g.funde.sgGefunden[2], "DME");
    EXPECT_EQ(g.laufStatus, GEN_LAUF_PROGBLD);
    EXPECT_EQ(g.sa, nolttest::kSa);
    EXPECT_EQ(gprogCmd(22, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(g.sa, csatest::Part("C2", "3700000000000000"));
    EXPECT_EQ(g.laufStatus, 0);
    for (const int16_t pos : {-1, 3, 40}) {
        EXPECT_EQ(gprogCmd(22, pos, 0, nullptr, nullptr), -1) << pos;
        EXPECT_EQ(g.laufStatus, GEN_LAUF_UNGUELTIG) << pos;
    }
}

TEST_F(ReKeyTest, NothingToReKey) {
    ConvState& s = convState();
    struct Case {
        const char* was;
        int32_t br;
        int32_t is_fa;
        int16_t sg_typ;
    } cases[] = {
        {"an order-based vehicle", kBr, 1, 0},
        {"ECU type 14", kBr, 0, 14},
        {"the second light control module series", kLcm2, 0, 0},
    };
    // A progbld that leaves a mark when it starts.
    FakeProgbld("touch \"$COD_WRITE_PATH/gestartet\"\nexit 186\n");
    const std::string mark = tool_.write_dir() + "/gestartet";
    for (const Case& c : cases) {
        s.brCode = int16_t(c.br);
        s.isFa = c.is_fa;
        s.sgTyp = c.sg_typ;
        EXPECT_EQ(vnr_umschl(), 2046) << c.was;
        EXPECT_FALSE(std::filesystem::exists(mark)) << c.was;
    }
    EXPECT_EQ(cmpZcs(), 2048) << "an order-based vehicle";
    // -70: 2135 without a printed message.
    s = ConvState();
    s.brCode = kBr;
    CaptureStdout();
    EXPECT_EQ(vnr_umschl(), 2135);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_TRUE(std::filesystem::exists(mark));
}

TEST_F(ReKeyTest, ProgbldEndingWellWithoutACompleteLineIsAFailure) {
    const struct Case {
        const char* was;
        std::string script;
        const char* gedruckt;
    } cases[] = {
        {"no result file", "exit 0\n", "Fehler: PROGBLD.ERG nicht gefunden!\n"},
        {"a line cut short",
         "printf 'VN_UMSCHL,5A3000010,3700000000000000G' > \"$COD_WRITE_PATH/progbld.erg\"\n", ""},
        {"a part too short",
         "printf 'VN_UMSCHL,5A300001,3700000000000000G,00000000003\\n' > \"$COD_WRITE_PATH/progbld.erg\"\n",
         ""},
        {"another command's line", "printf 'SG_ERMITL,KMB,\\n' > \"$COD_WRITE_PATH/progbld.erg\"\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.was);
        std::remove((tool_.write_dir() + "progbld.erg").c_str());
        FakeProgbld(c.script);
        CaptureStdout();
        EXPECT_EQ(vnr_umschl(), 2055);
        const std::string out = GetCapturedStdout();
        EXPECT_EQ(out.find(c.gedruckt), 0u) << out;
        EXPECT_NE(out.find(std::string(kGenFehler) + "08 "), std::string::npos) << out;
        EXPECT_EQ(genState().laufStatus, GEN_LAUF_ERGEBNIS);
        EXPECT_EQ(cmpZcs(), 2048) << "the key is not reported as re-keyed";
        EXPECT_EQ(convState().sa, nolttest::kSa);
    }
}

TEST(CmpZcsTest, ComparesWithTheReferenceCopies) {
    ConvState& s = convState();
    GenState& g = genState();
    struct Case {
        int16_t menu;
        int32_t is_fa;
        const char *gm, *sa, *vn, *gen_vn;
        RetEvent ereignis;
    } cases[] = {
        {1, 0, "G", "S", "V", "X", 2048}, {1, 0, "g", "S", "V", "V", 2047}, {1, 0, "G", "s", "V", "V", 2047},
        {1, 0, "G", "S", "v", "V", 2047}, {4, 0, "G", "S", "v", "V", 2048}, {4, 0, "G", "S", "V", "X", 2047},
        {1, 1, "g", "s", "v", "X", 2048},
    };
    for (const Case& c : cases) {
        s = ConvState();
        s.refGm = "G";
        s.refSa = "S";
        s.refVn = "V";
        s.menu = c.menu;
        s.isFa = c.is_fa;
        s.gm = c.gm;
        s.sa = c.sa;
        s.vn = c.vn;
        g.gm = "G";
        g.sa = "S";
        g.vn = c.gen_vn;
        EXPECT_EQ(cmpZcs(), c.ereignis) << c.menu << c.gm << c.sa << c.vn << c.gen_vn;
    }
}

// The generated write jobs of the cluster-ZCS series whose cluster's coding
// index was not read: a scripted progbld puts the program that reads the ECU
// at 0x60 in place of the generated one, the real progrun runs it.
class VmWriteTest : public convtest::ConvTest {
  protected:
    void SetUp() override {
        seriesSetTable({{kBr, "E36", 36, BrRolle::kKmbZcs, true, '6'}});
        ecuTabSetTables({{36, {{10, "KMB", "KOMBI"}, {50, "DME", "DME.."}}}});
        ConvState& s = convState();
        s = ConvState();
        s.brCode = kBr;
        genState() = GenState();
        ASSERT_EQ(waehleSgTabelle(36), 0);
        tool_.car().Describe("lesesg.prg", convtest::LeseSg("00 00 00 00 00 00 00 00"));
    }
    void TearDown() override {
        ecuTabSetTables({});
        seriesSetTable({});
    }
    // progbld writes the program that sets register bit `bit` and logs its job name.
    void Programm(int bit) {
        const std::string prg = tool_.root() + "/erg.vm";
        testutil::WriteFile(prg, convtest::LeseProgramm("KOMBI", bit));
        FakeProgbld("echo \"${10}\" >> \"$COD_WRITE_PATH/jobs\"\ncp '" + prg + "' \"$COD_WRITE_PATH/$8\"\n");
        std::filesystem::create_symlink(TREL_PROGRUN, childToolDir() + "/progrun");
    }
    std::string Jobs() const { return testutil::ReadFile(tool_.write_dir() + "/jobs"); }
};

TEST_F(VmWriteTest, RegisterWordsGiveTheEvents) {
    ConvState& s = convState();
    struct Case {
        bool fa_zcs;
        int32_t vm_erg_wort;
        int bit;
        const char* job;
        RetEvent ereignis;
        int16_t men_nr;  // active afterwards
    } cases[] = {
        {false, 0, 0, "CSWRIT", 2017, 50}, {false, 0, 3, "CSWRIT", 2016, 10},
        {false, 0, 2, "CSWRIT", 2009, 10}, {true, 0, 0, "SGCODE", 2017, 50},
        {true, 1, 0, "BERCOD", 2017, 50},  {true, 0, 3, "SGCODE", 2016, 50},
        {true, 1, 2, "BERCOD", 2008, 50},  {true, 0, 6, "SGCODE", 2006, 50},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(tool_.root() + "/fake");
        std::remove((tool_.write_dir() + "/jobs").c_str());
        Programm(c.bit);
        s.sgMenNr = 50;
        s.vmErgWort = c.vm_erg_wort;
        EXPECT_EQ(c.fa_zcs ? writeFaZcs(11) : writeZcsSg(11), c.ereignis) << c.job << " " << c.bit;
        EXPECT_EQ(Jobs(), std::string(c.job) + "\n");
        EXPECT_EQ(s.sgMenNr, c.men_nr) << c.job << " " << c.bit;
    }
    // A progbld that refuses: the event of a failed re-keying.
    FakeProgbld("exit 254\n");
    CaptureStdout();
    EXPECT_EQ(writeZcsSg(11), 2007);
    EXPECT_NE(GetCapturedStdout().find(std::string(kGenFehler) + "02 "), std::string::npos);
    FakeProgbld("exit 220\n");  // -36
    EXPECT_EQ(writeFaZcs(11), 2006);
}

// The key the test's ZCS holder starts with, not the fixture's.
const char kHolder[] =
    "value GM = 000000000\nvalue SA = 00000000000000000\nvalue VN = 00000000000\nvalue FA = X10_#0199\n"
    "job ZCS_LESEN\n  text GM = ${GM}\n  text SA = ${SA}\n  text VN = ${VN}\n"
    "job ZCS_SCHREIBEN\n  store GM = $1\n  store SA = $2\n  store VN = $3\n  text STATUS = OKAY\n"
    "job FA_READ\n  text FA = ${FA}\njob FA_WRITE\n  store FA = $0\n";

// Writing through the coding API on the fixture vehicle of X10 as the
// on-board computer series: its cluster "KMB" is the
// test's ECU ZCSSGBD (coded from NDK.C21 like DME_NK by the script ZCSCABD,
// holding ZCS and order),
// "ALSZ" the test's order holder ALSZSGBD.
class CoapiWriteTest : public convtest::CodingConvTest {
  protected:
    void SetUp() override {
        CodingConvTest::SetUp();
        ASSERT_TRUE(cdhtest::InstallSeries(env_, tool_.car()));
        std::string sget = testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/data/x10sget.dat.rec");
        sget.insert(
            sget.find('\n', sget.find("record DATEINAME")) + 1,
            "record SGAUSWAHL_SGBD \"S\\x64\\x00\" \"NDK\" \"C21\" \"ZCSCABD\" \"ZCSSGBD\" \"KMB\"\n");
        ASSERT_TRUE(cdhtest::CompileInto(env_, "data/x10sget.dat", sget));
        // The holder's coding script: the series' one, whose ZCS_SCHREIBEN
        // also reads the job's answer, so a refused write ends the run.
        std::string script = testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/sgdat/x10cabd.inc");
        const std::string job = "CDHapiJob(sgbd, \"ZCS_SCHREIBEN\", key, \"\");";
        ASSERT_NE(script.find(job), std::string::npos);
        script.insert(script.find(job) + job.size(), "\n  CDHapiResultText(part, \"STATUS\", 1, \"\");");
        testutil::WriteFile(env_ / "sgdat/zcscabd.ips", script);
        std::string fam = testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/data/x10sgfam.dat");
        fam.insert(fam.find("A C"),
                   "S KMB       X10CABD  ZCSSGBD  1  1\nS ALSZ      X10CABD  ALSZSGBD 0  1\n");
        testutil::WriteFile(env_ / "data/x10sgfam.dat", fam);
        std::string holder = testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/ecu/ndksgbd.prg");
        holder.replace(holder.find("variant NDKSGBD"), 15, "variant ZCSSGBD");
        tool_.car().Describe("zcssgbd.prg", holder + kHolder);
        std::string alsz = testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/ecu/lmsgbd.prg");
        alsz.replace(alsz.find("variant LMSGBD"), 14, "variant ALSZSGBD");
        tool_.car().Describe("alszsgbd.prg", alsz);
        ecuTabSetTables({{36, {{10, "KMB", "KOMBI"}, {50, "DME", "DME.."}}}});
        ConvState& s = convState();
        s = ConvState();
        s.brCode = convtest::kX10;
        seriesSetTable({{convtest::kX10, "X10", 36, BrRolle::kBc1, true}});
        genState() = GenState();
        ASSERT_EQ(waehleSgTabelle(36), 0);
        GenState& g = genState();
        g.gm = key_.gm;
        g.sa = key_.sa;
        g.vn = key_.vn;
        g.vin = "PK12345";
        ASSERT_EQ(coapiSetBaureihe("X10"), 0);
    }
    void TearDown() override { ecuTabSetTables({}); }
    const cdhtest::KeyParts key_ = cdhtest::VehicleKey();
};

TEST_F(CoapiWriteTest, WriteZcsSgWritesTheGeneratorsKeyIntoTheHolder) {
    ConvState& s = convState();
    s.sgMenNr = 50;
    EXPECT_EQ(writeZcsSg(11), 2017) << Trace();
    std::string gm, sa, vn;
    ASSERT_EQ(coapiReadZcs(&gm, &sa, &vn, "X10", "KMB"), 0);
    EXPECT_EQ(gm + " " + sa + " " + vn, key_.gm + " " + key_.sa + " " + key_.vn);
    EXPECT_EQ(s.sgMenNr, 50) << "the remembered ECU is active again";
    EXPECT_EQ(s.gm, key_.gm);
    EXPECT_NE(Trace().find("writeZcsSg: \r\n" + key_.gm + "\r\n" + key_.sa + "\r\n" + key_.vn + "\r\n"),
              std::string::npos)
        << Trace();
    EXPECT_NE(Trace().find("ZcsSchreiben (w): KMB ok\r\n\r\n"), std::string::npos) << Trace();

    // A holder whose ZCS_SCHREIBEN fails: 2008, ECU menu number 10 stays active.
    tool_.car().ReplaceEcu("zcssgbd.prg", "variant ZCSSGBD\njob ZCS_SCHREIBEN\n  noanswer\n");
    s.sgMenNr = 50;
    EXPECT_EQ(writeZcsSg(11), 2008) << Trace();
    EXPECT_EQ(s.sgMenNr, 10);
}

// Whether the holder keeps the state's key, read from it: another key before
// the write (2047), the key after it (2048); the read's key does not reach
// the next write, which writes the state's key; a holder that does not answer
// its read gives the read's event; an order-based vehicle's key is not read.
TEST_F(CoapiWriteTest, CmpZcsImSgReadsTheKeyTheHolderKeeps) {
    ConvState& s = convState();
    s.gm = key_.gm, s.sa = key_.sa, s.vn = key_.vn;
    EXPECT_EQ(cmpZcsImSg(11), 2047) << Trace();
    EXPECT_NE(Trace().find("cmpZcsImSg: \r\n000000000\r\n"), std::string::npos) << Trace();
    EXPECT_EQ(writeZcsSg(11), 2017) << Trace();
    EXPECT_EQ(cmpZcsImSg(11), 2048) << Trace();
    EXPECT_EQ(genState().gm, key_.gm);
    std::string gm, sa, vn;
    ASSERT_EQ(coapiReadZcs(&gm, &sa, &vn, "X10", "KMB"), 0);
    EXPECT_EQ(gm + " " + sa + " " + vn, key_.gm + " " + key_.sa + " " + key_.vn);

    s.isFa = 1;
    tool_.car().ClearCallLog();
    EXPECT_EQ(cmpZcsImSg(11), 2048);
    EXPECT_EQ(tool_.car().CallLog().find("ZCS_LESEN"), std::string::npos);
    s.isFa = 0;
    tool_.car().ReplaceEcu("zcssgbd.prg", "variant ZCSSGBD\njob ZCS_LESEN\n  noanswer\n");
    EXPECT_EQ(cmpZcsImSg(11), 2008) << Trace();
}

TEST_F(CoapiWriteTest, WriteFaZcsCodesTheClusterAndWritesTheOrderOrTheZcs) {
    ConvState& s = convState();
    ASSERT_EQ(coapiSetAuftrag("X10_#0399$205"), 0);
    s.isFa = 1;
    EXPECT_EQ(writeFaZcs(11), 2017) << Trace();
    std::string fa;
    ASSERT_EQ(coapiReadAuftrag("X10", "KMB", &fa), 0);
    EXPECT_EQ(cmpFaStream(fa, "X10_#0399$205"), 0) << fa;
    EXPECT_EQ(tool_.car().MemoryByte("ZCSSGBD", 0x304), 0x0B) << "coded from the order";
    EXPECT_NE(Trace().find("FaSchreiben (t): KMB ok\r\n\r\n"), std::string::npos) << Trace();

    // A ZCS vehicle: coded from the key, the key written.
    s.isFa = 0;
    EXPECT_EQ(writeFaZcs(11), 2017) << Trace();
    std::string gm, sa, vn;
    ASSERT_EQ(coapiReadZcs(&gm, &sa, &vn, "X10", "KMB"), 0);
    EXPECT_EQ(sa, key_.sa);
    EXPECT_EQ(tool_.car().MemoryByte("ZCSSGBD", 0x304), 0x3B) << "coded from the key";
    EXPECT_NE(Trace().find("ZcsSchreiben (t): KMB ok\r\n\r\n"), std::string::npos) << Trace();

    // A cluster that cannot be coded: the coding's event, nothing written.
    tool_.car().ReplaceEcu("zcssgbd.prg", "variant ZCSSGBD\n");
    EXPECT_EQ(writeFaZcs(11), 2007) << Trace();
}

TEST_F(CoapiWriteTest, WriteFaWritesTheOrderIntoTheLightSwitchCentre) {
    ASSERT_EQ(coapiSetAuftrag("X10_#0399$205*430"), 0);
    EXPECT_EQ(writeFa(49), 2017) << Trace();
    std::string fa;
    ASSERT_EQ(coapiReadAuftrag("X10", "ALSZ", &fa), 0);
    EXPECT_EQ(cmpFaStream(fa, "X10_*430$205#0399"), 0) << fa;
    EXPECT_NE(Trace().find("FaSchreiben (w): ALSZ ok\r\n\r\n"), std::string::npos) << Trace();
    // Any other number names no ECU: 2057, the error list emptied.
    EXPECT_EQ(writeFa(48), 2057);
    EXPECT_EQ(coapiCEMGetErrorCount(), 0);
}

TEST_F(CoapiWriteTest, TheOrderComparedWithTheOneTakenOver) {
    ConvState& s = convState();
    ASSERT_EQ(coapiSetAuftrag("X10_#0399$205*430"), 0);
    ASSERT_EQ(getFaStream(), 0);
    s.savFaStream = s.faStream;
    EXPECT_EQ(cmpFaMitSavFa(), 3405);
    s.savFaStream = "X10_*430#0399$205";
    EXPECT_EQ(cmpFaMitSavFa(), 3405) << "another order of the same options";
    ASSERT_EQ(coapiChangeAuftragElement("$205", "$410", 3), 0);
    ASSERT_EQ(getFaStream(), 0);
    EXPECT_EQ(cmpFaMitSavFa(), 3404) << s.faStream;
    s.faStream = "";
    EXPECT_EQ(cmpFaMitSavFa(), 3404) << "an empty order cannot be parsed";
}

}  // namespace
