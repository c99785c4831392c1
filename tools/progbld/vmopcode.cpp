// Mnemonic table of the VM instructions (see vmopcode.h).
#include "tools/progbld/vmopcode.h"

#include <cstring>

namespace {

struct Mnemonic {
    const char* name;
    VmOpcode opcode;
};

// Rows are found by name, so their order is free. Two names may share an opcode, as READFR and
// RDFROW do, but a name must occur once: a second row with it would not be reached.
const Mnemonic kMnemonics[] = {
    {"BEGIN", VM_BEGIN},   {"BREAK", VM_BREAK},   {"CLRSGR", VM_CLRSGR}, {"CMPSGA", VM_CMPSGA},
    {"DEFLAB", VM_DEFLAB}, {"DISPTX", VM_DISPTX}, {"END", VM_END},       {"ENDSGP", VM_ENDSGP},
    {"INITSR", VM_INITSR}, {"JUMPTO", VM_JUMPTO}, {"READFR", VM_READFR}, {"RDFROW", VM_READFR},
    {"SENDTG", VM_SENDTG}, {"SETFR", VM_SETFR},   {"STFROW", VM_SETFR},  {"SETSGR", VM_SETSGR},
    {"STASGP", VM_STASGP}, {"STOSGA", VM_STOSGA}, {"SWILED", VM_SWILED}, {"RSTCHK", VM_RSTCHK},
    {"CHKSGA", VM_CHKSGA}, {"WRICHK", VM_WRICHK}, {"CMPCHK", VM_CMPCHK}, {"CODEDC", VM_CODEDC},
    {"STFRMW", VM_STFRMW}, {"RDFRMW", VM_RDFRMW}, {"INCCHK", VM_INCCHK}, {"CMPSGB", VM_CMPSGB},
    {"MOV", VM_MOV},       {"PUT", VM_PUT},       {"AND", VM_AND},       {"OR", VM_OR},
    {"XOR", VM_XOR},       {"NEG", VM_NEG},       {"MOVC", VM_MOVC},     {"PUTC", VM_PUTC},
    {"SWAP", VM_SWAP},     {"PUTCHK", VM_PUTCHK}, {"SENDBF", VM_SENDBF}, {"SETVP", VM_SETVP},
    {"VPON", VM_VPON},     {"VPOFF", VM_VPOFF},   {"SETKPM", VM_SETKPM}, {"SENDTK", VM_SENDTK},
    {"SETOFF", VM_SETOFF}, {"ADD", VM_ADD},       {"MUL", VM_MUL},       {"SUB", VM_SUB},
    {"SENDTO", VM_SENDTO}, {"DECDAT", VM_DECDAT}, {"COMPAR", VM_COMPAR}, {"REPSND", VM_REPSND},
    {"WAIT", VM_WAIT},
};

}  // namespace

// Searches the table from the top and returns the first exact match. BEGIN has number 0, so a
// caller must test for a negative result, not for zero, to detect an unknown name.
int vm_opcode_of(const char* mnemonic) {
    // strcmp must not be given a null pointer, so null is answered as an unknown name.
    if (!mnemonic) return -1;
    for (const Mnemonic& m : kMnemonics) {
        if (std::strcmp(m.name, mnemonic) == 0) return m.opcode;
    }
    return -1;
}
