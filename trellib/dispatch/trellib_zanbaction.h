// The WDDX command dispatcher of codesrv: every bkExecute packet's root value
// comes here. The root is a struct naming a command (CmdName) and its parameters
// (CmdParam); the dispatcher finds the command in its table of seven, and the
// command's handler checks and converts the parameters, calls the action
// library's entry point (trellib.h) and builds the answer struct with "Return".
// Failures of the WDDX layer are answers too: "Return" 15000..15999 and
// "ErrorText" (wddxerror.h). While the API trace is on, each command also writes
// the WDDX trace ("WddxTraceFilename" of zanb.ini, default "zanb-wddx.trc").
#pragma once

#include <cstddef>

#include "wddx/wddx.h"

// Dispatches one command. Returns a new answer struct that the caller owns and
// frees, or NULL for a command that is not in the table (compared exactly,
// case-sensitive). Thread-safe: the action library, the coding library and the
// exported API keep process-wide state, so the whole command runs under the
// process-wide library lock MtLibraryLock() (common/mt.h, re-entrant: a caller
// may already hold it).
WddxValue* zanbAction(const WddxValue* root);

// The handlers of the command table, each given the command's CmdParam value
// (NULL when missing; the last two ignore it) and returning a new answer struct.
// Callers hold MtLibraryLock().
WddxValue* trellib_initLib(const WddxValue* param);       // trelInitLib
WddxValue* trellib_getActionIDs(const WddxValue* param);  // trelGetActionIDs
WddxValue* trellib_getContext(const WddxValue* param);    // trelGetContext
WddxValue* trellib_runAction(const WddxValue* param);     // trelRunAction
WddxValue* trellib_readEcuData(const WddxValue* param);   // trelReadEcuData
WddxValue* trellib_EndLib(const WddxValue* param);        // trelEndLib
WddxValue* getVersionInfo(const WddxValue* param);        // trelGetVersion

// Limits of the keyword and value lists in both directions: fewer entries than
// the count limit, texts of at most the length limit.
constexpr int kTrelMaxKeywords = 50;
constexpr int kTrelMaxValues = 100;
constexpr size_t kTrelMaxKeywordLen = 4;
constexpr size_t kTrelMaxValueLen = 10;
