// Feeds arbitrary formats and lines to the format-string scanner: the input up
// to its first line feed is the format, the rest the line. Each pair is matched
// and then scanned in write mode into a record of at most 300 bytes. Keyword
// table 1 holds K1 = 1 and K2 = 2 for the DEF and AUSDRUCK items.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "coding/base/cem.h"
#include "coding/base/dlowrt.h"
#include "coding/dataset/atbalgo.h"
#include "coding/dataset/atbsscan.h"
#include "coding/dataset/atbutil.h"
#include "fuzz/fuzz_workdir.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CEMSetLogging(0);
    fuzzutil::EnterWorkDir("atb_sscan_fuzz");
    FILE* null = std::fopen("/dev/null", "w");
    atbSetConsoleStreams(null, null);
    FILE* f = std::fopen("keys.txt", "w");
    if (f) {
        std::fputs("B A\nA_1             K1\nA_2             K2\n", f);
        std::fclose(f);
    }
    atbalgo::LeseDefinitionsdatei("keys.txt", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find('\n');
    std::string format = input.substr(0, split);
    std::string line = split == std::string::npos ? "" : input.substr(split + 1);
    CEMResetErrorList(0);
    atbResetScanCounters();
    atbSScan(line.c_str(), format.c_str(), ATB_MATCH);
    dlNewWrtRecord(300);
    atbSScan(line.c_str(), format.c_str(), ATB_WRITE);
    return 0;
}
