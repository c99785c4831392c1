// Fuzz target of flashsrv's decision-matrix loaders. The first byte chooses the
// TCU matrix (even) or the NAD matrix (odd), the rest is the file. A load that
// succeeds must hold no more rows than its table allows, each of the widths the
// checks guarantee; a failed load leaves the matrix empty.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/prglog.h"
#include "flashsrv/daskstate.h"
#include "flashsrv/flashdata.h"
#include "fuzz/fuzz_workdir.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

void CheckTcuRows(int rc) {
    Check(rc == 0 || gDask.tcu_matrix.empty());
    Check(gDask.tcu_matrix.size() <= size_t(kTcuMatrixMaxRows));
    for (const TcuMatrixRow& r : gDask.tcu_matrix) {
        Check(r.part_number.size() == 7 && r.new_part_number.size() == 7 && r.new_sw_index.size() == 2);
        Check(r.sw_index.size() == 2 || r.sw_index.empty());
        Check(r.package.size() == 7 && r.package.compare(0, 5, "Pckg_") == 0);
        Check(r.flash == 0 || r.flash == 1);
    }
}

void CheckNadRows(int rc) {
    Check(rc == 0 || gDask.nad_matrix.empty());
    Check(gDask.nad_matrix.size() <= size_t(kNadMatrixMaxRows));
    for (const NadMatrixRow& r : gDask.nad_matrix) {
        Check(r.code.size() == 3);
        Check(r.version.empty() || r.version == "R3E" || r.version == "R3H" || r.version == "R3F");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzutil::EnterWorkDir("decision-matrix-fuzz");
    SetLogThreshold(LOG_NONE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    bool tcu = data[0] % 2 == 0;
    const char* name = tcu ? kTcuMatrixFile : kNadMatrixFile;
    FILE* file = std::fopen(name, "wb");
    if (!file) std::abort();
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);
    if (tcu) {
        CheckTcuRows(MatrixLoad(name));
    } else {
        CheckNadRows(NADMatrixLoad(name));
    }
    return 0;
}
