// progbld's coding-string edits, done without the coding library:
// - CS_AENDERN sets or clears one retrofit option in the ZCS parts GM, SA and VN by
//   the option table "ZTRSCHL.H00" (GM and SA masks and a flag per series) and the
//   series' version table "<series>VERNR.H00" (VN masks);
// - CS_OR ORs a mask into one coding string.
// Both recompute the check characters. The tables are text members of the
// template container (gprgdir.h); the changed strings are written back into the
// edit record CsaData for the result line. Process-wide state, one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Edit kinds of csa_main.
enum CsaKind { CSA_AENDERN = 1, CSA_OR = 2 };

// The edit record, filled by progbld_main. CS_AENDERN: GM, SA, VN, AM and the
// option ("%04d" sets, "X%03d" clears). CS_OR: the coding string, the mask and the
// check-character prefix. An argument that did not fit its field sets TooLong,
// which fails the edit.
struct CsaDataRecord {
    char GM[10];
    char SA[18];
    char VN[12];
    char AM[12];
    char Option[12];
    char CodingString[18];
    char Mask[18];
    char Prefix[3];
    bool TooLong;
};

extern CsaDataRecord CsaData;

// Runs the edit kind for the series number on CsaData: 0 (the strings written
// back), 1 (CS_AENDERN: option not allowed for the series, or not listed), -1 any
// failure (the record then unchanged; also for another kind).
int csa_main(int kind, int series);

// A rule of ZTRSCHL.H00 for the series.
struct CsaOptionRule {
    bool found = false;
    std::string name;
    std::string gm_mask;  // 8 hex digits
    std::string sa_mask;  // 16 hex digits
    char flag = 0;        // 'S' not allowed, '0' allowed without masks, '1' with masks
};

// A rule of <series>VERNR.H00.
struct CsaVersionRule {
    bool found = false;
    std::string name;
    std::string vn_mask;  // 10 characters
};

// Delivers the next line of a table as the container's line reader does (at
// most 199 characters, normally ending in CR LF); false at the end.
using CsaLineSource = std::function<bool(std::string* line)>;

// Scans an option table for the option and the series number: 0 with *rule set
// (found or not), -1 on a format error or a missing or wrong check line. The
// matched line with flag '0' or '1' is appended to the trace without its last
// three characters.
int csaScanOptionTable(const CsaLineSource& next, const char* option, int series, CsaOptionRule* rule);
// Scans a version table; expected is the member's name (its first character is
// compared with the 'V' line's name). 0 with *rule set, or -1.
int csaScanVersionTable(const CsaLineSource& next, const char* option, const char* expected,
                        CsaVersionRule* rule);

// The lookups on the members of GPROG.DIR: 0 or -1 (also for a missing member).
int csaLookupOption(const char* option, int series, CsaOptionRule* rule);
int csaLookupVersion(const char* option, int series, CsaVersionRule* rule);

// ORs (set) or clears (AND NOT) the mask into the coding string, character value by
// character value; the mask must be one character shorter than the string (its
// last character is the check character). 0, or -1 (length, a character without
// value, a result above 35); the string is then unchanged.
int csaApplyMask(std::string* coding, const std::string& mask, bool set);
// Replaces the string's last character by the check character over prefix and
// string. 0, or -1 (the string unchanged).
int csaUpdateCheck(const char* prefix, std::string* coding);
