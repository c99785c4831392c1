// Binding to the diagnostic runtime: wrappers with cached state and error
// callback, and the coding library's forwarders (see coapieba.h).
#include "coding/base/coapieba.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "coding/base/cem.h"
#include "coding/base/clsutils.h"
#include "coding/base/coapi_errors.h"
#include "platform/clock.h"
#include "platform/envtable.h"
#include "runtime/api.h"

namespace {

// Connects the process to the diagnostic runtime through one shared binding, g_api, that holds the
// connection handle, the callbacks and the last known job state. A call normally enters through a
// coapiMorvaneApi forwarder, passes to the api wrapper of the same purpose and from there to the
// runtime's __api function; on the way back Check may run the error callback. A start must come
// first, and callbacks are registered after it, because starting clears them. A job is then
// started, waited for by polling its state, and its results are read. Only the initialisation
// forwarders record errors with the error manager.
const char kModule[] = "COAPIEBA.CPP";
const char kDefaultLibrary[] = "libapi32.so";

// apiBinding: the process's single connection to the runtime.
struct ApiBinding {
    unsigned int handle = 0;
    char error_text[API_CONFIG_MAX] = {};
    // Holds the dlopen handle for apiCheckVersion alone; the connection and job calls do not go
    // through it.
    void* library = nullptr;
    std::string library_name = kDefaultLibrary;
    ApiPollCallback poll = nullptr;
    ApiErrorCallback on_error = nullptr;
    // Stays 1 from the first callback until the next job or start clears it, so several failing
    // getters after one job cause one callback.
    int callback_called = 0;
    // Can differ from the runtime's own answer: a job start sets it to busy and apiBreak to break
    // without asking the runtime.
    int cached_state = API_READY;
    int init_failed_by_config = 0;
};

ApiBinding g_api;

// The common check after a call: a failed call whose runtime reports an error
// runs the error callback, at most once per job.
int Check(int result) {
    // A non-zero result skips the error lookup. Wrappers whose result is no success flag therefore
    // pass 0, which forces the lookup whatever the runtime returned.
    if (result != 0) return result;
    if (__apiErrorCode(g_api.handle) != 0 && !g_api.callback_called && g_api.on_error) {
        g_api.on_error();
        g_api.callback_called = 1;
    }
    return result;
}

// Runs after each kind of job start. With a poll callback registered, the state is asked at once,
// so the callback can break the job before the caller's first own poll. The final Check picks up
// an error of the start itself, which the job wrappers' constant 0 does not show.
void JobStarted() {
    g_api.cached_state = API_BUSY;
    if (g_api.poll) apiState();
    Check(0);
}

// Steps 2 to 5 of both initialisation forwarders: the ECU path settings.
int SetEcuPath(const char* function) {
    g_api.init_failed_by_config = 0;
    std::string env;
    bool set = platform::EnvLookup("TRELLIB_MORVANE_ECU_PATH", &env);
    // An empty variable is still passed on, since only its existence counts. A refused value ends
    // the condition early and the local ini is not consulted; otherwise the ini's path is set
    // second and so comes after the environment's.
    if ((set && !apiSetConfig("EcuPath", env.c_str())) || !setLocalMorvaneConfig()) {
        g_api.init_failed_by_config = 1;
        // Step 2 tells a refused path from step 1, where the runtime did not start. Nothing here
        // ends the runtime, so the caller still has a connection to close with coapiMorvaneApiEnd.
        CEMSetError(kCoapiErrRuntime, CEM_ERROR, kModule, function, 2);
        return 0;
    }
    return 1;
}

}  // namespace

// A start forgets both callbacks, the previous job and whether the previous
// start failed by its configuration.
static void ResetForStart() {
    // Cleared here as well as in SetEcuPath, because a failed start returns before SetEcuPath runs
    // and would otherwise leave the mark of an earlier attempt.
    g_api.init_failed_by_config = 0;
    g_api.poll = nullptr;
    g_api.on_error = nullptr;
    g_api.callback_called = 0;
    g_api.cached_state = API_READY;
}

int apiInit() {
    ResetForStart();
    // No error callback is registered at this point, so a failed start shows only in the result
    // and in apiErrorCode.
    return Check(__apiInit(&g_api.handle));
}

int apiInitExt(const char* iface, const char* unit, const char* app, const char* config) {
    ResetForStart();
    return Check(__apiInitExt(&g_api.handle, iface, unit, app, config));
}

void apiEnd() {
    // Asking the state may run the poll callback, which can break the job itself; the state is
    // then API_BREAK and no second break is sent. The callbacks and the configuration mark outlive
    // the end and are cleared by the next start.
    if (apiState() == API_BUSY) {
        apiBreak();
        Check(0);
    }
    __apiEnd(g_api.handle);
}

int apiSwitchDevice(const char* unit, const char* app) {
    return Check(__apiSwitchDevice(g_api.handle, unit, app));
}

int apiJob(const char* ecu, const char* job, const char* para, const char* results) {
    // Must be cleared before JobStarted, whose check may already report an error of this new job.
    g_api.callback_called = 0;
    __apiJob(g_api.handle, ecu, job, para, results);
    JobStarted();
    return 0;
}

int apiJobData(const char* ecu, const char* job, const unsigned char* para, int paralen,
               const char* results) {
    g_api.callback_called = 0;
    __apiJobData(g_api.handle, ecu, job, para, paralen, results);
    JobStarted();
    return 0;
}

int apiJobExt(const char* ecu, const char* job, const unsigned char* stdpara, int stdparalen,
              const unsigned char* para, int paralen, const char* results, int32_t reserved) {
    g_api.callback_called = 0;
    __apiJobExt(g_api.handle, ecu, job, stdpara, stdparalen, para, paralen, results, reserved);
    JobStarted();
    return 0;
}

int apiJobInfo(char* text) {
    // The number is returned as it came and not read as success or failure; the error code alone
    // decides about the callback.
    int result = __apiJobInfo(g_api.handle, text);
    Check(0);
    return result;
}

// This getter and those down to apiResultVar share one pattern: the runtime's answer goes through
// Check and is returned unchanged. A result that is not there can thus run the error callback if
// the runtime sets an error code for it, which matters when probing for optional results.
int apiResultChar(char* value, const char* name, unsigned short set) {
    return Check(__apiResultChar(g_api.handle, value, name, set));
}
int apiResultByte(unsigned char* value, const char* name, unsigned short set) {
    return Check(__apiResultByte(g_api.handle, value, name, set));
}
int apiResultInt(int16_t* value, const char* name, unsigned short set) {
    return Check(__apiResultInt(g_api.handle, value, name, set));
}
int apiResultWord(uint16_t* value, const char* name, unsigned short set) {
    return Check(__apiResultWord(g_api.handle, value, name, set));
}
int apiResultLong(int32_t* value, const char* name, unsigned short set) {
    return Check(__apiResultLong(g_api.handle, value, name, set));
}
int apiResultDWord(uint32_t* value, const char* name, unsigned short set) {
    return Check(__apiResultDWord(g_api.handle, value, name, set));
}
int apiResultReal(double* value, const char* name, unsigned short set) {
    return Check(__apiResultReal(g_api.handle, value, name, set));
}
int apiResultText(char* text, const char* name, unsigned short set, const char* format) {
    return Check(__apiResultText(g_api.handle, text, name, set, format));
}
int apiResultBinary(unsigned char* buf, unsigned short* len, const char* name, unsigned short set) {
    return Check(__apiResultBinary(g_api.handle, buf, len, name, set));
}
int apiResultBinaryExt(unsigned char* buf, uint32_t* len, uint32_t size, const char* name,
                       unsigned short set) {
    return Check(__apiResultBinaryExt(g_api.handle, buf, len, size, name, set));
}
int apiResultFormat(int* format, const char* name, unsigned short set) {
    return Check(__apiResultFormat(g_api.handle, format, name, set));
}
int apiResultNumber(unsigned short* count, unsigned short set) {
    return Check(__apiResultNumber(g_api.handle, count, set));
}
int apiResultName(char* name, unsigned short index, unsigned short set) {
    return Check(__apiResultName(g_api.handle, name, index, set));
}
int apiResultSets(unsigned short* count) {
    return Check(__apiResultSets(g_api.handle, count));
}
int apiResultVar(char* var) {
    return Check(__apiResultVar(g_api.handle, var));
}

int apiResultsNew() {
    // The returned number is kept apart from the check, because the caller needs it for
    // apiResultsScope and apiResultsDelete.
    int result = __apiResultsNew(g_api.handle);
    Check(0);
    return result;
}
int apiResultsScope(int results) {
    __apiResultsScope(g_api.handle, results);
    return Check(0);
}
int apiResultsDelete(int results) {
    __apiResultsDelete(g_api.handle, results);
    return Check(0);
}

// Shared by apiState and apiStateExt: caches the answer and lets the poll
// callback break a busy job.
static int AfterState(int state) {
    // Stored before the poll callback runs, so that a callback reading apiCachedState sees the
    // present state.
    g_api.cached_state = state;
    if (state == API_READY) return API_READY;
    if (state == API_BUSY && g_api.poll && g_api.poll() != 0) apiBreak();
    Check(0);
    // Returns the cached value instead of the argument: if the callback broke a busy job, apiBreak
    // has changed the cache from 0 to 2, and the caller must see 2.
    return g_api.cached_state;
}

int apiState() {
    return AfterState(__apiState(g_api.handle));
}

int apiStateExt(int millis) {
    return AfterState(__apiStateExt(g_api.handle, millis));
}

int apiBreak() {
    __apiBreak(g_api.handle);
    g_api.cached_state = API_BREAK;
    return Check(0);
}

void apiSetPollCallback(ApiPollCallback callback) {
    g_api.poll = callback;
}

void apiSetErrorCallback(ApiErrorCallback callback) {
    g_api.on_error = callback;
}

int apiErrorCode() {
    // This call and the configuration and trace calls below bypass Check, so using them inside the
    // error callback does not set it off again.
    return __apiErrorCode(g_api.handle);
}

const char* apiErrorText() {
    // Emptying the first byte makes a call that writes nothing read as "no text", and the
    // terminator set afterwards bounds a text that fills the buffer. The pointer returned is to
    // the shared buffer, so the next call overwrites the text.
    g_api.error_text[0] = '\0';
    __apiErrorText(g_api.handle, g_api.error_text, sizeof g_api.error_text);
    g_api.error_text[sizeof g_api.error_text - 1] = '\0';
    return g_api.error_text[0] ? g_api.error_text : nullptr;
}

int apiSetConfig(const char* name, const char* value) {
    return __apiSetConfig(g_api.handle, name, value);
}

int apiGetConfig(const char* name, char* value) {
    return __apiGetConfig(g_api.handle, name, value);
}

int apiTrace(const char* text) {
    return __apiTrace(g_api.handle, text);
}

int apiCheckVersion(int required, char* text) {
    using CheckVersion = int (*)(int, char*);
    // A failed load leaves the handle null, so the next call tries again. Once loaded, a new
    // library name has no effect until apiUnloadLibrary.
    if (g_api.library == nullptr) g_api.library = dlopen(g_api.library_name.c_str(), RTLD_NOW);
    CheckVersion check =
        g_api.library ? reinterpret_cast<CheckVersion>(dlsym(g_api.library, "__apiCheckVersion")) : nullptr;
    if (check == nullptr) {
        if (text) text[0] = '\0';
        return 0;
    }
    return check(required, text);
}

int apiEnableServer(int value) {
    // Takes a reference of its own. The loader counts references, so the dlclose below does not
    // invalidate a handle kept by apiCheckVersion.
    void* library = dlopen(g_api.library_name.c_str(), RTLD_NOW);
    if (library == nullptr) return -1;
    using EnableServer = void (*)(int);
    // A library without this export is no failure: the call is skipped and the answer is still 0.
    if (auto fn = reinterpret_cast<EnableServer>(dlsym(library, "_enableServer@4"))) fn(value);
    dlclose(library);
    return 0;
}

int apiCachedState() {
    return g_api.cached_state;
}

void apiSetLibraryName(const char* name) {
    // The name is copied, so the caller's string may go away; a pointer obtained earlier from
    // apiLibraryName must not be used after this.
    g_api.library_name = name ? name : kDefaultLibrary;
}

const char* apiLibraryName() {
    return g_api.library_name.c_str();
}

void apiUnloadLibrary() {
    if (g_api.library) dlclose(g_api.library);
    // The null handle keeps a second unload from closing the library twice and makes the next
    // apiCheckVersion load it again.
    g_api.library = nullptr;
}

int coapiMorvaneApiInit() {
    // Only an answer of exactly 1 counts as started. On this path the configuration mark stays 0,
    // which lets coapiMorvaneApiInitFailedByConfig separate a runtime that did not start from one
    // whose path was refused.
    if (apiInit() != 1) {
        CEMSetError(kCoapiErrRuntimeNotReady, CEM_ERROR, kModule, "coapiMorvaneApiInit", 1);
        return 0;
    }
    return SetEcuPath("coapiMorvaneApiInit");
}

int coapiMorvaneApiInitExt(const char* iface, const char* unit, const char* app, const char* config) {
    if (apiInitExt(iface, unit, app, config) != 1) {
        CEMSetError(kCoapiErrRuntimeNotReady, CEM_ERROR, kModule, "coapiMorvaneApiInitExt", 1);
        return 0;
    }
    return SetEcuPath("coapiMorvaneApiInitExt");
}

int coapiMorvaneApiInitFailedByConfig() {
    return g_api.init_failed_by_config;
}

// Apart from coapiMorvaneApiWaitJob, the forwarders from here on hand over their arguments and
// return the wrapper's answer unchanged; state caching and the error callback have already
// happened in the wrapper.
void coapiMorvaneApiEnd() {
    apiEnd();
}
int coapiMorvaneApiBreak() {
    return apiBreak();
}
int coapiMorvaneApiErrorCode() {
    return apiErrorCode();
}
const char* coapiMorvaneApiErrorText() {
    return apiErrorText();
}
int coapiMorvaneApiGetConfig(const char* name, char* value) {
    return apiGetConfig(name, value);
}
int coapiMorvaneApiSetConfig(const char* name, const char* value) {
    return apiSetConfig(name, value);
}
int coapiMorvaneApiJob(const char* ecu, const char* job, const char* para, const char* results) {
    return apiJob(ecu, job, para, results);
}
int coapiMorvaneApiJobData(const char* ecu, const char* job, const unsigned char* para, int paralen,
                           const char* results) {
    return apiJobData(ecu, job, para, paralen, results);
}
int coapiMorvaneApiJobExt(const char* ecu, const char* job, const unsigned char* stdpara, int stdparalen,
                          const unsigned char* para, int paralen, const char* results, int32_t reserved) {
    return apiJobExt(ecu, job, stdpara, stdparalen, para, paralen, results, reserved);
}
int coapiMorvaneApiJobInfo(char* text) {
    return apiJobInfo(text);
}
int coapiMorvaneApiResultBinary(unsigned char* buf, unsigned short* len, const char* name,
                                unsigned short set) {
    return apiResultBinary(buf, len, name, set);
}
int coapiMorvaneApiResultByte(unsigned char* value, const char* name, unsigned short set) {
    return apiResultByte(value, name, set);
}
int coapiMorvaneApiResultChar(char* value, const char* name, unsigned short set) {
    return apiResultChar(value, name, set);
}
int coapiMorvaneApiResultDWord(uint32_t* value, const char* name, unsigned short set) {
    return apiResultDWord(value, name, set);
}
int coapiMorvaneApiResultFormat(int* format, const char* name, unsigned short set) {
    return apiResultFormat(format, name, set);
}
int coapiMorvaneApiResultInt(int16_t* value, const char* name, unsigned short set) {
    return apiResultInt(value, name, set);
}
int coapiMorvaneApiResultLong(int32_t* value, const char* name, unsigned short set) {
    return apiResultLong(value, name, set);
}
int coapiMorvaneApiResultName(char* name, unsigned short index, unsigned short set) {
    return apiResultName(name, index, set);
}
int coapiMorvaneApiResultNumber(unsigned short* count, unsigned short set) {
    return apiResultNumber(count, set);
}
int coapiMorvaneApiResultReal(double* value, const char* name, unsigned short set) {
    return apiResultReal(value, name, set);
}
int coapiMorvaneApiResultsDelete(int results) {
    return apiResultsDelete(results);
}
int coapiMorvaneApiResultSets(unsigned short* count) {
    return apiResultSets(count);
}
int coapiMorvaneApiResultsNew() {
    return apiResultsNew();
}
int coapiMorvaneApiResultsScope(int results) {
    return apiResultsScope(results);
}
int coapiMorvaneApiResultText(char* text, const char* name, unsigned short set, const char* format) {
    return apiResultText(text, name, set, format);
}
int coapiMorvaneApiResultVar(char* var) {
    return apiResultVar(var);
}
int coapiMorvaneApiResultWord(uint16_t* value, const char* name, unsigned short set) {
    return apiResultWord(value, name, set);
}
int coapiMorvaneApiState() {
    return apiState();
}
int coapiMorvaneApiWaitJob(int timeout_seconds, int pause_millis) {
    // The cast comes before the multiplication because microseconds outgrow a 32-bit int quickly:
    // 2148 seconds are already 2,148,000,000, above the limit of 2,147,483,647.
    const int64_t deadline = platform::NowMicros() + int64_t(timeout_seconds) * 1000000;
    while (true) {
        // The state is asked before the deadline is tested, so a timeout of 0 still polls once and
        // a job that ended during the last pause gets its real state. Each round also runs a
        // registered poll callback, which can end the wait with API_BREAK.
        const int state = coapiMorvaneApiState();
        if (state != API_BUSY) return state;
        // The deadline is noticed only between pauses: with a timeout of 1 second and a pause of
        // 300 ms, the polls fall at about 0, 300, 600, 900 and 1200 ms, and the break comes at the
        // last.
        if (platform::NowMicros() >= deadline) {
            coapiMorvaneApiBreak();
            // Tells a timeout from a break by the poll callback, which returns API_BREAK; the
            // cached state is API_BREAK in both cases.
            return API_ERROR;
        }
        platform::SleepMillis(pause_millis);
    }
}
int coapiMorvaneApiSwitchDevice(const char* unit, const char* app) {
    return apiSwitchDevice(unit, app);
}
void coapiMorvaneApiSetPollCallback(ApiPollCallback callback) {
    apiSetPollCallback(callback);
}
void coapiMorvaneApiSetErrorCallback(ApiErrorCallback callback) {
    apiSetErrorCallback(callback);
}
