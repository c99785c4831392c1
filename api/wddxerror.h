// WDDX error answers and the WDDX trace.
//
// signalError turns an error of the WDDX layer (15000..15999, wddx/wddxerrtext.h) into the members
// "Return" and "ErrorText" of a result struct, which the call server sends back
// as the answer. The WDDX trace is a plain text file, apart from the API trace,
// into which the command dispatcher, its handlers and the record converters write
// one line per step while a trace file name is set; the dispatcher sets the name
// for the length of one command while the API trace is on.
//
// Thread-safety: the trace name is process-wide and guarded by its own lock, so
// a line is never written under a name that another thread is replacing.
#pragma once

#include <string>

#include "api/zanbtrace.h"
#include "wddx/wddx.h"
#include "wddx/wddxerrtext.h"

// Sets "Return" (a number) to the code and "ErrorText" to its text in the result
// struct, replacing earlier ones. Returns the struct; NULL when it is NULL; a
// value that is no struct is returned unchanged.
WddxValue* signalError(WddxValue* result, int code);

// Sets the process-wide WDDX trace file name (true), or clears it for NULL or an
// empty name (false).
bool setWddxTraceFilename(const char* name);
// The current WDDX trace file name; empty when none is set.
std::string getWddxTraceFilename();
// True while lines would be written (a name is set and the switch is on).
// Neither check takes a lock; a line is checked again when written.
bool wddxTraceActive();
// True while a name is set (getWddxTraceFilename() is not empty).
bool wddxTraceNameSet();

// Appends "\n<time> : <function>, <file>, Line=<line> " and the message to the
// WDDX trace file, opening and closing it for the line. True when written; false
// when the trace is off, no name is set, an argument is NULL or the file cannot
// be opened (the line is then lost; the next line tries again).
bool writeWddxTrace(const char* function, const char* message, const char* source, unsigned long line);

// The trace switch (on at start).
void wddxTraceOn();
void wddxTraceOff();

// Writes a printf-formatted WDDX trace line from the caller's position; formats
// nothing while the trace is inactive.
#define WDDX_TRACE(function, ...)                                                            \
    do {                                                                                     \
        if (wddxTraceActive())                                                               \
            writeWddxTrace((function), zanbFormat(__VA_ARGS__).c_str(), __FILE__, __LINE__); \
    } while (0)
