// Loads arbitrary text as a VM program and runs it on progrun's machine, then
// writes VMERG.DAT. The diagnostic runtime is never opened, so every telegram
// goes unanswered (a silent ECU); waits run on a test clock. The sanitizers
// catch any read or write outside the buffers and the operand store.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "coding/base/direkt.h"
#include "platform/clock.h"
#include "tools/progrun/vmerg.h"
#include "tools/progrun/vmload.h"
#include "tools/progrun/vmmachine.h"

namespace {

std::string g_dir;
platform::TestClock g_clock;

bool Setup() {
    char dir[] = "/tmp/trel-fuzz-vm-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) return false;
    g_dir = dir;
    setenv("COD_WRITE_PATH", (g_dir + "/").c_str(), 1);
    setenv("COD_READ_PATH", (g_dir + "/").c_str(), 1);
    setenv("MORVANE_INI_PATH", g_dir.c_str(), 1);
    if (FILE* f = std::fopen("api32.ini", "wb")) {
        std::fprintf(f, "[Configuration]\nEcuPath=%s\n", g_dir.c_str());
        std::fclose(f);
    }
    platform::SetClock(&g_clock);
    rdi_dateien_init();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_dir.empty() && !Setup()) return 0;
    if (FILE* f = std::fopen("fuzz.vm", "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    vm_reset();
    if (vmprog_load("fuzz.vm") != 0) return 0;
    vm_machine().status = VM_STATUS_LOADED;
    int step;
    while ((step = vm_execute_step()) == VM_STEP_CONTINUE) {
    }
    if (step != VM_STEP_ERROR) vmerg_write("VMERG.DAT");
    return 0;
}
