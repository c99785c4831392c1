/* The exported coding and diagnosis API of codesrv (libzanb.so): the functions,
 * records and constants that programs outside the system use. Self-contained
 * C99 and C++; a C program includes this header and links libzanb.so.
 *
 * Every function returns 0 on success or a code (ZANB_ERR_* below, 15000..15999
 * of the WDDX layer, or a code of the coding library passed through); what led
 * to a failure is kept in one process-wide last-error record that a caller
 * copies out with zanbGetLastErrorInfo (or zanbGetErrorInfoList for the whole
 * chain) and frees with zanbFreeErrorInfo. Every function may be called from
 * any thread: calls are serialised inside.
 *
 * Memory: everything the API hands out (list entries, their texts, arrays,
 * plain blocks) is C heap (malloc, calloc, strdup). Lists go back through their
 * release function below, plain blocks through FreeMem. A list that a caller
 * builds for the API is built on the C heap too, entries and texts alike: the
 * API frees or replaces the texts of entries it completes.
 *
 * Lists are singly linked through next; the caller holds the first entry, an
 * empty list is NULL. ZbNrList, SgbdList and the chunks of a NettoDataList are
 * arrays. Numbers are 32-bit (int32_t) unless a field says otherwise; a flag
 * (bool) is an int32_t of 0 or 1. */
#ifndef TREL_API_ZANB_H
#define TREL_API_ZANB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Marks the functions libzanb.so exports (and only those; api/zanb.map lists
 * the same names). */
#if defined(__GNUC__)
#define ZANB_API __attribute__((visibility("default")))
#else
#define ZANB_API
#endif

/* ---- Constants -------------------------------------------------------- */

/* Sizes of the fixed text fields of ZANBCARDATA, terminator included. */
#define ZANB_MAX_FGNR_LEN 21
#define ZANB_MAX_BR_LEN 4
#define ZANB_MAX_GM_LEN 12
#define ZANB_MAX_SA_LEN 20
#define ZANB_MAX_VN_LEN 14
#define ZANB_MAX_FASTREAM_LEN 2049

/* Kinds of vehicle identification in ZANBCARDATA.Type. */
#define ZANB_CARDATA_FA 1  /* by vehicle order (Ident.Fa) */
#define ZANB_CARDATA_ZCS 2 /* by ZCS (Ident.Zcs) */

/* Size of each text buffer of a DiagSgListExt entry, terminator included. */
#define ZANB_DIAGSGEXT_TEXT_LEN 1031

/* Size of CabdList.ParamName, terminator included. */
#define ZANB_CABD_PARAM_LEN 64

/* Sizes of the version texts of zanbGetVersion, terminator included. */
#define ZANB_VERSION_LEN 56        /* VerZanb: the build stamp */
#define ZANB_COAPI_VERSION_LEN 16  /* VerCoAPI: the coding library's version */

/* List mode of the ECU list: take the ECUs known without scanning the vehicle. */
#define ZANB_LM_NOSCAN 1
/* Mode of the runtime configuration reader: re-read every item from the runtime. */
#define ZANB_MORVANE_GETCONFIG_RESCAN 1

/* Return codes of the API. */
#define ZANB_OK 0
#define ZANB_ERR_SYSTEM 10000           /* a system or runtime call failed without a code of its own */
#define ZANB_ERR_TOO_LONG 10001         /* a text or buffer exceeds its size limit */
#define ZANB_ERR_ARGUMENT 10002         /* an argument is NULL, empty or invalid */
#define ZANB_ERR_OPEN_FILE 10003        /* a file cannot be opened */
#define ZANB_ERR_NOT_SUPPORTED 10005    /* the function or the requested mode is not supported */
#define ZANB_ERR_JOB 10006              /* a diagnostic job of the integration-level functions failed */
#define ZANB_ERR_MORVANE_START 10007    /* the diagnostic runtime did not start within 5 seconds */
#define ZANB_ERR_PROGRESS_MISSING 10008 /* the progress file to remove does not exist */
#define ZANB_ERR_PROGRESS_ACCESS 10009  /* access to the progress file is denied */
#define ZANB_ERR_RANGE 10010            /* a value lies outside its allowed range */
#define ZANB_ERR_NO_RESULT 10011        /* the runtime cannot deliver the requested result */
#define ZANB_ERR_NO_DISTANCE 10012      /* no ECU asked delivered the distance reading */
#define ZANB_ERR_COPY_FILE 10013        /* a file cannot be copied */
#define ZANB_ERR_MAKE_DIR 10014         /* a directory cannot be created */
#define ZANB_ERR_BUFFER 10024           /* the runtime's answer does not fit the caller's buffer */
#define ZANB_ERR_SECOND_TRY 10025       /* the second try of a job failed */
#define ZANB_ERR_GM_DIFFERS 10030       /* the GM read back differs from the one set */
#define ZANB_ERR_SA_DIFFERS 10031       /* the SA read back differs from the one set */
#define ZANB_ERR_VN_DIFFERS 10032       /* the VN read back differs from the one set */
#define ZANB_ERR_LEVEL_NOT_OKAY 10035   /* the integration-level write job did not answer "OKAY" */
#define ZANB_ERR_HWSNR_MISSING 10040    /* hardware serial number missing */
#define ZANB_ERR_HWSNR_LENGTH 10041     /* hardware serial number of wrong length */
#define ZANB_ERR_HWSNR_DIGITS 10042     /* hardware serial number with non-digits */
#define ZANB_ERR_ZBNR_MISSING 10050     /* ZB number missing */
#define ZANB_ERR_ZBNR_LENGTH 10051      /* ZB number of wrong length */
#define ZANB_ERR_ZBNR_DIGITS 10052      /* ZB number with non-digits */
#define ZANB_ERR_VOLTAGE 10070          /* the battery voltage cannot be read */
#define ZANB_ERR_ADDRESS_MISSING 10080  /* ECU address missing */
#define ZANB_ERR_ADDRESS_LENGTH 10081   /* ECU address longer than 2 characters */
#define ZANB_ERR_ADDRESS_HEX 10082      /* ECU address not hexadecimal */
#define ZANB_ERR_VIN_MISSING 10090      /* VIN missing */
#define ZANB_ERR_VIN_LENGTH 10091       /* VIN not 7, 8, 17 or 18 characters long */
#define ZANB_ERR_VIN_CHARACTERS 10092   /* VIN with characters other than A-Z and 0-9 */
#define ZANB_ERR_VIN_BUFFER 10093       /* no output buffer for the VIN */
#define ZANB_ERR_SG_NAME 10100          /* the ECU name is invalid */
#define ZANB_ERR_CONFIG_PATH 10101      /* the configuration path is invalid */
#define ZANB_ERR_NOT_CODED 10110        /* the ECU was not coded */
#define ZANB_ERR_IDENT 10420            /* the identification job failed */
#define ZANB_ERR_REPORT_OFF 10600       /* the coding report is off for that kind of line */
#define ZANB_ERR_CONFIG_NO_NAME 10650   /* the settings file has no name */
#define ZANB_ERR_CONFIG_OPEN 10651      /* the settings file cannot be opened */
#define ZANB_ERR_CONFIG_VALUE 10652     /* a setting is no number or no accepted flag text */
#define ZANB_ERR_HWREF_MISSING 10803    /* hardware reference missing */
#define ZANB_ERR_HWREF_LENGTH 10804     /* hardware reference of wrong length */
#define ZANB_ERR_HWREF_DIGITS 10805     /* hardware reference with non-digits */
#define ZANB_ERR_DEVICE_UNIT 10860      /* the device unit is 2 or more characters long */
#define ZANB_ERR_INTERFACE_NAME 10861   /* the interface name is 256 or more characters long */
#define ZANB_ERR_DEVICE_APP 10862       /* the device application is 64 or more characters long */
#define ZANB_ERR_MORVANE_CONFIG 10863   /* a runtime setting cannot be read or written */
#define ZANB_ERR_VIN_MISMATCH 11020     /* the VIN does not match the vehicle's */
#define ZANB_ERR_PROCESS_ID 11030       /* the coding-library process ID is out of range or differs */
#define ZANB_ERR_CONFIG_NAME 11070      /* the configuration name is 256 or more characters long */

/* ---- Records ---------------------------------------------------------- */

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

/* The vehicle identity, owned by the caller (usually a local variable). Both
 * identification parts are held side by side; Type says which one is read. */
typedef struct ZANBCARDATA {
    char FgNr[ZANB_MAX_FGNR_LEN]; /* VIN, at most 20 characters */
    char Br[ZANB_MAX_BR_LEN];     /* series, at most 3 characters */
    int32_t Type;                 /* ZANB_CARDATA_FA or ZANB_CARDATA_ZCS */
    struct {
        struct {
            char Gm[ZANB_MAX_GM_LEN]; /* at most 11 characters */
            char Sa[ZANB_MAX_SA_LEN]; /* at most 19 characters */
            char Vn[ZANB_MAX_VN_LEN]; /* at most 13 characters */
        } Zcs;
        struct {
            char FaStream[ZANB_MAX_FASTREAM_LEN]; /* vehicle order, at most 2048 characters */
        } Fa;
    } Ident;
} ZANBCARDATA;

/* A configuration list: a head (owned by whoever holds it, its texts unused)
 * whose next is the first entry. Entries and their texts are C heap. */
typedef struct ConfigList {
    char* Identifier; /* the setting's name, compared exactly */
    char* Value;      /* the setting's value */
    struct ConfigList* next;
} ConfigList;

/* The ECUs of a vehicle. */
typedef struct SgList {
    char* Sg;           /* ECU name */
    char* CodierIndex;  /* coding index */
    char* HwNr;         /* hardware number */
    int32_t IdentState; /* 0 not identified, 1 identified, 2 identification failed */
    struct SgList* next;
} SgList;

/* The ECUs of a series that hold car data. */
typedef struct CarDataSgList {
    char* SgName;
    int32_t Type; /* the kind asked for: 1 vehicle order, 2 ZCS */
    struct CarDataSgList* next;
} CarDataSgList;

/* The diagnosable ECU groups of a vehicle. */
typedef struct DiagSgList {
    char* GroupName;    /* diagnosis group */
    char* DiagName;     /* ECU description found for the group */
    char* ZbNr;         /* assembly number */
    char* HwSNr;        /* hardware number */
    int32_t DiagAdress; /* diagnosis address; -1 while the group is not diagnosed */
    int32_t State;      /* ECU state */
    int32_t ProgState;  /* programming state */
    struct DiagSgList* next;
} DiagSgList;

/* The extended ECU list. Every text field points to its own zeroed buffer of
 * ZANB_DIAGSGEXT_TEXT_LEN characters; build entries with newDiagSgListExtEntry
 * and release them with zanbFreeDiagSgListExt. */
typedef struct DiagSgListExt {
    char* SgIdent;
    char* GroupName;
    char* ZbNr;
    char* HwSNr;
    char* DiagAdress;
    int32_t State;
    char* CodIndex;
    char* DiagIndex;
    char* VarIndex;
    char* Revision;
    char* IdentDatum;
    char* LiefNr;
    char* HwNr;
    char* SerienNr;
    char* SwNrMCV;
    char* SwNrFSV;
    char* SwNrOSV;
    char* SwNrRES;
    char* AifDatum;
    char* AifAnzProg;
    char* AifAnzFrei;
    char* Datenreferenz;
    char* Programmreferenz;
    char* ProgState;
    struct DiagSgListExt* next;
} DiagSgListExt;

/* One result per ECU of a coding or check run. */
typedef struct SgStateList {
    char* Name;    /* ECU name */
    int32_t State; /* state of the ECU's run */
    int32_t Error; /* error code of the ECU's run */
    char* Data;    /* text of the ECU's run */
    struct SgStateList* next;
} SgStateList;

/* Function and parameter words. */
typedef struct FswPswList {
    char* Fsw;
    char* Psw;
    struct FswPswList* next;
} FswPswList;

/* A parameter word of a CkmList entry with its state. */
typedef struct CkmPswList {
    char* Psw;
    int32_t State;
    struct CkmPswList* next;
} CkmPswList;

/* Function words with their parameter words and states. */
typedef struct CkmList {
    char* Fsw;
    CkmPswList* PswList;
    struct CkmList* next;
} CkmList;

/* Pairs of hardware number and replacement part number. */
typedef struct SgReplacementList {
    char* HwSNr;
    char* AtNr;
    struct SgReplacementList* next;
} SgReplacementList;

/* Installation places. */
typedef struct VerBauOrtList {
    char* VerBauOrt;   /* the place's code */
    char* Bezeichnung; /* its designation */
    int32_t Nummer;    /* its number; the release leaves it alone */
    struct VerBauOrtList* next;
} VerBauOrtList;

/* An array of Count heap texts (the array a heap block too). */
typedef char** ZbNrList;

/* Instruction words (ASW). */
typedef struct AswList {
    char* AswName;
    struct AswList* next;
} AswList;

/* One fault location read back from an ECU. */
typedef struct ErrorMemoryEntry {
    int32_t ErrorLocation;
    struct ErrorMemoryEntry* next;
} ErrorMemoryEntry;

/* Fault locations per ECU. */
typedef struct EcuErrorMemoryList {
    char* DiagName; /* ECU name */
    ErrorMemoryEntry* ErrorMemoryList;
    struct EcuErrorMemoryList* next;
} EcuErrorMemoryList;

/* One item of a net-data chunk; the field ItemLen does not select is 0. */
typedef struct NettoDataItem {
    uint8_t ByteValue;  /* the value when ItemLen is 1 */
    uint16_t WordValue; /* the value when ItemLen is 2 */
    struct NettoDataItem* next;
} NettoDataItem;

/* One chunk of net data. A NettoDataList is an array of chunks (one heap block,
 * released by zanbfreeNettoDataList), the number of chunks, and an array of
 * int32_t item counts, one per chunk (a plain block: FreeMem). */
typedef struct NettoDataChunk {
    uint32_t Address; /* start address of the chunk */
    uint8_t ItemLen;  /* 1: byte items; 2: 16-bit word items */
    uint8_t MsbFirst; /* 0 or 1: words most significant byte first */
    uint8_t AdrMode;  /* 0 or 1: addressing mode */
    NettoDataItem* DataList;
} NettoDataChunk;

/* The jobs of a coding script. */
typedef struct JobList {
    int32_t JobID; /* counted from 1 */
    char* JobName;
    struct JobList* next;
} JobList;

/* The parameters of a script job. */
typedef struct JobParamList {
    char* ParamName;
    char* ParamValue;
    struct JobParamList* next;
} JobParamList;

/* The names of the script parameters left by the last script run. */
typedef struct CabdList {
    char ParamName[ZANB_CABD_PARAM_LEN];
    struct CabdList* next;
} CabdList;

/* One result of a diagnostic-runtime job. */
typedef struct MorvaneResult {
    char* Name;
    char* Value; /* NULL when reading the value failed */
    struct MorvaneResult* next;
} MorvaneResult;

/* The result sets of one diagnostic-runtime job: set 0 first. */
typedef struct MorvaneResultSet {
    MorvaneResult* Results; /* NULL when the set holds none */
    struct MorvaneResultSet* next;
} MorvaneResultSet;

/* Coding indices to be set for ECUs. */
typedef struct SgCIList {
    char* Sg; /* ECU name, at most 21 characters */
    char* CI; /* coding index, at most 3 characters */
    struct SgCIList* next;
} SgCIList;

/* FSW/PSW lists with a key and a mode; each entry owns its FswPswList. */
typedef struct FswPswLists {
    struct FswPswList* FswPswList;
    char Key;
    int32_t Mode;
    struct FswPswLists* next;
} FswPswLists;

/* Identifier and value pairs. */
typedef struct PlosaDataList {
    char* Identifier;
    char* Value;
    struct PlosaDataList* next;
} PlosaDataList;

/* An array of heap texts (ECU description file names). */
typedef char** SgbdList;

/* Five bytes, each 0 to 255. */
typedef uint8_t SystemTime[5];

/* What zanbWait waits for (owned by the caller). */
typedef struct WaitActions {
    double WaitingTime; /* seconds; greater than 0 when the time condition is chosen */
    double Voltage;     /* volts: the threshold of the voltage conditions */
} WaitActions;

/* What zanbGetInterface fills (owned by the caller). */
typedef struct InterfaceInfo {
    char* Sgbd;           /* in: the interface's ECU description; NULL or empty: "larvo" */
    int32_t Type;         /* out: interface type code, 0 when not recognised */
    int32_t Features;     /* out: 0x2 when the interface reports a MOST bus with nodes */
    char* IniPath;        /* out, optional: the runtime's configuration file */
    uint16_t IniPathSize; /* in: size of IniPath, terminator included */
} InterfaceInfo;

/* ---- Last error --------------------------------------------------------- */

/* Copies the last error (without its chain) into *Info, ErrorLevel included:
 * texts as new heap copies, next NULL; a record of zeros when no error is
 * recorded. The caller's earlier texts are overwritten, not freed. 0, or 10002
 * for a NULL Info. */
ZANB_API int32_t zanbGetLastErrorInfo(ErrorInfo* Info);

/* As zanbGetLastErrorInfo, with a copy of every chained record behind it. */
ZANB_API int32_t zanbGetErrorInfoList(ErrorInfo* Info);

/* Frees the record's texts and its chained records; the record itself stays
 * with the caller, with NULL texts and next NULL. 0, also for NULL. */
ZANB_API int32_t zanbFreeErrorInfo(ErrorInfo* Info);

/* Frees a block that the API handed out; NULL is ignored. */
ZANB_API void FreeMem(void* block);

/* ---- Start, version and identity ---------------------------------------- */

/* Starts the API: reads "zanb.ini" from the working directory, starts the
 * trace (TraceFilename NULL or empty: the setting, else "zanb.trc"; a trace
 * that cannot start is reported on standard error and is no failure), keeps
 * the runtime's start parameters (szInterfaceName at most 255, szDeviceUnit 1,
 * szDeviceApplication 63, szConfiguration 255 characters), sets szSearchPath
 * when given (FlashMode as its data mode), starts the coding library on CfgPath
 * (NULL or empty: "..\cfgdat"; at most 199 characters) alone (process id -1)
 * or as cooperating process 1 to 99, its individual coding and, unless the
 * setting UseFlashLib is off, the data-set library (data mode 1 for FlashMode
 * 1, else 2), reads the runtime's configuration back once, and stores
 * FlashMode. szCoapiErrorFileName, a plain file name, names the coding
 * library's error log in its directory (the file is deleted) for process ids 1
 * to 99 with the data-set library on; a name with a directory part is ignored.
 * Every text may be NULL. May be called again without zanbEnd: every step is done
 * again. 0; 10101 CfgPath too long; 10861, 10860, 10862, 11070 a start
 * parameter too long (those checked before stay stored); 11030 another
 * process id; a coding-library code; the code of the configuration read-back
 * (everything started). */
ZANB_API int32_t zanbInit(const char* CfgPath, int32_t FlashMode, int32_t TraceLevel, const char* TraceFilename,
                          const char* szCoapiErrorFileName, int16_t iCoapiProcessId, const char* szInterfaceName,
                          const char* szSearchPath, const char* szDeviceUnit, const char* szDeviceApplication,
                          const char* szConfiguration);
/* Ends the data-set library, the coding library and its individual coding,
 * frees the last-error record and both settings lists, forgets the interface
 * name, device unit and device application, and ends the trace. Leaves the
 * diagnostic runtime as it is. 0; the code of the first end call that fails
 * (what comes after it is then left as it was). */
ZANB_API int32_t zanbEnd(void);

/* Fills each given output: VerZanb (at least ZANB_VERSION_LEN characters) with
 * the build stamp, the major, minor and sub version numbers (15, 0, 0), VerCoAPI
 * (at least ZANB_COAPI_VERSION_LEN characters) with the coding library's version
 * text, cut to fit. 0; 10002 when all five are NULL. Keeps the last-error record
 * of earlier calls. */
ZANB_API int32_t zanbGetVersion(char* VerZanb, int32_t* VerZanbMajor, int32_t* VerZanbMinor,
                                int32_t* VerZanbSub, char* VerCoAPI);
/* Do no work; 0. */
ZANB_API int32_t zanbGetConnectionState(void);
ZANB_API int32_t zanbGetConnectionStateEx(void);
/* Not supported: 10005. */
ZANB_API int32_t zanbSetSimData(const char* key, const char* value);

/* Sets the coding data's search path (iDataMode 1 or 2; bRefreshGdat re-reads
 * the base data) and the runtime setting EcuPath to its "ecu" folder, which the
 * runtime gets at its next start. 0; 10002 for a NULL or empty path or another
 * data mode; 10001 when EcuPath would exceed 255 characters; a coding-library
 * code. */
ZANB_API int32_t zanbSetSearchPath(const char* szSearchPath, int32_t iDataMode, int32_t bRefreshGdat);

/* Reads the runtime's configuration. CfgMode bit 0 (ZANB_MORVANE_GETCONFIG_RESCAN)
 * starts the runtime, re-reads its 24 items and ends it; bits 1 to 3 (one of
 * 0, 2, 4, 8) copy into Configuration the re-read values (2), the stored
 * runtime settings (4) or the re-read values with the stored settings merged
 * over them (8). 0; 10002 for another mode or a missing list; 10007, 10863. */
ZANB_API int32_t zanbGetMorvaneConfig(int32_t CfgMode, ConfigList* Configuration);
/* Changes the stored runtime settings, applied at the runtime's next start:
 * bit 0 empties them (1 alone needs no list), bit 1 replaces them by a copy of
 * Configuration, bit 2 merges Configuration into them. 0; 10002. */
ZANB_API int32_t zanbSetMorvaneConfig(int32_t CfgMode, ConfigList* Configuration);

/* The language of the coding library's error texts, three lower-case letters
 * (szLangSuffix at least 4 characters). 0; 10002; a coding-library code. */
ZANB_API int32_t zanbGetLanguage(char* szLangSuffix);
ZANB_API int32_t zanbSetLanguage(const char* szLangSuffix);

/* Determines a vehicle's identity into CarData: series from DefCarData->Br,
 * then by Type the vehicle order (DefCarData's, else read from CarDataSg) or
 * the ZCS (DefCarData's complete one, else read from CarDataSg or "EWS"), and
 * the VIN (DefCarData's, else read from FgNrSg). 0 or a code; a failing VIN
 * read is recorded but does not decide the result. A key part or order read
 * from an ECU that is longer than its field gives 10001 and is not handed out
 * (the field stays empty, never cut); a key or order to be read from an ECU
 * leaves its fields empty on every failure of the read. */
ZANB_API int32_t zanbGetCarData(const ZANBCARDATA* DefCarData, const char* CarDataSg, const char* FgNrSg,
                                ZANBCARDATA* CarData);
/* Writes the vehicle order (Type 1) or ZCS (Type 2) and the VIN of CarData
 * into the ECU Sg, with coding report lines. 0 or a code. */
ZANB_API int32_t zanbSetCarData(const ZANBCARDATA* CarData, const char* Sg);
/* The ECUs of series Br that hold the vehicle order (Type 1) or the ZCS (2):
 * a list for the caller (zanbFreeCarDataSgList) and its count; either output
 * may be NULL, not both. 0; 10002; a coding-library code. */
ZANB_API int32_t zanbGetCarDataSgList(const char* Br, int32_t Type, CarDataSgList** SgList, int32_t* Count);

/* ---- Diagnostic runtime pass-through --------------------------------------- */

/* dwApiMode of the pass-through calls: 1 binary parameters (hex byte pairs, one
 * separator character after each but the last: "01 02"), anything else text. */
#define ZANB_API_MODE_BINARY 1

/* Runs a job of the ECU description Sgbd in a runtime connection of its own
 * (started and ended by the call; a job ending in the runtime's error 108 runs
 * once more). Results filters the results. 0; 10001 or 10002 for a binary
 * parameter text of wrong length or with a wrong digit; 10000 when the job does
 * not end within 10 minutes (it is broken); 2022 for the runtime's errors 25
 * and 26; the runtime's error code; the code of a failed runtime start. */
ZANB_API int32_t zanbCallMorvane(const char* Sgbd, const char* Job, const char* Params, const char* Results,
                                 uint32_t dwApiMode);
/* As zanbCallMorvane, the runtime started and ended only with bDoApiInit, the
 * results as a WDDX packet ("Return" and "ApiResults", an array of result sets
 * of structs named after their results) in szWddxResultBuf of dwBufSize
 * characters, terminator included. 0; 10024 when the packet does not fit (the
 * buffer is cleared); a failure writes a packet with its code and ApiResults
 * null when that fits, else leaves the buffer cleared; a runtime that does not
 * start gives its own error code. */
ZANB_API int32_t zanbCallMorvaneExt(const char* szSgbd, const char* szJob, const char* szParams,
                                    const char* szResults, int32_t bDoApiInit, char* szWddxResultBuf,
                                    uint32_t dwBufSize, uint32_t dwApiMode);
/* As zanbCallMorvaneExt, the results as result sets for the caller
 * (zanbFreeMorvaneResultSets) at *MorvaneResults, set 0 first; texts escaped
 * as in the packet, binary values as hex pairs. *MorvaneResults is written only
 * when the job succeeded and its sets could be counted. */
ZANB_API int32_t zanbCallMorvaneExt2(const char* szSgbd, const char* szJob, const char* szParams,
                                     const char* szResults, int32_t bDoApiInit,
                                     MorvaneResultSet** MorvaneResults, uint32_t dwApiMode);

/* ---- Voltage and waiting --------------------------------------------------- */

/* Options of zanbWait: the time condition, at most one voltage condition, and
 * exactly one of AND and OR. */
#define ZANB_WAIT_TIME 0x0001
#define ZANB_WAIT_IGNITION_BELOW 0x0010
#define ZANB_WAIT_IGNITION_ABOVE 0x0020
#define ZANB_WAIT_BATTERY_BELOW 0x0040
#define ZANB_WAIT_BATTERY_ABOVE 0x0080
#define ZANB_WAIT_AND 0x1000
#define ZANB_WAIT_OR 0x2000

/* Ignition sources of zanbGetVoltageExt. */
#define ZANB_IGNITION_MEASURED 1 /* K line interface: measured */
#define ZANB_IGNITION_CAN 2      /* CAN message of terminal 15 present: measured */
#define ZANB_IGNITION_KL30 3     /* the battery voltage stands in */
#define ZANB_IGNITION_DEFAULT 4  /* the caller's default */

/* Reads the battery (terminal 30) and ignition (terminal 15) voltages in volts;
 * either pointer may be NULL, not both. Starts the runtime when it is not
 * running (and ends it again). 0; 10002; 10070 when a voltage job fails or its
 * value cannot be read (that variable is left as it was); 2022. */
ZANB_API int32_t zanbGetVoltage(double* Battery, double* Ignition);
/* Reads both voltages and where the ignition value comes from: measured
 * (IgnitionSource 1 or 2), the battery voltage when IgnitionKl30 is 1 (3), or
 * IgnitionDefault (4). All three pointers are required. 0; 10002; 10070; 10000
 * when the interface's mode text cannot be read; the mode job's code (the
 * fallback is then applied). */
ZANB_API int32_t zanbGetVoltageExt(double IgnitionDefault, int32_t IgnitionKl30, double* Battery,
                                   double* Ignition, int32_t* IgnitionSource);
/* Waits until the time and/or voltage condition of Options holds, checking
 * every 100 ms (the time condition holds once WaitingTime seconds have passed
 * since the call began); Reason (may be NULL) tells why it ended: 0 all held (AND),
 * 1 the time, 2 to 5 the voltage condition (ignition below/above, battery
 * below/above). 0; 10002 for NULL Actions, invalid Options (also OR without a
 * condition) or a waiting time not above 0; the code of a failing voltage
 * reading (Reason untouched). */
ZANB_API int32_t zanbWait(int32_t Options, const WaitActions* Actions, int32_t* Reason);

/* ---- Fault memory ---------------------------------------------------------- */

/* Clears the fault and info memories of every ECU of SgList (by DiagName) and
 * reads back the faults that remain: a list for the caller
 * (zanbFreeEcuErrorMemoryList) with one entry per ECU in order, each with its
 * fault locations. Options has no effect. Every ECU is worked through; the
 * result is the first non-zero code of a clearing (10025 after its second
 * try) or read-back, else 0. 10002 for a NULL argument or an ECU without
 * DiagName (then no list is handed out). */
ZANB_API int32_t zanbClearErrorMemory(const DiagSgList* SgList, int32_t Options,
                                      EcuErrorMemoryList** EcuErrorMemoryList);

/* ---- Number checks ------------------------------------------------------ */

/* Looks a hardware number (seven decimal digits) up in the data-set library's
 * hardware-number table; the parameters of the data-set library are deleted
 * first. Hands nothing out. 0 when found; 10002 for a NULL, empty or malformed
 * number; the data-set library's code (an unknown number, a library not
 * started); a runtime start failure. */
ZANB_API int32_t zanbValidateHwSNr(const char* HwSNr);

/* ---- ECU lists and identification ----------------------------------------- */

/* Modes of the ECU lists (Mode of zanbGetSgList): ZANB_LM_NOSCAN (1) the ECUs
 * the coding data select, not identified; 2 for a ZCS the ECUs scanned from
 * the vehicle, each identified by its job IDENT; 3 for the ECUs of the series;
 * 4 the ECUs of mode 1, each identified. */

/* The ECUs of the vehicle given by CarData (its ZCS or vehicle order and
 * series): a list for the caller (zanbFreeSgList) with name, coding index,
 * hardware number and identification state per ECU (an ECU whose
 * identification fails is listed with "??", "???????" and IdentState 2), and
 * its count. With SgList NULL only the count is answered and no ECU is
 * identified; Count may be NULL. 0; 10002 for invalid car data or a mode the
 * kind of car data does not know ("Mode is invalid"); a coding-library code
 * (then *SgList is NULL and *Count -1). */
ZANB_API int32_t zanbGetSgList(const ZANBCARDATA* CarData, int32_t Mode, SgList** SgList, int32_t* Count);
/* The diagnosis groups of the vehicle given by its vehicle order (CarData Type
 * 1): a list for the caller (zanbFreeDiagSgList) and its count; Mode 4
 * identifies each group (zanbGetSgDiagInfo), Mode 1 lists the names only.
 * Either output may be NULL. 0; 10002 for invalid car data or another mode;
 * 10005 for car data given as a ZCS; 2022 when the runtime's interface failed
 * while a group was identified (no list, *Count -1); a coding-library code. */
ZANB_API int32_t zanbGetDiagSgList(const ZANBCARDATA* CarData, int32_t Mode, DiagSgList** SgList,
                                   int32_t* Count);
/* Bits of EcuState of zanbGetSgDiagInfo. */
#define ZANB_ECU_ANSWERED 0x1     /* the ECU answered its identification */
#define ZANB_ECU_NO_ANSWER 0x2    /* the identification failed */
#define ZANB_ECU_ZBNR_INVALID 0x10 /* the assembly number cannot be read or is not valid */
#define ZANB_ECU_HWSNR_INVALID 0x20 /* the hardware number cannot be read or is not valid */
/* Identifies the ECU of diagnosis group GroupName with the job IDENT: its
 * diagnosis address, its ECU description (DiagName, 21 bytes), hardware number
 * (HwSNr, 8 bytes) and, from the ECU's own description, the assembly number
 * (ZbNr, 8 bytes) and free programming count of its AIF and its programming
 * state (1 when the ECU reports none, 98). Every output may be NULL; an output
 * given is set even on failure (-1, empty or 0 first). 0 (the AIF and
 * programming state report through EcuState and ProgState); 10002 for a NULL
 * or empty GroupName; the identification's code (EcuState 2; 2022 for the
 * runtime's interface errors). */
ZANB_API int32_t zanbGetSgDiagInfo(const char* GroupName, int32_t* DiagAddr, char* DiagName, char* HwSNr,
                                   char* ZbNr, int32_t* FreeAif, int32_t* EcuState, int32_t* ProgState);

/* ---- Vehicle checks -------------------------------------------------------- */

/* Checks that FgNr (17 or 18 characters, or the short form of 7) names the
 * vehicle whose ECU Sg of series Br (at most 3 characters) holds a VIN: the
 * short forms (characters 11 to 17) are compared. Leaves Br the current series
 * and a dummy VIN set in the coding library. 0; 11020 when they differ or FgNr
 * has another length; 10002; a code of the VIN read. */
ZANB_API int32_t zanbCheckCarID(const char* Br, const char* Sg, const char* FgNr);

/* ---- Configuration lists ------------------------------------------------ */

/* Frees every entry of the list and its texts; the head's next becomes NULL.
 * 0; 10002 for a NULL list. Keeps the last-error record of earlier calls. */
ZANB_API int32_t zanbFreeConfiguration(ConfigList* CfgList);

/* ---- Releasing lists ----------------------------------------------------- */
/* Each releases a whole list (entries, their texts and sub-lists) and returns
 * 0, or 10002 for a NULL argument, which releases nothing and is recorded as
 * the last error. A successful release keeps the last error of earlier calls.
 * The caller's pointer is no longer valid afterwards unless the function takes
 * its address and sets it to NULL. */

ZANB_API int32_t zanbFreeSgList(SgList* SgList);
ZANB_API int32_t zanbFreeCarDataSgList(CarDataSgList* SgList);
ZANB_API int32_t zanbFreeDiagSgList(DiagSgList* SgList);
ZANB_API int32_t zanbFreeSgStateList(SgStateList* SgList);
ZANB_API int32_t zanbFreeFswPswList(FswPswList* FswPswList);
ZANB_API int32_t zanbFreeCkmList(CkmList* CkmList);
ZANB_API int32_t zanbFreeSgReplacementList(SgReplacementList* SgList);
ZANB_API int32_t zanbFreeVerBauOrtList(VerBauOrtList* VerBauOrtList);
ZANB_API int32_t zanbFreeAswList(AswList* AswList);
ZANB_API int32_t zanbFreeEcuErrorMemoryList(EcuErrorMemoryList* eemList);
ZANB_API int32_t zanbFreeMorvaneResultSets(MorvaneResultSet* MorvaneResults);
/* Releases the 23 text buffers of every entry and the entries. */
ZANB_API int32_t zanbFreeDiagSgListExt(DiagSgListExt* lpSgList);
/* Releases the items of chunks 0 to Count - 1, then the chunk array. */
ZANB_API int32_t zanbfreeNettoDataList(NettoDataChunk* ppstList, int32_t Count);
/* These take the address of the list pointer and set it to NULL; the address
 * of a NULL list gives 0. */
ZANB_API int32_t zanbfreeJobList(JobList** ppstList);
ZANB_API int32_t zanbfreeCabdList(CabdList** ppstList);

/* ---- Building and copying lists ----------------------------------------- */

/* Stores at *ppEntry a new zeroed entry whose 23 text fields each point to a
 * new zeroed buffer of ZANB_DIAGSGEXT_TEXT_LEN characters (State 0, next NULL).
 * 1; 0 for a NULL address or when memory runs out (nothing is then allocated
 * and *ppEntry is left as it was). Untraced. */
ZANB_API int32_t newDiagSgListExtEntry(DiagSgListExt** ppEntry);

/* Stores at *ppDestinationList a copy of the list pSourceList: new entries in
 * the same order with new texts and the same numbers, owned by the caller
 * (zanbFreeDiagSgList); a NULL text stays NULL. A list *ppDestinationList held
 * before is not freed.
 * 0; 10002 for a NULL argument ("'pSourceList' is <NULL>." first); 10000 when
 * memory runs out (the partial copy is released and *ppDestinationList left
 * as it was). The source is not changed. */
ZANB_API int32_t zanbCopyDiagSgList(const DiagSgList* pSourceList, DiagSgList** ppDestinationList);

/* ---- Diagnosis lists, ECU ping, MOST bus and vehicle data ---------------- */

/* Completes the diagnosis list SgList in place: for each incomplete entry (no
 * group or ECU description name, no address, or an invalid hardware or
 * assembly number) the group's identification (zanbGetSgDiagInfo), then the
 * identification and AIF broadcasts of the series' functional description Sgbd
 * (may be NULL or empty; repeated after 2 seconds with the settings
 * RepeatIdentBroadcast and RepeatAifBroadcast), then the same jobs addressed
 * to the entry's address. Mode 1 adds no entry for an ECU that no entry has;
 * any other Mode appends it. Only missing or invalid fields are filled; what
 * was found shows in State (0x1 answered, 0x2 not, 0x10 and 0x20 invalid
 * assembly and hardware number read, 0x10000 and 0x20000 added by the
 * broadcasts, 0x40000 address from the group, 0x100000 to 0x800000 hardware
 * number, assembly number, ECU description and group name read). Count (may be
 * NULL) gets the number of entries. 0 also when ECUs did not answer; 10002
 * for a NULL SgList; the runtime start's code. */
ZANB_API int32_t zanbCompleteDiagSgList(int32_t Mode, const char* Sgbd, DiagSgList* SgList, int32_t* Count);
/* Checks whether the ECU at DiagAddr answers. Mode bits: 0x1 search the
 * answers of the series' functional identification (BrSgbd), 0x2 identify the
 * ECU through EcuSgbd, 0x4 address the search to DiagAddr and compare the
 * address the ECU reports. State: 0x1 answered, 0x2 not, 0x10 and 0x20 as
 * zanbGetSgDiagInfo, 0x40 the ECU reports another address. 0 or the code of
 * the search's last job or read; 10002 for a NULL State, a Mode without those
 * bits ("Mode is invalid") or a missing description its bits need. */
ZANB_API int32_t zanbPingEcu(int32_t Mode, int32_t DiagAddr, const char* EcuSgbd, const char* BrSgbd,
                             int32_t* State);
/* Lists the nodes of the bus Interface ("MOST" only, compared exactly) as the
 * diagnostic interface SGBD (NULL or empty: "larvo") reports them: a list for
 * the caller (zanbFreeDiagSgList) at *SGDiagList, one entry per node with its
 * address in DiagAdress and its state byte in State. *SGDiagList is written
 * only when the answer is well formed and names at least one node (and holds
 * every node's bytes). 0; 10002; the node job's code. */
ZANB_API int32_t zanbGetECUListByInterface(DiagSgList** SGDiagList, const char* Interface, const char* SGBD);
/* Switches the interface's asynchronous MOST channel: "MOST_CTRL" off,
 * "MOST_ASYNC" on, on szSgbd (NULL or empty: "larvo"). bDeviceIsConcurrent has
 * no effect. 0; 10002 for another channel name (no job runs); the job's code. */
ZANB_API int32_t zanbSetupDiagDeviceChannel(const char* szChannelName, const char* szSgbd,
                                            int32_t bDeviceIsConcurrent);

/* The mileage shown by the instrument cluster Sgbd (NULL or empty: "d_kombi"):
 * its identification, then the first distance job its job list names.
 * Distance (may be NULL) gets the value, Unit (10 bytes, may be NULL) its unit
 * ("km" when the job gives none). 0; 10420 when the identification fails;
 * 10012 when the cluster has no distance job (the context text names the
 * four); 10006 when the distance job fails or its value cannot be read
 * (Distance and Unit are then left as they were); 2022 for the runtime's
 * interface errors. */
ZANB_API int32_t zanbGetDistanceReading(const char* Sgbd, int32_t* Distance, char* Unit);
/* The integration levels of ECU Sgbd: production, current and backup, each a
 * buffer of 30 bytes that may be NULL (emptied first). 0; 10002; 10006 when the
 * job fails; 2022. */
ZANB_API int32_t zanbGetIntegrationLevel(const char* Sgbd, char* LevelProduction, char* LevelCurrent,
                                         char* LevelHistory);
/* Writes NewLevelCurrent as the current integration level of Sgbd, sending
 * "<old production>;<new>;<old current>". 0; 10002; 10006; 2022; 10035 when a
 * result set reports a JOB_STATUS other than "OKAY" (an empty one passes). */
ZANB_API int32_t zanbSetIntegrationLevel(const char* Sgbd, const char* NewLevelCurrent);
/* Fills info: Type by the interface's answer "STAT_TYP" (1 TAMSEL, 2
 * QUARRROUTE, 4 QUARR, 8 VORSK, 16 DREVO and LARVO, 32 FENROW, 0 unknown),
 * Features 0x2 when a MOST-capable interface reports a MOST bus, and IniPath
 * (when given with a size) the runtime's configuration file, or empty when it
 * does not fit IniPathSize. 0 or the code of the last job run; 10002 for a
 * NULL info (the runtime is not started). */
ZANB_API int32_t zanbGetInterface(InterfaceInfo* info);
/* Makes Fa the coding library's current vehicle order and copies the names of
 * its diagnosis groups in series Br, separated by ",", into dList (1000
 * bytes). 0; 10002 for a NULL dList; 10001 when the list does not fit (dList
 * empty); the code of the order or the group list. */
ZANB_API int32_t zanbGetDST(const char* Br, const char* Fa, char* dList);

/* Completes the extended list lpSgList in place: the broadcasts of szSgbd (may
 * be NULL or empty: none runs) fill every entry they answer for and, unless
 * iMode is 1 or 2, add the ECUs the list lacks; then zanbGetSgDiagInfoExt asks
 * each entry for what is still missing. piCount (may be NULL) gets the number
 * of entries. 0; 10002 for a NULL lpSgList. */
ZANB_API int32_t zanbCompleteDiagSgListExt(int32_t iMode, const char* szSgbd, DiagSgListExt* lpSgList,
                                           int32_t* piCount);
/* Fills the empty fields of one entry from the ECU's own jobs: IDENT on the
 * group name, then on SgIdent AIF_LESEN, INFO, SERIENNUMMER_LESEN,
 * DATEN_REFERENZ_LESEN, ZIF_LESEN and FLASH_PROGRAMMIER_STATUS_LESEN (iMode 2
 * skips INFO, DATEN_REFERENZ_LESEN and ZIF_LESEN). A result that cannot be
 * read is written as "??????" (or "?????" after a failed job), a blank and the
 * runtime's error text. 0; 10002 for a NULL entry; the identification's code
 * when it fails and bBroadcastDataAdded is 0 (State 0x2). */
ZANB_API int32_t zanbGetSgDiagInfoExt(DiagSgListExt* lpSgEntry, int32_t iMode, int32_t bBroadcastDataAdded);

/* ---- Coding ECUs, net data and FSW/PSW lists ------------------------------- */

/* Size of the PSW buffer of zanbReadECUDataByPSW, terminator included. */
#define ZANB_MAX_PSW_LEN 28

/* States of SgStateList entries (zanbCodeSgListWithDefaults, zanbCheckCoding). */
#define ZANB_SGSTATE_NOT_WORKED 0x4000    /* the run stopped before the ECU was worked on */
#define ZANB_SGSTATE_ZCS_CHANGE 0x8000    /* adapting the ZCS to the ECU failed; the run stopped */
#define ZANB_SGSTATE_NOT_ASKED 0x2000     /* the vehicle has the ECU but it was not asked for */
#define ZANB_SGSTATE_SGET 0x1000          /* the series' ECU table or the ECU's entry failed */
#define ZANB_SGSTATE_OK 0x0800            /* coded, or holds the vehicle's VIN */
#define ZANB_SGSTATE_FAILED 0x0400        /* coding failed, or another VIN or its reading failed */
#define ZANB_SGSTATE_ASW 0x0200           /* reading the ECU's coding index and its ASWs failed */
#define ZANB_SGSTATE_NOT_IN_SGET 0x0100   /* the ECU is not in the series' ECU table (Error 10110) */

/* Codes ECU Sg with the default coding of the vehicle (CarData: its order or
 * ZCS, series and VIN; the VIN's check character is appended). For a ZCS the
 * key is adapted to the identification the ECU reports first. 0; 10002 for
 * invalid arguments; 10110 when the ECU is not in the series' ECU table (no
 * error text); a code of the runtime start or of the coding library. */
ZANB_API int32_t zanbCodeSgWithDefaults(const char* Sg, const ZANBCARDATA* CarData);
/* Codes ECU Sg with the vehicle's default FSW/PSW settings and the pairs of
 * FswPswList laid over them in order (CarData->Br and a VIN with its check
 * character required); without a list as zanbCodeSgWithDefaults (CarData->FgNr
 * required). 0; 10002 (also for an empty Fsw or Psw of an entry: nothing is
 * coded); the code of the failing step. */
ZANB_API int32_t zanbCodeSg(const char* Sg, const ZANBCARDATA* CarData, const FswPswList* FswPswList);
/* Codes every ECU of SgList (names separated by ","; NULL or empty: the
 * vehicle's ECUs) with the vehicle's default coding and writes the coding
 * report. With ChangeCarData and a ZCS the key is first adapted to what each
 * ECU reports; *CarDataChanged (may be NULL) tells whether it changed, and
 * NewCarData (may be NULL) receives series, VIN and the key. *StateList (may be
 * NULL; free with zanbFreeSgStateList) gets one entry per name with its state
 * (ZANB_SGSTATE_*) and error, also after a stop. 0 when the run was made (also
 * when single ECUs failed); 10002; the code of the step that stopped the run. */
ZANB_API int32_t zanbCodeSgListWithDefaults(const ZANBCARDATA* CarData, const char* SgList, int32_t ChangeCarData,
                                            SgStateList** StateList, int32_t* CarDataChanged,
                                            ZANBCARDATA* NewCarData);
/* Reads the VIN each ECU of the vehicle holds (those named as whole items of
 * SgList; NULL or empty: all) and compares it with CarData->FgNr (4, 7, 17 or
 * 18 characters). *StateList (required; zanbFreeSgStateList) gets one entry
 * per ECU of the vehicle with the number read as Data. 0 when the run was
 * made; 10002; the code of the step that stopped the run (no list). */
ZANB_API int32_t zanbCheckCoding(const ZANBCARDATA* CarData, const char* SgList, SgStateList** StateList);

/* Modes of zanbReadAsw. */
#define ZANB_ASW_VEHICLE 0   /* the ASWs of the order or ZCS only */
#define ZANB_ASW_WITH_SGVT 1 /* and those the coding indices of the vehicle's ECUs select */
/* The ASWs (equipment keywords) of the vehicle as a list (zanbFreeAswList;
 * NULL for none) and their count (Count may be NULL). 0; 10002; a code of the
 * runtime start or the coding library (*aswlist unchanged, *Count 0). */
ZANB_API int32_t zanbReadAsw(const ZANBCARDATA* CarData, uint32_t dwMode, AswList** aswlist, int32_t* Count);
/* Reads the net data of the ECU whose entry in the ECU table of series Br
 * uses coding description CBD ("NAME.Cxx"; Sg is only checked) as chunks:
 * *Nettodata (zanbfreeNettoDataList), *DataCount the item counts (FreeMem),
 * *NumNettoData their number. 0; 10002; 10005 for data of another width or
 * kind than whole bytes or 16-bit words; a coding-library code (outputs NULL
 * and 0 on any failure after the checks). */
ZANB_API int32_t zanbReadNettoDataFromSg(const char* Br, const char* Sg, const char* CBD, NettoDataChunk** Nettodata,
                                         int32_t** DataCount, int32_t* NumNettoData);
/* Writes DataCount chunks of net data into the ECU that uses coding
 * description CBD in series Br (FgNr and Sg are only checked), through the
 * file "nd_code.trc" in the coding library's search path. 0; 10002; 10003
 * when that file cannot be written (nothing is coded); the coding library's
 * code. */
ZANB_API int32_t zanbCodeSgByNettoData(const char* Br, const char* FgNr, const char* Sg, const char* CBD,
                                       const NettoDataChunk* Nettodata, int32_t DataCount);
/* Codes ECU Sg of series Br with exactly the pairs of FswPswList (no default
 * coding first; FgNr only checked). 0; 10002; the coding library's code. */
ZANB_API int32_t zanbCodeSgByFswPswList(const char* Br, const char* FgNr, const char* Sg,
                                        const FswPswList* FswPswList);
/* The FSW/PSW list of ECU Sg as read from it (Sg and CarData->Br given), else
 * the one the vehicle's order or ZCS gives: *FswPswList (required;
 * zanbFreeFswPswList; NULL for none) and *Count (may be NULL). 0; 10002; the
 * code of the failing step. After any failure *FswPswList is NULL. */
ZANB_API int32_t zanbGetFswPswList(const ZANBCARDATA* CarData, const char* Sg, FswPswList** FswPswList,
                                   int32_t* Count);
/* The PSW that ECU SGname, as read from it, has for function word FSW, for the
 * vehicle of order Fa, series Br and VIN FgNr: into PSW (ZANB_MAX_PSW_LEN
 * bytes); empty when the ECU has no such FSW. 0; 10002 (also for Br, FgNr or
 * Fa longer than the vehicle record's fields); 10001 for a PSW longer than the
 * buffer (PSW empty); the code of the failing step. */
ZANB_API int32_t zanbReadECUDataByPSW(const char* Br, const char* Fa, const char* FgNr, const char* SGname,
                                      const char* FSW, char* PSW);

/* ---- FSW/PSW lists derived without a vehicle, and net data through a CBD --- */

/* The FSW/PSW list that the ASWs of AswList (names, in list order) select for
 * series Br: a list for the caller (zanbFreeFswPswList; NULL for none) at
 * *FswPswList, each word cut to 25 characters, and its count. 0; 10002; the
 * coding library's code. A failure before the list is read leaves both
 * outputs untouched; a failing first read gives NULL and 0, a later one NULL
 * and -1. */
ZANB_API int32_t zanbGetFswPswFromAsw(const char* Br, const AswList* AswList, FswPswList** FswPswList,
                                      int32_t* FswPswListCount);
/* As zanbGetFswPswFromAsw, the list derived with the series' order
 * expressions widened. */
ZANB_API int32_t zanbGetFswPswModifiedByAsw(const char* Br, const AswList* AswList, FswPswList** FswPswList,
                                            int32_t* FswPswListCount);
/* The individually coded FSW/PSW pairs of class I0 that the ASWs of AswList
 * give in series Br, one entry per PSW. 0; 10002; the coding library's code.
 * On any failure a given *FswPswList is NULL and a given *FswPswListCount -1. */
ZANB_API int32_t zanbGetIndividFswPswFromAsw(const char* Br, const AswList* AswList, FswPswList** FswPswList,
                                             int32_t* FswPswListCount);
/* The same for the vehicle order of CarData (Type 1, with series and VIN).
 * 10005 (no error text) for car data given as a ZCS. */
ZANB_API int32_t zanbGetIndividFswPswFromFa(const ZANBCARDATA* CarData, FswPswList** FswPswList,
                                            int32_t* FswPswListCount);
/* The list FswPswList of series Br changed by the pairs of FswPswManList
 * (through the manual change file "fsw_psw.man" of the coding library's work
 * folder, which the coding library applies after a restart): every PSW of
 * each FSW, in the order of the FSWs, at *FswPswChangedList (zanbFreeFswPswList)
 * with its count. 0; 10002; 10001 for a word of 27 or more characters in the
 * result; 10003 when the result cannot be read; 11030 for a stored process id
 * neither -1 nor 1 to 99 (after "fsw_psw.man" was written); the coding
 * library's code. On any failure a given list is NULL and a given count -1. */
ZANB_API int32_t zanbChangeFswPsw(const char* Br, const FswPswList* FswPswList,
                                  const struct FswPswList* FswPswManList,
                                  struct FswPswList** FswPswChangedList, int32_t* FswPswChangedListCount);
/* The net data that the pairs of FswPswList give for the coding description
 * CBD of series Br, as chunks: *Nettodata (zanbfreeNettoDataList), *DataCount
 * the item counts (FreeMem), *NumNettoData their number (0 and NULL arrays for
 * none). 0; 10002; 10005 for data of another width or kind than whole bytes
 * or 16-bit words; the coding library's code. On any failure the given
 * outputs are NULL and 0. */
ZANB_API int32_t zanbGetNettoDataFromCbd(const char* Br, const char* CBD, const FswPswList* FswPswList,
                                         NettoDataChunk** Nettodata, int32_t** DataCount,
                                         int32_t* NumNettoData);
/* Decodes NettodataCount chunks of net data through the coding description
 * CBD of series Br into every PSW of each FSW they code: *FswPswList
 * (zanbFreeFswPswList) and its count. The chunks go through the file
 * "nd_code.trc" in the folder work of the coding library's search path. 0;
 * 10002; 10003 when that file cannot be written (nothing is decoded) or the
 * result cannot be read; 10001 for a word of 27 or more characters in the
 * result; the coding library's code. On any failure a given list is NULL and
 * a given count -1. */
ZANB_API int32_t zanbGetFswPswFromNettoData(const char* Br, const char* CBD, const NettoDataChunk* Nettodata,
                                            int32_t NettodataCount, FswPswList** FswPswList,
                                            int32_t* FswPswListCount);

/* ---- Coding-script jobs and parameters, ECU table entries ---------------- */

/* Size of the value buffer of zanbGetCabdPar, terminator included. */
#define ZANB_MAX_CABDPAR_LEN 2049
/* Size of each of the six buffers of zanbGetSgetData, terminator included. */
#define ZANB_SGET_TEXT_LEN 34

/* The jobs of the coding script CABD as its job JOB_ERMITTELN names them (the
 * script parameters deleted first): *JobList (zanbfreeJobList) with JobID 1 to
 * n in order, NULL for none, and *ListCount n + 1. Br is only checked. 0;
 * 10002; 10010 for a job count below 0 or above 1024; the coding library's
 * code (1000 for a job name missing), *JobList then NULL. */
ZANB_API int32_t zanbGetCabdJobs(const char* Br, const char* CABD, JobList** JobList, int32_t* ListCount);
/* Runs job JobName of the coding script CABD with exactly the parameters of
 * JobParam (may be NULL; the earlier parameters deleted), for the ECU
 * description SGBD when it is given and not empty (else the current one
 * stays). Br is only checked. The job's result; 10002; the runtime start's or
 * the coding library's code. */
ZANB_API int32_t zanbExecuteCabdJob(const char* Br, const char* CABD, const char* SGBD, const char* JobName,
                                    const JobParamList* JobParam);
/* The value of script parameter ParamName into ParamValue
 * (ZANB_MAX_CABDPAR_LEN bytes). 0; 10002; 10001 for a longer value
 * (ParamValue empty); 1000 when the parameter is not set (ParamValue empty). */
ZANB_API int32_t zanbGetCabdPar(const char* ParamName, char* ParamValue);
/* The names of every script parameter: *ParamList (zanbfreeCabdList; NULL for
 * none) and *ListCount. 0; 10002; 10001 for a name of 64 or more characters;
 * the coding library's code. On failure *ParamList is NULL and *ListCount 0. */
ZANB_API int32_t zanbGetCabdParList(CabdList** ParamList, int32_t* ListCount);
/* The ECU table entry of series Baureihe whose ECU name is SgName (any letter
 * case): ECU name, CBD, coding script, ECU description, name in the series
 * configuration and VM program extension, each into a buffer of
 * ZANB_SGET_TEXT_LEN bytes. 0; 10002; 10001 for a longer text (all six empty);
 * 1000 when there is no such entry (all six empty); the coding library's code
 * (outputs untouched when the series is refused). */
ZANB_API int32_t zanbGetSgetData(const char* Baureihe, const char* SgName, char* CbdName, char* CbdPar,
                                 char* CabdPar, char* SbdPar, char* UmrPar, char* VmgPar);

/* ---- ASWs by coding indices, the coding-index table, coding with a list --- */

/* Modes of zanbReadAswByCIList. */
#define ZANB_CI_GIVEN 0 /* the coding indices of SgCIList (none without a list) */
#define ZANB_CI_SCAN 1  /* scanned from the vehicle; SgCIList's pairs override or stand in */
/* The ASWs of the vehicle of CarData (order or ZCS) and, by ReadMode, of the
 * coding indices of its ECUs: *AswList (zanbFreeAswList; NULL for none) and a
 * given *Count. Any other ReadMode takes the ASWs of the order or ZCS alone.
 * 0; 10002; 10001 for an SgCIList entry with Sg over 21 or CI over 3
 * characters (before the table changes); the runtime start's or the coding
 * library's code (113 for a pair the table refuses). On failure
 * *AswList is untouched and a given *Count 0. */
ZANB_API int32_t zanbReadAswByCIList(const ZANBCARDATA* CarData, const SgCIList* SgCIList, uint32_t ReadMode,
                                     AswList** AswList, int32_t* Count);
/* Merges SgCIList into the coding library's table of coding indices: its
 * index wins for an ECU in both, its other ECUs are appended; NULL refills
 * the table with its own pairs. 0; 10001 for an entry with Sg over 21 or CI
 * over 3 characters (the table unchanged); 113 for a pair the table refuses. */
ZANB_API int32_t zanbUpdateCIList(const SgCIList* SgCIList);
/* Codes ECU Sg with the vehicle's default coding and the pairs of FswPswList
 * laid over it (zanbCodeSg), series, VIN and NAEL number set first. 0; 10002;
 * the code of the failing step. */
ZANB_API int32_t zanbCodeSgByFswPswListExt(const ZANBCARDATA* CarData, const char* Sg,
                                           const FswPswList* FswPswList);

#ifdef __cplusplus
}
#endif

#endif /* TREL_API_ZANB_H */
