// The coding-script scanner: cuts a source file (".ips") into the tokens the
// script parser reads, with the literal kind and value of every constant.
//
// Sources are read as the Windows text mode of the workshop PC read them: CR LF
// becomes LF, a lone CR stays a character (and so a token), and a Ctrl-Z byte
// ends the text. Tokens are found by longest match over a fixed pattern list
// (on equal length the earlier pattern wins); see NextToken for the rules that
// follow from it. String literals keep every character as written: a
// backslash only keeps the next character from ending the literal.
//
// Input the scanner cannot take (a token over 100 characters, a string literal
// over 999 characters, a mask literal over 19 digits, a decimal literal above
// 2147483647, the end of input inside a string literal, a byte outside 1-127
// outside literals and comments) is handed to the error hook as error
// kScriptLexicalError with a short description; the scanner keeps what fits,
// skips the rest of that token and goes on.
//
// Usage (one scanner per compilation thread; the coding library runs one):
//     ScriptScanner scanner;
//     ScriptSource source;
//     if (ScriptSourceRead(path, &source) != 0) ...;
//     scanner.Reset(&source, path);
//     ScriptTokenValue value;
//     while (int token = scanner.NextToken(&value)) ...;
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

// Token numbers the parser sees, as ScriptTok::IDENTIFIER and so on. Single
// characters are their own code (1-127); end of input is 0.
namespace ScriptTok {
enum : int {
    IDENTIFIER = 257,
    CONSTANT = 258,
    KW_INT = 259,
    KW_BOOL = 260,
    KW_REAL = 261,
    KW_STRING = 262,
    KW_IN = 263,
    KW_OUT = 264,
    KW_INOUT = 265,
    MENU = 266,
    SCREEN = 267,
    LOGTABLE = 268,
    STATEMACHINE = 269,
    STATE = 270,
    INIT = 271,
    ITEM = 272,
    LINE = 273,
    CONTROL = 274,
    OTHER = 275,
    // 276 is not assigned.
    KW_TRUE = 277,   // returned as CONSTANT
    KW_FALSE = 278,  // returned as CONSTANT
    KW_IF = 279,
    KW_ELSE = 280,
    KW_WHILE = 281,
    KW_RETURN = 282,
    KW_EXTERN = 283,
    KW_INCLUDE = 284,
    KW_PRAGMA = 285,
    GE = 286,
    LE = 287,
    EQ = 288,
    NE = 289,
    LOR = 290,
    LAND = 291,
    LXOR = 292,
    BOR = 293,
    BAND = 294,
    BXOR = 295,
};
}  // namespace ScriptTok

// The kind of a CONSTANT token (`LiteralKind`).
enum LiteralKind {
    LIT_STRING = 1,  // text
    LIT_DEC = 2,     // signed 32-bit
    LIT_BOOL = 3,    // 1 or 0
    LIT_REAL = 4,    // double
    LIT_HEX = 5,     // unsigned 32-bit
    LIT_BIN = 6,     // unsigned 32-bit
    LIT_MASK = 7,    // value and mask, for logic-table rows
};

// The error number of input the scanner cannot take, and of an abandoned parse.
constexpr int kScriptLexicalError = 201;
constexpr int kScriptParseAbandoned = 223;

// Limits of the scanner's buffers.
constexpr int kScriptTokenMax = 100;    // characters of one token
constexpr int kScriptLiteralMax = 999;  // characters of one string literal
constexpr int kScriptMaskDigitsMax = 19;

// The value of a CONSTANT or IDENTIFIER (`ScriptTokenValue`). Plain data: the
// parser copies it onto its stack. text points into the scanner's text store
// and stays valid until the scanner's next Reset.
struct ScriptTokenValue {
    int kind = 0;                       // LiteralKind of a CONSTANT; 0 for an IDENTIFIER
    uint32_t word = 0;                  // LIT_DEC (as int32_t), LIT_BOOL, LIT_HEX, LIT_BIN, LIT_MASK value
    uint32_t mask = 0;                  // LIT_MASK mask
    double real = 0;                    // LIT_REAL
    const std::string* text = nullptr;  // IDENTIFIER name, LIT_STRING text
};

// What a file held when it was read: its path, its length and a hash of its
// bytes. The script host keeps a compiled script only while every file it was
// made from gives the same stamp again (ultcache.h), so a file rewritten to the
// same length and given back its old modification time is still seen changed.
struct ScriptFileStamp {
    std::string path;
    uint64_t size = 0;
    size_t hash = 0;
    // For an include file, the name the compiler looked it up by (Windows-style,
    // as given to the path resolver): the resolver matches names without
    // regard to case, so the same name can find another file later (one of the
    // exact name that appeared). Empty for a file named by its path.
    std::string lookup;
};
// Reads the file at path and stamps its bytes; false when it cannot be read.
bool ScriptFileStampRead(const std::string& path, ScriptFileStamp* stamp);

// A source file's text as text mode delivers it, the read position, and the
// stamp of the file's bytes.
struct ScriptSource {
    std::string text;
    size_t pos = 0;
    ScriptFileStamp stamp;
};

// Reads the file at path into *source (text mode, see above) and stamps it.
// Returns 0, or -1 when the file cannot be opened or read (*source is then
// empty).
int ScriptSourceRead(const std::string& path, ScriptSource* source);
// Sets *source to the given bytes as if they had been read from a file.
void ScriptSourceFromBytes(const std::string& bytes, ScriptSource* source);

// Converts text from the DOS code page 850 to the Windows code page 1252 in
// place; characters 1252 lacks become the nearest ASCII shape ('+', '-', '|',
// '=', 'i') or '?'.
void ScriptOemToAnsi(std::string* text);

// The scanner state (`ScriptScanner`).
struct ScriptScanner {
    // Hooks; either may be empty. message receives the scanner's and the
    // parser's own messages ("end of file in comment", "Syntax error", ...),
    // prefixed with "<line>: ". error receives input the scanner cannot take:
    // the error number and a short description of what was wrong.
    std::function<void(const std::string& message)> message;
    std::function<void(int code, const std::string& what)> error;

    int line = 1;               // newlines consumed so far, plus one
    std::string fileName;       // the file being read, for messages
    int ConvertOemStrings = 0;  // 1: string literals are converted from code page 850 to 1252

    // Fills the keyword map; called once by the first scanner, later calls do nothing.
    static void LoadKeywords();

    // Makes source (owned by the caller, not closed by the scanner) the input,
    // at its current position, and names it for messages. The line number, the
    // include state and the text store are reset.
    void Reset(ScriptSource* source, const std::string& name);

    // Continues in an include file from its line 1: the current input, line
    // number and file name are saved, and are restored when the include file
    // ends (see AtEndOfInput). One level only: returns -1, changing nothing,
    // when an include file is being read already, else 0.
    int BeginInclude(ScriptSource include, const std::string& name);
    bool InInclude() const { return inInclude_; }

    // The next token (0 at the end of input) and, for CONSTANT and IDENTIFIER,
    // its value. Never fails: bad input goes to the error hook (see top).
    int NextToken(ScriptTokenValue* value);

    // The next raw character of the current input, counting newlines; -1 at its end.
    int InputChar();
    // Consumes input up to and including the first occurrence of end. Returns
    // false, with the input consumed, when the input ends first.
    bool SkipUntil(const std::string& end);
    // Called when the current input has ended: back in the outer file after an
    // include (returns 0, scanning goes on), or really finished (returns 1).
    int AtEndOfInput();
    // Hands text to the message hook, prefixed with "<line>: ".
    void Message(const std::string& text);

  private:
    int ScanNumber(ScriptTokenValue* value);
    int ScanWord(ScriptTokenValue* value);
    int ScanString(ScriptTokenValue* value);
    int ScanOperator();
    void SkipInvalidBytes();
    int Peek(size_t ahead) const;
    void Report(const std::string& what);
    const std::string* Keep(std::string text);

    ScriptSource* input_ = nullptr;
    ScriptSource include_;
    bool inInclude_ = false;
    ScriptSource* outerInput_ = nullptr;
    int outerLine_ = 0;
    std::string outerFileName_;
    std::deque<std::string> texts_;  // identifier and literal texts handed out since Reset
};
