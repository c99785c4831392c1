// The coding-script scanner: longest match over the language's patterns, one
// token per NextToken call, with the include-file switch at the end of input.
#include "coding/script/scriptscan.h"

#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <string_view>

namespace {

// The keyword map: exact, case-sensitive look-up.
const std::map<std::string, int>& Keywords() {
    // Built on the first call and shared by later ones. The directive names carry their '#'
    // because ScanWord looks a word up with that character still attached.
    static const std::map<std::string, int> keywords = {
        {"bool", ScriptTok::KW_BOOL},
        {"int", ScriptTok::KW_INT},
        {"real", ScriptTok::KW_REAL},
        {"string", ScriptTok::KW_STRING},
        {"in", ScriptTok::KW_IN},
        {"out", ScriptTok::KW_OUT},
        {"inout", ScriptTok::KW_INOUT},
        {"MENU", ScriptTok::MENU},
        {"SCREEN", ScriptTok::SCREEN},
        {"LOGTABLE", ScriptTok::LOGTABLE},
        {"STATEMACHINE", ScriptTok::STATEMACHINE},
        {"STATE", ScriptTok::STATE},
        {"INIT", ScriptTok::INIT},
        {"ITEM", ScriptTok::ITEM},
        {"LINE", ScriptTok::LINE},
        {"CONTROL", ScriptTok::CONTROL},
        {"OTHER", ScriptTok::OTHER},
        {"TRUE", ScriptTok::KW_TRUE},
        {"FALSE", ScriptTok::KW_FALSE},
        {"else", ScriptTok::KW_ELSE},
        {"if", ScriptTok::KW_IF},
        {"return", ScriptTok::KW_RETURN},
        {"while", ScriptTok::KW_WHILE},
        {"extern", ScriptTok::KW_EXTERN},
        {"#include", ScriptTok::KW_INCLUDE},
        {"#pragma", ScriptTok::KW_PRAGMA},
    };
    return keywords;
}

// Operators of two characters, then the bit operators of one.
struct OperatorSpelling {
    const char* text;
    int token;
};
// The order is part of the matching: ScanOperator takes the first entry that fits, so with "&"
// ahead of "&&" the input "&&" would come out as two BAND tokens.
constexpr OperatorSpelling kOperators[] = {
    {">=", ScriptTok::GE},  {"<=", ScriptTok::LE},   {"==", ScriptTok::EQ},   {"!=", ScriptTok::NE},
    {"||", ScriptTok::LOR}, {"&&", ScriptTok::LAND}, {"^^", ScriptTok::LXOR}, {"&", ScriptTok::BAND},
    {"|", ScriptTok::BOR},  {"^", ScriptTok::BXOR},
};

// Code page 850 to 1252, for the bytes 128-255.
constexpr unsigned char kOemToAnsi[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xF8, 0xA3, 0xD8, 0xD7, 0x83,
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0xAE, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    0x3F, 0x3F, 0x3F, 0x7C, 0x2B, 0xC1, 0xC2, 0xC0, 0xA9, 0x2B, 0x7C, 0x2B, 0x2B, 0xA2, 0xA5, 0x2B,
    0x2B, 0x2D, 0x2D, 0x2B, 0x2D, 0x2B, 0xE3, 0xC3, 0x2B, 0x2B, 0x2D, 0x2D, 0x2B, 0x3D, 0x2B, 0xA4,
    0xF0, 0xD0, 0xCA, 0xCB, 0xC8, 0x69, 0xCD, 0xCE, 0xCF, 0x2B, 0x2B, 0x3F, 0x3F, 0xA6, 0xCC, 0x3F,
    0xD3, 0xDF, 0xD4, 0xD2, 0xF5, 0xD5, 0xB5, 0xFE, 0xDE, 0xDA, 0xDB, 0xD9, 0xFD, 0xDD, 0xAF, 0xB4,
    0xAD, 0xB1, 0x3D, 0xBE, 0xB6, 0xA7, 0xF7, 0xB8, 0xB0, 0xA8, 0xB7, 0xB9, 0xB3, 0xB2, 0x3F, 0xA0,
};

// Takes an int so that the -1 Peek gives at the end of input can be passed in; it is no digit,
// which is what stops the digit loops there.
bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}
bool IsHexDigit(int c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsBinDigit(int c) {
    return c == '0' || c == '1';
}
bool IsMaskDigit(int c) {
    return IsBinDigit(c) || c == 'x' || c == 'X';
}
bool IsWordStart(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsWordChar(int c) {
    return IsWordStart(c) || IsDigit(c);
}
// Bytes that match no pattern: NUL (it would read as the end of input) and 128-255.
bool IsInvalidByte(int c) {
    // The end of input (-1) must not count as invalid, or SkipInvalidBytes would never leave its
    // loop.
    return c == 0 || c >= 128;
}

// Unsigned conversion of digits in base, saturating at 0xFFFFFFFF.
uint32_t ConvertUnsigned(const std::string& digits, int base) {
    uint64_t v = 0;
    for (char ch : digits) {
        // Setting bit 0x20 folds upper case to lower, so 'F' and 'f' both give 15. The digits must
        // already have been checked against the base.
        int d = IsDigit(ch) ? ch - '0' : (ch | 0x20) - 'a' + 10;
        v = v * base + d;
        // Leaving at the first excess keeps v within 32 bits before each multiplication, so the
        // 64-bit product cannot wrap however many digits follow.
        if (v > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(v);
}

// Reads the whole file at path; false when it cannot be opened or read.
bool ReadBytes(const std::string& path, std::string* bytes) {
    // The deleter closes the file on each way out of the function; it is not run for a null
    // pointer.
    std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!in) return false;
    // Unbuffered: the blocks go straight into the text, with no copy between.
    std::setvbuf(in.get(), nullptr, _IONBF, 0);
    bytes->clear();
    char block[16384];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, in.get())) > 0)
        bytes->append(block, n);
    // fread returns 0 both at the end of the file and on a read error, and only ferror tells them
    // apart. After an error, bytes may hold the part read so far.
    return !std::ferror(in.get());
}

ScriptFileStamp StampOf(const std::string& path, std::string_view bytes) {
    // Size and hash cover the raw bytes, before line ends are converted or the text is cut at
    // Ctrl-Z, so a change in those parts also changes the stamp. std::hash promises equal results
    // only within one run of the program, so stamps are for comparison inside a run.
    return ScriptFileStamp{path, bytes.size(), std::hash<std::string_view>{}(bytes), {}};
}

}  // namespace

bool ScriptFileStampRead(const std::string& path, ScriptFileStamp* stamp) {
    std::string bytes;
    // On failure *stamp keeps its old contents.
    if (!ReadBytes(path, &bytes)) return false;
    *stamp = StampOf(path, bytes);
    return true;
}

int ScriptSourceRead(const std::string& path, ScriptSource* source) {
    *source = ScriptSource{};
    std::string bytes;
    if (!ReadBytes(path, &bytes)) return -1;
    ScriptSourceFromBytes(bytes, source);
    // The stamp is taken from bytes, not from source->text, so that it compares equal to what
    // ScriptFileStampRead computes for the same file.
    source->stamp = StampOf(path, bytes);
    return 0;
}

void ScriptSourceFromBytes(const std::string& bytes, ScriptSource* source) {
    source->pos = 0;
    source->text.clear();
    source->text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\x1A') break;  // Ctrl-Z ends a text-mode file
        // Only the CR directly before an LF is dropped: "\r\r\n" becomes "\r\n". The LF itself is
        // stored on the next pass.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        source->text.push_back(bytes[i]);
    }
}

void ScriptOemToAnsi(std::string* text) {
    for (char& ch : *text) {
        // char may be signed; without the cast the upper half would be negative, fail the test
        // below and stay unconverted.
        unsigned char b = static_cast<unsigned char>(ch);
        if (b >= 128) ch = static_cast<char>(kOemToAnsi[b - 128]);
    }
}

void ScriptScanner::LoadKeywords() {
    Keywords();
}

// The hooks and ConvertOemStrings survive a reset. The source must outlive the scanning, since
// only its address is kept, and text pointers handed out earlier become invalid here.
void ScriptScanner::Reset(ScriptSource* source, const std::string& name) {
    LoadKeywords();
    input_ = source;
    fileName = name;
    line = 1;
    include_ = ScriptSource{};
    inInclude_ = false;
    outerInput_ = nullptr;
    texts_.clear();
}

int ScriptScanner::BeginInclude(ScriptSource include, const std::string& name) {
    if (inInclude_) return -1;
    // The scanner takes ownership of the include text, so the caller need not keep it. The outer
    // source is not touched, and its pos marks where scanning resumes.
    include_ = std::move(include);
    outerInput_ = input_;
    outerLine_ = line;
    outerFileName_ = fileName;
    input_ = &include_;
    line = 1;
    fileName = name;
    inInclude_ = true;
    return 0;
}

int ScriptScanner::AtEndOfInput() {
    if (!inInclude_) return 1;
    // Dropping the include text does not harm tokens already returned from it, because their
    // strings live in texts_.
    include_ = ScriptSource{};
    input_ = outerInput_;
    line = outerLine_;
    fileName = outerFileName_;
    inInclude_ = false;
    return 0;
}

int ScriptScanner::Peek(size_t ahead) const {
    if (!input_ || input_->pos + ahead >= input_->text.size()) return -1;
    // The cast yields 0-255, which keeps a byte of 0xFF distinct from the -1 that means no
    // character.
    return static_cast<unsigned char>(input_->text[input_->pos + ahead]);
}

int ScriptScanner::InputChar() {
    int c = Peek(0);
    if (c < 0) return -1;
    ++input_->pos;
    // The line moves on as soon as the newline is consumed, so a message sent right after it
    // carries the number of the following line.
    if (c == '\n') ++line;
    return c;
}

bool ScriptScanner::SkipUntil(const std::string& end) {
    size_t matched = 0;
    while (matched < end.size()) {
        int c = InputChar();
        if (c < 0) return false;
        // A character that breaks the match may itself start a new one ("**/").
        if (c == static_cast<unsigned char>(end[matched]))
            ++matched;
        else
            matched = (c == static_cast<unsigned char>(end[0])) ? 1 : 0;
    }
    return true;
}

void ScriptScanner::Report(const std::string& what) {
    if (error) error(kScriptLexicalError, what);
}

void ScriptScanner::Message(const std::string& text) {
    if (message) message(std::to_string(line) + ": " + text);
}

const std::string* ScriptScanner::Keep(std::string text) {
    // A deque leaves its existing elements in place when one is appended, so pointers handed out
    // earlier stay valid; a vector could move them when it grows.
    texts_.push_back(std::move(text));
    return &texts_.back();
}

int ScriptScanner::NextToken(ScriptTokenValue* value) {
    *value = ScriptTokenValue{};
    for (;;) {
        // The choice of pattern rests on Peek alone. Nothing is consumed until a branch is taken,
        // so each Scan function starts at the first character of its token.
        int c = Peek(0);
        if (c < 0) {
            // An include ends between tokens: Peek sees no further than the current input, so no
            // token runs on from the include into the outer file.
            if (AtEndOfInput()) return 0;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n') {
            InputChar();
        } else if (c == '/' && Peek(1) == '*') {
            input_->pos += 2;
            if (!SkipUntil("*/")) Message("end of file in comment");
        } else if (c == '/' && Peek(1) == '/') {
            input_->pos += 2;
            // The result is ignored because a line comment may end with the file, without a
            // newline.
            SkipUntil("\n");
        } else if (IsDigit(c) || (c == '.' && IsDigit(Peek(1)))) {
            return ScanNumber(value);
        } else if (c == '"') {
            return ScanString(value);
        } else if (IsWordStart(c) || (c == '#' && IsWordStart(Peek(1)))) {
            return ScanWord(value);
        } else if (IsInvalidByte(c)) {
            SkipInvalidBytes();
        } else {
            // What remains is a byte from 1 to 127, including a lone '.', '#' or CR.
            return ScanOperator();
        }
    }
}

// Patterns 0-5: hexadecimal, binary, mask, decimal and real literals.
int ScriptScanner::ScanNumber(ScriptTokenValue* value) {
    // The length is worked out with Peek first; the input moves on only once the kind and the full
    // extent are known.
    size_t end = 0;  // token length
    int kind = LIT_DEC;
    auto run = [this](size_t from, bool (*digit)(int)) {
        while (digit(Peek(from)))
            ++from;
        return from;
    };
    // At the end of input Peek gives -1, which stays -1 after the OR and so matches neither prefix
    // letter.
    int prefix = Peek(1) | 0x20;
    // A prefix without a digit after it is no hexadecimal literal: "0xg" is read as the decimal 0,
    // and "xg" follows as a word.
    if (Peek(0) == '0' && prefix == 'x' && IsHexDigit(Peek(2))) {
        kind = LIT_HEX;
        end = run(2, IsHexDigit);
    } else if (Peek(0) == '0' && prefix == 'y' && IsMaskDigit(Peek(2))) {
        size_t binEnd = run(2, IsBinDigit);
        size_t maskEnd = run(2, IsMaskDigit);
        // The literal is a mask only if an x occurs in it. "0y101" gives 5 for both lengths and is
        // binary; "0y10x1" gives 4 and 6 and is a mask.
        kind = maskEnd > binEnd ? LIT_MASK : LIT_BIN;
        end = maskEnd;
    } else {
        end = run(0, IsDigit);
        // "5." and ".5" are both reals. Without a point there is no exponent either: "2e5" is the
        // decimal 2 followed by the word "e5".
        if (Peek(end) == '.' && (end > 0 || IsDigit(Peek(end + 1)))) {
            kind = LIT_REAL;
            end = run(end + 1, IsDigit);
            // An exponent belongs to the real only when it is complete.
            if ((Peek(end) | 0x20) == 'e') {
                size_t e = end + 1;
                if (Peek(e) == '+' || Peek(e) == '-') ++e;
                // If no digit follows, end stays before the 'e': "1.5e+" gives the real 1.5, then
                // the word "e" and a '+'.
                if (IsDigit(Peek(e))) end = run(e, IsDigit);
            }
        }
    }
    std::string text = input_->text.substr(input_->pos, std::min<size_t>(end, kScriptTokenMax));
    // Moves past the whole token even when text was cut, so the surplus is not scanned again as a
    // second token.
    input_->pos += end;
    if (end > static_cast<size_t>(kScriptTokenMax)) {
        Message("Token buffer overflow");
        Report("token longer than 100 characters");
    }
    value->kind = kind;
    switch (kind) {
        case LIT_HEX:
        case LIT_BIN:
            value->word = ConvertUnsigned(text.substr(2), kind == LIT_HEX ? 16 : 2);
            break;
        case LIT_MASK: {
            std::string digits = text.substr(2);
            if (digits.size() > static_cast<size_t>(kScriptMaskDigitsMax)) {
                Report("mask literal with more than 19 digits");
                // Keeps the leading 19 digits and drops the rest.
                digits.resize(kScriptMaskDigitsMax);
            }
            std::string bits = digits, mask = digits;
            for (size_t i = 0; i < digits.size(); ++i) {
                // An x clears the bit in both words, so mask has a 1 just where the digit was
                // given: "0y1x0" yields word 4 (100) and mask 5 (101).
                bool x = (digits[i] | 0x20) == 'x';
                bits[i] = x ? '0' : digits[i];
                mask[i] = x ? '0' : '1';
            }
            value->word = ConvertUnsigned(bits, 2);
            value->mask = ConvertUnsigned(mask, 2);
            break;
        }
        case LIT_REAL:
            std::from_chars(text.data(), text.data() + text.size(), value->real);
            break;
        default: {
            uint64_t v = 0;
            // Capping at 0x80000000, one above the largest valid value, keeps the sum from
            // wrapping over 100 digits and still shows that the limit was passed: 2147483648 stops
            // at the cap, is reported and becomes 2147483647.
            for (char ch : text)
                v = std::min<uint64_t>(v * 10 + (ch - '0'), 0x80000000u);
            if (v > 0x7FFFFFFFu) {
                Report("decimal literal above 2147483647");
                v = 0x7FFFFFFFu;
            }
            value->word = static_cast<uint32_t>(v);
        }
    }
    return ScriptTok::CONSTANT;
}

// Patterns 17 and 18: words, with or without a leading '#'.
int ScriptScanner::ScanWord(ScriptTokenValue* value) {
    // Starts at 1 because NextToken has already checked the first character, which may be a '#'
    // that IsWordChar would refuse.
    size_t end = 1;
    while (IsWordChar(Peek(end)))
        ++end;
    std::string text = input_->text.substr(input_->pos, std::min<size_t>(end, kScriptTokenMax));
    input_->pos += end;
    if (end > static_cast<size_t>(kScriptTokenMax)) {
        Message("Token buffer overflow");
        Report("token longer than 100 characters");
    }
    // The whole word is looked up, so "inout" is not split at "in" and "internal" is an
    // identifier. An unknown '#' word also becomes an IDENTIFIER, with its '#' kept.
    auto keyword = Keywords().find(text);
    if (keyword == Keywords().end()) {
        value->text = Keep(std::move(text));
        return ScriptTok::IDENTIFIER;
    }
    if (keyword->second == ScriptTok::KW_TRUE || keyword->second == ScriptTok::KW_FALSE) {
        value->kind = LIT_BOOL;
        value->word = keyword->second == ScriptTok::KW_TRUE ? 1 : 0;
        return ScriptTok::CONSTANT;
    }
    return keyword->second;
}

// Pattern 6: a string literal, taken as written up to the closing quote or
// an unescaped newline (which is kept).
int ScriptScanner::ScanString(ScriptTokenValue* value) {
    InputChar();  // the opening quote
    std::string text;
    bool tooLong = false;
    // Characters over the limit are dropped while reading goes on to the end of the literal, so
    // the excess is reported once and its tail is not taken for code.
    auto store = [&](int c) {
        if (text.size() < static_cast<size_t>(kScriptLiteralMax))
            text.push_back(static_cast<char>(c));
        else
            tooLong = true;
    };
    for (;;) {
        int c = InputChar();
        if (c == '\\') {
            store(c);
            // The character after a backslash is stored without being tested, so an escaped quote
            // or newline does not end the literal. If the input ends here, c is -1 and the check
            // below reports it.
            c = InputChar();
            if (c >= 0) {
                store(c);
                continue;
            }
        }
        if (c < 0) {
            Report("end of input inside a string literal");
            break;
        }
        if (c == '"') break;
        store(c);
        // Tested after storing, which is how the newline stays in the text. A literal ended this
        // way is returned as an ordinary CONSTANT without a report.
        if (c == '\n') break;
    }
    if (tooLong) Report("string literal longer than 999 characters");
    // Converted only after the end was found, so quotes and backslashes are recognised in the
    // bytes as read. The conversion is byte for byte and keeps the length.
    if (ConvertOemStrings == 1) ScriptOemToAnsi(&text);
    value->kind = LIT_STRING;
    value->text = Keep(std::move(text));
    return ScriptTok::CONSTANT;
}

// Patterns 7-16 and 22: operators and single characters.
int ScriptScanner::ScanOperator() {
    for (const OperatorSpelling& op : kOperators) {
        size_t n = std::char_traits<char>::length(op.text);
        // Near the end of the text compare sees fewer than n characters and fails, so a final "&"
        // does not match "&&" and goes on to the shorter entry.
        if (input_->text.compare(input_->pos, n, op.text) == 0) {
            input_->pos += n;
            return op.token;
        }
    }
    return InputChar();
}

// Bytes that match no pattern are skipped as one run and reported once.
void ScriptScanner::SkipInvalidBytes() {
    char what[64];
    // Formatted before the loop, while Peek still shows the first byte of the run.
    snprintf(what, sizeof what, "character 0x%02X outside a string literal or comment", Peek(0));
    while (IsInvalidByte(Peek(0)))
        InputChar();
    Report(what);
}
