// The last-error record g_ErrorInfo: reset, update from the coding library's
// error history and the runtime's error, and the exported copy and free calls.
#include "api/zanberror.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "api/zanbmorvane.h"
#include "api/zanbtrace.h"
#include "coding/base/coapieba.h"
#include "coding/coapi/coapi.h"
#include "common/mt.h"

namespace {

// Global state behind this file. Its texts and chained records are C heap blocks that it owns, and
// the functions that change it take MtLibraryLock() first.
ErrorInfo g_ErrorInfo;
// Needed beside the code because a record can hold a history or a runtime error while ApiErrorCode
// is still 0. While it is false the getters hand out a cleared record.
bool g_recorded = false;

// A heap copy of the text (C heap: callers free with FreeMem or
// zanbFreeErrorInfo); null for null, and null when memory runs out.
char* HeapText(const char* text) {
    return text ? strdup(text) : nullptr;
}

// Taking a std::string means that a char pointer to the field's old text is copied before that
// text is freed. An empty text is stored as "", so the field ends up null only when memory runs
// out.
void ReplaceText(char** field, const std::string& text) {
    std::free(*field);
    *field = HeapText(text.c_str());
}

// A text field added to ErrorInfo must be added to this list and to CopyOut, or its memory leaks.
// Numbers and next are left alone; nulling the pointers makes a second call harmless.
void FreeTexts(ErrorInfo* info) {
    for (char** field : {&info->SpareText, &info->ErrorText, &info->FunctionName, &info->ErrorOrigin,
                         &info->HistoryText, &info->ModuleName, &info->ProcName, &info->MorvaneErrorText,
                         &info->Sgbd, &info->JobName, &info->JobParams, &info->ContextText}) {
        std::free(*field);
        *field = nullptr;
    }
}

// One entry of the coding library's error history.
struct HistoryEntry {
    int number = 0, level = 0, step = 0;
    std::string module, procedure, text;
};

HistoryEntry ReadHistory(int i) {
    HistoryEntry e;
    coapiCEMGetError(i, &e.number, &e.level, &e.module, &e.procedure, &e.step, nullptr, nullptr, nullptr);
    e.text = coapiCEMGetErrorText(i);
    return e;
}

// Fills the history fields (2 and 7 to 12) of a record.
void FillHistory(ErrorInfo* info, const HistoryEntry& e) {
    info->ErrorNr = e.number;
    info->ErrorLevel = e.level;
    info->LineNr = e.step;
    ReplaceText(&info->ModuleName, e.module);
    ReplaceText(&info->ProcName, e.procedure);
    ReplaceText(&info->HistoryText, e.text);
    // For example "Modul: MOD.CPP, Proc: modFn, LineNr: 1, ErrorNr: 1001, ErrorLevel: 2".
    // Interpret leaves this field alone, so the raw entry can still be read here after its number
    // and names are replaced.
    ReplaceText(&info->ErrorOrigin, zanbFormat("Modul: %s, Proc: %s, LineNr: %i, ErrorNr: %i, ErrorLevel: %i",
                                               e.module.c_str(), e.procedure.c_str(), e.step, e.number, e.level));
}

// Asks the coding library to interpret its history; when it finds a rule with
// a code of six digits, its code, module, procedure and text replace the
// record's history fields.
void Interpret(ErrorInfo* info) {
    static const char kFunction[] = "zanbUpdateErrorInfo()";
    zanbTrace(ZANB_TRACE_INFO, "COAPI", "\n\tCalling CoAPI function 'coapiCEMInterpretErrorHistory()'.", __FILE__,
              kFunction, __LINE__);
    int code = 0, first_analyze = 1, successful = 1;
    std::string text, module, procedure;
    int rc = coapiCEMInterpretErrorHistory(&code, &text, &module, &procedure, &first_analyze, &successful);
    // The cuts apply to the trace line and the record alike. substr with position 0 accepts
    // shorter and empty texts.
    text = text.substr(0, 1023);
    module = module.substr(0, 198);
    procedure = procedure.substr(0, 198);
    zanbTraceCoapiResult("COAPI", __FILE__, kFunction, __LINE__, "coapiCEMInterpretErrorHistory",
                         zanbTraceFormatArgs("lsssbb", {{"InterpretedErrorCode", code},
                                                        {"ModuleName", module.c_str()},
                                                        {"ProcName", procedure.c_str()},
                                                        {"InterpretedErrorText", text.c_str()},
                                                        {"FirstAnalyze", first_analyze},
                                                        {"Successfull", successful}})
                             .c_str());
    // On any miss the record keeps what FillHistory stored. 99999 and 1000000 are turned down,
    // 100000 is taken. Even on a hit, ErrorLevel and LineNr stay those of the raw entry.
    if (rc != 0 || successful != 1 || code < 100000 || code > 999999) return;
    info->ErrorNr = code;
    ReplaceText(&info->ModuleName, module);
    ReplaceText(&info->ProcName, procedure);
    ReplaceText(&info->HistoryText, text);
}

// Returns the address of the null link rather than the last record, so appending to an empty chain
// needs no special case.
ErrorInfo** ChainEnd(ErrorInfo* info) {
    ErrorInfo** end = &info->next;
    while (*end)
        end = &(*end)->next;
    return end;
}

// Appends a chained record with the entry's history fields; returns it (null
// when memory runs out).
ErrorInfo* AppendHistory(const HistoryEntry& e) {
    // The zeroed block matters: FillHistory frees the old text pointers before it sets new ones,
    // and ChainEnd relies on a null next.
    ErrorInfo* record = static_cast<ErrorInfo*>(std::calloc(1, sizeof(ErrorInfo)));
    if (!record) return nullptr;
    FillHistory(record, e);
    *ChainEnd(&g_ErrorInfo) = record;
    return record;
}

// The first recording puts entry 0 in g_ErrorInfo and chains the rest; a later one chains the
// whole history again. Three entries give a chain of 2, and after a second update a chain of 5.
void RecordHistory() {
    const int count = coapiCEMGetErrorCount();
    if (count <= 0) return;
    if (!g_recorded) {
        g_recorded = true;
        FillHistory(&g_ErrorInfo, ReadHistory(0));
        Interpret(&g_ErrorInfo);
        for (int i = 1; i < count; ++i)
            AppendHistory(ReadHistory(i));
        return;
    }
    for (int i = 0; i < count; ++i) {
        ErrorInfo* record = AppendHistory(ReadHistory(i));
        // The interpretation concerns the history as a whole, so it goes to the record of its
        // first entry, provided that record could be allocated.
        if (i == 0 && record) Interpret(record);
    }
}

// Copies the record's fields, ErrorLevel included, into a caller's record,
// texts as new heap copies, next null.
void CopyOut(const ErrorInfo& from, ErrorInfo* to) {
    *to = ErrorInfo{};
    to->ApiErrorCode = from.ApiErrorCode;
    to->ErrorNr = from.ErrorNr;
    to->MorvaneErrorCode = from.MorvaneErrorCode;
    to->LineNr = from.LineNr;
    to->ErrorLevel = from.ErrorLevel;
    // Fresh copies let the caller free its record without touching the library's. A copy that
    // fails for lack of memory leaves a null text.
    to->SpareText = HeapText(from.SpareText);
    to->ErrorText = HeapText(from.ErrorText);
    to->FunctionName = HeapText(from.FunctionName);
    to->ErrorOrigin = HeapText(from.ErrorOrigin);
    to->HistoryText = HeapText(from.HistoryText);
    to->ModuleName = HeapText(from.ModuleName);
    to->ProcName = HeapText(from.ProcName);
    to->MorvaneErrorText = HeapText(from.MorvaneErrorText);
    to->Sgbd = HeapText(from.Sgbd);
    to->JobName = HeapText(from.JobName);
    to->JobParams = HeapText(from.JobParams);
    to->ContextText = HeapText(from.ContextText);
}

// The getters' frame: entry and leave lines, a refused NULL traced but not
// recorded.
int GetErrorInfo(const char* function, ErrorInfo* info, bool with_chain) {
    std::lock_guard<std::recursive_mutex> hold(MtLibraryLock());
    zanbTraceEnter("ZANB", __FILE__, function, __LINE__, zanbTraceFormatArgs("p", {{"Info", info}}).c_str());
    int rc = 0;
    // Not recording the refusal keeps the stored error intact for a second, correct call.
    if (!info) {
        rc = ZANB_ERR_ARGUMENT;
        zanbTraceError("VALIDATE", __FILE__, function, __LINE__, rc, "'Info' is <NULL>.");
    } else if (!g_recorded) {
        *info = ErrorInfo{};
    } else {
        // The caller's old contents are overwritten without being freed, so the record may be
        // uninitialised memory, but one that was filled before must go through zanbFreeErrorInfo
        // first.
        CopyOut(g_ErrorInfo, info);
        ErrorInfo* last = info;
        for (const ErrorInfo* from = g_ErrorInfo.next; with_chain && from; from = from->next) {
            ErrorInfo* copy = static_cast<ErrorInfo*>(std::calloc(1, sizeof(ErrorInfo)));
            // The copies made so far stay linked and can be freed as usual.
            if (!copy) break;
            CopyOut(*from, copy);
            last->next = copy;
            last = copy;
        }
    }
    zanbTraceLeave(__FILE__, function, __LINE__, rc);
    return rc;
}

}  // namespace

int zanbResetErrorInfo() {
    std::lock_guard<std::recursive_mutex> hold(MtLibraryLock());
    // This takes the lock a second time, which works because the mutex is recursive. It must come
    // before the assignment below, which would otherwise drop the pointers to the texts and the
    // chain.
    zanbFreeErrorInfo(&g_ErrorInfo);
    g_ErrorInfo = ErrorInfo{};
    g_recorded = false;
    return 0;
}

int zanbUpdateErrorInfo(const char* function, int code, const char* error_text, const char* context_text) {
    std::lock_guard<std::recursive_mutex> hold(MtLibraryLock());
    // Must run before g_recorded is set below: RecordHistory uses the flag to decide whether entry
    // 0 goes into the main record or onto the chain.
    RecordHistory();
    if (code != 0) {
        g_recorded = true;
        g_ErrorInfo.ApiErrorCode = code;
        if (error_text && *error_text) ReplaceText(&g_ErrorInfo.ErrorText, error_text);
        if (function && *function) ReplaceText(&g_ErrorInfo.FunctionName, function);
    }
    if (zanbIsMorvaneInitialized()) {
        // A runtime code of 0 leaves an earlier runtime error in the record as it was.
        if (int runtime_code = coapiMorvaneApiErrorCode()) {
            g_recorded = true;
            g_ErrorInfo.MorvaneErrorCode = runtime_code;
            const char* text = coapiMorvaneApiErrorText();
            ReplaceText(&g_ErrorInfo.MorvaneErrorText, text ? text : "");
        }
    }
    if (context_text && *context_text) ReplaceText(&g_ErrorInfo.ContextText, context_text);
    return 0;
}

int zanbSetErrorJob(const char* sgbd, const char* job, const char* params) {
    std::lock_guard<std::recursive_mutex> hold(MtLibraryLock());
    // Call this after zanbUpdateErrorInfo, which is what stores the runtime's code. Without one
    // the job is dropped and the result is still 0.
    if (g_ErrorInfo.MorvaneErrorCode == 0) return 0;
    ReplaceText(&g_ErrorInfo.Sgbd, sgbd ? sgbd : "");
    ReplaceText(&g_ErrorInfo.JobName, job ? job : "");
    ReplaceText(&g_ErrorInfo.JobParams, params ? params : "");
    return 0;
}

// Points to the live record, not a copy: the next update or reset changes it and may free its
// texts. The caller must not free it.
const ErrorInfo* zanbLastErrorRecord() {
    return &g_ErrorInfo;
}

bool zanbErrorRecorded() {
    return g_recorded;
}

extern "C" int32_t zanbGetLastErrorInfo(ErrorInfo* Info) {
    return GetErrorInfo("zanbGetLastErrorInfo()", Info, false);
}

extern "C" int32_t zanbGetErrorInfoList(ErrorInfo* Info) {
    return GetErrorInfo("zanbGetErrorInfoList()", Info, true);
}

// Info itself is not freed, so it may live on the stack or be g_ErrorInfo; the chained records are
// heap blocks and are freed with their texts.
extern "C" int32_t zanbFreeErrorInfo(ErrorInfo* Info) {
    if (!Info) return 0;
    std::lock_guard<std::recursive_mutex> hold(MtLibraryLock());
    FreeTexts(Info);
    ErrorInfo* chained = Info->next;
    Info->next = nullptr;
    while (chained) {
        // Read before the free, since the link is part of the block that goes away.
        ErrorInfo* next = chained->next;
        FreeTexts(chained);
        std::free(chained);
        chained = next;
    }
    return 0;
}

extern "C" void FreeMem(void* block) {
    if (!block) return;
    std::lock_guard<std::recursive_mutex> hold(MtLibraryLock());
    std::free(block);
}
