// Feeds arbitrary rules files (FciConfig.csv) to the error interpretation over a
// small chain of errors, and the same bytes as the error-text file.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "coding/base/cem.h"
#include "coding/base/cemfci.h"
#include "coding/coapi/coapipfd.h"

namespace {

// Mode "wb" truncates, so a shorter input leaves no tail of the previous one; empty content leaves
// a file of length zero.
void Write(const std::string& path, const std::string& content) {
    if (FILE* f = fopen(path.c_str(), "wb")) {
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
    }
}

std::string g_root;

bool Setup() {
    // A writable array, since mkdtemp replaces the six X's in place; afterwards it holds the real
    // path.
    char dir[] = "/tmp/trel-fuzz-fci-XXXXXX";
    if (!mkdtemp(dir)) return false;
    g_root = dir;
    // The folders must exist before the first Write, because fopen creates no directories.
    for (const char* d : {"data", "cfgdat", "sgdat", "work"})
        mkdir((g_root + "/" + d).c_str(), 0755);
    Write(g_root + "/cfgdat/ulte.ini", "[ENVIRON]\n");  // the script host starts in the tree
    if (coapiSetSearchPath(g_root.c_str(), 1, 0) != 0) return false;
    CEMSetLogging(0);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A non-empty root marks the tree as made, so later inputs reuse it and only overwrite the two
    // files.
    if (g_root.empty() && !Setup()) return 0;
    const std::string content(reinterpret_cast<const char*>(data), size);
    Write(g_root + "/cfgdat/FciConfig.csv", content);
    Write(g_root + "/cfgdat/coapierr.ger", content);
    // Clears the errors left by the previous input, so the chain starts from the same state each
    // time.
    CEMResetErrorList(0);
    CEMSetError1(1000, CEM_ERROR, "SYS_CONF", "sysConfInit", 2, "quelle");
    CEMSetError(999, CEM_WARNING, "X", "cdhRead", 1);
    CEMSetError3(1234, CEM_ERROR, "COAPI", "coapiInit", 3, "a", "b", "c");
    int code, history, found;
    std::string text, module, function;
    CEMInterpretErrorHistory(&code, &text, &module, &function, &history, &found);
    // Exactly 1024 characters still pass; 1025 trap, which the fuzzer reports as a crash.
    if (text.size() > 1024) __builtin_trap();
    CEMGetErrorText(2);
    CEMGetSymbolText("Symbol", nullptr);
    CEMCheck_COAPIERR_TXT_Version();
    return 0;
}
