// Compile-error reports: formatting from the language texts (or the built-in
// wording), counting, and the 50-error stop.
#include "coding/script/compreport.h"

#include <cstdio>

namespace {

// Both pointers are process-wide, so installed texts apply to every ScriptCompileErrors at once.
// Null means the built-in wording below.
CompileTextFn g_text = nullptr;
CompileTextNumberFn g_textNumberOfError = nullptr;

// Built-in wording, used until the language texts are installed.
struct BuiltinText {
    int number;
    const char* text;
};
// FillFormat hands out arguments strictly by position, so a format here has to name source, line,
// number, error text and item name in that order.
constexpr BuiltinText kBuiltinFormats[] = {
    {386, "%s(%d): error %d: %s"},
    {387, "%s(%d): error %d: %s: %s"},
    {388, "%s(%d): fatal error %d: %s"},
};
// Lookup goes by the number field, not by index, so gaps in the numbering are harmless. A code
// without an entry, such as 313, gets the generic text that ErrorText builds.
constexpr BuiltinText kBuiltinErrors[] = {
    {2, "name already defined"},
    {3, "undefined identifier"},
    {4, "unknown procedure"},
    {5, "duplicate parameter"},
    {6, "argument or parameter mismatch"},
    {7, "parameter not allowed"},
    {8, "operand type mismatch"},
    {10, "initialiser type mismatch"},
    {11, "more than 16 logic-table names"},
    {12, "wrong logic-table row constants"},
    {13, "too few arguments"},
    {14, "procedure never defined"},
    {15, "state never defined"},
    {16, "nested include"},
    {17, "definition of a host-function name"},
    {18, "logic-table row not stored"},
    {19, "ITEM number outside 1-20"},
    {20, "menu item not added"},
    {201, "invalid input"},
    {202, "syntax error in a declaration"},
    {203, "syntax error after a type"},
    {204, "';' expected"},
    {205, "syntax error after extern"},
    {206, "')' expected"},
    {207, "':' expected"},
    {208, "syntax error after a keyword or in a name list"},
    {209, "'{' expected"},
    {210, "'}' expected"},
    {211, "name expected before '='"},
    {212, "parameter expected"},
    {213, "'(' expected"},
    {214, "syntax error in a head or row"},
    {215, "',' or ')' expected"},
    {216, "out expected"},
    {217, "in expected"},
    {218, "bool expected"},
    {219, "'=', ',' or ';' expected"},
    {220, "expression expected"},
    {221, "argument expected"},
    {222, "expression expected after '('"},
    {223, "parsing abandoned, rest of the source not read"},
    {224, "syntax error in the declarations"},
    {225, "statement expected"},
    {226, "declarator expected"},
    {227, "file cannot be opened"},
    {229, "unknown pragma"},
    {230, "bit operations disabled"},
    {300, "object file cannot be created"},
    {311, "too many errors"},
    {312, "compilation aborted"},
    {1000, "return statement not supported"},
};

// Linear search of n entries; null tells the caller to supply its own fallback.
const char* Builtin(const BuiltinText* table, size_t n, int number) {
    for (size_t i = 0; i < n; ++i)
        if (table[i].number == number) return table[i].text;
    return nullptr;
}

// Installed texts replace the built-in formats entirely, even where they return an empty string.
// Without them, a number other than 386 to 388 gives an empty format and therefore an empty line.
std::string FormatText(int format) {
    if (g_text) return g_text(format);
    const char* t = Builtin(kBuiltinFormats, std::size(kBuiltinFormats), format);
    return t ? t : "";
}

// With texts installed, the error number is first mapped to a text number; if no mapping function
// was given, the error number itself serves as the text number.
std::string ErrorText(int code) {
    if (g_text) return g_text(g_textNumberOfError ? g_textNumberOfError(code) : code);
    const char* t = Builtin(kBuiltinErrors, std::size(kBuiltinErrors), code);
    return t ? t : "error " + std::to_string(code);
}

// One argument of a format: a text or a number.
struct FormatArg {
    // Selects which of the two value fields is printed; the other one is ignored.
    bool isText;
    std::string text;
    long number;
};

// Fills a printf-like format argument by argument. Each conversion takes the
// next argument and prints it in its own form (a text for %d prints as text),
// so no format text can read past or misread the arguments.
std::string FillFormat(const std::string& format, const FormatArg* args, size_t n) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out.push_back(format[i]);
            continue;
        }
        // A doubled percent sign prints one and uses up no argument.
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        // For "%-20s" this steps over "-20" and stops at the "s", so the text comes out unpadded.
        size_t j = i + 1;  // flags, width, precision and length are skipped
        while (j < format.size() &&
               std::string_view("-+ #0123456789.hlLqjzt").find(format[j]) != std::string_view::npos)
            ++j;
        // The format ends inside a conversion: what was collected so far is the result.
        if (j >= format.size()) break;
        // Moves onto the conversion letter, which the loop's own increment then passes, so the
        // letter is not printed.
        i = j;
        if (next >= n) continue;
        const FormatArg& a = args[next++];
        out += a.isText ? a.text : std::to_string(a.number);
    }
    return out;
}

// Common path of the three report functions. The error counts even when no output is set, so the
// limit also works for a compilation whose lines are dropped.
int Report(ScriptCompileErrors* errors, int format, int code, const std::string& name) {
    ++errors->errorCount;
    if (errors->output) {
        std::string file = errors->fileName ? *errors->fileName : std::string();
        errors->output(CompileReportLine(format, file, errors->line ? *errors->line : 0, code, name));
    }
    if (errors->errorCount >= kCompileErrorLimit && !errors->stop) {
        // Stop has to be set before the nested call, which would otherwise find the count still
        // over the limit and recurse again. At the 50th error the nested report raises the count
        // to 51 and writes the 311 line right after the error that caused it.
        errors->stop = true;
        Report(errors, 386, kCompileTooManyErrors, std::string());
    }
    return code;
}

}  // namespace

void CompileReportSetTexts(CompileTextFn text, CompileTextNumberFn textNumberOfError) {
    g_text = text;
    g_textNumberOfError = textNumberOfError;
}

// Count and flag belong together: with stop left set, the next compilation would reach 50 errors
// without reporting 311.
void CompileReportReset(ScriptCompileErrors* errors) {
    errors->errorCount = 0;
    errors->stop = false;
}

std::string FillReportFormat(const std::string& format, const std::string& fileName, int line, int code,
                             const std::string& errorText, const std::string& name) {
    const FormatArg args[] = {
        {true, fileName, 0}, {false, "", line}, {false, "", code}, {true, errorText, 0}, {true, name, 0},
    };
    std::string text = FillFormat(format, args, name.empty() ? 4 : 5);
    // The cut comes after filling, so a long source name can push the error text and the item name
    // out of the line.
    if (text.size() > kCompileReportLineMax) text.resize(kCompileReportLineMax);
    return text;
}

std::string CompileReportLine(int format, const std::string& fileName, int line, int code,
                              const std::string& name) {
    // The name is passed on for format 387 alone; with the other formats it is dropped even if the
    // caller gave one.
    return FillReportFormat(FormatText(format), fileName, line, code, ErrorText(code),
                            format == 387 ? name : std::string());
}

int ReportCompileError(ScriptCompileErrors* errors, int code) {
    return Report(errors, 386, code, "");
}

int ReportCompileErrorName(ScriptCompileErrors* errors, int code, const std::string& name) {
    return Report(errors, 387, code, name);
}

// Stop is left alone here unless this happens to be the 50th counted error.
int ReportCompileFatal(ScriptCompileErrors* errors, int code) {
    return Report(errors, 388, code, "");
}

// Because Report raises 311 only while stop is clear, errors reported after an abort are still
// counted and written but no longer bring up 311.
void AbortCompilation(ScriptCompileErrors* errors) {
    errors->stop = true;
}
