// Tests of the message records and the result file VMERG.DAT: line layout,
// counters, the read-back with readZeile, and the write errors.
#include "tools/progrun/vmerg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_util.h"
#include "tools/progrun/vm_test_util.h"
#include "tools/progrun/vmmsg.h"
#include "tools/progrun/vmprg_test_util.h"

namespace {

std::string Hex(const std::vector<uint8_t>& bytes) {
    return vmprgtest::HexBytes(bytes);
}

// Splits at CR LF and drops whatever follows the last one, so an unterminated final line would
// vanish here unnoticed.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

// Runs the program and writes VMERG.DAT; the file's lines.
std::vector<std::string> RunAndWrite(testutil::VmBench& bench, const std::string& program) {
    // These checks are EXPECT because gtest's ASSERT macros return without a value, which a
    // function returning the lines cannot do.
    EXPECT_EQ(bench.Load(program), 0);
    bench.Run();
    EXPECT_EQ(vmerg_write("VMERG.DAT"), 0);
    std::string text = bench.env().ReadTreeFile("work/vmerg.dat");
    // Catches the unterminated tail that Lines would silently leave out.
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    return Lines(text);
}

TEST(VmErg, AProgramWithoutEcuRecordsGivesFourLines) {
    testutil::VmBench bench;
    auto lines = RunAndWrite(bench, "V X 00\nV X 20 02 02 01 AB CD\nV X 06\n");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "0f 00 00 00 00 00 ");
    // Six head bytes with the length 0x46 (70), then the run status 3, low byte first, and 68
    // zeros because the program has no K line: 76 bytes.
    EXPECT_EQ(lines[1], Hex({0, 0, 0, 0x46, 0, 0, 3, 0}) + Hex(std::vector<uint8_t>(68, 0)));
    // With no ECU records the section 5 counter is 0 + 1; the last byte selects buffer 2.
    EXPECT_EQ(lines[2], "0f 05 00 01 01 00 02 ");
    std::vector<uint8_t> data = {0, 0, 0, 0xFF, 0, 0, 0xAB, 0xCD};
    data.resize(261, 0);
    EXPECT_EQ(lines[3], Hex(data));  // 261 bytes: the 256th byte of buffer 2 is not in the file
}

TEST(VmErg, EcuRecordsFollowInProgramOrderWithTheirRegisterWords) {
    testutil::VmBench bench;
    // Code 0E selects FGHIJ, the second record, and the two 0D codes set its bits 8 and 0. Its
    // register word is therefore 0x0101, while that of ABCDE stays 0.
    auto lines = RunAndWrite(bench,
                             "K  WBA12345678901234|ABCDEFGH\n"
                             "S ABCDE 1 2 3 4 5 00 00 00 00\nS FGHIJ 1 2 3 4 5 00 00 00 00\n"
                             "V X 00\nV X 0E 46 47 48 49 4A 00\nV X 0D 08 01\nV X 0D 00 01\nV X 06\n");
    // Two lines for the header, two for each of the two ECU records and two for the data buffer.
    ASSERT_EQ(lines.size(), 8u);
    // A byte takes three characters, so this covers the 8 bytes up to the status and the 17
    // characters before the bar in the K line.
    EXPECT_EQ(lines[1].substr(0, 8 * 3 + 17 * 3),
              "00 00 00 46 00 00 03 00 " +
                  Hex({'W', 'B', 'A', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2', '3', '4'}));
    // Length 6 counts the five letters and the closing zero; the counter 1 follows, low byte
    // first.
    EXPECT_EQ(lines[2], "0f 01 00 06 01 00 41 42 43 44 45 00 ");
    EXPECT_EQ(lines[3], "00 00 00 02 00 00 00 00 ");
    EXPECT_EQ(lines[4], "0f 01 00 06 02 00 46 47 48 49 4a 00 ");
    EXPECT_EQ(lines[5], "00 00 00 02 00 00 01 01 ");
    EXPECT_EQ(lines[6], "0f 05 00 01 03 00 02 ");
}

TEST(VmErg, EndWithoutBeginWritesStatusOne) {
    testutil::VmBench bench;
    ASSERT_EQ(bench.Load("V X 06\n"), 0);
    // The status is set by hand; without V X 00 the run does not raise it to 3, so the file must
    // show 1.
    vm_machine().status = VM_STATUS_LOADED;
    EXPECT_EQ(bench.Run(), VM_STEP_ENDED);
    ASSERT_EQ(vmerg_write("VMERG.DAT"), 0);
    EXPECT_EQ(Lines(bench.env().ReadTreeFile("work/vmerg.dat"))[1].substr(0, 24), "00 00 00 46 00 00 01 00 ");
}

TEST(VmErg, ReadZeileReadsTheFileBack) {
    testutil::VmBench bench;
    auto lines = RunAndWrite(bench, "S ABCDE 1 2 3 4 5 00 00 00 00\nV X 00\nV X 20 01 02 01 5A\nV X 06\n");
    CodDateiFcb* file = rdi_open("VMERG.DAT");
    ASSERT_NE(file, nullptr);
    std::string line;
    std::vector<std::string> read;
    while (readZeile(file, &line, kVmMaxLine) > 0)
        read.push_back(line);
    rdi_clos(file);
    EXPECT_EQ(read, lines);
    // One ECU record gives 2 + 2 + 2 lines, so index 5 is the answer holding buffer 2.
    ASSERT_EQ(read.size(), 6u);
    std::istringstream bytes(read[5]);
    std::vector<int> values;
    for (std::string token; bytes >> token;)
        values.push_back(std::stoi(token, nullptr, 16));
    ASSERT_EQ(values.size(), 261u);
    // Index 6 is the first data byte after the six-byte head.
    EXPECT_EQ(values[6], 0x5A);
}

TEST(VmErg, AnOldFileIsReplaced) {
    testutil::VmBench bench;
    // The new file has 20 + 230 + 23 + 785 = 1058 bytes, so writing over the 5000 old ones in
    // place would leave a tail of x.
    bench.env().WriteTreeFile("work/VMERG.DAT", std::string(5000, 'x'));
    auto lines = RunAndWrite(bench, "V X 00\nV X 06\n");
    EXPECT_EQ(lines.size(), 4u);
    EXPECT_EQ(bench.env().ReadTreeFile("work/VMERG.DAT").find('x'), std::string::npos);
}

TEST(VmErg, AFileThatCannotBeCreatedIsWriteErrorTen) {
    testutil::VmBench bench;
    ASSERT_EQ(bench.Load("V X 00\nV X 06\n"), 0);
    bench.Run();
    // A directory of that name, which holds a file, cannot be deleted or created over.
    mkdir((bench.env().write_dir() + "vmerg.dat").c_str(), 0755);
    bench.env().WriteTreeFile("work/vmerg.dat/keep", "x");
    // The partial file has another name and can still be created; it is the final rename onto the
    // directory that fails and gives this error.
    EXPECT_EQ(vmerg_write("VMERG.DAT"), -1);
    EXPECT_EQ(vmprog_ladefehler(), VM_WRITE_CREATE);
}

TEST(VmErg, ALineThatCannotBeWrittenWholeIsWriteErrorEleven) {
    testutil::VmBench bench;
    ASSERT_EQ(bench.Load("V X 00\nV X 06\n"), 0);
    bench.Run();
    // Declared outside the block so that the size limit is lifted again before the checks run.
    int result;
    {
        // Files of this process may not grow beyond 512 bytes; the file needs more.
        testutil::ScopedFileSizeLimit limit(512);
        // The first three lines take 273 bytes, so the limit falls inside the 785-byte fourth
        // line. Whether the write or the close notices it, the error is the same.
        result = vmerg_write("VMERG.DAT");
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(vmprog_ladefehler(), VM_WRITE_LINE);
    struct stat st;
    EXPECT_NE(stat((bench.env().write_dir() + "vmerg.dat").c_str(), &st), 0);  // no truncated file stays
}

TEST(VmMsg, UnknownRequestsAndNamesAreAnswered) {
    testutil::VmBench bench;
    ASSERT_EQ(bench.Load("S ABCDE 1 2 3 4 5 00 00 00 00\n"), 0);
    struct Case {
        uint8_t cls, section, length, data0;
        int result;
        uint8_t code, answer_length;
    } cases[] = {
        {15, 2, 0, 0, 2, VM_ANSWER_UNKNOWN, 0}, {13, 0, 0, 0, 2, VM_ANSWER_UNKNOWN, 0},
        {14, 1, 0, 0, 2, VM_ANSWER_UNKNOWN, 0}, {15, 5, 1, 4, 2, VM_ANSWER_UNKNOWN, 0},
        {15, 5, 1, 3, 0, VM_ANSWER_DONE, 255},  {15, 1, 6, 'X', 0, VM_ANSWER_DONE, 0},
        {15, 1, 6, 'A', 0, VM_ANSWER_DONE, 0},  // "A" alone is not ABCDE
    };
    // An unknown request returns 2, but an ECU name that is not in the program counts as answered:
    // result 0 with an empty answer.
    for (const Case& c : cases) {
        // Clears the name bytes of the case before, so that data0 is followed by zeros and reads
        // as a one-letter name.
        vm_request_record() = VmRequest{};
        vm_request_record().data[0] = c.data0;
        EXPECT_EQ(vm_request(c.cls, c.section, c.length, 7), c.result) << int(c.cls) << "/" << int(c.section);
        EXPECT_EQ(vm_answer_record().code, c.code);
        EXPECT_EQ(vm_answer_record().length, c.answer_length);
    }
    // Six bytes take the closing zero along; the full name matches and the answer is the two-byte
    // register word.
    std::memcpy(vm_request_record().data, "ABCDE", 6);
    EXPECT_EQ(vm_request(15, 1, 6, 1), 0);
    EXPECT_EQ(vm_answer_record().length, 2);
}

}  // namespace
