// Fuzz target of the zip access: the bytes are written as an archive, which is
// then indexed, sized and read member by member and extracted into a scratch
// folder. Every read either fails or returns exactly the size the directory
// names (within the archive's total, when every entry could be sized), and
// nothing is written outside the scratch folder.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_workdir.h"
#include "installer/app/instlog.h"
#include "installer/media/instzip.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        fuzzutil::EnterWorkDir("trel-zip-fuzz");
        VLogResetState();
        VLogSetThreshold(kLogVoid);
        return true;
    }();
    (void)ready;
    const std::string archive = fuzzutil::WorkDir() + "/a.zip";
    FILE* f = std::fopen(archive.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    const int64_t total = UnCompressedSizeOfTheArchive(archive);
    for (const char* member : {"package.xml", "data/one.txt", "a"}) {
        auto text = readingPackageFile(archive, member);
        const int64_t member_size = getFileSize(fuzzutil::WorkDir() + "/a", member);
        if (text) Check(int64_t(text->size()) == member_size && (total == -1 || member_size <= total));
    }
    const std::string out = fuzzutil::WorkDir() + "/out";
    extractFromArchive(archive, out, "a");
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(fuzzutil::WorkDir(), ec)) {
        const std::string name = e.path().filename().string();
        Check(name == "a.zip" || name == "out");
    }
    std::filesystem::remove_all(out, ec);
    return 0;
}
