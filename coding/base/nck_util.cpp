// Checks shared by the coding data readers.
#include "coding/base/nck_util.h"

#include <cctype>
#include <string>
#include <string_view>

#include "coding/base/cem.h"
#include "coding/base/recread.h"
#include "platform/text.h"

namespace {

const char kModule[] = "NCK_UTIL";
constexpr size_t kNameSize = 13;  // the fixed field of a file name

using platform::EqualNoCase;

}  // namespace

// The record must be read before its NAME field. Each failure is reported with its own step and
// returned less 4400, so 4446 comes back as 46; 0 means that the names agree.
int CheckFileName(const char* path, FILE* stream) {
    static const char kFn[] = "CheckFileName";
    if (recReadRecord(stream, "DATEINAME") != 0) {
        std::string symbol = CEMGetSymbolText("DATEINAME", "DATEINAME");
        return CEMSetError1(4455, CEM_TRACE, kModule, kFn, 1, symbol.c_str()) - 4400;
    }
    char stored[kNameSize];
    if (recReadStr("NAME", stored, sizeof stored) != 0)
        return CEMSetError(4456, CEM_TRACE, kModule, kFn, 2) - 4400;

    std::string_view full = path ? path : "";
    size_t slash = full.find_last_of("\\/");
    std::string_view base = slash == std::string_view::npos ? full : full.substr(slash + 1);
    // Limits the name from the path to the field size, so characters beyond the 13th take no part
    // in the comparison.
    base = base.substr(0, kNameSize);
    std::string_view name = stored;

    size_t base_dot = base.rfind('.');
    if (base_dot == std::string_view::npos) return CEMSetError(4430, CEM_TRACE, kModule, kFn, 3) - 4400;
    size_t name_dot = name.rfind('.');
    if (name_dot == std::string_view::npos) return CEMSetError(4430, CEM_TRACE, kModule, kFn, 4) - 4400;

    // The part up to and including the last dot must agree, without regard to case.
    if (!EqualNoCase(base.substr(0, base_dot + 1), name.substr(0, name_dot + 1)))
        return CEMSetError(4446, CEM_TRACE, kModule, kFn, 5) - 4400;
    // Files of one kind differ in the first character of their extension; it is not compared.
    std::string_view base_ext = base.substr(base_dot + 1), name_ext = name.substr(name_dot + 1);
    // "X.DAT" matches "x.cat" but not "x.dax". The test for an empty extension is needed because
    // substr(1) on an empty view throws.
    if (!EqualNoCase(base_ext.substr(base_ext.empty() ? 0 : 1), name_ext.substr(name_ext.empty() ? 0 : 1)))
        return CEMSetError(4446, CEM_TRACE, kModule, kFn, 6) - 4400;
    return 0;
}

int CheckRc(int16_t rc) {
    if (rc == 0) return 0;
    if (rc == REC_ABSENT_FIELD) return CEMSetError(4467, CEM_TRACE, kModule, "CheckRc", 1) - 4400;
    // Step 2 stands for a result of -1 and step 3 for the remaining failures.
    return CEMSetError(4468, CEM_TRACE, kModule, "CheckRc", rc == -1 ? 2 : 3) - 4400;
}

// values needs room for 2 * bytes entries; high half first, so 0x3A gives 3 and 10. A failed read
// (51) or another length (64) leaves it untouched.
int ReadNibbleField(const char* field, uint8_t* values, uint8_t bytes) {
    uint8_t buffer[255];
    uint8_t count = 0;
    if (recReadBuf(field, buffer, &count, 255) != 0) return 51;
    if (count != bytes) return 64;
    for (int i = 0; i < bytes; ++i) {
        values[2 * i] = buffer[i] >> 4;
        values[2 * i + 1] = buffer[i] & 0x0F;
    }
    return 0;
}

// Only values is masked: 0x35 with mask 0xF0 equals 0x30, but an expected 0x35 could never match.
// A count of 0 gives true.
bool MaskedValuesEqual(const uint8_t* values, const uint8_t* mask, const uint8_t* expected, int count) {
    for (int i = 0; i < count; ++i) {
        if ((values[i] & mask[i]) != expected[i]) return false;
    }
    return true;
}

// In ASCII '!', '+', ',', '[' and ']' fall between the ranges and give 0, as do letters, digits
// and negative values.
int IsKeywordSpecialChar(int16_t c) {
    return (c >= 34 && c <= 42) || (c >= 45 && c <= 47) || (c >= 58 && c <= 64) || c == 92 ||
                   (c >= 94 && c <= 96) || (c >= 123 && c <= 127)
               ? 1
               : 0;
}
