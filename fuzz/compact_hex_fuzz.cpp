// Fuzz target of the transport decoding: the bytes are written as an "skd"
// file and decoded. Decoding never fails as a whole (a failed rebuild falls
// back to bzip2, then to a copy), and a text the encoder accepts decodes back
// to itself.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz/fuzz_workdir.h"
#include "installer/media/insttransport.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        fuzzutil::EnterWorkDir("trel-compact-fuzz");
        return true;
    }();
    (void)ready;
    {
        std::ofstream out("in.skd", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    const int rc = WDecodeTransportFile("in.skd", kTransportSkd, "out.hex");
    Check(rc == 1 || rc == 2 || rc == -1);
    if (rc == -1) Check(Read("out.hex") == std::string(reinterpret_cast<const char*>(data), size));
    if (WCompactIntelHex("out.hex", "again.skd")) {
        Check(WRebuildIntelHex("again.skd", "again.hex"));
        Check(Read("again.hex") == Read("out.hex"));
    }
    return 0;
}
