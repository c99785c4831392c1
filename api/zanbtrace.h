// The API trace: one process-wide text file into which the exported functions and
// the workshop action library write entry, error and leave lines.
//
// A line carries a level from 1 (emergency) to 9 (lowest) and is written only when
// its level is at or below the current trace level; level 0 switches the trace off.
// The file is opened on first use or by zanbInitTrace, named by the given name or
// the setting "TraceFilename", and never overwritten: when the name exists, the
// first free "<name>.1", "<name>.2", ... is used. Every line is flushed at once.
//
// All functions are thread-safe (one internal lock); callers still serialise the
// libraries behind the trace with the process-wide call lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "api/zanb.h"

// Levels of the API trace (ZanbTraceLevel).
enum ZanbTraceLevel {
    ZANB_TRACE_NONE = 0,
    ZANB_TRACE_EMERGENCY = 1,
    ZANB_TRACE_ALERT = 2,
    ZANB_TRACE_CRITICAL = 3,
    ZANB_TRACE_ERROR = 4,
    ZANB_TRACE_WARNING = 5,
    ZANB_TRACE_NOTICE = 6,
    ZANB_TRACE_INFO = 7,
    ZANB_TRACE_DEBUG = 8,
    ZANB_TRACE_LOWEST = 9,
};


// The build stamp written at the head of every trace file.
extern const char kZanbBuildStamp[];

// Most numbered files "<name>.N" probed before a trace file is given up as not
// openable; keeps the probe bounded when a directory fills up with old traces.
constexpr int kZanbMaxTraceFileNumber = 999;

// Sets the level: 0..9 clears the level flag, 256..265 sets the flag 256 and the
// level to the value without the 0x100 bit. 0, or 10002 (nothing changed).
int zanbSetTraceLevel(int level);
// The current level (0..9) and the level flag (256 or 0).
int zanbGetTraceLevel();
int zanbGetTraceLevelFlag();

// Chooses and opens the trace file. Does nothing and returns 0 while the level is
// 0. A NULL or empty name takes the setting "TraceFilename" of the library
// settings (default "zanb.trc"). An existing name is replaced by the first free
// numbered name. A previously open file gets a "Starting new trace" note and is
// closed. 0; 10003 when no file can be opened: lines then go to standard error and
// the level drops to 4.
int zanbSetTraceFilename(const char* name);

// Sets the level, then the file (when the level was accepted); writes the leave
// line. 0 or the first failure's code.
int zanbInitTrace(const char* name, int level);

// Sets the level to 0 and closes the file with a "Trace stopped" note. 0, or the
// result of closing the file.
int zanbEndTrace();

// Writes one line: "\n<tag> <time> <category> : <function>, <file>, Line=<n>" and
// the message. 10002 for a NULL text or a level outside 1..9; the open failure's
// code when the file cannot be opened on first use; otherwise 0 (also when the
// level filters the line out).
int zanbTrace(int level, const char* category, const char* message, const char* source, const char* function,
              unsigned long line);

// The formatted line writers; each returns as zanbTrace. NULL texts where noted
// select the writer's "without" form.
int zanbTraceEnter(const char* category, const char* source, const char* function, unsigned long line,
                   const char* args /* may be NULL */);
void zanbTraceError(const char* category, const char* source, const char* function, unsigned long line,
                    int code, const char* reason /* may be NULL */);
int zanbTraceWarning(const char* category, const char* source, const char* function, unsigned long line,
                     const char* reason /* may be NULL */);
int zanbTraceSystemError(int level, const char* category, const char* source, const char* function,
                         unsigned long line);
int zanbTraceSystemEmergency(const char* category, const char* source, const char* function,
                             unsigned long line);
int zanbTraceCoapiCall(const char* category, const char* source, const char* function, unsigned long line,
                       const char* coapi_function, const char* args /* may be NULL */);
int zanbTraceCoapiResult(const char* category, const char* source, const char* function, unsigned long line,
                         const char* coapi_function, const char* result /* may be NULL */);
int zanbTraceMorvaneCall(const char* category, const char* source, const char* function, unsigned long line,
                         const char* api_function, const char* args /* may be NULL */);
int zanbTraceSummary(const char* source, const char* function, unsigned long line, const char* text);

// The leave line of a traced function: "\n\tLeaving ZAN-B function <function>
// with return code '<code>'" at level 7 in category "ZANB". Returns as zanbTrace.
int zanbTraceLeave(const char* source, const char* function, unsigned long line, int code);

// One named argument of zanbTraceFormatArgs. The signature letter decides how the
// value is shown; integers, doubles and pointers (texts, records) are kept apart.
struct ZanbTraceArg {
    const char* name;
    long long integer = 0;
    double real = 0;
    const void* pointer = nullptr;

    ZanbTraceArg(const char* n, std::nullptr_t) : name(n) {}
    ZanbTraceArg(const char* n, const char* text) : name(n), pointer(text) {}
    ZanbTraceArg(const char* n, const void* p) : name(n), pointer(p) {}
    ZanbTraceArg(const char* n, const ZANBCARDATA* car) : name(n), pointer(car) {}
    ZanbTraceArg(const char* n, double d) : name(n), real(d) {}
    template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
    ZanbTraceArg(const char* n, T v) : name(n), integer(static_cast<long long>(v)) {}
};

// Formats the arguments of an entry line. Each signature letter takes the next
// argument: '@' car data, 'b' flag, 'c' char, 'd' double, 'i' int, 'l' unsigned
// 32-bit, 'p' pointer, 's' text, 'u' unsigned 16-bit; any other letter gives
// "Unknown signature '<c>'" and consumes one argument. A NULL name shows "?????".
std::string zanbTraceFormatArgs(std::string_view signature, std::initializer_list<ZanbTraceArg> args);

// The result sets of the diagnostic runtime's last job as a dump text: per set
// "\n\tSET <n>:" and per result its format, name and value (binary values with a
// hex dump), capped at 2496 characters plus "...". The walk stops at the first
// runtime error; a dump that cannot read the number of sets is "\n\tResult set:".
std::string zanbFormatMorvaneResults();

// Writes the result dump at level 8 in category "MORVANE". Returns as zanbTrace.
int zanbTraceMorvaneResults(const char* function, const char* source, unsigned long line);

// Splits a path into directory (through the last '/' or '\'), base name (up to its
// last '.') and extension (that '.' and the rest). Each output may be NULL.
void splitPath(std::string_view path, std::string* dir, std::string* base, std::string* ext);

// Appends the piece while the text stays within 2496 characters; otherwise what
// fits and the mark "...", after which further pieces are dropped.
void strAppendCapped(std::string* text, std::string_view piece);

// Appends a hex dump of the bytes, 8 to a line ("\n\t\t\t <offset>:" and a
// 40-column field of hex pairs and printable characters). Returns count.
size_t hexDump(std::string* text, const unsigned char* bytes, size_t count);

// printf into a std::string (the trace's message builder).
std::string zanbFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The local time as "%X" and the local date and time as "%c" (empty when they
// cannot be formatted); the clock is the platform clock.
std::string zanbLocalTime(const char* format);
