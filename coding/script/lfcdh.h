// The coding-data host functions over the script return value, the script
// parameters, the binary buffers and the error list: thin wrappers that read
// the script's arguments, call the operation of the coding library and write
// its results back into the script's out arguments.
//
// Each acts only when the call record's event flags have a bit of 0x76; else it
// returns and leaves its out arguments unchanged. Integers are read as their
// first 32 bits (narrowed to 16 or 8 bits where noted); text results are cut at
// their first zero character and to 1023 characters (the text form of a buffer:
// twice its size plus 100). A missing argument or a text argument that is no
// STRING is run-time error 401. The wrappers record nothing themselves: errors
// come from the operation and reach the script through its err argument.
#pragma once

#include "coding/script/ultprog.h"

// CDHSetReturnVal(int value).
void LfCDHSetReturnVal(void* window, UltCallRecord* call);
// CDHSetCabdPar(text name, text value, out int err); CDHGetCabdPar(text name,
// out text value, out int err).
void LfCDHSetCabdPar(void* window, UltCallRecord* call);
void LfCDHGetCabdPar(void* window, UltCallRecord* call);
// CDHGetSgbdName(out text name, out int err): the current ECU description name.
void LfCDHGetSgbdName(void* window, UltCallRecord* call);
// CDHSetCabdWordPar(text name, int value (low 16 bits), out int err);
// CDHGetCabdWordPar(text name, out int value (0 to 65535), out int err).
void LfCDHSetCabdWordPar(void* window, UltCallRecord* call);
void LfCDHGetCabdWordPar(void* window, UltCallRecord* call);

// CDHBinBufCreate(out int buffer, out int err); CDHBinBufDelete(int buffer, out int err).
void LfCDHBinBufCreate(void* window, UltCallRecord* call);
void LfCDHBinBufDelete(void* window, UltCallRecord* call);
// CDHBinBufWriteByte(int buffer, int byte (low 8 bits), int position, out int err);
// CDHBinBufWriteWord(int buffer, int word (low 16 bits, low byte first), int position, out int err).
void LfCDHBinBufWriteByte(void* window, UltCallRecord* call);
void LfCDHBinBufWriteWord(void* window, UltCallRecord* call);
// CDHBinBufReadByte(int buffer, out int byte, int position, out int err);
// CDHBinBufReadWord(int buffer, out int word, int position, out int err): the
// value written only when the read succeeded.
void LfCDHBinBufReadByte(void* window, UltCallRecord* call);
void LfCDHBinBufReadWord(void* window, UltCallRecord* call);
// CDHBinBufToStr(int buffer, out text, out int err): when the buffer's size
// cannot be had, the text stays and err is the size's error.
void LfCDHBinBufToStr(void* window, UltCallRecord* call);
// CDHBinBufAppend(int source, int destination, int position, int count, out int err);
// CDHBinBufCopy(int source, int destination, int source position, int destination position, int count, out
// int err).
void LfCDHBinBufAppend(void* window, UltCallRecord* call);
void LfCDHBinBufCopy(void* window, UltCallRecord* call);

// CDHResetError(): empties the error list (reset code 6).
void LfCDHResetError(void* window, UltCallRecord* call);
// CDHSetError(int code, text module, text function, int step, text argument):
// records the error with level 3.
void LfCDHSetError(void* window, UltCallRecord* call);
// CDHTestError(out int code): the first entry's code, 0 for an empty list.
void LfCDHTestError(void* window, UltCallRecord* call);
