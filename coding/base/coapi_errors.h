// The error numbers of the coding library: what its functions return and
// record with the error manager (cem.h). A number says what kind of thing
// failed; the function name and step recorded with it say where. The texts
// shown for them come from the error-text file "coapierr.<language>", looked up
// by number. Each number has one name here; a code a coding script or the
// diagnostic runtime hands back is passed on as it is.
#pragma once

// --- General -------------------------------------------------------------------
inline constexpr int kCoapiErrFailed = 1000;        // a step failed; the step says which
inline constexpr int kCoapiErrNotFound = 1001;      // a handle or parameter that is not there
inline constexpr int kCoapiErrNoMemory = 1002;      // no room for a copy; a value not stored
inline constexpr int kCoapiErrBadArgument = 1003;   // an argument or setting missing, too long or wrong
inline constexpr int kCoapiErrOrderTooSmall = 1004; // an order buffer below 5 characters

// --- Error-text file and language -------------------------------------------------
inline constexpr int kCoapiErrTextFileMissing = 1005;    // the error-text file is not readable
inline constexpr int kCoapiErrTextFileNoVersion = 1006;  // it has no version entry
inline constexpr int kCoapiErrTextFileVersion = 1007;    // its version is not the library's
inline constexpr int kCoapiErrBadLanguage = 1008;        // a language code not of three lower-case letters
inline constexpr int kCoapiErrTextFileOld = 1009;        // only an old text file is configured (a warning)

// --- Files ----------------------------------------------------------------------
inline constexpr int kCoapiErrOpen = 1020;         // a file to read cannot be opened
inline constexpr int kCoapiErrCreate = 1021;       // a file to write cannot be opened
inline constexpr int kCoapiErrRead = 1022;         // a file cannot be read or its content is wrong
inline constexpr int kCoapiErrWrite = 1023;        // a file cannot be written to its end
inline constexpr int kCoapiErrInUse = 1024;        // a work file another run holds (the text names it)
inline constexpr int kCoapiErrNoConfFile = 1025;   // no configuration file with a name and version
inline constexpr int kCoapiErrListFile = 1040;     // a list, conversion or configuration file not read
inline constexpr int kCoapiErrZst = 1041;          // the ZST file's evaluation failed
inline constexpr int kCoapiErrCvt = 1042;          // the CVT file's evaluation failed
inline constexpr int kCoapiErrCbd = 1043;          // a CBD file not read
inline constexpr int kCoapiErrSget = 1044;         // the SGET list not read or without the entry
inline constexpr int kCoapiErrKeywordFile = 1045;  // a coding keyword file not read

// --- Coding scripts -------------------------------------------------------------
inline constexpr int kCoapiErrScriptRun = 1060;   // a coding script failed, or its job gave no usable answer
inline constexpr int kCoapiErrPartNumber = 1062;  // a part number not of seven digits or not in the table
inline constexpr int kCoapiErrNoJobName = 1063;   // JOBNAME not set: the script has no such job
inline constexpr int kCoapiErrScriptLoad = 1065;  // a coding script's object file not loaded

// --- Vehicle identity -----------------------------------------------------------
inline constexpr int kCoapiErrZcs = 1080;     // a ZCS part empty or refused
inline constexpr int kCoapiErrZcsGm = 1081;   // no series for the GM part; GM not stored
inline constexpr int kCoapiErrZcsSa = 1082;   // the SA part not stored
inline constexpr int kCoapiErrZcsVn = 1083;   // the VN part not stored
inline constexpr int kCoapiErrFgNr = 1085;    // a vehicle identification number refused
inline constexpr int kCoapiErrSeries = 1086;  // a series name longer than 4 characters

// --- Keywords and ECUs ----------------------------------------------------------
inline constexpr int kCoapiErrNoValidEcu = 1100;  // no valid entry for the ECU
inline constexpr int kCoapiErrNettoUnsent = 1120; // a net-data entry set but not sent
inline constexpr int kCoapiErrAswKeyword = 1140;  // an ASW number or keyword not known
inline constexpr int kCoapiErrFswKeyword = 1141;  // an FSW number or keyword not known
inline constexpr int kCoapiErrPswKeyword = 1142;  // a PSW number or keyword not known
inline constexpr int kCoapiErrEcuName = 1143;     // an ECU name not valid or not of the series
inline constexpr int kCoapiErrNoIndivid = 1160;   // the CVT has no individual FSW
inline constexpr int kCoapiErrEcuDisabled = 1170; // the ECU is disabled for coding
inline constexpr int kCoapiErrSgvt = 1171;        // the ASWs the SGVT file selects not added

// --- Vehicle order and assembly-number update -----------------------------------
inline constexpr int kCoapiErrOrderElement = 1180;  // the order has an element that is not valid
inline constexpr int kCoapiErrOrder = 1181;         // no order, or the keyword files not read
inline constexpr int kCoapiErrNoBsu = 1190;         // no BSU possible; a run ended negative
inline constexpr int kCoapiErrBsuByTarget = 1191;   // a BSU found only through the target codes
inline constexpr int kCoapiErrBsuOff = 1192;        // a BSU found but switched off in the setup

// --- Diagnostic runtime and ECU jobs ----------------------------------------------
inline constexpr int kCoapiErrRuntime = 2000;         // the runtime failed or refused a setting
inline constexpr int kCoapiErrRuntimeNotReady = 2001; // the runtime is not ready; its ECU path not found
inline constexpr int kCoapiErrJobStatus = 2002;       // a job's JOB_STATUS is not the expected text
inline constexpr int kCoapiErrRuntimeTexts = 2006;    // the runtime's error-text file not found
inline constexpr int kCoapiErrEcuSilent = 2020;       // the ECU does not answer (the runtime's error 19)
inline constexpr int kCoapiErrRuntime20 = 2021;       // the runtime's error 20
inline constexpr int kCoapiErrRuntime25 = 2022;       // the runtime's errors 25 and 26
inline constexpr int kCoapiErrZutRejected = 2040;     // the ZUT conversion rejects the identification
inline constexpr int kCoapiErrZutNoMatch = 2041;      // no ZUT entry matches the identification

// --- Data-set programming --------------------------------------------------------
inline constexpr int kCoapiErrNoMatch = 3000;           // no table member matches
inline constexpr int kCoapiErrNoInitRecord = 3009;      // a table without an INIT record
inline constexpr int kCoapiErrNoVerRecord = 3010;       // a table without a VER record
inline constexpr int kCoapiErrEcuCode = 3011;           // the ECU's code is not the data set's
inline constexpr int kCoapiErrEcuProject = 3012;        // the ECU's project is not the data set's
inline constexpr int kCoapiErrProgramState = 3013;      // the ECU's program state is not the data set's
inline constexpr int kCoapiErrProjectVersion = 3014;    // the ECU's project version is not the data set's
inline constexpr int kCoapiErrReferenceFile = 3015;     // the data set gives no reference
inline constexpr int kCoapiErrNoReference = 3019;       // the reference must be read from the ECU
inline constexpr int kCoapiErrRuntimeLibrary = 3016;    // the runtime library not loaded
inline constexpr int kCoapiErrKfInit = 3017;            // the data-set initialisation failed
inline constexpr int kCoapiErrRuntimeInit = 3018;       // the runtime's initialisation failed
inline constexpr int kCoapiErrEcuNotInTable = 3020;     // the ECU is not in the table
inline constexpr int kCoapiErrNoPabdSgbd = 3022;        // no programming script or description set
inline constexpr int kCoapiErrAddressRefused = 3023;    // the ECU refused the address
inline constexpr int kCoapiErrConfTableOpen = 3024;     // the KF configuration table not opened
inline constexpr int kCoapiErrConfTableMember = 3025;   // a member or long name not in the table
inline constexpr int kCoapiErrTableEnd = 3026;          // the end of a table (never recorded)
inline constexpr int kCoapiErrInfoTableOpen = 3027;     // the KF info table not opened
inline constexpr int kCoapiErrNoDirectory = 3051;       // a directory does not exist
inline constexpr int kCoapiErrMakeDirectory = 3052;     // a directory cannot be made
inline constexpr int kCoapiErrExportLog = 3053;         // an export log entry cannot be written
inline constexpr int kCoapiErrDevelopData = 3054;       // development data cannot be analysed
inline constexpr int kCoapiErrToolRelease = 3055;       // tool-release data cannot be analysed
inline constexpr int kCoapiErrFactoryPackage = 3056;    // a factory data package cannot be analysed
inline constexpr int kCoapiErrDevelopCopy = 3058;       // development data cannot be copied
inline constexpr int kCoapiErrToolReleaseCopy = 3059;   // tool-release data cannot be copied
inline constexpr int kCoapiErrFactoryCopy = 3060;       // a factory data package cannot be copied
inline constexpr int kCoapiErrKmmCopy = 3061;           // kmm data cannot be copied
