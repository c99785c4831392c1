// The action library's own call trace (treltrc.txt in TracePath), the small
// trace-file record it writes through, and the debug console that echoes every
// trace text and asks before an assertion stops the work.
//
// Switched on by trelReadConfig with a non-zero TraceLevel and off by a
// successful trelEndLib. Each write opens the file for appending and closes it
// again, so a write that cannot open the file is lost and the next one tries
// again. Not guarded: callers hold the process-wide library lock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Trace-file record: the file is opened for each write when closeAfterWrite.
struct TrcFile {
    int active = 1;
    std::string path;
    FILE* stream = nullptr;
    int closeAfterWrite = 1;
    std::string timeText;  // "%02d:%02d:%02d" of the last time written
    std::string dateText;  // "%02d.%02d.%04d" of the last date written
};

// A record for the path (at most 255 characters kept); deleteExisting removes
// an existing file first. Never null.
TrcFile* trcCreate(const char* pszPath, int deleteExisting, int closeAfterWrite);
// Closes the file and frees the record (null is ignored).
void trcDestroy(TrcFile* trc);
// Opens the file for appending unless open. 1 when it is open.
int trcOpen(TrcFile* trc);
// Writes the formatted text (cut at 1023 characters) when the record is
// active, echoes it to the debug console and closes the file when asked.
void trcPrintf(TrcFile* trc, const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
// Writes the local time "hh:mm:ss" / the date "dd.mm.yyyy" (injectable clock).
void trcWriteTime(TrcFile* trc);
void trcWriteDate(TrcFile* trc);
void trcGetTimeDate(std::string* pszTime, std::string* pszDate);
// Closes the file when close-after-write is set / always.
void trcCloseTransient(TrcFile* trc);
void trcClose(TrcFile* trc);

// Switches the trace: a non-zero level becomes 7 and creates treltrc.txt (in
// TracePath; with TraceHistory the next free numbered name) when no trace is
// open; 0 closes it. Returns the previous level.
int trelTraceSetLevel(int level);
int trelTraceGetLevel();
// The record of the open trace file; null while off.
TrcFile* trelTraceRecord();
// Entry block of one call: header with the time and "name():", then one line
// per parameter with "\tIN\t" or "\tOUT\t", then the result line.
void trelTraceEnter(const char* pszFunction);
void trelTraceLong(const char* pszName, bool out, long value);
void trelTraceString(const char* pszName, bool out, const char* pszText);
void trelTraceIdArray(const char* pszName, bool out, const std::vector<uint32_t>& ids);
// Writes "\t= [ERROR ]code" and returns the code.
int trelTraceResult(int code);
// Free text into the trace.
void trelTracePrintf(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
// An information line of a library function: into the API trace at level 7 in
// category "TRELlib" under the function's name, and into this trace.
void trelTraceInfo(const char* pszFunction, const std::string& text);

// Debug console, section "debug" of the INI reader's current file (level,
// input, output; read once; input and output default to the console device
// "/dev/console"). Returns the level.
int dbgConfigure();
// At a level above 0: to "stdout"/"stderr" or appended to the output file or
// device as named (level 0 when it cannot be opened); below level 5 prefixed
// by "\n\nDBG>>>\t".
void dbgPrintf(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
// At level 5 and above the text goes to dbgPrintf.
void dbgEcho(const char* pszText);
// First token of one answer line from "stdin" or a regular file; false when
// nothing could be read or the input is neither.
bool dbgReadLine(std::string* pszAnswer);
// Reports the assertion and asks whether to abort (only at a level above 0).
// The process is never ended: returns 1 when the user confirmed the abort (the
// caller gives up its work), else 0.
int dbgAssert(const char* pszFile, unsigned long line);
// Same for a stop point: 1 when the user confirmed not to continue.
int dbgStop(const char* pszFile, unsigned long line);
int dbgGetLevel();
// Forgets the console settings (read again on next use).
void dbgReset();
// Replaces the console device that input and output default to (null: back to
// "/dev/console"); tests point it elsewhere so that none writes to the real
// console. Kept across dbgReset.
void dbgSetConsoleDevice(const char* pszDevice);
