// Order-string and VIN checks of progbld (see gprgchk.h).
#include "tools/progbld/gprgchk.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "coding/base/zcs_proc.h"

namespace {

struct OrderForm {
    int length;  // with the check character
    const char* prefix;
};

// Indexed directly by GprgOrderKind, so the rows must keep the enum's order.
const OrderForm kOrderForms[] = {
    {9, "C1"},   // GM
    {17, "C2"},  // SA
    {11, "C3"},  // VN
    {11, "C4"},  // AM
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsAlnum(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

int gprgOrderLength(GprgOrderKind kind) {
    return kOrderForms[kind].length;
}

const char* gprgOrderPrefix(GprgOrderKind kind) {
    return kOrderForms[kind].prefix;
}

bool gprgCheckVin(const char* vin) {
    if (std::strlen(vin) != 17) return false;
    for (int i = 3; i < 12; ++i) {
        if (!IsAlnum(vin[i])) return false;
    }
    for (int i = 12; i < 17; ++i) {
        if (!IsDigit(vin[i])) return false;
    }
    return true;
}

bool gprgCheckOrder(char* field, GprgOrderKind kind) {
    const OrderForm& form = kOrderForms[kind];
    const size_t length = std::strlen(field);
    if (length > size_t(form.length)) return false;
    // Written as i + 1 < length because length - 1 would wrap for an empty string.
    for (size_t i = 0; i + 1 < length; ++i) {
        if (gprgHexDigit(field[i]) < 0) return false;
    }
    const size_t pad = size_t(form.length) - length;
    // The text moves right with its NUL before the zeros overwrite its old place; the two ranges
    // may overlap, hence memmove. For GM, 1234K has 5 of 9 characters, so pad is 4 and the result
    // 00001234K.
    std::memmove(field + pad, field, length + 1);
    std::memset(field, '0', pad);
    const std::string text = std::string(form.prefix) + field;
    char check;
    // check is set only when gprgCheckChar succeeds, so that call must stay first. A lower-case
    // hex digit passes the loop above but fails here.
    return gprgCheckChar(text.data(), text.size(), &check) && check == field[form.length - 1];
}

bool gprgCheckChar(const char* text, size_t n, char* check) {
    // Tested first, since n - 1 would wrap at 0.
    return n > 0 && Mod36CheckChar(text, n - 1, check);
}

int gprgHexDigit(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool gprgHexToByte(const char* two, uint8_t* value) {
    int hi = gprgHexDigit(two[0]);
    // The second character is read only after a valid first one, so an empty string is not read
    // past its NUL.
    int lo = hi < 0 ? -1 : gprgHexDigit(two[1]);
    if (lo < 0) return false;
    *value = uint8_t(hi * 16 + lo);
    return true;
}

bool gprgHexToWord(const char* four, uint16_t* value) {
    uint8_t hi, lo;
    if (!gprgHexToByte(four, &hi) || !gprgHexToByte(four + 2, &lo)) return false;
    *value = uint16_t(hi << 8 | lo);
    return true;
}

void gprgByteToHex(uint8_t value, char out[3]) {
    // A byte needs at most two digits, so the text and its NUL fit.
    std::snprintf(out, 3, "%02X", value);
}

void gprgWordToHex(uint16_t value, char out[5]) {
    std::snprintf(out, 5, "%04X", value);
}
