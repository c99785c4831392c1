// The coding API core's vehicle order (module COAPI4): the order set from its
// text and checked against the series' assignment table (AT file), read out,
// changed element by element, the coding switches (ASW) derived from it; and
// the coding keyword files of the series (ASW, FSW and PSW keyword tables with
// the variable and selection lists, the coding date, the setup part of
// coapi.ini and the system-data trace), read once per initialisation.
//
// The order is also read from and written to an ECU: the ECU is looked up in
// the series' ECU family file (coapi2.h); its coding script runs the job
// "FA_READ" or "FA_WRITE" with the order in the script parameter FA_STREAM.
//
// The order itself lives in the coding-data handler (coding/cdh/at_proc.h).
// State is process-wide; the coding library is entered by one thread at a time.
#pragma once

#include <string>

// Sets the order from its text (which makes the series it names current),
// reads the keyword files (once per initialisation), checks the order against
// the AT file and writes its elements to "fa.trc" beside the ASW trace file
// (created anew; 80 characters or more a write, no separators or line
// breaks; nothing when the ASW trace has no directory). 0, or (reported,
// module COAPI4): 1181 step 1 the order not set, step 2 keyword files not
// read, step 3 the check failed; 1180 step 3 an element the AT file does not
// know (the not-valid mark, see coapiGetNotValidMark); no fa.trc then.
int coapiSetAuftrag(const char* order);
// The current order as one text (emptied first). 0, or 1181 (step 1) when none is set.
int coapiGetAuftrag(std::string* order);
// Changes the order by one element, kind handed to the handler unchanged: 1
// adds, 2 removes every equal element, 3 replaces every equal one (or the time
// criterion) by new_element. The coding switches are not derived again. 0, or
// 1000 (reported, step 1) when the handler refuses.
int coapiChangeAuftragElement(const char* element, const char* new_element, int kind);
// Walks the order's elements whose prefix is the selector's first character
// (empty: every element, the series token included); first 1 starts at the
// first one. The element, empty at the end; the handler's code (0 while the
// order can be walked).
int coapiGetFaElement(const char* selector, int first, std::string* element);
// 1 with the element the last check found not valid; 0 when it found none
// (*mark is then left as it was).
int coapiGetNotValidMark(std::string* mark);
// Derives the ASW bits from the current order through the AT file and writes
// them to the ASW trace file anew, whether that trace is on or not. 0, or
// (reported): 1180 step 1 a not-valid element, 1181 step 1 another failure,
// 1000 step 2 the trace not written.
int coapiGetAswFromAuftrag();

// Reads the coding keyword files of the current series unless they are marked
// read: the system-data names, the variable store and the selection emptied;
// "swtasw", "swtfsw" and "swtpsw" + coapiGetSwtIndex() + ".dat" of the table
// directory into the keyword tables; with the variable-list mode VARIABLE.ASC
// and always SELECT.ASC of QXX_PFAD_DATEN; the coding date; the setup part of
// coapi.ini (coapiReadIniFile2); the system-data trace written anew. Then
// marked read. 0, or (reported, the mark stays clear): 1000 step 1 no
// keyword-table index; 1045 steps 2, 3, 4 a keyword file (argument its name);
// 1000 steps 5, 7 a list not resolved; 1040 steps 6, 8 a list not read
// (argument the path); 1000 step 12 coding date, 9 setup, 10 system-data trace.
int coapiReadSwtFiles();
// The two-digit keyword-table index of the current series ("" when none).
std::string coapiGetSwtIndex();
// 1: coapiReadSwtFiles also reads VARIABLE.ASC; 0: it does not. Kept across
// initialisations. 0.
int coapiSetVariableListMode(int mode);
// The mark that the keyword files of the series are read (1) or not (0);
// every coapiInit clears it, clearing it forces the next read.
int coapiGetSwtRead();
void coapiSetSwtRead();
void coapiClearSwtRead();

// Reads the order held by ECU sg into *fa (cleared first). 1000 step 1 sg
// empty, step 2 series (argument br), step 3 ("series: sg") not in the family
// file; the job's code at step 4 ("FA_READ: cabd"); 1000 step 5 FA_STREAM not
// set by the script.
int coapiReadAuftrag(const char* br, const char* sg, std::string* fa);
// Writes the order fa to ECU sg. 1000 step 1 fa empty, step 2 sg empty, step
// 3 series, step 4 not in the family file, step 5 FA_STREAM not set; the job's
// code at step 6 ("FA_WRITE: cabd").
int coapiWriteAuftrag(const char* br, const char* sg, const char* fa);

// --- The ECU ident table: coding indices of the vehicle's ECUs and the SGVT file --
//
// The ident table (coding/cdh/sgv_proc.h) holds the ECUs of the vehicle with
// the coding index each reported; the SGVT file of the series adds coding
// switches for an ECU with a given index and marks ECUs disabled. The CI-read
// mark tells that the table is filled: while it is set the SGVT step does not
// scan again. coapiInit leaves it as it is; callers clear it when they start
// on a vehicle or when its coding switches change.

// Empties the ident table and reads the coding index (coapiReadCodierIndexFromSg,
// mode 1) of every ECU of the current series' SGET list (sg empty) or of sg
// alone into it. An ECU that fails is written to the scan log
// (coapiGetScanLogName, current directory, deleted first; "Nicht gefundene
// Steuergeraete:" or, for sg alone, "Nicht gefundenes Steuergeraet:", then the
// names, CR LF lines) and forgiven. *count the ECUs of the SGET list. 0, or
// (reported, module COAPI4): 1000 step 2 no current series, 3 SGET list not
// read, 4 the table refused an entry (argument "SgIdInfo"), 6 a failure stands
// because the scan log could not be created.
int coapiScanAllSg(const char* sg, int* count);
// Unless the CI-read mark is set, scans all ECUs (coapiScanAllSg) and sets it;
// then adds the ASWs the SGVT file selects for sg (empty: every table entry),
// marking ECUs disabled, and writes the ASW trace file anew whether that trace
// is on or not. 0, or 1000 (reported): step 2 the scan (argument "SCANIDS"),
// 3 the SGVT step, 4 the trace (argument "Trace-Asw").
int coapiGetAswFromSgvt(const char* sg);
// 1 when the coding index of sg was read now (mode 1) and added to the table
// (the CI-read mark then set); 0 when sg is empty, already has an index, or the
// read gave none. Failures are recorded and answered with 0: 1000 step 1 no
// current series (argument the symbol text of BAUREIHE), step 2 the table
// refused it (argument "SgIdInfo").
int coapiCheckIdFromSgvt(const char* sg);
// Set, or clear with the ident table emptied, the CI-read mark; its value.
void coapiSetCILesenErfolgt();
void coapiClearCILesenErfolgt();
int coapiGetCILesenErfolgt();
// Walks the ident table (first exactly 1 from the start, else the next): 1 with
// the entry, 0 at the end (the outputs then as they were).
int coapiGetSgIdInfo(int first, std::string* sg, std::string* codier_index);
// The same walk position: 1 with a disabled entry, 0 for an entry that is not
// disabled (nothing copied), -1 at the end.
int coapiGetDisabledSg(int first, std::string* sg, std::string* codier_index);
// Adds an entry (sg cut to 22, the index to 4 characters). 0, or 4513 when the
// table refused it (empty text, full table).
int coapiPutSgIdInfo(const char* sg, const char* codier_index);
// Derives the ASWs from the current order and, unless the CI-read mark is set,
// scans all ECUs (*count the SGET ECUs) and sets the mark. 0, the order's code,
// or 1000 (reported, step 1, argument "SCANIDS").
int coapiScanAllSgFromAuftrag(int* count);
// coapiScanAllSgFromAuftrag, then the ASWs extended through the SGVT file for
// every table entry and the SGET list read again with them; br is not used.
// *count the scan's count. 0, its code, or 1000 (reported): step 1 the SGVT
// step, 2 no current series, 3 SGET list not read.
int coapiReadSgFromAuftrag(const char* br, int* count);
// The next ECU of that SGET list (empty at the end). 0.
int coapiGetSgFromAuftrag(int first, std::string* sg);
