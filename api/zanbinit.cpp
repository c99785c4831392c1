// The exported API's start state, the coding library's restart, the version
// query and the forwarders into the coding library.
#include "api/zanbinit.h"

#include <cstring>

#include "api/zanbframe.h"
#include "api/zanbtrace.h"
#include "coding/base/cem.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi4.h"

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

extern "C" {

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
    if (VerZanb) std::strcpy(VerZanb, kZanbBuildStamp);
    if (VerZanbMajor) *VerZanbMajor = kZanbVersionMajor;
    if (VerZanbMinor) *VerZanbMinor = kZanbVersionMinor;
    if (VerZanbSub) *VerZanbSub = kZanbVersionSub;
    if (VerCoAPI) std::strcpy(VerCoAPI, coapiGetVersion());
    return frame.Leave(__LINE__);
}

int32_t zanbGetConnectionState(void) {
    zanbTraceLeave(__FILE__, "zanbGetConnectionState()", __LINE__, 0);
    return 0;
}

int32_t zanbGetConnectionStateEx(void) {
    zanbTraceLeave(__FILE__, "zanbGetConnectionStateEx()", __LINE__, 0);
    return 0;
}

int32_t zanbSetSimData(const char* key, const char* value) {
    ZanbFrame frame("zanbSetSimData()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("ss", {{"key", key}, {"value", value}}), kZanbExported);
    return frame.Leave(__LINE__, ZANB_ERR_NOT_SUPPORTED);
}

}  // extern "C"
