// Completion of the extended diagnosis list by broadcasts and per-ECU jobs.
#include "api/zanbdiagext.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "api/zanbcall.h"
#include "api/zanbcheck.h"
#include "api/zanbframe.h"
#include "api/zanbmorvane.h"
#include "api/zanbtrace.h"
#include "coding/base/coapieba.h"
#include "runtime/api.h"

namespace {

// Fills the entries in two stages that share the list and the mark bits in each entry's State.
// zanbAddEcuBroadcastData runs the broadcasts first, matches each result set to an entry and
// leaves a broadcast's mark on an entry when its results were all usable. zanbGetSgDiagInfoExt
// then handles one entry, skips the jobs whose mark is set and runs the others, first through the
// group and then through the ECU's own description in SgIdent. zanbCompleteDiagSgListExt drives
// both stages and clears the marks afterwards. Job results are read from the runtime's latest job,
// so they must be taken before the next job starts.
constexpr int kRuntimeEndJobError = 108;
constexpr int kIdentPartly = 102;  // the identification answered with a code of its own
// This limit and the next apply to texts read in Identify and ReadAif; broadcast results are cut
// at kZanbExtFieldMax instead.
constexpr size_t kSgIdentMax = 20;
constexpr size_t kNumberMax = 7;
// The bits that are removed from State once an entry is finished.
constexpr int kMarks = kZanbExtMarkIdent | kZanbExtMarkAif | kZanbExtMarkSerial | kZanbExtMarkProg;

using Field = char* DiagSgListExt::*;

// Ties a result name to the member it fills, so the tables below can drive one common loop.
struct ResultField {
    const char* result;
    Field field;
};

bool Empty(const char* text) {
    return !text || !*text;
}

// Replaces the field's whole content by at most max characters of text.
void Put(char* field, const std::string& text, size_t max = kZanbExtFieldMax) {
    // Longer text is cut without notice. The field needs room for max characters plus the
    // terminator.
    const size_t n = std::min(text.size(), max);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

void MarkAnswered(DiagSgListExt* e) {
    // Clears the opposite bit, so after this call an entry is never both answered and unanswered.
    e->State = (e->State | kZanbExtAnswered) & ~kZanbExtNoAnswer;
}

// --- Broadcasts -----------------------------------------------------------------

enum class Key { kGroupOrAddress, kAddress };

// One row of the broadcast table; the mark is the bit by which the later per-ECU stage sees that
// nothing is missing.
struct Broadcast {
    const char* job;
    Key key;
    // With may_add, an answering ECU missing from the list is added (not in
    // modes 1 and 2), added_bit set in its State.
    bool may_add = false;
    int added_bit = 0;
    int mark;
    const ResultField* results;
    size_t count;
};

// Identify walks this table as well, so a row added here is also read from the ECU's own IDENT.
// HwSNr and SgIdent have their own handling there.
constexpr ResultField kIdentBroadcast[] = {
    {"ID_SG_ADR", &DiagSgListExt::DiagAdress},    {"ID_VALDRA_NR", &DiagSgListExt::HwSNr},
    {"ECU_SGBD", &DiagSgListExt::SgIdent},        {"ID_COD_INDEX", &DiagSgListExt::CodIndex},
    {"ID_DIAG_INDEX", &DiagSgListExt::DiagIndex}, {"ID_VAR_INDEX", &DiagSgListExt::VarIndex},
    {"ID_DATUM", &DiagSgListExt::IdentDatum},     {"ID_LIEF_NR", &DiagSgListExt::LiefNr},
    {"ID_HW_NR", &DiagSgListExt::HwNr},           {"ID_SW_NR_MCV", &DiagSgListExt::SwNrMCV},
    {"ID_SW_NR_FSV", &DiagSgListExt::SwNrFSV},    {"ID_SW_NR_OSV", &DiagSgListExt::SwNrOSV},
    {"ID_SW_NR_RES", &DiagSgListExt::SwNrRES},
};
// ReadAif reuses this table for its single-ECU job, with ZbNr handled apart.
constexpr ResultField kAifBroadcast[] = {
    {"AIF_ZB_NR", &DiagSgListExt::ZbNr},
    {"AIF_ANZ_FREI", &DiagSgListExt::AifAnzFrei},
    {"AIF_ANZAHL_PROG", &DiagSgListExt::AifAnzProg},
    {"AIF_DATUM", &DiagSgListExt::AifDatum},
};
constexpr ResultField kProgBroadcast[] = {{"FLASH_PROGRAMMIER_STATUS", &DiagSgListExt::ProgState}};
constexpr ResultField kSerialBroadcast[] = {{"SERIENNUMMER", &DiagSgListExt::SerienNr}};

// The identification has to come first: it can find an entry by its group and fill in the address,
// which is the only key the others use. An entry with just "GRP1" gets "96" from it, and the AIF
// set for "96" then finds that entry.
constexpr Broadcast kBroadcasts[] = {
    {.job = "IDENT_FUNKTIONAL", .key = Key::kGroupOrAddress,
     .may_add = true, .added_bit = kZanbExtAddedByIdent,
     .mark = kZanbExtMarkIdent, .results = kIdentBroadcast, .count = std::size(kIdentBroadcast)},
    {.job = "AIF_LESEN_FUNKTIONAL", .key = Key::kAddress,
     .may_add = true, .added_bit = kZanbExtAddedByAif,
     .mark = kZanbExtMarkAif, .results = kAifBroadcast, .count = std::size(kAifBroadcast)},
    // These two add no ECU to the list.
    {.job = "FLASH_PROGRAMMIER_STATUS_LESEN_FUNKTIONAL", .key = Key::kAddress, .mark = kZanbExtMarkProg,
     .results = kProgBroadcast, .count = std::size(kProgBroadcast)},
    {.job = "SERIENNUMMER_LESEN_FUNKTIONAL", .key = Key::kAddress, .mark = kZanbExtMarkSerial,
     .results = kSerialBroadcast, .count = std::size(kSerialBroadcast)},
};

// Reads a result of a set through zanbGetMorvaneResult; a failed read is
// traced as an internal-call error. The read's code (*rc_last too).
int Read(ZanbFrame& frame, const char* name, int set, std::string* value, int* rc_last) {
    // After a failed read the string can hold the error text instead of a result, so callers must
    // look at the code before using it.
    value->clear();
    *rc_last = zanbGetMorvaneResult(name, set, value);
    if (*rc_last != 0)
        frame.InternalFailure(
            __LINE__, (std::string("zanbGetMorvaneResult( \"") + name + "\", iResultSet, szValue )").c_str(),
            *rc_last);
    return *rc_last;
}

// The entry a broadcast set answers for, found by its key or appended; nullptr
// to skip the set.
DiagSgListExt* EntryOfSet(ZanbFrame& frame, const Broadcast& b, int set, int mode, DiagSgListExt* list,
                          int* rc_last) {
    std::string key;
    Field key_field = &DiagSgListExt::DiagAdress;
    // The group is preferred. If it is missing or empty, the address is tried and its code
    // replaces the first one in rc_last; a set with neither key is skipped.
    if (b.key == Key::kGroupOrAddress && Read(frame, "ECU_GRUPPE", set, &key, rc_last) == 0 && !key.empty()) {
        key_field = &DiagSgListExt::GroupName;
    } else if (Read(frame, "ID_SG_ADR", set, &key, rc_last) != 0 || key.empty()) {
        return nullptr;
    }
    DiagSgListExt* last = nullptr;
    for (DiagSgListExt* e = list; e; e = e->next) {
        // Groups match in any case, so "grp3" finds "GRP3". Addresses are compared as plain text,
        // so "096" would not find "96".
        const bool same = key_field == &DiagSgListExt::GroupName ? strcasecmp(e->GroupName, key.c_str()) == 0
                                                                 : key == e->DiagAdress;
        // With duplicate keys the first entry takes the data and the later ones stay as they are.
        if (same) return e;
        last = e;
    }
    if (!b.may_add || mode == 1 || mode == 2) return nullptr;
    DiagSgListExt* entry = nullptr;
    if (!newDiagSgListExtEntry(&entry)) return nullptr;
    // Only the key is stored here; the remaining fields follow in TakeBroadcastResults.
    Put(entry->*key_field, key);
    entry->State |= b.added_bit;
    // last is the tail reached by the search above, so the list must already hold an entry.
    // zanbCompleteDiagSgListExt refuses a NULL list before it gets this far.
    last->next = entry;
    return entry;
}

// Reads a broadcast's results of one set into the entry.
void TakeBroadcastResults(ZanbFrame& frame, const Broadcast& b, int set, DiagSgListExt* e, int* rc_last) {
    for (size_t i = 0; i < b.count; ++i) {
        const ResultField& r = b.results[i];
        const bool address = r.field == &DiagSgListExt::DiagAdress;
        // An address already present is kept, whether it came from the caller or was the key of a
        // new entry. kZanbExtAddressFromIdent is therefore set only when the address was really
        // taken from this result.
        if (address && !Empty(e->DiagAdress)) continue;
        std::string value;
        const bool got = Read(frame, r.result, set, &value, rc_last) == 0 && !value.empty();
        if (!got) {
            // One missing result is enough to drop the mark, so the ECU is asked itself later. The
            // loop still takes what the other results offer.
            e->State &= ~b.mark;
            if (address) e->State |= kZanbExtNoAddress;
            continue;
        }
        if (r.field == &DiagSgListExt::HwSNr || r.field == &DiagSgListExt::ZbNr) {
            const bool hw = r.field == &DiagSgListExt::HwSNr;
            if ((hw ? zanbCheckHwSNr : zanbCheckZbNr)(value.c_str()) != 0) {
                // An invalid number is not stored: the field keeps its content, the state says
                // why, and the lost mark causes the ECU to be asked.
                e->State = (e->State | (hw ? kZanbExtHwSNrInvalid : kZanbExtZbNrInvalid)) & ~b.mark;
                continue;
            }
            e->State |= hw ? kZanbExtHwSNrFilled : kZanbExtZbNrFilled;
        }
        // Overwrites text that is already there, unlike FillFromResult, which by default fills
        // only empty fields.
        Put(e->*r.field, value);
        if (address) e->State |= kZanbExtAddressFromIdent;
        if (r.field == &DiagSgListExt::SgIdent) e->State |= kZanbExtSgIdentFilled;
    }
}

// --- Per-ECU jobs ---------------------------------------------------------------

// The placeholder of a result that cannot be read.
std::string Placeholder(bool job_ran, const std::string& error_text) {
    return std::string(job_ran ? "??????" : "?????") + " " + error_text;
}

// Fills the field (when empty, or always with force) with the result's text
// or the placeholder.
void FillFromResult(DiagSgListExt* e, const ResultField& r, bool job_ran, bool force = false) {
    // A placeholder counts as content too, so a later call without force does not replace it.
    if (!force && !Empty(e->*r.field)) return;
    std::string value;
    // Reads set 1 of the job that ran last; calling this after another job has started would read
    // that job's results.
    const int rc = zanbGetMorvaneResult(r.result, 1, &value);
    // On failure value holds the error text, which goes behind the question marks. A result that
    // is read but empty leaves the field empty, without a placeholder.
    Put(e->*r.field, rc == 0 ? value : Placeholder(job_ran, value));
}

// The jobs after the AIF, in their order, with the condition that skips them.
struct EcuJob {
    const char* job;
    ResultField result;
    int skip_mark = 0;           // the broadcast's mark that makes the job unneeded, or 0
    bool skip_in_mode2 = false;  // not run with iMode 2
};
// Only the two rows with a skip_mark have a matching broadcast. In mode 2 the serial-number
// broadcast is not sent, its mark stays clear, and the ECU is therefore asked for the number even
// though that mode drops three other jobs.
constexpr EcuJob kEcuJobs[] = {
    {.job = "INFO", .result = {"REVISION", &DiagSgListExt::Revision}, .skip_in_mode2 = true},
    {.job = "SERIENNUMMER_LESEN", .result = {"SERIENNUMMER", &DiagSgListExt::SerienNr},
     .skip_mark = kZanbExtMarkSerial},
    {.job = "DATEN_REFERENZ_LESEN", .result = {"DATEN_REFERENZ", &DiagSgListExt::Datenreferenz},
     .skip_in_mode2 = true},
    {.job = "ZIF_LESEN", .result = {"ZIF_PROGRAMM_REFERENZ", &DiagSgListExt::Programmreferenz},
     .skip_in_mode2 = true},
    {.job = "FLASH_PROGRAMMIER_STATUS_LESEN",
     .result = {"FLASH_PROGRAMMIER_STATUS", &DiagSgListExt::ProgState}, .skip_mark = kZanbExtMarkProg},
};

// The identification through the group's description. 0 to go on, else the
// code that ends the call.
int Identify(DiagSgListExt* e, bool broadcast_added) {
    int rc = zanbCallMorvaneInternal(e->GroupName, "IDENT", "", "", 0);
    // This one code gets a single second try. If that fails as well, it is handled like any other
    // failure below.
    if (rc == kRuntimeEndJobError) {
        zanbTraceWarning("MORVANE", __FILE__, "zanbGetSgDiagInfoExt()", __LINE__,
                         "Repeating MORVANE call due to END JOB ERROR (SYS-0018)");
        rc = zanbCallMorvaneInternal(e->GroupName, "IDENT", "", "", 0);
    }
    if (rc == 0 || rc == kIdentPartly) {
        if (!(e->State & kZanbExtAnswered)) {
            MarkAnswered(e);
            // Both numbers count as invalid until they are read. With a valid hardware number and
            // no AIF the state goes from 0x31 to 0x100011: 0x20 is cleared again and 0x10 stays.
            // An entry the broadcasts already marked as answered skips this step.
            if (rc == 0) e->State |= kZanbExtHwSNrInvalid | kZanbExtZbNrInvalid;
        }
        // The code 102 counts as an answer. A new entry gets 0x1, 0x4, 0x10 and 0x20, together
        // 0x35.
        if (rc == kIdentPartly) e->State |= kZanbExtHwSNrInvalid | kZanbExtZbNrInvalid | kZanbExtIdent102;
    } else {
        zanbTraceMorvaneResults("zanbGetSgDiagInfoExt()", __FILE__, __LINE__);
        // The flag applies to the whole list, not to this entry. Once broadcasts were used, a
        // failed IDENT neither ends the call nor sets the no-answer bit, and the work goes on with
        // what the entry already has.
        if (!broadcast_added) {
            e->State = (e->State & ~kZanbExtAnswered) | kZanbExtNoAnswer;
            return rc;
        }
    }
    // A number from the broadcast or the caller is kept and not checked again here.
    if (Empty(e->HwSNr)) {
        std::string number;
        if (zanbResultText("ID_VALDRA_NR", &number) && zanbCheckHwSNr(number.c_str()) == 0) {
            Put(e->HwSNr, number, kNumberMax);
            e->State = (e->State & ~kZanbExtHwSNrInvalid) | kZanbExtHwSNrFilled;
        } else {
            e->State |= kZanbExtHwSNrInvalid;
        }
    }
    char variant[API_NAME_MAX] = "";
    // The variant name from the runtime becomes the description for all later jobs. While SgIdent
    // is empty, neither the AIF nor the jobs of kEcuJobs run.
    if (Empty(e->SgIdent) && apiResultVar(variant)) {
        Put(e->SgIdent, variant, kSgIdentMax);
        e->State |= kZanbExtSgIdentFilled;
    }
    // The further results of the identification broadcast's row, read from the ECU.
    for (const ResultField& r : kIdentBroadcast)
        if (r.field != &DiagSgListExt::HwSNr && r.field != &DiagSgListExt::SgIdent)
            FillFromResult(e, r, true);
    return 0;
}

void ReadAif(DiagSgListExt* e) {
    const bool ran = zanbRunJobTraced("zanbGetSgDiagInfoExt()", e->SgIdent, "AIF_LESEN", "") == 0;
    const ResultField zb{"AIF_ZB_NR", &DiagSgListExt::ZbNr};
    std::string number;
    if (!ran) {
        // Forced, so the placeholder replaces even a number that was there before. The state bits
        // are not touched in this case.
        FillFromResult(e, zb, false, true);
    } else if (zanbResultText("AIF_ZB_NR", &number)) {
        if (zanbCheckZbNr(number.c_str()) != 0) {
            e->State |= kZanbExtZbNrInvalid;
        } else if (Empty(e->ZbNr)) {
            // A valid number fills only an empty field; an existing one stays.
            Put(e->ZbNr, number, kNumberMax);
            e->State = (e->State & ~kZanbExtZbNrInvalid) | kZanbExtZbNrFilled;
        }
    } else {
        // The job ran but gave no such result. The second read fetches the error text for the
        // placeholder, which again replaces old content.
        FillFromResult(e, zb, true, true);
        e->State |= kZanbExtZbNrInvalid;
    }
    for (const ResultField& r : kAifBroadcast)
        if (r.field != &DiagSgListExt::ZbNr) FillFromResult(e, r, ran);
}

}  // namespace

int zanbAddEcuBroadcastData(int iMode, const char* szSgbd, DiagSgListExt* lpSgList) {
    // Returns before the frame exists, so an empty name leaves no trace line here.
    if (Empty(szSgbd)) return ZANB_ERR_ARGUMENT;
    ZanbFrame frame("zanbAddEcuBroadcastData()", __FILE__, __LINE__, "", 0);
    if (frame.StartMorvane(__LINE__)) return frame.Leave(__LINE__);
    int rc_last = 0;
    for (const Broadcast& b : kBroadcasts) {
        if (iMode == 2 && b.mark == kZanbExtMarkSerial) continue;
        // A failed broadcast does not end the loop; the next one is still sent.
        rc_last = zanbRunJobTraced("zanbAddEcuBroadcastData()", szSgbd, b.job, "");
        unsigned short sets = 0;
        if (!apiResultSets(&sets)) continue;
        // Both ends are included, so set 0 is looked at too. Sets whose status is not exactly
        // "OKAY" are passed over.
        for (int s = 0; s <= sets; ++s) {
            std::string status;
            if (Read(frame, "JOB_STATUS", s, &status, &rc_last) != 0 || status != "OKAY") continue;
            DiagSgListExt* e = EntryOfSet(frame, b, s, iMode, lpSgList, &rc_last);
            if (!e) continue;
            MarkAnswered(e);
            // Must stand before the results are taken, because TakeBroadcastResults removes the
            // mark again for anything missing or invalid.
            e->State |= b.mark;
            TakeBroadcastResults(frame, b, s, e, &rc_last);
        }
    }
    // A code other than 0 may come from just one missing result in the last set, so it does not
    // mean that the broadcasts failed as a whole.
    return frame.Leave(__LINE__, rc_last);
}

extern "C" {

int32_t zanbGetSgDiagInfoExt(DiagSgListExt* lpSgEntry, int32_t iMode, int32_t bBroadcastDataAdded) {
    ZanbFrame frame("zanbGetSgDiagInfoExt()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("pib", {{"lpSgEntry", static_cast<const void*>(lpSgEntry)},
                                                {"iMode", iMode},
                                                {"bBroadcastDataAdded", bBroadcastDataAdded}}),
                    kZanbExported);
    if (!lpSgEntry) return frame.Refuse(__LINE__, "'lpSgEntry' is <NULL>.");
    if (frame.StartMorvane(__LINE__)) return frame.Leave(__LINE__);
    DiagSgListExt* e = lpSgEntry;
    // The marks are taken from the State passed in, so a caller who uses this function alone gets
    // every job only with those bits clear.
    if (!(e->State & kZanbExtMarkIdent)) {
        if (int rc = Identify(e, bBroadcastDataAdded != 0); rc != 0) return frame.Leave(__LINE__, rc);
    }
    // The test on SgIdent comes after Identify because that is where the name may have been filled
    // in.
    if (!(e->State & kZanbExtMarkAif) && !Empty(e->SgIdent)) ReadAif(e);
    for (const EcuJob& j : kEcuJobs) {
        if (Empty(e->SgIdent) || (j.skip_mark && (e->State & j.skip_mark)) || (j.skip_in_mode2 && iMode == 2))
            continue;
        const bool ran = zanbRunJobTraced("zanbGetSgDiagInfoExt()", e->SgIdent, j.job, "") == 0;
        // A failed job does not end the call; it only leaves a placeholder in its field.
        FillFromResult(e, j.result, ran);
    }
    return frame.Leave(__LINE__, 0);
}

int32_t zanbCompleteDiagSgListExt(int32_t iMode, const char* szSgbd, DiagSgListExt* lpSgList,
                                  int32_t* piCount) {
    ZanbFrame frame("zanbCompleteDiagSgListExt()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("ispp", {{"iMode", iMode},
                                                 {"szSgbd", szSgbd},
                                                 {"lpSgList", static_cast<const void*>(lpSgList)},
                                                 {"piCount", static_cast<const void*>(piCount)}}),
                    kZanbExported);
    if (!lpSgList) return frame.Refuse(__LINE__, "'lpSgList' is <NULL>.");
    const bool added = !Empty(szSgbd);
    if (added) {
        // The failure is recorded and the loop below still asks each ECU directly.
        if (int rc = zanbAddEcuBroadcastData(iMode, szSgbd, lpSgList); rc != 0)
            frame.InternalFailure(__LINE__, "zanbAddEcuBroadcastData( iMode, szSgbd, lpSgList )", rc);
    }
    int count = 0;
    // Entries appended by the broadcasts are linked at the tail, so this loop reaches them too.
    for (DiagSgListExt* e = lpSgList; e; e = e->next) {
        if (int rc = zanbGetSgDiagInfoExt(e, iMode, added); rc != 0)
            frame.InternalFailure(__LINE__, "zanbGetSgDiagInfoExt( lpSgEntry, iMode, bBroadcastDataAdded )",
                                  rc);
        // The marks steer the call above and can go only after it. From here on State holds just
        // the lasting bits.
        e->State &= ~kMarks;
        // ECUs that did not answer are counted as well.
        ++count;
    }
    if (piCount) *piCount = count;
    // A loop of its own, so the summaries of all entries stand together behind the trace of the
    // jobs.
    for (const DiagSgListExt* e = lpSgList; e; e = e->next)
        zanbTrace(ZANB_TRACE_NOTICE, "BASE",
                  zanbFormat(
                      "\nGot new ECU : '%s' (%s)\n\tDiagAddress      = %s\n\tHardware* number = %s\n\tZusbau "
                      "number    = %s\n\tState            = 0x%lX\n\tCod. index       = %s\n\tDiag index     "
                      "  = %s\n\tVar index        = %s\n\tIdent date       = %s\n\tSupplier number  = "
                      "%s\n\tHardware number  = %s\n\tRevision         = %s\n\tSerial number    = "
                      "%s\n\tSoftware MCV     = %s\n\tSoftware FSV     = %s\n\tSoftware OSV     = "
                      "%s\n\tSoftware RES     = %s\n\tAif date         = %s\n\tNumber prog. AIF = "
                      "%s\n\tNumber free  AIF = %s\n\tData reference   = %s\n\tProgram reference= %s\n",
                      e->SgIdent, e->GroupName, e->DiagAdress, e->HwSNr, e->ZbNr,
                      static_cast<unsigned long>(uint32_t(e->State)), e->CodIndex, e->DiagIndex, e->VarIndex,
                      e->IdentDatum, e->LiefNr, e->HwNr, e->Revision, e->SerienNr, e->SwNrMCV, e->SwNrFSV,
                      e->SwNrOSV, e->SwNrRES, e->AifDatum, e->AifAnzProg, e->AifAnzFrei, e->Datenreferenz,
                      e->Programmreferenz)
                      .c_str(),
                  __FILE__, "zanbCompleteDiagSgListExt()", __LINE__);
    // Failures of single ECUs do not show in this code; the State of each entry tells them.
    return frame.Leave(__LINE__, 0);
}

}  // extern "C"
