// Fuzz target of the object-file loader: arbitrary bytes (seeded with compiled
// corpus scripts) loaded as a ".ipo" file. The loader must never read past the
// file or accept a word that names what was not loaded; every report is
// counted in its result. A file that loads clean runs its start entry for a
// capped number of steps on the executor.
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
#include "coding/script/ultobj.h"
#include "coding/script/ulttext.h"
#include "coding/script/ultvalue.h"

namespace {

constexpr long kStepCap = 20000;

// A directory of the fuzzer's own for the object file.
const std::string& ObjectPath() {
    static const std::string path = [] {
        char pattern[] = "/tmp/script_object_fuzzXXXXXX";
        if (!mkdtemp(pattern)) abort();
        return std::string(pattern) + "/fuzz.ipo";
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
    std::ofstream(ObjectPath(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    size_t written = 0;
    ScriptCompileHost host;
    host.errorOutput = [&written](const std::string& line) {
        if (line.size() > kCompileReportLineMax) __builtin_trap();
        ++written;
    };
    ScriptCompileErrors errors;
    errors.output = host.errorOutput;
    int result = LoadObjectFile(ObjectPath(), &host, &errors);
    if (result < 0 || written != size_t(result) || written > 2) __builtin_trap();
    if (result == 0) {
        CEMResetErrorList(0);
        UltSetRunState(ULT_STATE_IDLE);
        UltSelectArea(ULT_AREA_PROCEDURE);
        UltRunBlock(UltFindProcedure(kUltStartupEntry), kStepCap);
    }
    UltClearRunObjects();
    UltSetRunState(ULT_STATE_IDLE);
    return 0;
}
