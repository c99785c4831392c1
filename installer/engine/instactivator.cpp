// The activate phase: scripts run, files moved into place, archives
// expanded, old files removed and each package recorded in system.xml.
#include "installer/engine/instactivator.h"

#include <algorithm>
#include <cerrno>

#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/engine/instloader.h"
#include "installer/engine/instpkg.h"
#include "installer/engine/instresume.h"
#include "installer/engine/instscript.h"
#include "installer/media/instextract.h"
#include "installer/media/instfile.h"
#include "installer/media/instpath.h"
#include "installer/media/instzip.h"
#include "installer/xml/sysdesc.h"
#include "installer/xml/xmldoc.h"
#include "platform/path.h"

namespace {

// Turns files that were loaded under temporary names (the final name plus suffix_) into installed
// packages and records them in the system description. PreparePkgDesc starts a fresh record in
// new_desc_; the section handlers run scripts and set or clear processing_, which decides whether
// files are moved into place or their temporary copies dropped. A component's record grows in
// component_copy_ and dupefiles_ and joins new_desc_ in PostComponentRun. PostPackageRun enters
// the finished record and saves it, and PostRun removes the temporary folders before the closing
// steps. Failures are gathered through SetError, and later steps ask HasError before they go on.
std::string Bracketed(const char* text, int code) {
    return std::string(text) + " [" + std::to_string(code) + "]";
}

// Codes 10 and 16 pass as well as 0. For a pre script 16 has a further effect: ProcessPreSection
// clears processing_ on it.
bool IsSuccessCode(int code) {
    return code == 0 || code == 10 || code == 16;
}

// The normalised target folder "\" name, or none.
std::optional<std::string> TargetFile(const std::string& target, const std::string& name) {
    // No path results from an empty target, a target that cannot be normalised or a name that is
    // not plain. Callers that collect or delete skip such an entry, while ActivateFile reports it
    // as an error.
    auto folder = target.empty() ? std::nullopt : PchNormalizeTargetPath(target.c_str());
    if (!folder || !WIsPlainName(name)) return std::nullopt;
    std::string path;
    SpliceFileName(folder->c_str(), name.c_str(), &path);
    return path;
}

// Takes the pointer by reference and clears it, so a second call on the same member, as from the
// destructor, does nothing.
void FreeNode(xmlNode*& node) {
    if (node) xmlFreeNode(node);
    node = nullptr;
}

// The target path of every file of the package element's sections.
std::vector<std::string> SectionFiles(xmlNode* pkg) {
    std::vector<std::string> paths;
    for (const char* section : {"check", "pre", "post"})
        for (xmlNode* s : ChildElements(pkg, section))
            for (xmlNode* f : ChildElements(s, "file")) {
                std::string target = GetXmlChildText(f, "target");
                // A file without a target of its own is installed at its origin; the same fallback
                // is used wherever this code forms a path, and the places must agree for paths to
                // match.
                if (target.empty()) target = GetXmlChildText(f, "origin");
                if (auto path = TargetFile(target, GetXmlAttribute(f, "name"))) paths.push_back(*path);
            }
    return paths;
}

// True when a package of the system description records the file at path.
bool RecordedInSysDesc(xmlNode* sysroot, const std::string& path) {
    // Gathers the paths of a package's sections and components and compares them as exact strings.
    // Both sides come from TargetFile, so they have the same normalised form.
    for (xmlNode* pkg : ChildElements(sysroot, "package")) {
        std::vector<std::string> paths = SectionFiles(pkg);
        for (xmlNode* c : ChildElements(pkg, "component"))
            for (xmlNode* f : ChildElements(c, "file")) {
                std::string target = GetXmlChildText(f, "target");
                if (target.empty()) target = GetXmlChildText(f, "origin");
                if (auto p = TargetFile(target, GetXmlAttribute(f, "name"))) paths.push_back(*p);
            }
        if (std::find(paths.begin(), paths.end(), path) != paths.end()) return true;
    }
    return false;
}

// In a run that finishes a killed activation: whether every file of the
// check section is loaded, under its temporary name or, moved by the killed
// run, under its own. A package the killed run loaded as an update never had
// its check loaded; finding it at the medium's version now, the killed run
// activated it.
bool CheckLoaded(xmlNode* section, const std::string& suffix) {
    const std::string kind = PchGetApplicationKind();
    for (xmlNode* f : ChildElements(section, "file")) {
        // Excluded files are passed over, since their absence says nothing about whether the check
        // was loaded.
        if (WIsExcludedByInclude(f, kind) || WIsExcludedByOs(f, nullptr)) continue;
        std::string target = GetXmlChildText(f, "target");
        if (target.empty()) target = GetXmlChildText(f, "origin");
        const auto path = TargetFile(target, GetXmlAttribute(f, "name"));
        // One of the two names is enough. A file whose path cannot be formed does not count as
        // missing.
        if (path && WFileExists((*path + suffix).c_str()) == 0 && WFileExists(path->c_str()) == 0)
            return false;
    }
    return true;
}

}  // namespace

CActivator::CActivator(const std::vector<InstPkg*>& packages, xmlDoc* sysdesc, double worker_version,
                       InstNotifier* notifier)
    : CWorker(packages, sysdesc, worker_version, notifier) {
    phase_name_ = "Activate";
}

// Frees the record trees that a run stopped partway may still hold. A component copy already
// attached to new_desc_ is no longer in component_copy_, so it is not freed twice.
CActivator::~CActivator() {
    FreeNode(dupefiles_);
    FreeNode(new_desc_);
    FreeNode(component_copy_);
}

void CActivator::PreRun() {
    VLogMediumLine();
}

void CActivator::PreparePkgDesc(xmlNode* root) {
    deletable_ = GetXmlAttribute(root, "deletable") == "true";
    // This just warns; deletable_ stays set. The flag is ignored for a delta package by the test
    // of run.delta in PrePostSectionRun.
    if (deletable_ && InstRunState().delta)
        WLogFmtS(
            "CActivator::PreparePkgDesc: inconsistent attribute [\"deletable\" = true] ignored for the "
            "delta-package (%s)",
            GetXmlAttribute(root, "name").c_str(), kLogWarning);
    // The record and its flags belong to one package, so they start afresh here. Otherwise
    // RecordPackage would judge this package by the node_count_ or all_files_handled_ of the one
    // before.
    FreeNode(new_desc_);
    new_desc_ = PxndCopyPkgHeader(root);
    node_count_ = 0;
    all_files_handled_ = false;
    CWorker::PreparePkgDesc(root);
}

// Runs one section and hands its record back through record. The callers read a negative result as
// a failure to extract or execute; the script's own exit code is fetched separately with
// WGetScriptExitCode. With timer false the notifier hears nothing from here.
int CActivator::RunSection(const std::string& path, xmlNode* section, xmlNode** record, bool timer) {
    if (notifier_ && timer) notifier_->OnScriptStart();
    const int result = WRunPreparedSection(section, path.c_str(), record, suffix_.c_str());
    if (notifier_ && timer) notifier_->OnScriptEnd();
    return result;
}

// Called right after a section has run and before its result is judged, so files placed by a
// failing script are still known to RecordPackage. A null record adds nothing.
void CActivator::AddSectionRecord(xmlNode* record) {
    if (record) PxndAddSection(new_desc_, record);
}

void CActivator::ProcessCheckSection(const std::string& path, const std::string&, double, xmlNode* section) {
    // With processing_ already set the package is going to be installed anyway, so there is no
    // question left for the check to answer.
    if (processing_) return;
    // Running the section without its files would fail with an error. Leaving here keeps
    // processing_ false, so the package is handled as up to date.
    if (InstRunState().finishing_activation && !CheckLoaded(section, suffix_)) {
        WLogMessage("CActivator::ProcessCheckSection: the package was activated before the interruption",
                    kLogInfo);
        return;
    }
    // RunSection is called with timer false below, so the check sends this one OnScriptEnd and no
    // OnScriptStart.
    if (notifier_) notifier_->OnScriptEnd();
    xmlNode* record = nullptr;
    const int result = RunSection(path, section, &record, false);
    // The check's files are in place whatever it answered: they are recorded.
    AddSectionRecord(record);
    if (result < 0) {
        if (notifier_) notifier_->OnError(result, "execution of script failed. ");
        VLogFmtD("CActivator::ProcessCheckSection: script extract failed with code %d", result, kLogAlert);
        SetError(kWkScript,
                 "Extraction of the check script failed with the code [" + std::to_string(result) + "]");
        return;
    }
    VLogFmtD("CActivator::ProcessCheckSection: 'check' execution returned value %d", result, kLogDebug);
    // Any exit code but 0 asks for a reinstallation, so the success codes 10 and 16 of the other
    // sections do not count as success here. On 0 processing_ stays false and the later handlers
    // skip the package.
    if (WGetScriptExitCode() != 0) {
        WLogMessage("CActivator::ProcessCheckSection: check - no we have to reinstall", kLogInfo);
        processing_ = true;
    } else {
        WLogMessage("CActivator::ProcessCheckSection: check - everything is fine", kLogInfo);
    }
}

void CActivator::ProcessPreSection(const std::string& path, const std::string& name, double,
                                   xmlNode* section) {
    // A package that its check found in order does not run its pre script.
    if (!processing_) return;
    xmlNode* record = nullptr;
    const int result = RunSection(path, section, &record, true);
    AddSectionRecord(record);
    const int ec = WGetScriptExitCode();
    VLogFmtDDD(
        "CActivator::ProcessPreSection: 'pre' execution returned with value %d (EC:%d) (ShutDownMode:%d)",
        result, ec, WGetShutDownMode(), kLogDebug);
    const char* threw = "CActivator::ProcessPreSection: 'pre' execution script of package %s threw code %d";
    // The exit code is judged as a failure when result is positive. For example, -8 ends in this
    // branch, 5 in the next one as an unknown code, and 0 or 10 pass through all of them. Code 16
    // also passes the failure tests and reaches the last branch.
    if (result > 0 && (ec == -32 || ec == -8)) {
        SetError(kWkScript, Bracketed("Pre script returned an error", result));
        if (notifier_) notifier_->OnError(ec, "pre script returned with fatal error!");
        WLogFmtSD(threw, name.c_str(), ec, kLogAlert);
    } else if (result > 0 && !IsSuccessCode(ec)) {
        if (notifier_) notifier_->OnError(ec, "pre script returned with unknown exit code!");
        SetError(kWkScript, Bracketed("Pre script returned an unknown code", result));
        WLogFmtSD(threw, name.c_str(), ec, kLogAlert);
    } else if (result < 0) {
        if (notifier_) notifier_->OnError(result, "execution of script failed. ");
        WLogFmtSD("CActivator::ProcessPreSection: 'pre' script execution of package %s failed threw code %d",
                  name.c_str(), result, kLogAlert);
        SetError(kWkScript, Bracketed("Execution of the pre script failed", result));
    } else if (ec == 16) {
        // Not an error: the script declines the installation. Files and the post script are then
        // skipped, and PrePostSectionRun deletes what was loaded under temporary names.
        processing_ = false;
        WLogMessage("CActivator::ProcessPreSection: 'pre' script indicated 'UPDATE'", kLogNotice);
    }
}

void CActivator::ProcessPostSection(const std::string& path, const std::string& name, double,
                                    xmlNode* section) {
    // Also skips the post script when the pre script cleared processing_ with code 16.
    if (!processing_) return;
    xmlNode* record = nullptr;
    const int result = RunSection(path, section, &record, true);
    AddSectionRecord(record);
    if (result < 0) {
        if (notifier_) notifier_->OnError(result, "execution of script failed. ");
        VLogFmtD("CActivator::ProcessPostSection: script execution failed with code %d", result, kLogAlert);
        SetError(kWkScript, Bracketed("Execution of the post script failed with the error", result));
        return;
    }
    const int ec = WGetScriptExitCode();
    VLogFmtDDD(
        "CActivator::ProcessPostSection: 'post' execution returned with value %d (EC:%d) (ShutDownMode:%d)",
        result, ec, WGetShutDownMode(), kLogDebug);
    // The exit code is weighed for a positive result and not for 0.
    if (result == 0) return;
    if (ec == -32 || ec == -8) {
        // The attribute excuses the codes -32 and -8 alone. An unknown code such as 5 goes to the
        // last branch and is an error even with the attribute set.
        if (GetXmlAttribute(section, "continue") == "true") {
            VLogFmtDS("CActivator::ProcessPostSection: 'continue' was set, but code %d (pkg: %s)", ec,
                      name.c_str(), kLogNotice);
            return;
        }
        WLogFmtSD(ec == -32
                      ? "CActivator::ProcessPostSection: 'post' execution script of package %s threw code "
                        "'SCRIPT_ERROR_FATAL' (%d)"
                      : "CActivator::ProcessPostSection: 'post' execution script of package %s threw code "
                        "'SCRIPT_COMPONENT_FAILURE' (%d)",
                  name.c_str(), ec, kLogAlert);
        SetError(kWkScript, Bracketed("Post script returned an error", result));
        if (notifier_) notifier_->OnError(ec, "post script returned with fatal error!");
    } else if (!IsSuccessCode(ec)) {
        if (notifier_) notifier_->OnError(ec, "post script returned with unknown error!");
        SetError(kWkScript, Bracketed("Post script returned an unknown error", result));
    }
}

// The value 2 makes libxml2 copy the element with its attributes but without its children.
// Directories and files are then appended one by one as they succeed, so the record lists what was
// really handled.
void CActivator::PreComponentRun(xmlNode* component) {
    FreeNode(component_copy_);
    component_copy_ = xmlCopyNode(component, 2);
    entries_in_component_ = 0;
}

void CActivator::PostComponentRun(xmlNode*) {
    // A component of which nothing was handled leaves no empty element in the record.
    if (entries_in_component_ > 0 && component_copy_) {
        if (dupefiles_) PxndAddFiles(component_copy_, dupefiles_);
        if (PxndAddChildNode(new_desc_, component_copy_) == 0) {
            // new_desc_ owns the node now. Clearing the pointer keeps the FreeNode below from
            // freeing a node that is part of that tree.
            component_copy_ = nullptr;
            // Works as a flag, not a count: RecordPackage reads it as "at least one component
            // entry exists".
            node_count_ = 1;
        }
    }
    // Dropped whether or not the component was recorded, so that aliases do not turn up in the
    // next component.
    FreeNode(dupefiles_);
    FreeNode(component_copy_);
}

void CActivator::ProcessDirectory(const std::string&, double, xmlNode* dir) {
    if (!processing_ || !dir || WIsExcludedByInclude(dir, PchGetApplicationKind()) ||
        WIsExcludedByOs(dir, nullptr))
        return;
    // 3 stands for a node without a usable path and remains when the text is empty or cannot be
    // normalised. It is then reported as an incomplete node.
    int rc = 3;
    const std::string text = PchGetContentXnd(dir);
    auto folder = text.empty() ? std::nullopt : PchNormalizeTargetPath(text.c_str());
    if (folder) {
        rc = WCreatePath(folder->c_str());
        // Noted even if the creation fails, because the load phase may have left a temporary
        // folder beside it that PostRun has to remove.
        temp_folders_.push_back(*folder + suffix_);
    }
    if (rc == 3) {
        SetError(kWkNodeIncomplete, "dir creation failed! Node isn't complete.");
        WLogMessage("CActivator::ProcessDirectory: Directory node has not needfully information",
                    kLogCritical);
        if (notifier_) notifier_->OnError(3, "dir creation failed! Node isn't complete.");
    } else if (rc != 0) {
        VLogFmtD("CActivator: dir creation failed with code %d", rc, kLogAlert);
        if (notifier_) notifier_->OnError(rc, "dir creation failed!");
    } else {
        // A folder is recorded and counted once it exists. The count alone is enough to get the
        // component recorded, even if it has no files.
        if (component_copy_) xmlAddChild(component_copy_, PxndCopyNode(dir));
        ++entries_in_component_;
        if (notifier_) notifier_->OnDirectoryDone(*folder);
    }
}

namespace {

// Appends the record of one alternative name of a file to the collector.
void RecordAlias(xmlNode* dupefiles, const std::string& alias, const std::string& md5,
                 const std::string& origin, const std::string& target) {
    // The alias gets a file element of its own with the checksum, origin and target of the main
    // file, so it can later be found without the aname list.
    xmlNode* f = xmlNewChild(dupefiles, nullptr, BAD_CAST "file", nullptr);
    xmlNewProp(f, BAD_CAST "name", BAD_CAST alias.c_str());
    xmlNewProp(f, BAD_CAST "md5", BAD_CAST md5.c_str());
    // xmlNewTextChild escapes characters such as "&" in a path, which xmlNewChild would read as
    // the start of an entity.
    xmlNewTextChild(f, nullptr, BAD_CAST "origin", BAD_CAST origin.c_str());
    xmlNewTextChild(f, nullptr, BAD_CAST "target", BAD_CAST target.c_str());
}

// In a run that finishes a killed activation: an archive (not kept) that is
// gone under both names was expanded and removed by the killed run. Its
// aliases and members stay as they are; the file is recorded.
bool ExpandedBeforeKill(const std::string& temp, const std::string& final_path, bool archive) {
    // All conditions are needed. Outside a finishing run a missing archive is an error that the
    // move has to report, and if either name still exists the archive has yet to be moved or
    // expanded.
    if (!archive || !InstRunState().finishing_activation || WFileExists(temp.c_str()) != 0 ||
        WFileExists(final_path.c_str()) != 0)
        return false;
    WLogFmtS("CActivator::ProcessFile: the archive '%s' was expanded before the interruption",
             final_path.c_str(), kLogDebug);
    return true;
}

}  // namespace

void CActivator::ProcessFile(const std::string&, const std::string&, double, xmlNode* file) {
    // Sorts an entry into one of four outcomes: a removal, an incomplete node, an unchanged file
    // that is recorded again, or a file to activate. An activated file is recorded only if
    // ActivateFile returns true.
    if (!processing_ || !file || WIsExcludedByInclude(file, PchGetApplicationKind()) ||
        WIsExcludedByOs(file, nullptr))
        return;
    const std::string type = GetXmlAttribute(file, "type");
    const std::string name = GetXmlAttribute(file, "name");
    std::string target = GetXmlChildText(file, "target");
    const std::string origin = GetXmlChildText(file, "origin");
    if (target.empty()) target = origin;
    // Handled before the completeness test, so a removal entry needs no origin. It returns without
    // a record, as there is no file left to list.
    if (type == "remove") {
        if (InstRunState().delta && !target.empty() && !name.empty()) {
            WLogMessage("CActivator::ProcessFile: (DELTA) remove file from system", kLogDebug);
            if (auto path = TargetFile(target, name)) WRemoveFile(path->c_str());
        } else {
            WLogMessage("CActivator::ProcessFile: remove only with delta update possible", kLogNotice);
        }
        return;
    }
    // The origin is required even when a target is given, because the records of aliases carry
    // both.
    if (target.empty() || name.empty() || origin.empty()) {
        static const char text[] = "file node incomplete, target and/or name isn't available";
        WLogMessage("CActivator::ProcessFile: file node incomplete", kLogAlert);
        if (notifier_) notifier_->OnError(1, text);
        SetError(kWkNodeIncomplete, text);
        return;
    }
    // On a first installation the comparison is skipped and the file counts as changed, so it is
    // activated in any case.
    const bool unchanged =
        InstRunState().pkg_installed && !IsChangedFile(target, name, GetXmlAttribute(file, "aname"));
    if (unchanged) {
        // The file and its alternative names stay as installed; the new
        // record keeps both, so the removal finds them.
        const std::string aname = GetXmlAttribute(file, "aname");
        if (!aname.empty()) {
            if (!dupefiles_) dupefiles_ = xmlNewNode(nullptr, BAD_CAST "dupefiles");
            std::vector<std::string> aliases;
            // The list is split at "|", so "a.dll|b.dll" gives two records. DupeFiles, which
            // writes them for activated files, is not called on this path.
            SplitString(aname, &aliases, "|", true);
            for (const std::string& alias : aliases)
                if (WIsPlainName(alias)) RecordAlias(dupefiles_, alias, GetXmlAttribute(file, "md5"), origin, target);
        }
        // An update run again after the archive's deletion failed: the
        // archive, expanded then, goes now.
        if (type == "archive" && GetXmlAttribute(file, "persist") != "true")
            if (auto archive = TargetFile(target, name)) RemoveExpandedArchive(*archive);
        RecordFile(file, name);
    } else if (ActivateFile(file)) {
        RecordFile(file, name);
    }
}



// Moves one file to its final name, then its aliases, then expands it if it is an archive. The
// result tells ProcessFile whether to record the file. It is true even when an alias failed: that
// sets an error, but the main file is in place and must be known to the system description.
bool CActivator::ActivateFile(xmlNode* file) {
    const std::string name = GetXmlAttribute(file, "name");
    std::string target = GetXmlChildText(file, "target");
    const std::string origin = GetXmlChildText(file, "origin");
    if (target.empty()) target = origin;
    auto final_path = TargetFile(target, name);
    if (!final_path) {
        WLogFmtSD("CActivator::ProcessFile: activation of file '%s' failed with code %d",
                  current_->name.c_str(), 1, kLogAlert);
        if (notifier_) notifier_->OnError(1, "activation of a file failed");
        SetError(kWkActivate, "activation of a file failed");
        return false;
    }
    const std::string temp = *final_path + suffix_;
    const bool archive = GetXmlAttribute(file, "type") == "archive";
    // Has to come before the move: with both names gone, moveFile would fail and the package would
    // be reported as broken.
    if (ExpandedBeforeKill(temp, *final_path, archive)) return true;
    // Noted before the move, so that a kill between the two steps cannot leave a placed file that
    // the run's record does not know.
    VRunRecordPlaced(*final_path);
    // A file the interrupted run already moved has no temporary copy any more. It goes on like a
    // freshly moved one, so its aliases and an archive's members are still dealt with.
    if (WMovedBeforeKill(temp, *final_path)) {
        WLogFmtS("CActivator::ProcessFile: the file '%s' was activated before the interruption", temp.c_str(),
                 kLogDebug);
    } else if (moveFile(temp.c_str(), final_path->c_str()) != 0) {
        // Saved first, because the logging calls that follow may change errno before the notifier
        // gets it.
        const int err = errno;
        VLogFmtSS("CActivator::ProcessFile: activation of file '%s' failed with error [%s]", name.c_str(),
                  GetLastErrorText().c_str(), kLogAlert);
        if (notifier_) notifier_->OnError(err, "activation of a file failed");
        SetError(kWkActivate, "activation of a file failed");
        return false;
    }
    WLogFmtS("CActivator::ProcessFile: success on activation of the file '%s'", temp.c_str(), kLogDebug);
    const std::string aname = GetXmlAttribute(file, "aname");
    if (!aname.empty()) {
        WLogFmtS("CActivator::ProcessFile: file must be dublicated [%s]", name.c_str(), kLogDebug);
        if (!dupefiles_) dupefiles_ = xmlNewNode(nullptr, BAD_CAST "dupefiles");
        if (DupeFiles(origin, target, GetXmlAttribute(file, "md5"), aname, dupefiles_) != 0) {
            SetError(kWkDuplicate, "Error of duplicate extracted file");
            if (notifier_) notifier_->OnError(kWkDuplicate, "Error of duplicate extracted file");
        }
    }
    // An archive does not send OnFileDone; its progress comes from the member callbacks in
    // ExpandArchive.
    if (GetXmlAttribute(file, "type") != "archive") {
        if (notifier_) notifier_->OnFileDone(name);
        return true;
    }
    auto folder = PchNormalizeTargetPath(target.c_str());
    // 4 is used when the folder cannot be normalised. It serves only to be nonzero, as every
    // failure here gets the same message.
    const int rc = folder ? ExpandArchive(*folder, name, GetXmlAttribute(file, "persist") == "true") : 4;
    if (rc == 0) return true;
    WLogFmtS("CActivator::ProcessFile: extracting  from %s failed", final_path->c_str(), kLogCritical);
    if (notifier_) notifier_->OnError(0, "extracting of a file failed");
    // The false result keeps a badly expanded archive out of the component's record.
    SetError(kWkExtract, "extracting of a file failed");
    return false;
}

// Expands an archive into its own folder. On the medium's way here it may have stayed packed, as a
// file, or be a directory with the members; the two forms use different extractors. Returns 0 on
// success.
int CActivator::ExpandArchive(const std::string& folder, const std::string& name, bool persist) {
    std::string archive;
    SpliceFileName(folder.c_str(), name.c_str(), &archive);
    // Each member is noted before it is written, under its own name and the
    // part file it is written through: a first installation killed before
    // its package is recorded removes them again.
    auto note_member = [](const std::string& placed) {
        VRunRecordPlaced(placed);
        VRunRecordPlaced(placed + kZipPartSuffix);
    };
    const int kind = WIsDirectory(archive.c_str());
    if (kind < 0) return 1;  // neither form can be told: nothing is expanded or removed
    int rc = 0;
    const bool unpacked = kind == 1;
    // In the directory form the extraction function must be available first; 1001 reports that it
    // is not.
    if (unpacked) {
        rc = !LMExtractFile()
                 ? 1001
                 : WExtractArchive(archive.c_str(), folder.c_str(), current_->name.c_str(), note_member);
    } else {
        CArchiveProgressSink sink;
        // The member count comes through its own callback, so the notifier can divide the
        // archive's share of the bar among the members.
        sink.on_count = [this](unsigned count) {
            if (notifier_) notifier_->OnMemberCount(count);
        };
        const std::string package = current_->name;
        // The sink gets a member name, which is joined to the folder to form the path that is
        // noted. The lambdas refer to this object and are used just for the extraction call below.
        sink.on_member = [this, package, folder, note_member](const std::string& member) {
            std::string placed;
            SpliceFileName(folder.c_str(), member.c_str(), &placed);
            note_member(placed);
            if (notifier_) notifier_->OnMemberDone(package);
        };
        rc = LMExtractArchive(archive.c_str(), folder.c_str(), &sink) ? 0 : 1;
    }
    // An archive marked persist stays beside its members.
    if (!persist) {
        if (unpacked)
            WRemoveFile(archive.c_str());
        else
            RemoveExpandedArchive(archive);
    }
    return rc;
}

// An archive file left beside its members would stay for good: the run fails
// and names it, so that the installation is finished by running it again.
void CActivator::RemoveExpandedArchive(const std::string& archive) {
    // A directory at this path is not an expanded archive file and is left alone without an error.
    if (WIsDirectory(archive.c_str()) == 1 || WRemoveFile(archive.c_str()) == 0) return;
    WLogFmtS("CActivator::ProcessFile: removal of the expanded archive %s failed", archive.c_str(), kLogAlert);
    VNoteUnfinished("Could not remove", archive);
    if (notifier_) notifier_->OnError(0, "removal of an expanded archive failed");
    SetError(kWkExtract, "removal of an expanded archive failed");
}

// Success is judged by whether the folder is gone afterwards, not by the result of the removal. A
// folder that was never created therefore passes, and one that still holds something is reported.
void CActivator::RemoveTempFolder(const std::string& folder) {
    WRemovePath(folder.c_str(), true, false);
    if (platform::PathIsMissing(folder)) return;
    WLogFmtS("CActivator::PostRun: removal of the temporary folder %s failed", folder.c_str(), kLogAlert);
    VNoteUnfinished("Could not remove", folder);
    if (notifier_) notifier_->OnError(0, "removal of a temporary folder failed");
    SetError(kWkExtract, "removal of a temporary folder failed");
}

// Adds a copy of the file's element to the component's record. The aname list is dropped from the
// copy because each alias has its own element from RecordAlias.
void CActivator::RecordFile(xmlNode* file, const std::string& name) {
    xmlNode* copy = PxndCopyNode(file);
    if (copy) xmlUnsetProp(copy, BAD_CAST "aname");
    // On success the tree owns the copy. If xmlAddChild fails or there is no component to add to,
    // the copy still belongs to this method and is freed.
    if (!copy || !component_copy_ || !xmlAddChild(component_copy_, copy)) {
        if (copy) xmlFreeNode(copy);
        WLogFmtS("CActivator::ProcessFile: out of memory by node creation for the file '%s'", name.c_str(),
                 kLogAlert);
        if (notifier_) notifier_->OnError(1, "out of memory");
        SetError(kWkOutOfMemory, "out of memory");
        return;
    }
    // Lets PostComponentRun see that the component has something to record.
    ++entries_in_component_;
}

// Creates no copies: each alias was loaded under its own temporary name and is moved to its final
// one here. Returns 0, 1 for an unusable target or alias, 2 for a failed move or 3 for an
// attribute that could not be set; with several failures the last one counts.
int CActivator::DupeFiles(const std::string& origin, const std::string& target, const std::string& md5,
                          const std::string& aname, xmlNode* dupefiles) {
    auto folder = PchNormalizeTargetPath(target.c_str());
    std::vector<std::string> aliases;
    SplitString(aname, &aliases, "|", true);
    // The whole list is tested before the first move, so one bad name in "a|b" leaves both aliases
    // untouched.
    bool plain = true;
    for (const std::string& a : aliases)
        plain = plain && WIsPlainName(a);
    if (!folder || !plain) {
        WLogFmtS("CActivator::DupeFiles(): failed norm of %s", target.c_str(), kLogCritical);
        return 1;
    }
    int result = 0;
    std::string source, destination;
    for (const std::string& alias : aliases) {
        SpliceFileName(folder->c_str(), (alias + suffix_).c_str(), &source);
        SpliceFileName(folder->c_str(), alias.c_str(), &destination);
        VLogFmtSS("CActivator::DupeFiles(): rename: %s --> %s", source.c_str(), destination.c_str(),
                  kLogDebug);
        VRunRecordPlaced(destination);
        // An alias that the interrupted run already moved skips the move but is still recorded
        // below.
        if (!WMovedBeforeKill(source, destination) && moveFile(source.c_str(), destination.c_str()) != 0) {
            VLogFmtSS("CLoader::DupeFiles(): dupe error (%s) with %s", GetLastErrorText().c_str(),
                      destination.c_str(), kLogCritical);
            // The other aliases are still tried, so as many as possible are in place and recorded.
            result = 2;
            continue;
        }
        // Recorded as soon as the file has its final name, before the attributes are set. An
        // attribute failure thus leaves the alias in the record although the result is nonzero.
        if (dupefiles) RecordAlias(dupefiles, alias, md5, origin, target);
        if (const int err = WSetNormalAttributes(destination.c_str())) {
            VLogFmtDS("CLoader::DupeFiles(): attribute error (%d) with %s", err, destination.c_str(),
                      kLogWarning);
            result = 3;
        }
    }
    return result;
}

// Deletes the temporary copies of a package that is not being installed. Files of the check
// section are not included, since that section has run by then and its files stay in place and
// recorded.
void CActivator::RemoveLoadedTemps(xmlNode* root) {
    const std::string kind = PchGetApplicationKind();
    std::vector<xmlNode*> files;
    for (const char* section : {"pre", "post"})
        for (xmlNode* s : ChildElements(root, section))
            for (xmlNode* f : ChildElements(s, "file"))
                files.push_back(f);
    for (xmlNode* component : ChildElements(root, "component"))
        if (!WIsExcludedByInclude(component, kind))
            for (xmlNode* f : ChildElements(component, "file"))
                files.push_back(f);
    for (xmlNode* file : files) {
        std::string target = GetXmlChildText(file, "target");
        if (target.empty()) target = GetXmlChildText(file, "origin");
        std::vector<std::string> names = {GetXmlAttribute(file, "name")};
        SplitString(GetXmlAttribute(file, "aname"), &names, "|", true);
        // Aliases were loaded under temporary names of their own, so they need the same removal.
        // The result is not looked at, as a name that was not loaded has nothing to delete.
        for (const std::string& name : names)
            if (auto path = TargetFile(target, name)) WRemoveFile((*path + suffix_).c_str());
    }
}

void CActivator::PrePostSectionRun(xmlNode* root) {
    const std::string kind = PchGetApplicationKind();
    // ProcessDirectory returns early for a skipped package and notes no folders, so its temporary
    // folders are collected here for PostRun, with the same exclusions.
    if (!processing_) {
        for (xmlNode* component : ChildElements(root, "component")) {
            if (WIsExcludedByInclude(component, kind)) continue;
            for (xmlNode* dir : ChildElements(component, "directory")) {
                if (WIsExcludedByInclude(dir, kind) || WIsExcludedByOs(dir, nullptr)) continue;
                const std::string text = PchGetContentXnd(dir);
                if (auto folder = text.empty() ? std::nullopt : PchNormalizeTargetPath(text.c_str()))
                    temp_folders_.push_back(*folder + suffix_);
            }
        }
        RemoveLoadedTemps(root);
    }
    // Read again by RecordPackage to choose between replacing and merging the installed record. It
    // stays false for a skipped package and after an error.
    all_files_handled_ = processing_ && !HasError();
    // A package stopped partway keeps its old files: they stay recorded.
    const InstRun& run = InstRunState();
    // Old files are deleted only when a full, deletable package replaces an installed one and
    // everything went through. On a first installation there are no earlier files to compare with.
    if (!(deletable_ && all_files_handled_ && !run.delta && run.pkg_installed)) return;
    int recorded = 0;
    const int rc = DeleteNotReferencedFiles(root, SysRoot(), new_desc_, &recorded);
    // Entries added to the record by the deletion count like component entries, so the record is
    // written even if no component contributed to it.
    if (recorded) node_count_ = 1;
    if (rc != 0) {
        VLogFmtDS(
            "CActivator::PrePostSectionRun: failed deletion of not referenced files , result code[%d] (%s)",
            rc, PchFileInfoStatusText(rc), kLogAlert);
        AddMessage("Failed deletion of not referenced files");
    }
}

void CActivator::RecordPackage() {
    const InstRun& run = InstRunState();
    const bool sections = !ChildElements(new_desc_, "check").empty() ||
                          !ChildElements(new_desc_, "pre").empty() || !ChildElements(new_desc_, "post").empty();
    // With neither components nor sections there is nothing to enter, and the system description
    // keeps what it has.
    if (!node_count_ && !sections) return;
    if (!run.pkg_installed && !node_count_ && !all_files_handled_) {
        // A new package stopped before any of its files is not recorded as
        // installed: the files its sections placed go again (unless another
        // package records them), with the folders they leave empty.
        for (const std::string& path : SectionFiles(new_desc_)) {
            // A path that another package records stays. If the file is shared or cannot be
            // removed, its folder is not touched either.
            if (RecordedInSysDesc(SysRoot(), path) || WRemoveFile(path.c_str()) != 0) continue;
            // Cuts the file name off at the last backslash: "bin\a.sh" gives "bin".
            WRemovePath(path.substr(0, path.find_last_of('\\')).c_str(), false, true);
        }
        return;
    }
    // A new package is added. An installed one is replaced only if it has component entries and
    // was handled completely. In the other cases the record is merged: when a pre script answers
    // 16, for example, new_desc_ holds just the sections, and a replacement would lose the
    // installed components.
    if (!run.pkg_installed)
        WAddPkgDescToSysDesc(new_desc_, sysdesc_);
    else if (node_count_ && all_files_handled_)
        WReplacePkgDescInSysDesc(new_desc_, sysdesc_, run.delta);
    else
        WMergePkgDescIntoSysDesc(new_desc_, sysdesc_);
}

// Closes a package in a fixed order: the record is entered, the application component is moved
// into the repository, and the system description is saved.
void CActivator::PostPackageRun(const std::string&, const std::string&, double, xmlNode*) {
    if (new_desc_) RecordPackage();
    FreeNode(new_desc_);
    const std::string& repository = InstMediumState().ac_path;
    // After an error the entry is not moved, so the repository does not receive the component of a
    // package that failed.
    if (!HasError() && current_ && current_->appcomp && !repository.empty()) {
        std::string entry, temp;
        SpliceFileName(repository.c_str(), current_->entry_name.c_str(), &entry);
        temp = entry + suffix_;
        // Noted before the move, as for files. A skipped package places nothing and must not have
        // the existing entry noted as its own.
        if (processing_) VRunRecordPlaced(entry);
        if (!processing_) {
            WRemoveFile(temp.c_str());
            WLogFmtS("CActivator::PostPackageRun: skipped file moving in the repository (%s)", entry.c_str(),
                     kLogDebug);
        } else if (moveFile(temp.c_str(), entry.c_str()) != 0) {
            // Taken before the logging call, which could overwrite it.
            const int err = errno;
            VLogFmtSS("CActivator::PostPackageRun: file moving in the repository failed with %s (%s) ",
                      GetLastErrorText().c_str(), entry.c_str(), kLogWarning);
            if (notifier_) notifier_->OnError(err, "error by coping of a file in the repository!");
            SetError(kWkRepository, "moving error");
        } else {
            WLogFmtS("CActivator::PostPackageRun: successfully moved file in the repository (%s) ",
                     entry.c_str(), kLogDebug);
        }
    }
    // Saved after each package and also after an error, so that an interruption later in the run
    // does not lose the packages already entered.
    SaveSysDesc();
}

void CActivator::SaveSysDesc() {
    if (WWriteSysDesc(sysdesc_) != 0) SetError(kWkSaveSysDesc, "system description could not be saved");
}

// Finishes the run after the packages and returns the collected error code.
int CActivator::PostRun() {
    // Comes first, because a folder that cannot be removed sets an error, and that must hold back
    // both the copying and the renewed version below.
    for (const std::string& folder : temp_folders_)
        RemoveTempFolder(folder);
    if (!HasError() && !InstMediumState().ac_path.empty()) CopyAppComps();
    // The installation's version, build and date are renewed only once every
    // package is done: an update that fails in any package keeps the
    // installed version, so the same update is offered again and finishes it.
    if (!HasError() && (WGetOpMode() & kOpUpdate)) {
        WUpdateSysDesc(sysdesc_);
        // The save in PostPackageRun came before this change, so the description has to be written
        // once more.
        SaveSysDesc();
    }
    return ErrorCode();
}

// Copies the application components listed by the medium from its "ac" folder to the repository.
void CActivator::CopyAppComps() {
    if (notifier_) notifier_->OnAppCompsStart();
    std::string folder;
    SpliceFileName(InstRunState().package_dir.c_str(), "ac", &folder);
    for (xmlNode* file : ChildElements(InstMediumState().ac, "file")) {
        // The first failure ends the loop; components copied before it stay where they are.
        if (HasError()) break;
        const std::string name = PchGetContentXnd(file);
        std::string placed;
        SpliceFileName(InstMediumState().ac_path.c_str(), name.c_str(), &placed);
        // The destination is noted before the copy starts, so an interrupted copy is known to the
        // run's record too.
        VRunRecordPlaced(placed);
        const int rc = WCopyFileToRepository(folder.c_str(), name.c_str(), nullptr);
        if (rc != 0) {
            WLogFmtSD("CActivator::CopyAppComps: copy of %s in the repository gave code %d", name.c_str(), rc,
                      kLogAlert);
            SetError(kWkRepository, "error [" + std::to_string(rc) + "] by coping of the file [" + name +
                                        "] in the repository");
        } else if (notifier_) {
            notifier_->OnAppCompDone();
        }
    }
}
