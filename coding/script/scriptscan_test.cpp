/*
 * Checks the script scanner by turning its token stream into one readable string and comparing
 * that with an expected string. ScanText loads bytes into a source and resets a scanner on it,
 * ScanAll pulls tokens until NextToken returns 0, and Describe spells each one, so a table row
 * needs little more than an input and the expected text. Errors and messages are collected beside
 * the tokens, because the scanner reports them through callbacks and goes on. Tests that need a
 * special set-up, such as the OEM conversion or an include, prepare the scanner themselves and
 * then hand it to ScanAll.
 */
#include "coding/script/scriptscan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/test_util.h"

namespace {

// Spelling of the non-literal tokens in the expected strings below.
const std::map<int, std::string>& TokenNames() {
    // Static, so that each call returns the same map: Describe compares an iterator from one call
    // with end() from another, which is valid only within one container.
    static const std::map<int, std::string> names = {
        {ScriptTok::KW_INT, "int"},
        {ScriptTok::KW_BOOL, "bool"},
        {ScriptTok::KW_IN, "in"},
        {ScriptTok::MENU, "MENU"},
        {ScriptTok::KW_IF, "if"},
        {ScriptTok::KW_ELSE, "else"},
        {ScriptTok::KW_INCLUDE, "#include"},
        {ScriptTok::KW_PRAGMA, "#pragma"},
        {ScriptTok::GE, ">="},
        {ScriptTok::LE, "<="},
        {ScriptTok::EQ, "=="},
        {ScriptTok::NE, "!="},
        {ScriptTok::LOR, "||"},
        {ScriptTok::LAND, "&&"},
        {ScriptTok::LXOR, "^^"},
        {ScriptTok::BOR, "|"},
        {ScriptTok::BAND, "&"},
        {ScriptTok::BXOR, "^"},
    };
    return names;
}

// Identifiers and constants are spelled from the token value, other tokens from their code alone:
// first the name table, then a printable character in quotes, then # and the number, as in #265.
std::string Describe(int token, const ScriptTokenValue& v) {
    char buf[64];
    if (token == ScriptTok::IDENTIFIER) return "id:" + *v.text;
    if (token == ScriptTok::CONSTANT) {
        switch (v.kind) {
            case LIT_STRING:
                return "str:" + *v.text;
            case LIT_DEC:
                return "dec:" + std::to_string(static_cast<int32_t>(v.word));
            case LIT_BOOL:
                return "bool:" + std::to_string(v.word);
            case LIT_HEX:
                return "hex:" + std::to_string(v.word);
            case LIT_BIN:
                return "bin:" + std::to_string(v.word);
            case LIT_MASK:
                // Word and mask are both shown, because an x digit clears its bit in both: 0y1x0
                // has word 4 and mask 5, while a plain 0 digit keeps its mask bit.
                return "mask:" + std::to_string(v.word) + "/" + std::to_string(v.mask);
            case LIT_REAL:
                snprintf(buf, sizeof buf, "real:%g", v.real);
                return buf;
        }
    }
    auto name = TokenNames().find(token);
    if (name != TokenNames().end()) return name->second;
    if (token > ' ' && token < 127) return std::string("'") + static_cast<char>(token) + "'";
    return "#" + std::to_string(token);
}

struct Scan {
    std::string tokens;               // "desc@line desc@line ..."
    std::vector<std::string> errors;  // "201@line: what"
    // Stored unchanged; the line in "2: Token buffer overflow" comes from the scanner, not from
    // ScanAll.
    std::vector<std::string> messages;
};

Scan ScanAll(ScriptScanner* scanner) {
    Scan out;
    // The callbacks refer to the local out, so the scanner must not report anything after this
    // function has returned.
    scanner->error = [&](int code, const std::string& what) {
        out.errors.push_back(std::to_string(code) + "@" + std::to_string(scanner->line) + ": " + what);
    };
    scanner->message = [&](const std::string& m) { out.messages.push_back(m); };
    ScriptTokenValue v;
    while (int token = scanner->NextToken(&v)) {
        if (!out.tokens.empty()) out.tokens += " ";
        // The line is read after the token is complete, so a string that runs over a line break
        // carries the line on which it ends, as in str:open@2 below.
        out.tokens += Describe(token, v) + "@" + std::to_string(scanner->line);
    }
    return out;
}

// The scanner is given the address of source, so both live here until ScanAll has reached the end
// of the input.
Scan ScanText(const std::string& bytes) {
    ScriptSource source;
    ScriptSourceFromBytes(bytes, &source);
    ScriptScanner scanner;
    scanner.Reset(&source, "t.ips");
    return ScanAll(&scanner);
}

TEST(ScriptScanTest, TokensOfTheLanguage) {
    // Each row must scan without an error, the malformed numbers too: they are split instead. 0x1g
    // gives hex 1 and the identifier g, 0x without a digit gives decimal 0 and the identifier x,
    // and 0Y12 stops before the 2. An exponent counts only after a point, so 1e3 is the number 1
    // and the identifier e3, while 1.e3 is 1000.
    struct Case {
        const char* source;
        const char* tokens;
    } cases[] = {
        {"TRUE true FALSE", "bool:1@1 id:true@1 bool:0@1"},
        {"Int menu MENU in inout", "id:Int@1 id:menu@1 MENU@1 in@1 #265@1"},
        {"0y101 0y1x1 0yxx 0y1x0 0Y12", "bin:5@1 mask:5/5@1 mask:0/0@1 mask:4/5@1 bin:1@1 dec:2@1"},
        {"0X1f 0x1g 0x 0y", "hex:31@1 hex:1@1 id:g@1 dec:0@1 id:x@1 dec:0@1 id:y@1"},
        {"0x1FFFFFFFF 0y111111111111111111111111111111111", "hex:4294967295@1 bin:4294967295@1"},
        {"007 12ab 2147483647", "dec:7@1 dec:12@1 id:ab@1 dec:2147483647@1"},
        {"1.2.3 1e3 1.e3 1.5E-3 .5 . .e5 1.e",
         "real:1.2@1 real:0.3@1 dec:1@1 id:e3@1 real:1000@1 real:0.0015@1 "
         "real:0.5@1 '.'@1 '.'@1 id:e5@1 real:1@1 id:e@1"},
        {"a>=b a=-1 a==b a= =b",
         "id:a@1 >=@1 id:b@1 id:a@1 '='@1 '-'@1 dec:1@1 id:a@1 ==@1 id:b@1 id:a@1 "
         "'='@1 '='@1 id:b@1"},
        {"& | ^ && || ^^ != <= < >", "&@1 |@1 ^@1 &&@1 ||@1 ^^@1 !=@1 <=@1 '<'@1 '>'@1"},
        {"#define #include #pragma # x", "id:#define@1 #include@1 #pragma@1 '#'@1 id:x@1"},
        {"\"a\\\"b\" \"x\\\\\"", "str:a\\\"b@1 str:x\\\\@1"},
        {"\"open\nx", "str:open\n@2 id:x@2"},
        {"\"a\\\nb\" c", "str:a\\\nb@2 id:c@2"},
        {"x // c\ny", "id:x@1 id:y@2"},
        {"/* a\n b */ z", "id:z@2"},
        {"/* ** **/ q /*/ still */ r", "id:q@1 id:r@1"},
        {"a\rb\fc\vd", "id:a@1 #13@1 id:b@1 #12@1 id:c@1 #11@1 id:d@1"},
        {"a\x1A b", "id:a@1"},
    };
    for (const Case& c : cases) {
        Scan s = ScanText(c.source);
        EXPECT_EQ(s.tokens, c.tokens) << c.source;
        // The message is evaluated only when the expectation fails, and then errors has at least
        // one entry, so errors[0] exists.
        EXPECT_TRUE(s.errors.empty()) << c.source << ": " << s.errors[0];
    }
}

TEST(ScriptScanTest, CrLfGivesTheSameTokensAndLines) {
    const std::string lf =
        "int x = 1;\n/* two\nlines */ p(in: int a) {\n  s = \"lit\";\n  // note\n  x = 0x1F;\n}\n";
    std::string crlf;
    // Each line feed gets a carriage return in front, so the two inputs differ in nothing but
    // their line ends.
    for (char ch : lf)
        crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    Scan a = ScanText(lf), b = ScanText(crlf);
    EXPECT_EQ(a.tokens, b.tokens);
    EXPECT_NE(a.tokens.find("hex:31@6"), std::string::npos) << a.tokens;
}

TEST(ScriptScanTest, SourceFileIsReadInTextMode) {
    testutil::TempDir dir;
    // CR LF becomes a line feed, the lone carriage return stays, and byte 0x1A ends the text, so
    // the d after it is lost.
    testutil::WriteFile(dir / "s.ips", "a\r\nb\rc\x1A d");
    ScriptSource source;
    ASSERT_EQ(ScriptSourceRead(dir / "s.ips", &source), 0);
    EXPECT_EQ(source.text, "a\nb\rc");
    EXPECT_EQ(ScriptSourceRead(dir / "missing.ips", &source), -1);
}

TEST(ScriptScanTest, TokenLengthLimit) {
    std::string id100(100, 'a'), id101(101, 'b');
    Scan ok = ScanText(id100 + " x");
    EXPECT_EQ(ok.tokens, "id:" + id100 + "@1 id:x@1");
    EXPECT_TRUE(ok.errors.empty());

    // The overlong token keeps its first 100 characters; scanning goes on.
    Scan bad = ScanText("y\n" + id101 + " x");
    EXPECT_EQ(bad.tokens, "id:y@1 id:" + std::string(100, 'b') + "@2 id:x@2");
    ASSERT_EQ(bad.errors.size(), 1u);
    EXPECT_EQ(bad.errors[0], "201@2: token longer than 100 characters");
    ASSERT_EQ(bad.messages.size(), 1u);
    EXPECT_EQ(bad.messages[0], "2: Token buffer overflow");
}

TEST(ScriptScanTest, InputTheScannerCannotTakeIsError201) {
    // Each input gives exactly one error, and scanning continues with what could be kept. An
    // overlong literal is consumed whole: of twenty ones and an x the first 19 digits remain,
    // which makes word and mask 2^19 - 1 = 524287, and the x after the blank is the next token.
    // The two adjacent bytes C3 A4 cause a single error that names the first.
    struct Case {
        // A std::string, because one input contains a zero byte; it is built with its length of 5,
        // as a plain pointer would end at that byte.
        std::string source;
        std::string tokens;
        std::string error;
    } cases[] = {
        {"2147483648 x", "dec:2147483647@1 id:x@1", "201@1: decimal literal above 2147483647"},
        {"99999999999999999999 x", "dec:2147483647@1 id:x@1", "201@1: decimal literal above 2147483647"},
        {"0y" + std::string(20, '1') + "x x", "mask:524287/524287@1 id:x@1",
         "201@1: mask literal with more than 19 digits"},
        {"\"" + std::string(1000, 'z') + "\" x", "str:" + std::string(999, 'z') + "@1 id:x@1",
         "201@1: string literal longer than 999 characters"},
        {"a\n\"open", "id:a@1 str:open@2", "201@2: end of input inside a string literal"},
        {"a \"x\\", "id:a@1 str:x\\@1", "201@1: end of input inside a string literal"},
        {"a \xC3\xA4 b", "id:a@1 id:b@1", "201@1: character 0xC3 outside a string literal or comment"},
        {std::string("a \0 b", 5), "id:a@1 id:b@1",
         "201@1: character 0x00 outside a string literal or comment"},
    };
    for (const Case& c : cases) {
        Scan s = ScanText(c.source);
        EXPECT_EQ(s.tokens, c.tokens) << c.source.substr(0, 40);
        // Asserted, not just expected, because the next line reads the first entry.
        ASSERT_EQ(s.errors.size(), 1u) << c.source.substr(0, 40);
        EXPECT_EQ(s.errors[0], c.error);
    }
    // Bytes 128-255 inside literals and comments are text, not errors.
    Scan ok = ScanText("\"\xE4\" /* \xF6 */ // \xFC\nx");
    EXPECT_EQ(ok.tokens, "str:\xE4@1 id:x@2");
    EXPECT_TRUE(ok.errors.empty());
}

TEST(ScriptScanTest, EndOfFileInCommentIsOnlyAMessage) {
    Scan s = ScanText("a /* open\n");
    EXPECT_EQ(s.tokens, "id:a@1");
    EXPECT_TRUE(s.errors.empty());
    ASSERT_EQ(s.messages.size(), 1u);
    EXPECT_EQ(s.messages[0], "2: end of file in comment");
}

TEST(ScriptScanTest, OemConversionOfStringLiterals) {
    ScriptSource source;
    ScriptSourceFromBytes("\"\x84\x94\x81\xE1\" \x84", &source);
    ScriptScanner scanner;
    scanner.Reset(&source, "t.ips");
    scanner.ConvertOemStrings = 1;
    Scan s = ScanAll(&scanner);
    EXPECT_EQ(s.tokens, "str:\xE4\xF6\xFC\xDF@1");  // the byte outside the literal is not converted
    // The one error belongs to the second 0x84, which stands outside the quotes and so is no valid
    // character.
    EXPECT_EQ(s.errors.size(), 1u);
    std::string box = "\xC9\xCD\xBB\xBA\xB0";
    ScriptOemToAnsi(&box);
    // These bytes are replaced by plain characters: C9 and BB by a plus, CD by an equals sign, BA
    // by a bar and B0 by a question mark.
    EXPECT_EQ(box, "+=+|?");
}

TEST(ScriptScanTest, IncludeEndsBackInTheOuterFileOnItsLine) {
    ScriptSource outer;
    ScriptSourceFromBytes("a\n\nb c\nd", &outer);
    ScriptScanner scanner;
    scanner.Reset(&outer, "main.ips");
    ScriptTokenValue v;
    ASSERT_EQ(scanner.NextToken(&v), ScriptTok::IDENTIFIER);
    ASSERT_EQ(scanner.NextToken(&v), ScriptTok::IDENTIFIER);  // b on line 3
    ASSERT_EQ(scanner.line, 3);
    ScriptSource inc;
    // The included text counts its lines from 1 and ends in an open comment, which must not
    // swallow the rest of the outer file.
    ScriptSourceFromBytes("x\n\ny /* open", &inc);
    ASSERT_EQ(scanner.BeginInclude(inc, "inc.ips"), 0);
    EXPECT_EQ(scanner.BeginInclude(inc, "again.ips"), -1);  // one level only
    // The refused second call has left the first include in place.
    EXPECT_EQ(scanner.fileName, "inc.ips");
    Scan rest = ScanAll(&scanner);
    EXPECT_EQ(rest.tokens, "id:x@1 id:y@3 id:c@3 id:d@4");
    EXPECT_EQ(scanner.fileName, "main.ips");
    EXPECT_FALSE(scanner.InInclude());
}

}  // namespace
