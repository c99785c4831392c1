// The coding API core's start and end, its state record, coapi.ini's trace,
// setup and system-data settings, the traces and the system data; the version
// texts, application name, process id and error-list access. The other topics
// of coapi.h live in coapi_<topic>.cpp beside this file.
#include "coding/coapi/coapi.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "coding/base/cdhpar.h"
#include "coding/base/cemfci.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/inifile.h"
#include "coding/base/recio.h"
#include "coding/base/sys_conf.h"
#include "coding/cdh/cdh.h"
#include "coding/cdh/direktvar.h"
#include "coding/cdh/sw_array.h"
#include "coding/coapi/coapi_local.h"
#include "coding/coapi/coapipfd.h"
#include "coding/coapi/verplatz.h"
#include "coding/script/cdhint.h"
#include "coding/script/lfcdhdia.h"
#include "coding/script/lftimer.h"
#include "platform/path.h"
#include "platform/profile.h"
#include "platform/text.h"

using namespace coapi_local;

namespace {

// FileValue cuts a longer name from the file to this length, while coapiSetTrace refuses one.
const size_t kTraceNameMax = 260;

// Empties what every coapiInit empties.
void ResetEvery(CoapiState* st) {
    st->err_text.clear();
    st->fg_nr.clear();
    st->zcs_gm.clear();
    st->zcs_sa.clear();
    st->zcs_vn.clear();
    st->coding_kind.clear();
    for (CoapiList* l : {&st->sget_sg, &st->br_sg, &st->br_sg_field, &st->zcs_sg_map, &st->fa_sg_map,
                         &st->sg_from_zcs, &st->filter_in, &st->filter_out, &st->scan_sg, &st->scan_ci})
        ClearList(l);
    st->sys_data_names.clear();
    st->asw_filter.clear();
    st->fsw_filter.clear();
    st->swt_read = 0;
    st->switch_device1.clear();
    st->switch_device2.clear();
    st->asw_cursor = 0;
    // the function values' walk and the CBD lists of coapiSetSgProFsw
    st->fsw_cursor = 0;
    ClearList(&st->sg_pro_fsw_cbd);
    ClearList(&st->sg_pro_fsw);
}

// Empties what a first initialisation empties.
void ResetFirst(CoapiState* st) {
    // Application name, trace settings and difference files outlive a repeated initialisation;
    // only a first one clears them. ReadTraceSection has to run after this, or its values would be
    // lost.
    CodingSetApplicationName("");
    ClearList(&st->series);
    for (CoapiTrace& t : st->trace)
        t = CoapiTrace{};
    for (std::string& f : st->diff_file)
        f.clear();
}

// One key of section Trace: its switch key, file key and the defaults.
struct TraceKey {
    // Index of the entry to fill: in the state's trace array for kTraceKeys, in diff_file for
    // kDiffKeys. The difference files have no switch, hence their null on_key.
    int kind;
    const char* on_key;
    const char* file_key;
    const char* file_default;
};

// The overall switch and the ASW trace are not listed: the first has no file and is on by default,
// the second also needs its two derived traces set up. ReadTraceSection handles both by itself.
const TraceKey kTraceKeys[] = {
    {.kind = COAPI_TRACE_FSWPSW,
     .on_key = "FswPswTrace",
     .file_key = "FswPswTraceFile",
     .file_default = "FSW_PSW.TRC"},
    {.kind = COAPI_TRACE_NETTO,
     .on_key = "NettoDatenTrace",
     .file_key = "NettoDatenTraceFile",
     .file_default = "NETTODAT.TRC"},
    {.kind = COAPI_TRACE_SYSDATA,
     .on_key = "SystemDatenTrace",
     .file_key = "SystemDatenTraceFile",
     .file_default = "SYSDATEN.TRC"},
    {.kind = COAPI_TRACE_INDIVID,
     .on_key = "IndividTrace",
     .file_key = "IndividTraceFile",
     .file_default = "INDIVID.TRC"},
    {.kind = COAPI_TRACE_ABLAUF,
     .on_key = "AblaufTrace",
     .file_key = "AblaufTraceFile",
     .file_default = "ABLAUF.TRC"},
};

const TraceKey kDiffKeys[] = {
    {.kind = 0, .on_key = nullptr, .file_key = "AswDiffFile", .file_default = "ASW.DIF"},
    {.kind = 1, .on_key = nullptr, .file_key = "FswPswDiffFile", .file_default = "FSWMPSW.DIF"},
    {.kind = 2, .on_key = nullptr, .file_key = "NettoDatDiffFile", .file_default = "NETTODAT.DIF"},
};

std::string IniValue(const std::string& content, const char* key, const char* def, const char* section) {
    std::string value;
    return platform::ProfileValueOf(content, section, key, &value) ? value : def;
}

// Any value other than OFF, in upper or lower case, switches the trace on; "0" does too.
bool IsOn(const std::string& content, const char* key, const char* def) {
    return !platform::EqualNoCase(IniValue(content, key, def, "Trace"), "OFF");
}

// A file value: empty means the default, longer than 260 characters is cut.
std::string FileValue(const std::string& content, const char* key, const char* def, const char* section) {
    // The lookup gets an empty default, so a missing key and an empty one take the same way to the
    // real default.
    std::string v = IniValue(content, key, "", section);
    if (v.empty()) v = def;
    return v.substr(0, kTraceNameMax);
}

// The name of derived ASW trace d (1 or 2) from the kind-0 trace's path: the
// digit before the first "." (at position 0 to 7) or appended to a name of at
// most 7 characters. Empty when the name does not allow it.
std::string DerivedAswName(const std::string& path, char digit) {
    if (path.empty()) return "";
    std::string name =
        path.substr(path.find_last_of('\\') == std::string::npos ? 0 : path.find_last_of('\\') + 1);
    size_t dot = name.find('.');
    // The digit must fit into a base name of 8 characters: ASW.TRC gives ASW1.TRC and TRACE gives
    // TRACE1, while a base of 8 characters has no room and gives "". The folder is dropped from
    // the result.
    if (dot == std::string::npos) return name.size() > 7 ? "" : name + digit;
    if (dot > 7) return "";
    return name.insert(dot, 1, digit);
}

// Sections Trace and DiffDateien, from one read of coapi.ini; false (nothing
// changed) when it cannot be read: its defaults could put a trace where none
// is configured. The derived ASW traces are written here: one that cannot be
// placed or opened is recorded and left out, as every trace writer does.
bool ReadTraceSection(CoapiState* st) {
    std::string ini;
    if (!sysConfReadIniText(&ini)) return false;
    // coapiTestTrace wants this switch and that of the kind, so turning it off silences all kinds
    // at once.
    st->trace[COAPI_TRACE_ALL].on = IsOn(ini, "GesamtTrace", "ON");
    st->trace[COAPI_TRACE_ASW].on = IsOn(ini, "AswTrace", "OFF");
    st->trace[COAPI_TRACE_ASW].file = FileValue(ini, "AswTraceFile", "ASW.TRC", "Trace");
    for (char d : {'1', '2'}) {
        int on = 0;
        std::string path;
        // A path that cannot be resolved ends the derived traces but not the initialisation.
        if (coapiGetTrace(COAPI_TRACE_ASW, &on, &path) != 0) break;
        std::string name = DerivedAswName(path, d);
        if (name.empty()) break;
        // The digits 1 and 2 select the kinds COAPI_TRACE_ASW + 6 and + 7. Each is switched on and
        // its file started anew, whether or not AswTrace is on.
        coapiSetTrace(COAPI_TRACE_ASW + 5 + (d - '0'), 1, name.c_str());
        coapiTraceAsw(name.c_str(), 1);
    }
    for (const TraceKey& k : kTraceKeys) {
        st->trace[k.kind].on = IsOn(ini, k.on_key, "OFF");
        st->trace[k.kind].file = FileValue(ini, k.file_key, k.file_default, "Trace");
    }
    for (const TraceKey& k : kDiffKeys)
        st->diff_file[k.kind] = FileValue(ini, k.file_key, k.file_default, "DiffDateien");
    return true;
}

// Makes the work directory of a process above 1 when it is missing. Without a
// configured WORKING_DIR there is none to make.
void MakeProcessWorkDir(int id) {
    const auto ini = CIniFile::Load(coapiGetIniFileName());
    if (!ini) return;  // unknown: the first file under it fails
    // The raw value (not placed below the search path) tells whether one is set.
    if (std::string(ini->GetString(kWorkDir, "", "Pfadangaben")).empty()) return;
    std::string dir;
    if (!sysConfReadPathKey(kWorkDir, &dir)) return;  // unknown: the first file under it fails
    if (!dir.empty() && dir.back() == '\\') dir.pop_back();
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%-2.2d", id);
    dir += suffix;
    platform::PathCreateDirs(dir);  // made when missing; a failure shows at the first file
}

}  // namespace

namespace coapi_local {

// Lets the functions of this interface accept null for a text: building a std::string from a null
// pointer is undefined.
const char* Text(const char* s) {
    return s ? s : "";
}

// The position is reset with the items, so a later walk does not start behind the end of a
// refilled list.
void ClearList(CoapiList* list) {
    list->items.clear();
    list->index = 0;
}

// A name given by the caller wins over the configured one. The step of a failure tells which was
// used: first_step for the configured name, one more for a given name. The kind is used as an
// index unchecked, so it must be a valid one.
int ResolveTraceFile(const char* function, int kind, const char* file, std::string* path,
                     int first_step) {
    const bool given = file && *file;
    const std::string name = given ? file : coapiState().trace[kind].file;
    if (coapiGetAbsPathInfo(kWorkDir, name.c_str(), path) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, function,
                            given ? first_step + 1 : first_step, name.c_str());
    return 0;
}

// Appending works only on a file that is already there. Mode "ab" alone would create a missing
// one, so readability is tested first and a missing file ends as kCoapiErrCreate. The modes are
// binary because WriteText writes the carriage returns itself.
FILE* OpenTraceFile(const char* function, const std::string& path, int create, int step,
                    const char* module) {
    FILE* f = nullptr;
    if (create)
        f = platform::PathFopen(path, "wb");
    else if (platform::PathIsReadableFile(path))
        f = platform::PathFopen(path, "ab");
    if (!f) CEMSetError1(kCoapiErrCreate, CEM_ERROR, module, function, step, path.c_str());
    return f;
}

int ReportText(int code, int level, const char* function, int step, const std::string& text) {
    // The text is kept in the state record, so the pointer handed on stays valid after this call
    // returns, until the next change of err_text. It is cut to 199 characters.
    std::string& arg = coapiState().err_text;
    arg = text.substr(0, 199);
    return CEMSetError1(code, level, kModule, function, step, arg.c_str());
}

// Null alone does not mean failure: with *r at 0 there is no list, with *r set the list could not
// be opened. A caller has to look at both.
FILE* OpenOptionalList(const char* function, const std::string& path, int step, int* r, const char* module) {
    *r = 0;
    FILE* f = platform::PathFopen(path, "rb");
    // Only a missing file means "no list": one that is there but cannot be
    // opened (or a folder on the way that cannot be read) has a content unknown.
    if (!f && errno != ENOENT) *r = CEMSetError1(kCoapiErrOpen, CEM_ERROR, module, function, step, path.c_str());
    return f;
}

void WriteText(FILE* f, const std::string& text) {
    // Every line feed gets a carriage return in front, so "a\nb" is written as a, CR, LF, b.
    for (char c : text) {
        if (c == '\n') std::fputc('\r', f);
        std::fputc(c, f);
    }
}

}  // namespace coapi_local

CoapiState& coapiState() {
    // Built at the first call, so it can be used from any point of the start-up, whatever the
    // order in which other globals are constructed.
    static CoapiState state;
    return state;
}

// The order matters. The old error file goes first, so that findings from here on land in a fresh
// one; the ini file name must be known before the trace section is read, and ResetFirst must have
// cleared the trace settings by then. The ordinary call skips all of that and empties just the
// working data.
int coapiInit(int first_init, const char* cfg_path) {
    static const char kFunction[] = "coapiInit";
    CoapiState& st = coapiState();
    CEMDeleteErrorFile();
    int reset = 0;
    CDHResetAllData(&reset);
    CEMCheck_COAPIERR_TXT_Version();  // the error manager records its own finding
    // Tested after the version check, which therefore runs even when the reset has failed.
    if (reset != 0) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    ResetEvery(&st);
    if (first_init) {
        // A search path that is already set takes precedence, and cfg_path is then ignored.
        if (!coapiSearchPathIsSet()) coapiSetIniFileName(Text(cfg_path));
        if (CDHIntInit() != 0) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 3);
        ResetFirst(&st);
    }
    sysConfInit("QXX", 0);
    if (first_init && !ReadTraceSection(&st))
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 4, coapiGetIniFileName().c_str());
    // Other non-zero values do the first initialisation without this entry. It starts a new file;
    // the third text brings the line end because newlines is 0. A failure to write it does not
    // fail the initialisation.
    if (first_init == 1) coapiTraceAblauf("Exit:", kFunction, "\n", 0, 1, "");
    return 0;
}

int coapiInitMultipleProcess(int first_init, const char* cfg_path, int process_id) {
    static const char kFunction[] = "coapiInitMultipleProcess";
    CoapiState& st = coapiState();
    CDHapiSetExternalInit(1);
    // The upper limit keeps the number in the work directory's name at two digits.
    if (process_id < 1 || process_id > 99) {
        std::string text = CEMGetSymbolText("ProzessID_ausser_Bereich", "Prozess-ID ausser zul. Bereich");
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1, text.c_str());
    }
    coapiSetProcessId(process_id);
    const std::string id = std::to_string(process_id);
    // The names are set before coapiInit because that begins by deleting the error file, which has
    // to be this process's own. Process 2 gets error2.log, scanid2.log, vire2.err and
    // startup2.err.
    st.error_log_name = "error" + id + ".log";
    st.scan_log_name = "scanid" + id + ".log";
    CEMSetErrorFileName(st.error_log_name.c_str());
    CDHIntSetErrorFile(("vire" + id + ".err").c_str());
    CDHIntSetStartupErrorFile(("startup" + id + ".err").c_str());
    // Process 1 works in the configured directory itself. For the others the first id is kept: a
    // repeated call with another one does not move the work directory until coapiEnd has set
    // work_dir_id back to 0.
    if (process_id > 1 && st.work_dir_id == 0) {
        st.work_dir_id = process_id;
        MakeProcessWorkDir(process_id);
    }
    if (coapiInit(first_init, cfg_path) != 0)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2);
    return 0;
}

int coapiEnd() {
    CDHIntEnd();
    CDHFreeAllData();
    CEMResetErrorList(9);
    // Lets the next coapiInitMultipleProcess choose a work directory again.
    coapiState().work_dir_id = 0;
    return 0;
}

std::string coapiGetScanLogName() {
    return coapiState().scan_log_name;
}

int coapiReadIniFile2() {
    static const char kFunction[] = "coapiReadIniFile2";
    CoapiState& st = coapiState();
    // A file that is there and cannot be read is an error, never a file of
    // defaults; nothing is set then.
    const auto ini = CIniFile::Load(coapiGetIniFileName());
    if (!ini) return CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, kFunction, 3, coapiGetIniFileName().c_str());
    // All values are read into locals first and applied further down, so reading and setting do
    // not mix.
    const std::string format = ini->GetString("CabdFormat", "ips", "Setup");
    const std::string mode = ini->GetString("VerificationMode", "0", "Setup");
    const std::string timer = ini->GetString("Timer", "WINDOWS", "Setup");
    const std::string asw_filter = ini->GetString("AswFilter", "NONE", "Filter");
    const std::string fsw_filter = ini->GetString("FswFilter", "NONE", "Filter");
    std::vector<std::pair<std::string, std::string>> system_data;
    // A first argument of 1 starts the walk over the keys and 0 continues it. The values are
    // fetched in a second pass, which keeps other lookups out of the walk.
    for (const char* k = ini->GetNextKey(1, "Systemdaten"); k; k = ini->GetNextKey(0, "Systemdaten"))
        system_data.emplace_back(k, "");
    for (auto& [key, value] : system_data)
        value = ini->GetString(key.c_str(), "", "Systemdaten");
    st.cabd_format = format;
    // "ipo" loads compiled scripts, "com" only compiles; anything else leaves
    // the mode as it is (compile and run unless set otherwise).
    if (platform::EqualNoCase(st.cabd_format, "ipo"))
        CDHIntSetMode(3);
    else if (platform::EqualNoCase(st.cabd_format, "com"))
        CDHIntSetMode(2);
    // Takes a single digit from 0 to 3; "4" or "12" leaves the mode as it is.
    if (mode.size() == 1 && mode[0] >= '0' && mode[0] <= '3') CDHSetVerificationMode(mode[0] - '0');
    // A timer mode chosen before this call is kept; the file decides only while none is set.
    if (UltGetTimerMode() == ULT_TIMER_UNSET) UltSetTimerMode(platform::EqualNoCase(timer, "HP") ? 1 : 0);
    st.asw_filter = asw_filter;
    st.fsw_filter = fsw_filter;
    for (const auto& [key, value] : system_data) {
        // A key without a value sets nothing. The first entry that fails ends the loop, and the
        // entries and settings applied before it stay.
        if (value.empty()) continue;
        if (coapiSetSystemData(key.substr(0, 25).c_str(), value.substr(0, 80).c_str()) != 0)
            return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2, key.c_str());
    }
    return 0;
}

int coapiSetTrace(int kind, int on, const char* file) {
    static const char kFunction[] = "coapiSetTrace";
    if (kind < 0 || kind >= COAPI_TRACE_KINDS)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    const std::string name = Text(file);
    // Checked before the switch is touched, so a refused call changes nothing. A name of exactly
    // 260 characters is accepted, and an empty one keeps the file set earlier. The overall switch
    // has no file, so a name given with it is ignored.
    if (kind != COAPI_TRACE_ALL && name.size() > kTraceNameMax)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2, name.c_str());
    CoapiTrace& t = coapiState().trace[kind];
    t.on = on;
    if (kind != COAPI_TRACE_ALL && !name.empty()) t.file = name;
    return 0;
}

int coapiGetTrace(int kind, int* on, std::string* file) {
    static const char kFunction[] = "coapiGetTrace";
    // Both outputs may be null and are cleared first, so a refused kind leaves no old values in
    // them.
    if (on) *on = 0;
    if (file) file->clear();
    if (kind < 0 || kind >= COAPI_TRACE_KINDS)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    const CoapiTrace& t = coapiState().trace[kind];
    // Set before the path is resolved: when that fails, the caller still has the switch.
    if (on) *on = t.on;
    if (kind == COAPI_TRACE_ALL || !file) return 0;
    if (coapiGetAbsPathInfo(kWorkDir, t.file.c_str(), file) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2, t.file.c_str());
    return 0;
}

int coapiTestTrace(int kind) {
    if (kind < 0 || kind >= COAPI_TRACE_KINDS) {
        CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, "coapiTestTrace", 1);
        // The answer for an invalid kind is "off", not an error code: the caller uses the result
        // as a condition.
        return 0;
    }
    const CoapiState& st = coapiState();
    return st.trace[COAPI_TRACE_ALL].on && st.trace[kind].on ? 1 : 0;
}

int coapiGetDiffFileInfo(int kind, std::string* path) {
    static const char kFunction[] = "coapiGetDiffFileInfo";
    std::string scratch;
    // With a null path the name is still resolved, so the call can serve as a test.
    std::string* out = path ? path : &scratch;
    out->clear();
    if (kind < 0 || kind > 2) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1);
    const std::string& name = coapiState().diff_file[kind];
    if (coapiGetAbsPathInfo(kWorkDir, name.c_str(), out) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 3, name.c_str());
    return 0;
}

// Writes without asking coapiTestTrace; whether the trace is on is for the caller to check. With
// newlines set each of the three texts gets its own line, and a null text leaves an empty one.
int coapiTraceAblauf(const char* t1, const char* t2, const char* t3, int newlines, int create,
                     const char* file) {
    static const char kFunction[] = "coapiTraceAblauf";
    std::string path;
    if (int r = ResolveTraceFile(kFunction, COAPI_TRACE_ABLAUF, file, &path)) return r;
    FILE* f = OpenTraceFile(kFunction, path, create);
    if (!f) return kCoapiErrCreate;
    for (const char* t : {t1, t2, t3}) {
        WriteText(f, Text(t));
        if (newlines) WriteText(f, "\n");
    }
    std::fclose(f);
    return 0;
}

int coapiTraceAsw(const char* file, int new_file) {
    static const char kFunction[] = "coapiTraceAsw";
    std::string path;
    if (int r = ResolveTraceFile(kFunction, COAPI_TRACE_ASW, file, &path)) return r;
    FILE* f = OpenTraceFile(kFunction, path, new_file);
    if (!f) return kCoapiErrCreate;
    // Goes over the ids 0 to 4079 and writes the keyword of each one set, one per line. An id
    // whose check fails is passed over, but a set id without a keyword ends the trace with an
    // error; the lines written so far remain in the file.
    for (uint16_t id = 0; id < 4080; ++id) {
        int set = 0;
        if (CheckAswInArray(id, &set) != 0 || !set) continue;
        std::string keyword;
        if (GetKeyWord(id, &keyword, DEF_ASW) != 0) {
            std::fclose(f);
            return CEMSetError1(kCoapiErrWrite, CEM_ERROR, kModule, kFunction, 4, path.c_str());
        }
        WriteText(f, keyword + "\n");
    }
    std::fclose(f);
    return 0;
}

int coapiSetSystemData(const char* name, const char* value) {
    CoapiState& st = coapiState();
    const std::string n = Text(name), v = Text(value);
    int result = 0;
    // A failed call is reported with name and value together, cut to 199 characters and kept in
    // the state record.
    if (SetVariableFswValue(n.c_str(), v.c_str()) != 0) {
        CEMResetErrorList(12);
        st.err_text = (n + ", " + v).substr(0, 199);
        result =
            CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, "coapiSetSystemData", 3, st.err_text.c_str());
    }
    // A name is listed once, so setting it again changes its value but not its place in
    // coapiTraceSystemData.
    bool listed = false;
    for (const std::string& known : st.sys_data_names)
        listed = listed || known == n;
    if (!listed) st.sys_data_names.push_back(n);
    return result;
}

int coapiGetSystemData(const char* name, std::string* value) {
    CoapiState& st = coapiState();
    std::string scratch;
    // A null value turns the call into a test of whether the name can be read.
    std::string* out = value ? value : &scratch;
    out->clear();
    const std::string n = Text(name);
    if (GetVariableFswValue(n.c_str(), out) != 0) {
        CEMResetErrorList(14);
        st.err_text = (n + ", " + *out).substr(0, 199);
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, "coapiGetSystemData", 2,
                            st.err_text.c_str());
    }
    return 0;
}

int coapiTraceSystemData(const char* file, int create) {
    static const char kFunction[] = "coapiTraceSystemData";
    std::string path;
    if (int r = ResolveTraceFile(kFunction, COAPI_TRACE_SYSDATA, file, &path)) return r;
    FILE* f = OpenTraceFile(kFunction, path, create);
    if (!f) return kCoapiErrCreate;
    const std::vector<std::string> names = coapiState().sys_data_names;
    for (const std::string& n : names) {
        std::string value;
        // The first unreadable value ends the trace. The file is closed on this way out too and
        // keeps the entries before it.
        if (coapiGetSystemData(n.c_str(), &value) != 0) {
            std::fclose(f);
            return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 4, n.c_str());
        }
        // The name has a line of its own, and the value follows on the next line after a tab.
        WriteText(f, n + "\n\t" + value + "\n");
    }
    std::fclose(f);
    return 0;
}

// --- Versions, application name, process id, error list ---------------------------

void coapiGetAllLibVers(std::string* text) {
    if (!text) return;
    struct Row {
        const char* label;
        const char* version;
    };
    // The order of the rows is the order in the text. A comma goes before every entry except the
    // first.
    const Row rows[] = {
        {"COAPI-Lib Version V", coapiGetVersion()},
        {"CDH-Lib Version V", CDHGetLibVersion()},
        {"CDHKF-Lib Version V", datGetLibVersion()},
        {"REC-Lib Version V", recGetLibVersion()},
        {"LIPABASE-Lib Version V", VavGetBaseLibVersion()},
        {"CDHLMAIN-Lib Version V", VavGetMainLibVersion()},
        {"CODBS-Lib Version V", codbsGetLibVersion()},
        {"VERPLATZ-Lib Version V", verplatzGetLibVersion()},
    };
    text->clear();
    for (const Row& r : rows) {
        if (!text->empty()) *text += ',';
        *text += r.label;
        *text += r.version;
    }
}

const char* coapiGetVersion() {
    return CodingVersion();
}

int coapiSetApplicationName(const char* name) {
    if (!name || !*name)
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, "coapiSetApplicationName", 1);
    // Cut to 12 characters, and the CABD parameter below gets the stored name, so both agree. A
    // first coapiInit empties the name, so it has to be set after that call.
    CodingSetApplicationName(std::string(name).substr(0, 12));
    int status = 0;
    CDHSetCabdPar("APPLIKATION", CodingApplicationName().c_str(),
                  &status);  // its result does not matter here
    return 0;
}

std::string coapiGetApplicationName() {
    return CodingApplicationName();
}

int coapiProcessId() {
    return CodingProcessId();
}

void coapiSetProcessId(int id) {
    // Takes any number: the range of 1 to 99 is checked in coapiInitMultipleProcess alone.
    CodingSetProcessId(id);
}

int coapiCEMResetErrorList() {
    CEMResetErrorList(0);
    return 0;
}

int coapiCEMGetErrorCount() {
    return CEMGetErrorCount();
}

int coapiCEMGetError(int i, int* code, int* level, std::string* module, std::string* function, int* step,
                     std::string* text1, std::string* text2, std::string* text3) {
    CEMGetError(i, code, level, module, function, step, text1, text2, text3);
    // The code of entry i is returned in addition to the output parameters.
    return CEMGetErrorCode(i);
}

std::string coapiCEMGetErrorText(int i) {
    // An entry without a text gives an empty string, so a caller cannot tell the two apart by this
    // result.
    return CEMGetErrorText(i).value_or("");
}

int coapiCEMInterpretErrorHistory(int* code, std::string* text, std::string* module, std::string* function,
                                  int* new_history, int* found) {
    return CEMInterpretErrorHistory(code, text, module, function, new_history, found);
}

int coapiCEMSetErrorFilePath(const char* dir) {
    std::string d = dir ? dir : "";
    // Strips all trailing backslashes and adds one, so a folder given with or without them ends in
    // exactly one. A null or empty folder becomes a single backslash.
    while (!d.empty() && d.back() == '\\')
        d.pop_back();
    d += '\\';
    CEMSetErrorFilePath(d.c_str());
    CEMSetErrorFileName("");
    return 0;
}

int coapiCEMDelErrorFile() {
    CEMDeleteErrorFile();
    return 0;
}
