// progrun's VM machine and instruction set (see vmmachine.h).
#include "tools/progrun/vmmachine.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <utility>

#include "coding/base/codsgkomm.h"
#include "tools/progrun/vmtelegram.h"
#include "tools/vmcommon/vmopcode.h"

namespace {

constexpr int kError = VM_STEP_ERROR;
constexpr int kGo = VM_STEP_CONTINUE;
constexpr uint8_t kMinusTwo[2] = {0xFE, 0xFF};  // answer mode -2, little-endian

VmMachine g_machine;

// The operand bytes of the executing instruction.
struct Ops {
    uint8_t* b;
    int n;
    VmOpcode op;  // for the handlers that serve several instructions
};

uint16_t Word(const uint8_t* at) {
    return uint16_t(at[0] | at[1] << 8);
}

// A run of `length` bytes from `position` (counted from 1) inside a buffer.
bool InBuffer(int position, int length) {
    return position >= 1 && position - 1 + length <= kVmBufferSize;
}

bool IsBuffer(int number) {
    return number >= 0 && number <= 3;
}

uint8_t* At(VmMachine& m, int buffer, int position) {
    return &m.buffer[buffer][position - 1];
}

// True when the `length` bytes from `position` (inside the buffer) all hold
// data by the buffer's marks of missing bytes.
bool Held(const std::bitset<kVmBufferSize>& missing, int position, int length) {
    for (int i = 0; i < length; ++i) {
        if (missing[size_t(position - 1 + i)]) return false;
    }
    return true;
}

// The program wrote the bytes: they hold data now.
void MarkHeld(std::bitset<kVmBufferSize>& missing, int position, int length) {
    for (int i = 0; i < length; ++i)
        missing.reset(size_t(position - 1 + i));
}

const VmEcuRecord* Current(const VmMachine& m) {
    return m.current >= 0 ? &m.ecus[size_t(m.current)] : nullptr;
}

// Interface parameters from the current record with its third byte replaced.
void SetParams(const VmEcuRecord& r, uint8_t third) {
    vm_set_ecu_params(r.param[0], r.param[1], third, r.param[3], r.param[4], r.word1, r.word2);
}

// One exchange into the receive buffer; the flag tells whether it was answered.
// The bytes of this answer are the receive buffer's data, the rest is missing.
int Send(VmMachine& m, const uint8_t* header, const uint8_t* telegram) {
    int r = vm_exchange(header, telegram, m.buffer[0]);
    if (r < 0) return kError;
    m.missing[0] = ~std::bitset<kVmBufferSize>() << size_t(vm_answer_count());
    m.flag = r == 1;
    return kGo;
}

// Moves the program counter forward to the next END or ENDSGP or, for a label
// of 0 or more, to a DEFLAB of that label that comes first. False when there is none.
bool SeekForward(VmMachine& m, int label) {
    for (size_t i = m.pc; i < m.program.size(); ++i) {
        const VmInstruction& ins = m.program[i];
        auto op = VmOpcode(ins.opcode);
        bool labelled = op == VmOpcode::DEFLAB && ins.count >= 1 && m.operands[ins.offset] == label;
        if (op == VmOpcode::END || op == VmOpcode::ENDSGP || (label >= 0 && labelled)) {
            m.pc = i;
            return true;
        }
    }
    return false;
}

int FlagIf(VmMachine& m, bool condition) {
    m.flag = condition ? 1 : 0;
    return kGo;
}

// An instruction that would read a byte that holds no data is not carried
// out; the flag becomes 0, as for a telegram that got no answer.
int Missing(VmMachine& m) {
    return FlagIf(m, false);
}

// --- Instructions ----------------------------------------------------------------

int Begin(VmMachine& m, Ops) {
    sws_aust();
    vm_set_repeat(5);
    m.flag = 1;
    m.row_flag = m.frame_write = 0;
    std::memset(m.registers, 0, sizeof m.registers);
    m.status = VM_STATUS_RUNNING;
    return kGo;
}

int Break(VmMachine& m, Ops) {
    return SeekForward(m, -1) ? kGo : kError;
}

int ClearRegisters(VmMachine& m, Ops) {
    std::memset(m.registers, 0, sizeof m.registers);
    return kGo;
}

int CompareReceived(VmMachine& m, Ops o) {
    int length = std::min<int>(o.b[1], o.n - 2);
    if (!InBuffer(o.b[0], length)) return kError;
    if (!Held(m.missing[0], o.b[0], length)) return Missing(m);
    return FlagIf(m, std::memcmp(At(m, 0, o.b[0]), o.b + 2, size_t(length)) == 0);
}

int Nothing(VmMachine&, Ops) {
    return kGo;
}

int End(VmMachine& m, Ops) {
    sws_aust();
    if (m.status == VM_STATUS_RUNNING) m.status = VM_STATUS_ENDED;
    return m.frame_write ? VM_STEP_ENDED_FRAME : VM_STEP_ENDED;
}

int EndEcu(VmMachine& m, Ops) {
    sws_aust();
    m.current = -1;
    m.flag = 1;
    return kGo;
}

int SetFlag(VmMachine& m, Ops) {
    m.flag = 1;
    return kGo;
}

int JumpTo(VmMachine& m, Ops o) {
    return SeekForward(m, o.b[0]) ? kGo : kError;
}

int ReadRow(VmMachine& m, Ops) {
    return FlagIf(m, m.row_flag == 0);
}

int SendTelegram(VmMachine& m, Ops o) {
    if (!Current(m) || Word(o.b) > o.n - 6) return kError;
    return Send(m, o.b, o.b + 6);
}

// SETFR, STFRMW: a 0/1 flag.
int SetOneBit(uint8_t* flag, Ops o) {
    if (o.b[0] > 1) return kError;
    *flag = o.b[0];
    return kGo;
}

int SetRow(VmMachine& m, Ops o) {
    return SetOneBit(&m.row_flag, o);
}

int SetFrameWrite(VmMachine& m, Ops o) {
    return SetOneBit(&m.frame_write, o);
}

int SetRegisterBit(VmMachine& m, Ops o) {
    if (!Current(m) || o.b[0] > 16 || o.b[1] > 1) return kError;
    if (o.b[0] == 16) return kGo;
    uint16_t& word = m.registers[m.current];
    uint16_t bit = uint16_t(1u << o.b[0]);
    word = o.b[1] ? uint16_t(word | bit) : uint16_t(word & ~bit);
    return kGo;
}

// The name is the operand bytes up to a zero (at most 6), compared over 6
// characters with the records' names.
int StartEcu(VmMachine& m, Ops o) {
    vm_set_repeat(5);
    char name[7] = {};
    std::memcpy(name, o.b, size_t(std::min(o.n, 6)));
    for (size_t i = 0; i < m.ecus.size(); ++i) {
        if (std::strncmp(m.ecus[i].name, name, 6) == 0) {
            m.current = int(i);
            SetParams(m.ecus[i], m.ecus[i].param[2]);
            return kGo;
        }
    }
    return kError;
}

int ResetChecksum(VmMachine& m, Ops) {
    m.checksum = 0;
    m.checksum_missing = false;
    return kGo;
}

// A range that reaches a missing byte leaves the checksum without the bytes it
// should hold: the checksum is missing until the next RSTCHK.
int ChecksumReceived(VmMachine& m, Ops o) {
    if (!InBuffer(o.b[0], o.b[1])) return kError;
    if (!Held(m.missing[0], o.b[0], o.b[1])) {
        m.checksum_missing = true;
        return Missing(m);
    }
    for (int i = 0; i < o.b[1]; ++i)
        m.checksum ^= *At(m, 0, o.b[0] + i);
    return kGo;
}

// A missing checksum is not sent: WRICHK is not carried out when it would land
// in the header or the telegram.
int WriteChecksum(VmMachine& m, Ops o) {
    const VmEcuRecord* r = Current(m);
    if (!r || o.b[0] >= o.n) return kError;
    if (m.checksum_missing && o.b[0] >= 1 && o.b[0] < 7 + Word(o.b + 1))
        return Word(o.b + 1) > o.n - 7 ? kError : Missing(m);
    o.b[o.b[0]] = m.checksum;
    if (Word(o.b + 1) > o.n - 7) return kError;
    SetParams(*r, 1);
    int result = Send(m, o.b + 1, o.b + 7);
    SetParams(*r, r->param[2]);
    return result;
}

int CompareChecksum(VmMachine& m, Ops o) {
    if (!InBuffer(o.b[0], 1)) return kError;
    if (m.checksum_missing || !Held(m.missing[0], o.b[0], 1)) return Missing(m);
    return FlagIf(m, *At(m, 0, o.b[0]) == m.checksum);
}

// Reads the ECU's coding identification and writes it back with one byte
// changed. An answer that ends before its byte 12 is no answer.
int CodeIdentification(VmMachine& m, Ops o) {
    const VmEcuRecord* r = Current(m);
    if (!r) return kError;
    SetParams(*r, 1);
    const uint8_t ask_header[6] = {4, 0, kMinusTwo[0], kMinusTwo[1], 0, 0};
    const uint8_t ask[4] = {0x2E, 0x00, 0x05, 0x00};
    int result = Send(m, ask_header, ask);
    if (result == kGo && m.flag == 1 && !Held(m.missing[0], 5, 8)) m.flag = 0;
    if (result == kGo && m.flag == 1) {
        const uint8_t write_header[6] = {12, 0, kMinusTwo[0], kMinusTwo[1], 0, 0};
        uint8_t write[12] = {0x2E, 0x00, 0x0D, 0x0E};
        std::memcpy(write + 4, At(m, 0, 5), 8);
        write[4 + 6] = o.b[0];
        result = Send(m, write_header, write);
    }
    SetParams(*r, r->param[2]);
    return result;
}

int ReadFrameWrite(VmMachine& m, Ops) {
    return FlagIf(m, m.frame_write == 0);
}

int IncrementChecksum(VmMachine& m, Ops) {
    ++m.checksum;
    return kGo;
}

int CompareBetween(VmMachine& m, Ops o) {
    if (!InBuffer(o.b[0], 1)) return kError;
    uint8_t v = *At(m, 0, o.b[0]);
    if (!Held(m.missing[0], o.b[0], 1)) return Missing(m);
    return FlagIf(m, o.b[1] <= v && v <= o.b[2]);
}

// MOV, PUT, AND, OR, XOR: o0 length, o1 target buffer, o2 position, o3 source
// buffer, o4 position. The source is read before the target changes, so a
// transfer within one buffer sees the bytes as they were. The bytes read (the
// source's, and the target's for AND, OR and XOR) must hold data, else nothing
// changes.
int Transfer(VmMachine& m, Ops o) {
    const int length = o.b[0];
    if (!IsBuffer(o.b[1]) || !IsBuffer(o.b[3]) || !InBuffer(o.b[2], length) || !InBuffer(o.b[4], length))
        return kError;
    const bool reads_target = o.op == VmOpcode::AND || o.op == VmOpcode::OR || o.op == VmOpcode::XOR;
    if (!Held(m.missing[o.b[3]], o.b[4], length) ||
        (reads_target && !Held(m.missing[o.b[1]], o.b[2], length)))
        return Missing(m);
    uint8_t source[kVmBufferSize];
    std::memcpy(source, At(m, o.b[3], o.b[4]), size_t(length));
    if (o.op == VmOpcode::MOV) {
        std::memset(m.buffer[o.b[1]], 0, kVmBufferSize);
        m.missing[o.b[1]].reset();
    }
    MarkHeld(m.missing[o.b[1]], o.b[2], length);
    uint8_t* target = At(m, o.b[1], o.b[2]);
    for (int i = 0; i < length; ++i) {
        switch (o.op) {
            case VmOpcode::AND:
                target[i] &= source[i];
                break;
            case VmOpcode::OR:
                target[i] |= source[i];
                break;
            case VmOpcode::XOR:
                target[i] ^= source[i];
                break;
            default:
                target[i] = source[i];
        }
    }
    return kGo;
}

int Negate(VmMachine& m, Ops o) {
    if (!IsBuffer(o.b[1]) || !InBuffer(o.b[2], o.b[0])) return kError;
    if (!Held(m.missing[o.b[1]], o.b[2], o.b[0])) return Missing(m);
    for (int i = 0; i < o.b[0]; ++i)
        At(m, o.b[1], o.b[2])[i] = uint8_t(~At(m, o.b[1], o.b[2])[i]);
    return kGo;
}

// MOVC, PUTC: o0 length, o1 buffer, o2 position, the o0 constant bytes.
int PutConstant(VmMachine& m, Ops o) {
    if (!IsBuffer(o.b[1]) || !InBuffer(o.b[2], o.b[0]) || o.n - 3 < o.b[0]) return kError;
    if (o.op == VmOpcode::MOVC) {
        std::memset(m.buffer[o.b[1]], 0, kVmBufferSize);
        m.missing[o.b[1]].reset();
    }
    std::memcpy(At(m, o.b[1], o.b[2]), o.b + 3, o.b[0]);
    MarkHeld(m.missing[o.b[1]], o.b[2], o.b[0]);
    return kGo;
}

int Swap(VmMachine& m, Ops o) {
    if (!IsBuffer(o.b[0]) || !IsBuffer(o.b[1])) return kError;
    uint8_t keep[kVmBufferSize];
    std::memcpy(keep, m.buffer[o.b[0]], kVmBufferSize);
    std::memcpy(m.buffer[o.b[0]], m.buffer[o.b[1]], kVmBufferSize);
    std::memcpy(m.buffer[o.b[1]], keep, kVmBufferSize);
    std::swap(m.missing[o.b[0]], m.missing[o.b[1]]);
    return kGo;
}

int PutChecksum(VmMachine& m, Ops o) {
    if (!IsBuffer(o.b[0]) || !InBuffer(o.b[1], 1)) return kError;
    if (m.checksum_missing) return Missing(m);
    *At(m, o.b[0], o.b[1]) = m.checksum;
    MarkHeld(m.missing[o.b[0]], o.b[1], 1);
    return kGo;
}

// XORs into v every byte of `bytes` whose bit is set in the `count` mask bytes
// (bit 7 of mask byte k selects byte 8k, bit 0 byte 8k + 7).
uint8_t XorSelected(uint8_t v, const uint8_t* bytes, const uint8_t* mask, int count) {
    for (int k = 0; k < count; ++k) {
        for (int bit = 0; bit < 8; ++bit) {
            if (mask[k] & (0x80 >> bit)) v ^= bytes[8 * k + bit];
        }
    }
    return v;
}

// True when every byte the `count` mask bytes select holds data.
bool SelectedHeld(const std::bitset<kVmBufferSize>& missing, const uint8_t* mask, int count) {
    for (int k = 0; k < count; ++k) {
        for (int bit = 0; bit < 8; ++bit) {
            if ((mask[k] & (0x80 >> bit)) && missing[size_t(8 * k + bit)]) return false;
        }
    }
    return true;
}

// Sends the send buffer (buffer 1) with a check byte worked out of selected
// receive and send buffer bytes stored at send-buffer byte o1.
int SendBuffer(VmMachine& m, Ops o) {
    const VmEcuRecord* r = Current(m);
    const int first = (o.b[0] - 1) / 8 + 1;
    const int second = (o.b[1] - 1) / 8 + 1;
    if (!r || o.n < 2 + first + second) return kError;
    uint8_t* rx = m.buffer[0];
    uint8_t* tx = m.buffer[1];
    const uint8_t v = XorSelected(XorSelected(rx[o.b[0]], rx, o.b + 2, first), tx, o.b + 2 + first, second);
    // The telegram's length as it will be once v is stored (v may land in it).
    uint8_t length_word[2] = {tx[0], tx[1]};
    if (o.b[1] < 2) length_word[o.b[1]] = v;
    const int sent = 6 + Word(length_word);
    if (sent > kVmBufferSize) return kError;
    // v worked out of a missing byte is missing itself; it matters only when
    // it lands in the telegram sent, which must hold data throughout.
    const bool v_held = !m.missing[0][o.b[0]] && SelectedHeld(m.missing[0], o.b + 2, first) &&
                        SelectedHeld(m.missing[1], o.b + 2 + first, second);
    std::bitset<kVmBufferSize> tx_missing = m.missing[1];
    tx_missing.set(o.b[1], !v_held);
    if (!Held(tx_missing, 1, sent)) return Missing(m);
    tx[o.b[1]] = v;
    m.missing[1] = tx_missing;
    SetParams(*r, 0);
    int result = Send(m, tx, tx + 6);
    SetParams(*r, r->param[2]);
    return result;
}

int SetSendHeader(VmMachine& m, Ops o) {
    m.tk_length_high = o.b[0];
    std::memcpy(m.tk_mode, o.b + 1, 2);
    std::memcpy(m.tk_third, o.b + 3, 2);
    return kGo;
}

int SendWithHeader(VmMachine& m, Ops o) {
    const uint8_t header[6] = {o.b[0],       m.tk_length_high, m.tk_mode[0],
                               m.tk_mode[1], m.tk_third[0],    m.tk_third[1]};
    if (!Current(m) || Word(header) > o.n - 1) return kError;
    return Send(m, header, o.b + 1);
}

// ADD, MUL, SUB: o0 width (2 two bytes, high byte first; else one byte), then
// three buffer/position pairs: result at the third := first op second.
int Arithmetic(VmMachine& m, Ops o) {
    const int width = o.b[0] == 2 ? 2 : 1;
    uint32_t value[2] = {};
    for (int i = 0; i < 3; ++i) {
        if (!IsBuffer(o.b[1 + 2 * i]) || !InBuffer(o.b[2 + 2 * i], width)) return kError;
    }
    if (!Held(m.missing[o.b[1]], o.b[2], width) || !Held(m.missing[o.b[3]], o.b[4], width)) return Missing(m);
    for (int i = 0; i < 2; ++i) {
        const uint8_t* at = At(m, o.b[1 + 2 * i], o.b[2 + 2 * i]);
        value[i] = width == 2 ? uint32_t(at[0] << 8 | at[1]) : at[0];
    }
    uint32_t result = o.op == VmOpcode::ADD   ? value[0] + value[1]
                      : o.op == VmOpcode::MUL ? value[0] * value[1]
                                              : value[0] - value[1];
    uint8_t* out = At(m, o.b[5], o.b[6]);
    MarkHeld(m.missing[o.b[5]], o.b[6], width);
    if (width == 2) {
        out[0] = uint8_t(result >> 8);
        out[1] = uint8_t(result);
    } else {
        out[0] = uint8_t(result);
    }
    return kGo;
}

// A value of `width` bytes in the byte order (0 high byte first, 1 low first).
uint16_t ReadValue(const uint8_t* at, int width, int order) {
    if (width == 1) return at[0];
    return order == 0 ? uint16_t(at[0] << 8 | at[1]) : uint16_t(at[1] << 8 | at[0]);
}

int Compare(VmMachine& m, Ops o) {
    const int relation = o.b[0], order = o.b[2];
    const int width = o.b[1] == 2 ? 2 : 1;
    if ((relation != 0 && relation != 1 && relation != 255) || o.b[1] > 2 || order > 1 || !IsBuffer(o.b[3]) ||
        !InBuffer(o.b[4], width) || o.n < 5 + width)
        return kError;
    if (!Held(m.missing[o.b[3]], o.b[4], width)) return Missing(m);
    const uint16_t value = ReadValue(At(m, o.b[3], o.b[4]), width, order);
    const uint16_t constant = ReadValue(o.b + 5, width, order);
    return FlagIf(m, relation == 0 ? value == constant : relation == 1 ? value > constant : value < constant);
}

int Repeat(VmMachine&, Ops o) {
    vm_set_repeat(o.b[0]);
    return kGo;
}

int Wait(VmMachine&, Ops o) {
    vm_wait(uint16_t(o.b[0] << 8 | o.b[1]));
    return kGo;
}

// The instruction table: handler and the fixed operand bytes it reads. A null
// handler is an instruction the machine does not execute.
struct Instruction {
    int (*run)(VmMachine&, Ops);
    int operands;
};

const Instruction kInstructions[kVmOpcodeLast + 1] = {
    {Begin, 0},               // 0 BEGIN
    {Break, 0},               // 1 BREAK
    {ClearRegisters, 0},      // 2 CLRSGR
    {CompareReceived, 2},     // 3 CMPSGA
    {Nothing, 0},             // 4 DEFLAB
    {Nothing, 0},             // 5 DISPTX
    {End, 0},                 // 6 END
    {EndEcu, 0},              // 7 ENDSGP
    {SetFlag, 0},             // 8 INITSR
    {JumpTo, 1},              // 9 JUMPTO
    {ReadRow, 0},             // 10 READFR
    {SendTelegram, 6},        // 11 SENDTG
    {SetRow, 1},              // 12 SETFR
    {SetRegisterBit, 2},      // 13 SETSGR
    {StartEcu, 1},            // 14 STASGP
    {Nothing, 0},             // 15 STOSGA
    {Nothing, 0},             // 16 SWILED
    {ResetChecksum, 0},       // 17 RSTCHK
    {ChecksumReceived, 2},    // 18 CHKSGA
    {WriteChecksum, 7},       // 19 WRICHK
    {CompareChecksum, 1},     // 20 CMPCHK
    {CodeIdentification, 1},  // 21 CODEDC
    {SetFrameWrite, 1},       // 22 STFRMW
    {ReadFrameWrite, 0},      // 23 RDFRMW
    {IncrementChecksum, 0},   // 24 INCCHK
    {CompareBetween, 3},      // 25 CMPSGB
    {Transfer, 5},            // 26 MOV
    {Transfer, 5},            // 27 PUT
    {Transfer, 5},            // 28 AND
    {Transfer, 5},            // 29 OR
    {Transfer, 5},            // 30 XOR
    {Negate, 3},              // 31 NEG
    {PutConstant, 3},         // 32 MOVC
    {PutConstant, 3},         // 33 PUTC
    {Swap, 2},                // 34 SWAP
    {PutChecksum, 2},         // 35 PUTCHK
    {SendBuffer, 2},          // 36 SENDBF
    {nullptr, 0},             // 37 SETVP
    {nullptr, 0},             // 38 VPON
    {nullptr, 0},             // 39 VPOFF
    {SetSendHeader, 5},       // 40 SETKPM
    {SendWithHeader, 1},      // 41 SENDTK
    {nullptr, 0},             // 42 SETOFF
    {Arithmetic, 7},          // 43 ADD
    {Arithmetic, 7},          // 44 MUL
    {Arithmetic, 7},          // 45 SUB
    {nullptr, 0},             // 46 SENDTO
    {nullptr, 0},             // 47 DECDAT
    {Compare, 6},             // 48 COMPAR
    {Repeat, 1},              // 49 REPSND
    {Wait, 2},                // 50 WAIT
};

bool ConditionHolds(char condition, int16_t flag) {
    switch (condition) {
        case 'X':
            return true;
        case '0':
            return flag == 0;
        case '1':
            return flag >= 1;
        default:
            return false;
    }
}

int Execute(VmMachine& m) {
    if (m.pc >= m.program.size()) return kError;
    const VmInstruction ins = m.program[m.pc++];
    if (!ConditionHolds(ins.condition, m.flag)) return kGo;
    if (ins.opcode > kVmOpcodeLast) return kError;
    const Instruction& entry = kInstructions[ins.opcode];
    if (!entry.run || ins.count < entry.operands) return kError;
    static uint8_t none[1];
    uint8_t* operands = ins.count ? m.operands.data() + ins.offset : none;
    return entry.run(m, Ops{operands, ins.count, VmOpcode(ins.opcode)});
}

}  // namespace

VmMachine& vm_machine() {
    return g_machine;
}

void vm_reset() {
    g_machine = VmMachine{};
}

bool vm_store_ecu(const VmEcuRecord& record) {
    if (int(g_machine.ecus.size()) >= kVmMaxEcus) return false;
    g_machine.ecus.push_back(record);
    return true;
}

bool vm_store_instruction(char condition, uint8_t opcode, const uint8_t* operands, int count) {
    VmMachine& m = g_machine;
    if (int(m.program.size()) >= kVmMaxInstructions || count < 0 || count > kVmMaxInstructionOperands ||
        int(m.operands.size()) + count > kVmMaxOperandBytes)
        return false;
    m.program.push_back({condition, opcode, uint16_t(m.operands.size()), uint8_t(count)});
    m.operands.insert(m.operands.end(), operands, operands + count);
    return true;
}

int vm_execute_step() {
    int result = Execute(g_machine);
    if (result == kError) g_machine.status = VM_STATUS_EXEC_ERROR;
    return result;
}
