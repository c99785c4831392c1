// VM program generation. Not built into this progbld yet: it writes nothing and
// fails, so GEN_VMSNG ends with its generation failure code.
#include "tools/progbld/gprggen.h"

int gprgGenerate() {
    return -1;
}
