// Feeds arbitrary control files to the batch coding's control-file reader and
// reads every record (the Y lines' pairs go into the ECU ident table), then
// walks the ident table and the fixed pairs of the last record.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "coding/base/cem.h"
#include "coding/coapi/coapi4.h"
#include "coding/coapi/verplatz.h"

namespace {

std::string g_path;

void Setup() {
    char dir[] = "/tmp/trel-fuzz-verplatz-XXXXXX";
    if (!mkdtemp(dir)) abort();
    g_path = std::string(dir) + "/steuer.dat";
    CEMSetLogging(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_path.empty()) Setup();
    if (FILE* f = fopen(g_path.c_str(), "wb")) {
        fwrite(data, 1, size, f);
        fclose(f);
    }
    CSteuerDatei steuer;
    if (!steuer.Open(g_path)) return 0;
    std::string gm, sa, vn, sixth;
    // Every record takes at least one line, so the file bounds the loop.
    for (size_t n = 0; n <= size && steuer.ReadRecord(&gm, &sa, &vn, &sixth) == 0; ++n) {
        if (steuer.GetRecordNumber().size() > 3 || steuer.GetAuftrag().size() > 2048) abort();
        for (const VerplatzFswPsw& p : steuer.GetFswPsw())
            if (p.fsw.size() > 25 || p.psw.size() > 25) abort();
    }
    if (steuer.GetLine().size() > 2250) abort();
    std::string sg, index;
    for (int first = 1; coapiGetSgIdInfo(first, &sg, &index) == 1; first = 0) {
    }
    CEMResetErrorList(0);
    return 0;
}
