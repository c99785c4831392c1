// The result file "VMERG.DAT" of a VM program run: the result requests of the
// machine's message interface (vmmsg.h) and their answers, each record as one
// line of bytes written "%02x " and ended by CR LF, in pairs:
//   1. section 0: the run status and the program header (answer 76 bytes);
//   2. section 1, once per ECU record in program order (counter 1, 2, ...):
//      the record's register word;
//   3. section 5 (counter records + 1, data byte 2): data buffer 2, 255 bytes.
// codesrv reads the file after progrun has ended (read with readZeile).
#pragma once

// Writes the file (an old one is deleted first) through the file table's write
// directory: whole under the name "vmerg.tmp", then renamed over `name`, so no
// reader ever finds it cut short. 0, or -1 with the write error in
// vmprog_ladefehler: 10 when the file cannot be created or put in place, 11
// when a line cannot be written whole (the partial file is then removed).
int vmerg_write(const char* name);
