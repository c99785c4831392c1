// The conversion, text, exit and simulation builtins of coding scripts.
#include "coding/script/ultbuiltin.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "coding/script/ultexec.h"
#include "coding/script/ultvalue.h"

namespace {

constexpr int kMaxFormatNumber = 1023;
constexpr size_t kMaxResultText = 1023;

// Calls of simdigital since the last toggle, shared by all calls whichever variable they pass.
int g_sim_counter = 0;

// A missing or mistyped argument: run-time error 401, nothing done.
void RefuseArguments() {
    UltReportRuntimeError(ULT_ERR_OPERAND);
}

// Reads a decimal integer (optional sign) at *p, saturating at +-limit.
int ReadBoundedNumber(const char** p, int limit) {
    const char* s = *p;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    int value = 0;
    // Digits are consumed to the end even when the limit is passed, so that the caller finds the
    // point behind them. value grows only while it is at most limit, so for 1023 it stays at 10239
    // or below and cannot overflow.
    for (; *s >= '0' && *s <= '9'; ++s)
        if (value <= limit) value = value * 10 + (*s - '0');
    *p = s;
    if (value > limit) value = limit;
    return negative ? -value : value;
}

}  // namespace

void UltBuiltinExit(void*, UltCallRecord* call) {
    if (!UltMaskPasses(call, kUltMaskBuiltin)) return;
    UltSetRunState(ULT_STATE_EXIT);
}

void UltBuiltinRealToString(void*, UltCallRecord* call) {
    if (!UltMaskPasses(call, kUltMaskBuiltin)) return;
    double value;
    const std::string* format = UltArgText(1);
    std::string* result = UltArgText(2);
    // The arguments are checked before the result is touched, so a refused call leaves it
    // unchanged.
    if (!UltArgGetReal(0, &value) || !format || !result) return RefuseArguments();
    const char* p = format->c_str();
    // A negative width makes the * of the format align left: "-6.1" turns 2.5 into "2.5" and three
    // blanks. A text without digits gives width 0.
    int width = ReadBoundedNumber(&p, kMaxFormatNumber), precision = 0;
    if (*p == '.') {
        ++p;
        precision = ReadBoundedNumber(&p, kMaxFormatNumber);
    }
    // snprintf takes a negative precision as not given and would print six decimals.
    if (precision < 0) precision = 0;
    // At most 1023 decimals, 309 integer digits, sign and point: 2048 is enough.
    std::vector<char> buffer(2048);
    int size = snprintf(buffer.data(), buffer.size(), "%*.*f", width, precision, value);
    if (size < 0) return result->clear();
    // snprintf returns the length of the uncut text, which may exceed the limit: 1e300 with 1023
    // decimals gives 301 + 1 + 1023 = 1325, of which 1023 are copied.
    result->assign(buffer.data(), std::min({size_t(size), buffer.size() - 1, kMaxResultText}));
}

void UltBuiltinIntToString(void*, UltCallRecord* call) {
    if (!UltMaskPasses(call, kUltMaskBuiltin)) return;
    int32_t value;
    std::string* result = UltArgText(1);
    if (!UltArgGetInt(0, &value) || !result) return RefuseArguments();
    *result = std::to_string(value);
}

void UltBuiltinHexConvert(void*, UltCallRecord* call) {
    if (!UltMaskPasses(call, kUltMaskBuiltin)) return;
    const std::string* hex = UltArgText(0);
    if (!hex) return RefuseArguments();
    // The four out arguments must exist before the first is written, or a short frame would be
    // left half filled.
    for (int i = 1; i <= 4; ++i)
        if (!UltArg(i)) return RefuseArguments();
    size_t i = hex->find_first_not_of(" \t");
    std::string_view s = i == std::string::npos ? std::string_view() : std::string_view(*hex).substr(i);
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
    uint64_t v = 0;
    for (char c : s) {
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) break;
        v = v * 16 + unsigned(d);
        // Once past 32 bits, v is held at 2^32, so further digits cannot wrap the 64-bit value and
        // it stays recognisable as too large: "123456789" ends as 0xFFFFFFFF.
        if (v > 0xFFFFFFFFu) v = 0x100000000u;
    }
    uint32_t word = v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v);
    // The script's order is b2, b1, b0, b3: 0x12345678 puts 0x34, 0x56, 0x78 and 0x12 into
    // arguments 1 to 4.
    UltArgSetInt(1, int32_t((word >> 16) & 0xFF));
    UltArgSetInt(2, int32_t((word >> 8) & 0xFF));
    UltArgSetInt(3, int32_t(word & 0xFF));
    UltArgSetInt(4, int32_t(word >> 24));
}

// The joined text is built as a new string before it is assigned, so result may be the same string
// as a or b.
void UltBuiltinStrCat(void*, UltCallRecord* call) {
    if (!UltMaskPasses(call, kUltMaskBuiltin)) return;
    std::string* result = UltArgText(0);
    const std::string* a = UltArgText(1);
    const std::string* b = UltArgText(2);
    if (!result || !a || !b) return RefuseArguments();
    *result = *a + *b;
}

void UltBuiltinStrLen(void*, UltCallRecord* call) {
    if (!UltMaskPasses(call, kUltMaskBuiltin)) return;
    const std::string* s = UltArgText(1);
    if (!UltArg(0) || !s) return RefuseArguments();
    UltArgSetInt(0, int32_t(s->size()));
}

void UltBuiltinMidStr(void*, UltCallRecord* call) {
    if (!UltMaskPasses(call, kUltMaskBuiltin)) return;
    std::string* result = UltArgText(0);
    const std::string* s = UltArgText(1);
    int32_t start, count;
    if (!result || !s || !UltArgGetInt(2, &start) || !UltArgGetInt(3, &count)) return RefuseArguments();
    // substr throws when the start lies beyond the end, hence the test against size; it cuts an
    // excessive count itself, so "abcdef" from 5 with count 10 gives "f".
    size_t from = start < 0 ? 0 : size_t(start), n = count < 0 ? 0 : size_t(count);
    *result = from >= s->size() ? std::string() : s->substr(from, n);
}

void UltBuiltinSimNum(void*, UltCallRecord* call) {
    if (!UltMaskPasses(call, kUltMaskBuiltin)) return;
    double value, low, high;
    // Arguments 1 and 2 are not looked at; the bounds stand at positions 3 and 4.
    if (!UltArgGetReal(0, &value) || !UltArgGetReal(3, &low) || !UltArgGetReal(4, &high))
        return RefuseArguments();
    // With bounds 10 and 20 the step is 0.1: 10 becomes 10.1, while 19.95 would reach 20.05 and
    // returns to 10.
    value += (high - low) / 100;
    UltArgSetReal(0, value > high ? low : value);
}

void UltBuiltinSimDigital(void*, UltCallRecord* call) {
    if (!UltMaskPasses(call, kUltMaskBuiltin)) return;
    int32_t value;
    if (!UltArgGetInt(0, &value)) return RefuseArguments();
    // Counted only after the argument check, so a refused call does not bring the toggle nearer.
    // Calls 1 to 50 return here, the 51st toggles and restarts the count.
    if (++g_sim_counter <= 50) return;
    g_sim_counter = 0;
    UltArgSetInt(0, value == 1 ? 0 : 1);
}

void UltBuiltinResetSimulation() {
    g_sim_counter = 0;
}
