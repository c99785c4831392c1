// The installer's log writer: every installer module reports through it.
//
// Each message is written with a time stamp and a level name to two files:
// install.log, which grows over all runs, and print.prn, which holds only the
// current run. Messages that arrive before install.log is opened are kept and
// written, after a two-line session header, at the first message after the
// opening. Messages of the levels PANIC to WARNING are also collected in an
// error buffer that the dialog shows at the end of a run.
//
// A message is written when its level is at or below the threshold. All state
// is process-wide and guarded by one lock: the run thread and the dialog thread
// may log at the same time, and their lines never mix.
#pragma once

#include <string>

enum InstLogLevel {
    kLogVoid = 0,
    kLogSystem = 1,
    kLogPanic = 2,
    kLogAlert = 3,
    kLogCritical = 4,
    kLogWarning = 5,
    kLogNotice = 6,
    kLogInfo = 7,
    kLogDebug = 8,
};

// The build string written in the session header.
extern const char kInstallerBuild[];

// Forgets every file, pending text and the error buffer and sets the threshold
// to WARNING: the state of a freshly started program. Open files are closed.
void VLogResetState();

// The threshold (WARNING after start-up).
void VLogSetThreshold(int level);
int WLogGetThreshold();

// Opens folder "\" name for appending (install.log) or writing (print.prn),
// creating the folder with its parents, unless that log is open already. NULL
// arguments or a file that cannot be opened: nothing (the log stays closed).
void VOpenInstallLog(const char* folder, const char* name);
void VOpenPrintLog(const char* folder, const char* name);

// Close and forget the file; 0 or the close result (0 when it was not open).
int WCloseInstallLog();
int WClosePrintLog();

// True when level <= threshold, and always for PANIC, ALERT, CRITICAL, WARNING.
bool WLogIsLevelOn(int level);

// Logs the text at the level (see the file comment). NULL text: nothing.
// Returns 0.
int WLogMessage(const char* text, int level);

// The level's name as written ("WARNING ", "SYSTEM", ...); "" out of range.
const char* PchGetLevelName(int level);

// The error buffer's text: one "(level name) message\n" per collected message.
std::string LogErrorBufferText();
// Frees the error buffer (the run's shut-down).
void VLogFreeErrorBuffer();

// Formatting forms: nothing when the format is NULL or WLogIsLevelOn(level) is
// false; else the message is formatted (of any length) and logged. The W forms
// return 0 when they log nothing, else the result of WLogMessage. The format
// comes from the program, never from outside input.
int WLogFmtS(const char* fmt, const char* s, int level);
void VLogFmtSS(const char* fmt, const char* s1, const char* s2, int level);
int WLogFmtSD(const char* fmt, const char* s, int d, int level);
void VLogFmtSSD(const char* fmt, const char* s1, const char* s2, int d, int level);
void VLogFmtDS(const char* fmt, int d, const char* s, int level);
int WLogFmtDDS(const char* fmt, int d1, int d2, const char* s, int level);
void VLogFmtSSSSS(const char* fmt, const char* s1, const char* s2, const char* s3, const char* s4,
                  const char* s5, int level);
void VLogFmtSF(const char* fmt, const char* s, float f, int level);
void VLogFmtD(const char* fmt, int d, int level);
void VLogFmtDD(const char* fmt, int d1, int d2, int level);
void VLogFmtDDD(const char* fmt, int d1, int d2, int d3, int level);
void VLogFmtDDDWide(const char* fmt, int d1, int d2, int d3, int level);

// Copies a script's output file folder "\" name into the open log files as
// "script ==> " lines behind a "[ - script logout - ]" line, then deletes the
// file. NULL arguments, or a level above the threshold: nothing (the file
// stays). A file that cannot be opened still gives the header line.
void VLogScriptOutput(const char* folder, const char* name, int level);
