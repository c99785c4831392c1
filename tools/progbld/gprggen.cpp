// VM program generation (see gprggen.h).
#include "tools/progbld/gprggen.h"

#include <cstdio>
#include <string>
#include <vector>

#include "coding/base/direkt.h"
#include "coding/cdh/bau_conf.h"
#include "coding/cdh/sge_proc.h"
#include "tools/progbld/gprg.h"
#include "tools/progbld/gprgdat.h"
#include "tools/progbld/gprgkonv.h"
#include "tools/progbld/gprgord.h"
#include "tools/progbld/gprgsym.h"
#include "tools/progbld/vmasm.h"

namespace {

constexpr size_t kQueueSize = 10;
constexpr int kMaxEcuNumber = 99;
constexpr int kLineLimit = 250;
const char kBeginTemplate[] = "VQXXBEG.000";
const char kEndTemplate[] = "VQXXEND.000";

// Filled by F276_gen_vm_prog and run by F280_vmdata_work_orders, which leaves the entries in
// place; the next F276_gen_vm_prog clears them.
std::vector<int> g_queue;

void Message(const char* text, const char* name) {
    std::printf("%s %s\n", text, name);
}

// Converts the section TgBez of one ECU's template. 0 or the failure.
int ConvertEcu(GprgFile* output, int line) {
    std::string name;
    if (sgeGetDateiName(line, 1, &name) != 0) return -1;
    GprgFile* input = gprg_open(name.c_str(), "r");
    if (!input) {
        Message("Fehler : Datei nicht gefunden 11", name.c_str());
        return -1;
    }
    // The label is shared state that the begin template has just set to empty, so it must be set
    // before the search. The search leaves the read position behind the "L BEGIN" line, where the
    // conversion goes on.
    gprgSetLabel(GprgData.TgBez);
    if (gprgFindLabel(input) != 0) {
        Message("Fehler : Konvertierungsfehler 5, Label nicht vorhanden", name.c_str());
        gprg_close(input);
        return -1;
    }
    const int result = gprgConvertOpenMember(input, output);
    if (result != 0) {
        // Other negative codes come from the assembler or the data fields and are passed up
        // without a message here.
        if (result == -1) Message("Fehler : Konvertierungsfehler 6", name.c_str());
        gprg_close(input);
        return result;
    }
    return gprg_close(input) == 0 ? 0 : -1;
}

// The sections of every selected ECU (after the bridge: exactly TabSgBez).
int ConvertEcuParts(GprgFile* output) {
    for (int line = 0; line <= kMaxEcuNumber; ++line) {
        // A negative slot means the line is not selected. With no line selected the result is 0
        // and nothing is written.
        if (sgeGetSlotByLine(line) < 0) continue;
        if (int rc = ConvertEcu(output, line)) return rc;
    }
    return 0;
}

int RunOrder(int kind, GprgFile* output) {
    switch (kind) {
        case GPRG_WORK_HEADER:
            return vmdata_write_header(output);
        case GPRG_WORK_BEGIN:
            return gprgConvertTemplate(output, kBeginTemplate, kGprgNoLabel);
        case GPRG_WORK_END:
            return gprgConvertTemplate(output, kEndTemplate, kGprgNoLabel);
        case GPRG_WORK_ECU:
            return ConvertEcuParts(output);
        default:
            Message("undefined case in ", "F280_vmdata_work_orders");
            return -1;
    }
}

}  // namespace

int vmdata_write_header(GprgFile* output) {
    const std::string vin = std::string(GprgData.FG).substr(0, 17);
    const std::string order =
        (std::string(GprgData.GM) + GprgData.SA + GprgData.VN + GprgData.AM).substr(0, 48);
    // A full header has its LF at index 69 (2 + 17 + 1 + 48 and the CR), well below the limit.
    // Shorter order data is not padded.
    return gprgWriteLine(output, "K " + vin + "|" + order + "\r\n", kLineLimit);
}

int F280_vmdata_work_orders() {
    // The program is written in place: a run at once waits for the write
    // directory, so neither removes the other's program while it is written.
    const DasWriteLock lock;
    // Checked before the open, because opening for writing would already discard the earlier
    // program.
    if (!lock.held()) return -1;
    GprgFile* output = gprg_open(GprgData.VmErgName, "w");
    if (!output) return -1;
    int result = 0;
    for (size_t at = 0; result == 0 && at < g_queue.size(); ++at)
        result = RunOrder(g_queue[at], output);
    // Closed even after a failed order, whose code then takes precedence over the result of
    // closing.
    const int closed = gprg_close(output);
    return result != 0 ? result : closed;
}

int F276_gen_vm_prog(int kind) {
    gprgSymPrepare();
    // Emptied before kind is checked, so a refused call leaves no orders of an earlier run behind.
    g_queue.clear();
    if (kind != GPRG_WORK_ECU) {
        Message("undefined case in ", "F276_gen_vm_prog");
        return -1;
    }
    g_queue = {GPRG_WORK_HEADER, GPRG_WORK_BEGIN, GPRG_WORK_ECU, GPRG_WORK_END};
    if (g_queue.size() > kQueueSize) return -1;
    return F280_vmdata_work_orders();
}

int gprgGenerate() {
    gprgPrepareOrderData(GprgData);
    vmAsmReset();
    gprgDatReset();
    int line = -1;
    // The index itself is not used: an unknown TabSgBez ends the generation here, before the
    // output file is touched.
    if (bauConfGetSgIndex(GprgData.TabSgBez, &line) != 0) return -1;
    return F276_gen_vm_prog(GPRG_WORK_ECU);
}
