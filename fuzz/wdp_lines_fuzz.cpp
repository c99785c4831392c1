// Feeds arbitrary lines to the package-line tests of the common files and to
// the merge of a package's lines into an installed common file. The first byte
// chooses the form (bit 0: HWNR.DA2, else the KF configuration file); the rest
// is the package name (up to the first zero byte, at most 32 bytes), the
// installed file's text and, after the next zero byte, the package's file. After
// the merge the installed file must hold exactly the package file's lines of
// that package, in their order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/dataset/impexpkf.h"
#include "fuzz/fuzz_workdir.h"

namespace {

void WriteText(const char* name, const std::string& text) {
    FILE* f = std::fopen(name, "wb");
    if (!f) std::abort();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// The lines of text (LF or CR LF ends) that belong to the package.
std::vector<std::string> PackageLines(const std::string& text, const std::string& name, bool hwnr) {
    std::vector<std::string> lines;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos) end = text.size();
        if (end > pos && text[end - 1] == '\r') --end;
        const std::string line = text.substr(pos, end - pos);
        const bool in_kf = IsKfConfLineOfWdp(name, line);
        const bool in_hwnr = IsHwnrLineOfWdp(name, line);
        if (hwnr ? in_hwnr : in_kf) lines.push_back(line);
        pos = next;
    }
    return lines;
}

std::string ReadText(const char* name) {
    std::string text;
    FILE* f = std::fopen(name, "rb");
    if (!f) std::abort();
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        text.append(buf, n);
    std::fclose(f);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CEMSetLogging(0);
    fuzzutil::EnterWorkDir("wdp_lines_fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool hwnr = data[0] & 1;
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t cut = input.find('\0');
    const std::string name = input.substr(0, std::min<size_t>(cut, 32));
    const std::string rest = cut == std::string::npos ? std::string() : input.substr(cut + 1);
    cut = rest.find('\0');
    const std::string installed = rest.substr(0, cut);
    const std::string package = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
    CEMResetErrorList(0);
    WriteText("installed.da2", installed);
    WriteText("package.da2", package);
    PackageLines(installed, name, hwnr);
    if (MergeCommonFile("installed.da2", "package.da2", name, hwnr ? 1 : 0) != 0) std::abort();
    if (PackageLines(ReadText("installed.da2"), name, hwnr) != PackageLines(package, name, hwnr))
        __builtin_trap();
    return 0;
}
