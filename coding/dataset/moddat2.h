// Expansion of a data set in record form (kfcomp.h) into the expansion file
// that the programming-data reader (sgkdat.h) hands to the programming script.
//
// The expansion resolves include records from the group files (kfsplit.h),
// checks the data records (block structure, continuous addresses, CRC-16 of a
// block, the data-set checksum of the reference form), fills the letters of
// macro records from the data-set symbols (modsym.h) and places the AIF of a
// reference-form data set at the ECU's AIF address. It keeps the data set's
// references (stored in the coding-data handler, cdhdata.h), its dominance
// text and its BSU time.
//
// Expansion file: short-form records of the record layer, no header:
//   0x101  "$REFERENZ" and the reference (reference form only)
//   0x201  block count: byte
//   0x301  block number: byte
//   0x401  CRC-16 of the following block, or the checked data-set checksum
//   0x501  count: byte; address: word (continuous); Intel HEX type: byte;
//          count data bytes, or for types 02/04 the 16-bit value
//
// Use: datDekompOpen, datDekompDS, datDekompClose, one data set at a time.
// Failures go to the error manager at level 2 (module "MODDAT2") and into the
// record layer's error state with module number 101. A failed expansion leaves
// no expansion file behind.
//
// Process-wide state without a lock: one thread at a time.
#pragma once

#include <cstdint>
#include <string>

// The expansion file's name while no cooperating-process name is set.
constexpr const char* kDatDekompFileDefault = "KFSGLAY.DAT";

// The expansion file's name (relative names are below the working directory).
// The data-set library's initialisation sets the per-process name and its end
// sets the default again; an empty or null name gives the default.
void datSetDekompFileName(const char* name);
const std::string& datGetDekompFileName();

// Whether the data-set library is initialised: then the AIF macros of a
// reference-form data set are not written (the programming script writes the
// AIF). Set by the library's initialisation, cleared by its end.
void datSetKfInitialised(int flag);
int datGetKfInitialised();

// Opens the record file `name` for expansion: group "-" (or null) opens the
// file itself, another group opens the member `name` through the group's index
// (".dir"/".di2"). In direct-file mode (coding_settings.h) the first record
// must be the header (0x100) whose text, at most 10 characters, is the group
// files' base name; outside it a group's header text replaces the file-name
// part of the group path; without a group no header is read. Clears the
// dominance text, the BSU time and the record layer's error state first.
// 0, or -2 (not found: 4002 step 1), -4 (header missing or holding a path
// separator, ':' or "..": 4004 step 3 in direct-file mode, else step 2; the
// input is closed).
int16_t datDekompOpen(const char* name, const char* group);

// Expands the open input into the expansion file. endFlag 1 accepts a
// reference-form data set whose AIF was not placed, as long as it ends with
// its end-of-file record. 0, or -2 (no input open, 4002), -3 (expansion file
// not writable, 4003 step 1; the input is closed), the status of a failed
// include, a record or a handler (4004 content, 4005 write, 4101 hex value;
// a failed handler adds 4004 step 6), or -4 after the end (4004: step 3 block
// count, step 4 a symbol not taken to its end, step 5 reference form without
// end-of-file record or placed AIF).
int16_t datDekompDS(int endFlag);

// Closes the input (nothing when none is open); 0.
int16_t datDekompClose();

// What datDekompress takes from its caller: the data set, the symbol texts in
// their encoded forms (modsym.h), the batch-mode name, and the status text it
// gives back.
struct datDekompParams {
    std::string dataset;                                   // record file name
    std::string group;                                     // group name, or "-"
    std::string symP, symY, symZ, symN, symM, symT, symL;  // L is set only when not empty
    std::string symG, symV, symU;                          // set in mode 20 only
    std::string batchModeName;
    std::string status;  // out: "DE%03d M%03d P%03d L%03d"
};

// One-call expansion: resets the error state and the symbols, sets the
// symbols of params, the batch-mode name, the ECU AIF address and the checksum
// addend (for this call only), then opens, expands (datDekompDS with endFlag)
// and closes; params->status receives the record layer's error state as
// "DE%03d M%03d P%03d L%03d" (absolute return code, module, function, error
// number). 0, or the first failing status (a symbol that does not fit: -103).
int16_t datDekompress(datDekompParams* params, int mode, uint16_t addend, uint16_t aifHigh, uint16_t aifLow,
                      int endFlag);

// The stored program reference: name = characters 1 to 8, index = 9 and 10;
// both empty when none is stored.
void datGetReferenzProgramm(std::string* name, std::string* index);
// The stored data reference: index = characters 9 and 10; a 17-character
// reference gives name = characters 1 to 8 and number = 13 to 17, a shorter
// one name = 1 to 6 and number = 13 to 16 as far as it has them; all empty
// when none is stored.
void datGetReferenzDaten(std::string* name, std::string* index, std::string* number);
// Forget the stored reference.
void datClearReferenzProgramm();
void datClearReferenzDaten();

// The ECU's AIF address for the placement of the AIF.
void datSetAifAddress(uint16_t high, uint16_t low);
// 1 keeps the current batch-mode name and switches the batch mode on
// ("VERPLATZMODE": no AIF address check, the AIF right behind the data);
// 0 restores the kept name.
void datSetBatchMode(int flag);
// The current batch-mode name.
const std::string& datGetBatchModeName();

// The dominance text and the BSU time of the last expansion (empty / 0 when
// the data set has none).
const std::string& datGetDominanz();
uint16_t datGetBsuTime();

// The input's length and its position after the open (16 bits).
uint16_t datGetInputLength();
uint16_t datGetInputPosition();

// 0 and *word when text is 1 to 4 hex digits (either case) and nothing else,
// else -1.
int datHexToWord(const char* text, uint16_t* word);
// 1 when the 32-bit value a is greater than b (high word, then low word), else 0.
int datAddressGreater(uint32_t a, uint32_t b);
// One step of the CRC-16/ARC.
uint16_t datCrc16Update(uint16_t crc, uint8_t byte);
