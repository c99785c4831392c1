// The C interface of the outside flashing library that the data-set converter
// tells which data set it converts, and that coding scripts hand the jobs of
// the ECU description "CINDREL". The project ships a stand-in (libcindrel.so)
// that only records each call in the simulated runtime's call log (CallLog of
// api32.ini, docs/runtime.md); a real library with the same C interface can take
// its place through LD_LIBRARY_PATH.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Hands the library the path of the Intel HEX data set about to be converted.
// The result means nothing to the caller. The stand-in answers 0.
int cindrelSetIntelHexPath(const char* path);

// Runs a job of the flashing library: ECU description name, job, parameters
// and result filter, as a runtime job takes them. The caller does not use the
// result. The stand-in runs no job and answers 0.
int cindrelApiJob(const char* ecu, const char* job, const char* para, const char* results);

#ifdef __cplusplus
}
#endif
