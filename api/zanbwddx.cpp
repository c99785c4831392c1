// WDDX forms of the API records: the vehicle identity and every list.
#include "api/zanbwddx.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "api/wddxerror.h"
#include "api/zanbconfig.h"
#include "api/zanbfree.h"
#include "api/zanbutil.h"

namespace {

// Copies the string member `name` of st into the field; false when it is missing,
// not a string or too long for the field.
template <size_t N>
bool TakeMember(const WddxValue* st, const char* name, const char* trace_name, char (&field)[N]) {
    // The label names the caller, so the trace lines written here read as part of
    // carDataWddx2Zanb.
    static const char kFunction[] = "carDataWddx2Zanb()";
    const char* text = nullptr;
    // The looked-up member goes straight into the string read, so one test covers both a missing
    // member and one of another type.
    if (!WddxGetString(&text, WddxGetStructVar(st, name))) {
        WDDX_TRACE(kFunction, "WDDX-var %s missing or not a string", trace_name);
        return false;
    }
    // N is taken from the array type of the field, so the limit follows the record's declaration.
    // One place is kept for the terminator, hence N - 1 in the trace.
    if (!zanbCopyField(field, text)) {
        WDDX_TRACE(kFunction, "WDDX-var %s longer than %zu characters", trace_name, N - 1);
        return false;
    }
    WDDX_TRACE(kFunction, "Set %s = '%s'", trace_name, field);
    return true;
}

}  // namespace

// Fills the caller's record in place and answers a failure with one code in result. Br and FgNr
// are required, and one of Fa or Zcs must follow. Members copied before a failing one stay in the
// record, so its content is meaningful only after true.
bool carDataWddx2Zanb(ZANBCARDATA* record, const WddxValue* car_data, WddxValue* result) {
    static const char kFunction[] = "carDataWddx2Zanb()";
    WDDX_TRACE(kFunction, "enter");
    if (!record) {
        signalError(result, WDDX_ERR_INTERNAL);
        return false;
    }
    if (!car_data) {
        signalError(result, WDDX_ERR_MISSING_CARDATA);
        return false;
    }
    WDDX_TRACE(kFunction, "parameter checked");
    // The && stops at the first bad member: when Br fails, FgNr is not looked at and the identity
    // below is skipped.
    bool ok = TakeMember(car_data, "Br", "CarData.Br", record->Br) &&
              TakeMember(car_data, "FgNr", "CarData.FgNr", record->FgNr);
    if (ok) {
        // The mere presence of Fa decides. If both Fa and Zcs are there, Fa is taken, and an Fa
        // that is not a string fails the conversion instead of falling back to Zcs. Type records
        // the choice, and carDataZanb2Wddx picks the part of Ident to write by it.
        if (WddxGetStructVar(car_data, "Fa")) {
            record->Type = ZANB_CARDATA_FA;
            ok = TakeMember(car_data, "Fa", "CarData.Fa", record->Ident.Fa.FaStream);
        } else if (const WddxValue* zcs = WddxGetStructVar(car_data, "Zcs")) {
            record->Type = ZANB_CARDATA_ZCS;
            ok = WddxGetType(zcs) == WDDX_TYPE_STRUCT &&
                 TakeMember(zcs, "Gm", "CarData.Zcs.Gm", record->Ident.Zcs.Gm) &&
                 TakeMember(zcs, "Sa", "CarData.Zcs.Sa", record->Ident.Zcs.Sa) &&
                 TakeMember(zcs, "Vn", "CarData.Zcs.Vn", record->Ident.Zcs.Vn);
        } else {
            WDDX_TRACE(kFunction, "neither WDDX-var CarData.Fa nor CarData.Zcs found");
            ok = false;
        }
    }
    // The reason for a failure is told in the trace alone; the answer carries the same code for a
    // missing, overlong or wrongly typed member.
    if (!ok) signalError(result, WDDX_ERR_CORRUPT_CARDATA);
    return ok;
}

// The counterpart of carDataWddx2Zanb. The CarData struct is hung into target before it is filled,
// so when the Zcs struct cannot be made, false is returned with Br and FgNr already in target.
bool carDataZanb2Wddx(WddxValue* target, const ZANBCARDATA* record) {
    static const char kFunction[] = "carDataZanb2Wddx()";
    WDDX_TRACE(kFunction, "enter");
    if (WddxGetType(target) != WDDX_TYPE_STRUCT || !record) return false;
    WDDX_TRACE(kFunction, "parameter checked");
    WddxValue* car = WddxNewStruct();
    if (!car) return false;
    WddxSetStructVar(target, "CarData", car);
    // A field may fill its array without a terminator, so it is first copied into a std::string,
    // which gives WddxNewString and the trace a proper C string. Comparing st with car serves just
    // to print the right path.
    auto put = [&](WddxValue* st, const char* name, std::string_view field) {
        std::string text(field);
        WddxSetStructVar(st, name, WddxNewString(text.c_str()));
        WDDX_TRACE(kFunction, "Set CarData%s.%s = '%s'", st == car ? "" : ".Zcs", name, text.c_str());
    };
    put(car, "Br", zanbFieldText(record->Br));
    put(car, "FgNr", zanbFieldText(record->FgNr));
    // Type is not checked against the known values: whatever is not ZANB_CARDATA_FA is written as
    // Zcs.
    if (record->Type == ZANB_CARDATA_FA) {
        put(car, "Fa", zanbFieldText(record->Ident.Fa.FaStream));
    } else {
        WddxValue* zcs = WddxNewStruct();
        if (!zcs) return false;
        WddxSetStructVar(car, "Zcs", zcs);
        put(zcs, "Gm", zanbFieldText(record->Ident.Zcs.Gm));
        put(zcs, "Sa", zanbFieldText(record->Ident.Zcs.Sa));
        put(zcs, "Vn", zanbFieldText(record->Ident.Zcs.Vn));
    }
    return true;
}

// ---- Shared steps of the list converters -------------------------------------

namespace {

// A reader's result when it has added its own error answer already.
constexpr int kAnswered = -1;

// Returns false in all cases, so that a converter can end with "return Fail(...)". kAnswered must
// differ from 0, which ListIn takes as success, and from the codes that go to signalError.
bool Fail(WddxValue* result, int code) {
    if (code != kAnswered) signalError(result, code);
    return false;
}

// The string member `name` of the element, or NULL when it is missing or no string.
const char* MemberText(const char* fn, const WddxValue* element, const char* name) {
    // The text is borrowed from the element. The callers that keep it make their own copy, so the
    // built lists do not depend on the WDDX tree.
    const char* text = nullptr;
    if (!WddxGetString(&text, WddxGetStructVar(element, name))) {
        WDDX_TRACE(fn, "WDDX-var %s missing or not a string", name);
        return nullptr;
    }
    WDDX_TRACE(fn, "        %s = '%s'", name, text);
    return text;
}

// Stores a heap copy of the string member (at most `cut` characters) in *field.
// 0, 15005 for a missing member, 15999 when memory runs out.
int TakeText(const char* fn, const WddxValue* element, const char* name, char** field,
             size_t cut = SIZE_MAX) {
    // A text longer than cut is shortened without an error, unlike in TakeBoundedText: with a cut
    // of 64, a name of 70 characters is stored as its first 64. The default SIZE_MAX keeps the
    // whole text. The copy belongs to the entry and is freed with its list.
    const char* text = MemberText(fn, element, name);
    if (!text) return WDDX_ERR_CORRUPT_PARAMETER;
    *field = strndup(text, cut);
    return *field ? 0 : WDDX_ERR_INTERNAL;
}

// As TakeText, refusing a text longer than `limit` characters with 15005.
int TakeBoundedText(const char* fn, const WddxValue* element, const char* name, char** field, size_t limit) {
    const char* text = MemberText(fn, element, name);
    if (!text) return WDDX_ERR_CORRUPT_PARAMETER;
    // The limit itself is still accepted: with a limit of 3, "abc" passes and "abcd" is refused.
    // Refusing comes before the copy, so *field stays as it was.
    if (std::strlen(text) > limit) {
        WDDX_TRACE(fn, "WDDX-var %s longer than %zu characters", name, limit);
        return WDDX_ERR_CORRUPT_PARAMETER;
    }
    *field = strdup(text);
    return *field ? 0 : WDDX_ERR_INTERNAL;
}

// Stores the integer-number member in *field. 0 or 15005.
int TakeInt(const char* fn, const WddxValue* element, const char* name, int32_t* field) {
    // Read into a local first, so a failure leaves *field at its old value, which is 0 in a
    // freshly made entry.
    int value = 0;
    if (!WddxGetInt(&value, WddxGetStructVar(element, name))) {
        WDDX_TRACE(fn, "WDDX-var %s missing or not an integer number", name);
        return WDDX_ERR_CORRUPT_PARAMETER;
    }
    WDDX_TRACE(fn, "        %s = %d", name, value);
    *field = value;
    return 0;
}

// Zeroed memory matters: text and next pointers start as NULL, so an entry whose reading stopped
// halfway can still be handed to the release function. T has to be a plain record, since no
// constructor runs.
template <typename T>
T* NewZeroed() {
    return static_cast<T*>(std::calloc(1, sizeof(T)));
}

// The common steps of an In converter: checks, then per element a new entry
// linked at the end and filled by read(fn, entry, element), which returns 0 or
// the code of the answer; after a failure `release` frees what was built and
// the list pointer is NULL.
template <typename T, typename Reader>
bool ListIn(const char* fn, const char* what, T** list, const WddxValue* array, WddxValue* result,
            Reader read, void (*release)(T**), T* (*make)() = NewZeroed<T>) {
    WDDX_TRACE(fn, "enter");
    // Checked before the array, because the next step writes through list. From then on a failure
    // leaves the caller with NULL and not with a stale pointer.
    if (!list) return Fail(result, WDDX_ERR_INTERNAL);
    *list = nullptr;
    if (!array) return Fail(result, WDDX_ERR_MISSING_PARAMETER);
    WDDX_TRACE(fn, "parameter checked");
    // An empty array is no error: the loop does not run, and the result is true with a NULL list.
    // A negative length is refused as a corrupt parameter.
    const int n = WddxGetArrayLength(array);
    if (n < 0) {
        WDDX_TRACE(fn, "negative array size");
        return Fail(result, WDDX_ERR_CORRUPT_PARAMETER);
    }
    WDDX_TRACE(fn, "Number of %s entries = %d", what, n);
    // link is the address of the pointer that the next entry goes into. For two elements, the
    // first is stored in *list and the second in the first one's next, so the list keeps the
    // array's order without being searched for its end.
    T** link = list;
    for (int i = 0; i < n; i++) {
        WDDX_TRACE(fn, "Get element = %d", i);
        T* entry = make();
        // Preset so that a failed make() falls into the same error branch below as a failed read,
        // with the code for exhausted memory.
        int rc = WDDX_ERR_INTERNAL;
        if (entry) {
            *link = entry;
            // The entry is already in the list when read() runs. That is what lets release reach
            // an entry that was filled only in part; linking it after the read would leak it on
            // failure.
            link = &entry->next;
            rc = read(fn, entry, WddxGetArrayItem(array, i));
        }
        if (rc != 0) {
            // Frees the failing entry together with the ones before it, so a caller gets the
            // complete list or none. The answer is added last, unless the reader gave kAnswered.
            release(list);
            *list = nullptr;
            return Fail(result, rc);
        }
    }
    return true;
}

// ---- Out side --------------------------------------------------------------------

void PutText(const char* fn, WddxValue* st, const char* name, const char* text) {
    // A NULL text is passed on to WddxNewString as it is; the trace prints it as empty, since
    // printing NULL with %s is undefined.
    WddxSetStructVar(st, name, WddxNewString(text));
    WDDX_TRACE(fn, "        %s = '%s'", name, text ? text : "");
}

// The parameter is long so that the int32_t members as well as the 8 and 16 bit ones widen to it
// without loss.
void PutInt(const char* fn, WddxValue* st, const char* name, long value) {
    WddxSetStructVar(st, name, WddxNewLong(value));
    WDDX_TRACE(fn, "        %s = %ld", name, value);
}

// Sets the member to a new array of n items, or to a null value when n is 0.
// The array (NULL for n == 0); NULL with *ok false when memory runs out.
WddxValue* PutArray(WddxValue* st, const char* name, int n, bool* ok) {
    // A NULL return has two meanings, so callers must test ok and not the pointer. With n == 0
    // they may go on, because their fill loops then have no item to store. The array is set into
    // st while still empty; its items are added afterwards.
    WddxValue* array = n > 0 ? WddxNewArray(n) : nullptr;
    *ok = n <= 0 || array;
    if (*ok) WddxSetStructVar(st, name, array);
    return array;
}

// A new struct stored as item i of the array; NULL when memory runs out.
WddxValue* PutElement(WddxValue* array, int i) {
    // The struct is in the array before its members are written, so a caller fills it in place and
    // has nothing to attach or free later.
    WddxValue* st = WddxNewStruct();
    if (st) WddxSetArrayItem(array, i, st);
    return st;
}

template <typename T>
int CountEntries(const T* list) {
    // Follows next until NULL, so the list must be terminated and free of cycles. A NULL list
    // counts as 0.
    int n = 0;
    for (; list; list = list->next)
        n++;
    return n;
}

// Writes one entry's members into its struct.
template <typename T>
using EntryWriter = void (*)(const char* fn, WddxValue* st, const T* entry);

// The common steps of an Out converter over a linked list.
template <typename T>
bool ListOut(const char* fn, WddxValue* target, const char* member, const T* list, EntryWriter<T> write) {
    WDDX_TRACE(fn, "enter");
    // An empty list is refused here, with target left untouched. cabdListZanb2Wddx handles that
    // case itself before it calls this function.
    if (WddxGetType(target) != WDDX_TYPE_STRUCT || !list) return false;
    WDDX_TRACE(fn, "parameter checked");
    const int n = CountEntries(list);
    WDDX_TRACE(fn, "Number of %s entries = %d", member, n);
    bool ok = false;
    // The list has at least one entry at this point, so an array that passed the ok test is not
    // NULL. Its size is fixed by the count above, which is why the list must not change before the
    // walk below ends.
    WddxValue* array = PutArray(target, member, n, &ok);
    if (!ok) return false;
    int i = 0;
    for (const T* e = list; e; e = e->next, i++) {
        WDDX_TRACE(fn, "Set element = %d", i);
        WddxValue* st = PutElement(array, i);
        // Stopping here leaves the array in target with the elements written so far, so after
        // false the target should not be used as a complete answer.
        if (!st) return false;
        write(fn, st, e);
    }
    return true;
}

}  // namespace

// ---- Out converters ----------------------------------------------------------

bool diagSgListZanb2Wddx(WddxValue* target, const DiagSgList* list) {
    // DiagName travels under the name "SgIdent", and diagSgListWddx2Zanb reads it back from there.
    // ProgState is written here but not read by that function.
    return ListOut<DiagSgList>("diagSgListZanb2Wddx()", target, "SgList", list,
                               [](const char* fn, WddxValue* st, const DiagSgList* e) {
                                   PutText(fn, st, "SgIdent", e->DiagName);
                                   PutText(fn, st, "GroupName", e->GroupName);
                                   PutText(fn, st, "HwSNr", e->HwSNr);
                                   PutText(fn, st, "ZbNr", e->ZbNr);
                                   PutInt(fn, st, "DiagAdress", e->DiagAdress);
                                   PutInt(fn, st, "State", e->State);
                                   PutInt(fn, st, "ProgState", e->ProgState);
                               });
}

bool diagSgListZanb2WddxExt(WddxValue* target, const DiagSgListExt* list) {
    return ListOut<DiagSgListExt>("diagSgListZanb2WddxExt()", target, "SgList", list,
                                  [](const char* fn, WddxValue* st, const DiagSgListExt* e) {
                                      // Record order, but "HwSNr" before "ZbNr" and "State" after
                                      // "DiagAdress".
                                      static const size_t kOrder[] = {0, 1, 3, 2, 4};
                                      // kOrder holds row numbers of the shared text table and
                                      // covers its first five rows; the loop after State goes on
                                      // with row 5. Inserting or moving one of the first five rows
                                      // therefore changes this output and needs kOrder and that
                                      // start index adapted, while a row added at the end is
                                      // written without further change.
                                      for (size_t i : kOrder) {
                                          const DiagSgListExtText& t = kDiagSgListExtTexts[i];
                                          PutText(fn, st, t.name, e->*t.field);
                                      }
                                      PutInt(fn, st, "State", e->State);
                                      for (size_t i = 5; i < kDiagSgListExtTextCount; i++) {
                                          const DiagSgListExtText& t = kDiagSgListExtTexts[i];
                                          PutText(fn, st, t.name, e->*t.field);
                                      }
                                  });
}

bool sgStateListZanb2Wddx(WddxValue* target, const SgStateList* list) {
    return ListOut<SgStateList>("sgStateListZanb2Wddx()", target, "StateList", list,
                                [](const char* fn, WddxValue* st, const SgStateList* e) {
                                    PutText(fn, st, "Name", e->Name);
                                    PutInt(fn, st, "State", e->State);
                                    PutInt(fn, st, "Error", e->Error);
                                    PutText(fn, st, "Data", e->Data);
                                });
}

// The flat form: one element per pair, so an Fsw with three Psw values appears three times.
// fswMultPswListZanb2Wddx writes the same list grouped by Fsw.
bool fswPswListZanb2Wddx(WddxValue* target, const FswPswList* list) {
    return ListOut<FswPswList>("fswPswListZanb2Wddx()", target, "FswPswList", list,
                               [](const char* fn, WddxValue* st, const FswPswList* e) {
                                   PutText(fn, st, "Fsw", e->Fsw);
                                   PutText(fn, st, "Psw", e->Psw);
                               });
}

namespace {

// NULL is compared as an empty text, since strcmp must not get NULL. An entry without Fsw and one
// with an empty Fsw therefore fall into the same run.
bool SameFsw(const FswPswList* a, const FswPswList* b) {
    return std::strcmp(a->Fsw ? a->Fsw : "", b->Fsw ? b->Fsw : "") == 0;
}

// The entry after the run of entries with the same Fsw that starts at e.
const FswPswList* RunEnd(const FswPswList* e) {
    // Grouping covers neighbours alone and does not sort: the Fsw sequence A, A, B, A has three
    // runs, with A appearing twice. e must not be NULL.
    const FswPswList* end = e->next;
    while (end && SameFsw(e, end))
        end = end->next;
    return end;
}

}  // namespace

// Writes one element per run of equal Fsw, with the run's Psw values in a nested PswList. The
// pairs (A,1), (A,2), (B,3) become A with the items 1 and 2, then B with the item 3.
// fswMultPswListWddx2Zanb flattens such an array into pairs again.
bool fswMultPswListZanb2Wddx(WddxValue* target, const FswPswList* list) {
    static const char kFunction[] = "fswMultPswListZanb2Wddx()";
    WDDX_TRACE(kFunction, "enter");
    if (WddxGetType(target) != WDDX_TYPE_STRUCT || !list) return false;
    WDDX_TRACE(kFunction, "parameter checked");
    int groups = 0;
    // A pass of its own, because the array is created with its final size. The second walk steps
    // with RunEnd as well, so both see the same groups.
    for (const FswPswList* e = list; e; e = RunEnd(e))
        groups++;
    WDDX_TRACE(kFunction, "Number of Fsw entries = %d", groups);
    bool ok = false;
    WddxValue* array = PutArray(target, "FswPswList", groups, &ok);
    if (!ok) return false;
    int i = 0;
    for (const FswPswList* e = list; e; e = RunEnd(e), i++) {
        WddxValue* st = PutElement(array, i);
        if (!st) return false;
        PutText(kFunction, st, "Fsw", e->Fsw);
        const FswPswList* end = RunEnd(e);
        // The length of the run is the difference of two list tails: for A, A, B seen from the
        // first A it is 3 - 1 = 2. At the last run end is NULL and counts 0. The result is at
        // least 1, so psws is not NULL once ok holds.
        WddxValue* psws = PutArray(st, "PswList", CountEntries(e) - CountEntries(end), &ok);
        if (!ok) return false;
        int k = 0;
        for (const FswPswList* p = e; p != end; p = p->next, k++) {
            WddxValue* item = PutElement(psws, k);
            if (!item) return false;
            PutText(kFunction, item, "Psw", p->Psw);
            // The source list gives no state, so 0 is written. The member may not be left out,
            // because the reader of the grouped form refuses an item without an integer State.
            PutInt(kFunction, item, "State", 0);
        }
    }
    return true;
}

// Unlike the ListOut converters, the size comes from the caller and not from the list. A count of
// 0 gives a null CkmList and true, but list must be non-NULL even then.
bool ckmListZanb2Wddx(WddxValue* target, const CkmList* list, int count) {
    static const char kFunction[] = "ckmListZanb2Wddx()";
    WDDX_TRACE(kFunction, "enter");
    if (WddxGetType(target) != WDDX_TYPE_STRUCT || !list || count < 0) return false;
    WDDX_TRACE(kFunction, "parameter checked");
    WDDX_TRACE(kFunction, "Number of Ckm entries = %d", count);
    bool ok = false;
    WddxValue* array = PutArray(target, "CkmList", count, &ok);
    if (!ok) return false;
    int i = 0;
    // Both conditions are needed: the array has room for count elements even if the list is
    // longer, and the list may end earlier.
    for (const CkmList* e = list; e && i < count; e = e->next, i++) {
        WddxValue* st = PutElement(array, i);
        if (!st) return false;
        PutText(kFunction, st, "Fsw", e->Fsw);
        // An entry without Psw values gets a null PswList; the inner loop then does not run, so
        // the NULL array is not used.
        WddxValue* psws = PutArray(st, "PswList", CountEntries(e->PswList), &ok);
        if (!ok) return false;
        int k = 0;
        for (const CkmPswList* p = e->PswList; p; p = p->next, k++) {
            WddxValue* item = PutElement(psws, k);
            if (!item) return false;
            PutText(kFunction, item, "Psw", p->Psw);
            PutInt(kFunction, item, "State", p->State);
        }
    }
    return true;
}

bool ecuErrorMemoryListZanb2Wddx(WddxValue* target, const EcuErrorMemoryList* list) {
    return ListOut<EcuErrorMemoryList>(
        "ecuErrorMemoryListZanb2Wddx()", target, "EcuErrorMemoryList", list,
        [](const char* fn, WddxValue* st, const EcuErrorMemoryList* e) {
            PutText(fn, st, "DiagName", e->DiagName);
            bool ok = false;
            // An ECU without stored errors gets a null ErrorMemoryList. Testing ok in the loop
            // condition keeps PutElement from being called with a NULL array when the array could
            // not be made.
            WddxValue* locations = PutArray(st, "ErrorMemoryList", CountEntries(e->ErrorMemoryList), &ok);
            int k = 0;
            for (const ErrorMemoryEntry* m = e->ErrorMemoryList; ok && m; m = m->next, k++) {
                if (WddxValue* item = PutElement(locations, k))
                    PutInt(fn, item, "ErrorLocation", m->ErrorLocation);
            }
        });
}

namespace {

// True when every item count lies between 0 and the number of items its chunk
// holds, so that no chunk's list is walked past its end.
bool ItemCountsFit(const NettoDataChunk* chunks, const int32_t* item_counts, int chunk_count) {
    // A count smaller than the list is accepted, and then just the first items are written. With
    // two items in the list, 0, 1 and 2 pass while 3 is refused.
    for (int i = 0; i < chunk_count; i++) {
        if (item_counts[i] < 0 || item_counts[i] > CountEntries(chunks[i].DataList)) return false;
    }
    return true;
}

}  // namespace

// The chunks form a plain array whose length is chunk_count, with item_counts running parallel to
// it; the items inside a chunk are a linked list. A chunk_count of 0 gives a null Nettodatalist
// and true.
bool NettoDataZanb2Wddx(WddxValue* target, const NettoDataChunk* chunks, const int32_t* item_counts,
                        int chunk_count) {
    static const char kFunction[] = "NettoDataZanb2Wddx()";
    WDDX_TRACE(kFunction, "enter");
    if (WddxGetType(target) != WDDX_TYPE_STRUCT || !chunks || !item_counts || chunk_count < 0) return false;
    // All counts are checked before anything is set in target, so a bad count in the last chunk
    // does not leave the earlier ones behind. The item loop below relies on this check and follows
    // next without testing for NULL.
    if (!ItemCountsFit(chunks, item_counts, chunk_count)) {
        WDDX_TRACE(kFunction, "item count outside a chunk's item list");
        return false;
    }
    WDDX_TRACE(kFunction, "parameter checked");
    WDDX_TRACE(kFunction, "Number of chunks = %d", chunk_count);
    bool ok = false;
    WddxValue* array = PutArray(target, "Nettodatalist", chunk_count, &ok);
    if (!ok) return false;
    for (int i = 0; i < chunk_count; i++) {
        const NettoDataChunk& c = chunks[i];
        WddxValue* st = PutElement(array, i);
        if (!st) return false;
        // Written as an unsigned number, because an address above 2147483647 would turn negative
        // in a 32 bit signed long. TakeAddress accepts this type when reading.
        WddxSetStructVar(st, "Address", WddxNewULong(c.Address));
        WDDX_TRACE(kFunction, "        Address = %lu", static_cast<unsigned long>(c.Address));
        PutInt(kFunction, st, "ItemLen", c.ItemLen);
        PutInt(kFunction, st, "MsbFirst", c.MsbFirst);
        PutInt(kFunction, st, "AdrMode", c.AdrMode);
        WddxValue* items = PutArray(st, "DataList", item_counts[i], &ok);
        if (!ok) return false;
        const NettoDataItem* item = c.DataList;
        for (int k = 0; k < item_counts[i]; k++, item = item->next) {
            WddxValue* v = PutElement(items, k);
            if (!v) return false;
            // ItemLen selects which value field is read: 1 takes ByteValue, anything else
            // WordValue. TakeChunk stores by the same rule, so both places have to change
            // together.
            PutInt(kFunction, v, "NettoDataItem", c.ItemLen == 1 ? item->ByteValue : item->WordValue);
        }
    }
    return true;
}

// JobName is written at full length here, whereas JobListWddx2Zanb keeps at most 64 characters of
// it.
bool JobListZanb2Wddx(WddxValue* target, const JobList* list) {
    return ListOut<JobList>("JobListZanb2Wddx()", target, "JobList", list,
                            [](const char* fn, WddxValue* st, const JobList* e) {
                                PutInt(fn, st, "JobID", e->JobID);
                                PutText(fn, st, "JobName", e->JobName);
                            });
}

bool cabdListZanb2Wddx(WddxValue* target, const CabdList* list) {
    static const char kFunction[] = "cabdListZanb2Wddx()";
    // ListOut would answer a NULL list with false. Here it is a valid result and gives an array
    // without items, not the null value that PutArray stores for a size of 0. A target that is no
    // struct still goes to ListOut, which refuses it.
    if (WddxGetType(target) == WDDX_TYPE_STRUCT && !list) {
        WDDX_TRACE(kFunction, "enter");
        WddxValue* empty = WddxNewEmptyArray();
        if (!empty) return false;
        WddxSetStructVar(target, "CabdList", empty);
        return true;
    }
    return ListOut<CabdList>(
        kFunction, target, "CabdList", list, [](const char* fn, WddxValue* st, const CabdList* e) {
            // Read within the field: a caller may have filled it without a terminator.
            PutText(fn, st, "ParamName", std::string(zanbFieldText(e->ParamName)).c_str());
        });
}

// system_time must point to at least five bytes; no length is passed. The values are written as
// numbers without being checked as a date or time.
bool SystemTimeZanb2Wddx(WddxValue* target, const uint8_t* system_time) {
    static const char kFunction[] = "SystemTimeZanb2Wddx()";
    WDDX_TRACE(kFunction, "enter");
    if (WddxGetType(target) != WDDX_TYPE_STRUCT || !system_time) return false;
    bool ok = false;
    WddxValue* array = PutArray(target, "SystemTime", 5, &ok);
    if (!ok) return false;
    for (int i = 0; i < 5; i++) {
        WddxSetArrayItem(array, i, WddxNewInt(system_time[i]));
        WDDX_TRACE(kFunction, "        SystemTime[%d] = %d", i, system_time[i]);
    }
    return true;
}

// A count of 0 stores a null value under the member name, yet bytes must be non-NULL even then.
// The block that byteArrayWddx2Zanb returns for an empty array meets this condition.
bool byteArrayZanb2Wddx(int count, const uint8_t* bytes, WddxValue* target, const char* member) {
    static const char kFunction[] = "byteArrayZanb2Wddx()";
    WDDX_TRACE(kFunction, "enter");
    if (WddxGetType(target) != WDDX_TYPE_STRUCT || !bytes || !member || count < 0) return false;
    WDDX_TRACE(kFunction, "Number of bytes = %d", count);
    bool ok = false;
    WddxValue* array = PutArray(target, member, count, &ok);
    if (!ok) return false;
    for (int i = 0; i < count; i++)
        WddxSetArrayItem(array, i, WddxNewInt(bytes[i]));
    return true;
}

namespace {

// The first of two callbacks for zanbApplyConfiguration. op_args must point to an int that starts
// at 0.
int countConfigEntry(const char*, const char*, void* op_args) {
    ++*static_cast<int*>(op_args);
    return 0;
}

// The array being filled and the next index.
struct ConfigFill {
    // NULL when the configuration has no entries; addConfigEntryToWddx must not run in that case.
    WddxValue* array;
    // Starts at 0 and goes up by one per entry, so the elements keep the order in which the
    // configuration is walked.
    int next;
};

int addConfigEntryToWddx(const char* identifier, const char* value, void* op_args) {
    static const char kFunction[] = "ConfigListZanb2Wddx()";
    auto* fill = static_cast<ConfigFill*>(op_args);
    // The index has no check of its own against the array's size. It stays in range as long as
    // this walk yields no more entries than the counting walk did.
    WddxValue* st = PutElement(fill->array, fill->next++);
    if (!st) return WDDX_ERR_INTERNAL;
    PutText(kFunction, st, "Element", identifier);
    PutText(kFunction, st, "Setting", value);
    return 0;
}

}  // namespace

bool ConfigListZanb2Wddx(const ConfigList* list, WddxValue* target) {
    static const char kFunction[] = "ConfigListZanb2Wddx()";
    WDDX_TRACE(kFunction, "enter");
    if (WddxGetType(target) != WDDX_TYPE_STRUCT || !list) return false;
    int count = 0;
    // The configuration is walked twice with the same list: once to learn the array's size, once
    // to fill it. A filter or change that affects just one of the walks would break the match
    // between the two.
    if (zanbApplyConfiguration(list, countConfigEntry, &count) != 0) return false;
    WDDX_TRACE(kFunction, "Number of settings = %d", count);
    bool ok = false;
    // PutArray sets ok while fill is being initialised, so ok is valid in the test that follows.
    ConfigFill fill{PutArray(target, "Configuration", count, &ok), 0};
    if (!ok) return false;
    // Without entries the array is NULL and the member is already set to a null value, so the
    // filling walk is skipped.
    return count == 0 || zanbApplyConfiguration(list, addConfigEntryToWddx, &fill) == 0;
}

// ---- In converters -------------------------------------------------------------

namespace {

// A string member of an entry and the field it is copied into whole.
template <typename T>
struct TextMember {
    // The pointer is kept, not copied; the tables in this section use string literals, which live
    // long enough.
    const char* name;
    char* T::*field;
};

// An In converter for entries made of string members only.
template <typename T>
bool TextListIn(const char* fn, const char* what, T** list, const WddxValue* array, WddxValue* result,
                std::vector<TextMember<T>> members, void (*release)(T**)) {
    // The lambda may refer to the members parameter because ListIn calls it before returning and
    // does not keep it. Members are read in table order, and the first one that is missing or not
    // a string ends the conversion. An empty string is a valid value.
    return ListIn<T>(
        fn, what, list, array, result,
        [&members](const char* f, T* e, WddxValue* el) {
            for (const TextMember<T>& m : members) {
                if (int rc = TakeText(f, el, m.name, &(e->*m.field))) return rc;
            }
            return 0;
        },
        release);
}

}  // namespace

bool diagSgListWddx2Zanb(DiagSgList** list, const WddxValue* array, WddxValue* result) {
    return ListIn<DiagSgList>(
        "diagSgListWddx2Zanb()", "SgList", list, array, result,
        [](const char* fn, DiagSgList* e, WddxValue* el) {
            // Each step runs only while rc is still 0, so the first failing member decides the
            // answer and the remaining pointers stay NULL for freeDiagSgEntries. ProgState is not
            // read and keeps the 0 of the zeroed entry.
            int rc = TakeText(fn, el, "SgIdent", &e->DiagName);
            if (!rc) rc = TakeText(fn, el, "GroupName", &e->GroupName);
            if (!rc) rc = TakeText(fn, el, "HwSNr", &e->HwSNr);
            if (!rc) rc = TakeText(fn, el, "ZbNr", &e->ZbNr);
            if (!rc) rc = TakeInt(fn, el, "DiagAdress", &e->DiagAdress);
            if (!rc) rc = TakeInt(fn, el, "State", &e->State);
            return rc;
        },
        freeDiagSgEntries);
}

namespace {

// Trims the string member in place and copies it into the entry's buffer when
// not empty. 0, or 15005 when it holds more than the buffer takes.
int TakeTrimmedExtText(const char* fn, WddxValue* text_value, const char* name, char* buffer) {
    // Works on the string inside the WDDX value itself, so the caller's tree holds the trimmed
    // text afterwards. That is why diagSgListWddx2ZanbExt takes its array without const. The value
    // must already be known to be a string.
    char* text = text_value->data.string;
    trimLine(text);
    WDDX_TRACE(fn, "        %s = '%s'", name, text);
    const size_t len = std::strlen(text);
    // Measured after trimming, so surrounding blanks do not count towards the limit. The buffer
    // size includes the terminator: a text of ZANB_DIAGSGEXT_TEXT_LEN - 1 characters just fits.
    if (len >= ZANB_DIAGSGEXT_TEXT_LEN) {
        WDDX_TRACE(fn, "WDDX-var %s longer than %d characters", name, ZANB_DIAGSGEXT_TEXT_LEN - 1);
        return WDDX_ERR_CORRUPT_PARAMETER;
    }
    // The terminator is copied along; an empty text therefore sets the buffer to an empty string.
    std::memcpy(buffer, text, len + 1);
    return 0;
}

// Gives newDiagSgListExtEntry the form that ListIn expects of make(). NewZeroed would not do here,
// because TakeTrimmedExtText copies into text buffers that the entry must already have.
DiagSgListExt* NewExtEntry() {
    DiagSgListExt* e = nullptr;
    return newDiagSgListExtEntry(&e) ? e : nullptr;
}

// Adapts zanbFreeDiagSgListExt to the release form of ListIn. The list can still be NULL here,
// namely when making the very first entry failed.
void FreeExtEntries(DiagSgListExt** list) {
    if (*list) zanbFreeDiagSgListExt(*list);
    *list = nullptr;
}

}  // namespace

bool diagSgListWddx2ZanbExt(DiagSgListExt** list, WddxValue* array, WddxValue* result) {
    return ListIn<DiagSgListExt>(
        "diagSgListWddx2ZanbExt()", "SgList", list, array, result,
        [](const char* fn, DiagSgListExt* e, WddxValue* el) {
            // GroupName is the one required member. The type is tested before the text is touched,
            // since TakeTrimmedExtText reads the string out of the value directly.
            WddxValue* group = WddxGetStructVar(el, "GroupName");
            if (WddxGetType(group) != WDDX_TYPE_STRING) {
                WDDX_TRACE(fn, "WDDX-var GroupName missing or not a string");
                return WDDX_ERR_CORRUPT_PARAMETER;
            }
            int rc = TakeTrimmedExtText(fn, group, "GroupName", e->GroupName);
            WddxValue* address = WddxGetStructVar(el, "DiagAdress");
            // DiagAdress is optional: if it is missing or not a string, the buffer stays as the
            // new entry has it. If it is a string, it must fit like GroupName.
            if (!rc && WddxGetType(address) == WDDX_TYPE_STRING)
                rc = TakeTrimmedExtText(fn, address, "DiagAdress", e->DiagAdress);
            return rc;
        },
        FreeExtEntries, NewExtEntry);
}

bool fswPswListWddx2Zanb(FswPswList** list, const WddxValue* array, WddxValue* result) {
    return TextListIn<FswPswList>("fswPswListWddx2Zanb()", "Fsw/Psw", list, array, result,
                                  {{"Fsw", &FswPswList::Fsw}, {"Psw", &FswPswList::Psw}}, freeFswPswEntries);
}

namespace {

// Longest FSW or PSW text kept by the grouped form.
constexpr size_t kMaxSwitchWord = 25;

// Appends one entry per item of the element's "PswList" at *link. 0 or a code.
int TakeGroupedPsws(const char* fn, const WddxValue* el, FswPswList*** link) {
    // One text for the whole group, copied anew for each entry below, so that every entry owns its
    // Fsw and can be freed on its own.
    const char* fsw = MemberText(fn, el, "Fsw");
    if (!fsw) return WDDX_ERR_CORRUPT_PARAMETER;
    const WddxValue* psws = WddxGetStructVar(el, "PswList");
    // An empty PswList adds no entry, so its Fsw does not show up in the result at all.
    const int n = WddxGetArrayLength(psws);
    if (n < 0) {
        WDDX_TRACE(fn, "negative array size");
        return WDDX_ERR_CORRUPT_PARAMETER;
    }
    for (int k = 0; k < n; k++) {
        const WddxValue* item = WddxGetArrayItem(psws, k);
        // link is the caller's own append position, moved on by each entry. That is how the next
        // element continues the same list: A with 1 and 2, then B with 3, gives (A,1), (A,2),
        // (B,3). Linking comes before filling, so the caller can free a half-built entry.
        auto* e = NewZeroed<FswPswList>();
        if (!e) return WDDX_ERR_INTERNAL;
        **link = e;
        *link = &e->next;
        int32_t state = 0;
        // Longer texts are cut to 25 characters and not refused; the same holds for Psw below.
        e->Fsw = strndup(fsw, kMaxSwitchWord);
        if (!e->Fsw) return WDDX_ERR_INTERNAL;
        int rc = TakeText(fn, item, "Psw", &e->Psw, kMaxSwitchWord);
        // State has to be an integer number, or the whole list is refused, but its value is
        // dropped because the flat entry is not given one.
        if (!rc) rc = TakeInt(fn, item, "State", &state);
        if (rc) return rc;
    }
    return 0;
}

}  // namespace

// Repeats the steps of ListIn instead of using it, because one array element can yield no, one or
// several entries, whereas ListIn makes exactly one for each.
bool fswMultPswListWddx2Zanb(FswPswList** list, const WddxValue* array, WddxValue* result) {
    static const char kFunction[] = "fswMultPswListWddx2Zanb()";
    WDDX_TRACE(kFunction, "enter");
    if (!list) return Fail(result, WDDX_ERR_INTERNAL);
    *list = nullptr;
    if (!array) return Fail(result, WDDX_ERR_MISSING_PARAMETER);
    WDDX_TRACE(kFunction, "parameter checked");
    const int n = WddxGetArrayLength(array);
    if (n < 0) {
        WDDX_TRACE(kFunction, "negative array size");
        return Fail(result, WDDX_ERR_CORRUPT_PARAMETER);
    }
    WDDX_TRACE(kFunction, "Number of Fsw entries = %d", n);
    FswPswList** link = list;
    for (int i = 0; i < n; i++) {
        WDDX_TRACE(kFunction, "Get element = %d", i);
        // The address of link is passed so that it moves across elements. With a copy, the second
        // group would overwrite the first one's place in the list.
        if (int rc = TakeGroupedPsws(kFunction, WddxGetArrayItem(array, i), &link)) {
            freeFswPswEntries(list);
            return Fail(result, rc);
        }
    }
    return true;
}

namespace {

// The chunk's start address: an unsigned number, or an integer number that is
// not negative (a negative one would wrap into a huge address).
int TakeAddress(const char* fn, const WddxValue* el, uint32_t* address) {
    const WddxValue* v = WddxGetStructVar(el, "Address");
    unsigned long value = 0;
    // The number type is looked at again after a successful read, since a plain number may carry a
    // sign: -1 would otherwise become the address 4294967295.
    if (!WddxGetULong(&value, v) || (WddxGetType(v) == WDDX_TYPE_NUMBER && v->data.number < 0)) {
        WDDX_TRACE(fn, "WDDX-var Address missing, negative or not a number");
        return WDDX_ERR_CORRUPT_PARAMETER;
    }
    WDDX_TRACE(fn, "        Address = %lu", value);
    *address = static_cast<uint32_t>(value);
    return 0;
}

// An integer-number member that must lie in [low, high]. 0 or 15005.
int TakeSmall(const char* fn, const WddxValue* el, const char* name, int low, int high, uint8_t* field) {
    int32_t value = 0;
    // The range is tested on the 32 bit value, before narrowing. Cast first, 257 would become 1
    // and pass as a valid ItemLen.
    if (TakeInt(fn, el, name, &value) != 0) return WDDX_ERR_CORRUPT_PARAMETER;
    if (value < low || value > high) {
        WDDX_TRACE(fn, "WDDX-var %s = %d out of range", name, value);
        return WDDX_ERR_CORRUPT_PARAMETER;
    }
    *field = static_cast<uint8_t>(value);
    return 0;
}

// Fills chunk c from element el: its fields, then its items.
int TakeChunk(const char* fn, const WddxValue* el, NettoDataChunk* c) {
    int rc = TakeAddress(fn, el, &c->Address);
    // ItemLen must be known before the items are read, since it decides which field of an item
    // receives the value. Limiting it to 1 or 2 here makes the plain else below sufficient.
    if (!rc) rc = TakeSmall(fn, el, "ItemLen", 1, 2, &c->ItemLen);
    if (!rc) rc = TakeSmall(fn, el, "MsbFirst", 0, 1, &c->MsbFirst);
    if (!rc) rc = TakeSmall(fn, el, "AdrMode", 0, 1, &c->AdrMode);
    if (rc) return rc;
    const WddxValue* items = WddxGetStructVar(el, "DataList");
    const int n = WddxGetArrayLength(items);
    if (n < 0) {
        WDDX_TRACE(fn, "negative array size");
        return WDDX_ERR_CORRUPT_PARAMETER;
    }
    // Items are linked before their value is read. On a failure nothing is freed here: the chunk
    // keeps its partial list, and NettoDataWddx2Zanb releases it together with the others.
    NettoDataItem** link = &c->DataList;
    for (int k = 0; k < n; k++) {
        auto* item = NewZeroed<NettoDataItem>();
        if (!item) return WDDX_ERR_INTERNAL;
        *link = item;
        link = &item->next;
        int32_t value = 0;
        if (TakeInt(fn, WddxGetArrayItem(items, k), "NettoDataItem", &value) != 0)
            return WDDX_ERR_CORRUPT_PARAMETER;
        if (c->ItemLen == 1)
            item->ByteValue = static_cast<uint8_t>(value);
        else
            item->WordValue = static_cast<uint16_t>(value);
    }
    return 0;
}

}  // namespace

// Returns one block of chunks with its length in count, not a linked list; NettoDataZanb2Wddx
// takes the same layout, with separate item counts. After a failure the caller has NULL and 0.
bool NettoDataWddx2Zanb(NettoDataChunk** chunks, int* count, const WddxValue* array, WddxValue* result) {
    static const char kFunction[] = "NettoDataWddx2Zanb()";
    WDDX_TRACE(kFunction, "enter");
    if (!chunks || !count) return Fail(result, WDDX_ERR_INTERNAL);
    *chunks = nullptr;
    *count = 0;
    if (!array) return Fail(result, WDDX_ERR_MISSING_PARAMETER);
    WDDX_TRACE(kFunction, "parameter checked");
    const int n = WddxGetArrayLength(array);
    if (n < 0) {
        WDDX_TRACE(kFunction, "negative array size");
        return Fail(result, WDDX_ERR_CORRUPT_PARAMETER);
    }
    WDDX_TRACE(kFunction, "Number of chunks = %d", n);
    // Leaves before the allocation, because calloc may return NULL for a size of 0 and that would
    // be answered as exhausted memory.
    if (n == 0) return true;
    *chunks = static_cast<NettoDataChunk*>(std::calloc(size_t(n), sizeof(NettoDataChunk)));
    if (!*chunks) return Fail(result, WDDX_ERR_INTERNAL);
    *count = n;
    for (int i = 0; i < n; i++) {
        WDDX_TRACE(kFunction, "Get element = %d", i);
        if (int rc = TakeChunk(kFunction, WddxGetArrayItem(array, i), &(*chunks)[i])) {
            // All n chunks are passed, not just those read so far. This works because calloc left
            // the untouched ones with an empty DataList.
            freeNettoDataChunks(*chunks, n);
            *chunks = nullptr;
            *count = 0;
            return Fail(result, rc);
        }
    }
    return true;
}

bool JobListWddx2Zanb(JobList** list, const WddxValue* array, WddxValue* result) {
    return ListIn<JobList>(
        "JobListWddx2Zanb()", "Job", list, array, result,
        [](const char* fn, JobList* e, WddxValue* el) {
            int rc = TakeInt(fn, el, "JobID", &e->JobID);
            // A longer name is cut to 64 characters, not refused. It is read only if JobID was an
            // integer number.
            return rc ? rc : TakeText(fn, el, "JobName", &e->JobName, 64);
        },
        freeJobEntries);
}

bool jobParamListWddx2Zanb(JobParamList** list, const WddxValue* array, WddxValue* result) {
    return TextListIn<JobParamList>(
        "jobParamListWddx2Zanb()", "JobParam", list, array, result,
        {{"ParamName", &JobParamList::ParamName}, {"ParamValue", &JobParamList::ParamValue}},
        freeJobParamEntries);
}

bool aswListWddx2Zanb(AswList** list, const WddxValue* array, WddxValue* result) {
    return TextListIn<AswList>("aswListWddx2Zanb()", "Asw", list, array, result,
                               {{"AswName", &AswList::AswName}}, freeAswEntries);
}

bool SgReplacementListWddx2Zanb(SgReplacementList** list, const WddxValue* array, WddxValue* result) {
    return TextListIn<SgReplacementList>(
        "SgReplacementListWddx2Zanb()", "SgReplacement", list, array, result,
        {{"HwSNr", &SgReplacementList::HwSNr}, {"AtNr", &SgReplacementList::AtNr}}, freeSgReplacementEntries);
}

bool plosaDataListWddx2Zanb(PlosaDataList** list, const WddxValue* array, WddxValue* result) {
    return TextListIn<PlosaDataList>(
        "plosaDataListWddx2Zanb()", "PlosaData", list, array, result,
        {{"Identifier", &PlosaDataList::Identifier}, {"Value", &PlosaDataList::Value}}, freePlosaDataEntries);
}

bool sgCIListWddx2Zanb(SgCIList** list, const WddxValue* array, WddxValue* result) {
    return ListIn<SgCIList>(
        "sgCIListWddx2Zanb()", "SgCI", list, array, result,
        [](const char* fn, SgCIList* e, WddxValue* el) {
            // Overlong texts are refused here, not cut: Sg may have up to 21 characters and CI up
            // to 3.
            int rc = TakeBoundedText(fn, el, "Sg", &e->Sg, 21);
            return rc ? rc : TakeBoundedText(fn, el, "CI", &e->CI, 3);
        },
        freeSgCIEntries);
}

bool fswPswListsWddx2Zanb(FswPswLists** list, const WddxValue* array, WddxValue* result) {
    return ListIn<FswPswLists>(
        "fswPswListsWddx2Zanb()", "FswPswLists", list, array, result,
        [result](const char* fn, FswPswLists* e, WddxValue* el) {
            // The nested conversion adds its own answer to the same result.
            if (!fswPswListWddx2Zanb(&e->FswPswList, WddxGetStructVar(el, "FswPswList"), result))
                return kAnswered;
            const char* key = MemberText(fn, el, "Key");
            if (!key) return int(WDDX_ERR_CORRUPT_PARAMETER);
            // Just the first character is kept; an empty Key gives the terminator '\0', and
            // further characters are ignored without an error.
            e->Key = key[0];
            return TakeInt(fn, el, "Mode", &e->Mode);
        },
        freeFswPswListsEntries);
}

// Builds an array of separately allocated strings. The number of strings is not handed back and no
// NULL follows the last one, so the caller has to take the length from the WDDX array. An empty
// array gives true and a NULL pointer.
bool SgbdListWddx2Zanb(char*** list, const WddxValue* array, WddxValue* result) {
    static const char kFunction[] = "SgbdListWddx2Zanb()";
    WDDX_TRACE(kFunction, "enter");
    if (!list) return Fail(result, WDDX_ERR_INTERNAL);
    *list = nullptr;
    if (!array) return Fail(result, WDDX_ERR_MISSING_PARAMETER);
    WDDX_TRACE(kFunction, "parameter checked");
    const int n = WddxGetArrayLength(array);
    if (n < 0) return Fail(result, WDDX_ERR_CORRUPT_PARAMETER);
    WDDX_TRACE(kFunction, "Number of Sgbd entries = %d", n);
    if (n == 0) return true;
    *list = static_cast<char**>(std::calloc(size_t(n), sizeof(char*)));
    if (!*list) return Fail(result, WDDX_ERR_INTERNAL);
    for (int i = 0; i < n; i++) {
        const char* text = nullptr;
        int rc = WddxGetString(&text, WddxGetArrayItem(array, i)) ? 0 : WDDX_ERR_CORRUPT_PARAMETER;
        // The copy is tried only after a successful read, as text is NULL otherwise.
        if (!rc && !((*list)[i] = strdup(text))) rc = WDDX_ERR_INTERNAL;
        if (rc) {
            // The slots not yet reached are NULL from calloc, so the full length n can be given
            // although only the first i strings exist.
            freeSgbdArray(list, n);
            return Fail(result, rc);
        }
        WDDX_TRACE(kFunction, "        Sgbd = '%s'", text);
    }
    return true;
}

bool SystemTimeWddx2Zanb(uint8_t* system_time, const WddxValue* array, WddxValue* result) {
    static const char kFunction[] = "SystemTimeWddx2Zanb()";
    WDDX_TRACE(kFunction, "enter");
    if (!system_time) return Fail(result, WDDX_ERR_INTERNAL);
    if (!array) return Fail(result, WDDX_ERR_MISSING_PARAMETER);
    // Neither a shorter nor a longer array is accepted, because the result is a buffer of exactly
    // five bytes.
    if (WddxGetArrayLength(array) != 5) return Fail(result, WDDX_ERR_CORRUPT_PARAMETER);
    for (int i = 0; i < 5; i++) {
        int value = 0;
        if (!WddxGetInt(&value, WddxGetArrayItem(array, i)) || value < 0 || value > 255) {
            WDDX_TRACE(kFunction, "SystemTime[%d] not a number from 0 to 255", i);
            // Elements before the bad one are already stored, so all five bytes are overwritten to
            // leave no mixture of new and old values. The refusals above the loop do not touch the
            // buffer.
            std::memset(system_time, 255, 5);
            return Fail(result, WDDX_ERR_CORRUPT_PARAMETER);
        }
        system_time[i] = static_cast<uint8_t>(value);
    }
    return true;
}

bool byteArrayWddx2Zanb(const WddxValue* parent, const char* member, int* count, uint8_t** bytes,
                        WddxValue* result) {
    static const char kFunction[] = "byteArrayWddx2Zanb()";
    WDDX_TRACE(kFunction, "enter");
    if (!parent || !member) return Fail(result, WDDX_ERR_MISSING_PARAMETER);
    if (!count || !bytes) return Fail(result, WDDX_ERR_INTERNAL);
    *count = 0;
    *bytes = nullptr;
    const WddxValue* array = WddxGetStructVar(parent, member);
    const int n = WddxGetArrayLength(array);
    if (n < 0) return Fail(result, WDDX_ERR_CORRUPT_PARAMETER);
    // One byte at least, so that an empty array still gives a block to free.
    uint8_t* block = static_cast<uint8_t*>(std::calloc(n > 0 ? size_t(n) : 1, 1));
    if (!block) return Fail(result, WDDX_ERR_INTERNAL);
    for (int i = 0; i < n; i++) {
        int value = 0;
        // The bytes are collected in a local block that is handed over only after the last one was
        // read. An error therefore needs one free, and count and bytes keep the 0 and NULL set
        // above. After success the block belongs to the caller.
        if (!WddxGetInt(&value, WddxGetArrayItem(array, i))) {
            std::free(block);
            return Fail(result, WDDX_ERR_CORRUPT_PARAMETER);
        }
        block[i] = static_cast<uint8_t>(value);
    }
    *count = n;
    *bytes = block;
    return true;
}

// Adds to the configuration the caller passes in and does not clear it first. Settings made before
// a failing element stay, and an empty array changes nothing.
bool ConfigListWddx2Zanb(const WddxValue* array, ConfigList* list, WddxValue* result) {
    static const char kFunction[] = "ConfigListWddx2Zanb()";
    WDDX_TRACE(kFunction, "enter");
    if (!list) return Fail(result, WDDX_ERR_INTERNAL);
    if (!array) return Fail(result, WDDX_ERR_MISSING_PARAMETER);
    const int n = WddxGetArrayLength(array);
    if (n < 0) {
        WDDX_TRACE(kFunction, "negative array size");
        return Fail(result, WDDX_ERR_CORRUPT_PARAMETER);
    }
    for (int i = 0; i < n; i++) {
        const WddxValue* el = WddxGetArrayItem(array, i);
        const char* identifier = MemberText(kFunction, el, "Element");
        // Setting is looked up only if Element was found, so one NULL test on value covers both
        // members.
        const char* value = identifier ? MemberText(kFunction, el, "Setting") : nullptr;
        if (!value || zanbSetStringConfiguration(list, identifier, value) != 0)
            return Fail(result, WDDX_ERR_CORRUPT_PARAMETER);
    }
    return true;
}

// Copies from the front, terminator included, so the areas may overlap as long as dst does not lie
// behind src. strcpy does not allow overlapping areas at all.
void strMoveDown(char* dst, const char* src) {
    while ((*dst++ = *src++) != '\0') {
    }
}

void unescapeDollar(char* text) {
    static const char kEscape[] = "&dollar;";
    if (!text) return;
    // Changes the text in place, which can only get shorter: in "a&dollar;b" the eight characters
    // become one and the tail moves down by seven, giving "a$b". sizeof counts the terminator,
    // hence the - 1. The search goes on behind the inserted '$', where at worst it meets the
    // terminator.
    for (char* p = std::strstr(text, kEscape); p; p = std::strstr(p + 1, kEscape)) {
        *p = '$';
        strMoveDown(p + 1, p + sizeof kEscape - 1);
    }
}
