// progbld's template container: the directory file "GPROG.DIR" and the data files
// it points to, whose members are text coded with a fixed prefix code, and the
// small file interface through which progbld reads members and writes its
// output files.
//
// GPROG.DIR is a sequence of 32-byte entries: member name (13 bytes, NUL-ended),
// data file name (13 bytes, NUL-ended; a plain name, else the entry counts as
// not found), the member's offset in the data file (16-bit LE), its length (16-bit
// LE, not used) and two unused bytes. A member is: marker 2, format word 1 (16-bit
// LE), character count (32-bit LE), check byte (XOR of the characters), then the
// text in the code of the constant code tree (written by tools/gprogpack, which
// holds the same tree). Decoding puts a CR before every LF; the CRs count
// neither for the character count nor for the check byte. A character 0x1A ends
// the text.
//
// All files go through the coding file layer (coding/base/direkt.h): members are
// found in the write directory, then in the read directories; output files are
// created in the write directory. One member is open at a time. Error state: 0
// none, -1 format or check error (also a member that is not found), otherwise the
// file layer's error code. Process-wide state, one thread.
#pragma once

#include "coding/base/direkt.h"

// A file of this interface: a member being read or an output file.
using GprgFile = CodDateiFcb;

// Mode beginning with 'r': opens the member name of GPROG.DIR (the first entry
// of that exact name) and prepares its decoding; a member still open is closed
// first. Mode beginning with 'w': deletes name in the write directory and
// creates it empty. The file, or null; gprg_ferror(nullptr) then tells why.
GprgFile* gprg_open(const char* name, const char* mode);
// Closes the file (ending the member when it is the open one) and clears the
// error state. 0, or -1 when the file layer reports an error.
int gprg_close(GprgFile* file);
// The next text character (0..255), or EOF at the end of the text. A file that
// is not the open member sets the error state -1 and gives EOF. At the end, a
// check byte that differs from the XOR of the characters sets the error state -1.
int gprg_getc(GprgFile* file);
// Copies characters up to and including a '\n', or size - 1 characters, adds a
// NUL and returns buffer; the rest of a longer line comes with the next call.
// Null at the end of the text, also when characters were copied (a last line
// without '\n' is lost) or when size is below 2.
char* gprg_fgets(char* buffer, int size, GprgFile* file);
// Writes one byte to an output file: the byte, or -1 with the file layer's
// error code as error state.
int gprg_putc(int c, GprgFile* file);
// The error state when it belongs to file (null: a failed open), else 0.
int gprg_ferror(GprgFile* file);
