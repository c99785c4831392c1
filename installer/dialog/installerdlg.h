// The installer's main dialog as a plain model: the state of its controls
// (texts, bar values, enabled and checked states), the opening with the
// allowed operation modes, Start, the bars and lines the run reports, the
// creeping package bar, the end of the run with its messages and reboot,
// Finish and Print Report. A window toolkit draws the model and feeds it the
// user's clicks; everything outside the model (message boxes, the run thread,
// the reboot, the report viewer, closing) goes through the shell interface,
// so the model runs and is tested without a display.
//
// The dialog thread owns the model. The run thread reaches it only through
// the progress target (under the progress module's lock) and through the run
// window, whose end-of-run call is handed to the dialog thread by the shell's
// Wake and handled there by InstDlgPump.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "installer/dialog/instprogress.h"
#include "installer/engine/instctrl.h"

// The shut-down mode value that ends a run without a pending end.
inline constexpr int kInstDlgNoEnd = -0x7fffffff;

// The controls' state.
struct InstDlgButton {
    bool enabled = false;
    bool checked = false;  // radio buttons only
    std::string label;
};

// The dialog's captions, modes of the radio buttons and their order.
inline constexpr const char* kInstDlgCaption = "Zan-Installer";
inline constexpr const char* kInstDlgMessagesCaption = "Zan-Installer Messages";
inline constexpr int kInstDlgRadioModes[4] = {1, 2, 4, 8};

struct InstDlgState {
    InstDlgButton start{.enabled = false, .checked = false, .label = "Start"};
    InstDlgButton finish{.enabled = false, .checked = false, .label = "Finish"};
    InstDlgButton print{.enabled = false, .checked = false, .label = "Print Report"};
    InstDlgButton radio[4] = {
        {.enabled = false, .checked = false, .label = "Installation"},
        {.enabled = false, .checked = false, .label = "Update"},
        {.enabled = false, .checked = false, .label = "Repair"},
        {.enabled = false, .checked = false, .label = "Deinstallation"},
    };
    int bar[2] = {0, 0};           // overall, package (0..100)
    std::string percent[2];        // "%d%%  " of each bar
    std::string overall_line;      // the overall line under the overall bar
    std::string package_line;      // the package line under the package bar
    std::string application_kind;  // of the medium
    std::string package_text;      // the last package line
    std::string operation_name;    // "Installation", "Update", "Repair", "Deinstallation"
    float overall_value = 0;
    float package_value = 0;
    int selected_mode = 0;
    bool started = false;
    bool aborted = false;
    bool closed = false;
    std::string focus;  // label of the control with the focus ("" none)
    // Creeping timer: a tick each second while on.
    bool creep_on = false;
    int creep_steps = 0;
    float creep_step = 0;
    int64_t creep_next_micros = 0;
    int run_result = 0;  // the error count the end-of-run handler returned
};

// What the dialog needs from around it.
class InstDlgShell {
  public:
    virtual ~InstDlgShell() = default;
    // A modal message box with an OK button (returns when it is closed).
    virtual void MessageBox(const std::string& text, const std::string& caption) = 0;
    // A modal message box with OK and Cancel: true for OK. Any thread.
    virtual bool AskOkCancel(const std::string& text, const std::string& caption) = 0;
    // Starts ExecuteInstallation(window) on the run thread: 0, or -1.
    virtual int StartRun(InstRunWindow* window) = 0;
    // The reboot a finished run asks for.
    virtual void Reboot() = 0;
    // Starts the report viewer on the file without waiting.
    virtual void ShowReport(const std::string& path) = 0;
    // The model changed on another thread: the dialog thread should call
    // InstDlgPump and redraw.
    virtual void Wake() = 0;
    // Closes the dialog window.
    virtual void Close() = 0;
    // The pixel width of the text in the dialog's font; any thread.
    virtual int TextWidth(const std::string& text) = 0;
};

// The dialog: its state, the shell, and the run's two interfaces.
class CInstallerDlg : public InstDialogTarget, public InstRunWindow {
  public:
    explicit CInstallerDlg(InstDlgShell* shell) : shell_(shell) {}
    InstDlgState& State() { return state_; }
    InstDlgShell* Shell() { return shell_; }
    std::mutex& Lock() { return lock_; }
    int TakePendingEnd();

    // InstDialogTarget (run thread, under the progress lock).
    void SetProgress(int bar, float value) override;
    void SetPackageText(const std::string& text) override;
    void SetOverallText(const std::string& text) override;
    void StartProgressTimer(int steps) override;
    void StopProgressTimer(int timer_id) override;
    int AskOkCancel(const std::string& text) override;
    // InstRunWindow (run thread).
    void SetOperationName(const std::string& name) override;
    int TextWidth(const std::string& text) override;
    void ShowMessages(const std::string& text) override;
    void RunEnded(int shutdown_mode) override;

  private:
    InstDlgShell* shell_;
    InstDlgState state_;
    std::mutex lock_;
    int pending_end_ = kInstDlgNoEnd;
};

// Opening: the target's lock (another installer at work: a message and
// nothing offered), the end of an interrupted run with a message box telling
// how it ended, the allowed modes of the medium, the radio buttons and
// Start, the runas check. Call once after the run record is set up.
void InstDlgOpen(CInstallerDlg* dlg);
// A radio button (0..3) was chosen.
void InstDlgOnRadio(CInstallerDlg* dlg, int index);
// Start: the run begins on the run thread. Returns the shell's result.
int InstDlgOnStart(CInstallerDlg* dlg);
// Finish (or Cancel, Abort): the collected messages, then the dialog closes.
void InstDlgOnFinish(CInstallerDlg* dlg);
// Enter or Escape: the collected messages; the dialog stays open.
void InstDlgOnOkCancel(CInstallerDlg* dlg);
// Print Report: print.prn of the system-description folder in the viewer
// when it can be read.
void InstDlgOnPrintReport(CInstallerDlg* dlg);
// The run ended with the shutdown mode: the result texts, the reboot, the
// buttons. Returns the error count.
int InstDlgOnRunFinished(CInstallerDlg* dlg, int shutdown_mode);
// Dialog thread: handles a pending run end and the creeping timer's due
// ticks on the platform clock.
void InstDlgPump(CInstallerDlg* dlg);

// The overall line of Start for the mode: "Install: %s Version %s" etc.
std::string InstDlgStartLine(int mode, const std::string& kind, const std::string& version);
