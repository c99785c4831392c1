// Feeds arbitrary records to the net-data build of a CBD: a fixed header that
// declares the 19 record types and the DATEINAME record, then the input as the
// records. Byte 0 picks the build's mode (its low three bits) and whether the
// FSWs have chosen PSWs; keyword tables, function values, variable values and
// the individual-data list are set up once.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/cdh/cbd_proc.h"
#include "coding/cdh/def_file.h"
#include "coding/cdh/direktvar.h"
#include "coding/cdh/ind_per.h"
#include "coding/cdh/sw_array.h"
#include "fuzz/cbd_record_types.h"
#include "fuzz/record_file_util.h"

namespace {

std::string g_path;
std::string g_header;

// Writes the header and the DATEINAME record, keeps their bytes, and sets up
// the keyword tables, variable values and the individual-data list.
void Setup() {
    char dir[] = "/tmp/trel-fuzz-cbd-netto-XXXXXX";
    if (!mkdtemp(dir)) abort();
    g_path = std::string(dir) + "/FUZZ.C01";
    g_header = fuzzutil::WriteHeader(g_path, fuzzutil::kCbdTypes, "FUZZ.C01");
    if (g_header.empty()) abort();
    CEMSetLogging(0);
    DefFileSetEntries(DEF_FSW, {{7, "LICHT"}, {8, "SPRACHE"}, {9, "KODE"}, {11, "FGNR[1]"}, {12, "FGNR[2]"}});
    DefFileSetEntries(DEF_PSW, {{3, "aus"}, {5, "ein"}, {6, "deutsch"}, {10, "aktiv"}});
    SetVariableFswValue("KODE", "1A");
    SetVariableFswValue("FGNR", "Z9");
    InitIndividCbd();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_path.empty()) Setup();
    if (size == 0) return 0;
    fuzzutil::WriteInput(g_path, g_header, data + 1, size - 1);
    // Bit 3: the FSWs have chosen PSWs (else none, so single PSWs are taken).
    const bool chosen = (data[0] & 8) != 0;
    for (uint16_t fsw : {7, 8, 12, 13})
        PutFktParaSwToArray(fsw, chosen ? 5 : 0);
    GetCbdFile("FUZZ.C01", g_path, "-", data[0] & 7);
    CEMResetErrorList(0);
    return 0;
}
