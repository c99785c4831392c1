// Fuzz target of the WDDX command dispatcher. Every input that reads as a packet
// goes to zanbAction over the action library's test double; every answer must be
// a struct with a number "Return" that the packet writer can write.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "trellib/dispatch/trel_testdouble.h"
#include "trellib/dispatch/trellib_zanbaction.h"
#include "wddx/wddxpacket.h"

namespace {
char g_work_dir[] = "/tmp/zanb-action-fuzz-XXXXXX";
void RemoveWorkDir() {
    std::error_code ignored;
    std::filesystem::remove_all(g_work_dir, ignored);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // trelInitLib writes the API trace and reads zanb.ini in the working
    // directory: a scratch directory, removed when the run ends.
    if (!mkdtemp(g_work_dir) || chdir(g_work_dir) != 0) std::abort();
    std::atexit(RemoveWorkDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WddxValuePtr root(WddxParsePacket(std::string_view(reinterpret_cast<const char*>(data), size)));
    if (!root) return 0;
    trelTestDouble()->initialised = true;
    WddxValuePtr answer(zanbAction(root.get()));
    if (!answer) return 0;
    int rc = 0;
    if (WddxGetType(answer.get()) != WDDX_TYPE_STRUCT ||
        !WddxGetInt(&rc, WddxGetStructVar(answer.get(), "Return")))
        std::abort();
    std::string text;
    if (!WddxSerializePacket(answer.get(), "result from Brasko", &text)) std::abort();
    return 0;
}
