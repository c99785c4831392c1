// The action library's layer around the diagnostic runtime and the coding API:
// starts the runtime at initialisation (and again after a child program used
// the interface), starts the coding API once, switches the coding search path,
// the runtime's ECU path and the child programs' path variables to the
// directory of each call's series, and hands the trace directory on.
//
// The variables for the child programs (TRELLIB_MORVANE_INTERFACE_NAME,
// TRELLIB_MORVANE_ECU_PATH, COD_READ_PATH, COD_WRITE_PATH, TRELLIB_TRACE_PATH)
// go into the process's environment table (platform/envtable.h), from which
// the conversion library starts its children.
//
// Process-wide state; callers hold the process-wide library lock.
#pragma once

#include <cstdint>
#include <string>

constexpr int TREL_ERR_CODING = 8102;
constexpr int TREL_ERR_NO_RUNTIME_LIBRARY = 8150;
constexpr int TREL_ERR_ECU_PATH = 8151;
constexpr int TREL_ERR_RUNTIME_START = 10007;

// Starts the runtime for trelInitLib: with an interface name the runtime's
// library is probed (8150 without it), the name goes to the environment table and to
// apiInitExt; without one apiInit. Tries for 5 s on the process clock, pausing
// 200 ms between tries (10007 and a "MORVANE - INIT" error line with the
// runtime's error in the API trace when the runtime never starts). A name
// over 255 characters or with control characters: 10007 before anything sees it.
int trelRuntimeStart(const char* pszInterfaceName, uint32_t ulProcessID);
// Starts the runtime again with the stored interface name and sets the stored
// ECU path (unless the search path or the ECU path is excluded). 0, 10007, 8151.
int trelApiReInit();
// Ends the runtime. 0.
int trelApiEnd();
// Forgets the stored interface name, process ID, ECU path and coding API start.
void trelRuntimeReset();

// Claims the installation for this process's library session before the
// runtime starts: the lock of "trellib.lock" in the working directory
// (platform/filelock.h), so that the library of a second process on the same
// installation is refused instead of driving the same vehicle and writing the
// same work files at the same time. A process that holds the claim keeps it
// (a second initialisation without an end); it lasts until
// trelReleaseInstallation (at trelEndLib, or when the initialisation's
// runtime does not start) or the end of the process. 0, or 10007 (with a
// "MORVANE - INIT" error line in the API trace) when another process holds it
// or the lock file cannot be made or locked.
int trelClaimInstallation();
void trelReleaseInstallation();

// Switches the coding search path, the runtime's ECU path and the path
// variables to the series directory (BasePath + series name) as the settings
// allow. 0, 8102 (search path refused) or 8151 (ECU path refused).
int trellibSetSearchPath(const char* pszBr);
// Starts the coding API once per initialisation / ends it. 0 or 8102.
int trellibCoapiInit();
int trellibCoapiEnd();
// Hands TracePath (with a trailing '\') to the conversion library's traces
// (radio, video, sliding roof, body module, airbag, conversion) and to
// TRELLIB_TRACE_PATH. 0.
int trelSetTracePaths();

uint32_t trelGetProcessID();
const std::string& trelGetInterfaceName();
const std::string& trelGetEcuPath();

// Before the run of the radio and video flashing service measures: with a
// ServiceMeasuresSearchPath, saves the coding search path, switches the coding
// API to that path and starts the coding API (when it is not started yet);
// without one it only reports the data-set path and leaves the series' search
// path in place. 0 or 8102 (path refused or coding API not started; the
// failure is in the last-error record).
int trellibSetSearchPathForServiceMeasures();
// After that run: with a ServiceMeasuresSearchPath, the saved search path
// again, then the coding API's start as above; without one nothing. 0 or 8102.
int trellibRestoreSearchPath();
// Whether trellibCoapiInit started the coding API since the last end or reset.
bool trelGetCoapiStarted();
