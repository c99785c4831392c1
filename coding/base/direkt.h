// Finding data files along the directories of the process environment:
// COD_READ_PATH (directories separated by ';', searched when reading) and
// COD_WRITE_PATH (the one directory where files are created).
//
// das_fopen opens a stream by base name along these directories; the rdi_ file
// table keeps up to 25 open files addressed by entry, with 16-bit positions and
// sizes and transfers of at most 1024 bytes, for the conversion library's
// result and working files. File names are reduced to their base name in lower
// case (found without regard to case on disk). Without a directory, files lie
// in the current directory.
//
// Process-wide state without a lock; one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/filelock.h"

// Opens the base name of name (after its last backslash or slash, lower-cased)
// with mode: a mode with 'r' opens "rb" in the first COD_READ_PATH directory
// that holds it (an empty entry stands for the current directory; without the
// variable the current directory is used); 'w' ("wb") or 'a' ("ab") opens in
// COD_WRITE_PATH taken whole, or the current directory. Any other mode prints
// "undefined File-Attribut in das_fopen: <mode>" on standard output. Null when
// nothing opens (errno ENOENT when no directory holds the name; an open that
// fails otherwise ends the search with its errno). With the own-directory switch on, the name is opened in its
// own directory (its part after the last '/' lower-cased) without searching.
FILE* das_fopen(const char* name, const char* mode);

// The path at which das_fopen creates name ('w' or 'a'): its lower-case base
// name in COD_WRITE_PATH taken whole, or in the current directory. Readers of a
// child program's result file open it here, never along COD_READ_PATH.
std::string dasWritePath(const char* name);

// Holds the lock of the write directory (where dasWritePath and rdi_crea put a
// plain name) while it lives, waiting while another run holds it. A run that
// writes a file whole under a fixed partial name and renames it over its
// result does both inside one: a second run at once waits until the first has
// put its file in place, and never removes the first one's partial file as
// one left by a run cut off. held() is false when the directory cannot be
// locked; the caller fails as when the partial file cannot be created.
class DasWriteLock {
  public:
    DasWriteLock();
    ~DasWriteLock();
    DasWriteLock(const DasWriteLock&) = delete;
    DasWriteLock& operator=(const DasWriteLock&) = delete;
    bool held() const { return lock_.fd >= 0; }

  private:
    platform::FileLock lock_;
};

// Sets the switch that makes das_fopen open names in their own directory
// (non-zero: on). Off at start.
void dasSetFopenSwitch(long value);

// One entry of the file table.
struct CodDateiFcb {
    char name[14];       // lower-case base name (at most 12 characters); empty: free
    uint16_t size;       // file size, 0xFFFF above 65535 bytes
    uint16_t position;   // current position
    uint16_t block_len;  // block length, at most 1024
    uint8_t* data;       // the entry's buffer, the table's shared one by default
    FILE* stream;
};

// Error codes of the last table operation (rdi_error).
enum RdiError : uint16_t {
    RDI_OK = 0,
    RDI_NOT_FOUND = 1,
    RDI_ALREADY_OPEN = 2,
    RDI_TOO_MANY_FILES = 3,
    RDI_NO_SPACE = 6,  // larger than 65535 bytes (the entry is still returned)
    RDI_EXISTS = 7,
    RDI_FATAL = 10,  // also an invalid entry or a name of 13 characters or more
};

// The error code of the last table operation.
uint16_t rdi_error();

// Reads both variables and empties the table. At most 8 read directories are
// kept; one longer than 247 characters is kept as "DummyDummy".
void rdi_dateien_init();

// Creates a new file ("w+b") in the directory of name, else in the write
// directory, else the current directory. Null with RDI_EXISTS when it exists,
// with RDI_FATAL when the lookup failed (an existing file is never replaced).
CodDateiFcb* rdi_crea(const char* name, uint16_t size);
// As rdi_crea, the new file readable and writable by its owner only (for files
// that hold a customer's data).
CodDateiFcb* rdi_crea_owner(const char* name);
// Opens an existing file: "r+b" where rdi_crea would create it, then "rb" in
// the read directories. Null with RDI_NOT_FOUND when none holds it, with
// RDI_FATAL when an open or the size's lookup failed otherwise (a directory
// that could not be read ends the search: it may hold the file).
CodDateiFcb* rdi_open(const char* name);
// Closes and frees the entry. 0, or non-zero with RDI_FATAL.
int rdi_clos(CodDateiFcb* entry);
// Deletes the file where rdi_crea would create it, and every other file there
// whose name differs only in case (all of them are the name's file, and
// rdi_crea refuses the name while one is left), unless it is open here
// (RDI_ALREADY_OPEN). The outcome is in rdi_error: RDI_NOT_FOUND when there was
// none, RDI_FATAL when one cannot be removed (a directory of that name) or
// the lookup for the next one failed.
void rdi_dele(const char* name);
// Renames the file `from` over the file `to`, both where rdi_crea would create
// them, replacing `to` in one step. Neither may be open here (RDI_ALREADY_OPEN).
// 0, or -1 with the outcome in rdi_error (RDI_NOT_FOUND when `from` is missing).
int rdi_rena(const char* from, const char* to);
// Moves at most 1024 bytes at the entry's position (through the entry's data
// buffer); returns the bytes moved and advances the position. A write past the
// size raises the size.
uint16_t rdi_read(CodDateiFcb* entry, uint16_t count, uint8_t* buffer);
uint16_t rdi_writ(CodDateiFcb* entry, uint16_t count, const uint8_t* data);
// Sets the position (raising the size when beyond it) and returns it.
uint16_t rdi_seek(CodDateiFcb* entry, uint16_t position);
// Sets the block length (at most 1024) and the data buffer (null: the shared
// one, which holds 1024 bytes; a buffer given must hold the block length).
void rdi_sbll(CodDateiFcb* entry, uint16_t length);
void rdi_sdta(CodDateiFcb* entry, uint8_t* buffer);
// Read or write one block of the block length through the entry's buffer, at
// the position or at block n. A block position beyond 65535 is RDI_FATAL.
uint16_t rdi_rpos(CodDateiFcb* entry, uint16_t position);
uint16_t rdi_wpos(CodDateiFcb* entry, uint16_t position);
uint16_t rdi_rblk(CodDateiFcb* entry, uint16_t n);
uint16_t rdi_wblk(CodDateiFcb* entry, uint16_t n);
// Closes and frees every entry still open.
void rdi_end();

// --- Text readers over a table entry --------------------------------------------

// The next byte at the entry's position (rdi_read of one byte), or -1 at the
// end of the file, on a read error, and for the byte 0xFF (the end mark of
// files written on the old workshop PCs).
int readZeichen(CodDateiFcb* entry);

// Reads one line into *line: bytes up to the next line feed (not kept), without
// carriage returns, at most `max` bytes; when `max` bytes are stored the next
// byte is read and dropped, so the rest of a longer line comes as the next line.
// Returns the line's length, and 0 (line emptied) for an empty line and when the
// file ends (or readZeichen gives -1) before a line feed, even after bytes were read.
int readZeile(CodDateiFcb* entry, std::string* line, int max);

// readZeile over bytes already in memory: the next line of `text` from *pos,
// which moves past it, by the same rules (a byte 0xFF ends the text).
int readZeileAusText(const std::string& text, size_t* pos, std::string* line, int max);

// Reads the rest of the file from the entry's position into *text, in blocks
// (for readers that take the whole file, faster than one byte at a time).
// False when a read failed (RDI_FATAL); *text holds what was read before.
bool readDateiText(CodDateiFcb* entry, std::string* text);
