// The installer's main dialog as a plain model (see installerdlg.h).
#include "installer/dialog/installerdlg.h"

#include <cmath>
#include <cstdio>

#include "installer/app/instapp.h"
#include "installer/app/instreg.h"
#include "installer/app/instrun.h"
#include "installer/engine/instpkg.h"
#include "installer/engine/instresume.h"
#include "platform/clock.h"
#include "platform/path.h"

namespace {

// Drives the main dialog as plain data that a shell draws. InstDlgOpen takes the run lock, ends an
// interrupted run and offers the allowed operations; InstDlgOnStart freezes the controls and has
// the shell start the run. The run reports through the CInstallerDlg methods, which change the
// state under the model's lock. Its end is only left behind by RunEnded: the next InstDlgPump
// picks it up and InstDlgOnRunFinished turns it into messages, buttons and, for mode 10, perhaps a
// reboot. The pump also moves the package bar forward by time between real reports.
const int64_t kCreepTickMicros = 1000000;
// Both lists are indexed by ModeIndex, so their order must match kInstDlgRadioModes.
const char* const kOperationNames[4] = {"Installation", "Update", "Repair", "Deinstallation"};
const char* const kStartFormats[4] = {"Install: %s Version %s", "Check/Update: %s Version %s",
                                      "Repair: %s Version %s", "Deinstall: %s Version %s"};

std::string Format(const char* fmt, const std::string& a, const std::string& b = "") {
    // The first call only measures. The second may write size() + 1 bytes, since the string has
    // room for the closing null. A format with a single %s ignores the extra argument.
    const int n = std::snprintf(nullptr, 0, fmt, a.c_str(), b.c_str());
    std::string out(n > 0 ? size_t(n) : 0, '\0');
    std::snprintf(out.data(), out.size() + 1, fmt, a.c_str(), b.c_str());
    return out;
}

// Index of a mode bit (1, 2, 4, 8) among the radio buttons; 0 for others.
int ModeIndex(int mode) {
    for (int i = 3; i >= 0; --i)
        if (mode == kInstDlgRadioModes[i]) return i;
    return 0;
}

void SetRadios(InstDlgState& s, bool enabled) {
    for (InstDlgButton& r : s.radio)
        r.enabled = enabled;
}

std::string MediumVersion() {
    const int* v = PGetMediumVersion();
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
    return text;
}

// Shows the collected messages in the messages box and empties them.
void ShowCollected(CInstallerDlg* dlg) {
    VShowMessages(dlg);
}

// Value shown on a bar: capped at 100, its integer part.
void ApplyBar(InstDlgState& s, int index, float value) {
    if (value > 100) value = 100;
    // The fraction is dropped, not rounded: 99.9 shows as 99%, so 100% appears only when the value
    // has got there. Index 0 is the overall bar, 1 the package bar.
    const int shown = int(value);
    s.bar[index] = shown;
    s.percent[index] = std::to_string(shown) + "%  ";
}

// The message of a finished run in mode 0 or 16, with its title.
void FinishedNormally(CInstallerDlg* dlg, const std::string& op) {
    InstDlgState& s = dlg->State();
    const InstRun& run = InstRunState();
    ApplyBar(s, 0, 100);
    s.aborted = false;
    if (!run.failed) {
        // Has to come before the exit code is read, because the trouble flags are applied to that
        // code.
        VApplyTroubleFlags();
        // An exit code of 100 still counts as success; 101 is reported as a serious problem.
        if (WGetExitCode() > 100)
            WAddMessage(dlg, Format("Serious problems occured at %s .", op).c_str(), "ERROR");
        else
            WAddMessage(dlg, Format("%s successfully completed.", op).c_str(), op.c_str());
        return;
    }
    const std::string pkg = s.package_text.empty() ? "(no name)" : s.package_text;
    char text[700];
    // The buffer bounds the message: an overlong package name is cut at 699 characters in all.
    std::snprintf(text, sizeof text, "%d fatal error(s) occured in package '%s'! aborting.", run.error_count,
                  pkg.c_str());
    WAddMessage(dlg, text, "Error");
}

// Mode 10: the result message and, unless an update or installation failed,
// the reboot after the messages were shown.
void FinishedWithReboot(CInstallerDlg* dlg, const std::string& op, bool deinstall) {
    const InstRun& run = InstRunState();
    const char* fmt = "%s successfully completed, press OK to reboot.";
    // A failed repair stops here too. A deinstallation goes on to the reboot even with the failed
    // flag set, and its wording follows the error count instead.
    if (!deinstall && run.failed) {
        WAddMessage(dlg, Format("%s completed with errors, system is NOT going to reboot.", op).c_str(),
                    op.c_str());
        return;
    }
    if (deinstall)
        fmt = run.error_count > 0 ? "%s successfully completed with error(s), press OK to reboot."
                                  : "%s successfully completed , press OK to reboot.";
    WAddMessage(dlg, Format(fmt, op).c_str(), op.c_str());
    // The collected messages have to be shown before the reboot, because the texts ask the user to
    // press OK first.
    ShowCollected(dlg);
    dlg->Shell()->Reboot();
}

// Another installer works on the target, or its lock cannot be had at all:
// the dialog tells which, offers nothing and reads or writes nothing. True
// then.
bool RefusedForAnUnlockedTarget(CInstallerDlg* dlg) {
    const InstRunLock lock = WLockRun();
    if (lock == kRunLockHeld) return false;
    InstDlgState& s = dlg->State();
    WAddMessage(dlg, lock == kRunLockBusy ? kRunBusyMessage : kRunUnlockableMessage,
                "    Installation Error");
    WSetExitCode(kExitRunBusy);
    SetRadios(s, false);
    s.start.enabled = false;
    s.finish.label = "Cancel";
    s.finish.enabled = true;
    return true;
}

// An installation a killed run left unfinished is brought to its end first,
// as the console start does, and the user is told at once how it ended; then
// the modes are asked again. Only a failed end sets the exit code. One this
// run may not end (another target's, an update of another medium) stays
// open: the dialog offers nothing.
void FinishInterruptedRun(CInstallerDlg* dlg, int* allowed) {
    int resumed = 0;
    std::string told;
    // With nothing to resume, the modes the caller has already asked for stay as they are.
    if (!WResumeInterruptedRun(&resumed, &told)) return;
    const bool ended = resumed == kExitResumeCompleted || resumed == kExitResumeRolledBack;
    if (!ended) WSetExitCode(resumed);
    WAddMessage(dlg, told.c_str(), ended ? " Info" : "    Installation Error");
    ShowCollected(dlg);
    *allowed = WReadRunRecord().present ? 0 : QueryOperationModes(0);
}

}  // namespace

std::string InstDlgStartLine(int mode, const std::string& kind, const std::string& version) {
    return Format(kStartFormats[ModeIndex(mode)], kind, version);
}

void InstDlgOpen(CInstallerDlg* dlg) {
    InstDlgState& s = dlg->State();
    s.selected_mode = 0;
    s.creep_on = false;
    s.overall_line.clear();
    s.package_line.clear();
    s.package_text.clear();
    // Must stay ahead of the reads below, so that nothing is taken from a target another installer
    // may be changing.
    if (RefusedForAnUnlockedTarget(dlg)) return;
    WReadLastOperation(nullptr);
    int allowed = QueryOperationModes(0);
    // A file that decides what the run does could not be read: the dialog
    // names it and offers nothing.
    if (InstRunState().read_failed) {
        for (const std::string& sentence : InstRunState().unfinished)
            WAddMessage(dlg, sentence.c_str(), "    Installation Error");
        allowed = 0;
        // Cleared so that the block below, which runs because no mode is allowed, does not add a
        // user message to the sentences just given.
        VSetUserMessage(nullptr);
    } else {
        FinishInterruptedRun(dlg, &allowed);
    }
    if (allowed < 1) {
        // A negative answer must become 0 before the bit tests: -1 has all bits set and would
        // enable all four radio buttons.
        allowed = 0;
        const char* user = PchGetUserMessage();
        if (user && *user) WAddMessage(dlg, user, "    Installation Error");
    }
    // Running downwards leaves the lowest allowed mode checked and set as the operation mode. With
    // 6 allowed, Repair is checked first and then replaced by Update, while both stay enabled.
    for (int i = 3; i >= 0; --i) {
        if (!(allowed & kInstDlgRadioModes[i])) continue;
        s.radio[i].enabled = true;
        for (InstDlgButton& r : s.radio)
            r.checked = false;
        s.radio[i].checked = true;
        VSetOpMode(kInstDlgRadioModes[i]);
    }
    ApplyBar(s, 0, 0);
    ApplyBar(s, 1, 0);
    s.overall_value = s.package_value = 0;
    // In user mode the administrator check is skipped altogether.
    if (WCheckRunas() != 0) {
        WAddMessage(dlg, "Running in User-Mode", " Info");
        // Note the sense of the next test: WIsAdministrator answers 0 for an administrator, and
        // any other value leads to the refusal.
        s.start.enabled = true;
    } else if (WIsAdministrator() != 0) {
        WAddMessage(dlg, "You must have administrator rights!", " Warning");
        s.start.enabled = false;
        s.finish.enabled = true;
        SetRadios(s, false);
    } else {
        s.start.enabled = true;
    }
    // Comes after the rights checks because they may have switched Start on, which is wrong when
    // there is no operation to start.
    if (allowed == 0) s.start.enabled = false;
    s.started = s.aborted = false;
    s.finish.label = "Cancel";
    s.finish.enabled = true;
    s.application_kind = PchGetApplicationKind() ? PchGetApplicationKind() : "";
}

void InstDlgOnRadio(CInstallerDlg* dlg, int index) {
    if (index < 0 || index > 3) return;
    InstDlgState& s = dlg->State();
    // A click on a disabled button changes nothing, so op_mode keeps to the modes that were
    // offered.
    if (!s.radio[index].enabled) return;
    for (InstDlgButton& r : s.radio)
        r.checked = false;
    s.radio[index].checked = true;
    s.start.enabled = true;
    s.selected_mode = kInstDlgRadioModes[index];
    VSetOpMode(s.selected_mode);
}

int InstDlgOnStart(CInstallerDlg* dlg) {
    InstDlgState& s = dlg->State();
    // Both buttons stay off during the run; InstDlgOnRunFinished switches Finish on again.
    s.start.enabled = s.finish.enabled = false;
    s.finish.label = "Finish";
    s.started = true;
    // Only enabled is cleared. The checked marks survive, and the loop below needs them for the
    // start line.
    SetRadios(s, false);
    ApplyBar(s, 0, 0);
    ApplyBar(s, 1, 0);
    for (int i = 0; i < 4; ++i)
        if (s.radio[i].checked)
            s.overall_line = InstDlgStartLine(kInstDlgRadioModes[i], s.application_kind, MediumVersion());
    // Taken from the operation mode, not from the radio buttons. InstDlgOnRunFinished later
    // compares this name to tell a deinstallation from the rest.
    s.operation_name = kOperationNames[ModeIndex(WGetOpMode())];
    return dlg->Shell()->StartRun(dlg) == 0 ? 0 : -1;
}

// Here m is the shutdown mode that RunEnded left. A -32 during a deinstallation matches none of
// the special cases and ends in the general error message.
int InstDlgOnRunFinished(CInstallerDlg* dlg, int m) {
    InstDlgState& s = dlg->State();
    const std::string op = s.operation_name;
    const bool deinstall = op == "Deinstallation";
    ApplyBar(s, 1, 0);
    ApplyBar(s, 0, 100);
    s.package_line.clear();
    // Has to follow ApplyBar, which has just written "0%  " into this text.
    s.percent[1].clear();
    // The pump looks at this flag right after this call, so clearing it keeps the emptied bar from
    // moving again.
    s.creep_on = false;
    const std::string error_title = Format("%s error", op);
    if (m == 10) {
        FinishedWithReboot(dlg, op, deinstall);
    } else if (m == -32 && !deinstall) {
        s.finish.label = "Abort";
        s.aborted = true;
        WAddMessage(dlg, Format("An error occurred. Please print report and abort %s.", op).c_str(),
                    error_title.c_str());
        s.print.enabled = true;
    } else if (m == -8) {
        s.print.enabled = false;
        s.aborted = true;
        WAddMessage(
            dlg,
            Format(
                "%s was finished. One or more components required by the %s  have not been found or failed.",
                op, op)
                .c_str(),
            error_title.c_str());
    } else if (m == 0 || m == 16) {
        FinishedNormally(dlg, op);
    } else {
        WAddMessage(dlg, "Error occured! Please confer log files.", error_title.c_str());
    }
    s.finish.enabled = true;
    s.focus = s.print.label;
    // The result is the number of errors, not the shutdown mode.
    s.run_result = InstRunState().error_count;
    return s.run_result;
}

void InstDlgOnFinish(CInstallerDlg* dlg) {
    ShowCollected(dlg);
    dlg->State().closed = true;
    dlg->Shell()->Close();
}

void InstDlgOnOkCancel(CInstallerDlg* dlg) {
    ShowCollected(dlg);
}

void InstDlgOnPrintReport(CInstallerDlg* dlg) {
    std::string path;
    SpliceFileName(PchGetSysConfDir(), "print.prn", &path);
    std::string host;
    // The check takes the installer's own path, the shell gets the host's form. When there is no
    // readable report, the click does nothing.
    if (platform::PathIsReadableFile(path) && platform::PathResolve(path, &host) == 0)
        dlg->Shell()->ShowReport(host);
}

void InstDlgPump(CInstallerDlg* dlg) {
    // The end is handled before the lock is taken: TakePendingEnd locks the same non-recursive
    // mutex, and the finish may show messages the user leaves open for long.
    const int end = dlg->TakePendingEnd();
    if (end != kInstDlgNoEnd) InstDlgOnRunFinished(dlg, end);
    std::lock_guard<std::mutex> hold(dlg->Lock());
    InstDlgState& s = dlg->State();
    const int64_t now = platform::NowMicros();
    while (s.creep_on && now >= s.creep_next_micros) {
        // Counting on from the due time, not from now, makes up for late calls: a pump that comes
        // three seconds late takes three steps in a row.
        s.creep_next_micros += kCreepTickMicros;
        // The timer goes off one tick after the last step.
        if (s.creep_steps <= 0) {
            s.creep_on = false;
            break;
        }
        --s.creep_steps;
        s.package_value += s.creep_step;
        ApplyBar(s, 1, s.package_value);
    }
}

int CInstallerDlg::TakePendingEnd() {
    std::lock_guard<std::mutex> hold(lock_);
    const int end = pending_end_;
    // Read and reset under one lock, so an end is handed out once.
    pending_end_ = kInstDlgNoEnd;
    return end;
}

void CInstallerDlg::SetProgress(int bar, float value) {
    std::lock_guard<std::mutex> hold(lock_);
    // Bar 1 is the overall bar, at index 0; any other number means the package bar.
    const int index = bar == 1 ? 0 : 1;
    if (value > 100) value = 100;
    (index == 0 ? state_.overall_value : state_.package_value) = value;
    ApplyBar(state_, index, value);
    // Wake is called with the lock held, so it must not take this lock itself.
    shell_->Wake();
}

void CInstallerDlg::SetPackageText(const std::string& text) {
    std::lock_guard<std::mutex> hold(lock_);
    // The line is cleared when the run ends, but the text stays, so that a failure message can
    // still name the package.
    state_.package_line = state_.package_text = text;
    shell_->Wake();
}

void CInstallerDlg::SetOverallText(const std::string& text) {
    std::lock_guard<std::mutex> hold(lock_);
    state_.overall_line = text;
    shell_->Wake();
}

void CInstallerDlg::StartProgressTimer(int steps) {
    std::lock_guard<std::mutex> hold(lock_);
    if (steps < 1) steps = 1;  // a step count of 0 would divide by zero
    state_.creep_steps = steps;
    // A bar that is already full starts over at 1, which leaves room to move.
    if (state_.package_value > 99) state_.package_value = 1;
    // From 40 with 30 steps the bar gains 2 a second and reaches 100 after the thirtieth.
    state_.creep_step = (100 - state_.package_value) / float(steps);
    state_.creep_on = true;
    state_.creep_next_micros = platform::NowMicros() + kCreepTickMicros;
    shell_->Wake();
}

void CInstallerDlg::StopProgressTimer(int) {
    std::lock_guard<std::mutex> hold(lock_);
    // The bar stays where it is; the next SetProgress or timer start goes on from there.
    state_.creep_on = false;
}

// No model lock here: the user may take long, and the dialog thread keeps
// drawing meanwhile.
int CInstallerDlg::AskOkCancel(const std::string& text) {
    return shell_->AskOkCancel(text, kInstDlgCaption) ? 1 : 0;
}

void CInstallerDlg::SetOperationName(const std::string& name) {
    std::lock_guard<std::mutex> hold(lock_);
    state_.operation_name = name;
}

int CInstallerDlg::TextWidth(const std::string& text) {
    return shell_->TextWidth(text);
}

void CInstallerDlg::ShowMessages(const std::string& text) {
    shell_->MessageBox(text, kInstDlgMessagesCaption);
}

// Leaves the mode for the pump instead of finishing here, so messages and a reboot come from the
// thread that pumps. The mode must differ from kInstDlgNoEnd, or the end would go unnoticed.
void CInstallerDlg::RunEnded(int shutdown_mode) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        pending_end_ = shutdown_mode;
    }
    // Outside the block, so the woken thread finds the lock free.
    shell_->Wake();
}
