// The data-set symbols and the encoders of the programming order's texts (see modsym.h).
#include "coding/dataset/modsym.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "coding/dataset/atbutil.h"

namespace {

const char kModule[] = "MODSYM";
constexpr int16_t kDlModuleSym = 102;

// A symbol's letter and the lengths its value may have (second 0: only one).
struct SymbolKind {
    char letter;
    uint16_t length;
    uint16_t other_length;
};
// The index is the symbol number, so the order of the rows is fixed. Where a text has an encoder,
// its form must come out at exactly the length given here, or datSymSet refuses it.
const SymbolKind kSymbols[kDatSymCount] = {
    {.letter = 'Y', .length = 10, .other_length = 0}, {.letter = 'Z', .length = 2, .other_length = 0},
    {.letter = 'S', .length = 4, .other_length = 0},  {.letter = 'N', .length = 4, .other_length = 5},
    {.letter = 'P', .length = 10, .other_length = 0}, {.letter = 'L', .length = 2, .other_length = 0},
    {.letter = 'T', .length = 4, .other_length = 0},  {.letter = 'G', .length = 26, .other_length = 0},
    {.letter = 'U', .length = 6, .other_length = 0},  {.letter = 'V', .length = 6, .other_length = 0},
    {.letter = 'M', .length = 10, .other_length = 0}, {.letter = 'R', .length = 12, .other_length = 6},
};

// The used flag is set by datSymFind and used_up by datSymNextChar; datSymCheckUsed compares the
// two. Both stay set until the symbol is set again or all are reset, so a second run of the same
// letter does not reopen a symbol already used up.
struct Symbol {
    char letter = 0;  // 0: not set
    bool used = false;
    bool used_up = false;
    std::string value;
};
std::array<Symbol, kDatSymCount> g_symbols;

// Both arrays are indexed by number, but text 0 fills forms 0 and 1, so g_texts[1] stays empty
// while g_coded[1] can hold a value.
std::array<std::string, kDatSymTexts> g_texts;
std::array<std::string, kDatSymTexts> g_coded;

bool ValidNumber(int number) {
    return number >= 0 && number < kDatSymCount;
}

// ---------------------------------------------------------------- encoders

// Digits give 0-9, capital letters 10-35; -1 for any other character.
int Base36(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return -1;
}

// The leading digits of text as a number; false without any.
bool LeadingNumber(const std::string& text, unsigned long* value) {
    size_t n = 0;
    unsigned long v = 0;
    // Stopping at nine digits keeps the value within a 32-bit unsigned long. Characters behind the
    // digits are ignored: "123AB" gives 123.
    while (n < text.size() && text[n] >= '0' && text[n] <= '9' && n < 9)
        v = v * 10 + unsigned(text[n++] - '0');
    *value = v;
    return n > 0;
}

// The digits of text as a number; false when one is not a digit.
bool AllDigits(const std::string& text, unsigned long* value) {
    // An empty text passes and gives 0. The length is not limited here; the callers pass at most
    // six characters.
    unsigned long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + unsigned(c - '0');
    }
    *value = v;
    return true;
}

// The format must take exactly one unsigned long. Its width only pads and never cuts, so an
// encoder whose value could grow too long has to mask it first.
std::string Hex(const char* format, unsigned long value) {
    char out[16];
    std::snprintf(out, sizeof out, format, value);
    return out;
}

// Each encoder fills the encoded form of its text; false when it cannot.
bool EncodeVin10(const std::string& t) {  // text 0 -> forms 0 and 1
    g_coded[0] = t.substr(0, 10);
    // The eleventh character becomes its character code, "7" giving "37". The cast keeps codes
    // above 7F from being sign-extended into more than two digits.
    g_coded[1] = Hex("%02lX", static_cast<unsigned char>(t[10]));
    return true;
}

bool EncodeAsIs(const std::string& t) {  // text 2
    g_coded[2] = t;
    return true;
}

bool EncodeNumber3(const std::string& t) {
    unsigned long v;
    // This compares character codes, so a leading letter gives FFFF too. Otherwise five digits
    // reach at most 59999 = EA5F, and six digits can need a fifth hex digit (599999 = 927BF),
    // which symbol 3 accepts as its other length.
    if (t[0] > '5') {
        g_coded[3] = "FFFF";
        return true;
    }
    if (!LeadingNumber(t, &v)) return false;
    g_coded[3] = Hex("%04lX", v);
    return true;
}

bool EncodeDealer(const std::string& t) {  // text 4
    unsigned long v;
    int f = Base36(t[7]), e = Base36(t[8]);
    if (!LeadingNumber(t.substr(0, 7), &v) || f < 0 || e < 0) return false;
    // The two base-36 characters are packed as f * 64 + e into two bytes behind the three-byte
    // number. "1234567AB" gives 12D687, then 10 * 64 + 11 = 028B, together the ten characters of
    // symbol 4.
    g_coded[4] = Hex("%06lX", v) + Hex("%02lX", unsigned(f) >> 2) +
                 Hex("%02lX", ((unsigned(f) << 6) | (unsigned(e) & 0x3F)) & 0xFF);
    return true;
}

// The kilometre code: one byte from a reading of at most six digits.
bool EncodeKilometres(const std::string& t) {  // text 5
    std::string digits = t.substr(0, t.find('.'));
    // The length check has limited the text to six characters, so the subtraction cannot wrap. An
    // empty text becomes 000000 and gives code 00.
    digits.insert(0, 6 - digits.size(), '0');
    unsigned long rest5 = 0, rest4 = 0;
    if (!AllDigits(digits, &rest5)) return false;
    AllDigits(digits.substr(1), &rest5);
    AllDigits(digits.substr(2), &rest4);
    // The code counts steps of 600; 255 stands for 150000 and above. From 100000 the offset 166 is
    // 100000 / 600 rounded down. Between 60000 and 99999 the ten-thousands digit and the rest are
    // divided separately, each rounding down, so 75000 gives 116 + 8 = 124.
    unsigned long code = 255;
    if (digits[0] == '1' && digits[1] < '5')
        code = rest5 / 600 + 166;
    else if (digits[0] == '0' && digits[1] < '6')
        code = rest5 / 600;
    else if (digits[0] == '0')
        code = unsigned(digits[1] - '0') * 100 / 6 + rest4 / 600;
    g_coded[5] = Hex("%02lX", code);
    return true;
}

bool EncodeDate(const std::string& t) {  // text 6: dd mm yy in 16 bits
    unsigned long a, b, c;
    if (!AllDigits(t.substr(0, 2), &a) || !AllDigits(t.substr(2, 2), &b) || !AllDigits(t.substr(4, 2), &c))
        return false;
    // The day takes the top five bits, the month four and the year seven: 150324 gives 30720 + 384
    // + 24 = 7998. Only digits are checked, not calendar ranges; the mask holds the form at four
    // hex digits.
    g_coded[6] = Hex("%04lX", (a * 2048 + b * 128 + c) & 0xFFFF);
    return true;
}

bool EncodeVin17(const std::string& t) {  // text 7: 13 bytes of 6-bit characters
    int values[17];
    for (int i = 0; i < 17; ++i)
        if ((values[i] = Base36(t[size_t(i)])) < 0) return false;
    // The first character has a byte to itself; the other sixteen go in groups of four into three
    // bytes. "ABCD" (10, 11, 12, 13) gives 28 B3 0D. In all that makes the 26 characters of symbol
    // 7.
    std::string out = Hex("%02lX", unsigned(values[0]));
    for (int g = 1; g < 17; g += 4) {
        unsigned a = unsigned(values[g]), b = unsigned(values[g + 1]), c = unsigned(values[g + 2]),
                 d = unsigned(values[g + 3]);
        out += Hex("%02lX", (a * 4 + (b >> 4)) % 256);
        out += Hex("%02lX", (b * 16 + (c >> 2)) % 256);
        out += Hex("%02lX", (c * 64 + d) % 256);
    }
    g_coded[7] = out;
    return true;
}

// Texts 8 and 9: a decimal number in six hex digits.
bool EncodeDecimal(const std::string& t, int number) {
    unsigned long v;
    if (!LeadingNumber(t, &v)) return false;
    // Seven digits reach at most 9999999 = 98967F, so six hex digits always suffice.
    g_coded[size_t(number)] = Hex("%06lX", v);
    return true;
}
bool EncodeAssembly(const std::string& t) {
    return EncodeDecimal(t, 8);
}
bool EncodeSoftware(const std::string& t) {
    return EncodeDecimal(t, 9);
}

bool EncodeDigitCodes(const std::string& t) {  // text 10
    unsigned long ignored;
    // A text with a non-digit is not refused but encoded as zeros, giving 3930303030. The first
    // digit never enters the form: "12345" gives 3932333435.
    std::string digits = AllDigits(t, &ignored) ? t : "00000";
    std::string out = "39";
    for (size_t i = 1; i < 5; ++i)
        out += Hex("%02lX", static_cast<unsigned char>(digits[i]));
    g_coded[10] = out;
    return true;
}

// A text's required length (second 0: one length; max_only: at most the first).
struct TextKind {
    size_t length;
    size_t other_length;
    bool max_only;
    bool (*encode)(const std::string&);
};
// The index is the text number; the null encoder marks slot 1 as having no text. Encoders index
// their text without checks and rely on these lengths having been tested first.
const TextKind kTexts[kDatSymTexts] = {
    {.length = 11, .other_length = 0, .max_only = false, .encode = EncodeVin10},
    {.length = 0, .other_length = 0, .max_only = false, .encode = nullptr},
    {.length = 4, .other_length = 0, .max_only = false, .encode = EncodeAsIs},
    {.length = 5, .other_length = 6, .max_only = false, .encode = EncodeNumber3},
    {.length = 9, .other_length = 0, .max_only = false, .encode = EncodeDealer},
    {.length = 6, .other_length = 0, .max_only = true, .encode = EncodeKilometres},
    {.length = 6, .other_length = 0, .max_only = false, .encode = EncodeDate},
    {.length = 17, .other_length = 0, .max_only = false, .encode = EncodeVin17},
    {.length = 7, .other_length = 0, .max_only = false, .encode = EncodeAssembly},
    {.length = 7, .other_length = 0, .max_only = false, .encode = EncodeSoftware},
    {.length = 5, .other_length = 0, .max_only = false, .encode = EncodeDigitCodes},
};

bool LengthFits(const TextKind& kind, size_t n) {
    if (kind.max_only) return n <= kind.length;
    return n == kind.length || (kind.other_length != 0 && n == kind.other_length);
}

}  // namespace

void datSymReset() {
    g_symbols.fill(Symbol{});
}

int16_t datSymSet(int number, const char* value) {
    if (!ValidNumber(number)) {
        return atbFail(-103, 4103, kModule, kDlModuleSym, "datSymSet", 2, 1, std::to_string(number).c_str());
    }
    const SymbolKind& kind = kSymbols[number];
    Symbol& s = g_symbols[size_t(number)];
    // The old value and flags go before the length check, so a refused call does not keep the
    // previous value. The letter stays findable, but with no last character to take,
    // datSymCheckUsed fails once datSymFind has met it.
    s = Symbol{};
    s.letter = kind.letter;
    // A null value counts as empty and is refused as a wrong length, since no symbol has length 0.
    std::string v = value ? value : "";
    if (v.size() != kind.length && (kind.other_length == 0 || v.size() != kind.other_length))
        return atbFail(-103, 4103, kModule, kDlModuleSym, "datSymSet", 2, 2, v.c_str());
    s.value = v;
    return 0;
}

int datSymFind(char letter, uint16_t* length, int* number) {
    for (int i = 0; i < kDatSymCount; ++i) {
        Symbol& s = g_symbols[size_t(i)];
        // The test for 0 keeps a search for the null character from matching a symbol that is not
        // set.
        if (s.letter == 0 || s.letter != letter) continue;
        s.used = true;
        *length = uint16_t(s.value.size());
        *number = i;
        return 0;
    }
    return -1;
}

char datSymNextChar(int number, int position) {
    if (!ValidNumber(number)) return 0;
    Symbol& s = g_symbols[size_t(number)];
    if (s.letter == 0 || position < 0 || size_t(position) >= s.value.size()) return 0;
    // Only the last position sets the flag; whether the earlier characters were taken is not
    // tracked, so callers must step through from 0.
    if (size_t(position) + 1 == s.value.size()) s.used_up = true;
    return s.value[size_t(position)];
}

int datSymCheckUsed() {
    // Symbols that were set but never found do not count as an error.
    for (const Symbol& s : g_symbols)
        if (s.used && !s.used_up) return -1;
    return 0;
}

std::string datSymGetValue(int number) {
    if (!ValidNumber(number) || g_symbols[size_t(number)].letter == 0) return "";
    return g_symbols[size_t(number)].value;
}

int datSymIsUsedUp(int number) {
    return ValidNumber(number) && g_symbols[size_t(number)].used_up ? 1 : 0;
}

int datSymSetText(int number, const char* text) {
    if (number < 0 || number >= kDatSymTexts || !kTexts[number].encode || !text) return -1;
    std::string t = text;
    if (!LengthFits(kTexts[number], t.size())) return -1;
    // Encode into copies so a refused text leaves the stored forms as they were.
    auto coded = g_coded;
    if (!kTexts[number].encode(t)) {
        g_coded = coded;
        return -1;
    }
    // The text is stored only after its encoding succeeded, so text and form stay a matching pair.
    g_texts[size_t(number)] = t;
    return 0;
}

std::string datSymGetText(int number) {
    return number >= 0 && number < kDatSymTexts ? g_texts[size_t(number)] : "";
}

std::string datSymGetCoded(int number) {
    return number >= 0 && number < kDatSymTexts ? g_coded[size_t(number)] : "";
}

void datSymClearTexts() {
    g_texts.fill("");
    g_coded.fill("");
}
