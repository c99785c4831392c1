// The action library's runtime and coding layer (see trelrt.h).
#include "trellib/core/trelrt.h"

#include <cstring>

#include "api/zanberror.h"
#include "api/zanbtrace.h"
#include "coding/base/coapieba.h"
#include "coding/base/coding_settings.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapipfd.h"
#include "coding/script/lfcdhdia.h"
#include "conversion/core/convstate.h"
#include "conversion/units/airbag.h"
#include "conversion/units/gm3patch.h"
#include "conversion/units/radio.h"
#include "conversion/units/shdpatch.h"
#include "conversion/units/video.h"
#include "platform/clock.h"
#include "platform/envtable.h"
#include "platform/filelock.h"
#include "platform/path.h"
#include "trellib/core/trelconf.h"
#include "trellib/core/treltrace.h"

namespace {

constexpr int64_t kStartBoundMicros = 5 * 1000000;
constexpr int64_t kStartPauseMicros = 200 * 1000;
constexpr size_t kMaxInterfaceName = 255;

struct RuntimeState {
    std::string interfaceName;
    uint32_t processID = 0;
    std::string ecuPath;
    bool coapiStarted = false;
};
RuntimeState g_rt;

// The installation's claim (trelClaimInstallation); kept across
// trelRuntimeReset, since a second initialisation keeps it.
platform::FileLock g_installation;
constexpr char kInstallationLock[] = "trellib.lock";

// The variables for the child programs go into the process's table, never
// into the environment itself, which request threads read at the same time.
void PutEnv(const char* name, const std::string& value) {
    platform::EnvTableSet(name, value);
}

std::string EnvOrUnknown(const char* name) {
    std::string value;
    return platform::EnvLookup(name, &value) ? value : "?";
}

// The end of a library function that records its failure: the error record
// under the function's name, and the leave line.
int LeaveFunction(const char* function, int code) {
    if (code != 0) zanbUpdateErrorInfo(function, code, "", "");
    zanbTrace(7, "ZANB", zanbFormat("\n\tLeaving ZAN-B function with return code '%i'", code).c_str(),
              __FILE__, function, __LINE__);
    return code;
}

constexpr char kSetSearchPath[] = "trellibSetSearchPath()";

// An information line of the search-path switch: API trace and call trace.
void Info(const std::string& text) {
    trelTraceInfo(kSetSearchPath, text);
}

bool IsCleanInterfaceName(const char* name) {
    size_t length = std::strlen(name);
    if (length > kMaxInterfaceName) return false;
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(name[i]) < 0x20 || name[i] == 0x7f) return false;
    return true;
}

// Calls apiInit / apiInitExt until the runtime starts or 5 s have passed,
// pausing between tries on the process clock.
int StartWithRetry() {
    platform::Clock* clock = platform::CurrentClock();
    int64_t first = clock->NowMicros();
    for (;;) {
        int started =
            g_rt.interfaceName.empty() ? apiInit() : apiInitExt(g_rt.interfaceName.c_str(), "", "", "");
        if (started) return 0;
        if (clock->NowMicros() - first >= kStartBoundMicros) break;
        clock->SleepMicros(kStartPauseMicros);
    }
    // The runtime's error goes into the API trace (and the call trace); the
    // caller's frame puts it into the last-error record.
    const char* text = apiErrorText();
    zanbTraceError("MORVANE - INIT", __FILE__, "trellibMorvaneInit()", __LINE__, apiErrorCode(),
                   text != nullptr ? text : "");
    trelTracePrintf("\nMORVANE - INIT: %d %s\n", apiErrorCode(), text != nullptr ? text : "");
    return TREL_ERR_RUNTIME_START;
}

// The series directory: BasePath with one '\' and the series name, made
// absolute against the working directory (the coding library places a relative
// search path below the program's directory, not the working directory).
std::string SeriesDirectory(const char* br) {
    std::string dir = trelGetBasePath();
    if (dir.empty() || (dir.back() != '\\' && dir.back() != '/')) dir += '\\';
    std::string absolute;
    trelMakeAbsolutePath(dir + br, &absolute);
    return absolute;
}

// The runtime's current ECU path into the stored one ("?" when unreadable).
void ReportRuntimeEcuPath() {
    char value[256] = "";
    g_rt.ecuPath = apiGetConfig("EcuPath", value) ? value : "?";
    Info(zanbFormat("\n\tMorvane ECU Path = %s", g_rt.ecuPath.c_str()));
}

void ReportPathVariables() {
    Info(zanbFormat("\n\tCod Read Path = %s", EnvOrUnknown("COD_READ_PATH").c_str()));
    Info(zanbFormat("\n\tCod Write Path = %s", EnvOrUnknown("COD_WRITE_PATH").c_str()));
}

// Sets the runtime's ECU path to the series' ecu directory (host path, found
// without regard to case).
int SwitchEcuPath(const std::string& seriesDir) {
    std::string host;
    if (platform::PathResolve(seriesDir + "\\ecu", &host) != platform::kPathOk) return TREL_ERR_ECU_PATH;
    g_rt.ecuPath = host;
    Info(zanbFormat("\n\tMorvane ECU Path = %s", host.c_str()));
    PutEnv("TRELLIB_MORVANE_ECU_PATH", host);
    return apiSetConfig("EcuPath", host.c_str()) ? 0 : TREL_ERR_ECU_PATH;
}

void SwitchPathVariables(const std::string& seriesDir) {
    std::string read = "COD_READ_PATH=" + trelGetCodReadPath() + ";" + seriesDir + "\\daten\\";
    std::string write = "COD_WRITE_PATH=" + trelGetCodWritePath();
    PutEnv("COD_READ_PATH", read.substr(std::strlen("COD_READ_PATH=")));
    PutEnv("COD_WRITE_PATH", trelGetCodWritePath());
    Info(zanbFormat("\n\t%s", read.c_str()));
    Info(zanbFormat("\n\t%s", write.c_str()));
}

}  // namespace

int trelRuntimeStart(const char* pszInterfaceName, uint32_t ulProcessID) {
    CDHapiSetExternalInit(1);
    g_rt.interfaceName.clear();
    g_rt.processID = 0;
    if (pszInterfaceName != nullptr && *pszInterfaceName != '\0') {
        if (!IsCleanInterfaceName(pszInterfaceName)) return TREL_ERR_RUNTIME_START;
        if (apiEnableServer(0) != 0) return TREL_ERR_NO_RUNTIME_LIBRARY;
        g_rt.interfaceName = pszInterfaceName;
        PutEnv("TRELLIB_MORVANE_INTERFACE_NAME", g_rt.interfaceName);
    }
    int rc = StartWithRetry();
    if (rc == 0 && !g_rt.interfaceName.empty()) g_rt.processID = ulProcessID;
    return rc;
}

static int ApiReInitBody() {
    int rc = StartWithRetry();
    if (rc != 0) return rc;
    if (trelGetSearchPathEnabled() && !trelGetEcuPathExclude() &&
        !apiSetConfig("EcuPath", g_rt.ecuPath.c_str()))
        return TREL_ERR_ECU_PATH;
    return 0;
}

int trelApiReInit() {
    zanbResetErrorInfo();
    return LeaveFunction("trellibMorvaneInit()", ApiReInitBody());
}

int trelApiEnd() {
    zanbResetErrorInfo();
    apiEnd();
    return LeaveFunction("trellibMorvaneEnd()", 0);
}

void trelRuntimeReset() {
    g_rt = RuntimeState{};
}

int trelClaimInstallation() {
    if (g_installation.fd >= 0) return 0;
    const platform::FileLockResult claim = platform::FileLockTry(kInstallationLock, &g_installation);
    if (claim == platform::FileLockResult::kHeld) return 0;
    const char* why = claim == platform::FileLockResult::kBusy
                          ? "the installation is in use by another process (trellib.lock)"
                          : "the installation's lock file trellib.lock cannot be made or locked";
    zanbTraceError("MORVANE - INIT", __FILE__, "trellibMorvaneInit()", __LINE__, TREL_ERR_RUNTIME_START, why);
    trelTracePrintf("\nMORVANE - INIT: %s\n", why);
    return TREL_ERR_RUNTIME_START;
}

void trelReleaseInstallation() {
    platform::FileLockRelease(&g_installation);
}

static int SetSearchPathBody(const char* pszBr) {
    if (!trelGetSearchPathEnabled()) {
        Info(zanbFormat("\n\tCoapi Search Path = %s", coapiGetSearchPath().c_str()));
        ReportRuntimeEcuPath();
        ReportPathVariables();
        return 0;
    }
    Info(zanbFormat("\n\tBase Path = %s", trelGetBasePath().c_str()));
    std::string seriesDir = SeriesDirectory(pszBr);
    Info(zanbFormat("\n\tCoapi Search Path = %s", seriesDir.c_str()));
    if (coapiSetSearchPath(seriesDir.c_str(), 1, 0) != 0) return TREL_ERR_CODING;
    if (!trelGetEcuPathExclude()) {
        int rc = SwitchEcuPath(seriesDir);
        if (rc != 0) return rc;
    } else {
        ReportRuntimeEcuPath();
    }
    if (!trelGetCodPathsExclude())
        SwitchPathVariables(seriesDir);
    else
        ReportPathVariables();
    return 0;
}

// Only the state report when the search path is switched off: no leave line.
// The report's lines each begin with a line end; its last line (the write
// path, or the search path a failure stopped at) gets its own in the call
// trace, so that what the call writes next starts a line of its own.
int trellibSetSearchPath(const char* pszBr) {
    zanbResetErrorInfo();
    int rc = SetSearchPathBody(pszBr);
    trelTracePrintf("\n");
    return trelGetSearchPathEnabled() ? LeaveFunction(kSetSearchPath, rc) : rc;
}

static int CoapiInitBody() {
    int rc = g_rt.processID == 0 ? coapiInit(1, "..\\cfgdat")
                                 : coapiInitMultipleProcess(1, "..\\cfgdat", int(g_rt.processID));
    if (rc != 0) return TREL_ERR_CODING;
    g_rt.coapiStarted = true;
    return 0;
}

// Nothing to do, and no leave line, while the coding API is started.
int trellibCoapiInit() {
    if (g_rt.coapiStarted) return 0;
    zanbResetErrorInfo();
    return LeaveFunction("trellibCoapiInit()", CoapiInitBody());
}

static int CoapiEndBody() {
    if (!g_rt.coapiStarted) return 0;
    if (coapiEnd() != 0) return TREL_ERR_CODING;
    g_rt.coapiStarted = false;
    return 0;
}

int trellibCoapiEnd() {
    zanbResetErrorInfo();
    return LeaveFunction("trellibCoapiEnd()", CoapiEndBody());
}

int trelSetTracePaths() {
    std::string dir = trelGetTracePath();
    if (dir.empty()) return 0;
    if (dir.back() != '\\') dir += '\\';
    setRadioTracePath(dir.c_str());
    setVideoTracePath(dir.c_str());
    setShdPatchTracePath(dir.c_str());
    setGm3PatchTracePath(dir.c_str());
    setAirbagTracePath(dir.c_str());
    setConvTracePath(dir.c_str());
    PutEnv("TRELLIB_TRACE_PATH", dir);
    return 0;
}

uint32_t trelGetProcessID() {
    return g_rt.processID;
}
const std::string& trelGetInterfaceName() {
    return g_rt.interfaceName;
}
const std::string& trelGetEcuPath() {
    return g_rt.ecuPath;
}

// The flashing service measures' search path.
namespace {

std::string g_savedSearchPath;  // the coding search path before the switch

// Switches the coding search path and reports the new one with the words of
// the step ("set before", "restored after"); then starts the coding API.
int SwitchServiceSearchPath(const char* function, const std::string& path, const char* step) {
    if (coapiSetSearchPath(path.c_str(), 1, 0) != 0) return TREL_ERR_CODING;
    trelTraceInfo(function, zanbFormat("\n\tKF-Data Path (%s Video/Radio flash)= %s", step,
                                       getGeneralDataPath().c_str()));
    trelTraceInfo(function, zanbFormat("\n\tCoapi Search Path (%s Video/Radio flash)= %s", step,
                                       coapiGetSearchPath().c_str()));
    trelTracePrintf("\n");  // the last line's end in the call trace
    return trellibCoapiInit();
}

}  // namespace

int trellibSetSearchPathForServiceMeasures() {
    static const char kFunction[] = "trellibSetSearchPathForServiceMeasures()";
    const std::string& path = trelGetServiceMeasuresSearchPath();
    if (path.empty()) {
        trelTraceInfo(kFunction, zanbFormat("\n\tKF-Data Path (for Video/Radio flash)= %s",
                                            getGeneralDataPath().c_str()));
        trelTracePrintf("\n");
        return 0;
    }
    zanbResetErrorInfo();
    g_savedSearchPath = coapiGetSearchPath();
    return LeaveFunction(kFunction, SwitchServiceSearchPath(kFunction, path, "set before"));
}

int trellibRestoreSearchPath() {
    static const char kFunction[] = "trellibRestoreSearchPath()";
    if (trelGetServiceMeasuresSearchPath().empty()) return 0;
    zanbResetErrorInfo();
    return LeaveFunction(kFunction, SwitchServiceSearchPath(kFunction, g_savedSearchPath, "restored after"));
}

bool trelGetCoapiStarted() {
    return g_rt.coapiStarted;
}
