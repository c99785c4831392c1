// The load phase: files, scripts and folders of each package written beside
// their targets under temporary names.
#include "installer/engine/instloader.h"

#include <cerrno>

#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/engine/instpkg.h"
#include "installer/engine/insttemp.h"
#include "installer/media/instextract.h"
#include "installer/media/instfile.h"
#include "installer/media/instpath.h"
#include "installer/xml/sysdesc.h"
#include "installer/xml/xmldoc.h"

namespace {

// The fields of a `file` node both phases read; an empty target takes the
// origin.
struct FileNode {
    // The aname field can hold several further names for the same content, separated by "|"; when
    // it is empty the file is written once, under name.
    std::string target, name, origin, type, aname, md5;
};

// Target and origin are child elements of the node, the other four are attributes. A part the node
// lacks is expected to come back as empty text, which is what the callers test for before they use
// the fields.
FileNode ReadFileNode(xmlNode* file) {
    FileNode f{GetXmlChildText(file, "target"), GetXmlAttribute(file, "name"),
               GetXmlChildText(file, "origin"), GetXmlAttribute(file, "type"),
               GetXmlAttribute(file, "aname"),  GetXmlAttribute(file, "md5")};
    // After this a target is empty just when the origin is empty too, so a node with origin "f"
    // and no target passes the completeness checks with target "f".
    if (f.target.empty()) f.target = f.origin;
    return f;
}

// Returns a reference to the argument or to the static text, so no copy is made. A temporary
// passed in lives until the end of the full expression; use the result within the same call, as
// the log line below does, and don't store it.
const std::string& OrUnknown(const std::string& text) {
    static const std::string unknown = "unknown";
    return text.empty() ? unknown : text;
}

}  // namespace

// Every mode other than exactly kOpInstall is logged as "Update".
void VLogMediumLine() {
    VLogMediumLineFor(WGetOpMode() == kOpInstall ? "Install" : "Update");
}

void VLogMediumLineFor(const char* operation) {
    const InstMedium& m = InstMediumState();
    // Application and build count only once the medium's header has been read, and the date only
    // when has_date is set; otherwise the line shows "unknown" for them, so leftovers in the
    // medium state are not reported.
    const std::string application = m.header_read ? m.application : "";
    VLogFmtSSSSS("%s: found %s - %s on media, build \"%s\", date \"%s\"", operation,
                 OrUnknown(application).c_str(), OrUnknown(m.version_text).c_str(),
                 OrUnknown(m.header_read ? m.build_text : "").c_str(),
                 OrUnknown(m.has_date ? m.date : "").c_str(), kLogSystem);
}

CLoader::CLoader(const std::vector<InstPkg*>& packages, xmlDoc* sysdesc, double worker_version,
                 InstNotifier* notifier)
    : CWorker(packages, sysdesc, worker_version, notifier) {
    phase_name_ = "Load";
}

// Narrows packages_ to what this medium has to deliver before the packages are processed. Without
// a system description root there is nothing to compare with and the list stays as it was.
void CLoader::PreRun() {
    VLogMediumLine();
    xmlNode* sysroot = SysRoot();
    if (!sysroot) return;
    std::vector<InstPkg*> kept;
    for (InstPkg* pkg : packages_) {
        xmlNode* root = PxndGetRootElement(pkg->description);
        if (WComparePkgVerWithSysVer(pkg->version, pkg->name.c_str(), sysroot) == 0 &&
            ChildElements(root, "check").empty()) {
            WLogFmtS(
                "CLoader::PreRun(): package \"%s\" has been found in system.xml and will be removed from the "
                "installation list.",
                pkg->name.c_str(), kLogInfo);
            // A dropped package still reports a start, one nameless file and an end, so a notifier
            // that follows packages sees it pass.
            if (notifier_) {
                notifier_->OnPackageStart(pkg);
                notifier_->OnFileDone("");
                notifier_->OnPackageEnd(false);
            }
        } else if (!pkg->package_path.empty()) {
            kept.push_back(pkg);
        } else {
            WLogFmtS("CLoader::PreRun(): package \"%s\" is not available on this disc.", pkg->name.c_str(),
                     kLogInfo);
            // The package is wanted but has no path here, so it leaves this run's list and the
            // flag records that another medium has to supply it.
            next_medium_needed_ = true;
        }
    }
    // Assigned after the loop, since the loop is still iterating over packages_.
    packages_ = kept;
}

int CLoader::PostRun() {
    WSetCurrentPackage(nullptr);
    return ErrorCode();
}

// Extracts one file beside its target under its temporary name, then makes the copies for its
// aliases. Failures are recorded through SetError, not returned, and PostRun hands the code on.
void CLoader::ProcessFile(const std::string& path, const std::string&, double, xmlNode* file) {
    if (!processing_) return;
    const FileNode f = ReadFileNode(file);
    if (f.type == "remove") {
        WLogMessage("CLoader::ProcessFile: remove only with delta update possible", kLogNotice);
        return;
    }
    if (f.target.empty() || f.name.empty() || f.origin.empty()) {
        static const char text[] = "file node incomplete, target and/or name isn't available";
        WLogMessage("CLoader::ProcessFile: file node incomplete", kLogAlert);
        if (notifier_) notifier_->OnError(1, text);
        SetError(kWkNodeIncomplete, text);
        return;
    }
    // When the package is already installed, unchanged files are skipped before anything is
    // extracted; the aliases are passed too, so they can take part in that decision.
    if (InstRunState().pkg_installed && !IsChangedFile(f.target, f.name, f.aname)) return;
    const std::string temp_name = f.name + suffix_;
    const int rc = WExtractFileFromArchive(path.c_str(), f.name.c_str(), f.origin.c_str(), f.target.c_str(),
                                           f.type.c_str(), f.md5.c_str(), temp_name.c_str());
    if (rc != 0) {
        WLogFmtSD("CLoader::ProcessFile: extracting of file '%s' failed with code %d", f.name.c_str(), rc,
                  kLogAlert);
        if (notifier_) notifier_->OnError(rc, "extracting of a file failed");
        SetError(kWkExtract, "extracting of a file failed");
        return;
    }
    if (f.aname.empty()) {
        if (notifier_) notifier_->OnFileDone(f.name);
        return;
    }
    WLogFmtS("CLoader::ProcessFile: file must be dublicated [%s]", f.name.c_str(), kLogDebug);
    // The copies read the temporary file from disk, so the extraction has to be finished
    // successfully before DupeFiles runs.
    if (!LMExtractFile())
        SetError(kWkExtract, "extracting of a file failed");
    else if (DupeFiles(f.name, f.origin, f.target, f.aname) != 0)
        SetError(kWkDuplicate, "Error of duplicate extracted file");
}

// Copies the extracted temporary file to each alias, also under a temporary name: with name "a"
// and aname "b|c", a+suffix is copied to b+suffix and c+suffix. Returns 0, 1 for an unusable
// folder or name, 2 for a failed copy, 3 for failed attributes. With several failures the last one
// gives the code; the caller tests for nonzero.
int CLoader::DupeFiles(const std::string& name, const std::string& /*origin*/, const std::string& target,
                       const std::string& aname) {
    auto folder = PchNormalizeTargetPath(target.c_str());
    std::vector<std::string> aliases;
    SplitString(aname, &aliases, "|", true);
    // All names are checked before the first copy, so one alias that is not plain rejects the
    // whole group and leaves no partial set.
    bool plain = WIsPlainName(name);
    for (const std::string& a : aliases)
        plain = plain && WIsPlainName(a);
    if (!folder || !plain) {
        WLogFmtS("CLoader::DupeFiles(): failed norm of %s", target.c_str(), kLogCritical);
        return 1;
    }
    std::string source, destination;
    SpliceFileName(folder->c_str(), (name + suffix_).c_str(), &source);
    int result = 0;
    for (const std::string& alias : aliases) {
        SpliceFileName(folder->c_str(), (alias + suffix_).c_str(), &destination);
        VLogFmtSS("VDupeFiles(): dupe: %s --> %s", source.c_str(), destination.c_str(), kLogDebug);
        // Registered first: a run killed during the copy leaves nothing unknown.
        WRegisterTempFile(destination.c_str());
        if (copyFile(source.c_str(), destination.c_str()) != 0) {
            VLogFmtDS("CLoader::DupeFiles(): doube error (%d) with %s", errno, destination.c_str(),
                      kLogCritical);
            result = 2;
            // One failed alias doesn't stop the others; the code set above still makes the call
            // fail.
            continue;
        }
        if (const int err = WSetNormalAttributes(destination.c_str())) {
            VLogFmtDS("CLoader::DupeFiles(): attribute error (%d) with %s", err, destination.c_str(),
                      kLogWarning);
            result = 3;
        }
    }
    return result;
}

void CLoader::ProcessDirectory(const std::string&, double, xmlNode* dir) {
    if (!processing_ || !dir) return;
    // 3 stands for a node without a usable path: it remains when the text is empty or can't be
    // normalized, and leads to the incomplete-node branch below.
    int rc = 3;
    const std::string text = PchGetContentXnd(dir);
    auto folder = text.empty() ? std::nullopt : PchNormalizeTargetPath(text.c_str());
    if (folder) {
        // The suffix goes on the end of the whole path, so the temporary folder is a sibling of
        // the final one. It is registered before it is created, so an interrupted run leaves no
        // unknown folder.
        const std::string temp = *folder + suffix_;
        WRegisterTempDir(temp.c_str());
        rc = WCreatePath(temp.c_str());
    }
    if (rc == 3) {
        SetError(kWkNodeIncomplete, "Directory node has not needfully information");
        WLogMessage("CLoader::ProcessDirectory: Directory node has not needfully information", kLogCritical);
        if (notifier_) notifier_->OnError(3, "dir creation failed! Node isn't complete.");
    } else if (rc != 0) {
        VLogFmtD("InstallPkgExecDirectory(): dir creation failed with code %d", rc, kLogAlert);
        if (notifier_) notifier_->OnError(rc, "dir creation failed!");
    } else if (notifier_) {
        notifier_->OnDirectoryDone(*folder);
    }
}

// Shared by the check, pre and post handlers; scripts are extracted here, not run. Entries
// excluded by include or system, and incomplete ones, are passed over without an error, unlike in
// ProcessFile. The first failed extraction ends the section, and OnScriptEnd is then not sent.
void CLoader::ExtractSection(const std::string& path, xmlNode* section) {
    const std::string kind = PchGetApplicationKind();
    for (xmlNode* file : ChildElements(section, "file")) {
        if (WIsExcludedByInclude(file, kind) || WIsExcludedByOs(file, nullptr)) continue;
        const FileNode f = ReadFileNode(file);
        if (f.target.empty() || f.name.empty() || f.origin.empty()) continue;
        const std::string temp_name = f.name + suffix_;
        const int rc =
            WExtractFileFromArchive(path.c_str(), f.name.c_str(), f.origin.c_str(), f.target.c_str(),
                                    f.type.c_str(), f.md5.c_str(), temp_name.c_str());
        if (rc != 0) {
            WLogFmtSD("CLoader::ExtractSection: script %s extraction failed with code %d", f.name.c_str(), rc,
                      kLogAlert);
            SetError(kWkExtract, "script extraction failed");
            return;
        }
        WLogFmtS("CLoader::ExtractSection: script %s extracted successfully", f.name.c_str(), kLogDebug);
    }
    if (notifier_) notifier_->OnScriptEnd();
}

void CLoader::ProcessPreSection(const std::string& path, const std::string&, double, xmlNode* section) {
    if (processing_) ExtractSection(path, section);
}

void CLoader::ProcessCheckSection(const std::string& path, const std::string&, double, xmlNode* section) {
    // A package whose version is installed is loaded whole when it has a
    // check section: the activate phase decides whether it is installed again.
    if (processing_) return;
    // Opens the gate that the file, folder, pre and post handlers test first. Those called for
    // this package before this point have done nothing, so the check section has to be visited
    // ahead of them.
    processing_ = true;
    ExtractSection(path, section);
}

void CLoader::ProcessPostSection(const std::string& path, const std::string&, double, xmlNode* section) {
    if (processing_) ExtractSection(path, section);
}

// Puts a copy of the package's entry file into the repository under a temporary name. It is
// skipped after any error, for a package without appcomp, and when the medium has no ac_path.
void CLoader::PostPackageRun(const std::string&, const std::string&, double, xmlNode*) {
    if (HasError() || !current_ || !current_->appcomp || InstMediumState().ac_path.empty()) return;
    const std::string& entry = current_->entry_name;
    std::string copy;
    SpliceFileName(InstMediumState().ac_path.c_str(), (entry + suffix_).c_str(), &copy);
    WRegisterTempFile(copy.c_str());  // before it is written, like every temporary name
    const int rc =
        WCopyFileToRepository(InstRunState().package_dir.c_str(), entry.c_str(), (entry + suffix_).c_str());
    if (rc != 0) {
        // GetLastErrorText takes no argument, so the returned code is put into errno for it to
        // describe.
        errno = rc;
        VLogFmtSS("CLoader::PostPackageRun: AppComp copy error (%s) with %s", GetLastErrorText().c_str(),
                  entry.c_str(), kLogWarning);
        SetError(kWkRepository, "AppComp copy error");
    }
}

// Copies the files listed in the medium's ac node from the "ac" subfolder of the package folder.
// Failures here are logged as warnings and do not set the phase's error.
void CLoader::CopyAppComps() {
    xmlNode* ac = InstMediumState().ac;
    std::string folder;
    SpliceFileName(InstRunState().package_dir.c_str(), "ac", &folder);
    for (xmlNode* file : ChildElements(ac, "file")) {
        const std::string name = PchGetContentXnd(file);
        const int rc = WCopyFileToRepository(folder.c_str(), name.c_str(), (name + suffix_).c_str());
        // A listed file that is not there is tolerated: it gives no warning and is reported to the
        // notifier as done, like a copied one.
        if (rc != 0 && rc != kInstPathNotFound)
            WLogFmtSD("WCopyAppComps(): copy of %s gave code %d", name.c_str(), rc, kLogWarning);
        else if (notifier_)
            notifier_->OnAppCompDone();
    }
}
