// The process's one binding to the diagnostic runtime (runtime/api.h).
//
// Two layers:
// - the wrappers (apiInit, apiJob, apiResultText ...): one per runtime call; each
//   passes the binding's single connection handle, keeps a cached job state and,
//   after the call, runs the common check that may call the error callback once
//   per job;
// - the coding library's forwarders (coapiMorvaneApi...), the names under which the
//   rest of the library reaches the runtime; the two initialisation forwarders also
//   set the runtime's ECU path and report failures to the error manager (CEM).
//
// The wrappers report nothing themselves: a failed call returns the runtime's zero
// result and leaves its code and text for apiErrorCode / apiErrorText.
// Process-wide state without a lock: callers run one job at a time from one thread.
#pragma once

#include <cstdint>

// Callbacks: the poll callback is asked while a job is busy (non-zero breaks the
// job); the error callback runs when a call failed and the runtime reports an error.
using ApiPollCallback = int (*)();
using ApiErrorCallback = void (*)();

// --- Wrappers -----------------------------------------------------------------

// Clears both callbacks, sets the cached state to ready and starts the runtime.
// Non-zero when it started.
int apiInit();
int apiInitExt(const char* iface, const char* unit, const char* app, const char* config);

// Breaks a busy job first, then ends the connection.
void apiEnd();

int apiSwitchDevice(const char* unit, const char* app);

// Start a job; the cached state becomes busy. Always return 0: callers wait with apiState.
int apiJob(const char* ecu, const char* job, const char* para, const char* results);
int apiJobData(const char* ecu, const char* job, const unsigned char* para, int paralen, const char* results);
int apiJobExt(const char* ecu, const char* job, const unsigned char* stdpara, int stdparalen,
              const unsigned char* para, int paralen, const char* results, int32_t reserved);
int apiJobInfo(char* text);

// Result getters: non-zero when the value was found (runtime/api.h for the buffers).
int apiResultChar(char* value, const char* name, unsigned short set);
int apiResultByte(unsigned char* value, const char* name, unsigned short set);
int apiResultInt(int16_t* value, const char* name, unsigned short set);
int apiResultWord(uint16_t* value, const char* name, unsigned short set);
int apiResultLong(int32_t* value, const char* name, unsigned short set);
int apiResultDWord(uint32_t* value, const char* name, unsigned short set);
int apiResultReal(double* value, const char* name, unsigned short set);
int apiResultText(char* text, const char* name, unsigned short set, const char* format);
int apiResultBinary(unsigned char* buf, unsigned short* len, const char* name, unsigned short set);
int apiResultBinaryExt(unsigned char* buf, uint32_t* len, uint32_t size, const char* name,
                       unsigned short set);
int apiResultFormat(int* format, const char* name, unsigned short set);
int apiResultNumber(unsigned short* count, unsigned short set);
int apiResultName(char* name, unsigned short index, unsigned short set);
int apiResultSets(unsigned short* count);
int apiResultVar(char* var);
int apiResultsNew();
int apiResultsScope(int results);   // returns 0
int apiResultsDelete(int results);  // returns 0

// The runtime's job state (0 busy, 1 ready, 2 break, 3 error), cached. While busy,
// a registered poll callback that answers non-zero breaks the job (then 2).
int apiState();
int apiStateExt(int millis);

// Breaks the job; the cached state becomes 2. Returns 0.
int apiBreak();

void apiSetPollCallback(ApiPollCallback callback);
void apiSetErrorCallback(ApiErrorCallback callback);

// The runtime's current error code, 0 for none.
int apiErrorCode();
// The runtime's error text in the binding's 256-byte buffer, or nullptr when empty.
const char* apiErrorText();

int apiSetConfig(const char* name, const char* value);
// `value` needs 256 bytes. Non-zero when the runtime delivered the value.
int apiGetConfig(const char* name, char* value);
int apiTrace(const char* text);

// Loads the runtime library by name (kept once loaded) and calls its version
// check. Without the library or its export: 0, and `text` (when given) empty.
int apiCheckVersion(int required, char* text);

// Loads the runtime library by name (apiLibraryName), calls its export
// "_enableServer@4" with value when it has one (the result is not used) and
// unloads it again. 0, or -1 when the library cannot be loaded.
int apiEnableServer(int value);

// The cached job state (tests and the telegram layer's diagnostics).
int apiCachedState();

// --- Forwarders of the coding library ---------------------------------------

// Start the runtime (1) or report 2001 and return 0. Then pass the ECU path:
// TRELLIB_MORVANE_ECU_PATH when set (also when empty), then the local
// "morvane.ini"; a refused setting reports 2000, marks the binding as failed by
// configuration and returns 0 with the runtime left started.
int coapiMorvaneApiInit();
int coapiMorvaneApiInitExt(const char* iface, const char* unit, const char* app, const char* config);
// 1 when the last initialisation started the runtime but could not set its ECU path.
int coapiMorvaneApiInitFailedByConfig();

void coapiMorvaneApiEnd();
int coapiMorvaneApiBreak();
int coapiMorvaneApiErrorCode();
const char* coapiMorvaneApiErrorText();
int coapiMorvaneApiGetConfig(const char* name, char* value);
int coapiMorvaneApiSetConfig(const char* name, const char* value);
int coapiMorvaneApiJob(const char* ecu, const char* job, const char* para, const char* results);
int coapiMorvaneApiJobData(const char* ecu, const char* job, const unsigned char* para, int paralen,
                           const char* results);
int coapiMorvaneApiJobExt(const char* ecu, const char* job, const unsigned char* stdpara, int stdparalen,
                          const unsigned char* para, int paralen, const char* results, int32_t reserved);
int coapiMorvaneApiJobInfo(char* text);
int coapiMorvaneApiResultBinary(unsigned char* buf, unsigned short* len, const char* name,
                                unsigned short set);
int coapiMorvaneApiResultByte(unsigned char* value, const char* name, unsigned short set);
int coapiMorvaneApiResultChar(char* value, const char* name, unsigned short set);
int coapiMorvaneApiResultDWord(uint32_t* value, const char* name, unsigned short set);
int coapiMorvaneApiResultFormat(int* format, const char* name, unsigned short set);
int coapiMorvaneApiResultInt(int16_t* value, const char* name, unsigned short set);
int coapiMorvaneApiResultLong(int32_t* value, const char* name, unsigned short set);
int coapiMorvaneApiResultName(char* name, unsigned short index, unsigned short set);
int coapiMorvaneApiResultNumber(unsigned short* count, unsigned short set);
int coapiMorvaneApiResultReal(double* value, const char* name, unsigned short set);
int coapiMorvaneApiResultsDelete(int results);
int coapiMorvaneApiResultSets(unsigned short* count);
int coapiMorvaneApiResultsNew();
int coapiMorvaneApiResultsScope(int results);
int coapiMorvaneApiResultText(char* text, const char* name, unsigned short set, const char* format);
int coapiMorvaneApiResultVar(char* var);
int coapiMorvaneApiResultWord(uint16_t* value, const char* name, unsigned short set);
int coapiMorvaneApiState();
// Waits for the running job's end: polls coapiMorvaneApiState with a pause of
// pause_millis on the process clock between polls. A job still busy after
// timeout_seconds is broken off and answered as API_ERROR. Returns the state the
// job ended in (API_READY, API_BREAK or API_ERROR). Every wait for a job of the
// coding and conversion libraries goes through here.
int coapiMorvaneApiWaitJob(int timeout_seconds, int pause_millis);
int coapiMorvaneApiSwitchDevice(const char* unit, const char* app);
void coapiMorvaneApiSetPollCallback(ApiPollCallback callback);
void coapiMorvaneApiSetErrorCallback(ApiErrorCallback callback);

// The name under which apiCheckVersion loads the runtime library ("libapi32.so").
// Tests point it elsewhere; a null name restores the default. Call before the
// first apiCheckVersion, or after apiUnloadLibrary.
void apiSetLibraryName(const char* name);
const char* apiLibraryName();
void apiUnloadLibrary();
