// The library side of the last-error record (api/zanb.h, ErrorInfo): every
// traced function of the exported API and of the action library clears it when
// it starts and fills it when it fails (api/zanbframe.h). Callers hold
// MtLibraryLock() (the frame takes it).
#pragma once

#include "api/zanb.h"

// Frees the record's texts and chain and clears every field and the recorded flag. 0.
int zanbResetErrorInfo();

// Records a failure: the coding library's error history (entry 0 in the
// record, with its interpretation; further entries as chained records; on a
// second update all entries chained), the code, the error text and function
// name when not empty, the runtime's error when the runtime is bound and
// reports one, and the context text when not empty. Any text may be null. 0.
int zanbUpdateErrorInfo(const char* function, int code, const char* error_text, const char* context_text);

// Stores the failing job (ECU description, job, parameters) when the record
// holds a runtime error. 0.
int zanbSetErrorJob(const char* sgbd, const char* job, const char* params);

// The library's record and its recorded flag (read-only use: tests, traces).
const ErrorInfo* zanbLastErrorRecord();
bool zanbErrorRecorded();
