// Tests of the table conversion: rule-file readers and their failures, keyword
// files, comment lines, ASCII -> record file -> ASCII round trips of a FIXED and
// a SHORT table with the header records byte for byte, headerless files, and
// the failures of the conversion entry points.
#include "coding/dataset/atbalgo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/coding_test_env.h"
#include "coding/base/dloread.h"
#include "coding/base/recread.h"
#include "coding/dataset/atbsscan.h"
#include "coding/dataset/atbutil.h"
#include "common/test_util.h"

namespace {

using testutil::ReadFile;
using testutil::WriteFile;

// Fixture that gives each test its own environment and sends what the converter prints to a file
// there, so that a test can check return code, error list and printed text together.
class AtbAlgoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CEMSetLogging(0);
        CEMResetErrorList(0);
        // One file serves as both console streams, so Console() returns the printed text in the
        // order it was written.
        console_ = std::fopen((env_ / "console.txt").c_str(), "w+");
        atbSetConsoleStreams(console_, console_);
        atbResetConverter();
        // The scanner keeps its repeat counts in file-wide state. Without the reset, a count saved
        // by one test could bind a repeated group in the next.
        atbResetScanCounters();
    }
    void TearDown() override {
        // The streams are detached before the file is closed, or the converter would be left
        // holding a closed FILE pointer.
        atbSetConsoleStreams(nullptr, nullptr);
        std::fclose(console_);
    }
    std::string Console() {
        // The text is read back through the path and not through console_, so anything still in
        // the stdio buffer has to be flushed first.
        std::fflush(console_);
        return ReadFile(env_ / "console.txt");
    }
    // Code and step of the last recorded error ({0, 0} when none).
    std::pair<int, int> LastError() {
        // The list is indexed from 0, so the newest entry is n - 1. An empty list is answered here
        // because it has no such index.
        int n = CEMGetErrorCount();
        if (n == 0) return {0, 0};
        int code = 0, step = 0;
        CEMGetError(n - 1, &code, nullptr, nullptr, nullptr, &step, nullptr, nullptr, nullptr);
        return {code, step};
    }
    // Returns the second text of entry i. The conversion entry points put the number of the
    // failing table line there, as the tests below compare it with "1" and "2".
    std::string Text2(int i) {
        std::string text;
        CEMGetError(i, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &text, nullptr);
        return text;
    }
    // Writes a rule file and reads it by its extension.
    int ReadRule(const std::string& name, const std::string& content) {
        WriteFile(env_ / name, content);
        uint16_t kind = 0;
        std::string path = env_ / name;
        // The extension alone picks the reader. A name it does not accept returns its own code
        // before any line of the file is read, which the -14 cases of the rule table rely on.
        if (int rc = atbGetActFormat(path.c_str(), &kind)) return rc;
        return kind == ATB_FORMAT_FIXED ? atbLeseFixKonvertiervorschrift(path.c_str())
                                        : atbLeseShortKonvertiervorschrift(path.c_str());
    }
    // Two entries, MOTOR with value 1 and ZUENDUNG with value 2, behind a leading line that starts
    // with a slash and is no entry. Rule files name the returned path in their D line.
    std::string Keys() {
        std::string file = env_ / "keys.txt";
        WriteFile(file, "/ keyword table\nB A\nA_1             MOTOR\nAx2             ZUENDUNG\n");
        return file;
    }
    testutil::CodingEnv env_;
    FILE* console_ = nullptr;
};

// One rule file and what reading it must give. The return code and the last error are checked
// apart, because a bad D line records an error while the reader still returns 0.
struct RuleCase {
    const char* name;
    std::string content;
    int rc;
    int code;  // last error recorded (0: none)
    int step;
};

// The smallest complete rule files of the two formats. The SHORT one is a whole record type, so
// repeating it gives a file with several types.
const std::string kFixOk = "M \"%5S;\"\nF \"%5S;%B\"\nN \"NAME,WERT\"\n";
const std::string kShortType = "R \"T\"\nM \"%B\"\nF \"%B\"\nN \"WERT\"\n";

TEST_F(AtbAlgoTest, RuleFileReadersAcceptAndRefuse) {
    // 129 complete record types, each valid by itself, so that the refusal can come from their
    // number alone.
    std::string many;
    for (int i = 0; i < 129; ++i)
        many += kShortType;
    // 30 name lines of 240 characters make 7200 characters of names, which the reader refuses for
    // lack of room before it can miss the M and F lines.
    std::string longNames;
    for (int i = 0; i < 30; ++i)
        longNames += "N \"" + std::string(240, 'x') + "\"\n";
    // Eleven comment definitions, one more than the ten the reader takes.
    std::string comments;
    for (int i = 0; i < 11; ++i)
        comments += "C \"#" + std::to_string(i) + "\"\n";
    const RuleCase cases[] = {
        {"tab.FIX", kFixOk, 0, 0, 0},
        {"tab.txt", kFixOk, -14, 4214, 1},
        {"tab", kFixOk, -14, 4214, 1},
        {"r.fix", "R \"X\"\n" + kFixOk, -12, 4212, 10},
        {"m.sho", "M \"%B\"\n", -13, 4213, 6},
        {"endf.sho", "R \"T\"\nM \"%B\"\nF \"%B\"\n", -13, 4213, 19},
        {"n.sho", "R \"T\"\nM \"%B\"\nF \"%B;%B;%B\"\nN \"A,B\"\n", -13, 4213, 13},
        {"n.fix", "M \"%B\"\nF \"%B;%B;%B\"\nN \"A,B\"\n", -13, 4213, 14},
        {"nom.fix", "F \"%B\"\nN \"A\"\n", -13, 4213, 11},
        {"nof.fix", "M \"%B\"\nN \"A\"\n", -13, 4213, 12},
        {"non.fix", "M \"%B\"\nF \"%B\"\n", -13, 4213, 13},
        {"p.sho", "R \"T\"\nM \"%B\"\nF \"%B\"\nP \"MOD36\"\nN \"A\"\n", -13, 4213, 7},
        {"p.fix", kFixOk + "P \"mod36\"\n", 0, 0, 0},
        {"pbad.fix", kFixOk + "P \"CRC\"\n", -15, 4215, 5},
        {"pbad.sho", "R \"T\"\nM \"%B\"\nP \"CRC\"\n", -17, 4217, 9},
        {"many.sho", many, -16, 4216, 5},
        {"d12.fix", "D \"12,keys.txt\"\n" + kFixOk, 0, 4213, 7},
        {"d12.sho", "D \"12 keys.txt\"\n" + kShortType, 0, 4213, 15},
        {"dnofile.sho", "D \"3\"\n" + kShortType, 0, 4213, 16},
        {"dmissing.fix", "D \"3,missing.txt\"\n" + kFixOk, 0, 4213, 9},
        {"c11.fix", comments + kFixOk, -13, 4213, 2},
        {"clong.fix", "C \"12345678901\"\n" + kFixOk, -13, 4213, 1},
        {"quote.fix", "M \"%B\n", -13, 4213, 2},
        {"blank.fix", "\n" + kFixOk, -13, 4213, 2},
        {"bracket.fix", "M \"%B\"\nF \"%B(%B)\"\nN \"A,B\"\n", -13, 4213, 5},
        {"s.fix", "M \"%B\"\nF \"%S\"\nN \"A\"\n", -13, 4213, 3},
        {"sgt.fix", "M \"%B\"\nF \"%>3S\"\nN \"A\"\n", -13, 4213, 4},
        {"op.fix", "M \"%B\"\nF \"%OPERATION\"\nN \"A\"\n", -13, 4213, 1},
        {"agt.fix", "M \"%B\"\nF \"%>=3A\"\nN \"A\"\n", -13, 4213, 2},
        {"adr.sho", "R \"T\"\nM \"%B\"\nF \"%ADRESSE\"\n", -1, 0, 0},
        {"pool.fix", longNames, -15, 4215, 3},
        {"missing.fix", "", -4, 4204, 1},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases that expect no error compare with {0, 0}, so the errors of the case before must
        // not remain in the list.
        CEMResetErrorList(0);
        int rc = 0;
        // ReadRule would create the file it is asked to read, so the missing file goes straight to
        // the reader.
        if (std::string(c.name) == "missing.fix") {
            rc = atbLeseFixKonvertiervorschrift((env_ / "missing.fix").c_str());
        } else {
            rc = ReadRule(c.name, c.content);
        }
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(LastError(), std::make_pair(c.code, c.step));
    }
}

// The printed message has to show the last line read together with the kind of line expected next,
// since at the end of the file there is no offending line to show.
TEST_F(AtbAlgoTest, EndAfterFormatLineNamesTheExpectedLine) {
    EXPECT_EQ(ReadRule("e.sho", "R \"T\"\nM \"%B\"\nF \"%B\"\n"), -13);
    EXPECT_NE(Console().find(" Zeile: F \"%B\"\n 'N' Zeile erwartet!\n"), std::string::npos);
    EXPECT_EQ(ReadRule("c.fix",
                       "C \"1\"\nC \"2\"\nC \"3\"\nC \"4\"\nC \"5\"\nC \"6\"\nC \"7\"\nC \"8\"\nC \"9\"\nC "
                       "\"10\"\nC \"11\"\n" +
                           kFixOk),
              -13);
    EXPECT_NE(Console().find("Kommentardefinitionen (=10)"), std::string::npos);
}

// A single format line and the record length that follows from it.
struct LengthCase {
    const char* format;
    int length;  // -1: refused
};

TEST_F(AtbAlgoTest, FixedRecordLengthOfTextAndByteArrayItems) {
    // A text takes its longest length plus a terminator, so '<=10' gives 11 and '<10', at most 9
    // characters, gives 10. A byte array takes a length byte plus one byte for two digits, rounded
    // up: '<=9' gives 1 + 5 = 6, '<9' gives 1 + 4 = 5, and no width gives 1 + 300 / 2 = 151. A
    // text without a width has no largest length and is refused. The suppressed B of the last case
    // adds nothing, which leaves the one byte of C.
    const LengthCase cases[] = {{"%10S", 11}, {"%<10S", 10}, {"%<=10S", 11}, {"%S", -1},    {"%<=9A", 6},
                                {"%A", 151},  {"%<9A", 5},   {"%4A", 3},     {"%B%W%L", 7}, {"%*B%C", 1}};
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.format);
        std::string names = "A";
        // The number of names must equal the number of stored fields. The suppressed item of
        // "%*B%C" needs no name, so one name is enough there.
        if (std::string(c.format) == "%B%W%L") names = "A,B,C";
        int rc = ReadRule("len.fix", "M \"%B\"\nF \"" + std::string(c.format) + "\"\nN \"" + names + "\"\n");
        if (c.length < 0) {
            EXPECT_EQ(rc, -13);
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(atbGetFixedRecordLength(), c.length);
        }
    }
}

TEST_F(AtbAlgoTest, ShortFormatCompilesToTypeList) {
    ASSERT_EQ(ReadRule("t.sho", "R \"T\"\nM \"%B\"\nF \"%hB,(%W;)%S\"\nN \"A,B,C\"\n"), 0);
    // Base prefixes and delimiters leave no trace in the type list, while the brackets of the
    // repeated group stay. Its three items need three names, however often the group repeats.
    EXPECT_STREQ(atbGetRecordType(0).types, "B(W)S");
    EXPECT_EQ(atbGetFieldCount(), 3);
    ASSERT_EQ(ReadRule("e.sho", "R \"T\"\nM \"%B\"\nF \"\\(%B\\)\"\nN \"A\"\n"), 0);
    EXPECT_STREQ(atbGetRecordType(0).types, "B");  // escaped brackets are literals
}

// A D line makes the reader load a second file in the middle of the rule file. Here one stands
// between two record types and one between the M and F lines of a type, and the texts read before
// each must still be there afterwards.
TEST_F(AtbAlgoTest, KeywordLineAfterTextsKeepsThem) {
    std::string keys = Keys();
    ASSERT_EQ(
        ReadRule("d.sho", "R \"ERSTER\"\nM \"A%B\"\nF \"A%B\"\nN \"WERT\"\nD \"2," + keys +
                              "\"\nR \"ZWEITER\"\nM \"B%B\"\nD \"3," + keys + "\"\nF \"B%W\"\nN \"WORT\"\n"),
        0);
    ASSERT_EQ(atbGetRecordTypeCount(), 2);
    EXPECT_STREQ(atbGetRecordType(0).name, "ERSTER");
    EXPECT_STREQ(atbGetRecordType(0).match, "A%B");
    EXPECT_STREQ(atbGetRecordType(0).format, "A%B");
    EXPECT_STREQ(atbGetRecordType(0).names, "WERT");
    EXPECT_STREQ(atbGetRecordType(1).name, "ZWEITER");
    EXPECT_STREQ(atbGetRecordType(1).match, "B%B");
    // The leading B of "B%W" is a literal and gives no type letter.
    EXPECT_STREQ(atbGetRecordType(1).types, "W");
    EXPECT_EQ(atbGetKeyTable(2).size(), 2u);
    EXPECT_EQ(atbGetKeyTable(3).size(), 2u);
}

TEST_F(AtbAlgoTest, KeywordFileEntriesAndBadLines) {
    std::string file = env_ / "k.txt";
    // Two sections, each with one usable entry. A_13 stands in the section B F, where its letter
    // does not fit, and adds nothing to the table, yet the file as a whole is accepted.
    WriteFile(file, "B A\nA_12            ZUENDUNG\nB F\nA_13            IGNORED\nFx7             LICHT\n");
    ASSERT_EQ(atbalgo::LeseDefinitionsdatei(file.c_str(), 4), 0);
    const std::vector<atbKeyEntry>& table = atbGetKeyTable(4);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].keyword, "ZUENDUNG");
    EXPECT_EQ(table[0].value, 12);
    // The marker tells the two spellings apart: 0 for the underscore in A_12, 1 for the x in Fx7.
    EXPECT_EQ(table[0].marker, 0);
    EXPECT_EQ(table[1].keyword, "LICHT");
    EXPECT_EQ(table[1].marker, 1);
    atbKeyEntry entry;
    EXPECT_EQ(GetKeyIndex(4, "ZUENDUNG", &entry), 0);
    EXPECT_EQ(entry.value, 12);
    EXPECT_EQ(GetKeyIndex(4, "zuendung", &entry), -1);  // case matters
    EXPECT_EQ(atbGetKeyWord(4, 7, &entry), 0);
    EXPECT_EQ(entry.keyword, "LICHT");
    EXPECT_EQ(LastError(), std::make_pair(4219, 1));

    // A missing file leaves the table as it was.
    EXPECT_EQ(atbalgo::LeseDefinitionsdatei((env_ / "none.txt").c_str(), 4), -4);
    EXPECT_EQ(atbGetKeyTable(4).size(), 2u);

    // Each text has one bad line: a value too large, an unknown section letter, a wrong separator,
    // a letter after the digits, no keyword, and a keyword of 26 characters.
    const char* bad[] = {
        "B A\nA_70000         BIG\n",  // beyond 16 bits: refused, not cut
        "B Q\n",
        "B A\nA-1             X\n",
        "B A\nA_1x            X\n",
        "B A\nA_1\n",
        "B A\nA_1             ABCDEFGHIJKLMNOPQRSTUVWXYZ\n",
    };
    for (const char* content : bad) {
        SCOPED_TRACE(content);
        CEMResetErrorList(0);
        WriteFile(file, content);
        EXPECT_EQ(atbalgo::LeseDefinitionsdatei(file.c_str(), 4), -18);
        EXPECT_EQ(LastError(), std::make_pair(4218, 3));
        // A bad line empties the table, unlike a missing file, so entries read before it are not
        // used either.
        EXPECT_TRUE(atbGetKeyTable(4).empty());
    }
    // The largest value that fits 16 bits is still accepted.
    WriteFile(file, "B A\nA_65535         TOP\n");
    ASSERT_EQ(atbalgo::LeseDefinitionsdatei(file.c_str(), 4), 0);
    EXPECT_EQ(atbGetKeyTable(4)[0].value, 65535);
}

TEST_F(AtbAlgoTest, CommentLines) {
    // Three kinds of definition: a text that may also stand behind data, the name for blank lines,
    // and a text bound to the start of the line.
    ASSERT_EQ(ReadRule("c.sho", "C \";\"\nC \"%LEERZEILE\"\nC \"^REM\"\n" + kShortType), 0);
    const char* comments[] = {"", "   \t", "  ; text", "; text", "REM x"};
    for (const char* c : comments) {
        // IsCommentLine writes into the line it is given, so it gets a copy and not the literal.
        std::string line = c;
        EXPECT_EQ(IsCommentLine(line.data()), 1) << c;
    }
    std::string line = "12;34";
    EXPECT_EQ(IsCommentLine(line.data()), 0);
    // The cut puts a terminator in place of the ';'. The std::string keeps its size of 5, which is
    // why the C string is compared here and the whole string after the restore.
    EXPECT_STREQ(line.c_str(), "12");
    atbRestoreCommentCut();
    EXPECT_EQ(line, "12;34");
    std::string rem = " REM";
    EXPECT_EQ(IsCommentLine(rem.data()), 0);  // '^' needs the start of the line

    // Converted as "12", and whole again afterwards.
    line = "12;34";
    // Starts at a value other than the expected 0, so the check shows that the call wrote it.
    uint16_t id = 9;
    EXPECT_EQ(AsciiLineToBin(line.data(), 0, &id), 1);
    EXPECT_EQ(line, "12;34");
    EXPECT_EQ(id, 0);
}

// Record types of the records of a file, in order.
std::vector<uint16_t> RecordTypes(const std::string& file) {
    std::vector<uint16_t> types;
    FILE* f = dlOpenRead(file.c_str());
    // Has room for the largest length passed to dlReadRecord, 0xFFFF. The loop ends at the first
    // call that does not return 0, so the end of the file and a damaged record both simply end the
    // list.
    uint8_t data[65536];
    uint16_t type = 0;
    while (f && dlReadRecord(f, DL_MODE_HEADERED, &type, data, 0xFFFF) == 0)
        types.push_back(type);
    dlClose(f);
    return types;
}

// The path of the keyword file is known at run time only, so the rule holds the mark @KEYS@ for
// the test to replace. The second record type has a repeated group, a byte array and an optional
// group in one line.
const char kShortRule[] =
    "; two record types\n"
    "C \"//\"\n"
    "C \"%LEERZEILE\"\n"
    "D \"2,@KEYS@\"\n"
    "R \"KOPF\"\n"
    "M \"K;\"\n"
    "F \"K;%S;%DEF[2]\"\n"
    "N \"NAME,SCHLUESSEL\"\n"
    "R \"ZEILE\"\n"
    "M \"Z;\"\n"
    "F \"Z;%B(,%B);%A;{%S}\"\n"
    "N \"ERST,WERT,DATEN,TEXT\"\n";

// Covers lines that must not become records, a line ending in CR LF, a comment behind data, and
// repeated and optional groups both filled and empty.
const char kShortTable[] =
    "// ECU table\n"
    "K;motor;ZUENDUNG\n"
    "\n"
    "Z;1,2,3;0a0b;opt\r\n"
    "Z;7;ff;// no text\n"
    "Z;255;00;\n";

TEST_F(AtbAlgoTest, ShortTableRoundTripWithHeader) {
    std::string rule = kShortRule;
    // 6 is the length of the mark @KEYS@.
    rule.replace(rule.find("@KEYS@"), 6, Keys());
    WriteFile(env_ / "tab.sho", rule);
    WriteFile(env_ / "data/table.as2", kShortTable);
    mkdir((env_ / "bin").c_str(), 0755);
    mkdir((env_ / "asc").c_str(), 0755);
    std::string rules = env_ / "tab.sho";
    ASSERT_EQ(handle_atob(rules.c_str(), (env_ / "data/table.as2").c_str(), (env_ / "bin").c_str(), 0), 0)
        << Console();
    std::string bin = env_ / "bin/table.as2";
    // Two leading records, then a triple 0x300, 0x400, 0x500 for each of the two record types,
    // then 0xFF00 as the end of the header. The data records carry the index of their record type:
    // one KOPF line gives 0 and three ZEILE lines give 1.
    EXPECT_EQ(RecordTypes(bin), (std::vector<uint16_t>{0x100, 0x200, 0x300, 0x400, 0x500, 0x300, 0x400, 0x500,
                                                       0xFF00, 0, 1, 1, 1}));
    // A record is stored as a length byte, the type with its low byte first, the data and one
    // further byte. The first has 7 data bytes and takes 1 + 2 + 7 + 1 = 11, so the second begins
    // at 11. With one data byte that takes 5, and the third begins at 16.
    std::string bytes = ReadFile(bin);
    // 0x0100: version word, header version, 1 March 2024 as day, month, year - 1900.
    EXPECT_EQ(bytes.substr(0, 10), std::string("\x07\x00\x01\x00\x01\x00\x01\x01\x03\x7c", 10));
    EXPECT_EQ(bytes.substr(11, 4), std::string("\x01\x00\x02\x02", 4));
    // The seven data bytes are the record type number as a word, here 0, and the name KOPF with
    // its terminator.
    EXPECT_EQ(bytes.substr(16, 10), std::string("\x07\x00\x03\x00\x00KOPF\x00", 10));
    // The temporary file must be gone after a successful conversion.
    EXPECT_FALSE(std::ifstream(env_ / "bin/atb.tmp").good());

    // The source may be a wildcard. The header file name stays empty because these record files
    // carry their own header.
    ASSERT_EQ(handle_btoa(rules.c_str(), (env_ / "bin/*.as2").c_str(), (env_ / "asc").c_str(), "", 0), 0)
        << Console();
    // Comments, the blank line and the CR do not come back. In "Z;7;ff;" the group has no
    // repetitions and the optional text is absent, so neither prints anything.
    EXPECT_EQ(ReadFile(env_ / "asc/table.as2"), "K;motor;ZUENDUNG\nZ;1,2,3;0a0b;opt\nZ;7;ff;\nZ;255;00;\n");
}

// The last item, %C, holds the check character of the line as an ordinary stored field.
const char kFixRule[] =
    "C \"#\"\n"
    "M \"%7S;\"\n"
    "P \"MOD36\"\n"
    "F \"%7S;%hB;%5W;%<=4A;%C\"\n"
    "N \"HWNR,TYP,WERT,DATEN,PRUEF\"\n";

TEST_F(AtbAlgoTest, FixedTableRoundTripAndHeaderlessFiles) {
    WriteFile(env_ / "hw.fix", kFixRule);
    std::string table;
    for (const char* body : {"1234567;1f;00300;beef;", "7654321;0;65535;a;"}) {
        std::string line;
        // Gives the line back with its check character at the end, so the table matches the P line
        // of the rule.
        ASSERT_EQ(atbBerechneZeilenChecksummen(ATB_CHECK_MOD36, body, &line), 0);
        table += line + "\n";
    }
    WriteFile(env_ / "hwnr.da2", "# hardware numbers\n" + table);
    mkdir((env_ / "bin").c_str(), 0755);
    mkdir((env_ / "asc").c_str(), 0755);
    std::string rules = env_ / "hw.fix";
    ASSERT_EQ(handle_atob(rules.c_str(), (env_ / "hwnr.da2").c_str(), (env_ / "bin").c_str(), 0), 0)
        << Console();
    // Seven characters and a terminator, one byte, one word, a length byte with two array bytes,
    // and the check character: 15 in all.
    EXPECT_EQ(atbGetFixedRecordLength(), 8 + 1 + 2 + 3 + 1);
    ASSERT_EQ(handle_btoa(rules.c_str(), (env_ / "bin/hwnr.da2").c_str(), (env_ / "asc").c_str(), "", 0), 0);
    std::string expected = table;
    // The check character comes back as it was stored and is not worked out anew for the longer
    // text, so only the array text changes in the expected line.
    expected.replace(expected.find(";a;"), 3, ";0a;");  // an odd byte text prints as whole bytes
    EXPECT_EQ(ReadFile(env_ / "asc/hwnr.da2"), expected);

    // Headerless: the record types come from a header file.
    testutil::ScopedWorkingDir cwd(env_.root());
    ASSERT_EQ(
        handle_atob(rules.c_str(), (env_ / "hwnr.da2").c_str(), (env_ / "asc").c_str(), ATB_FLAG_HEADERLESS),
        0);
    // Each 15-byte record is followed by one more byte. Length, type and header records are not
    // written.
    EXPECT_EQ(ReadFile(env_ / "asc/hwnr.da2").size(), 2u * 16);
    // The padding flag fills the header file up to 256 bytes.
    ASSERT_EQ(handle_header(rules.c_str(), (env_ / "hw.hdr").c_str(), ATB_FLAG_PAD), 0);
    EXPECT_EQ(ReadFile(env_ / "hw.hdr").size(), 256u);
    // Without a readable header file the record types are unknown, so a headerless file cannot be
    // converted back.
    EXPECT_EQ(handle_btoa(rules.c_str(), (env_ / "asc/hwnr.da2").c_str(), (env_ / "bin").c_str(),
                          (env_ / "none.hdr").c_str(), ATB_FLAG_HEADERLESS),
              -1);
    ASSERT_EQ(handle_btoa(rules.c_str(), (env_ / "asc/hwnr.da2").c_str(), (env_ / "bin").c_str(),
                          (env_ / "hw.hdr").c_str(), ATB_FLAG_HEADERLESS),
              0);
    // The same name held the record file of the first conversion, so this also shows that the
    // output replaces an existing file.
    EXPECT_EQ(ReadFile(env_ / "bin/hwnr.da2"), expected);
}

TEST_F(AtbAlgoTest, WrongLineCheckStopsTheConversion) {
    WriteFile(env_ / "hw.fix", kFixRule);
    std::string line;
    ASSERT_EQ(atbBerechneZeilenChecksummen(ATB_CHECK_MOD36, "1234567;1f;00300;beef;", &line), 0);
    // Picks a character that surely differs from the right one.
    line.back() = line.back() == '0' ? '1' : '0';
    WriteFile(env_ / "hwnr.da2", line + "\n");
    mkdir((env_ / "bin").c_str(), 0755);
    EXPECT_EQ(handle_atob((env_ / "hw.fix").c_str(), (env_ / "hwnr.da2").c_str(), (env_ / "bin").c_str(), 0),
              -1);
    ASSERT_GE(CEMGetErrorCount(), 2);
    // The cause is recorded first and the failure of the conversion after it, so the cause is the
    // entry before the last.
    EXPECT_EQ(CEMGetErrorCode(CEMGetErrorCount() - 2), 4209);
    EXPECT_EQ(LastError(), std::make_pair(4206, 1));
    EXPECT_NE(Console().find("MOD36 Pruefsumme fuer diese Zeile falsch"), std::string::npos);
}

TEST_F(AtbAlgoTest, LineMatchingNothingStopsWithItsNumber) {
    WriteFile(env_ / "t.sho", kShortType);
    // The first line converts and the second does not, which shows that a record already converted
    // leaves no output file behind.
    WriteFile(env_ / "t.txt", "1\nx\n");
    mkdir((env_ / "bin").c_str(), 0755);
    EXPECT_EQ(handle_atob((env_ / "t.sho").c_str(), (env_ / "t.txt").c_str(), (env_ / "bin").c_str(), 0), -1);
    int n = CEMGetErrorCount();
    ASSERT_GE(n, 2);
    EXPECT_EQ(CEMGetErrorCode(n - 2), 4211);
    EXPECT_EQ(LastError(), std::make_pair(4206, 1));
    EXPECT_EQ(Text2(n - 1), "2");
    EXPECT_FALSE(std::ifstream(env_ / "bin/t.txt").good());
    EXPECT_NE(Console().find("Matchkriterium trifft auf diese Zeile nicht zu:\nx\n"), std::string::npos);
    // A missing ASCII table is -4.
    EXPECT_EQ(handle_atob((env_ / "t.sho").c_str(), (env_ / "none.txt").c_str(), (env_ / "bin").c_str(), 0),
              -4);
    EXPECT_EQ(handle_atob((env_ / "none.sho").c_str(), (env_ / "t.txt").c_str(), (env_ / "bin").c_str(), 0),
              -4);
}

TEST_F(AtbAlgoTest, LongFixedRecordFailsAtTheFirstWrite) {
    // 1 + 2 + 251 + 46 gives a record of 300 bytes. Reading the rule file accepts that length, and
    // the failure comes when the record is written.
    WriteFile(env_ / "l.fix", "M \"%B\"\nF \"%B;%W;%<=250S;%<=45S\"\nN \"A,B,C,D\"\n");
    WriteFile(env_ / "l.txt", "1;2;" + std::string(250, 'a') + ";" + std::string(45, 'b') + "\n");
    mkdir((env_ / "bin").c_str(), 0755);
    EXPECT_EQ(handle_atob((env_ / "l.fix").c_str(), (env_ / "l.txt").c_str(), (env_ / "bin").c_str(), 0), -1);
    EXPECT_EQ(atbGetFixedRecordLength(), 300);
    EXPECT_NE(Console().find("\nFehler bei Schreiben in Datei: "), std::string::npos);
    EXPECT_FALSE(std::ifstream(env_ / "bin/l.txt").good());
}

TEST_F(AtbAlgoTest, LongLinesAreConvertedWhole) {
    WriteFile(env_ / "s.sho", "R \"T\"\nM \"%B;\"\nF \"%B;%S;%S\"\nN \"A,B,C\"\n");
    // 2 + 250 + 1 + 66 characters. Each text stays below the 254 characters an S item takes, so
    // the length of the line as a whole is what is tested.
    std::string l319 = "1;" + std::string(250, 'b') + ";" + std::string(66, 'c');
    ASSERT_EQ(l319.size(), 319u);
    WriteFile(env_ / "s.txt", l319 + "\n");
    mkdir((env_ / "bin").c_str(), 0755);
    mkdir((env_ / "asc").c_str(), 0755);
    ASSERT_EQ(handle_atob((env_ / "s.sho").c_str(), (env_ / "s.txt").c_str(), (env_ / "bin").c_str(), 0), 0);
    ASSERT_EQ(
        handle_btoa((env_ / "s.sho").c_str(), (env_ / "bin/s.txt").c_str(), (env_ / "asc").c_str(), "", 0),
        0);
    EXPECT_EQ(ReadFile(env_ / "asc/s.txt"), l319 + "\n");
    // 2000 characters: one line, refused as a whole by the 254-character text.
    WriteFile(env_ / "s.txt", "1;" + std::string(1998, 'b') + "\n");
    EXPECT_EQ(handle_atob((env_ / "s.sho").c_str(), (env_ / "s.txt").c_str(), (env_ / "bin").c_str(), 0), -1);
    EXPECT_EQ(LastError(), std::make_pair(4206, 1));
    // Line number 1 shows that the long line was not read in several parts.
    EXPECT_EQ(Text2(CEMGetErrorCount() - 1), "1");
}

TEST_F(AtbAlgoTest, NoMatchingRecordFileGivesMinus8) {
    WriteFile(env_ / "t.sho", kShortType);
    mkdir((env_ / "asc").c_str(), 0755);
    EXPECT_EQ(handle_btoa((env_ / "t.sho").c_str(), (env_ / "*.none").c_str(), (env_ / "asc").c_str(), "", 0),
              -8);
    EXPECT_EQ(LastError(), std::make_pair(4208, 1));
    // A conversion that finds no input must not leave its temporary file either.
    EXPECT_FALSE(std::ifstream(env_ / "asc/atb.tmp").good());
}

// Both rule files describe the same single byte and differ in the name of the record type alone,
// so the refusal comes from comparing the file's header with the rules.
TEST_F(AtbAlgoTest, RecordOfAnotherRuleFileIsRefused) {
    WriteFile(env_ / "t.sho", kShortType);
    WriteFile(env_ / "u.sho", "R \"ANDERS\"\nM \"%B\"\nF \"%B\"\nN \"WERT\"\n");
    WriteFile(env_ / "t.txt", "5\n");
    mkdir((env_ / "bin").c_str(), 0755);
    mkdir((env_ / "asc").c_str(), 0755);
    ASSERT_EQ(handle_atob((env_ / "t.sho").c_str(), (env_ / "t.txt").c_str(), (env_ / "bin").c_str(), 0), 0);
    EXPECT_EQ(
        handle_btoa((env_ / "u.sho").c_str(), (env_ / "bin/t.txt").c_str(), (env_ / "asc").c_str(), "", 0),
        -1);
    EXPECT_EQ(LastError(), std::make_pair(4206, 6));
}

TEST_F(AtbAlgoTest, PublishedRecordTypesReadHeaderlessFiles) {
    WriteFile(env_ / "t.sho", kShortType);
    WriteFile(env_ / "t.txt", "5\n6\n");
    mkdir((env_ / "bin").c_str(), 0755);
    mkdir((env_ / "asc").c_str(), 0755);
    ASSERT_EQ(handle_atob((env_ / "t.sho").c_str(), (env_ / "t.txt").c_str(), (env_ / "bin").c_str(),
                          ATB_FLAG_HEADERLESS),
              0);
    // Hands the record types of the rule file just read to the record reader. Without them a file
    // opened with no header has nothing to look up "T" and "WERT" in.
    atbPublishRecordTypes();
    FILE* f = recOpen((env_ / "bin/t.txt").c_str(), REC_OPEN_NO_HEADER);
    ASSERT_NE(f, nullptr);
    uint8_t value = 0;
    ASSERT_EQ(recReadRecord(f, "T"), 0);
    EXPECT_EQ(recReadByte("WERT", &value), 0);
    EXPECT_EQ(value, 5);
    recClose(f);
}

// The rule files of the programming tables (testdata/format) with their small
// ASCII tables (testdata/gdaten): each converts, its records read by the field
// names the table readers use, and each converts back to its data lines.
struct TableCase {
    const char* rule;
    const char* table;
    const char* record;  // "" in a FIXED file
    const char* field;
    const char* text;  // expected text, or null for the long below
    uint32_t number;
};

TEST_F(AtbAlgoTest, ProgrammingTablesConvertBothWays) {
    // One table may appear twice so that two of its record types are checked, as with VER and ZB
    // of zb01.dat.
    const TableCase cases[] = {
        {"kfconfa2.sho", "KFCONF01.DA2", "ME", "ZUSBNAME", "zb01.dat", 0},
        {"hwnr2.fix", "HWNR.DA2", "", "ATNR", nullptr, 7654321},
        {"nachcod.fix", "NPV.DAT", "", "AM", "AM-00000001", 0},
        {"zusbau.sho", "zb01.dat", "VER", "KFNAME", "KFCONF01.DA2", 0},
        {"zusbau.sho", "zb01.dat", "ZB", "HWNR", nullptr, 1234567},
        {"info.sho", "info.ger", "$AA", "SGINFO", "Motorsteuerung", 0},
        {"bsu.sho", "historie.bsu", "BSU", "HWNR_SOLL", nullptr, 1234568},
    };
    const std::string data = std::string(TREL_TESTDATA);
    mkdir((env_ / "konv").c_str(), 0755);
    mkdir((env_ / "asc").c_str(), 0755);
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.table);
        std::string rule = data + "/format/" + c.rule;
        std::string table = data + "/gdaten/" + c.table;
        // Each case reads another rule file, so record types and saved repeat counts of the case
        // before must not remain.
        atbResetConverter();
        atbResetScanCounters();
        ASSERT_EQ(handle_atob(rule.c_str(), table.c_str(), (env_ / "konv").c_str(), 0), 0) << Console();
        FILE* f = recOpen((env_ / "konv/" + c.table).c_str(), 0);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(recReadRecord(f, c.record), 0);
        if (c.text) {
            char text[256];
            ASSERT_EQ(recReadStr(c.field, text, sizeof text), 0);
            EXPECT_STREQ(text, c.text);
        } else {
            uint32_t value = 0;
            ASSERT_EQ(recReadLong(c.field, &value), 0);
            EXPECT_EQ(value, c.number);
        }
        recClose(f);
        ASSERT_EQ(
            handle_btoa(rule.c_str(), (env_ / "konv/" + c.table).c_str(), (env_ / "asc").c_str(), "", 0), 0);
        std::string expected;
        std::istringstream lines(ReadFile(table));
        // Comment lines and blank lines produce no record, so the expected text is the table
        // without them. Everything else has to come back character for character.
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("//", 0) != 0 && !line.empty()) expected += line + "\n";
        EXPECT_EQ(ReadFile(env_ / "asc/" + c.table), expected);
    }
}

}  // namespace
