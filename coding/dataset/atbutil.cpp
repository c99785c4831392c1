// Shared data-set and table conversion utilities (see atbutil.h).
#include "coding/dataset/atbutil.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string_view>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/dloread.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

const char kModule[] = "ATBUTIL";

// The longest line CalcModulo36 checks, and the length from which
// atbBerechneZeilenChecksummen refuses a line.
constexpr size_t kMod36MaxLine = 300;
// The longest line accepted has 298 characters; with its MOD36 character it has 299 and still
// passes the length test of CalcModulo36.
constexpr size_t kChecksumLineLimit = 299;

const char kUpperHex[] = "0123456789ABCDEF";

// Both checks clear this first and fill it once they can compute a value. Empty therefore means
// "not computable", which atbBerechneZeilenChecksummen uses as its failure test.
std::string g_expected;         // the value the last check expected
FILE* g_console_out = nullptr;  // null: standard output
FILE* g_console_err = nullptr;  // null: standard error

// UTF-8 sequences of the German letters and their code page 850 bytes.
struct Cp850Letter {
    const char* utf8;
    char cp850;
};
// Every sequence is exactly two bytes long; atbConsoleText relies on that when it compares and
// skips two bytes.
const Cp850Letter kCp850[] = {
    {"\xC3\xA4", '\x84'}, {"\xC3\xB6", '\x94'}, {"\xC3\xBC", '\x81'}, {"\xC3\x84", '\x8E'},
    {"\xC3\x96", '\x99'}, {"\xC3\x9C", '\x9A'}, {"\xC3\x9F", '\xE1'},
};

// The running counter: the value last given and whether the console shows it.
long g_counter = 0;
// It starts as shown, so a message printed before any atbCounterShow does not bring out a 0 that
// nobody gave.
bool g_counter_shown = true;

FILE* ErrStream() {
    return g_console_err ? g_console_err : stderr;
}

// Writes the counter's value when the console does not show it yet.
void ShowCounter() {
    if (g_counter_shown) return;
    g_counter_shown = true;
    // The carriage return leaves the cursor at the start of the line, so the next value overwrites
    // this one.
    std::fprintf(ErrStream(), "%4ld\r", g_counter);
    std::fflush(ErrStream());
}

void PrintTo(FILE* stream, const char* format, va_list args) {
    // A message follows the number of the line or record it concerns.
    ShowCounter();
    // The format is converted before the arguments are put in, so text from data files keeps its
    // bytes. Conversions such as %s survive, because only the letter sequences change.
    std::string text = atbConsoleText(format);
    std::vfprintf(stream, text.c_str(), args);
    std::fflush(stream);
}

bool IsHex(char c) {
    return atbHexValue(c) >= 0;
}

}  // namespace

// The step goes into the error entry and also, as a 16-bit number, into the record layer's error
// state. Returning rc lets a caller report and return in one statement.
int16_t atbFail(int16_t rc, int code, const char* module, int16_t moduleNo, const char* function,
                int16_t functionNo, int step, const char* text1, const char* text2) {
    CEMSetError2(code, CEM_ERROR, module, function, step, text1, text2);
    dlSetError(moduleNo, functionNo, int16_t(step), rc);
    return rc;
}

// The dots are searched for anywhere, so "a..b" is refused too. A null name counts as empty, and
// an empty name passes.
bool atbIsPlainName(const char* name) {
    std::string_view n = name ? name : "";
    return n.find_first_of("\\/:") == std::string_view::npos && n.find("..") == std::string_view::npos;
}

std::string atbConsoleText(const char* utf8) {
    std::string out;
    for (const char* p = utf8; *p;) {
        bool mapped = false;
        for (const Cp850Letter& letter : kCp850) {
            // The comparison stops at the terminating zero, so a single lead byte at the end of
            // the text is not read past; it is copied unchanged.
            if (std::strncmp(p, letter.utf8, 2) == 0) {
                out += letter.cp850;
                p += 2;
                mapped = true;
                break;
            }
        }
        if (!mapped) out += *p++;
    }
    return out;
}

void atbSetConsoleStreams(FILE* out, FILE* err) {
    g_console_out = out;
    g_console_err = err;
}

void atbPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PrintTo(g_console_out ? g_console_out : stdout, format, args);
    va_end(args);
}

void atbPrintErr(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PrintTo(ErrStream(), format, args);
    va_end(args);
}

// Values 1 to 999 are only remembered and 1000 is written at once. If a converter stops at 1234,
// that value stays pending until a message or atbCounterEnd writes it.
void atbCounterShow(long value) {
    g_counter = value;
    g_counter_shown = false;
    if (value % kAtbCounterStep == 0) ShowCounter();
}

void atbCounterEnd() {
    ShowCounter();
}

// The first pass only measures the text, the second writes it. A failed measurement gives an empty
// text.
std::string atbFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // vsnprintf uses up its argument list, so the second pass needs its own copy, taken before the
    // first.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

// The value is written only on success; for another character it keeps what the caller put there.
int atbDigit36(char c, int* value) {
    if (c >= '0' && c <= '9')
        *value = c - '0';
    else if (c >= 'A' && c <= 'Z')
        *value = c - 'A' + 10;
    else if (c >= 'a' && c <= 'z')
        *value = c - 'a' + 10;
    else
        return -1;
    return 0;
}

int atbChar36(int value, char* c) {
    if (value >= 0 && value <= 9)
        *c = char('0' + value);
    else if (value >= 10 && value <= 35)
        *c = char('A' + value - 10);
    else
        return -1;
    return 0;
}

int atbGetCheckKind(const char* name) {
    if (!name) return 0;
    if (platform::EqualNoCase(name, "MOD36")) return ATB_CHECK_MOD36;
    if (platform::EqualNoCase(name, "INTELHEX")) return ATB_CHECK_INTELHEX;
    return 0;
}

const char* atbCheckName(int kind) {
    if (kind == ATB_CHECK_MOD36) return "MOD36";
    if (kind == ATB_CHECK_INTELHEX) return "INTELHEX";
    return "???";
}

// The pointer leads into the shared string, so a caller that needs the value after another check
// must copy it.
const char* atbGetExpectedCheck() {
    return g_expected.c_str();
}

// Blanks and signs are dropped first, so they do not shift the weights 3, 1, 3, 1 of the
// characters that remain. For "A1V" the sum is 3 x 10 + 1 = 31, which is V, and the line is right.
int CalcModulo36(const char* line) {
    g_expected.clear();
    if (std::strlen(line) > kMod36MaxLine) {
        atbPrint("\n%s\nCalcModulo36 Fehler!!! Zeile zu lang. Muss kleiner %d Zeichen sein !!\n", line,
                 int(kMod36MaxLine));
        return -1;
    }
    std::string kept;
    for (const char* p = line; *p; ++p) {
        int v;
        if (atbDigit36(*p, &v) == 0) kept += *p;
    }
    // A line without any letter or digit has no check character to test.
    if (kept.empty()) return -1;
    int sum = 0;
    // The last kept character is the check character itself and stays out of the sum.
    for (size_t i = 0; i + 1 < kept.size(); ++i) {
        int v = 0;
        atbDigit36(kept[i], &v);
        sum += i % 2 == 0 ? 3 * v : v;
    }
    char expected = 0;
    atbChar36(sum % 36, &expected);
    g_expected = std::string(1, expected);
    // The expected character is a capital, so a small check letter fails, although letters before
    // it count the same in either case.
    return kept.back() == expected ? 0 : -1;
}

// For ":0100000001FE" the count is 1, so 1 + 2 x 5 + 2 = 13 characters are needed. The bytes 01 00
// 00 00 01 add up to 2, and 256 - 2 = 254 gives FE.
int atbCheckIntelHexLine(const char* line) {
    g_expected.clear();
    size_t length = std::strlen(line);
    // The colon and the count pair must be there before the count can be read.
    if (length < 3) return -1;
    uint8_t count;
    atbHexPair(line + 1, &count);
    // Count, address (2 bytes), type, the data and the check pair must all be there.
    size_t needed = 1 + 2 * (4 + size_t(count)) + 2;
    if (length < needed) return -1;
    unsigned sum = 0;
    for (size_t i = 0; i < 4 + size_t(count); ++i) {
        uint8_t byte;
        atbHexPair(line + 1 + 2 * i, &byte);
        sum += byte;
    }
    // The outer remainder turns 256 into 0 when the sum is a multiple of 256; otherwise the index
    // into kUpperHex would leave the digits.
    unsigned expected = (256 - sum % 256) % 256;
    const char text[3] = {kUpperHex[expected >> 4], kUpperHex[expected & 15], '\0'};
    g_expected = text;
    const char* given = line + needed - 2;
    if (!IsHex(given[0]) || !IsHex(given[1])) return -1;
    return platform::AsciiUpper(given[0]) == text[0] && platform::AsciiUpper(given[1]) == text[1] ? 0 : -1;
}

// An unknown kind runs no check, so the expected value stays that of the check before.
int atbCheckLine(int kind, const char* line) {
    if (kind == ATB_CHECK_MOD36) return CalcModulo36(line);
    if (kind == ATB_CHECK_INTELHEX) return atbCheckIntelHexLine(line);
    return -1;
}

int atbBerechneZeilenChecksummen(int kind, const char* line, std::string* out) {
    out->clear();
    if (std::strlen(line) >= kChecksumLineLimit) {
        atbPrint(
            "\n%s\natbBerechneZeilenChecksummen Fehler!!! Zeile zu lang. Muss kleiner %d Zeichen sein !!\n",
            line, int(kChecksumLineLimit));
        return -1;
    }
    // The placeholder takes the place of the check value, which the checks leave out of their
    // sums, so its own value does not matter.
    std::string probe = line;
    if (kind == ATB_CHECK_MOD36)
        probe += "X";
    else if (kind == ATB_CHECK_INTELHEX)
        probe += "00";
    else
        return -1;
    // The result is ignored because the placeholder need not match; what counts is the expected
    // value left behind. ":0100000000" sums to 1 and gets FF.
    atbCheckLine(kind, probe.c_str());
    if (g_expected.empty()) return -1;
    *out = std::string(line) + g_expected;
    return 0;
}

FILE* atbOutputOpen(atbOutput* out, const char* target, const char* mode) {
    out->target = target;
    // Named as the whole-file writers name theirs, so a target of the longest
    // name still has a temporary name within the limit of a name.
    out->stream = platform::PathOpenTempBeside(out->target, mode, &out->temp);
    return out->stream;
}

int atbOutputCommit(atbOutput* out) {
    // Closing writes out the last buffered bytes and can fail, so it must succeed before the
    // target is replaced.
    bool closed = !out->stream || std::fclose(out->stream) == 0;
    out->stream = nullptr;
    if (closed && platform::PathRename(out->temp, out->target) == 0) return 0;
    platform::PathRemove(out->temp);
    return -1;
}

void atbOutputDiscard(atbOutput* out) {
    if (out->stream) std::fclose(out->stream);
    // A cleared stream keeps a second call from closing it again.
    out->stream = nullptr;
    if (!out->temp.empty()) platform::PathRemove(out->temp);
}

namespace {

// Reports a failure of CopyDatei.
int16_t CopyFail(int16_t rc, int code, int step, const char* text1, const char* text2 = nullptr) {
    return atbFail(rc, code, kModule, ATB_DL_ATBUTIL, "CopyDatei", 1, step, text1, text2);
}

}  // namespace

// The source is opened first, so a missing source creates no temporary file. The count is zeroed
// at the start and set only after the commit, so every failure leaves it at 0.
int CopyDatei(const char* source, const char* target, long* count, int pad) {
    if (count) *count = 0;
    FILE* in = platform::PathFopen(source, "rb");
    if (!in) return CopyFail(-4, 4204, 1, source);
    atbOutput out;
    if (!atbOutputOpen(&out, target, "wb")) {
        std::fclose(in);
        return CopyFail(-5, 4205, 2, target);
    }
    std::vector<char> buffer(65536);
    long written = 0;
    int rc = 0;
    for (;;) {
        size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
        if (n > 0 && std::fwrite(buffer.data(), 1, n, out.stream) != n) {
            rc = CopyFail(-7, 4207, 4, target);
            break;
        }
        written += long(n);
        // A short read means either the end of the file or a read error; ferror tells them apart
        // after the loop, before the stream is closed.
        if (n < buffer.size()) break;
    }
    if (rc == 0 && std::ferror(in)) rc = CopyFail(-6, 4206, 3, source, "?");
    std::fclose(in);
    // A 3-byte source gets 253 zero bytes; one of 256 bytes or more gets none. A write error sets
    // rc and ends the loop.
    for (; rc == 0 && pad && written < 256; ++written) {
        if (std::fputc(0, out.stream) == EOF) rc = CopyFail(-7, 4207, 4, target);
    }
    if (rc != 0) {
        atbOutputDiscard(&out);
        return rc;
    }
    if (atbOutputCommit(&out) != 0) return CopyFail(-7, 4207, 4, target);
    if (count) *count = written;
    return 0;
}
