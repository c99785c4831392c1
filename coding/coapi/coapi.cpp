// The coding API core's start and end, its state record, coapi.ini's trace,
// setup and system-data settings, the traces, the vehicle's identity, the
// coding switches, version texts, application name, process id and error-list
// access; the function and parameter values and the net coding data; ECU
// coding, the ZCS change and the comparison files.
#include "coding/coapi/coapi.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "coding/base/cdhpar.h"
#include "coding/base/cem.h"
#include "coding/base/cemfci.h"
#include "coding/base/coding_settings.h"
#include "coding/base/inifile.h"
#include "coding/base/libvers.h"
#include "coding/base/recio.h"
#include "coding/base/sys_conf.h"
#include "coding/base/zcs_proc.h"
#include "coding/cdh/bau_conf.h"
#include "coding/cdh/cdh.h"
#include "coding/cdh/cdhdata.h"
#include "coding/cdh/cdhzcs.h"
#include "coding/cdh/cvt_proc.h"
#include "coding/cdh/def_file.h"
#include "coding/cdh/direktvar.h"
#include "coding/cdh/listfile.h"
#include "coding/cdh/nettolst.h"
#include "coding/cdh/sw_array.h"
#include "coding/cdh/zst_proc.h"
#include "coding/cdh/zut_proc.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapi4.h"
#include "coding/coapi/coapipfd.h"
#include "coding/coapi/verplatz.h"
#include "coding/script/cdhint.h"
#include "coding/script/lfcdhdia.h"
#include "coding/script/lftimer.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

const char kModule[] = "COAPI";
const char kWorkDir[] = "WORKING_DIR";
const size_t kTraceNameMax = 260;

const char* Text(const char* s) {
    return s ? s : "";
}

void ClearList(CoapiList* list) {
    list->items.clear();
    list->index = 0;
}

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
    CodingSetApplicationName("");
    ClearList(&st->series);
    for (CoapiTrace& t : st->trace)
        t = CoapiTrace{};
    for (std::string& f : st->diff_file)
        f.clear();
}

// One key of section Trace: its switch key, file key and the defaults.
struct TraceKey {
    int kind;
    const char* on_key;
    const char* file_key;
    const char* file_default;
};

const TraceKey kTraceKeys[] = {
    {COAPI_TRACE_FSWPSW, "FswPswTrace", "FswPswTraceFile", "FSW_PSW.TRC"},
    {COAPI_TRACE_NETTO, "NettoDatenTrace", "NettoDatenTraceFile", "NETTODAT.TRC"},
    {COAPI_TRACE_SYSDATA, "SystemDatenTrace", "SystemDatenTraceFile", "SYSDATEN.TRC"},
    {COAPI_TRACE_INDIVID, "IndividTrace", "IndividTraceFile", "INDIVID.TRC"},
    {COAPI_TRACE_ABLAUF, "AblaufTrace", "AblaufTraceFile", "ABLAUF.TRC"},
};

const TraceKey kDiffKeys[] = {
    {0, nullptr, "AswDiffFile", "ASW.DIF"},
    {1, nullptr, "FswPswDiffFile", "FSWMPSW.DIF"},
    {2, nullptr, "NettoDatDiffFile", "NETTODAT.DIF"},
};

bool IsOn(CIniFile* ini, const char* key, const char* def) {
    return !platform::EqualNoCase(ini->GetString(key, def, "Trace"), "OFF");
}

// A file value: empty means the default, longer than 260 characters is cut.
std::string FileValue(CIniFile* ini, const char* key, const char* def, const char* section) {
    std::string v = ini->GetString(key, "", section);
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
    if (dot == std::string::npos) return name.size() > 7 ? "" : name + digit;
    if (dot > 7) return "";
    return name.insert(dot, 1, digit);
}

void ReadTraceSection(CoapiState* st) {
    CIniFile ini(coapiGetIniFileName());
    st->trace[COAPI_TRACE_ALL].on = IsOn(&ini, "GesamtTrace", "ON");
    st->trace[COAPI_TRACE_ASW].on = IsOn(&ini, "AswTrace", "OFF");
    st->trace[COAPI_TRACE_ASW].file = FileValue(&ini, "AswTraceFile", "ASW.TRC", "Trace");
    for (char d : {'1', '2'}) {
        int on = 0;
        std::string path;
        if (coapiGetTrace(COAPI_TRACE_ASW, &on, &path) != 0) break;
        std::string name = DerivedAswName(path, d);
        if (name.empty()) break;
        coapiSetTrace(COAPI_TRACE_ASW + 5 + (d - '0'), 1, name.c_str());
        coapiTraceAsw(name.c_str(), 1);
    }
    for (const TraceKey& k : kTraceKeys) {
        st->trace[k.kind].on = IsOn(&ini, k.on_key, "OFF");
        st->trace[k.kind].file = FileValue(&ini, k.file_key, k.file_default, "Trace");
    }
    for (const TraceKey& k : kDiffKeys)
        st->diff_file[k.kind] = FileValue(&ini, k.file_key, k.file_default, "DiffDateien");
}

// Resolves a trace file (empty: the kind's file) below WORKING_DIR; reports
// 1000 at first_step (default name) or the step after it (given name) as
// function.
int ResolveTraceFile(const char* function, int kind, const char* file, std::string* path,
                     int first_step = 1) {
    const bool given = file && *file;
    const std::string name = given ? file : coapiState().trace[kind].file;
    if (coapiGetAbsPathInfo(kWorkDir, name.c_str(), path) != 0)
        return CEMSetError1(1000, CEM_ERROR, kModule, function, given ? first_step + 1 : first_step,
                            name.c_str());
    return 0;
}

// Opens a trace file for text writing: anew, or appended to an existing file.
// Null after reporting 1021 at step (argument the path) under module.
FILE* OpenTraceFile(const char* function, const std::string& path, int create, int step = 3,
                    const char* module = kModule) {
    FILE* f = nullptr;
    if (create)
        f = platform::PathFopen(path, "wb");
    else if (platform::PathIsReadableFile(path))
        f = platform::PathFopen(path, "ab");
    if (!f) CEMSetError1(1021, CEM_ERROR, module, function, step, path.c_str());
    return f;
}

// Writes text in text mode: each line feed becomes CR LF.
void WriteText(FILE* f, const std::string& text) {
    for (char c : text) {
        if (c == '\n') std::fputc('\r', f);
        std::fputc(c, f);
    }
}

// The raw value of WORKING_DIR (not placed below the search path).
std::string ConfiguredWorkDir() {
    CIniFile ini(coapiGetIniFileName());
    return ini.GetString(kWorkDir, "", "Pfadangaben");
}

// Makes the work directory of a process above 1 when it is missing. Without a
// configured WORKING_DIR there is none to make.
void MakeProcessWorkDir(int id) {
    if (ConfiguredWorkDir().empty()) return;
    std::string dir = coapiGetEnvString(kWorkDir, "", "Pfadangaben");
    if (!dir.empty() && dir.back() == '\\') dir.pop_back();
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%-2.2d", id);
    dir += suffix;
    if (!platform::PathIsDir(dir)) platform::PathCreateDirs(dir);  // a failure shows at the first file
}

}  // namespace

CoapiState& coapiState() {
    static CoapiState state;
    return state;
}

int coapiInit(int first_init, const char* cfg_path) {
    static const char kFunction[] = "coapiInit";
    CoapiState& st = coapiState();
    CEMDeleteErrorFile();
    int reset = 0;
    CDHResetAllData(&reset);
    CEMCheck_COAPIERR_TXT_Version();  // the error manager records its own finding
    if (reset != 0) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 1);
    ResetEvery(&st);
    if (first_init) {
        if (!coapiSearchPathIsSet()) coapiSetIniFileName(Text(cfg_path));
        if (CDHIntInit() != 0) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 3);
        ResetFirst(&st);
    }
    sysConfInit("QXX", 0);
    if (first_init) ReadTraceSection(&st);
    if (first_init == 1) coapiTraceAblauf("Exit:", kFunction, "\n", 0, 1, "");
    return 0;
}

int coapiInitMultipleProcess(int first_init, const char* cfg_path, int process_id) {
    static const char kFunction[] = "coapiInitMultipleProcess";
    CoapiState& st = coapiState();
    CDHapiSetExternalInit(1);
    if (process_id < 1 || process_id > 99) {
        std::string text = CEMGetSymbolText("ProzessID_ausser_Bereich", "Prozess-ID ausser zul. Bereich");
        return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 1, text.c_str());
    }
    coapiSetProcessId(process_id);
    const std::string id = std::to_string(process_id);
    st.error_log_name = "error" + id + ".log";
    st.scan_log_name = "scanid" + id + ".log";
    CEMSetErrorFileName(st.error_log_name.c_str());
    CDHIntSetErrorFile(("vire" + id + ".err").c_str());
    CDHIntSetStartupErrorFile(("startup" + id + ".err").c_str());
    if (process_id > 1 && st.work_dir_id == 0) {
        st.work_dir_id = process_id;
        MakeProcessWorkDir(process_id);
    }
    if (coapiInit(first_init, cfg_path) != 0) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 2);
    return 0;
}

int coapiEnd() {
    CDHIntEnd();
    CDHFreeAllData();
    CEMResetErrorList(9);
    coapiState().work_dir_id = 0;
    return 0;
}

std::string coapiGetScanLogName() {
    return coapiState().scan_log_name;
}

int coapiReadIniFile2() {
    static const char kFunction[] = "coapiReadIniFile2";
    CoapiState& st = coapiState();
    CIniFile ini(coapiGetIniFileName());
    st.cabd_format = ini.GetString("CabdFormat", "ips", "Setup");
    // "ipo" loads compiled scripts, "com" only compiles; anything else leaves
    // the mode as it is (compile and run unless set otherwise).
    if (platform::EqualNoCase(st.cabd_format, "ipo"))
        CDHIntSetMode(3);
    else if (platform::EqualNoCase(st.cabd_format, "com"))
        CDHIntSetMode(2);
    const std::string mode = ini.GetString("VerificationMode", "0", "Setup");
    if (mode.size() == 1 && mode[0] >= '0' && mode[0] <= '3') CDHSetVerificationMode(mode[0] - '0');
    if (UltGetTimerMode() == ULT_TIMER_UNSET)
        UltSetTimerMode(platform::EqualNoCase(ini.GetString("Timer", "WINDOWS", "Setup"), "HP") ? 1 : 0);
    st.asw_filter = ini.GetString("AswFilter", "NONE", "Filter");
    st.fsw_filter = ini.GetString("FswFilter", "NONE", "Filter");
    std::vector<std::string> keys;
    for (const char* k = ini.GetNextKey(1, "Systemdaten"); k; k = ini.GetNextKey(0, "Systemdaten"))
        keys.emplace_back(k);
    for (const std::string& key : keys) {
        std::string value = ini.GetString(key.c_str(), "", "Systemdaten");
        if (value.empty()) continue;
        if (coapiSetSystemData(key.substr(0, 25).c_str(), value.substr(0, 80).c_str()) != 0)
            return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 2, key.c_str());
    }
    return 0;
}

int coapiSetTrace(int kind, int on, const char* file) {
    static const char kFunction[] = "coapiSetTrace";
    if (kind < 0 || kind >= COAPI_TRACE_KINDS) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 1);
    const std::string name = Text(file);
    if (kind != COAPI_TRACE_ALL && name.size() > kTraceNameMax)
        return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 2, name.c_str());
    CoapiTrace& t = coapiState().trace[kind];
    t.on = on;
    if (kind != COAPI_TRACE_ALL && !name.empty()) t.file = name;
    return 0;
}

int coapiGetTrace(int kind, int* on, std::string* file) {
    static const char kFunction[] = "coapiGetTrace";
    if (on) *on = 0;
    if (file) file->clear();
    if (kind < 0 || kind >= COAPI_TRACE_KINDS) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 1);
    const CoapiTrace& t = coapiState().trace[kind];
    if (on) *on = t.on;
    if (kind == COAPI_TRACE_ALL || !file) return 0;
    if (coapiGetAbsPathInfo(kWorkDir, t.file.c_str(), file) != 0)
        return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 2, t.file.c_str());
    return 0;
}

int coapiTestTrace(int kind) {
    if (kind < 0 || kind >= COAPI_TRACE_KINDS) {
        CEMSetError(1000, CEM_ERROR, kModule, "coapiTestTrace", 1);
        return 0;
    }
    const CoapiState& st = coapiState();
    return st.trace[COAPI_TRACE_ALL].on && st.trace[kind].on ? 1 : 0;
}

int coapiGetDiffFileInfo(int kind, std::string* path) {
    static const char kFunction[] = "coapiGetDiffFileInfo";
    std::string scratch;
    std::string* out = path ? path : &scratch;
    out->clear();
    if (kind < 0 || kind > 2) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 1);
    const std::string& name = coapiState().diff_file[kind];
    if (coapiGetAbsPathInfo(kWorkDir, name.c_str(), out) != 0)
        return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 3, name.c_str());
    return 0;
}

int coapiTraceAblauf(const char* t1, const char* t2, const char* t3, int newlines, int create,
                     const char* file) {
    static const char kFunction[] = "coapiTraceAblauf";
    std::string path;
    if (int r = ResolveTraceFile(kFunction, COAPI_TRACE_ABLAUF, file, &path)) return r;
    FILE* f = OpenTraceFile(kFunction, path, create);
    if (!f) return 1021;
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
    if (!f) return 1021;
    for (uint16_t id = 0; id < 4080; ++id) {
        int set = 0;
        if (CheckAswInArray(id, &set) != 0 || !set) continue;
        std::string keyword;
        if (GetKeyWord(id, &keyword, DEF_ASW) != 0) {
            std::fclose(f);
            return CEMSetError1(1023, CEM_ERROR, kModule, kFunction, 4, path.c_str());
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
    if (SetVariableFswValue(n.c_str(), v.c_str()) != 0) {
        CEMResetErrorList(12);
        st.err_text = (n + ", " + v).substr(0, 199);
        result = CEMSetError1(1000, CEM_ERROR, kModule, "coapiSetSystemData", 3, st.err_text.c_str());
    }
    bool listed = false;
    for (const std::string& known : st.sys_data_names)
        listed = listed || known == n;
    if (!listed) st.sys_data_names.push_back(n);
    return result;
}

int coapiGetSystemData(const char* name, std::string* value) {
    CoapiState& st = coapiState();
    std::string scratch;
    std::string* out = value ? value : &scratch;
    out->clear();
    const std::string n = Text(name);
    if (GetVariableFswValue(n.c_str(), out) != 0) {
        CEMResetErrorList(14);
        st.err_text = (n + ", " + *out).substr(0, 199);
        return CEMSetError1(1000, CEM_ERROR, kModule, "coapiGetSystemData", 2, st.err_text.c_str());
    }
    return 0;
}

int coapiTraceSystemData(const char* file, int create) {
    static const char kFunction[] = "coapiTraceSystemData";
    std::string path;
    if (int r = ResolveTraceFile(kFunction, COAPI_TRACE_SYSDATA, file, &path)) return r;
    FILE* f = OpenTraceFile(kFunction, path, create);
    if (!f) return 1021;
    const std::vector<std::string> names = coapiState().sys_data_names;
    for (const std::string& n : names) {
        std::string value;
        if (coapiGetSystemData(n.c_str(), &value) != 0) {
            std::fclose(f);
            return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 4, n.c_str());
        }
        WriteText(f, n + "\n\t" + value + "\n");
    }
    std::fclose(f);
    return 0;
}

// --- Vehicle identity ----------------------------------------------------------------

// The maker code "VLD" and zeros: the rest of the long form stays neutral.
const char kCoapiFgNrDummyPrefix[] = "VLD0000000";

namespace {

// One part of the ZCS key: its stored length (with the check character), the
// name its check character covers, and its system datum with the code and
// step of a failure to store it.
struct ZcsPartInfo {
    size_t length;
    const char* name;
    const char* datum;
    int code, step;
};

const ZcsPartInfo kZcsParts[3] = {
    {ZCS_GM_LEN + 1, "C1", "GM_SCHLUESSEL", 1081, 3},
    {ZCS_SA_LEN + 1, "C2", "SA_SCHLUESSEL", 1082, 4},
    {ZCS_VN_LEN + 1, "C3", "VN_SCHLUESSEL", 1083, 5},
};

int FgNrFailed(int step, const std::string& text) {
    return CEMSetError1(1085, CEM_ERROR, kModule, "coapiSetFgNr", step, text.c_str());
}

// The long form of a vehicle identification number of 7, 17 or 18 characters
// (upper case) with its check character, as coapiSetFgNr describes; 0 or the
// reported code.
int CompleteFgNr(const std::string& given, const std::string& number, int complete, std::string* out) {
    const size_t n = number.size();
    if (n != 7 && n != 17 && n != 18) return FgNrFailed(6, given);
    const std::string long_form = n == 7 ? kCoapiFgNrDummyPrefix + number : number.substr(0, 17);
    const std::string covered = "FP" + long_form;
    char check = 0;
    if (CalcMod36CheckSum(covered.c_str(), uint16_t(covered.size()), &check) != 0)
        return FgNrFailed(n == 7 ? 5 : 2, covered);
    if (n == 18 && !complete && number[17] != check) return FgNrFailed(3, given);
    if (n == 17 && !complete) return FgNrFailed(4, given);
    *out = long_form + check;
    return 0;
}

}  // namespace

int coapiSetZcs(const char* gm, const char* sa, const char* vn, int complete) {
    static const char kFunction[] = "coapiSetZcs";
    CoapiState& st = coapiState();
    const std::string given[3] = {Text(gm), Text(sa), Text(vn)};
    std::string* stored[3] = {&st.zcs_gm, &st.zcs_sa, &st.zcs_vn};
    for (const std::string& g : given) {
        if (g.empty()) return CEMSetError(1080, CEM_ERROR, kModule, kFunction, 1);
    }
    for (int i = 0; i < 3; ++i)
        *stored[i] = given[i].substr(0, kZcsParts[i].length);
    // With complete the parts come without check characters: the handler
    // refuses a part of full length before it appends the placeholder.
    int err = 0;
    CDHSetZcs(stored[0], stored[1], stored[2], complete, &err);
    if (err != 0) {
        st.err_text = (given[0] + " " + given[1] + " " + given[2]).substr(0, 199);
        return CEMSetError1(1080, CEM_ERROR, kModule, kFunction, 2, st.err_text.c_str());
    }
    std::string br;
    if (coapiGetBrFromZcs(st.zcs_gm.c_str(), &br) != 0)
        return CEMSetError1(1081, CEM_ERROR, kModule, kFunction, 6, given[0].c_str());
    if (coapiReadSwtFiles() != 0) return CEMSetError(1181, CEM_ERROR, kModule, kFunction, 2);
    for (int i = 0; i < 3; ++i) {
        const ZcsPartInfo& p = kZcsParts[i];
        if (coapiSetSystemData(p.datum, stored[i]->c_str()) != 0)
            return CEMSetError1(p.code, CEM_ERROR, kModule, kFunction, p.step, given[i].c_str());
    }
    return 0;
}

const std::string& coapiGetZcsGm() {
    return coapiState().zcs_gm;
}

const std::string& coapiGetZcsSa() {
    return coapiState().zcs_sa;
}

const std::string& coapiGetZcsVn() {
    return coapiState().zcs_vn;
}

bool coapiZcsIsEmpty(const std::string& gm, const std::string& sa, const std::string& vn) {
    const std::string* parts[3] = {&gm, &sa, &vn};
    bool unset_form = true, checked_form = true;
    for (int i = 0; i < 3; ++i) {
        const ZcsPartInfo& p = kZcsParts[i];
        const std::string all_f(p.length - 1, 'F');
        const std::string covered = p.name + all_f;
        char check = 0;
        Mod36CheckChar(covered.c_str(), covered.size(), &check);
        unset_form = unset_form && platform::EqualNoCase(*parts[i], all_f + '\xFF');
        checked_form = checked_form && platform::EqualNoCase(*parts[i], all_f + check);
    }
    return unset_form || checked_form;
}

int coapiGetBrFromZcs(const char* gm, std::string* br) {
    static const char kFunction[] = "coapiGetBrFromZcs";
    std::string scratch;
    std::string* out = br ? br : &scratch;
    out->clear();
    const std::string g = Text(gm);
    if (g.empty()) return CEMSetError(1081, CEM_ERROR, kModule, kFunction, 1);
    std::string series;
    int err = 0;
    CDHGetBaureiheFromZcs(g.c_str(), "", "", &series, &err);
    if (err != 0) return CEMSetError1(1081, CEM_ERROR, kModule, kFunction, 2, g.c_str());
    if (series.empty()) return CEMSetError1(1081, CEM_ERROR, kModule, kFunction, 3, g.c_str());
    *out = series;
    CDHSetBaureihe(series.c_str(), &err);
    if (err != 0) return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 4, series.c_str());
    return 0;
}

int coapiSetFgNr(const char* fg_nr, int complete) {
    CoapiState& st = coapiState();
    st.fg_nr.clear();
    const std::string given = Text(fg_nr);
    if (given.empty() || given.size() > 20) return FgNrFailed(1, given);
    std::string number = given;
    for (char& c : number)
        c = platform::AsciiUpper(c);
    std::string stored;
    if (int rc = CompleteFgNr(given, number, complete, &stored)) return rc;
    st.fg_nr = stored;
    if (coapiSetSystemData("FAHRGESTELL_NR", stored.c_str()) != 0) {
        st.fg_nr.clear();
        return FgNrFailed(7, stored);
    }
    const std::string short_form = stored.substr(10, 7);
    if (coapiSetSystemData("FAHRGESTELL_NR_KOMPL", short_form.c_str()) != 0) {
        st.fg_nr.clear();
        return FgNrFailed(8, short_form);
    }
    return 0;
}

const std::string& coapiGetFgNr() {
    return coapiState().fg_nr;
}

int coapiCalcM36CheckSum(const char* text, char* check) {
    static const char kFunction[] = "coapiCalcM36CheckSum";
    if (check) *check = 0;
    const std::string t = Text(text);
    if (t.empty()) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 1);
    char c = 0;
    if (t.size() > UINT16_MAX || CalcMod36CheckSum(t.c_str(), uint16_t(t.size()), &c) != 0)
        return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 2, t.c_str());
    if (check) *check = c;
    return 0;
}

int coapiSetBaureihe(const char* br) {
    static const char kFunction[] = "coapiSetBaureihe";
    coapiTraceAblauf("Entry:", kFunction, "\n", 0, 0, "");  // the flow trace's failure does not matter
    const std::string b = Text(br);
    if (b.empty()) return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 1, b.c_str());
    int err = 0;
    CDHSetBaureihe(b.c_str(), &err);
    if (err != 0) return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 2, b.c_str());
    if (coapiReadSwtFiles() != 0) return CEMSetError(1181, CEM_ERROR, kModule, kFunction, 3);
    return 0;
}

int coapiGetBaureihe(std::string* br, std::string* coding_br) {
    std::string series, coding;
    const int rc = bauConfGetBaureihe(&series, &coding);
    if (br) *br = rc == 0 ? series : "";
    if (coding_br) *coding_br = rc == 0 ? coding : "";
    return rc;
}

// --- Coding switches (ASW) and keywords ----------------------------------------------

namespace {

// The keyword syntax of kinds 0 ASW, 1 FSW, 2 PSW and 3 ECU name: the longest
// keyword, the kind's error code, the step of a keyword missing from the table
// (0: kind 3 has none) and whether it is spelled in lower case.
struct SwKind {
    size_t longest;
    int code;
    int table_step;
    bool lower;
};

const SwKind kSwKinds[4] = {
    {15, 1140, 4, false},
    {25, 1141, 5, false},
    {25, 1142, 6, true},
    {20, 1143, 0, false},
};

bool IsWhite(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The first set ASW bit from `from` upwards, or -1.
int NextAsw(int from) {
    for (int id = from; id < kSwAswBits; ++id) {
        int set = 0;
        if (CheckAswInArray(uint16_t(id), &set) == 0 && set) return id;
    }
    return -1;
}

}  // namespace

int coapiGetAswFromZcs(const char* gm, const char* sa, const char* vn) {
    static const char kFunction[] = "coapiGetAswFromZcs";
    const std::string g = std::string(Text(gm)).substr(0, 9), s = std::string(Text(sa)).substr(0, 17),
                      v = std::string(Text(vn)).substr(0, 11);
    if (coapiSetZcs(g.c_str(), s.c_str(), v.c_str(), 0) != 0)
        return CEMSetError(1080, CEM_ERROR, kModule, kFunction, 1);
    if (zstGetAswFromZcs() != 0) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 2);
    if (coapiTestTrace(COAPI_TRACE_ASW)) return coapiTraceAsw("", 1);
    return 0;
}

int coapiGetAswAscii(int first, std::string* asw) {
    std::string scratch;
    std::string* out = asw ? asw : &scratch;
    out->clear();
    CoapiState& st = coapiState();
    if (first) st.asw_cursor = 0;
    const int id = NextAsw(st.asw_cursor);
    if (id < 0) return 0;
    if (GetKeyWord(uint16_t(id), out, DEF_ASW) != 0)
        return CEMSetError1(1140, CEM_ERROR, kModule, "coapiGetAswAscii", 1, std::to_string(id).c_str());
    st.asw_cursor = id + 1;
    return 0;
}

int coapiGetAswBinary(int first, uint16_t* asw_id) {
    uint16_t scratch = 0;
    uint16_t* out = asw_id ? asw_id : &scratch;
    *out = 0;
    CoapiState& st = coapiState();
    if (first) st.asw_cursor = 0;
    const int id = NextAsw(st.asw_cursor);
    if (id < 0) return 0;
    *out = uint16_t(id);
    st.asw_cursor = id + 1;
    return 0;
}

int coapiSetAswAscii(int first, const char* asw) {
    static const char kFunction[] = "coapiSetAswAscii";
    if (first) InitAswArray();
    std::string keyword = std::string(Text(asw)).substr(0, 80);
    if (keyword.empty()) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 1);
    if (coapiValidateSwStr(&keyword, DEF_ASW) != 0)
        return CEMSetError1(1140, CEM_ERROR, kModule, kFunction, 2, keyword.c_str());
    uint16_t id = 0;
    if (GetKeyId(keyword.c_str(), &id, DEF_ASW) != 0)
        return CEMSetError1(1140, CEM_ERROR, kModule, kFunction, 3, keyword.c_str());
    if (PutAswToArray(id) != 0) return CEMSetError1(1140, CEM_ERROR, kModule, kFunction, 4, keyword.c_str());
    return 0;
}

int coapiSetAswBinary(int first, int asw_id) {
    static const char kFunction[] = "coapiSetAswBinary";
    if (first) InitAswArray();
    const std::string id = std::to_string(asw_id);
    if (coapiValidateSwBin(asw_id, DEF_ASW) != 0)
        return CEMSetError1(1140, CEM_ERROR, kModule, kFunction, 1, id.c_str());
    if (PutAswToArray(uint16_t(asw_id)) != 0)
        return CEMSetError1(1140, CEM_ERROR, kModule, kFunction, 2, id.c_str());
    return 0;
}

int coapiValidateSwStr(std::string* keyword, int kind) {
    static const char kFunction[] = "coapiValidateSwStr";
    std::string scratch;
    std::string* text = keyword ? keyword : &scratch;
    if (text->empty()) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 1);
    if (kind < 0 || kind > 3) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 2);
    const SwKind& k = kSwKinds[kind];
    if (kind == DEF_PSW) {
        size_t lead = 0;
        while (lead < text->size() && IsWhite((*text)[lead]))
            ++lead;
        text->erase(0, lead);
    }
    for (size_t i = 0; i < text->size(); ++i) {
        if (IsWhite((*text)[i])) {
            text->resize(i);
            break;
        }
    }
    const bool spelled = k.lower ? DefIsPswKeyword(*text) : DefIsUpperKeyword(*text);
    if (text->size() > k.longest || !spelled)
        return CEMSetError1(k.code, CEM_ERROR, kModule, kFunction, 3, text->c_str());
    uint16_t id = 0;
    if (k.table_step != 0 && GetKeyId(text->c_str(), &id, kind) != 0)
        return CEMSetError1(k.code, CEM_ERROR, kModule, kFunction, k.table_step, text->c_str());
    return 0;
}

int coapiValidateSwBin(int id, int kind) {
    static const char kFunction[] = "coapiValidateSwBin";
    if (kind < 0 || kind > 2) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 4);
    std::string keyword;
    if (id < 0 || id > UINT16_MAX || GetKeyWord(uint16_t(id), &keyword, kind) != 0)
        return CEMSetError1(kSwKinds[kind].code, CEM_ERROR, kModule, kFunction, kind + 1,
                            std::to_string(id).c_str());
    return 0;
}

int coapiGetVariableFlag() {
    return coapiState().variable_list_mode;
}

int coapiClearSystemDataKeys() {
    coapiState().sys_data_names.clear();
    return 0;
}

int coapiReadAsw(const char* file) {
    static const char kFunction[] = "coapiReadAsw";
    const std::string name = Text(file);
    if (name.empty()) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 1);
    std::string path;
    if (coapiGetAbsPathInfo(kWorkDir, name.c_str(), &path) != 0)
        return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 2, name.c_str());
    if (ReadAswListFile(path.c_str()) != 0)
        return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 3, path.c_str());
    return 0;
}

void coapiGetAllLibVers(std::string* text) {
    if (!text) return;
    struct Row {
        const char* label;
        const char* version;
    };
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
    if (!name || !*name) return CEMSetError(1000, CEM_ERROR, kModule, "coapiSetApplicationName", 1);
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
    return CEMGetErrorCode(i);
}

std::string coapiCEMGetErrorText(int i) {
    return CEMGetErrorText(i).value_or("");
}

int coapiCEMInterpretErrorHistory(int* code, std::string* text, std::string* module, std::string* function,
                                  int* new_history, int* found) {
    return CEMInterpretErrorHistory(code, text, module, function, new_history, found);
}

int coapiCEMSetErrorFilePath(const char* dir) {
    std::string d = dir ? dir : "";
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

// --- Coding indices read from the ECUs, the vehicle number read from the vehicle --

namespace {

const char kCodierIndexJob[] = "CODIERINDEX_LESEN";

// The script parameters of the coding-index job, in the order of the outputs.
const char* const kIdentPars[4] = {"CODIERINDEX", "HARDWARE_NR", "SOFTWARE_NR", "VERSIONS_NR"};

// Records code at step with text as its argument (kept in the state's scratch text).
int ReportText(int code, int level, const char* function, int step, const std::string& text) {
    std::string& arg = coapiState().err_text;
    arg = text.substr(0, 199);
    return CEMSetError1(code, level, kModule, function, step, arg.c_str());
}

// The coding script of the ECU, its description made current: from its SGET
// entry (mode 1) or from the family file. 0, or the step's report.
int SelectIdentScript(const char* function, const char* br, const std::string& coding_br, const char* sg,
                      int mode, std::string* cabd) {
    if (mode == 1) {
        if (coapiSetSgName(sg) != 0) return CEMSetError1(1000, CEM_ERROR, kModule, function, 3, sg);
        int err = 0;
        CDHGetCabdName(cabd, &err);
        return err;  // the handler has reported it
    }
    std::string sgbd;
    if (coapiGetSgFamData(br, sg, cabd, &sgbd) != 0)
        return ReportText(1000, CEM_ERROR, function, 4, coding_br + ": " + sg);
    CDHSetSgbdName(sgbd.c_str());
    return 0;
}

// The four ident values of a read: the caller's outputs (cleared), or scratch
// texts where the caller gave none.
struct IdentOutputs {
    std::string scratch[4];
    std::string* v[4];
    IdentOutputs(std::string* ci, std::string* hw, std::string* sw, std::string* vn) {
        std::string* const outs[4] = {ci, hw, sw, vn};
        for (int i = 0; i < 4; ++i) {
            v[i] = outs[i] ? outs[i] : &scratch[i];
            v[i]->clear();
        }
    }
};

// The arguments of a coding-index read: 1000 step 1 sg empty, step 2 the
// series (argument br); *coding_br the coding series.
int CheckIdentArgs(const char* function, const char* br, const char* sg, std::string* coding_br) {
    if (!*Text(sg)) return CEMSetError(1000, CEM_ERROR, kModule, function, 1);
    if (checkBaureihe(br, coding_br) != 0)
        return CEMSetError1(1000, CEM_ERROR, kModule, function, 2, Text(br));
    return 0;
}

// True when the ident values tell the ECU: a coding index, both hardware and
// software number, or a version number.
bool IdentValuesPresent(std::string* const v[4]) {
    return !v[0]->empty() || (!v[1]->empty() && !v[2]->empty()) || !v[3]->empty();
}

void ClearScanLists(CoapiState* st) {
    ClearList(&st->scan_sg);
    ClearList(&st->scan_ci);
}

// The mode of a scan over a list of ECUs: whether a silent ECU is passed over.
struct ScanRule {
    const char* function;
    int mode;
    bool skip_silent;
};

// Reads the coding index of every ECU of names into the scan lists. 0, or the
// failure of an ECU reported at step 4.
int ScanEcus(const ScanRule& rule, const std::string& br, const std::vector<std::string>& names, int* count) {
    CoapiState& st = coapiState();
    for (const std::string& sg : names) {
        std::string index;
        const int r =
            coapiReadCodierIndexFromSg(br.c_str(), sg.c_str(), &index, nullptr, nullptr, nullptr, rule.mode);
        if (r == 2020 && rule.skip_silent) {
            CEMResetErrorList(16);
            continue;
        }
        if (r != 0) return CEMSetError1(r, CEM_ERROR, kModule, rule.function, 4, sg.c_str());
        st.scan_sg.items.push_back(sg);
        st.scan_ci.items.push_back(index);
    }
    if (count) *count = int(st.scan_sg.items.size());
    return 0;
}

// The name of the copy of a VM identification program: one per cooperating
// process, since the processes share the current directory.
std::string VmCopyName() {
    const int id = coapiProcessId();
    return id > 0 ? "ITMP" + std::to_string(id) + ".VM" : "ITMP.VM";
}

// Copies the file byte for byte; the copy replaces the target in one step.
bool CopyFile(const std::string& from, const std::string& to) {
    FILE* f = platform::PathFopen(from, "rb");
    if (!f) return false;
    std::string content;
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        content.append(buf, n);
    const bool read_ok = std::ferror(f) == 0;
    std::fclose(f);
    return read_ok && platform::PathWriteFileAtomic(to, content) == 0;
}

}  // namespace

int coapiReadCodierIndexFromSg(const char* br, const char* sg, std::string* codier_index,
                               std::string* hardware_nr, std::string* software_nr, std::string* versions_nr,
                               int mode) {
    static const char kFunction[] = "coapiReadCodierIndexFromSg";
    IdentOutputs out(codier_index, hardware_nr, software_nr, versions_nr);
    std::string coding_br, cabd;
    if (int r = CheckIdentArgs(kFunction, br, sg, &coding_br)) return r;
    if (int r = SelectIdentScript(kFunction, br, coding_br, sg, mode, &cabd)) return r;
    CDHDeleteAllCabdPar();
    int err = 0;
    for (const char* par : kIdentPars)
        CDHSetCabdPar(par, "", &err);
    if (const int r = coapiRunCabd(kCodierIndexJob, cabd.c_str(), 0); r != 0) {
        if (r == 2020) return r;  // the runner has recorded it
        return ReportText(r, CEM_ERROR, kFunction, 5, std::string(kCodierIndexJob) + ": " + cabd);
    }
    for (int i = 0; i < 4; ++i) {
        CDHCheckCabdPar(kIdentPars[i], &err);
        if (err == 0) CDHGetCabdPar(kIdentPars[i], out.v[i], &err);
    }
    if (!IdentValuesPresent(out.v)) return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 6, sg);
    return 0;
}

int coapiReadCodierIndexFromSgVm(const char* br, const char* sg, std::string* codier_index,
                                 std::string* hardware_nr, std::string* software_nr,
                                 std::string* versions_nr) {
    static const char kFunction[] = "coapiReadCodierIndexFromSgVm";
    IdentOutputs out(codier_index, hardware_nr, software_nr, versions_nr);  // none is filled here
    std::string coding_br;
    if (int r = CheckIdentArgs(kFunction, br, sg, &coding_br)) return r;
    coapiReadSget(coding_br.c_str(), nullptr);  // a failure shows as a missing program name
    std::string program, path;
    int err = 0;
    CDHGetVmZcsProgName(sg, &program, &err);
    if (err != 0) return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 3, "CDHGetVmZcsProgName");
    if (coapiGetAbsPathInfo("QXX_PFAD_TAB", program.c_str(), &path) != 0)
        return ReportText(1000, CEM_ERROR, kFunction, 4, program);
    if (!CopyFile(path, VmCopyName())) return ReportText(1000, CEM_ERROR, kFunction, 4, path);
    std::string vm_name;
    if (int r = coapiGetVmSgName(br, sg, &vm_name))
        return ReportText(r, CEM_ERROR, kFunction, 5, std::string(kCodierIndexJob) + ": " + sg);
    // No VM identification read exists: the program is prepared, no value comes back.
    return ReportText(1000, CEM_ERROR, kFunction, 6,
                      std::string(sg) + " (" + vm_name + "): VM identification read not available");
}

int coapiScanAllSgFromBr(const char* br, int* count) {
    static const char kFunction[] = "coapiScanAllSgFromBr";
    CoapiState& st = coapiState();
    if (count) *count = 0;
    ClearScanLists(&st);
    std::string coding_br;
    if (checkBaureihe(br, &coding_br) != 0)
        return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 1, Text(br));
    if (coapiReadAllSgFromBr(br, nullptr) != 0) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 2);
    const std::vector<std::string> names = st.all_sg_map.items;
    return ScanEcus({kFunction, 0, true}, Text(br), names, count);
}

int coapiScanAllSgFromZcs(const char* gm, const char* sa, const char* vn, int* count) {
    static const char kFunction[] = "coapiScanAllSgFromZcs";
    CoapiState& st = coapiState();
    if (count) *count = 0;
    ClearScanLists(&st);
    if (coapiGetAswFromZcs(gm, sa, vn) != 0) return CEMSetError(1080, CEM_ERROR, kModule, kFunction, 1);
    std::string series, coding_br;
    if (coapiGetBaureihe(&series, &coding_br) != 0)
        return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 2);
    if (coapiReadSget(coding_br.c_str(), nullptr) != 0)
        return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 3);
    const std::vector<std::string> names = st.sget_sg.items;
    return ScanEcus({kFunction, 1, false}, coding_br, names, count);
}

int coapiGetAllSgFromScan(int first, std::string* sg, std::string* codier_index) {
    CoapiState& st = coapiState();
    std::string s1, s2;
    std::string* name = sg ? sg : &s1;
    std::string* index = codier_index ? codier_index : &s2;
    name->clear();
    index->clear();
    if (first) st.scan_sg.index = st.scan_ci.index = 0;
    const size_t i = st.scan_sg.index;
    if (i < st.scan_sg.items.size() && i < st.scan_ci.items.size()) {
        *name = st.scan_sg.items[i];
        *index = st.scan_ci.items[i];
        st.scan_sg.index = st.scan_ci.index = i + 1;
    }
    return 0;
}

namespace {

// What the vehicle's coding switches come from in coapiReadFgNr.
enum class SwitchSource { kNone, kZcs, kOrder };

// The first programmed ZCS an ECU taking the ZCS answers. True when one was found.
bool ZcsFromVehicle(const char* br, std::string* gm, std::string* sa, std::string* vn) {
    const std::vector<std::string> ecus = coapiState().zcs_sg_map.items;
    for (const std::string& ecu : ecus) {
        if (coapiReadZcs(gm, sa, vn, br, ecu.c_str()) != 0) continue;
        if (!coapiZcsIsEmpty(*gm, *sa, *vn)) return true;
    }
    return false;
}

// The first order an order-holding ECU answers that can be set. True when one was found.
bool OrderFromVehicle(const char* br, std::string* order) {
    const std::vector<std::string> ecus = coapiState().fa_sg_map.items;
    for (const std::string& ecu : ecus) {
        if (coapiReadAuftrag(br, ecu.c_str(), order) != 0 || order->empty()) continue;
        if (coapiSetAuftrag(order->c_str()) == 0) return true;
    }
    return false;
}

// The SGET entry of sg under the current coding switches, extended through the
// SGVT file for it. False when it cannot be had.
bool SgetScriptOf(const std::string& coding_br, const char* sg, std::string* cabd, std::string* sgbd) {
    coapiClearCILesenErfolgt();
    int in_sget = 0;
    SgeNames names;
    const bool found = coapiGetAswFromSgvt(sg) == 0 && coapiReadSget(coding_br.c_str(), nullptr) == 0 &&
                       coapiTestSgInSget(sg, &in_sget) == 0 && in_sget == 1 &&
                       coapiGetSgetData(sg, &names) == 0;
    coapiClearCILesenErfolgt();
    *cabd = names.cabd;
    *sgbd = names.sgbd;
    return found;
}

// Establishes the vehicle's coding switches from its ZCS or its order. 0 with
// *source telling which, or the step's report.
int SwitchesFromVehicle(const char* function, const char* br, SwitchSource* source) {
    std::string gm, sa, vn, order;
    *source = SwitchSource::kNone;
    if (ZcsFromVehicle(br, &gm, &sa, &vn)) {
        if (coapiGetAswFromZcs(gm.c_str(), sa.c_str(), vn.c_str()) != 0)
            return CEMSetError(1000, CEM_ERROR, kModule, function, 6);
        *source = SwitchSource::kZcs;
    } else if (OrderFromVehicle(br, &order)) {
        if (coapiSetAuftrag(order.c_str()) != 0) return CEMSetError(1000, CEM_ERROR, kModule, function, 7);
        if (coapiGetAswFromAuftrag() != 0) return CEMSetError(1000, CEM_ERROR, kModule, function, 8);
        *source = SwitchSource::kOrder;
    }
    return 0;
}

// Takes the number FGNR_LESEN left in FAHRGESTELL_NR. 0, or the step's report.
int StoreFgNrOfJob(const char* function) {
    static const char kPar[] = "FAHRGESTELL_NR";
    std::string number;
    int err = 0;
    CDHCheckCabdPar(kPar, &err);
    if (err == 0) CDHGetCabdPar(kPar, &number, &err);
    if (err != 0) return CEMSetError1(1000, CEM_ERROR, kModule, function, 13, kPar);
    if (number.size() == 18) return coapiSetFgNr(number.c_str(), 0);
    if (number.size() == 7 || number.size() == 17) return coapiSetFgNr(number.c_str(), 1);
    return ReportText(1085, CEM_ERROR, function, 14, number);
}

}  // namespace

int coapiReadFgNr(std::string* fg_nr, const char* br, const char* sg) {
    static const char kFunction[] = "coapiReadFgNr";
    std::string scratch;
    std::string* out = fg_nr ? fg_nr : &scratch;
    out->clear();
    if (!*Text(sg)) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 1);
    std::string coding_br;
    if (checkBaureihe(br, &coding_br) != 0)
        return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 2, Text(br));
    if (coapiReadZcsSgFromBr(br, nullptr) != 0)
        return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 3, coding_br.c_str());
    SwitchSource source = SwitchSource::kNone;
    if (int r = SwitchesFromVehicle(kFunction, br, &source)) return r;
    checkBaureihe(br, &coding_br);  // the ZCS or the order may have made another series current
    std::string cabd, sgbd;
    if (source == SwitchSource::kNone || !SgetScriptOf(coding_br, sg, &cabd, &sgbd)) {
        CEMSetError1(1000, CEM_WARNING, kModule, kFunction, 9, sg);
        if (coapiGetSgFamData(br, sg, &cabd, &sgbd) != 0)
            return ReportText(1000, CEM_ERROR, kFunction, 10, coding_br + ": " + sg);
    }
    CDHSetSgbdName(sgbd.c_str());
    if (int r = coapiRunCabd("FGNR_LESEN", cabd.c_str(), 1))
        return ReportText(r, CEM_ERROR, kFunction, 12, "FGNR_LESEN: " + cabd);
    if (int r = StoreFgNrOfJob(kFunction)) return r;
    *out = coapiGetFgNr();
    return 0;
}

// --- Function and parameter values (FSW/PSW) -------------------------------------------

namespace {

const size_t kSwLineMax = 79;      // characters of a line of FSW_PSW.MAN and the filter files
const size_t kSwArgumentMax = 80;  // characters of a keyword argument that are looked at
const size_t kCbdNameMax = 32;

std::string Cut(const char* text, size_t max) {
    return std::string(Text(text)).substr(0, max);
}

// True when the first 32 characters of a CBD name hold its extension's ".".
bool HasExtension(const std::string& cbd_file) {
    return cbd_file.substr(0, kCbdNameMax).find('.') != std::string::npos;
}

// Fills the list from the CVT file with the evaluation flag.
int DeriveFromAsw(const char* function, const char* br, int widened) {
    std::string coding_br;
    if (checkBaureihe(br, &coding_br) != 0)
        return CEMSetError1(1000, CEM_ERROR, kModule, function, 1, Text(br));
    if (cvtGetFswPswFromAsw(widened) != 0) return CEMSetError(1000, CEM_ERROR, kModule, function, 2);
    if (coapiTestTrace(COAPI_TRACE_FSWPSW)) return coapiTraceFswPsw("", 1);
    return 0;
}

// The walk of the list getters: the next FSW with an entry from the cursor on,
// its keyword and (PSW) the keyword of its PSW. several_skipped passes over an
// FSW with several PSWs.
int WalkFswPswText(int first, std::string* fsw, std::string* psw, bool several_skipped) {
    static const char kFunction[] = "coapiGetFswPswAscii";
    std::string s1, s2;
    std::string* fsw_out = fsw ? fsw : &s1;
    std::string* psw_out = psw ? psw : &s2;
    fsw_out->clear();
    psw_out->clear();
    CoapiState& st = coapiState();
    if (first) st.fsw_cursor = 0;
    for (int id = st.fsw_cursor; id < kSwFswCount; ++id) {
        uint16_t entry = 0;
        if (GetParaSwFromArray(uint16_t(id), &entry) != 0)
            return CEMSetError1(1142, CEM_ERROR, kModule, kFunction, 1, std::to_string(id).c_str());
        if (entry == 0) continue;
        if (GetKeyWord(uint16_t(id), fsw_out, DEF_FSW) != 0)
            return CEMSetError1(1141, CEM_ERROR, kModule, kFunction, 2, std::to_string(id).c_str());
        if (entry == kSwSeveralPsw && several_skipped) {
            fsw_out->clear();
            continue;
        }
        if (entry != kSwVariablePsw && (entry == kSwSeveralPsw || GetKeyWord(entry, psw_out, DEF_PSW) != 0)) {
            fsw_out->clear();
            psw_out->clear();
            return CEMSetError1(1142, CEM_ERROR, kModule, kFunction, 3, std::to_string(entry).c_str());
        }
        st.fsw_cursor = id + 1;
        return 0;
    }
    st.fsw_cursor = kSwFswCount;
    return 0;
}

// Writes one PSW line: a tab, the keyword (or "unknown" for a placeholder
// the form names so) and a line feed. 1142 at step when it has no keyword.
int WritePswLine(FILE* f, uint16_t psw, const std::string& path, const CoapiFswPswForm& form, int step) {
    std::string keyword;
    if (GetKeyWord(psw, &keyword, DEF_PSW) != 0)
        return CEMSetError1(1142, CEM_ERROR, form.module, form.function, step, path.c_str());
    if (form.unknown && keyword.compare(0, 5, "xxxxx") == 0) keyword = "unknown";
    WriteText(f, "\t" + keyword + "\n");
    return 0;
}

// Writes the PSW lines of an FSW with several PSWs, in their stored order.
int WriteSeveralPsw(FILE* f, uint16_t fsw, const std::string& path, const CoapiFswPswForm& form) {
    uint16_t psw = 0;
    int more = 1;
    while (more) {
        if (GetNextParaSwFromMultiArray(fsw, &psw, &more) != 0)
            return CEMSetError1(1142, CEM_ERROR, form.module, form.function, 6, path.c_str());
        if (psw == 0) return 0;  // no pair kept for the FSW
        if (int r = WritePswLine(f, psw, path, form, 6)) return r;
    }
    return 0;
}

int WriteFswPswList(FILE* f, const std::string& path, const CoapiFswPswForm& form) {
    for (int id = 0; id < kSwFswCount; ++id) {
        uint16_t entry = 0;
        if (GetParaSwFromArray(uint16_t(id), &entry) != 0)
            return CEMSetError1(1142, CEM_ERROR, form.module, form.function, 4, path.c_str());
        if (entry == 0 || entry == kSwVariablePsw) continue;
        std::string keyword;
        if (GetKeyWord(uint16_t(id), &keyword, DEF_FSW) != 0)
            return CEMSetError1(1141, CEM_ERROR, form.module, form.function, 5, path.c_str());
        WriteText(f, keyword + "\n");
        int r = 0;
        if (entry == kSwSeveralPsw && form.several)
            r = WriteSeveralPsw(f, uint16_t(id), path, form);
        else
            r = WritePswLine(f, entry, path, form, form.several ? 7 : 6);
        if (r != 0) return r;
    }
    return 0;
}

int TraceFswPsw(const char* function, const char* file, int new_file, bool several) {
    std::string path;
    if (int r = ResolveTraceFile(function, COAPI_TRACE_FSWPSW, file, &path)) return r;
    return coapiWriteFswPswFile(path, new_file, {kModule, function, several, false});
}

int ReadFswPswList(const char* function, const char* file, int several) {
    const std::string name = Text(file);
    if (name.empty()) return CEMSetError(1000, CEM_ERROR, kModule, function, 1);
    std::string path;
    if (coapiGetAbsPathInfo(kWorkDir, name.c_str(), &path) != 0)
        return CEMSetError1(1000, CEM_ERROR, kModule, function, 2, name.c_str());
    if (ReadFswPswListFile(path.c_str(), several) != 0)
        return CEMSetError1(1000, CEM_ERROR, kModule, function, 3, path.c_str());
    return 0;
}

bool IsCommentStart(char c) {
    return c == ';' || c == '/';
}

// Where a reader of FSW blocks reports a bad line: its function and the steps
// of a bad FSW line (1141) and a bad PSW line (1142).
struct SwBlockSteps {
    const char* function;
    int fsw_step, psw_step;
};

// Reads the FSW blocks of an open file to its end, in the grammar of
// FSW_PSW.MAN: an FSW line, then its PSW lines (beginning with white space);
// comment and empty lines inside a block are passed over, any other line ends
// it; outside a block lines beginning with ";", "/" or white space are passed
// over. on_pair(fsw, psw) takes each PSW line's checked keywords. 0 or the
// report (argument the line).
template <class OnPair>
int ReadSwBlocks(FILE* f, const SwBlockSteps& steps, OnPair on_pair) {
    std::string line, fsw;
    bool in_block = false;
    while (ListFileReadHead(f, kSwLineMax, &line)) {
        const char c = line.empty() ? '\n' : line[0];
        if (in_block) {
            if (IsCommentStart(c) || c == '\n' || c == '\r') continue;
            if (IsWhite(c)) {
                std::string psw = line;
                if (coapiValidateSwStr(&psw, DEF_PSW) != 0)
                    return CEMSetError1(1142, CEM_ERROR, kModule, steps.function, steps.psw_step,
                                        line.c_str());
                on_pair(fsw, psw);
                continue;
            }
            in_block = false;  // the next FSW line, or a line to pass over
        }
        if (IsCommentStart(c) || IsWhite(c)) continue;
        fsw = line;
        if (coapiValidateSwStr(&fsw, DEF_FSW) != 0)
            return CEMSetError1(1141, CEM_ERROR, kModule, steps.function, steps.fsw_step, line.c_str());
        fsw.resize(std::min(fsw.size(), kDefMaxKeyword));
        in_block = true;
    }
    return 0;
}

// Reads FSW_PSW.MAN to its end (see coapiChangeFswPsw). 0 or the report.
int ApplyChangeFile(FILE* f) {
    return ReadSwBlocks(f, {"coapiChangeFswPsw", 3, 4}, [](const std::string& fsw, const std::string& psw) {
        coapiSetFswPswAscii(0, fsw.c_str(), psw.c_str());  // a refused pair is reported there
    });
}

// The FSW a filter word names: an FSW keyword (ascii) or a decimal
// identifier 0 to 11699. False when it names none.
bool FilterWordFsw(const std::string& word, bool ascii, uint16_t* fsw) {
    if (ascii) return GetKeyId(word.c_str(), fsw, DEF_FSW) == 0;
    if (word.empty() || word.size() > 5 || word.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int id = std::stoi(word);
    if (id >= kSwFswCount) return false;
    *fsw = uint16_t(id);
    return true;
}

// Removes the FSW of every line of an open filter file. 0 or the code.
int ApplyFilterFile(FILE* f, bool ascii) {
    std::string line;
    while (ListFileReadHead(f, kSwLineMax, &line)) {
        if (line.empty() || IsCommentStart(line[0]) || IsWhite(line[0])) continue;
        for (char& c : line)
            c = platform::AsciiUpper(c);
        const std::string word = line.substr(0, line.find_first_of(" \t\r\n"));
        uint16_t fsw = 0;
        if (!FilterWordFsw(word, ascii, &fsw))
            return CEMSetError1(1141, CEM_ERROR, kModule, "coapiFilterFswPsw", 3, word.c_str());
        if (int r = coapiSetFswPswBinary(0, fsw, 0)) return r;
    }
    return 0;
}

// Selects only the list's FSWs. 0, 1000 (step 2 reported) when the list is
// not walked, or the handler's code.
int SelectListFsws() {
    CDHInactivateAllFsw();
    std::string fsw, psw;
    for (int first = 1;; first = 0) {
        if (coapiGetFswPswAscii(first, &fsw, &psw) != 0)
            return CEMSetError(1000, CEM_ERROR, kModule, "coapiReadSgProFsw", 2);
        if (fsw.empty()) return 0;
        int err = 0;
        CDHActivateFsw(fsw.c_str(), &err);
        if (err != 0) return err;
    }
}

// True when the CBD's mask for the selected FSWs holds a unit; 0 or the report.
int CbdTouched(const std::string& cbd_file, bool* touched) {
    static const char kFunction[] = "coapiReadSgProFsw";
    CDHSetCbdName(cbd_file.c_str());
    int err = 0;
    CDHGetNettoMaskFromCbd(&err);
    if (err != 0) return CEMSetError1(1043, CEM_ERROR, kModule, kFunction, 3, cbd_file.c_str());
    int count = 0;
    if (coapiGetNettoData(nullptr, nullptr, nullptr, &count, nullptr, 1) != 0)
        return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 4, cbd_file.c_str());
    *touched = count > 0;
    return 0;
}

}  // namespace

int coapiGetFswPswFromAsw(const char* br) {
    return DeriveFromAsw("coapiGetFswPswFromAsw", br, 0);
}

int coapiFswPswModifiedByAsw(const char* br) {
    return DeriveFromAsw("coapiFswPswModifiedByAsw", br, 1);
}

int coapiGetFswMultiplePswFromCbd(const char* cbd_file, int flags) {
    static const char kFunction[] = "coapiGetFswMultiplePswFromCbd";
    if (!*Text(cbd_file)) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 1);
    CDHSetCbdName(cbd_file);
    int err = 0;
    CDHGetAllFswPswFromCbd("", flags, &err);
    if (err != 0) return CEMSetError1(1043, CEM_ERROR, kModule, kFunction, 2, cbd_file);
    if (coapiTestTrace(COAPI_TRACE_FSWPSW)) return coapiTraceFswMultiplePsw("", 1);
    return 0;
}

int coapiSetFswPswAscii(int first, const char* fsw, const char* psw) {
    static const char kFunction[] = "coapiSetFswPswAscii";
    if (first) {
        InitFktParaSwArray();
        InitFktParaSwMultiArray();
    }
    std::string f = Cut(fsw, kSwArgumentMax), p = Cut(psw, kSwArgumentMax);
    if (f.empty()) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 1);
    if (p.empty()) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 2);
    if (coapiValidateSwStr(&f, DEF_FSW) != 0)
        return CEMSetError1(1141, CEM_ERROR, kModule, kFunction, 3, f.c_str());
    if (coapiValidateSwStr(&p, DEF_PSW) != 0)
        return CEMSetError1(1142, CEM_ERROR, kModule, kFunction, 4, p.c_str());
    uint16_t fsw_id = 0, psw_id = 0;
    if (GetKeyId(f.c_str(), &fsw_id, DEF_FSW) != 0)
        return CEMSetError1(1141, CEM_ERROR, kModule, kFunction, 5, f.c_str());
    if (GetKeyId(p.c_str(), &psw_id, DEF_PSW) != 0)
        return CEMSetError1(1142, CEM_ERROR, kModule, kFunction, 6, p.c_str());
    if (PutFktParaSwToArray(fsw_id, psw_id) != 0) {
        coapiState().err_text = (f + ", " + p).substr(0, 199);
        return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 7, coapiState().err_text.c_str());
    }
    return 0;
}

int coapiSetFswPswBinary(int first, int fsw, int psw) {
    static const char kFunction[] = "coapiSetFswPswBinary";
    if (first) {
        InitFktParaSwArray();
        InitFktParaSwMultiArray();
    }
    if (coapiValidateSwBin(fsw, DEF_FSW) != 0)
        return CEMSetError1(1141, CEM_ERROR, kModule, kFunction, 1, std::to_string(fsw).c_str());
    if (psw != 0 && coapiValidateSwBin(psw, DEF_PSW) != 0)
        return CEMSetError1(1142, CEM_ERROR, kModule, kFunction, 2, std::to_string(psw).c_str());
    if (PutFktParaSwToArray(uint16_t(fsw), uint16_t(psw)) != 0) {
        coapiState().err_text = std::to_string(fsw) + ", " + std::to_string(psw);
        return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 3, coapiState().err_text.c_str());
    }
    return 0;
}

int coapiGetFswPswAscii(int first, std::string* fsw, std::string* psw) {
    return WalkFswPswText(first, fsw, psw, false);
}

int coapiGetFswSinglePswAscii(int first, std::string* fsw, std::string* psw) {
    return WalkFswPswText(first, fsw, psw, true);
}

int coapiGetFswPswBinary(int first, int* fsw, int* psw) {
    int s1 = 0, s2 = 0;
    int* fsw_out = fsw ? fsw : &s1;
    int* psw_out = psw ? psw : &s2;
    *fsw_out = *psw_out = 0;
    CoapiState& st = coapiState();
    if (first) st.fsw_cursor = 0;
    for (int id = st.fsw_cursor; id < kSwFswCount; ++id) {
        uint16_t entry = 0;
        if (GetParaSwFromArray(uint16_t(id), &entry) != 0)
            return CEMSetError1(1142, CEM_ERROR, kModule, "coapiGetFswPswBinary", 1,
                                std::to_string(id).c_str());
        if (entry == 0) continue;
        *fsw_out = id;
        *psw_out = entry == kSwVariablePsw ? 0 : entry;
        st.fsw_cursor = id + 1;
        return 0;
    }
    st.fsw_cursor = kSwFswCount;
    return 0;
}

int coapiWriteFswPswFile(const std::string& path, int create, const CoapiFswPswForm& form) {
    FILE* f = OpenTraceFile(form.function, path, create, 3, form.module);
    if (!f) return 1021;
    const int r = WriteFswPswList(f, path, form);
    std::fclose(f);
    return r;
}

int coapiTraceFswPsw(const char* file, int new_file) {
    return TraceFswPsw("coapiTraceFswPsw", file, new_file, false);
}

int coapiTraceFswMultiplePsw(const char* file, int new_file) {
    return TraceFswPsw("coapiTraceFswMultiplePsw", file, new_file, true);
}

int coapiReadFswPsw(const char* file) {
    return ReadFswPswList("coapiReadFswPsw", file, 0);
}

int coapiReadFswMultiplePsw(const char* file) {
    return ReadFswPswList("coapiReadFswMultiplePsw", file, 1);
}

int coapiChangeFswPsw() {
    static const char kFunction[] = "coapiChangeFswPsw";
    static const char kName[] = "FSW_PSW.MAN";
    std::string path;
    if (coapiGetAbsPathInfo(kWorkDir, kName, &path) != 0)
        return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 1, kName);
    FILE* f = platform::PathFopen(path, "rb");
    if (!f) return CEMSetError1(1020, CEM_ERROR, kModule, kFunction, 2, path.c_str());
    const int r = ApplyChangeFile(f);
    std::fclose(f);
    return r;
}

int coapiFilterFswPsw() {
    static const char kFunction[] = "coapiFilterFswPsw";
    const std::string& setting = coapiState().fsw_filter;
    if (setting == "NONE") return 0;
    if (setting != "ASCII" && setting != "BINARY")
        return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 1, setting.c_str());
    const bool ascii = setting == "ASCII";
    const char* name = ascii ? "FSWASC.FIL" : "FSWBIN.FIL";
    std::string path;
    if (coapiGetAbsPathInfo(kWorkDir, name, &path) != 0)
        return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 2, name);
    FILE* f = platform::PathFopen(path, "rb");
    if (!f) return 0;  // no filter file: nothing is filtered
    const int r = ApplyFilterFile(f, ascii);
    std::fclose(f);
    return r;
}

int coapiSetSgProFsw(int first, const char* cbd_file) {
    static const char kFunction[] = "coapiSetSgProFsw";
    CoapiState& st = coapiState();
    if (first == 1) ClearList(&st.sg_pro_fsw_cbd);
    const std::string name = Text(cbd_file);
    if (name.empty()) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 1);
    if (!HasExtension(name))
        return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 2, name.substr(0, kCbdNameMax).c_str());
    st.sg_pro_fsw_cbd.items.push_back(name);
    return 0;
}

int coapiReadSgProFsw(int* count) {
    CoapiState& st = coapiState();
    ClearList(&st.sg_pro_fsw);
    if (count) *count = 0;
    if (st.sg_pro_fsw_cbd.items.empty()) return CEMSetError(1043, CEM_ERROR, kModule, "coapiReadSgProFsw", 1);
    int err = 0;
    CDHSaveFswPswList(&err);
    if (err != 0) return err;
    if (int r = SelectListFsws()) return r;
    for (const std::string& cbd_file : st.sg_pro_fsw_cbd.items) {
        bool touched = false;
        if (int r = CbdTouched(cbd_file, &touched)) return r;
        if (touched) st.sg_pro_fsw.items.push_back(cbd_file);
    }
    CDHRestoreFswPswList(&err);
    if (err != 0) return err;
    if (count) *count = int(st.sg_pro_fsw.items.size());
    return 0;
}

int coapiGetSgProFsw(int first, std::string* cbd_file) {
    CoapiList& list = coapiState().sg_pro_fsw;
    std::string scratch;
    std::string* out = cbd_file ? cbd_file : &scratch;
    out->clear();
    if (first == 1) list.index = 0;
    if (list.index < list.items.size()) *out = list.items[list.index++];
    return 0;
}

int coapiGetKindOfCoding(std::string* kind) {
    const std::string& word = coapiState().coding_kind;
    if (!word.empty() && word != "ZST" && word != "AT")
        return CEMSetError1(1000, CEM_ERROR, kModule, "coapiGetKindOfCoding", 1, word.c_str());
    if (kind) *kind = word.empty() ? "ZST" : word;
    return 0;
}

int coapiGetFswPswListBySachnummer(const char* part_number, int flag) {
    static const char kFunction[] = "coapiGetFswPswListBySachnummer";
    if (!*Text(part_number)) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 1);
    if (flag == 0) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 2);
    return -1;
}

int coapiGetPswSchnittmenge(const char* br) {
    std::string coding_br;
    if (checkBaureihe(br, &coding_br) != 0)
        return CEMSetError1(1000, CEM_ERROR, kModule, "coapiGetPswSchnittmenge", 1, Text(br));
    return -1;
}

// --- Net coding data -----------------------------------------------------------------------

namespace {

const int kMaskedPiece = 0x20;

// One line of the net-data list file for a piece of count units.
std::string NettoLine(uint32_t address, uint32_t mask, const std::vector<uint8_t>& data, int count, int unit,
                      bool masked) {
    char head[40];
    if (masked)
        std::snprintf(head, sizeof head, "M %08lX,0001,%0*lX,", (unsigned long)address, unit * 2,
                      (unsigned long)mask);
    else
        std::snprintf(head, sizeof head, "B %08lX,%04X", (unsigned long)address, unsigned(count));
    std::string line = head;
    for (int u = 0; u < count; ++u) {
        if (!masked) line += ',';
        for (int i = 0; i < unit; ++i) {
            char byte[4];
            std::snprintf(byte, sizeof byte, "%02X", data[size_t(u * unit + i)]);
            line += byte;
        }
    }
    return line + "\n";
}

// Writes the pieces of at most per_line units as lines. 0 or the report.
int WriteNettoLines(FILE* f, int per_line) {
    static const char kFunction[] = "coapiTraceNettoData";
    for (;;) {
        uint32_t address = 0, mask = 0;
        std::vector<uint8_t> data;
        int count = 0, mode = 0;
        if (coapiGetNettoData(&address, &mask, &data, &count, &mode, per_line) != 0)
            return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 6);
        if (count == 0) return 0;
        const bool masked = (mode & kMaskedPiece) != 0;
        if (masked && count != 1) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 7);
        WriteText(f, NettoLine(address, mask, data, count, mode & 0x07, masked));
    }
}

}  // namespace

int coapiGetNettoDataFromCbd(const char* cbd_file) {
    static const char kFunction[] = "coapiGetNettoDataFromCbd";
    if (!*Text(cbd_file)) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 1);
    CDHSetCbdName(cbd_file);
    int err = 0;
    CDHGetNettoDataFromCbd(&err);
    if (err != 0) return CEMSetError1(1043, CEM_ERROR, kModule, kFunction, 2, cbd_file);
    if (coapiTestTrace(COAPI_TRACE_NETTO)) return coapiTraceNettoData("", 1);
    return 0;
}

int coapiReadNettoData(const char* file, const char* key) {
    static const char kFunction[] = "coapiReadNettoData";
    const std::string name = Text(file);
    if (name.empty()) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 1);
    std::string path;
    if (coapiGetAbsPathInfo(Text(key), name.c_str(), &path) != 0)
        return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 2, name.c_str());
    if (ReadNettoListFile(path.c_str()) != 0)
        return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 3, path.c_str());
    return 0;
}

int coapiReadNettoDataFromSg(const char* cbd_file, const char* br) {
    static const char kFunction[] = "coapiReadNettoDataFromSg";
    const std::string name = Text(cbd_file);
    if (name.empty()) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 1);
    if (!HasExtension(name))
        return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 3, name.substr(0, kCbdNameMax).c_str());
    std::string found_br;
    SgeNames entry;
    if (coapiScanCbdInAllSgets(name.c_str(), br, &found_br, &entry) != 0)
        return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 4, name.c_str());
    if (entry.cabd.empty()) return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 6, name.c_str());
    CDHSetCbdName(name.c_str());
    CDHSetSgbdName(entry.sgbd.c_str());
    int err = 0;
    CDHGetNettoMaskFromCbd(&err);
    if (err != 0) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 8);
    CEMResetErrorList(15);
    if (int r = coapiRunCabd("CODIERDATEN_LESEN", entry.cabd.c_str(), 0))
        return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 9, entry.cabd.c_str());
    if (coapiTestTrace(COAPI_TRACE_NETTO)) return coapiTraceNettoData("", 1);
    return 0;
}

int coapiGetFswPswFromNettoData(const char* cbd_file, const char* file) {
    static const char kFunction[] = "coapiGetFswPswFromNettoData";
    if (!*Text(cbd_file)) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 1);
    std::string path;
    if (int r = ResolveTraceFile(kFunction, COAPI_TRACE_NETTO, file, &path, 2)) return r;
    if (ReadNettoListFile(path.c_str()) != 0)
        return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 4, Text(file));
    CDHSetCbdName(cbd_file);
    int err = 0;
    CDHGetFswPswFromNettoData("", &err);
    if (err != 0) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 5);
    return 0;
}

int coapiReadSgGetFswPsw(const char* cbd_file, const char* br) {
    static const char kFunction[] = "coapiReadSgGetFswPsw";
    const std::string name = Text(cbd_file);
    if (name.empty()) return CEMSetError(1003, CEM_ERROR, kModule, kFunction, 1);
    if (!HasExtension(name))
        return CEMSetError1(1003, CEM_ERROR, kModule, kFunction, 2, name.substr(0, kCbdNameMax).c_str());
    CDHSetCbdName(name.c_str());
    std::string coding_br;
    if (checkBaureihe(br, &coding_br) != 0)
        return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 3, Text(br));
    if (coapiReadNettoDataFromSg(name.c_str(), coding_br.c_str()) != 0)
        return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 4, name.c_str());
    int err = 0;
    CDHGetFswPswFromNettoData("", &err);
    if (err != 0) return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 5, name.c_str());
    if (coapiTestTrace(COAPI_TRACE_FSWPSW)) return coapiTraceFswMultiplePsw("", 1);
    return 0;
}

int coapiTraceNettoData(const char* file, int new_file) {
    static const char kFunction[] = "coapiTraceNettoData";
    CDHResetApiJobData();
    // Empty net data are step 2 also when clearing took the data organisation
    // with it, which would fail the first piece.
    if (CDHGetNettoCount() == 0) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 2);
    int count = 0, mode = 0;
    if (coapiGetNettoData(nullptr, nullptr, nullptr, &count, &mode, 1) != 0)
        return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 1);
    if (count == 0) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 2);
    const int per_line = 16 / (mode & 0x07);
    CDHResetApiJobData();
    std::string path;
    if (int r = ResolveTraceFile(kFunction, COAPI_TRACE_NETTO, file, &path, 3)) return r;
    FILE* f = OpenTraceFile(kFunction, path, new_file, 5);
    if (!f) return 1021;
    const int r = WriteNettoLines(f, per_line);
    std::fclose(f);
    return r;
}

int coapiDeleteNettoData() {
    CDHResetNettoData();
    return 0;
}

// --- ECU coding and ZCS change ----------------------------------------------------------

namespace {

const char kSgCodierenJob[] = "SG_CODIEREN";
const char kNettoCodierenJob[] = "NETTODATEN_CODIEREN";

// Makes the description current and runs NETTODATEN_CODIEREN of the script:
// 0, 2020 unreported, or another failure reported at step.
int RunNettoCoding(const char* function, const std::string& cabd, const std::string& sgbd, int step) {
    CDHSetSgbdName(sgbd.c_str());
    const int r = coapiRunCabd(kNettoCodierenJob, cabd.c_str(), 1);
    if (r != 0 && r != 2020)
        return ReportText(r, CEM_ERROR, function, step, std::string(kNettoCodierenJob) + ": " + cabd);
    return r;
}

// The number of an identification text: 1 to 4 hexadecimal digits.
bool HexWord(const std::string& text, uint16_t* value) {
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos)
        return false;
    *value = uint16_t(std::stoul(text, nullptr, 16));
    return true;
}

// The identification a ZUT conversion goes by.
struct ZutIdent {
    uint16_t kind = 0, first = 0, second = 0;
};

// Chooses the identification from the texts read (coding index, hardware,
// software, version number): kind 2, 3 or 1 as coapiChangeZcs says. 0 or
// 1000 reported at step 6.
int ChooseZutIdent(const char* function, const char* sg, const std::string (&v)[4], ZutIdent* id) {
    const std::string *first = nullptr, *second = nullptr;
    if (!v[1].empty() && !v[2].empty()) {
        id->kind = ZUT_HW_SW_NUMBER, first = &v[1], second = &v[2];
    } else if (!v[3].empty()) {
        id->kind = ZUT_VERSION_NUMBER, first = &v[3];
    } else if (!v[0].empty()) {
        id->kind = ZUT_CODING_INDEX, first = &v[0];
    } else {
        return CEMSetError1(1000, CEM_ERROR, kModule, function, 6, sg);
    }
    // A number that does not fit 16 bits would convert the key for another ECU.
    if (!HexWord(*first, &id->first)) return ReportText(1000, CEM_ERROR, function, 6, *first);
    if (second && !HexWord(*second, &id->second)) return ReportText(1000, CEM_ERROR, function, 6, *second);
    return 0;
}

// The worker of coapiChangeZcs and coapiChangeZcsVm.
int ChangeZcs(const char* function, bool vm, std::string* gm, std::string* sa, std::string* vn,
              const char* sg, int* changed) {
    int scratch = 0;
    int& out = changed ? *changed : scratch;
    out = 0;
    std::string* const parts[3] = {gm, sa, vn};
    for (const std::string* p : parts)
        if (!p || p->empty()) return CEMSetError(1080, CEM_ERROR, kModule, function, 1);
    const std::string name = Text(sg);
    if (name.empty()) return CEMSetError(1143, CEM_ERROR, kModule, function, 2);
    if (coapiSetZcs(gm->c_str(), sa->c_str(), vn->c_str(), 0) != 0)
        return CEMSetError(1080, CEM_ERROR, kModule, function, 3);
    std::string coding_br;
    if (checkBaureihe("", &coding_br) != 0) return CEMSetError(1000, CEM_ERROR, kModule, function, 4);
    std::string v[4];
    const int r = vm ? coapiReadCodierIndexFromSgVm("", name.c_str(), &v[0], &v[1], &v[2], &v[3])
                     : coapiReadCodierIndexFromSg("", name.c_str(), &v[0], &v[1], &v[2], &v[3], 1);
    if (r != 0) return CEMSetError1(r, CEM_ERROR, kModule, function, 5, name.c_str());
    ZutIdent id;
    if (int rc = ChooseZutIdent(function, name.c_str(), v, &id)) return rc;
    if (const int z = zutConvertZcs(name.c_str(), id.kind, id.first, id.second); z != 0)
        return CEMSetError1(z == 107 ? 2040 : 1000, CEM_ERROR, kModule, function, 7, name.c_str());
    out = zutGetZcsChanged();
    if (out) {
        char text[ZCS_SA_LEN + 2];
        int (*const convert[3])(char*) = {ConvertZcsC1ToStr, ConvertZcsC2ToStr, ConvertZcsC3ToStr};
        for (int i = 0; i < 3; ++i) {
            convert[i](text);
            *parts[i] = text;
        }
    }
    return 0;
}

}  // namespace

int coapiCodeSgByFswPswList(const char* sg) {
    static const char kFunction[] = "coapiCodeSgByFswPswList";
    const std::string name = Text(sg);
    if (name.empty()) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 1);
    std::string coding_br;
    if (checkBaureihe("", &coding_br) != 0) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 2);
    int in_sget = 0;
    if (coapiTestSgInSget(name.c_str(), &in_sget) != 0 || in_sget != 1)
        return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 3, name.c_str());
    if (coapiSetSgName(name.c_str()) != 0)
        return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 4, name.c_str());
    std::string cabd;
    int err = 0;
    CDHGetCabdName(&cabd, &err);
    if (err != 0) return err;  // the handler has reported it
    if (int r = coapiRunCabdZcsWithCheckOfDisabledSg(kSgCodierenJob, cabd.c_str(), 1))
        return ReportText(r, CEM_ERROR, kFunction, 5, std::string(kSgCodierenJob) + ": " + cabd);
    return 0;
}

int coapiCodeSgByAswList(const char* sg, const char* br) {
    static const char kFunction[] = "coapiCodeSgByAswList";
    if (!*Text(sg)) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 1);
    std::string coding_br;
    if (checkBaureihe(br, &coding_br) != 0)
        return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 2, Text(br));
    if (coapiGetFswPswFromAsw(br) != 0) return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 3, sg);
    if (coapiCodeSgByFswPswList(sg) != 0) return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 4, sg);
    return 0;
}

int coapiCodeSgByZcs(const char* gm, const char* sa, const char* vn, const char* sg) {
    static const char kFunction[] = "coapiCodeSgByZcs";
    if (!*Text(sg)) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 1);
    if (coapiGetAswFromZcs(gm, sa, vn) != 0) return CEMSetError(1080, CEM_ERROR, kModule, kFunction, 2);
    if (coapiGetAswFromSgvt(sg) != 0) return CEMSetError(1171, CEM_ERROR, kModule, kFunction, 22);
    std::string coding_br;
    if (checkBaureihe("", &coding_br) != 0) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 3);
    if (coapiReadSget(coding_br.c_str(), nullptr) != 0)
        return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 4);
    if (coapiCodeSgByAswList(sg, coding_br.c_str()) != 0)
        return CEMSetError1(1080, CEM_ERROR, kModule, kFunction, 5, sg);
    return 0;
}

int coapiCodeSgByNettoData(const char* cbd_file, const char* br) {
    static const char kFunction[] = "coapiCodeSgByNettoData";
    const std::string name = Text(cbd_file);
    if (name.empty()) return CEMSetError(1000, CEM_ERROR, kModule, kFunction, 1);
    std::string found_br;
    SgeNames entry;
    if (coapiScanCbdInAllSgets(name.c_str(), br, &found_br, &entry) != 0)
        return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 3, name.c_str());
    if (entry.cabd.empty() || entry.sgbd.empty())
        return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 4, name.c_str());
    return RunNettoCoding(kFunction, entry.cabd, entry.sgbd, 6);
}

int coapiCodeSgByNettoDataDirect(const char* cabd_file, const char* sgbd_file) {
    static const char kFunction[] = "coapiCodeSgByNettoDataDirect";
    const std::string cabd = Text(cabd_file), sgbd = Text(sgbd_file);
    if (cabd.empty() || sgbd.empty())
        return CEMSetError1(1000, CEM_ERROR, kModule, kFunction, 1, cabd.c_str());
    return RunNettoCoding(kFunction, cabd, sgbd, 2);
}

int coapiChangeZcs(std::string* gm, std::string* sa, std::string* vn, const char* sg, int* changed) {
    return ChangeZcs("coapiChangeZcs", false, gm, sa, vn, sg, changed);
}

int coapiChangeZcsVm(std::string* gm, std::string* sa, std::string* vn, const char* sg, int* changed) {
    return ChangeZcs("coapiChangeZcsVm", true, gm, sa, vn, sg, changed);
}

const std::string& coapiGetCabdFormat() {
    return coapiState().cabd_format;
}

// --- Comparison files -------------------------------------------------------------------

namespace {

const size_t kDiffLineMax = 79;    // characters of an input line that are read
const size_t kDiffColumn = 40;     // blanks before the right column (FSW/PSW, net data)
const size_t kAswDiffColumn = 20;  // the same in ASW.DIF
const size_t kDiffFirstPathMax = 259;
const size_t kDiffSecondLineMax = 258;

std::string UpperText(std::string text) {
    for (char& c : text)
        c = platform::AsciiUpper(c);
    return text;
}

// The text padded with blanks to width characters.
std::string Padded(const std::string& text, size_t width) {
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

// The resolved files of a comparison.
struct DiffFiles {
    std::string first, second, diff;
};

// The common start: both names given and resolved, the difference file's name
// (empty: the setting of kind 0, 1 or 2) resolved. 0 or the report.
int ResolveDiffFiles(const char* function, int kind, const char* first, const char* second, const char* diff,
                     DiffFiles* files) {
    const std::string a = Text(first), b = Text(second);
    if (a.empty() || b.empty()) return CEMSetError(1000, CEM_ERROR, kModule, function, 1);
    if (coapiGetAbsPathInfo(kWorkDir, a.c_str(), &files->first) != 0)
        return CEMSetError1(1000, CEM_ERROR, kModule, function, 2, a.c_str());
    if (coapiGetAbsPathInfo(kWorkDir, b.c_str(), &files->second) != 0)
        return CEMSetError1(1000, CEM_ERROR, kModule, function, 3, b.c_str());
    const bool given = *Text(diff);
    const std::string name = given ? diff : coapiState().diff_file[kind];
    if (coapiGetAbsPathInfo(kWorkDir, name.c_str(), &files->diff) != 0)
        return CEMSetError1(1000, CEM_ERROR, kModule, function, given ? 5 : 4, name.c_str());
    return 0;
}

// Opens an input file; null after reporting code at step (argument the path).
FILE* OpenDiffInput(const char* function, const std::string& path, int step) {
    FILE* f = platform::PathFopen(path, "rb");
    if (!f) CEMSetError1(1020, CEM_ERROR, kModule, function, step, path.c_str());
    return f;
}

// Creates the difference file and writes its header; null after reporting
// 1021 at step (argument the path).
FILE* CreateDiffFile(const char* function, const DiffFiles& files, size_t column, int step) {
    FILE* f = platform::PathFopen(files.diff, "wb");
    if (!f) {
        CEMSetError1(1021, CEM_ERROR, kModule, function, step, files.diff.c_str());
        return nullptr;
    }
    const std::string first = UpperText(files.first).substr(0, kDiffFirstPathMax);
    const std::string second =
        (std::string(column, ' ') + UpperText(files.second)).substr(0, kDiffSecondLineMax);
    WriteText(f, first + "\n" + second + "\n\n");
    return f;
}

// Closes the files given (null ones passed over) and returns code.
int CloseAll(int code, std::initializer_list<FILE*> files) {
    for (FILE* f : files)
        if (f) std::fclose(f);
    return code;
}

// The next line of an input file that is not passed over (";", "/", white
// space or nothing at its start). False at the end.
bool NextDiffLine(FILE* f, std::string* line) {
    while (ListFileReadHead(f, kDiffLineMax, line)) {
        if (!line->empty() && !IsCommentStart((*line)[0]) && !IsWhite((*line)[0])) return true;
    }
    return false;
}

// The next ASW keyword of a list file into *keyword; false at the end. A
// keyword that fails its check is reported (1140 at step, argument the line)
// in *r.
bool NextAsw(const char* function, FILE* f, int step, std::string* keyword, int* r) {
    std::string line;
    if (!NextDiffLine(f, &line)) return false;
    *keyword = line;
    if (coapiValidateSwStr(keyword, DEF_ASW) != 0)
        *r = CEMSetError1(1140, CEM_ERROR, kModule, function, step, line.c_str());
    return true;
}

// The keywords of the second ASW file, each once, in file order. 0 or the report.
int ReadAswSet(const char* function, FILE* f, std::vector<std::string>* set) {
    std::string keyword;
    int r = 0;
    while (NextAsw(function, f, 7, &keyword, &r)) {
        if (r != 0) return r;
        if (std::find(set->begin(), set->end(), keyword) == set->end()) set->push_back(keyword);
    }
    return 0;
}

// Writes the keywords of the first ASW file that the set does not hold,
// removing those it does. 0 or the report.
int WriteFirstOnlyAsws(const char* function, FILE* first, FILE* diff, std::vector<std::string>* set) {
    std::string keyword;
    int r = 0;
    while (NextAsw(function, first, 10, &keyword, &r)) {
        if (r != 0) return r;
        auto at = std::find(set->begin(), set->end(), keyword);
        if (at != set->end())
            set->erase(at);
        else
            WriteText(diff, keyword + "\n");
    }
    return 0;
}

// One (FSW, PSW) pair of an FSW/PSW list file.
struct SwPair {
    std::string fsw, psw;
};
using SwPairs = std::vector<SwPair>;

// The pairs of an FSW/PSW list file in file order. 0 or the report.
int ReadSwPairs(FILE* f, const SwBlockSteps& steps, SwPairs* pairs) {
    return ReadSwBlocks(f, steps, [pairs](const std::string& fsw, const std::string& psw) {
        pairs->push_back({fsw, psw});
    });
}

bool HoldsFsw(const SwPairs& pairs, const std::string& fsw) {
    return std::any_of(pairs.begin(), pairs.end(), [&](const SwPair& p) { return p.fsw == fsw; });
}

// Removes every pair of the FSW; the number of them that stood before index.
size_t RemoveFsw(SwPairs* pairs, const std::string& fsw, size_t index) {
    size_t before = 0;
    for (size_t i = 0; i < index && i < pairs->size(); ++i)
        before += (*pairs)[i].fsw == fsw;
    pairs->erase(std::remove_if(pairs->begin(), pairs->end(), [&](const SwPair& p) { return p.fsw == fsw; }),
                 pairs->end());
    return before;
}

// The PSWs of the FSW in list order.
std::vector<std::string> PswsOf(const SwPairs& pairs, const std::string& fsw) {
    std::vector<std::string> psws;
    for (const SwPair& p : pairs)
        if (p.fsw == fsw) psws.push_back(p.psw);
    return psws;
}

// Drops the FSWs whose pairs the two lists share one of: the visit of the
// first list goes on with the first pair not yet visited.
void DropSharedFsws(SwPairs* first, SwPairs* second) {
    for (size_t i = 0; i < first->size();) {
        const SwPair p = (*first)[i];
        const bool shared = std::any_of(second->begin(), second->end(),
                                        [&](const SwPair& q) { return q.fsw == p.fsw && q.psw == p.psw; });
        if (!shared) {
            ++i;
            continue;
        }
        i -= RemoveFsw(first, p.fsw, i);
        RemoveFsw(second, p.fsw, 0);
    }
}

// Writes the FSWs both lists hold with their PSWs side by side.
void WriteSwDifferences(FILE* f, SwPairs* first, SwPairs* second) {
    for (size_t i = 0; i < first->size();) {
        const std::string fsw = (*first)[i].fsw;
        if (!HoldsFsw(*second, fsw)) {
            ++i;
            continue;
        }
        const std::vector<std::string> left = PswsOf(*first, fsw), right = PswsOf(*second, fsw);
        std::string text = Padded(fsw, kDiffColumn) + fsw + "\n";
        const size_t both = std::min(left.size(), right.size());
        for (size_t k = 0; k < both; ++k)
            text += Padded("\t" + left[k], kDiffColumn) + "\t" + right[k] + "\n";
        for (size_t k = both; k < left.size(); ++k)
            text += "\t" + left[k] + "\n";
        for (size_t k = both; k < right.size(); ++k)
            text += std::string(kDiffColumn, ' ') + "\t" + right[k] + "\n";
        WriteText(f, text);
        RemoveFsw(first, fsw, i);  // its pairs stand from i on: i now names the next FSW's
        RemoveFsw(second, fsw, 0);
    }
}

// One unit of a net-data list file.
struct NettoEntry {
    uint32_t key, mask, value;
};

// Where the reader of a net-data list file reports a bad line: a line of
// another kind (1040), a bad unit size, a bad count or field (1000).
struct NettoSteps {
    int kind_step, unit_step, count_step;
};
const NettoSteps kFirstNettoSteps{9, 10, 11};
const NettoSteps kSecondNettoSteps{12, 13, 14};

// A field of hexadecimal digits; its low 32 bits. False for anything else.
bool HexField(const std::string& text, uint32_t* value) {
    if (text.empty() || text.find_first_not_of("0123456789ABCDEF") != std::string::npos) return false;
    uint32_t v = 0;
    for (char c : text)
        v = v << 4 | uint32_t(c <= '9' ? c - '0' : c - 'A' + 10);
    *value = v;
    return true;
}

// The fields of a line behind its two-character prefix, split at commas.
std::vector<std::string> NettoFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t from = std::min<size_t>(2, line.size());
    for (size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
        fields.push_back(line.substr(from, comma - from));
    fields.push_back(line.substr(from));
    return fields;
}

// Appends the entries of one upper-cased data line. required: the unit size
// the line must have (0: any of 1, 2 and 4); *unit the line's. 0 or the report.
int ParseNettoLine(const std::string& line, const NettoSteps& steps, int required, int* unit,
                   std::vector<NettoEntry>* entries) {
    static const char kFunction[] = "coapiCompareNettoData";
    auto fail = [&](int code, int step) { return ReportText(code, CEM_ERROR, kFunction, step, line); };
    if (line[0] != 'M' && line[0] != 'B') return fail(1040, steps.kind_step);
    const size_t comma = line.rfind(',');
    *unit = comma == std::string::npos ? 0 : int((line.size() - comma - 1) / 2);
    if (required ? *unit != required : (*unit != 1 && *unit != 2 && *unit != 4))
        return fail(1000, steps.unit_step);
    const std::vector<std::string> fields = NettoFields(line);
    const bool masked = line[0] == 'M';
    uint32_t address = 0, count = 0;
    // A masked line holds one unit; a block line as many values as it counts.
    if (fields.size() < 2 || !HexField(fields[0], &address) || !HexField(fields[1], &count) ||
        (masked ? count != 1 || fields.size() < 4 : fields.size() - 2 < count))
        return fail(1000, steps.count_step);
    const uint32_t full = *unit == 4 ? 0xFFFFFFFFu : (1u << (8 * *unit)) - 1;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t mask = full, value = 0;
        const std::string& text = fields[masked ? 3 : 2 + i];
        if ((masked && !HexField(fields[2], &mask)) || !HexField(text, &value))
            return fail(1000, steps.count_step);
        entries->push_back({(address + i) * uint32_t(*unit), mask & full, value & full});
    }
    return 0;
}

// Reads the entries of a net-data list file. required as for ParseNettoLine;
// *unit the unit size of the last line (left as it was when none). 0 or the
// report.
int ReadNettoEntries(FILE* f, const NettoSteps& steps, int required, int* unit,
                     std::vector<NettoEntry>* entries) {
    std::string line;
    while (NextDiffLine(f, &line)) {
        int line_unit = 0;
        if (int r = ParseNettoLine(UpperText(line), steps, required, &line_unit, entries)) return r;
        *unit = line_unit;
    }
    return 0;
}

std::string NettoEntryText(const NettoEntry& e, int unit) {
    char text[40];
    std::snprintf(text, sizeof text, "%08lX,%0*lX,%0*lX", (unsigned long)e.key, unit * 2,
                  (unsigned long)e.mask, unit * 2, (unsigned long)e.value);
    return text;
}

// Writes the merge of the two ascending entry lists: differing entries side
// by side, entries of one list in its column.
void WriteNettoDifferences(FILE* f, const std::vector<NettoEntry>& a, const std::vector<NettoEntry>& b,
                           int unit) {
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        std::string line;
        if (j == b.size() || (i < a.size() && a[i].key < b[j].key)) {
            line = Padded(NettoEntryText(a[i++], unit), kDiffColumn);
        } else if (i == a.size() || b[j].key < a[i].key) {
            line = std::string(kDiffColumn, ' ') + NettoEntryText(b[j++], unit);
        } else {
            if (a[i].mask != b[j].mask || a[i].value != b[j].value)
                line = Padded(NettoEntryText(a[i], unit), kDiffColumn) + NettoEntryText(b[j], unit);
            ++i, ++j;
            if (line.empty()) continue;
        }
        WriteText(f, line + "\n");
    }
}

}  // namespace

int coapiCompareAsw(const char* first, const char* second, const char* diff) {
    static const char kFunction[] = "coapiCompareAsw";
    DiffFiles files;
    if (int r = ResolveDiffFiles(kFunction, 0, first, second, diff, &files)) return r;
    FILE* f2 = OpenDiffInput(kFunction, files.second, 6);
    if (!f2) return 1020;
    std::vector<std::string> set;
    if (int r = ReadAswSet(kFunction, f2, &set)) return CloseAll(r, {f2});
    std::fclose(f2);
    FILE* f1 = OpenDiffInput(kFunction, files.first, 8);
    if (!f1) return 1020;
    FILE* out = CreateDiffFile(kFunction, files, kAswDiffColumn, 9);
    if (!out) return CloseAll(1021, {f1});
    if (int r = WriteFirstOnlyAsws(kFunction, f1, out, &set)) return CloseAll(r, {f1, out});
    for (const std::string& keyword : set)
        WriteText(out, std::string(kAswDiffColumn, ' ') + UpperText(keyword) + "\n");
    return CloseAll(0, {f1, out});
}

int coapiCompareFswMultiPsw(const char* first, const char* second, const char* diff) {
    static const char kFunction[] = "coapiCompareFswMultiPsw";
    DiffFiles files;
    if (int r = ResolveDiffFiles(kFunction, 1, first, second, diff, &files)) return r;
    SwPairs lists[2];
    const struct {
        const std::string& path;
        int open_step;
        SwBlockSteps steps;
    } inputs[2] = {{files.first, 6, {kFunction, 7, 8}}, {files.second, 9, {kFunction, 10, 11}}};
    for (int k = 0; k < 2; ++k) {
        FILE* f = OpenDiffInput(kFunction, inputs[k].path, inputs[k].open_step);
        if (!f) return 1020;
        if (int r = ReadSwPairs(f, inputs[k].steps, &lists[k])) return CloseAll(r, {f});
        std::fclose(f);
    }
    DropSharedFsws(&lists[0], &lists[1]);
    FILE* out = CreateDiffFile(kFunction, files, kDiffColumn, 14);
    if (!out) return 1021;
    WriteSwDifferences(out, &lists[0], &lists[1]);
    return CloseAll(0, {out});
}

int coapiCompareNettoData(const char* first, const char* second, const char* diff) {
    static const char kFunction[] = "coapiCompareNettoData";
    DiffFiles files;
    if (int r = ResolveDiffFiles(kFunction, 2, first, second, diff, &files)) return r;
    FILE* f1 = OpenDiffInput(kFunction, files.first, 6);
    if (!f1) return 1020;
    FILE* f2 = OpenDiffInput(kFunction, files.second, 7);
    if (!f2) return CloseAll(1020, {f1});
    FILE* out = CreateDiffFile(kFunction, files, kDiffColumn, 8);
    if (!out) return CloseAll(1021, {f1, f2});
    std::vector<NettoEntry> a, b;
    int unit = 0, second_unit = 0;
    if (int r = ReadNettoEntries(f1, kFirstNettoSteps, 0, &unit, &a)) return CloseAll(r, {f1, f2, out});
    // The second file's lines must have the first file's last unit size; with
    // no line in the first file none can.
    if (int r = ReadNettoEntries(f2, kSecondNettoSteps, unit ? unit : -1, &second_unit, &b))
        return CloseAll(r, {f1, f2, out});
    WriteNettoDifferences(out, a, b, unit);
    return CloseAll(0, {f1, f2, out});
}
