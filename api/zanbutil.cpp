// Text and file helpers of the exported API.
#include "api/zanbutil.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/path.h"

namespace {

// Accepts the space and the codes 9 to 13, whatever the locale. The cast turns a negative char
// into 128 or more, so bytes of accented letters are never trimmed.
bool IsBlank(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u < 128 && (u == ' ' || (u >= '\t' && u <= '\r'));
}

}  // namespace

char* trimLine(char* text) {
    if (!text) return text;
    size_t len = std::strlen(text);
    while (len > 0 && IsBlank(text[len - 1]))
        text[--len] = '\0';
    size_t start = 0;
    while (start < len && IsBlank(text[start]))
        ++start;
    // The ranges overlap, hence memmove. The + 1 carries the terminator along: "  ab" has len 4
    // and start 2, so 3 bytes move.
    if (start > 0) std::memmove(text, text + start, len - start + 1);
    return text;
}

char* strToUpperN(char* text, size_t n) {
    if (!text) return text;
    for (size_t i = 0; i < n && text[i]; ++i)
        if (text[i] >= 'a' && text[i] <= 'z') text[i] = char(text[i] - 'a' + 'A');
    return text;
}

char* strToUpper(char* text) {
    return strToUpperN(text, text ? std::strlen(text) : 0);
}

char* strToLower(char* text) {
    if (!text) return text;
    for (char* p = text; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = char(*p - 'A' + 'a');
    return text;
}

// Unlike strtok, neighbouring delimiters give an empty token: "a;;b" yields "a", "" and "b". A
// delimiter at the very end gives no further token.
char* nextToken(char** cursor, const char* delimiters) {
    if (!cursor || !*cursor || !**cursor || !delimiters || !*delimiters) return nullptr;
    char* token = *cursor;
    char* end = token + std::strcspn(token, delimiters);
    if (*end) {
        *end = '\0';
        *cursor = end + 1;
    } else {
        *cursor = end;
    }
    return token;
}

int isAllDigits(const char* text) {
    if (!text || !*text) return 0;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9') return 0;
    return 1;
}

const char* formatHours(double seconds) {
    thread_local char text[64];
    // Each part is rounded down, so a rest of 59.9 never shows as 60: 3725.9 seconds give "
    // 1:02:05 h". The next call on the same thread overwrites the text.
    double hours = std::floor(seconds / 3600.0);
    double minutes = std::floor((seconds - hours * 3600.0) / 60.0);
    double rest = seconds - hours * 3600.0 - minutes * 60.0;
    std::snprintf(text, sizeof text, " %.0f:%02.0f:%02.0f h", hours, minutes, std::floor(rest));
    return text;
}

int canAccess(const char* path, const char* mode) {
    if (!path || !mode || std::strcmp(mode, "f") != 0) return 0;
    platform::PathDirEntry entry;
    if (platform::PathLookup(path, &entry) != 0) return -1;
    return entry.kind != platform::kEntryNone ? 1 : 0;
}

int readTextLine(FILE* file, char* buffer, size_t size) {
    if (!file || !buffer || size == 0) return 0;
    // The limit keeps the size within the int that fgets takes. A line longer than the buffer
    // arrives in pieces over several calls.
    if (!std::fgets(buffer, int(std::min<size_t>(size, 1u << 30)), file)) return std::ferror(file) ? -1 : 0;
    size_t len = std::strlen(buffer);
    if (len > 0 && buffer[len - 1] == '\n') buffer[len - 1] = '\0';
    return 1;
}

void waitSeconds(double seconds) {
    if (seconds > 0) platform::CurrentClock()->SleepMicros(int64_t(std::ceil(seconds * 1e6)));
}

void zanbCopyText(char* buffer, size_t size, const char* text) {
    // For a size of 0, size - 1 would wrap to a huge count.
    if (size == 0) return;
    const size_t n = strnlen(text, size - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}

void replaceString(char** text, const char* new_text) {
    // *text must be null or come from malloc. It is freed before the copy is made, so new_text
    // must not point into it.
    if (!text) return;
    std::free(*text);
    *text = new_text ? strdup(new_text) : nullptr;
}
