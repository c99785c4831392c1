// The installer's run record.
#include "installer/instrun.h"

InstRun& InstRunState() {
    static InstRun run;
    return run;
}
