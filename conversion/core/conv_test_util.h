// Test helper of the conversion library: the call data an action library would
// deliver (installed as the library's host), a tool tree over a simulated
// vehicle whose directories the process's environment names as the action
// library sets them, the real progbld in the tool directory, and, for the steps
// that call the coding API, the coding library started on its fixture series
// X10 (coding/cdh/testdata/series), which the series table then names.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "coding/base/cem.h"
#include "coding/base/coding_test_env.h"
#include "coding/base/direkt.h"
#include "coding/base/reccomp_test_util.h"
#include "coding/cdh/cdh_test_util.h"
#include "coding/coapi/coapi.h"
#include "common/test_util.h"
#include "conversion/core/convhost.h"
#include "conversion/core/convstate.h"
#include "conversion/ecu/ecutable.h"
#include "conversion/vehicle/series.h"
#include "conversion/vmjobs/childprog.h"
#include "conversion/vmjobs/generator.h"
#include "platform/clock.h"
#include "tools/progbld/gprog_test_util.h"
#include "tools/progbld/nolt_test_util.h"
#include "tools/tooltest/tool_test_env.h"

namespace convtest {

// What the current action call delivers through the host.
struct CallData {
    int32_t brCode = 0;
    std::string fa, gm, sa, vn, fgNr;
    int menu = 0, item = 0, isFa = 0;
};

inline CallData& Call() {
    static CallData call;
    return call;
}

inline ConvHost TestHost() {
    ConvHost h;
    h.trelGetBrCode = [](int32_t* code) { return *code = Call().brCode, 0; };
    h.trelGetFA = [](std::string* t) { return *t = Call().fa, 0; };
    h.trelGetGM = [](std::string* t) { return *t = Call().gm, 0; };
    h.trelGetSA = [](std::string* t) { return *t = Call().sa, 0; };
    h.trelGetVN = [](std::string* t) { return *t = Call().vn, 0; };
    h.trelGetShortFgNr = [](std::string* t) { return *t = Call().fgNr, 0; };
    h.trelGetMenu = [] { return Call().menu; };
    h.trelGetMenuItem = [] { return Call().item; };
    h.trelIsFaVehicle = [] { return Call().isFa; };
    return h;
}

// A fixed VM program for the ECU at address 0x60 under the ECU-table
// description name (five characters): reads 8 bytes of its memory from 0 into
// data bytes 0 to 7 and, once they have moved (the ECU answered with them),
// sets bit `bit` of the row's register word (bit 0: word 1). progrun reads it
// from a VMPRG.DIR member.
inline std::string LeseProgramm(const std::string& sg_name, int bit = 0) {
    std::string name_hex;
    char hex[8];
    for (const char c : sg_name) {
        std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(c));
        name_hex += hex;
    }
    std::snprintf(hex, sizeof hex, "%02X", bit);
    std::string text = "S " + sg_name + " 1 96 0 0 0 00 00 00 00\r\n";
    text += "V X 00 \r\n";                                       // BEGIN
    text += "V X 0E " + name_hex + "00 \r\n";                    // STASGP name
    text += "V X 0B 06 00 FF FF 00 00 60 06 08 00 00 08 \r\n";   // SENDTG: read 8 bytes at 0
    text += "V X 1A 08 02 01 00 04 \r\n";                       // MOV to buffer 2 (flag 0: data missing)
    text += "V 1 0D " + std::string(hex) + " 01 \r\n";           // SETSGR bit when answered with the data
    text += "V X 07 \r\nV X 06 \r\n";                          // ENDSGP, END
    return text;
}

// The ECU at address 0x60 whose memory the programs of LeseProgramm read.
inline std::string LeseSg(const std::string& bytes) {
    return "variant LESESG\naddress 0x60\nmemory 0x0000 " + bytes +
           "\ntelegram 60 06 08 ?? ?? ?? = 60 len A0 mem(t3t4,t5) xor\n";
}

// A coding ECU at 0x60 whose memory telegrams write and read (docs/runtime.md).
inline const char kCodier[] =
    "variant CODIER\naddress 0x60\nmemory 0x0000 11 22 33 44\n"
    "telegram 60 06 08 ?? ?? ?? = 60 len A0 mem(t3t4,t5) xor\n"
    "telegram 60 ?? 0A ?? ?? * write(t3t4,t5..) = 60 len A0 xor\n";

// progbld's templates: the begin and end of every program and the ECU KM's
// section SGCODE, which writes the net coding data in telegrams.
inline const char kBegin[] = "S CODIE 1 96 0 0 0 00 00 00 00\nV X BEGIN\nV X STASGP CODIE\n";
inline const char kEnd[] = "V X ENDSGP\nV X END\n";
inline const char kKm[] =
    "L BEGIN SGCODE\n"
    "E $SGADR 60\n"
    "A B\n"
    "A X SENDTG %AULLB %AULHB FF FF 00 00 $SGADR %LL 0A %DATADH %DATADL #D_DATA(1,4) %DATA\n"
    "A E\n"
    "A X SETSGR 00 01\n"
    "L END SGCODE\n";

// The series code the tests give the fixture series X10: progbld checks its
// parts as vehicle type 36 (its series E36 holds X10's data).
constexpr int32_t kX10 = 1010;

// A series row of the given role and vehicle type.
inline SeriesRow Row(int32_t code, const char* name, int16_t fzg_typ, BrRolle rolle) {
    return {code, name, fzg_typ, rolle, false};
}

class ConvTest : public ::testing::Test {
  protected:
    ConvTest() : clock_scope_(&clock_) {
        // Each test starts from the built-in tables and an empty session, so a
        // test never sees what an earlier one in the same process left.
        seriesSetTable({});
        ecuTabSetTables({});
        convState() = ConvState{};
        genState() = GenState{};
        // The error log goes to the test's own tree, never beside the program.
        CEMSetErrorFilePath((tool_.root() + "/").c_str());
        CEMSetErrorFileName("error.log");
        setenv("COD_WRITE_PATH", tool_.write_dir().c_str(), 1);
        setenv("COD_READ_PATH", (tool_.write_dir() + ";" + tool_.read_dir()).c_str(), 1);
        setenv("TRELLIB_TRACE_PATH", tool_.trace_dir().c_str(), 1);
        rdi_dateien_init();
        childSetToolDir(std::filesystem::path(TREL_PROGBLD).parent_path().string());
        // progbld and progrun are helpers here; their own suites check their leaks.
        testutil::SkipLeakScansOfStartedPrograms();
        setConvTracePath(tool_.trace_dir().c_str());
        convSetHost(TestHost());
    }
    // The conversion trace so far.
    std::string Trace() const { return tool_.ReadTreeFile("trace/progbld.trc"); }
    // Compiles progbld's fixture series E36 into the read directory.
    bool InstallProgbldSeries() const {
        namespace fs = std::filesystem;
        for (const fs::directory_entry& e : fs::directory_iterator(TREL_PROGBLD_SERIES_DIR)) {
            if (e.path().extension() != ".rec") continue;
            if (rectest::RunReccomp(e.path().string(), tool_.read_dir() + e.path().stem().string()) != 0)
                return false;
        }
        return true;
    }
    // Starts the children from a tool directory of the tree that holds the real
    // progbld and progrun; returns it.
    std::string UseRealTools() const {
        namespace fs = std::filesystem;
        const std::string dir = tool_.root() + "/tools";
        fs::create_directories(dir);
        fs::create_symlink(TREL_PROGBLD, dir + "/progbld");
        fs::create_symlink(TREL_PROGRUN, dir + "/progrun");
        childSetToolDir(dir);
        return dir;
    }
    // Prepares a coding by a generated program: progbld's series E36 and the
    // templates of kBegin, kEnd and the ECU KM's section kKm, and the
    // vehicle data progbld is given (E36's fixture key, VIN and dealer).
    // True when the series compiled and the container was packed.
    bool PrepareGeneratedCoding() const {
        if (!InstallProgbldSeries() ||
            gprogtest::Pack(tool_.read_dir(), {{"VQXXBEG.000", "vq.dat", kBegin},
                                               {"VQXXEND.000", "vq.dat", kEnd},
                                               {"VE36KM.P03", "km.dat", kKm}}) != 0)
            return false;
        GenState& g = genState();
        g.vin = "PK12345";
        g.gm = nolttest::kGm;
        g.sa = nolttest::kSa;
        g.vn = nolttest::kVn;
        convState().haendlerKennung = "12345";
        return true;
    }
    // Puts a shell script named progbld into a tool directory of its own and
    // starts the children from there.
    void FakeProgbld(const std::string& script) {
        const std::string dir = tool_.root() + "/fake";
        std::filesystem::create_directories(dir);
        testutil::WriteFile(dir + "/progbld", "#!/bin/sh\n" + script);
        std::filesystem::permissions(dir + "/progbld", std::filesystem::perms::owner_all);
        childSetToolDir(dir);
    }

    testutil::ToolEnv tool_;
    platform::TestClock clock_;
    platform::ScopedClock clock_scope_;
};

// The coding library started on the fixture series X10, which the series
// table names with the code kX10.
class CodingConvTest : public ConvTest {
  protected:
    CodingConvTest() : cwd_(env_.root()) {
        testutil::WriteFile(env_ / "cfgdat/ulte.ini", "[ENVIRON]\nLANGUAGE=ENGLISCH\n");
        testutil::WriteFile(env_ / "cfgdat/coapierr.ger", "[VERSION]\r\nVERSION=3.11.00\r\n");
        seriesSetTable({{kX10, "X10", 36, BrRolle::kKmbZcs, true}});
    }
    ~CodingConvTest() override { coapiEnd(); }
    void SetUp() override {
        ASSERT_TRUE(cdhtest::InstallSeries(env_));
        ASSERT_EQ(coapiInit(1, nullptr), 0);
    }
    testutil::CodingEnv env_;
    testutil::ScopedWorkingDir cwd_;
};

// The airbag unit ABGSGBD: coding index ci (the IDENT and CODIERINDEX_LESEN
// answers), its coding block of `block` hex bytes at address 256 (none: a new
// unit, all FF), the lock bytes BYTE1 to BYTE3 (decimal), and the coding jobs
// that read and write that block as job-data blocks.
inline std::string AbgSg(const std::string& ci, const std::string& block,
                         const std::string& lock = "255 255 255") {
    std::string bytes[3];
    std::istringstream in(lock);
    in >> bytes[0] >> bytes[1] >> bytes[2];
    std::string text = "variant ABGSGBD\n";
    if (!block.empty()) text += "memory 0x100 " + block + "\n";
    text += "job IDENT\n  text JOB_STATUS = OKAY\n  text ID_COD_INDEX = \"" + ci + "\"\n";
    text += "job CODIERINDEX_LESEN\n  text CI = \"" + ci +
            "\"\n  text HW = \"\"\n  text SW = \"\"\n  text VERSION = \"\"\n";
    text += "job C_LOGIN\n  text JOB_STATUS = OKAY\n";
    text += "job SECURITY_CHANGE\n  text JOB_STATUS = OKAY\n";
    text += "job C_C_LESEN\n  coding read CODIER_DATEN\n  text JOB_STATUS = OKAY\n";
    text += "job C_C_AUFTRAG\n  coding write ANTWORT\n  text JOB_STATUS = OKAY\n";
    text += "job VERRIEGELUNG_LESEN\n  text JOB_STATUS = OKAY\n";
    for (int i = 0; i < 3; ++i)
        text += "  byte BYTE" + std::to_string(i + 1) + " = " + bytes[i] + "\n";
    return text;
}

// The immobiliser D_0044 whose customer data record 8 holds `kd8`.
inline std::string AbgEws(const std::string& kd8) {
    return "variant D_0044\nvalue KD8 = \"" + kd8 +
           "\"\njob KD_DATEN_LESEN\n  text JOB_STATUS = OKAY\n  text KD_DATEN_TEXT = ${KD8}\n"
           "job KD_DATEN_SCHREIBEN\n  store KD8 = $2\n  text JOB_STATUS = OKAY\n";
}

// Gives the tree's X10 the airbag unit ABG: a line of the series
// configuration and of the family file, which names its description ABGSGBD.
// True when both were written.
inline bool InstallAbg(const testutil::CodingEnv& env) {
    const std::string family = env.root() + "/data/x10sgfam.dat";
    std::string text = testutil::ReadFile(family);
    const size_t end = text.find("A C");
    if (end == std::string::npos) return false;
    text.insert(end, "S ABG       X10CABD  ABGSGBD  0  0\n");
    testutil::WriteFile(family, text);
    std::string conf = testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/data/x10_conf.bap.rec");
    const size_t count = conf.find("record NUMSG 5");
    if (count == std::string::npos) return false;
    conf.replace(count, 14, "record NUMSG 6");
    return cdhtest::CompileInto(env, "data/x10_conf.bap",
                                conf + "record SGZEILE 6 \"ABG\" \"ABGVM\" 16 \"Airbag\"\n");
}

}  // namespace convtest
