// The server log: one process-wide text stream (standard error, standard output
// or a file) shared by every module of the call server.
//
// Entries below the threshold are dropped; the program level (-1) is always
// written. Each entry names the local time, the source module's path, the level,
// the source line and the function, and is written whole under a re-entrant lock,
// so request threads may log at once. A failure to log never stops the program.
//
// Modules log through the LOG_NUM / LOG_STR macros after defining their own path:
//     static const char kLogModule[] = "common/config";
//     LOG_STR(LOG_ERROR, "failed opening file", name);
#pragma once

#include <atomic>
#include <cstdio>
#include <string>
#include <string_view>

// Log levels (LogThreshold).
enum LogThreshold {
    LOG_PROG = -1,  // the program level, always written
    LOG_ALL = 0,
    LOG_INFO = 1,
    LOG_WARN = 2,
    LOG_ERROR = 3,
    LOG_FATAL = 4,
    LOG_NONE = 5,
};

// Opens the log on "stdout", "stderr" or a file. With numbering and an existing
// file, the first free name "<name>.1", "<name>.2", ... is used instead. Returns 0,
// or -32 after logging the failure through the current stream.
int OpenLogfile(const std::string& name, bool numbering);

// Flushes and closes a log file (writing the entry count) and falls back to
// standard output. Does nothing for the standard streams. 0 or the failure code.
int CloseLogfile();

// Sets the threshold 0..5; otherwise logs "invalid threshold category" and returns -6.
int SetLogThreshold(int level);
int GetLogThreshold();

// The name of the log (the numbered name when one was chosen).
std::string GetLogName();

// Writes one entry: the text (without trailing CR/LF) and " (number)".
// 0 written or filtered, -6 bad level, 1 lock failure.
int DoLogNum(int level, const char* module, unsigned line, const char* function, std::string_view text,
             long number);
// Writes one entry: "text - [second]", or a "message to long" note when too long.
int DoLogStr(int level, const char* module, unsigned line, const char* function, std::string_view text,
             std::string_view second);
// The same, followed by " [tid=<tid>]".
int DoLogNumTid(int level, const char* module, unsigned line, const char* function, std::string_view text,
                long number, unsigned long tid);
int DoLogStrTid(int level, const char* module, unsigned line, const char* function, std::string_view text,
                std::string_view second, unsigned long tid);

// Logs the calling thread's last system error (or the given code) at level 3.
int LogSystemError(const char* module, unsigned line, const char* function);
int LogSystemErrorCode(const char* module, unsigned line, const char* function, int code);

// "LOG_" and the threshold's name.
std::string GetLogThresholdStr();

// Closes the log and opens a new one with numbering. 1 when the lock is not taken.
int SwitchLogfile(const std::string& name);

// Writes text directly to the log stream under the log lock, unfiltered (the
// configuration dump and connection notes use it). The callback gets the stream.
template <typename Fn>
void WithLogStream(Fn&& fn);

// Lock control behind WithLogStream (re-entrant).
void LogLock();
void LogUnlock();
FILE* LogStream();

template <typename Fn>
void WithLogStream(Fn&& fn) {
    LogLock();
    FILE* stream = LogStream();
    fn(stream);
    std::fflush(stream);
    LogUnlock();
}

// The threshold, read without the lock by LogWanted.
namespace prglog_detail {
extern std::atomic<int> threshold;
}

// Whether an entry of this level would be written (or refused as a bad level):
// one comparison, so the macros below neither format nor lock for entries that
// are dropped. Any thread.
inline bool LogWanted(int level) {
    return level < LOG_ALL || level > LOG_NONE || level >= prglog_detail::threshold.load(std::memory_order_relaxed);
}

// Entries below the threshold cost the comparison only: their arguments are not
// evaluated.
#define LOG_NUM(level, text, number) \
    (LogWanted(level) ? DoLogNum((level), kLogModule, __LINE__, __func__, (text), (number)) : 0)
#define LOG_STR(level, text, second) \
    (LogWanted(level) ? DoLogStr((level), kLogModule, __LINE__, __func__, (text), (second)) : 0)
#define LOG_SYSERR() LogSystemError(kLogModule, __LINE__, __func__)
