// The code emitter over the compiler's code buffer and the hex text helpers.
#include "coding/script/ultinstr.h"

namespace {

// The word's position in this buffer is its instruction number, so a new block must start with
// ResetCode for its jump targets to count from 0.
std::vector<uint32_t> g_code;

const char kHexDigits[] = "0123456789ABCDEF";

// The digit's value, or -1 for a character that is no hexadecimal digit.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

int Emit(unsigned op) {
    return EmitAB(op, 0, 0);
}
int EmitA(unsigned op, unsigned a) {
    return EmitAB(op, a, 0);
}
int EmitB(unsigned op, unsigned b) {
    return EmitAB(op, 0, b);
}

// The other emitters end up here, with 0 for the operands they lack. The returned number is what
// PatchB later takes.
int EmitAB(unsigned op, unsigned a, unsigned b) {
    g_code.push_back(UltWord(op, a, b));
    return int(g_code.size()) - 1;
}

int PatchB(int index, unsigned b) {
    if (index < 0 || index >= int(g_code.size())) return -1;
    uint32_t& w = g_code[size_t(index)];
    // The low half with opcode and A survives: 0x0000000A patched with 7 becomes 0x0007000A.
    w = (w & 0xFFFFu) | ((b & 0xFFFFu) << 16);
    return 0;
}

void ResetCode() {
    g_code.clear();
}
int CodeCount() {
    return int(g_code.size());
}
const std::vector<uint32_t>& CodeWords() {
    return g_code;
}

int IsHexText(std::string_view text) {
    for (char c : text)
        if (HexValue(c) < 0) return 0;
    return 1;
}

int HexTextToWord(std::string_view text, uint16_t* value) {
    // The length test also rejects the empty text, which IsHexText accepts. *value is written only
    // after both tests.
    if ((text.size() != 2 && text.size() != 4) || !IsHexText(text)) return 0;
    uint16_t v = 0;
    for (char c : text)
        v = uint16_t(v * 16 + HexValue(c));
    *value = v;
    return 1;
}

int Hex4ToWord(std::string_view text, uint16_t* value) {
    // Checked first because substr would quietly return a shorter text, and "0a" would then pass
    // as two digits.
    if (text.size() < 4) return 0;
    return HexTextToWord(text.substr(0, 4), value);
}

std::string WordToHex4(uint16_t value) {
    return {kHexDigits[value >> 12], kHexDigits[(value >> 8) & 15], kHexDigits[(value >> 4) & 15],
            kHexDigits[value & 15]};
}

std::string ByteToHex2(uint8_t value) {
    return {kHexDigits[value >> 4], kHexDigits[value & 15]};
}
