// A command dispatcher for the tests of codesrv, linked into codesrv_testdisp in
// place of the real one. It answers every root struct with
//     Return  0
//     Root    the root as a one-line packet (what the dispatcher was handed)
//     Overlap 1 when another call was inside the dispatcher at the same time
// and gives no value for the command name "null". Its log keeps codesrv's rule.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "server/bk.h"
#include "wddx/wddxpacket.h"

namespace {

std::atomic<int> g_inside{0};

WddxValue* EchoDispatcher(WddxValue* root) {
    int overlap = ++g_inside > 1 ? 1 : 0;
    const char* name = nullptr;
    WddxGetString(&name, WddxGetStructVar(root, "CmdName"));
    std::string text;
    WddxSerializePacket(root, nullptr, &text);
    // Stay inside long enough for an unserialised second call to be seen.
    for (int i = 0; i < 200; i++) {
        std::this_thread::yield();
        if (g_inside > 1) overlap = 1;
    }
    --g_inside;
    if (name && std::strcmp(name, "null") == 0) return nullptr;
    WddxValue* result = WddxNewStruct();
    WddxSetStructVar(result, "Return", WddxNewInt(0));
    WddxSetStructVar(result, "Root", WddxNewString(text.c_str()));
    WddxSetStructVar(result, "Overlap", WddxNewInt(overlap));
    return result;
}

}  // namespace

void InstallCommandDispatcher() {
    SetWddxDispatcher(EchoDispatcher);
}

bool LogLevelHoldsWithoutLogFile() {
    return false;
}
