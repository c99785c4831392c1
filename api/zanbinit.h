// The exported API's start and end (zanbInit, zanbEnd in api/zanb.h) and its
// process-wide start state: the coding library's process id, the flash mode and
// the diagnostic runtime's start parameters that zanbInit keeps, the restart of
// the coding library before a vehicle's identity is read, the version query,
// the functions that do no work, the hardware-number look-up
// (zanbValidateHwSNr), and the forwarders into the coding library. The state
// is guarded by the library lock that every export holds.
#pragma once

#include <cstdint>
#include <string>

#include "api/zanb.h"

class ZanbFrame;

// The API's version numbers (the build stamp kZanbBuildStamp is in api/zanbtrace.h).
constexpr int kZanbVersionMajor = 15, kZanbVersionMinor = 0, kZanbVersionSub = 0;

// The stored coding-library process id (-1 before zanbInit) and flash mode (0).
int CW_GetCoapiProcessId();
int CW_GetFlashMode();
// Setters that zanbInit calls (and tests use).
void zanbSetCoapiProcessId(int process_id);
void zanbSetFlashMode(int flash_mode);

// The runtime's start parameters: interface name (at most 255 characters),
// device unit (1), device application (63), configuration (255). The setters
// refuse an over-long text with 10861, 10860, 10862 and 11070 and keep the
// stored one; NULL stores an empty text. 0 on success.
int zanbSetInterfaceName(const char* text);
int zanbSetDeviceUnit(const char* text);
int zanbSetDeviceApplication(const char* text);
int zanbSetStartConfiguration(const char* text);
const std::string& zanbInterfaceName();
const std::string& zanbDeviceUnit();
const std::string& zanbDeviceApplication();
const std::string& zanbStartConfiguration();
// Empties interface name, device unit and device application (zanbEnd).
void zanbClearStartParameters();

// Restarts the coding library for the stored process id within the caller's
// frame: clears the mark that the coding indices were read, then
// coapiInitMultipleProcess (1..99, the error log name kept) or coapiInit (-1)
// without a path. 0, the library's code, or 11030 for another process id; a
// failure is traced and kept as the frame's code.
int zanbRestartCoapi(ZanbFrame& frame, unsigned long line);

// Forwarders into the coding library: arguments and result passed unchanged.
void CW_CEMDeleteErrorFile();
void CW_CEMSetErrorFileName(const char* name);
std::string CW_CEMGetErrorFileName();
int CW_PutSgIdInfo(const char* sg, const char* codier_index);
int CW_coapiScanAllSg(const char* sg, int* count);
void CW_recSetCodPathMode(int mode);
int CW_datSetDirectFileMode(int mode);
int CW_DsFileToBin(const char* text_file, const char* binary_file);
int CW_getConfFile(std::string* path);

// One end call of zanbEnd into the coding library: the function's name, the
// call as its error line names it, and the call itself.
struct ZanbEndStep {
    const char* function;
    const char* call;
    int (*run)();
};
constexpr int kZanbEndSteps = 3;
// zanbEnd's end calls in their order: coapiKfEnd, coapiEnd, coapiIndividEnd.
// Tests may replace a call to make it fail and must put it back.
ZanbEndStep* zanbEndSteps();
