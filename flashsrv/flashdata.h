// The update engine's data: the two decision matrices of the working directory
// and the flash database that holds the images.
//
// TCU decision matrix ("TCU_SW_Packages.txt"), one row per line:
//     <part number 7 digits>,<index 2 digits or empty>,<new part number>,<new index>,<YES|NO>,Pckg_<2>
// NAD decision matrix ("TCU_NAD_SE_Code.txt"), one row per line:
//     <serial-number code: 3 letters>,<phone-module version R3E, R3H or R3F; other versions stay empty>
// Lines beginning with ';' are comments. The files come from Windows: they are
// read as bytes, and a CR before the line feed belongs to the line break. A line
// is at most 255 characters. A TCU row's package field ends with the line break,
// so a last line without one is refused.
//
// Flash database (numbers 32-bit little-endian): the entry count, then per
// entry a 16-byte NUL-terminated name, address, length, record bytes and the
// file offset of the image's records. Unit images are binary S-records (type
// byte 1..3, count byte n, n bytes) ended by any other type byte; phone-module
// images are 257-byte blocks. tools/flashdb/flashdb.py builds such files.
//
// Results are the device API's codes (daskstate.h). Not thread-safe: one command
// at a time works on the device state.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline constexpr char kTcuMatrixFile[] = "TCU_SW_Packages.txt";
inline constexpr char kNadMatrixFile[] = "TCU_NAD_SE_Code.txt";
inline constexpr int kTcuMatrixMaxRows = 40;
inline constexpr int kNadMatrixMaxRows = 52;
// The longest record ReadDbRecord returns: type, count and 255 bytes.
inline constexpr size_t kDbRecordMax = 257;

struct TcuMatrixRow {
    std::string part_number;      // 7 digits
    std::string sw_index;         // 2 digits, or empty: any index
    std::string new_part_number;  // 7 digits
    std::string new_sw_index;     // 2 digits
    int flash = 0;                // 1 YES, 0 NO
    std::string package;          // "Pckg_" and two characters: the application image's name
};

struct NadMatrixRow {
    std::string code;     // 3 letters of the serial number
    std::string version;  // "R3E", "R3H", "R3F" or empty
};

struct FlashDbEntry {
    char name[16] = {};  // as stored
    uint32_t address = 0;
    uint32_t length = 0;
    uint32_t record_bytes = 0;
    uint32_t offset = 0;
};

// Loads the TCU matrix of the device state from the file. The matrix is left
// empty unless the whole file loads. 0; -23 no name, an invalid line, a line
// over 255 characters or more than 40 rows; -14 not opened; -15 not read;
// -30 not closed.
int MatrixLoad(const char* file_name);

// Loads the NAD matrix of the device state likewise (at most 52 rows).
int NADMatrixLoad(const char* file_name);

// Opens the flash database for reading and makes it the one ReadDbRecord reads.
// The path comes from the client: it must stay inside the working directory and
// be at most 255 characters. 0; -23 no path or no output; -14 refused or not
// opened (logged).
int OpenDB(const char* path, FILE** db);

// Closes the database. 0; -23 no file; -30 close failed (logged).
int CloseDB(FILE* db);

// Finds the image's entry. 0; -1 no entry of that name (an empty name matches
// none); -23 no file, name or output; -15 a short read, or a count, offset or
// record size that reaches past the end of the file.
int GetDBParameters(FILE* db, const char* name, FlashDbEntry* entry);

// Positions the database at the entry's first record. 0 or -15.
int SeekDbImage(FILE* db, const FlashDbEntry& entry);

// Reads the next S-record of the open database into *record (type byte, count
// byte n and n bytes). n + 2; -1 at the end of the image (a type byte other
// than 1..3), on a short read, or when no database is open.
int ReadDbRecord(std::vector<uint8_t>* record);
