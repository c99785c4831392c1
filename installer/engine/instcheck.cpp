// The check pass (see instcheck.h).
#include "installer/engine/instcheck.h"

#include <cerrno>
#include <optional>

#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/dialog/instprogress.h"
#include "installer/engine/instpkg.h"
#include "installer/engine/instproc.h"
#include "installer/engine/instscript.h"
#include "installer/engine/instworker.h"
#include "installer/media/instfile.h"
#include "installer/media/instpath.h"
#include "installer/xml/sysdesc.h"
#include "installer/xml/xmldoc.h"
#include "platform/path.h"

namespace {

// Paths of the check tree stay below this length, as the original's buffers.
constexpr size_t kMaxPath = 260;

// Both roots end in a backslash, so mapping can append a path directly. They stay empty until
// CreateTempDirs has succeeded once, and the absolute root lies inside the relative one.
struct CheckRoots {
    std::string relative, absolute;
};
// One pair shared by the whole run: CreateTempDirs fills it, and path mapping, extraction, the
// later move and the cleanup read it.
CheckRoots& Roots() {
    static CheckRoots roots;
    return roots;
}

// Accepts NULL and text nodes, so callers can pass each child of a node without testing it first.
bool Is(xmlNode* node, const char* name) {
    return node && node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, BAD_CAST name);
}

// The base folder of the roots without its trailing separator; none (DEBUG)
// when the temporary folder cannot be had or is too long.
std::optional<std::string> BaseFolder() {
    // A folder preset in the run state wins over the private temporary folder. Its length is not
    // tested here; CreateTempDirs does that on the finished roots.
    std::string base = InstRunState().check_dir;
    if (base.empty()) {
        base = platform::PathPrivateTempDir();
        if (base.empty()) {
            VProcLog(kLogDebug, "CreateTempDirs(): Couldn't get TEMP variable, error = %d", errno);
            return std::nullopt;
        }
        if (base.size() > kMaxPath) {
            WLogMessage("CreateTempDirs(): Temporary buffer is too small", kLogDebug);
            return std::nullopt;
        }
    }
    while (base.size() > 1 && (base.back() == '\\' || base.back() == '/'))
        base.pop_back();
    return base;
}

// The section copy whose files name their check-tree folders as targets, so
// it runs in its installed form from there. NULL when a target cannot be
// mapped.
xmlNode* MappedSection(xmlNode* section) {
    // Works on a copy because the targets are rewritten; the package description keeps its real
    // ones. The caller owns the copy and frees it.
    xmlNode* copy = PxndCopyNode(section);
    for (xmlNode* file : ChildElements(copy, "file")) {
        std::string mapped;
        if (!GetTemporaryCheckPath(ProcReadFile(file).target.c_str(), &mapped)) {
            xmlFreeNode(copy);
            return nullptr;
        }
        for (xmlNode* t : ChildElements(file, "target"))
            PxndRemoveNode(t);
        // After the old targets are gone this is the single one left. xmlNewTextChild escapes the
        // text, so a folder such as "R&D" is stored correctly, which xmlNewChild would not do.
        xmlNewTextChild(file, nullptr, BAD_CAST "target", BAD_CAST mapped.c_str());
    }
    return copy;
}

// The version decision; false when the package is refused (*error set when
// it failed).
bool DecideVersion(const std::string& name, double version, xmlNode* system_root, int modes, bool* install,
                   int* error) {
    // Cleared per package, so the answer for the previous one cannot carry over; PxndCheckPkg and
    // CheckPkgExecFile read it later.
    InstRunState().delta = false;
    *install = true;
    // Without a system description there is nothing to compare with, and the package counts as one
    // to install.
    if (!system_root) return true;
    switch (WProcDecideVersion("PxndCheckPkg", name, version, system_root, modes, kLogWarning)) {
        // The same version is accepted but not marked for installation; the package's check
        // sections may still turn that into a reinstall.
        case kProcSameInstalled:
            *install = false;
            return true;
        case kProcOlderInstalled:
        case kProcNotInstalled:
            return true;
        case kProcCompareFailed:
            *error = 1;
            // A failed comparison is counted and refused like the other refusals, but it alone
            // sets *error. With *error at 0, WChecklAllPkgs goes on to the next package.
            [[fallthrough]];
        default:
            WCountError();
            return false;
    }
}

// A package stopped by a failed entry: the failure counts as an error.
bool Stopped() {
    WCountError();
    return false;
}

// Returns 1 so that a caller can log, set the error and leave in one statement. It does not touch
// the error count; PxndCheckPkg does that once the failure reaches it.
int Failed(int* error, const char* text, int level) {
    WLogMessage(text, level);
    *error = 1;
    return 1;
}

}  // namespace

// Chooses the names of the two roots and publishes them; no folder is created here. It must
// succeed before any path is mapped, since mapping prefixes whatever the roots hold.
bool CreateTempDirs(std::string* relative_root, std::string* absolute_root) {
    auto base = BaseFolder();
    if (!base) return false;
    std::string relative = *base;
    if (InstRunState().check_dir.empty()) {
        // Status 0 is taken as a free name: with update0 and update1 present the result is
        // update2. A negative status ends the search, otherwise an unreadable folder could keep it
        // running.
        for (int n = 0;; ++n) {
            relative = *base + "\\update" + std::to_string(n);
            const int status = WFileStatus(relative.c_str());
            if (status == 0) break;
            if (status < 0) {
                WLogFmtSD("CreateTempDirs(): Path \"%s\" check error (%d)", relative.c_str(), errno,
                          kLogDebug);
                return false;
            }
        }
    }
    // The extra 1 is the trailing backslash added further down.
    if (relative.size() + 1 >= kMaxPath) {
        WLogMessage("CreateTempDirs(): Buffer \"pathRelative\"is too small", kLogDebug);
        return false;
    }
    // This suffix adds 18 characters, so the test below is the stricter one: a relative path of
    // 241 characters gives 259 and passes, one of 242 gives 260 and is refused.
    const std::string absolute = relative + "\\_tmpAbsolutePath\\";
    if (absolute.size() >= kMaxPath) {
        WLogMessage("CreateTempDirs(): Buffer \"g_szAbsolutePathDst\"is too small", kLogDebug);
        return false;
    }
    // Stored after both length tests, so a failed call leaves the earlier roots as they were.
    Roots().relative = relative + "\\";
    Roots().absolute = absolute;
    InstRunState().check_root = Roots().relative;
    if (relative_root) *relative_root = Roots().relative;
    if (absolute_root) *absolute_root = Roots().absolute;
    return true;
}

// The pointer refers to the shared string and may become invalid when CreateTempDirs runs again;
// before its first success the text is empty.
const char* PchGetCheckRelativeRoot() {
    return Roots().relative.c_str();
}

const char* PchGetCheckAbsoluteRoot() {
    return Roots().absolute.c_str();
}

// Maps an installation path into the check tree, leaving *out untouched on failure. An empty path
// maps to the relative root itself, so callers that need a real target must test the original
// text, not the result.
bool GetTemporaryCheckPath(const char* path, std::string* out) {
    if (!path || !out) {
        WLogMessage("GetTemporaryCheckPath: 1 or 2 parameter is empty ", kLogDebug);
        return false;
    }
    const std::string p = path;
    std::string mapped;
    // The drive letter becomes a folder without its colon: "C:\app\bin" ends up as "C\app\bin"
    // under the absolute root. A path with a leading separator goes under the absolute root as it
    // is, and "bin" goes under the relative root.
    if (platform::PathHasDrive(p))
        mapped = Roots().absolute + p[0] + p.substr(2);
    else if (!p.empty() && (p[0] == '\\' || p[0] == '/'))
        mapped = Roots().absolute + p;
    else
        mapped = Roots().relative + p;
    if (mapped.size() >= kMaxPath) {
        WLogMessage("GetTemporaryCheckPath: Buffer is too small", kLogDebug);
        return false;
    }
    *out = mapped;
    return true;
}

// Puts the files of one script section into the check tree without running them. Returns 0 or 1,
// and each 1 comes with *error set.
int CheckPkgExtractSection(const char* package_path, bool run, xmlNode* section, int* error) {
    if (!section || !section->children)
        return Failed(error, "CheckPkgExtractSection(): node has no child", kLogWarning);
    // Placed after the child test, so an empty section is an error even for a package that is not
    // going to be installed.
    if (!run) return 0;
    for (xmlNode* file : ChildElements(section, "file")) {
        if (WProcExcluded(file, "CheckPkgExtractSection(): file")) continue;
        const ProcFile f = ProcReadFile(file);
        std::string mapped;
        if (!GetTemporaryCheckPath(f.target.c_str(), &mapped))
            return Failed(error, "CheckPkgExtractSection(): could not add temporary dir.", kLogAlert);
        // An incomplete entry is passed over here, whereas CheckPkgExecFile treats it as an error.
        // Since mapping comes first, a target that is too long fails even when the name is
        // missing.
        if (f.target.empty() || f.name.empty() || f.origin.empty()) continue;
        if (const int rc = WProcExtract(package_path, f, mapped.c_str())) {
            WLogFmtSD("CheckPkgExtractSection(): script %s extract failed with code %d", f.name.c_str(), rc,
                      kLogAlert);
            *error = 1;
            return 1;
        }
        WLogFmtS("CheckPkgExtractSection(): script %s extracted successfully", f.name.c_str(), kLogDebug);
    }
    return 0;
}

// Answers through two flags. *stop with 0 means the check passed and the package needs nothing
// more; *stop with 1 means the script could not be run; *reinstall means the script asked for the
// package to be installed again.
int CheckPkgExecCheck(const char* package_path, xmlNode* section, bool run, int* reinstall, int* stop) {
    if (!Is(section, "check") || !run) return 0;
    VProgressStep(kStepScript);
    xmlNode* mapped = MappedSection(section);
    // A section that cannot be mapped gets -2 and so takes the same path as a script that failed
    // to run.
    const int result =
        mapped ? ScriptExtractAndExecute(mapped, package_path, nullptr, false, false, nullptr) : -2;
    if (mapped) xmlFreeNode(mapped);
    if (result < 0) {
        *stop = 1;
        return 1;
    }
    VProcLog(kLogDebug, "CheckPkgExecCheck(): 'check' execution returned value %d", result);
    // The decision rests on the script's own exit code, not on result, which has told so far only
    // whether the run worked. Any code but 0 asks for a reinstall.
    if (WGetScriptExitCode() != 0) {
        WLogMessage("CheckPkgExecCheck(): check - no we have to reinstall", kLogInfo);
        *reinstall = 1;
        return result;
    }
    WLogMessage("CheckPkgExecCheck(): check - everything is fine", kLogInfo);
    *stop = 1;
    return 0;
}

int CheckPkgExecDirectory(xmlNode* node, int* error) {
    if (!Is(node, "directory") || WProcExcluded(node, "PxndCheckPkg(): directory")) return 0;
    const std::string text = PchGetContentXnd(node);
    std::string mapped;
    std::optional<std::string> folder;
    if (!text.empty() && GetTemporaryCheckPath(text.c_str(), &mapped))
        folder = PchNormalizePathStrict(mapped.c_str(), nullptr);
    // Reached for an empty text, a path too long for the check tree and a folder that does not
    // normalise alike.
    if (!folder)
        return Failed(error, "CheckPkgExecDirectory(): Directory node has not needfully information",
                      kLogAlert);
    // Returns 1 without setting *error, so PxndCheckPkg carries on with the next entry; a folder
    // that cannot be created is a warning here.
    if (const int rc = WCreatePath(folder->c_str())) {
        VProcLog(kLogWarning, "CheckPkgExecDirectory(): dir creation failed with code %d", rc);
        return 1;
    }
    VProgressStep(1);
    return 0;
}

// Extracts one file entry into the check tree. Nodes of another kind and excluded ones return 0,
// which lets the caller offer it every child of a component.
int CheckPkgExecFile(const char* package_path, xmlNode* node, int* error) {
    if (!Is(node, "file") || WProcExcluded(node, "PxndCheckPkg(): file")) return 0;
    const ProcFile f = ProcReadFile(node);
    std::string mapped;
    if (!GetTemporaryCheckPath(f.target.c_str(), &mapped))
        return Failed(error, "CheckPkgExecFile(): could not add temporary dir.", kLogAlert);
    // Nothing is deleted during the check. A remove entry returns 0 in either case, and outside a
    // delta update, or without target or name, it is just noted in the log.
    if (f.type == "remove") {
        if (!(InstRunState().delta && !f.target.empty() && !f.name.empty()))
            WLogMessage("CheckPkgExecFile(): remove only with delta update possible", kLogNotice);
        return 0;
    }
    if (f.target.empty() || f.name.empty() || f.origin.empty())
        return Failed(error, "CheckPkgExecFile(): file node incomplete", kLogAlert);
    if (const int rc = WProcExtract(package_path, f, mapped.c_str())) {
        WLogFmtSD("CheckPkgExecFile(): extracting of file '%s' failed with code %d", f.name.c_str(), rc,
                  kLogAlert);
        *error = 1;
        return 1;
    }
    WLogFmtS("CheckPkgExecFile(): success on %s extract", f.name.c_str(), kLogDebug);
    // The archive itself has been extracted by now, but its contents are not unpacked; this branch
    // tests that its folder normalises as a target.
    if (f.type == "archive") {
        if (!PchNormalizeTargetPath(mapped.c_str())) {
            VLogFmtDS("CheckPkgExecFile(): extracting of %d files/dirs from %s failed", 1, mapped.c_str(),
                      kLogAlert);
            *error = 1;
            return 1;
        }
    } else {
        VProgressStep(kStepFile);
    }
    return 0;
}

// Decides on the version, lets the check sections speak if the same version is installed, then
// extracts scripts and component files. False with *error still 0 refuses this package alone; with
// *error set it ends the whole pass.
bool PxndCheckPkg(xmlNode* root, const char* package_path, double version, xmlNode* system_root, int modes,
                  int* error) {
    int ignored = 0;
    // Lets the helpers write through error without testing it, even when the caller passed NULL.
    if (!error) error = &ignored;
    const std::string name = root ? GetXmlAttribute(root, "name") : "";
    const char* missing = !package_path || !*package_path ? "PxndCheckPkg(): zip name is empty"
                          : !root                         ? "PxndCheckPkg(): node is empty"
                          : name.empty()                  ? "PxndCheckPkg(): couldn't get package name"
                                                          : nullptr;
    if (missing) {
        WLogMessage(missing, kLogAlert);
        WCountError();
        *error = 1;
        return false;
    }
    bool install = true;
    if (!DecideVersion(name, version, system_root, modes, &install, error)) return false;
    if (GetXmlAttribute(root, "deletable") == "true" && InstRunState().delta)
        WLogFmtS(
            "PxndCheckPkg(): inconsistent attribute [\"deletable\" = true] ignored for the delta-package "
            "(%s)",
            name.c_str(), kLogWarning);
    for (xmlNode* check : ChildElements(root, "check")) {
        // Checks matter only while the package is not due for installation. The first one that
        // asks for a reinstall therefore ends the loop, and for a new package none is run.
        if (install) break;
        int reinstall = 0, stop = 0;
        const int errors = CheckPkgExtractSection(package_path, true, check, error);
        WAddErrorCount(errors);
        if (errors) return false;
        const int rc = CheckPkgExecCheck(package_path, check, true, &reinstall, &stop);
        if (rc > 0) WAddErrorCount(1);
        // A passed check accepts the package at once, and nothing further is extracted. A script
        // that could not run gives false and a counted error but leaves *error alone.
        if (stop) return rc == 0;
        if (reinstall) install = true;
    }
    // Can be reached with install false when the same version is installed and has no check
    // section. Then pre and post sections are tested for content without being extracted, and
    // components are skipped.
    for (xmlNode* child = root->children; child; child = child->next) {
        if (Is(child, "pre") || Is(child, "post")) {
            if (CheckPkgExtractSection(package_path, install, child, error) && *error) return Stopped();
        } else if (Is(child, "component") && install &&
                   !WIsExcludedByInclude(child, PchGetApplicationKind())) {
            for (xmlNode* k = child->children; k; k = k->next) {
                // Each helper ignores the other's element, so the order does not matter. The test
                // of *error lets a failed folder creation pass as a warning.
                if ((CheckPkgExecDirectory(k, error) || CheckPkgExecFile(package_path, k, error)) && *error)
                    return Stopped();
            }
        }
        if (child->type == XML_ELEMENT_NODE) VProgressStep(kStepFile);
    }
    return true;
}

// Checks the packages in list order in one shared check tree. *error is not reset here, so it must
// be 0 on entry: any other value would end the pass after the first package.
bool WChecklAllPkgs(InstPkg* list, xmlDoc* sysdesc, int* error) {
    int ignored = 0;
    if (!error) error = &ignored;
    InstRunState().pkg_installed = false;
    if (!list) {
        WLogMessage("WChecklAllPkgs(): InstPkg list is empty", kLogPanic);
        WCountError();
        *error = 1;
        return false;
    }
    if (!CreateTempDirs(nullptr, nullptr)) {
        WLogMessage("WChecklAllPkgs(): Temporery directoriey could not be got", kLogAlert);
        WCountError();
        *error = 1;
        return false;
    }
    // Each package gets an equal part of the main progress, for example 25 for each of four. The
    // empty list has already been turned away, so there is something to divide by.
    const float share = 100.0f / float(WCountPkgs(list));
    VResetProgress();
    xmlNode* system_root = PxndGetRootElement(sysdesc);
    for (InstPkg* pkg = list; pkg; pkg = pkg->next) {
        xmlNode* root = PxndGetRootElement(pkg->description);
        if (!root) {
            WLogFmtS("WChecklAllPkgs(): root node of %s missing", pkg->name.c_str(), kLogPanic);
            WCountError();
            *error = 1;
            return false;
        }
        VProgressStart(pkg, nullptr, nullptr);
        WLogFmtS("----->WChecklAllPkgs(): starting checking of %s.zip", pkg->package_path.c_str(), kLogInfo);
        // The result is not used: *error alone decides whether the pass stops, and other refusals
        // show up in the error count.
        PxndCheckPkg(root, pkg->package_path.c_str(), pkg->version, system_root, pkg->modes, error);
        if (*error) {
            WLogFmtS("WChecklAllPkgs(): checking of %s.zip terminated with errors!",
                     pkg->package_path.c_str(), kLogPanic);
            return false;
        }
        WLogFmtS("WChecklAllPkgs(): success on checking of %s.zip", pkg->package_path.c_str(), kLogInfo);
        WProgressAddMain(share);
    }
    // Errors counted without *error change the closing message, not the result, so a caller that
    // needs to know must look at error_count too.
    if (InstRunState().error_count != 0)
        VProcLog(kLogPanic, "WChecklAllPkgs(): packages have been checked with (%d) error(s)!",
                 InstRunState().error_count);
    else
        WLogMessage("WChecklAllPkgs(): all packages successfully checked.", kLogSystem);
    return true;
}

// Moves a file from the check tree to its real folder. Returns 1 for a missing argument, 2 for a
// path or name that is not usable, 3 when the folder cannot be created, 4 for a path too long,
// else the result of WMoveFile.
int WExtractFileFromTemporaryDir(bool flag, const char* name, bool flag2, const char* target_folder) {
    if (!flag || !name || !*name || !flag2 || !target_folder || !*target_folder) return 1;
    std::string mapped;
    if (!GetTemporaryCheckPath(target_folder, &mapped)) return 2;
    // The source folder is found with the same mapping the extraction used, so both must run under
    // the same roots.
    auto source_folder = PchNormalizePathStrict(mapped.c_str(), nullptr);
    auto folder = PchNormalizeTargetPath(target_folder);
    if (!source_folder || !folder || !WIsPlainName(name)) {
        WLogFmtS("WExtractFileFromTemporaryDir(): failed norm of %s", target_folder, kLogAlert);
        return 2;
    }
    std::string source, target;
    SpliceFileName(source_folder->c_str(), name, &source);
    SpliceFileName(folder->c_str(), name, &target);
    if (source.size() >= kMaxPath || target.size() >= kMaxPath) {
        WLogMessage("WExtractFileFromTemporaryDir(): buffer is too small", kLogAlert);
        return 4;
    }
    // Comes after the path, name and length tests, so a refused call leaves no new folder behind.
    if (WCreatePath(folder->c_str()) != 0) {
        WLogFmtS("WExtractFileFromTemporaryDir(): failed on path %s", folder->c_str(), kLogAlert);
        return 3;
    }
    return WMoveFile(source.c_str(), target.c_str());
}

// Takes the absolute root first because it lies inside the relative one. Roots never set are
// skipped; a preset check folder is itself the relative root and is handed over for removal as
// well. The result is 1 whatever the removals return.
int WRemoveCheckDirs() {
    if (!Roots().absolute.empty()) WRemovePath(Roots().absolute.c_str(), true, false);
    if (!Roots().relative.empty()) WRemovePath(Roots().relative.c_str(), true, false);
    return 1;
}
