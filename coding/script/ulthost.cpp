// The host function table and its registration.
#include "coding/script/ulthost.h"

#include <cstring>

#include "coding/base/cdhbuf.h"
#include "coding/base/cdhpar.h"
#include "coding/cdh/cdh.h"
#include "coding/cdh/cdhdata.h"
#include "coding/script/lfcdh.h"
#include "coding/script/lfcdhdia.h"
#include "coding/script/lftimer.h"
#include "coding/script/ultbuiltin.h"
#include "coding/script/ultfile.h"
#include "coding/script/ultstrarr.h"

namespace {

// One row a line, in the fields' order: name, function, the interpreter
// version (major, minor) that introduced it, event mask; the comment gives the
// row's position, which compiled code carries as its host function index.
const UltHostRow kRows[kUltHostRowCount + 1] = {
    {"settimer", LfSetTimer, 1, 2, kUltMaskBuiltin},                                             // 0
    {"testtimer", LfTestTimer, 1, 2, kUltMaskBuiltin},                                           // 1
    {"exit", UltBuiltinExit, 1, 2, kUltMaskBuiltin},                                             // 2
    {"realtostring", UltBuiltinRealToString, 1, 2, kUltMaskBuiltin},                             // 3
    {"inttostring", UltBuiltinIntToString, 1, 2, kUltMaskBuiltin},                               // 4
    {"hexconvert", UltBuiltinHexConvert, 1, 2, kUltMaskBuiltin},                                 // 5
    {"strcat", UltBuiltinStrCat, 1, 2, kUltMaskBuiltin},                                         // 6
    {"strlen", UltBuiltinStrLen, 1, 2, kUltMaskBuiltin},                                         // 7
    {"midstr", UltBuiltinMidStr, 1, 2, kUltMaskBuiltin},                                         // 8
    {"simnum", UltBuiltinSimNum, 1, 2, kUltMaskBuiltin},                                         // 9
    {"simdigital", UltBuiltinSimDigital, 1, 2, kUltMaskBuiltin},                                 // 10
    {"CDHapiInit", CDHapiInit, 1, 2, kUltMaskDiagnostic},                                        // 11
    {"CDHapiEnd", CDHapiEnd, 1, 2, kUltMaskDiagnostic},                                          // 12
    {"CDHapiJob", CDHapiJob, 1, 2, kUltMaskDiagnostic},                                          // 13
    {"CDHapiJobData", CDHapiJobData, 1, 2, kUltMaskDiagnostic},                                  // 14
    {"CDHapiResultText", CDHapiResultText, 1, 2, kUltMaskDiagnostic},                            // 15
    {"CDHapiResultInt", CDHapiResultInt, 1, 2, kUltMaskDiagnostic},                              // 16
    {"CDHapiResultSets", CDHapiResultSets, 1, 2, kUltMaskDiagnostic},                            // 17
    {"CDHapiResultDigital", CDHapiResultDigital, 1, 2, kUltMaskDiagnostic},                      // 18
    {"CDHapiResultAnalog", CDHapiResultAnalog, 1, 2, kUltMaskDiagnostic},                        // 19
    {"CDHapiResultBinary", CDHapiResultBinary, 1, 2, kUltMaskDiagnostic},                        // 20
    {"CDHapiCheckJobStatus", CDHapiCheckJobStatus, 1, 2, kUltMaskDiagnostic},                    // 21
    {"apiInit", CDHScriptApiInit, 1, 2, kUltMaskDiagnostic},                                     // 22
    {"apiEnd", CDHScriptApiEnd, 1, 2, kUltMaskDiagnostic},                                       // 23
    {"apiJob", CDHScriptApiJob, 1, 2, kUltMaskDiagnostic},                                       // 24
    {"apiState", CDHScriptApiState, 1, 2, kUltMaskDiagnostic},                                   // 25
    {"apiResultText", CDHScriptApiResultText, 1, 2, kUltMaskDiagnostic},                         // 26
    {"apiResultInt", CDHScriptApiResultInt, 1, 2, kUltMaskDiagnostic},                           // 27
    {"apiResultSets", CDHScriptApiResultSets, 1, 2, kUltMaskDiagnostic},                         // 28
    {"apiResultReal", CDHScriptApiResultReal, 1, 2, kUltMaskDiagnostic},                         // 29
    {"apiErrorCode", CDHScriptApiErrorCode, 1, 2, kUltMaskDiagnostic},                           // 30
    {"apiErrorText", CDHScriptApiErrorText, 1, 2, kUltMaskDiagnostic},                           // 31
    {"GetBinaryDataString", GetBinaryDataString, 1, 2, kUltMaskDiagnostic},                      // 32
    {"fileopen", LfFileOpen, 1, 2, kUltMaskBuiltin},                                             // 33
    {"fileclose", LfFileClose, 1, 2, kUltMaskBuiltin},                                           // 34
    {"filewrite", LfFileWrite, 1, 2, kUltMaskBuiltin},                                           // 35
    {"StrArrayCreate", LfStrArrayCreate, 1, 2, kUltMaskBuiltin},                                 // 36
    {"StrArrayDestroy", LfStrArrayDestroy, 1, 2, kUltMaskBuiltin},                               // 37
    {"StrArrayWrite", LfStrArrayWrite, 1, 2, kUltMaskBuiltin},                                   // 38
    {"StrArrayRead", LfStrArrayRead, 1, 2, kUltMaskBuiltin},                                     // 39
    {"StrArrayGetElementCount", LfStrArrayGetElementCount, 1, 2, kUltMaskBuiltin},               // 40
    {"StrArrayDelete", LfStrArrayDelete, 1, 2, kUltMaskBuiltin},                                 // 41
    {"CDHGetFswPswFromZcs", LfTextsErr<CDHGetFswPswFromZcs>, 1, 2, kUltMaskCodingData},          // 42
    {"CDHSetReturnVal", LfCDHSetReturnVal, 1, 2, kUltMaskCodingData},                            // 43
    {"CDHSetSystemData", LfTextsErr<CDHSetSystemData>, 1, 2, kUltMaskCodingData},                // 44
    {"CDHGetSystemData", LfTextsTextErr<CDHGetSystemData>, 1, 2, kUltMaskCodingData},            // 45
    {"CDHSetCabdPar", LfTextsErr<CDHSetCabdPar>, 1, 2, kUltMaskCodingData},                      // 46
    {"CDHGetCabdPar", LfTextsTextErr<CDHGetCabdPar>, 1, 2, kUltMaskCodingData},                  // 47
    {"CDHGetFswPswFromCvt", LfTextsErr<CDHGetFswPswFromCvt>, 1, 2, kUltMaskCodingData},          // 48
    {"CDHReadSget", LfTextsTextErr<CDHReadSget>, 1, 2, kUltMaskCodingData},                      // 49
    {"CDHSetSgName", LfTextsErr<CDHSetSgName>, 1, 2, kUltMaskCodingData},                        // 50
    {"CDHGetSgbdName", LfTextsTextErr<CDHGetSgbdName>, 1, 2, kUltMaskCodingData},                // 51
    {"CDHGetBaureiheFromZcs", LfTextsTextErr<CDHGetBaureiheFromZcs>, 1, 2, kUltMaskCodingData},  // 52
    {"CDHActivateFsw", LfTextsErr<CDHActivateFsw>, 1, 2, kUltMaskCodingData},                    // 53
    {"CDHInactivateFsw", LfTextsErr<CDHInactivateFsw>, 1, 2, kUltMaskCodingData},                // 54
    {"CDHActivateGrp", LfTextsErr<CDHActivateGrp>, 1, 2, kUltMaskCodingData},                    // 55
    {"CDHInactivateGrp", LfTextsErr<CDHInactivateGrp>, 1, 2, kUltMaskCodingData},                // 56
    {"CDHActivateAllFsw", LfNoArgs<CDHActivateAllFsw>, 1, 2, kUltMaskCodingData},                // 57
    {"CDHInactivateAllFsw", LfNoArgs<CDHInactivateAllFsw>, 1, 2, kUltMaskCodingData},            // 58
    {"CDHChangePsw", LfTextsErr<CDHChangePsw>, 1, 2, kUltMaskCodingData},                        // 59
    {"CDHSaveFswPswList", LfTextsErr<CDHSaveFswPswList>, 1, 2, kUltMaskCodingData},              // 60
    {"CDHRestoreFswPswList", LfTextsErr<CDHRestoreFswPswList>, 1, 2, kUltMaskCodingData},        // 61
    {"CDHSetCbdName", LfCDHSetCbdName, 1, 2, kUltMaskCodingData},                                // 62
    {"CDHGetInfo", LfCDHGetInfo, 1, 2, kUltMaskCodingData},                                      // 63
    {"CDHCheckIdent", LfTextsErr<CDHCheckIdent>, 1, 2, kUltMaskCodingData},                      // 64
    {"CDHGetFswDataFromCbd", LfTextsErr<CDHGetFswDataFromCbd>, 1, 2, kUltMaskCodingData},        // 65
    {"CDHGetFswPswDataFromCbd", LfTextsErr<CDHGetFswPswDataFromCbd>, 1, 2, kUltMaskCodingData},  // 66
    {"CDHGetGrpDataFromCbd", LfTextsErr<CDHGetGrpDataFromCbd>, 1, 2, kUltMaskCodingData},        // 67
    {"CDHGetNettoDataFromCbd", LfTextsErr<CDHGetNettoDataFromCbd>, 1, 2, kUltMaskCodingData},    // 68
    {"CDHGetNettoMaskFromCbd", LfTextsErr<CDHGetNettoMaskFromCbd>, 1, 2, kUltMaskCodingData},    // 69
    {"CDHGetFswPswFromNettoData", LfCDHGetFswPswFromNettoData, 1, 2, kUltMaskCodingData},        // 70
    {"CDHResetApiJobData", LfNoArgs<CDHResetApiJobData>, 1, 2, kUltMaskCodingData},              // 71
    {"CDHGetApiJobData", LfCDHGetApiJobData, 1, 2, kUltMaskCodingData},                          // 72
    {"CDHCheckDataUsed", LfTextsErr<CDHCheckDataUsed>, 1, 2, kUltMaskCodingData},                // 73
    {"CDHBinBufToNettoData", LfIntsErr<CDHBinBufToNettoData>, 1, 2, kUltMaskCodingData},         // 74
    {"CDHBinBufCreate", LfCDHBinBufCreate, 1, 2, kUltMaskCodingData},                            // 75
    {"CDHBinBufDelete", LfIntsErr<CDHBinBufDelete>, 1, 2, kUltMaskCodingData},                   // 76
    {"CDHBinBufWriteByte", LfCDHBinBufWriteByte, 1, 2, kUltMaskCodingData},                      // 77
    {"CDHBinBufWriteWord", LfCDHBinBufWriteWord, 1, 2, kUltMaskCodingData},                      // 78
    {"CDHBinBufReadByte", LfCDHBinBufReadByte, 1, 2, kUltMaskCodingData},                        // 79
    {"CDHBinBufReadWord", LfCDHBinBufReadWord, 1, 2, kUltMaskCodingData},                        // 80
    {"CDHBinBufToStr", LfCDHBinBufToStr, 1, 2, kUltMaskCodingData},                              // 81
    {"CDHResetError", LfCDHResetError, 1, 2, kUltMaskCodingData},                                // 82
    {"CDHSetError", LfCDHSetError, 1, 2, kUltMaskCodingData},                                    // 83
    {"CDHTestError", LfCDHTestError, 1, 2, kUltMaskCodingData},                                  // 84
    {"CDHGetApiJobByteData", LfCDHGetApiJobByteData, 1, 2, kUltMaskCodingData},                  // 85
    {"CDHSetCabdWordPar", LfCDHSetCabdWordPar, 1, 2, kUltMaskCodingData},                        // 86
    {"CDHGetCabdWordPar", LfCDHGetCabdWordPar, 1, 2, kUltMaskCodingData},                        // 87
    {"CDHGetReferenzProgramm", LfOutTexts<CDHGetReferenzProgramm>, 1, 2, kUltMaskCodingData},    // 88
    {"CDHGetReferenzDaten", LfOutTexts<CDHGetReferenzDaten>, 1, 2, kUltMaskCodingData},          // 89
    {"CDHDelay", LfCDHDelay, 1, 2, kUltMaskBuiltin},                                             // 90
    {"CDHSetDataOrg", LfIntsErr<CDHSetDataOrg>, 1, 2, kUltMaskCodingData},                       // 91
    {"CDHIdReady", LfResult<CDHIdReady>, 1, 2, kUltMaskCodingData},                              // 92
    {"CDHGetFaVersion", LfTextsTextErr<CDHGetFaVersion>, 1, 2, kUltMaskCodingData},              // 93
    {"CDHGetAnzahlFaElemente", LfResult<CDHGetAnzahlFaElemente>, 1, 2, kUltMaskCodingData},      // 94
    {"CDHGetFaElement", LfCDHGetFaElement, 1, 2, kUltMaskCodingData},                            // 95
    {"CDHCheckIdent2", LfCDHCheckIdent2, 1, 2, kUltMaskCodingData},                              // 96
    {"CDHBinBufAppend", LfIntsErr<CDHBinBufAppend>, 1, 3, kUltMaskCodingData},                   // 97
    {"CDHBinBufCopy", LfIntsErr<CDHBinBufCopy>, 1, 3, kUltMaskCodingData},                       // 98
    {"fileread", LfFileRead, 1, 4, kUltMaskBuiltin},                                             // 99
    // The coding-data handler's verification mode (0 to 3), so that a script
    // reads no result for a job-data block that CDHapiJobData traced instead
    // of sending. Behind the rows above: their positions stay.
    {"CDHGetVerificationMode", LfResult<CDHGetVerificationMode>, 1, 4, kUltMaskCodingData},      // 100
    {"", nullptr, 0, 0, 0},
};

}  // namespace

// Hands out the table itself, not a copy, so the pointer stays valid for the whole run and nobody
// frees it. Callers walk it until they meet a row with a null function, or index it from 0 to
// kUltHostRowCount - 1. The array has room for kUltHostRowCount + 1 rows, the last being the end
// row: adding a row without raising the constant does not compile, while raising the constant
// alone leaves a zero-filled row behind the end row and the walk still stops at the old count.
const UltHostRow* UltHostRows() {
    // A row's place here is a number that object files already carry, so a new row goes directly
    // before the end row. Put in front of "strcat" (position 6), it would push strcat to 7, and a
    // stored CALL 0x81 with operand 6 would reach the new function instead. Removing or swapping
    // rows shifts the numbers in the same way.
    return kRows;
}

// Compares name with the rows one after the other through strcmp, so upper and lower case differ:
// "midstr" gives 8, "MidStr" gives -1. The name must be a null-terminated text and not a null
// pointer, because strcmp reads it at once. The result is a position in the table; it equals the
// operand of a host call only if the rows were registered into an empty host function list.
int UltHostRowIndex(const char* name) {
    // The null function ends the walk, not the empty name. The end row is therefore never
    // compared, and a search for "" gives -1 instead of 101. A row added with a null function
    // would cut off the rows behind it, both here and in UltRegisterHostRows.
    for (int i = 0; kRows[i].function; ++i)
        if (strcmp(kRows[i].name, name) == 0) return i;
    // Not 0, since 0 is a real position: that of "settimer".
    return -1;
}

// Gives access to what registration does not pass on: the version that introduced the function and
// its event mask. For "fileread" the row says 1 and 4, which is how a caller can tell that a
// script naming it needs at least interpreter version 1.4. The row belongs to the table and is
// read-only.
const UltHostRow* UltFindHostRow(const char* name) {
    // The search is left to UltHostRowIndex, so both lookups agree on case, on the first match and
    // on the empty name.
    int i = UltHostRowIndex(name);
    // The sign has to be tested before the table is indexed, because -1 would address memory in
    // front of kRows. The test is for a negative number and not for zero, or "settimer" at
    // position 0 would count as unknown.
    return i < 0 ? nullptr : &kRows[i];
}

// Appends the rows to the host function list of g_ult_program. Compiled code names a host function
// by number only, so the compiling side and the loading side must both fill the list from this
// table and in this order. LoadObjectFile calls it right after UltClearRunObjects and before it
// reads a section, since the check of the loaded code looks the host functions up by index.
int UltRegisterHostRows() {
    // Read before the loop, while the count still is the index that the first new row will get.
    // After the loop, the count of a list that started empty would be 101 and not 0.
    int first = g_ult_program.host_functions.Count();
    // Row i lands at first + i. With an empty list strcat gets 6, as compiled code expects; with
    // three entries already there it would get 9. Only name and function are handed over, and the
    // end row is not registered because its null function stops the loop first.
    for (int i = 0; kRows[i].function; ++i)
        UltRegisterHostFunction(kRows[i].name, kRows[i].function);
    // A result of 0 tells the caller that table positions and host function indexes are the same
    // numbers. For any other result, the caller has to add it to a table position to get the
    // index.
    return first;
}
