// Releasing and copying the API's lists (records in api/zanb.h).
//
// The exported releases, zanbCopyDiagSgList and newDiagSgListExtEntry are
// declared in api/zanb.h; this header adds the framed releases the API does not
// export and the untraced releases that the WDDX converters use to undo a
// half-built list. Every list here is C heap; a release frees the texts of each
// entry, its sub-lists and the entry, and never reads an entry after freeing it.
//
// The framed releases run in the call frame (api/zanbframe.h) without clearing
// the last-error record: a NULL argument is refused with 10002 and recorded,
// a successful release leaves the record as it was.
#pragma once

#include <cstddef>

#include "api/zanb.h"

// Frees the texts 0 to Count - 1 (none when Count <= 0), then the array.
// 0; 10002 for a NULL array.
int zanbFreeZbNrList(char** ZbNrList, int Count);
// Frees every item of the list *ppstList and sets it to NULL. 0 (also for a
// NULL list); 10002 for a NULL address.
int zanbfreeNettoDataItems(NettoDataItem** ppstList);
// Frees the list *ppstList (names and values) and sets it to NULL. 0 (also
// for a NULL list); 10002 for a NULL address.
int zanbfreeJobParamList(JobParamList** ppstList);

// Untraced releases: each takes the address of the list pointer (or of a
// DataList field), frees what it holds and sets it to NULL; a NULL address
// does nothing, a NULL text is skipped.
void freeFswPswEntries(FswPswList** list);
void freeSgReplacementEntries(SgReplacementList** list);
void freePlosaDataEntries(PlosaDataList** list);
void freeDiagSgEntries(DiagSgList** list);
void freeNettoDataItemList(NettoDataItem** list);
void freeJobEntries(JobList** list);
void freeJobParamEntries(JobParamList** list);
void freeAswEntries(AswList** list);
void freeFswPswListsEntries(FswPswLists** list);
void freeSgCIEntries(SgCIList** list);
// Frees the texts 0 to n - 1 of *list, then the array; *list becomes NULL.
void freeSgbdArray(char*** list, int n);
// Frees the items of chunks 0 to count - 1, then the array; the caller sets its
// pointer to NULL. A NULL array does nothing.
void freeNettoDataChunks(NettoDataChunk* chunks, int count);

// The 23 text fields of a DiagSgListExt entry in record order, each with the
// name of its WDDX member.
struct DiagSgListExtText {
    const char* name;
    char* DiagSgListExt::*field;
};
constexpr size_t kDiagSgListExtTextCount = 23;
extern const DiagSgListExtText kDiagSgListExtTexts[kDiagSgListExtTextCount];
