// The installer's log writer: install.log, print.prn, pending text before the
// files are open, and the error buffer the dialog shows.
#include "installer/app/instlog.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/path.h"

// Keeps one process-wide LogState behind a mutex and carries messages from the callers to the
// files. The formatting forms check the level, build the text and hand it to WLogMessage, which
// collects the grave levels in the error buffer and then drops, writes or holds back the line,
// depending on the threshold and on whether install.log is open. VLogScriptOutput goes round this
// path and copies a file's lines straight to the open logs. The helpers that touch the files take
// no lock, so their callers must hold it.
const char kInstallerBuild[] = "<3.2.0.0><07-05-25><14:13:55><Zan-Installer (Release)>";

namespace {

// The level is the index, so the order must follow InstLogLevel, and a new last level also needs
// the bound in PchGetLevelName moved. The padding is part of the written line.
const char* const kLevelNames[] = {"VOID    ", "SYSTEM",   "PANIC   ", "ALERT   ", "CRITICAL",
                                   "WARNING ", "NOTICE  ", "INFO    ", "DEBUG   "};

struct LogState {
    std::mutex lock;
    int threshold = kLogWarning;
    FILE* install_log = nullptr;
    FILE* print_log = nullptr;
    std::string pending;       // lines kept until install.log is open
    std::string error_buffer;  // PANIC to WARNING messages of the run
};

LogState& State() {
    static LogState* state = new LogState;  // never destroyed: threads may log at exit
    return *state;
}

// Lower numbers are graver, but VOID (0) and SYSTEM (1) stay outside: only 2 to 5 are collected.
bool IsCollected(int level) {
    return level >= kLogPanic && level <= kLogWarning;
}

// The local time as ctime writes it, without the line end, in English
// whatever the process locale: "Www Mmm dd hh:mm:ss yyyy".
std::string CtimeText() {
    static const char kDays[] = "SunMonTueWedThuFriSat";
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    std::time_t now = platform::WallTime();
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[64];
    // %.3s takes three letters from the offset: tm_wday 5 starts at 15 and gives "Fri", tm_mon 2
    // starts at 6 and gives "Mar". %3d brings its own blank before the day, so day 1 follows two
    // blanks.
    std::snprintf(buf, sizeof buf, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays + 3 * tm.tm_wday,
                  kMonths + 3 * tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
    return buf;
}

std::string Line(const std::string& time, int level, const char* text) {
    return time + " " + PchGetLevelName(level) + " " + text + "\n";
}

// A closed log is a null file and is skipped, so callers write to both logs without asking which
// is open. The flush after each text hands it to the system at once, so a later crash of the
// process does not lose it.
void WriteFlushed(FILE* f, const std::string& text) {
    if (!f) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fflush(f);
}

FILE* OpenInFolder(const char* folder, const char* name, const char* mode) {
    platform::PathCreateDirs(folder);
    return platform::PathFopen(std::string(folder) + "\\" + name, mode);
}

// Takes the address of the pointer so that the file is forgotten even when fclose fails; the
// stream may not be used again in either case.
int CloseFile(FILE** f) {
    if (!*f) return 0;
    int result = std::fclose(*f);
    *f = nullptr;
    return result;
}

std::string Format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    // The measuring pass uses up its argument list, so it works on a copy and leaves args for the
    // real pass.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        // vsnprintf counts without the terminator but writes it: 5 characters need 6 bytes, and
        // the text is then cut back to 5. An empty result or a format error (n of 0 or less) gives
        // an empty text.
        text.resize(size_t(n) + 1);
        std::vsnprintf(text.data(), text.size(), fmt, args);
        text.resize(size_t(n));
    }
    va_end(args);
    return text;
}

}  // namespace

void VLogResetState() {
    LogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    CloseFile(&s.install_log);
    CloseFile(&s.print_log);
    s.pending.clear();
    s.pending.shrink_to_fit();
    s.error_buffer.clear();
    s.error_buffer.shrink_to_fit();
    s.threshold = kLogWarning;
}

void VLogSetThreshold(int level) {
    LogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.threshold = level;
}

int WLogGetThreshold() {
    LogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.threshold;
}

void VOpenInstallLog(const char* folder, const char* name) {
    if (!folder || !name) return;
    LogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    // Held-back lines are not written here; they wait for the next message that passes the
    // threshold in WLogMessage.
    if (!s.install_log) s.install_log = OpenInFolder(folder, name, "a");
}

void VOpenPrintLog(const char* folder, const char* name) {
    if (!folder || !name) return;
    LogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.print_log) s.print_log = OpenInFolder(folder, name, "w");
}

int WCloseInstallLog() {
    LogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return CloseFile(&s.install_log);
}

int WClosePrintLog() {
    LogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return CloseFile(&s.print_log);
}

bool WLogIsLevelOn(int level) {
    // Collected levels count as on even above the threshold, since the formatting forms would
    // otherwise never build their text for the error buffer.
    if (IsCollected(level)) return true;
    return level <= WLogGetThreshold();
}

int WLogMessage(const char* text, int level) {
    if (!text) return 0;
    LogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    // Comes before the threshold test: with the threshold at CRITICAL (4), a WARNING (5) still
    // reaches the buffer but no file.
    if (IsCollected(level)) s.error_buffer += Format("(%s) %s\n", PchGetLevelName(level), text);
    // Reads the field directly, because WLogGetThreshold would lock the same non-recursive mutex
    // again.
    if (level > s.threshold) return 0;
    // Taken under the lock, so the lines stand in the file in the order in which they were
    // stamped.
    const std::string time = CtimeText();
    const std::string line = Line(time, level, text);
    if (s.install_log) {
        // Older lines go out first to keep the order, and are cleared so that they are written
        // once. print.prn gets them only if it is open by now.
        if (!s.pending.empty()) {
            WriteFlushed(s.install_log, s.pending);
            WriteFlushed(s.print_log, s.pending);
            s.pending.clear();
            s.pending.shrink_to_fit();
        }
        WriteFlushed(s.install_log, line);
        WriteFlushed(s.print_log, line);
        return 0;
    }
    // Empty pending text means that this is the first line held back, so the header goes in front.
    // The same happens again for a message that comes after install.log was closed.
    if (s.pending.empty()) {
        s.pending = Line(time, kLogVoid, " ---=== start of session ===---") +
                    Line(time, kLogVoid, (std::string("[program version: ") + kInstallerBuild).c_str());
    }
    s.pending += line;
    return 0;
}

const char* PchGetLevelName(int level) {
    if (level < 0 || level > kLogDebug) return "";
    return kLevelNames[level];
}

std::string LogErrorBufferText() {
    LogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    // Returns a copy made under the lock, so the caller can read it while other threads add
    // messages.
    return s.error_buffer;
}

void VLogFreeErrorBuffer() {
    LogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.error_buffer.clear();
    s.error_buffer.shrink_to_fit();
}

// The formatting forms differ only in their arguments; each formats the whole
// message (no buffer limit) when the level is on.
#define TREL_LOG_FORM(call)                                \
    if (!fmt || !WLogIsLevelOn(level)) return;             \
    const std::string text = call;                         \
    WLogMessage(text.c_str(), level);
// Expands to several statements with returns, so it must be the whole body of a function whose
// parameters are named fmt and level. The call argument is evaluated only after the check, so a
// level that is off costs no formatting.
#define TREL_LOG_FORM_W(call)                              \
    if (!fmt || !WLogIsLevelOn(level)) return 0;           \
    const std::string text = call;                         \
    return WLogMessage(text.c_str(), level);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
// The format arrives as a parameter, so the compiler cannot check it here: in each form its
// conversions must match the arguments in type and order.
int WLogFmtS(const char* fmt, const char* s, int level) {
    TREL_LOG_FORM_W(Format(fmt, s))
}
void VLogFmtSS(const char* fmt, const char* s1, const char* s2, int level) {
    TREL_LOG_FORM(Format(fmt, s1, s2))
}
int WLogFmtSD(const char* fmt, const char* s, int d, int level) {
    TREL_LOG_FORM_W(Format(fmt, s, d))
}
void VLogFmtSSD(const char* fmt, const char* s1, const char* s2, int d, int level) {
    TREL_LOG_FORM(Format(fmt, s1, s2, d))
}
void VLogFmtDS(const char* fmt, int d, const char* s, int level) {
    TREL_LOG_FORM(Format(fmt, d, s))
}
int WLogFmtDDS(const char* fmt, int d1, int d2, const char* s, int level) {
    TREL_LOG_FORM_W(Format(fmt, d1, d2, s))
}
void VLogFmtSSSSS(const char* fmt, const char* s1, const char* s2, const char* s3, const char* s4,
                  const char* s5, int level) {
    TREL_LOG_FORM(Format(fmt, s1, s2, s3, s4, s5))
}
void VLogFmtSF(const char* fmt, const char* s, float f, int level) {
    TREL_LOG_FORM(Format(fmt, s, double(f)))
}
void VLogFmtD(const char* fmt, int d, int level) {
    TREL_LOG_FORM(Format(fmt, d))
}
void VLogFmtDD(const char* fmt, int d1, int d2, int level) {
    TREL_LOG_FORM(Format(fmt, d1, d2))
}
void VLogFmtDDD(const char* fmt, int d1, int d2, int d3, int level) {
    TREL_LOG_FORM(Format(fmt, d1, d2, d3))
}
void VLogFmtDDDWide(const char* fmt, int d1, int d2, int d3, int level) {
    TREL_LOG_FORM(Format(fmt, d1, d2, d3))
}
#pragma GCC diagnostic pop

namespace {

// The script output's lines as the log takes them: pieces of at most 1023
// characters, each ending in a line end.
std::vector<std::string> ScriptOutputPieces(std::string_view text) {
    constexpr size_t kPiece = 1023;
    std::vector<std::string> pieces;
    size_t pos = 0;
    while (pos < text.size()) {
        // Points one past the line end, so the piece keeps it. For "ab\ncd" the first end is 3;
        // the second search finds nothing and gives 0, which the next line reads as "take the
        // rest".
        const size_t end = std::min(text.find('\n', pos) + 1, text.size());  // npos + 1 is 0
        const size_t len = std::min(end == 0 ? text.size() - pos : end - pos, kPiece);
        std::string piece(text.substr(pos, len));
        // A piece holds at least one character, so back() is valid. A line of 1500 characters
        // becomes pieces of 1023 and 477, and the first gets a line end added here.
        if (piece.back() != '\n') piece += '\n';
        pieces.push_back(std::move(piece));
        pos += len;
    }
    return pieces;
}

}  // namespace

void VLogScriptOutput(const char* folder, const char* name, int level) {
    if (!folder || !name) return;
    // Takes and releases the lock by itself, so it must stay ahead of the guard below. Unlike in
    // WLogIsLevelOn, the collected levels get no exception.
    if (level > WLogGetThreshold()) return;
    const std::string path = std::string(folder) + "\\" + name;
    std::string text;
    const bool read = platform::PathReadFile(path, &text) == 0;
    // Saved at once, because the locking and writing that follow may change errno.
    const int read_errno = errno;
    LogState& s = State();
    {
        // Held over the whole block, so no message of another thread lands between the header and
        // the script's lines.
        std::lock_guard<std::mutex> guard(s.lock);
        WriteFlushed(s.install_log, "[ - script logout - ]\n");
        WriteFlushed(s.print_log, "[ - script logout - ]\n");
        for (const std::string& piece : ScriptOutputPieces(text)) {
            WriteFlushed(s.install_log, "script ==> " + piece);
            WriteFlushed(s.print_log, "script ==> " + piece);
        }
        // An output that could not be read stays for a look of its own: the
        // log names it rather than deleting what it never copied.
        if (!read && read_errno != ENOENT) {
            const std::string line = "script ==> (" + std::string(folder) + "/" + name +
                                     " could not be read: " + std::strerror(read_errno) + ")\n";
            WriteFlushed(s.install_log, line);
            WriteFlushed(s.print_log, line);
            return;
        }
    }
    platform::PathRemove(path);
}
