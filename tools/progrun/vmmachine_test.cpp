// Tests of the VM machine's instructions that need no ECU: flags, buffers,
// checksum, arithmetic, control flow, and the checks that make a malformed
// instruction an execution error.
#include "tools/progrun/vmmachine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/progrun/vm_test_util.h"

namespace {

const char kEcu[] = "S ECU01 1 2 3 4 5 00 00 00 00\nS ECU02 1 2 3 4 5 00 00 00 00\n";
const char kStartEcu[] = "V X 0E 45 43 55 30 31 00\n";  // STASGP ECU01

struct Case {
    std::string body;           // between BEGIN and END
    int result;                 // of the last step
    std::vector<uint8_t> buf2;  // expected first bytes of buffer 2
    int flag;                   // expected flag, -1: not looked at
};

void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        testutil::VmBench bench;
        ASSERT_EQ(bench.Load(std::string(kEcu) + "V X 00\n" + c.body + "V X 06\n"), 0) << c.body;
        EXPECT_EQ(bench.Run(), c.result) << c.body;
        const VmMachine& m = vm_machine();
        EXPECT_EQ(m.status, c.result == VM_STEP_ERROR ? VM_STATUS_EXEC_ERROR : VM_STATUS_ENDED) << c.body;
        EXPECT_EQ(std::vector<uint8_t>(m.buffer[2], m.buffer[2] + c.buf2.size()), c.buf2) << c.body;
        if (c.flag >= 0) {
            EXPECT_EQ(m.flag, c.flag) << c.body;
        }
    }
}

TEST(VmMachine, BufferInstructions) {
    RunCases({
        // MOV zero-fills the target; PUT keeps its other bytes.
        {"V X 20 02 00 05 AB CD\nV X 20 03 02 01 11 22 33\nV X 1A 02 02 01 00 05\n",
         1,
         {0xAB, 0xCD, 0, 0},
         -1},
        {"V X 20 02 00 05 AB CD\nV X 20 03 02 01 11 22 33\nV X 1B 02 02 01 00 05\n",
         1,
         {0xAB, 0xCD, 0x33},
         -1},
        // MOV within one buffer reads the source before clearing.
        {"V X 20 02 02 01 11 22\nV X 1A 02 02 02 02 01\n", 1, {0, 0x11, 0x22, 0}, -1},
        {"V X 20 02 02 01 F0 0F\nV X 20 02 00 01 FF 00\nV X 1C 02 02 01 00 01\n", 1, {0xF0, 0x00}, -1},
        {"V X 20 02 02 01 F0 0F\nV X 20 02 00 01 FF 00\nV X 1D 02 02 01 00 01\n", 1, {0xFF, 0x0F}, -1},
        {"V X 20 02 02 01 F0 0F\nV X 20 02 00 01 FF 00\nV X 1E 02 02 01 00 01\n", 1, {0x0F, 0x0F}, -1},
        {"V X 20 02 02 01 0F F0\nV X 1F 02 02 01\n", 1, {0xF0, 0x0F}, -1},
        {"V X 20 02 02 01 11 22\nV X 21 01 02 02 99\n", 1, {0x11, 0x99}, -1},
        {"V X 20 01 03 01 77\nV X 22 02 03\n", 1, {0x77}, -1},
        // Checksum: 01 ^ 02 ^ 04 = 07, + 1 = 08, stored at buffer 2 position 1.
        {"V X 20 03 00 01 01 02 04\nV X 11\nV X 12 01 03\nV X 18\nV X 23 02 01\nV X 14 01\n", 1, {0x08}, 0},
        {"V X 20 03 00 01 08 02 04\nV X 11\nV X 12 01 01\nV X 14 01\n", 1, {}, 1},
    });
}

TEST(VmMachine, ArithmeticAndCompares) {
    const std::string operands = "V X 20 02 03 01 01 FF\nV X 20 02 00 01 00 02\n";
    RunCases({
        {operands + "V X 2B 02 03 01 00 01 02 01\n", 1, {0x02, 0x01}, -1},  // 0x01FF + 0x0002
        {operands + "V X 2C 02 03 01 00 01 02 01\n", 1, {0x03, 0xFE}, -1},  // 0x01FF * 2
        {operands + "V X 2D 00 03 01 00 02 02 01\n", 1, {0xFF}, -1},        // 01 - 02, one byte
        // COMPAR relation 1, width 2, order 0, buffer 0, position 1, constant 01 00 against 01 02.
        {"V X 20 02 00 01 01 02\nV X 30 01 02 00 00 01 01 00\n", 1, {}, 1},
        {"V X 20 02 00 01 01 02\nV X 30 FF 02 01 00 01 01 03\n", 1, {}, 1},  // 0x0201 < 0x0301
        {"V X 20 02 00 01 01 02\nV X 30 00 01 00 00 02 02\n", 1, {}, 1},     // one byte, equal
        {"V X 20 02 00 01 01 02\nV X 30 00 00 00 00 02 03\n", 1, {}, 0},
        {"V X 20 03 00 01 0A 0B 0C\nV X 03 02 05 0B 0C\n", 1, {}, 1},  // as many bytes as given
        {"V X 20 03 00 01 0A 0B 0C\nV X 03 02 02 0B 0D\n", 1, {}, 0},
        {"V X 20 01 00 01 05\nV X 19 01 05 06\n", 1, {}, 1},
        {"V X 20 01 00 01 07\nV X 19 01 05 06\n", 1, {}, 0},
    });
}

TEST(VmMachine, ControlFlowAndFlags) {
    RunCases({
        // Condition "1" after a compare that set the flag to 0 is skipped; "0" runs.
        {"V X 19 01 05 06\nV 1 16 01\nV 0 0C 01\nV X 0A\n", 1, {}, 0},
        {"V Z 16 01\n", 1, {}, 1},   // any other condition never runs
        {"V X 16 01\n", 3, {}, -1},  // END with the frame-write flag
        {"V X 16 01\nV X 17\n", 3, {}, 0},
        {"V X 16 00\nV X 17\n", 1, {}, 1},
        {"V X 01\nV X 16 01\n", 1, {}, -1},                           // BREAK passes to END
        {"V X 09 05\nV X 16 01\nV X 04 05\nV X 16 00\n", 1, {}, -1},  // JUMPTO a later label
        {"V X 04 07\nV X 09 07\nV X 16 01\n", 1, {}, -1},             // a label only before: the next END
        {"V X 09 07\nV X 16 01\nV X 07\nV X 16 01\n", 3, {}, 1},      // ... or ENDSGP
        {"V X 05 01 02\nV X 0F\nV X 10\nV X 08\n", 1, {}, 1},
    });
}

TEST(VmMachine, MalformedInstructionsAreExecutionErrors) {
    const std::string ecu = kStartEcu;
    RunCases({
        {"V X 25\n", 2, {}, -1},  // opcode 37
        {"V X 2A\n", 2, {}, -1},
        {"V X 33\n", 2, {}, -1},        // above 50
        {"V X 0D 03 01\n", 2, {}, -1},  // SETSGR without a current record
        {ecu + "V X 0D 11 01\n", 2, {}, -1},
        {ecu + "V X 0D 03 02\n", 2, {}, -1},
        {"V X 0E 58 59 5A 00\n", 2, {}, -1},  // STASGP of an unknown name
        {"V X 0E\n", 2, {}, -1},
        {"V X 0C 02\n", 2, {}, -1},
        {"V X 16 02\n", 2, {}, -1},
        {"V X 1A 02 02 00 00 01\n", 2, {}, -1},  // position 0
        {"V X 1A 03 02 FF 00 01\n", 2, {}, -1},  // 255 + 3 - 1 > 256
        {"V X 1A 03 02 01 00 FF\n", 2, {}, -1},
        {"V X 1A 02 04 01 00 01\n", 2, {}, -1},  // buffer 4
        {"V X 1A 02 02 01 00\n", 2, {}, -1},     // four of five operands
        {"V X 1F 02 04 01\n", 2, {}, -1},
        {"V X 20 03 02 01 AA\n", 2, {}, -1},  // fewer constants than the length
        {"V X 22 00 04\n", 2, {}, -1},
        {"V X 23 04 01\n", 2, {}, -1},
        {"V X 23 01 00\n", 2, {}, -1},
        {"V X 12 FF 03\n", 2, {}, -1},
        {"V X 12 00 01\n", 2, {}, -1},
        {"V X 14 00\n", 2, {}, -1},
        {"V X 03 00 01 00\n", 2, {}, -1},
        {"V X 03 01\n", 2, {}, -1},
        {"V X 19 00 01 02\n", 2, {}, -1},
        {"V X 2B 02 04 01 00 01 02 01\n", 2, {}, -1},
        {"V X 2B 02 03 01 00 01 02\n", 2, {}, -1},
        {"V X 2B 02 03 00 00 01 02 01\n", 2, {}, -1},
        {"V X 30 02 02 00 00 01 01 00\n", 2, {}, -1},  // relation 2
        {"V X 30 01 03 00 00 01 01 00\n", 2, {}, -1},  // width 3
        {"V X 30 01 02 02 00 01 01 00\n", 2, {}, -1},  // byte order 2
        {"V X 30 01 02 00 00 01 01\n", 2, {}, -1},     // width 2 without its second byte
        {"V X 28 01 02 03 04\n", 2, {}, -1},           // SETKPM with four of five
        {"V X 32 01\n", 2, {}, -1},
        {ecu + "V X 0B 03 00 FF FF 00\n", 2, {}, -1},                 // header of five bytes
        {ecu + "V X 0B 04 00 FF FF 00 00 01 02 03\n", 2, {}, -1},     // length 4, three bytes
        {ecu + "V X 13 0B 03 00 FF FF 00 00 01 02 03\n", 2, {}, -1},  // WRICHK: index 11 of 10 operands
        {ecu + "V X 13 09 04 00 FF FF 00 00 01 02 03\n", 2, {}, -1},  // length 4, three bytes
        {ecu + "V X 24 09 00 FF\n", 2, {}, -1},  // SENDBF: first mask of two bytes, second missing
        {ecu + "V X 24 00 00\n", 2, {}, -1},
        {ecu + "V X 20 01 01 01 FB\nV X 24 00 02 00 00\n", 2, {}, -1},  // send buffer length 251
        {ecu + "V X 29 03 01 02\n", 2, {}, -1},                         // SENDTK length 3, two bytes
        {"V X 29 00\n", 2, {}, -1},
        {"V X 0B 00 00 FF FF 00 00\n", 2, {}, -1},
        {"V X 15 01\n", 2, {}, -1},  // CODEDC without a current record
    });
}

TEST(VmMachine, JumpsWithoutAnEndAndProgramsWithoutEndFail) {
    testutil::VmBench bench;
    ASSERT_EQ(bench.Load("V X 00\nV X 09 07\nV X 04 07\n"), 0);
    EXPECT_EQ(bench.Run(), VM_STEP_ERROR);  // the label, then past the end
    ASSERT_EQ(bench.Load("V X 00\nV X 09 08\nV X 04 07\n"), 0);
    EXPECT_EQ(bench.Run(), VM_STEP_ERROR);
    ASSERT_EQ(bench.Load("V X 00\nV X 01\nV X 08\n"), 0);
    EXPECT_EQ(bench.Run(), VM_STEP_ERROR);
    EXPECT_EQ(vm_machine().status, VM_STATUS_EXEC_ERROR);
    ASSERT_EQ(bench.Load("V X 08\nV X 06\n"), 0);  // END without BEGIN keeps status 1
    vm_machine().status = VM_STATUS_LOADED;
    EXPECT_EQ(bench.Run(), VM_STEP_ENDED);
    EXPECT_EQ(vm_machine().status, VM_STATUS_LOADED);
}

TEST(VmMachine, RegisterBitsOfTheCurrentEcu) {
    testutil::VmBench bench;
    ASSERT_EQ(bench.Load(std::string(kEcu) + "V X 00\n" + kStartEcu +
                         "V X 0D 03 01\nV X 0D 00 01\nV X 0D 00 00\nV X 0D 10 01\nV X 07\n"
                         "V X 0E 45 43 55 30 32\nV X 0D 0F 01\nV X 06\n"),
              0);
    EXPECT_EQ(bench.Run(), VM_STEP_ENDED);
    const VmMachine& m = vm_machine();
    EXPECT_EQ(m.registers[0], 0x0008);
    EXPECT_EQ(m.registers[1], 0x8000);  // a name of five bytes without terminator
    EXPECT_EQ(m.current, 1);
    ASSERT_EQ(bench.Load(std::string(kEcu) + "V X 00\n" + kStartEcu + "V X 0D 03 01\nV X 02\nV X 06\n"), 0);
    EXPECT_EQ(bench.Run(), VM_STEP_ENDED);
    EXPECT_EQ(vm_machine().registers[0], 0);
}

}  // namespace
