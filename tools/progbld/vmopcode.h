// The instruction numbers of the VM programs that progbld writes and progrun
// executes, and the mnemonics under which progbld's templates name them.
//
// Both programs must agree on every number: a template's mnemonic becomes the
// two hex digits of an instruction line, which progrun reads back as the number.
#pragma once

enum VmOpcode : int {
    VM_BEGIN = 0,
    VM_BREAK = 1,
    VM_CLRSGR = 2,
    VM_CMPSGA = 3,
    VM_DEFLAB = 4,
    VM_DISPTX = 5,
    VM_END = 6,
    VM_ENDSGP = 7,
    VM_INITSR = 8,
    VM_JUMPTO = 9,
    VM_READFR = 10,  // also named RDFROW
    VM_SENDTG = 11,
    VM_SETFR = 12,  // also named STFROW
    VM_SETSGR = 13,
    VM_STASGP = 14,
    VM_STOSGA = 15,
    VM_SWILED = 16,
    VM_RSTCHK = 17,
    VM_CHKSGA = 18,
    VM_WRICHK = 19,
    VM_CMPCHK = 20,
    VM_CODEDC = 21,
    VM_STFRMW = 22,
    VM_RDFRMW = 23,
    VM_INCCHK = 24,
    VM_CMPSGB = 25,
    VM_MOV = 26,
    VM_PUT = 27,
    VM_AND = 28,
    VM_OR = 29,
    VM_XOR = 30,
    VM_NEG = 31,
    VM_MOVC = 32,
    VM_PUTC = 33,
    VM_SWAP = 34,
    VM_PUTCHK = 35,
    VM_SENDBF = 36,
    VM_SETVP = 37,
    VM_VPON = 38,
    VM_VPOFF = 39,
    VM_SETKPM = 40,
    VM_SENDTK = 41,
    VM_SETOFF = 42,
    VM_ADD = 43,
    VM_MUL = 44,
    VM_SUB = 45,
    VM_SENDTO = 46,
    VM_DECDAT = 47,
    VM_COMPAR = 48,
    VM_REPSND = 49,
    VM_WAIT = 50,
};

// The opcode of a mnemonic (compared exactly, upper case), or -1 when the name
// is unknown. READFR and RDFROW give 10, SETFR and STFROW give 12.
int vm_opcode_of(const char* mnemonic);
