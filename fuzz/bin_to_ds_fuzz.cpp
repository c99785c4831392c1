// Feeds arbitrary record files, with a group file beside them, to the
// record-to-text converter. The first byte is a plan: bit 0 asks for the header
// record (group-file option); the next two bytes (little-endian) are the length
// of the record file; the rest after it becomes the group file "grp00".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "coding/base/cem.h"
#include "coding/dataset/atbutil.h"
#include "coding/dataset/kfcomp.h"

namespace {

std::string g_dir;

void Write(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CEMSetLogging(0);
    char tmpl[] = "/tmp/bin_to_ds_fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    g_dir = tmpl;
    FILE* null = std::fopen("/dev/null", "w");
    atbSetConsoleStreams(null, null);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    size_t records = size_t(data[1] | data[2] << 8);
    if (records > size - 3) records = size - 3;
    Write(g_dir + "/in.bin", data + 3, records);
    Write(g_dir + "/grp00", data + 3 + records, size - 3 - records);
    CEMResetErrorList(0);
    BinToDs((g_dir + "/in.bin").c_str(), (g_dir + "/out.txt").c_str(), (g_dir + "/").c_str(),
            (data[0] & 1) ? kKfOptionGroups : 0);
    return 0;
}
