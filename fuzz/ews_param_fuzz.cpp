// Feeds arbitrary bytes to immotool's ECU parameter file reader as the file
// "ews.sg" in a scratch working directory: the reader either takes the file
// (13 values and at least one attempt) or records one malformed line with -2.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "coding/base/direkt.h"
#include "fuzz/fuzz_workdir.h"
#include "tools/immotool/ewserr.h"
#include "tools/immotool/ewssg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        fuzzutil::EnterWorkDir("trel-fuzz-ewssg");
        unsetenv("COD_READ_PATH");
        unsetenv("COD_WRITE_PATH");
        rdi_dateien_init();
        started = true;
    }
    FILE* f = std::fopen("ews.sg", "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    ewsErrReset();
    const int rc = readSgParamDatei("ews.sg");
    const EwsErrorRecord& r = ewsErrRecord();
    if (rc == 0 && (r.filled || ewsSgParam().attempts == 0)) __builtin_trap();
    if (rc != 0 && (rc != EWS_FILE || r.code != EWS_FILE || r.module != 2 || r.line < 2 || r.line > 7))
        __builtin_trap();
    return 0;
}
