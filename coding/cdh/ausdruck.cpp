// Order expressions (see ausdruck.h).
#include "coding/cdh/ausdruck.h"

#include <cstring>

#include "coding/base/cem.h"
#include "coding/base/direkt.h"
#include "coding/base/nck_util.h"
#include "coding/base/recread.h"
#include "coding/cdh/at_proc.h"
#include "coding/cdh/sw_array.h"

namespace {

const char kModule[] = "AUSDRUCK";
const char kField[] = "AUFTRAGSAUSDRUCK";
constexpr uint8_t kMaxField = 100;
// Counted over the record and all its continuations together, not per field.
constexpr int kMaxOperands = 20;
constexpr size_t kMaxFolded = 500;

// Returns the reported code less 4400, so 4449 comes back as 49.
int Report(int code, const char* function, int step, const char* text = nullptr) {
    return CEMSetError1(code, CEM_TRACE, kModule, function, step, text) - 4400;
}

// Appends to the converted text; false once it is full (the conversion stops there).
bool Put(std::string* text, char c) {
    // A text that reaches the limit counts as full. The converters then return 0, and Check
    // recognizes the cut by the length.
    if (text->size() >= kAusdruckMaxText) return false;
    text->push_back(c);
    return true;
}

// Reads the AUFTRAGSAUSDRUCK field of the current record. False on failure.
bool ReadField(uint8_t* field, uint8_t* count) {
    return CheckRc(int16_t(recReadBuf(kField, field, count, kMaxField))) == 0;
}

// The operator characters of a converted binary byte or text character, "" to
// drop it, or null when it is none.
const char* Operator(char c, int widened) {
    // Widened, "!" vanishes and "+" (and) becomes "," (or), so a condition can only get easier to
    // meet. With both operands set, "1+!1" is false, but widened it reads "1,1" and is true.
    switch (c) {
        case '!':
            return widened ? "" : "!";
        case '(':
            return "(";
        case ')':
            return ")";
        case '+':
            return widened ? "," : "+";
        case ',':
            return ",";
        default:
            return nullptr;
    }
}

// ---- Evaluation ----

enum CharClass { END, NOT, OPEN, CLOSE, OPERATOR, DIGIT, OTHER };

// A line end closes the text just as the terminator does; whatever follows it is not evaluated.
CharClass Class(char c) {
    switch (c) {
        case '\0':
        case '\n':
        case '\r':
            return END;
        case '!':
            return NOT;
        case '(':
            return OPEN;
        case ')':
            return CLOSE;
        case '+':
        case ',':
            return OPERATOR;
        case '0':
        case '1':
            return DIGIT;
        default:
            return OTHER;
    }
}

// A recursive-descent parser over the folded text.
struct Parser {
    const char* p;
    // Once false it stays false and stops the loops; the values returned from then on mean
    // nothing.
    bool ok = true;

    // "," is the or and binds weaker than "+", so "1,0+0" is 1 or (0 and 0), which is true.
    bool Expression() {
        bool value = Term();
        while (ok && *p == ',') {
            ++p;
            // Term() must stand on the left: with value first, a true value would skip the call,
            // leave p on the unread operand and make "1,0" a syntax error.
            value = Term() || value;
        }
        return value;
    }
    bool Term() {
        bool value = Factor();
        while (ok && *p == '+') {
            ++p;
            // The same order matters here: in "0+1" the second factor has to be read although the
            // result is already false.
            value = Factor() && value;
        }
        return value;
    }
    bool Factor() {
        bool invert = false;
        if (*p == '!') {
            invert = true;
            ++p;
        }
        bool value = false;
        if (Class(*p) == DIGIT) {
            // The first digit alone decides, so "10" is true.
            value = *p == '1';
            // The operand runs to the next operator character: two digits are one operand.
            while (Class(*p) == DIGIT || Class(*p) == OTHER)
                ++p;
        } else if (*p == '(') {
            ++p;
            // The inner expression stops at ")" because that is neither "," nor "+"; any other
            // stop means the parenthesis is not closed.
            value = Expression();
            if (ok && *p == ')') {
                ++p;
            } else {
                ok = false;
            }
        } else {
            ok = false;
        }
        return invert ? !value : value;
    }
};

// Folds "!" before a digit into the opposite digit. 0, -50 or -53.
int FoldNegations(const char* text, std::string* folded) {
    // "!1+!0" becomes "0+1". A "!" before "(" is kept for Parser::Factor, which inverts the whole
    // group; before anything else, another "!" included, it is an error (-50).
    for (const char* p = text; Class(*p) != END; ++p) {
        if (*p == '!') {
            if (Class(p[1]) == DIGIT) {
                folded->push_back(p[1] == '1' ? '0' : '1');
                ++p;
                continue;
            }
            if (p[1] != '(') return -50;
        }
        folded->push_back(*p);
        if (folded->size() > kMaxFolded) return -53;
    }
    return 0;
}

// Converts, checks the length and evaluates: the common end of both entries.
int Check(const char* function, int convert_rc, const std::string& text, int32_t* result) {
    // The converter has already reported its own cause, so its code is replaced by 49 here.
    if (convert_rc != 0) return Report(4449, function, 1, text.c_str());
    // Must come before the evaluation: a text cut at the limit may still be well formed and would
    // give a wrong result.
    if (text.size() >= kAusdruckMaxText)
        return Report(4463, function, 2, text.substr(0, kAusdruckMaxText).c_str());
    int32_t value = 0;
    if (ausdruckEvaluate(text.c_str(), &value) != 0) return Report(4448, function, 3, text.c_str());
    *result = value;
    return 0;
}

}  // namespace

// Turns the field's bytes into a text of digits and operators, running on into further records
// where the field says so. continuations counts the extra records taken from f, so on return the
// file stands that much further on. An empty field gives an empty text and 0; the evaluation then
// refuses it.
int GetAndConvertAadToBool(FILE* f, std::string* text, uint16_t* continuations, int widened) {
    static const char kFn[] = "GetAndConvertAadToBool";
    text->clear();
    *continuations = 0;
    uint8_t field[kMaxField];
    uint8_t count = 0;
    if (!ReadField(field, &count)) return Report(4447, kFn, 1);
    int operands = 0;
    for (size_t i = 0;;) {
        int next_step = 0;  // the step of a continuation's failure
        if (i < count) {
            const char c = char(field[i]);
            // An operand is "S" and the ASW number, low byte first: 0x2C 0x01 is 300. Stepping
            // over all three bytes keeps number bytes from being taken for operators. An "S"
            // without two bytes after it falls through to step 7.
            if (c == 'S' && i + 2 < count) {
                if (++operands > kMaxOperands) return Report(4442, kFn, 2);
                int set = 0;
                if (CheckAswInArray(uint16_t(field[i + 1] | field[i + 2] << 8), &set) != 0)
                    return Report(4457, kFn, 3);
                if (!Put(text, set ? '1' : '0')) return 0;
                i += 3;
                continue;
            }
            // A backslash continues in the next record at once; bytes after it in this field are
            // not read.
            if (c == '\\') {
                next_step = 6;
            } else if (const char* op = Operator(c, widened)) {
                if (*op && !Put(text, *op)) return 0;
                ++i;
                // Tests the original byte, since a widened "+" has already been written as ",".
                if (i < count || (c != '+' && c != ',')) continue;
                next_step = c == '+' ? 4 : 5;  // a trailing "+" or "," continues
            } else {
                return Report(4457, kFn, 7);
            }
        } else {
            return 0;
        }
        if (recReadRecord(f, "") != 0 || !ReadField(field, &count)) return Report(4447, kFn, next_step);
        ++*continuations;
        i = 0;
    }
}

// Works on option names instead of ASW numbers: with only $205 in the order, "205+!430" becomes
// "1+!0". Nothing is read from f, but a null f is refused like an empty expression.
int GetAndConvertAadToBoolFromAT(FILE* f, const char* expression, std::string* text, int widened) {
    static const char kFn[] = "GetAndConvertAadToBoolFromAT";
    text->clear();
    if (!f || !expression || !*expression) return Report(4457, kFn, 1);
    // The end mark "&" closes the last operand.
    const std::string source = std::string(expression) + "&";
    for (size_t i = 0; i < source.size();) {
        const char c = source[i];
        if (c == '&') {
            ++i;
            continue;
        }
        if (const char* op = Operator(c, widened)) {
            if (*op && !Put(text, *op)) return 0;
            ++i;
            continue;
        }
        const size_t end = source.find_first_of("!+,()&", i);
        if (end == std::string::npos) return Report(4457, kFn, 2);
        if (!Put(text, isWordInAuftrag(source.substr(i, end - i).c_str()) ? '1' : '0')) return 0;
        i = end;
    }
    return 0;
}

int ausdruckEvaluate(const char* text, int32_t* result) {
    std::string folded;
    if (int rc = FoldNegations(text ? text : "", &folded); rc != 0) return rc;
    // The parser points into folded, which must therefore stay unchanged until the check below.
    Parser parser{folded.c_str()};
    bool value = parser.Expression();
    // Text left over is an error too: "0(" yields a value for "0" but stops at "(", giving -50.
    // The result is written only on success.
    if (!parser.ok || Class(*parser.p) != END) return -50;
    *result = value ? 1 : 0;
    return 0;
}

// On failure result stays as it was, while continuations still tells how many records were read
// on.
int ausdruckCheckAuftrag(FILE* f, int32_t* result, uint16_t* continuations, int widened) {
    std::string text;
    int rc = GetAndConvertAadToBool(f, &text, continuations, widened);
    return Check("ausdruckCheckAuftrag", rc, text, result);
}

int ausdruckCheckAMerkmal(FILE* f, const char* expression, int32_t* result, int widened) {
    std::string text;
    int rc = GetAndConvertAadToBoolFromAT(f, expression, &text, widened);
    return Check("ausdruckCheckAMerkmal", rc, text, result);
}

void ausdruckSetFopenSwitch(long value) {
    dasSetFopenSwitch(value);
}
