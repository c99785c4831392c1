// The script compiler's error reports: each compile error becomes one line of
// the script error output (source name, line, error number, error text, and
// for the named form the item's name), and is counted; the 50th counted error
// stops the compilation.
//
// The line formats and the error texts come from the interpreter's language
// texts: format text 386 (compile error), 387 (compile error naming an item),
// 388 (fatal error), and the text of each error number through the error-text
// table. The language-text module hands them in through CompileReportSetTexts;
// until it does, built-in English wording is used. Format texts are printf-like
// ("%s(%d): ..."); they are filled safely, argument by argument in the order
// above, whatever conversions they hold.
//
// Usage: one ScriptCompileErrors per compilation, reset at its start; the
// parser and the compiler call ReportCompileError*; after each call the
// caller checks stop and ends the compilation when it is set.
#pragma once

#include <functional>
#include <string>

// Error numbers of the reporter itself.
constexpr int kCompileTooManyErrors = 311;
constexpr int kCompileErrorLimit = 50;
// The most characters of one report line (the original's 255-byte buffer).
constexpr size_t kCompileReportLineMax = 254;

// The counting state of one compilation.
struct ScriptCompileErrors {
    int errorCount = 0;
    bool stop = false;  // set at the 50th error or by AbortCompilation
    // Where the lines go (the script error file); empty: lines are dropped.
    std::function<void(const std::string& line)> output;
    // Where the current source name and line come from (the scanner's).
    const std::string* fileName = nullptr;
    const int* line = nullptr;
};

// The language texts: text of a text number, and the text number of an error
// number. Either may be null (built-in wording). Set once at initialisation.
using CompileTextFn = std::string (*)(unsigned textNumber);
using CompileTextNumberFn = unsigned (*)(int errorNumber);
void CompileReportSetTexts(CompileTextFn text, CompileTextNumberFn textNumberOfError);

// Starts a compilation: count 0, stop flag cleared; output and the source
// pointers are kept.
void CompileReportReset(ScriptCompileErrors* errors);

// Counts error code and writes its line (format 386). When the count reaches
// 50 and stop is not yet set, stop is set and error 311 is reported the same
// way. Returns code.
int ReportCompileError(ScriptCompileErrors* errors, int code);
// As ReportCompileError, with the item's name (format 387).
int ReportCompileErrorName(ScriptCompileErrors* errors, int code, const std::string& name);
// A fatal error (format 388): counted and written; the caller ends the run.
int ReportCompileFatal(ScriptCompileErrors* errors, int code);
// Sets stop (when not yet set) without writing or counting anything.
void AbortCompilation(ScriptCompileErrors* errors);

// Fills a report format (a printf-like text) with the source name, line, error
// number, error text and, when name is not empty, the item's name: each
// conversion takes the next argument in its own form, surplus conversions print
// nothing. Cut to kCompileReportLineMax characters. The run-time report uses it
// with format 389.
std::string FillReportFormat(const std::string& format, const std::string& fileName, int line, int code,
                             const std::string& errorText, const std::string& name);

// The line a report writes, without counting (for tests and the error file).
std::string CompileReportLine(int format, const std::string& fileName, int line, int code,
                              const std::string& name);
