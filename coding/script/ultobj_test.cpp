// Tests of the object file: the bytes the compiler writes (headers, constants,
// logic tables, required versions, statemachines and menu items), what the
// writer refuses, and the loader's checks of damaged files.
#include "coding/script/ultobj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "coding/script/compreport.h"
#include "coding/script/scriptcomp.h"
#include "coding/script/ult_test_util.h"
#include "coding/script/ulthost.h"
#include "coding/script/ultprog.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using ult_test::W;

// Appended to the test sources so that the two entries named in SetUp exist. The exit() call
// matters too: a script that calls no host function gets required version 0.0, which the loader
// refuses with 305.
const char* kEntries = "ScriptInit() { exit(); }\nScriptExit() { }\n";

// One section as the reader sees it, with the bytes of its body.
struct Section {
    ObjectSectionHeader header;
    // For constants, these are the bytes the reader consumed, type bytes included; the header's
    // length counts values there, not bytes.
    Bytes body;
};

// Each test works in a temporary directory of its own on t.ips, the source, and t.ipo, the object
// file. CompileObject makes t.ipo from source text and WriteObject fills it with hand-made bytes;
// Load runs the real loader on it, while Sections takes it apart without loading its code.
// Interpreter state is process-wide, so it is reset before each test and again before each load.
class ObjectFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ult_test::ResetInterpreter();
        CompileSetProcedureNames("ScriptInit", "ScriptExit");
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/ultobjXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // The base directory is a "bin" below dir_, which makes dir_/sgdat the data directory that
        // the load entry test relies on.
        host_.baseDirectory = dir_ + "/bin/";
        // Collects one entry per reported line. Load compares the number of entries with the
        // returned error count, so lines_ must be cleared before each run.
        host_.errorOutput = [this](const std::string& line) { lines_.push_back(line); };
    }
    void TearDown() override {
        g_ult_program.load_mode = ULT_LOAD_RUN;
        UltClearRunObjects();
        fs::remove_all(dir_);
    }

    // Compiles text as t.ips in object mode; the result of CompileFile.
    int CompileObject(const std::string& text) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the source before CompileFile opens it.
        std::ofstream(dir_ + "/t.ips", std::ios::binary) << text;
        lines_.clear();
        g_ult_program.load_mode = ULT_LOAD_COMPILE_ONLY;
        int result = CompileFile(dir_ + "/t.ips", &host_);
        // The mode is process-wide. It goes back to run mode whether or not the compilation
        // succeeded, so that a following Load does not start in compile-only mode.
        g_ult_program.load_mode = ULT_LOAD_RUN;
        return result;
    }
    Bytes FileBytes() const {
        // A file that cannot be opened gives an empty vector, so callers check the size before
        // they look at single bytes.
        std::ifstream in(dir_ + "/t.ipo", std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    void WriteObject(const Bytes& bytes) {
        // Replaces earlier contents. An empty vector leaves a file of zero bytes, which is the
        // case of the missing info record.
        std::ofstream(dir_ + "/t.ipo", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Loads t.ipo; the error numbers reported, in order.
    std::vector<int> Load() {
        lines_.clear();
        ult_test::ResetInterpreter();
        ScriptCompileErrors errors;
        errors.output = host_.errorOutput;
        int count = LoadObjectFile(dir_ + "/t.ipo", &host_, &errors);
        std::vector<int> codes = Codes();
        // Holds the loader to one output line per counted error: a line without a count, or a
        // count without a line, fails here in whichever test loads the file.
        EXPECT_EQ(count, int(codes.size()));
        return codes;
    }
    std::vector<int> Codes() const {
        std::vector<int> codes;
        for (const std::string& line : lines_) {
            int code = 0;
            // The number is parsed from the marker on, so "x(0): error 305" gives 305 whatever the
            // path contains. A line without the marker is kept as 0, so unexpected output shows up
            // in the comparison instead of vanishing.
            size_t at = line.find("): error ");
            if (at != std::string::npos) sscanf(line.c_str() + at, "): error %d", &code);
            codes.push_back(code);
        }
        return codes;
    }
    // The sections of t.ipo (bodies of code, rows and globals; constants are
    // read into the constant area).
    std::vector<Section> Sections() {
        ObjectFile f;
        std::vector<Section> list;
        EXPECT_EQ(ObjectFileOpen(&f, dir_ + "/t.ipo", "r"), 0);
        int major, minor;
        std::string info;
        EXPECT_EQ(ObjectFileReadInfo(&f, &major, &minor, &info), 0);
        EXPECT_EQ(info, "TEST-Infotext");
        // f.errors stays null here, so a header that cannot be read is not reported; it just ends
        // the list.
        while (!ObjectFileAtEnd(&f) && ObjectFileReadSectionHeader(&f) == 0) {
            // The header is copied because the next ObjectFileReadSectionHeader fills the same
            // f.header again.
            Section s{f.header, {}};
            // The length counts units, not bytes: a row takes 12, a code word 4 and a global type
            // 1. Two logic-table rows are therefore 24 bytes, and five words of a procedure 20.
            // GLOBDATA passes through the conditions below unscaled.
            size_t size = s.header.length;
            if (s.header.type == OBJ_LOGTABLE) size *= 12;
            if (s.header.type != OBJ_LOGTABLE && s.header.type < OBJ_GLOBDATA) size *= 4;
            if (s.header.type > OBJ_CONSTDATA) size *= 4;
            if (s.header.type == OBJ_CONSTDATA) {
                // Constants differ in size, so only reading them shows where the section ends; the
                // body is what lies between the old and the new cursor. As a side effect, the
                // values land in the process-wide constant area.
                size_t start = f.at;
                EXPECT_EQ(ObjectFileReadConstants(&f, s.header.length), 0);
                s.body.assign(f.data.begin() + long(start), f.data.begin() + long(f.at));
            } else {
                EXPECT_LE(size, f.data.size() - f.at);
                s.body.assign(f.data.begin() + long(f.at), f.data.begin() + long(f.at + size));
                // This branch copies the body without a reader function, so the cursor has to be
                // moved by hand, or the next header would be read from the middle of the body.
                f.at += size;
            }
            list.push_back(s);
        }
        return list;
    }
    // Returns the first match, or null. The pointer goes into list, so it is valid only while that
    // vector lives unchanged, and two results from the same list can be compared to see which
    // section comes first.
    const Section* Find(const std::vector<Section>& list, int type, const std::string& name) {
        for (const Section& s : list)
            if (s.header.type == type && s.header.name == name) return &s;
        return nullptr;
    }

    std::string dir_;
    ScriptCompileHost host_;
    std::vector<std::string> lines_;
};

// ---- Bytes the writer produces ----

TEST_F(ObjectFileTest, ProcHeaderBytes) {
    ObjectFile f;
    ASSERT_EQ(ObjectFileOpen(&f, dir_ + "/t.ipo", "w"), 0);
    ObjectFileSetHeader(&f, OBJ_PROC, "p", 3, 0, "", "", 0);
    ObjectFileWriteCode(&f, {W(ENTER), W(NOP), W(NOP), W(NOP), W(RET)});
    // Closing flushes the stream; the bytes are read back through a second handle, so this has to
    // come first.
    ASSERT_EQ(ObjectFileClose(&f), 0);
    Bytes bytes = FileBytes();
    ASSERT_EQ(bytes.size(), 12u + 20u);
    // In order: type 5, "p" and its line feed, AdrIndex 3, NumPar 0, two empty text lines (one
    // line feed each), the attribute byte, and length 5, which ObjectFileWriteCode took from the
    // number of words.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 12),
              (Bytes{0x05, 0x70, 0x0A, 0x03, 0x00, 0x00, 0x00, 0x0A, 0x0A, 0x00, 0x05, 0x00}));
    // Words are little-endian with the opcode in the lowest byte, so the opcode comes first in the
    // file.
    EXPECT_EQ(Bytes(bytes.begin() + 12, bytes.begin() + 16), (Bytes{ENTER, 0, 0, 0}));
}

TEST_F(ObjectFileTest, ConstantsAndGlobalsOfACompiledScript) {
    ASSERT_EQ(
        CompileObject(std::string("int i = 300; string s = \"abc\"; bool b = TRUE; real r;\n") + kEntries),
        0);
    std::vector<Section> list = Sections();
    const Section* constants = Find(list, OBJ_CONSTDATA, "Constant Data");
    ASSERT_NE(constants, nullptr);
    EXPECT_EQ(constants->header.length, 3);
    // Each constant is a type byte and its value: 300 is 0x012C, stored as 2C 01; "abc" ends with
    // a line feed; TRUE is 01. The real has no initial value, so it adds no constant and appears
    // only among the global types.
    EXPECT_EQ(constants->body, (Bytes{0x02, 0x2C, 0x01, 0x04, 'a', 'b', 'c', 0x0A, 0x01, 0x01}));
    const Section* globals = Find(list, OBJ_GLOBDATA, "Global Data");
    ASSERT_NE(globals, nullptr);
    EXPECT_EQ(globals->body, (Bytes{ULT_INT, ULT_STRING, ULT_BOOL, ULT_REAL}));
    // Start-up and shut-down entries come last, before the data.
    ASSERT_GE(list.size(), 4u);
    EXPECT_EQ(list[list.size() - 4].header.name, kUltStartupEntry);
    EXPECT_EQ(list[list.size() - 3].header.name, kUltShutdownEntry);
}

TEST_F(ObjectFileTest, LogicTableIsItsProcedureThenItsRows) {
    ASSERT_EQ(
        CompileObject(
            std::string("LOGTABLE lt(out: bool o, in: bool a b) {\n  0y1 : 0y11 ;\n  0y0 : OTHER ;\n}\n") +
            kEntries),
        0)
        << (lines_.empty() ? "" : lines_[0]);
    std::vector<Section> list = Sections();
    size_t proc = 0;
    while (proc < list.size() && list[proc].header.name != "lt")
        ++proc;
    // The rows must follow their procedure directly, so a section has to exist after it.
    ASSERT_LT(proc + 1, list.size());
    EXPECT_EQ(list[proc].header.type, OBJ_PROC);
    const Section& table = list[proc + 1];
    EXPECT_EQ(table.header.type, OBJ_LOGTABLE);
    EXPECT_EQ(table.header.name, " LT_lt");
    EXPECT_EQ(table.header.length, 2);
    EXPECT_EQ(table.body.size(), 24u);
    // A row is value, mask and outputs, 4 bytes each, so the outputs start at offset 8. Input 0y11
    // gives 3 in the first byte.
    EXPECT_EQ(table.body[0], 0x03);  // the first row's input value
    EXPECT_EQ(table.body[8], 0x01);  // and its output bits
}

TEST_F(ObjectFileTest, RequiredVersionOfTheHostFunctionsCalled) {
    struct Case {
        const char* body;
        Bytes version;
    } cases[] = {
        {"ScriptInit() { exit(); }", {1, 2}},
        {"ScriptInit() { CDHBinBufAppend(); exit(); }", {1, 3}},
        {"ScriptInit() { fileread(); CDHBinBufAppend(); }", {1, 4}},
        {"ScriptInit() { }", {0, 0}},
    };
    // The file asks for the highest version among the host functions called: exit alone gives 1.2,
    // CDHBinBufAppend raises it to 1.3, and fileread to 1.4 even with CDHBinBufAppend beside it.
    for (const Case& c : cases) {
        ASSERT_EQ(CompileObject(std::string(c.body) + "\nScriptExit() { }\n"), 0) << c.body;
        Bytes bytes = FileBytes();
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 2), c.version) << c.body;
        // A script that calls no host function has no effect and is refused.
        EXPECT_EQ(Load(), c.version[0] ? std::vector<int>{} : std::vector<int>{kObjVersion}) << c.body;
    }
}

TEST_F(ObjectFileTest, StatemachineAndMenuSections) {
    std::string text =
        "STATEMACHINE sm() { int k; INIT { k = 0; } s1 { k = 1; } s2 { } }\n"
        "MENU m() { INIT { } ITEM(3, \"Go on\") { exit(); } }\n";
    // Every ITEM is error 20; the file keeps its section until the host abandons it.
    EXPECT_EQ(CompileObject(text + kEntries), 1);
    std::vector<Section> list = Sections();
    const Section* sm = Find(list, OBJ_STATEMACHINE, "sm");
    ASSERT_NE(sm, nullptr);
    ASSERT_GE(sm->body.size(), 8u);
    EXPECT_EQ(sm->body[0], ENTER);
    // The second word starts at byte 4. It allocates the local k, with the type code in the byte
    // after the opcode.
    EXPECT_EQ(sm->body[4], ALLOC);
    EXPECT_EQ(sm->body[5], ULT_TC_INT);
    const Section* s1 = Find(list, OBJ_STATE, "s1");
    const Section* s2 = Find(list, OBJ_STATE, "s2");
    ASSERT_TRUE(s1 && s2);
    // AdrIndex carries the state's number, counted from 0 in source order; INIT takes no number.
    EXPECT_EQ(s1->header.adrIndex, 0);
    EXPECT_EQ(s2->header.adrIndex, 1);
    // Both pointers go into the same vector, so this checks that s1 is written before s2.
    EXPECT_TRUE(s1 < s2);
    const Section* item = Find(list, OBJ_ITEM, "");
    ASSERT_NE(item, nullptr);
    // An item has no name: its number travels in NumPar and its text in StringPar1.
    EXPECT_EQ(item->header.numPar, 3);
    EXPECT_EQ(item->header.stringPar1, "Go on");
    EXPECT_NE(Find(list, OBJ_MENU, "m"), nullptr);
}

TEST_F(ObjectFileTest, StatemachineLoadsAtItsNumbers) {
    ASSERT_EQ(
        CompileObject(std::string("STATEMACHINE sm() { int k; INIT { k = 0; } s1 { k = 1; } s2 { } }\n") +
                      kEntries),
        0);
    ASSERT_EQ(Load(), std::vector<int>{});
    const StateMachineBlock* sm = UltStateMachineAt(0);
    ASSERT_NE(sm, nullptr);
    EXPECT_EQ(sm->name, "sm");
    // INIT is not counted as a state. The two lookups below use the numbers that came from
    // AdrIndex.
    ASSERT_EQ(sm->states.Count(), 2);
    EXPECT_EQ(sm->states.Find(0)->name, "s1");
    EXPECT_EQ(sm->states.Find(1)->name, "s2");
}

// Values that would read back as something else are refused, and the
// compilation fails.
TEST_F(ObjectFileTest, WriterRefusesWhatCannotBeReadBack) {
    const char* cases[] = {
        "int i = 70000;",
        "int i = -32769;",
        "string s = \"open\n;",
        nullptr,
    };
    for (const char** c = cases; *c; ++c) {
        int result = CompileObject(std::string(*c) + "\n" + kEntries);
        std::vector<int> codes = Codes();
        EXPECT_GT(result, 0) << *c;
        // Searches the list instead of comparing it whole, because a bad source may raise other
        // errors besides 302. In the second case the constant is 32769, as the minus is applied
        // only at run time; in the third the literal runs across the line feed.
        EXPECT_NE(std::find(codes.begin(), codes.end(), kObjConstantType), codes.end()) << *c;
    }
    EXPECT_EQ(CompileObject("int i = 32767; int j = -32767;\n" + std::string(kEntries)), 0);
    ASSERT_EQ(Load(), std::vector<int>{});
    EXPECT_EQ(UltInt(g_ult_values.areas[ULT_AREA_CONST].values[0]), 32767);
    EXPECT_EQ(UltInt(g_ult_values.areas[ULT_AREA_CONST].values[1]), 32767);  // negated when it runs
}

// Texts longer than the reader's room (no literal of the scanner is) are
// refused by the writer itself.
TEST_F(ObjectFileTest, WriterRefusesTextsBeyondTheirRoom) {
    // Exactly kObjTextRoom characters, the longest text that still fits, as the line feed is not
    // counted.
    ult_test::AddConst(UltMakeText(std::string(1022, 'x')));
    ScriptCompileErrors errors;
    errors.output = host_.errorOutput;
    ObjectFile f;
    // Without this the reports would go nowhere, since a new ObjectFile has no error receiver.
    f.errors = &errors;
    ASSERT_EQ(ObjectFileOpen(&f, dir_ + "/t.ipo", "w"), 0);
    ObjectFileWriteConstants(&f);
    EXPECT_EQ(errors.errorCount, 0);
    ult_test::AddConst(UltMakeText(std::string(1023, 'x')));
    // Writes both constants again; only the one of 1023 characters adds an error. The header text
    // with a line feed then adds the second.
    ObjectFileWriteConstants(&f);
    ObjectFileSetHeader(&f, OBJ_ITEM, "", 0, 1, "two\nlines", "", 0);
    ObjectFileWriteCode(&f, {});
    ObjectFileClose(&f);
    EXPECT_EQ(Codes(), (std::vector<int>{kObjConstantType, kObjConstantType}));
}

// ---- The loader's checks ----

// A file built by hand: the info record, then sections.
struct FileBuilder {
    Bytes bytes;
    explicit FileBuilder(uint8_t major = 1, uint8_t minor = 2, const std::string& info = "TEST-Infotext") {
        bytes = {major, minor};
        Text(info);
    }
    FileBuilder& Text(const std::string& text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back('\n');
        return *this;
    }
    FileBuilder& U16(unsigned v) {
        // Low byte first, the rest cut off: 0x0702 becomes 02 07. The section cases use this to
        // write a type byte and the byte after it in one call.
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
        return *this;
    }
    FileBuilder& U32(uint32_t v) {
        U16(v & 0xFFFF);
        return U16(v >> 16);
    }
    // Writes the length as given and adds no body, so the caller decides whether the bytes that
    // follow match it.
    FileBuilder& Header(int type, const std::string& name, unsigned adr, unsigned length) {
        bytes.push_back(uint8_t(type));
        Text(name).U16(adr).U16(0).Text("").Text("");
        bytes.push_back(0);
        return U16(length);
    }
    FileBuilder& Code(int type, const std::string& name, unsigned adr, const std::vector<uint32_t>& words) {
        Header(type, name, adr, unsigned(words.size()));
        for (uint32_t w : words)
            U32(w);
        return *this;
    }
    // The start-up entry calling host function 2 (exit), then ending.
    FileBuilder& Startup() {
        // In a CALL, segment 0x81 addresses the host functions and 0x80 the loaded procedures.
        return Code(OBJ_PROC, kUltStartupEntry, 0, {W(ENTER), W(CALL, 0x81, 2), W(RET)});
    }
};

TEST_F(ObjectFileTest, VersionsAndInfoRecord) {
    struct Case {
        Bytes file;
        std::vector<int> codes;
    } cases[] = {
        {{}, {kObjInfoMissing}},
        {FileBuilder(1, 4).Startup().bytes, {}},
        {FileBuilder(1, 5).Startup().bytes, {kObjVersion}},
        {FileBuilder(2, 0).Startup().bytes, {kObjVersion}},
        {FileBuilder(0, 0).Startup().bytes, {kObjVersion}},
        {FileBuilder(1, 2, std::string(78, 'i')).bytes, {}},
        {FileBuilder(1, 2, std::string(79, 'i')).bytes, {kObjInfoMissing}},
        {Bytes{1, 2, 'n', 'o', ' ', 'e', 'n', 'd'}, {kObjInfoMissing}},
    };
    // The cases sit on both sides of the limits: 1.4 loads while 1.5 and 2.0 do not, and an info
    // text of 78 characters loads while 79 do not. The 78 case also shows that a file without
    // sections loads without error.
    for (size_t i = 0; i < std::size(cases); ++i) {
        WriteObject(cases[i].file);
        EXPECT_EQ(Load(), cases[i].codes) << "case " << i;
    }
}

TEST_F(ObjectFileTest, DamagedSectionsAreRefused) {
    struct Case {
        const char* what;
        // Some bodies are one step past a limit. Constant 0x7804 is type 4 followed by an 'x', and
        // with the 1022 that follow the text has 1023 characters. A jump in a block of two words
        // may go to 2, its end, but not to 3.
        Bytes file;
        // A bad constant gives two numbers, the cause and then 308 for the section. The other
        // damaged files give one, as loading ends at the first error; the menu case has a good
        // start-up section after it to show this.
        std::vector<int> codes;
    } cases[] = {
        {"name too long",
         FileBuilder().Header(OBJ_PROC, std::string(127, 'n'), 0, 0).bytes,
         {kObjHeaderRead}},
        {"name of 126", FileBuilder().Code(OBJ_PROC, std::string(126, 'n'), 0, {W(RET)}).bytes, {}},
        {"header cut", Bytes{1, 2, '\n', OBJ_PROC, 'p', '\n', 0}, {kObjHeaderRead}},
        {"code beyond the file", FileBuilder().Header(OBJ_PROC, "p", 0, 3).U32(W(RET)).bytes, {kObjCodeRead}},
        {"rows beyond the file",
         FileBuilder().Header(OBJ_LOGTABLE, " LT_p", 0, 2).U32(1).bytes,
         {kObjDataRead}},
        {"state without statemachine", FileBuilder().Code(OBJ_STATE, "s1", 0, {}).bytes, {kObjSectionType}},
        {"cycle code without block", FileBuilder().Code(OBJ_CYCLECODE, "", 0, {}).bytes, {kObjSectionType}},
        {"menu", FileBuilder().Code(OBJ_MENU, "m", 0, {}).Startup().bytes, {kObjSectionType}},
        {"screen", FileBuilder().Code(OBJ_SCREEN, "sc", 0, {}).bytes, {kObjSectionType}},
        {"global type 7",
         FileBuilder().Header(OBJ_GLOBDATA, "Global Data", 0, 2).U16(0x0702).bytes,
         {kObjGlobalsNotLoaded}},
        {"globals beyond the file",
         FileBuilder().Header(OBJ_GLOBDATA, "Global Data", 0, 3).U16(0x0202).bytes,
         {kObjGlobalsNotLoaded}},
        {"constant type 6",
         FileBuilder().Header(OBJ_CONSTDATA, "Constant Data", 0, 1).U16(0x0006).bytes,
         {kObjConstantType, kObjConstantsNotLoaded}},
        {"constant text too long",
         FileBuilder()
             .Header(OBJ_CONSTDATA, "Constant Data", 0, 1)
             .U16(0x7804)
             .Text(std::string(1022, 'x'))
             .bytes,
         {kObjDataRead, kObjConstantsNotLoaded}},
        {"constant cut",
         FileBuilder().Header(OBJ_CONSTDATA, "Constant Data", 0, 1).U16(0x0003).bytes,
         {kObjDataRead, kObjConstantsNotLoaded}},
        {"call of a procedure not loaded",
         FileBuilder().Code(OBJ_PROC, "p", 0, {W(CALL, 0x80, 5), W(RET)}).bytes,
         {kObjCodeRead}},
        {"call of a host function not there",
         FileBuilder().Code(OBJ_PROC, "p", 0, {W(CALL, 0x81, unsigned(kUltHostRowCount))}).bytes,
         {kObjCodeRead}},
        {"jump beyond its block",
         FileBuilder().Code(OBJ_PROC, "p", 0, {W(JMP, 0, 3), W(RET)}).bytes,
         {kObjCodeRead}},
        {"jump to the block's end", FileBuilder().Code(OBJ_PROC, "p", 0, {W(JMP, 0, 2), W(RET)}).bytes, {}},
        {"global slot not loaded",
         FileBuilder().Code(OBJ_PROC, "p", 0, {W(PUSH, GLOBAL, 0)}).bytes,
         {kObjCodeRead}},
        {"store into a constant",
         FileBuilder()
             .Code(OBJ_PROC, "p", 0, {W(STORE, CONST, 0)})
             .Header(OBJ_CONSTDATA, "Constant Data", 0, 1)
             .U16(0x0101)
             .bytes,
         {kObjCodeRead}},
        {"table not loaded",
         FileBuilder().Code(OBJ_PROC, "p", 0, {W(EVALTABLE, ULT_ADR_LOGTABLE, 0)}).bytes,
         {kObjCodeRead}},
        {"unknown opcode", FileBuilder().Code(OBJ_PROC, "p", 0, {W(17)}).bytes, {kObjCodeRead}},
        {"operator outside the set", FileBuilder().Code(OBJ_PROC, "p", 0, {W(OP, 50)}).bytes, {kObjCodeRead}},
        {"bad state code",
         FileBuilder().Code(OBJ_STATEMACHINE, "sm", 0, {}).Code(OBJ_STATE, "s", 4, {W(99)}).bytes,
         {kObjCodeRead}},
    };
    // Data sections come after the code in a compiled file, so slots named by code can be judged
    // only once all sections are read. The store case supplies constant 0, so it is refused for
    // the store and not for a missing slot.
    for (const Case& c : cases) {
        WriteObject(c.file);
        EXPECT_EQ(Load(), c.codes) << c.what;
    }
}

TEST_F(ObjectFileTest, LoadEntryFindsTheScriptAndNeedsAHost) {
    // The directory is still empty, so this is the error for a file that cannot be opened.
    EXPECT_EQ(Load(), std::vector<int>{kObjCannotOpen});
    EXPECT_EQ(LoadObjectScript(nullptr, nullptr, "t.ipo"), 1);
    EXPECT_EQ(LoadObjectScript(nullptr, &host_, "   "), 0);
    // A name without a directory is found below the data directory.
    ASSERT_EQ(CompileObject(kEntries), 0);
    fs::create_directories(dir_ + "/bin");
    fs::create_directories(dir_ + "/sgdat");
    fs::copy_file(dir_ + "/t.ipo", dir_ + "/sgdat/t.ipo");
    lines_.clear();
    // Covers the whole command text at once: an option to skip, the window handle, the script name
    // and trailing blanks. The handle checked next comes from "hWE=", as the window argument is
    // null.
    EXPECT_EQ(LoadObjectScript(nullptr, &host_, "-D hWE=12 SCRIPT=t.ipo   "), 0);
    EXPECT_EQ(CompileHostWindowHandle(), 12);
    EXPECT_NE(UltFindProcedure(kUltStartupEntry), nullptr);
}

TEST_F(ObjectFileTest, CompileErrorInObjectModeStillReportsWhatTheHostAbandons) {
    EXPECT_EQ(CompileObject("ScriptInit() { undefined(); }\nScriptExit() { }\n"), 1);
    // The name stays available after a failed compilation, so the host can tell which object file
    // to abandon.
    EXPECT_EQ(CompileObjectFileName(), dir_ + "/t.ipo");
}

}  // namespace
