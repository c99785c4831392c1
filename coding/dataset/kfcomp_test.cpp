// Tests of the data-set converter: text form to record form byte for byte
// against hand-written fixtures, back to text and again to the same records,
// the failing lines with their codes, steps and console texts, and the batch
// front ends over directories with group files.
#include "coding/dataset/kfcomp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/dloread.h"
#include "coding/base/reccomp_test_util.h"
#include "coding/dataset/atbutil.h"
#include "coding/dataset/kfsplit.h"
#include "platform/path.h"
#include "runtime/simtest.h"

namespace {

// One record as the tests compare it: its type and its payload bytes, for data records beginning
// with count, address low byte, address high byte and type.
struct Rec {
    uint16_t type;
    std::vector<uint8_t> data;
};

// The records of a record file (headered, either form).
std::vector<Rec> ReadRecords(const std::string& path) {
    std::vector<Rec> out;
    FILE* f = dlOpenRead(path.c_str());
    // A file that cannot be opened gives an empty list, just like a file without records, so
    // callers check the number of records before they index into it.
    if (!f) return out;
    uint16_t type;
    // Any status other than 0 ends the loop, so a damaged record looks like the end of the file
    // here and shows up only as a record count that is too low.
    while (dlReadCurrentRecord(f, DL_MODE_HEADERED, &type, 0xFFFF) == 0) {
        const dlRecordBuffer* r = dlGetCurrentRecord();
        // The payload is copied into a vector of its own, so the entries do not depend on what the
        // record layer's current-record buffer holds after the next read.
        out.push_back({type, std::vector<uint8_t>(r->data, r->data + r->length)});
    }
    dlClose(f);
    return out;
}

// "code/step" of every entry of the error list.
std::string Errors() {
    // Entries appear in list order with one space between them, as in "4209/3 4221/4". An empty
    // list gives "", which is how the tests express that nothing was reported.
    std::string out;
    for (int i = 0; i < CEMGetErrorCount(); ++i) {
        int code, step;
        CEMGetError(i, &code, nullptr, nullptr, nullptr, &step, nullptr, nullptr, nullptr);
        out += (out.empty() ? "" : " ") + std::to_string(code) + "/" + std::to_string(step);
    }
    return out;
}

// The line with its check value appended (MOD36 for "$" and "=", Intel HEX for ":").
std::string L(const std::string& line) {
    // The check value is placed directly behind the text passed in. Keyword and macro lines
    // therefore bring their own trailing space ("$BLOCK 000 " becomes "$BLOCK 000 I"), while data
    // lines end on their last hex digit.
    std::string out;
    atbBerechneZeilenChecksummen(line[0] == ':' ? ATB_CHECK_INTELHEX : ATB_CHECK_MOD36, line.c_str(), &out);
    return out;
}

// Every line gets CR LF, the last one too. Code that changes such a text, like Patch, relies on
// this to find the end of each line.
std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines)
        text += l + "\r\n";
    return text;
}

// A block-form text of one block with n data lines of 16 bytes from address 0,
// the last of them of type 10, then the end-of-file block.
std::string SixteenByteLines(int n, int seed = 0) {
    // The count is 002 because the end-of-file line stands in a block of its own. The text
    // therefore has n + 4 lines: two at the top, n data lines and two at the end.
    std::vector<std::string> lines = {L("$BLOCKANZAHL 002 "), L("$BLOCK 000 ")};
    for (int i = 0; i < n; ++i) {
        char head[16];
        // The address has four hex digits, so n may be at most 4096; one line more would need a
        // fifth digit and shift the type field. With n = 300 the last line has address 12B0 and
        // type 10.
        std::snprintf(head, sizeof head, ":10%04X%02X", unsigned(i * 16), i + 1 == n ? 0x10 : 0);
        std::string line = head;
        for (int b = 0; b < 16; ++b) {
            char pair[3];
            // Unsigned arithmetic wraps, which makes the bytes the same on every run. The seed
            // changes the whole pattern, so that sets built from different seeds do not end up
            // sharing group records.
            uint32_t mix = uint32_t(i) * 2654435761u ^ uint32_t(b) * 40503u ^ uint32_t(seed) * 97u;
            // The shift leaves the top 8 bits of the product, at most 255, so two digits and the
            // terminator fit into pair.
            std::snprintf(pair, sizeof pair, "%02X", (mix * 2246822519u) >> 24);
            line += pair;
        }
        lines.push_back(L(line));
    }
    lines.push_back(L("$BLOCK 001 "));
    lines.push_back(":00000001FF");
    return Join(lines);
}

// Common base of the converter tests. googletest builds a new object for each test, so the
// directory and the captured console text are not shared between tests.
class KfCompTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CEMSetLogging(0);
        // The error list belongs to the process and not to the fixture. Without this reset,
        // entries of an earlier test would appear in Errors() and break the exact comparisons.
        CEMResetErrorList(0);
    }

    // Writes text as dir/name and converts it to dir/name.bin; the console
    // output lands in console_.
    int Convert(const std::string& name, const std::string& text, uint16_t options = 0,
                const char* group = "") {
        // The extension in name matters: the converter takes it from the text file, so "x.0PA"
        // gets no AIF template although the output is called "x.0PA.bin".
        testutil::WriteFile(dir_ / name, text);
        // Only standard output is captured. The running line number goes to standard error and so
        // is not in console_; the Console helper serves the tests that need both in order.
        testing::internal::CaptureStdout();
        int rc = DsToBin((dir_ / name).c_str(), (dir_ / (name + ".bin")).c_str(), group, options);
        console_ = testing::internal::GetCapturedStdout();
        return rc;
    }

    // Converts records back to dir/name; rc, console in console_.
    int Back(const std::string& records, const std::string& name, const std::string& includeDir = "",
             uint16_t options = 0) {
        // Each capture has to be fetched before the next one starts, so the call is wrapped
        // tightly and its result kept until the text has been taken over.
        testing::internal::CaptureStdout();
        int rc = BinToDs(records.c_str(), (dir_ / name).c_str(), includeDir.c_str(), options);
        console_ = testing::internal::GetCapturedStdout();
        return rc;
    }

    // Compiles a hand-written record description from the test data into a record file and returns
    // its bytes. A failed compilation is noted as a test failure of its own, so it is not mistaken
    // for a conversion error.
    std::string Fixture(const std::string& rec) {
        std::string out = dir_ / (rec + ".expected");
        EXPECT_EQ(rectest::RunReccomp(std::string(TREL_TESTDATA) + "/" + rec, out), 0);
        return testutil::ReadFile(out);
    }

    testutil::TempDir dir_;
    std::string console_;
};

// The comparison covers the whole file, so a change in record order, record splitting or the
// record layer's framing shows up here, not only a change in the payload.
TEST_F(KfCompTest, BlockFormProgramSetBecomesItsRecordFixture) {
    ASSERT_EQ(Convert("block.0PA", testutil::ReadFile(std::string(TREL_TESTDATA) + "/block.0PA")), 0)
        << console_;
    EXPECT_EQ(testutil::ReadFile(dir_ / "block.0PA.bin"), Fixture("block.0PA.rec"));
    EXPECT_EQ(Errors(), "");
}

// The fixture holds both additions at once: the checksum area, which comes from the reference
// form, and the AIF macros, which come from the extension.
TEST_F(KfCompTest, ReferenceFormDataSetGetsChecksumAreaAndAif) {
    ASSERT_EQ(Convert("ref.0DA", testutil::ReadFile(std::string(TREL_TESTDATA) + "/ref.0DA")), 0) << console_;
    EXPECT_EQ(testutil::ReadFile(dir_ / "ref.0DA.bin"), Fixture("ref.0DA.rec"));
}

// Keeps the two causes apart: the same reference-form text yields no macro records as "ref.0pa"
// and three as "ref.PAF", and a block-form text yields three as "block.0BA". The form of the text
// plays no part.
TEST_F(KfCompTest, AifTemplateOnlyForDataSets) {
    std::string ref = testutil::ReadFile(std::string(TREL_TESTDATA) + "/ref.0DA");
    std::string block = testutil::ReadFile(std::string(TREL_TESTDATA) + "/block.0PA");
    auto macros = [&](const std::string& name) {
        int n = 0;
        for (const Rec& r : ReadRecords(dir_ / (name + ".bin")))
            n += r.type == kKfMacroRecord;
        return n;
    };
    ASSERT_EQ(Convert("ref.0pa", ref), 0) << console_;  // the extension in any case
    EXPECT_EQ(macros("ref.0pa"), 0);
    ASSERT_EQ(Convert("block.0BA", block), 0) << console_;
    EXPECT_EQ(macros("block.0BA"), 3);
    ASSERT_EQ(Convert("ref.PAF", ref), 0) << console_;
    EXPECT_EQ(macros("ref.PAF"), 3);
}

TEST_F(KfCompTest, ConversionTellsTheFlashingLibraryThePath) {
    // The simulated vehicle has to exist before the conversion, because the call expected below is
    // read from its log.
    testutil::SimVehicle car;
    std::string text = dir_ / "block.0PA";
    testutil::WriteFile(text, testutil::ReadFile(std::string(TREL_TESTDATA) + "/block.0PA"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(DsFileToBin(text.c_str(), (dir_ / "out.bin").c_str()), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testutil::CountOf(car.CallLog(), "cindrelSetIntelHexPath(\"" + text + "\") -> 0"), 1u);
}

// Fourteen lines of 16 bytes fill one record of 224 bytes. The 300 lines hold 4800 bytes, which
// gives 21 full records (4704 bytes) and a last one of 96.
TEST_F(KfCompTest, SixteenByteLinesMergeIntoRecordsOf224Bytes) {
    ASSERT_EQ(Convert("big.0PA", SixteenByteLines(300)), 0) << console_;
    std::vector<Rec> recs = ReadRecords(dir_ / "big.0PA.bin");
    std::vector<int> counts;
    uint16_t expected_address = 0;
    for (const Rec& r : recs) {
        // Data records of type 01 carry the end-of-file line. It belongs to the second block and
        // starts again at address 0, so it would break the run of addresses.
        if (r.type != kKfDataRecord || r.data[3] == 0x01) continue;
        counts.push_back(r.data[0]);
        // The address is stored low byte first. Each record must start where the previous one
        // ended, which shows that merging neither loses nor repeats a line.
        EXPECT_EQ(r.data[1] | r.data[2] << 8, expected_address);
        expected_address = uint16_t(expected_address + r.data[0]);
        // The count was pushed just above, so size 22 means the last record. Only this one may
        // carry the block end type 10; on an earlier record it would close the block too soon.
        EXPECT_EQ(r.data[3], counts.size() == 22 ? 0x10 : 0x00);
    }
    // 300 = 21 x 14 + 6 lines.
    std::vector<int> want(21, 224);
    want.push_back(96);
    EXPECT_EQ(counts, want);
}

// Check and data must be decoded by the same rules, or a line could pass its check and still store
// other bytes. In "G17F" the G counts as 0, so the pair G1 becomes 01.
TEST_F(KfCompTest, DataLinesAreReadAsTheirCheckReadsThem) {
    struct Case {
        const char* what;
        std::string line;
        std::vector<uint8_t> record;  // count, address, type, data
    };
    const Case cases[] = {
        {"upper case", L(":0400201011AABBCC"), {4, 0x20, 0, 0x10, 0x11, 0xAA, 0xBB, 0xCC}},
        {"lower case", L(":0400201011aabbcc"), {4, 0x20, 0, 0x10, 0x11, 0xAA, 0xBB, 0xCC}},
        {"a letter that is no hex digit counts 0", L(":02002010G17F"), {2, 0x20, 0, 0x10, 0x01, 0x7F}},
        {"text after the check", L(":0100201011") + " rest", {1, 0x20, 0, 0x10, 0x11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Convert("one.0PA", Join({L("$BLOCKANZAHL 001 "), L("$BLOCK 000 "), c.line})), 0)
            << console_;
        std::vector<Rec> recs = ReadRecords(dir_ / "one.0PA.bin");
        // Block count, block and one data record. The fatal assertion protects the access to
        // recs[2] below.
        ASSERT_EQ(recs.size(), 3u);
        EXPECT_EQ(recs[2].type, kKfDataRecord);
        EXPECT_EQ(recs[2].data, c.record);
    }
}

// The console of one conversion, standard output and error in one stream as a
// console shows them.
std::string Console(const std::function<void()>& convert) {
    FILE* console = std::tmpfile();
    // Both outputs go to one stream, so the text shows the order in which counters and messages
    // were written, which two separate captures would lose.
    atbSetConsoleStreams(console, console);
    convert();
    // The streams are taken off the temporary file before it is closed below, so later console
    // output cannot reach a closed stream.
    atbSetConsoleStreams(nullptr, nullptr);
    // After the last write the stream stands at its end, so its position is the size of the text.
    // The buffer is then cut to the number of bytes really read.
    std::string text(size_t(std::ftell(console)), '\0');
    std::rewind(console);
    text.resize(std::fread(text.data(), 1, text.size(), console));
    std::fclose(console);
    return text;
}

TEST_F(KfCompTest, TheLineCounterEndsOnTheLastLineAndStandsBeforeEachMessage) {
    // 2404 lines: the counter is written every 1000 lines and at the end.
    const std::string text = SixteenByteLines(2400);
    testutil::WriteFile(dir_ / "many.0PA", text);
    const std::string records = dir_ / "many.0PA.bin";
    std::string console =
        Console([&] { EXPECT_EQ(DsToBin((dir_ / "many.0PA").c_str(), records.c_str(), "", 0), 0); });
    EXPECT_EQ(console, "1000\r2000\r2404\r");
    // Back to text: the record counter ends on the number of records.
    const size_t count = ReadRecords(records).size();
    console = Console([&] { EXPECT_EQ(BinToDs(records.c_str(), (dir_ / "back.0PA").c_str(), "", 0), 0); });
    // The 2400 data lines become 172 records (171 full ones and one of 96 bytes). With the block
    // count, two block records and the end-of-file record that makes 176, written as " 176" and a
    // carriage return.
    EXPECT_EQ(console, atbFormat("%4zu\r", count));

    // A wrong check on line 1500: its number stands right before the message.
    std::string broken = text;
    size_t at = 0;
    for (int line = 1; line < 1500; ++line)
        at = broken.find("\r\n", at) + 2;
    // Changes the last digit of the check on that line. The flipped bit gives another digit or,
    // for A and F, a character that is no hex digit and counts 0; in both cases the check no
    // longer fits.
    broken[broken.find("\r\n", at) - 1] ^= 1;
    testutil::WriteFile(dir_ / "broken.0PA", broken);
    console = Console([&] { EXPECT_EQ(DsToBin((dir_ / "broken.0PA").c_str(), records.c_str(), "", 0), -1); });
    // A search that may match only at position 0 tests for the beginning of the text. The line
    // feed after "1500" and its carriage return is the first character of the message, which keeps
    // the number visible.
    EXPECT_EQ(console.rfind("1000\r1500\r\nINTELHEX Pruefsumme fuer diese Zeile falsch:\n", 0), 0u)
        << console;
}

// The text itself need not come back unchanged, since lines are cut anew into 16 bytes. What must
// hold is that the regenerated text produces the very same record file.
TEST_F(KfCompTest, RecordsGoBackToTextAndToTheSameRecords) {
    const std::pair<std::string, std::string> sets[] = {
        {"block.0PA", testutil::ReadFile(std::string(TREL_TESTDATA) + "/block.0PA")},
        {"big.0PA", SixteenByteLines(300)},
        // A block of nothing but its end line keeps that line.
        {"empty_block.0PA",
         Join({L("$BLOCKANZAHL 002 "), L("$BLOCK 000 "), L(":00123410"), L("$BLOCK 001 "), ":00000001FF"})},
        // Data that end with the end-of-file line keep their bytes in the text.
        {"eof_data.0PA",
         Join({L("$BLOCKANZAHL 001 "), L("$BLOCK 000 "), L(":02000000AABB"), L(":00000201")})},
    };
    for (const auto& [name, text] : sets) {
        SCOPED_TRACE(name);
        ASSERT_EQ(Convert(name, text), 0) << console_;
        // The name keeps the extension .0PA, so the second conversion adds no AIF template that
        // the first record file did not have.
        ASSERT_EQ(Back(dir_ / (name + ".bin"), "back.0PA"), 0) << console_;
        testing::internal::CaptureStdout();
        ASSERT_EQ(DsFileToBin((dir_ / "back.0PA").c_str(), (dir_ / "again.bin").c_str()), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(testutil::ReadFile(dir_ / "again.bin"), testutil::ReadFile(dir_ / (name + ".bin")));
    }
}

TEST_F(KfCompTest, ReferenceFormTextShowsTheChecksumAreaOnlyWithoutGroupOption) {
    std::string ref = testutil::ReadFile(std::string(TREL_TESTDATA) + "/ref.0DA");
    // An empty first group file and the reset give this single conversion a defined start, without
    // group records left over from an earlier test in the same process.
    testutil::WriteFile(dir_ / "grp00", "");
    kfsplitResetGroups();
    ASSERT_EQ(Convert("grouped.0DA", ref, kKfOptionGroups, "grp"), 0) << console_;
    // The include directory is passed with its closing separator, because the converter puts the
    // group base name from the header record directly behind it.
    ASSERT_EQ(Back(dir_ / "grouped.0DA.bin", "grouped.txt", dir_.path() + "/", kKfOptionGroups), 0)
        << console_;
    ASSERT_EQ(Convert("plain.0DA", ref), 0) << console_;
    ASSERT_EQ(Back(dir_ / "plain.0DA.bin", "plain.txt"), 0) << console_;
    std::string grouped = testutil::ReadFile(dir_ / "grouped.txt"),
                plain = testutil::ReadFile(dir_ / "plain.txt");
    // First of the six 16-byte lines that make up the 96-byte checksum area, filled with FF at
    // address 2000.
    const char* area = ":10200000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFE0\r\n";
    EXPECT_EQ(grouped.find(area), std::string::npos) << grouped;
    EXPECT_EQ(grouped.find("$CHECKSUMME"), std::string::npos);
    EXPECT_NE(plain.find(area), std::string::npos) << plain;
    EXPECT_NE(plain.find("$CHECKSUMME 8925 Z\r\n"), std::string::npos);
    // Everything outside the checksum area must be the same with and without groups: the reference
    // line comes first, the data are kept, and the last AIF macro stands directly before the
    // end-of-file line.
    for (const std::string* text : {&grouped, &plain}) {
        EXPECT_EQ(text->find("$REFERENZ 1234567890ABCDEFG V\r\n"), 0u);
        EXPECT_NE(text->find(":10201010404142434445464748494A4B4C4D4E4F38\r\n"), std::string::npos);
        EXPECT_NE(text->find("=0E204010MMMMMMMM00NNNN00LL00RRRRRR00 7\r\n:00000001FF\r\n"),
                  std::string::npos);
    }
}

TEST_F(KfCompTest, BinToDsWritesLinesOf16Bytes) {
    ASSERT_EQ(Convert("block.0PA", testutil::ReadFile(std::string(TREL_TESTDATA) + "/block.0PA")), 0);
    ASSERT_EQ(Back(dir_ / "block.0PA.bin", "back.txt"), 0) << console_;
    // The 24 data bytes come back as one line of 16 and one of 8. Only the last line carries type
    // 10, so the block ends once, and the optional CRC line stays between the block line and its
    // data.
    EXPECT_EQ(testutil::ReadFile(dir_ / "back.txt"),
              "$BLOCKANZAHL 002 S\r\n"
              "$DOMINANTE ABC P\r\n"
              "$BLOCK 000 I\r\n"
              "$CRC16 D46D 8\r\n"
              ":1010000000112233445566778899AABBCCDDEEFFE8\r\n"
              ":081010100102030405060708A4\r\n"
              "$BLOCK 001 J\r\n"
              ":00000001FF\r\n");

    // Lines of 32 bytes come back as lines of 16.
    std::vector<std::string> lines = {L("$BLOCKANZAHL 002 "), L("$BLOCK 000 ")};
    for (int i = 0; i < 8; ++i) {
        char head[16];
        // Eight lines of 32 bytes (hex 20), the largest count a data line may have, at addresses
        // 0000 to 00E0. The eighth closes the block with type 10.
        std::snprintf(head, sizeof head, ":20%04X%02X", unsigned(i * 32), i == 7 ? 0x10 : 0);
        lines.push_back(L(head + std::string(64, 'A')));
    }
    lines.push_back(L("$BLOCK 001 "));
    lines.push_back(":00000001FF");
    ASSERT_EQ(Convert("wide.0PA", Join(lines)), 0) << console_;
    ASSERT_EQ(Back(dir_ / "wide.0PA.bin", "wide.txt"), 0);
    std::string back = testutil::ReadFile(dir_ / "wide.txt");
    EXPECT_EQ(back.find(":20"), std::string::npos);
    // 8 x 32 = 256 bytes make 16 lines of 16. The end-of-file line starts with ":00" and is not
    // counted.
    EXPECT_EQ(testutil::CountOf(back, "\r\n:10"), 16u);
}

// One failing text and its expected outcome. The errors must match the whole error list, whereas
// console is only a part that must occur somewhere in the output.
struct EdgeCase {
    const char* name;
    std::vector<std::string> lines;
    int rc;
    const char* errors;
    std::string console;
};

TEST_F(KfCompTest, FailingLinesStopWithCodeStepAndConsoleText) {
    // These lines carry correct check values, so a case fails only through the fault it describes.
    std::string count1 = L("$BLOCKANZAHL 001 "), block0 = L("$BLOCK 000 ");
    // In the first case 01 + 01 = 02, so the check must be FE. The address gap case puts two bytes
    // at 0 and goes on at 3 instead of 2. The long comment is read in pieces of 299 characters, so
    // "Xyz" is judged as a new line. The literal with \x94, the code page 850 byte for ö, is split
    // because the c after it would count as a further hex digit.
    const EdgeCase cases[] = {
        {"wrong Intel HEX byte",
         {count1, block0, ":0100000001FF"},
         -1,
         "4209/3 4221/4",
         "\nINTELHEX Pruefsumme fuer diese Zeile falsch:\n:0100000001FF\nWert muss >FE< sein!\n"},
        {"wrong MOD36 of a keyword",
         {"$BLOCKANZAHL 001 X"},
         -1,
         "4209/7 4221/8",
         "MOD36 Pruefsumme fuer diese Zeile falsch:\n$BLOCKANZAHL 001 X\nWert muss >R< sein!\n"},
        {"wrong MOD36 of a macro", {count1, block0, "=02000000ABCD 1"}, -1, "4209/5 4221/6", "Wert muss >"},
        {"first block 001",
         {count1, L("$BLOCK 001 ")},
         -1,
         "4221/14",
         "Blocknummer muss 000 sein in Zeile:\n" + L("$BLOCK 001 ") + "\n"},
        {"address gap",
         {count1, block0, L(":02000000AABB"), L(":02000300CCDD")},
         -1,
         "4221/14",
         "Falsche Adresse in Zeile: \n:02000300CCDD"},
        {"macro in a CRC block",
         {count1, block0, L("$CRC16 0000 "), L("=02000000ABCD ")},
         -1,
         "4221/14",
         "Fehler: Makrozeile in CRC16-Block\n=02000000ABCD"},
        {"reference form without EOF",
         {L("$REFERENZ 1234567890AB "), L(":020000040000"), L(":0200000011AA"), L(":00000210")},
         -1,
         "4223/11",
         "FEHLER: Datensatzende!\nLetzte Zeile ungleich EOF-Record.\n"},
        {"data line before its block",
         {count1, L(":0100000011")},
         -1,
         "4220/1 4221/14",
         "\nUnerwartete Zeile nach Blockende:\n:0100000011"},
        {"unknown line start", {count1, "X123"}, -12, "4212/9 4221/14", "X123\n^\n\n"},
        {"empty line", {count1, ""}, -12, "4212/9 4221/14", "\n^\n\n"},
        {"block count differs",
         {L("$BLOCKANZAHL 002 "), block0, ":00000001FF"},
         -1,
         "4222/10",
         "FEHLER: Anzahl Bl\x94"
         "cke entspricht nicht $BLOCKANZAHL!\n"},
        {"wrong CRC",
         {count1, block0, L("$CRC16 1234 "), L(":0100001011")},
         -1,
         "4221/14",
         "Falsche CRC16-Checksumme: 1234 !\nMuss gleich "},
        {"CRC line outside a block start",
         {count1, block0, L(":0100000011"), L("$CRC16 1234 ")},
         -1,
         "4221/14",
         "$CRC16-Zeile muss nach $BLOCK-Zeile stehen! \n"},
        {"33 data bytes",
         {count1, block0, L(":21000000" + std::string(66, '0'))},
         -1,
         "4221/14",
         "Falsche Angabe der Datenanzahl in Zeile: \n"},
        {"unknown block info",
         {count1, block0, L(":0100000311")},
         -1,
         "4221/14",
         "Falsche Blockinfo in Zeile: \n"},
        {"offset record inside a block",
         {count1, block0, L(":0100000011"), L(":020000040001")},
         -1,
         "4221/14",
         "Offset Address Record muss am Blockanfang stehen: \n"},
        {"reference form: data after block end",
         {L("$REFERENZ 1234567890AB "), L(":020000040000"), L(":0100000011"), L(":00000110"),
          L(":0100000011")},
         -1,
         "4221/14",
         "\nUnerwartete Zeile nach Blockende:\n"},
        {"reference form: offset record before block end",
         {L("$REFERENZ 1234567890AB "), L(":020000040000"), L(":0100000011"), L(":020000040000")},
         -1,
         "4221/14",
         "\nUnerwartete Zeile vor Blockende:\n"},
        {"long comment read in pieces",
         {count1, "#" + std::string(298, '-') + "Xyz"},
         -12,
         "4212/9 4221/14",
         "Xyz\n^\n\n"},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CEMResetErrorList(0);
        // This is the path Convert writes to, so existing content stands in for an earlier good
        // result that a failed run must not touch.
        testutil::WriteFile(dir_ / "a.0PA.bin", "good");
        EXPECT_EQ(Convert("a.0PA", Join(c.lines)), c.rc);
        EXPECT_EQ(Errors(), c.errors);
        int16_t module = 0, rc = 0;
        dlGetError(&module, nullptr, nullptr, &rc);  // the record layer's error state names the failure too
        EXPECT_EQ(module, ATB_DL_KFCOMP);
        EXPECT_EQ(rc, c.rc);
        EXPECT_NE(console_.find(c.console), std::string::npos) << console_;
        EXPECT_EQ(testutil::ReadFile(dir_ / "a.0PA.bin"), "good");  // a failed run leaves the target alone
    }
}

// Addresses run on across the record types: two bytes at 0, a macro for two bytes at 2, then the
// closing line at 4. The comment line leaves no record and must not keep the pending data record
// from being written before the macro.
TEST_F(KfCompTest, MacroLineEndsTheDataRecordBeforeItEvenAfterAComment) {
    std::vector<std::string> lines = {L("$BLOCKANZAHL 001 "), L("$BLOCK 000 "),
                                      L(":02000000AABB"),     "# comment",
                                      L("=02000200ABCD "),    L(":00000410")};
    ASSERT_EQ(Convert("m.0PA", Join(lines)), 0) << console_;
    std::vector<Rec> recs = ReadRecords(dir_ / "m.0PA.bin");
    ASSERT_EQ(recs.size(), 5u);
    EXPECT_EQ(recs[2].type, kKfDataRecord);
    EXPECT_EQ(recs[2].data, (std::vector<uint8_t>{2, 0, 0, 0, 0xAA, 0xBB}));
    EXPECT_EQ(recs[3].type, kKfMacroRecord);
    // The count 2 stands for two bytes, that is four macro characters. The stored text keeps its
    // terminating zero, so the payload is 4 + 4 + 1 bytes.
    EXPECT_EQ(recs[3].data, (std::vector<uint8_t>{2, 2, 0, 0, 'A', 'B', 'C', 'D', 0}));
    EXPECT_EQ(recs[4].data, (std::vector<uint8_t>{0, 4, 0, 0x10}));
}

// The keyword lines without a valid check would stop the conversion if they were examined, so a
// result of 0 shows that they are skipped before the check. A block count of 000 with no block is
// accepted.
TEST_F(KfCompTest, IgnoredLinesAndCarbModePrefixes) {
    std::vector<std::string> lines = {"# c",
                                      "; c",
                                      "$SIGNATUR no check",
                                      "$CARB_MODE_9 no check",
                                      "$CARB_MODE_1 no check",
                                      L("$BLOCKANZAHL 000 ")};
    ASSERT_EQ(Convert("x.0PA", Join(lines)), 0) << console_;
    std::vector<Rec> recs = ReadRecords(dir_ / "x.0PA.bin");
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].type, kKfBlockCountRecord);
}

TEST_F(KfCompTest, UnreadableInputAndUnwritableOutput) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(DsToBin((dir_ / "missing").c_str(), (dir_ / "x.bin").c_str(), "", 0), -4);
    // This input can be read, so the -5 below can come only from the output path, whose directory
    // does not exist.
    testutil::WriteFile(dir_ / "in.0PA", L("$BLOCKANZAHL 000 ") + "\n");
    EXPECT_EQ(DsToBin((dir_ / "in.0PA").c_str(), (dir_ / "no/dir/x.bin").c_str(), "", 0), -5);
    EXPECT_EQ(BinToDs((dir_ / "missing").c_str(), (dir_ / "x.txt").c_str(), "", 0), -4);
    EXPECT_EQ(DsToBin(dir_.path().c_str(), (dir_ / "x.bin").c_str(), "", 0), -4);  // a directory
    testing::internal::GetCapturedStdout();
    // One entry for each of the four calls, in call order: missing text, unwritable output,
    // missing records and a directory given as input.
    EXPECT_EQ(Errors(), "4204/1 4205/2 4204/1 4204/1");
    EXPECT_FALSE(platform::PathExists(dir_ / "x.bin"));
}

// Group files lie beside the record file: a group name that would place them
// elsewhere is refused before anything is written (mend).
TEST_F(KfCompTest, GroupNamesThatLeaveTheDirectoryAreRefused) {
    // With the records in "out", the name "../grp" would lead to grp00 in the existing directory
    // above. The check for that file below therefore has a real place to look at.
    std::filesystem::create_directory(dir_ / "out");
    testutil::WriteFile(dir_ / "in.0PA", SixteenByteLines(2));
    const std::string records = dir_ / "out/x.bin";
    for (const char* name : {"../grp", "..", "sub/grp", "..\\grp", "c:grp"}) {
        SCOPED_TRACE(name);
        CEMResetErrorList(0);
        testing::internal::CaptureStdout();
        EXPECT_EQ(DsToBin((dir_ / "in.0PA").c_str(), records.c_str(), name, kKfOptionGroups), -5);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(Errors(), "4205/2");
        EXPECT_FALSE(platform::PathExists(records));
        EXPECT_FALSE(platform::PathExists(dir_ / "grp00"));
    }
    // Without the group option the name is not used.
    testing::internal::CaptureStdout();
    // Run with one of the refused names, this shows that the name is examined only when option bit
    // 0 is set.
    EXPECT_EQ(DsToBin((dir_ / "in.0PA").c_str(), records.c_str(), "../grp", 0), 0);
    testing::internal::GetCapturedStdout();
}

// One record file that cannot be converted back. The options decide whether a header record is
// required: with bit 0 set, a file that starts with any other record is refused.
struct BinCase {
    const char* name;
    const char* records;  // reccomp statements
    uint16_t options;
    int rc;
    const char* errors;
};

TEST_F(KfCompTest, BadRecordFilesAreRefused) {
    // The short data record announces five data bytes but holds two, so no line can be written
    // from it. The include case passes on the status of the include resolution, here -2, instead
    // of a code of the converter.
    const BinCase cases[] = {
        {"header missing", "raw 0x201 01\n", 1, -6, "4206/2"},
        {"group name leads upwards", "raw 0x100 \"..\" 00\n", 1, -6, "4206/2"},
        {"group name with a directory", "raw 0x100 \"sub/grp\" 00\n", 1, -6, "4206/2"},
        {"group name with a backslash", "raw 0x100 \"sub\\\\grp\" 00\n", 1, -6, "4206/2"},
        {"unknown record", "raw 0x201 01\nraw 0x777 01\n", 0, -6, "4206/4"},
        {"short data record", "raw 0x501 05 00 00 00 01 02\n", 0, -1, "4206/6"},
        {"include without group file", "raw 0x1FF 07 00 00 00 00 00\n", 0, -2, "4002/3"},
        {"broken check byte", "bytes 01 01 02 05 00\n", 0, -6, "4206/5"},
    };
    for (const BinCase& c : cases) {
        SCOPED_TRACE(c.name);
        CEMResetErrorList(0);
        std::string records = rectest::Compile(dir_, "in.bin", c.records);
        ASSERT_NE(records, "");
        testutil::WriteFile(dir_ / "out.txt", "good");
        EXPECT_EQ(Back(records, "out.txt", dir_.path() + "/", c.options), c.rc);
        // Only the end of the error list is compared, so entries reported before the final one do
        // not matter.
        EXPECT_EQ(Errors().substr(Errors().size() - std::string(c.errors).size()), c.errors) << Errors();
        EXPECT_EQ(testutil::ReadFile(dir_ / "out.txt"), "good");
    }
}

// ------------------------------------------------------------ directories

class KfCompDirTest : public KfCompTest {
  protected:
    // Adds the three directories of a batch run: sources, packed record files with their group
    // files, and texts converted back.
    void SetUp() override {
        // An override replaces the base version, so the error list would not be reset without this
        // call.
        KfCompTest::SetUp();
        src_ = dir_ / "src";
        packed_ = dir_ / "packed";
        unpacked_ = dir_ / "unpacked";
        // A failed assertion in SetUp makes googletest skip the test body, so no test runs without
        // its directories.
        for (const std::string& d : {src_, packed_, unpacked_})
            ASSERT_EQ(std::system(("mkdir -p '" + d + "'").c_str()), 0);
    }
    int Compress(const std::string& pattern, const char* base, uint16_t options = kKfOptionGroups) {
        testing::internal::CaptureStdout();
        int rc = handle_compress(pattern.c_str(), packed_.c_str(), base, options);
        console_ = testing::internal::GetCapturedStdout();
        return rc;
    }
    // Includes are resolved from the directory named in the pattern, so the pattern must point at
    // packed_, where Compress has put the group files.
    int Decompress(const std::string& pattern, uint16_t options = kKfOptionGroups) {
        testing::internal::CaptureStdout();
        int rc = handle_dekompress(pattern.c_str(), unpacked_.c_str(), options);
        console_ = testing::internal::GetCapturedStdout();
        return rc;
    }
    // Each decompressed text equals BinToDs of the source's plain record form.
    void ExpectPlainTexts(const std::vector<std::string>& names) {
        // The sources are no use for comparison because converting back cuts the lines anew. The
        // reference is the same set taken through records without groups, so any difference comes
        // from sharing. This suits sets without a checksum area, which appears only in the run
        // without groups.
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            testing::internal::CaptureStdout();
            ASSERT_EQ(DsFileToBin((src_ + "/" + name).c_str(), (dir_ / "plain.bin").c_str()), 0);
            ASSERT_EQ(BinToDs((dir_ / "plain.bin").c_str(), (dir_ / "plain.txt").c_str(), "", 0), 0);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(testutil::ReadFile(unpacked_ + "/" + name), testutil::ReadFile(dir_ / "plain.txt"));
        }
    }
    std::string src_, packed_, unpacked_;
};

// The include records of a compressed data set: patch count of each.
std::vector<int> IncludePatchCounts(const std::string& path) {
    // One number per include, in file order, so a block-form set with one data record and the
    // end-of-file record gives two entries.
    std::vector<int> out;
    for (const Rec& r : ReadRecords(path))
        if (r.type == kKfIncludeRecord) out.push_back(r.data[5]);
    return out;
}

// The text with data byte `index` of data line `line` (0-based) inverted, its
// Intel HEX check computed again.
std::string Patch(const std::string& text, int line, int index) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    int seen = -1;
    for (std::string& l : lines) {
        // The counter moves only on data lines, because the first condition skips the rest for
        // other lines. Starting at -1 makes the first data line number 0.
        if (l[0] != ':' || ++seen != line) continue;
        uint8_t value;
        // Data start at position 9, after the colon, two count digits, four address digits and two
        // type digits. Byte 3, for example, stands at position 15.
        atbHexPair(l.c_str() + 9 + 2 * index, &value);
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", value ^ 0xFF);
        l.replace(9 + 2 * size_t(index), 2, pair);
        // The old check digits are cut off first, since L appends the new ones to whatever it is
        // given.
        l = L(l.substr(0, l.size() - 2));
    }
    return Join(lines);
}

TEST_F(KfCompDirTest, NearIdenticalSetsShareGroupRecords) {
    std::string base_text = SixteenByteLines(14);  // one record of 224 bytes
    std::string nineteen = base_text, twenty = base_text;
    for (int i = 0; i < 19; ++i)
        nineteen = Patch(nineteen, i % 14, i / 14 * 3);
    for (int i = 0; i < 20; ++i)
        twenty = Patch(twenty, i % 14, i / 14 * 3);
    testutil::WriteFile(src_ + "/a.0PA", base_text);
    testutil::WriteFile(src_ + "/b.0PA", nineteen);
    testutil::WriteFile(src_ + "/c.0PA", twenty);
    testutil::WriteFile(src_ + "/d.0PA", base_text);
    // This file would stop the run as a line of unknown kind if it were picked up, so the result 0
    // also shows that the pattern is respected.
    testutil::WriteFile(src_ + "/notes.txt", "not a data set");

    // The pattern is in lower case and the files end in .0PA, so matching must not depend on case.
    ASSERT_EQ(Compress(src_ + "/*.0pa", "grp"), 0) << console_;
    // a: new record (and the EOF record); b: 19 patches; c: 20 differences, a new record; d: a again.
    EXPECT_EQ(IncludePatchCounts(packed_ + "/a.0PA"), (std::vector<int>{0, 0}));
    // Nineteen differences are still stored as patches to the record of a.0PA; the twentieth, in
    // c.0PA, makes a new record the choice. The second entry is the include for the end-of-file
    // record, which all sets share.
    EXPECT_EQ(IncludePatchCounts(packed_ + "/b.0PA"), (std::vector<int>{19, 0}));
    EXPECT_EQ(IncludePatchCounts(packed_ + "/c.0PA"), (std::vector<int>{0, 0}));
    EXPECT_EQ(IncludePatchCounts(packed_ + "/d.0PA"), (std::vector<int>{0, 0}));
    EXPECT_EQ(ReadRecords(packed_ + "/grp00").size(), 3u);  // a's data, EOF record, c's data
    EXPECT_EQ(ReadRecords(packed_ + "/a.0PA")[0].type, kKfHeaderRecord);
    EXPECT_NE(console_.find("Erzeuge Gruppendatei " + packed_ + "\\grp00\n"), std::string::npos) << console_;
    EXPECT_NE(console_.find("Konvertiere " + src_ + "/a.0PA -> " + packed_ + "\\a.0PA \n"),
              std::string::npos);
    EXPECT_NE(console_.find("Insgesamt "), std::string::npos);
    EXPECT_FALSE(testutil::ReadFile(packed_ + "/kfcomp.tmp").size());

    // Back to text: the same text as BinToDs of each set's plain record form.
    ASSERT_EQ(Decompress(packed_ + "/*.0PA"), 0) << console_;
    ExpectPlainTexts({"a.0PA", "b.0PA", "c.0PA", "d.0PA"});
}

TEST_F(KfCompDirTest, FullGroupFileStartsTheNextNumber) {
    // 3 x 107 different records of 228 bytes pass 65000 - 254 bytes in the first group file.
    for (int i = 0; i < 3; ++i)
        testutil::WriteFile(src_ + "/s" + std::to_string(i) + ".0PA", SixteenByteLines(1500, i + 1));
    ASSERT_EQ(Compress(src_ + "/*", "grp"), 0) << console_;
    long first = long(testutil::ReadFile(packed_ + "/grp00").size());
    // The limit is 65000 - 254 = 64746 bytes. The file must have passed it, but not yet before its
    // last record of 228 bytes, so its size lies between 64747 and 64974.
    EXPECT_GT(first + 254, 65000);
    EXPECT_LE(first - 228 + 254, 65000);
    EXPECT_GT(testutil::ReadFile(packed_ + "/grp01").size(), 0u);
    EXPECT_NE(console_.find("Erzeuge Gruppendatei " + packed_ + "\\grp01\n"), std::string::npos);
    // The pattern starts with s so that the group files in the same directory are not taken for
    // data sets.
    ASSERT_EQ(Decompress(packed_ + "/s*"), 0) << console_;
    ExpectPlainTexts({"s0.0PA", "s1.0PA", "s2.0PA"});
}

// With a source size of 0 there is nothing to take a percentage of, so the report must show 0%
// although the output has grown to 8 bytes.
TEST_F(KfCompDirTest, EmptySourcesReportNoReduction) {
    // An empty text is a valid data set of no blocks; its record form is the header alone (8 bytes).
    testutil::WriteFile(src_ + "/empty.0PA", "");
    ASSERT_EQ(Compress(src_ + "/*.0PA", "grp"), 0) << console_;
    EXPECT_NE(console_.find("Fertig!   Gruppendatei " + packed_ + "\\grp00: 0 Bytes\nReduktion um 0%\n\n"),
              std::string::npos)
        << console_;
    EXPECT_NE(console_.find("Insgesamt 0 Bytes nach 8 Bytes komprimiert\nReduktion um 0%\n"),
              std::string::npos)
        << console_;
}

// The group files of a run lie in the target directory: a base name that would
// place them elsewhere is refused before the first group file is made (mend).
TEST_F(KfCompDirTest, GroupBaseNamesThatLeaveTheTargetAreRefused) {
    testutil::WriteFile(src_ + "/a.0PA", SixteenByteLines(2));
    for (const char* base : {"../grp", "..\\grp", "sub/grp"}) {
        SCOPED_TRACE(base);
        CEMResetErrorList(0);
        EXPECT_EQ(Compress(src_ + "/*.0PA", base), -1);
        // The expected text goes through the same conversion to the console code page as the
        // program's output, because the umlaut has a different byte there than in the source.
        EXPECT_NE(console_.find(atbConsoleText("\nFehler beim Öffnen der Gruppendatei\n!")), std::string::npos)
            << console_;
        EXPECT_EQ(console_.find("Konvertiere"), std::string::npos);
        EXPECT_EQ(Errors(), "4205/3");
        EXPECT_FALSE(platform::PathExists(dir_ / "grp00"));
        // An empty target shows that the base name is examined before any file is created,
        // temporary files included.
        EXPECT_TRUE(std::filesystem::is_empty(packed_));
    }
}

TEST_F(KfCompDirTest, RefusedRuns) {
    // The name has 21 characters and no dot, one kind of name the length check refuses. It leaves
    // no entry in the error list, which is why the list below starts with the next call.
    EXPECT_EQ(Compress(src_ + "/*.0PA", "a_name_of_21_letters_"), -1);
    EXPECT_NE(console_.find("\nFehler: Gruppendateibasisname a_name_of_21_letters_ zu lang\n!"),
              std::string::npos);
    // The result -8 instead of -1 shows that this name passed the length check and the run ended
    // only because no file matched.
    EXPECT_EQ(Compress(src_ + "/*.0PA", "name.with.dot.of.24.abcd"), -8);  // 24 with a dot is allowed
    EXPECT_EQ(Compress(src_ + "/*", "grp"), -8);                           // "." and ".." only
    EXPECT_EQ(Decompress(src_ + "/*.0PA"), -8);
    EXPECT_EQ(Errors(), "4208/1 4208/2 4208/1");
    // The letter b is no known line start, so the conversion fails. The batch run reports this as
    // -1 and not with the converter's own code -12.
    testutil::WriteFile(src_ + "/bad.0PA", "bad\r\n");
    EXPECT_EQ(Compress(src_ + "/*.0PA", "grp"), -1);
}

}  // namespace
