// The action table and the dispatch of context, read and run calls (see
// trelaction.h).
#include "trellib/actions/trelaction.h"

#include "api/zanberror.h"
#include "trellib/actions/coding/cod_abg.h"
#include "trellib/actions/coding/cod_eml.h"
#include "trellib/actions/coding/cod_kmb.h"
#include "trellib/actions/coding/cod_lm.h"
#include "trellib/actions/service/sm_gm.h"
#include "trellib/actions/service/sm_rad.h"
#include "trellib/actions/service/sm_shd.h"
#include "trellib/actions/service/sm_vm.h"
#include "trellib/actions/replacement/tau_abg.h"
#include "trellib/actions/replacement/tau_bc1.h"
#include "trellib/actions/replacement/tau_kmb.h"
#include "trellib/core/trelcall.h"
#include "trellib/entry/trellib.h"
#include "trellib/core/trelrt.h"
#include "trellib/core/trelseries.h"
#include "trellib/actions/retrofit/ur_abg.h"
#include "trellib/actions/retrofit/ur_bc.h"
#include "trellib/actions/retrofit/ur_bmb.h"
#include "trellib/actions/retrofit/ur_dwa.h"
#include "trellib/actions/retrofit/ur_gm.h"
#include "trellib/actions/retrofit/ur_ihka.h"
#include "trellib/actions/retrofit/ur_ihkr.h"
#include "trellib/actions/retrofit/ur_kmb.h"
#include "trellib/actions/retrofit/ur_vm.h"

namespace {

// Fixed read choices of the ECU-replacement actions.
constexpr int kKeywordATA = 5, kValueATAr = 6;
constexpr int kKeywordBTA = 7, kValueBTAr = 10;
const int32_t kReadKeywords[] = {6, 0};  // KTA
const int32_t kReadValues[] = {8, 0};    // KTAr

const TrelAction* Find(uint32_t id, const std::vector<TrelAction>& table) {
    for (const TrelAction& a : table)
        if (a.id == id) return &a;
    return nullptr;
}

// The answer of a module that is not built: 8999 under the function's name.
int NotBuilt(const char* function) {
    zanbUpdateErrorInfo(function, TREL_ERR_NOT_AVAILABLE, "", "");
    return TREL_ERR_NOT_AVAILABLE;
}

int CallContext(const TrelAction& a) {
    return a.context != nullptr ? a.context() : NotBuilt(a.contextName);
}

int CallRun(const TrelAction& a, int keywordId, int valueId, const int32_t* keywordIds,
            const int32_t* valueIds) {
    if (a.runArrays != nullptr) return a.runArrays(keywordIds, valueIds);
    if (a.run != nullptr) return a.run(keywordId, int16_t(valueId));
    return NotBuilt(a.runName);
}

// Context and, when it succeeds, the run with the action's read choice.
int ReadOne(const TrelAction& a) {
    int rc = CallContext(a);
    if (rc != 0) return rc;
    const int keyword = a.id == 200 ? kKeywordATA : kKeywordBTA;
    const int value = a.id == 200 ? kValueATAr : kValueBTAr;
    return CallRun(a, keyword, value, kReadKeywords, kReadValues);
}

bool IsFlashingMeasure(uint32_t id) {
    return id == 400 || id == 401;
}

bool IsReadAction(uint32_t id) {
    return id >= 200 && id <= 202;
}

}  // namespace

const std::vector<TrelAction>& trelActionTable() {
    static const std::vector<TrelAction> kTable = {
        {100, "cod_abg", "trellibGetCODAirbagContext()", "trellibRunCODAirbagAction()",
         trellibGetCODAirbagContext, trellibRunCODAirbagAction},
        {101, "cod_kmb", "trellibGetCODKombiContext()", "trellibRunCODKombiAction()",
         trellibGetCODKombiContext, nullptr, trellibRunCODKombiAction},
        {102, "cod_lm", "trellibGetCODLightModulContext()", "trellibRunCODLightModulAction()",
         trellibGetCODLightModulContext, trellibRunCODLightModulAction},
        {103, "cod_eml", "trellibGetCODEmlContext()", "trellibRunCODEmlAction()", trellibGetCODEmlContext,
         trellibRunCODEmlAction},
        {200, "tau_abg", "trellibGetTAUAirbagContext()", "trellibRunTAUAirbagAction()",
         trellibGetTAUAirbagContext, trellibRunTAUAirbagAction},
        {201, "tau_kmb", "trellibGetTAUKombiContext()", "trellibRunTAUKombiAction()",
         trellibGetTAUKombiContext, nullptr, trellibRunTAUKombiAction},
        {202, "tau_bc1", "trellibGetTAUBc1Context()", "trellibRunTAUBc1Action()", trellibGetTAUBc1Context,
         trellibRunTAUBc1Action},
        {300, "ur_abg", "trellibGetURAirbagContext()", "trellibRunURAirbagAction()",
         trellibGetURAirbagContext, trellibRunURAirbagAction},
        {301, "ur_kmb", "trellibGetURKombiContext()", "trellibRunURKombiAction()", trellibGetURKombiContext,
         nullptr, trellibRunURKombiAction},
        {302, "ur_dwa", "trellibGetURDwaContext()", "trellibRunURDwaAction()", trellibGetURDwaContext,
         trellibRunURDwaAction},
        {303, "ur_ihka", "trellibGetURIhkaTContext()", "trellibRunURIhkaTAction()", trellibGetURIhkaTContext,
         trellibRunURIhkaTAction},
        {304, "ur_ihka", "trellibGetURIhkaGContext()", "trellibRunURIhkaGAction()", trellibGetURIhkaGContext,
         trellibRunURIhkaGAction},
        {305, "ur_ihka", "trellibGetURIhkaUContext()", "trellibRunURIhkaUAction()", trellibGetURIhkaUContext,
         trellibRunURIhkaUAction},
        {306, "ur_bc", "trellibGetURBcTContext()", "trellibRunURBcTAction()", trellibGetURBcTContext,
         trellibRunURBcTAction},
        {307, "ur_gm", "trellibGetURGmContext()", "trellibRunURGmAction()", trellibGetURGmContext,
         trellibRunURGmAction},
        {308, "ur_ihkr", "trellibGetURIhkrContext()", "trellibRunURIhkrAction()", trellibGetURIhkrContext,
         trellibRunURIhkrAction},
        {309, "ur_bmb", "trellibGetURBmbContext()", "trellibRunURBmbAction()", trellibGetURBmbContext,
         trellibRunURBmbAction},
        {310, "ur_vm", "trellibGetURVmContext()", "trellibRunURVmAction()", trellibGetURVmContext,
         trellibRunURVmAction},
        {400, "sm_rad", "trellibGetSMRadioContext()", "trellibRunSMRadioAction()", trellibGetSMRadioContext,
         trellibRunSMRadioAction},
        {401, "sm_vm", "trellibGetSMVmContext()", "trellibRunSMVmAction()", trellibGetSMVmContext,
         trellibRunSMVmAction},
        {402, "sm_shd", "trellibGetSMShdContext()", "trellibRunSMShdAction()", trellibGetSMShdContext,
         trellibRunSMShdAction},
        {403, "sm_gm", "trellibGetSMGmContext()", "trellibRunSMGmAction()", trellibGetSMGmContext,
         trellibRunSMGmAction},
    };
    return kTable;
}

int trelDispatchContext(uint32_t actionId, int32_t brCode, const std::vector<TrelAction>& table) {
    if (actionId != 0) {
        const TrelAction* a = Find(actionId, table);
        return a != nullptr ? CallContext(*a) : TREL_ERR_ACTION_NOT_OFFERED;
    }
    for (const TrelAction& a : table)
        if (trelIsActionOffered(brCode, a.id) == 0) CallContext(a);
    return 0;
}

int trelDispatchRead(uint32_t actionId, int32_t brCode, const std::vector<TrelAction>& table) {
    if (actionId != 0) {
        const TrelAction* a = IsReadAction(actionId) ? Find(actionId, table) : nullptr;
        return a != nullptr ? ReadOne(*a) : TREL_ERR_ACTION_NOT_OFFERED;
    }
    for (const TrelAction& a : table)
        if (IsReadAction(a.id) && trelIsActionOffered(brCode, a.id) == 0) ReadOne(a);
    return 0;
}

int trelDispatchRun(uint32_t actionId, const std::vector<TrelAction>& table) {
    const TrelAction* a = Find(actionId, table);
    if (a == nullptr) return TREL_ERR_ACTION_NOT_OFFERED;
    TrelLists& l = trelLists();
    if (l.runCkwIds.empty()) l.runCkwIds.push_back(0);
    if (l.runCvIds.empty()) l.runCvIds.push_back(0);
    if (!IsFlashingMeasure(actionId))
        return CallRun(*a, l.runCkwIds[0], l.runCvIds[0], l.runCkwIds.data(), l.runCvIds.data());
    // Video and radio flashing find their data on a search path of their own.
    if (int rc = trellibSetSearchPathForServiceMeasures(); rc != 0) return rc;
    const int rc = CallRun(*a, l.runCkwIds[0], l.runCvIds[0], l.runCkwIds.data(), l.runCvIds.data());
    trellibRestoreSearchPath();
    return rc;
}

void trelSetReadRunLists() {
    TrelLists& l = trelLists();
    l.runCkwIds.assign(std::begin(kReadKeywords), std::end(kReadKeywords));
    l.runCvIds.assign(std::begin(kReadValues), std::end(kReadValues));
}
