/* The exported coding and diagnosis API of codesrv: the functions and records
 * that programs outside the system call. Plain C (C99) and C++.
 *
 * Every function returns 0 on success or a code; what led to a failure is kept
 * in one process-wide last-error record that a caller copies out with
 * zanbGetLastErrorInfo (or zanbGetErrorInfoList for the whole chain) and frees
 * with zanbFreeErrorInfo. Blocks the API hands out are freed with FreeMem.
 * Every function may be called from any thread: calls are serialised inside. */
#ifndef TREL_API_ZANB_H
#define TREL_API_ZANB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The last-error record. Texts are zero-terminated heap texts owned by the
 * record (NULL when absent); a chained record holds one further entry of the
 * coding library's error history (ErrorNr, ErrorOrigin to ErrorLevel). */
typedef struct ErrorInfo {
    int32_t ApiErrorCode;     /* return code of the failed function */
    int32_t ErrorNr;          /* coding-library error number, or its interpretation */
    int32_t MorvaneErrorCode; /* the diagnostic runtime's error code */
    char* SpareText;          /* always NULL */
    char* ErrorText;          /* the failing function's own error text */
    char* FunctionName;       /* the failing function's name with "()" */
    char* ErrorOrigin;        /* "Modul: %s, Proc: %s, LineNr: %i, ErrorNr: %i, ErrorLevel: %i" */
    char* HistoryText;        /* message text of the history entry (or its interpretation) */
    char* ModuleName;         /* module of the history entry */
    char* ProcName;           /* procedure of the history entry */
    int32_t LineNr;           /* step number of the history entry */
    int32_t ErrorLevel;       /* 0 trace, 1 warning, 2 error, 3 script error */
    char* MorvaneErrorText;   /* the diagnostic runtime's error text */
    char* Sgbd;               /* ECU description of the failing diagnostic job */
    char* JobName;            /* name of the failing diagnostic job */
    char* JobParams;          /* parameter text of the failing diagnostic job */
    char* ContextText;        /* names of the items that failed, when the function gives them */
    struct ErrorInfo* next;   /* next chained record, NULL at the end */
} ErrorInfo;

/* Copies the last error (without its chain) into *Info, ErrorLevel included:
 * texts as new heap copies, next NULL; a record of zeros when no error is recorded. The caller's
 * earlier texts are overwritten, not freed. 0, or 10002 for a NULL Info. */
int32_t zanbGetLastErrorInfo(ErrorInfo* Info);

/* As zanbGetLastErrorInfo, with a copy of every chained record behind it. */
int32_t zanbGetErrorInfoList(ErrorInfo* Info);

/* Frees the record's texts and its chained records; the record itself stays
 * with the caller, with NULL texts and next NULL. 0, also for NULL. */
int32_t zanbFreeErrorInfo(ErrorInfo* Info);

/* Frees a block that the API handed out; NULL is ignored. */
void FreeMem(void* block);

#ifdef __cplusplus
}
#endif

#endif /* TREL_API_ZANB_H */
