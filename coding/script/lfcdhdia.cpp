// The library side of the scripts' diagnostic functions.
#include "coding/script/lfcdhdia.h"

namespace {

constexpr size_t kTraceMax = 31;

int g_external_init = 0;
int g_last_error = 0;
std::string g_api_trace;
std::string g_ifh_trace;
CDHapiDefaults g_defaults;

void SetTrace(std::string* slot, const char* level) {
    *slot = level ? std::string(level).substr(0, kTraceMax) : std::string();
}

}  // namespace

void CDHapiSetExternalInit(int flag) {
    g_external_init = flag;
}
int CDHapiGetExternalInit() {
    return g_external_init;
}

void CDHapiResetLastError() {
    g_last_error = 0;
}
int CDHapiGetLastError() {
    return g_last_error;
}
void CDHapiSetLastError(int error) {
    g_last_error = error;
}

void CDHapiSetApiTrace(const char* level) {
    SetTrace(&g_api_trace, level);
}
void CDHapiSetIfhTrace(const char* level) {
    SetTrace(&g_ifh_trace, level);
}
const std::string& CDHapiGetApiTrace() {
    return g_api_trace;
}
const std::string& CDHapiGetIfhTrace() {
    return g_ifh_trace;
}

void CDHapiResetDefaults() {
    g_defaults = CDHapiDefaults{};
}
const CDHapiDefaults& CDHapiGetDefaults() {
    return g_defaults;
}
