// Tests of the coding-data host functions: the coding-style scripts of
// testdata/coding run through the script host, from their source and from their
// object file, over the fixture series X10 of coding/cdh and a simulated
// vehicle whose ECU KMB_E89 (testdata/coding/kmbsgbd.prg) they code and read
// back; checked by the handler's state, the ECU's coding memory, the script
// parameters, the return value, the error list and the runtime's call log.
#include "coding/script/lfcdh.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "coding/base/cdhbuf.h"
#include "coding/base/cdhpar.h"
#include "coding/base/cem.h"
#include "coding/base/coapieba.h"
#include "coding/cdh/at_proc.h"
#include "coding/cdh/cdh.h"
#include "coding/cdh/cdh_test_util.h"
#include "coding/cdh/cdhdata.h"
#include "coding/cdh/sw_array.h"
#include "coding/script/cdhint.h"
#include "coding/script/lftimer.h"
#include "coding/script/ult_test_util.h"
#include "runtime/simtest.h"

namespace fs = std::filesystem;

namespace {

// The fixture series of the coding-data handler's tests.
const fs::path kSeries = TREL_SERIES_DIR;
const std::string kScripts = std::string(TREL_TESTDATA) + "/coding";

// The tree of the fixture series with the interpreter's configuration and the
// scripts in sgdat/, over a simulated vehicle with the ECU KMB_E89. The
// parameter says whether each script runs from its object file (compiled
// first, then loaded in mode 3) or from its source.
class CodingScriptTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(cdhtest::InstallCodingSeries(env_));
        testutil::WriteFile(env_ / "cfgdat/ulte.ini", "[ENVIRON]\nLANGUAGE=ENGLISCH\n");
        testutil::WriteFile(env_ / "cfgdat/edierror.ger", "[MORVANEFEHLER]\n");
        fs::copy_file(std::string(TREL_TESTDATA) + "/compile/hostrows.inc", env_ / "sgdat/hostrows.inc");
        for (const auto& entry : fs::directory_iterator(kScripts))
            if (entry.path().extension() == ".ips")
                fs::copy_file(entry.path(), env_ / ("sgdat/" + entry.path().filename().string()));
        Ecu(testutil::ReadFile(kScripts + "/kmbsgbd.prg"));
        unsetenv("TRELLIB_MORVANE_ECU_PATH");
        UltSetTimerMode(ULT_TIMER_UNSET);
        UltClearCancel();
    }
    void TearDown() override { CDHIntEnd(); }

    // Puts KMB_E89 with this description (and a fresh memory) into the vehicle.
    void Ecu(const std::string& description) { car_.ReplaceEcu("kmbsgbd.prg", description); }

    // Loads the script (from its object file when the parameter says so) and runs it.
    int Run(const std::string& script) {
        if (CDHIntInit() != 0) return -100;
        if (GetParam()) {
            EXPECT_EQ(CDHIntSetMode(2), 0);
            EXPECT_EQ(CDHIntSetScriptFile(script.c_str()), 0) << testutil::ReadFile(car_.bin() + "/vire.err");
            EXPECT_TRUE(fs::exists(env_ / ("sgdat/" + script + ".ipo")));
            EXPECT_EQ(CDHIntSetMode(3), 0);
        }
        EXPECT_EQ(CDHIntSetScriptFile(script.c_str()), 0) << testutil::ReadFile(car_.bin() + "/vire.err");
        const int result = CDHIntRun(nullptr);
        CDHIntEnd();
        return result;
    }
    // Sets the text parameters, then runs the coding script of KMB_E89.
    int Code(const std::string& ecu = "KMB_E89") {
        const cdhtest::KeyParts key = cdhtest::VehicleKey();
        SetPars({{"GM", key.gm}, {"SA", key.sa}, {"VN", key.vn}, {"SGNAME", ecu}, {"KODE", "1A"}});
        return Run("kmbcabd");
    }
    // What the coding API does before it runs a script: the function values
    // from the fixture vehicle's key, the series' ECU table; KODE as system data.
    static void SetUpVehicle() {
        const cdhtest::KeyParts key = cdhtest::VehicleKey();
        int err = -1;
        CDHGetFswPswFromZcs(key.gm.c_str(), key.sa.c_str(), key.vn.c_str(), &err);
        ASSERT_EQ(err, 0);
        CDHSetSystemData("KODE", "1A", &err);
        ASSERT_EQ(err, 0);
        std::string ecus;
        CDHReadSget(&ecus, &err);
        ASSERT_EQ(err, 0);
    }
    static void SetPars(const std::vector<std::pair<std::string, std::string>>& pars) {
        for (const auto& [name, value] : pars) {
            int status = -1;
            CDHSetCabdPar(name.c_str(), value.c_str(), &status);
            ASSERT_EQ(status, 0) << name;
        }
    }
    static std::string Par(const char* name) { return ult_test::CabdPar(name); }
    static int Word(const char* name) { return ult_test::CabdWordPar(name); }
    static int Return() {
        int value = -1;
        CDHGetReturnVal(&value);
        return value;
    }
    // The error list's codes and steps, in order.
    static std::vector<std::pair<int, int>> Errors() {
        std::vector<std::pair<int, int>> list;
        for (int i = 0; i < CEMGetErrorCount(); ++i)
            list.push_back(ult_test::ErrorAt(i));
        return list;
    }
    // The FSW/PSW array's slots (a multi-value slot as its PSWs after it).
    static std::vector<std::vector<uint16_t>> Slots() {
        std::vector<std::vector<uint16_t>> slots(kSwFswCount);
        for (int f = 0; f < kSwFswCount; ++f) {
            uint16_t psw = 0;
            GetParaSwFromArray(uint16_t(f), &psw);
            slots[size_t(f)].push_back(psw);
            for (int more = psw == kSwSeveralPsw; more;) {
                GetNextParaSwFromMultiArray(uint16_t(f), &psw, &more);
                slots[size_t(f)].push_back(psw);
            }
        }
        return slots;
    }
    // The ECU's coding memory at an address: -1 for a byte never written.
    int Memory(uint32_t address) const { return car_.MemoryByte("KMBSGBD", address); }

    testutil::CodingEnv env_;
    testutil::SimVehicle car_;
};

TEST_P(CodingScriptTest, TheCodingScriptWritesTheNetDataIntoTheEcu) {
    ASSERT_EQ(Code(), 0);
    EXPECT_EQ(Return(), 0) << Par("SCHRITT");
    EXPECT_EQ(Errors(), (std::vector<std::pair<int, int>>{}));
    EXPECT_EQ(Par("SCHRITT"), "<unset>");
    // The ECU's coding memory holds every byte of the net-data table (0x211 to
    // 0x217 and 0x400, 0x401; 0x211 and 0x217 masked), under its mask.
    const int count = CDHGetNettoCount();
    ASSERT_EQ(count, 7);
    int masked = 0;
    for (int i = 0; i < count; ++i) {
        uint32_t address = 0;
        uint8_t data = 0, mask = 0;
        ASSERT_TRUE(CDHGetNettoEntry(i, &address, &data, &mask));
        masked += mask != 0xFF;
        const int byte = Memory(address);
        ASSERT_NE(byte, -1) << std::hex << address;
        EXPECT_EQ(byte & mask, data & mask) << std::hex << address;
        if (mask == 0xFF) {
            EXPECT_EQ(byte, data) << std::hex << address;
        }
    }
    EXPECT_EQ(masked, 2);  // the masked bytes went as kind-2 blocks
    // The identity was read once, the blocks went with the coding job.
    const std::string log = car_.CallLog();
    EXPECT_EQ(testutil::CountOf(log, "__apiJob(\"KMBSGBD\", \"IDENT\""), 1u) << log;
    EXPECT_GE(testutil::CountOf(log, "__apiJobData(\"KMBSGBD\", \"CODIERDATEN_SCHREIBEN\""), 3u) << log;
    EXPECT_EQ(testutil::CountOf(log, "-> state=3"), 0u) << log;
    // Masked units went as kind 2 (unit 2, MSB first, block addressing), whole
    // units as kind 1.
    EXPECT_NE(log.find("\"CODIERDATEN_SCHREIBEN\", <02 02 01 01 "), std::string::npos) << log;
    EXPECT_NE(log.find("\"CODIERDATEN_SCHREIBEN\", <01 02 01 01 "), std::string::npos) << log;
}

TEST_P(CodingScriptTest, TheReadingScriptGivesBackTheFunctionValuesTheCodingStartedFrom) {
    ASSERT_EQ(Code(), 0);
    ASSERT_EQ(Return(), 0) << Par("SCHRITT");
    const std::vector<std::vector<uint16_t>> coded = Slots();
    for (uint16_t f : {7, 8, 12, 13})
        EXPECT_NE(coded[f][0], 0) << f;
    InitFktParaSwArray();
    CDHResetNettoData();

    // The list goes to the current directory, the installation's bin/.
    const std::string list = car_.bin() + "/kmb.txt";
    SetPars({{"SGNAME", "KMB_E89"}, {"LISTE", "kmb.txt"}});
    ASSERT_EQ(Run("kmblesen"), 0);
    EXPECT_EQ(Return(), 0) << Par("SCHRITT");
    // The walk looks up bytes the CBD does not mask, which the masks' net data
    // lack: noted by the table's lookup, no failure.
    for (int i = 0; i < CEMGetErrorCount(); ++i) {
        const CEMError* e = CEMGetErrorEntry(i);
        EXPECT_EQ(e->code, 1000);
        EXPECT_EQ(e->function, "CDHGetNettoData");
    }
    // Every slot as the coding started from it, but for KODE (9), whose value went
    // in as system data and comes back as a variable value (its text in the
    // list), and FSW 11, which the CVT gives a value and KMB_E89's CBD does not
    // hold.
    const std::vector<std::vector<uint16_t>> back = Slots();
    std::set<int> differ;
    for (int f = 0; f < kSwFswCount; ++f)
        if (back[size_t(f)] != coded[size_t(f)]) differ.insert(f);
    EXPECT_EQ(differ, (std::set<int>{9, 11}));
    EXPECT_EQ(back[9][0], kSwVariablePsw);
    EXPECT_EQ(
        testutil::ReadFile(list),
        "LICHT\r\n\tein\r\nSPRACHE\r\n\tdeutsch\r\nKODE\r\n\t1a\r\nFGNR[2]\r\n\taus\r\nHUPE\r\n\tein\r\n");
    EXPECT_GE(testutil::CountOf(car_.CallLog(), "__apiJobData(\"KMBSGBD\", \"CODIERDATEN_LESEN\""), 3u);
}

TEST_P(CodingScriptTest, AListOutsideTheInstallationIsRefusedAndTheValuesDerivedAllTheSame) {
    ASSERT_EQ(Code(), 0);
    ASSERT_EQ(Return(), 0) << Par("SCHRITT");
    InitFktParaSwArray();
    for (const char* name : {"../outside.txt", "/tmp/outside.txt", "..\\outside.txt"}) {
        SCOPED_TRACE(name);
        CEMResetErrorList(0);
        SetPars({{"SGNAME", "KMB_E89"}, {"LISTE", name}});
        ASSERT_EQ(Run("kmblesen"), 0);
        EXPECT_EQ(Return(), 1043);
        EXPECT_EQ(Par("SCHRITT"), "FSWPSW");
        EXPECT_TRUE(cdhtest::InErrorList(1043, "CDH", "CDHGetFswPswFromNettoData", 2, name));
        EXPECT_EQ(Slots()[7][0], 5);  // LICHT ein
    }
    EXPECT_FALSE(fs::exists(car_.root() + "/outside.txt"));
}

TEST_P(CodingScriptTest, AnIdentityTheCbdDoesNotPermitStopsTheCodingWith2041NamingTheScript) {
    std::string description = testutil::ReadFile(kScripts + "/kmbsgbd.prg");
    description.replace(description.find("CODIERINDEX = 05"), 16, "CODIERINDEX = 07");
    Ecu(description);
    ASSERT_EQ(Code(), 0);
    EXPECT_EQ(Return(), 2041);
    EXPECT_EQ(Par("SCHRITT"), "IDENT");
    ASSERT_EQ(CEMGetErrorCount(), 1);
    int code = 0, step = 0;
    std::string module, function, text1, text2;
    CEMGetError(0, &code, nullptr, &module, &function, &step, &text1, &text2, nullptr);
    EXPECT_EQ(code, 2041);
    EXPECT_EQ(module, "CDH");
    EXPECT_EQ(function, "CDHCheckIdent");
    EXPECT_EQ(step, 3);
    EXPECT_EQ(text1, "KMBCABD: CODIERINDEX = 07h");
    EXPECT_EQ(text2, "ABC.C05: CODIERINDEX = 05,06");
    // Nothing was sent.
    EXPECT_EQ(car_.CallLog().find("CODIERDATEN_SCHREIBEN"), std::string::npos);
}

TEST_P(CodingScriptTest, AnUnknownEcuPutsTheRecordedCodeIntoTheScriptsErr) {
    ASSERT_EQ(Code("XYZ_E99"), 0);
    EXPECT_EQ(Return(), 1000);
    EXPECT_EQ(Par("SCHRITT"), "SGNAME");
    EXPECT_EQ(Errors(), (std::vector<std::pair<int, int>>{{1000, 1}}));
    EXPECT_EQ(car_.CallLog().find("__apiJob"), std::string::npos);
}

TEST_P(CodingScriptTest, IdentityListsChecksAndOrderElements) {
    ASSERT_NO_FATAL_FAILURE(SetUpVehicle());
    ASSERT_EQ(convertFzgAuftragString("X10_#0399$205+430*S1A"), 0);
    SetPars({{"SGNAME", "KMB_E89"}});
    ASSERT_EQ(Run("ident"), 0);
    EXPECT_EQ(Word("NETTO_FEHLER"), 0);
    EXPECT_EQ(Par("CI_LISTE"), "05,06");
    EXPECT_EQ(Word("CI_ANZAHL"), 2);
    EXPECT_EQ(Par("CI_2"), "06");
    // An index above the count fails, and the count still comes.
    EXPECT_EQ(Par("HW_3"), "");
    EXPECT_EQ(Word("HW_ANZAHL"), 2);
    EXPECT_EQ(Word("HW_3_FEHLER"), 1000);
    EXPECT_EQ(Par("SW_LISTE"), "11,12");
    EXPECT_EQ(Word("HWSW_PAAR"), 0);
    EXPECT_EQ(Word("HWSW_KREUZ"), 2041);
    EXPECT_EQ(Word("CI2_06"), 0);
    EXPECT_EQ(Word("CI2_0A"), 2041);
    EXPECT_EQ(Word("BEREIT"), 0);
    EXPECT_EQ(Par("FA_VERSION"), "");
    EXPECT_EQ(Word("FA_VERSION_FEHLER"), 0);
    EXPECT_EQ(Word("FA_ANZAHL"), 5);
    EXPECT_EQ(Par("FA_1"), "$205");
    EXPECT_EQ(Par("FA_2"), "+430");
    EXPECT_EQ(Errors(), (std::vector<std::pair<int, int>>{{1000, 2}, {2041, 6}, {2041, 3}}));
}

TEST_P(CodingScriptTest, NetDataOfPartsOfTheCbdFollowTheSelectionAndThePsws) {
    ASSERT_NO_FATAL_FAILURE(SetUpVehicle());
    SetPars({{"SGNAME", "KMB_E89"}});
    ASSERT_EQ(Run("auswahl"), 0);
    const struct {
        const char* step;
        int err;
    } errs[] = {
        {"SG", 0},
        {"FSW", 0},
        {"FSWPSW", 0},
        {"GRP", 0},
        {"FSW_NICHTDA", 1000},
        {"AKT", 0},
        {"INAKT_GRP", 0},
        {"AKT_GRP", 0},
        {"INAKT", 0},
        {"AKT_NICHTDA", 1000},
        {"SICHERN", 0},
        {"AENDERN", 0},
        {"ZURUECK", 0},
        {"AENDERN_NICHTDA", 1000},
        {"CVT", 0},
    };
    for (const auto& e : errs)
        EXPECT_EQ(Word((std::string(e.step) + "_FEHLER").c_str()), e.err) << e.step;
    // The first block of each build: address in words, first data word low byte
    // first. LICHT alone: the masked byte 0x211 (0x50 behind a zero lead byte);
    // SPRACHE: the word 0x212, englisch 12 34 or deutsch 56 78; GRUPPE_B: 0x400.
    const struct {
        const char* build;
        int address, data;
    } blocks[] = {
        {"FSW", 0x108, 0x5000},   {"FSWPSW", 0x109, 0x3412},    {"GRP", 0x200, 0x0100},
        {"AKT", 0x109, 0x7856},   {"INAKT_GRP", 0x200, 0x0100}, {"AKT_GRP", 0x108, 0x5000},
        {"INAKT", 0x109, 0x7856}, {"GEAENDERT", 0x109, 0x3412}, {"ZURUECK", 0x109, 0x7856},
    };
    for (const auto& b : blocks) {
        EXPECT_EQ(Word((std::string(b.build) + "_ADR").c_str()), b.address) << b.build;
        EXPECT_EQ(Word((std::string(b.build) + "_DATEN").c_str()), b.data) << b.build;
    }
    EXPECT_EQ(Par("KODE"), "1A");
}

// The ECU list of a series with 400 ECUs more runs to over 2800 characters, far
// beyond the 1024 characters a text result once had room for: the script's
// text holds it whole.
TEST_P(CodingScriptTest, TheEcuListReachesTheScriptWholeBeyondAThousandCharacters) {
    std::string sget = testutil::ReadFile(kSeries / "data/x10sget.dat.rec");
    for (int i = 0; i < 400; ++i) {
        char line[96];
        std::snprintf(line, sizeof line,
                      "record SGAUSWAHL_VM \"S\\x64\\x00\" \"KMX\" \"C01\" \"LM_%03d\" \"P%03d\"\n", i, i);
        sget += line;
    }
    ASSERT_TRUE(cdhtest::CompileInto(env_, "data/x10sget.dat", sget));
    const cdhtest::KeyParts key = cdhtest::VehicleKey();
    SetPars({{"GM", key.gm}, {"SA", key.sa}, {"VN", key.vn}});
    ASSERT_EQ(Run("sgliste"), 0);
    EXPECT_EQ(Par("BAUREIHE"), "X10");
    EXPECT_EQ(Word("FEHLER"), 0);
    std::string names;
    int err = -1;
    CDHReadSget(&names, &err);
    ASSERT_EQ(err, 0);
    ASSERT_GT(names.size(), 2048u);
    EXPECT_EQ(names.substr(0, 29), "KMB_E89,LM_E89,KM_E89,LM_000,");
    EXPECT_EQ(Par("SGLISTE"), names);
    EXPECT_EQ(Word("LAENGE"), int(names.size()));
}

// A test programming-data callback: 5 bytes A1.. at 0x12345678, at most as
// many as asked for.
int ProgrammingData(uint32_t* address, uint8_t* data, uint16_t max_count, uint16_t* count) {
    *address = 0x12345678;
    *count = std::min<uint16_t>(max_count, 5);
    for (uint16_t i = 0; i < *count; ++i)
        data[i] = uint8_t(0xA1 + i);
    return 0;
}

TEST_P(CodingScriptTest, ProgrammingDataFillTheBufferWithTheirBlock) {
    CDHSetApiJobDataCallback(ProgrammingData);
    CDHStoreReferenzProgramm("ABCDEFGH12");
    CDHStoreReferenzDaten("ABCDEFGH12__VWXYZ");
    ASSERT_EQ(Run("progdaten"), 0);
    CDHSetApiJobDataCallback(nullptr);
    EXPECT_EQ(Word("FEHLER"), 0);
    EXPECT_EQ(Word("ANZAHL"), 3);  // 65539 narrowed to 16 bits
    EXPECT_EQ(Word("LAENGE"), 25);
    EXPECT_EQ(Par("BLOCK"),
              "01010000"    // data block, unit 1, LSB first, no block addressing
              "0000000000"  // zero
              "FF000000"    // masks
              "0300"        // data bytes
              "0300"        // units
              "78563412"    // address
              "A1A2A3"      // data
              "03");
    EXPECT_EQ(Par("PROGRAMM"), "ABCDEFGH");
    EXPECT_EQ(Par("INDEX"), "12");
    EXPECT_EQ(Par("DATEN1"), "ABCDEFGH");
    EXPECT_EQ(Par("DATEN2"), "12");
    EXPECT_EQ(Par("DATEN3"), "VWXYZ");
}

TEST_P(CodingScriptTest, WithoutACallbackTheProgrammingDataFail) {
    ASSERT_EQ(Run("progdaten"), 0);
    EXPECT_EQ(Word("FEHLER"), 1000);
    EXPECT_EQ(Word("LAENGE"), 0);
    EXPECT_EQ(Errors(), (std::vector<std::pair<int, int>>{{1000, 3}}));
}

INSTANTIATE_TEST_SUITE_P(Scripts, CodingScriptTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "ipo" : "ips");
                         });

}  // namespace
