// Group files: many data sets carry nearly identical data records, so a
// compression run stores each data record of a directory of data sets only once,
// in shared group files, and leaves in each data set an include record that names
// the group file, the record's offset there and up to 19 byte patches.
//
// A group file is a file of short-form records named group base path + its number
// as two uppercase hex digits ("base00", "base01", ...). A run starts with
// kfsplitResetGroups; the current group file is the last one begun. An include
// record (type 0x1FF) holds: file number (byte), offset of the record's first byte
// in that file (32-bit), patch count (byte), then per patch position and value
// (bytes).
//
// So that a record is not compared by reopening and rescanning every group file,
// the module keeps an index of the run's group-file records by record type and
// size; a group file that the run has not written is read into the index once.
//
// Module "KFSPLIT"; include resolution reports as the expansion's module
// "MODDAT2". Process-wide state without a lock: one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Record type of an include record.
constexpr uint16_t kKfIncludeRecord = 0x1FF;
// The fewest differences that no longer make an include (a new group record instead).
constexpr int kKfMaxDifferences = 20;

// Starts a run: group file count 1 (the current group file is number 0), index empty.
void kfsplitResetGroups();
// The name of group file number of the given base path ("%s%02X").
std::string kfsplitGroupName(const std::string& base, int number);
// The name of the current group file of base.
std::string kfsplitCurrentGroupName(const std::string& base);
// The number of group files begun in this run (at least 1).
int kfsplitGroupCount();

// out = path up to and including its last '\' (or '/'), empty when it has none;
// 0, or -1 (out empty) for a path longer than 256 characters.
int kfsplitGetDirectory(const char* path, std::string* out);

// Moves the record under construction of the record writer (dlowrt.h) into the
// group files of base: when a stored record of the same type and size differs in
// fewer than 20 bytes, the one with the fewest differences (the first in file and
// offset order on a tie) is named with patches; otherwise the record is appended
// to the current group file (*groupBytes = that file's new size), and once that
// size + 254 exceeds 65000 the next group file is begun empty. Then the include
// record is written to dataset. 0, or -1 (record layer or new group file), -4
// (group file unreadable, 4204 step 1), -5 (current group file not writable, 4205
// step 2), -7 (write error, 4207 step 3).
int16_t RecordAuslagern(FILE* dataset, const char* base, uint16_t type, long* groupBytes);

// Resolves the include record that is the current read record (dloread.h): reads
// the record it names from group file includeBase + "%02X" into the current record
// and applies the patches; *type becomes that record's type. 0, or -2 (group file
// not found, 4002 step 3) or -4 (content: 4004 step 1 record, 2 more than 20
// patches, 4 seek, 5 the named record, 6 a patch outside the record).
int16_t RecordIncludieren(const char* includeBase, uint16_t* type);
