// Feeds arbitrary data-set texts to the text-to-record converter. The first byte
// is a plan: bit 0 names the file as a program set (".0PA") instead of a data set
// (".0DA"), bit 1 moves the data records into group files. The rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "coding/base/cem.h"
#include "coding/dataset/atbutil.h"
#include "coding/dataset/kfcomp.h"
#include "coding/dataset/kfsplit.h"

namespace {
std::string g_dir;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CEMSetLogging(0);
    char tmpl[] = "/tmp/ds_to_bin_fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    g_dir = tmpl;
    FILE* null = std::fopen("/dev/null", "w");
    atbSetConsoleStreams(null, null);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string text = g_dir + ((data[0] & 1) ? "/in.0PA" : "/in.0DA");
    FILE* f = std::fopen(text.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    // A fresh, empty first group file for every run.
    f = std::fopen((g_dir + "/grp00").c_str(), "wb");
    if (f) std::fclose(f);
    std::remove((g_dir + "/grp01").c_str());
    kfsplitResetGroups();
    CEMResetErrorList(0);
    DsToBin(text.c_str(), (g_dir + "/out.bin").c_str(), "grp", (data[0] & 2) ? kKfOptionGroups : 0);
    return 0;
}
