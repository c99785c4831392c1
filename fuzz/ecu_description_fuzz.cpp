// Fuzz target: the simulated runtime's description reader and job engine. The
// input is an ECU description, a zero byte, then parameter bytes; the target runs
// the description's jobs "W", "R" and "J" (also as a parameter text, which a job
// described for that text answers; twice, so values it stored under names made
// from the parameter fields are read back) and the built-in job list "_jobs", and a raw
// telegram with those bytes, and reads every result back. Telegram rules may compute answers from the
// telegram and the coding memory and store telegram bytes into it.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "runtime/api.h"

namespace {

std::string g_ecu;
unsigned int g_handle = 0;

void Setup() {
    char tmpl[] = "/tmp/trel-fuzz-ecu-XXXXXX";
    std::string root = mkdtemp(tmpl);
    g_ecu = root + "/ecu";
    mkdir(g_ecu.c_str(), 0777);
    std::ofstream(root + "/api32.ini")
        << "[Configuration]\nEcuPath=" << g_ecu << "\nStateDir=" << root << "/state\n";
    setenv("MORVANE_INI_PATH", root.c_str(), 1);
    __apiInit(&g_handle);
}

// Waits for the job and reads every result of every set.
void Drain() {
    for (int i = 0; i < 64 && __apiState(g_handle) == API_BUSY; ++i) {
    }
    unsigned short sets = 0, count = 0;
    if (!__apiResultSets(g_handle, &sets)) return;
    static unsigned char buf[65536];
    for (unsigned short s = 0; s <= sets; ++s) {
        if (!__apiResultNumber(g_handle, &count, s)) continue;
        for (unsigned short r = 1; r <= count; ++r) {
            char name[API_NAME_MAX], text[API_TEXT_MAX];
            uint32_t len = 0;
            double real = 0;
            if (!__apiResultName(g_handle, name, r, s)) continue;
            __apiResultText(g_handle, text, name, s, "");
            __apiResultBinaryExt(g_handle, buf, &len, sizeof buf, name, s);
            __apiResultReal(g_handle, &real, name, s);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_ecu.empty()) Setup();
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t nul = input.find('\0');
    std::string desc = input.substr(0, nul);
    std::string params = nul == std::string::npos ? "" : input.substr(nul + 1);
    std::ofstream(g_ecu + "/f.prg", std::ios::binary) << desc;
    auto bytes = reinterpret_cast<const unsigned char*>(params.data());
    int len = int(params.size());

    for (const char* job : {"W", "R"}) {
        __apiJobData(g_handle, "F", job, bytes, len, "");
        Drain();
    }
    for (int i = 0; i < 2; ++i) {
        __apiJob(g_handle, "F", "J", params.c_str(), "");
        Drain();
    }
    __apiJob(g_handle, "F", "_jobs", "", "");
    Drain();
    unsigned char block[20] = {6, 0, 0, 0, static_cast<unsigned char>(len > 0 ? bytes[0] : 0)};
    __apiJobData(g_handle, "TMODE", "SETZE_SG_PARAMETER_ALLG", block, sizeof block, "");
    Drain();
    // Twice: a store followed by the answer queue's next step.
    for (int i = 0; i < 2; ++i) {
        __apiJobData(g_handle, "TMODE", "SENDE_TELEGRAMM", bytes, len, "");
        Drain();
    }
    __apiSetConfig(g_handle, "SimReset", "");
    return 0;
}
