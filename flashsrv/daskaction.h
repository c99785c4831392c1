// flashsrv's command dispatcher: every bkExecute call of the server frame is
// handed to daskAction, which reads the command name from the packet, checks
// and converts the command's parameters, calls the device API (daskapi.h) and
// answers a new WDDX struct.
//
// Commands (exact, case-sensitive names) and their CmdParam members:
//     daskInit                  COMPort string, InstanceID number, TraceFile string (optional)
//     daskEnd                   none; CmdParam is ignored
//     daskFlashTCU              FlashImage string
//     daskRecoverNAD            Mode 5, 7 or 9; FlashImage string
//     daskReadTcuVin            Mode                  -> Return, FgNr
//     daskReadTcuSerialNumber   Mode                  -> Return, Seriennummer
//     daskWriteTcuVinNumber     Mode; FgNr string of 7 characters
// Every answer carries Return (the device API's result). A bad packet or
// parameter is answered with Return set to a WDDX error code (wddx/wddxerrtext.h)
// and ErrorText set to its text, and nothing else.
//
// Thread-safety: daskAction holds the process-wide library lock (common/mt.h)
// for the whole command, so commands reach the unit one at a time.
#pragma once

#include "wddx/wddx.h"

// Dispatches one request tree (owned by the caller). A new answer struct that
// the caller owns, or nullptr when the command name matches no command.
WddxValue* daskAction(const WddxValue* root);

// Adds Return = code and ErrorText = its text (empty for codes without one) to
// the struct and returns it; nullptr for nullptr.
WddxValue* signalDaskError(WddxValue* result, int code);

// The handlers, each taking CmdParam (possibly nullptr) and returning a new
// answer struct.
WddxValue* dask_init(const WddxValue* param);
WddxValue* dask_end(const WddxValue* param);
WddxValue* dask_flashTCU(const WddxValue* param);
WddxValue* dask_recoverNAD(const WddxValue* param);
WddxValue* dask_readTcuVin(const WddxValue* param);
WddxValue* dask_readTcuSerialNumber(const WddxValue* param);
WddxValue* dask_writeTcuVinNumber(const WddxValue* param);
