// Test helper of the coding-data handler's tests: a temporary installation tree
// (coding/base/coding_test_env.h) whose error log tells which level-0 reports
// were made, keyword tables set up without a file, and list files written in
// CR LF or LF.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/coding_test_env.h"
#include "coding/base/reccomp_test_util.h"
#include "coding/base/zcs_proc.h"
#include "coding/cdh/cdh.h"
#include "coding/cdh/def_file.h"
#include "runtime/simtest.h"

namespace cdhtest {

class CdhTest : public ::testing::Test {
  protected:
    // The error texts of the handler's codes show their first argument alone.
    CdhTest() {
        std::string texts = "[COAPIFEHLER]\r\n";
        for (int code = 4430; code <= 4530; ++code)
            texts += std::to_string(code) + "=%s\r\n";
        testutil::WriteFile(env_ / "cfgdat/coapierr.ger", texts);
    }
    // True when the error log holds the report of code by module and function at
    // step (with that first argument when one is given).
    bool Reported(int code, const char* module, const char* function, int step,
                  const char* text = nullptr) const {
        char record[160];
        std::snprintf(record, sizeof record, "%6i %11s %13s %15s %5i\r\n", code, "Trace", module, function,
                      step);
        const std::string log = env_.ErrorLog(), message = std::string("     ") + (text ? text : "");
        for (size_t at = log.find(record); at != std::string::npos; at = log.find(record, at + 1)) {
            // The message line follows, behind its own time prefix.
            const size_t from = at + strlen(record), end = log.find("\r\n", from);
            const std::string line = log.substr(from, end == std::string::npos ? end : end - from);
            if (!text || (line.size() >= message.size() &&
                          line.compare(line.size() - message.size(), message.size(), message) == 0))
                return true;
        }
        return false;
    }
    // Writes the lines into the work folder, ending each with CR LF or LF; returns the path.
    std::string WriteList(const std::string& name, const std::vector<std::string>& lines, bool crlf) const {
        std::string text;
        for (const std::string& line : lines)
            text += line + (crlf ? "\r\n" : "\n");
        const std::string path = env_ / ("work/" + name);
        testutil::WriteFile(path, text);
        return path;
    }
    testutil::CodingEnv env_;
};

// The coapi.ini of the fixture series: X10's data in data/, its tables in tab/,
// br_ref.dat, VARIABLE.ASC and SELECT.ASC in data/, plain files, traces in
// work/ (overall, ASW and system-data trace on), the series list and one key
// of section Systemdaten.
inline const char kSeriesIni[] =
    "[Pfadangaben]\r\n"
    "WORKING_DIR=..\\work\r\n"
    "X10_PFAD_DATEN=..\\data\r\n"
    "X10_PFAD_TAB=..\\tab\r\n"
    "QXX_PFAD_DATEN=..\\data\r\n"
    "SYS_DATDIR_DATEI=-\r\n"
    "SYS_VMDIR_DATEI=-\r\n"
    "[Trace]\r\n"
    "GesamtTrace=ON\r\n"
    "AswTrace=ON\r\n"
    "SystemDatenTrace=ON\r\n"
    "[Baureihe]\r\n"
    "Baureihe=X10,X12\r\n"
    "[Systemdaten]\r\n"
    "WERK=0815\r\n";

// The fixture series' folder; test folders above coding/cdh define
// TREL_SERIES_DIR to reach it.
#ifndef TREL_SERIES_DIR
#define TREL_SERIES_DIR TREL_TESTDATA "/series"
#endif

// Lays the fixture series (TREL_SERIES_DIR/<dir>/<name>) into the tree's
// <dir>/<name> for dir data, tab and sgdat (the series' coding script):
// record descriptions (<name>.rec) compiled, other files copied, and writes
// its coapi.ini. False when a file did not compile or copy.
inline bool InstallSeries(const testutil::CodingEnv& env) {
    namespace fs = std::filesystem;
    testutil::WriteFile(env / "cfgdat/coapi.ini", kSeriesIni);
    const fs::path fixture = TREL_SERIES_DIR;
    for (const char* dir : {"data", "tab", "sgdat"}) {
        fs::create_directories(env / dir);
        for (const fs::directory_entry& e : fs::directory_iterator(fixture / dir)) {
            const bool record = e.path().extension() == ".rec";
            const std::string name = (record ? e.path().stem() : e.path().filename()).string();
            const std::string out = env / (std::string(dir) + "/" + name);
            std::error_code ec;
            if (record ? rectest::RunReccomp(e.path().string(), out) != 0
                       : !fs::copy_file(e.path(), out, fs::copy_options::overwrite_existing, ec))
                return false;
        }
    }
    return true;
}

// The same, and the series' ECU descriptions (TREL_SERIES_DIR/ecu/*.prg) put
// into the simulated vehicle: KMBSGBD holds the ZCS, LMSGBD the vehicle order,
// KMSGBD both, STUMM answers nothing.
inline bool InstallSeries(const testutil::CodingEnv& env, const testutil::SimVehicle& car) {
    if (!InstallSeries(env)) return false;
    const std::filesystem::path ecu = std::filesystem::path(TREL_SERIES_DIR) / "ecu";
    for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(ecu))
        car.Describe(e.path().filename().string(), testutil::ReadFile(e.path().string()));
    return true;
}

// The header of an SGET file of series X10 with its four record types and
// DATEINAME; tests append their ECU records.
inline const char kSgetHead[] =
    "short\ntype 0 DATEINAME S NAME\n"
    "type 1 SGAUSWAHL_VM ASSSS AUFTRAGSAUSDRUCK,SGNAME,CBD,UMRSG,VMG\n"
    "type 2 SGAUSWAHL_SGBD ASSSSS AUFTRAGSAUSDRUCK,SGNAME,CBD,CABD,SGBD,UMRSG\n"
    "type 3 SGAUSWAHL_VMSGBD ASSSSSS AUFTRAGSAUSDRUCK,SGNAME,CBD,CABD,SGBD,UMRSG,VMG\n"
    "type 4 AUFTRAGSAUSDRUCK A AUFTRAGSAUSDRUCK\n"
    "record DATEINAME \"X10SGET.DAT\"\n";

// The ZCS key of the fixture vehicle of series X10.
inline const char kVehicleGm[] = "5A300001";
inline const char kVehicleSa[] = "3500000000000000";
inline const char kVehicleVn[] = "0000000000";

// Installs the fixture series, makes X10 current and sets the fixture
// vehicle's key. False when a step failed.
inline bool SetUpVehicle(const testutil::CodingEnv& env) {
    if (!InstallSeries(env)) return false;
    int err = -1;
    CDHSetBaureihe("X10", &err);
    return err == 0 && ConvertZcs(kVehicleGm, kVehicleSa, kVehicleVn) == 0;
}

// The fixture vehicle's key parts with their check characters.
struct KeyParts {
    std::string gm, sa, vn;
};

// A key part with its check character over the part's name ("C1", ...).
inline std::string WithCheck(const char* name, const std::string& part) {
    const std::string text = name + part;
    char check = '?';
    Mod36CheckChar(text.c_str(), text.size(), &check);
    return part + check;
}

inline KeyParts VehicleKey() {
    return {WithCheck("C1", kVehicleGm), WithCheck("C2", kVehicleSa), WithCheck("C3", kVehicleVn)};
}

// True when the error list holds the entry of the module's function at the
// step (with that first argument when one is given).
inline bool InErrorList(int code, const char* module, const char* function, int step,
                        const char* text = nullptr) {
    for (int i = 0; i < CEMGetErrorCount(); ++i) {
        const CEMError* e = CEMGetErrorEntry(i);
        if (e->code == code && e->module == module && e->function == function && e->step == step &&
            (!text || e->text[0] == text))
            return true;
    }
    return false;
}

// The current key as its GM, SA and VN characters, separated by blanks.
inline std::string KeyText() {
    uint8_t values[ZCS_GM_LEN + ZCS_SA_LEN + ZCS_VN_LEN];
    GetZcsGm(values);
    GetZcsSa(values + ZCS_GM_LEN);
    GetZcsVn(values + ZCS_GM_LEN + ZCS_SA_LEN);
    std::string text;
    for (size_t i = 0; i < sizeof values; ++i) {
        if (i == ZCS_GM_LEN || i == ZCS_GM_LEN + ZCS_SA_LEN) text += ' ';
        char c = '#';
        EncodeBinToChar(values[i], &c);
        text += c;
    }
    return text;
}

// Compiles a record-file description into the tree (name relative to its root).
inline bool CompileInto(const testutil::CodingEnv& env, const std::string& name, const std::string& text) {
    const std::string source = env / ("work/" + std::filesystem::path(name).filename().string() + ".rec");
    testutil::WriteFile(source, text);
    return rectest::RunReccomp(source, env / name) == 0;
}

// Installs the fixture series as a vehicle is coded from it: the CVT gives
// HUPE (13) and FGNR[2] (12) a PSW as well, and the CBDs of KMB_E89 and KM_E89
// lie under the names the SGET table gives them (ABC.C05, KMV.C02). False when
// a step failed.
inline bool InstallCodingSeries(const testutil::CodingEnv& env) {
    if (!InstallSeries(env)) return false;
    const std::filesystem::path fixture = TREL_SERIES_DIR;
    std::string cvt = testutil::ReadFile(fixture / "data/x10cvt.dat.rec");
    const size_t at = cvt.find("record INDIVID \"KOMFORT\"");
    if (at == std::string::npos) return false;
    cvt.insert(at,
               "record GRUPPE \"HUPE\"\nrecord AUFTRAGSAUSDRUCK \"S\\x64\\x00\"\n"
               "record FSW_PSW 13 5\nrecord FSW_PSW 12 3\n");
    if (!CompileInto(env, "data/x10cvt.dat", cvt)) return false;
    for (const auto& [cbd, name] :
         {std::pair<const char*, std::string>{"kmb_e89.c05", "ABC.C05"}, {"km_e89.c02", "KMV.C02"}}) {
        std::string text = testutil::ReadFile(fixture / ("data/" + std::string(cbd) + ".rec"));
        const size_t record = text.find("record DATEINAME \"");
        if (record == std::string::npos) return false;
        text.replace(record, text.find('\n', record) - record, "record DATEINAME \"" + name + "\"");
        if (!CompileInto(env, "data/" + name, text)) return false;
    }
    return true;
}

// Installs the fixture series with its simulated vehicle as the individual-
// coding tests use it (TREL_SERIES_DIR/individ, see the README): each
// "<name>.add" appended to the fixture's data/ or tab/ description of that
// name (CVT, SGVT, keyword tables), each "<name>.rec" compiled into data/ (the
// SGET file with the ECUs KMB_IND, KM_IND, LM_IND, EWS_IND and DME_NK, their
// CBDs), each "<name>.prg" put into the vehicle. False when a step failed.
inline bool InstallIndividSeries(const testutil::CodingEnv& env, const testutil::SimVehicle& car) {
    namespace fs = std::filesystem;
    if (!InstallSeries(env, car)) return false;
    const fs::path fixture = TREL_SERIES_DIR;
    for (const fs::directory_entry& e : fs::directory_iterator(fixture / "individ")) {
        const std::string file = e.path().filename().string(), ext = e.path().extension().string();
        const std::string stem = e.path().stem().string();
        if (ext == ".prg") {
            car.Describe(file, testutil::ReadFile(e.path().string()));
        } else if (ext == ".rec") {
            if (!CompileInto(env, "data/" + stem, testutil::ReadFile(e.path().string()))) return false;
        } else if (ext == ".add") {
            const char* dir = fs::exists(fixture / "data" / (stem + ".rec")) ? "data" : "tab";
            const std::string base = testutil::ReadFile(fixture / dir / (stem + ".rec"));
            if (base.empty() || !CompileInto(env, std::string(dir) + "/" + stem,
                                             base + testutil::ReadFile(e.path().string())))
                return false;
        }
    }
    return true;
}

// Sets the kind's table to the (index, keyword) entries.
inline void SetKeywords(int kind, std::vector<DefKeyEntry> entries) {
    DefFileSetEntries(kind, std::move(entries));
}

}  // namespace cdhtest
