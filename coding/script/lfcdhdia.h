// The scripts' diagnostic functions over the diagnostic runtime (module
// "LFCDHDIA.CPP"), and the coding library's side of them.
//
// Two families of host functions (event mask 0x10; a failed mask leaves the
// out arguments unchanged):
// - the CDHapi functions, with which a coding script runs its ECU jobs: each
//   but CDHapiInit and CDHapiEnd first checks that the runtime is ready (else
//   2001, return value 2001, the script's end requested); a failed runtime
//   call is reported (CDHapiReportError: 2000, 2020, 2021 or 2022 with the
//   script's and the ECU description's names), becomes the script's return
//   value and ends the script;
// - the api functions, thin forms of the runtime's own calls that report
//   nothing and return a success flag.
// Missing or mistyped arguments are run-time error 401. Text results are cut
// at their first zero character and to 1023 characters.
//
// The library side: whether the application owns the runtime, the last
// runtime error a diagnostic function kept, the trace levels handed to the
// runtime, and the scripts' diagnostic defaults that every end of a run resets.
//
// Process-wide state without a lock, used by one thread at a time. No function
// throws.
#pragma once

#include <string>

#include "coding/script/ultprog.h"

// --- The CDHapi family -------------------------------------------------------

// CDHapiInit(): finds the error-text file "..\cfgdat\edierror." + language
// (below the general data directory when a search path is set, else beside
// the program's directory; for "ger" "edierror.txt" stands in; neither: 2006,
// step 1, the first path); clears the last runtime error; marks the runtime
// ready (the application owns it) or starts it (failure: the runtime error
// report and the script's end); passes the trace levels.
void CDHapiInit(void* window, UltCallRecord* call);
// CDHapiEnd(): unless the application owns the runtime, ends it and clears ready.
void CDHapiEnd(void* window, UltCallRecord* call);
// CDHapiJob(ecu, job, parameters, results): starts the job; for the ECU
// description "CINDREL" the flashing library runs it instead.
void CDHapiJob(void* window, UltCallRecord* call);
// CDHapiJobData(ecu, job, int buffer, int unused, results): the buffer is a
// job-data block (data count in bytes 13-14, least significant first, data
// from byte 21). A block over 1024 bytes, under 22 bytes or whose data run
// past its end: 1000, step 3, argument the buffer's size, return value 1000,
// the script's end requested, nothing sent or written. Verification mode 1
// and 3 append the data bytes in hex as one line to "Sgdata.trc" of
// WORKING_DIR (mode 3 not when every data byte is FF; 1000 step 1 or 2 when
// the file cannot be placed or opened); mode 0 and 2 send the block (mode 2
// not when every data byte is FF).
void CDHapiJobData(void* window, UltCallRecord* call);
// CDHapiResultText(out text, result, int set, format).
void CDHapiResultText(void* window, UltCallRecord* call);
// CDHapiResultInt(out int, result, int set): the 16-bit value sign-extended.
void CDHapiResultInt(void* window, UltCallRecord* call);
// CDHapiResultSets(out int): the number of result sets (0 to 65535).
void CDHapiResultSets(void* window, UltCallRecord* call);
// CDHapiResultDigital(out int, result, int set): 1 when the value is not 0, else 0.
void CDHapiResultDigital(void* window, UltCallRecord* call);
// CDHapiResultAnalog(out real, result, int set).
void CDHapiResultAnalog(void* window, UltCallRecord* call);
// CDHapiResultBinary(int buffer, result, int set, out int status): the bytes
// into the buffer and the kept binary result; status the buffer write's, -1
// when the runtime fails.
void CDHapiResultBinary(void* window, UltCallRecord* call);
// CDHapiCheckJobStatus(expected): "JOB_STATUS" of set 1 must equal the
// expected text, else 2002 step 2 "Result <result> != <expected>", return
// value 2002 and the script's end.
void CDHapiCheckJobStatus(void* window, UltCallRecord* call);

// --- The api family ----------------------------------------------------------

// apiInit(out ready): clears the last runtime error; unless the application
// owns the runtime, starts it; the flag is runtime ready.
void CDHScriptApiInit(void* window, UltCallRecord* call);
// apiEnd(): as CDHapiEnd.
void CDHScriptApiEnd(void* window, UltCallRecord* call);
// apiJob(ecu, job, parameters, results): clears the last runtime error and
// starts the job, whatever the readiness and the ECU description.
void CDHScriptApiJob(void* window, UltCallRecord* call);
// apiState(out state): the runtime's job state.
void CDHScriptApiState(void* window, UltCallRecord* call);
// apiResultText(out ok, out text, result, int set, format);
// apiResultInt(out ok, out int, result, int set) (16 bits, sign-extended);
// apiResultSets(out ok, out int); apiResultReal(out ok, out real, result, int set).
// The value is written only when ok is 1.
void CDHScriptApiResultText(void* window, UltCallRecord* call);
void CDHScriptApiResultInt(void* window, UltCallRecord* call);
void CDHScriptApiResultSets(void* window, UltCallRecord* call);
void CDHScriptApiResultReal(void* window, UltCallRecord* call);
// apiErrorCode(out int): the runtime's error code.
void CDHScriptApiErrorCode(void* window, UltCallRecord* call);
// apiErrorText(out text): CDHapiGetErrorText.
void CDHScriptApiErrorText(void* window, UltCallRecord* call);

// GetBinaryDataString(out text, out int length): the last binary result of
// CDHapiResultBinary as upper-case hex digits and their number.
void GetBinaryDataString(void* window, UltCallRecord* call);

// --- The library side --------------------------------------------------------

// The runtime's current error text: the entry of its code (decimal) in section
// "MORVANEFEHLER" of the error-text file CDHapiInit found (at most 163
// characters), else the runtime's own text.
std::string CDHapiGetErrorText();
// Reports the runtime's current error for the script function named: keeps it
// as the last runtime error, maps it (19: 2020, 20: 2021, 25 and 26: 2022, any
// other 2000), makes that the script's return value and records it (level 2,
// "LFCDHDIA.CPP (<script>.IPS/IPO)", step 1, the error text and the ECU
// description's name when one is known). Returns the mapped code.
int CDHapiReportError(const char* function);
// 1 when the runtime is ready for the scripts' jobs.
int CDHapiGetReady();
// The error-text file CDHapiInit last looked for, and whether it is used.
const std::string& CDHapiGetErrorTextFile();
int CDHapiGetErrorTextFileFound();

// The application owns the runtime (non-zero): the scripts' own start and end of
// the runtime, and the interpreter's end, leave it alone.
void CDHapiSetExternalInit(int flag);
int CDHapiGetExternalInit();

// The runtime's error code kept at the last report of a diagnostic function;
// cleared by the coding library's reset (CDHResetAllData runs it through the
// interpreter's reset hook).
void CDHapiResetLastError();
int CDHapiGetLastError();
void CDHapiSetLastError(int error);

// The API and interface trace levels passed to the runtime as "APITRACE" and
// "IFHTRACE" when not empty; cut to 31 characters, null sets empty.
void CDHapiSetApiTrace(const char* level);
void CDHapiSetIfhTrace(const char* level);
const std::string& CDHapiGetApiTrace();
const std::string& CDHapiGetIfhTrace();

// The scripts' diagnostic defaults: a file mode, two texts, a job name and a
// number.
struct CDHapiDefaults {
    std::string mode = "w";
    std::string text1;
    std::string text2;
    std::string job = "FS_LESEN";
    int number = 191;
};
// Resets the defaults (at the end of every script run).
void CDHapiResetDefaults();
const CDHapiDefaults& CDHapiGetDefaults();
