// The coding library's error manager: the one place where every coding module
// reports a failure, a warning or a trace step.
//
// A report carries a code, a level, the reporting module's source name (such as
// "CDHBUF.CPP"), the function's name, a step number and up to three argument
// texts. Reports of the levels 1 to 3 (and of unknown levels) are kept in the
// process-wide error list of at most 300 entries; every report except level 100
// is written to the error log ("error.log" by default) as a two-line record
// with a time prefix. Error codes become message texts through the error-text
// file "coapierr." + language (sections COAPIFEHLER, DEBUG, SYMBOLE, VERSION).
//
// A module reports and returns a code in one step:
//     return CEMSetError1(1000, CEM_ERROR, "SYS_CONF", "sysConfInit", 2, name);
//
// The module keeps process-wide state without a lock: the coding library is
// entered by one thread at a time. No function throws.
#pragma once

#include <optional>
#include <string>

// Report levels.
enum CEMLevel {
    CEM_TRACE = 0,     // logged, not kept
    CEM_WARNING = 1,   // logged and kept
    CEM_ERROR = 2,     // logged and kept
    CEM_SCRIPT = 3,    // an error raised by a coding script ("PABD/CABD")
    CEM_SILENT = 100,  // neither logged nor kept: the report only returns its code
};

// The most entries the error list keeps; when full, the entry at kCEMKeepOldest
// is dropped so the oldest entries and a window of the newest ones survive.
constexpr int kCEMMaxErrors = 300;
constexpr int kCEMKeepOldest = 150;

// One entry of the error list.
struct CEMError {
    int code = 0;
    int level = 0;
    std::string module;    // "Unbekannt" when the reporter gave none
    std::string function;  // "Unbekannt" when the reporter gave none
    int step = 0;
    std::string text[3];                           // the arguments, trailing control characters cut
    bool text_present[3] = {false, false, false};  // an absent and an empty argument differ
};

// Reporting. Each returns code. Texts may be null (absent).
int CEMSetError(int code, int level, const char* module, const char* function, int step);
int CEMSetError1(int code, int level, const char* module, const char* function, int step, const char* text1);
int CEMSetError2(int code, int level, const char* module, const char* function, int step, const char* text1,
                 const char* text2);
int CEMSetError3(int code, int level, const char* module, const char* function, int step, const char* text1,
                 const char* text2, const char* text3);
// As CEMSetError1; a non-zero front puts the entry at index 0 instead of the end.
int CEMInsertError1(int front, int code, int level, const char* module, const char* function, int step,
                    const char* text1);

// Reading the list; index 0 is the oldest entry.
int CEMGetErrorCount();
// The entry's code; -1 when i is out of range.
int CEMGetErrorCode(int i);
// Copies the entry's fields; every out-parameter may be null. Texts are cut to
// 199 characters. Out of range: code, level and step -1, texts empty.
void CEMGetError(int i, int* code, int* level, std::string* module, std::string* function, int* step,
                 std::string* text1, std::string* text2, std::string* text3);
// The entry itself (for the interpretation rules); null when out of range. The
// pointer is valid until the list changes.
const CEMError* CEMGetErrorEntry(int i);
// The entry's message: the code's text filled with its arguments; none when out of range.
std::optional<std::string> CEMGetErrorText(int i);

// Empties the list. When it held entries and logging is on, first appends to
// the log a line of 80 '=' followed, for a non-zero code, by "(code)", then CR LF.
// Always sets the new-history mark.
void CEMResetErrorList(int code);

// The new-history mark: set by every reset, read and cleared by the interpretation.
int CEMGetNewHistory();
void CEMClearNewHistory();

// Log file. Null: name "error.log" and no directory. Empty: keep the name and
// rebuild the full path from the directory set since. Else the name (cut to 254
// characters) and the full path rebuilt.
void CEMSetErrorFileName(const char* name);
// The full path of the log ("error.log" initially).
std::string CEMGetErrorFileName();
// Stores the log directory (given with a trailing backslash; null: empty), used
// from the next CEMSetErrorFileName on. Cut to 255 characters.
void CEMSetErrorFilePath(const char* dir);
// Deletes the file at the full path.
void CEMDeleteErrorFile();
// Switches writing to the log on (non-zero) or off.
void CEMSetLogging(int on);
// Switches the log lines' time prefix on (non-zero, the default) or off. The
// child programs switch it off: their error log lines start with the record.
void CEMSetLogTimePrefix(int on);

// The message template of a code from the error-text file (section COAPIFEHLER,
// then the DEBUG range), or "<Unbekannte Fehlernummer>" / "<Unknown error number>".
std::string CEMGetCodeText(int code);
// Fills each "%s" of the template with a1..a5 in turn ("<missing>" for a null or
// a sixth argument); arguments beyond the slots are appended after two blanks.
std::string CEMFillText(const char* tmpl, const char* a1 = nullptr, const char* a2 = nullptr,
                        const char* a3 = nullptr, const char* a4 = nullptr, const char* a5 = nullptr);
// The value of symbol in section SYMBOLE; when missing, def when not null, else
// "<Unbekanntes Symbol: symbol>" (German) or "<Unknown symbol:symbol>".
std::string CEMGetSymbolText(const char* symbol, const char* def);
// Checks the error-text file against the library's version: 0, or 1005 (missing),
// 1006 (no version entry), 1007 (another version); warns with 1009 about an old
// "txt" file name. Each failure is reported.
int CEMCheck_COAPIERR_TXT_Version();

// Writes one log record "%6li %11s %13s %15s %5i" CR LF "     message" (null texts
// as empty) with the time prefix (when on) on each line. Nothing when logging is off.
void CEMWriteLogRecord(long code, const char* level_text, const char* module, const char* function, int step,
                       const char* message);
// Writes a text to the log, one prefixed line per line of the text, then an
// empty line. Nothing when logging is off or the text is empty.
void CEMWriteLogText(const std::string& text);
