// The coding library's side of the scripts' diagnostic functions: whether the
// application owns the diagnostic runtime, the last runtime error that a
// diagnostic function kept, the trace levels handed to the runtime, and the
// scripts' diagnostic defaults that every end of a run resets.
//
// Process-wide state without a lock, used by one thread at a time. No function
// throws.
#pragma once

#include <string>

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
