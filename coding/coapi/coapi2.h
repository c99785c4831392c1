// The coding API's ECU lists of a series and its coding-script jobs (module
// COAPI2):
//   - the SGET list of the vehicle and of the whole series, the ECU family
//     file (series + "SGFAM.DAT" in the series' data directory) with the ECUs
//     that take the ZCS or hold the vehicle order, the ECU filter file (series
//     + "SG.FIL" in WORKING_DIR), the ECU list of a ZCS key and the current ECU;
//   - the job runner coapiRunCabd that every ECU job goes through (a coding
//     script loaded through the script host, its parameters, its return value),
//     the ZCS read from an ECU, the SGET data of an ECU, identifiers, the CBD
//     search across series, the series document's NAEL number and the
//     interface switch;
//   - the series argument check and the coding date;
//   - the net data handed out and taken in as job-data pieces.
//
// The ECU family file and the filter file are text files of lines with at most
// 79 characters (a longer line is read from its head, its tail dropped), LF or
// CR LF. Family lines: "S name cabd sgbd zcs-mark fa-mark" (missing fields
// count as empty, missing marks as "0"; a line without ECU name is skipped)
// and "A kind" (the kind kept whole); ";" and "/" start comments, any other
// line is skipped; used lines are upper-cased and split at blanks and tabs.
//
// Every function with a series argument checks it first (checkBaureihe) and
// then works on the current coding series. List getters take first (1 from
// the start, 0 the next), clear their outputs and leave them empty past the
// end. Failures are recorded with the error manager (module COAPI2, level 2)
// and returned; out texts are cleared on entry, null outputs are allowed.
// Process-wide state (coapi.h, CoapiState); one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "coding/cdh/sge_proc.h"  // SgeNames

// True for a script or ECU description name that may be handed to the script
// host or the runtime: not empty, no "\", "/", ":" or "..", and at most 32
// characters before its first ".".
bool coapiIsPlainName(const std::string& name);

// The check every function with a series argument runs first: a non-empty br of
// more than 4 characters is refused with 1086 (reported, module COAPI2, step 1,
// argument br). Otherwise *coding_br is the coding series of the current series
// (empty when none is current); br itself is not used further: such functions
// work on the current series. 0 or 1086.
int checkBaureihe(const char* br, std::string* coding_br);

// Sets system datum CODIERDATUM to the local date of the platform clock as
// "YYMMDD" (5 March 2009: "090305"). 0, or 1000 (reported, step 1, argument
// "CODIERDATUM: <date>") when it cannot be stored.
int coapiSetRealCodierDatum();

// --- SGET lists ------------------------------------------------------------

// Reads the SGET list of the current series into the SGET ECU list; *count the
// names read. 1000: step 1 series check, step 3 the SGET list not read.
int coapiReadSget(const char* br, int* count);
// The next name of the SGET ECU list. 0.
int coapiGetSgetSg(int first, std::string* sg);
// *in_sget 1 when the ECU is a valid SGET entry; else 0, and 1143 (step 1,
// argument sg) when the series configuration has no ECU line for it.
int coapiTestSgInSget(const char* sg, int* in_sget);
// Reads every SGET entry of the series (expression or not): UMRSG with CBD
// (coapiReadSgFromBr) or SGNAME with CBD (coapiReadCbdFromBr). *count the
// SGET names. 1000: step 1 series, 2 SGET not read, 3 walk, 4 lists differ.
int coapiReadSgFromBr(const char* br, int* count);
int coapiReadCbdFromBr(const char* br, int* count);
// The next UMRSG and CBD of coapiReadSgFromBr. 0.
int coapiGetSgFromBr(int first, std::string* sg, std::string* cbd);
// The next "SGNAME.CBD" of coapiReadCbdFromBr. 0.
int coapiGetCbdFromBr(int first, std::string* cbd_file);
// Empties both lists and the SGET table. 0.
int coapiClearCbdFromBr();

// --- The ECU family file -------------------------------------------------------

// Reads the ECUs taking the ZCS and those holding the order from the family
// file, and the coding kind of its "A" line; lines whose marks are both not
// "1" are not looked at further. *count the ZCS ECUs. 1000 step 1 series,
// 1020 step 2 file not opened (argument the path), 1143 step 3 an invalid ECU
// name (argument the name).
int coapiReadZcsSgFromBr(const char* br, int* count);
// Walks the ZCS and the order ECUs (sorted, each once). 0.
int coapiGetZcsSgFromBr(int first, std::string* sg);
int coapiGetFaSgFromBr(int first, std::string* sg);
// Reads every ECU of the family file (its "S" lines); errors as
// coapiReadZcsSgFromBr.
int coapiReadAllSgFromBr(const char* br, int* count);
int coapiGetAllSgFromBr(int first, std::string* sg);
// The CABD and SGBD names of the first "S" line of the ECU (name compared
// without regard to case). 1000 step 1 series, 1020 step 2 file (argument the
// path), 1000 step 3 (argument sg) no line, an empty CABD or SGBD, or a name
// that is not plain (coapiIsPlainName).
int coapiGetSgFamData(const char* br, const char* sg, std::string* cabd, std::string* sgbd);
// The coding kind of the last family file read ("" when none).
const std::string& coapiGetCodingKind();

// The VM name (BEZVM) of the ECU's line in the series configuration. 1000
// step 1 series; 1143 step 2 no line, step 3 no name (argument sg).
int coapiGetVmSgName(const char* br, const char* sg, std::string* vm_name);

// --- Filter and the ECUs of a ZCS key -------------------------------------------

// The ECU list for a ZCS key: coding switches from the key, the SGET list, the
// filter file applied. 1080 step 1 key; 1000 steps 2 to 7.
int coapiReadSgFromZcs(const char* gm, const char* sa, const char* vn, int* count);
int coapiGetSgFromZcs(int first, std::string* sg);
// Appends sg to the filter list (first 1 empties it first). 0.
int coapiAddSgToFilter(int first, const char* sg);
int coapiGetSgFromFilter(int first, std::string* sg);
// Removes from the filter list every ECU named by the filter file ("K name"
// or "C sgname.cbd" through coapiScanCbdInAllSgets); no file: 0, nothing
// removed. *count the names left (0 without a file). 1000: step 1 series,
// 2 path, 4 a "C" name without ".", 5 search failed, 6 no ECU found.
int coapiFilterSg(const char* br, int* count);

// Makes the ECU current in the coding data (its CBD, SGBD, CABD from the
// SGET table). 1000 step 1 (argument sg).
int coapiSetSgName(const char* sg);

// --- The series list ------------------------------------------------------------

// Reads key Baureihe of section Baureihe (names separated by commas and
// blanks) into the series list. Always 0.
int coapiReadBaureihenListe(int* count);
// The next series of the list. Always 0.
int coapiGetBaureiheFromListe(int first, std::string* series);

// --- The job runner ---------------------------------------------------------------

// Runs job of the coding script cabd_file (extension optional) to its end:
// with del_switch the script parameters but APPLIKATION are deleted first;
// the script is loaded, APPLIKATION set again, sgdata.trc of WORKING_DIR
// deleted in verification modes 1 and 3, JOBNAME set, the CABD name made
// current, the script run. 0, or: 1000 step 1 empty job or name; 1000 step 2
// (argument the name) the script not loaded, or the script name or the
// current ECU description name not plain; 1000 step 3 sgdata.trc not placed;
// 1063 step 4 JOBNAME not set; 1000 step 5 (argument the job) the run did not
// end normally; the script's return value r (step 6, argument the job).
int coapiRunCabd(const char* job, const char* cabd_file, int del_switch);
// coapiRunCabd unless the current ECU was marked disabled (1170, step 1).
int coapiRunCabdZcsWithCheckOfDisabledSg(const char* job, const char* cabd_file, int del_switch);

// Reads the ZCS of ECU sg (family file) with the job "ZCS_LESEN": the
// parameters GM_SCHLUESSEL, SA_SCHLUESSEL, VN_SCHLUESSEL. 1000 step 1 sg
// empty, 2 series, 3 ("series: sg") not in the family file; the job's code at
// step 4 ("ZCS_LESEN: cabd"); 1000 steps 5 to 7 a parameter missing.
int coapiReadZcs(std::string* gm, std::string* sa, std::string* vn, const char* br, const char* sg);

// --- SGET data and identifiers -----------------------------------------------------

// The SGET entry of an ECU. 1000 step 1 empty name, step 2 not found.
int coapiGetSgetData(const char* umrsg, SgeNames* out);
// Stores or replaces an SGET entry (VM file "V" + series + UMRSG + "." + vmg).
// 1000 step 1 empty name, step 2 refused (no ECU line unless the check was
// skipped, a name too long).
int coapiSetSgetData(const char* umrsg_key, const char* sgname, const char* cbd, const char* cabd,
                     const char* sgbd, const char* umrsg, const char* vmg);
// Walks the SGET table; an empty UMRSG ends the walk. 0.
int coapiGetAllSgetData(int first, SgeNames* out);
// The next coapiSetSgetData skips the series-configuration check. 0.
int coapiSetSgetSkipCheck();
// Finds the series-configuration line whose VM name is sg (exact); the outputs
// stay empty. 1143: step 1 a line not read, step 2 none found.
int coapiGetVmIdent(const char* sg, std::string* out1, std::string* out2, std::string* out3);
// An ident list of the current CBD or one element (CDHGetInfo). 1000 step 1.
int coapiGetCbdIdent(const char* name, int index, std::string* value, int* count);
// The ident the last coding-index check compared. 1000 step 1.
int coapiGetActIdent(std::string* name, std::string* value, std::string* text);

// Finds the series and SGET entry whose "SGNAME.CBD" is cbd_file, in br or
// (br empty) in every series of the series list. 1000 step 1 empty name, 1086
// step 2 series too long, 1000 steps 3 to 8.
int coapiScanCbdInAllSgets(const char* cbd_file, const char* br, std::string* out_br, SgeNames* out);
// Reads the CBD's FSWs of a group with PSW "aktiv". 1000 step 1 empty group;
// else the handler's code.
int coapiGetFswFromCbd(const char* cbd_file, const char* group);

// The NAEL number of the series document (series + "AEDOC.000", data
// directory; lines of at most 255 characters): the last line beginning with
// "NAEL" gives its characters 6 to 13 and, as its third word, the change
// index, which becomes system datum AEND_INDEX. A NAEL line shorter than 13
// characters gives no number. 1086 step 1 series; 1020 step 2 path, step 3
// not opened; 1022 step 4 no number, step 5 no change index; 1000 step 6.
int coapiGetNaelNr(const char* br, std::string* nael_nr);

// Stores the two device texts (63 characters each) and, dev1 not empty,
// switches the runtime's interface. 0, or 1000 (not recorded) when the switch
// fails.
int coapiSwitchDevice(const char* dev1, const char* dev2);
// Repeats the stored switch: the runtime's result, 1 when none is stored.
int coapiRestoreSwitchDevice();

// --- Net data as job-data pieces ---------------------------------------------------

// Mode bits of a piece: the unit size (0x01, 0x02, 0x04), the byte-order flag
// (0x08, the mask high byte first), the alignment flag (0x10, addresses need
// not be multiples of the unit) and a masked piece of one unit (0x20).
constexpr int kCoapiNettoByteOrder = 0x08;
constexpr int kCoapiNettoAlign = 0x10;
constexpr int kCoapiNettoMasked = 0x20;
// The most units a piece may hold.
constexpr int kCoapiNettoMaxCount = 1002;

// Hands out the next piece of the net data, at most largest units: its
// address in units, its mask (0xFF per unit byte for a block; a masked
// unit's mask assembled in the byte order of the organisation), its data
// (count x unit size bytes as stored), count and mode. All outputs (each may
// be null) are 0 / empty first; count 0 ends the walk (result 0). 1000: step
// 1 largest 0 or above 1002, step 2 no buffer, step 3 no piece, step 4 the
// piece not read or too short, steps 5 to 8 a bad unit size, byte-order flag,
// alignment flag or kind, step 9 the buffer not freed.
int coapiGetNettoData(uint32_t* address, uint32_t* mask, std::vector<uint8_t>* data, int* count, int* mode,
                      int largest);
// Starts new net data with one piece: the organisation from the mode bits of
// flags, and count units of data (count x unit size bytes) from address (in
// units) on, each byte with the full mask; with 0x20 one unit under mask,
// whose bytes are taken in the flags' byte order. The piece comes back
// unchanged from coapiGetNettoData. 1000: step 1 flags 0 or count 0 or above
// 1002, step 2 no unit size, step 3 organisation refused, step 4 the data not
// count x unit size bytes, a masked piece of more than one unit or bytes
// beyond the 32-bit address range (the net data then empty); 1002 step 5 the table full (the bytes before
// stay).
int coapiSetNettoData(uint32_t address, uint32_t mask, const std::vector<uint8_t>& data, int count,
                      int flags);
