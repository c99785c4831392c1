// The workshop action library's entry points (trellib.h): the frame of each
// call (error record, call trace, API trace) around initialisation, the series'
// action IDs, an action's context, the read of the ECU-replacement actions, the
// run and the end. Actions whose module is not built answer
// TREL_ERR_NOT_AVAILABLE.
#include <string>

#include "api/zanberror.h"
#include "api/zanbtrace.h"
#include "coding/base/coapieba.h"
#include "coding/base/libvers.h"
#include "coding/coapi/coapi.h"
#include "trellib/actions/trelaction.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelcheck.h"
#include "trellib/core/trelconf.h"
#include "trellib/core/trelframe.h"
#include "trellib/core/trellist.h"
#include "trellib/core/trelprep.h"
#include "trellib/core/trelrt.h"
#include "trellib/core/trelseries.h"
#include "trellib/core/treltrace.h"
#include "trellib/entry/trellib.h"

namespace {

const LibVersRecord kTrelVersion = {{"@(#)", "TREL-LIB", " V", "1.0.8", "", "", ""}};

// Steps after the body: API-trace error or nothing, result line, error record
// and leave line. Returns code.
int Leave(const char* function, const char* reason, int code) {
    if (code != 0) zanbTraceError("ZANB", __FILE__, function, __LINE__, code, reason);
    trelTraceResult(code);
    if (code != 0) zanbUpdateErrorInfo(function, code, "", "");
    char line[80];
    std::snprintf(line, sizeof line, "\n\tLeaving ZAN-B function with return code '%i'", code);
    zanbTrace(7, "ZANB", line, __FILE__, function, __LINE__);
    return code;
}

int InitBody(const char* iface, uint32_t pid, std::string* version) {
    *version = GetLibVers(kTrelVersion);
    trelCallReset();
    trelRuntimeReset();
    trelInstallConvHost();
    int rc = trelClaimInstallation();
    if (rc == 0) rc = trelRuntimeStart(iface, pid);
    if (rc != 0) {
        trelReleaseInstallation();  // no session: the installation is free again
        return rc;
    }
    if (!trelGetTracePath().empty() && coapiCEMSetErrorFilePath(trelGetTracePath().c_str()) != 0)
        return TREL_ERR_CODING;
    return trelSetTracePaths();
}

int GetActionIDsBody(const char* br, std::vector<uint32_t>* ids) {
    ids->clear();
    trelLists().actionIDs.clear();
    std::vector<uint32_t> list;
    int rc = trelGetSeriesActionIDs(trelGetSeriesCode(br), &list);
    if (rc != 0) return rc;
    rc = trellibSetSearchPath(br);
    if (rc != 0) return rc;
    trelLists().actionIDs = list;
    *ids = list;
    return 0;
}

TrelVehicleIdent Vehicle(const char* br, const char* fgNr, const char* gm, const char* sa, const char* vn,
                         const char* fa) {
    auto text = [](const char* t) { return std::string(t != nullptr ? t : ""); };
    return {text(br), text(fgNr), text(gm), text(sa), text(vn), text(fa)};
}

// The entry block and IN lines of a context, read or run call.
void TraceCallIn(const char* name, uint32_t actionId, const TrelVehicleIdent& v) {
    trelTraceEnter(name);
    trelTraceLong("ulActionID", false, long(actionId));
    trelTraceString("pszBr", false, v.br.c_str());
    trelTraceString("pszFgNr", false, v.fgNr.c_str());
    trelTraceString("pszGM", false, v.gm.c_str());
    trelTraceString("pszSA", false, v.sa.c_str());
    trelTraceString("pszVN", false, v.vn.c_str());
    trelTraceString("pszFA", false, v.fa.c_str());
}

// Hands the offer lists out; on success with their OUT lines.
void HandOutLists(int rc, std::vector<std::string>* ckw, std::vector<std::string>* cv) {
    if (ckw != nullptr) *ckw = trelLists().ckw;
    if (cv != nullptr) *cv = trelLists().cv;
    if (rc != 0) return;
    for (const std::string& k : trelLists().ckw)
        trelTraceString("ppszCKWList", true, k.c_str());
    for (const std::string& c : trelLists().cv)
        trelTraceString("ppszCVList", true, c.c_str());
}

// Steps 1 to 5 of a context or read call: the call data stored, the series,
// the search path and coding API, the action offered and the vehicle checked.
int CallDataAndChecks(uint32_t actionId, const TrelVehicleIdent& v) {
    TrelCallData& call = trelCallData();
    call.actionID = actionId;
    call.br = v.br;
    call.fgNr = v.fgNr;
    call.gm = v.gm;
    call.sa = v.sa;
    call.vn = v.vn;
    call.fa = v.fa;
    trelClearCkwCv();
    call.brCode = trelGetSeriesCode(v.br.c_str());
    if (call.brCode == 0) return TREL_ERR_UNKNOWN_SERIES;
    if (int rc = trellibSetSearchPath(v.br.c_str()); rc != 0) return rc;
    if (int rc = trellibCoapiInit(); rc != 0) return rc;
    if (actionId != 0) {
        if (int rc = trelIsActionOffered(call.brCode, actionId); rc != 0) return rc;
    }
    return trelCheckVehicleData(trelGetSeriesRow(call.brCode), v, &call.faVehicle);
}

int ContextBody(uint32_t actionId, const TrelVehicleIdent& v) {
    if (int rc = CallDataAndChecks(actionId, v); rc != 0) return rc;
    if (int rc = trellibGetTRELContext(); rc != 0) return rc;
    return trelDispatchContext(actionId, trelCallData().brCode, trelActionTable());
}

int ReadBody(uint32_t actionId, const TrelVehicleIdent& v) {
    if (int rc = CallDataAndChecks(actionId, v); rc != 0) return rc;
    trelSetReadRunLists();
    int rc = trellibGetTRELContext();
    if (rc == 0) rc = trelDispatchRead(actionId, trelCallData().brCode, trelActionTable());
    trelClearRunLists();
    return rc;
}

// A context or read call: its names, the reason of its API-trace error and its body.
struct ListCall {
    const char* name;
    const char* traced;
    const char* reason;
    int (*body)(uint32_t actionId, const TrelVehicleIdent& v);
};

// The frame of a context or read call around its body; hands the lists out.
int RunListCall(const ListCall& call, uint32_t actionId, const TrelVehicleIdent& v,
                std::vector<std::string>* ckw, std::vector<std::string>* cv) {
    zanbResetErrorInfo();
    TraceCallIn(call.name, actionId, v);
    zanbTraceEnter("ZANB", __FILE__, call.traced, __LINE__, nullptr);
    int rc = call.body(actionId, v);
    HandOutLists(rc, ckw, cv);
    return Leave(call.traced, call.reason, rc);
}

// The run call up to its dispatch. *reported becomes true once the run got
// as far as the preparation: from there on the changed flag is reported.
int RunBody(uint32_t actionId, const TrelVehicleIdent& v, const std::vector<std::string>& ckw,
            const std::vector<std::string>& cv, bool* reported) {
    trelClearRunFlags();
    trelClearRunLists();
    const int32_t code = trelGetSeriesCode(v.br.c_str());
    if (code == 0) return TREL_ERR_UNKNOWN_SERIES;
    if (int rc = trellibSetSearchPath(v.br.c_str()); rc != 0) return rc;
    if (int rc = trellibCoapiInit(); rc != 0) return rc;
    if (int rc = trelIsActionOffered(code, actionId); rc != 0) return rc;
    // The run's own data pass the vehicle check before they are compared, so a
    // run cannot repeat a context that the check refused.
    int isFa = 0;
    if (int rc = trelCheckVehicleData(trelGetSeriesRow(code), v, &isFa); rc != 0) return rc;
    const TrelCallData& call = trelCallData();
    const TrelVehicleIdent stored = {call.br, call.fgNr, call.gm, call.sa, call.vn, call.fa};
    if (int rc = trelCheckRunData(call.actionID, stored, actionId, v); rc != 0) return rc;
    TrelRunLists lists;
    int rc = trelConvertRunLists(ckw, cv, &lists);
    trelStoreRunLists(lists);
    if (rc != 0) return rc;
    *reported = true;
    rc = trellibGetTRELContext();
    if (rc == 0) rc = trelDispatchRun(actionId, trelActionTable());
    return rc;
}

// Copies the changed vehicle data back and into the caller's texts.
void CopyBackInto(std::string* gm, std::string* sa, std::string* vn, std::string* fa) {
    trelCopyBackZcsFa();
    const TrelCallData& call = trelCallData();
    if (call.faVehicle) {
        *fa = call.fa;
    } else {
        *gm = call.gm;
        *sa = call.sa;
        *vn = call.vn;
    }
}

}  // namespace

int trelInitLib(const char* pszInterfaceName, uint32_t ulProcessID, std::string* pszLibraryVersion) {
    zanbResetErrorInfo();
    // A configuration that is there but cannot be read is no configuration
    // of defaults: the session does not start on settings it never saw.
    const bool configRead = trelReadConfig("trelconf.ini", "Configuration") == 0;
    trelTraceEnter("trelInitLib");
    trelTraceString("pszInterfaceName", false, pszInterfaceName);
    trelTraceLong("ulProcessID", false, long(ulProcessID));
    zanbTraceEnter("ZANB", __FILE__, "trelInitLib()", __LINE__, nullptr);
    std::string version;
    int rc = configRead ? InitBody(pszInterfaceName, ulProcessID, &version) : TREL_ERR_STEP_FAILED;
    if (pszLibraryVersion != nullptr) *pszLibraryVersion = version;
    if (rc == 0) trelTraceString("pszLibraryVersion", true, version.c_str());
    return Leave("trelInitLib()",
                 "During internal call to '__trelInitLib(pszInterfaceName, ulProcessID, pszLibraryVersion)'.",
                 rc);
}

int trelGetActionIDs(const char* pszBr, std::vector<uint32_t>* pulActionIDs) {
    zanbResetErrorInfo();
    trelTraceEnter("trelGetActionIDs");
    trelTraceString("pszBr", false, pszBr);
    zanbTraceEnter("ZANB", __FILE__, "trelGetActionIDs()", __LINE__, nullptr);
    std::vector<uint32_t> ids;
    int rc = GetActionIDsBody(pszBr, &ids);
    if (pulActionIDs != nullptr) *pulActionIDs = ids;
    if (rc == 0) {
        trelTraceLong("pulActionIDCount", true, long(ids.size()));
        trelTraceIdArray("pulActionIDs", true, ids);
    }
    return Leave("trelGetActionIDs()",
                 "During internal call to '__trelGetActionIDs(pszBr, pulActionIDCount, pulActionIDs)'.", rc);
}

int trelGetContext(uint32_t ulActionID, const char* pszBr, const char* pszFgNr, const char* pszGM,
                   const char* pszSA, const char* pszVN, const char* pszFA,
                   std::vector<std::string>* ppszCKWList, std::vector<std::string>* ppszCVList) {
    static const ListCall kContext = {
        .name = "trelGetContext",
        .traced = "trelGetContext()",
        .reason =
            "During internal call to "
            "'__trelGetContext(ulActionID,pszBr,pszFgNr,pszGM,pszSA,pszVN,pszFA,ppszCKWList,ppszCVList)'.",
        .body = ContextBody};
    return RunListCall(kContext, ulActionID, Vehicle(pszBr, pszFgNr, pszGM, pszSA, pszVN, pszFA), ppszCKWList,
                       ppszCVList);
}

int trelReadEcuData(uint32_t ulActionID, const char* pszBr, const char* pszFgNr, const char* pszGM,
                    const char* pszSA, const char* pszVN, const char* pszFA,
                    std::vector<std::string>* ppszCKWList, std::vector<std::string>* ppszCVList) {
    static const ListCall kRead = {
        .name = "trelReadEcuData",
        .traced = "trelReadEcuData()",
        .reason =
            "During internal call to "
            "'__trelReadEcuData(ulActionID,pszBr,pszFgNr,pszGM,pszSA,pszVN,pszFA,ppszCKWList,ppszCVList)'.",
        .body = ReadBody};
    return RunListCall(kRead, ulActionID, Vehicle(pszBr, pszFgNr, pszGM, pszSA, pszVN, pszFA), ppszCKWList,
                       ppszCVList);
}

int trelRunAction(uint32_t ulActionID, const char* pszBr, const char* pszFgNr, std::string* pszGM,
                  std::string* pszSA, std::string* pszVN, std::string* pszFA,
                  const std::vector<std::string>& ppszCKWList, const std::vector<std::string>& ppszCVList,
                  uint32_t* pulZCSFAChanged) {
    static const char kName[] = "trelRunAction";
    zanbResetErrorInfo();
    const TrelVehicleIdent v =
        Vehicle(pszBr, pszFgNr, pszGM->c_str(), pszSA->c_str(), pszVN->c_str(), pszFA->c_str());
    TraceCallIn(kName, ulActionID, v);
    for (const std::string& kw : ppszCKWList)
        trelTraceString("ppszCKWList", false, kw.c_str());
    for (const std::string& cv : ppszCVList)
        trelTraceString("ppszCVList", false, cv.c_str());
    zanbTraceEnter("ZANB", __FILE__, "trelRunAction()", __LINE__, nullptr);
    bool reported = false;
    int rc = RunBody(ulActionID, v, ppszCKWList, ppszCVList, &reported);
    if (reported) {
        const uint32_t changed = uint32_t(trelGetZcsFaChanged());
        if (pulZCSFAChanged != nullptr) *pulZCSFAChanged = changed;
        if (changed != 0) CopyBackInto(pszGM, pszSA, pszVN, pszFA);
    }
    trelClearRunLists();
    if (rc == 0) {
        trelTraceString("pszGM", true, pszGM->c_str());
        trelTraceString("pszSA", true, pszSA->c_str());
        trelTraceString("pszVN", true, pszVN->c_str());
        trelTraceString("pszFA", true, pszFA->c_str());
        trelTraceLong("pulZCSFAChanged", true, long(trelGetZcsFaChanged()));
    }
    return Leave("trelRunAction()",
                 "During internal call to "
                 "'__trelRunAction(ulActionID,pszBr,pszFgNr,pszGM,pszSA,pszVN,pszFA,ppszCKWList,ppszCVList,"
                 "pulZCSFAChanged)'.",
                 rc);
}

int trelEndLib() {
    zanbResetErrorInfo();
    trelTraceEnter("trelEndLib");
    zanbTrace(7, "ZANB", "\n\tEnterring ZAN-B function without parameters.", __FILE__, "trelEndLib()",
              __LINE__);
    trelCallFreeLists();
    apiEnd();
    trellibCoapiEnd();
    trelReleaseInstallation();
    int rc = Leave("trelEndLib()", "During internal call to '__trelEndLib()'.", 0);
    trelTraceSetLevel(0);
    return rc;
}
