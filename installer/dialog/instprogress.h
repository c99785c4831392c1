// Progress reporting of the installer: the accounting of the current package
// (units reported against the package's weight), the overall bar's value, and
// the forwarding of texts and values to the dialog under one lock. In a
// console run no dialog is registered: every forwarding call returns -1 and
// the accounting still runs.
//
// The engines report through the notifier interface (InstNotifier); the
// plain and state-keeping notifiers implement it over the functions here.
// Everything runs on the run thread; only the dialog calls take the lock.
#pragma once

#include <string>

struct InstPkg;

// What the dialog offers the run: the two bars, their text lines and the
// creeping timer. The dialog implements it and registers with WSetDialog.
class InstDialogTarget {
  public:
    virtual ~InstDialogTarget() = default;
    // bar 1 is the overall bar, any other the package bar.
    virtual void SetProgress(int bar, float value) = 0;
    virtual void SetPackageText(const std::string& text) = 0;
    virtual void SetOverallText(const std::string& text) = 0;
    virtual void StartProgressTimer(int steps) = 0;
    virtual void StopProgressTimer(int timer_id) = 0;
    // Asks the user in a modal box with OK and Cancel and waits for the
    // answer: 1 OK, 0 Cancel, -1 when this dialog cannot ask (the caller asks
    // on the console instead).
    virtual int AskOkCancel(const std::string& text) {
        (void)text;
        return -1;
    }
};

// Registers the dialog (0), or -1 for NULL. VClearDialog forgets it.
int WSetDialog(InstDialogTarget* dialog);
void VClearDialog();

// Forwarding; each returns 0, or -1 without a dialog.
int WSetProgress(int value, int bar);
int WSetPackageText(const char* text);
// Also sets the overall bar when value is 0 or more.
int WSetOverallText(const char* text, float value);
int WStartProgressTimer(int steps);
int WStopProgressTimer(int timer_id);
// The dialog's OK/Cancel question: 1 OK, 0 Cancel, -1 without a dialog (or
// one that cannot ask). Blocks the calling run thread until answered.
int WAskOkCancel(const char* text);

// Kinds of progress step.
enum InstStepKind { kStepFile = 0, kStepScript = 3, kStepMember = 4 };

// Starts the package line and the package's accounting (the line shortened
// to 80 characters).
void VProgressStart(const InstPkg* pkg, const char* prefix, const char* suffix);
// Adds the kind's weight; sends the new percent (never above 99 nor the one
// already shown) to the package bar.
void VProgressStep(int kind);
// Overall value := integer part of (value + share); sent to the overall bar.
int WProgressAddMain(float share);
void VSetProgressWeight(float weight, bool reset);
float DGetProgressWeight();
// An archive of n members is being expanded: one member weighs the file
// weight divided by n.
void VSetMemberCount(unsigned count);
// The last percent sent to the package bar and the overall value.
int WGetPackagePercent();
int WGetOverallValue();
// Resets the whole accounting (start of a process or a test).
void VResetProgress();

// The engines' reporting interface, in the order of its operations.
class InstNotifier {
  public:
    virtual ~InstNotifier() = default;
    virtual void OnPhaseStart() = 0;
    virtual void OnPackageStart(InstPkg* pkg) = 0;
    virtual void OnError(int code, const std::string& text) = 0;
    virtual void OnFileDone(const std::string& name) = 0;
    virtual void OnDirectoryDone(const std::string& path) = 0;
    virtual void OnScriptEnd() = 0;
    virtual void OnScriptStart() = 0;
    virtual void OnAppCompsStart() = 0;
    virtual void OnAppCompDone() = 0;
    virtual void OnMemberCount(unsigned count) = 0;
    virtual void OnMemberDone(const std::string& package) = 0;
    virtual void OnPackageEnd(bool error) = 0;
};

// The plain notifier of the two-phase engine: package lines with an optional
// "name [" ... "]" frame, file, folder, script and member steps, the script
// timer, the application-component line, and the package's share added to
// the overall bar at its end. With split (both phases in one run) the first
// phase's packages carry 80 / count each and the second phase's 20 / count;
// otherwise, and for a later medium reusing the notifier, 100 / count. The
// overall bar is reset at the first phase start unless second_phase is set.
class CProgressNotifier : public InstNotifier {
  public:
    CProgressNotifier(int package_count, bool split, bool second_phase, const char* name);
    ~CProgressNotifier() override;
    void OnPhaseStart() override;
    void OnPackageStart(InstPkg* pkg) override;
    void OnError(int code, const std::string& text) override;
    void OnFileDone(const std::string& name) override;
    void OnDirectoryDone(const std::string& path) override;
    void OnScriptEnd() override;
    void OnScriptStart() override;
    void OnAppCompsStart() override;
    void OnAppCompDone() override;
    void OnMemberCount(unsigned count) override;
    void OnMemberDone(const std::string& package) override;
    void OnPackageEnd(bool error) override;

  protected:
    bool timer_running_ = false;
    int component_counter_ = 0;
    bool split_ = false;
    bool second_phase_ = false;
    bool split_applied_ = false;
    int package_count_ = 0;
    std::string current_name_;
    std::string prefix_;
    std::string suffix_;
};
