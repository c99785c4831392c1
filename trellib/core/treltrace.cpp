// The action library's call trace, its trace-file record and the debug console
// (see treltrace.h).
#include "trellib/core/treltrace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <ctime>

#include "api/zanbtrace.h"
#include "platform/clock.h"
#include "platform/path.h"
#include "platform/text.h"
#include "trellib/core/trelconf.h"

namespace {

// Writes calls, parameters and results as text lines to a file and mirrors them to a configurable
// debug output. trelTraceSetLevel creates and destroys the one process-wide record. The trelTrace
// functions format a line and hand it to trcPrintf, which opens the file, writes, passes the text
// on to dbgEcho and closes the file again if the record asks for it. The debug side loads its
// settings on first use and keeps them in g_dbg until dbgReset. dbgAssert and dbgStop print
// through dbgPrintf and read the answers back with dbgReadLine.
constexpr size_t kMaxPath = 255;
constexpr size_t kMaxWrite = 1023;

int g_traceLevel = 0;
// Owned here and null while the trace is off. trcPrintf ignores a null record, so the trace
// functions can pass this on unchecked.
TrcFile* g_trace = nullptr;
std::string g_function;

constexpr char kConsoleDevice[] = "/dev/console";

// The default input and output of the console (tests point it elsewhere).
std::string g_consoleDevice = kConsoleDevice;

struct DbgConfig {
    bool configured = false;
    int level = 0;
    std::string input = kConsoleDevice;
    std::string output = kConsoleDevice;
};
DbgConfig g_dbg;

// vsnprintf ends the text within the buffer, so anything past 1023 characters is lost, a closing
// newline included.
std::string FormatV(const char* format, va_list args) {
    char buffer[kMaxWrite + 1];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    return buffer;
}

const char* Prefix(bool out) {
    return out ? "\tOUT\t" : "\tIN\t";
}

std::tm LocalNow() {
    std::time_t now = platform::CurrentClock()->WallTime();
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm;
}

// The file name of a new trace: TracePath with one '\' and treltrc.txt, as an
// absolute host path, so the trace stays in place whatever directory the coding
// library works in later.
std::string TraceFileName() {
    std::string path = trelGetTracePath();
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    path += "treltrc.txt";
    std::string host;
    if (platform::PathResolve(path, &host) != platform::kPathOk) return path;
    return host[0] == '/' ? host : platform::PathCurrentDir() + "/" + host;
}

void WriteDbg(const std::string& text) {
    if (g_dbg.level == 0) return;
    const char* prefix = g_dbg.level < 5 ? "\n\nDBG>>>\t" : "";
    if (platform::EqualNoCase(g_dbg.output, "stdout") || platform::EqualNoCase(g_dbg.output, "stderr")) {
        FILE* stream = platform::EqualNoCase(g_dbg.output, "stdout") ? stdout : stderr;
        std::fprintf(stream, "%s%s", prefix, text.c_str());
        std::fflush(stream);
        return;
    }
    // Any file or device the settings name, the console "/dev/console" too.
    FILE* file = platform::PathFopen(g_dbg.output, "a");
    if (file == nullptr) {
        // Level 0 stops further attempts to open the output. The configured flag stays set, so the
        // console remains silent until dbgReset.
        g_dbg.level = 0;
        return;
    }
    std::fprintf(file, "%s%s", prefix, text.c_str());
    std::fclose(file);
}

// Asks the question until an answer is read; def when none can be read.
std::string Ask(const char* question, const char* def) {
    dbgPrintf("%s", question);
    std::string answer;
    return dbgReadLine(&answer) ? answer : std::string(def);
}

// The two-step confirmation of dbgAssert and dbgStop. True when the user
// confirmed the first question's "abort" answer.
bool Confirm(const char* question, bool abortOnYes) {
    // The rounds are bounded because the input may repeat itself forever: a regular file is
    // reopened for each question and yields its first line again. With abortOnYes and no readable
    // input, each round gets the defaults Y and then N, so after 100 rounds the result is false.
    for (int round = 0; round < 100; ++round) {
        std::string first = Ask(question, "Y");
        bool yes = first.empty() || first == "Y" || first == "y";
        bool no = first == "n" || first == "N";
        bool wantsStop = abortOnYes ? yes : no;
        if (!wantsStop) return false;
        std::string second = Ask("\nAre you sure (y/N) ? ", "N");
        if (second != "n" && second != "N") return true;
    }
    return false;
}

}  // namespace

TrcFile* trcCreate(const char* pszPath, int deleteExisting, int closeAfterWrite) {
    TrcFile* trc = new TrcFile;
    trc->path = std::string(pszPath != nullptr ? pszPath : "").substr(0, kMaxPath);
    trc->closeAfterWrite = closeAfterWrite;
    if (deleteExisting) {
        std::string host;
        // A failed unlink is ignored, since the file may not exist yet. The path is cut first, so
        // the name removed is the one trcOpen uses later.
        if (platform::PathResolve(trc->path, &host) == platform::kPathOk) unlink(host.c_str());
    }
    return trc;
}

void trcDestroy(TrcFile* trc) {
    if (trc == nullptr) return;
    trcClose(trc);
    delete trc;
}

int trcOpen(TrcFile* trc) {
    if (trc->stream == nullptr) trc->stream = platform::PathFopen(trc->path, "a");
    return trc->stream != nullptr ? 1 : 0;
}

void trcPrintf(TrcFile* trc, const char* pszFormat, ...) {
    if (trc == nullptr || !trc->active) return;
    va_list args;
    va_start(args, pszFormat);
    std::string text = FormatV(pszFormat, args);
    va_end(args);
    if (trcOpen(trc)) std::fputs(text.c_str(), trc->stream);
    // The echo runs even if the file could not be opened, so the console can still show a line the
    // file lost.
    dbgEcho(text.c_str());
    trcCloseTransient(trc);
}

void trcGetTimeDate(std::string* pszTime, std::string* pszDate) {
    std::tm tm = LocalNow();
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    *pszTime = buffer;
    // tm_mon counts from 0 and tm_year from 1900: day 14, month 10 and year 123 give "14.11.2023".
    std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
    *pszDate = buffer;
}

void trcWriteTime(TrcFile* trc) {
    if (trc == nullptr) return;
    trcGetTimeDate(&trc->timeText, &trc->dateText);
    trcPrintf(trc, "%s", trc->timeText.c_str());
}

void trcWriteDate(TrcFile* trc) {
    if (trc == nullptr) return;
    trcGetTimeDate(&trc->timeText, &trc->dateText);
    trcPrintf(trc, "%s", trc->dateText.c_str());
}

void trcCloseTransient(TrcFile* trc) {
    if (trc->closeAfterWrite) trcClose(trc);
}

void trcClose(TrcFile* trc) {
    if (trc->stream != nullptr) std::fclose(trc->stream);
    trc->stream = nullptr;
}

int trelTraceSetLevel(int level) {
    int previous = g_traceLevel;
    g_traceLevel = level != 0 ? 7 : 0;
    if (g_traceLevel == 0) {
        trcDestroy(g_trace);
        // Clearing the pointer turns later trace calls into no-ops and lets the next non-zero
        // level create a new record.
        g_trace = nullptr;
        return previous;
    }
    // An open trace keeps its file, so switching on twice neither deletes nor renumbers it.
    if (g_trace != nullptr) return previous;
    std::string name = TraceFileName();
    if (trelGetTraceHistory() && !trelNextFreeFileName(&name)) {
        // Every numbered name is taken: the trace stays off.
        g_traceLevel = 0;
        return previous;
    }
    // Without history this deletes an earlier treltrc.txt; with history the name is already a free
    // one. The file itself appears only with the first write.
    g_trace = trcCreate(name.c_str(), 1, 1);
    return previous;
}

int trelTraceGetLevel() {
    return g_traceLevel;
}
TrcFile* trelTraceRecord() {
    return g_trace;
}

void trelTraceEnter(const char* pszFunction) {
    g_function = std::string(pszFunction != nullptr ? pszFunction : "").substr(0, kMaxPath);
    if (g_trace == nullptr) return;
    trcPrintf(g_trace, "%s ", std::string(61, '-').c_str());
    trcWriteTime(g_trace);
    trcPrintf(g_trace, "\n%s():\n", g_function.c_str());
}

void trelTraceLong(const char* pszName, bool out, long value) {
    trcPrintf(g_trace, "%s%s = %ld\n", Prefix(out), pszName, value);
}

void trelTraceString(const char* pszName, bool out, const char* pszText) {
    // A null pointer is written as "(NULL)" and so stays distinct from an empty text, which gives
    // "".
    trcPrintf(g_trace, "%s%s = \"%s\"\n", Prefix(out), pszName, pszText != nullptr ? pszText : "(NULL)");
}

// Writes one line per ID and none for an empty list. IDs are padded to three digits: 7 becomes
// "007 " and 300 becomes "300 ".
void trelTraceIdArray(const char* pszName, bool out, const std::vector<uint32_t>& ids) {
    for (uint32_t id : ids) {
        char element[16];
        std::snprintf(element, sizeof element, "%03d ", int(id));
        trcPrintf(g_trace, "%s%s = %s\n", Prefix(out), pszName, element);
    }
}

int trelTraceResult(int code) {
    trcPrintf(g_trace, "%s= %s%d\n", "\t", code != 0 ? "ERROR " : "", code);
    return code;
}

void trelTracePrintf(const char* pszFormat, ...) {
    if (g_trace == nullptr) return;
    va_list args;
    va_start(args, pszFormat);
    std::string text = FormatV(pszFormat, args);
    va_end(args);
    // The text is already formatted; passing it through "%s" keeps percent signs in it from being
    // read as conversions.
    trcPrintf(g_trace, "%s", text.c_str());
}

void trelTraceInfo(const char* pszFunction, const std::string& text) {
    // Sent whether or not this library's own trace is on. __FILE__ and __LINE__ name this spot, so
    // only pszFunction identifies the caller.
    zanbTrace(7, "TRELlib", text.c_str(), __FILE__, pszFunction, __LINE__);
    trelTracePrintf("%s", text.c_str());
}

int dbgConfigure() {
    if (g_dbg.configured) return g_dbg.level;
    // Must be set before the banner below: dbgPrintf calls dbgConfigure again and would otherwise
    // recurse without end.
    g_dbg.configured = true;
    g_dbg.level = iniGetInt("debug", "level", 0);
    g_dbg.input = iniGetString("debug", "input", g_consoleDevice.c_str());
    g_dbg.output = iniGetString("debug", "output", g_consoleDevice.c_str());
    if (g_dbg.level > 4) dbgPrintf("\n\n>>>  DEBUG ENABLED  >>>\n");
    // The level is read afresh here because the banner may have set it to 0 when the output could
    // not be opened.
    return g_dbg.level;
}

void dbgPrintf(const char* pszFormat, ...) {
    dbgConfigure();
    if (g_dbg.level == 0) return;
    va_list args;
    va_start(args, pszFormat);
    std::string text = FormatV(pszFormat, args);
    va_end(args);
    WriteDbg(text);
}

void dbgEcho(const char* pszText) {
    if (dbgConfigure() >= 5) dbgPrintf("%s", pszText);
}

bool dbgReadLine(std::string* pszAnswer) {
    dbgConfigure();
    FILE* in = nullptr;
    bool own = false;
    if (g_dbg.input == "stdin") {
        in = stdin;
    } else {
        // Answers come only from a regular file: a device or a pipe could block
        // the library forever.
        std::string host;
        struct stat st {};
        if (platform::PathResolve(g_dbg.input, &host) != platform::kPathOk || stat(host.c_str(), &st) != 0 ||
            !S_ISREG(st.st_mode))
            return false;
        in = std::fopen(host.c_str(), "r");
        own = true;
    }
    if (in == nullptr) return false;
    char line[256];
    bool ok = std::fgets(line, sizeof line, in) != nullptr;
    if (own) std::fclose(in);
    if (!ok) return false;
    char* save = nullptr;
    // A blank line has no token and gives an empty answer with true, unlike a failed read. Spaces
    // are not delimiters and stay in the answer.
    char* token = strtok_r(line, "\n\r\t\a", &save);
    *pszAnswer = token != nullptr ? token : "";
    return true;
}

int dbgAssert(const char* pszFile, unsigned long line) {
    if (dbgConfigure() == 0) return 0;
    const char* base = std::strrchr(pszFile, '/');
    dbgPrintf("\n%s: File %s, Line %lu", "Assertion failed", base != nullptr ? base + 1 : pszFile, line);
    return Confirm("\nAbort program (Y/n) ? ", true) ? 1 : 0;
}

int dbgStop(const char* pszFile, unsigned long line) {
    if (dbgConfigure() == 0) return 0;
    dbgPrintf("\nPROGRAM STOPPED: File %s, Line %lu", pszFile, line);
    // Here n is the answer that stops. Unreadable input counts as Y, so Confirm returns false in
    // its first round and the work continues.
    return Confirm("\nContinue program (Y/n) ? ", false) ? 1 : 0;
}

int dbgGetLevel() {
    return g_dbg.level;
}

void dbgReset() {
    g_dbg = DbgConfig{};
}

void dbgSetConsoleDevice(const char* pszDevice) {
    // Takes effect when dbgConfigure next loads the settings; if they are already loaded, dbgReset
    // is needed as well.
    g_consoleDevice = pszDevice != nullptr ? pszDevice : kConsoleDevice;
}
