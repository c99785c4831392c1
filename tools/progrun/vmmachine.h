// progrun's VM machine: the store of a loaded VM program and the machine that
// executes it one instruction per step.
//
// The machine has a condition flag, four 256-byte data buffers (0 receives
// every answer telegram, 1 is the send buffer of SENDBF, 2 is the one written
// to VMERG.DAT, 3 is general), one register word per ECU record, a checksum
// byte, the row and frame-write flags and the run status. Instructions talk to
// the ECU of the current ECU record through the telegram layer (vmtelegram.h).
//
// Every instruction checks that it carries the operand bytes it reads and that
// its positions and lengths stay inside the buffers; anything else is an
// execution error (run status 5), never a read of another instruction's
// operands or past a buffer.
//
// The machine knows which buffer bytes hold data. The reset's zeros are data
// until the first answer replaces them. After an exchange only the bytes the
// ECU sent are data in the receive buffer; the bytes past its answer (all of
// them when none came) are missing, whatever the buffer holds there. Bytes the
// program writes become data, and SWAP carries the marks with the bytes. An
// instruction that would read a missing byte (a compare, transfer, arithmetic
// or checksum) is not carried out: the flag becomes 0, as for a telegram
// without an answer, and the program goes on. A CHKSGA skipped so leaves the
// checksum missing until the next RSTCHK: CMPCHK and PUTCHK are not carried
// out against it. A check byte worked out of a missing byte (SENDBF's, or
// WRICHK's missing checksum) is missing; the instruction is not carried out
// when the telegram it would send holds a missing byte.
// Instructions only move forward, so every program ends: at END, at an error,
// or by running past its last instruction (an error).
//
// One module-level machine per process, single-threaded use.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

// Store limits.
constexpr int kVmMaxEcus = 30;
constexpr int kVmMaxInstructions = 1400;
constexpr int kVmMaxOperandBytes = 14000;
constexpr int kVmMaxInstructionOperands = 253;
constexpr int kVmBufferSize = 256;

// Run status (the low byte of progrun's exit code).
enum VmRunStatus : uint16_t {
    VM_STATUS_RESET = 0,
    VM_STATUS_LOADED = 1,
    VM_STATUS_RUNNING = 2,
    VM_STATUS_ENDED = 3,  // ran from BEGIN to END
    VM_STATUS_EXEC_ERROR = 5,
    VM_STATUS_LOAD_ERROR = 10,
    VM_STATUS_WRITE_ERROR = 11,
};

// Results of vm_execute_step.
enum VmStepResult {
    VM_STEP_CONTINUE = 0,
    VM_STEP_ENDED = 1,
    VM_STEP_ERROR = 2,
    VM_STEP_ENDED_FRAME = 3,  // ended with the frame-write flag set
};

struct VmInstruction {
    char condition = 'X';  // 'X' always, '0' flag 0, '1' flag 1 or more, other: never
    uint8_t opcode = 0;
    uint16_t offset = 0;  // first operand byte in the operand store
    uint8_t count = 0;    // operand bytes
};

struct VmEcuRecord {
    char name[6] = {};      // 5 characters and a terminator
    uint8_t param[5] = {};  // protocol, address, third, fourth, fifth parameter byte
    uint16_t word1 = 0;
    uint16_t word2 = 0;
};

struct VmMachine {
    std::vector<VmInstruction> program;
    std::vector<uint8_t> operands;
    size_t pc = 0;  // index of the next instruction
    std::vector<VmEcuRecord> ecus;
    uint16_t registers[kVmMaxEcus] = {};
    int current = -1;  // current ECU record, -1 none
    int16_t flag = 0;
    uint8_t buffer[4][kVmBufferSize] = {};
    // Per buffer, the bytes that hold no data: at the start none (the reset's
    // zeros are data).
    std::bitset<kVmBufferSize> missing[4] = {};
    uint8_t checksum = 0;
    bool checksum_missing = false;  // a CHKSGA since RSTCHK met a missing byte
    uint8_t row_flag = 0;
    uint8_t frame_write = 0;
    uint8_t tk_length_high = 0;  // SETKPM's header for SENDTK
    uint8_t tk_mode[2] = {};
    uint8_t tk_third[2] = {};
    uint16_t status = VM_STATUS_RESET;
    char ident[18] = {};  // the program header's identification and text
    char text[50] = {};
};

// The process's machine.
VmMachine& vm_machine();

// Clears the machine: stores, counters, buffers, flags, header; current
// record -1, run status 0.
void vm_reset();

// Store appends of the loader's messages. False when the store is full (31st
// ECU record, 1401st instruction, operand store beyond 14000 bytes, more than
// 253 operands); nothing is stored then.
bool vm_store_ecu(const VmEcuRecord& record);
bool vm_store_instruction(char condition, uint8_t opcode, const uint8_t* operands, int count);

// Executes the instruction at the program counter and advances the counter.
// Returns a VmStepResult; an error sets run status 5.
int vm_execute_step();
