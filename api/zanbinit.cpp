// The exported API's start and end, its start state, the coding library's
// restart, the version query, the hardware-number look-up and the forwarders
// into the coding library.
#include "api/zanbinit.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "api/zanbcheck.h"
#include "api/zanbconfig.h"
#include "api/zanberror.h"
#include "api/zanbframe.h"
#include "api/zanbmorvane.h"
#include "api/zanbtrace.h"
#include "api/zanbutil.h"
#include "coding/base/cem.h"
#include "coding/base/coding_settings.h"
#include "coding/base/recio.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi4.h"
#include "coding/coapi/coapiiup.h"
#include "coding/dataset/coapikf.h"
#include "coding/dataset/kfcomp.h"
#include "common/mt.h"

namespace {

int g_process_id = -1;
int g_flash_mode = 0;
std::string g_interface_name;
std::string g_device_unit;
std::string g_device_application;
std::string g_configuration;

// Stores text (NULL: empty) unless it has max_length + 1 or more characters.
int StoreLimited(std::string* stored, const char* text, size_t max_length, int too_long_code) {
    if (text && std::strlen(text) > max_length) return too_long_code;
    *stored = text ? text : "";
    return 0;
}

}  // namespace

int CW_GetCoapiProcessId() {
    return g_process_id;
}
int CW_GetFlashMode() {
    return g_flash_mode;
}
void zanbSetCoapiProcessId(int process_id) {
    g_process_id = process_id;
}
void zanbSetFlashMode(int flash_mode) {
    g_flash_mode = flash_mode;
}

int zanbSetInterfaceName(const char* text) {
    return StoreLimited(&g_interface_name, text, 255, ZANB_ERR_INTERFACE_NAME);
}
int zanbSetDeviceUnit(const char* text) {
    return StoreLimited(&g_device_unit, text, 1, ZANB_ERR_DEVICE_UNIT);
}
int zanbSetDeviceApplication(const char* text) {
    return StoreLimited(&g_device_application, text, 63, ZANB_ERR_DEVICE_APP);
}
int zanbSetStartConfiguration(const char* text) {
    return StoreLimited(&g_configuration, text, 255, ZANB_ERR_CONFIG_NAME);
}
const std::string& zanbInterfaceName() {
    return g_interface_name;
}
const std::string& zanbDeviceUnit() {
    return g_device_unit;
}
const std::string& zanbDeviceApplication() {
    return g_device_application;
}
const std::string& zanbStartConfiguration() {
    return g_configuration;
}

void zanbClearStartParameters() {
    g_interface_name.clear();
    g_device_unit.clear();
    g_device_application.clear();
}

int zanbRestartCoapi(ZanbFrame& frame, unsigned long line) {
    const char* source = __FILE__;
    auto note = [&](const std::string& text) {
        zanbTrace(ZANB_TRACE_INFO, "COAPI", text.c_str(), source, "zanbRestartCoapi()", line);
    };
    note("\n\tCalling CoAPI function 'coapiClearCILesenErfolgt()'");
    coapiClearCILesenErfolgt();
    const int process_id = CW_GetCoapiProcessId();
    if (process_id >= 1 && process_id <= 99) {
        std::string error_file = CW_CEMGetErrorFileName().substr(0, 255);
        note(
            zanbFormat("\n\tCalling CoAPI function 'coapiInitMultipleProcess(FALSE, NULL, %i)'", process_id));
        int rc = coapiInitMultipleProcess(0, nullptr, process_id);
        if (rc != 0)
            return frame.CoapiResult(line, "coapiInitMultipleProcess", "coapiInitMultipleProcess()", rc);
        note(zanbFormat("\n\tRestoring CoAPI error log filename to '%s'", error_file.c_str()));
        // The library hands out the full path but takes a name below its log
        // directory: give back the name, which puts the log where it was.
        const size_t slash = error_file.find_last_of("/\\");
        CW_CEMSetErrorFileName(error_file.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
        return 0;
    }
    if (process_id == -1) {
        note("\n\tCalling CoAPI function 'coapiInit(FALSE, NULL)'");
        int rc = coapiInit(0, nullptr);
        if (rc != 0) return frame.CoapiResult(line, "coapiInit", "coapiInit()", rc);
        return 0;
    }
    frame.InternalFailure(line, "CW_GetCoapiProcessId()", ZANB_ERR_PROCESS_ID);
    zanbTraceError("ZANB", source, "zanbRestartCoapi()", line, ZANB_ERR_PROCESS_ID,
                   "While checking global CoapiProcessId'.");
    return ZANB_ERR_PROCESS_ID;
}

void CW_CEMDeleteErrorFile() {
    CEMDeleteErrorFile();
}
void CW_CEMSetErrorFileName(const char* name) {
    CEMSetErrorFileName(name);
}
std::string CW_CEMGetErrorFileName() {
    return CEMGetErrorFileName();
}
int CW_PutSgIdInfo(const char* sg, const char* codier_index) {
    return coapiPutSgIdInfo(sg, codier_index);
}
int CW_coapiScanAllSg(const char* sg, int* count) {
    return coapiScanAllSg(sg, count);
}
void CW_recSetCodPathMode(int mode) {
    recSetCodPathMode(mode);
}
int CW_datSetDirectFileMode(int mode) {
    return datSetDirectFileMode(mode);
}
int CW_DsFileToBin(const char* text_file, const char* binary_file) {
    return DsFileToBin(text_file, binary_file);
}
int CW_getConfFile(std::string* path) {
    return getConfFile(path);
}

namespace {

ZanbEndStep g_end_steps[kZanbEndSteps] = {
    {.function = "coapiKfEnd", .call = "coapiKfEnd()", .run = coapiKfEnd},
    {.function = "coapiEnd", .call = "coapiEnd()", .run = coapiEnd},
    {.function = "coapiIndividEnd", .call = "coapiIndividEnd()", .run = coapiIndividEnd},
};

constexpr unsigned short kMaxCfgPath = 200;  // the copy's buffer, terminator included
constexpr char kDefaultCfgPath[] = "..\\cfgdat";

// One start parameter of the runtime: its setter, the argument and the
// refusal's text.
struct StartParameter {
    int (*store)(const char*);
    const char* value;
    const char* too_long;
};

// zanbInit's arguments taken: the configuration path copied (the default for
// NULL or empty), the process id and the runtime's start parameters stored.
// 0, or the refusal's code (the frame is then left).
int TakeStartArguments(ZanbFrame& frame, const char* CfgPath, int16_t iCoapiProcessId,
                       const StartParameter (&parameters)[4], char (&cfg_copy)[kMaxCfgPath]) {
    if (validateString(CfgPath, kMaxCfgPath, kDefaultCfgPath, cfg_copy) != 0) {
        frame.InternalFailure(__LINE__,
                              "validateString( CfgPath, MAXLEN_CFGPATH, DEF_CFG_PATH, CfgPathCopy )",
                              ZANB_ERR_CONFIG_PATH);
        return frame.Leave(__LINE__);
    }
    zanbSetCoapiProcessId(iCoapiProcessId);
    for (const StartParameter& p : parameters) {
        if (int rc = p.store(p.value)) return frame.Refuse(__LINE__, p.too_long, rc);
    }
    return 0;
}

// The coding library started for one process (-1) or as one of
// several (1 to 99). 0, the library's code, or 11030 for another process id.
int StartCodingLibrary(ZanbFrame& frame, int process_id, const char* cfg) {
    if (process_id >= 1 && process_id <= 99) {
        frame.CoapiCall(
            __LINE__, "coapiInitMultipleProcess",
            zanbTraceFormatArgs("bsi",
                                {{"FirstInit", 1}, {"CfgPathCopy", cfg}, {"iCoapiProcessId", process_id}}));
        return frame.CoapiResult(__LINE__, "coapiInitMultipleProcess",
                                 "coapiInitMultipleProcess( FirstInit, CfgPathCopy, iCoapiProcessId )",
                                 coapiInitMultipleProcess(1, cfg, process_id));
    }
    if (process_id == -1) {
        frame.CoapiCall(__LINE__, "coapiInit",
                        zanbTraceFormatArgs("bs", {{"FirstInit", 1}, {"CfgPathCopy", cfg}}));
        return frame.CoapiResult(__LINE__, "coapiInit", "coapiInit( FirstInit, CfgPathCopy )",
                                 coapiInit(1, cfg));
    }
    return frame.Fail(__LINE__, "ZANB", ZANB_ERR_PROCESS_ID, "While checking 'iCoapiProcessId'.");
}

// The coding library's application name set and its individual coding started.
int StartCodingParts(ZanbFrame& frame) {
    frame.CoapiCall(__LINE__, "coapiSetApplicationName", zanbTraceFormatArgs("s", {{"szAppName", "Brasko"}}));
    if (int rc =
            frame.CoapiResult(__LINE__, "coapiSetApplicationName", "coapiSetApplicationName( \"Brasko\" )",
                              coapiSetApplicationName("Brasko")))
        return rc;
    frame.CoapiCall(__LINE__, "coapiIndividInit", "");
    return frame.CoapiResult(__LINE__, "coapiIndividInit", "coapiIndividInit()", coapiIndividInit());
}

// A cooperating process's error log takes the caller's name and starts empty
// (its file is deleted). The log stays in its directory: a name with a
// directory part or ".." would have the library delete a file elsewhere, so
// it is refused (traced; the log keeps its name, nothing is deleted).
void TakeErrorFileName(const char* name) {
    const std::string text = name;
    if (text.find_first_of("/\\:") != std::string::npos || text == "." || text == "..") {
        zanbTraceError("VALIDATE", __FILE__, "zanbInit()", __LINE__, ZANB_ERR_ARGUMENT,
                       "'szCoapiErrorFileName' is no plain file name: the error log keeps its name.");
        return;
    }
    CW_CEMSetErrorFileName(name);
    CW_CEMDeleteErrorFile();
}

// The setting UseFlashLib (default on); a value that is no flag is traced and
// the default applies.
bool UseFlashLib() {
    int use = 1;
    if (int rc = zanbGetBoolConfiguration(zanbZanSettings(), "UseFlashLib", &use, 1)) {
        zanbTraceError(
            "ZANB", __FILE__, "zanbInit()", __LINE__, rc,
            "During internal call to 'zanbGetBoolConfiguration( zanbZanSettings(), \"UseFlashLib\", "
            "&initFlash, ZANBTRUE )'.");
        use = 1;
    }
    return use != 0;
}

// The data-set library started for the process id (the error log renamed and
// deleted for a cooperating process), the runtime's configuration
// read back, the data path mode of the flash mode set. 0, the data-set
// library's code (nothing after it done), or the read-back's code (the steps
// after it done).
int StartDataSetLibrary(ZanbFrame& frame, int flash_mode, int process_id, const char* error_file) {
    const int16_t data_mode = flash_mode == 1 ? 1 : 2;
    if (process_id == -1) {
        frame.CoapiCall(__LINE__, "coapiKfInit", zanbTraceFormatArgs("i", {{"Datamode", data_mode}}));
        if (int rc =
                frame.CoapiResult(__LINE__, "coapiKfInit", "coapiKfInit( Datamode )", coapiKfInit(data_mode)))
            return rc;
    } else {
        frame.CoapiCall(
            __LINE__, "coapiKfInitMultiProcessExt",
            zanbTraceFormatArgs(
                "iib", {{"Datamode", data_mode}, {"iCoapiProcessId", process_id}, {"bDoApiInit", 0}}));
        const int rc = coapiKfInitMultiProcess(data_mode, int16_t(process_id), 0);
        if (frame.CoapiResult(__LINE__, "coapiKfInitMultiProcessExt",
                              "coapiKfInitMultiProcessExt( Datamode, iCoapiProcessId, bDoApiInit )", rc))
            return rc;
        if (error_file && *error_file) TakeErrorFileName(error_file);
    }
    if (int rc = zanbGetMorvaneConfig(ZANB_MORVANE_GETCONFIG_RESCAN, nullptr))
        frame.InternalFailure(__LINE__, "zanbGetMorvaneConfig( ZANB_MORVANE_GETCONFIG_RESCAN, NULL )", rc);
    if (flash_mode == 1) CW_recSetCodPathMode(0);
    if (flash_mode == 2) CW_datSetDirectFileMode(0);
    return 0;
}

// zanbEnd's release of the API's state: the last-error record and both settings lists
// freed, the start texts emptied, the trace ended. The runtime settings'
// release decides the result.
int FreeApiState(ZanbFrame& frame) {
    if (int rc = zanbResetErrorInfo())
        frame.InternalFailure(__LINE__, "zanbFreeErrorInfo( &g_ErrorInfo )", rc);
    if (int rc = zanbFreeConfiguration(zanbZanSettings()))
        frame.InternalFailure(__LINE__, "zanbFreeConfiguration( zanbZanSettings() )", rc);
    const int rc = zanbFreeConfiguration(zanbMorvaneSettings());
    if (rc != 0) frame.InternalFailure(__LINE__, "zanbFreeConfiguration( zanbMorvaneSettings() )", rc);
    zanbClearStartParameters();
    zanbEndTrace();
    return rc;
}

}  // namespace

ZanbEndStep* zanbEndSteps() {
    return g_end_steps;
}

extern "C" {

int32_t zanbInit(const char* CfgPath, int32_t FlashMode, int32_t TraceLevel, const char* TraceFilename,
                 const char* szCoapiErrorFileName, int16_t iCoapiProcessId, const char* szInterfaceName,
                 const char* szSearchPath, const char* szDeviceUnit, const char* szDeviceApplication,
                 const char* szConfiguration) {
    // The lock is held from the record's reset on; the frame starts after the
    // settings and the trace, so that its entry line reaches the new trace.
    std::lock_guard<std::recursive_mutex> hold(MtLibraryLock());
    zanbResetErrorInfo();
    const int settings = zanbReloadZanSettings();
    if (zanbInitTrace(TraceFilename, TraceLevel) != 0) {
        std::fputs("\n\nUnable to initialize tracing mechanism !", stderr);
        std::fflush(stderr);
    }
    ZanbFrame frame("zanbInit()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("siississsss", {{"CfgPath", CfgPath},
                                                        {"FlashMode", FlashMode},
                                                        {"TraceLevel", TraceLevel},
                                                        {"TraceFilename", TraceFilename},
                                                        {"szCoapiErrorFileName", szCoapiErrorFileName},
                                                        {"iCoapiProcessId", iCoapiProcessId},
                                                        {"szInterfaceName", szInterfaceName},
                                                        {"szSearchPath", szSearchPath},
                                                        {"szDeviceUnit", szDeviceUnit},
                                                        {"szDeviceApplication", szDeviceApplication},
                                                        {"szConfiguration", szConfiguration}}),
                    kZanbFrameRecord | kZanbFrameEntry);
    // Settings that are there but could not be read end the start before it
    // changes anything: the library never runs on defaults in their place.
    if (settings != 0) {
        frame.InternalFailure(__LINE__, "zanbReadConfiguration( zanbZanSettings(), NULL )", settings);
        return frame.Leave(__LINE__);
    }
    const StartParameter parameters[4] = {
        {.store = zanbSetInterfaceName,
         .value = szInterfaceName,
         .too_long = "'szInterfaceName' is too long (255 allowed only)."},
        {.store = zanbSetDeviceUnit,
         .value = szDeviceUnit,
         .too_long = "'szDeviceUnit' is too long (1 allowed only)."},
        {.store = zanbSetDeviceApplication,
         .value = szDeviceApplication,
         .too_long = "'szDeviceApplication' is too long (63 allowed only)."},
        {.store = zanbSetStartConfiguration,
         .value = szConfiguration,
         .too_long = "'szConfiguration' is too long (255 allowed only)."},
    };
    char cfg_copy[kMaxCfgPath] = "";
    if (int rc = TakeStartArguments(frame, CfgPath, iCoapiProcessId, parameters, cfg_copy)) return rc;
    const int process_id = CW_GetCoapiProcessId();
    zanbTrace(ZANB_TRACE_NOTICE, "ZANB/MKP",
              zanbFormat(" initializing with CoAPI process ID = <%d> and remote interface = <%s>", process_id,
                         szInterfaceName ? szInterfaceName : "NULL")
                  .c_str(),
              __FILE__, "zanbInit()", __LINE__);
    zanbInitConfiguration(zanbMorvaneSettings());
    if (szSearchPath && *szSearchPath) zanbSetSearchPath(szSearchPath, FlashMode, 0);
    if (StartCodingLibrary(frame, process_id, cfg_copy) || StartCodingParts(frame))
        return frame.Leave(__LINE__);
    if (UseFlashLib() && StartDataSetLibrary(frame, FlashMode, process_id, szCoapiErrorFileName))
        return frame.Leave(__LINE__);
    zanbSetFlashMode(FlashMode);
    return frame.Leave(__LINE__);
}

int32_t zanbEnd(void) {
    ZanbFrame frame("zanbEnd()", __FILE__, __LINE__, "", 0);  // the lock; no entry or leave line
    zanbResetErrorInfo();
    zanbTrace(ZANB_TRACE_INFO, "ZANB", "\n\tEnterring ZAN-B function without parameters.", __FILE__,
              "zanbEnd()", __LINE__);
    int rc = 0;
    for (const ZanbEndStep& step : g_end_steps) {
        frame.CoapiCall(__LINE__, step.function, "");
        rc = frame.CoapiResult(__LINE__, step.function, step.call, step.run());
        if (rc != 0) break;
    }
    if (rc == 0) rc = FreeApiState(frame);
    coapiCEMResetErrorList();
    return rc;
}

int32_t zanbValidateHwSNr(const char* HwSNr) {
    ZanbFrame frame("zanbValidateHwSNr()", __FILE__, __LINE__, zanbTraceFormatArgs("s", {{"HwSNr", HwSNr}}),
                    kZanbExported);
    if (int rc = frame.RequireTexts(__LINE__, {{"HwSNr", HwSNr}})) return rc;
    if (zanbCheckHwSNr(HwSNr) != 0) return frame.Refuse(__LINE__, "'HwSNr' is not valid.");
    zanbTrace(ZANB_TRACE_INFO, "COAPI", "\n\tCalling CoAPI function 'coapiKfDeleteAllCabdPar()'.", __FILE__,
              "zanbValidateHwSNr()", __LINE__);
    coapiCEMResetErrorList();
    if (frame.CoapiResult(__LINE__, "coapiKfDeleteAllCabdPar", "coapiKfDeleteAllCabdPar()",
                          coapiKfDeleteAllCabdPar()))
        return frame.Leave(__LINE__);
    if (int rc = zanbInitializeMorvane()) {
        frame.InternalFailure(__LINE__, "zanbInitializeMorvane()", rc);
        return frame.Leave(__LINE__);
    }
    frame.RuntimeStarted();
    std::string number = HwSNr, atnr, epnr, member;
    int16_t count = 0;
    frame.CoapiCall(__LINE__, "coapiKfReadHwNrTabD2",
                    zanbTraceFormatArgs("su", {{"HwSNr", HwSNr}, {"WhichHwSNr", 1}}));
    const int rc = coapiKfReadHwNrTabD2(&number, 1, &atnr, &epnr, &member, &count);
    if (frame.CoapiResult(__LINE__, "coapiKfReadHwNrTabD2",
                          "coapiKfReadHwNrTabD2( HwSNr, WhichHwSNr, AtNr, EpNr, SgMember, &NumberOfHwSNr )",
                          rc))
        return frame.Leave(__LINE__);
    // What the table says of the number goes to the trace only.
    zanbTrace(ZANB_TRACE_INFO, "COAPI",
              zanbTraceFormatArgs("sssi", {{"AtNr", atnr.c_str()},
                                           {"EpNr", epnr.c_str()},
                                           {"SgMember", member.c_str()},
                                           {"NumberOfHwSNr", count}})
                  .c_str(),
              __FILE__, "zanbValidateHwSNr()", __LINE__);
    return frame.Leave(__LINE__);
}

int32_t zanbGetVersion(char* VerZanb, int32_t* VerZanbMajor, int32_t* VerZanbMinor, int32_t* VerZanbSub,
                       char* VerCoAPI) {
    ZanbFrame frame("zanbGetVersion()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("ppppp", {{"VerZanb", VerZanb},
                                                  {"VerZanbMajor", static_cast<const void*>(VerZanbMajor)},
                                                  {"VerZanbMinor", static_cast<const void*>(VerZanbMinor)},
                                                  {"VerZanbSub", static_cast<const void*>(VerZanbSub)},
                                                  {"VerCoAPI", VerCoAPI}}),
                    kZanbTraced);
    if (!VerZanb && !VerZanbMajor && !VerZanbMinor && !VerZanbSub && !VerCoAPI)
        return frame.RefuseQuietly(__LINE__, "All parameters are <NULL>");
    // Each text within the size the header states for its buffer.
    if (VerZanb) zanbCopyText(VerZanb, ZANB_VERSION_LEN, kZanbBuildStamp);
    if (VerZanbMajor) *VerZanbMajor = kZanbVersionMajor;
    if (VerZanbMinor) *VerZanbMinor = kZanbVersionMinor;
    if (VerZanbSub) *VerZanbSub = kZanbVersionSub;
    if (VerCoAPI) zanbCopyText(VerCoAPI, ZANB_COAPI_VERSION_LEN, coapiGetVersion());
    return frame.Leave(__LINE__);
}

// No work, only the leave line, written under the library lock like every
// export's.
int32_t zanbGetConnectionState(void) {
    ZanbFrame frame("zanbGetConnectionState()", __FILE__, __LINE__, "", 0);
    return frame.Leave(__LINE__);
}

int32_t zanbGetConnectionStateEx(void) {
    ZanbFrame frame("zanbGetConnectionStateEx()", __FILE__, __LINE__, "", 0);
    return frame.Leave(__LINE__);
}

int32_t zanbSetSimData(const char* key, const char* value) {
    ZanbFrame frame("zanbSetSimData()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("ss", {{"key", key}, {"value", value}}), kZanbExported);
    return frame.Leave(__LINE__, ZANB_ERR_NOT_SUPPORTED);
}

}  // extern "C"
