// Feeds arbitrary bytes as a coding-script source through the scanner and the
// syntax-checking parser, with the error reports formatted and counted.
#include <cstddef>
#include <cstdint>
#include <string>

#include "coding/script/scriptparse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ScriptSource source;
    ScriptSourceFromBytes(std::string(reinterpret_cast<const char*>(data), size), &source);
    ScriptScanner scanner;
    scanner.Reset(&source, "fuzz.ips");
    size_t written = 0;
    ScriptCompileErrors errors;
    errors.output = [&written](const std::string& line) {
        if (line.size() > kCompileReportLineMax) __builtin_trap();
        ++written;
    };
    ScriptParseActions syntaxOnly;
    int result = ParseScript(&scanner, &syntaxOnly, &errors);
    if (result != 0 && result != 1) __builtin_trap();
    // Never more than 50 errors and the 311 line; the count matches the lines.
    if (errors.errorCount > kCompileErrorLimit + 1 || written != static_cast<size_t>(errors.errorCount))
        __builtin_trap();
    return 0;
}
