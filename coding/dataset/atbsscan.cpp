// The format-string scanner and printer of the table conversion (see atbsscan.h).
#include "coding/dataset/atbsscan.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/dlowrt.h"
#include "coding/base/recread.h"
#include "coding/dataset/atbalgo.h"
#include "coding/dataset/atbutil.h"

namespace {

const char kModule[] = "ATBSSCAN";

// Scanner state; see the module comment.
struct ScanState {
    // Characters the last SScan call took from the line. atbSScan moves its input on by this
    // amount.
    uint32_t inputLen = 0;
    uint32_t formatLen = 0;
    // Set by SkipChar when it has already handled a '*' or '+' behind a literal. ScanStep then
    // merely steps over that character, and without the flag it is a format error.
    bool modifier = false;
    // True between '{' and '}'. While it is set, SScan treats a failure as an absent group and not
    // as a failed line.
    bool optionalOpen = false;
    // Unit letter last read by %EINHEIT, or 0 for none. It is kept across calls because the items
    // that depend on it come later in the format, perhaps in another piece.
    char unit = 0;
    // Repetitions of the latest repeated group. %ZS copies it to savedGroupCount, %ZL copies that
    // to expectedGroupCount, and atbSScan then insists on that number. The saved count outlives
    // the line, so a group of a later line can be held to it. 0xFFFF stands for no expectation.
    uint16_t lastGroupCount = 0;
    uint16_t savedGroupCount = 0xFFFF;
    uint16_t expectedGroupCount = 0xFFFF;
};
ScanState g_scan;

// Returns -1 whatever the arguments, so that callers can record and return in one statement.
// CEM_SILENT is passed for mismatches that are normal while a line is tried against a format.
int Fail(int code, const char* function, int step, int level = CEM_ERROR, const char* text = nullptr) {
    CEMSetError1(code, level, kModule, function, step, text);
    return -1;
}

// Per kind: spelling, digit limits (hex, dec, bin) and maximum value.
struct KindInfo {
    uint16_t kind;
    const char* keyword;  // null for the single letters
    char letter;
    // Used as the default width and as the upper bound in WidthMatches. The binary limits are one
    // above the number of bits, which leaves room for a unit letter: "11111111b" has nine
    // characters.
    uint16_t hex, dec, bin;
    // Largest value a number scanner accepts. It is 0 for kinds that are not read as numbers.
    uint32_t maximum;
};
// ReadKeywordKind compares by prefix and takes the first hit, so a new keyword must not begin with
// another one that stands before it.
const KindInfo kKinds[] = {
    {.kind = ATB_KIND_B, .keyword = nullptr, .letter = 'B', .hex = 2, .dec = 3, .bin = 9, .maximum = 255},
    {.kind = ATB_KIND_W, .keyword = nullptr, .letter = 'W', .hex = 4, .dec = 5, .bin = 17, .maximum = 65535},
    {.kind = ATB_KIND_L,
     .keyword = nullptr,
     .letter = 'L',
     .hex = 8,
     .dec = 10,
     .bin = 33,
     .maximum = 4294967295u},
    {.kind = ATB_KIND_C, .keyword = nullptr, .letter = 'C', .hex = 1, .dec = 1, .bin = 1, .maximum = 0},
    {.kind = ATB_KIND_S,
     .keyword = nullptr,
     .letter = 'S',
     .hex = 65535,
     .dec = 65535,
     .bin = 65535,
     .maximum = 0},
    {.kind = ATB_KIND_A,
     .keyword = nullptr,
     .letter = 'A',
     .hex = 300,
     .dec = 300,
     .bin = 300,
     .maximum = 255},
    {.kind = ATB_KIND_SK,
     .keyword = "SK",
     .letter = 0,
     .hex = 65535,
     .dec = 65535,
     .bin = 65535,
     .maximum = 0},
    {.kind = ATB_KIND_SG,
     .keyword = "SG",
     .letter = 0,
     .hex = 65535,
     .dec = 65535,
     .bin = 65535,
     .maximum = 0},
    {.kind = ATB_KIND_ZS, .keyword = "ZS", .letter = 0, .hex = 0, .dec = 0, .bin = 0, .maximum = 0},
    {.kind = ATB_KIND_ZL, .keyword = "ZL", .letter = 0, .hex = 0, .dec = 0, .bin = 0, .maximum = 0},
    {.kind = ATB_KIND_ADRESSE, .keyword = "ADRESSE", .letter = 0, .hex = 0, .dec = 0, .bin = 0, .maximum = 0},
    {.kind = ATB_KIND_EINHEIT, .keyword = "EINHEIT", .letter = 0, .hex = 0, .dec = 0, .bin = 0, .maximum = 0},
    {.kind = ATB_KIND_DEF, .keyword = "DEF", .letter = 0, .hex = 0, .dec = 0, .bin = 0, .maximum = 0},
    {.kind = ATB_KIND_OPERATION,
     .keyword = "OPERATION",
     .letter = 0,
     .hex = 8,
     .dec = 10,
     .bin = 33,
     .maximum = 4294967295u},
    {.kind = ATB_KIND_AUSDRUCK,
     .keyword = "AUSDRUCK",
     .letter = 0,
     .hex = 65535,
     .dec = 65535,
     .bin = 65535,
     .maximum = 0},
};

void SetLimits(atbFormatItem* item, const KindInfo& info) {
    // Touches the kind and its limits only, so suppression, width and base already read from the
    // prefix are kept.
    item->kind = info.kind;
    item->hexLimit = info.hex;
    item->decLimit = info.dec;
    item->binLimit = info.bin;
    item->maximum = info.maximum;
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// "[n]" after DEF or AUSDRUCK: the digit, or -1.
int TableIndex(const char* p) {
    return p[0] == '[' && IsDigit(p[1]) && p[2] == ']' ? p[1] - '0' : -1;
}

// The keyword kinds at p (a letter followed by a letter); advances p. 0 or the step.
int ReadKeywordKind(const char** p, atbFormatItem* item) {
    for (const KindInfo& info : kKinds) {
        if (!info.keyword) continue;
        size_t n = std::strlen(info.keyword);
        // Compares just the length of the keyword, so whatever follows it remains in the format as
        // a delimiter or literal.
        if (std::strncmp(*p, info.keyword, n) != 0) continue;
        SetLimits(item, info);
        *p += n;
        if (info.kind == ATB_KIND_DEF || info.kind == ATB_KIND_AUSDRUCK) {
            int index = TableIndex(*p);
            // The index in brackets is required, with separate steps so that the error tells which
            // keyword lacks it.
            if (index < 0) return info.kind == ATB_KIND_DEF ? 5 : 6;
            item->tableIndex = uint16_t(index);
            *p += 3;
        } else if (info.kind == ATB_KIND_ZS) {
            // The count is taken while the format is parsed, so it happens in match and write
            // passes alike and needs no input. Being suppressed, the item also produces no field.
            item->suppress = 1;
            g_scan.savedGroupCount = g_scan.lastGroupCount;
        } else if (info.kind == ATB_KIND_ZL) {
            item->suppress = 1;
            g_scan.expectedGroupCount = g_scan.savedGroupCount;
        } else if (info.kind == ATB_KIND_OPERATION) {
            // Replaces any base written in front, so the operand is read as a token that may end
            // in its own unit letter.
            item->base = ATB_BASE_UNIT;
        }
        return 0;
    }
    return 7;
}

// The single-letter kinds; without a width the width becomes '<=' the digit
// limit of the base.
int ReadLetterKind(const char** p, atbFormatItem* item) {
    for (const KindInfo& info : kKinds) {
        if (info.keyword || info.letter != **p) continue;
        SetLimits(item, info);
        ++*p;
        // Without a written width, %hB becomes '<=2' and %dW '<=5'. A number that is too long then
        // stops at the limit, and its next digit fails against the delimiter.
        if (item->widthMode == ATB_WIDTH_NONE) {
            item->widthMode = ATB_WIDTH_LE;
            bool binary = item->base == ATB_BASE_BIN || item->base == ATB_BASE_UNIT;
            // Base '?' takes the binary limit, the largest of the three, because the unit is not
            // known until the token is read.
            item->width = binary ? info.bin : item->base == ATB_BASE_DEC ? info.dec : info.hex;
        }
        return 0;
    }
    return 8;
}

// Reads '%', an optional '*', an optional comparison, up to three width digits, an optional base
// and the kind, in this order. Returns 0 or the number of the failing step, and moves the cursor
// on success only.
int ParseItem(const char** cursor, atbFormatItem* item) {
    const char* p = *cursor;
    if (*p != '%') return 1;
    ++p;
    if (*p == '*') item->suppress = 1, ++p;
    if (*p == '<' || *p == '>') {
        item->widthMode = *p == '<' ? ATB_WIDTH_LT : ATB_WIDTH_GT;
        ++p;
        if (*p == '=') item->widthMode = item->widthMode == ATB_WIDTH_LT ? ATB_WIDTH_LE : ATB_WIDTH_GE, ++p;
        // A comparison without a number has no meaning, so a digit must follow it.
        if (!IsDigit(*p)) return 3;
    } else if (*p == '=') {
        return 2;
    }
    if (IsDigit(*p)) {
        unsigned width = 0;
        // A fourth digit is not part of the width. It is then looked up as base or kind and
        // refused.
        for (int i = 0; i < 3 && IsDigit(*p); ++i, ++p)
            width = width * 10 + unsigned(*p - '0');
        if (width == 0) return 4;
        // A bare number asks for exactly that many characters, so %5W takes "00300" but not "300".
        if (item->widthMode == ATB_WIDTH_NONE) item->widthMode = ATB_WIDTH_EXACT;
        item->width = uint16_t(width);
        // Marks a width written in the format, as opposed to the default that ReadLetterKind fills
        // in.
        item->widthGiven = true;
    }
    static const char kBases[] = "bdhxX?";
    // The base number is the position in kBases plus one, so this order must stay in step with the
    // ATB_BASE values and the letter string in SPrintNumber. *p is tested first because strchr
    // also finds the terminator, and the cursor would then run past the end of the format.
    if (*p && std::strchr(kBases, *p)) item->base = uint16_t(std::strchr(kBases, *p) - kBases + 1), ++p;
    // Two letters in a row always mean a keyword. A one-letter kind can therefore not be followed
    // directly by a literal letter: "%Bx" ends in step 7.
    int step = IsLetter(p[0]) && IsLetter(p[1]) ? ReadKeywordKind(&p, item) : ReadLetterKind(&p, item);
    if (step == 0) *cursor = p;
    return step;
}

// A literal format character at *f, escapes resolved; advances f.
char LiteralChar(const char** f) {
    char c = **f;
    ++*f;
    // A backslash at the very end has nothing to escape and stands for itself.
    if (c != '\\' || **f == 0) return c;
    c = **f;
    ++*f;
    // Apart from n and t an escaped character means itself, which is how brackets, braces or a
    // percent sign become literals.
    return c == 'n' ? '\n' : c == 't' ? '\t' : c;
}

// Appends a value of n bytes, low byte first.
int AppendNumber(uint32_t value, int bytes) {
    if (bytes == 1) return dlAddByteToRecord(uint8_t(value));
    if (bytes == 2) return dlAddWordToRecord(uint16_t(value));
    return dlAddLongToRecord(value);
}

int KindBytes(uint16_t kind) {
    return kind == ATB_KIND_W ? 2 : kind == ATB_KIND_L ? 4 : 1;
}

// ------------------------------------------------------------- item scanners

// Per-call context of SScan.
struct Scan {
    const char* in;
    const char* f;
    // ATB_WRITE appends the fields to the current record. Any other mode checks the line and
    // leaves the record alone.
    int mode;
    // Fields appended so far. Suppressed items are read from the line but not counted.
    int fields = 0;
    bool write() const { return mode == ATB_WRITE; }
};

int ScanNumberItem(Scan* s, const atbFormatItem& item) {
    char delim = 0;
    // The delimiter is fetched before the value, because a token with a unit letter ends there.
    // Afterwards s->f stands behind it, so *s->f shows whether a '*' or '+' applies. With "%B;%W"
    // on "7;300" the delimiter is ';', the value 7, and the ';' is then skipped.
    if (GetNextFormatChar(&s->f, &delim) != 0) return -1;
    uint32_t value = 0;
    if (SScanNum(&s->in, item, &value, delim) != 0) return -1;
    if (s->write() && !item.suppress) {
        // The value is appended before the delimiter is checked. In a repeated group a match pass
        // has already gone over the text, and in an optional group the record is set back on
        // failure.
        if (AppendNumber(value, KindBytes(item.kind)) != 0) return -1;
        ++s->fields;
    }
    return SkipChar(delim, *s->f, &s->in);
}

int ScanTextItem(Scan* s, const atbFormatItem& item) {
    char delim = 0;
    if (GetNextFormatChar(&s->f, &delim) != 0) return -1;
    std::string text;
    // At least one character is required, so a field that may be empty has to stand in an optional
    // group.
    if (SScanStr(&s->in, item, &text, 254, delim) != 0) return -1;
    for (char c : text) {
        // SK refuses A to Z and SG refuses a to z. Digits, signs and letters outside these ranges
        // pass both.
        if (item.kind == ATB_KIND_SK && c >= 'A' && c <= 'Z') return Fail(4202, "SScan", 1);
        if (item.kind == ATB_KIND_SG && c >= 'a' && c <= 'z') return Fail(4202, "SScan", 2);
    }
    if (s->write() && !item.suppress) {
        if (dlAddStrToRecord(text.c_str()) != 0) return -1;
        ++s->fields;
    }
    return SkipChar(delim, *s->f, &s->in);
}

// The bytes of an A text: by the current unit with base '?', else hex pairs.
int ArrayBytes(const std::string& text, const atbFormatItem& item, std::vector<uint8_t>* bytes) {
    char unit = g_scan.unit;
    bool byUnit = item.base == ATB_BASE_UNIT && unit != 0;
    // The ASCII units give one byte for each character, all others one byte for two digits.
    size_t step = byUnit && (unit == 'a' || unit == 'A') ? 1 : 2;
    // An odd number of digits gets a leading zero, so "abc" becomes the bytes 0a and bc.
    std::string digits = (step == 2 && text.size() % 2) ? "0" + text : text;
    atbFormatItem pair = item;
    // The width was already checked against the whole text and must not be applied again to each
    // part.
    pair.widthMode = ATB_WIDTH_NONE;
    for (size_t i = 0; i < digits.size(); i += step) {
        std::string token = digits.substr(i, step);
        uint32_t value = 0;
        const char* p = token.c_str();
        int rc = 0;
        if (byUnit) {
            // The unit letter is put behind each part so that SScanNum reads it by that unit, as
            // in "ffh".
            token += unit;
            p = token.c_str();
            rc = SScanNum(&p, pair, &value, 0);
        } else {
            rc = SScanHex(&p, pair, &value);
        }
        // Each part must be used up completely. In "1g" the hex scanner stops at the g, and the
        // text is refused.
        if (rc != 0 || *p != 0) return -1;
        bytes->push_back(uint8_t(value));
    }
    return 0;
}

int ScanArrayItem(Scan* s, const atbFormatItem& item) {
    char delim = 0;
    if (GetNextFormatChar(&s->f, &delim) != 0) return -1;
    std::string text;
    // With an ASCII unit each character becomes a byte, so 253 characters keep the count within
    // the single byte written below.
    if (SScanStr(&s->in, item, &text, 253, delim) != 0) return -1;
    if (s->write() && !item.suppress) {
        std::vector<uint8_t> bytes;
        if (ArrayBytes(text, item, &bytes) != 0) return -1;
        // The count goes in front of the bytes: "0a0b" is stored as 02 0a 0b.
        if (dlAddByteToRecord(uint8_t(bytes.size())) != 0) return -1;
        if (!bytes.empty() && dlAddBufToRecord(bytes.data(), uint16_t(bytes.size())) != 0) return -1;
        ++s->fields;
    }
    return SkipChar(delim, *s->f, &s->in);
}

int ScanUnitItem(Scan* s, const atbFormatItem& item) {
    char unit = 0;
    // The letter is optional. When the next character is not a unit it stays in the input, and the
    // field is stored as 0.
    if (*s->in && std::strchr("aAbdh", *s->in)) unit = *s->in++;
    if (s->write() && !item.suppress) {
        // Set in the write pass, for the '?' items that follow.
        g_scan.unit = unit;
        if (dlAddByteToRecord(uint8_t(unit)) != 0) return -1;
        ++s->fields;
    }
    return 0;
}

int ScanKeywordItem(Scan* s, const atbFormatItem& item) {
    char delim = 0;
    if (GetNextFormatChar(&s->f, &delim) != 0) return -1;
    std::string text;
    if (SScanStr(&s->in, item, &text, 254, delim) != 0) return -1;
    if (s->write() && !item.suppress) {
        atbKeyEntry entry;
        // The table is consulted in the write pass only, so a match pass accepts any text here. An
        // unknown keyword fails the line when it is written.
        if (GetKeyIndex(item.tableIndex, text.c_str(), &entry) != 0) return -1;
        if (dlAddWordToRecord(entry.value) != 0) return -1;
        ++s->fields;
    }
    return SkipChar(delim, *s->f, &s->in);
}

int ScanOperationItem(Scan* s, const atbFormatItem& item) {
    char op = *s->in;
    if (op == 0 || !std::strchr("&|^>!+-*/", op)) return -1;
    ++s->in;
    // A shift is written with two characters and stored as one. PrintOperation doubles the sign
    // again.
    if (op == '>' && *s->in) ++s->in;
    char delim = 0;
    if (GetNextFormatChar(&s->f, &delim) != 0) return -1;
    uint32_t operand = 0;
    // '!' takes no operand. It is stored with 0, so the field has the same five bytes for each
    // operator.
    if (op != '!' && SScanNum(&s->in, item, &operand, delim) != 0) return -1;
    if (s->write() && !item.suppress) {
        // Length 5, the operator, and the operand with its low byte first: "&0fh" is stored as 05
        // 26 0f 00 00 00.
        if (dlAddByteToRecord(5) != 0 || dlAddByteToRecord(uint8_t(op)) != 0 ||
            dlAddLongToRecord(operand) != 0)
            return -1;
        ++s->fields;
    }
    return SkipChar(delim, *s->f, &s->in);
}

// The bytes of an expression: operators as they are, keywords as 'S' and value.
int ExpressionBytes(const std::string& text, uint16_t table, std::vector<uint8_t>* bytes) {
    const char kOperators[] = "!+,()";
    for (size_t i = 0; i < text.size();) {
        if (std::strchr(kOperators, text[i])) {
            bytes->push_back(uint8_t(text[i++]));
            continue;
        }
        // Everything up to the next operator is one keyword, blanks included, and has to match a
        // table entry in full.
        size_t end = text.find_first_of(kOperators, i);
        if (end == std::string::npos) end = text.size();
        atbKeyEntry entry;
        if (GetKeyIndex(table, text.substr(i, end - i).c_str(), &entry) != 0) return -1;
        // With the values 1 and 2 for A and B, "A+B" becomes 53 01 00 2b 53 02 00. The 'S' lets
        // PrintExpression tell a keyword value from an operator.
        bytes->push_back('S');
        bytes->push_back(uint8_t(entry.value & 0xFF));
        bytes->push_back(uint8_t(entry.value >> 8));
        i = end;
    }
    return 0;
}

// The text is limited to 254 characters, but the stored form can be longer because each keyword
// takes three bytes. 127 one-letter keywords with an operator after each come to 127 * 3 + 127 =
// 508, so the stored size needs a check of its own.
int ScanExpressionItem(Scan* s, const atbFormatItem& item) {
    char delim = 0;
    if (GetNextFormatChar(&s->f, &delim) != 0) return -1;
    std::string text;
    if (SScanStr(&s->in, item, &text, 254, delim) != 0) return -1;
    if (s->write() && !item.suppress) {
        std::vector<uint8_t> bytes;
        if (ExpressionBytes(text, item.tableIndex, &bytes) != 0) return -1;
        // The length is one byte: a longer expression cannot be stored.
        if (bytes.size() > 255) return -1;
        if (dlAddByteToRecord(uint8_t(bytes.size())) != 0) return -1;
        if (!bytes.empty() && dlAddBufToRecord(bytes.data(), uint16_t(bytes.size())) != 0) return -1;
        ++s->fields;
    }
    return SkipChar(delim, *s->f, &s->in);
}

int ScanItem(Scan* s) {
    atbFormatItem item;
    if (SScanFormatType(&s->f, &item) != 0) return -1;
    // An item that needs input fails at the end of the line. This ends a repeated group there and
    // makes an optional group count as absent. ZS and ZL read nothing and may stand at the end.
    if (*s->in == 0 && item.kind != ATB_KIND_ZS && item.kind != ATB_KIND_ZL) return -1;
    switch (item.kind) {
        case ATB_KIND_B:
        case ATB_KIND_W:
        case ATB_KIND_L:
            return ScanNumberItem(s, item);
        case ATB_KIND_C:
            // Takes exactly one character, whatever it is, and does not look for a delimiter. A
            // literal that follows is handled by the next ScanStep.
            if (s->write() && !item.suppress) {
                if (dlAddByteToRecord(uint8_t(*s->in)) != 0) return -1;
                ++s->fields;
            }
            ++s->in;
            return 0;
        case ATB_KIND_S:
        case ATB_KIND_SK:
        case ATB_KIND_SG:
            return ScanTextItem(s, item);
        case ATB_KIND_A:
            return ScanArrayItem(s, item);
        case ATB_KIND_EINHEIT:
            return ScanUnitItem(s, item);
        case ATB_KIND_DEF:
            return ScanKeywordItem(s, item);
        case ATB_KIND_OPERATION:
            return ScanOperationItem(s, item);
        case ATB_KIND_AUSDRUCK:
            return ScanExpressionItem(s, item);
        case ATB_KIND_ZS:
        case ATB_KIND_ZL:
            // Their work was done while the item was parsed.
            return 0;
        default:
            // Reached by a kind that the parser knows but that has no scanner here, such as
            // ADRESSE.
            return Fail(4202, "SScan", 3);
    }
}

// Optional group: where it began.
struct Group {
    // Input position and field count at the '{', to which a failed group returns.
    const char* in = nullptr;
    int fields = 0;
};

int OpenGroup(Scan* s, Group* g) {
    // The search covers the current piece only, and atbSScan cuts pieces at '('. An optional group
    // can therefore not contain a repeated one.
    if (!std::strchr(s->f, '}')) {
        atbPrint("\nFehler '}' Klammer fehlt im Formatstring: \n%s\n", s->f);
        return Fail(4202, "SScan", 5);
    }
    if (g_scan.optionalOpen) {
        atbPrint("\nFehler '{' Klammer zuviel im Formatstring: \n%s\n", s->f);
        return Fail(4202, "SScan", 6);
    }
    ++s->f;
    g->in = s->in;
    g->fields = s->fields;
    g_scan.optionalOpen = true;
    if (s->write()) {
        // The position is remembered before a flag byte of 0 is appended. CloseGroup overwrites
        // that byte with 1 once the whole group has been read.
        dlSetSavOptRecordPosition();
        if (dlAddByteToRecord(0) != 0) return -1;
    }
    return 0;
}

int CloseGroup(Scan* s) {
    if (!g_scan.optionalOpen) {
        atbPrint("\nFehler '}' Klammer fehlerhaft im Formatstring: \n%s\n", s->f);
        return Fail(4202, "SScan", 7);
    }
    ++s->f;
    g_scan.optionalOpen = false;
    const uint8_t present = 1;
    // Changes the flag byte at the remembered position. The fields of the group already follow it
    // in the record.
    return s->write() ? dlWrtSavOptRecordPosition(DL_KIND_BYTE, &present, 1) : 0;
}

// A failure inside an optional group: the group counts as absent.
int AbsorbGroupFailure(Scan* s, const Group& g) {
    const char* close = std::strchr(s->f, '}');
    // Cleared at once, since the group is over either way. A later failure outside any group must
    // not be absorbed.
    g_scan.optionalOpen = false;
    if (!close) {
        atbPrint("\nFehler '}' Klammer fehlt im Formatstring: \n%s\n", s->f);
        return Fail(4202, "SScan", 8);
    }
    // Input, field count and record return to where the group began, while the format goes on
    // behind the '}'. With "{%S}" and nothing left in the line, %S fails here and the line is
    // still accepted.
    s->in = g.in;
    s->fields = g.fields;
    if (s->write()) dlResetToSavOptRecordPosition();
    s->f = close + 1;
    return 0;
}

int ScanStep(Scan* s, Group* g) {
    char c = *s->f;
    if (c == '%') return ScanItem(s);
    if (c == '*' || c == '+') {
        // SkipChar has already consumed the repeated characters, so the sign itself is just passed
        // over. If no literal stood before it, there is nothing to repeat.
        if (!g_scan.modifier) return Fail(4202, "SScan", 4);
        g_scan.modifier = false;
        ++s->f;
        return 0;
    }
    if (c == '{') return OpenGroup(s, g);
    if (c == '}') return CloseGroup(s);
    char literal = LiteralChar(&s->f);
    // LiteralChar has moved the format on, so *s->f is the character behind the literal and tells
    // SkipChar about a '*' or '+'.
    return SkipChar(literal, *s->f, &s->in);
}

// Reads the count of a repeated group's body; reports the missing ')'.
int MissingClose(const char* function, const char* format) {
    atbPrint("\nFehler ')' Klammer fehlt im Formatstring: \n%s\n", format);
    return Fail(4202, function, 1);
}

// ------------------------------------------------------------- printing

void PadLeft(std::string* text, const atbFormatItem& item) {
    // A text shorter than an exact width would not scan again under the same format, so it is
    // filled with zeros in front. Longer texts are not cut.
    if (item.widthMode == ATB_WIDTH_EXACT && text->size() < item.width)
        text->insert(0, item.width - text->size(), '0');
}

std::string Binary(uint32_t value) {
    std::string digits;
    // The body runs at least once, so that 0 gives "0" and not an empty text.
    do {
        digits.insert(digits.begin(), char('0' + (value & 1)));
        value >>= 1;
    } while (value);
    return digits;
}

std::string Formatted(const char* conversion, uint32_t value, bool signedValue) {
    char buf[40];
    if (signedValue)
        std::snprintf(buf, sizeof buf, conversion, long(int32_t(value)));
    else
        std::snprintf(buf, sizeof buf, conversion, static_cast<unsigned long>(value));
    return buf;
}

int PrintArray(std::string* out, const atbFormatItem& item) {
    uint8_t bytes[256];
    uint8_t count = 0;
    // The empty field name asks for the next field, so the items must be printed in the order in
    // which they were scanned.
    int rc = recReadBuf("", bytes, &count, 254);
    if (rc != 0) return rc;
    atbFormatItem byte = item;
    byte.kind = ATB_KIND_A;
    for (int i = 0; i < count; ++i) {
        if (item.base == ATB_BASE_UNIT && g_scan.unit != 0) {
            SPrintNumber(bytes[i], out, byte);
        } else {
            *out += Formatted("%02lx", bytes[i], false);
        }
    }
    return 0;
}

int PrintOperation(std::string* out, const atbFormatItem& item) {
    uint8_t bytes[256];
    uint8_t count = 0;
    int rc = recReadBuf("", bytes, &count, 254);
    if (rc != 0) return rc;
    // One operator byte and four operand bytes, as ScanOperationItem stores them.
    if (count < 5) return -1;
    char op = char(bytes[0]);
    *out += op;
    if (op == '>') *out += op;
    // '!' takes no operand: printing one would give a line that does not scan.
    if (op == '!') return 0;
    uint32_t operand =
        uint32_t(bytes[1]) | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]) << 16 | uint32_t(bytes[4]) << 24;
    atbFormatItem number = item;
    // The operand is four bytes wide, so it is printed as an L. The base stays '?' from parsing
    // the item, which makes it follow the current unit.
    number.kind = ATB_KIND_L;
    SPrintNumber(operand, out, number);
    return 0;
}

int PrintExpression(std::string* out, const atbFormatItem& item) {
    uint8_t bytes[256];
    uint8_t count = 0;
    int rc = recReadBuf("", bytes, &count, 254);
    if (rc != 0) return rc;
    for (int i = 0; i < count; ++i) {
        // An 'S' needs two more bytes for its value. One too near the end falls through to the
        // last branch and fails the field, so nothing is read beyond count.
        if (bytes[i] == 'S' && i + 2 < count) {
            atbKeyEntry entry;
            if (atbGetKeyWord(item.tableIndex, uint16_t(bytes[i + 1] | bytes[i + 2] << 8), &entry) != 0)
                return -1;
            *out += entry.keyword;
            i += 2;
        } else if (std::strchr("!+,()", char(bytes[i])) && bytes[i]) {
            *out += char(bytes[i]);
        } else {
            return -1;
        }
    }
    return 0;
}

int PrintItem(std::string* out, const atbFormatItem& item) {
    uint8_t b = 0;
    uint16_t w = 0;
    uint32_t l = 0;
    int rc = 0;
    switch (item.kind) {
        case ATB_KIND_B:
            // A nonzero result goes back to SPrint unchanged, which turns REC_ABSENT_FIELD into
            // printing nothing.
            if ((rc = recReadByte("", &b)) == 0) SPrintNumber(b, out, item);
            return rc;
        case ATB_KIND_W:
            if ((rc = recReadWord("", &w)) == 0) SPrintNumber(w, out, item);
            return rc;
        case ATB_KIND_L:
            if ((rc = recReadLong("", &l)) == 0) SPrintNumber(l, out, item);
            return rc;
        case ATB_KIND_C:
            if ((rc = recReadByte("", &b)) == 0) *out += char(b);
            return rc;
        case ATB_KIND_S:
        case ATB_KIND_SK:
        case ATB_KIND_SG: {
            // Room for the 254 characters that ScanTextItem accepts, and the terminator.
            char text[255];
            if ((rc = recReadStr("", text, sizeof text)) != 0) return rc;
            std::string s = text;
            PadLeft(&s, item);
            *out += s;
            return 0;
        }
        case ATB_KIND_A:
            return PrintArray(out, item);
        case ATB_KIND_EINHEIT:
            if ((rc = recReadByte("", &b)) != 0) return rc;
            // Set before the following items are printed, since their '?' base depends on it. A
            // stored 0 prints nothing, just as the scanner accepted a missing letter.
            g_scan.unit = char(b);
            if (b) *out += char(b);
            return 0;
        case ATB_KIND_DEF: {
            if ((rc = recReadWord("", &w)) != 0) return rc;
            atbKeyEntry entry;
            if (atbGetKeyWord(item.tableIndex, w, &entry) != 0) return -1;
            std::string s = entry.keyword;
            PadLeft(&s, item);
            *out += s;
            return 0;
        }
        case ATB_KIND_OPERATION:
            return PrintOperation(out, item);
        case ATB_KIND_AUSDRUCK:
            return PrintExpression(out, item);
        case ATB_KIND_ZS:
        case ATB_KIND_ZL:
            return 0;
        default:
            return Fail(4202, "SPrint", 1);
    }
}

}  // namespace

// Forgets the repeat counts, so that a %ZL met before any %ZS demands nothing. The unit letter is
// left as it is.
void atbResetScanCounters() {
    g_scan.lastGroupCount = 0;
    g_scan.savedGroupCount = 0xFFFF;
    g_scan.optionalOpen = false;
}

char atbGetCurrentUnit() {
    return g_scan.unit;
}

// Covers one SScan call. After atbSScan that is the last piece or group body tried, not the whole
// line.
uint32_t GetScannedInputLen() {
    return g_scan.inputLen;
}

// Characters of the format used by the last SScan or SPrint call, whichever came later.
uint32_t GetScannedFormatLen() {
    return g_scan.formatLen;
}

int SScanFormatType(const char** cursor, atbFormatItem* item) {
    *item = atbFormatItem{};
    // The failing step of the parser becomes the step of the recorded error. Parsing a %ZS or %ZL
    // also changes the saved counts, so it is more than a look at the format.
    int step = ParseItem(cursor, item);
    return step == 0 ? 0 : Fail(4202, "SScanFormatType", step);
}

int GetNextFormatChar(const char** cursor, char* delimiter) {
    const char* p = *cursor;
    *delimiter = 0;
    // An optional group's brace ends the item as the next item would.
    if (*p == '%' || *p == '{' || *p == '}' || *p == 0) return 0;
    // A repeat sign needs a literal in front of it, and directly behind an item there is none.
    if (*p == '*' || *p == '+') return Fail(4202, "GetNextFormatChar", 1);
    *delimiter = LiteralChar(&p);
    *cursor = p;
    return 0;
}

int SkipChar(char c, char next, const char** input) {
    if (c == 0) return 0;
    // With '*' the character may also be missing. The format "%B *%W" reads both "1   2" and,
    // given a width that ends the first number, text without a blank.
    if (next == '*') {
        while (**input == c)
            ++*input;
        g_scan.modifier = true;
        return 0;
    }
    // Recorded silently, because a line that does not fit is normal while record types and group
    // repetitions are tried.
    if (**input != c) return Fail(4202, "SkipChar", 1, CEM_SILENT);
    ++*input;
    if (next == '+') {
        while (**input == c)
            ++*input;
        g_scan.modifier = true;
    }
    return 0;
}

// Asked before each further character, with the number already taken. '<10' therefore stops at 9
// and '<=10' at 10, while '>' and '>=' set no upper end and leave it to WidthMatches.
bool WidthLimitReached(uint32_t count, uint16_t mode, uint16_t width) {
    switch (mode) {
        case ATB_WIDTH_LT:
            return count + 1 >= width;
        case ATB_WIDTH_EXACT:
        case ATB_WIDTH_LE:
            return count >= width;
        default:
            return false;
    }
}

bool WidthMatches(uint32_t count, uint16_t mode, uint16_t width, uint32_t limit) {
    // An empty match is refused in each mode, and so is one beyond the limit of the kind, even if
    // the width itself allows it.
    if (count < 1 || count > limit) return false;
    switch (mode) {
        case ATB_WIDTH_LT:
            return count < width;
        case ATB_WIDTH_GT:
            return count > width;
        case ATB_WIDTH_EXACT:
            return count == width;
        case ATB_WIDTH_LE:
            return count <= width;
        case ATB_WIDTH_GE:
            return count >= width;
        default:
            return true;
    }
}

int SScanHex(const char** input, const atbFormatItem& item, uint32_t* value) {
    const char* p = *input;
    uint64_t v = 0;
    uint32_t count = 0;
    for (; !WidthLimitReached(count, item.widthMode, item.width); ++p, ++count) {
        char c = *p;
        int digit = 0;
        if (IsDigit(c)) {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            // A digit in the wrong case is an error at once under 'x' and 'X', and does not end
            // the number. Base 'h' takes both cases.
            if (item.base == ATB_BASE_HEX_UPPER) return Fail(4211, "SScanHex", 1);
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            if (item.base == ATB_BASE_HEX_LOWER) return Fail(4211, "SScanHex", 1);
            digit = c - 'A' + 10;
        } else {
            break;
        }
        // Once the value has passed 36 bits no more digits are added. It cannot overflow 64 bits
        // that way, yet it stays above any 32-bit maximum and is refused below.
        if (v <= 0xFFFFFFFFFull) v = v * 16 + unsigned(digit);
    }
    if (v > item.maximum) return Fail(4203, "SScanHex", 2);
    if (!WidthMatches(count, item.widthMode, item.width, item.hexLimit)) return Fail(4211, "SScanHex", 3);
    *value = uint32_t(v);
    *input = p;
    return 0;
}

int SScanDez(const char** input, const atbFormatItem& item, uint32_t* value) {
    const char* p = *input;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    uint64_t v = 0;
    uint32_t count = 0;
    for (; IsDigit(*p) && !WidthLimitReached(count, item.widthMode, item.width); ++p, ++count)
        if (v <= 0xFFFFFFFFFull) v = v * 10 + unsigned(*p - '0');
    // A negative number may go down to the smallest signed value of the kind: for B, 255 / 2 + 1 =
    // 128, so -128 is accepted and -129 is not. The result is the two's complement, and
    // AppendNumber keeps its low bytes, so -1 as B is stored as ff. The sign does not count
    // towards the width.
    uint64_t limit = negative ? uint64_t(item.maximum) / 2 + 1 : item.maximum;
    if (v > limit) return Fail(4203, "SScanDez", 1);
    if (!WidthMatches(count, item.widthMode, item.width, item.decLimit)) return Fail(4211, "SScanDez", 2);
    *value = negative ? uint32_t(0u - uint32_t(v)) : uint32_t(v);
    *input = p;
    return 0;
}

int SScanBin(const char** input, const atbFormatItem& item, uint32_t* value) {
    const char* p = *input;
    uint64_t v = 0;
    uint32_t count = 0;
    for (; (*p == '0' || *p == '1') && !WidthLimitReached(count, item.widthMode, item.width); ++p, ++count)
        if (v <= 0xFFFFFFFFFull) v = v * 2 + unsigned(*p - '0');
    if (v > item.maximum) return Fail(4203, "SScanBin", 1);
    // Nine digits can pass for a B as long as the value fits: 011111111 is 255.
    if (!WidthMatches(count, item.widthMode, item.width, item.binLimit)) return Fail(4211, "SScanBin", 2);
    *value = uint32_t(v);
    *input = p;
    return 0;
}

int SScanAscii(const char** input, const atbFormatItem& item, uint32_t* value, bool base36) {
    // The kind decides how many characters form the value: one for B and A, two for W, otherwise
    // four. Fewer are accepted at the end of the token.
    int bytes = item.kind == ATB_KIND_W ? 2 : (item.kind == ATB_KIND_B || item.kind == ATB_KIND_A) ? 1 : 4;
    const char* p = *input;
    uint32_t v = 0;
    for (int i = 0; i < bytes && *p; ++i, ++p) {
        int byte = uint8_t(*p);
        if (base36 && atbDigit36(*p, &byte) != 0) return Fail(4211, "SScanAscii", 1);
        // Base 36 takes capital letters only, whatever atbDigit36 makes of small ones.
        if (base36 && *p >= 'a' && *p <= 'z') return Fail(4211, "SScanAscii", 1);
        // The first character becomes the lowest byte, so "AB" read as a W with unit 'a' is
        // 0x4241.
        v |= uint32_t(byte) << (8 * i);
    }
    *value = v;
    *input = p;
    return 0;
}

// Collects text up to the delimiter, a newline, the end of the line, the size or the width,
// whichever comes first. The input moves only if the width then matches, so "ab;" under %5S fails
// and stays unread.
int SScanStr(const char** input, const atbFormatItem& item, std::string* text, uint32_t size,
             char delimiter) {
    const char* p = *input;
    text->clear();
    while (*p && *p != '\n' && (delimiter == 0 || *p != delimiter) && text->size() < size &&
           !WidthLimitReached(uint32_t(text->size()), item.widthMode, item.width))
        *text += *p++;
    if (!WidthMatches(uint32_t(text->size()), item.widthMode, item.width, size))
        return Fail(4211, "SScanStr", 1, CEM_SILENT);
    *input = p;
    return 0;
}

int SScanNum(const char** input, const atbFormatItem& item, uint32_t* value, char delimiter) {
    switch (item.base) {
        case ATB_BASE_BIN:
            return SScanBin(input, item, value);
        case ATB_BASE_DEC:
            return SScanDez(input, item, value);
        case ATB_BASE_HEX:
        case ATB_BASE_HEX_LOWER:
        case ATB_BASE_HEX_UPPER:
            return SScanHex(input, item, value);
        case ATB_BASE_UNIT:
            break;
        default:
            return Fail(4211, "SScanNum", 2);
    }
    std::string token;
    if (SScanStr(input, item, &token, 31, delimiter) != 0) return -1;
    // SScanStr has refused an empty token, so there is a last character.
    char unit = token.back();
    // A final a, b, d or h is always taken as the unit, even where it could be a hex digit: "1b"
    // is binary 1, and hex 1b has to be written "1bh". Without such a letter the current unit
    // applies, or decimal if there is none.
    if (std::strchr("abdh", unit)) {
        token.pop_back();
    } else {
        unit = g_scan.unit ? g_scan.unit : 'd';
    }
    atbFormatItem inner = item;
    // The width was checked on the token together with its unit letter and no longer fits the
    // digits alone.
    inner.widthMode = ATB_WIDTH_NONE;
    const char* p = token.c_str();
    int rc = 0;
    switch (unit) {
        case 'A':
        case 'a':
            rc = SScanAscii(&p, inner, value, unit == 'A');
            break;
        case 'b':
            rc = SScanBin(&p, inner, value);
            break;
        case 'd':
            rc = SScanDez(&p, inner, value);
            break;
        case 'h':
            inner.base = ATB_BASE_HEX;
            rc = SScanHex(&p, inner, value);
            break;
        default:
            return Fail(4211, "SScanNum", 1);
    }
    // The whole token must be the number.
    if (rc == 0 && *p != 0) return Fail(4211, "SScanNum", 1);
    return rc;
}

// Runs one piece of format, without repeated groups, over the start of a line. Returns the number
// of fields appended in write mode, otherwise 0, or the error. Input left over is not an error
// here, because atbSScan continues from it.
int SScan(const char* line, const char* piece, int mode) {
    Scan s{line, piece, mode};
    Group group;
    g_scan.modifier = false;
    int status = 0;
    while (status == 0 && *s.f) {
        status = ScanStep(&s, &group);
        // Inside an optional group a failure is turned back into success, and scanning goes on
        // behind the '}'.
        if (status != 0 && g_scan.optionalOpen) status = AbsorbGroupFailure(&s, group);
    }
    // Both lengths are set on failure too, so a caller may use them only after checking the
    // status.
    g_scan.inputLen = uint32_t(s.in - line);
    g_scan.formatLen = uint32_t(s.f - piece);
    if (status != 0) return status;
    return s.write() ? s.fields : 0;
}

// Splits the format at its round brackets and scans the pieces and repeated groups in turn. A
// result below 0 is a failure. Otherwise it is the status of the last SScan call that was checked,
// not the number of fields in the whole line.
int atbSScan(const char* line, const char* format, int mode) {
    if (std::strlen(format) > 65535) return Fail(4202, "atbSScan", 1);
    const std::string copy = format;
    const char* in = line;
    size_t at = 0;
    int status = 0;
    g_scan.lastGroupCount = 1;
    while (at < copy.size() && status >= 0) {
        size_t open = copy.find('(', at);
        bool grouped = open != std::string::npos && !(open > 0 && copy[open - 1] == '\\');
        size_t close = grouped ? copy.find(')', open) : std::string::npos;
        if (grouped) {
            // Cleared before the piece is scanned, so a %ZS in a piece with a group behind it
            // saves 0. Behind the last group it saves that group's count.
            g_scan.lastGroupCount = 0;
            if (close == std::string::npos) return MissingClose("atbSScan", format);
        }
        std::string piece = copy.substr(at, grouped ? open - at : std::string::npos);
        // Cleared for each piece, so a %ZL binds only the group that directly follows its piece.
        g_scan.expectedGroupCount = 0xFFFF;
        status = SScan(in, piece.c_str(), mode);
        if (status < 0) return status;
        in += GetScannedInputLen();
        if (!grouped) break;
        std::string body = copy.substr(open + 1, close - open - 1);
        if (mode == ATB_WRITE) {
            // The count is unknown until the group has been read, so a word of 0 holds its place
            // in front of the fields and is overwritten below.
            dlSetSavRecordPosition();
            if (dlAddWordToRecord(0) != 0) return -1;
        }
        uint16_t reps = 0;
        // Each repetition is tried in match mode before it is written, so the failing one that
        // ends the group leaves no fields in the record. On "Z;1,2,3;0a0b;opt" the body ",%B"
        // takes ",2" and ",3", fails at ';', and the count is 2. A body that takes no input would
        // repeat for ever, so it ends the loop as well.
        while (reps < g_scan.expectedGroupCount && SScan(in, body.c_str(), ATB_MATCH) >= 0 &&
               GetScannedInputLen() > 0) {
            status = SScan(in, body.c_str(), mode);
            if (status < 0) return status;
            in += GetScannedInputLen();
            ++reps;
        }
        // Too few repetitions are reported here. Surplus ones stay in the line and fail against
        // the format behind the group.
        if (g_scan.expectedGroupCount != 0xFFFF && reps != g_scan.expectedGroupCount) {
            atbPrint("\nFehlerhafte Wiederholungsanzahl im String: \n%s\n", line);
            return Fail(4211, "atbSScan", 2);
        }
        g_scan.lastGroupCount = reps;
        if (mode == ATB_WRITE && dlWrtSavRecordPosition(DL_KIND_WORD, &reps, 2) != 0) return -1;
        at = close + 1;
    }
    // Only a write pass must use up the whole line. A match format may describe just its
    // beginning, so "K;" is enough to recognise a header line.
    if (mode == ATB_WRITE && *in != 0) {
        atbPrint("\nFehler: Formatstring nicht vollstaendig erkannt: \n%s\n", format);
        return Fail(4202, "atbSScan", 3);
    }
    return status;
}

void SPrintAsciiBytes(uint32_t value, std::string* text, bool base36) {
    for (int i = 0; i < 4; ++i) {
        uint8_t byte = uint8_t(value >> (8 * i));
        // Zero bytes above the lowest are left out, so 0x4241 prints as "AB" without trailing
        // characters. The lowest byte is printed even when it is 0.
        if (i > 0 && byte == 0) continue;
        char c = char(byte);
        if (base36 && atbChar36(byte, &c) != 0) c = '?';
        *text += c;
    }
}

void SPrintNumber(uint32_t value, std::string* text, const atbFormatItem& item) {
    bool arrayByte = item.kind == ATB_KIND_A;
    if (item.kind == ATB_KIND_B || arrayByte) value &= 0xFF;
    if (item.kind == ATB_KIND_W) value &= 0xFFFF;
    bool exact = item.widthMode == ATB_WIDTH_EXACT;
    // Array bytes take two places so that the text splits into the same pairs again when it is
    // scanned. Other numbers are padded for an exact width only.
    int width = arrayByte ? 2 : exact ? item.width : 0;
    // Indexed by the base number, in the order of kBases in ParseItem. The '?' in front catches an
    // item without a valid base, which is then printed by the current unit.
    char base = "?bdhxX?"[item.base <= ATB_BASE_UNIT ? item.base : 0];
    if (base == '?') {
        char unit = g_scan.unit;
        if (unit == 'A' || unit == 'a') return SPrintAsciiBytes(value, text, unit == 'A');
        base = unit == 'b' ? 'b' : unit == 'd' ? 'd' : 'h';
    }
    if (base == 'b') {
        std::string digits = Binary(value);
        if (width > 0 && int(digits.size()) > width) digits = digits.substr(digits.size() - size_t(width));
        if (width > 0 && int(digits.size()) < width) digits.insert(0, size_t(width) - digits.size(), '0');
        *text += digits;
        return;
    }
    // An exact width gives a conversion with leading zeros: %5W prints 300 through "%05lu" as
    // 00300.
    std::string conversion = width > 0 ? "%0" + std::to_string(width) + "l" : "%l";
    // Only a decimal L prints with a sign. A B or W that was read from a negative number comes out
    // as its unsigned value, so -1 as B prints as 255.
    bool signedValue = base == 'd' && item.kind == ATB_KIND_L;
    conversion += base == 'd' ? (signedValue ? "d" : "u") : base == 'X' ? "X" : "x";
    *text += Formatted(conversion.c_str(), value, signedValue);
}

// The counterpart of SScan: walks the same format, takes the fields from the current record in
// order and appends their text. Returns the number of items printed, or the error. The items
// inside an absent group are not visited.
int SPrint(std::string* out, const char* piece) {
    const char* f = piece;
    int fields = 0;
    int status = 0;
    bool group = false;
    g_scan.modifier = false;
    while (status == 0 && *f) {
        char c = *f;
        if (c == '%') {
            atbFormatItem item;
            if (SScanFormatType(&f, &item) != 0) {
                status = -1;
                break;
            }
            // A suppressed item stored nothing, so no field may be read for it, or all later
            // fields would be shifted.
            if (item.suppress) continue;
            ++fields;
            status = PrintItem(out, item);
            // A field the record does not have prints nothing, and the rest of the line is still
            // produced.
            if (status == REC_ABSENT_FIELD) status = 0;
        } else if (c == '*' || c == '+') {
            if (!g_scan.modifier) status = Fail(4202, "SPrint", 2);
            g_scan.modifier = false;
            ++f;
        } else if (c == '{') {
            if (!std::strchr(f, '}')) {
                atbPrint("\nFehler '}' Klammer fehlt im Formatstring: \n%s\n", f);
                status = Fail(4202, "SPrint", 3);
            } else if (group) {
                atbPrint("\nFehler '{' Klammer zuviel im Formatstring: \n%s\n", f);
                status = Fail(4202, "SPrint", 4);
            } else if (recReadOptionalFlag() == 1) {
                group = true;
                ++f;
            } else {
                f = std::strchr(f, '}') + 1;
            }
        } else if (c == '}') {
            if (!group) {
                atbPrint("\nFehler '}' Klammer fehlerhaft im Formatstring: \n%s\n", f);
                status = Fail(4202, "SPrint", 5);
            }
            group = false;
            ++f;
        } else {
            *out += LiteralChar(&f);
            // A repeated literal is printed once, which both '*' and '+' accept when the line is
            // scanned again.
            if (*f == '*' || *f == '+') g_scan.modifier = true;
        }
    }
    g_scan.formatLen = uint32_t(f - piece);
    return status != 0 ? status : fields;
}

// Prints the current record as one line by the same split into pieces and repeated groups as
// atbSScan. The line is collected first and written in one go, without a line end. If an item
// fails, the text collected so far is still written and the negative status returned.
int atbSPrint(FILE* file, const char* format) {
    const std::string copy = format;
    std::string line;
    size_t at = 0;
    int status = 0;
    while (at < copy.size() && status >= 0) {
        size_t open = copy.find('(', at);
        size_t close = open == std::string::npos ? open : copy.find(')', open);
        if (open != std::string::npos && close == std::string::npos) return MissingClose("atbSPrint", format);
        status = SPrint(&line, copy.substr(at, open == std::string::npos ? open : open - at).c_str());
        if (status < 0 || open == std::string::npos) break;
        // The count is read ahead, so that a group of no repetitions prints
        // nothing: its body still walks the reader past the group's fields.
        int count = recReadRepeatCount();
        std::string body = copy.substr(open + 1, close - open - 1);
        for (;;) {
            std::string text;
            // The count before the body is kept to see whether the reader moved on to the next
            // repetition.
            int before = recGetRepeatCount();
            status = SPrint(&text, body.c_str());
            if (status < 0) break;
            if (count > 0) line += text;
            // Ends after the last repetition, when the count did not go down, or when the body has
            // no items. The last two would otherwise loop for ever.
            if (recGetRepeatCount() <= 0 || recGetRepeatCount() >= before || status == 0) break;
        }
        at = close + 1;
    }
    std::fwrite(line.data(), 1, line.size(), file);
    return status;
}
