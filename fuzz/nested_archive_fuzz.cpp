// Fuzz target of the nested-archive expansion: the bytes are written as an
// archive and expanded into a scratch folder by the extracting thread and by
// WExtractArchive. Nothing is ever written outside the folder, and the thread
// answers every call (a failed expansion stops it; it is then made anew).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_workdir.h"
#include "installer/app/instlog.h"
#include "installer/media/instextract.h"
#include "installer/media/instzip.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        fuzzutil::EnterWorkDir("trel-nested-fuzz");
        VLogResetState();
        VLogSetThreshold(kLogVoid);
        return true;
    }();
    (void)ready;
    const std::string dir = fuzzutil::WorkDir();
    std::filesystem::create_directories(dir + "/box/out");
    FILE* f = std::fopen((dir + "/box/a.zip").c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    ExtractingThread* t = ExtractCreate(4096);
    CArchiveProgressSink sink;
    unsigned members = 0;
    sink.on_member = [&](const std::string&) { ++members; };
    ExtractAddArchive(t, dir + "/box/a.zip", dir + "/box/out", &sink);
    ExtractDestroy(t);
    WExtractArchive((dir + "/box/a.zip").c_str(), (dir + "/box/out").c_str(), "a");
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(dir, ec))
        Check(e.path().filename() == "box");
    for (auto& e : std::filesystem::directory_iterator(dir + "/box", ec)) {
        const std::string name = e.path().filename().string();
        Check(name == "a.zip" || name == "out");
    }
    std::filesystem::remove_all(dir + "/box", ec);
    return 0;
}
