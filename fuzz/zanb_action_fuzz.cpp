// Fuzz target of the WDDX command dispatcher. Every input that reads as a packet
// goes to zanbAction over the action library's test double; every answer must be
// a struct with a number "Return" that the packet writer can write.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "trellib/trel_testdouble.h"
#include "trellib/trellib_zanbaction.h"
#include "wddx/wddxpacket.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // trelInitLib writes the API trace and reads zanb.ini in the working directory.
    char dir[] = "/tmp/zanb-action-fuzz-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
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
