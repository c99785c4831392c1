// Feeds arbitrary record files, with a group file beside them, through the
// data-set expansion and then reads the expansion file out with the
// programming-data reader. The first byte is a plan: bit 0 direct-file mode
// (the header names the group files), bit 1 the library initialised (no AIF
// macros), bit 2 batch mode, bit 3 the end flag, bits 4 to 7 the ECU AIF's high
// word; the second byte is MaxData / 4 (0 tries the refused 0); the next two
// bytes (little-endian) are the length of the record file; the rest becomes
// the group file "grp00".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/coding_settings.h"
#include "coding/dataset/atbutil.h"
#include "coding/dataset/moddat2.h"
#include "coding/dataset/modsym.h"
#include "coding/dataset/sgkdat.h"
#include "fuzz/fuzz_workdir.h"

namespace {

void Write(const char* path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// Every symbol set, so that macros of any letter can be filled.
void SetSymbols() {
    const char* values[kDatSymCount] = {"0102030405", "06",     "0708",       "090A",
                                        "0B0C0D0E0F", "10",     "1112",       "131415161718191A1B1C1D1E1F",
                                        "202122",     "232425", "2627282930", "313233"};
    datSymReset();
    for (int i = 0; i < kDatSymCount; ++i)
        datSymSet(i, values[i]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CEMSetLogging(0);
    fuzzutil::EnterWorkDir("expansion_fuzz");
    FILE* null = std::fopen("/dev/null", "w");
    atbSetConsoleStreams(null, null);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint8_t plan = data[0];
    int16_t max_data = int16_t(data[1] * 4);
    size_t records = size_t(data[2] | data[3] << 8);
    if (records > size - 4) records = size - 4;
    Write("in.bin", data + 4, records);
    Write("grp00", data + 4 + records, size - 4 - records);

    CEMResetErrorList(0);
    datSetDirectFileMode((plan & 1) ? 1 : 0);
    datSetKfInitialised(plan & 2);
    datSetBatchMode((plan & 4) ? 1 : 0);
    datSetAifAddress(uint16_t(plan >> 4), 0xBE1E);
    SetSymbols();
    int16_t rc = datDekompOpen("in.bin", "-");
    if (rc == 0) rc = datDekompDS((plan & 8) ? 1 : 0);
    datDekompClose();
    datSetBatchMode(0);
    if (rc != 0) return 0;

    uint32_t total = 0;
    if (datOpen(&total, 1) != 0) return 0;
    std::vector<uint8_t> buffer(size_t(max_data > 0 ? max_data : 1));
    for (int portions = 0; portions < 100000; ++portions) {
        uint16_t offset = 0;
        uint32_t consumed = 0;
        int16_t n = datGetNextData(&offset, max_data, buffer.data(), &consumed);
        if (n > max_data || consumed > total) std::abort();  // a portion larger than asked for
        if (n <= 0) break;
    }
    datClose();
    return 0;
}
