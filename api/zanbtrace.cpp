// The API trace file: level filter, file choice with numbered names, line
// writers and the argument formatter of the entry lines.
#include "api/zanbtrace.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "api/zanbconfig.h"
#include "api/zanberror.h"
#include "api/zanbrec.h"
#include "coding/base/coapieba.h"
#include "common/mt.h"
#include "platform/clock.h"
#include "platform/path.h"

// Written under the start time each time a trace file is opened.
const char kZanbBuildStamp[] = "<15.0.0.11><07-10-09><14:14:35><zanblib><build 332.492>";

namespace {

// Indexed by the trace level itself. zanbTrace accepts only 1 to 9, so the first tag just keeps
// the positions aligned.
const char* const kLevelTags[10] = {"[NONE]",    "[EMERGENCY]", "[ALERT]", "[CRITICAL]", "[ERROR]",
                                    "[WARNING]", "[NOTICE]",    "[INFO]",  "[DEBUG]",    "[LOWEST]"};

// Messages at most this long are appended whole by strAppendCapped.
const size_t kCappedTextMax = 2496;

// The trace state: one per process. The lock is re-entrant because the line
// writer opens the file on first use and the file choice writes its own notes.
std::recursive_mutex g_lock;
// 0 switches the trace off. A message is written when its level is not above this one, so a higher
// value lets more through.
int g_level = 0;
// 256 if the level was given in the range 256 to 265, otherwise 0. It is kept for
// zanbGetTraceLevelFlag and does not affect which lines are written.
int g_level_flag = 0;
std::string g_file_name = "zanb.trc";
// Null until the first line or a file choice opens it. It may also be stderr, after a failed open,
// and that stream must not be closed here.
FILE* g_stream = nullptr;

// Whether nothing has the name: a name whose lookup failed counts as taken,
// so an earlier trace is never written over.
bool Free(const std::string& name) {
    return platform::PathIsMissing(name);
}

// The first of name, name.1, name.2, ... that does not exist; empty when every
// numbered name up to the bound is taken.
std::string FirstFreeName(const std::string& name) {
    if (Free(name)) return name;
    // If zanb.trc and zanb.trc.1 exist, the result is zanb.trc.2. The bound itself is still tried.
    for (int n = 1; n <= kZanbMaxTraceFileNumber; n++) {
        std::string candidate = name + "." + std::to_string(n);
        if (Free(candidate)) return candidate;
    }
    return std::string();
}

// Leaves stderr open for the rest of the process and only forgets it.
void CloseStream() {
    if (g_stream && g_stream != stderr) std::fclose(g_stream);
    g_stream = nullptr;
}

}  // namespace

std::string zanbFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Measuring uses up an argument list, so the first pass works on a copy and args stays fresh
    // for the second.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    // An empty result and a formatting error, which gives a negative count, both end as an empty
    // string.
    if (n > 0) {
        // vsnprintf also writes a terminator, so one more byte is reserved for it and cut off
        // again afterwards.
        text.resize(size_t(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(size_t(n));
    }
    va_end(args);
    return text;
}

std::string zanbLocalTime(const char* format) {
    std::time_t now = platform::WallTime();
    std::tm tm{};
    // The variant with a caller's buffer is used, so two threads do not share one static result.
    if (!localtime_r(&now, &tm)) return std::string();
    char buf[128];
    // strftime returns 0 when the text does not fit into the buffer, and the caller then gets an
    // empty string.
    size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

// Any value outside the two ranges is refused and leaves level and flag as they were.
int zanbSetTraceLevel(int level) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (level >= 0 && level <= 9) {
        g_level = level;
        g_level_flag = 0;
        return 0;
    }
    if (level >= 256 && level <= 265) {
        // Clears the bit worth 256 and keeps the plain level: 261 becomes 5.
        g_level = level & ~0x100;
        g_level_flag = 256;
        return 0;
    }
    return ZANB_ERR_ARGUMENT;
}

int zanbGetTraceLevel() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    return g_level;
}

int zanbGetTraceLevelFlag() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    return g_level_flag;
}

int zanbSetTraceFilename(const char* name) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    // With the trace off the name is ignored and not remembered, so the level has to be set before
    // the file name.
    if (g_level <= 0) return 0;

    std::string wanted;
    // The name is taken from the argument, then from the configured TraceFilename, and last from
    // the fixed default, so wanted is never empty after this.
    if (name && *name) {
        wanted = name;
    } else if (zanbGetStringConfigurationNoTrace(zanbZanSettings(), "TraceFilename", &wanted, "zanb.trc") !=
                   0 ||
               wanted.empty()) {
        wanted = "zanb.trc";
    }
    std::string chosen = FirstFreeName(wanted);
    // If every numbered name is taken, the wanted name is kept for the messages, but chosen stays
    // empty and no file is opened.
    g_file_name = chosen.empty() ? wanted : chosen;

    // The old trace gets a closing note that names its successor, even if opening that one fails
    // right afterwards.
    if (g_stream) {
        std::fprintf(g_stream, "\n\nStarting new trace in file : %s\n", g_file_name.c_str());
        std::fflush(g_stream);
        CloseStream();
    }
    // A free name is required: appending to an old trace would mix two runs.
    FILE* f = chosen.empty() ? nullptr : platform::PathFopen(chosen, "a+");
    // The trace falls back to stderr at error level. As the stream is then set, later lines go
    // there and zanbTrace does not try to open a file again.
    if (!f) {
        g_stream = stderr;
        g_level = ZANB_TRACE_ERROR;
        return ZANB_ERR_OPEN_FILE;
    }
    g_stream = f;
    std::fprintf(g_stream, "\nTrace started at %s", zanbLocalTime("%c").c_str());
    std::fprintf(g_stream, "\nZAN-B version = %s\n", kZanbBuildStamp);
    std::fflush(g_stream);
    return 0;
}

int zanbInitTrace(const char* name, int level) {
    static const char kFunction[] = "zanbInitTrace()";
    // The library lock first, then the trace's own: the order every frame takes.
    std::lock_guard<std::recursive_mutex> library(MtLibraryLock());
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    // The level comes first because zanbSetTraceFilename does nothing while the level is 0. If the
    // level is refused, the file is not touched.
    int rc = zanbSetTraceLevel(level);
    if (rc != 0) {
        zanbTraceError("ZANB", __FILE__, kFunction, __LINE__, rc,
                       "During internal call to 'zanbSetTraceLevel( Level )'.");
    } else {
        rc = zanbSetTraceFilename(name);
        if (rc != 0)
            zanbTraceError("ZANB", __FILE__, kFunction, __LINE__, rc,
                           "During internal call to 'zanbSetTraceFilename( Filename )'.");
    }
    // The error record is filled only on failure, while the leave line below is attempted in both
    // cases.
    if (rc != 0) zanbUpdateErrorInfo(kFunction, rc, "", "");
    zanbTraceLeave(__FILE__, kFunction, __LINE__, rc);
    return rc;
}

int zanbEndTrace() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    // Set before the stream is checked, so the trace is off even if no file was ever opened. It
    // also keeps a later message from opening a new one.
    g_level = 0;
    if (!g_stream) return 0;
    std::fprintf(g_stream, "\n\nTrace stopped at %s", zanbLocalTime("%c").c_str());
    std::fprintf(g_stream, "\n%s\n", std::string(41, '=').c_str());
    int rc = 0;
    // stderr belongs to the process, so it is only flushed. A real file is closed, and the result
    // of closing it becomes the return value.
    if (g_stream == stderr) {
        std::fflush(stderr);
    } else {
        rc = std::fclose(g_stream);
    }
    g_stream = nullptr;
    return rc;
}

int zanbTrace(int level, const char* category, const char* message, const char* source, const char* function,
              unsigned long line) {
    // Level 0 means off and is no valid level for a message, so it is refused like a null text.
    if (!category || !message || !source || !function || level < 1 || level > 9) return ZANB_ERR_ARGUMENT;
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    // The file is opened before the level is compared, so with the trace on even a message that is
    // filtered out creates it.
    if (!g_stream) {
        int rc = zanbSetTraceFilename(nullptr);
        // The message that met the failed open is lost; those after it find stderr as the stream.
        if (rc != 0) return rc;
    }
    // The stream can still be null here, because choosing a file succeeds without opening one when
    // the level is 0.
    if (!g_stream || level > g_level) return 0;
    std::string base, ext;
    // Only the file name and its extension are printed, not the directory that __FILE__ may
    // contain.
    splitPath(source, nullptr, &base, &ext);
    std::fprintf(g_stream, "\n%s %s <%s> : %s, %s%s, Line=%lu", kLevelTags[level],
                 zanbLocalTime("%X").c_str(), category, function, base.c_str(), ext.c_str(), line);
    // Written as plain text, since a message may contain percent signs from traced values. It
    // brings its own leading line break.
    std::fputs(message, g_stream);
    // Flushed after each message, so the last lines are already out of the buffer if the process
    // ends abruptly.
    std::fflush(g_stream);
    return 0;
}

int zanbTraceEnter(const char* category, const char* source, const char* function, unsigned long line,
                   const char* args) {
    // The argument text follows the colon directly because each piece from zanbTraceFormatArgs
    // starts with its own line break. A null function is harmless while formatting, but zanbTrace
    // then refuses the message.
    std::string message = args ? zanbFormat("\n\tEnterring ZAN-B function '%s' with these settings :%s",
                                            function ? function : "", args)
                               : zanbFormat("\n\tEnterring ZAN-B function '%s' with no additional settings",
                                            function ? function : "");
    return zanbTrace(ZANB_TRACE_INFO, category, message.c_str(), source, function, line);
}

// Returns nothing, unlike the other writers: the caller is already handling an error, and a failed
// trace must not replace its code.
void zanbTraceError(const char* category, const char* source, const char* function, unsigned long line,
                    int code, const char* reason) {
    std::string message = reason ? zanbFormat("\n\tError '%i' occured !\n\t\t=> %s", code, reason)
                                 : zanbFormat("\n\tError '%i' occured !", code);
    zanbTrace(ZANB_TRACE_ERROR, category, message.c_str(), source, function, line);
}

int zanbTraceWarning(const char* category, const char* source, const char* function, unsigned long line,
                     const char* reason) {
    std::string message =
        reason ? zanbFormat("\n\t%s", reason) : std::string("\n\tNo explicit reason specified !");
    return zanbTrace(ZANB_TRACE_WARNING, category, message.c_str(), source, function, line);
}

int zanbTraceSystemError(int level, const char* category, const char* source, const char* function,
                         unsigned long line) {
    // errno is saved first, since the formatting and file calls that follow may change it.
    int err = errno;
    std::string message = zanbFormat("\n\tSystemerror '%i' occured !\n\t\t=> %s", err, std::strerror(err));
    return zanbTrace(level, category, message.c_str(), source, function, line);
}

// No call may be placed before this one, because errno is read inside it.
int zanbTraceSystemEmergency(const char* category, const char* source, const char* function,
                             unsigned long line) {
    return zanbTraceSystemError(ZANB_TRACE_EMERGENCY, category, source, function, line);
}

// Null and empty arguments are treated alike, and a null function name is printed as empty.
int zanbTraceCoapiCall(const char* category, const char* source, const char* function, unsigned long line,
                       const char* coapi_function, const char* args) {
    const char* name = coapi_function ? coapi_function : "";
    std::string message =
        (args && *args) ? zanbFormat("\n\tCalling CoAPI function '%s()' with these settings :%s", name, args)
                        : zanbFormat("\n\tCalling CoAPI function '%s()' with noadditional data", name);
    return zanbTrace(ZANB_TRACE_INFO, category, message.c_str(), source, function, line);
}

int zanbTraceCoapiResult(const char* category, const char* source, const char* function, unsigned long line,
                         const char* coapi_function, const char* result) {
    // A missing name is refused here, while zanbTraceCoapiCall accepts it and prints an empty one.
    if (!coapi_function) return ZANB_ERR_ARGUMENT;
    std::string message =
        (result && *result)
            ? zanbFormat("\n\tCall to CoAPI function '%s()' returned :%s", coapi_function, result)
            : zanbFormat("\n\tCall to CoAPI function '%s()' returned no additional data", coapi_function);
    return zanbTrace(ZANB_TRACE_INFO, category, message.c_str(), source, function, line);
}

int zanbTraceMorvaneCall(const char* category, const char* source, const char* function, unsigned long line,
                         const char* api_function, const char* args) {
    const char* name = api_function ? api_function : "";
    std::string message =
        (args && *args)
            ? zanbFormat("\n\tCalling Morvane function '%s()' with these settings :%s", name, args)
            : zanbFormat("\n\tCalling Morvane function '%s()' with noadditional data", name);
    return zanbTrace(ZANB_TRACE_INFO, category, message.c_str(), source, function, line);
}

// The category is fixed, so summaries can be found in the trace by that word. They are written at
// notice level, unlike the info level of the enter and leave lines.
int zanbTraceSummary(const char* source, const char* function, unsigned long line, const char* text) {
    const char* name = function ? function : "";
    std::string message = (text && *text)
                              ? zanbFormat("\n\tSummary of '%s':%s", name, text)
                              : zanbFormat("\n\tSummary of '%s': No further information available!", name);
    return zanbTrace(ZANB_TRACE_NOTICE, "SUMMARY", message.c_str(), source, function, line);
}

// As in the other writers, the text is formatted before zanbTrace compares the level, so the call
// costs that work even when the line is dropped.
int zanbTraceLeave(const char* source, const char* function, unsigned long line, int code) {
    std::string message =
        zanbFormat("\n\tLeaving ZAN-B function %s with return code '%i'", function ? function : "", code);
    return zanbTrace(ZANB_TRACE_INFO, "ZANB", message.c_str(), source, function, line);
}

namespace {

// Pads to at least eight capital hex digits: 0x1A2B becomes 0x00001A2B. Longer addresses are
// printed in full.
std::string PointerText(const void* p) {
    return zanbFormat("0x%.8" PRIXPTR, reinterpret_cast<uintptr_t>(p));
}

std::string CarDataPiece(const char* name, const ZANBCARDATA* car) {
    if (!car) return zanbFormat("\n\t\t%s = <NULL>", name);
    // The texts are printed within their fields: a caller's record may fill a field
    // to the last byte without a terminator.
    std::string br(zanbFieldText(car->Br)), fgnr(zanbFieldText(car->FgNr));
    // Type decides which part of Ident is read, so a record with the wrong type would be printed
    // from the wrong fields.
    if (car->Type == ZANB_CARDATA_FA)
        return zanbFormat(
            "\n\t\t%s = %s\n\t\t\tType     = FA\n\t\t\tBr       = %s\n\t\t\tFgNr     = %s\n\t\t\tFaStream = "
            "%s",
            name, PointerText(car).c_str(), br.c_str(), fgnr.c_str(),
            std::string(zanbFieldText(car->Ident.Fa.FaStream)).c_str());
    if (car->Type == ZANB_CARDATA_ZCS)
        return zanbFormat(
            "\n\t\t%s = %s\n\t\t\tType = ZCS\n\t\t\tBr   = %s\n\t\t\tFgNr = %s\n\t\t\tGm   = %s\n\t\t\tSa   "
            "= "
            "%s\n\t\t\tVn   = %s",
            name, PointerText(car).c_str(), br.c_str(), fgnr.c_str(),
            std::string(zanbFieldText(car->Ident.Zcs.Gm)).c_str(),
            std::string(zanbFieldText(car->Ident.Zcs.Sa)).c_str(),
            std::string(zanbFieldText(car->Ident.Zcs.Vn)).c_str());
    // With an unknown type only the number is printed and Ident is left alone.
    return zanbFormat("\n\t\t%s->Type unknown (%i)", name, car->Type);
}

}  // namespace

// Each letter of the signature describes the argument at the same position and decides which
// member of it is read, so letter and argument must agree.
std::string zanbTraceFormatArgs(std::string_view signature, std::initializer_list<ZanbTraceArg> args) {
    std::string text;
    const ZanbTraceArg* arg = args.begin();
    for (char letter : signature) {
        // The shorter side ends the text: surplus letters print nothing, and surplus arguments are
        // ignored.
        if (arg == args.end()) break;
        const char* name = arg->name ? arg->name : "?????";
        switch (letter) {
            case '@':
                text += CarDataPiece(name, static_cast<const ZANBCARDATA*>(arg->pointer));
                break;
            case 'b':
                text += zanbFormat("\n\t\t%s = %s", name, arg->integer ? "<TRUE>" : "<FALSE>");
                break;
            case 'c':
                text += zanbFormat("\n\t\t%s = '%c'", name, static_cast<char>(arg->integer));
                break;
            case 'd':
                text += zanbFormat("\n\t\t%s = %g", name, arg->real);
                break;
            case 'i':
                text += zanbFormat("\n\t\t%s = %i", name, static_cast<int>(arg->integer));
                break;
            case 'l':
                // Printed as an unsigned 32-bit value, so -1 appears as 4294967295.
                text += zanbFormat("\n\t\t%s = %u", name, static_cast<uint32_t>(arg->integer));
                break;
            case 'u':
                // Only the low 16 bits are kept: 65537 prints as 1.
                text += zanbFormat("\n\t\t%s = %u", name, unsigned(static_cast<uint16_t>(arg->integer)));
                break;
            case 'p':
                text += arg->pointer ? zanbFormat("\n\t\t%s = %s", name, PointerText(arg->pointer).c_str())
                                     : zanbFormat("\n\t\t%s = <NULL>", name);
                break;
            case 's':
                // The pointer is read as text up to its terminator, so 's' must not be used for a
                // buffer without one; 'p' prints just the address.
                text += arg->pointer
                            ? zanbFormat("\n\t\t%s = \"%s\"", name, static_cast<const char*>(arg->pointer))
                            : zanbFormat("\n\t\t%s = <NULL>", name);
                break;
            default:
                text += zanbFormat("Unknown signature '%c'", letter);
                break;
        }
        // Reached for an unknown letter too, so that letter uses up its argument and the following
        // ones stay in step.
        ++arg;
    }
    return text;
}

namespace {

// The piece of one result of the given format; false when its value cannot be read.
bool ResultPiece(int format, const char* name, unsigned short set, std::string* piece) {
    // The format number selects both the reading call and the variable it fills; the two must
    // match in width and sign.
    switch (format) {
        case 0: {
            // Shown as a signed number and not as a letter: the value 65 appears as +65.
            char v = 0;
            if (!apiResultChar(&v, name, set)) return false;
            *piece = zanbFormat("[    CHAR ] %s = %+d", name, int(v));
            return true;
        }
        case 1: {
            unsigned char v = 0;
            if (!apiResultByte(&v, name, set)) return false;
            *piece = zanbFormat("[    BYTE ] %s = %u", name, unsigned(v));
            return true;
        }
        case 2: {
            int16_t v = 0;
            if (!apiResultInt(&v, name, set)) return false;
            *piece = zanbFormat("[ INTEGER ] %s = %+d", name, int(v));
            return true;
        }
        case 3: {
            uint16_t v = 0;
            if (!apiResultWord(&v, name, set)) return false;
            *piece = zanbFormat("[    WORD ] %s = %u", name, unsigned(v));
            return true;
        }
        case 4: {
            int32_t v = 0;
            if (!apiResultLong(&v, name, set)) return false;
            *piece = zanbFormat("[    LONG ] %s = %+ld", name, long(v));
            return true;
        }
        case 5: {
            uint32_t v = 0;
            if (!apiResultDWord(&v, name, set)) return false;
            *piece = zanbFormat("[   DWORD ] %s = %lu", name, static_cast<unsigned long>(v));
            return true;
        }
        case 6: {
            // The string keeps its 1024 bytes after the call, so it is printed through c_str(),
            // which stops at the terminator.
            std::string text(1024, '\0');
            if (!apiResultText(text.data(), name, set, "")) return false;
            *piece = zanbFormat("[    TEXT ] %s = %c%s%c", name, '"', text.c_str(), '"');
            return true;
        }
        case 7: {
            // A vector keeps these 64 KB off the stack. Its size is passed along as the limit for
            // the call.
            std::vector<unsigned char> bytes(65536);
            uint32_t len = 0;
            if (!apiResultBinaryExt(bytes.data(), &len, uint32_t(bytes.size()), name, set)) return false;
            *piece = zanbFormat("[  BINARY ] %s = %u Bytes,", name, unsigned(len));
            // The dump may be far longer than the trace takes; the caller shortens it when it
            // appends the piece.
            hexDump(piece, bytes.data(), len);
            return true;
        }
        case 8: {
            double v = 0;
            if (!apiResultReal(&v, name, set)) return false;
            *piece = zanbFormat("[    REAL ] %s = %E", name, v);
            return true;
        }
    }
    // Reached for format numbers without a case; the piece is then left as it was.
    return false;
}

}  // namespace

std::string zanbFormatMorvaneResults() {
    std::string text = "\n\tResult set:";
    unsigned short sets = 0;
    if (!apiResultSets(&sets)) return text;
    // The bound is included because set 0 exists besides the counted ones: a count of 2 gives sets
    // 0, 1 and 2. The counter is wider than the count, so it cannot wrap at 65535 and loop
    // forever. The first runtime error ends the dump.
    for (unsigned set = 0; set <= sets && apiErrorCode() == 0; set++) {
        strAppendCapped(&text, zanbFormat("\n\tSET %3u:", set));
        unsigned short count = 0;
        if (!apiResultNumber(&count, (unsigned short)set)) continue;
        // Results are numbered from 1, unlike the sets.
        for (unsigned r = 1; r <= count && apiErrorCode() == 0; r++) {
            char name[256] = {};
            if (!apiResultName(name, (unsigned short)r, (unsigned short)set)) continue;
            strAppendCapped(
                &text, r == 1 ? zanbFormat(" RESULT %3u: ", r) : zanbFormat("\n\t         RESULT %3u: ", r));
            int format = -1;
            std::string piece;
            // The value is read only after its format is known. If either step fails, the heading
            // of the result stays in the text without a value.
            if (apiResultFormat(&format, name, (unsigned short)set) &&
                ResultPiece(format, name, (unsigned short)set, &piece))
                strAppendCapped(&text, piece);
        }
    }
    return text;
}

// function comes before source here, the reverse of the other writers, and both are plain texts,
// so the compiler does not notice a swap. The results are read from the runtime even when debug
// lines are filtered out.
int zanbTraceMorvaneResults(const char* function, const char* source, unsigned long line) {
    std::string dump = zanbFormatMorvaneResults();
    return zanbTrace(ZANB_TRACE_DEBUG, "MORVANE", dump.c_str(), source, function, line);
}

void splitPath(std::string_view path, std::string* dir, std::string* base, std::string* ext) {
    // Both kinds of slash count, whatever the platform. "a.b/x.tar.gz" gives the directory "a.b/",
    // the base "x.tar" and the extension ".gz".
    size_t slash = path.find_last_of("/\\");
    size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
    std::string_view name = path.substr(name_start);
    // Searched in the name only, so a dot in a directory is not taken for an extension.
    size_t dot = name.rfind('.');
    if (dir) dir->assign(path.substr(0, name_start));
    // Without a dot the length is npos, and substr then returns the whole name.
    if (base) base->assign(name.substr(0, dot));
    // The check is needed because substr throws when it starts at npos.
    if (ext) ext->assign(dot == std::string_view::npos ? std::string_view() : name.substr(dot));
}

void strAppendCapped(std::string* text, std::string_view piece) {
    if (text->size() > kCappedTextMax) return;  // the cut mark is already there
    // A text of exactly 2496 characters still fits without a mark.
    if (text->size() + piece.size() <= kCappedTextMax) {
        text->append(piece);
        return;
    }
    // With 2450 characters present, 46 more are taken and the mark brings the size to 2499. That
    // is above the limit, which is how the first line recognises a text already cut.
    text->append(piece.substr(0, kCappedTextMax - text->size()));
    text->append("...");
}

size_t hexDump(std::string* text, const unsigned char* bytes, size_t count) {
    for (size_t start = 0; start < count; start += 8) {
        // One row: 24 columns for eight bytes as two digits and a space, 8 blanks, 8 characters
        // from column 32 on, and the terminator.
        char field[41];
        std::memset(field, ' ', 40);
        field[40] = '\0';
        // A short last row ends early, and the blanks set before keep its characters in the same
        // columns.
        for (size_t k = 0; k < 8 && start + k < count; k++) {
            unsigned char b = bytes[start + k];
            static const char kHex[] = "0123456789ABCDEF";
            field[3 * k] = kHex[b >> 4];
            field[3 * k + 1] = kHex[b & 0xF];
            // Bytes outside 0x20 to 0x7E are shown as a dot, so control characters cannot break
            // the layout of the trace.
            field[32 + k] = (b >= 0x20 && b < 0x7F) ? char(b) : '.';
        }
        *text += zanbFormat("\n\t\t\t %03zX:", start);
        *text += field;
    }
    // With a count of 0 no row is written and the text stays unchanged.
    return count;
}
