// Releasing and copying the API's lists: the framed releases (exported and
// internal), the untraced releases, the DiagSgList copy and the builder of
// DiagSgListExt entries.
#include "api/zanbfree.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "api/zanbframe.h"
#include "api/zanbtrace.h"

// Releases the API's heap lists, copies DiagSgList and builds DiagSgListExt entries. Flat lists go
// through one template that is told which members are owned texts; lists with inner lists have
// their own loops. The untraced releases take the address of the list pointer and set it to NULL,
// except the one for chunk arrays, while the exported functions wrap the same work in a ZanbFrame
// that refuses NULL. This table drives both the allocation and the release of a DiagSgListExt
// entry, so a text field added here is covered by both.
const DiagSgListExtText kDiagSgListExtTexts[kDiagSgListExtTextCount] = {
    {"SgIdent", &DiagSgListExt::SgIdent},
    {"GroupName", &DiagSgListExt::GroupName},
    {"ZbNr", &DiagSgListExt::ZbNr},
    {"HwSNr", &DiagSgListExt::HwSNr},
    {"DiagAdress", &DiagSgListExt::DiagAdress},
    {"CodIndex", &DiagSgListExt::CodIndex},
    {"DiagIndex", &DiagSgListExt::DiagIndex},
    {"VarIndex", &DiagSgListExt::VarIndex},
    {"Revision", &DiagSgListExt::Revision},
    {"IdentDatum", &DiagSgListExt::IdentDatum},
    {"LiefNr", &DiagSgListExt::LiefNr},
    {"HwNr", &DiagSgListExt::HwNr},
    {"SerienNr", &DiagSgListExt::SerienNr},
    {"SwNrMCV", &DiagSgListExt::SwNrMCV},
    {"SwNrFSV", &DiagSgListExt::SwNrFSV},
    {"SwNrOSV", &DiagSgListExt::SwNrOSV},
    {"SwNrRES", &DiagSgListExt::SwNrRES},
    {"AifDatum", &DiagSgListExt::AifDatum},
    {"AifAnzProg", &DiagSgListExt::AifAnzProg},
    {"AifAnzFrei", &DiagSgListExt::AifAnzFrei},
    {"Datenreferenz", &DiagSgListExt::Datenreferenz},
    {"Programmreferenz", &DiagSgListExt::Programmreferenz},
    {"ProgState", &DiagSgListExt::ProgState},
};

namespace {

// Frees a list whose entries hold the given text fields and nothing else.
template <typename T>
void FreeTexts(T* entry, std::initializer_list<char * T::*> texts) {
    // An empty list frees nothing, and a text that is NULL is fine because std::free ignores it.
    // An owned text missing from the field list would leak.
    while (entry) {
        // The link lies in the block freed below, so it must be read first.
        T* next = entry->next;
        for (char* T::*text : texts)
            std::free(entry->*text);
        std::free(entry);
        entry = next;
    }
}

// The same for a list reached through its address, which becomes NULL.
template <typename T>
void FreeTextsAt(T** list, std::initializer_list<char * T::*> texts) {
    // A NULL address is ignored. The address of an empty list is valid and the list stays NULL.
    if (!list) return;
    FreeTexts(*list, texts);
    *list = nullptr;
}

// Each entry owns a second list, which FreeTexts alone would not reach. The inner list goes first
// because its head pointer is stored in the entry.
void FreeCkm(CkmList* e) {
    while (e) {
        CkmList* next = e->next;
        std::free(e->Fsw);
        FreeTexts(e->PswList, {&CkmPswList::Psw});
        std::free(e);
        e = next;
    }
}

// The name is the entry's own copy, so the caller's ECU list is not touched. An ECU with three
// faults takes five frees: the name, three fault entries and the entry itself.
void FreeEcuErrorMemory(EcuErrorMemoryList* e) {
    while (e) {
        EcuErrorMemoryList* next = e->next;
        std::free(e->DiagName);
        // The empty field list means that the fault entries own no texts; just their blocks are
        // freed.
        FreeTexts(e->ErrorMemoryList, {});
        std::free(e);
        e = next;
    }
}

// Works on two levels: the results of a set, each with its name and value, are released before the
// set that holds their head pointer.
void FreeMorvaneResultSets(MorvaneResultSet* set) {
    while (set) {
        MorvaneResultSet* next = set->next;
        FreeTexts(set->Results, {&MorvaneResult::Name, &MorvaneResult::Value});
        std::free(set);
        set = next;
    }
}

// Also accepts an entry whose texts are only partly allocated, provided the remaining fields are
// NULL; newDiagSgListExtEntry relies on this.
void FreeDiagSgListExt(DiagSgListExt* e) {
    while (e) {
        DiagSgListExt* next = e->next;
        for (const DiagSgListExtText& t : kDiagSgListExtTexts)
            std::free(e->*t.field);
        std::free(e);
        e = next;
    }
}

// The frame of a release that takes the first entry of a list: the entry line
// with the argument, its check, the release, the leave line.
template <typename T>
int FramedRelease(const char* function, const char* name, const char* refusal, T* list, void (*release)(T*)) {
    // The list comes in by value, so the caller's pointer still holds the old address afterwards
    // and must not be used again. The frame keeps the library lock until the release is done.
    ZanbFrame frame(function, __FILE__, __LINE__,
                    zanbTraceFormatArgs("p", {{name, static_cast<const void*>(list)}}), kZanbTraced);
    if (!list) return frame.Refuse(__LINE__, refusal);
    release(list);
    return frame.Leave(__LINE__);
}

// The same for a release that takes the address of the list pointer.
template <typename T>
int FramedReleaseAt(const char* function, T** list, void (*release)(T**)) {
    ZanbFrame frame(function, __FILE__, __LINE__,
                    zanbTraceFormatArgs("p", {{"ppstList", static_cast<const void*>(list)}}), kZanbTraced);
    // Only a NULL address is refused. The address of a list pointer that is itself NULL counts as
    // an empty list and gives 0.
    if (!list) return frame.Refuse(__LINE__, "'ppstList' is <NULL>.");
    release(list);
    return frame.Leave(__LINE__);
}

// Gives FreeTextsAt the one-argument form that FramedReleaseAt expects as its release function.
void FreeCabdEntries(CabdList** list) {
    FreeTextsAt(list, {});
}

// NULL comes back both for a NULL source and for a failed allocation, so the caller must look at
// the source to tell them apart. The copy is released with std::free.
char* HeapCopy(const char* text) {
    return text ? strdup(text) : nullptr;
}

}  // namespace

void freeFswPswEntries(FswPswList** list) {
    FreeTextsAt(list, {&FswPswList::Psw, &FswPswList::Fsw});
}
void freeSgReplacementEntries(SgReplacementList** list) {
    FreeTextsAt(list, {&SgReplacementList::HwSNr, &SgReplacementList::AtNr});
}
void freePlosaDataEntries(PlosaDataList** list) {
    FreeTextsAt(list, {&PlosaDataList::Identifier, &PlosaDataList::Value});
}
void freeDiagSgEntries(DiagSgList** list) {
    FreeTextsAt(list, {&DiagSgList::HwSNr, &DiagSgList::ZbNr, &DiagSgList::DiagName, &DiagSgList::GroupName});
}
void freeNettoDataItemList(NettoDataItem** list) {
    FreeTextsAt(list, {});
}
void freeJobEntries(JobList** list) {
    FreeTextsAt(list, {&JobList::JobName});
}
void freeJobParamEntries(JobParamList** list) {
    FreeTextsAt(list, {&JobParamList::ParamName, &JobParamList::ParamValue});
}
void freeAswEntries(AswList** list) {
    FreeTextsAt(list, {&AswList::AswName});
}
void freeSgCIEntries(SgCIList** list) {
    FreeTextsAt(list, {&SgCIList::Sg, &SgCIList::CI});
}

// Each outer entry owns a complete FswPswList, which is released through the address of the member
// before the outer block goes.
void freeFswPswListsEntries(FswPswLists** list) {
    if (!list) return;
    FswPswLists* e = *list;
    while (e) {
        FswPswLists* next = e->next;
        freeFswPswEntries(&e->FswPswList);
        std::free(e);
        e = next;
    }
    *list = nullptr;
}

// The number n must not exceed the allocated slots, and each of those n slots must hold a heap
// text or NULL. With n = 0 just the pointer array is freed.
void freeSgbdArray(char*** list, int n) {
    if (!list) return;
    // A NULL array is not indexed, whatever n says.
    if (*list) {
        for (int i = 0; i < n; i++)
            std::free((*list)[i]);
        std::free(*list);
    }
    *list = nullptr;
}

// The chunks form one array and not a linked list, so the block is freed once, after the item list
// of each chunk. The caller's pointer is not reset.
void freeNettoDataChunks(NettoDataChunk* chunks, int count) {
    if (!chunks) return;
    for (int i = 0; i < count; i++)
        freeNettoDataItemList(&chunks[i].DataList);
    std::free(chunks);
}

// The parameter has the same name as its type and hides it, hence ::SgList. The template argument
// is spelled out because a lambda converts to the function pointer but cannot be used to deduce T.
int32_t zanbFreeSgList(SgList* SgList) {
    return FramedRelease<::SgList>("zanbFreeSgList()", "SgList", "'SgList' is <NULL>.", SgList,
                                   [](::SgList* l) {
                                       FreeTexts(l, {&SgList::Sg, &SgList::CodierIndex, &SgList::HwNr});
                                   });
}

int32_t zanbFreeFswPswList(FswPswList* FswPswList) {
    // The address passed on is that of the lambda's own parameter, so the reset to NULL does not
    // reach the caller's pointer.
    return FramedRelease<::FswPswList>("zanbFreeFswPswList()", "FswPswList", "'FswPswList' is <NULL>.",
                                       FswPswList, [](::FswPswList* l) { freeFswPswEntries(&l); });
}

int32_t zanbFreeCkmList(CkmList* CkmList) {
    return FramedRelease<::CkmList>("zanbFreeCkmList()", "CkmList", "'CkmList' is <NULL>.", CkmList, FreeCkm);
}

int32_t zanbFreeSgReplacementList(SgReplacementList* SgList) {
    return FramedRelease<SgReplacementList>("zanbFreeSgReplacementList()", "SgList", "'SgList' is <NULL>.",
                                            SgList,
                                            [](SgReplacementList* l) { freeSgReplacementEntries(&l); });
}

int32_t zanbFreeDiagSgList(DiagSgList* SgList) {
    return FramedRelease<DiagSgList>("zanbFreeDiagSgList()", "SgList", "'SgList' is <NULL>.", SgList,
                                     [](DiagSgList* l) { freeDiagSgEntries(&l); });
}

int32_t zanbFreeCarDataSgList(CarDataSgList* SgList) {
    return FramedRelease<CarDataSgList>("zanbFreeCarDataSgList()", "SgList", "'SgList' is <NULL>.", SgList,
                                        [](CarDataSgList* l) { FreeTexts(l, {&CarDataSgList::SgName}); });
}

int32_t zanbFreeSgStateList(SgStateList* SgList) {
    return FramedRelease<SgStateList>("zanbFreeSgStateList()", "SgList", "'SgList' is <NULL>.", SgList,
                                      [](SgStateList* l) {
                                          FreeTexts(l, {&SgStateList::Name, &SgStateList::Data});
                                      });
}

int32_t zanbFreeVerBauOrtList(VerBauOrtList* VerBauOrtList) {
    return FramedRelease<::VerBauOrtList>(
        "zanbFreeVerBauOrtList()", "VerBauOrtList", "'VerBauOrtList' is <NULL>.", VerBauOrtList,
        [](::VerBauOrtList* l) {
            FreeTexts(l, {&VerBauOrtList::VerBauOrt, &VerBauOrtList::Bezeichnung});
        });
}

int32_t zanbFreeAswList(AswList* AswList) {
    return FramedRelease<::AswList>("zanbFreeAswList()", "AswList", "'AswList' is <NULL>.", AswList,
                                    [](::AswList* l) { freeAswEntries(&l); });
}

int32_t zanbFreeEcuErrorMemoryList(EcuErrorMemoryList* eemList) {
    return FramedRelease<EcuErrorMemoryList>("zanbFreeEcuErrorMemoryList()", "eemList",
                                             "'eemList' is <NULL>.", eemList, FreeEcuErrorMemory);
}

int32_t zanbFreeMorvaneResultSets(MorvaneResultSet* MorvaneResults) {
    return FramedRelease<MorvaneResultSet>("zanbFreeMorvaneResultSets()", "MorvaneResults",
                                           "'MorvaneResults' is <NULL>.", MorvaneResults,
                                           FreeMorvaneResultSets);
}

int32_t zanbFreeDiagSgListExt(DiagSgListExt* lpSgList) {
    return FramedRelease<DiagSgListExt>("zanbFreeDiagSgListExt()", "lpSgList", "'lpSgList' is <NULL>.",
                                        lpSgList, FreeDiagSgListExt);
}

// Count is the number of texts in the array; each slot below it is read and freed. A Count of 0
// frees the array alone.
int zanbFreeZbNrList(char** ZbNrList, int Count) {
    ZanbFrame frame(
        "zanbFreeZbNrList()", __FILE__, __LINE__,
        zanbTraceFormatArgs("pi", {{"ZbNrList", static_cast<const void*>(ZbNrList)}, {"Count", Count}}),
        kZanbTraced);
    if (!ZbNrList) return frame.Refuse(__LINE__, "'ZbNrList' is <NULL>.");
    for (int i = 0; i < Count; i++)
        std::free(ZbNrList[i]);
    std::free(ZbNrList);
    return frame.Leave(__LINE__);
}

int zanbfreeNettoDataItems(NettoDataItem** ppstList) {
    return FramedReleaseAt("zanbfreeNettoDataItems()", ppstList, freeNettoDataItemList);
}

// Calls the framed release for each chunk, so a Count of 2 traces three frames: this one and two
// inside it. The inner frames take the library lock again on the same thread, which the recursive
// mutex allows.
int32_t zanbfreeNettoDataList(NettoDataChunk* ppstList, int32_t Count) {
    ZanbFrame frame("zanbfreeNettoDataList()", __FILE__, __LINE__,
                    zanbTraceFormatArgs("p", {{"ppstList", static_cast<const void*>(ppstList)}}),
                    kZanbTraced);
    if (!ppstList) return frame.Refuse(__LINE__, "'ppstList' is <NULL>.");
    for (int32_t i = 0; i < Count; i++)
        zanbfreeNettoDataItems(&ppstList[i].DataList);
    std::free(ppstList);
    return frame.Leave(__LINE__);
}

int32_t zanbfreeJobList(JobList** ppstList) {
    return FramedReleaseAt("zanbfreeJobList()", ppstList, freeJobEntries);
}

int zanbfreeJobParamList(JobParamList** ppstList) {
    return FramedReleaseAt("zanbfreeJobParamList()", ppstList, freeJobParamEntries);
}

int32_t zanbfreeCabdList(CabdList** ppstList) {
    return FramedReleaseAt("zanbfreeCabdList()", ppstList, FreeCabdEntries);
}

// Returns 1 for success and 0 for failure, the reverse of the API's codes. The caller's pointer is
// written only when the entry and its texts are complete.
int32_t newDiagSgListExtEntry(DiagSgListExt** ppEntry) {
    if (!ppEntry) return 0;
    // Zeroed memory leaves the text fields and the link NULL, which the release after a failed
    // allocation depends on.
    auto* entry = static_cast<DiagSgListExt*>(std::calloc(1, sizeof(DiagSgListExt)));
    if (!entry) return 0;
    for (const DiagSgListExtText& t : kDiagSgListExtTexts) {
        // Each text starts as an empty string in a fixed buffer; whoever fills it must stay within
        // ZANB_DIAGSGEXT_TEXT_LEN, terminator included.
        entry->*t.field = static_cast<char*>(std::calloc(1, ZANB_DIAGSGEXT_TEXT_LEN));
        if (!(entry->*t.field)) {
            // If the third text fails, the first two are freed and the other fields are still
            // NULL.
            FreeDiagSgListExt(entry);
            return 0;
        }
    }
    *ppEntry = entry;
    return 1;
}

// Builds the copy in a local list and hands it out at the end, so a failure leaves the caller's
// pointer as it was. A list that pointer already holds is not released. An empty source is
// refused, as it is a NULL pointer.
int32_t zanbCopyDiagSgList(const DiagSgList* pSourceList, DiagSgList** ppDestinationList) {
    ZanbFrame frame(
        "zanbCopyDiagSgList()", __FILE__, __LINE__,
        zanbTraceFormatArgs("pp", {{"pSourceList", static_cast<const void*>(pSourceList)},
                                   {"ppDestinationList", static_cast<const void*>(ppDestinationList)}}),
        kZanbTraced);
    if (!pSourceList) return frame.Refuse(__LINE__, "'pSourceList' is <NULL>.");
    if (!ppDestinationList) return frame.Refuse(__LINE__, "'ppDestinationList' is <NULL>.");
    DiagSgList* copy = nullptr;
    // Points to the place where the next entry is hooked in: first the head, then the next field
    // of the last entry, so the order is kept without a special first case.
    DiagSgList** link = &copy;
    for (const DiagSgList* s = pSourceList; s; s = s->next) {
        auto* e = static_cast<DiagSgList*>(std::calloc(1, sizeof(DiagSgList)));
        if (e) {
            *link = e;
            // The entry joins the list before its texts are copied, so the release below also
            // finds a half-filled one.
            link = &e->next;
            e->GroupName = HeapCopy(s->GroupName);
            e->DiagName = HeapCopy(s->DiagName);
            e->ZbNr = HeapCopy(s->ZbNr);
            e->HwSNr = HeapCopy(s->HwSNr);
            e->DiagAdress = s->DiagAdress;
            e->State = s->State;
            e->ProgState = s->ProgState;
        }
        // A text counts as failed only when the source has one and the copy does not; a NULL text
        // in the source is copied as NULL.
        if (!e || (s->GroupName && !e->GroupName) || (s->DiagName && !e->DiagName) || (s->ZbNr && !e->ZbNr) ||
            (s->HwSNr && !e->HwSNr)) {
            freeDiagSgEntries(&copy);
            return frame.Leave(__LINE__, ZANB_ERR_SYSTEM);
        }
    }
    *ppDestinationList = copy;
    return frame.Leave(__LINE__);
}
