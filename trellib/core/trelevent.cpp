// Event mapping and temporary file names of the action library (see trelevent.h).
#include "trellib/core/trelevent.h"

#include <algorithm>
#include <initializer_list>

#include "conversion/convevent.h"
#include "trellib/core/trelconf.h"

namespace {

// Translates conversion events into the library's return codes and builds names for temporary
// files. The mapping is a search through a constant table, with one fallback code for whatever the
// table lacks. File names combine a template, the short VIN and the ECU-replacement directory from
// the settings; that directory gets its closing backslash in trelReadConfig, so the settings must
// be read before a name is built.
struct EventCodes {
    int code;
    std::initializer_list<int> events;
};

// Every event not listed maps to 8100.
const EventCodes kEventTable[] = {
    {0, {kEvOfferBuilt, kEvDone, kEvCoded, kEvEcuTypeSame, kEvWritten, kEvZcsTaken, kEvEwsEntered,
         kEvZcsEdited, kEvZcsRekeyed, kEvZcsChanged, kEvZcsUnchanged, kEvIdentRead, kEvZcsToHolder,
         kEvClusterSilent, kEvVinRead, kEvClusterPath, kEvClusterPathOther, kEvEcuListBuilt,
         kEvFittedEcusRead, kEvRuleSpecial, kEvRuleClear, kEvRuleSet, kEvOlderUnit, kEvZcsKeyRefused,
         kEvAcceptedOther, kEvSwDemandSet, kEvSwDemandClear, kEvKmbVariantOther, kEvKmbVariantSame,
         kEvNavStored, kEvBlockLengthKnown, kEvNavHasMode, kEvNavNoMode, kEvNotOldPatch, kEvVideoSwUnknown,
         kEvVideoSwSame, kEvVideoSwNewer, kEvRadioUpToDate, kEvRadioNotFlashable, kEvRadioKind1,
         kEvRadioKind2, kEvRadioKind3, kEvTmpFileSame, kEvTmpFileWritten, kEvOk, kEvDateDone,
         kEvEwsTypeUnknown, kEvEwsUpdateDue, kEvEwsUpdateByCoding, kEvEwsNoUpdate, kEvAbgOlderUnit,
         kEvAbgNewerUnit, kEvFaVehicle, kEvZcsVehicle, kEvFaChanged, kEvFaSame, kEvFaTaken}},
    {8101, {kEvZcsEditFailed, kEvFailed}},
    {8102, {kEvCoapiFailed}},
    {8103, {kEvOptionImpossible}},
    {8104, {kEvNoAnswer, kEvIdentUnread, kEvVinUnconfirmed}},
    {8107, {kEvDataRejected}},
    {8108, {kEvFaRejected}},
    {8110, {kEvEcuListFailed}},
    {8111, {kEvEcuUnsuitable}},
    {8112, {kEvEcuSilent}},
    {8113, {kEvEcuDisabled}},
    {8118, {kEvSwitchMissing}},
    {8125, {kEvEcuError, kEvEcuTypeOther}},
    {8126, {kEvRuntimeFailed}},
    {8129, {kEvVinPlaceholder}},
    {8130, {kEvVinSet}},
    {8132, {kEvDateFailed}},
    {8139, {kEvTelegramRejected}},
    {8140, {kEvFlashFailed}},
    {8141, {kEvFlashNotErased}},
    {8142, {kEvBlockLengthUnknown}},
    {8143, {kEvNotForModule}},
};

constexpr int kUnlistedEvent = 8100;

bool IsShortVin(const std::string& text) {
    return text.size() == 7 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

}  // namespace

int trelMapRetEvent(int event) {
    // Rows are searched from the top, so an event listed twice would take the code of the earlier
    // row.
    for (const EventCodes& row : kEventTable)
        if (std::find(row.events.begin(), row.events.end(), event) != row.events.end()) return row.code;
    return kUnlistedEvent;
}

std::string trelRetEventText(int event) {
    return "\n\tRetEvent = " + std::to_string(event);
}

int trelTmpFileNameFor(const char* pszTemplate, const std::string& shortFgNr, std::string* pszPath) {
    pszPath->clear();
    // The return value is 0 here too; only the empty path tells the caller that no name was built.
    // A 17-character VIN ends here, since the short form is required.
    if (pszTemplate == nullptr || !IsShortVin(shortFgNr)) return 0;
    std::string name = pszTemplate;
    // With VIN "1234567", "AZZ00000.TMP" becomes "A1234567.TMP", while "X.TMP", which lacks the
    // marker, becomes "X.TMP.1234567". Only the first marker is replaced.
    size_t pos = name.find("ZZ00000");
    if (pos != std::string::npos)
        name.replace(pos, 7, shortFgNr);
    else
        name += "." + shortFgNr;
    *pszPath = trelGetEcuReplacementTmpPath() + name;
    return 0;
}
