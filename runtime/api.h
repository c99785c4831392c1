/* The diagnostic runtime's C interface: the calls through which every ECU job of
 * the system runs.
 *
 * The binding (coding/base/coapieba.h) is the only caller inside the system. The
 * library that implements these calls is libapi32.so: here the simulated runtime
 * of runtime/, configured by the ECU descriptions in its "EcuPath"
 * (docs/runtime.md); a real runtime with the same interface can take its place
 * through LD_LIBRARY_PATH.
 *
 * Conventions of every call:
 * - The first argument is the connection handle that __apiInit or __apiInitExt
 *   filled in (except __apiCheckVersion). One connection per process.
 * - Functions returning int answer non-zero for success, 0 for failure; after a
 *   failure __apiErrorCode and __apiErrorText tell why.
 * - A job is started by __apiJob, __apiJobData or __apiJobExt and ends when
 *   __apiState stops answering API_BUSY; its results are read afterwards.
 *   Result set 0 is the runtime's system set, sets 1..N the job's results.
 * - Texts are zero-terminated. Out texts must have room for API_TEXT_MAX bytes
 *   (result texts), API_NAME_MAX bytes (names) or API_CONFIG_MAX bytes (values).
 * - The calls may be made from any thread; the library serialises them.
 */
#ifndef TREL_RUNTIME_API_H
#define TREL_RUNTIME_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define API_EXPORT __attribute__((visibility("default")))
#else
#define API_EXPORT
#endif

/* Job states answered by __apiState. */
#define API_BUSY 0
#define API_READY 1
#define API_BREAK 2
#define API_ERROR 3

/* Result format codes answered by __apiResultFormat. */
#define APIFORMAT_CHAR 0
#define APIFORMAT_BYTE 1
#define APIFORMAT_INTEGER 2
#define APIFORMAT_WORD 3
#define APIFORMAT_LONG 4
#define APIFORMAT_DWORD 5
#define APIFORMAT_TEXT 6
#define APIFORMAT_BINARY 7
#define APIFORMAT_REAL 8

/* Buffer sizes the caller provides. */
#define API_TEXT_MAX 1024   /* result texts, including the terminating zero */
#define API_NAME_MAX 64     /* result names, variant names, job info */
#define API_CONFIG_MAX 256  /* configuration values and error texts */
#define API_BINARY_MAX 1024 /* the buffer of __apiResultBinary */

/* Version of this interface, as __apiCheckVersion compares it. */
#define API_VERSION 100

/* Starts the connection and stores its handle; non-zero when started. */
API_EXPORT int __apiInit(unsigned int* handle);

/* As __apiInit, with an interface name, device unit, device application and a
 * configuration text of "Name=Value" pairs separated by ';' (each applied as by
 * __apiSetConfig). Any text may be empty or NULL. */
API_EXPORT int __apiInitExt(unsigned int* handle, const char* iface, const char* unit, const char* app,
                            const char* config);

/* Ends the connection; a busy job is dropped. */
API_EXPORT void __apiEnd(unsigned int handle);

/* Switches the device unit and application; non-zero when done. */
API_EXPORT int __apiSwitchDevice(unsigned int handle, const char* unit, const char* app);

/* Starts job `job` of the ECU description `ecu` with a parameter text and a
 * result filter (';'-separated result names, empty for all). */
API_EXPORT void __apiJob(unsigned int handle, const char* ecu, const char* job, const char* para,
                         const char* results);

/* As __apiJob with binary parameters. */
API_EXPORT void __apiJobData(unsigned int handle, const char* ecu, const char* job, const unsigned char* para,
                             int paralen, const char* results);

/* As __apiJobData with standard parameters placed before the parameters. */
API_EXPORT void __apiJobExt(unsigned int handle, const char* ecu, const char* job,
                            const unsigned char* stdpara, int stdparalen, const unsigned char* para,
                            int paralen, const char* results, int32_t reserved);

/* Progress of the current job in percent; its name into `text` (API_NAME_MAX). */
API_EXPORT int __apiJobInfo(unsigned int handle, char* text);

/* Typed result getters: the value of result `name` in result set `set`.
 * Numeric getters convert between the numeric formats when the value fits. */
API_EXPORT int __apiResultChar(unsigned int handle, char* value, const char* name, unsigned short set);
API_EXPORT int __apiResultByte(unsigned int handle, unsigned char* value, const char* name,
                               unsigned short set);
API_EXPORT int __apiResultInt(unsigned int handle, int16_t* value, const char* name, unsigned short set);
API_EXPORT int __apiResultWord(unsigned int handle, uint16_t* value, const char* name, unsigned short set);
API_EXPORT int __apiResultLong(unsigned int handle, int32_t* value, const char* name, unsigned short set);
API_EXPORT int __apiResultDWord(unsigned int handle, uint32_t* value, const char* name, unsigned short set);
API_EXPORT int __apiResultReal(unsigned int handle, double* value, const char* name, unsigned short set);

/* Any result as text (numbers in decimal, binary as hex pairs); `format` is
 * accepted and ignored. `text` needs API_TEXT_MAX bytes. */
API_EXPORT int __apiResultText(unsigned int handle, char* text, const char* name, unsigned short set,
                               const char* format);

/* A binary (or text) result into a buffer of API_BINARY_MAX bytes; fails when longer. */
API_EXPORT int __apiResultBinary(unsigned int handle, unsigned char* buf, unsigned short* len,
                                 const char* name, unsigned short set);

/* A binary (or text) result into a buffer of `size` bytes; fails when longer. */
API_EXPORT int __apiResultBinaryExt(unsigned int handle, unsigned char* buf, uint32_t* len, uint32_t size,
                                    const char* name, unsigned short set);

/* The format code (APIFORMAT_*) of a result. */
API_EXPORT int __apiResultFormat(unsigned int handle, int* format, const char* name, unsigned short set);

/* The number of results of a set. */
API_EXPORT int __apiResultNumber(unsigned int handle, unsigned short* count, unsigned short set);

/* The name of result `index` (from 1) of a set; `name` needs API_NAME_MAX bytes. */
API_EXPORT int __apiResultName(unsigned int handle, char* name, unsigned short index, unsigned short set);

/* The number N of the last result set of the last job (sets 1..N). */
API_EXPORT int __apiResultSets(unsigned int handle, unsigned short* count);

/* The variant name of the ECU description that ran the last job. */
API_EXPORT int __apiResultVar(unsigned int handle, char* var);

/* Result-set stack calls of the interface; the simulator keeps one result store. */
API_EXPORT int __apiResultsNew(unsigned int handle);
API_EXPORT void __apiResultsScope(unsigned int handle, int results);
API_EXPORT void __apiResultsDelete(unsigned int handle, int results);

/* State of the current job: API_BUSY, API_READY, API_BREAK or API_ERROR. */
API_EXPORT int __apiState(unsigned int handle);

/* As __apiState, allowed to wait up to `millis` for the job's end. */
API_EXPORT int __apiStateExt(unsigned int handle, int millis);

/* Ends a busy job (state API_BREAK); its effects are not applied. */
API_EXPORT void __apiBreak(unsigned int handle);

/* The current error code, 0 for none. */
API_EXPORT int __apiErrorCode(unsigned int handle);

/* The current error text (empty for none) into `text` of `size` bytes. */
API_EXPORT void __apiErrorText(unsigned int handle, char* text, int size);

/* Sets a configuration value (names without regard to case); non-zero when taken. */
API_EXPORT int __apiSetConfig(unsigned int handle, const char* name, const char* value);

/* Reads a configuration value into `value` (API_CONFIG_MAX); non-zero when found. */
API_EXPORT int __apiGetConfig(unsigned int handle, const char* name, char* value);

/* Writes a text into the call log; non-zero when the connection is open. */
API_EXPORT int __apiTrace(unsigned int handle, const char* text);

/* Non-zero when this library provides interface version `required` or later;
 * its version text into `version` (API_NAME_MAX) when not NULL. No handle needed. */
API_EXPORT int __apiCheckVersion(int required, char* version);

/* Tells the runtime whether the calling process wants its diagnostic server
 * (non-zero) or not (0). No handle needed; the system calls it with 0 before it
 * starts the runtime as one of several cooperating processes. The library also
 * exports it under the runtime's own name "_enableServer@4", which is the name
 * the system looks up when it probes the library (coding/base/coapieba.h). */
API_EXPORT void enableServer(int enable);

#ifdef __cplusplus
}
#endif

#endif /* TREL_RUNTIME_API_H */
