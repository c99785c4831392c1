// The stateful stand-in for the workshop action library (see trel_testdouble.h).
#include "trellib/dispatch/trel_testdouble.h"

#include <algorithm>

#include "trellib/entry/trellib.h"

namespace {

// Records calls and answers them from one settable state object, so a test can prepare results and
// check what arrived. The entries that take an action or series first add a record through Record,
// then let CheckAction decide between an error code and the prepared data. trelInitLib and
// trelEndLib switch the initialised flag that CheckAction looks at first. Recording comes before
// checking, so rejected calls are on record too.
const int kUnknownSeries = 8000;
const int kActionNotOffered = 8001;

// Fill the returned reference before the next Record or trelTestDoubleReset, as either may
// invalidate it.
TrelTestDoubleCall& Record(const char* entry) {
    TrelTestDoubleCall call;
    call.entry = entry;
    trelTestDouble()->calls.push_back(call);
    return trelTestDouble()->calls.back();
}

// 0 when the series is known and offers the action (0 stands for every action).
int CheckAction(const char* br, uint32_t action_id) {
    TrelTestDouble* d = trelTestDouble();
    // The order of the checks decides the code: a missing trelInitLib is reported before an
    // unknown series (8000), and that before an action the series does not list (8001).
    if (!d->initialised) return d->not_initialised_code;
    auto ids = d->action_ids.find(br ? br : "");
    if (ids == d->action_ids.end()) return kUnknownSeries;
    if (action_id != 0 && std::find(ids->second.begin(), ids->second.end(), action_id) == ids->second.end())
        return kActionNotOffered;
    return 0;
}

void RecordVehicle(TrelTestDoubleCall& call, uint32_t id, const char* br, const char* fgnr, const char* gm,
                   const char* sa, const char* vn, const char* fa) {
    call.action_id = id;
    call.br = br ? br : "";
    call.fgnr = fgnr ? fgnr : "";
    call.gm = gm ? gm : "";
    call.sa = sa ? sa : "";
    call.vn = vn ? vn : "";
    call.fa = fa ? fa : "";
}

}  // namespace

TrelTestDouble* trelTestDouble() {
    // Allocated once and never deleted, so the pointer stays valid until the process ends; a reset
    // assigns into the same object.
    static TrelTestDouble* state = new TrelTestDouble();
    return state;
}

void trelTestDoubleReset() {
    *trelTestDouble() = TrelTestDouble();
}

int trelInitLib(const char* pszInterfaceName, uint32_t ulProcessID, std::string* pszLibraryVersion) {
    TrelTestDoubleCall& call = Record("trelInitLib");
    call.interface_name = pszInterfaceName ? pszInterfaceName : "";
    call.process_id = ulProcessID;
    trelTestDouble()->initialised = true;
    *pszLibraryVersion = trelTestDouble()->version;
    return 0;
}

int trelGetActionIDs(const char* pszBr, std::vector<uint32_t>* pulActionIDs) {
    Record("trelGetActionIDs").br = pszBr ? pszBr : "";
    // Cleared before the check, so a failed call leaves an empty list instead of old entries.
    pulActionIDs->clear();
    int rc = CheckAction(pszBr, 0);
    if (rc == 0) *pulActionIDs = trelTestDouble()->action_ids[pszBr];
    return rc;
}

int trelGetContext(uint32_t ulActionID, const char* pszBr, const char* pszFgNr, const char* pszGM,
                   const char* pszSA, const char* pszVN, const char* pszFA,
                   std::vector<std::string>* ppszCKWList, std::vector<std::string>* ppszCVList) {
    RecordVehicle(Record("trelGetContext"), ulActionID, pszBr, pszFgNr, pszGM, pszSA, pszVN, pszFA);
    ppszCKWList->clear();
    ppszCVList->clear();
    int rc = CheckAction(pszBr, ulActionID);
    if (rc != 0) return rc;
    *ppszCKWList = trelTestDouble()->context_keywords;
    *ppszCVList = trelTestDouble()->context_values;
    return 0;
}

int trelRunAction(uint32_t ulActionID, const char* pszBr, const char* pszFgNr, std::string* pszGM,
                  std::string* pszSA, std::string* pszVN, std::string* pszFA,
                  const std::vector<std::string>& ppszCKWList, const std::vector<std::string>& ppszCVList,
                  uint32_t* pulZCSFAChanged) {
    TrelTestDoubleCall& call = Record("trelRunAction");
    // Copied before the outputs are written, so the record keeps the texts as they were passed in.
    RecordVehicle(call, ulActionID, pszBr, pszFgNr, pszGM->c_str(), pszSA->c_str(), pszVN->c_str(),
                  pszFA->c_str());
    call.ckw = ppszCKWList;
    call.cv = ppszCVList;
    // A run never offers action 0: it names the action it runs.
    int rc = ulActionID == 0 ? kActionNotOffered : CheckAction(pszBr, ulActionID);
    if (rc != 0) return rc;
    TrelTestDouble* d = trelTestDouble();
    *pulZCSFAChanged = d->run_changes ? 1 : 0;
    if (d->run_changes) {
        // An empty pszFA means the three separate texts are replaced; otherwise only pszFA
        // changes.
        if (pszFA->empty()) {
            *pszGM = d->new_gm;
            *pszSA = d->new_sa;
            *pszVN = d->new_vn;
        } else {
            *pszFA = d->new_fa;
        }
    }
    // run_result is returned even after the texts were changed, so a non-zero result can arrive
    // together with new values.
    return d->run_result;
}

int trelReadEcuData(uint32_t ulActionID, const char* pszBr, const char* pszFgNr, const char* pszGM,
                    const char* pszSA, const char* pszVN, const char* pszFA,
                    std::vector<std::string>* ppszCKWList, std::vector<std::string>* ppszCVList) {
    RecordVehicle(Record("trelReadEcuData"), ulActionID, pszBr, pszFgNr, pszGM, pszSA, pszVN, pszFA);
    ppszCKWList->clear();
    ppszCVList->clear();
    // Only 0 and 200 to 202 reach CheckAction. Action 201 must still be in the series' list, while
    // 203 gives 8001 even for an unknown series or before trelInitLib.
    bool replacement = ulActionID == 0 || (ulActionID >= 200 && ulActionID <= 202);
    int rc = replacement ? CheckAction(pszBr, ulActionID) : kActionNotOffered;
    if (rc != 0) return rc;
    *ppszCKWList = trelTestDouble()->ecu_keywords;
    *ppszCVList = trelTestDouble()->ecu_values;
    return 0;
}

int trelEndLib() {
    Record("trelEndLib");
    // Only the flag changes; recorded calls and prepared answers stay for the test to inspect.
    trelTestDouble()->initialised = false;
    return 0;
}
