// The two-phase engine's package loop, its per-package walk and its error
// bookkeeping, and the helpers both phases share.
#include "installer/engine/instworker.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/engine/instpkg.h"
#include "installer/media/instextract.h"
#include "installer/media/instfile.h"
#include "installer/media/instpath.h"
#include "installer/xml/sysdesc.h"
#include "installer/xml/xmldoc.h"

namespace {

// Walks the packages of a run one after another and compares each with the system description. Run
// lists a package's changed files and hands it to ProcessPackage, which goes through the check,
// pre, component and post children in that order. processing_ decides whether the steps after
// check take place, and an error ends the walk at the next test. The error code and the messages
// are guarded, since Break may come in from outside the loop; the code keeps the first error, the
// list keeps all texts.
bool IsElement(xmlNode* node, const char* name) {
    return node && node->type == XML_ELEMENT_NODE &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// The four parts of a version number, each from the double: the subminor
// part is the fraction's thousandths truncated.
void SplitVersion(double x, int out[4]) {
    const double whole = std::floor(x);
    const long long w = static_cast<long long>(whole);
    // For 1002003.25 the parts are 1, 2, 3 and 250: millions, thousands, the rest below a
    // thousand, and the fraction times 1000.
    out[0] = static_cast<int>(std::floor(x / 1000000));
    out[1] = static_cast<int>((w % 1000000) / 1000);
    out[2] = static_cast<int>(w % 1000);
    out[3] = static_cast<int>(std::floor((x - whole) * 1000));
}

std::string VersionText(double x) {
    int parts[4];
    SplitVersion(x, parts);
    char text[64];
    // Parts below 1000 are padded to three digits, so 1002003.25 gives 001002003250. Four int
    // values of at most 11 characters fit the buffer.
    std::snprintf(text, sizeof text, "%03d%03d%03d%03d", parts[0], parts[1], parts[2], parts[3]);
    return text;
}

}  // namespace

CWorker::CWorker(const std::vector<InstPkg*>& packages, xmlDoc* sysdesc, double worker_version,
                 InstNotifier* notifier)
    : notifier_(notifier), packages_(packages), sysdesc_(sysdesc), worker_version_number_(worker_version) {
    SplitVersion(worker_version, worker_version_);
    // Stored directly, so there is a code but no message; Run then returns it before doing
    // anything.
    if (!sysdesc_) error_code_ = kWkNoSysDesc;
    // Registered last, when the members that Break writes to are initialized.
    WatchRegisterBreakable(WatchProcessThread(), this);
}

CWorker::~CWorker() {
    // Unregistered before the list is freed, in the reverse order of the constructor.
    WatchUnregisterBreakable(WatchProcessThread(), this);
    FileInfoList_Free(changed_files_);
}

void CWorker::Break() {
    // Stops nothing by itself: the step in progress goes on until the next error test in Run or in
    // the walk below it.
    SetError(kWkBreak, "The operation is breaked");
}

void CWorker::SetError(int code, const std::string& text) {
    int none = 0;
    // The exchange succeeds only while the code is still 0, so a later error cannot replace the
    // first one. Its text is still appended, so LastError may describe a later error than
    // ErrorCode. A failed exchange overwrites its first argument, which is why a local variable is
    // passed.
    error_code_.compare_exchange_strong(none, code);
    std::lock_guard<std::mutex> lock(errors_lock_);
    errors_.push_back(text);
}

// Leaves the error code alone, so a message added here does not end the run.
void CWorker::AddMessage(const std::string& text) {
    std::lock_guard<std::mutex> lock(errors_lock_);
    errors_.push_back(text);
}

size_t CWorker::ErrorCount() const {
    std::lock_guard<std::mutex> lock(errors_lock_);
    return errors_.size();
}

std::string CWorker::LastError() const {
    std::lock_guard<std::mutex> lock(errors_lock_);
    // The copy is made under the lock, so a message added afterwards cannot invalidate the result.
    return errors_.empty() ? "" : errors_.back();
}

std::vector<std::string> CWorker::Errors() const {
    std::lock_guard<std::mutex> lock(errors_lock_);
    return errors_;
}

std::string CWorker::BuildTempSuffix(double worker_version, const std::string& name, double package_version) {
    // With worker version 1, name app and package version 1002003.25, the mark is followed by
    // 000000001000_app_001002003250.
    return kInstTempMark + VersionText(worker_version) + "_" + name + "_" + VersionText(package_version);
}

xmlNode* CWorker::SysRoot() const {
    return PxndGetRootElement(sysdesc_);
}

int CWorker::Run() {
    // An error from before the start returns here without PreRun or PostRun; one raised in the
    // loop still reaches PostRun.
    if (HasError()) return ErrorCode();
    if (notifier_) notifier_->OnPhaseStart();
    PreRun();
    InstRunState().pkg_installed = false;
    // Loops over a copy of the list, so a change to packages_ during processing does not disturb
    // the iteration.
    for (InstPkg* pkg : std::vector<InstPkg*>(packages_)) {
        if (HasError()) break;
        current_ = pkg;
        xmlNode* root = PxndGetRootElement(pkg->description);
        // Leaves before OnPackageStart, so the notifier gets no unmatched start for this package.
        if (!root) {
            SetError(kWkNoPackage, "root node missing");
            WLogFmtS("CWorker::Run(): root node of %s missing", pkg->name.c_str(), kLogPanic);
            break;
        }
        // Must precede ProcessPackage, so that IsChangedFile answers for this package and not for
        // the previous one.
        PreparePkgDesc(root);
        if (notifier_) notifier_->OnPackageStart(pkg);
        const std::string display = pkg->package_path.empty() ? pkg->name : pkg->package_path + ".zip";
        VLogFmtSS("----->CWorker::Run(): starting processing of %s [%s]", display.c_str(),
                  phase_name_.c_str(), kLogInfo);
        ProcessPackage(pkg, root);
        // Also called when the package was refused or failed, so it depends on processing_ being
        // up to date.
        PostPackageRun(pkg->package_path, pkg->name, pkg->version, root);
        if (HasError())
            VLogFmtSS("CWorker::Run(): processing of %s terminated with errors [%s]!", display.c_str(),
                      LastError().c_str(), kLogPanic);
        else
            VLogFmtSS("CWorker::Run(): success on processing of %s [%s]", display.c_str(),
                      phase_name_.c_str(), kLogInfo);
        // Comes after the package's success or error line, so a failure here shows in the
        // notifier's result and the closing log line, and the next pass of the loop stops.
        if (!LMExtractFile()) SetError(kWkExtract, "package extracting failed");
        if (notifier_) notifier_->OnPackageEnd(HasError());
    }
    if (HasError())
        VLogFmtSS("CWorker::Run(): packages have been processed [%s] with errors [%s]!", phase_name_.c_str(),
                  LastError().c_str(), kLogPanic);
    else
        WLogFmtS("CWorker::Run(): all packages successfully processed [%s]", phase_name_.c_str(), kLogSystem);
    return PostRun();
}

void CWorker::ProcessPackage(InstPkg* pkg, xmlNode* root) {
    // A package the version test refuses must not act on the previous
    // package's processing flag in PostPackageRun.
    processing_ = false;
    const std::string name = GetXmlAttribute(root, "name");
    if (name.empty()) {
        WLogMessage("PxndCheckPkg(): couldn't get package name", kLogAlert);
        SetError(kWkNoPackage, "couldn't get package name");
        return;
    }
    const int compared = WComparePkgVerWithSysVer(pkg->version, name.c_str(), SysRoot());
    if (notifier_) notifier_->OnFileDone("");
    // False skips all sections of the package. A package already present in the same version
    // returns true with processing_ false and goes on to its check sections.
    if (!ParseVersionCompareResult(compared, pkg->modes) || HasError()) return;
    suffix_ = BuildTempSuffix(worker_version_number_, name, pkg->version);
    if (GetXmlAttribute(root, "deletable") == "true" && InstRunState().delta)
        WLogFmtS(
            "PxndCheckPkg(): inconsistent attribute [\"deletable\" = true] ignored for the delta-package "
            "(%s)",
            name.c_str(), kLogWarning);
    const std::string& path = pkg->package_path;
    // The check sections are not tied to processing_, unlike the loops below, so they also run for
    // a package of the same version.
    for (xmlNode* s : ChildElements(root, "check")) {
        if (HasError()) break;
        ProcessCheckSection(path, name, pkg->version, s);
    }
    for (xmlNode* s : ChildElements(root, "pre")) {
        if (!processing_ || HasError()) break;
        ProcessPreSection(path, name, pkg->version, s);
    }
    for (xmlNode* c : ChildElements(root, "component")) {
        if (!processing_ || HasError()) break;
        if (WIsExcludedByInclude(c, PchGetApplicationKind())) continue;
        ProcessComponent(pkg, c);
    }
    // Called whatever processing_ and the error state are; the loops around it test both.
    PrePostSectionRun(root);
    for (xmlNode* s : ChildElements(root, "post")) {
        if (!processing_ || HasError()) break;
        ProcessPostSection(path, name, pkg->version, s);
    }
}

void CWorker::ProcessComponent(InstPkg* pkg, xmlNode* component) {
    PreComponentRun(component);
    const std::string kind = PchGetApplicationKind();
    // The next pointer is read after the entry was processed, so the calls below must not unlink
    // or free the current node.
    for (xmlNode* c = component->children; c && !HasError(); c = c->next) {
        const bool dir = IsElement(c, "directory"), file = IsElement(c, "file");
        if ((!dir && !file) || WIsExcludedByInclude(c, kind) || WIsExcludedByOs(c, nullptr)) continue;
        if (dir)
            ProcessDirectory(pkg->name, pkg->version, c);
        else
            ProcessFile(pkg->package_path, pkg->name, pkg->version, c);
    }
    // Reached after an error too, so PreComponentRun is always paired with it.
    PostComponentRun(component);
}

// The return value says whether ProcessPackage goes on at all; processing_ says whether the steps
// after check do.
bool CWorker::ParseVersionCompareResult(int result, int modes) {
    InstRun& run = InstRunState();
    switch (result) {
        case 0:
            WLogMessage("PxndCheckPkg(): found same package on disk", kLogInfo);
            processing_ = false;
            run.pkg_installed = true;
            return true;
        case 1:
            processing_ = true;
            run.pkg_installed = true;
            // Compares the whole value: a package that allows installing as well as updating is no
            // delta. The installation test below checks a single bit instead.
            run.delta = modes == kOpUpdate;
            WLogMessage("CWorker::ParseVersionCompareResult: older package on system - updating", kLogInfo);
            return true;
        case 3:
            if (modes & kOpInstall) {
                processing_ = true;
                run.pkg_installed = false;
                WLogMessage("CWorker::ParseVersionCompareResult: package not installed - installing",
                            kLogInfo);
                return true;
            }
            WLogMessage("CWorker::ParseVersionCompareResult: package cannot be installed (delta)",
                        kLogWarning);
            // A message and not an error, so the run goes on with the next package.
            AddMessage("package cannot be installed (delta)");
            return false;
        default:
            WLogMessage("CWorker::ParseVersionCompareResult: an error occured on version compare", kLogAlert);
            SetError(kWkVersionCompare, "an error occured on version compare");
            return false;
    }
}

void CWorker::PreparePkgDesc(xmlNode* root) {
    FileInfoList_Free(changed_files_);
    // Cleared before the call, so the freed list of the previous package cannot be used or freed
    // again.
    changed_files_ = nullptr;
    if (WGetChangedFiles(root, SysRoot(), &changed_files_) == kFiSuccess) WSortFileInfoList(changed_files_);
}

bool CWorker::IsChangedFile(const std::string& target, const std::string& name, const std::string& aname) {
    if (!changed_files_) return false;
    // With name a and aname "b | c" the names a, b and c are looked up, and one hit is enough.
    // Empty pieces are skipped.
    std::vector<std::string> names = {name};
    SplitString(aname, &names, "|", true);
    for (const std::string& n : names)
        if (!n.empty() && WIsFileInList(changed_files_, target.c_str(), n.c_str()) == kFiSuccess) return true;
    return false;
}

std::string GetXmlAttribute(xmlNode* node, const char* name) {
    // A missing attribute and an empty one both give an empty string.
    return node && name ? PchGetPropXnd(node, name).value_or("") : "";
}

std::string GetXmlChildText(xmlNode* node, const char* name) {
    // Takes the first matching child and ignores later ones.
    for (xmlNode* c = node ? node->children : nullptr; c; c = c->next)
        if (IsElement(c, name)) return PchGetContentXnd(c);
    return "";
}

void SetXmlAttribute(xmlNode* node, const char* name, const std::string& value) {
    if (node && name) xmlSetProp(node, BAD_CAST name, BAD_CAST value.c_str());
}

void SplitString(const std::string& text, std::vector<std::string>* list, const char* separator, bool trim) {
    if (text.empty() || !list || !separator) return;
    // Pieces are appended to what the list already holds, and each is a copy because VTrim changes
    // it in place.
    for (std::string piece : InstSplitText(text, separator)) {
        if (trim) VTrim(&piece);
        list->push_back(piece);
    }
}

std::string GetLastErrorText() {
    // Reads errno, so it must be called before another library call can change it.
    if (errno == 0) return "";
    char buffer[256];
    const char* text = GetLastErrorAsString(buffer, sizeof buffer);
    return text ? text : "";
}

std::vector<xmlNode*> ChildElements(xmlNode* node, const char* name) {
    // The nodes are collected first, so a caller's loop does not follow sibling links while
    // sections are processed; the nodes themselves must stay alive.
    std::vector<xmlNode*> out;
    for (xmlNode* c = node ? node->children : nullptr; c; c = c->next)
        if (IsElement(c, name)) out.push_back(c);
    return out;
}
