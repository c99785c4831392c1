// The table conversion: programming tables come as ASCII tables and are kept as
// self-describing record files (recread.h). How one ASCII line becomes one
// record is read from a conversion-rule file: FIXED (".fix", one record type of
// fixed length) or SHORT (".sho", up to 128 named record types). This module
// reads rule files into the rule table, loads the keyword files they name into
// ten keyword tables, decides which ASCII lines are comments, and converts ASCII
// tables into record files (with a dated header) and back. The format strings
// themselves are scanned and printed by atbsscan.h.
//
// Rule-file lines, by first character: ';' comment; C "text" comment definition;
// D "index,file" keyword file; R "name" record type (SHORT only); M "format"
// match string; P "MOD36"|"INTELHEX" line check; F "format" format string;
// N "name,name,..." field names. SHORT files define types as R, M, [P], F, N.
//
// Keyword file: lines "B A", "B F" or "B P" open a block; lines beginning with
// the block letter are entries: marker '_' or 'x', the decimal value from the
// third character, the keyword from the seventeenth.
//
// Module "ATBALGO"; errors at level 2; console messages in code page 850
// (atbutil.h). Process-wide state without a lock: one conversion at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum : uint16_t { ATB_FORMAT_FIXED = 1, ATB_FORMAT_SHORT = 2 };

constexpr int ATB_MAX_RECORD_TYPES = 128;
constexpr int ATB_KEY_TABLES = 10;
constexpr int ATB_MAX_COMMENTS = 10;
constexpr uint16_t ATB_POOL_SIZE = 6000;
constexpr uint16_t ATB_HEADER_VERSION = 0x0100;

// Flags of the conversion entry points.
constexpr uint16_t ATB_FLAG_PAD = 1;         // copied result padded to 256 bytes
constexpr uint16_t ATB_FLAG_HEADERLESS = 2;  // no header; types from a header file

// One record type of the rule table. The texts live in the rule table's pool.
struct atbRecordType {
    int defined = 0;
    uint16_t id = 0;
    uint16_t checksum = 0;  // 0 none, 1 MOD36, 2 INTELHEX
    const char* name = nullptr;
    const char* match = nullptr;
    const char* format = nullptr;
    const char* names = nullptr;
    const char* types = nullptr;  // field-type list compiled from the format
};

// One keyword-table entry.
struct atbKeyEntry {
    std::string keyword;  // at most 25 characters
    uint16_t value = 0;
    int marker = 0;  // 0 for '_', 1 for 'x'
};

// Sets *kind from the rule file's extension (".fix" / ".sho", case-blind). 0, or
// -14 (4214 step 1).
int atbGetActFormat(const char* ruleFile, uint16_t* kind);

// Read a rule file of the respective form into the rule table (InitRuleTables
// first). 0, or -4 (cannot be opened), -12 (unknown line kind), -13 (quotes,
// order, counts, lengths), -15 (pool full, checksum name in FIXED), -16 (129th
// record type), -17 (checksum name in SHORT). D-line failures are reported but
// leave the status alone.
int atbLeseFixKonvertiervorschrift(const char* ruleFile);
int atbLeseShortKonvertiervorschrift(const char* ruleFile);

// Empties the rule table, the comment definitions and the record-type count, and
// starts the string pool afresh.
void InitRuleTables();
// Sets format kind, record-type count, current record type, comment count, field
// count and fixed record length to 0; called before each conversion.
void atbResetConverter();

// Adds a comment definition of 1 to 10 characters (at most 10). 0 or -13.
int DefineCommentLine(const char* text);
// 1 when the table line is a comment line, else 0. A definition found after
// other text cuts the line there (the cut is undone by atbRestoreCommentCut).
int IsCommentLine(char* line);
// Puts back the character that IsCommentLine cut off, if any.
void atbRestoreCommentCut();

// Compiles a format string into the field-type list (*types), adding to the
// fixed record length and the field count (both start at 0). 0, -1 (item syntax,
// ADRESSE) or -13 (lengths, brackets in FIXED; 4213).
int FormatStrToDataTypList(const char* ruleFile, const char* ruleLine, const char* format,
                           std::string* types);

// Finds the keyword / the first entry with that value in table index (0-9). 0, or
// -1 (4219 step 1).
int GetKeyIndex(uint16_t index, const char* keyword, atbKeyEntry* entry);
int atbGetKeyWord(uint16_t index, uint16_t value, atbKeyEntry* entry);

// Hands the rule table's 128 entries to the record reader (recDefineRecordType),
// so that headerless files can be read with the rule file's definitions.
void atbPublishRecordTypes();

// Converter state, read by the conversion and by tests.
uint16_t atbGetFormatKind();
uint16_t atbGetRecordTypeCount();
uint16_t atbGetFixedRecordLength();
uint16_t atbGetFieldCount();
const atbRecordType& atbGetRecordType(uint16_t id);
const std::vector<atbKeyEntry>& atbGetKeyTable(uint16_t index);

// Conversion entry points. handle_atob converts the ASCII table into
// outputDir + "\" + its base name: 0, -4 (rule file or ASCII file cannot be
// opened), -1. handle_btoa converts every record file matching pattern into
// outputDir: 0, -8 (no file matches), -1. handle_header writes the header of
// the rule file alone: 0, -5, -1.
int handle_atob(const char* ruleFile, const char* asciiFile, const char* outputDir, uint16_t flags);
int handle_btoa(const char* ruleFile, const char* pattern, const char* outputDir, const char* headerFile,
                uint16_t flags);
int handle_header(const char* ruleFile, const char* headerFile, uint16_t flags);

// The ASCII table into a record file (rule table already read). 0, -1 (a line
// failed), -4 (ASCII file), -5 (output), -7 (header).
int AsciiToBin(const char* asciiFile, const char* outputFile, uint16_t flags);
// Creates the output file and writes the header unless flags say headerless.
// 0, -5, -7.
int AsciiToBinOutputOpen(FILE** out, const char* outputFile, uint16_t flags);
void AsciiToBinOutputClose(FILE* out);
// One line: 0 comment, 1 converted into the record under construction, 4209
// line check wrong, 4211 no match or no conversion. *id the record id.
int AsciiLineToBin(char* line, uint16_t flags, uint16_t* id);
// Writes the record under construction as a data record of the current type.
int WriteDataRecord(FILE* out);
// A record file into an ASCII table. 0, -1, -4, -5, -6.
int BinToAscii(const char* binaryFile, const char* asciiFile, const char* headerFile, uint16_t flags);

// Header writers: each 0 or -1.
int WriteFixHeader(FILE* out, uint16_t version, uint16_t fixedLength, const char* types, const char* names);
int WriteShortHeader(FILE* out);
int WriteHeaderStart(FILE* out, uint16_t version, uint16_t kind, uint16_t fixedLength);
int WriteRecordTypeHeader(FILE* out, uint16_t id, const char* name, const char* types, const char* names);
int WriteHeaderEnd(FILE* out);

// The keyword-table loader. It shares its name with the switch-word keyword
// loader of coding/cdh (def_file.h), which reads record files into three kinds;
// this one reads keyword text files into the converter's ten slots, so it lives
// in its own namespace.
namespace atbalgo {
// Loads keyword table index (0-9) from the text file. 0, or -4 (cannot be
// opened; the table keeps its content), -15 (no memory), -18 (bad line, 4218
// step 3; the table is emptied).
int LeseDefinitionsdatei(const char* file, uint16_t index);
}  // namespace atbalgo
