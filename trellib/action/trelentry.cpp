// The workshop action library's entry points (trellib.h): the frame of each
// call (error record, call trace, API trace) around initialisation, the series'
// action IDs and the end. Context, read and run answer TREL_ERR_NOT_AVAILABLE
// until the action modules are built.
#include <string>

#include "api/zanberror.h"
#include "api/zanbtrace.h"
#include "coding/base/coapieba.h"
#include "coding/base/libvers.h"
#include "coding/coapi/coapi.h"
#include "trellib/trelcall.h"
#include "trellib/trelconf.h"
#include "trellib/trellib.h"
#include "trellib/trelrt.h"
#include "trellib/trelseries.h"
#include "trellib/treltrace.h"

namespace {

// The demo HTTP tests expect exactly 1.0.8 back from trelInitLib, so a new number has to be
// changed there too.
const LibVersRecord kTrelVersion = {{"@(#)", "TREL-LIB", " V", "1.0.8", "", "", ""}};

// Steps after the body: API-trace error or nothing, result line, error record
// and leave line. Returns code.
int Leave(const char* function, const char* reason, int code) {
    // A zero code skips both error steps, so the error record stays as the entry point's reset
    // left it.
    if (code != 0) zanbTraceError("ZANB", __FILE__, function, __LINE__, code, reason);
    trelTraceResult(code);
    if (code != 0) zanbUpdateErrorInfo(function, code, "", "");
    char line[80];
    // The text needs at most 56 bytes with the longest 32-bit code and the terminator, so 80 are
    // enough.
    std::snprintf(line, sizeof line, "\n\tLeaving ZAN-B function with return code '%i'", code);
    zanbTrace(7, "ZANB", line, __FILE__, function, __LINE__);
    return code;
}

// Start sequence behind trelInitLib. The version is set before anything can fail, so the caller
// gets it even when the start returns an error.
int InitBody(const char* iface, uint32_t pid, std::string* version) {
    *version = GetLibVers(kTrelVersion);
    // State of an earlier session is dropped before the runtime starts, so a repeated trelInitLib
    // does not build on it.
    trelCallReset();
    trelRuntimeReset();
    trelInstallConvHost();
    int rc = trelRuntimeStart(iface, pid);
    if (rc != 0) return rc;
    // Without a trace path the coding library's error file path is left alone. Any failure code
    // from setting it is replaced by TREL_ERR_CODING.
    if (!trelGetTracePath().empty() && coapiCEMSetErrorFilePath(trelGetTracePath().c_str()) != 0)
        return TREL_ERR_CODING;
    return trelSetTracePaths();
}

// Both the caller's list and the shared one are emptied first and filled only after the last step
// that can fail. After an error both are therefore empty, and the IDs of an earlier series are
// gone too.
int GetActionIDsBody(const char* br, std::vector<uint32_t>* ids) {
    ids->clear();
    trelLists().actionIDs.clear();
    std::vector<uint32_t> list;
    int rc = trelGetSeriesActionIDs(trelGetSeriesCode(br), &list);
    if (rc != 0) return rc;
    // The search path is switched only once the series has yielded its IDs; an error in that
    // lookup leaves the path untouched.
    rc = trellibSetSearchPath(br);
    if (rc != 0) return rc;
    trelLists().actionIDs = list;
    *ids = list;
    return 0;
}

}  // namespace

int trelInitLib(const char* pszInterfaceName, uint32_t ulProcessID, std::string* pszLibraryVersion) {
    zanbResetErrorInfo();
    trelReadConfig("trelconf.ini", "Configuration");
    trelTraceEnter("trelInitLib");
    trelTraceString("pszInterfaceName", false, pszInterfaceName);
    trelTraceLong("ulProcessID", false, long(ulProcessID));
    zanbTraceEnter("ZANB", __FILE__, "trelInitLib()", __LINE__, nullptr);
    std::string version;
    int rc = InitBody(pszInterfaceName, ulProcessID, &version);
    // A null pointer means the caller does not want the version. It is handed over on failure as
    // well, but traced as an output only on success.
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
    // On failure ids is empty, so this also clears whatever the caller's vector held before.
    if (pulActionIDs != nullptr) *pulActionIDs = ids;
    if (rc == 0) {
        trelTraceLong("pulActionIDCount", true, long(ids.size()));
        trelTraceIdArray("pulActionIDs", true, ids);
    }
    return Leave("trelGetActionIDs()",
                 "During internal call to '__trelGetActionIDs(pszBr, pulActionIDCount, pulActionIDs)'.", rc);
}

int trelGetContext(uint32_t, const char*, const char*, const char*, const char*, const char*, const char*,
                   std::vector<std::string>*, std::vector<std::string>*) {
    return TREL_ERR_NOT_AVAILABLE;
}

int trelRunAction(uint32_t, const char*, const char*, std::string*, std::string*, std::string*, std::string*,
                  const std::vector<std::string>&, const std::vector<std::string>&, uint32_t*) {
    return TREL_ERR_NOT_AVAILABLE;
}

int trelReadEcuData(uint32_t, const char*, const char*, const char*, const char*, const char*, const char*,
                    std::vector<std::string>*, std::vector<std::string>*) {
    return TREL_ERR_NOT_AVAILABLE;
}

// Ends the session in a fixed order: the call lists, the runtime, then the coding library. No
// step's outcome is checked, so the result is 0 each time and Leave takes neither error branch.
int trelEndLib() {
    zanbResetErrorInfo();
    trelTraceEnter("trelEndLib");
    zanbTrace(7, "ZANB", "\n\tEnterring ZAN-B function without parameters.", __FILE__, "trelEndLib()",
              __LINE__);
    trelCallFreeLists();
    apiEnd();
    trellibCoapiEnd();
    int rc = Leave("trelEndLib()", "During internal call to '__trelEndLib()'.", 0);
    // Comes after Leave so that the result and leave lines are still written under the session's
    // trace level.
    trelTraceSetLevel(0);
    return rc;
}
