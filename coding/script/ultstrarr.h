// String arrays of coding scripts: growable arrays of texts addressed by int
// handles (StrArrayCreate, StrArrayDestroy, StrArrayWrite, StrArrayRead,
// StrArrayGetElementCount, StrArrayDelete).
//
// A handle is the index of a slot of the process-wide list; a slot is empty or
// owns one array. An invalid handle (outside the list or an empty slot), an
// index outside the array, or a failed write shows the string-array error box:
// the message text (255, 257 or 256), the joiner 258, the function's text
// (259-263) and the joiner 450, caption 233. No user answers it here: the text
// goes to the error log and the default answer No counts, which clears the
// program object's running flag. An index above 65535 is a failed write, so a
// script cannot grow an array without bound.
//
// The arrays belong to one run: the host frees them when the run ends.
// Process-wide state, used by the interpreter's thread. No function throws.
#pragma once

#include "coding/script/ultprog.h"

// Highest index StrArrayWrite accepts.
constexpr int kUltStrArrayMaxIndex = 65535;

// StrArrayCreate(out int ok, out int handle): a new empty array in the first
// empty slot, or appended; ok 1 and its handle, ok 0 when no memory is left.
void LfStrArrayCreate(void* window, UltCallRecord* call);
// StrArrayDestroy(int handle): frees the array; the last slot of the list is
// removed, another one stays empty.
void LfStrArrayDestroy(void* window, UltCallRecord* call);
// StrArrayWrite(int handle, int index, text value): element index := value, the
// array growing with empty texts as needed.
void LfStrArrayWrite(void* window, UltCallRecord* call);
// StrArrayRead(int handle, int index, out text value): value := element index.
void LfStrArrayRead(void* window, UltCallRecord* call);
// StrArrayGetElementCount(int handle, out int count): 0 for an invalid handle.
void LfStrArrayGetElementCount(void* window, UltCallRecord* call);
// StrArrayDelete(int handle): removes all elements; the handle stays valid.
void LfStrArrayDelete(void* window, UltCallRecord* call);

// Frees every string array (end of a run).
void UltStrArrayFreeAll();
