// The C interface of the outside flashing library that the data-set converter
// tells which data set it converts. The project ships a stand-in (libcindrel.so)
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

#ifdef __cplusplus
}
#endif
