// Library version records (see libvers.h).
#include "coding/base/libvers.h"

#include <cstring>

const char kLibVersEnd[] = "\x1F@(#)END\x1F";

namespace {

const LibVersRecord kCodbsVersion = {{"@(#)", "CODBS-LIB", " V", "2.0.3", "", "", ""}};
const LibVersRecord kCdhkfVersion = {{"@(#)", "CDHKF-LIB", " V", "3.3.0", "", "", ""}};

// Compares the text and not the address, so a copy of the marker counts too.
bool IsEnd(const char* f) {
    return f && std::strcmp(f, kLibVersEnd) == 0;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// The range test comes before the array access. The result is never null, which lets
// GetLibVersBanner and GetLibVersNumber use it unchecked.
const char* GetLibVersField(const LibVersRecord& rec, int n, int* end) {
    if (end) *end = 0;
    if (n < 1 || n > 6 || !rec.field[n]) return "";
    if (IsEnd(rec.field[n])) {
        if (end) *end = 1;
        return "";
    }
    return rec.field[n];
}

const char* GetLibVers(const LibVersRecord& rec) {
    return GetLibVersField(rec, 3);
}

std::string GetLibVersBanner(const LibVersRecord& rec) {
    constexpr size_t kMax = 255;
    std::string banner;
    // The banner never grows past kMax, so the subtraction cannot wrap; once it is full, further
    // texts add nothing.
    auto append = [&](const char* text) {
        banner.append(text, std::min(std::strlen(text), kMax - banner.size()));
    };
    append(GetLibVersField(rec, 1));
    append(GetLibVersField(rec, 2));
    // An empty or null field adds nothing and the loop goes on; only the marker stops it.
    for (int n = 3; n <= 6; ++n) {
        int end = 0;
        const char* text = GetLibVersField(rec, n, &end);
        if (end) break;
        append(text);
    }
    return banner;
}

uint32_t GetLibVersNumber(const LibVersRecord& rec) {
    const char* p = GetLibVers(rec);
    uint32_t result = 0;
    for (int numbers = 0; *p && numbers < 4;) {
        if (!IsDigit(*p)) {
            ++p;
            continue;
        }
        // Each number takes two shifts of 4 bits, tens then units, with tens 0 for a single digit:
        // "3.11.00" runs 0x3, 0x311, 0x31100. Reading p[1] is within the text, as it is at worst
        // the terminating zero.
        result <<= 4;
        if (IsDigit(p[1])) result += uint32_t(*p++ - '0');
        result = (result << 4) + uint32_t(*p++ - '0');
        ++numbers;
    }
    return result;
}

const char* codbsGetLibVersion() {
    return GetLibVers(kCodbsVersion);
}

const char* datGetLibVersion() {
    return GetLibVers(kCdhkfVersion);
}
