// Fuzz target of flashsrv's command dispatcher. Every input that reads as a
// packet goes to daskAction; the serial adapter is the in-process simulated
// line on a test clock, so daskInit opens, configures and switches a port
// without a network and every wait passes at once. Every answer must be a
// struct with a number "Return" that the packet writer can write.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "flashsrv/daskaction.h"
#include "fuzz/fuzz_workdir.h"
#include "sim/simadapter.h"
#include "wddx/wddxpacket.h"

namespace {

SimUnitScope* g_unit = nullptr;  // installed for the whole run

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // daskInit creates its progress file in the working directory: a scratch
    // directory, removed when the run ends.
    fuzzutil::EnterWorkDir("dask-action-fuzz");
    g_unit = new SimUnitScope;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WddxValuePtr root(WddxParsePacket(std::string_view(reinterpret_cast<const char*>(data), size)));
    if (!root) return 0;
    g_unit->line.log.clear();  // keep the memory of a long run flat
    WddxValuePtr answer(daskAction(root.get()));
    if (!answer) return 0;
    int rc = 0;
    if (WddxGetType(answer.get()) != WDDX_TYPE_STRUCT ||
        !WddxGetInt(&rc, WddxGetStructVar(answer.get(), "Return")))
        std::abort();
    std::string text;
    if (!WddxSerializePacket(answer.get(), "result from Brasko", &text)) std::abort();
    return 0;
}
