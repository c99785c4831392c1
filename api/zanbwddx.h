// WDDX forms of the API records (api/zanb.h): the converters between a record
// or list and its WDDX value, used by the call server's command handlers.
//
// In converters (WDDX to record) take the value their caller looked up (an
// array; a struct for the car data) and build a C-heap list that the caller
// releases with the functions of api/zanbfree.h or api/zanb.h. They report a
// malformed value by adding an error answer ("Return" and "ErrorText", see
// wddxerror.h) to the result struct (which may be NULL: no answer) and
// returning false, with nothing of the list left allocated and the list
// pointer NULL:
//   15999 the address of the list (or count, record, bytes) is NULL, or memory
//         ran out;
//   15007 the value to convert is NULL;
//   15005 the value is no array, or an element lacks a member, holds one of
//         another kind, a number out of range or a text too long.
// A later failure of the same call replaces the answer. An array of zero items
// gives true and a NULL list. Members are found by exact name; unknown ones
// are ignored. "Integer number" means the signed WDDX number only.
//
// Out converters (record to WDDX) add one member to a target struct (replacing
// one of the same name): an array with one struct per entry in list order,
// texts as strings (NULL as ""), numbers as signed numbers. An array of zero
// items is not created: the member then holds a null value. They return false
// and add nothing when the target is no struct or the record is NULL.
//
// All write WDDX trace lines while the WDDX trace is on. Callers hold
// MtLibraryLock() or own the trees and lists they pass.
#pragma once

#include <cstdint>

#include "api/zanbrec.h"
#include "wddx/wddx.h"

// Fills the record from the "CarData" struct {"Br", "FgNr", then "Fa" (Type 1) or
// "Zcs" {"Gm", "Sa", "Vn"} (Type 2)}, all strings. False with an error answer in
// result (which may be NULL): 15999 no record; 15008 no car-data value; 15006 a
// member missing, not a string or longer than its field, car data not a struct,
// or neither "Fa" nor "Zcs" present. Fields copied before a failure keep their new
// content; the record is not cleared beforehand.
bool carDataWddx2Zanb(ZANBCARDATA* record, const WddxValue* car_data, WddxValue* result);

// Adds the member "CarData" to the target struct: {"Br", "FgNr", "Fa"} for Type 1,
// else {"Br", "FgNr", "Zcs" {"Gm", "Sa", "Vn"}}, all strings. False (nothing added)
// when either argument is NULL or the target is no struct.
bool carDataZanb2Wddx(WddxValue* target, const ZANBCARDATA* record);

// ---- Out converters --------------------------------------------------------

// "SgList": {"SgIdent" (DiagName), "GroupName", "HwSNr", "ZbNr", "DiagAdress",
// "State", "ProgState"}.
bool diagSgListZanb2Wddx(WddxValue* target, const DiagSgList* list);
// "SgList": {"SgIdent", "GroupName", "HwSNr", "ZbNr", "DiagAdress", "State"
// (number), then the other texts in record order}.
bool diagSgListZanb2WddxExt(WddxValue* target, const DiagSgListExt* list);
// "StateList": {"Name", "State", "Error", "Data"}.
bool sgStateListZanb2Wddx(WddxValue* target, const SgStateList* list);
// "FswPswList": {"Fsw", "Psw"}.
bool fswPswListZanb2Wddx(WddxValue* target, const FswPswList* list);
// "FswPswList" grouped: each run of consecutive entries with the same Fsw text
// becomes one {"Fsw", "PswList": [{"Psw", "State": 0}...]}.
bool fswMultPswListZanb2Wddx(WddxValue* target, const FswPswList* list);
// "CkmList": {"Fsw", "PswList": [{"Psw", "State"}...]} for the first count
// entries; a count above the list's length leaves the remaining items null.
// False for a negative count.
bool ckmListZanb2Wddx(WddxValue* target, const CkmList* list, int count);
// "EcuErrorMemoryList": {"DiagName", "ErrorMemoryList": [{"ErrorLocation"}...]}.
bool ecuErrorMemoryListZanb2Wddx(WddxValue* target, const EcuErrorMemoryList* list);
// "Nettodatalist": per chunk {"Address" (unsigned), "ItemLen", "MsbFirst",
// "AdrMode", "DataList": [{"NettoDataItem"}...]} with item_counts[i] items of
// chunk i (ByteValue when ItemLen is 1, else WordValue). False, adding
// nothing, for NULL arrays, a negative chunk count, or an item count that is
// negative or above the number of items chunk i holds.
bool NettoDataZanb2Wddx(WddxValue* target, const NettoDataChunk* chunks, const int32_t* item_counts,
                        int chunk_count);
// "JobList": {"JobID", "JobName"}.
bool JobListZanb2Wddx(WddxValue* target, const JobList* list);
// "CabdList": {"ParamName"}; a NULL list gives an array of zero items and true.
bool cabdListZanb2Wddx(WddxValue* target, const CabdList* list);
// "SystemTime": the five bytes as numbers.
bool SystemTimeZanb2Wddx(WddxValue* target, const uint8_t* system_time);
// The member name: one number (0..255) per byte. False for a negative count.
bool byteArrayZanb2Wddx(int count, const uint8_t* bytes, WddxValue* target, const char* member);
// "Configuration": {"Element": identifier, "Setting": value} per entry.
bool ConfigListZanb2Wddx(const ConfigList* list, WddxValue* target);

// ---- In converters -----------------------------------------------------------

// {"SgIdent", "GroupName", "HwSNr", "ZbNr": strings, "DiagAdress", "State":
// integer numbers}; ProgState stays 0.
bool diagSgListWddx2Zanb(DiagSgList** list, const WddxValue* array, WddxValue* result);
// Entries made by newDiagSgListExtEntry; "GroupName" (a string) and "DiagAdress"
// (optional; ignored when missing or no string) are trimmed in place in the tree
// and copied when not empty; a text over 1030 characters gives 15005.
bool diagSgListWddx2ZanbExt(DiagSgListExt** list, WddxValue* array, WddxValue* result);
// {"Fsw", "Psw"}.
bool fswPswListWddx2Zanb(FswPswList** list, const WddxValue* array, WddxValue* result);
// {"Fsw", "PswList": [{"Psw", "State"}...]}: one flat entry per PSW, both texts
// cut to 25 characters; the state is read but not kept.
bool fswMultPswListWddx2Zanb(FswPswList** list, const WddxValue* array, WddxValue* result);
// Chunks {"Address" (unsigned or a non-negative integer number), "ItemLen" 1 or
// 2, "MsbFirst" and "AdrMode" 0 or 1, "DataList": [{"NettoDataItem"}...]}; item
// values keep their low 8 or 16 bits. *count is the number of chunks; on failure
// *chunks is NULL and *count 0.
bool NettoDataWddx2Zanb(NettoDataChunk** chunks, int* count, const WddxValue* array, WddxValue* result);
// {"JobID", "JobName"}; the name is cut to 64 characters.
bool JobListWddx2Zanb(JobList** list, const WddxValue* array, WddxValue* result);
// {"ParamName", "ParamValue"}.
bool jobParamListWddx2Zanb(JobParamList** list, const WddxValue* array, WddxValue* result);
// {"AswName"}.
bool aswListWddx2Zanb(AswList** list, const WddxValue* array, WddxValue* result);
// {"HwSNr", "AtNr"}.
bool SgReplacementListWddx2Zanb(SgReplacementList** list, const WddxValue* array, WddxValue* result);
// {"Identifier", "Value"}.
bool plosaDataListWddx2Zanb(PlosaDataList** list, const WddxValue* array, WddxValue* result);
// {"Sg" at most 21 characters, "CI" at most 3}; longer texts give 15005.
bool sgCIListWddx2Zanb(SgCIList** list, const WddxValue* array, WddxValue* result);
// {"FswPswList" (converted by fswPswListWddx2Zanb, with its answers), "Key" (a
// string: its first character, 0 when empty), "Mode"}.
bool fswPswListsWddx2Zanb(FswPswLists** list, const WddxValue* array, WddxValue* result);
// An array of strings into a new array of as many heap texts (the caller takes
// the count from the WDDX array's length; freeSgbdArray releases it).
bool SgbdListWddx2Zanb(char*** list, const WddxValue* array, WddxValue* result);
// Exactly five integer numbers 0..255 into the bytes. A wrong length gives
// 15005 with the bytes unchanged; a bad item gives 15005 with all five 255.
bool SystemTimeWddx2Zanb(uint8_t* system_time, const WddxValue* array, WddxValue* result);
// The array member of parent into a new zeroed block of *count bytes (the low 8
// bits of each integer number; the caller frees it). 15007 for a NULL parent or
// member name; on failure *count is 0 and *bytes NULL.
bool byteArrayWddx2Zanb(const WddxValue* parent, const char* member, int* count, uint8_t** bytes,
                        WddxValue* result);
// Sets each {"Element", "Setting"} into the list (zanbSetStringConfiguration: an
// existing identifier gets the new value). An element without both strings, or
// one the list refuses (an empty text), ends it with 15005; the settings set
// before it stay.
bool ConfigListWddx2Zanb(const WddxValue* array, ConfigList* list, WddxValue* result);

// Replaces every "&dollar;" in the text by "$" in place. NULL: nothing.
void unescapeDollar(char* text);
// Copies the text from src up to its terminator down to dst (dst <= src) and
// terminates it there.
void strMoveDown(char* dst, const char* src);
