// flashsrv's command dispatcher and its seven handlers (see daskaction.h).
#include "flashsrv/daskaction.h"

#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "common/mt.h"
#include "flashsrv/daskapi.h"
#include "wddx/wddxerrtext.h"

namespace {

// Size of the text buffer the identity reads fill.
constexpr int kIdentityBuffer = 1024;
// Counted without the terminating null. A "FgNr" of another length is refused before the device
// API is called.
constexpr size_t kVinLength = 7;

// Parameter checks: each gives 0 or the WDDX error code of the first failure.
int CheckParam(const WddxValue* param) {
    // Dispatch hands "CmdParam" on unchecked, so a command sent without it arrives here as null.
    // Handlers that read parameters call this first, before any of the Take functions looks into
    // the struct.
    if (!param) return WDDX_ERR_NO_PARAMETER;
    return WddxGetType(param) == WDDX_TYPE_STRUCT ? 0 : WDDX_ERR_CORRUPT_PARAMETER;
}

// Tells an absent member from one of the wrong kind. *out may be used only after a 0.
int TakeString(const WddxValue* param, const char* name, const char** out) {
    const WddxValue* v = WddxGetStructVar(param, name);
    if (!v) return WDDX_ERR_MISSING_PARAMETER;
    return WddxGetString(out, v) ? 0 : WDDX_ERR_CORRUPT_PARAMETER;
}

int TakeNumber(const WddxValue* param, const char* name, int* out) {
    const WddxValue* v = WddxGetStructVar(param, name);
    if (!v) return WDDX_ERR_MISSING_PARAMETER;
    return WddxGetInt(out, v) ? 0 : WDDX_ERR_CORRUPT_PARAMETER;
}

int TakeMode(const WddxValue* param, int* mode) {
    int rc = TakeNumber(param, "Mode", mode);
    // A number other than 5, 7 or 9 gets the same code as a "Mode" that is no number. *mode then
    // still holds the refused value, so callers have to go by the result.
    if (rc == 0 && *mode != 5 && *mode != 7 && *mode != 9) rc = WDDX_ERR_CORRUPT_PARAMETER;
    return rc;
}

// The answer of a device API call.
WddxValue* Answer(WddxValue* result, int rc) {
    // A failure code of the device API goes out as "Return" alone. "ErrorText" is added only by
    // signalDaskError, for errors found before or outside the device call.
    WddxSetStructVar(result, "Return", WddxNewInt(rc));
    return result;
}

// The identity reads: Return and the text read (empty when the read failed).
WddxValue* ReadIdentity(const WddxValue* param, int (*read)(char*, int, int), const char* member) {
    // Shared by both identity commands, which differ only in the API function passed as read and
    // in the member that carries the text.
    WddxValue* result = WddxNewStruct();
    int mode = 0;
    int rc = CheckParam(param);
    if (rc == 0) rc = TakeMode(param, &mode);
    if (rc != 0) return signalDaskError(result, rc);
    // Zero-filled, so that a read that fails without writing still leaves a valid empty string for
    // the answer.
    char buffer[kIdentityBuffer] = {};
    Answer(result, read(buffer, sizeof buffer, mode));
    WddxSetStructVar(result, member, WddxNewString(buffer));
    return result;
}

struct Command {
    const char* name;
    WddxValue* (*handler)(const WddxValue* param);
};

// Names are compared exactly, including case. A new command needs its handler and a row here;
// Dispatch itself stays unchanged.
const Command kCommands[] = {
    {"daskInit", dask_init},
    {"daskEnd", dask_end},
    {"daskFlashTCU", dask_flashTCU},
    {"daskRecoverNAD", dask_recoverNAD},
    {"daskReadTcuVin", dask_readTcuVin},
    {"daskReadTcuSerialNumber", dask_readTcuSerialNumber},
    {"daskWriteTcuVinNumber", dask_writeTcuVinNumber},
};

WddxValue* Dispatch(const WddxValue* root) {
    if (WddxGetType(root) != WDDX_TYPE_STRUCT)
        return signalDaskError(WddxNewStruct(), WDDX_ERR_NO_VALID_WDDX);
    const char* name = nullptr;
    // A missing "CmdName" and one that is not a string end in the same error.
    if (!WddxGetString(&name, WddxGetStructVar(root, "CmdName")))
        return signalDaskError(WddxNewStruct(), WDDX_ERR_NO_COMMAND);
    const WddxValue* param = WddxGetStructVar(root, "CmdParam");
    for (const Command& c : kCommands)
        if (std::strcmp(name, c.name) == 0) return c.handler(param);
    // An unknown command gives null and not an error struct, so the caller of daskAction has to
    // expect a null result.
    return nullptr;
}

}  // namespace

WddxValue* daskAction(const WddxValue* root) {
    // Held until the handler has returned, so commands run one after another and a long flash
    // keeps other callers waiting. Being recursive, the lock can be taken again by the thread that
    // already holds it.
    std::lock_guard<std::recursive_mutex> hold(MtLibraryLock());
    try {
        return Dispatch(root);
    } catch (const std::exception&) {
        // Only allocation can throw here; answer it as the internal error it is.
        return signalDaskError(WddxNewStruct(), WDDX_ERR_INTERNAL);
    }
}

// Fills in the struct it is given and returns the same one, which lets a handler end with a single
// return statement. "Return" is the member Answer uses too, here carrying a WDDX code.
WddxValue* signalDaskError(WddxValue* result, int code) {
    if (!result) return nullptr;
    WddxSetStructVar(result, "Return", WddxNewInt(code));
    WddxSetStructVar(result, "ErrorText", WddxNewString(wddxErrorText(code)));
    return result;
}

WddxValue* dask_init(const WddxValue* param) {
    WddxValue* result = WddxNewStruct();
    const char* port = nullptr;
    int instance = 0;
    int rc = CheckParam(param);
    // Each step runs only while rc is 0, so the first failure is the one reported: without
    // "COMPort", "InstanceID" is not looked at. The other handlers chain their checks in the same
    // way.
    if (rc == 0) rc = TakeString(param, "COMPort", &port);
    if (rc == 0) rc = TakeNumber(param, "InstanceID", &instance);
    if (rc != 0) return signalDaskError(result, rc);
    // TraceFile is optional; one of another kind counts as not given.
    const char* trace = nullptr;
    WddxGetString(&trace, WddxGetStructVar(param, "TraceFile"));
    return Answer(result, initDASK(port, instance, trace));
}

// The parameter is ignored, so "daskEnd" works with or without "CmdParam".
WddxValue* dask_end(const WddxValue*) {
    return Answer(WddxNewStruct(), endDASK());
}

// Takes no "Mode", unlike the recovery and the identity commands.
WddxValue* dask_flashTCU(const WddxValue* param) {
    WddxValue* result = WddxNewStruct();
    const char* image = nullptr;
    int rc = CheckParam(param);
    if (rc == 0) rc = TakeString(param, "FlashImage", &image);
    if (rc != 0) return signalDaskError(result, rc);
    return Answer(result, flashTCU(image));
}

WddxValue* dask_recoverNAD(const WddxValue* param) {
    WddxValue* result = WddxNewStruct();
    int mode = 0;
    const char* image = nullptr;
    int rc = CheckParam(param);
    if (rc == 0) rc = TakeMode(param, &mode);
    if (rc == 0) rc = TakeString(param, "FlashImage", &image);
    if (rc != 0) return signalDaskError(result, rc);
    return Answer(result, recoverNAD(mode, image));
}

WddxValue* dask_readTcuVin(const WddxValue* param) {
    // The text goes out under "FgNr", the name under which dask_writeTcuVinNumber takes it in.
    return ReadIdentity(param, ReadTcuVin, "FgNr");
}

WddxValue* dask_readTcuSerialNumber(const WddxValue* param) {
    return ReadIdentity(param, ReadTcuSerialNumber, "Seriennummer");
}

WddxValue* dask_writeTcuVinNumber(const WddxValue* param) {
    WddxValue* result = WddxNewStruct();
    int mode = 0;
    const char* vin = nullptr;
    int rc = CheckParam(param);
    if (rc == 0) rc = TakeMode(param, &mode);
    if (rc == 0) rc = TakeString(param, "FgNr", &vin);
    // The length is tested only after TakeString succeeded; until then vin may still be null,
    // which strlen must not be given.
    if (rc == 0 && std::strlen(vin) != kVinLength) rc = WDDX_ERR_CORRUPT_PARAMETER;
    if (rc != 0) return signalDaskError(result, rc);
    // The text comes first and the mode second here, the reverse of recoverNAD.
    return Answer(result, WriteTcuVinNumber(vin, mode));
}
