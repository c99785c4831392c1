// The unit's connection and modes (see connection.h).
#include "flashsrv/connection.h"

#include <string>
#include <string_view>

#include "common/prglog.h"
#include "flashsrv/dasklog.h"
#include "flashsrv/daskstate.h"
#include "flashsrv/downloadmode.h"
#include "flashsrv/portutil.h"
#include "flashsrv/unitshell.h"
#include "platform/clock.h"

namespace {

const char kLogModule[] = "flashsrv/connection";

constexpr int kProbeMs = 5000;
constexpr int kProbePauseMs = 200;
constexpr int kBugPromptWaits = 10;
constexpr int kNormalWaits = 10;
constexpr char kBugImage[] = "rombug";

void LogState(const char* name) {
    LOG_STR(LOG_INFO, "State", name);
}

// Logs the failure of a step at WARN and passes its code on.
int Failed(const char* text, int rc) {
    if (rc != 0) LOG_NUM(LOG_WARN, text, rc);
    return rc;
}

// Writes the catalogue command without waiting for a reply.
int Write(ShellCmd cmd) {
    std::string text = ShellCommandText(cmd);
    return PortWrite(text.data(), int(text.size()));
}

// The progress message for the mode: `soft` for modes 5 and 7 (the software
// resets the unit), 18 (the operator's long reset) for mode 9; 0 for another mode.
int RequestFor(int mode, int soft) {
    if (mode == 5 || mode == 7) return soft;
    return mode == 9 ? 18 : 0;
}

// CHECK_FORCE_UPDATE: asks for the reset and flashes the bug application.
int ForceBugApplication(int mode) {
    LogState("CHECK_FORCE_UPDATE");
    int request = RequestFor(mode, 10);
    if (request == 0) return -23;
    if (LogProgressMessage(request) != 0) return -20;
    int rc = TCUProgram(kBugImage, 1, mode);
    if (rc != 0) {
        LOG_NUM(LOG_WARN, "TCUProgram returned:", rc);
        return -20;
    }
    return 0;
}

int Connect(int* forced, int mode) {
    if (!forced || (*forced != 0 && *forced != 1)) return -23;
    LogState("CHECK_RS232");
    int rc = CheckRS232Connection(mode);
    if (rc != 0 && *forced == 0) return rc;
    bool answered = rc == 0;
    for (;;) {
        if (!answered) {
            if ((rc = ForceBugApplication(mode)) != 0) return rc;
            *forced = 0;
        }
        LogState("CHECK_TCU_STATE");
        rc = CheckTCUState(mode);
        // A unit that answered the mode-change word but showed no bug prompt
        // after its reset may still get its bug application, once: nothing at
        // all came (-13), or the wait ran out after other output (-4), as when
        // the boot code shows "$$:" and a broken bug application keeps silent
        // through the operator's one long wait of mode 9.
        if ((rc != -13 && rc != -4) || *forced != 1) return rc;
        answered = false;
    }
}

int CheckLine(int mode) {
    if (SendShellCommand(kCmdModeMenu, kReplyLineEnd, 1, kProbeMs, kProbePauseMs) == 0) return 0;
    int request = RequestFor(mode, 8);
    if (request == 0) return -23;
    int rc = LogProgressMessage(request);
    if (rc != 0) return Failed("LogProgress returned:", rc);
    int attempts = int(gDask.operation_time_limit / 5000) - 1;
    rc = SendShellCommand(kCmdModeMenu, kReplyLineEnd, attempts, kProbeMs, kProbePauseMs);
    if (rc != 0) return Failed("SendCommand returned:", rc);
    LOG_STR(LOG_INFO, "RS232 Connection ", "OK");
    return Failed("Log Progress returned", LogProgressMessage(1));
}

// Modes 5 and 7: switches the unit off from normal mode and on again with the
// Dask pin on, then waits for its bug prompt.
int ResetBySoftware() {
    int rc = Write(kCmdModeMenu);
    if (rc != 0) return Failed("PortWrite returned:", rc);
    platform::SleepMillis(200);
    if ((rc = PowerOffTCU()) != 0)
        return Failed("Not able to reset also on NORMAL mode. PowerOffTCU returned", rc);
    if ((rc = SetIgnitionPin(1)) != 0) return Failed("SetIgnitionPin returned", rc);
    for (int wait = 1; wait <= kBugPromptWaits; wait++) {
        rc = DetectResponse(kReplyBugPrompt, kProbeMs, kMatchFirst);
        if (rc == 0) return 0;
        LOG_NUM(LOG_WARN, "Bug Prompt not detected. Detect Response returned", rc);
    }
    return Failed("Bug Prompt not detected. Too many retries", rc);
}

// Mode 9: the operator's long reset with the Dask pin on.
int ResetByOperator() {
    int rc = SetDaskPin(1);
    if (rc != 0) return Failed("SetDaskPin returned:", rc);
    if ((rc = LogProgressMessage(18)) != 0) return Failed("Log Progress returned", rc);
    rc = DetectResponse(kReplyBugPrompt, int(gDask.operation_time_limit), kMatchFirst);
    if (rc != 0) return Failed("Bug Prompt not detected. Too many retries", rc);
    return LogProgressMessage(1);
}

int CheckState(int mode) {
    int rc = SendShellCommand(kCmdPrompt, kReplyBugPrompt, 1, kProbeMs, kProbePauseMs);
    if (rc == 0 || rc == -3) return rc;
    LOG_NUM(LOG_INFO, "Not able to find Bug Prompt. Send command returned", rc);
    rc = SendShellCommand(kCmdPrompt, kReplyDiagPrompt, 1, kProbeMs, kProbePauseMs);
    if (rc == -3) return rc;
    if (rc == 0)
        return Failed("SendCommand returned:", SendShellCommand(kCmdSwitchToDiag, kReplyDiagPrompt, 3, 60000, 200));
    LOG_NUM(LOG_INFO, "Not able to reset in bug mode trying on NORMAL mode. SendCommand returned", rc);
    if (mode == 5 || mode == 7) return ResetBySoftware();
    if (mode == 9) return ResetByOperator();
    return -23;
}

int PowerOff() {
    int rc = Write(kCmdModeMenu);
    if (rc != 0) return rc;
    rc = SendShellCommand(kCmdPmtMode, ShellReply(kCmdPmtMode), 1, kProbeMs, kProbePauseMs);
    LOG_STR(rc == 0 ? LOG_INFO : LOG_WARN, rc == 0 ? "Switch to PMT succeeded" : "Switch to PMT failed!", "");
    if (rc != 0) return rc;
    rc = SendShellCommand(kCmdPowerDown, ShellReply(kCmdPowerDown), 1, kProbeMs, kProbePauseMs);
    LOG_STR(rc == 0 ? LOG_INFO : LOG_WARN, rc == 0 ? "TCU to Sleep succeeded" : "TCU to Sleep failed", "");
    if (rc != 0) return rc;
    rc = SetIgnitionPin(0);
    if (rc == 0) platform::SleepMillis(8000);
    return rc;
}

// From the diagnostic prompt: keep-alive off, Dask pin off, ignition off and on.
int RestartInNormalMode() {
    int rc = SendShellCommand(kCmdKalOff, kReplyDiagPrompt, 10, 60000, 0);
    if (rc != 0) {
        std::string text = std::string("SendCommand ") + kUnitSeriesLower + "kaloff returned";
        return Failed(text.c_str(), rc);
    }
    if ((rc = SetDaskPin(0)) != 0) return Failed("SetDaskPin OFF returned", rc);
    if ((rc = SetIgnitionPin(0)) != 0) return Failed("SetIgntionPin OFF returned", rc);
    platform::SleepMillis(10000);
    return Failed("SetIgnitionPin ON returned", SetIgnitionPin(1));
}

int ToNormal() {
    int rc = SendShellCommand(kCmdPrompt, kReplyDiagPrompt, 1, kProbeMs, kProbePauseMs);
    if (rc != 0 && rc != -3) rc = SendShellCommand(kCmdSwitchToDiag, kReplyDiagPrompt, 1, kProbeMs, kProbePauseMs);
    if (rc != 0) return rc;
    if ((rc = RestartInNormalMode()) != 0) return rc;
    for (int wait = 1; wait <= kNormalWaits; wait++) {
        rc = DetectResponse(kReplyNormalMode, 60000, kMatchFirst);
        if (rc == 0) return 0;
        if (rc == -13) LogProgressMessage(8);
        LOG_NUM(LOG_WARN, "Detect TCU Normal returned", rc);
        platform::SleepMillis(5000);
    }
    return rc;
}

int ToNormalByOperator() {
    int rc = SetDaskPin(0);
    if (rc != 0) return Failed("SetDaskPin OFF returned", rc);
    if ((rc = LogProgressMessage(18)) != 0) return rc;
    rc = SendShellCommand(kCmdModeMenu, kReplyNormalMode, int(kDaskPromptWaitLimit / 5000), kProbeMs, kProbePauseMs);
    return Failed("DetectResponse returned:", rc);
}

}  // namespace

int CheckConnection(int* forced, int mode) {
    LOG_ENTER("");
    int rc = Connect(forced, mode);
    LOG_EXIT(rc);
    return rc;
}

int CheckRS232Connection(int mode) {
    LOG_ENTER("");
    int rc = CheckLine(mode);
    LOG_EXIT(rc);
    return rc;
}

int CheckTCUState(int mode) {
    LOG_ENTER("");
    int rc = CheckState(mode);
    LOG_EXIT(rc);
    return rc;
}

int PowerOffTCU() {
    LOG_ENTER("");
    int rc = PowerOff();
    LOG_EXIT(rc);
    return rc;
}

int GoToNormalMode() {
    LOG_ENTER("");
    int rc = ToNormal();
    LOG_EXIT(rc);
    return rc;
}

int GoToNormalModeMost() {
    LOG_ENTER("");
    int rc = ToNormalByOperator();
    LOG_EXIT(rc);
    return rc;
}
