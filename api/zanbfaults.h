// Fault memories of a list of ECUs: each cleared (fault and info memory) and
// read back for the faults that remain. The exported function is in
// api/zanb.h (zanbClearErrorMemory); the two below run one clearing job (with
// one repetition) and one reading job. They keep the last-error record they
// find (a failing job is recorded by zanbCallMorvaneInternal).
#pragma once

#include "api/zanb.h"

// The pause before a failed clearing job is repeated.
constexpr long long kZanbClearRetryMicros = 1000000;

// Runs the clearing job Job of the ECU description DiagName; a failure is
// repeated once after kZanbClearRetryMicros on the platform clock. The runtime
// must be running. 0 (also for the runtime's answer 98); 10002 for a NULL or
// empty argument; 10025 when the second try fails too.
int clearEcuMemory(const char* DiagName, const char* Job);

// Runs the reading job Job of DiagName with the filter "F_ORT_NR" and appends
// to *ErrorMemoryList one entry per result set but the last (the job's status)
// with the decimal number at the start of its "F_ORT_NR" (0 when there is
// none). 0 (also for the runtime's answer 98 "no faults", which appends
// nothing); 10002; the job's code; the code of the last set's reading.
int readEcuMemory(const char* DiagName, const char* Job, ErrorMemoryEntry** ErrorMemoryList);
