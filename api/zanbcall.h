// Any job of the diagnostic runtime run on a caller's behalf: the exported
// pass-through calls (api/zanb.h: zanbCallMorvane and its Ext forms), the call
// the diagnosis functions of the API run their own jobs with, the one wait for
// the end of a job the API started, and the reading of one result of the last
// job as text. Callers hold the library lock (the frame takes it).
#pragma once

#include <string>

// The longest a job the API started may stay busy before it is broken off.
constexpr long long kZanbJobTimeoutMicros = 10LL * 60 * 1000000;
// The pause between two polls of a busy job.
constexpr long long kZanbJobPollMicros = 5000;

// Waits for the end of the job just started: polls the runtime's state with a
// pause of kZanbJobPollMicros on the platform clock while it answers busy,
// counting the busy answers into *busy_count, then asks once more into *state.
// A job still busy after kZanbJobTimeoutMicros is broken: 10000. Else 0.
int zanbWaitForJob(int* state, int* busy_count);

// Runs the job Job of the ECU description Sgbd with the parameter text Params
// (binary == 1: hex byte pairs, each but the last followed by one separator
// character) and the result filter Results (passed as given, NULL included, in
// text mode), and waits for its end; the runtime must be running. Keeps the
// last-error record it finds and records a failure with the failing job.
// 0; 10001 or 10002 for a binary text of wrong length or with a wrong digit;
// 10002 for a NULL or empty Sgbd or Job; 10000 for a job that never ends; 2022
// for the runtime's errors 25 and 26; the runtime's error code.
int zanbCallMorvaneInternal(const char* Sgbd, const char* Job, const char* Params, const char* Results,
                            int binary);

// Runs the job Job of Sgbd with the parameter text Params and no result filter
// as zanbCallMorvaneInternal does, and traces the runtime's results for
// function when it fails. The job's code.
int zanbRunJobTraced(const char* function, const char* Sgbd, const char* Job, const std::string& Params);

// Reads the text result Result of set 1 of the runtime's last job (numbers in
// decimal) into *Value; false, *Value unchanged, when it cannot be read.
bool zanbResultText(const char* Result, std::string* Value);

// Reads the result Result of set ResultSet (its low 16 bits) of the runtime's
// last job as text into *Value: numbers in decimal ("%E" for reals), a text as
// it is; binary values append hex-dump lines to what *Value holds. 0 (also when
// the value itself cannot be read); 10011 when the result's format cannot be
// read (*Value is then the runtime's error text); 10010 for a format above 8
// (*Value unchanged).
int zanbGetMorvaneResult(const char* Result, int ResultSet, std::string* Value);
