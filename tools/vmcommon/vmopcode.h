// The instruction numbers of the VM programs that progbld writes and progrun
// executes, and the mnemonics progbld's assembler reads: one table for both
// tools, so a number means the same instruction at both ends.
//
// Numbers 37 to 39, 42, 46 and 47 have mnemonics but no instruction in the
// executor; progrun refuses them as an execution error.
#pragma once

#include <cstdint>

enum class VmOpcode : uint8_t {
    BEGIN = 0,
    BREAK = 1,
    CLRSGR = 2,
    CMPSGA = 3,
    DEFLAB = 4,
    DISPTX = 5,
    END = 6,
    ENDSGP = 7,
    INITSR = 8,
    JUMPTO = 9,
    READFR = 10,  // also written RDFROW
    SENDTG = 11,
    SETFR = 12,  // also written STFROW
    SETSGR = 13,
    STASGP = 14,
    STOSGA = 15,
    SWILED = 16,
    RSTCHK = 17,
    CHKSGA = 18,
    WRICHK = 19,
    CMPCHK = 20,
    CODEDC = 21,
    STFRMW = 22,
    RDFRMW = 23,
    INCCHK = 24,
    CMPSGB = 25,
    MOV = 26,
    PUT = 27,
    AND = 28,
    OR = 29,
    XOR = 30,
    NEG = 31,
    MOVC = 32,
    PUTC = 33,
    SWAP = 34,
    PUTCHK = 35,
    SENDBF = 36,
    SETVP = 37,
    VPON = 38,
    VPOFF = 39,
    SETKPM = 40,
    SENDTK = 41,
    SETOFF = 42,
    ADD = 43,
    MUL = 44,
    SUB = 45,
    SENDTO = 46,
    DECDAT = 47,
    COMPAR = 48,
    REPSND = 49,
    WAIT = 50,
};

// The highest instruction number.
constexpr uint8_t kVmOpcodeLast = 50;

// A mnemonic and its instruction; mnemonics are upper case and compared exactly.
struct VmMnemonic {
    const char* name;
    VmOpcode opcode;
};

// Every mnemonic, in instruction order; READFR/RDFROW and SETFR/STFROW are two
// names of one instruction each.
inline constexpr VmMnemonic kVmMnemonics[] = {
    {"BEGIN", VmOpcode::BEGIN},   {"BREAK", VmOpcode::BREAK},   {"CLRSGR", VmOpcode::CLRSGR},
    {"CMPSGA", VmOpcode::CMPSGA}, {"DEFLAB", VmOpcode::DEFLAB}, {"DISPTX", VmOpcode::DISPTX},
    {"END", VmOpcode::END},       {"ENDSGP", VmOpcode::ENDSGP}, {"INITSR", VmOpcode::INITSR},
    {"JUMPTO", VmOpcode::JUMPTO}, {"READFR", VmOpcode::READFR}, {"RDFROW", VmOpcode::READFR},
    {"SENDTG", VmOpcode::SENDTG}, {"SETFR", VmOpcode::SETFR},   {"STFROW", VmOpcode::SETFR},
    {"SETSGR", VmOpcode::SETSGR}, {"STASGP", VmOpcode::STASGP}, {"STOSGA", VmOpcode::STOSGA},
    {"SWILED", VmOpcode::SWILED}, {"RSTCHK", VmOpcode::RSTCHK}, {"CHKSGA", VmOpcode::CHKSGA},
    {"WRICHK", VmOpcode::WRICHK}, {"CMPCHK", VmOpcode::CMPCHK}, {"CODEDC", VmOpcode::CODEDC},
    {"STFRMW", VmOpcode::STFRMW}, {"RDFRMW", VmOpcode::RDFRMW}, {"INCCHK", VmOpcode::INCCHK},
    {"CMPSGB", VmOpcode::CMPSGB}, {"MOV", VmOpcode::MOV},       {"PUT", VmOpcode::PUT},
    {"AND", VmOpcode::AND},       {"OR", VmOpcode::OR},         {"XOR", VmOpcode::XOR},
    {"NEG", VmOpcode::NEG},       {"MOVC", VmOpcode::MOVC},     {"PUTC", VmOpcode::PUTC},
    {"SWAP", VmOpcode::SWAP},     {"PUTCHK", VmOpcode::PUTCHK}, {"SENDBF", VmOpcode::SENDBF},
    {"SETVP", VmOpcode::SETVP},   {"VPON", VmOpcode::VPON},     {"VPOFF", VmOpcode::VPOFF},
    {"SETKPM", VmOpcode::SETKPM}, {"SENDTK", VmOpcode::SENDTK}, {"SETOFF", VmOpcode::SETOFF},
    {"ADD", VmOpcode::ADD},       {"MUL", VmOpcode::MUL},       {"SUB", VmOpcode::SUB},
    {"SENDTO", VmOpcode::SENDTO}, {"DECDAT", VmOpcode::DECDAT}, {"COMPAR", VmOpcode::COMPAR},
    {"REPSND", VmOpcode::REPSND}, {"WAIT", VmOpcode::WAIT},
};
