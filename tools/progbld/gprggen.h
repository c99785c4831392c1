// VM program generation of progbld's GEN_VMSNG: writes the VM program named in
// GprgData.VmErgName into the write directory from the templates of GPROG.DIR
// and the coding data built before.
#pragma once

// Generates the VM program. 0, or a negative result.
int gprgGenerate();
