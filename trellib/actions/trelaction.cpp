// The action table and the dispatch of context, read and run calls (see
// trelaction.h).
#include "trellib/actions/trelaction.h"

#include "api/zanberror.h"
#include "trellib/actions/coding/cod_abg.h"
#include "trellib/actions/coding/cod_eml.h"
#include "trellib/actions/coding/cod_kmb.h"
#include "trellib/actions/coding/cod_lm.h"
#include "trellib/actions/replacement/tau_abg.h"
#include "trellib/actions/replacement/tau_bc1.h"
#include "trellib/actions/replacement/tau_kmb.h"
#include "trellib/actions/retrofit/ur_abg.h"
#include "trellib/actions/retrofit/ur_bc.h"
#include "trellib/actions/retrofit/ur_bmb.h"
#include "trellib/actions/retrofit/ur_dwa.h"
#include "trellib/actions/retrofit/ur_gm.h"
#include "trellib/actions/retrofit/ur_ihka.h"
#include "trellib/actions/retrofit/ur_ihkr.h"
#include "trellib/actions/retrofit/ur_kmb.h"
#include "trellib/actions/retrofit/ur_vm.h"
#include "trellib/actions/service/sm_gm.h"
#include "trellib/actions/service/sm_rad.h"
#include "trellib/actions/service/sm_shd.h"
#include "trellib/actions/service/sm_vm.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelrt.h"
#include "trellib/core/trelseries.h"
#include "trellib/entry/trellib.h"

namespace {

// Fixed read choices of the ECU-replacement actions.
constexpr int kKeywordATA = 5, kValueATAr = 6;
// Passed for action 202; 201 takes its choice from the two lists below.
constexpr int kKeywordBTA = 7, kValueBTAr = 10;
// The lists travel as bare pointers without a count, each with a 0 behind its single id.
const int32_t kReadKeywords[] = {6, 0};  // KTA
const int32_t kReadValues[] = {8, 0};    // KTAr

// Returns a pointer into the caller's table, valid as long as that table lives and is not changed,
// or null when no entry has the id. With a duplicate id the first entry wins.
const TrelAction* Find(uint32_t id, const std::vector<TrelAction>& table) {
    for (const TrelAction& a : table)
        if (a.id == id) return &a;
    return nullptr;
}

// The answer of a module that is not built: 8999 under the function's name.
int NotBuilt(const char* function) {
    // The error record is filled here because no action function runs that could do it.
    zanbUpdateErrorInfo(function, TREL_ERR_NOT_AVAILABLE, "", "");
    return TREL_ERR_NOT_AVAILABLE;
}

// A null function pointer marks a missing context; the entry's contextName then serves as the
// function name in the error record.
int CallContext(const TrelAction& a) {
    return a.context != nullptr ? a.context() : NotBuilt(a.contextName);
}

// An entry with runArrays gets both complete lists and its single ids are ignored. Otherwise run
// gets one keyword and one value, the value narrowed to 16 bits, so it must lie in the int16_t
// range. With neither pointer set the answer is 8999.
int CallRun(const TrelAction& a, int keywordId, int valueId, const int32_t* keywordIds,
            const int32_t* valueIds) {
    if (a.runArrays != nullptr) return a.runArrays(keywordIds, valueIds);
    if (a.run != nullptr) return a.run(keywordId, int16_t(valueId));
    return NotBuilt(a.runName);
}

// Context and, when it succeeds, the run with the action's read choice.
int ReadOne(const TrelAction& a) {
    // A failing context ends the read with its own code, before anything is run.
    int rc = CallContext(a);
    if (rc != 0) return rc;
    // Action 200 reads with keyword 5 and value 6, the other read actions are given 7 and 10. For
    // 201 that pair has no effect: its table entry has runArrays, so CallRun passes 6 and 8 from
    // the lists instead.
    const int keyword = a.id == 200 ? kKeywordATA : kKeywordBTA;
    const int value = a.id == 200 ? kValueATAr : kValueBTAr;
    return CallRun(a, keyword, value, kReadKeywords, kReadValues);
}

// Decides whether trelDispatchRun switches the search path. The measures 402 and 403 run without
// the switch.
bool IsFlashingMeasure(uint32_t id) {
    return id == 400 || id == 401;
}

// A new read action outside 200 to 202 would be refused by trelDispatchRead even with a table
// entry, and ReadOne would need a choice for it.
bool IsReadAction(uint32_t id) {
    return id >= 200 && id <= 202;
}

}  // namespace

// Built on the first call and kept until the program ends, so references and pointers to its
// entries stay valid. An entry sets either run or runArrays: 101, 201 and 301 take the lists, the
// others a single keyword and value. The order of the entries is the order in which a call for all
// actions works through them.
const std::vector<TrelAction>& trelActionTable() {
    static const std::vector<TrelAction> kTable = {
        {.id = 100,
         .module = "cod_abg",
         .contextName = "trellibGetCODAirbagContext()",
         .runName = "trellibRunCODAirbagAction()",
         .context = trellibGetCODAirbagContext,
         .run = trellibRunCODAirbagAction},
        {.id = 101,
         .module = "cod_kmb",
         .contextName = "trellibGetCODKombiContext()",
         .runName = "trellibRunCODKombiAction()",
         .context = trellibGetCODKombiContext,
         .runArrays = trellibRunCODKombiAction},
        {.id = 102,
         .module = "cod_lm",
         .contextName = "trellibGetCODLightModulContext()",
         .runName = "trellibRunCODLightModulAction()",
         .context = trellibGetCODLightModulContext,
         .run = trellibRunCODLightModulAction},
        {.id = 103,
         .module = "cod_eml",
         .contextName = "trellibGetCODEmlContext()",
         .runName = "trellibRunCODEmlAction()",
         .context = trellibGetCODEmlContext,
         .run = trellibRunCODEmlAction},
        {.id = 200,
         .module = "tau_abg",
         .contextName = "trellibGetTAUAirbagContext()",
         .runName = "trellibRunTAUAirbagAction()",
         .context = trellibGetTAUAirbagContext,
         .run = trellibRunTAUAirbagAction},
        {.id = 201,
         .module = "tau_kmb",
         .contextName = "trellibGetTAUKombiContext()",
         .runName = "trellibRunTAUKombiAction()",
         .context = trellibGetTAUKombiContext,
         .runArrays = trellibRunTAUKombiAction},
        {.id = 202,
         .module = "tau_bc1",
         .contextName = "trellibGetTAUBc1Context()",
         .runName = "trellibRunTAUBc1Action()",
         .context = trellibGetTAUBc1Context,
         .run = trellibRunTAUBc1Action},
        {.id = 300,
         .module = "ur_abg",
         .contextName = "trellibGetURAirbagContext()",
         .runName = "trellibRunURAirbagAction()",
         .context = trellibGetURAirbagContext,
         .run = trellibRunURAirbagAction},
        {.id = 301,
         .module = "ur_kmb",
         .contextName = "trellibGetURKombiContext()",
         .runName = "trellibRunURKombiAction()",
         .context = trellibGetURKombiContext,
         .runArrays = trellibRunURKombiAction},
        {.id = 302,
         .module = "ur_dwa",
         .contextName = "trellibGetURDwaContext()",
         .runName = "trellibRunURDwaAction()",
         .context = trellibGetURDwaContext,
         .run = trellibRunURDwaAction},
        {.id = 303,
         .module = "ur_ihka",
         .contextName = "trellibGetURIhkaTContext()",
         .runName = "trellibRunURIhkaTAction()",
         .context = trellibGetURIhkaTContext,
         .run = trellibRunURIhkaTAction},
        {.id = 304,
         .module = "ur_ihka",
         .contextName = "trellibGetURIhkaGContext()",
         .runName = "trellibRunURIhkaGAction()",
         .context = trellibGetURIhkaGContext,
         .run = trellibRunURIhkaGAction},
        {.id = 305,
         .module = "ur_ihka",
         .contextName = "trellibGetURIhkaUContext()",
         .runName = "trellibRunURIhkaUAction()",
         .context = trellibGetURIhkaUContext,
         .run = trellibRunURIhkaUAction},
        {.id = 306,
         .module = "ur_bc",
         .contextName = "trellibGetURBcTContext()",
         .runName = "trellibRunURBcTAction()",
         .context = trellibGetURBcTContext,
         .run = trellibRunURBcTAction},
        {.id = 307,
         .module = "ur_gm",
         .contextName = "trellibGetURGmContext()",
         .runName = "trellibRunURGmAction()",
         .context = trellibGetURGmContext,
         .run = trellibRunURGmAction},
        {.id = 308,
         .module = "ur_ihkr",
         .contextName = "trellibGetURIhkrContext()",
         .runName = "trellibRunURIhkrAction()",
         .context = trellibGetURIhkrContext,
         .run = trellibRunURIhkrAction},
        {.id = 309,
         .module = "ur_bmb",
         .contextName = "trellibGetURBmbContext()",
         .runName = "trellibRunURBmbAction()",
         .context = trellibGetURBmbContext,
         .run = trellibRunURBmbAction},
        {.id = 310,
         .module = "ur_vm",
         .contextName = "trellibGetURVmContext()",
         .runName = "trellibRunURVmAction()",
         .context = trellibGetURVmContext,
         .run = trellibRunURVmAction},
        {.id = 400,
         .module = "sm_rad",
         .contextName = "trellibGetSMRadioContext()",
         .runName = "trellibRunSMRadioAction()",
         .context = trellibGetSMRadioContext,
         .run = trellibRunSMRadioAction},
        {.id = 401,
         .module = "sm_vm",
         .contextName = "trellibGetSMVmContext()",
         .runName = "trellibRunSMVmAction()",
         .context = trellibGetSMVmContext,
         .run = trellibRunSMVmAction},
        {.id = 402,
         .module = "sm_shd",
         .contextName = "trellibGetSMShdContext()",
         .runName = "trellibRunSMShdAction()",
         .context = trellibGetSMShdContext,
         .run = trellibRunSMShdAction},
        {.id = 403,
         .module = "sm_gm",
         .contextName = "trellibGetSMGmContext()",
         .runName = "trellibRunSMGmAction()",
         .context = trellibGetSMGmContext,
         .run = trellibRunSMGmAction},
    };
    return kTable;
}

// Id 0 stands for all actions offered for the series. Any other id is looked up directly, and
// brCode is then not consulted: a known id gets its context's code, an unknown one
// TREL_ERR_ACTION_NOT_OFFERED.
int trelDispatchContext(uint32_t actionId, int32_t brCode, const std::vector<TrelAction>& table) {
    if (actionId != 0) {
        const TrelAction* a = Find(actionId, table);
        return a != nullptr ? CallContext(*a) : TREL_ERR_ACTION_NOT_OFFERED;
    }
    // trelIsActionOffered answers 0 for an offered action. The codes of the contexts are dropped
    // on purpose of the loop: one that fails does not keep the later ones from adding their
    // offers, and the call returns 0 in any case.
    for (const TrelAction& a : table)
        if (trelIsActionOffered(brCode, a.id) == 0) CallContext(a);
    return 0;
}

// Works like trelDispatchContext, but limited to the read actions and with a run after each
// successful context.
int trelDispatchRead(uint32_t actionId, int32_t brCode, const std::vector<TrelAction>& table) {
    if (actionId != 0) {
        // The range is tested before the table is searched, so id 300 is refused here although the
        // table has an entry for it.
        const TrelAction* a = IsReadAction(actionId) ? Find(actionId, table) : nullptr;
        return a != nullptr ? ReadOne(*a) : TREL_ERR_ACTION_NOT_OFFERED;
    }
    // As with the contexts, a read that fails is passed over and the result stays 0; a caller who
    // needs the code has to name the action.
    for (const TrelAction& a : table)
        if (IsReadAction(a.id) && trelIsActionOffered(brCode, a.id) == 0) ReadOne(a);
    return 0;
}

// Takes the choice from the shared run lists, which must be filled before the call. Id 0 has no
// special meaning here: trelActionTable has no such entry, so it ends as not offered.
int trelDispatchRun(uint32_t actionId, const std::vector<TrelAction>& table) {
    const TrelAction* a = Find(actionId, table);
    if (a == nullptr) return TREL_ERR_ACTION_NOT_OFFERED;
    TrelLists& l = trelLists();
    // An empty list gets a 0, so that element 0 exists for run and the pointer for runArrays leads
    // to a valid entry. The 0 stays in the shared list after the call.
    if (l.runCkwIds.empty()) l.runCkwIds.push_back(0);
    if (l.runCvIds.empty()) l.runCvIds.push_back(0);
    // Both forms of the choice are passed and CallRun picks one: with the lists {6, 0} and {8, 0},
    // run would see 6 and 8, runArrays the whole lists.
    if (!IsFlashingMeasure(actionId))
        return CallRun(*a, l.runCkwIds[0], l.runCvIds[0], l.runCkwIds.data(), l.runCvIds.data());
    // Video and radio flashing find their data on a search path of their own.
    if (int rc = trellibSetSearchPathForServiceMeasures(); rc != 0) return rc;
    // The code is kept in a variable so that the search path is restored after a failed run as
    // well; returning the call's result directly would leave the switched path in force. When the
    // switch itself fails, neither run nor restore takes place.
    const int rc = CallRun(*a, l.runCkwIds[0], l.runCvIds[0], l.runCkwIds.data(), l.runCvIds.data());
    trellibRestoreSearchPath();
    return rc;
}

// Replaces whatever choice the lists held with the one ReadOne passes to actions that take lists,
// keywords {6, 0} and values {8, 0}. A following trelDispatchRun finds them filled and adds
// nothing.
void trelSetReadRunLists() {
    TrelLists& l = trelLists();
    l.runCkwIds.assign(std::begin(kReadKeywords), std::end(kReadKeywords));
    l.runCvIds.assign(std::begin(kReadValues), std::end(kReadValues));
}
