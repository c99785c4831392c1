// The host function table: every function a coding script may call that is no
// script procedure (the interpreter's builtins, the diagnostic functions and the
// coding-data functions), with the interpreter version that introduced it and
// the event-flag mask it checks.
//
// The order of the rows is fixed: a row's position (counted from 0) is its index
// in the host function list, which compiled code and object files carry as
// operand B of CALL 0x81. The compiler registers all rows before each
// compilation (UltRegisterHostRows) and raises the script's required version by
// the rows it calls. Every row has a function of its own (the host function
// list finds a row by its function), the coding-data rows mostly an adapter by
// shape over the operation (lfcdh.h).
#pragma once

#include <cstdint>

#include "coding/script/ultprog.h"

struct UltHostRow {
    const char* name;          // the name scripts use; case counts
    UltHostFunction function;  // the implementation
    int major;                 // interpreter version that introduced the function
    int minor;
    uint32_t mask;  // event-flag mask the function checks
};

constexpr int kUltHostRowCount = 101;

// The rows in table order, followed by a row with an empty name and no function.
const UltHostRow* UltHostRows();
// The first row named name (case counts), or null.
const UltHostRow* UltFindHostRow(const char* name);
// The position of the first row named name, or -1.
int UltHostRowIndex(const char* name);
// Registers every row, in table order, with the program object's host function
// list (ultprog.h): row i gets entry {0x81, first index + i}; returns that first
// index (0 in an empty program object).
int UltRegisterHostRows();
