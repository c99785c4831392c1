// Progress accounting and the locked forwarding to the dialog.
#include "installer/dialog/instprogress.h"

#include <libxml/tree.h>

#include <cstdio>
#include <mutex>

#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/engine/instpkg.h"
#include "installer/media/instpath.h"
#include "installer/xml/xmldoc.h"

namespace {

// Running totals behind both bars: bar 2 follows the current package, bar 1 the whole run.
// VProgressStart loads a package's units and file weight, VSetMemberCount derives the member
// weight from that file weight, and VProgressStep adds weights up. The dialog lock guards the
// dialog pointer, not these values.
struct Accounting {
    unsigned package_units = 0;
    int file_weight = 0;
    float member_weight = 0;
    float package_total = 0;
    int package_percent = 0;
    float package_weight = 0;
    int overall = 0;
};

Accounting& Acc() {
    static Accounting acc;
    return acc;
}

std::mutex& DialogLock() {
    static std::mutex m;
    return m;
}

// Borrowed pointer, never deleted here. Read or write it only while holding DialogLock().
InstDialogTarget*& Dialog() {
    static InstDialogTarget* dialog = nullptr;
    return dialog;
}

// Runs fn on the dialog under the lock; -1 without a dialog.
template <typename Fn>
int WithDialog(Fn fn) {
    // The lock is held for the whole of fn, so VClearDialog() waits for a running call to finish
    // before it drops the pointer. The mutex is not recursive: fn must not call back into a
    // function here that takes it again.
    std::lock_guard<std::mutex> lock(DialogLock());
    if (!Dialog()) return -1;
    fn(*Dialog());
    return 0;
}

float StepWeight(int kind) {
    switch (kind) {
        case kStepFile:
            return static_cast<float>(Acc().file_weight);
        case kStepScript:
            return static_cast<float>(InstMediumState().script_weight);
        case kStepMember:
            return Acc().member_weight;
        default:
            return 0;
    }
}

// The package line: "<description> v1.2.3.4", or the name in place of a
// missing description.
std::string PackageLine(const InstPkg* pkg) {
    xmlNode* root = pkg->description ? PxndGetRootElement(pkg->description) : nullptr;
    if (!root) {
        WLogMessage("VProgressStart(): dom is missing", kLogWarning);
        return "<no description available>";
    }
    std::optional<std::string> desc;
    // Only direct children of the root are searched, and the first match wins.
    for (xmlNode* c = root->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, BAD_CAST "description") == 0) {
            desc = PchGetContentXnd(c);
            break;
        }
    }
    // The name stands in only when the element is absent. A description that is present but empty
    // leaves the label empty and ends in the fallback text below.
    std::string label = desc ? *desc : pkg->name;
    if (label.empty()) {
        WLogFmtS("VProgressStart(): version info is missing in %s", pkg->name.c_str(), kLogWarning);
        return "<no description available>";
    }
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, " v%lu.%lu.%lu.%lu", WGetUIntAttr(root, "ver_major", 0),
                  WGetUIntAttr(root, "ver_minor", 0), WGetUIntAttr(root, "ver_submaj", 0),
                  WGetUIntAttr(root, "ver_submin", 0));
    return label + numbers;
}

}  // namespace

int WSetDialog(InstDialogTarget* dialog) {
    if (!dialog) return -1;
    std::lock_guard<std::mutex> lock(DialogLock());
    Dialog() = dialog;
    return 0;
}

void VClearDialog() {
    std::lock_guard<std::mutex> lock(DialogLock());
    Dialog() = nullptr;
}

// The answer stays -1 when no dialog is set, so callers can tell that apart from a reply only if
// the dialog does not itself return -1.
int WAskOkCancel(const char* text) {
    int answer = -1;
    WithDialog([&](InstDialogTarget& d) { answer = d.AskOkCancel(text ? text : ""); });
    return answer;
}

int WSetProgress(int value, int bar) {
    return WithDialog([&](InstDialogTarget& d) { d.SetProgress(bar, static_cast<float>(value)); });
}

int WSetPackageText(const char* text) {
    return WithDialog([&](InstDialogTarget& d) { d.SetPackageText(text ? text : ""); });
}

// Text and bar 1 change under one lock, so no other forwarded call gets between them. A negative
// value changes the text alone.
int WSetOverallText(const char* text, float value) {
    return WithDialog([&](InstDialogTarget& d) {
        d.SetOverallText(text ? text : "");
        if (value >= 0) d.SetProgress(1, value);
    });
}

int WStartProgressTimer(int steps) {
    return WithDialog([&](InstDialogTarget& d) { d.StartProgressTimer(steps); });
}

int WStopProgressTimer(int timer_id) {
    return WithDialog([&](InstDialogTarget& d) { d.StopProgressTimer(timer_id); });
}

void VProgressStart(const InstPkg* pkg, const char* prefix, const char* suffix) {
    if (!pkg) {
        WLogMessage("VProgressStart(): InstPkgPtr is empty", kLogWarning);
        return;
    }
    std::string line = PackageLine(pkg);
    // Prefix and suffix are joined on before shortening, so they count towards the length of the
    // line.
    line = PchShortenText((prefix ? prefix : "") + line + (suffix ? suffix : ""));
    Accounting& acc = Acc();
    // Zeroed together with bar 2, so the stored percent matches what the bar shows when the first
    // step arrives.
    acc.package_percent = 0;
    acc.package_total = 0;
    WSetPackageText(line.c_str());
    WSetProgress(0, 2);
    acc.package_units = static_cast<unsigned>(pkg->units);
    acc.file_weight = pkg->units_per_file;
}

void VProgressStep(int kind) {
    Accounting& acc = Acc();
    acc.package_total += StepWeight(kind);
    // Weights are scaled so that total divided by units is already a percentage: with 50 units and
    // a file weight of 500, each file adds 10. A package without units goes straight to 99.
    int percent = acc.package_units ? static_cast<int>(acc.package_total / acc.package_units) : 99;
    // Values above 99 are held back because 100 is sent by OnPackageEnd() on success. An unchanged
    // percent is skipped, which spares the dialog a call for every small step.
    if (percent > 99 || percent == acc.package_percent) return;
    acc.package_percent = percent;
    WSetProgress(percent < 0 ? 100 : percent, 2);
}

int WProgressAddMain(float share) {
    Accounting& acc = Acc();
    acc.overall = static_cast<int>(static_cast<float>(acc.overall) + share);
    return WSetProgress(acc.overall, 1);
}

void VSetProgressWeight(float weight, bool reset) {
    Acc().package_weight = weight;
    if (reset) Acc().overall = 0;
}

float DGetProgressWeight() {
    return Acc().package_weight;
}

// Splits one file's weight over its members: a file weight of 100 and 4 members give 25 each. Call
// it after VProgressStart(), which sets the file weight; a count of zero makes member steps add
// nothing.
void VSetMemberCount(unsigned count) {
    Acc().member_weight = count ? static_cast<float>(Acc().file_weight) / static_cast<float>(count) : 0;
}

int WGetPackagePercent() {
    return Acc().package_percent;
}

int WGetOverallValue() {
    return Acc().overall;
}

void VResetProgress() {
    Acc() = Accounting{};
}

// The name wraps the package line, so "Setup" yields "Setup [...]". Without a name both parts stay
// empty and the line is shown bare.
CProgressNotifier::CProgressNotifier(int package_count, bool split, bool second_phase, const char* name)
    : split_(split), second_phase_(second_phase), package_count_(package_count) {
    if (name && *name) {
        prefix_ = std::string(name) + " [";
        suffix_ = "]";
    }
}

// Stops the timer when a script started but OnScriptEnd() never came.
CProgressNotifier::~CProgressNotifier() {
    if (timer_running_) WStopProgressTimer(1);
}

void CProgressNotifier::OnPhaseStart() {
    float share = 100;
    if (split_ && !split_applied_) {
        // With 4 packages, a first phase gives each 80 / 4 = 20 points of the overall bar; a
        // notifier built for the second phase gives 20 / 4 = 5 and keeps the overall value reached
        // so far.
        share = second_phase_ ? 20 : 80;
        split_applied_ = true;
    }
    // A list of no packages gets no share; nothing is divided by zero.
    VSetProgressWeight(package_count_ > 0 ? share / static_cast<float>(package_count_) : 0, !second_phase_);
    second_phase_ = true;
}

void CProgressNotifier::OnPackageStart(InstPkg* pkg) {
    VProgressStart(pkg, prefix_.empty() ? nullptr : prefix_.c_str(),
                   suffix_.empty() ? nullptr : suffix_.c_str());
    // A null package is tolerated: VProgressStart() logs and returns, and the current name becomes
    // empty.
    current_name_ = pkg ? pkg->name : "";
    WSetCurrentPackage(current_name_.c_str());
}

void CProgressNotifier::OnError(int, const std::string&) {}

void CProgressNotifier::OnFileDone(const std::string&) {
    VProgressStep(kStepFile);
}

void CProgressNotifier::OnDirectoryDone(const std::string&) {
    VProgressStep(kStepFile);
}

void CProgressNotifier::OnScriptEnd() {
    VProgressStep(kStepScript);
    if (timer_running_) {
        WStopProgressTimer(1);
        timer_running_ = false;
    }
}

void CProgressNotifier::OnScriptStart() {
    timer_running_ = true;
    WStartProgressTimer(500);
}

// Bar 2 is reused here as a plain counter: each finished component sends the new count itself,
// bypassing the package accounting.
void CProgressNotifier::OnAppCompsStart() {
    WSetPackageText("Transfering Application Components");
    WSetProgress(0, 2);
    component_counter_ = 0;
}

void CProgressNotifier::OnAppCompDone() {
    WSetProgress(++component_counter_, 2);
}

void CProgressNotifier::OnMemberCount(unsigned count) {
    VSetMemberCount(count);
}

void CProgressNotifier::OnMemberDone(const std::string&) {
    VProgressStep(kStepMember);
}

// The package's share is added to the overall bar even after an error, so a failed package still
// counts as dealt with; only bar 2 is left short of 100.
void CProgressNotifier::OnPackageEnd(bool error) {
    if (!error) WSetProgress(100, 2);
    WProgressAddMain(DGetProgressWeight());
}
