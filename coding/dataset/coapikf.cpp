// Data-set programming's start and end, its module state, the programming-data
// feed and the conversion of the programming tables.
#include "coding/dataset/coapikf.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "coding/base/cdhpar.h"
#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/coapieba.h"
#include "coding/base/coding_settings.h"
#include "coding/base/inifile.h"
#include "coding/base/kfdirs.h"
#include "coding/base/recio.h"
#include "coding/base/recread.h"
#include "coding/base/sys_conf.h"
#include "coding/cdh/cdh.h"
#include "coding/cdh/cdhdata.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapipar.h"
#include "coding/dataset/atbalgo.h"
#include "coding/dataset/impexpkf.h"
#include "coding/dataset/kfcomp.h"
#include "coding/dataset/moddat1.h"
#include "coding/dataset/moddat2.h"
#include "coding/dataset/sgkdat.h"
#include "coding/script/cdhint.h"
#include "coding/script/lfcdhdia.h"
#include "coding/script/lftimer.h"
#include "platform/message.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

const char kModule[] = "COAPIKF";
const char kParModule[] = "COAPIPAR";
const size_t kDirMax = 253;
const size_t kNameMax = 32;
const size_t kPathTextMax = 1023;
const char kConfFallback[] = "KFCONF00.DA2";
const char kConfPattern[] = "kfconf??.da2";

// One "Kennfeldprog" default of the programming orders.
struct OrderDefault {
    const char* key;
    std::string value;
};

struct KfState {
    int tolerant = 0;
    int16_t process_id = 0;
    std::string conf_file, conf_version;
    std::string sg_fam_tab, temp_dat_file;
    std::vector<OrderDefault> orders;
    std::string sg_member;
    int bsu_active = 1;
    int info_language = 1;
    // The programming-data feed.
    bool feed_open = false;
    uint32_t feed_total = 0;
    KfProgressCallback progress = nullptr;
    int16_t last_percent = -1;
    // Buffers whose addresses are handed out.
    std::string konv_buffer, temp_buffer, member_buffer;
    // The run's holds of the expansion file (kfHoldExpansion) and of the
    // replacement list's work files (kfHoldListFiles).
    platform::FileLock expansion, list_files;
};

KfState& State() {
    static KfState state;
    return state;
}

const char* Text(const char* s) {
    return s ? s : "";
}

std::string WithBackslash(std::string dir) {
    if (dir.empty() || (dir.back() != '\\' && dir.back() != '/')) dir += '\\';
    return dir;
}

std::string WithoutBackslash(std::string dir) {
    if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    return dir;
}

// The part of a path after its last separator.
std::string FileName(const std::string& path) {
    size_t sep = path.find_last_of("\\/");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

// "%-2.2d" of the process id: "02" for 2.
std::string ProcessSuffix(int id) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%-2.2d", id);
    return suffix;
}

// ---------------------------------------------------------------- coapi.ini

// A key of section "Pfadangaben": the configured value placed below the search
// path, or def when the key is not set.
std::string PathValue(CIniFile* ini, const char* key, const std::string& def) {
    const std::string value = ini->GetString(key, "", "Pfadangaben");
    return value.empty() ? def : sysConfBelowSearchPath(value);
}

// One key of section "Kennfeldprog" with its length rule and the step its
// failure reports.
struct OrderKey {
    const char* key;
    const char* def;
    size_t min, max;
    int step;
};

const OrderKey kOrderKeys[] = {
    {.key = "SERIENNUMMER", .def = "12345", .min = 5, .max = 5, .step = 6},
    {.key = "KUNDENNUMMER", .def = "11111", .min = 5, .max = 6, .step = 7},
    {.key = "KM", .def = "0", .min = 0, .max = kNameMax, .step = 8},
    {.key = "ZBNUMMER", .def = "0000000", .min = 7, .max = 7, .step = 9},
    {.key = "SWNUMMER", .def = "0000000", .min = 7, .max = 7, .step = 10},
    {.key = "TYPNUMMER", .def = "0000000", .min = 7, .max = 7, .step = 11},
    {.key = "AEINDEX", .def = "00", .min = 2, .max = 2, .step = 12},
};

int KeyFault(int step, const std::string& value) {
    return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, "coapiKfInit", step, value.c_str());
}

// coapi.ini is there and could not be read: 1022, step 32. Nothing of it is
// taken: its defaults would put the data elsewhere or switch BSU on where the
// file switches it off.
int ReadFault() {
    return CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, "coapiKfInit", 32, coapiGetIniFileName().c_str());
}

// Reads the directories and the defaults of coapi.ini. 0, or 1003 with the
// failing key's step.
int ReadKeys(CIniFile& ini, KfState* st) {
    std::string work = PathValue(&ini, "WORKING_DIR", getWorkPath());
    if (st->process_id > 1) work = getWorkPath();
    if (work.size() > kDirMax) return KeyFault(1, work);
    const std::string data = PathValue(&ini, "GENERAL_KF_DATA_PATH", getGeneralDataPath());
    if (data.size() > kDirMax) return KeyFault(2, data);
    if (kfdirsGetKfWorkDir().empty()) kfdirsSetKfWorkDir(WithBackslash(work));
    if (kfdirsGetKfDataDir().empty()) kfdirsSetKfDataDir(WithBackslash(data));
    const std::string fam = ini.GetString("SG_FAM_TAB_NAME", "xxxSGFAM.DAT", "Kennfeldprog");
    if (fam.size() > kNameMax) return KeyFault(4, fam);
    st->sg_fam_tab = fam;
    std::string temp = ini.GetString("TEMP_DAT_FILE_DEFAULT_NAME", datGetTmpFileName(), "Kennfeldprog");
    if (st->process_id > 1) temp = datGetTmpFileName();
    if (temp.size() > kNameMax) return KeyFault(5, temp);
    st->temp_dat_file = temp;
    st->orders.clear();
    for (const OrderKey& k : kOrderKeys) {
        const std::string value = ini.GetString(k.key, k.def, "Kennfeldprog");
        if (value.size() < k.min || value.size() > k.max) return KeyFault(k.step, value);
        st->orders.push_back({k.key, value});
    }
    return 0;
}

// Section "Setup": script mode, BSU flag and, while unchosen, the timer mode.
void ReadSetup(CIniFile& ini, KfState* st) {
    const std::string format = ini.GetString("CabdFormat", "ips", "Setup");
    if (platform::EqualNoCase(format, "ipo"))
        CDHIntSetMode(3);
    else if (platform::EqualNoCase(format, "com"))
        CDHIntSetMode(2);
    st->bsu_active = platform::EqualNoCase(ini.GetString("BsuActive", "ON", "Setup"), "OFF") ? 0 : 1;
    if (UltGetTimerMode() == ULT_TIMER_UNSET)
        UltSetTimerMode(platform::EqualNoCase(ini.GetString("Timer", "WINDOWS", "Setup"), "HP") ? 1 : 0);
}

// ---------------------------------------------------------------- initialisation

// The conversions write the tables of the konv dir through the converter's
// scratch file atb.tmp, which every run of the process id shares: they run
// under the installation's lock, as the refresh does. 0 while it is held (or
// there is no data directory, so nothing to share: the conversion fails on
// its own), else LockWdpInstallation's code reported (1024 when another run
// held it to the bound, else 1022; step 0).
int HoldConversions(const WdpInstallationLock& lock, const char* function) {
    if (lock.held() || platform::PathIsMissing(getGeneralDataPath())) return 0;
    return LockWdpInstallation(lock, function);
}

// A failure of the initialisation: reported and returned, or passed over in
// tolerant mode.
int InitFault(const KfState& st, int code, int level, int step, const std::string& text) {
    if (st.tolerant) return 0;
    return CEMSetError1(code, level, kModule, "coapiKfInit", step, text.c_str());
}

// Finds, converts and checks the KF configuration file (steps 10 to 12). 0, or
// the code to return.
int CheckConfFile(KfState* st, const std::string& konv) {
    static const char kFunction[] = "coapiKfInit";
    std::string name;
    if (searchConfFileAa(&name) != 0) {
        if (!st->tolerant) {
            CEMSetError1(kCoapiErrListFile, CEM_ERROR, kModule, kFunction, 14, konv.c_str());
            return 14;
        }
        name = kConfFallback;
    }
    st->conf_file = name;
    if (checkAndKonvertFile("kfconfa2.sho", name.c_str()) != 0)
        CEMSetError1(kCoapiErrListFile, CEM_SILENT, kModule, kFunction, 15, name.c_str());
    const std::string path = konv + name;
    FILE* f = recOpen(path.c_str(), 0);
    if (!f) {
        if (st->tolerant) return 0;
        return CEMSetError1(kCoapiErrListFile, CEM_ERROR, kModule, kFunction, 19,
                            path.substr(0, kPathTextMax).c_str());
    }
    char kfname[33] = "";
    int result = 0;
    std::string version;
    if (recReadRecord(f, "VER") != 0 || recReadStr("KFNAME", kfname, sizeof kfname) != 0) {
        result = CEMSetError1(kCoapiErrListFile, CEM_ERROR, kModule, kFunction, 18, "VERSION");
    } else if (getVersionNumberAa(kfname, &version) != 0) {
        CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, kFunction, 16, "VERSION");
        result = 15;
    } else if (version != st->conf_version) {
        CEMSetError1(kCoapiErrListFile, CEM_ERROR, kModule, kFunction, 17, "VERSION");
        result = 16;
    }
    recClose(f);
    return result;
}

// One table of step 13: its file, rule file and the steps of a missing source
// and of another failure.
struct KfTable {
    const char* file;
    const char* rule;
    int missing_step, fault_step;
};

const KfTable kNumberTables[] = {{"HWNR.DA2", "hwnr2.fix", 20, 21}, {"NPV.DAT", "nachcod.fix", 22, 23}};

int ConvertTable(const KfState& st, const KfTable& t, const std::string& file) {
    const int r = checkAndKonvertFile(t.rule, file.c_str());
    if (r == 0) return 0;
    return InitFault(st, r == kCoapiErrOpen ? kCoapiErrOpen : kCoapiErrListFile, CEM_ERROR,
                     r == kCoapiErrOpen ? t.missing_step : t.fault_step, file);
}

// The info texts of the language, or of German when the language has none.
int ConvertInfo(KfState* st) {
    const std::string language = CodingLanguage();
    const std::string file = "info." + language;
    int r = checkAndKonvertFile("info.sho", file.c_str());
    // The flag tells whether the language's own info file is there: a later
    // start that finds it sets it again.
    st->info_language = 1;
    if (r == 0) return 0;
    if (r != kCoapiErrOpen) return InitFault(*st, kCoapiErrListFile, CEM_ERROR, 26, file);
    if (language == "ger") return InitFault(*st, kCoapiErrOpen, CEM_ERROR, 25, file);
    CEMSetError1(kCoapiErrOpen, CEM_ERROR, kModule, "coapiKfInit", 31, file.c_str());
    st->info_language = 0;
    return ConvertTable(*st, {"info.ger", "info.sho", 32, 33}, "info.ger");
}

// Converts the programming tables (step 13). 0, or the code to return.
int ConvertTables(KfState* st) {
    for (const KfTable& t : kNumberTables) {
        if (int r = ConvertTable(*st, t, t.file)) return r;
    }
    for (char letter = 'A'; letter <= 'E'; ++letter) {
        const std::string file = std::string("SgId") + letter + ".as2";
        const int r = checkAndKonvertFile("sgid2.sho", file.c_str());
        if (r != 0 && r != kCoapiErrOpen) {
            if (int code = InitFault(*st, kCoapiErrListFile, CEM_ERROR, 24, file)) return code;
        }
    }
    if (int r = ConvertInfo(st)) return r;
    const int r = checkAndKonvertFile("bsu.sho", "historie.bsu");
    if (r == kCoapiErrOpen) {
        if (!st->tolerant)
            CEMSetError1(kCoapiErrOpen, CEM_WARNING, kModule, "coapiKfInit", 27, "historie.bsu");
    } else if (r != 0) {
        return InitFault(*st, kCoapiErrListFile, CEM_ERROR, 28, "historie.bsu");
    }
    return 0;
}

// The per-process names of a cooperating process above 1 (first time only).
void SetProcessNames(KfState* st, int16_t id) {
    st->process_id = id;
    const std::string suffix = ProcessSuffix(id);
    datSetDekompFileName(("KFSGLAY" + suffix + ".DAT").c_str());
    const std::string list = datGetTmpFileName();
    datSetTmpFileName((list.substr(0, list.find('.')) + suffix + ".DAT").c_str());
    setWorkPath(nullptr);
    setWorkPath((getWorkPath() + suffix).c_str());
    platform::PathCreateDirs(getWorkPath());  // made when missing
    setKonvTmpDir(nullptr);
    setKonvTmpDir(("konv.tmp" + suffix + "\\").c_str());
    const std::string konv = getGeneralDataPath() + "\\" + getKonvTmpDir();
    platform::PathCreateDirs(konv);  // a failure shows at the first conversion
}

// ---------------------------------------------------------------- table sources

// The subdirectory and file name of a table's source (see getSourceFile).
void SourceParts(const std::string& input, std::string* subdir, std::string* name) {
    *name = FileName(input);
    if (name->size() == input.size()) {
        *subdir = getGdatenDir();
        return;
    }
    const size_t dot = name->rfind('.');
    *subdir = dot == std::string::npos ? *name : name->substr(0, dot) + "\\";
}

// The rule file's path in the format directory beside the data directory.
std::string RulePath(const char* rule_file) {
    return kfdirsGetKfDataDir() + "..\\format\\" + Text(rule_file);
}

// Holds file for the run through the lock file beside it (file + ".lock")
// until *lock is released; a hold the run has already is kept. 0, 1024 step
// under function naming file while another run holds it, or 1021 naming the
// lock file that cannot be made.
int HoldForRun(const std::string& file, platform::FileLock* lock, const char* function, int step) {
    if (lock->fd >= 0) return 0;
    std::string host;
    const platform::FileLockResult held = platform::PathResolve(file + ".lock", &host) == platform::kPathOk
                                              ? platform::FileLockTry(host, lock)
                                              : platform::FileLockResult::kFailed;
    if (held == platform::FileLockResult::kHeld) return 0;
    if (held == platform::FileLockResult::kBusy)
        return CEMSetError1(kCoapiErrInUse, CEM_ERROR, kModule, function, step, file.c_str());
    return CEMSetError1(kCoapiErrCreate, CEM_ERROR, kModule, function, step, (file + ".lock").c_str());
}

}  // namespace

// ---------------------------------------------------------------- life cycle

int coapiKfInit(int16_t data_mode) {
    static const char kFunction[] = "coapiKfInit";
    KfState& st = State();
    CEMDeleteErrorFile();
    int reset = 0;
    CDHResetAllData(&reset);
    if (reset != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 29, "CDH Initialisierung");
    CEMCheck_COAPIERR_TXT_Version();  // the error manager records its own finding
    if (CDHIntInit() != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 30, "CDH Initialisierung");
    st.tolerant = (data_mode & kKfTolerant) != 0;
    data_mode = int16_t(data_mode & ~kKfTolerant);
    datSetKfInitialised(1);
    // coapi.ini is read once, here; every value of the start comes from that read.
    const auto ini = CIniFile::Load(coapiGetIniFileName());
    if (!ini) return ReadFault();
    if (int r = ReadKeys(*ini, &st)) return r;
    std::string konv;
    if (!kfdirsKonvDirFor(data_mode, &konv)) return kCoapiErrBadArgument;
    kfdirsSetDataMode(data_mode);
    if (datSetDataPath(konv.c_str()) != 0)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 13, konv.c_str());
    std::optional<WdpInstallationLock> conversions;
    KonvDirHold konv_dir;
    if (data_mode == 1) {
        conversions.emplace();
        if (int r = HoldConversions(*conversions, kFunction)) return r;
        if (int r = konv_dir.Take(kFunction)) return r;
        if (int r = DeleteAllTempKonvFiles()) return r;
    }
    if (int r = CheckConfFile(&st, konv)) return r;
    if (int r = ConvertTables(&st)) return r;
    datSetPrefSgName("");
    CDHSetApiJobDataCallback(kfGetProgDataCallback);
    kfdirsSetRefreshHook(coapiKfRefreshGdaten);
    ReadSetup(*ini, &st);
    return 0;
}

int coapiKfInitMultiProcess(int16_t data_mode, int16_t process_id, int do_api_init) {
    static const char kFunction[] = "coapiKfInitMultiProcess";
    KfState& st = State();
    CDHapiSetExternalInit(1);
    if (process_id < 1 || process_id > 99)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 1,
                            "Prozess-ID ausser zul. Bereich");
    coapiSetProcessId(process_id);
    const std::string id = std::to_string(process_id);
    CEMSetErrorFileName(("error" + id + ".log").c_str());
    CDHIntSetErrorFile(("vire" + id + ".err").c_str());
    CDHIntSetStartupErrorFile(("startup" + id + ".err").c_str());
    if (process_id > 1 && st.process_id == 0) SetProcessNames(&st, process_id);
    if (coapiKfInit(data_mode) != 0) return CEMSetError(kCoapiErrKfInit, CEM_ERROR, kModule, kFunction, 2);
    if (apiEnableServer(0) != 0)
        return CEMSetError1(kCoapiErrRuntimeLibrary, CEM_ERROR, kModule, kFunction, 3,
                            "API32.DLL konnte nicht geladen werden");
    if (do_api_init && coapiMorvaneApiInit() != 1)
        return CEMSetError1(kCoapiErrRuntimeInit, CEM_ERROR, kModule, kFunction, 4,
                            "apiInit() fehlgeschlagen");
    return 0;
}

int coapiKfEnd() {
    KfState& st = State();
    kfReleaseExpansion();
    platform::FileLockRelease(&st.list_files);
    datSetKfInitialised(0);
    st.process_id = 0;
    datSetDekompFileName(nullptr);
    datSetTmpFileName(nullptr);
    st.temp_dat_file.clear();
    setWorkPath(nullptr);
    setKonvTmpDir(nullptr);
    CDHFreeAllData();
    CEMResetErrorList(19);
    return 0;
}

// ---------------------------------------------------------------- files and directories

int getConfFile(std::string* path) {
    std::string konv;
    if (!kfdirsKonvDirFor(kfdirsGetDataMode(), &konv)) {
        path->clear();
        return CEMSetError(kCoapiErrBadArgument, CEM_ERROR, kModule, "getConfFile", 2);
    }
    *path = konv + State().conf_file;
    return 0;
}

int getBsuFile(std::string* path) {
    std::string konv;
    if (!kfdirsKonvDirFor(kfdirsGetDataMode(), &konv)) {
        path->clear();
        return CEMSetError(kCoapiErrBadArgument, CEM_ERROR, kModule, "getBsuFile", 2);
    }
    *path = konv + "historie.bsu";
    return 0;
}

int getTempFile(const char** name) {
    static const char kFunction[] = "getTempFile";
    platform::PeekMessageQueue();
    KfState& st = State();
    const std::string given = name ? Text(*name) : "";
    const std::string file = given.empty() ? st.temp_dat_file : given;
    if (!name || file.empty()) return CEMSetError(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 1);
    if (file.size() > kNameMax) return kCoapiErrBadArgument;
    const bool direct = datGetDirectFileMode() == 1;
    st.temp_buffer = direct || recGetCodPathMode() == 1 ? file : kfdirsGetKfWorkDir() + file;
    if (!direct && datSetTmpFileNames(kfdirsGetKfWorkDir().c_str(), file.c_str()) != 0)
        return CEMSetError(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 2);
    if (!direct) {
        if (int r = kfHoldListFiles(kFunction, 3)) return r;
    }
    *name = st.temp_buffer.c_str();
    return 0;
}

int getInfoFile(const char* language, std::string* path) {
    std::string konv;
    if (!kfdirsKonvDirFor(kfdirsGetDataMode(), &konv)) {
        path->clear();
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, "getInfoFile", 1, "Falscher Modus");
    }
    std::string chosen = language ? language : "ger";
    if (!platform::EqualNoCase(chosen, "ger") && State().info_language == 0) chosen = "ger";
    *path = konv + "info." + chosen;
    return 0;
}

const char* localKfGetKonvDir() {
    KfState& st = State();
    if (!kfdirsKonvDirFor(kfdirsGetDataMode(), &st.konv_buffer)) {
        CEMSetError(kCoapiErrBadArgument, CEM_ERROR, kModule, "localKfGetKonvDir", 1);
        return nullptr;
    }
    return st.konv_buffer.c_str();
}

int checkAndReplaceSgMember(const char** member) {
    static const char kFunction[] = "checkAndReplaceSgMember";
    platform::PeekMessageQueue();
    if (!member) return 0;
    KfState& st = State();
    std::string text = Text(*member);
    if (text.empty()) {
        if (st.sg_member.empty()) return CEMSetError(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 2);
        text = st.sg_member;
    }
    // The member buffer holds 32 characters: a longer text is refused, not cut.
    if (text.size() > kNameMax)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 3, text.c_str());
    for (char& c : text)
        c = platform::AsciiUpper(c);
    st.member_buffer = text;
    *member = st.member_buffer.c_str();
    return 0;
}

int coapiKfSetSgMember(const char* member) {
    if (int r = checkAndReplaceSgMember(&member)) return r;
    State().sg_member = member;
    return 0;
}

void getKfDataDir(std::string* dir) {
    *dir = kfdirsGetKfDataDir();
}

void coapiKfSetSingleDirMode(int flag) {
    kfdirsSetSingleDirMode(flag);
}

int coapiKfGetSingleDirMode() {
    return kfdirsGetSingleDirMode();
}

void kfSetPrefSgName(const char* name) {
    datSetPrefSgName(name);
}

void kfGetPrefSgName(std::string* name) {
    datGetPrefSgName(name);
}

void setBsuActive(int flag) {
    State().bsu_active = flag;
}

int getBsuActive() {
    return State().bsu_active;
}

void kfSetApplicationName(const char* name) {
    if (name && *name) coapiSetApplicationName(name);
}

void kfGetApplicationName(std::string* name) {
    *name = coapiGetApplicationName();
    if (name->empty()) *name = "UNKNOWN";
}

void kfSetCodPathMode(int mode) {
    recSetCodPathMode(mode == 1 ? 1 : 0);
}

int coapiKfSetCabdPar(const char* name, const char* value) {
    int status = 0;
    CDHSetCabdPar(Text(name), Text(value), &status);
    if (status != 0)
        return CEMSetError1(kCoapiErrNoMemory, CEM_ERROR, kParModule, "coapiSetCabdPar", 1, Text(name));
    return 0;
}

int coapiKfGetCabdPar(const char* name, std::string* value) {
    value->clear();
    int status = 0;
    CDHCheckCabdPar(Text(name), &status);
    if (status == 0) CDHGetCabdPar(Text(name), value, &status);
    if (status != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kParModule, "coapiGetCabdPar", 1, Text(name));
    return 0;
}

int coapiKfDeleteAllCabdPar() {
    CDHDeleteAllCabdPar();
    return 0;
}

const std::string& kfGetConfFileName() {
    return State().conf_file;
}

void kfSetConfFileName(const std::string& name) {
    State().conf_file = name;
}

const std::string& kfGetConfVersion() {
    return State().conf_version;
}

const std::string& kfGetSgFamTabName() {
    return State().sg_fam_tab;
}

const std::string& kfGetTempDatFileName() {
    return State().temp_dat_file;
}

int kfGetInfoLanguage() {
    return State().info_language;
}

int16_t kfGetProcessId() {
    return State().process_id;
}

std::string kfGetOrderDefault(const char* key) {
    for (const OrderDefault& d : State().orders) {
        if (std::string(Text(key)) == d.key) return d.value;
    }
    return "";
}

// ---------------------------------------------------------------- programming-data feed

void coapiKfSetProgressCallback(KfProgressCallback callback) {
    State().progress = callback;
}

int coapiKfGetProgData(uint32_t* address, uint8_t* data, uint16_t max, uint16_t* length) {
    static const char kFunction[] = "coapiKfGetProgData";
    platform::PeekMessageQueue();
    KfState& st = State();
    *length = 0;
    if (!st.feed_open) {
        if (datOpen(&st.feed_total, 0) != 0)
            return CEMSetError(kCoapiErrRead, CEM_ERROR, kModule, kFunction, 1);
        st.feed_open = true;
    }
    uint16_t offset = 0;
    uint32_t consumed = 0;
    const int16_t n = datGetNextData(&offset, int16_t(std::min<uint16_t>(max, INT16_MAX)), data, &consumed);
    if (n < 0) {
        datClose();
        st.feed_open = false;
        return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 2);
    }
    if (n == 0) {
        st.feed_open = false;
        if (datClose() != 0) return CEMSetError(kCoapiErrRead, CEM_ERROR, kModule, kFunction, 3);
    }
    *length = uint16_t(n);
    *address =
        uint32_t(offset) + uint32_t(datGetSegmentValue()) * 16u + uint32_t(datGetLinearValue()) * 65536u;
    const int16_t percent = st.feed_total ? int16_t(uint64_t(consumed) * 100 / st.feed_total) : 100;
    if (st.progress && percent != st.last_percent) {
        st.last_percent = percent;
        st.progress(percent);
    }
    return 0;
}

int kfGetProgDataCallback(uint32_t* address, uint8_t* data, uint16_t max, uint16_t* length) {
    return coapiKfGetProgData(address, data, max, length);
}

// ---------------------------------------------------------------- programming from a data-set file

namespace {

const char kDevelopDir[] = "develop\\";

// Closes the programming-data reader when it is open, so that the next request
// starts at the beginning of the next expansion.
void CloseFeed() {
    KfState& st = State();
    if (st.feed_open) datClose();
    st.feed_open = false;
    kfReleaseExpansion();
}

// Converts and expands the data-set file (the common steps of programming and
// of reading the references); for programming (check) the expansion is also
// read through once as the script will pull it. 0, MakeBinFromDsFile's code,
// or 1000 step 2 (reported under function, the binary file's path) when the
// expansion or its reading failed.
int ExpandDataSet(const char* function, const char* file, bool check) {
    std::string group = "-", binary = Text(file);
    if (int r = MakeBinFromDsFile(kDevelopDir, &group, &binary)) return r;
    int16_t rc = datDekompOpen(binary.c_str(), group.c_str());
    if (rc == 0) rc = datDekompDS(1);
    datDekompClose();
    if (kfdirsGetDataMode() == 1) platform::PathRemove(binary);  // the copy in the konv dir
    if (rc == 0 && check) rc = kfCheckExpansion();
    if (rc != 0) return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, function, 2, binary.c_str());
    return 0;
}

// Sets a word parameter of the coding script. 0 or the parameter layer's code.
int SetWordPar(const char* name, uint16_t value) {
    int status = 0;
    CDHSetCabdWordPar(name, value, &status);
    return status;
}

// The programming steps after the expansion: parameters, SGBD name and the
// script job. 0 or the failing code (not yet reported under coapiFlashProgSg).
int RunProgramming(const char* script, const char* sgbd) {
    if (int r = SetWordPar("PROG_WITH_AIF", 0)) return r;
    if (int r = SetWordPar("BSUTIME", datGetBsuTime())) return r;
    CDHSetSgbdName(Text(sgbd));
    return coapiRunCabd("SG_PROGRAMMIEREN", Text(script), 0);
}

}  // namespace

int kfFlashPrepare(const char* file) {
    static const char kFunction[] = "coapiFlashProgSg";
    platform::PeekMessageQueue();
    // A feed left open by an interrupted run would hand out the old expansion.
    CloseFeed();
    if (int r = coapiSetCabdPar("AIF_NUMMER", "0")) return r;
    datSetAifAddress(0, 0xBE1E);
    return ExpandDataSet(kFunction, file, true);
}

int kfFlashProgramPrepared(const char* file, const char* script, const char* sgbd) {
    static const char kFunction[] = "coapiFlashProgSg";
    const int r = RunProgramming(script, sgbd);
    if (r != 0) CEMSetError1(r, CEM_ERROR, kModule, kFunction, 3, Text(file));
    CloseFeed();
    return r;
}

int coapiFlashProgSg(const char* file, const char* script, const char* sgbd) {
    if (int r = kfFlashPrepare(file)) {
        CloseFeed();
        return r;
    }
    return kfFlashProgramPrepared(file, script, sgbd);
}

int16_t kfCheckExpansion() {
    uint32_t total = 0;
    int16_t n = datOpen(&total, 0);
    if (n != 0) return n;
    // Portions as large as the reader gives; their bytes are not kept.
    std::vector<uint8_t> portion(INT16_MAX);
    uint16_t offset = 0;
    uint32_t consumed = 0;
    while ((n = datGetNextData(&offset, INT16_MAX, portion.data(), &consumed)) > 0) {
    }
    datClose();
    return n;
}

void kfCloseProgDataFeed() {
    datClose();
    State().feed_open = false;
    kfReleaseExpansion();
}

int kfHoldExpansion(const char* function) {
    return HoldForRun(datGetDekompFileName(), &State().expansion, function, 0);
}

int kfHoldListFiles(const char* function, int step) {
    return HoldForRun(kfdirsGetKfWorkDir() + datGetTmpFileName(), &State().list_files, function, step);
}

void kfReleaseExpansion() {
    platform::FileLockRelease(&State().expansion);
}

int KonvDirHold::Take(const char* function) {
    if (State().expansion.fd >= 0) return 0;
    const int r = kfHoldExpansion(function);
    taken_ = r == 0;
    return r;
}

KonvDirHold::~KonvDirHold() {
    if (taken_) kfReleaseExpansion();
}

int MakeBinFromDsFile(const char* subdir, std::string* group, std::string* file) {
    static const char kFunction[] = "MakeBinFromDsFile";
    platform::PeekMessageQueue();
    if (int r = kfHoldExpansion(kFunction)) return r;
    const int mode = kfdirsGetDataMode();
    const char* konv = mode == 1 || mode == 2 ? localKfGetKonvDir() : nullptr;
    if (!konv) return CEMSetError(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 2);
    if (mode == 1) {
        const std::string source = kfdirsGetKfDataDir() + Text(subdir) + *file;
        const std::string target = konv + *file;
        if (DsFileToBin(source.c_str(), target.c_str()) != 0)
            return CEMSetError1(kCoapiErrListFile, CEM_ERROR, kModule, kFunction, 1, source.c_str());
        *file = target;
        *group = "-";
        return 0;
    }
    *file = konv + *file;
    if (*group != "-") *group = konv + *group;
    return 0;
}

int coapiKfKonvertGetRef(const char* file, const char* script, const char* sgbd) {
    static const char kFunction[] = "coapiKfKonvertGetRef";
    platform::PeekMessageQueue();
    CloseFeed();
    CDHSetSgbdName(Text(sgbd));
    uint16_t low = 0, high = 0;
    int r = coapiSetCabdPar("AIF_NUMMER", "0");
    if (r == 0) r = coapiRunCabd("SG_AIF_LESEN", Text(script), 0);
    if (r == 0) CDHGetCabdWordPar("AIF_ADRESSE_LOW", &low, &r);
    if (r == 0) CDHGetCabdWordPar("AIF_ADRESSE_HIGH", &high, &r);
    if (r != 0) return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 1, Text(file));
    datSetAifAddress(high, low);
    const int result = ExpandDataSet(kFunction, file, false);
    kfReleaseExpansion();  // nothing reads the expansion after this call
    return result;
}

int setProgModeFromFile(const char* file, const char* hwnr) {
    const std::string name = Text(file);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, "setProgModeFromFile", 1, name.c_str());
    const std::string ext = name.substr(dot + 1);
    bool block_mode = false;
    for (const char* e : {"0PA", "PAF", "0BA", "BAF"})
        block_mode = block_mode || platform::EqualNoCase(ext, e);
    if (!block_mode) return SetWordPar("PROG_MODE", 1);
    if (int r = SetWordPar("PROG_MODE", 2)) return r;
    std::string number = Text(hwnr);
    if (number.empty() && platform::EqualNoCase(ext, "0PA")) {
        // The 7 characters that begin 8 before the dot, as far as the name has them.
        const size_t from = dot >= 8 ? dot - 8 : 0, to = dot >= 1 ? dot - 1 : 0;
        number = name.substr(from, to > from ? to - from : 0);
    }
    return coapiSetCabdPar("PROG_HWNR", number.c_str());
}

int readAgsIdent() {
    CDHSetSgbdName("C_AGS");
    return coapiRunCabd("SG_IDENT_LESEN", "A_AGS", 0);
}

// ---------------------------------------------------------------- table conversion

int checkAndKonvertFile(const char* rule_file, const char* input_file) {
    static const char kFunction[] = "checkAndKonvertFile";
    platform::PeekMessageQueue();
    if (kfdirsGetDataMode() == 2) return 0;
    const char* konv = localKfGetKonvDir();
    if (!konv) return kCoapiErrBadArgument;
    // A converted table that cannot be looked up is no missing one.
    const std::string converted = konv + FileName(Text(input_file));
    platform::PathDirEntry entry;
    if (platform::PathLookup(converted, &entry) != 0)
        return CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, kFunction, 1, converted.c_str());
    if (entry.kind == platform::kEntryFile && platform::PathIsReadableFile(converted)) return 0;
    std::string source;
    getSourceFile(input_file, &source);
    const int r = ascii2Konv(rule_file, source.c_str());
    if (r == 0) return 0;
    if (r == kCoapiErrInUse) return r;  // reported with the data directory
    return CEMSetError1(r == kCoapiErrOpen ? kCoapiErrOpen : kCoapiErrListFile,
                        r == kCoapiErrOpen ? CEM_SILENT : CEM_ERROR, kModule, kFunction, 1, source.c_str());
}

int konvertFile(const char* rule_file, const char* input_file) {
    return checkAndKonvertFile(rule_file, input_file);
}

int ascii2Konv(const char* rule_file, const char* source) {
    const char* konv = localKfGetKonvDir();
    if (!konv) return kCoapiErrBadArgument;
    const WdpInstallationLock lock;
    if (int r = HoldConversions(lock, "ascii2Konv")) return r;
    atbResetConverter();
    const int r = handle_atob(RulePath(rule_file).c_str(), Text(source), WithoutBackslash(konv).c_str(), 0);
    if (r == 0) return 0;
    // The engine answers -4 for a rule file it cannot open too: only a source
    // that is really missing counts as missing (a lookup that fails is no
    // missing source).
    if (r == -4 && platform::PathIsMissing(Text(source))) return kCoapiErrOpen;
    return CEMSetError1(kCoapiErrListFile, CEM_ERROR, kModule, "ascii2Konv", 1, Text(source));
}

int coapiKfKonv2Ascii(const char* rule_file, const char* path) {
    platform::PeekMessageQueue();
    const char* konv = localKfGetKonvDir();
    if (!konv) return kCoapiErrBadArgument;
    const WdpInstallationLock lock;
    if (int r = HoldConversions(lock, "coapiKfKonv2Ascii")) return r;
    atbResetConverter();
    if (handle_btoa(RulePath(rule_file).c_str(), Text(path), WithoutBackslash(konv).c_str(), "", 0) != 0)
        return CEMSetError(kCoapiErrListFile, CEM_ERROR, kModule, "coapiKfKonv2Ascii", 1);
    return 0;
}

void getSourceFile(const char* input_file, std::string* path) {
    std::string subdir, name;
    SourceParts(Text(input_file), &subdir, &name);
    *path = kfdirsGetKfDataDir() + subdir + name;
}

int getAsciiFile(const char* rule_file, const char* input_file, std::string* path) {
    path->clear();
    const int mode = kfdirsGetDataMode();
    if (mode == 1) {
        getSourceFile(input_file, path);
        return 0;
    }
    if (mode != 2) return CEMSetError(kCoapiErrBadArgument, CEM_ERROR, kModule, "getAsciiFile", 1);
    std::string subdir, name;
    SourceParts(Text(input_file), &subdir, &name);
    const std::string source = kfdirsGetKfDataDir() + getKonvDir() + subdir + name;
    if (int r = coapiKfKonv2Ascii(rule_file, source.c_str())) return r;
    *path = localKfGetKonvDir() + name;
    return 0;
}

int DeleteAllTempKonvFiles() {
    static const char kFunction[] = "DeleteAllTempKonvFiles";
    const std::string dir = kfdirsGetKfDataDir() + getKonvTmpDir();
    // A directory that cannot be listed whole is no missing one: tables of
    // the last run would stay beside the new ones.
    std::vector<platform::PathDirEntry> entries;
    if (platform::PathListDir(dir, &entries) != 0 && errno != ENOENT)
        return CEMSetError1(kCoapiErrListFile, CEM_ERROR, kModule, kFunction, 1, dir.c_str());
    for (const platform::PathDirEntry& e : entries) {
        const std::string path = dir + e.name;
        // A subdirectory is not removed: the directory holds converted tables only.
        if (e.kind == platform::kEntryDir || platform::PathRemove(path) != 0)
            return CEMSetError1(kCoapiErrListFile, CEM_ERROR, kModule, kFunction, 2, path.c_str());
    }
    return 0;
}

int searchConfFileAa(std::string* name) {
    static const char kFunction[] = "searchConfFileAa";
    name->clear();
    KfState& st = State();
    const std::string sub = datGetDirectFileMode() == 1 ? getEcuDataSubDir() : getGdatenDir();
    const std::string pattern = kfdirsGetKfDataDir() + sub + kConfPattern;
    std::string dir;
    std::vector<std::string> matches;
    if (int step = kfcompListMatches(pattern.c_str(), &dir, &matches))
        return CEMSetError1(kCoapiErrOpen, CEM_ERROR, kModule, kFunction, step == 1 ? 4 : 5, pattern.c_str());
    auto alnum = [](const std::string& v) {
        return v.size() == 2 && std::isalnum(static_cast<unsigned char>(v[0])) &&
               std::isalnum(static_cast<unsigned char>(v[1]));
    };
    std::string kept;
    for (size_t i = 0; i < matches.size(); ++i) {
        std::string version;
        if (getVersionNumberAa(matches[i].c_str(), &version) != 0)
            return CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, kFunction, i == 0 ? 6 : 7,
                                matches[i].c_str());
        if (!alnum(version) || (i > 0 && version <= kept)) continue;
        *name = matches[i];
        kept = version;
        st.conf_version = version;
        datSetConfFileName(name->c_str());
    }
    if (name->empty() || kept.empty())
        return CEMSetError1(kCoapiErrNoConfFile, CEM_ERROR, kModule, kFunction, 8, kConfPattern);
    return 0;
}

int getVersionNumberAa(const char* name, std::string* version) {
    static const char kFunction[] = "getVersionNumberAa";
    version->clear();
    const std::string text = Text(name);
    if (text.empty()) return CEMSetError(kCoapiErrListFile, CEM_ERROR, kModule, kFunction, 1);
    const size_t dot = text.find('.');
    if (dot == std::string::npos || dot < 2)
        return CEMSetError1(kCoapiErrListFile, CEM_ERROR, kModule, kFunction, 2, name);
    for (size_t i = dot - 2; i < dot; ++i)
        *version += platform::AsciiLower(text[i]);
    return 0;
}
