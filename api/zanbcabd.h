// Coding scripts (CABDs) and the ECU table for programs outside the system:
// the jobs a script names, one job run with given parameters, the script
// parameters a run left behind, and one ECU's entry of a series' ECU table.
// The exported functions are declared in api/zanb.h (zanbGetCabdJobs,
// zanbExecuteCabdJob, zanbGetCabdPar, zanbGetCabdParList, zanbGetSgetData).
//
// Script parameters are named texts the coding library keeps for the process:
// a job run replaces them, the readers hand out what the last run left. A
// script lists its jobs with its job JOB_ERMITTELN, which leaves their number
// in the parameter "JOB_ANZAHL" and the name of job i in "JOB[i]".
#pragma once

#include <string>

// The most jobs a script may name.
constexpr int kZanbMaxCabdJobs = 1024;

// The job count of a script as "JOB_ANZAHL" holds it: decimal, leading white
// space and a sign allowed, ending at the first other character; a text
// without digits is 0. false for an overflow or a count below 0 or above
// kZanbMaxCabdJobs.
bool zanbParseJobCount(const std::string& text, int* count);
