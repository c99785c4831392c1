// Feeds arbitrary text to the conversion-rule readers and the keyword-file
// reader. The first byte is a plan: bit 0 names the file a SHORT rule file
// (".sho") instead of a FIXED one (".fix"), bit 1 reads it as a keyword file
// instead. The rest is the file's text.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "coding/base/cem.h"
#include "coding/dataset/atbalgo.h"
#include "coding/dataset/atbutil.h"
#include "fuzz/fuzz_workdir.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CEMSetLogging(0);
    fuzzutil::EnterWorkDir("atb_rules_fuzz");
    FILE* null = std::fopen("/dev/null", "w");
    atbSetConsoleStreams(null, null);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const char* name = (data[0] & 1) ? "rule.sho" : "rule.fix";
    FILE* f = std::fopen(name, "wb");
    if (!f) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    CEMResetErrorList(0);
    if (data[0] & 2) {
        atbalgo::LeseDefinitionsdatei(name, 1);
    } else if (data[0] & 1) {
        atbLeseShortKonvertiervorschrift(name);
    } else {
        atbLeseFixKonvertiervorschrift(name);
    }
    return 0;
}
