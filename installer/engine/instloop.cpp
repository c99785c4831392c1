// The single-phase install and update loop (see instloop.h).
#include "installer/engine/instloop.h"

#include <optional>

#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/dialog/instprogress.h"
#include "installer/engine/instloader.h"
#include "installer/engine/instpkg.h"
#include "installer/engine/instproc.h"
#include "installer/engine/instscript.h"
#include "installer/engine/instworker.h"
#include "installer/media/fileinfo.h"
#include "installer/media/instextract.h"
#include "installer/media/instfile.h"
#include "installer/media/instpath.h"
#include "installer/media/instzip.h"
#include "installer/xml/sysdesc.h"
#include "installer/xml/xmldoc.h"
#include "installer/xml/xmlstate.h"

namespace {

// Null-tolerant test, so callers can pass a child pointer directly; the type check keeps text and
// comment nodes between the elements from being compared by name.
bool Is(xmlNode* node, const char* name) {
    return node && node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, BAD_CAST name);
}

// Marks the package as failed and records the reason under its name, but does not leave the
// caller: each caller must still return or continue by itself. The loops in InstallComponent and
// PxndInstallPkg stop on ctx->failed.
void Fail(InstallPkgContext* ctx, int code, const char* state_text) {
    ctx->failed = true;
    VAddErrorXmlState(ctx->name.c_str(), code, state_text);
}

// Expands the placed archive folder "\" name into its folder (an unpacked
// archive folder through the zip reader) and deletes it unless persist. 0 or
// non-zero.
int ExpandArchive(const std::string& folder, const std::string& name, bool persist,
                  const std::string& package) {
    std::string archive;
    SpliceFileName(folder.c_str(), name.c_str(), &archive);
    // Three outcomes steer the expansion: 1 is a folder, read by WExtractArchive; 0 is a packed
    // file, read by LMExtractArchive; a negative value returns 1 before anything is touched.
    const int unpacked = WIsDirectory(archive.c_str());
    if (unpacked < 0) return 1;  // neither form can be told: nothing is expanded or removed
    int rc = 0;
    if (unpacked == 1) {
        rc = WExtractArchive(archive.c_str(), folder.c_str(), package.c_str());
    } else {
        // The sink feeds the progress display during the expansion: on_count hands over the number
        // of members, then on_member advances the display by one member step.
        CArchiveProgressSink sink;
        sink.on_count = [](unsigned count) { VSetMemberCount(count); };
        sink.on_member = [](const std::string&) { VProgressStep(kStepMember); };
        // LMExtractArchive reports success as a true value, so it is turned round here to fit the
        // convention of 0 for success.
        rc = LMExtractArchive(archive.c_str(), folder.c_str(), &sink) ? 0 : 1;
    }
    // The archive goes whether or not the expansion succeeded; persist alone decides, and rc still
    // carries the result to the caller.
    if (!persist) WRemoveFile(archive.c_str());
    return rc;
}

// Places a normal file entry with its copies and its archive expansion. 0 or
// non-zero (ctx failed).
int PlaceFile(const ProcFile& f, const std::string& folder, xmlNode** dupefiles, InstallPkgContext* ctx) {
    if (const int rc = WProcExtract(ctx->package_path, f, f.target.c_str())) {
        WLogFmtSD("InstallPkgExecFile(): extracting of file '%s' failed with code %d", f.name.c_str(), rc,
                  kLogAlert);
        Fail(ctx, rc, "extracting of a file failed");
        return rc;
    }
    if (!f.aname.empty()) {
        WLogMessage("InstallPkgExecFile(): file must be dublicated", kLogDebug);
        // The holder is created on the first file that has aliases and then shared by the later
        // files of the same component. InstallComponent owns and frees it, also after a failure
        // here.
        if (!*dupefiles) *dupefiles = xmlNewNode(nullptr, BAD_CAST "dupefiles");
        if (VDupeFiles(f.name.c_str(), f.origin.c_str(), f.target.c_str(), f.md5.c_str(), f.aname.c_str(),
                       *dupefiles) != 0) {
            Fail(ctx, 1, "Error of duplicate extracted file");
            return 1;
        }
    }
    // An ordinary file counts as one file step and is finished; an archive skips this step, since
    // a packed one advances by its members inside ExpandArchive.
    if (f.type != "archive") {
        VProgressStep(kStepFile);
        return 0;
    }
    std::string archive;
    SpliceFileName(folder.c_str(), f.name.c_str(), &archive);
    if (const int rc = ExpandArchive(folder, f.name, f.persist, ctx->name)) {
        VLogFmtDS("InstallPkgExecFile(): extracting of %d files/dirs from %s failed", rc, archive.c_str(),
                  kLogCritical);
        Fail(ctx, rc, "extracting of a file failed");
        return rc;
    }
    return 0;
}

// The version decision; false when the package is refused.
bool DecideVersion(double version, xmlNode* system_root, int modes, InstallPkgContext* ctx) {
    switch (WProcDecideVersion("PxndInstallPkg", ctx->name, version, system_root, modes, kLogAlert)) {
        case kProcSameInstalled:
            ctx->components_run = false;
            return true;
        case kProcOlderInstalled:
        case kProcNotInstalled:
            return true;
        case kProcCompareFailed:
            VAddErrorXmlState(ctx->name.c_str(), 3, "an error occured on version compare");
            // A failed comparison gets its own error entry and then takes the refusal path below.
            [[fallthrough]];
        default:
            ctx->failed = true;
            return false;
    }
}

// One component: its record C collects the entries that were placed.
void InstallComponent(xmlNode* component, InstallPkgContext* ctx) {
    xmlNode* c = PxndCopyPkgHeader(component);
    xmlNode* dupefiles = nullptr;
    int entries = 0;
    for (xmlNode* k = component->children; k && !ctx->failed;) {
        int rc = 0;
        if (Is(k, "directory") && !WProcExcluded(k, "PxndInstallPkg(): directory")) {
            rc = InstallPkgExecDirectory(k, c, ctx);
            entries += rc == 0;
        } else if (Is(k, "file") && !WProcExcluded(k, "PxndInstallPkg(): file")) {
            // A file entry can succeed without leaving a record, as "remove" does, so the growth
            // of c is counted instead of the return code. With one remove entry and two placed
            // files the differences are 0, 1 and 1, which makes entries 2.
            const int before = int(xmlChildElementCount(c));
            rc = InstallPkgExecFile(k, c, &dupefiles, ctx);
            entries += int(xmlChildElementCount(c)) - before;
        }
        if (rc != 0) {
            WLogMessage("PxndInstallPkg(): dropping node entry", kLogDebug);
            // The removed node cannot be asked for its successor, so the walk goes on from the
            // node that PxndRemoveNode hands back.
            k = PxndRemoveNode(k);
        } else {
            k = k->next;
        }
    }
    // A component with no placed entry adds nothing to the package record and leaves ctx->recorded
    // alone; its header copy is freed below.
    if (entries > 0) {
        if (dupefiles) PxndAddFiles(c, dupefiles);
        if (PxndAddChildNode(ctx->record, c) == 0) {
            ctx->recorded = true;
            // On success the package record owns c; clearing the pointer keeps the cleanup below
            // from freeing it a second time.
            c = nullptr;
        }
    }
    if (dupefiles) xmlFreeNode(dupefiles);
    if (c) xmlFreeNode(c);
}

// A deletable package updated without the delta flag: the files the new
// version no longer names go.
void RemoveUnreferenced(xmlNode* pkg, xmlNode* system_root, InstallPkgContext* ctx) {
    // The deletion can itself set recorded, in which case the package record is returned to the
    // caller even if no component had set the flag.
    int recorded = 0;
    const int rc = DeleteNotReferencedFiles(pkg, system_root, ctx->record, &recorded);
    if (recorded) ctx->recorded = true;
    // A failed deletion counts as an error of the run but does not fail the package: the new files
    // are already in place, and the post scripts still run.
    if (rc != 0) {
        VLogFmtDS("PxndInstallPkg(): failed deletion of not referenced files , result code[%d] (%s)", rc,
                  PchFileInfoStatusText(rc), kLogAlert);
        WCountError();
    }
}

}  // namespace

// Drops the file entries that WProcExcluded rejects from the section, in place. PxndInstallPkg
// passes a section of its working copy, so the caller's description stays as it was. A null or
// childless section yields 1.
int DeleteNotCompatibleInfo(xmlNode* section) {
    if (!section || !section->children) {
        WLogMessage("DeleteNotCompatibleInfo(): node has no child", kLogPanic);
        return 1;
    }
    for (xmlNode* f = section->children; f;)
        f = Is(f, "file") && WProcExcluded(f, "DeleteNotCompatibleInfo(): file") ? PxndRemoveNode(f)
                                                                                 : f->next;
    return 0;
}

// Has two roles, chosen by components_run. If the components are going to run anyway, the script
// is not started and the section is just filtered. Otherwise the script decides whether the
// installed version is intact: exit code 0 sets done and ends the package without a record, any
// other code turns the components on again.
int InstallPkgExecCheck(xmlNode* section, InstallPkgContext* ctx) {
    if (ctx->components_run) return DeleteNotCompatibleInfo(section);
    VProgressStep(kStepScript);
    xmlNode* rec = nullptr;
    const int result = WExtractAndRunSection(section, ctx->package_path, &rec, true);
    if (result < 0) {
        if (rec) xmlFreeNode(rec);
        VAddErrorXmlState(ctx->name.c_str(), result, "execution of script failed. ");
        VProcLog(kLogAlert, "InstallPkgExecCheck(): script extract failed with code %d", result);
        ctx->failed = true;
        return result;
    }
    VProcLog(kLogDebug, "InstallPkgExecCheck(): 'check' execution returned value %d", result);
    if (WGetScriptExitCode() != 0) {
        WLogMessage("InstallPkgExecCheck(): check - no we have to reinstall", kLogInfo);
        // The check's record is kept for a reinstall alone. Where the insertion reports failure,
        // the node still belongs to this method and must be freed.
        if (rec && PxndAddChildNode(ctx->record, rec) != 0) xmlFreeNode(rec);
        // The sections that follow in the document are now processed as for a new installation,
        // and so are the post scripts.
        ctx->components_run = true;
        return result;
    }
    WLogMessage("InstallPkgExecCheck(): check - everything is fine", kLogInfo);
    if (rec) xmlFreeNode(rec);
    ctx->done = true;
    return 0;
}

// Runs the script and judges it by two values: result tells whether the section ran (negative is a
// failure to run it), ec is the script's own exit code. The section's record is attached before
// the judgement, so it is present even when the script fails.
int InstallPkgExecPre(xmlNode* section, InstallPkgContext* ctx) {
    VProgressStep(kStepScript);
    WStartProgressTimer(InstMediumState().script_weight);
    xmlNode* rec = nullptr;
    const int result = WExtractAndRunSection(section, ctx->package_path, &rec, true);
    WStopProgressTimer(1);
    if (rec && PxndAddChildNode(ctx->record, rec) != 0) xmlFreeNode(rec);
    const int ec = WGetScriptExitCode();
    VProcLog(kLogDebug,
             "InstallPkgExecPre(): 'pre' execution returned with value %d (EC:%d) (ShutDownMode:%d)", result,
             ec, WGetShutDownMode());
    const char* threw = "InstallPkgExecPre(): 'pre' execution script of package %s threw code %d";
    // Both codes fail the package, but -32 also marks the whole run as fatal. After -8
    // WInstallAllPkgs returns -7; after -32 it returns -8.
    if (result > 0 && (ec == -32 || ec == -8)) {
        if (ec == -32) InstRunState().fatal = true;
        Fail(ctx, ec, "pre script returned with fatal error!");
        VProcLog(kLogAlert, threw, ctx->name.c_str(), ec);
    } else if (result > 0 && !WProcIsSuccessCode(ec)) {
        Fail(ctx, ec, "pre script returned with unknown exit code!");
        VProcLog(kLogAlert, threw, ctx->name.c_str(), ec);
    } else if (result < 0) {
        Fail(ctx, result, "execution of script failed. ");
        VProcLog(kLogAlert, "InstallPkgExecPre(): 'pre' script execution of package %s failed threw code %d",
                 ctx->name.c_str(), result);
    } else if (ec == 16) {
        WLogMessage("InstallPkgExecPre(): 'pre' script indicated 'UPDATE'", kLogNotice);
        ctx->components_run = false;
    }
    // Guarantees a non-zero value on failure, even if result itself is 0.
    return ctx->failed ? (result ? result : 1) : 0;
}

int InstallPkgExecDirectory(xmlNode* dir, xmlNode* component_record, InstallPkgContext* ctx) {
    const std::string text = PchGetContentXnd(dir);
    // An empty text and a path that cannot be normalised both end as an empty optional, so one
    // test below covers the two cases.
    auto folder = text.empty() ? std::nullopt : PchNormalizeTargetPath(text.c_str());
    if (!folder) {
        WLogMessage("InstallPkgExecDirectory(): Directory node has not needfully information", kLogCritical);
        Fail(ctx, 3, "dir creation failed! Node isn't complete.");
        return 3;
    }
    if (const int rc = WCreatePath(folder->c_str())) {
        VProcLog(kLogAlert, "InstallPkgExecDirectory(): dir creation failed with code %d", rc);
        VAddErrorXmlState(ctx->name.c_str(), rc, "dir creation failed!");
        return rc;
    }
    // A copy is attached because the original must stay in the component: InstallComponent still
    // reads its next pointer.
    xmlAddChild(component_record, PxndCopyNode(dir));
    VProgressStep(1);
    return 0;
}

// Handles two kinds of entry. "remove" deletes a file during a delta update and records nothing;
// other types are placed first and recorded afterwards, so the record does not name a file whose
// placing failed.
int InstallPkgExecFile(xmlNode* file, xmlNode* component_record, xmlNode** dupefiles,
                       InstallPkgContext* ctx) {
    const ProcFile f = ProcReadFile(file);
    if (f.type == "remove") {
        if (InstRunState().delta && !f.target.empty() && !f.name.empty()) {
            WLogMessage("InstallPkgExecFile(): (DELTA) remove file from system", kLogDebug);
            auto folder = PchNormalizeTargetPath(f.target.c_str());
            std::string path;
            // Nothing is deleted unless the folder can be normalised and the name passes as a
            // plain one; otherwise the entry is passed over silently and still returns 0.
            if (folder && WIsPlainName(f.name))
                WRemoveFile(SpliceFileName(folder->c_str(), f.name.c_str(), &path));
        } else {
            WLogMessage("InstallPkgExecFile(): remove only with delta update possible", kLogNotice);
        }
        return 0;
    }
    // Normalising comes before the completeness test, so a target that cannot be resolved is
    // treated like a missing one and fails the package before anything is extracted.
    auto folder = f.target.empty() ? std::nullopt : PchNormalizeTargetPath(f.target.c_str());
    if (!folder || f.name.empty() || f.origin.empty()) {
        WLogMessage("InstallPkgExecFile(): file node incomplete", kLogAlert);
        Fail(ctx, 1, "file node incomplete, target and/or name isn't available");
        return 1;
    }
    if (const int rc = PlaceFile(f, *folder, dupefiles, ctx)) return rc;
    xmlNode* copy = PxndCopyNode(file);
    // The aliases are recorded separately through the dupefiles holder, so the list is taken off
    // the recorded copy; the entry in the working description keeps it.
    if (copy) xmlUnsetProp(copy, BAD_CAST "aname");
    if (!copy || !xmlAddChild(component_record, copy)) {
        if (copy) xmlFreeNode(copy);
        WLogFmtS("InstallPkgExecFile(): out of memory by node creation for the file '%s'", f.name.c_str(),
                 kLogAlert);
        Fail(ctx, 1, "out of memory");
        return 1;
    }
    return 0;
}

// Runs the post sections in turn, and a failed one does not stop those after it. The outcome lies
// in ctx->failed; the returned sum merely adds up the section results, and PxndInstallPkg does not
// use it.
int InstallPkgExecPost(xmlNode* pkg, InstallPkgContext* ctx) {
    int sum = 0;
    for (xmlNode* post : ChildElements(pkg, "post")) {
        WStartProgressTimer(InstMediumState().script_weight);
        VProgressStep(kStepScript);
        xmlNode* rec = nullptr;
        const int result = WExtractAndRunSection(post, ctx->package_path, &rec, true);
        WStopProgressTimer(1);
        sum += result;
        if (rec && PxndAddChildNode_Post(ctx->record, rec) != 0) {
            xmlFreeNode(rec);
            ctx->failed = true;
        }
        if (result < 0) {
            Fail(ctx, result, "execution of script failed. ");
            VProcLog(kLogAlert, "InstallPkgExecPost(): script extract failed with code %d", result);
            continue;
        }
        const int ec = WGetScriptExitCode();
        VProcLog(kLogDebug,
                 "InstallPkgExecPost(): 'post' execution returned with value %d (EC:%d) (ShutDownMode:%d)",
                 result, ec, WGetShutDownMode());
        // With a result of 0 the exit code is not judged, and the section counts as passed.
        if (result == 0) continue;
        if (ec == -32 || ec == -8) {
            // With continue set to "true" both codes are logged and tolerated: neither the package
            // nor the run is marked as failed. Other unsuccessful exit codes are not covered by
            // the attribute.
            if (GetXmlAttribute(post, "continue") == "true") {
                VProcLog(kLogNotice, "InstallPkgExecPost(): 'continue' was set, but code %d (pkg: %s)", ec,
                         ctx->name.c_str());
                continue;
            }
            if (ec == -32) InstRunState().fatal = true;
            VProcLog(kLogAlert,
                     ec == -32 ? "InstallPkgExecPost(): 'post' execution script of package %s threw code "
                                 "'SCRIPT_ERROR_FATAL' (%d)"
                               : "InstallPkgExecPost(): 'post' execution script of package %s threw code "
                                 "'SCRIPT_COMPONENT_FAILURE' (%d)",
                     ctx->name.c_str(), ec);
            Fail(ctx, ec, "post script returned with fatal error!");
        } else if (!WProcIsSuccessCode(ec)) {
            WCountError();
            Fail(ctx, ec, "post script returned with unknown error!");
        }
    }
    return sum;
}

// Processes one package and returns its record, which the caller must free, or null if there is
// nothing to record. Null does not mean failure, nor does a record mean success: an intact package
// gives null with *failed false, and a package that breaks off after its first component gives a
// record with *failed true. The caller has to look at both.
xmlNode* PxndInstallPkg(xmlNode* pkg, const char* package_path, double version, xmlNode* system_root,
                        int modes, bool* failed) {
    bool ignored = false;
    if (!failed) failed = &ignored;
    const std::string name = pkg ? GetXmlAttribute(pkg, "name") : "";
    const char* missing = !package_path || !*package_path ? "PxndInstallPkg(): zip name is empty"
                          : !pkg                          ? "PxndInstallPkg(): node is empty"
                          : name.empty()                  ? "PxndInstallPkg(): couldn't get package name"
                                                          : nullptr;
    if (missing) {
        WLogMessage(missing, kLogPanic);
        *failed = true;
        return nullptr;
    }
    InstallPkgContext ctx;
    ctx.name = name;
    ctx.package_path = package_path;
    if (!DecideVersion(version, system_root, modes, &ctx)) {
        *failed = true;
        return nullptr;
    }
    const bool delta = InstRunState().delta;
    // The flag asks for files the new version no longer names to be removed. A delta package does
    // not get that treatment; it removes files through its own "remove" entries.
    const bool deletable = GetXmlAttribute(pkg, "deletable") == "true";
    if (deletable && delta)
        WLogFmtS(
            "PxndInstallPkg(): inconsistent attribute [\"deletable\" = true] ignored for the delta-package "
            "(%s)",
            name.c_str(), kLogWarning);
    // The sections are worked on in a copy, since entries that fail or are excluded get cut out of
    // it. The original pkg stays whole for RemoveUnreferenced.
    xmlNode* work = PxndCopyNode(pkg);
    ctx.record = PxndCopyPkgHeader(pkg);
    // Sections run in document order, so a check or pre section affects just the components that
    // stand after it. Post sections are not handled here; they wait until the loop has ended,
    // wherever they stand.
    for (xmlNode* e = work->children; e && !ctx.failed && !ctx.done; e = e->next) {
        if (Is(e, "check"))
            InstallPkgExecCheck(e, &ctx);
        else if (Is(e, "pre") && ctx.components_run)
            InstallPkgExecPre(e, &ctx);
        else if (Is(e, "component") && ctx.components_run &&
                 !WIsExcludedByInclude(e, PchGetApplicationKind()))
            InstallComponent(e, &ctx);
    }
    if (!ctx.failed && !ctx.done) {
        // Needs an installed predecessor and components that have really run, because the record
        // filled by them is handed to the deletion. It comes before the post scripts, which
        // therefore find the old files already gone.
        if (deletable && !delta && InstRunState().pkg_installed && ctx.components_run)
            RemoveUnreferenced(pkg, system_root, &ctx);
        if (ctx.components_run) InstallPkgExecPost(work, &ctx);
    }
    xmlFreeNode(work);
    *failed = ctx.failed;
    // A check or pre record alone does not set recorded, so a package that placed nothing leaves
    // its entry in the system description untouched.
    if (ctx.done || !ctx.recorded) {
        xmlFreeNode(ctx.record);
        return nullptr;
    }
    return ctx.record;
}

// Installs the packages one after another and stops at the first failure. Returns 0 on success, -4
// for an empty list, -5 without a system description, -3 for a package without a root node, -7 for
// a failed package or a description that cannot be saved, -8 after a fatal script code, or the
// code of a failed record update.
int WInstallAllPkgs(InstPkg* list, xmlDoc* sysdesc, bool* failed) {
    bool ignored = false;
    if (!failed) failed = &ignored;
    *failed = false;
    InstRun& run = InstRunState();
    run.pkg_installed = false;
    if (!list || !sysdesc) {
        WLogMessage(
            !list ? "WInstallAllPkgs(): InstPkg list is empty" : "WInstallAllPkgs(): SysDesc is empty",
            kLogPanic);
        WCountError();
        *failed = true;
        return !list ? -4 : -5;
    }
    // Each finished package moves the main progress by an equal part: with four packages the share
    // is 25.
    const float share = 100.0f / float(WCountPkgs(list));
    VLogMediumLine();
    xmlNode* system_root = PxndGetRootElement(sysdesc);
    const std::string& repository = InstMediumState().ac_path;
    int installed = 0, skipped = 0;
    for (InstPkg* pkg = list; pkg; pkg = pkg->next) {
        WSetCurrentPackage(pkg->name.c_str());
        xmlNode* root = PxndGetRootElement(pkg->description);
        if (!root) {
            WLogFmtS("WInstallAllPkgs(): root node of %s missing", pkg->name.c_str(), kLogAlert);
            *failed = true;
            return -3;
        }
        VProgressStart(pkg, nullptr, nullptr);
        WLogFmtS("----->WInstallAllPkgs(): starting installation of %s.zip", pkg->package_path.c_str(),
                 kLogInfo);
        VUpdatePkgXmlState(pkg->name.c_str(), 0);
        bool pkg_failed = false;
        xmlNode* record = PxndInstallPkg(root, pkg->package_path.c_str(), pkg->version, system_root,
                                         pkg->modes, &pkg_failed);
        // Both values are saved now because their sources do not last: pkg_installed is cleared
        // for the next package further down, and the record is freed after it has been entered.
        const bool update = run.pkg_installed;
        const bool recorded = record != nullptr;
        if (record) {
            // A package that was installed before has its entry replaced, with the delta flag
            // passed along; a new one is added. This also happens for a failed package that
            // returned a record.
            const int rc = update ? WReplacePkgDescInSysDesc(record, sysdesc, run.delta)
                                  : WAddPkgDescToSysDesc(record, sysdesc);
            xmlFreeNode(record);
            if (rc != 0) {
                WLogFmtS("WInstallAllPkgs(): adding pkg info of %s failed", pkg->name.c_str(), kLogAlert);
                *failed = true;
                return rc;
            }
        }
        if (pkg_failed) {
            *failed = true;
            WLogFmtS("WInstallAllPkgs(): installation of %s failed/still done", pkg->name.c_str(),
                     kLogCritical);
            if (WGetShutDownMode() == -8)
                WLogMessage("WInstallAllPkgs(): got COMPONENT_FAILURE", kLogCritical);
            WLogFmtS(update ? "WInstallAllPkgs(): update of %s.zip terminated with errors!"
                            : "WInstallAllPkgs(): installation of %s.zip terminated with errors!",
                     pkg->package_path.c_str(), kLogAlert);
        } else {
            WLogFmtS(update ? "WInstallAllPkgs(): success on update of %s.zip"
                            : "WInstallAllPkgs(): success on installation of %s.zip",
                     pkg->package_path.c_str(), kLogInfo);
        }
        // Shared run state: left set, it would make the next package look like an update.
        run.pkg_installed = false;
        if (pkg->appcomp && !repository.empty()) {
            const int rc = WCopyFileToRepository(run.package_dir.c_str(), pkg->entry_name.c_str(), nullptr);
            WLogFmtSD("WInstallAllPkgs(): copy of appcomp package %s.zip with code %d",
                      pkg->package_path.c_str(), rc, kLogDebug);
        }
        // What is installed now and its record must not part: a record that
        // cannot be saved fails the package.
        if (WWriteSysDesc(sysdesc) != 0) pkg_failed = *failed = true;
        // Tested after the description has been saved and before the general failure, so a fatal
        // code ends the run with -8 and not with -7, and what was recorded is already written.
        if (run.fatal) {
            WLogMessage("WInstallAllPkgs(): the current package returned error code -32", kLogAlert);
            *failed = true;
            return -8;
        }
        if (pkg_failed) {
            WLogMessage("WInstallAllPkgs(): a fatal error ocurred in the current package", kLogCritical);
            return -7;
        }
        // Reached by packages without a failure, so skipped counts those that succeeded but had
        // nothing to record, such as one whose check found everything in order.
        ++(recorded ? installed : skipped);
        WProgressAddMain(share);
    }
    // The components are copied once, after the last package; a run that stopped early does not
    // get here.
    if (!repository.empty()) WCopyAppComps();
    // The installation's version is renewed once every package is done: an
    // update that stops in any package is offered again.
    if (WGetOpMode() & kOpUpdate) {
        WUpdateSysDesc(sysdesc);
        if (WWriteSysDesc(sysdesc) != 0) {
            *failed = true;
            return -7;
        }
    }
    // The closing line depends on the first case that fits: if a package was skipped, the counts
    // are logged and the number of errors is not mentioned. Errors counted without failing a
    // package still lead to a return of 0.
    if (skipped > 0)
        VLogFmtDD("WInstallAllPkgs(): %d installed/updated - %d skipped/failed", installed, skipped,
                  kLogSystem);
    else if (run.error_count > 0)
        VProcLog(kLogSystem, "WInstallAllPkgs(): packages have been installed with (%d) error(s)!",
                 run.error_count);
    else
        WLogMessage("WInstallAllPkgs(): all packages successfully installed.", kLogSystem);
    return 0;
}
