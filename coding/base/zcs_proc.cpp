// The ZCS coding key: check characters, conversion and the current key.
#include "coding/base/zcs_proc.h"

#include <cstring>
#include <string>

#include "coding/base/cem.h"

namespace {

const char kModule[] = "ZCS_PROC";

// The parts hold values 0 to 35, not characters, and start as zeros. The setters copy without a
// range check, so a larger value can be stored and is noticed only when the key is turned into
// text.
struct ZcsKey {
    uint8_t gm[ZCS_GM_LEN] = {};
    uint8_t sa[ZCS_SA_LEN] = {};
    uint8_t vn[ZCS_VN_LEN] = {};
};
ZcsKey g_zcs;

// Callers ignore the result and return their own number, which is the code less 4400: 4465 goes
// with 65, 4441 with 41.
int Trace(int code, const char* function, int step, const char* arg = nullptr) {
    return arg ? CEMSetError1(code, CEM_TRACE, kModule, function, step, arg)
               : CEMSetError(code, CEM_TRACE, kModule, function, step);
}

// Decodes up to n characters of text into values; a character missing at the end of
// a short text counts as invalid. True when all were valid.
bool DecodePart(const char* text, uint8_t* values, int n) {
    bool ok = true;
    // strnlen stops at n, so text need not be terminated when it has n characters; a null text
    // counts as having none.
    size_t have = text ? strnlen(text, n) : 0;
    for (int i = 0; i < n; ++i) {
        uint8_t v;
        // The length test comes first, so text[i] is not read past the end of a short text. A
        // missing character makes no report of its own.
        if (size_t(i) < have && DecodeCharToBin(text[i], &v) == 0)
            values[i] = v;
        else
            ok = false;
    }
    return ok;
}

}  // namespace

int Mod36Value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // 'A' is 65 and becomes 10, 'Z' is 90 and becomes 35.
    if (c >= 'A' && c <= 'Z') return c - 55;
    return -1;
}

bool Mod36CheckChar(const char* text, size_t length, char* check) {
    unsigned total = 0;
    // For "C1" the total is 3 * 12 + 1 = 37, and 37 % 36 = 1 gives '1'. An invalid character ends
    // the loop with *check unwritten.
    for (size_t i = 0; i < length; ++i) {
        int v = Mod36Value(text[i]);
        if (v < 0) return false;
        total += i % 2 == 0 ? 3u * unsigned(v) : unsigned(v);
    }
    unsigned rest = total % 36;
    *check = rest < 10 ? char('0' + rest) : char(rest + 55);
    return true;
}

int DecodeCharToBin(char c, uint8_t* value) {
    int v = Mod36Value(c);
    if (v < 0) {
        Trace(4465, "DecodeCharToBin", 1);
        return 65;
    }
    *value = uint8_t(v);
    return 0;
}

int EncodeBinToChar(uint8_t value, char* c) {
    if (value >= 36) {
        Trace(4466, "EncodeBinToChar", 1, std::to_string(value).c_str());
        return 66;
    }
    *c = value < 10 ? char('0' + value) : char(value + 55);
    return 0;
}

int CalcMod36CheckSum(const char* text, uint16_t length, char* check) {
    // A terminator inside the first length characters counts as too short. A length of 0 passes
    // and gives '0'.
    if (!text || strnlen(text, length) < length) {
        Trace(4465, "CalcMod36CheckSum", 1);
        return 65;
    }
    // Mod36CheckChar is silent, so each character is decoded first to get the bad one reported.
    // After this loop the call below cannot fail, and its result is not looked at.
    for (uint16_t i = 0; i < length; ++i) {
        uint8_t v;
        if (DecodeCharToBin(text[i], &v) != 0) return 65;  // reported by the decoder
    }
    Mod36CheckChar(text, length, check);
    return 0;
}

int ValidateZcsKey(const char* text, uint16_t expected) {
    size_t length = text ? std::strlen(text) : 0;
    // Refusing an empty text, even when 0 is expected, keeps length - 1 below from wrapping
    // around.
    if (length != expected || length == 0) {
        Trace(4464, "ValidateZcsKey", 1, text ? text : "");
        return 64;
    }
    char check;
    if (CalcMod36CheckSum(text, uint16_t(length - 1), &check) != 0) return 65;
    if (check != text[length - 1]) {
        Trace(4466, "ValidateZcsKey", 2);
        return 66;
    }
    return 0;
}

int ConvertZcs(const char* gm, const char* sa, const char* vn) {
    bool ok = DecodePart(gm, g_zcs.gm, ZCS_GM_LEN);
    // The call stands before "&& ok" so that this part is decoded even when an earlier one failed.
    ok = DecodePart(sa, g_zcs.sa, ZCS_SA_LEN) && ok;
    ok = DecodePart(vn, g_zcs.vn, ZCS_VN_LEN) && ok;
    if (!ok) {
        Trace(4441, "ConvertZcs", 1);
        return 41;
    }
    return 0;
}

int ConvertZcsToStr(const char* name, const uint8_t* values, char* buffer, uint16_t length) {
    for (uint16_t i = 0; i < length; ++i) {
        // After a failure the buffer holds only the characters before the bad value, without a
        // zero byte.
        if (EncodeBinToChar(values[i], &buffer[i]) != 0) {
            Trace(4441, "ConvertZcsToStr", 1);
            return 41;
        }
    }
    // Index length stays free for the check character, which the last line writes. The weights go
    // by position in name plus characters, so after a two-letter name the first key character
    // counts three times.
    buffer[length + 1] = 0;
    std::string text = std::string(name ? name : "") + std::string(buffer, length);
    return CalcMod36CheckSum(text.c_str(), uint16_t(text.size()), &buffer[length]);
}

int ConvertZcsC1ToStr(char* buffer) {
    return ConvertZcsToStr("C1", g_zcs.gm, buffer, ZCS_GM_LEN);
}
int ConvertZcsC2ToStr(char* buffer) {
    return ConvertZcsToStr("C2", g_zcs.sa, buffer, ZCS_SA_LEN);
}
int ConvertZcsC3ToStr(char* buffer) {
    return ConvertZcsToStr("C3", g_zcs.vn, buffer, ZCS_VN_LEN);
}

void GetZcsGm(uint8_t* values) {
    std::memcpy(values, g_zcs.gm, ZCS_GM_LEN);
}
void GetZcsSa(uint8_t* values) {
    std::memcpy(values, g_zcs.sa, ZCS_SA_LEN);
}
void GetZcsVn(uint8_t* values) {
    std::memcpy(values, g_zcs.vn, ZCS_VN_LEN);
}
void SetZcsGm(const uint8_t* values) {
    std::memcpy(g_zcs.gm, values, ZCS_GM_LEN);
}
void SetZcsSa(const uint8_t* values) {
    std::memcpy(g_zcs.sa, values, ZCS_SA_LEN);
}
void SetZcsVn(const uint8_t* values) {
    std::memcpy(g_zcs.vn, values, ZCS_VN_LEN);
}
int CompareZcsGm(const uint8_t* values) {
    return std::memcmp(values, g_zcs.gm, ZCS_GM_LEN);
}
int CompareZcsSa(const uint8_t* values) {
    return std::memcmp(values, g_zcs.sa, ZCS_SA_LEN);
}
int CompareZcsVn(const uint8_t* values) {
    return std::memcmp(values, g_zcs.vn, ZCS_VN_LEN);
}
