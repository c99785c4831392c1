// WDDX error answers and the WDDX trace file.
#include "api/wddxerror.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/path.h"

namespace {

std::mutex g_trace_lock;
std::string g_trace_name;  // empty: no trace
bool g_trace_on = true;
// Copies of "a name is set" and "lines are written", kept under the lock with
// every change, so the checks made on every step of every command take no lock.
std::atomic<bool> g_name_set{false};
std::atomic<bool> g_active{false};

// Call with g_trace_lock held after changing the name or the switch.
void Publish() {
    g_name_set.store(!g_trace_name.empty(), std::memory_order_release);
    g_active.store(g_trace_on && !g_trace_name.empty(), std::memory_order_release);
}

}  // namespace

WddxValue* signalError(WddxValue* result, int code) {
    static const char kFunction[] = "signalError()";
    WDDX_TRACE(kFunction, "enter");
    if (!result) return nullptr;
    // Only a struct can take the members; anything else is handed back untouched
    // rather than leaving the two new values without an owner.
    if (WddxGetType(result) != WDDX_TYPE_STRUCT) return result;
    WDDX_TRACE(kFunction, "parameter checked");
    const char* text = wddxErrorText(code);
    WddxSetStructVar(result, "Return", WddxNewInt(code));
    WddxSetStructVar(result, "ErrorText", WddxNewString(text));
    WDDX_TRACE(kFunction, "Error(%d) - '%s' occured", code, text);
    return result;
}

bool setWddxTraceFilename(const char* name) {
    std::lock_guard<std::mutex> hold(g_trace_lock);
    g_trace_name = name ? name : "";
    Publish();
    return !g_trace_name.empty();
}

std::string getWddxTraceFilename() {
    std::lock_guard<std::mutex> hold(g_trace_lock);
    return g_trace_name;
}

bool wddxTraceActive() {
    return g_active.load(std::memory_order_acquire);
}

bool wddxTraceNameSet() {
    return g_name_set.load(std::memory_order_acquire);
}

bool writeWddxTrace(const char* function, const char* message, const char* source, unsigned long line) {
    std::lock_guard<std::mutex> hold(g_trace_lock);
    if (!g_trace_on || g_trace_name.empty()) return false;
    if (!function || !message || !source) return false;
    FILE* f = platform::PathFopen(g_trace_name, "a+");
    if (!f) return false;
    std::string base, ext;
    splitPath(source, nullptr, &base, &ext);
    std::fprintf(f, "\n%s : %s, %s%s, Line=%lu ", zanbLocalTime("%X").c_str(), function, base.c_str(),
                 ext.c_str(), line);
    std::fputs(message, f);
    std::fclose(f);
    return true;
}

void wddxTraceOn() {
    std::lock_guard<std::mutex> hold(g_trace_lock);
    g_trace_on = true;
    Publish();
}

void wddxTraceOff() {
    std::lock_guard<std::mutex> hold(g_trace_lock);
    g_trace_on = false;
    Publish();
}
