// progrun's start-up and run control (see progrun.h).
#include "tools/progrun/progrun.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "coding/base/cem.h"
#include "coding/base/coding_settings.h"
#include "coding/base/codsgkomm.h"
#include "coding/base/libvers.h"
#include "coding/base/recio.h"
#include "platform/envtable.h"
#include "tools/progrun/vmerg.h"
#include "tools/progrun/vmload.h"
#include "tools/progrun/vmmachine.h"
#include "tools/progrun/vmtelegram.h"

namespace {

const LibVersRecord kProgrunVersion = {
    {"@(#)", "PROGRUN", " V", "2.4.0", " VM program runner", kLibVersEnd, ""}};

constexpr size_t kMaxName = 256;
constexpr char kMemberCopy[] = "TMP.VM";
constexpr char kResultFile[] = "VMERG.DAT";
// Has to fit the uint16_t length that vmprog_extract passes to recFwrite.
constexpr int kCopyPiece = 200;

// States of one run.
enum RunState { kReset, kLoad, kExecute, kWrite, kStop };

bool Blank(const std::string& text) {
    return text.find_first_not_of(" \t") == std::string::npos;
}

void OpenInterface() {
    std::string iface;
    if (platform::EnvLookup("TRELLIB_MORVANE_INTERFACE_NAME", &iface)) {
        dii_init_ext(iface.c_str());
    } else {
        dii_init();
    }
}

// Runs the state machine over the program file; returns detail * 256 + status.
int RunProgram(const char* file) {
    // The machine is shared, and its status member carries the outcome: the load and write states
    // set it here, while after a step error it is returned as the machine left it.
    VmMachine& m = vm_machine();
    uint16_t detail = 0;
    for (RunState state = kReset; state != kStop;) {
        switch (state) {
            case kReset:
                vm_reset();
                state = kLoad;
                break;
            case kLoad:
                // A program that fails to load goes straight to kStop, so no result file is
                // written for it.
                if (vmprog_load(file) != 0) {
                    detail = vmprog_ladefehler();
                    m.status = VM_STATUS_LOAD_ERROR;
                    state = kStop;
                } else {
                    m.status = VM_STATUS_LOADED;
                    state = kExecute;
                }
                break;
            case kExecute: {
                // One step per pass of the loop. A result other than the three tested below keeps
                // the state at kExecute, and an error skips the result file.
                int step = vm_execute_step();
                if (step == VM_STEP_ENDED || step == VM_STEP_ENDED_FRAME) state = kWrite;
                if (step == VM_STEP_ERROR) state = kStop;
                break;
            }
            case kWrite:
                if (vmerg_write(kResultFile) != 0) {
                    detail = vmprog_ladefehler();
                    // Replaces the status of a program that had ended, so a lost result file does
                    // not pass for success.
                    m.status = VM_STATUS_WRITE_ERROR;
                }
                state = kStop;
                break;
            case kStop:
                break;
        }
    }
    // Status in the low byte, detail above it: detail 2 with status 7 gives 519.
    return detail * 256 + m.status;
}

}  // namespace

// Copies one member of the container to target. Returns -1 if the target cannot be opened, -2 if
// the member cannot, and -3 if the copy is incomplete. The target is opened first, so a missing
// member still leaves an emptied target file.
int vmprog_extract(const std::string& member, const std::string& container, const std::string& target) {
    FILE* out = recFopen(target.c_str(), "wb");
    if (!out) return -1;
    FILE* in = recFopenMember(container.c_str(), member.c_str());
    if (!in) {
        recFclose(out);
        return -2;
    }
    const long length = recFileLength(in);
    long copied = 0;
    char piece[kCopyPiece];
    // A read of 0 ends the loop at the end of the member and on a read error alike; comparing
    // copied with length below tells them apart. 450 bytes are copied as 200, 200 and 50.
    for (size_t n; (n = recFread(piece, 1, kCopyPiece, in)) > 0;)
        copied += long(recFwrite(piece, 1, uint16_t(n), out));
    recFclose(in);
    // Buffered bytes may not reach the file until it is closed, so a failing close counts as a
    // failed copy.
    if (recFclose(out) != 0) return -3;
    return copied == length ? 0 : -3;
}

int vmprog_run(const std::string& program, const std::string& container) {
    if (program.empty() || program.size() > kMaxName) return -1;
    // Without a usable container name, program is itself the path of the file to run.
    const bool member = !container.empty() && container.size() <= kMaxName;
    // Returns before the interface and trace are opened, so there is nothing to close here.
    if (member && vmprog_extract(program, container, kMemberCopy) != 0) return VM_STATUS_LOAD_ERROR;
    OpenInterface();
    vm_trace_open();
    vm_trace_line(program.c_str());
    int result = RunProgram(member ? kMemberCopy : program.c_str());
    vm_trace_line("\r\n");
    vm_trace_close();
    // Reached after failed runs too, because RunProgram reports failure through its return value.
    sws_aust();
    hoi_init();
    sws_status_loeschen(29);
    return result;
}

int progrun_main(int argc, char** argv) {
    recSetCodPathMode(1);
    datSetDirectFileMode(1);
    std::printf("%s\n", GetLibVersBanner(kProgrunVersion).c_str());
    codLibInit();
    if (std::string trace_dir; platform::EnvLookup("TRELLIB_TRACE_PATH", &trace_dir)) {
        // The error manager joins directory and name as they are.
        std::string dir = trace_dir;
        // An empty directory stays empty, since adding a slash would turn it into the root
        // directory.
        if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
        CEMSetErrorFilePath(dir.c_str());
    }
    CEMSetErrorFileName("error-progrun.log");
    CEMSetLogTimePrefix(0);
    if (argc < 2) {
        std::printf("Zu wenig Parameter!\n");
        return kProgrunBadCall;
    }
    const std::string program = argv[1];
    // A container argument of blanks and tabs counts as none.
    const std::string container = argc > 2 && !Blank(argv[2]) ? argv[2] : "";
    const int result = vmprog_run(program, container);
    if (result == -1) {
        std::printf("Dateiname fehlerhaft : %s\n", program.c_str());
        return kProgrunBadCall;
    }
    // The low byte alone decides success; the returned value still carries the detail above it.
    if ((result & 0xFF) == VM_STATUS_ENDED) return result;
    std::printf("MCG_CodierStatus : %d\n", result & 0xFF);
    std::printf("BikomStatus      : %d\n", (result >> 8) & 0xFF);
    return result;
}
