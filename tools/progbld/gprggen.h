// VM program generation of progbld's GEN_VMSNG: writes the VM program named in
// GprgData.VmErgName into the write directory as a queue of work orders: the
// header line, the begin template "VQXXBEG.000", the section TgBez of the
// selected ECU's template and the end template "VQXXEND.000" of GPROG.DIR.
// Messages go to standard output. A failed generation leaves the program file
// as far as it was written. Process-wide state, one thread.
#pragma once

#include "tools/progbld/gprgdir.h"

// Work order kinds.
enum GprgWorkOrder { GPRG_WORK_HEADER = 1, GPRG_WORK_BEGIN = 2, GPRG_WORK_END = 3, GPRG_WORK_ECU = 4 };

// Generates the VM program from GprgData and the coding data built before
// (noltCodierdatenBilden: one selected ECU, GprgSrc). 0, or a negative result.
int gprgGenerate();
// Prepares the symbol values, empties the queue and for kind 4 queues the
// header, begin, ECU and end orders and runs them; another kind prints
// "undefined case in  F276_gen_vm_prog" and gives -1.
int F276_gen_vm_prog(int kind);
// Creates the output file and runs the queue into it, stopping at the first
// order with a non-zero result, which it returns (0 when all ran).
int F280_vmdata_work_orders();
// Writes the header line "K <VIN 17>|<GM SA VN AM, 48 characters>\r\n".
int vmdata_write_header(GprgFile* output);
