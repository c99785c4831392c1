// Tests of the VM program loader: line kinds, scanners, store limits and errors.
#include "tools/progrun/vmload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/progrun/vm_test_util.h"

namespace {

// Copies one instruction's slice of the operand store all instructions share, from offset up to
// offset + count. The index i must be below program.size(), so callers assert the size first.
std::vector<uint8_t> Operands(const VmMachine& m, size_t i) {
    const VmInstruction& ins = m.program[i];
    return {m.operands.begin() + ins.offset, m.operands.begin() + ins.offset + ins.count};
}

// The line must bring its own LF, or the copies would run together into one long line.
std::string Repeat(const std::string& line, int n) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += line;
    return text;
}

// An instruction line with n operand bytes. With 254 operands it has 6 + 3 * 254 = 768 characters,
// still under kVmMaxLine, so the operand limit is what stops it and not the cut of a long line.
std::string HexOperands(int n) {
    std::string text = "V X 05";
    for (int i = 0; i < n; ++i)
        text += " 7F";
    return text + "\n";
}

// The store limits are tried as pairs, the last size that fits and the first that does not. 56
// lines of 250 operands give exactly 14000 bytes with far fewer than 1400 instructions, so one
// more byte can only hit the byte limit.
TEST(VmLoad, ErrorsAndTheirCodes) {
    testutil::VmBench bench;
    struct Case {
        std::string text;
        uint16_t error;  // 0: loads
    } cases[] = {
        {"\tV X 00\n", VM_LOAD_LINE_KIND},
        {"V X 00\nX\n", VM_LOAD_LINE_KIND},
        {"S ABCDE 1 2 3 4 5 01 02 03\n", VM_LOAD_ECU_HEX},
        {"S ABCDE 1 2 3 4 5 01 02 03 123\n", VM_LOAD_ECU_HEX},
        {"S ABCDE 1 2 3 4 5 01 02\n", VM_LOAD_ECU_HEX},
        {"S ABCDE 1 2 3 4 5 01 02 123 04\n", 0},  // only the fourth counts
        {"V X\n", VM_LOAD_CODE},
        {"V X ZZ 01\n", VM_LOAD_CODE},
        {"V X 123\n", VM_LOAD_CODE},
        {Repeat("S ABCDE 1 2 3 4 5 01 02 03 04\n", 30), 0},
        {Repeat("S ABCDE 1 2 3 4 5 01 02 03 04\n", 31), VM_LOAD_ECUS_FULL},
        {Repeat("V X 08\n", 1400), 0},
        {Repeat("V X 08\n", 1401), VM_LOAD_PROGRAM_FULL},
        {Repeat(HexOperands(250), 56), 0},  // 14000 operand bytes
        {Repeat(HexOperands(250), 56) + "V X 05 01\n", VM_LOAD_PROGRAM_FULL},
        {HexOperands(253), 0},
        {HexOperands(254), VM_LOAD_TOO_MANY_OPERANDS},
        {"; comment\n description\nD text\nT text\nV X 06\n", 0},
    };
    // The cases share one bench, so the limits come out right only if each load starts with an
    // empty machine.
    for (const Case& c : cases) {
        int result = bench.Load(c.text);
        // The message is cut to 60 characters because the largest texts run to more than 42000.
        EXPECT_EQ(result, c.error ? -1 : 0) << c.text.substr(0, 60);
        EXPECT_EQ(vmprog_ladefehler(), c.error) << c.text.substr(0, 60);
    }
}

TEST(VmLoad, AFileNameOfThirteenCharactersCannotBeOpened) {
    testutil::VmBench bench;
    EXPECT_EQ(bench.Load("V X 06\n", "abcdefghi.vmx"), -1);  // 13 characters
    EXPECT_EQ(vmprog_ladefehler(), VM_LOAD_OPEN);
    EXPECT_EQ(bench.Load("V X 06\n", "abcdefgh.vmx"), 0);
    // vmprog_load is called directly below and expects a machine its caller has reset.
    vm_reset();
    // The successful load before this set the error code back to 0, so the code checked next comes
    // from this call.
    EXPECT_EQ(vmprog_load("missing.vm"), -1);
    EXPECT_EQ(vmprog_ladefehler(), VM_LOAD_OPEN);
}

// The file table reaches only the first 65535 bytes of a file: a longer
// program cannot be read to its end and must not load as its first part.
TEST(VmLoad, AProgramLongerThanTheFileTableReachesIsNotLoaded) {
    testutil::VmBench bench;
    const std::string instruction = "V X 06\n";
    struct Case {
        size_t size;  // of the whole file
        int result;
    } cases[] = {{65535, 0}, {65536, -1}, {70000, -1}};
    for (const Case& c : cases) {
        // One long comment line fills the file, and the instruction takes its last 7 bytes. For
        // 65535 that is 65527 semicolons, an LF and the instruction, which loads only when the
        // file is read to its very end.
        const std::string text = std::string(c.size - instruction.size() - 1, ';') + "\n" + instruction;
        ASSERT_EQ(text.size(), c.size);
        EXPECT_EQ(bench.Load(text), c.result) << c.size;
        EXPECT_EQ(vmprog_ladefehler(), c.result ? VM_LOAD_OPEN : VM_LOAD_OK) << c.size;
        if (c.result == 0) EXPECT_EQ(vm_machine().program.size(), 1u);
    }
}

TEST(VmLoad, InstructionLines) {
    testutil::VmBench bench;
    // The code and operands may have one or two digits in either case: "0B" and "b" both give 11.
    ASSERT_EQ(bench.Load("V X 0B 12 3\nV 1 b 123 04\nV 0 1a 01 02 03 0 ff\n"), 0);
    const VmMachine& m = vm_machine();
    ASSERT_EQ(m.program.size(), 3u);
    EXPECT_EQ(m.program[0].condition, 'X');
    EXPECT_EQ(m.program[0].opcode, 11);
    EXPECT_EQ(Operands(m, 0), (std::vector<uint8_t>{0x12, 0x03}));
    EXPECT_EQ(m.program[1].opcode, 11);
    EXPECT_TRUE(Operands(m, 1).empty());  // a three-digit first operand ends the list
    EXPECT_EQ(m.program[2].condition, '0');
    EXPECT_EQ(Operands(m, 2), (std::vector<uint8_t>{1, 2, 3, 0, 0xFF}));
}

TEST(VmLoad, AnEmptyLineEndsTheLoadSuccessfully) {
    testutil::VmBench bench;
    // With CR dropped the third line is empty. The "X" line after it would be load error 2 if the
    // loader still reached it.
    ASSERT_EQ(bench.Load("V X 00\r\nV X 08\r\n\r\nV X 06\r\nX bad line\n"), 0);
    EXPECT_EQ(vm_machine().program.size(), 2u);
    ASSERT_EQ(bench.Load("V X 00\nV X 06"), 0);  // a last line without LF is not loaded
    EXPECT_EQ(vm_machine().program.size(), 1u);
}

TEST(VmLoad, EcuRecords) {
    testutil::VmBench bench;
    ASSERT_EQ(bench.Load("S FGHIJ 6\n"), -1);  // no hexadecimal values
    // The fifth decimal value of the second record meets "a0", finds no digit and stores 0 without
    // moving on, so "a0" is still there as the first hexadecimal value.
    ASSERT_EQ(bench.Load("S  ABCDE|1 23 123  4 5 01 a0 3 ff\nS FGHIJ 6 7 8 9 a0 b1 c2 d3\n"), 0);
    const VmMachine& m = vm_machine();
    // The record that failed above is not counted: LoadEcu returns before its load request.
    ASSERT_EQ(m.ecus.size(), 2u);
    const VmEcuRecord& e = m.ecus[0];
    EXPECT_STREQ(e.name, "ABCDE");
    // "123" is an unreported error that stores 0.
    EXPECT_EQ(std::vector<uint8_t>(e.param, e.param + 5), (std::vector<uint8_t>{1, 23, 0, 4, 5}));
    // Hexadecimal values: low byte of word 1, its high byte, low byte of word 2, its high byte.
    EXPECT_EQ(e.word1, 0xA001);
    EXPECT_EQ(e.word2, 0xFF03);
    EXPECT_STREQ(m.ecus[1].name, "FGHIJ");
    EXPECT_EQ(m.ecus[1].param[4], 0);  // missing: 0
    EXPECT_EQ(m.ecus[1].word1, 0xB1A0);
    EXPECT_EQ(m.ecus[1].word2, 0xD3C2);
}

TEST(VmLoad, HeaderKeepsSeventeenCharactersAndSkipsNineteen) {
    testutil::VmBench bench;
    // progbld's header: VIN, "|", GM... The text starts at GM's second character.
    ASSERT_EQ(bench.Load("K  WBA12345678901234|ABCDEFGH12345678\n"), 0);
    EXPECT_STREQ(vm_machine().ident, "WBA12345678901234");
    // Counted from the identification's start, "|" is at offset 17 and "A" at 18; the text is
    // copied from offset 19.
    EXPECT_STREQ(vm_machine().text, "BCDEFGH12345678");
    ASSERT_EQ(bench.Load("K " + std::string(100, 'x') + "\n"), 0);
    // 100 - 19 leaves 81 characters, of which the field takes 49.
    EXPECT_EQ(std::string(vm_machine().text), std::string(49, 'x'));
    ASSERT_EQ(bench.Load("K short\n"), 0);
    EXPECT_STREQ(vm_machine().ident, "short");
    // The text would start past the line's end, so nothing is copied and the zeroed field stays
    // empty.
    EXPECT_STREQ(vm_machine().text, "");
}

TEST(VmLoad, Scanners) {
    struct Case {
        std::string line;
        int dez, dez_value, hex, hex_value;
    } cases[] = {
        {"  12", 0, 12, 0, 0x12}, {"7", 0, 7, 0, 7},     {"", 0, 0, -1, 0},   {"123", -1, 0, -1, 0},
        {"\tfF", 0, 0, 0, 0xFF},  {"0a", 0, 0, 0, 0x0A}, {"g1", 0, 0, -1, 0},
    };
    for (const Case& c : cases) {
        size_t pos = 0;
        // Starts at a value no case expects, so a stored 0 is seen to be written and not left
        // over.
        uint8_t value = 99;
        EXPECT_EQ(readDez(c.line, &pos, &value), c.dez) << c.line;
        EXPECT_EQ(value, c.dez_value) << c.line;
        // Both scanners advance pos, so it goes back to the start for the second one.
        pos = 0;
        EXPECT_EQ(readHex(c.line, &pos, &value), c.hex) << c.line;
        EXPECT_EQ(value, c.hex_value) << c.line;
    }
    size_t pos = 0;
    EXPECT_EQ(skipBlanks(" \t ", &pos), 1);
    pos = 0;
    EXPECT_EQ(skipBlanks(" \tx", &pos), 0);
    // The position stays on the "x", the first character that is not blank.
    EXPECT_EQ(pos, 2u);
}

}  // namespace
