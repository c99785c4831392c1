// Repair of installed packages (see instrepair.h).
#include "installer/engine/instrepair.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/dialog/instprogress.h"
#include "installer/engine/instpkg.h"
#include "installer/engine/instproc.h"
#include "installer/engine/instresume.h"
#include "installer/engine/instscript.h"
#include "installer/engine/instworker.h"
#include "installer/media/fileinfo.h"
#include "installer/media/instfile.h"
#include "installer/media/instpath.h"
#include "installer/media/instzip.h"
#include "installer/xml/sysdesc.h"
#include "installer/xml/xmldoc.h"
#include "installer/xml/xmlstate.h"
#include "platform/fileops.h"
#include "platform/path.h"

namespace {

// Below this many free MB a failed extraction counts as a full disk.
constexpr int64_t kMinFreeMB = 100;

std::string HostOf(const std::string& path) {
    std::string host;
    return platform::PathResolve(path, &host) == platform::kPathOk ? host : path;
}

void FlagAccessProblem() {
    InstRunState().access_denied = true;
}

// The texts of a `pre` or `post` section's outcome.
struct SectionTexts {
    const char* returned;
    const char* threw;
    const char* fatal;
    const char* unknown;
    const char* not_run;  // the section's files could not be placed or its script not started
    bool may_continue;    // `continue` "true" tolerates EC -32 and -8
};
const SectionTexts kPre = {
    "PxndRepairPkg(): 'pre' execution returned with value %d (EC:%d) (ShutDownMode:%d)",
    "PxndRepairPkg(): 'pre' execution script of package %s threw code %d",
    "pre script returned with fatal error!", "pre script returned with unknown error!",
    "PxndRepairPkg(): 'pre' execution script of package %s failed with code %d", false};
const SectionTexts kPost = {
    "PxndRepairPkg(): 'post' execution returned with value %d (EC:%d) (ShutDownMode:%d)",
    "PxndRepairPkg(): 'post' execution script of package %s threw code %d",
    "post script returned with fatal error!", "post script returned with unknown error!",
    "PxndRepairPkg(): 'post' execution script of package %s failed with code %d", true};

// Runs a `pre` or `post` section in its extracting form with the progress
// timer running. False when it could not run (a file not placed, a script
// not started) or failed with EC -32 or -8 (and, for `post`, without
// `continue` "true").
bool RepairSection(xmlNode* section, const char* package_path, const std::string& name,
                   const SectionTexts& t) {
    VProgressStep(kStepScript);
    WStartProgressTimer(InstMediumState().script_weight);
    const int result = WExtractAndRunSection(section, package_path, nullptr, true);
    WStopProgressTimer(1);
    const int ec = WGetScriptExitCode();
    VProcLog(kLogDebug, t.returned, result, ec, WGetShutDownMode());
    // A section whose files could not be placed, or whose script could not be
    // started, never ran: no success, whatever an earlier script's code was.
    if (result < 0) {
        VAddErrorXmlState(name.c_str(), result, "execution of script failed. ");
        VProcLog(kLogWarning, t.not_run, name.c_str(), result);
        WCountError();
        return false;
    }
    if (ec == -32 || ec == -8) {
        if (t.may_continue && GetXmlAttribute(section, "continue") == "true") {
            VProcLog(kLogNotice, "PxndRepairPkg(): 'continue' was set, but code %d (pkg: %s)", ec,
                     name.c_str());
            return true;
        }
        if (ec == -32) InstRunState().fatal = true;
        VAddErrorXmlState(name.c_str(), ec, t.fatal);
        VProcLog(kLogWarning, t.threw, name.c_str(), ec);
        WCountError();
        return false;
    }
    if (!WProcIsSuccessCode(ec)) VAddErrorXmlState(name.c_str(), ec, t.unknown);
    return true;
}

// The uncompressed size in whole MB of the package member origin/name.
unsigned long MemberSizeMB(const char* package_path, const ProcFile& f) {
    int64_t bytes = -1;
    if (WIsDirectory(package_path) == 1) {
        std::string path = std::string(package_path) + "\\" + f.origin + "\\" + f.name;
        std::string host;
        struct stat st {};
        if (platform::PathResolve(path, &host) == platform::kPathOk && stat(host.c_str(), &st) == 0)
            bytes = st.st_size;
    } else {
        std::string member = f.origin.empty() || f.origin == "." ? f.name : f.origin + "/" + f.name;
        for (char& c : member)
            if (c == '\\') c = '/';
        bytes = getFileSize(package_path, member);
    }
    return bytes > 0 ? static_cast<unsigned long>(UlBytesToMB(uint64_t(bytes))) : 0;
}

// Why the file of path needs placing again.
enum class Need { kNothing, kExtract, kNextStart, kStop };

// Gives the damaged file the backup's name as well (a second link), so that
// its own name never stands empty: the new file is written whole and renamed
// over it, and a placing that fails or is killed leaves it as it was. Where
// no second name can be made (a file in use, a file system without links) it
// is moved aside (backup_file) and *moved_aside says so. backup_file's codes.
int SetAside(const std::string& path, const std::string& backup, bool* moved_aside) {
    platform::FileOps* ops = platform::FileOpsCurrent();
    if (WFileStatus(backup.c_str()) == 1 && ops->RemoveFile(backup) == 0)
        WLogFmtS("backup_file(): old backup file %s removed", backup.c_str(), kLogDebug);
    if (ops->Link(path, backup) == 0) return 0;
    const int moved = backup_file(path.c_str(), backup.c_str(), true);
    *moved_aside = moved == 0;
    return moved;
}

// Compares the existing file with its md5 and sets a damaged or unreadable
// one aside (*moved_aside set when it now lies under the backup's name only).
// *stop gets 5 when the disk is full.
Need CheckExisting(const std::string& path, const std::string& backup, const ProcFile& f, int* stop,
                   bool* moved_aside) {
    if (f.origin.empty() || !WIsMd5Text(f.md5.c_str())) return Need::kNothing;
    std::string digest;
    int moved = 0;
    if (WGetMd5(path.c_str(), &digest) != 0) {
        WLogFmtS("file_repair(): file %s does not exist", path.c_str(), kLogDebug);
        WLogFmtS("file_repair(): md5 couldn't be calculated for file %s", path.c_str(), kLogWarning);
        moved = SetAside(path, backup, moved_aside);
        if (moved != 0 && moved != 5 && moved != 7) {
            FlagAccessProblem();
            WCountError();
        }
    } else if (f.type != "archive" && !WMd5Matches(path.c_str(), f.md5.c_str())) {
        WLogFmtS("file_repair(): file %s is damaged", path.c_str(), kLogDebug);
        moved = SetAside(path, backup, moved_aside);
    } else {
        return Need::kNothing;
    }
    if (moved == 5) {
        *stop = 5;
        return Need::kStop;
    }
    return moved == 7 ? Need::kNextStart : Need::kExtract;
}

// Puts the file the repair moved aside back under its name, over whatever a
// failed placing left there: a repair that could not place a file leaves it
// as it found it (a placing that waits for the next start replaces it then).
void PutBack(const std::string& path, const std::string& backup) {
    if (platform::FileOpsCurrent()->Move(backup, path) == 0)
        VLogFmtSS("file_repair(): %s put back as %s", backup.c_str(), path.c_str(), kLogDebug);
    else
        VLogFmtSS("file_repair(): %s could not be put back as %s", backup.c_str(), path.c_str(), kLogCritical);
}

// Places the file under the name of path (an alternative name: the main
// name placed again, then copied). 0 placed; 5 disk full; 6 no write access;
// 7 to be placed at the next start.
int ExtractAgain(const char* package_path, const ProcFile& f, const std::string& folder,
                 const std::string& path, bool alternative) {
    if (WProcExtract(package_path, f, folder.c_str()) == 0) {
        WLogFmtS("file_repair(): success on %s extract", f.name.c_str(), kLogDebug);
        if (!alternative) return 0;
        std::string main_file;
        SpliceFileName(folder.c_str(), f.name.c_str(), &main_file);
        return copyFile(main_file.c_str(), path.c_str()) == 0 ? 0 : 7;
    }
    if (WCheckFolderWritable(folder.c_str()) == 0) {
        WLogFmtS("file_repair(): no write access to %s ", folder.c_str(), kLogCritical);
        FlagAccessProblem();
        return 6;
    }
    if (LIsFreeDiskSpaceAvailableInMB(path.c_str(), MemberSizeMB(package_path, f)) < kMinFreeMB) {
        WLogFmtS("file_repair(): not enough disk    space for extracting %s", path.c_str(), kLogPanic);
        InstRunState().disk_full = true;
        return 5;
    }
    return 7;
}

// Repairs the file under one of its names. 0, 5 or 6.
int RepairOneName(const char* package_path, const ProcFile& f, const std::string& folder,
                  const std::string& name, bool alternative) {
    std::string path, backup;
    SpliceFileName(folder.c_str(), name.c_str(), &path);
    SpliceFileName(folder.c_str(), ("~" + name).c_str(), &backup);
    // A name whose lookup fails is no missing file: it is checked (and set
    // aside when damaged or unreadable) as a file that is there.
    const bool exists = WFileStatus(path.c_str()) != 0;
    if (f.type == "remove") return exists && backup_file(path.c_str(), backup.c_str(), false) == 5 ? 5 : 0;
    int stop = 0;
    bool moved_aside = false;
    Need need = exists ? CheckExisting(path, backup, f, &stop, &moved_aside) : Need::kExtract;
    if (need == Need::kStop) return stop;
    if (need == Need::kNothing) return 0;
    if (need == Need::kExtract) {
        const int rc = ExtractAgain(package_path, f, folder, path, alternative);
        if (rc == 0) return 0;
        if (moved_aside) PutBack(path, backup);
        if (rc != 7) return rc;
    }
    const int rc = WRepairViaTempDir(path.c_str(), backup.c_str(), package_path, f.name.c_str(),
                                     f.origin.c_str(), folder.c_str(), f.type.c_str(), f.md5.c_str());
    if (rc != 0) {
        VProcLog(kLogCritical, "file_repair(): install via temp dir    for '%s' failed with error %d !",
                 path.c_str(), rc);
        // The file is neither placed nor waiting for the next start: the
        // repair has not repaired it, and must not say so.
        WCountError();
    }
    return 0;
}

// The repair of the children of a component of the copy: entries whose
// repair failed are dropped from it.
void RepairComponent(xmlNode* component, const char* package_path, const std::string& name) {
    for (xmlNode* child = component->children; child;) {
        int rc = 0;
        const bool is_file = child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, BAD_CAST "file");
        const bool is_dir = child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, BAD_CAST "directory");
        if (is_file && !WProcExcluded(child, "PxndRepairPkg(): file")) {
            rc = file_repair(name.c_str(), child, package_path);
        } else if (is_dir && !WProcExcluded(child, "PxndRepairPkg(): directory")) {
            rc = WRepairDirectory(child);
            VProgressStep(1);
            VProcStateStep(name.c_str());
        }
        if (rc != 0) {
            WLogMessage("PxndRepairPkg(): dropping node entry", kLogDebug);
            child = PxndRemoveNode(child);
        } else {
            child = child->next;
        }
    }
}

// The installed version against the medium's: true when they are equal.
bool SameVersionInstalled(const std::string& name, double version, xmlNode* system_root, int* code) {
    double installed = 0;
    const int rc = WGetSysPkgVersion(name.c_str(), system_root, &installed);
    if (rc == 1) {
        WLogMessage("PxndRepairPkg(): package not installed", kLogAlert);
        WCountError();
        *code = 3;
        return false;
    }
    if (rc != 0) {
        VAddErrorXmlState(name.c_str(), 2, "an error occured on compare");
        *code = 1;
        return false;
    }
    if (installed != version) {
        WLogMessage("PxndRepairPkg(): different package version", kLogAlert);
        WCountError();
        *code = 2;
        return false;
    }
    WLogMessage("PxndRepairPkg(): found same package on disk", kLogInfo);
    return true;
}

// A deletable package: the files of the installed description that the
// medium's no longer names are removed, and the installed description
// records what could not be.
void RemoveUnreferenced(xmlNode* pkg, xmlNode* system_root, const std::string& name, xmlDoc* sysdesc) {
    xmlNode* installed = PxndFindSysPkg(name.c_str(), system_root);
    xmlNode* copy = installed ? PxndCopyNode(installed) : nullptr;
    if (!copy) return;
    int recorded = 0;
    const int rc = DeleteNotReferencedFiles(pkg, system_root, copy, &recorded);
    if (rc != 0)
        VProcLog(kLogWarning, "PxndRepairPkg(): deleting of unreferenced files failed %d", rc);
    else
        WReplacePkgDescInSysDesc(copy, sysdesc, false);
    xmlFreeNode(copy);
}

}  // namespace

int WCheckFolderWritable(const char* folder) {
    std::string host;
    struct stat st {};
    if (!folder || platform::PathResolve(folder, &host) != platform::kPathOk || stat(host.c_str(), &st) != 0)
        return -4;
    if (!S_ISDIR(st.st_mode)) return -3;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 ? 1 : 0;
}

int backup_file(const char* file, const char* backup, bool copy_allowed) {
    if (!file || !backup) return 6;
    platform::FileOps* ops = platform::FileOpsCurrent();
    if (WFileStatus(backup) == 1 && ops->RemoveFile(backup) == 0)
        WLogFmtS("backup_file(): old backup file %s removed", backup, kLogDebug);
    const int err = ops->Move(file, backup);
    if (err == 0) return 0;
    VLogFmtSS("backup_file(): remove by renaming from %s to %s failed!", file, backup, kLogCritical);
    const bool copied = copy_allowed && copyFile(file, backup) == 0;
    if (!copied && err == ENOSPC) {
        WLogFmtS("backup_file(): Disk full when trying to process '%s'!", file, kLogPanic);
        InstRunState().disk_full = true;
        return 5;
    }
    if (!copied && (err == EACCES || err == EPERM))
        WLogFmtS("backup_file(): not enough rights to access '%s'!", file, kLogCritical);
    if (platform::FileOpsScheduleMove(HostOf(file), HostOf(backup)) != 0) {
        VLogFmtSSD("backup_file(): application to move %s to %s after reboot failed with error code %d!",
                   file, backup, errno, kLogCritical);
        FlagAccessProblem();
        return 6;
    }
    InstRunState().locked_file = true;
    return 7;
}

int WRepairViaTempDir(const char* file, const char*, const char* package_path, const char* name,
                      const char* origin, const char* target, const char* type, const char* md5) {
    if (!file || !package_path || !name || !origin || !target) return 9;
    std::string folder;
    for (char a = 'a'; a <= 'z' && folder.empty(); ++a)
        for (char b = a == 'a' ? 'b' : 'a'; b <= 'z' && folder.empty(); ++b) {
            const std::string candidate = std::string(file) + "_tmp_" + a + b;
            if (WFileStatus(candidate.c_str()) == 0) folder = candidate;
        }
    // Noted before it is made: a run that follows a killed repair removes it.
    if (!folder.empty()) VRunRecordTemp(folder, true);
    if (folder.empty() || WCreatePath(folder.c_str()) != 0) {
        if (folder.empty())
            VLogFmtSS("PxndRepairPkg(): could not find tmp dir name in %s for %s", target, name,
                      kLogCritical);
        else
            WLogFmtS("PxndRepairPkg(): creation of tmp dir %s failed", folder.c_str(), kLogCritical);
        FlagAccessProblem();
        return 8;
    }
    ProcFile f;
    f.name = name;
    f.origin = origin;
    f.type = type ? type : "";
    f.md5 = md5 ? md5 : "";
    if (WProcExtract(package_path, f, folder.c_str()) != 0) {
        VLogFmtSS("PxndRepairPkg(): extraction of file %s into tmp dir %s failed", name, folder.c_str(),
                  kLogCritical);
        WRemovePath(folder.c_str(), true, false);  // nothing waits in it
        return 9;
    }
    std::string placed;
    SpliceFileName(folder.c_str(), name, &placed);
    if (platform::FileOpsScheduleMove(HostOf(placed), HostOf(file)) != 0) {
        VLogFmtSSD(
            "PxndRepairPkg(): application to move temp file %s to %s after reboot failed with error code %d!",
            placed.c_str(), file, errno, kLogCritical);
        FlagAccessProblem();
        return 10;
    }
    platform::FileOpsScheduleDelete(HostOf(placed));
    platform::FileOpsScheduleDelete(HostOf(folder));
    InstRunState().locked_file = true;
    return 0;
}

int file_repair(const char* package_name, xmlNode* file, const char* package_path) {
    if (!file || !package_path) return 0;
    const ProcFile f = ProcReadFile(file);
    if (f.persist) return 0;
    auto folder = f.target.empty() ? std::nullopt : PchNormalizeTargetPath(f.target.c_str());
    std::vector<std::string> names;
    if (!f.name.empty()) names.push_back(f.name);
    SplitString(f.aname, &names, "|", true);
    if (!folder || f.name.empty()) {
        WLogFmtS("file_repair(): file node of %s incomplete", f.name.c_str(), kLogWarning);
        WCountError();
        return 0;
    }
    for (size_t i = 0; i < names.size(); ++i) {
        if (!WIsPlainName(names[i])) continue;
        if (const int rc = RepairOneName(package_path, f, *folder, names[i], i > 0)) return rc;
    }
    VProgressStep(kStepFile);
    VProcStateStep(package_name ? package_name : "");
    return 0;
}

int WRepairDirectory(xmlNode* dir) {
    const std::string text = dir ? PchGetContentXnd(dir) : "";
    if (text.empty()) return 13;
    auto folder = PchNormalizeTargetPath(text.c_str());
    if (!folder) {
        WLogFmtS("PxndRepairPkg(): path normalization of '%s' failed", text.c_str(), kLogWarning);
        WCountError();
        return 11;
    }
    const bool clear = GetXmlAttribute(dir, "clear") == "true";
    const int kind = clear ? WIsDirectory(folder->c_str()) : 0;
    if (kind < 0) {  // a folder that may be there is never left uncleared
        WLogFmtS("PxndRepairPkg(): dir '%s' could not be looked up", folder->c_str(), kLogWarning);
        WCountError();
        return 11;
    }
    if (kind == 1 && WRemovePath(folder->c_str(), true, true) == 0)
        WLogFmtS("PxndRepairPkg(): dir '%s' removed", folder->c_str(), kLogDebug);
    if (WCreatePath(folder->c_str()) != 0) {
        VProcLog(kLogWarning, "PxndRepairPkg(): dir creation failed with code %d", 1);
        WCountError();
        return 11;
    }
    WLogFmtS("PxndRepairPkg(): existence of path '%s' maintained", folder->c_str(), kLogDebug);
    return 0;
}

xmlNode* PxndRepairPkg(xmlNode* pkg, const char* package_path, double version, xmlNode* system_root, int,
                       int* code, xmlDoc* sysdesc) {
    int ignored = 0;
    if (!code) code = &ignored;
    const char* missing = !package_path || !*package_path ? "PxndRepairPkg(): zip name is empty"
                          : !pkg                          ? "PxndRepairPkg(): node is empty"
                                                          : nullptr;
    const std::string name = pkg ? GetXmlAttribute(pkg, "name") : "";
    if (!missing && name.empty()) missing = "PxndRepairPkg(): couldn't get package name";
    if (missing) {
        WLogMessage(missing, kLogCritical);
        WCountError();
        *code = 1;
        return nullptr;
    }
    if (system_root && !SameVersionInstalled(name, version, system_root, code)) return nullptr;
    xmlNode* copy = PxndCopyNode(pkg);
    for (xmlNode* child = copy->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        if (xmlStrEqual(child->name, BAD_CAST "pre")) {
            if (!RepairSection(child, package_path, name, kPre)) {
                xmlFreeNode(copy);
                *code = 4;
                return nullptr;
            }
        } else if (xmlStrEqual(child->name, BAD_CAST "component") &&
                   !WIsExcludedByInclude(child, PchGetApplicationKind())) {
            RepairComponent(child, package_path, name);
        }
        VProgressStep(kStepFile);
    }
    if (GetXmlAttribute(pkg, "deletable") == "true" && system_root)
        RemoveUnreferenced(pkg, system_root, name, sysdesc);
    for (xmlNode* post : ChildElements(copy, "post")) {
        VProcStateStep(name.c_str());
        if (!RepairSection(post, package_path, name, kPost)) {
            xmlFreeNode(copy);
            *code = 0;
            return nullptr;
        }
    }
    *code = 0;
    return copy;
}

int WRepairAllPkgs(InstPkg* list, xmlDoc* sysdesc) {
    if (!list) {
        WLogMessage("WRepairAllPkgs(): InstPkg list is empty", kLogCritical);
        WCountError();
        return -4;
    }
    if (!sysdesc) {
        WLogMessage("WRepairAllPkgs(): SysDesc is empty", kLogCritical);
        WCountError();
        return -5;
    }
    const float share = 100.0f / float(WCountPkgs(list));
    xmlNode* system_root = PxndGetRootElement(sysdesc);
    const std::string& repository = InstMediumState().ac_path;
    int repaired = 0, failed = 0;
    for (InstPkg* pkg = list; pkg; pkg = pkg->next) {
        xmlNode* root = PxndGetRootElement(pkg->description);
        if (!root) {
            WLogFmtS("WRepairAllPkgs(): root node of %s missing", pkg->name.c_str(), kLogPanic);
            WCountError();
            return -3;
        }
        VProgressStart(pkg, nullptr, nullptr);
        WLogFmtS("WRepairAllPkgs(): starting repair of %s.zip", pkg->package_path.c_str(), kLogInfo);
        VUpdatePkgXmlState(pkg->name.c_str(), 0);
        int code = 0;
        xmlNode* result = PxndRepairPkg(root, pkg->package_path.c_str(), pkg->version, system_root,
                                        pkg->modes, &code, sysdesc);
        if (result) {
            WLogFmtS(InstRunState().error_count > 0
                         ? "WRepairAllPkgs(): repair of %s.zip terminated with errors!"
                         : "WRepairAllPkgs(): success on repair of %s.zip",
                     pkg->package_path.c_str(), InstRunState().error_count > 0 ? kLogAlert : kLogInfo);
        } else {
            WLogFmtS("WRepairAllPkgs(): repair of %s failed/still done", pkg->name.c_str(), kLogWarning);
            if (WGetShutDownMode() == -8) {
                WLogMessage("WRepairAllPkgs(): got COMPONENT_FAILURE", kLogCritical);
                WCountError();
                return -7;
            }
        }
        if (pkg->appcomp && !repository.empty()) {
            const int rc =
                WCopyFileToRepository(InstRunState().package_dir.c_str(), pkg->entry_name.c_str(), nullptr);
            WLogFmtSD("WInstallAllPkgs(): copy of appcomp package %s.zip with code %d",
                      pkg->package_path.c_str(), rc, kLogDebug);
        }
        if (result && InstRunState().error_count == 0)
            ++repaired;
        else
            ++failed;
        if (result) xmlFreeNode(result);
        WProgressAddMain(share);
    }
    if (!repository.empty()) WCopyAppComps();
    VWriteSysDesc(sysdesc);
    if (failed > 0)
        VLogFmtDD("WRepairAllPkgs(): %d repaired - %d skipped/failed", repaired, failed, kLogInfo);
    // A file left to be placed at the next start is not repaired yet.
    else if (InstRunState().error_count > 0 || InstRunState().locked_file)
        WLogMessage("WInstallAllPkgs(): not all packages could be successfully repaired!", kLogAlert);
    else
        WLogMessage("WInstallAllPkgs(): all packages successfully repaired.", kLogSystem);
    return 0;
}
