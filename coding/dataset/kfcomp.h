// The data-set converter: a data set's text form (an Intel HEX variant with
// keyword lines "$...", data lines ":..." and macro lines "=...", each line with
// its own check value) becomes its compact record form and back, one file or a
// whole directory at a time.
//
// Text form, by the first character of a line: "#" or ";" comment, "$" keyword
// line (MOD36 check), ":" data line (Intel HEX check), "=" macro line (MOD36
// check). Files are in block form ($BLOCKANZAHL, then $BLOCK n, optional $CRC16
// and data lines ending with type 10 or 01 per block) or, with a $REFERENZ line,
// in reference form (offset records 02/04 and the EOF record 01 start blocks).
// Record form: records of the record layer (dlowrt.h) of the types below. A data
// set (any extension but ".0PA") gets an AIF template of three macro records at
// its EOF line; a reference-form data set also gets a 96-byte checksum area.
// With option bit 0 the data records go into shared group files (kfsplit.h) and
// the file starts with a header record naming the group base.
//
// Both directions print German progress and error texts to the console (code
// page 850) and a running line or record number "%4d\r" to standard error. The
// output file replaces its target only when the conversion succeeded.
//
// Module "KFCOMP"; errors at level 2. Process-wide state (one conversion at a
// time) without a lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Record types of the record form.
enum : uint16_t {
    kKfHeaderRecord = 0x100,      // group base name (group-file option only)
    kKfKeywordRecord = 0x101,     // words of a keyword line
    kKfBlockCountRecord = 0x201,  // $BLOCKANZAHL: count byte
    kKfBlockRecord = 0x301,       // $BLOCK: number byte
    kKfCrcRecord = 0x401,         // $CRC16: word
    kKfDataRecord = 0x501,        // count, address word, type, data (or offset word)
    kKfMacroRecord = 0x601,       // count, address word, type, macro text
};

// Option bit 0: data records into group files, header record first.
constexpr uint16_t kKfOptionGroups = 1;

// Converts the text file `text` into the record file `records`. group is the
// group base name (a plain name; the group files lie beside the record file)
// used with option bit 0. 0, or -4 (input unreadable, 4204 step 1), -5 (output
// not writable, or with option bit 0 a group name that is not a plain name
// (atbIsPlainName): 4205 step 2, nothing written), -1 (a line or end check
// failed: 4209 with 4221, or 4220, 4221 step 14, 4222 to 4225), -12 (a line of
// unknown kind, 4212 step 9).
int16_t DsToBin(const char* text, const char* records, const char* group, uint16_t options);

// DsToBin with no group name and options 0.
int16_t DsFileToBin(const char* text, const char* records);

// Converts the record file `records` into the text file `text`; includes are
// resolved from the group files below includeDir (a directory text ending in a
// separator, or empty) with the header's base name. 0, or -4 (input unreadable,
// 4204 step 1), -6 (header missing or not a plain name with option bit 0: 4206
// step 2; unknown record: 4206 step 4; unreadable record: 4206 step 5), -5 (output
// not writable, 4205 step 3), -1 (a record that cannot be written as a line,
// 4206 step 6), or the include resolution's status.
int16_t BinToDs(const char* records, const char* text, const char* includeDir, uint16_t options);

// Converts every file matching pattern (a directory and a name with * and ?)
// into the record form in target (a directory), with the group files
// target + "\" + base + "00", "01", ... when options has bit 0. 0, or -1 (base
// name too long; base not a plain name, 4205 step 3, before any file is made; a
// conversion or copy failed), -8 (no file matches, 4208).
int handle_compress(const char* pattern, const char* target, const char* base, uint16_t options);

// Converts every file matching pattern back into the text form in target;
// includes are resolved from the group files in the pattern's directory. 0, -1
// (a conversion or copy failed), -8 (no file matches, 4208).
int handle_dekompress(const char* pattern, const char* target, uint16_t options);

// One step of the CRC-16/ARC (polynomial 0x8005 reflected, start 0, no final XOR).
uint16_t kfcompCrc16Update(uint16_t crc, uint8_t byte);
// The CRC-16/ARC continued over n bytes; the same as n single steps, sixteen
// bytes at a time (with carry-less multiplication where the processor has it).
uint16_t kfcompCrc16Block(uint16_t crc, const uint8_t* bytes, size_t n);

// The files matching pattern (a directory part ending in a separator, then a
// name with * and ?), sorted by name; *dir receives the directory part. 0, or
// the step of the 4208 report: 1 when nothing matches or the folder cannot be
// listed whole, 2 when only "." or ".." would.
int kfcompListMatches(const char* pattern, std::string* dir, std::vector<std::string>* names);

// The size of a file in bytes; 0 when it cannot be read.
long kfcompFileSize(const std::string& path);
