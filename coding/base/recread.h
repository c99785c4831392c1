// Self-describing record files: a header of checksummed records declares the
// file's record types (name, field format, field names); the data records that
// follow are read by record name and then field by field by name.
//
// Header (records of dloread.h, types 16-bit):
//   0x0100 version word 0x0100
//   0x0200 format kind: 1 FIXED (then the u16 length of every data record) or 2 SHORT
//   FIXED: 0x0400 format text, 0x0500 field-name list, 0xFF00 end
//   SHORT: per record type 0x0300 (u16 id 0..127, name), 0x0400 format, 0x0500
//          names; then 0xFF00 end
// SHORT data records are headered records whose type is the declared id; FIXED
// data records are headerless records of the declared length (id 0, no name).
//
// Format letters: A counted bytes (u8 count, bytes), B byte, W word, L long, S text
// with its zero byte; "(...)" a repeat group preceded by a u16 count, "{...}" an
// optional group preceded by a u8 presence byte (0: the fields are not stored).
// Field names are separated by commas, one per letter, at most 20 characters.
// Names of records and fields compare exactly.
//
// Failures are reported to the error manager (module "RECREAD") and entered in
// dlError with module 12. One header, one walker, one current record exist per
// process; one file is read at a time by one thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "coding/base/dloread.h"
#include "coding/base/strpool.h"

// Returned for a field of an absent optional group or of a repeat group whose
// count has run out: 0xFF81, that is -127 as a signed 16-bit value.
constexpr int REC_ABSENT_FIELD = -127;

constexpr int REC_MAX_TYPES = 128;
constexpr int REC_POOL_SIZE = 2000;
constexpr int REC_MAX_FIELD_NAME = 20;

enum { REC_KIND_NONE = 0, REC_KIND_FIXED = 1, REC_KIND_SHORT = 2 };

// Flag of recOpen: open without reading a header; the types already in the table
// are used.
constexpr uint16_t REC_OPEN_NO_HEADER = 1;

// One entry of the record-type table. The texts live in the header's string pool,
// or in the entry itself for types declared by recDefineRecordType.
struct recRecordType {
    int defined = 0;
    const char* name = "";
    const char* format = "";
    const char* names = "";
    std::string own_name, own_format, own_names;
};

// Opens a record file ("rb") and, unless flags has REC_OPEN_NO_HEADER, reads its
// header. A bad header closes the file; null on any failure.
FILE* recOpen(const char* name, uint16_t flags);
// The same for a member of a container file, found through its index file.
FILE* recOpenMember(const char* indexName, const char* memberName, uint16_t flags);
// Closes the file; the header stays in force until the next header is read.
void recClose(FILE* stream);

// Reads the next data record and selects its record type. With a non-empty name,
// records of other names are passed over until one of that name comes. 0, or -1
// (end of file: silently, rc -1 in dlError).
int recReadRecord(FILE* stream, const char* name);
// After a failed recReadRecord: true when it met the end of the file, false for
// a record that could not be read (which must not pass for the end of the data).
bool recAtEnd();

// Field readers: find the named field (an empty name takes the next one) and read
// it. The field's letter must be B, W, L, S or A respectively. 0, -1, or
// REC_ABSENT_FIELD (the output untouched).
int recReadByte(const char* fieldName, uint8_t* value);
int recReadWord(const char* fieldName, uint16_t* value);
int recReadLong(const char* fieldName, uint32_t* value);
int recReadStr(const char* fieldName, char* buffer, uint16_t size);
// Reads the count byte into *count, then that many bytes; a count above maximum
// gives -1 and copies nothing.
int recReadBuf(const char* fieldName, uint8_t* buffer, uint8_t* count, uint8_t maximum);

// True when the current record's type declares a field of that name (nothing
// is read and nothing reported), so that a reader can tell a record of another
// layout from a broken one.
bool recHasField(const char* fieldName);

// Name of the current record type ("" in a FIXED file) and its id (0 in a FIXED file).
const char* recGetRecordName();
uint16_t recGetRecordId();

// Selects the defined record type id and restarts its field walk at the start of
// the current record. 0, or -1 for an id that is not defined.
int recResetRecord(uint16_t id);

// The type of the next record, without consuming it. In a FIXED file 0 with *id
// unchanged. -1 at end of file (silently).
int recNextRecId(FILE* stream, uint16_t* id);

// Reads the count of the repeat group that comes next, ahead of its first field.
uint16_t recReadRepeatCount();
// The remaining count of the current repeat group (-1 once it has run out).
int recGetRepeatCount();

// Reads the presence byte of the optional group that comes next; when the group is
// absent, walks past its fields (nothing is consumed) and returns 0; else 1.
int recReadOptionalFlag();
int recGetOptionalFlag();
void recResetOptionalFlag();

// Declares record type id (below 128; others are ignored) in memory. The texts
// are copied. With no header in force, files opened with REC_OPEN_NO_HEADER are
// then read as SHORT files of the declared types.
void recDefineRecordType(uint16_t id, int defined, const char* name, const char* format, const char* names);

// The first id, scanning from 0 while types are defined, whose name equals name;
// 0xFFFF when there is none.
uint16_t recGetRecIdByName(const char* name);
