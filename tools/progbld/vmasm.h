// progbld's instruction assembler: turns the mnemonic instructions of a
// template ('A' and 'V' lines) into the instruction lines of a VM program, and
// takes in the template lines that define ECU constants ('E') and the address
// range of the coding data ('B').
//
// An instruction line is "V", the condition, the opcode and the operand bytes,
// each as text followed by one blank, then CR LF. Operands are literal bytes
// (two hex digits), ECU constants ($ names, defined by 'E' lines and kept for
// the whole generation), address and length symbols (% names, gprgsym.h) and
// data fields (# names with their chunk bounds, gprgdat.h). While the check
// byte counts (from $SGADR on), every written byte is XORed into it and %LPB
// writes it. Messages go to standard output. Process-wide state, one thread.
#pragma once

#include <string>
#include <vector>

// The instruction number of a mnemonic (compared exactly, upper case; the
// shared table of tools/vmcommon/vmopcode.h), or -1 when the name is unknown.
int vm_opcode_of(const char* mnemonic);

// The tokens of a template line: separated by blanks and tabs, ended by the line
// end (CR, LF or NUL) or by a token beginning with ';'.
std::vector<std::string> vmTokens(const char* line);

// A line's tokens and the position of the next one to read.
struct VmCursor {
    std::vector<std::string> tokens;
    size_t pos = 0;
};

// Results of the assembly.
enum VmAsmResult { VM_ASM_OK = 0, VM_ASM_ERROR = -1, VM_ASM_NO_DATA = -2, VM_ASM_LAST_DATA = -3 };

// Forgets every ECU constant's definition (a new generation).
void vmAsmReset();

// Assembles an 'A' line (kind 'A') or a 'V' line (kind 'V'), whose first token
// must be "A" respectively "V", into out ("V " and the instruction, CR LF).
// VM_ASM_OK or VM_ASM_LAST_DATA: out holds the line; VM_ASM_NO_DATA: the data
// field has no more data, nothing to write; VM_ASM_ERROR.
int vmAsmLine(char kind, const char* line, std::string* out);

// Assembles the instruction at the cursor (condition, mnemonic, operands) and
// appends it to out, CR LF included. Results as vmAsmLine.
int vm_assemble_line(VmCursor* cursor, std::string* out);

// An 'E' line: "E", the name of an ECU constant and its value of exactly two
// characters; marks the constant defined. 0, or -1 when the line does not parse.
int vmDefineConstant(const char* line);

// A 'B' line: "B" and "ALL", or two addresses of four hex digits (first, last):
// the range of the D and X coding data for the next repeat blocks. 0 or -1.
int vmAddressRange(const char* line);
