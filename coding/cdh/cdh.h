// The coding-data handler's core: the library-wide reset of the coding-data
// state and the freeing at library end. The layers above the handler (the
// script interpreter, ...) hook their own resets in.
//
// Process-wide state without a lock; one thread at a time.
#pragma once

// A reset of an upper layer, run by CDHResetAllData.
using CDHResetHook = void (*)();

// Installs the upper layers' reset (null removes it). The layer calls it at its
// initialisation; one hook is kept.
void CDHSetResetHook(CDHResetHook hook);

// Resets the coding-data state, in this order: the script return value, the
// error list (separator code 3), the upper layers' hook, the variable arrays,
// the selection, the net-data table, the binary buffers and the script
// parameters except "APPLIKATION". *error (may be null) becomes 0.
void CDHResetAllData(int* error);
// Frees the binary buffers and the script parameters at library end.
void CDHFreeAllData();
