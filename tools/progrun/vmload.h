// The loader of VM program texts: reads a program file line by line and fills
// the VM machine through load requests (vmmsg.h).
//
// A line's first character decides its kind: "K" header, "S" ECU record, "V"
// instruction; blank, ";", "D" and "T" lines are skipped; anything else is
// load error 2. Lines end with LF, CR is dropped, at most 1000 characters are
// kept. The end of the file, a byte 0xFF or an empty line end the load
// successfully (the line rules of the file table's readZeile); a file that
// cannot be read to its end, also one longer than the 65535 bytes the file
// table reaches, is load error 1.
//
//   K <identification, 18 characters: 17 kept> <separator> <text, 49 kept>
//   S <name, 5 characters> <separator> <5 decimal values, 0-2 digits> <4 hex values>
//   V <condition X/0/1> <code hex> <operand bytes hex ...>
//
// Module-level state (the last load or write error), single-threaded use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Load error codes (1-9) and the result file's write error codes (10, 11).
enum VmLoadError : uint16_t {
    VM_LOAD_OK = 0,
    VM_LOAD_OPEN = 1,               // the program file cannot be opened
    VM_LOAD_LINE_KIND = 2,          // unknown line kind
    VM_LOAD_ECU_HEX = 3,            // fourth hexadecimal value of an ECU record missing
    VM_LOAD_CODE = 4,               // instruction code missing
    VM_LOAD_ECUS_FULL = 6,          // more than 30 ECU records
    VM_LOAD_PROGRAM_FULL = 8,       // more than 1400 instructions or 14000 operand bytes
    VM_LOAD_TOO_MANY_OPERANDS = 9,  // an instruction with more than 253 operand bytes
    VM_WRITE_CREATE = 10,           // VMERG.DAT cannot be created
    VM_WRITE_LINE = 11,             // a line of VMERG.DAT cannot be written whole
};

// Longest line kept.
constexpr int kVmMaxLine = 1000;

// Loads the program file (found by the file table: the write directory, then
// the read directories) into the machine, which the caller has reset.
// 0, or -1 with the code in vmprog_ladefehler. The file is closed either way.
int vmprog_load(const char* name);

// The last load or write error code (0 none); the result writer sets its own.
uint16_t vmprog_ladefehler();
void vmprog_set_ladefehler(uint16_t code);

// Scanners over a line from position *pos, which they advance.
// skipBlanks passes white space; 1 when the line ends there, else 0.
int skipBlanks(const std::string& line, size_t* pos);
// readDez: blanks, then up to 3 decimal digits: 0 and the value (0 without a
// digit), or -1 (value 0) for 3 digits.
int readDez(const std::string& line, size_t* pos, uint8_t* value);
// readHex: blanks, then the hexadecimal digits of either case: 0 and the value
// for 1 or 2 digits, -1 (value 0) for none or more than 2 (the digits are passed).
int readHex(const std::string& line, size_t* pos, uint8_t* value);
