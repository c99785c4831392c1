// The WDDX command dispatcher and its seven command handlers.
#include "trellib/dispatch/trellib_zanbaction.h"

#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "api/wddxerror.h"
#include "api/zanbconfig.h"
#include "api/zanbrec.h"
#include "api/zanbtrace.h"
#include "api/zanbwddx.h"
#include "common/mt.h"
#include "trellib/entry/trellib.h"

namespace {

struct Command {
    const char* name;
    WddxValue* (*handler)(const WddxValue* param);
};

const Command kCommands[] = {
    {"trelInitLib", trellib_initLib},         {"trelGetActionIDs", trellib_getActionIDs},
    {"trelGetContext", trellib_getContext},   {"trelRunAction", trellib_runAction},
    {"trelReadEcuData", trellib_readEcuData}, {"trelEndLib", trellib_EndLib},
    {"trelGetVersion", getVersionInfo},
};

// The answer of a failed check: the error members added to the handler's struct.
WddxValue* Fail(const char* function, WddxValue* result, int code) {
    WDDX_TRACE(function, "answering error %d", code);
    return signalError(result, code);
}

// The handler's start: a new answer struct, and the parameter struct checked.
// Returns 0, or the code of the missing (15003) or malformed (15005) parameters.
int CheckParam(const char* function, const WddxValue* param) {
    WDDX_TRACE(function, "enter");
    if (!param) return WDDX_ERR_NO_PARAMETER;
    if (WddxGetType(param) != WDDX_TYPE_STRUCT) return WDDX_ERR_CORRUPT_PARAMETER;
    return 0;
}

bool TakeString(const char* function, const WddxValue* param, const char* name, std::string* out) {
    const char* text = nullptr;
    if (!WddxGetString(&text, WddxGetStructVar(param, name))) return false;
    WDDX_TRACE(function, "Found WDDX-var %s", name);
    *out = text;
    return true;
}

bool TakeNumber(const char* function, const WddxValue* param, const char* name, uint32_t* out) {
    unsigned long n = 0;
    if (!WddxGetULong(&n, WddxGetStructVar(param, name))) return false;
    WDDX_TRACE(function, "Found WDDX-var %s", name);
    *out = static_cast<uint32_t>(n);
    return true;
}

const WddxValue* TakeArray(const char* function, const WddxValue* param, const char* name) {
    const WddxValue* array = WddxGetStructVar(param, name);
    if (WddxGetArrayLength(array) < 0) return nullptr;
    WDDX_TRACE(function, "Found WDDX-var %s", name);
    return array;
}

// Sets "Return" to the library's result.
void SetReturn(const char* function, WddxValue* result, int rc) {
    WddxSetStructVar(result, "Return", WddxNewInt(rc));
    WDDX_TRACE(function, "Returned = '%d'", rc);
}

WddxValue* StringArray(const std::vector<std::string>& texts) {
    if (texts.empty()) return WddxNewEmptyArray();
    WddxValue* array = WddxNewArray(int(texts.size()));
    for (size_t i = 0; i < texts.size(); i++)
        WddxSetArrayItem(array, int(i), WddxNewString(texts[i].c_str()));
    return array;
}

// The client's keyword or value list: fewer than max_count items, each a string
// of at most max_len characters. 0, 15009, 15005 or 15010.
int TakeList(const char* function, const WddxValue* array, int max_count, size_t max_len,
             std::vector<std::string>* out) {
    int n = WddxGetArrayLength(array);
    if (n >= max_count) return WDDX_ERR_TOO_MANY_ENTRIES;
    out->clear();
    for (int i = 0; i < n; i++) {
        const char* text = nullptr;
        if (!WddxGetString(&text, WddxGetArrayItem(array, i))) return WDDX_ERR_CORRUPT_PARAMETER;
        if (std::strlen(text) > max_len) return WDDX_ERR_ENTRY_TOO_LONG;
        WDDX_TRACE(function, "        [%d] = '%s'", i, text);
        out->push_back(text);
    }
    return 0;
}

// The vehicle identity of CarData with the form that its type selects: order-based
// vehicles need an order, ZCS vehicles all three ZCS parts. False with the error
// answer in result.
bool TakeVehicle(const char* function, const WddxValue* param, WddxValue* result, ZANBCARDATA* car) {
    *car = ZANBCARDATA{};
    if (!carDataWddx2Zanb(car, WddxGetStructVar(param, "CarData"), result)) return false;
    WDDX_TRACE(function, "Found WDDX-var %s", "CarData");
    if (car->Type == ZANB_CARDATA_FA) {
        if (car->Ident.Fa.FaStream[0] == '\0') {
            WDDX_TRACE(function, "WDDX-var CarData: FA not set");
            signalError(result, WDDX_ERR_CORRUPT_PARAMETER);
            return false;
        }
        car->Ident.Zcs = {};
    } else {
        if (!car->Ident.Zcs.Gm[0] || !car->Ident.Zcs.Sa[0] || !car->Ident.Zcs.Vn[0]) {
            WDDX_TRACE(function, "WDDX-var CarData: ZCS not set");
            signalError(result, WDDX_ERR_CORRUPT_PARAMETER);
            return false;
        }
        car->Ident.Fa.FaStream[0] = '\0';
    }
    return true;
}

// Parameters of the run and read commands, checked in the order the client
// expects its errors: action ID and both lists present, then the vehicle, then
// the lists' sizes and texts. 0 or the error answer's code (result then holds it).
struct RunParams {
    uint32_t action_id = 0;
    ZANBCARDATA car{};
    std::vector<std::string> ckw, cv;
};

bool TakeRunParams(const char* function, const WddxValue* param, WddxValue* result, RunParams* p) {
    int rc = CheckParam(function, param);
    const WddxValue* ckw = nullptr;
    const WddxValue* cv = nullptr;
    if (rc == 0 && (!TakeNumber(function, param, "ulActionID", &p->action_id) ||
                    !(ckw = TakeArray(function, param, "ppszCKWList")) ||
                    !(cv = TakeArray(function, param, "ppszCVList"))))
        rc = WDDX_ERR_CORRUPT_PARAMETER;
    if (rc != 0) {
        Fail(function, result, rc);
        return false;
    }
    WDDX_TRACE(function, "parameter check done");
    if (!TakeVehicle(function, param, result, &p->car)) return false;
    rc = TakeList(function, ckw, kTrelMaxKeywords, kTrelMaxKeywordLen, &p->ckw);
    if (rc == 0) rc = TakeList(function, cv, kTrelMaxValues, kTrelMaxValueLen, &p->cv);
    if (rc != 0) {
        Fail(function, result, rc);
        return false;
    }
    return true;
}

WddxValue* Dispatch(const WddxValue* root) {
    static const char kFunction[] = "zanbAction()";
    WDDX_TRACE(kFunction, "enter");
    if (WddxGetType(root) != WDDX_TYPE_STRUCT)
        return Fail(kFunction, WddxNewStruct(), WDDX_ERR_NO_VALID_WDDX);
    const char* name = nullptr;
    if (!WddxGetString(&name, WddxGetStructVar(root, "CmdName")))
        return Fail(kFunction, WddxNewStruct(), WDDX_ERR_NO_COMMAND);
    WDDX_TRACE(kFunction, "CmdName = '%s'", name);
    const WddxValue* param = WddxGetStructVar(root, "CmdParam");
    WDDX_TRACE(kFunction, "CmdParam fetched");
    for (const Command& c : kCommands) {
        if (std::strcmp(name, c.name) == 0) {
            WDDX_TRACE(kFunction, "Lookup sucessfull");
            return c.handler(param);
        }
    }
    WDDX_TRACE(kFunction, "no command '%s' in the table", name);
    return nullptr;
}

}  // namespace

WddxValue* zanbAction(const WddxValue* root) {
    std::lock_guard<std::recursive_mutex> hold(MtLibraryLock());
    // The WDDX trace runs for the length of this command while the API trace is on.
    if (!wddxTraceNameSet() && zanbGetTraceLevel() > 0) {
        std::string name;
        if (zanbGetStringConfigurationNoTrace(zanbZanSettings(), "WddxTraceFilename", &name,
                                              "zanb-wddx.trc") == 0)
            setWddxTraceFilename(name.c_str());
    }
    WddxValue* result = nullptr;
    try {
        result = Dispatch(root);
    } catch (const std::exception&) {
        // Only allocation can throw here; answer it as the internal error it is.
        result = signalError(WddxNewStruct(), WDDX_ERR_INTERNAL);
    }
    if (wddxTraceNameSet()) setWddxTraceFilename(nullptr);
    return result;
}

WddxValue* trellib_initLib(const WddxValue* param) {
    static const char kFunction[] = "trellib_initLib()";
    // The library settings and the API trace start afresh with every initialisation.
    const int settings = zanbReloadZanSettings();
    zanbInitTrace(nullptr, ZANB_TRACE_INFO);

    WddxValue* result = WddxNewStruct();
    int rc = CheckParam(kFunction, param);
    std::string interface_name;
    uint32_t process_id = 0;
    if (rc == 0 && (!TakeString(kFunction, param, "pszInterfaceName", &interface_name) ||
                    !TakeNumber(kFunction, param, "ulProcessID", &process_id)))
        rc = WDDX_ERR_CORRUPT_PARAMETER;
    if (rc != 0) return Fail(kFunction, result, rc);
    WDDX_TRACE(kFunction, "parameter check done");
    // Settings that are there but could not be read: the library is not
    // started on defaults in their place; the answer carries the read's code.
    if (settings != 0) {
        SetReturn(kFunction, result, settings);
        return result;
    }

    std::string version;
    rc = trelInitLib(interface_name.c_str(), process_id, &version);
    SetReturn(kFunction, result, rc);
    if (rc == 0) {
        WddxSetStructVar(result, "pszLibraryVersion", WddxNewString(version.c_str()));
        WDDX_TRACE(kFunction, "pszLibraryVersion = '%s'", version.c_str());
    }
    return result;
}

WddxValue* trellib_getActionIDs(const WddxValue* param) {
    static const char kFunction[] = "trellib_getActionIDs()";
    WddxValue* result = WddxNewStruct();
    int rc = CheckParam(kFunction, param);
    std::string br;
    if (rc == 0 && !TakeString(kFunction, param, "pszBr", &br)) rc = WDDX_ERR_CORRUPT_PARAMETER;
    if (rc != 0) return Fail(kFunction, result, rc);
    WDDX_TRACE(kFunction, "parameter check done");

    std::vector<uint32_t> ids;
    rc = trelGetActionIDs(br.c_str(), &ids);
    SetReturn(kFunction, result, rc);
    if (rc == 0) {
        WddxSetStructVar(result, "pulActionIDCount", WddxNewULong(ids.size()));
        WDDX_TRACE(kFunction, "pulActionIDCount = %zu", ids.size());
        WddxValue* array = ids.empty() ? WddxNewEmptyArray() : WddxNewArray(int(ids.size()));
        for (size_t i = 0; i < ids.size(); i++) {
            WddxSetArrayItem(array, int(i), WddxNewULong(ids[i]));
            WDDX_TRACE(kFunction, "pulActionIDs[%zu] = %u", i, ids[i]);
        }
        WddxSetStructVar(result, "pulActionIDs", array);
    }
    return result;
}

WddxValue* trellib_getContext(const WddxValue* param) {
    static const char kFunction[] = "trellib_getContext()";
    WddxValue* result = WddxNewStruct();
    int rc = CheckParam(kFunction, param);
    if (rc != 0) return Fail(kFunction, result, rc);
    uint32_t action_id = 0;
    if (!WddxGetStructVar(param, "ulActionID")) {
        WDDX_TRACE(kFunction, "optional WDDX-var ulActionID not set");
    } else if (!TakeNumber(kFunction, param, "ulActionID", &action_id)) {
        return Fail(kFunction, result, WDDX_ERR_CORRUPT_PARAMETER);
    }
    WDDX_TRACE(kFunction, "parameter check done");
    ZANBCARDATA car;
    if (!TakeVehicle(kFunction, param, result, &car)) return result;

    std::vector<std::string> ckw, cv;
    rc = trelGetContext(action_id, car.Br, car.FgNr, car.Ident.Zcs.Gm, car.Ident.Zcs.Sa, car.Ident.Zcs.Vn,
                        car.Ident.Fa.FaStream, &ckw, &cv);
    SetReturn(kFunction, result, rc);
    if (rc != 0) return result;
    if (ckw.size() >= size_t(kTrelMaxKeywords) || cv.size() >= size_t(kTrelMaxValues))
        return Fail(kFunction, result, WDDX_ERR_TOO_MANY_ENTRIES);
    WddxSetStructVar(result, "ppszCKWList", StringArray(ckw));
    WddxSetStructVar(result, "ppszCVList", StringArray(cv));
    WDDX_TRACE(kFunction, "ppszCKWList: %zu entries, ppszCVList: %zu entries", ckw.size(), cv.size());
    return result;
}

WddxValue* trellib_runAction(const WddxValue* param) {
    static const char kFunction[] = "trellib_runAction()";
    WddxValue* result = WddxNewStruct();
    RunParams p;
    if (!TakeRunParams(kFunction, param, result, &p)) return result;

    ZANBCARDATA& car = p.car;
    std::string gm = car.Ident.Zcs.Gm, sa = car.Ident.Zcs.Sa, vn = car.Ident.Zcs.Vn,
                fa = car.Ident.Fa.FaStream;
    uint32_t changed = 0;
    int rc = trelRunAction(p.action_id, car.Br, car.FgNr, &gm, &sa, &vn, &fa, p.ckw, p.cv, &changed);
    // The library may have rewritten the identity; it must still fit the record.
    bool fits = car.Type == ZANB_CARDATA_FA
                    ? zanbCopyField(car.Ident.Fa.FaStream, fa)
                    : zanbCopyField(car.Ident.Zcs.Gm, gm) && zanbCopyField(car.Ident.Zcs.Sa, sa) &&
                          zanbCopyField(car.Ident.Zcs.Vn, vn);
    SetReturn(kFunction, result, rc);
    // A run that failed after it changed the ZCS or order (the immobiliser entry
    // failed, say) still hands the new identity out: the vehicle's ECUs hold it.
    if (rc != 0 && changed == 0) return result;
    if (!fits) return rc != 0 ? result : Fail(kFunction, result, WDDX_ERR_INTERNAL);
    WddxSetStructVar(result, "plZCSFAChanged", WddxNewLong(long(changed)));
    WDDX_TRACE(kFunction, "plZCSFAChanged = %u", changed);
    carDataZanb2Wddx(result, &car);
    return result;
}

WddxValue* trellib_readEcuData(const WddxValue* param) {
    static const char kFunction[] = "trellib_readEcuData()";
    WddxValue* result = WddxNewStruct();
    RunParams p;
    if (!TakeRunParams(kFunction, param, result, &p)) return result;
    // The library fills lists of its own here; the client's lists were only checked.
    std::vector<std::string> ckw, cv;
    const ZANBCARDATA& car = p.car;
    int rc = trelReadEcuData(p.action_id, car.Br, car.FgNr, car.Ident.Zcs.Gm, car.Ident.Zcs.Sa,
                             car.Ident.Zcs.Vn, car.Ident.Fa.FaStream, &ckw, &cv);
    SetReturn(kFunction, result, rc);
    return result;
}

WddxValue* trellib_EndLib(const WddxValue*) {
    static const char kFunction[] = "trellib_EndLib()";
    WDDX_TRACE(kFunction, "enter");
    WddxValue* result = WddxNewStruct();
    SetReturn(kFunction, result, trelEndLib());
    return result;
}

WddxValue* getVersionInfo(const WddxValue*) {
    static const char kFunction[] = "getVersionInfo()";
    WDDX_TRACE(kFunction, "enter");
    WddxValue* result = WddxNewStruct();
    WddxSetStructVar(result, "Return", WddxNewInt(0));
    WddxSetStructVar(result, "verTrel", WddxNewString(kZanbBuildStamp));
    WddxSetStructVar(result, "verTrelMajor", WddxNewInt(15));
    WddxSetStructVar(result, "verTrelMinor", WddxNewInt(0));
    WddxSetStructVar(result, "verTrelSubmajor", WddxNewInt(0));
    WddxSetStructVar(result, "verTrelSubminor", WddxNewInt(11));
    return result;
}
