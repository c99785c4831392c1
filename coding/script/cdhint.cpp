// The script host over the compiler and the run time.
#include "coding/script/cdhint.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "coding/base/cdhbuf.h"
#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/coapieba.h"
#include "coding/base/coding_settings.h"
#include "coding/base/libvers.h"
#include "coding/base/sys_conf.h"
#include "coding/cdh/cdh.h"
#include "coding/script/lfcdhdia.h"
#include "coding/script/lftimer.h"
#include "coding/script/scriptcomp.h"
#include "coding/script/scriptscan.h"
#include "coding/script/ultcache.h"
#include "coding/script/ultconf.h"
#include "coding/script/ultexec.h"
#include "coding/script/ultfile.h"
#include "coding/script/ultobj.h"
#include "coding/script/ultstrarr.h"
#include "coding/script/ulttext.h"
#include "coding/script/ultvalue.h"
#include "platform/path.h"

namespace {

constexpr char kModule[] = "CDHINT.CPP";
constexpr size_t kErrorFileNameMax = 19;

const LibVersRecord kMainVersion = {{"@(#)", "CDHLMAIN-LIB", " V", "3.2.0", "", "", ""}};
const LibVersRecord kBaseVersion = {{"@(#)", "LULTBASE-LIB", " V", "2.0.1", "", "", ""}};

struct HostState {
    std::string base;
    std::string config_file;
    std::string list_file;
    std::string data_dir;
    bool armed = false;
    std::string script_file;
    std::string error_file = "vire.err";
    std::string startup_error_file = "startup.err";
    FILE* error_out = nullptr;  // the script error file while a script loads
    bool cancelled = false;     // a cancel request was taken as the script ended
};

HostState g_host;

UltProgram& Program() {
    return g_ult_program;
}

// Base plus a separator when it has none at its end.
std::string WithSeparator(std::string dir) {
    if (dir.empty() || (dir.back() != '\\' && dir.back() != '/')) dir += '\\';
    return dir;
}

// Derives the configuration, data and script list paths from the base directory.
void DerivePaths(const std::string& base) {
    g_host.base = base;
    g_host.config_file = base + "..\\cfgdat\\ulte.ini";
    g_host.data_dir = base + "..\\sgdat\\";
    g_host.list_file = base + "..\\cfgdat\\ultescr.ini";
    UltFileSetRoot(base + "..");
}

// The common start of CDHIntInit and fitUltPathes2SearchPath: script error file
// deleted, interpreter started; 1000 recorded under function when that fails.
int StartInterpreter(const char* function) {
    platform::PathRemove(g_host.error_file);
    if (UltInit() != 0) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, function, 1);
    return 0;
}

// The script name as the host loads it: cut at the first "." of its file part,
// the mode's extension appended, lower case.
std::string LoadName(const std::string& name, int load_mode) {
    size_t file_part = name.find_last_of("\\/");
    file_part = file_part == std::string::npos ? 0 : file_part + 1;
    std::string cut = name.substr(0, name.find('.', file_part));
    cut += load_mode == ULT_LOAD_OBJECT ? ".ipo" : ".ips";
    for (char& c : cut)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return cut;
}

void CloseErrorFile() {
    if (g_host.error_out) fclose(g_host.error_out);
    g_host.error_out = nullptr;
}

// The resolved absolute name of the file a script is looked up by: the cache
// keeps scripts by it (ultcache.h), so that one name given under two working
// directories (or base directories) names two entries. Empty when the name
// cannot be resolved.
std::string ScriptFileOf(const std::string& name, const ScriptCompileHost& host) {
    std::string file;
    if (platform::PathResolve(CompileScriptPath(name, &host), &file) != platform::kPathOk) return file;
    return platform::PathAbsolute(file);
}

// The stamps of the source and its include files as the last compilation read
// them, by absolute name.
std::vector<ScriptFileStamp> CompiledFiles() {
    std::vector<ScriptFileStamp> files = CompileSourceFiles();
    for (ScriptFileStamp& f : files)
        f.path = platform::PathAbsolute(f.path);
    return files;
}

// Compiles (or loads) the script into the program object and arms its start
// entry (run state 3). 0, or -1 with the run objects emptied and state -1.
int UltLoadScript(const std::string& name) {
    UltStop(false);
    ScriptCompileHost host;
    host.baseDirectory = g_host.base;
    host.includeDirectory = g_host.data_dir;
    host.editor = UltCall()->settings->editor ? "WIN" : "DOS";
    host.errorOutput = [](const std::string& line) { UltWriteErrorLine(line); };
    int mode = Program().load_mode;
    // The cache key: load mode, editor setting and the script's file. None when
    // the script is only compiled (its object file is what is wanted).
    const std::string file = mode == ULT_LOAD_COMPILE_ONLY ? std::string() : ScriptFileOf(name, host);
    const std::string key = file.empty() ? file : std::to_string(mode) + host.editor + "|" + file;
    if (!key.empty() && UltCacheRestore(key) && UltStartProgram() == 0) return 0;
    // An object file is stamped before it is read: a change while it loads
    // makes the entry's stamp differ from the file, never the program.
    ScriptFileStamp object_stamp;
    const bool stamped = mode == ULT_LOAD_OBJECT && !key.empty() && ScriptFileStampRead(file, &object_stamp);
    // The name is taken whole, as the cache key took it: a host path may start
    // with "/" or hold blanks, which a command text would read otherwise.
    int result = mode == ULT_LOAD_OBJECT ? LoadObjectScriptFile(&host, name) : CompileScriptFile(&host, name);
    // Compile only: the object file is all that is wanted; nothing is armed.
    if (mode == ULT_LOAD_COMPILE_ONLY && result == 0) return 0;
    if (result == 0 && UltStartProgram() == 0) {
        if (stamped)
            UltCacheStore(key, {object_stamp});
        else if (mode == ULT_LOAD_RUN && !key.empty())
            UltCacheStore(key, CompiledFiles());
        return 0;
    }
    // The object file of a failed compilation is abandoned.
    if (mode == ULT_LOAD_COMPILE_ONLY && !CompileObjectFileName().empty())
        platform::PathRemove(CompileObjectFileName());
    UltClearRunObjects();
    UltSetRunState(ULT_STATE_FAILED);
    return -1;
}

// True when the start code has run through: the cycle neither steps nor has a
// start code pending, while the script still runs.
bool StartCodeRanThrough() {
    const UltProgram& p = Program();
    return UltGetRunState() == ULT_STATE_RUNNING && !p.stepping && !p.pending_start;
}

// Ends the script that asked to end (or ran through its start code) with its
// end procedure; 1, the trigger's "finished". A cancel request taken meanwhile
// makes the run answer -1 (CDHIntRun).
int EndScript() {
    g_host.cancelled = UltStop(true);
    return 1;
}

}  // namespace

int UltInit() {
    UltCacheClear();  // a new configuration may compile differently
    UltCallRecordReset();
    if (Program().load_mode != ULT_LOAD_COMPILE_ONLY) UltTimerInit();
    UltSetRunState(ULT_STATE_IDLE);
    UltCallRecord* call = UltCall();
    int result =
        UltReadConfig(g_host.config_file, g_host.list_file, call->config, call->settings, call->event_flags);
    UltLoadLanguageTexts(call->config->language);
    CDHSetResetHook(CDHapiResetLastError);
    return result;
}

int CDHIntInit() {
    g_host.armed = false;
    // Under a search path the base is its general data directory, as the coding
    // API hands it on when the search path changes: the tree's own cfgdat and
    // sgdat then lie beside it. Without one it is the program's directory.
    std::string base = CodingSearchPathIsSet() ? getGeneralDataPath() : platform::PathProgramDir();
    DerivePaths(WithSeparator(base));
    Program().load_mode = ULT_LOAD_RUN;
    UltRunFlagsChanged();
    CompileSetBitOperations(false);
    CompileSetProcedureNames("cabimain", "cabiexit");
    return StartInterpreter("CDHIntInit");
}

int fitUltPathes2SearchPath(const char* dir) {
    if (!dir) return 0;
    DerivePaths(WithSeparator(dir));
    return StartInterpreter("fitUltPathes2SearchPath");
}

int fitVavPathes2SearchPath(const char* dir) {
    return fitUltPathes2SearchPath(dir);
}

int CDHIntSetMode(int mode) {
    switch (mode) {
        case 1:
            Program().load_mode = ULT_LOAD_RUN;
            break;
        case 2:
            Program().load_mode = ULT_LOAD_COMPILE_ONLY;
            break;
        case 3:
            Program().load_mode = ULT_LOAD_OBJECT;
            break;
        default:
            CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, "CDHIntSetMode", 1);
            return -1;
    }
    UltRunFlagsChanged();
    return 0;
}

void CDHIntSetErrorFile(const char* name) {
    if (name && *name) g_host.error_file = std::string(name).substr(0, kErrorFileNameMax);
}

void CDHIntSetStartupErrorFile(const char* name) {
    if (name && *name) g_host.startup_error_file = std::string(name).substr(0, kErrorFileNameMax);
}

int CDHIntSetScriptFile(const char* name) {
    static const char kFunction[] = "CDHIntSetScriptFile";
    CDHSetReturnVal(0);
    std::string given = name ? name : "";
    CloseErrorFile();
    g_host.error_out = platform::PathFopen(g_host.error_file, "w");
    if (!g_host.error_out)
        return CEMSetError1(kCoapiErrCreate, CEM_ERROR, kModule, kFunction, 1, g_host.error_file.c_str());
    UltStop(true);
    // A cancel request left from before this load was meant for an earlier run.
    UltClearCancel();
    g_host.script_file = LoadName(given, Program().load_mode);
    if (given.empty() || UltLoadScript(g_host.script_file) != 0) {
        CEMSetError1(kCoapiErrScriptLoad, CEM_ERROR, kModule, kFunction, 2, given.c_str());
        fflush(g_host.error_out);
        CloseErrorFile();
        g_host.script_file.clear();
        g_host.armed = false;
        return kCoapiErrScriptLoad;
    }
    CloseErrorFile();
    // A message file left after a load says the load failed: when it cannot
    // be removed the load fails, before anything of the script has run.
    if (platform::PathRemove(g_host.error_file) != 0 && errno != ENOENT) {
        CEMSetError1(kCoapiErrCreate, CEM_ERROR, kModule, kFunction, 3, g_host.error_file.c_str());
        g_host.armed = false;
        return kCoapiErrCreate;
    }
    g_host.armed = Program().load_mode != ULT_LOAD_COMPILE_ONLY;
    return 0;
}

int CDHIntTrigger() {
    if (!g_host.armed) return 2;
    int result;
    switch (UltTrigger()) {
        case ULT_STATE_RUNNING:
            result = StartCodeRanThrough() ? EndScript() : 0;
            break;
        case ULT_STATE_IDLE:
            result = 1;
            break;
        case ULT_STATE_EXIT:
            result = EndScript();
            break;
        case ULT_TRIGGER_BUSY:
            result = CEMSetError1(kCoapiErrScriptRun, CEM_ERROR, kModule, "CDHIntTrigger", 3,
                                  g_host.script_file.c_str());
            break;
        default:
            result = CEMSetError1(kCoapiErrScriptRun, CEM_ERROR, kModule, "CDHIntTrigger", 2,
                                  g_host.script_file.c_str());
            break;
    }
    if (result != 0) g_host.armed = false;
    return result;
}

int CDHIntRun(CDHIntCallback callback) {
    g_host.cancelled = false;
    for (;;) {
        if (UltDispatchMessages()) return -1;
        if (callback) callback();
        // The triggers up to the next message check. Those that would each run
        // one instruction of the start code (result 0) run in one loop.
        for (int left = kUltMessageCheckEvery; left > 0; --left) {
            if (g_host.armed) left -= UltTriggerSteps(left);
            if (left == 0) break;
            int result = CDHIntTrigger();
            // A script that ended after a cancel request came was cancelled.
            if (result == 1) return g_host.cancelled ? -1 : 0;
            if (result != 0) return result;
        }
    }
}

bool UltStop(bool with_end) {
    if (UltGetRunState() == ULT_STATE_IDLE) return false;
    // A request that waits already was meant for the run, not for its end.
    bool cancelled = UltTakeCancel();
    UltProgram& p = Program();
    p.running = false;
    if (p.load_mode != ULT_LOAD_COMPILE_ONLY) {
        UltSelectArea(ULT_AREA_PROCEDURE);
        UltAreaOpenFrame(g_ult_values.current);
        UltRefreshFrameBase();
        p.pending_start = nullptr;
        p.stepping = false;
        UltRunFlagsChanged();
        const UltCodeBlock* shutdown = with_end ? UltFindProcedure(kUltShutdownEntry) : nullptr;
        if (shutdown && UltGetRunState() != ULT_STATE_FAILED) UltRunBlock(shutdown, kUltEndStepCap);
    }
    // A request that stopped the end procedure is used up by it.
    cancelled = UltTakeCancel() || cancelled;
    UltClearRunObjects();
    UltStrArrayFreeAll();
    UltFileCloseAll();
    CDHapiResetDefaults();
    UltSetRunState(ULT_STATE_IDLE);
    return cancelled;
}

void UltExit() {
    UltStop(true);
    if (Program().load_mode != ULT_LOAD_COMPILE_ONLY) UltTimerStopFirst();
    if (!CDHapiGetExternalInit()) coapiMorvaneApiEnd();
    UltFreeLanguageTexts();
}

void CDHIntEnd() {
    UltExit();
    UltCacheClear();
    g_host.armed = false;
    CDHBinBufDeleteAll();
}

const char* UltGetMainLibVersion() {
    return GetLibVers(kMainVersion);
}
const char* UltGetBaseLibVersion() {
    return GetLibVers(kBaseVersion);
}
const char* VavGetMainLibVersion() {
    return UltGetMainLibVersion();
}
const char* VavGetBaseLibVersion() {
    return UltGetBaseLibVersion();
}

void CDHIntRequestExit() {
    UltSetRunState(ULT_STATE_EXIT);
}

void UltWriteErrorLine(const std::string& line) {
    if (!g_host.error_out) return;
    fwrite(line.data(), 1, line.size(), g_host.error_out);
    fputc('\n', g_host.error_out);
}

const std::string& CDHIntGetBaseDirectory() {
    return g_host.base;
}
const std::string& CDHIntGetConfigFile() {
    return g_host.config_file;
}
const std::string& CDHIntGetScriptListFile() {
    return UltCall()->settings->script_list_file.empty() ? g_host.list_file
                                                         : UltCall()->settings->script_list_file;
}
const std::string& CDHIntGetDataDirectory() {
    return g_host.data_dir;
}
const std::string& CDHIntGetScriptFile() {
    return g_host.script_file;
}
const std::string& CDHIntGetErrorFile() {
    return g_host.error_file;
}
const std::string& CDHIntGetStartupErrorFile() {
    return g_host.startup_error_file;
}
int CDHIntGetLoadMode() {
    return Program().load_mode;
}
bool CDHIntIsArmed() {
    return g_host.armed;
}
