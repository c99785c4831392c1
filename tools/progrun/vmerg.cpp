// The result file VMERG.DAT (see vmerg.h).
#include "tools/progrun/vmerg.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "coding/base/direkt.h"
#include "tools/progrun/vmload.h"
#include "tools/progrun/vmmachine.h"
#include "tools/progrun/vmmsg.h"

namespace {

// One record as a line; false when the file layer took less than the whole line.
bool WriteRecord(CodDateiFcb* file, int (*bytes)(uint8_t*)) {
    uint8_t record[kVmRecordHead + kVmRecordData];
    const int count = bytes(record);
    std::string line;
    char hex[4];
    for (int i = 0; i < count; ++i) {
        std::snprintf(hex, sizeof hex, "%02x ", record[i]);
        line += hex;
    }
    line += "\r\n";
    return rdi_writ(file, uint16_t(line.size()), reinterpret_cast<const uint8_t*>(line.data())) ==
           line.size();
}

// Asks the machine and writes the request and its answer.
bool WritePair(CodDateiFcb* file, uint8_t section, uint8_t length, uint16_t counter) {
    vm_request(VM_CLASS_RESULT, section, length, counter);
    return WriteRecord(file, vm_request_bytes) && WriteRecord(file, vm_answer_bytes);
}

bool WriteAll(CodDateiFcb* file) {
    if (!WritePair(file, 0, 0, 0)) return false;
    const VmMachine& m = vm_machine();
    for (size_t i = 0; i < m.ecus.size(); ++i) {
        std::memcpy(vm_request_record().data, m.ecus[i].name, sizeof m.ecus[i].name);
        if (!WritePair(file, 1, sizeof m.ecus[i].name, uint16_t(i + 1))) return false;
    }
    vm_request_record().data[0] = 2;
    return WritePair(file, 5, 1, uint16_t(m.ecus.size() + 1));
}

}  // namespace

// The whole file is written under this name and renamed over the result once
// it is complete, so a run cut off while writing never leaves a cut VMERG.DAT.
const char kPartialName[] = "vmerg.tmp";

int vmerg_write(const char* name) {
    vmprog_set_ladefehler(VM_LOAD_OK);
    // A run at once waits for the write directory, so neither removes the
    // other's partial file.
    const DasWriteLock lock;
    if (!lock.held()) {
        vmprog_set_ladefehler(VM_WRITE_CREATE);
        return -1;
    }
    rdi_dele(name);
    rdi_dele(kPartialName);  // left by a run that was cut off
    CodDateiFcb* file = rdi_crea(kPartialName, 0);
    if (!file) {
        vmprog_set_ladefehler(VM_WRITE_CREATE);
        return -1;
    }
    const bool written = WriteAll(file);
    // Buffered bytes that cannot be written show only when the file is closed.
    if (rdi_clos(file) != 0 || !written) {
        rdi_dele(kPartialName);
        vmprog_set_ladefehler(VM_WRITE_LINE);
        return -1;
    }
    if (rdi_rena(kPartialName, name) != 0) {
        rdi_dele(kPartialName);
        vmprog_set_ladefehler(VM_WRITE_CREATE);
        return -1;
    }
    return 0;
}
