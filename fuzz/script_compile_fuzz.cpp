// Fuzz target of the coding-script compiler: arbitrary bytes as a source file,
// compiled in run mode. Every report line must fit its limit and be counted in
// the result; a clean compilation's start entry then runs for a capped number
// of steps on the executor. Code the compiler emits is never refused as
// damaged (run-time error 401) unless the script gave host functions parameter
// lists of its own ("extern"), which they may refuse the same way.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "coding/base/cem.h"
#include "coding/script/compreport.h"
#include "coding/script/scriptcomp.h"
#include "coding/script/ultexec.h"
#include "coding/script/ulttext.h"
#include "coding/script/ultvalue.h"

namespace {

constexpr long kStepCap = 20000;

// A directory of the fuzzer's own for the source file.
const std::string& SourcePath() {
    static const std::string path = [] {
        char pattern[] = "/tmp/script_compile_fuzzXXXXXX";
        if (!mkdtemp(pattern)) abort();
        return std::string(pattern) + "/fuzz.ips";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = [] {
        CEMSetLogging(0);
        UltLoadLanguageTexts(ULT_LANGUAGE_ENGLISH);
        return true;
    }();
    (void)started;
    std::ofstream(SourcePath(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    size_t written = 0;
    ScriptCompileHost host;
    host.errorOutput = [&written](const std::string& line) {
        if (line.size() > kCompileReportLineMax) __builtin_trap();
        ++written;
    };
    int result = CompileFile(SourcePath(), &host);
    if (result < -1 || (result >= 0 && written != size_t(result)) || written > kCompileErrorLimit + 2)
        __builtin_trap();
    if (result == 0 && CompileSymbolCount() != 0) __builtin_trap();
    bool ownLists =
        std::string(reinterpret_cast<const char*>(data), size).find("extern") != std::string::npos;
    if (result == 0) {
        CEMResetErrorList(0);
        UltSetRunState(ULT_STATE_IDLE);
        UltSelectArea(ULT_AREA_PROCEDURE);
        UltRunBlock(UltFindProcedure(kUltStartupEntry), kStepCap);
        for (int i = 0; i < CEMGetErrorCount(); ++i) {
            int code = 0, step = 0;
            CEMGetError(i, &code, nullptr, nullptr, nullptr, &step, nullptr, nullptr, nullptr);
            if (step == ULT_ERR_OPERAND && !ownLists) __builtin_trap();
        }
    }
    UltClearRunObjects();
    UltSetRunState(ULT_STATE_IDLE);
    return 0;
}
