// Data-file access for the coding data readers: a thin layer over the standard
// streams with a process-wide open mode (plain fopen, or das_fopen along
// COD_READ_PATH), and member files stored inside a container file and located
// through an index file (".dir" with 16-bit, ".di2" with 32-bit offsets).
//
// An opened member is read through a window: the read functions (recFread,
// recFgetc, recFeof, recFileLength) treat the member's last byte as the end of
// the file, so the member looks like a file of its own. recFseek, recFtell,
// recFgets, recFwrite and recFputc work in container positions. At most one
// member is windowed at a time; the layer reports nothing to the error manager.
//
// Process-wide state without a lock; one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// An entry of a container index file.
struct recIndexEntry {
    std::string member;     // upper-case member file name without directory
    std::string container;  // container file name
    uint32_t offset = 0;    // container position of the member's marker byte (2)
    uint32_t length = 0;    // member length in bytes
};

// The open mode: 1 opens through das_fopen, any other value through fopen.
int recGetCodPathMode();
void recSetCodPathMode(int mode);

// Opens a file by the open mode. Null when it does not open.
FILE* recFopen(const char* name, const char* mode);

// Opens the member memberName (its part after the last backslash, upper-cased)
// of the container listed in indexName's ".dir" or ".di2" file (indexName is
// lower-cased and loses its extension). The container is opened by its own name
// from the index, which must be a plain file name; its byte at the offset must be 2. Returns the container
// stream positioned at the member's first byte and makes it the windowed
// member; null (and no window) on any failure.
FILE* recFopenMember(const char* indexName, const char* memberName);

// Looks memberName up (exactly) in indexBase + ".dir", and only when not found
// there in indexBase + ".di2". 0 and the outputs (each may be null), -1 when
// neither index lists it, or -2 (errno set) when an index could not be opened
// or read: a member after the failing entry may be the one.
int recFindMember(const char* indexBase, const char* memberName, uint32_t* offset, uint32_t* length,
                  std::string* container);

// Read one index entry of the respective form. 0, or -1 at the end or for a bad entry.
int recReadDirEntry(FILE* f, recIndexEntry* entry);
int recReadDi2Entry(FILE* f, recIndexEntry* entry);
// Reads one name field: 13 bytes, or more up to a zero byte, at most 33.
// 1 and the name, or 0 for a short read or a field without zero within 33 bytes.
int recReadEntryName(std::string* name, FILE* f);

// Closes a stream; closing the windowed member's stream clears the window.
int recFclose(FILE* f);
size_t recFread(void* buffer, uint16_t item_size, uint16_t count, FILE* f);
size_t recFwrite(const void* buffer, uint16_t item_size, uint16_t count, FILE* f);
int recFgetc(FILE* f);
int recFputc(int c, FILE* f);
// Reads a line of at most size - 1 bytes and cuts it at the first CR or LF.
char* recFgets(char* buffer, int size, FILE* f);
int recFseek(FILE* f, long offset, int origin);
long recFtell(FILE* f);
// The member length for the windowed member, else the length of the file.
long recFileLength(FILE* f);
// Non-zero at the end (for the windowed member: once a read met its end).
int recFeof(FILE* f);
int recFerror(FILE* f);
// Deletes a file. 0 or -1.
int recRemove(const char* name);

// Copy a text converting each letter, into a destination of size bytes (cut to
// size - 1). Return the position of the destination's terminating zero.
char* recStrCpyUpper(char* dest, size_t size, const char* src);
char* recStrCpyLower(char* dest, size_t size, const char* src);

// The record library's version number text ("RECLIB-LIB", "2.1.0").
const char* recGetLibVersion();
