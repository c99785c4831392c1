// The server log: stream, threshold, entry layout, numbered log files and the lock.
#include "common/prglog.h"

#include <pthread.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "common/datetime.h"
#include "platform/clock.h"
#include "platform/process.h"

// Formats log entries and writes them to one current stream, which can be replaced while threads
// are logging. The DoLog functions drop unwanted levels first, then build the text, and WriteEntry
// prints it under g_lock. Opening and closing a log write their own entries through the same path,
// so the lock has to be recursive. Holding it across several calls keeps other threads' entries
// out of the sequence. The threshold is atomic because it is tested before the lock is taken.
std::atomic<int> prglog_detail::threshold{LOG_ERROR};

namespace {

const char kLogModule[] = "common/prglog";
const char kIndent[] = "          ";  // ten blanks before every entry line

// Process-wide log state. The mutex is statically initialised and never
// destroyed, so threads may log while the process ends.
pthread_mutex_t g_lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
FILE* g_stream = nullptr;  // null until a log is opened: standard output
// True only for a stream that came from fopen; CloseLogfile relies on it to leave stdout and
// stderr open.
bool g_is_file = false;
std::string g_name;
// Entries written since the stream was taken into use. Dropped entries and text written through
// LogStream are not counted.
long g_count = 0;

const char* LevelName(int level) {
    static const char* const names[] = {"PROG", "ALL", "INFO", "WARN", "ERROR", "FATAL", "NONE"};
    // Levels start at -1, so the index is shifted by one: LOG_ERROR (3) reads names[4]. The level
    // must lie in -1..5.
    return names[level + 1];
}

std::string_view StripTrailingNewlines(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Indents each non-empty line and ends the last one with a period but no newline, so a thread id
// can follow on the same line. "first\nsecond (1)" prints "first", then "second (1)."; empty lines
// are skipped. The precision in %.*s is needed because a string_view need not end in a null.
void WriteText(FILE* out, std::string_view text) {
    if (text.find('\n') == std::string_view::npos) {
        std::fprintf(out, "%s %.*s.", kIndent, int(text.size()), text.data());
        return;
    }
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string_view::npos; start = nl + 1) {
        if (nl > start) std::fprintf(out, "%s %.*s\n", kIndent, int(nl - start), text.data() + start);
    }
    if (start < text.size()) {
        std::fprintf(out, "%s %.*s.", kIndent, int(text.size() - start), text.data() + start);
    }
}

int WriteEntry(int level, const char* module, unsigned line, const char* function, std::string_view text,
               const unsigned long* tid) {
    // Checked before the lock and before LevelName, whose table has no slot for other values.
    if (level < -1 || level > 5) return -6;
    if (pthread_mutex_lock(&g_lock) != 0) return 1;
    if (!g_stream) g_stream = stdout;
    int result = 0;
    // Tested again under the lock, since the threshold may have changed after the caller's
    // LogWanted check.
    if (level == LOG_PROG || level >= prglog_detail::threshold.load(std::memory_order_relaxed)) {
        g_count++;
        FILE* out = g_stream;
        std::fprintf(out, "\n\n[%s] %s - <%s>\n", GetTimeStr().c_str(), module, LevelName(level));
        std::fprintf(out, "%s on line %u, %s():\n", kIndent, line, function);
        WriteText(out, text);
        if (tid) std::fprintf(out, " [tid=%lu]", *tid);
        std::fflush(out);
    }
    pthread_mutex_unlock(&g_lock);
    return result;
}

std::string NumText(std::string_view text, long number) {
    std::string s(StripTrailingNewlines(text));
    s += " (" + std::to_string(number) + ")";
    // The cap is applied after the number is appended, so it covers text and number together.
    if (s.size() > 511) s.resize(511);
    return s;
}

std::string StrText(std::string_view text, std::string_view second) {
    // The 5 stands for " - [" and "]". The second text is measured before its trailing newlines
    // are stripped, so a total of 12288 is refused even if stripping would shorten it.
    size_t total = text.size() + second.size() + 5;
    if (total >= 0x3000) return "message to long for logging (" + std::to_string(total) + " bytes)";
    std::string s(text);
    s += " - [";
    s += StripTrailingNewlines(second);
    s += "]";
    return s;
}

// Whether something has the name: 1 yes, 0 no, -1 when the lookup failed (errno
// set), which never counts as no: the name may be an earlier log.
int FileExists(const std::string& name) {
    struct stat st;
    if (stat(name.c_str(), &st) == 0) return 1;
    return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
}

// Makes the stream current and writes the opening entries.
void TakeIntoUse(FILE* stream, bool is_file, const std::string& name) {
    pthread_mutex_lock(&g_lock);
    g_stream = stream;
    g_is_file = is_file;
    g_name = name;
    // Reset before the opening entries below, so they count towards the new log's total.
    g_count = 0;
    pthread_mutex_unlock(&g_lock);
    LOG_STR(LOG_INFO, "logfile opened", name);
    LOG_NUM(LOG_PROG, "This is Orvel program logging facility, build number =", 1);
    std::time_t now = platform::WallTime();
    std::tm tm{};
    localtime_r(&now, &tm);
    char date[32];
    std::snprintf(date, sizeof date, "%04d/%02d/%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    LOG_STR(LOG_PROG, "The current date is:", date);
}

}  // namespace

// Opens the new file before closing the current one, so a failed open leaves the current log in
// use and the error is written there.
int OpenLogfile(const std::string& name, bool numbering) {
    if (name == "stdout" || name == "stderr") {
        TakeIntoUse(name == "stdout" ? stdout : stderr, false, name);
        return 0;
    }
    std::string chosen = name;
    // Without numbering no lookup is made, and "w+" empties a file that already has the name.
    int exists = numbering ? FileExists(name) : 0;
    // Ends at the first free name or at a failed lookup. With "a.log" and "a.log.1" present, n = 2
    // gives "a.log.2". After a failed lookup fopen is skipped and errno still holds the reason.
    for (int n = 1; exists == 1; n++) {
        chosen = name + "." + std::to_string(n);
        exists = FileExists(chosen);
    }
    FILE* f = exists == 0 ? std::fopen(chosen.c_str(), "w+") : nullptr;
    if (!f) {
        // Saved first, because writing the next entry may change errno.
        int err = errno;
        LOG_STR(LOG_ERROR, "failed opening file for logging", chosen);
        LogSystemErrorCode(kLogModule, __LINE__, __func__, err);
        return -32;
    }
    // Held over both calls so that no other thread's entry lands on standard output between the
    // close and the takeover.
    pthread_mutex_lock(&g_lock);
    CloseLogfile();
    TakeIntoUse(f, true, chosen);
    pthread_mutex_unlock(&g_lock);
    return 0;
}

// A second call finds g_is_file false and returns 0. g_name is kept, so GetLogName still gives the
// closed log's name.
int CloseLogfile() {
    pthread_mutex_lock(&g_lock);
    int result = 0;
    if (g_stream && g_is_file) {
        if (std::fflush(g_stream) != 0) {
            int err = errno;
            LOG_STR(LOG_ERROR, "failed flushing logfile", g_name);
            LogSystemErrorCode(kLogModule, __LINE__, __func__, err);
        }
        // The count is read before this entry is added, so the closing entries are not part of the
        // total.
        LOG_NUM(LOG_PROG, "total number of entries logged =", g_count);
        LOG_STR(LOG_PROG, "closing logfile", g_name);
        FILE* f = g_stream;
        // Redirected before fclose, so a failure entry goes to standard output and not to the
        // closed stream.
        g_stream = stdout;
        g_is_file = false;
        if (std::fclose(f) != 0) {
            // Falls back to -1 so that a failed close never returns 0.
            result = errno ? errno : -1;
            LogSystemErrorCode(kLogModule, __LINE__, __func__, result);
        }
    }
    pthread_mutex_unlock(&g_lock);
    return result;
}

int SetLogThreshold(int level) {
    if (level < 0 || level > 5) {
        LOG_NUM(LOG_FATAL, "invalid threshold category", level);
        return -6;
    }
    prglog_detail::threshold.store(level);
    return 0;
}

int GetLogThreshold() {
    return prglog_detail::threshold.load();
}

std::string GetLogName() {
    pthread_mutex_lock(&g_lock);
    std::string name = g_name;
    pthread_mutex_unlock(&g_lock);
    return name;
}

int DoLogNum(int level, const char* module, unsigned line, const char* function, std::string_view text,
             long number) {
    // Tested before NumText so a dropped entry builds no string. Levels outside -1..5 pass this
    // test and get their -6 from WriteEntry.
    if (!LogWanted(level)) return 0;
    return WriteEntry(level, module, line, function, NumText(text, number), nullptr);
}

int DoLogStr(int level, const char* module, unsigned line, const char* function, std::string_view text,
             std::string_view second) {
    if (!LogWanted(level)) return 0;
    return WriteEntry(level, module, line, function, StrText(text, second), nullptr);
}

int DoLogNumTid(int level, const char* module, unsigned line, const char* function, std::string_view text,
                long number, unsigned long tid) {
    if (!LogWanted(level)) return 0;
    return WriteEntry(level, module, line, function, NumText(text, number), &tid);
}

int DoLogStrTid(int level, const char* module, unsigned line, const char* function, std::string_view text,
                std::string_view second, unsigned long tid) {
    if (!LogWanted(level)) return 0;
    return WriteEntry(level, module, line, function, StrText(text, second), &tid);
}

int LogSystemErrorCode(const char* module, unsigned line, const char* function, int code) {
    // Saves looking up the error text when the entry would be dropped.
    if (!LogWanted(LOG_ERROR)) return 0;
    return DoLogNum(LOG_ERROR, module, line, function, platform::SystemErrorText(code), code);
}

int LogSystemError(const char* module, unsigned line, const char* function) {
    return LogSystemErrorCode(module, line, function, platform::LastSystemError());
}

std::string GetLogThresholdStr() {
    return std::string("LOG_") + LevelName(prglog_detail::threshold.load());
}

// Holds the lock throughout, so other threads' entries go to the old log or wait for the outcome.
// The old log is closed first; if the open then fails, logging goes on at standard output.
// Numbering is on, so switching to the name of an existing file creates the next free numbered
// one.
int SwitchLogfile(const std::string& name) {
    if (pthread_mutex_lock(&g_lock) != 0) return 1;
    LOG_STR(LOG_PROG, "Logging will be switched to a new logfile!", name);
    CloseLogfile();
    int rc = OpenLogfile(name, true);
    if (rc != 0)
        LOG_NUM(LOG_ERROR, "Logfile switching failed with!", rc);
    else
        LOG_STR(LOG_PROG, "Logfile switching succeeded!", name);
    pthread_mutex_unlock(&g_lock);
    return rc;
}

void LogLock() {
    pthread_mutex_lock(&g_lock);
}
void LogUnlock() {
    pthread_mutex_unlock(&g_lock);
}
// Call between LogLock and LogUnlock: once the lock is released, another thread may close the
// stream.
FILE* LogStream() {
    return g_stream ? g_stream : stdout;
}
