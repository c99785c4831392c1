// Reads arbitrary bytes as the result file VMERG.DAT of a VM program run, then
// asks the accessor for the status word, every register word, every data byte
// and the mileage decode at every position. The ECU table of vehicle type 36
// is current, so ECU sections find rows. The sanitizers catch any read past a
// parsed line or outside the record's buffers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "coding/base/direkt.h"
#include "conversion/ecu/ecutable.h"
#include "conversion/vmjobs/vmergebnis.h"
#include "fuzz/fuzz_workdir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        fuzzutil::EnterWorkDir("trel-fuzz-vmerg");
        setenv("COD_WRITE_PATH", (fuzzutil::WorkDir() + "/").c_str(), 1);
        setenv("COD_READ_PATH", (fuzzutil::WorkDir() + "/").c_str(), 1);
        rdi_dateien_init();
        waehleSgTabelle(36);
        ready = true;
    }
    if (FILE* f = std::fopen("vmerg.dat", "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    read_vmerg();
    for (int16_t arg = -2; arg < 260; ++arg) {
        for (int16_t type : {1, 3, 4, 5, 8})
            vmergCmd(type, arg);
    }
    return 0;
}
