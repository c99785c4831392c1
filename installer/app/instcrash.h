// The installer's crash report: when the process dies of a fault (or an
// abort), the processor state, the floating-point state, the top of the stack
// and the frame chain are appended to the dump file and written to standard
// error, and the signal then ends the process as it would have anyway.
//
// Everything here runs in signal context after the fault: no heap, no stdio,
// memory read only through platform::CrashCopyMemory.
#pragma once

#include "platform/crash.h"

// Makes TopLevelExceptionFilter the process's crash handler; the report goes
// to dump_file, or to the default dump file when it is NULL. The first step of
// the start-up. A path longer than 4095 characters leaves only standard error.
void VInstallCrashFilter(const char* dump_file = nullptr);

// Writes the report of the faulting thread's state. Returns 0 (the default
// handling of the signal follows).
int TopLevelExceptionFilter(const platform::CrashContext& context);

// Appends the text to the dump file (opened and closed for each text) and
// writes it to standard error; when the file cannot be opened only standard
// error gets it.
void VDumpPrintf(const char* text);
