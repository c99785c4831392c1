// Library version records: the constant "what" string of each library of the
// coding library family ("@(#)", name, " V", version, further texts), with its
// field getters, the joined banner and the version as binary-coded decimal.
#pragma once

#include <cstdint>
#include <string>

// Seven text fields: 0 the what-marker "@(#)", 1 the library name ("...-LIB"),
// 2 the label " V", 3 the version number ("3.2.0"), 4 to 6 further texts. A
// field may be null (read as empty); a field equal to kLibVersEnd counts as
// empty and ends the banner.
struct LibVersRecord {
    const char* field[7];
};

// The end marker of a record's fields.
extern const char kLibVersEnd[];

// Field 3, the version number text ("" when null or the end marker).
const char* GetLibVers(const LibVersRecord& rec);

// Field n (1 to 6; any other n gives ""). *end, when given, is 1 when the field
// is the end marker (the text is then empty), else 0.
const char* GetLibVersField(const LibVersRecord& rec, int n, int* end = nullptr);

// Fields 1, 2 and 3 joined, then 4, 5 and 6 up to the first end marker; at most
// 255 characters.
std::string GetLibVersBanner(const LibVersRecord& rec);

// The version number as binary-coded decimal: each number of one or two digits
// becomes one byte, at most four numbers ("3.11.00" gives 0x31100).
uint32_t GetLibVersNumber(const LibVersRecord& rec);

// The version of the data-set library ("CDHKF-LIB", "3.3.0").
const char* datGetLibVersion();

// The version of the ECU-communication library ("CODBS-LIB").
const char* codbsGetLibVersion();
