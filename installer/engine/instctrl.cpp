// Run control of one installer operation (see instctrl.h).
#include "installer/engine/instctrl.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/dialog/instprogress.h"
#include "installer/engine/instdeinst.h"
#include "installer/engine/instmulti.h"
#include "installer/engine/instpkg.h"
#include "installer/engine/instrepair.h"
#include "installer/engine/instresume.h"
#include "installer/engine/insttemp.h"
#include "installer/engine/instworker.h"
#include "installer/engine/pkgorder.h"
#include "installer/media/instfile.h"
#include "installer/media/instpath.h"
#include "installer/media/instzip.h"
#include "installer/xml/instmsg.h"
#include "installer/xml/statexml.h"
#include "installer/xml/sysdesc.h"
#include "installer/xml/xmldoc.h"
#include "installer/xml/xmlstate.h"
#include "platform/fileops.h"
#include "platform/path.h"

namespace {

// The collected messages stay below this many characters.
const size_t kMessagesLimit = 9999;
// A script answered this shutdown mode: the installation must not go on.
const int kShutdownFatal = -32;
const int kShutdownReboot = 10;
const int kResultCancelled = 8;
const int kResultFailed = 9;
const int kRepairRefused = -100;
// A deinstallation whose recorded target folder is longer than the longest
// path the system handles is refused before anything is removed: cutting the
// path would name another folder.
const int kDeinstallRefused = -101;
const size_t kMaxTargetPath = 4095;

// The event family of an operation: its name in the message repository.
const char* EventFamily(int mode) {
    if (mode & kOpUpdate) return "UPDATE";
    if (mode & kOpDeinstall) return "DEINSTALL";
    if (mode & kOpRepair) return "REPAIR";
    return "INSTALL";
}

std::string EventKey(int mode, const char* what) {
    return std::string("INSTALLER_MSG_") + EventFamily(mode) + "_" + what;
}

// An install or update whose activate phase is not selected (a load-only
// run) records no events: the activate-only run records them.
bool RecordsEvents(int mode) {
    return !((mode & (kOpInstall | kOpUpdate)) && !WActivatePhaseSelected());
}

std::string FormatVersion(const int v[4]) {
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
    return text;
}

// -1 when the medium is older, 0 equal, 1 newer: the build pair with -b (the
// sub-build only between equal build parts), else the version number.
int CompareMedium(bool builds) {
    const InstMedium& m = InstMediumState();
    const InstInstalled& inst = InstInstalledState();
    if (builds) {
        if (m.build_major != inst.build_major) return m.build_major > inst.build_major ? 1 : -1;
        if (m.build_minor != inst.build_minor) return m.build_minor > inst.build_minor ? 1 : -1;
        return 0;
    }
    const int* a = inst.version;
    const int* b = m.version;
    return WCompareVersions(a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]);
}

int Refuse(const char* message) {
    if (message) VSetUserMessage(message);
    VSetOpMode(-1);
    return -1;
}

// The medium is older: the user message names both sides.
int RefuseOlder(bool builds) {
    const InstMedium& m = InstMediumState();
    const InstInstalled& inst = InstInstalledState();
    char text[400];
    if (builds) {
        std::snprintf(text, sizeof text,
                      "Installed build of %s (%d) is more recent than build on medium (%d).",
                      m.application.c_str(), inst.build_major, m.build_major);
    } else {
        std::snprintf(
            text, sizeof text, "Installed version of %s (%s) is more recent than version on medium (%s).",
            m.application.c_str(), FormatVersion(inst.version).c_str(), FormatVersion(m.version).c_str());
    }
    return Refuse(text);
}

// A state document for the list that records at once how the run ended;
// the document of a set whose runs have not ended stays as it is, so that
// the step that fits it can still be run once the cause is gone.
void FinishStateAt(int code) {
    const InstRun& run = InstRunState();
    if (run.state_enabled && CStateXml::HoldsOpenSet(run.state_file)) {
        VLogFmtD("QueryOperationModes(): State.xml records a set in progress and is kept (code %d)", code,
                 kLogWarning);
        return;
    }
    WInitXmlState(WCountPkgs(InstCtrlState().list));
    VFinishXmlState(code);
}

// A single-phase run that does not fit State.xml: the line that names the
// step that does (or the state file that cannot be read: unreadable when the
// check could not read it), for the console and the dialog.
void TellStateStep(bool unreadable) {
    const InstRun& run = InstRunState();
    std::string state, line;
    if (unreadable || !CStateXml::ReadRootState(run.state_file, &state))
        line = "Could not read the state file " + run.state_file;
    else if (state == "extracted" && WLoadPhaseSelected())
        line = "State.xml records the load of every medium: the next step is the activation (-m).";
    else if ((state == "extracting" || state == "waiting") && WActivatePhaseSelected())
        line =
            "State.xml records a load not yet complete: the next step is the load of the next medium (-l).";
    if (line.empty()) return;
    VSetUserMessage(line.c_str());
    InstRunState().unfinished.push_back(line);
}

// A requested operation that a check takes out, recording the run as failed
// in the state document, has failed: the exit code must not say success.
void FailRequested(int requested, int taken_out) {
    if ((requested & taken_out) != 0 && WGetExitCode() == 0) WSetExitCode(kResultFailed);
}

// Steps after the version comparison: the package list, the logs, the
// system description, the package search, and the bits the checks take out.
int CheckList(int requested) {
    InstCtrl& ctrl = InstCtrlState();
    InstRun& run = InstRunState();
    VReleaseCtrl();
    ctrl.list = PScanForInstFile();
    VOpenInstallLog(run.sysconf_dir.c_str(), "install.log");
    VOpenPrintLog(run.sysconf_dir.c_str(), "print.prn");
    if (!ctrl.list) {
        WLogMessage("QueryOperationModes(): install.xml was useless", kLogAlert);
        return Refuse(PchGetUserMessage() ? nullptr : "install.xml is corrupted.");
    }
    ctrl.sysdesc = PInitSysDesc();
    if (!ctrl.sysdesc) {
        WLogMessage("QueryOperationModes(): system.xml problem", kLogAlert);
        if (run.read_failed) return Refuse("Could not read the system description");
        return Refuse(PchGetUserMessage() ? nullptr : "system.xml is corrupted.");
    }
    VSearchArchives(ctrl.list);
    if (WMultiMediumMode() && WLoadPhaseSelected() && WActivatePhaseSelected())
        VClearOpModes(kOpInstall | kOpUpdate | kOpRepair);
    bool unreadable = false;
    if (!WCheckStateFile(ctrl.list, &unreadable)) {
        WLogMessage(
            "QueryOperationModes(): command line params are not applicable to the current state in "
            "\"state.xml\"!",
            kLogAlert);
        TellStateStep(unreadable);
        FinishStateAt(-9);
        VClearOpModes(15);
        FailRequested(requested, 15);
    }
    const unsigned long required = UlGetRequiredDiskSpaceInMB(ctrl.list);
    if (LIsFreeDiskSpaceAvailableInMB(run.target_dir.c_str(), required) <= 0) {
        VClearOpModes(kOpInstall);
        if (requested & kOpUpdate) {
            WLogMessage("QueryOperationModes(): Perhaps there is not enough disc space for the update!",
                        kLogWarning);
        } else {
            VSetUserMessage("There is not enough disc space! Please free some disk space and try again!");
            if (requested != 0 && requested != kOpDeinstall) {
                FinishStateAt(-10);
                FailRequested(requested, kOpInstall);
                WLogMessage(
                    "QueryOperationModes(): there is not enough disc space! Please free some disk space "
                    "and try again!",
                    kLogAlert);
            } else if (requested == 0) {
                WLogMessage("QueryOperationModes(): there is not enough disc space for the installation!",
                            kLogAlert);
            }
        }
    }
    if (WIsInstPkgListComplete(ctrl.list) != 0) {
        VClearOpModes(kOpInstall | kOpUpdate | kOpRepair);
        if (requested) WLogMessage("QueryOperationModes(): the package list is uncompleted!", kLogAlert);
        FinishStateAt(-1);
        FailRequested(requested, kOpInstall | kOpUpdate | kOpRepair);
    } else if (WCheckDependencies(ctrl.list) != 0) {
        if (requested)
            WLogMessage("QueryOperationModes(): the references between packages are uncompleted!", kLogAlert);
        FinishStateAt(-1);
        VClearOpModes(kOpInstall | kOpUpdate | kOpRepair);
        FailRequested(requested, kOpInstall | kOpUpdate | kOpRepair);
    }
    VSetOpMode(WGetOpMode() & WGetListModes(ctrl.list));
    if (WGetOpMode() == 0) WLogMessage("QueryOperationModes(): OP-Mode is NULL", kLogNotice);
    return WGetOpMode();
}

// The list sorted by priority (ascending for work, descending for removal),
// then, for work, by dependencies. A failed sort keeps the old order.
void SortList(bool ascending) {
    InstCtrl& ctrl = InstCtrlState();
    if (InstPkg* sorted = SortInstPkgList(ctrl.list, ascending)) ctrl.list = sorted;
    if (ascending) ctrl.list = SortForDeps(ctrl.list);
}

std::string SysDescTargetPath() {
    return PchGetPropXnd(PxndGetRootElement(InstCtrlState().sysdesc), "targetpath").value_or("");
}

std::string RunRecordPath() {
    std::string record;
    SpliceFileName(InstRunState().sysconf_dir.c_str(), "InstallRun.txt", &record);
    return record;
}

// The operation's recorded end. A record that could not be removed (it is cut
// to nothing, which the next run drops) fails the run and is named: the run
// has not ended as a clean one does.
bool EndRunRecord() {
    if (VRunRecordEnd()) return true;
    VNoteUnfinished("Could not remove the run record", RunRecordPath());
    WCountError();
    InstRunState().failed = true;
    return false;
}

int RunInstall() {
    InstRun& run = InstRunState();
    SortList(true);
    int failed = 0;
    // A single-phase run that does not fit the state file (it changed since
    // the query, or cannot be read now) fails before it records anything,
    // as the query's refusal does.
    bool unreadable = false;
    if (!WRunFitsStateFile(InstCtrlState().list, &unreadable)) {
        TellStateStep(unreadable);
        run.failed = true;
        return kResultFailed;
    }
    // Recorded before the target is touched, so a killed run can be ended;
    // without its record the run changes nothing.
    if (!VRunRecordBegin(WGetOpMode() == kOpInstall)) {
        VNoteUnfinished("Could not write the run record", RunRecordPath());
        run.failed = true;
        return kResultFailed;
    }
    const int result = LMInstallAllPackages(InstCtrlState().list, InstCtrlState().sysdesc, &failed);
    run.failed = failed != 0;
    if (run.shutdown_mode == kShutdownReboot)
        VLogFmtD(run.failed ? "ExecuteCLInstallation(): Shutdown Mode is %d, system is NOT going to REBOOT "
                              "because of errors!"
                            : "ExecuteCLInstallation(): Shutdown Mode is %d, system is going to REBOOT!",
                 run.shutdown_mode, kLogDebug);
    // A failed load whose State.xml could not record it keeps what it
    // loaded: the file's last good save may count it as loaded.
    if (run.failed && !run.state_unsaved) {
        WRemoveTempFiles();
        WRemoveTempDirs();
    }
    return result;
}

int RunDeinstall() {
    InstCtrl& ctrl = InstCtrlState();
    InstRun& run = InstRunState();
    const std::string recorded = SysDescTargetPath();
    if (recorded != run.target_dir) {
        VLogFmtSS(
            "ExecuteCLInstallation(): targetpath system desc= '%s' used for deinstall (differs from command "
            "line= '%s') ",
            recorded.c_str(), run.target_dir.c_str(), kLogWarning);
        WCountError();
    }
    if (recorded.size() > kMaxTargetPath) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "ExecuteCLInstallation(): targetpath system desc (%zu characters) is longer than %zu "
                      "characters, nothing is removed",
                      recorded.size(), kMaxTargetPath);
        WLogMessage(text, kLogAlert);
        WCountError();
        return kDeinstallRefused;
    }
    WSetTargetPath(recorded.c_str());
    SortList(false);
    WInitXmlState(WCountPkgs(ctrl.list));
    std::vector<std::string> left;
    const int result = WDeinstallAllPkgs(ctrl.sysdesc, ctrl.list, &left);
    // The deinstallation frees the document unless an argument was missing.
    if (result != -1 && result != -6) ctrl.sysdesc = nullptr;
    WRemoveTempFiles();
    WRemoveTempDirs();
    // A file left behind: the removal is not done, and must not say so.
    for (const std::string& path : left)
        VNoteUnfinished("Could not remove", path);
    if (result == 0 && !left.empty()) {
        run.failed = true;
        return kResultFailed;
    }
    return result;
}

int RunRepair() {
    InstCtrl& ctrl = InstCtrlState();
    const std::string recorded = SysDescTargetPath();
    if (recorded != InstRunState().target_dir) {
        VLogFmtSS("ExecuteCLInstallation(): targetpath system desc= '%s' differs from install= '%s' ",
                  recorded.c_str(), InstRunState().target_dir.c_str(), kLogPanic);
        WCountError();
        return kRepairRefused;
    }
    // The folders it makes to place files at the next start are noted, so a
    // run that follows a killed repair removes them. A repair whose record
    // cannot be written goes on without it (logged): it leaves nothing a
    // next run must take back, only such a folder after a kill.
    VRunRecordBegin(false, true);
    SortList(true);
    WInitXmlState(WCountPkgs(ctrl.list));
    const int result = WRepairAllPkgs(ctrl.list, ctrl.sysdesc);
    if (WRunRecordOpen()) EndRunRecord();
    // A package the repair refused (another version installed) or could not
    // repair, or its record left: the repair did not succeed, and must not
    // say so.
    if (result == 0 && InstRunState().error_count > 0) {
        InstRunState().failed = true;
        return kResultFailed;
    }
    return result;
}

// What the run could not do is told at its end: in the messages box, or on
// the console.
void TellUnfinished(InstRunWindow* window) {
    for (const std::string& sentence : InstRunState().unfinished) {
        if (window)
            WAddMessage(window, sentence.c_str(), "Error");
        else
            std::printf("%s\n", sentence.c_str());
    }
    std::fflush(stdout);
}

// The error count as "%d error" or "%d errors" in the message format.
std::string ErrorsText(const char* fmt, int count) {
    char text[200];
    std::snprintf(text, sizeof text, fmt, count, count == 1 ? "error" : "errors");
    return text;
}

// The record of the installation in progress after one run of it: a
// load-only run that ended normally, or whose State.xml could not record its
// end, leaves it for the next step of the set, as does a single-phase run that
// stopped because it could not read State.xml when its phase began; a
// rollback that left something keeps it open, so that the next run takes the
// installation back as a killed one's (system.xml too, once it can go); any
// other end is the operation's recorded end. A run that could not open the
// record leaves what is there as it is. False when the record could not be
// removed at the operation's end.
bool CloseRunRecord(int result, bool rollback_left) {
    if (!WRunRecordOpen()) return true;
    if (rollback_left) {
        WLogMessage("ExecuteInstallation(): the rollback left what it could not remove: the next run takes "
                    "the installation back",
                    kLogWarning);
        return true;
    }
    const InstRun& run = InstRunState();
    if (run.state_unread || (!WActivatePhaseSelected() && (result == 0 || run.state_unsaved))) {
        VRunRecordPause();
        return true;
    }
    return EndRunRecord();
}

std::string MediumText() {
    return InstMediumState().application + " " + InstMediumState().version_text;
}

// A State.xml that a killed run left unfinished ends with the code. When this
// run keeps State.xml and its start removed the killed run's document, a new
// one records the end. The package elements the killed run left open end
// also where the run that finished it has ended the document already.
void FinishInterruptedState(int code) {
    const std::string& path = InstRunState().state_file;
    const bool kept = WSinglePhase() || InstRunState().state_enabled;
    if (path.empty()) return;
    int read_error = 0;
    xmlDoc* doc = XmlParseFile(path, true, &read_error);
    if (read_error != 0 && read_error != ENOENT) {
        // What it records is unknown: it stays as it is, never replaced.
        WLogFmtS("WResumeInterruptedRun(): could not read %s", path.c_str(), kLogWarning);
        return;
    }
    if (!kept && read_error == ENOENT) return;
    const std::string state = doc ? PchGetPropXnd(PxndGetRootElement(doc), "state").value_or("") : "";
    XmlFreeDoc(doc);
    if (state == "finished") {
        CActivateStateXml::EndOpenPackages(path, code);
        return;
    }
    CActivateStateXml finished(path, WCountPkgs(InstCtrlState().list));
    finished.FinishInterrupted(code);
}

bool SysDescHasPackages() {
    xmlNode* root = PxndGetRootElement(InstCtrlState().sysdesc);
    return root && !ChildElements(root, "package").empty();
}

// The name a temporary name stands for: the part before its mark, "" when it
// carries none.
std::string FinalNameOf(const std::string& noted) {
    const size_t at = noted.find(kInstTempMark);
    return at != std::string::npos && at > 0 ? noted.substr(0, at) : "";
}

// Registers for removal a file the killed run noted (under its temporary name,
// or placed under its final one) and the part files a copy killed midway
// leaves: beside that name, and beside the final name where a move across file
// systems copied onto it.
void RegisterNotedFile(const std::string& noted) {
    WRegisterTempFile(noted.c_str());
    WRegisterTempFile((noted + kInstCopyPartSuffix).c_str());
    if (const std::string final_name = FinalNameOf(noted); !final_name.empty())
        WRegisterTempFile((final_name + kInstCopyPartSuffix).c_str());
}

// The packages system.xml records go as a deinstallation removes them,
// system.xml with the last one; the deinstallation's result.
int DeinstallRecordedPackages() {
    VSetRollbackFlag(1);
    SortList(false);
    WInitXmlState(WCountPkgs(InstCtrlState().list));
    VSetOpMode(kOpDeinstall);
    const InstMedium& m = InstMediumState();
    WSetOverallText(("Deinstallation: " + m.application + " " + m.version_text).c_str(), 0);
    return ExecuteCLInstallation();
}

// The folders the run made, deepest first, each when it is empty: one that
// still holds something the run did not place stays.
void RemoveMadeFolders(const std::vector<std::string>& made) {
    platform::FileOps* ops = platform::FileOpsCurrent();
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        if (ops->RemoveDir(*it) == 0)
            WLogFmtS("RollBackFirstInstallation(): removed %s", it->c_str(), kLogDebug);
}

// Takes back a first installation that failed or was killed, with the record
// of its run. Its packages go as a deinstallation removes them: after a
// failure always, after a kill when system.xml records any (else system.xml
// is dropped). Then every name the record holds: files and folders under
// temporary names, files placed under their own names (also those of a
// package never recorded, such as the members of an archive whose expansion
// failed) with the part files of a killed copy, and last the folders the run
// made; a folder that was there before stays, empty or not. The
// deinstallation's result, else 0, or kResultFailed when a name could not be
// removed.
int RollBackFirstInstallation(const InstRunRecord& record, bool killed) {
    int result = 0;
    if (!killed || SysDescHasPackages()) {
        result = DeinstallRecordedPackages();
    } else {
        // Nothing was activated: the system description it began is dropped.
        std::string path;
        SpliceFileName(InstRunState().sysconf_dir.c_str(), "system.xml", &path);
        WRemoveFile(path.c_str());
        VRemoveKilledSaves(path);
    }
    for (const std::string& f : record.files)
        RegisterNotedFile(f);
    for (const std::string& d : record.dirs)
        WRegisterTempDir(d.c_str());
    for (const std::string& f : record.placed)
        RegisterNotedFile(f);
    const bool removed = WRemoveTempFiles() & WRemoveTempDirs();
    RemoveMadeFolders(record.made);
    VSetRollbackFlag(0);
    // A record that could not be read names what it could not take back: it
    // stays open for the next run.
    if (record.unreadable) VNoteUnreadable("the run record", RunRecordPath());
    return result != 0 ? result : removed && !record.unreadable ? 0 : kResultFailed;
}

// After a failed first installation: it is taken back, as the dialog and the
// log announce. The rollback's result (0 when nothing was left).
int RollBack(InstRunWindow* window) {
    InstRun& run = InstRunState();
    char text[300];
    std::snprintf(
        text, sizeof text,
        "ExecuteInstallation(): %d error(s) on installation encountered, already installed packages are "
        "going to be deinstalled!",
        run.error_count);
    if (window) {
        WAddMessage(window, text, "Deinstallation imminent");
        VShowMessages(window);
    }
    WLogMessage("---=== start of session ===---", kLogSystem);
    VLogFmtD(
        "ExecuteInstallation(): %d error(s) on installation encountered, already installed packages are "
        "going "
        "to be deinstalled! ",
        run.error_count, kLogSystem);
    if (window) window->SetOperationName("Deinstallation");
    return RollBackFirstInstallation(WReadRunRecord(), false);
}

// An interrupted first installation is taken back as a failed one is.
int RollBackInterrupted(const InstRunRecord& record) {
    const int result = RollBackFirstInstallation(record, true);
    FinishInterruptedState(-1);
    return result != 0 ? result : kExitResumeRolledBack;
}

// An interrupted update. Killed while activating, every file of the update
// was loaded, from every medium of a set: the activation goes on from what is
// loaded, with no medium needed. Killed while loading, both phases run again
// over the medium. Either way packages already at the medium's version are
// passed over.
int CompleteInterrupted(const InstRunRecord& record) {
    InstRun& run = InstRunState();
    for (const std::string& f : record.files)
        RegisterNotedFile(f);
    for (const std::string& d : record.dirs)
        WRegisterTempDir(d.c_str());
    // The run's own phase selection comes back afterwards: the dialog goes
    // on to offer operations.
    const bool load = run.load_phase, activate = run.activate_phase;
    run.load_phase = !record.activating;
    run.activate_phase = true;
    run.finishing_activation = record.activating;
    VSetOpMode(kOpUpdate);
    const int result = ExecuteCLInstallation();
    run.finishing_activation = false;
    run.load_phase = load;
    run.activate_phase = activate;
    // What the killed run left under temporary names and this one did not
    // move into place.
    const bool removed = WRemoveTempFiles() & WRemoveTempDirs();
    FinishInterruptedState(result == 0 ? 0 : -1);
    return result != 0 ? result : removed ? kExitResumeCompleted : kResultFailed;
}

// True when an operation of the next-start list names the folder or a file
// in it: it is still to be carried out there. A list that cannot be read may
// name it: the folder is kept.
bool NamedByNextStartList(const std::string& folder) {
    std::vector<std::string> lines;
    if (platform::PathReadLines(platform::FileOpsPendingFile(), &lines) != 0) return errno != ENOENT;
    for (const std::string& line : lines)
        for (size_t at = line.find(folder); at != std::string::npos; at = line.find(folder, at + 1)) {
            const size_t end = at + folder.size();
            if (at > 0 && line[at - 1] == '\t' && (end == line.size() || line[end] == '\t' || line[end] == '/'))
                return true;
        }
    return false;
}

// A repair that was killed: the folders it made to place files at the next
// start go, unless the next-start list still names them (a move it could not
// carry out yet).
void RemoveRepairLeftovers(const InstRunRecord& record) {
    // A file it was extracting stays under its part name.
    for (const std::string& file : record.files) {
        if (!file.ends_with(kZipPartSuffix)) continue;
        if (platform::PathRemove(file) == 0)
            WLogFmtS("WResumeInterruptedRun(): removing %s, left by a killed repair", file.c_str(),
                     kLogNotice);
    }
    for (const std::string& folder : record.dirs) {
        // A folder whose lookup fails may be there: the removal tries it.
        if (NamedByNextStartList(folder) || platform::PathIsMissing(folder)) continue;
        WLogFmtS("WResumeInterruptedRun(): removing %s, left by a killed repair", folder.c_str(), kLogNotice);
        WRemovePath(folder.c_str(), true, false);
    }
}

// The sentence that tells the user how an interrupted run ended.
std::string ResumeMessage(bool first, int exit_code) {
    if (exit_code == kExitResumeCompleted) return "The interrupted update has been completed.";
    if (exit_code == kExitResumeRolledBack) return "The interrupted installation has been rolled back.";
    char text[160];
    std::snprintf(text, sizeof text,
                  first ? "The interrupted installation could not be rolled back (code %d)."
                        : "The interrupted update could not be completed (code %d).",
                  exit_code);
    return text;
}

// The sentence that tells the user why a run is refused while an
// interrupted one it cannot end is open: one of another target, or an update
// of another medium.
std::string RefusalMessage(const InstRunRecord& record, bool own_target) {
    const std::string what = record.first ? "installation" : "update";
    const std::string of = " of " + record.medium + " on '" + record.target + "'";
    if (!own_target) return "The interrupted " + what + of + " must be ended on that target first.";
    return "The interrupted update" + of + " must be completed with its own medium first.";
}

// The collected messages are appended by the run thread and shown by the
// dialog thread, also while a run goes on (Enter).
std::mutex& MessagesLock() {
    static std::mutex lock;
    return lock;
}

// The tabs that line a message up behind its title: one without a window;
// with one, 2 less one per full 63 pixels of the title in the window's font,
// none when that is negative.
int AlignmentTabs(InstRunWindow* window, const std::string& title) {
    if (!window) return 1;
    const int tabs = 2 - window->TextWidth(title) / 63;
    return tabs < 0 ? 0 : tabs;
}

}  // namespace

InstCtrl& InstCtrlState() {
    static InstCtrl ctrl;
    return ctrl;
}

void VReleaseCtrl() {
    InstCtrl& ctrl = InstCtrlState();
    VFreeInstPkgList(ctrl.list);
    ctrl.list = nullptr;
    XmlFreeDoc(ctrl.sysdesc);
    ctrl.sysdesc = nullptr;
}

int WCompareMediumWithInstalled(bool valid_sysdesc) {
    InstRun& run = InstRunState();
    if (!valid_sysdesc) {
        if (run.automatic) return Refuse(nullptr);
        VSetOpMode(kOpInstall);
        return kOpInstall;
    }
    if (!run.automatic) {
        const int cmp = CompareMedium(run.compare_builds);
        if (cmp < 0) return RefuseOlder(run.compare_builds);
        if (cmp == 0)
            VSetOpMode(InstMediumState().repairable == "true" ? (kOpRepair | kOpDeinstall) : kOpDeinstall);
        else
            VSetOpMode(kOpUpdate | kOpDeinstall);
        if ((WGetOpMode() & kOpUpdate) && InstMediumState().application == kSiblingEdition)
            VClearOpModes(kOpInstall | kOpUpdate);
    } else {
        if (CompareMedium(true) <= 0) return Refuse(nullptr);
        VSetOpMode(kOpUpdate);
    }
    const InstInstalled& inst = InstInstalledState();
    if (inst.same_application && inst.build_not_older) return WGetOpMode();
    const char* fmt =
        !inst.same_application && !inst.build_not_older
            ? "Application on medium (%s) is different from installed application and has a smaller "
              "build nummer"
        : !inst.same_application ? "Application on medium (%s) is different from installed application"
                                 : "Application on medium (%s) has a smaller build number";
    char text[400];
    std::snprintf(text, sizeof text, fmt, InstMediumState().application.c_str());
    return Refuse(text);
}

int QueryOperationModes(int requested) {
    VSetupDtds(false);
    InstInstalled& inst = InstInstalledState();
    inst.same_application = inst.build_not_older = true;
    if (WReadMediumHeader() != 0) {
        VSetOpMode(-1);
        VSetUserMessage("install.xml is invalid");
        return -2;
    }
    const int installed = WValidateSysDesc();
    if (installed < 0) return Refuse("Could not read the system description");
    if (WCompareMediumWithInstalled(installed == 0) < 0) return -1;
    return CheckList(requested);
}

bool WResumeInterruptedRun(int* exit_code, std::string* message) {
    const InstRunRecord record = WReadRunRecord();
    InstRun& run = InstRunState();
    // A record that cannot be read is neither dropped nor ended: the run
    // stops, names it and changes nothing.
    if (record.unreadable) {
        VNoteUnreadable("the run record", RunRecordPath());
        *exit_code = kResultFailed;
        if (message) *message = run.unfinished.back();
        return true;
    }
    // A killed repair is followed up here, and the run goes on.
    if (record.present && !record.headless && record.repair) {
        if (WLockRun() == kRunLockHeld) {
            if (record.interrupted) RemoveRepairLeftovers(record);
            VRunRecordEnd();
        }
        return false;
    }
    // A run writes its record's head before it changes anything: a record
    // without it names no change, whatever target or medium it would name.
    if (record.present && record.headless) {
        if (WLockRun() == kRunLockHeld) {
            WLogMessage("WResumeInterruptedRun(): the run record has no whole head and names no change: removed",
                        kLogWarning);
            VRunRecordEnd();
        }
        return false;
    }
    // A load-only run of another medium or target that waits for its
    // activation would be dropped by this run's work: it is ended as a
    // killed one is.
    const bool own_target = record.target == run.target_dir, own_medium = record.medium == MediumText();
    // Only the lock tells a killed run from a live one.
    if (!record.present || (!record.interrupted && own_target && own_medium) || WLockRun() != kRunLockHeld)
        return false;
    // An update needs its own medium, and any run its own target: this run is
    // refused and leaves the record and what it names as they are.
    if (!own_target || (!record.first && !own_medium)) {
        *exit_code = kResultFailed;
        const std::string told = RefusalMessage(record, own_target);
        WLogFmtS("WResumeInterruptedRun(): %s", told.c_str(), kLogWarning);
        if (message) *message = told;
        return true;
    }
    if (!InstCtrlState().list || !InstCtrlState().sysdesc) {
        VLogFmtSS(
            "WResumeInterruptedRun(): the interrupted installation of %s on '%s' needs a readable medium",
            record.medium.c_str(), record.target.c_str(), kLogWarning);
        return false;
    }
    VLogFmtSS("WResumeInterruptedRun(): the interrupted %s of '%s' is brought to its end",
              record.first ? "installation" : "update", record.target.c_str(), kLogSystem);
    VResetProgress();
    *exit_code = record.first ? RollBackInterrupted(record) : CompleteInterrupted(record);
    // A rollback that left something stays open for the next run. A record
    // that cannot be removed (it is cut to nothing) fails the run, which
    // names it: the killed run's end is not told as a clean one.
    const bool closes = !record.first || *exit_code == kExitResumeRolledBack;
    const bool ended = !closes || VRunRecordEnd();
    if (!ended) *exit_code = kResultFailed;
    VLogFmtD("WResumeInterruptedRun(): ended with exit code %d", *exit_code, kLogSystem);
    if (message) *message = ResumeMessage(record.first, *exit_code);
    if (message && !ended) *message += "\nCould not remove the run record " + RunRecordPath();
    return true;
}

int ExecuteCLInstallation() {
    InstRun& run = InstRunState();
    run.script_exit_code = 0;
    VSetShutDownMode(0);
    run.error_count = 0;
    run.has_errors = false;
    run.failed = false;
    const InstMedium& m = InstMediumState();
    const std::string version = m.version_text.empty() ? "unknown" : m.version_text;
    const char* params[3] = {PchGetApplicationKind(), version.c_str(), nullptr};
    const int mode = WGetOpMode();
    const bool events = mode > 0 && RecordsEvents(mode);
    if (mode > 0) {
        std::string repository;
        SpliceFileName(run.sysconf_dir.c_str(), "InstallMessage.xml", &repository);
        // One that cannot be read stops the run before it changes anything.
        if (MessageOpen(repository.c_str(), 0) < 0) return kResultFailed;
        if (events) MessageAppendExt(0, EventKey(mode, "Start").c_str(), params, 2);
    }
    int result = 0;
    if (mode > 0 && (mode & (kOpInstall | kOpUpdate))) {
        result = RunInstall();
    } else if (mode > 0 && (mode & (kOpRepair | kOpDeinstall))) {
        result = (mode & kOpRepair) ? RunRepair() : RunDeinstall();
        if (result != kRepairRefused && result != kDeinstallRefused) VFinishRunState();
    } else {
        return 0;
    }
    if (events) {
        const std::string code = std::to_string(result);
        params[2] = code.c_str();
        if (result != 0)
            MessageAppendExt(1, EventKey(mode, "Error").c_str(), params, 3);
        else
            MessageAppendExt(0, EventKey(mode, "Stop").c_str(), params, 2);
    }
    VMessageClose();
    return result;
}

namespace {

// A first installation taken back after an activation whose State.xml could
// not record the failure: the file's last good save counts the loaded set,
// which is gone, so it goes too (a removal needs no room on a full disk) and
// the next load begins a new set. The run names the file it could not write.
void DropStaleStateFile() {
    const std::string& file = InstRunState().state_file;
    VNoteUnfinished("Could not write the state file", file);
    if (platform::PathRemove(file) != 0 && errno != ENOENT)
        WLogFmtS("ExecuteInstallation(): could not remove %s", file.c_str(), kLogCritical);
}

}  // namespace

int ExecuteInstallation(InstRunWindow* window) {
    InstRun& run = InstRunState();
    run.unfinished.clear();
    run.state_unsaved = run.state_unread = run.activation_failure_unsaved = false;
    VResetProgress();
    const int mode = WGetOpMode();
    int result = ExecuteCLInstallation();
    const bool work = mode > 0 && (mode & (kOpInstall | kOpUpdate));
    if (work && run.error_count > 0) {
        const std::string text =
            result == kResultCancelled
                ? std::string("The operation is cancelled by user")
                : ErrorsText("Installation has been executed with %d %s encountered.", run.error_count);
        if (window) WAddMessage(window, text.c_str(), "Error");
    }
    bool rollback_left = false;
    // A load whose State.xml could not record its failure keeps the set as
    // that file counts it, for the same load again.
    if (run.failed && run.error_count > 0 && mode == kOpInstall && result != kResultCancelled &&
        !run.state_unsaved) {
        rollback_left = RollBack(window) != 0;
        if (run.activation_failure_unsaved) DropStaleStateFile();
    }
    if (work && !CloseRunRecord(result, rollback_left) && result == 0) result = kResultFailed;
    // An activation done whose State.xml still says it runs has not ended as
    // the file's reader must learn: the exit code says so.
    if (result == 0 && run.state_unsaved) result = kResultFailed;
    if (work && run.shutdown_mode == kShutdownFatal) WSetExitCode(-1);
    // A failed run must not end as a success: the run's result becomes the
    // exit code unless a more telling one is already set.
    if (result != 0 && WGetExitCode() == 0) WSetExitCode(result);
    TellUnfinished(window);
    if (mode > 0 && (mode & kOpRepair) && window) {
        if (run.locked_file)
            WAddMessage(window, "File is locked by process! Reboot to move files after boot!", "Warning");
        if (run.access_denied) WAddMessage(window, "Unable to access file or directory!", "Warning");
        if (run.disk_full) WAddMessage(window, "Disk full! Remove unused files!", "Warning");
    }
    VLogFmtD("OnFinish(): Reboot code is (%d)", run.shutdown_mode, kLogDebug);
    if (window) window->RunEnded(run.shutdown_mode);
    return 0;
}

int WAddMessage(InstRunWindow* window, const char* message, const char* title) {
    if (!message) message = "";
    if (!title) title = "";
    const std::string msg(message), ttl(title);
    // Measured before the lock: the window's measuring takes the toolkit's.
    const std::string entry = ttl + std::string(size_t(AlignmentTabs(window, ttl)), '\t') + "\t" + msg + "\n";
    std::lock_guard<std::mutex> hold(MessagesLock());
    std::string& text = InstCtrlState().messages;
    if (text.size() + msg.size() + ttl.size() + 10 > kMessagesLimit) return -1;
    text += entry;
    return 0;
}

void VShowMessages(InstRunWindow* window) {
    // Taken out before they are shown: what the run adds while the box is
    // open stays for the next showing, and a second showing from inside the
    // box finds nothing to repeat.
    std::string shown;
    {
        std::lock_guard<std::mutex> hold(MessagesLock());
        shown.swap(InstCtrlState().messages);
    }
    if (window && !shown.empty()) window->ShowMessages(shown);
}

void DropMedVersion() {
    VSetupDtds(false);
    WReadMediumHeader();
    std::string path;
    SpliceFileName(PchGetSysConfDir(), "system.xml", &path);
    int read_error = 0;
    xmlDoc* doc = XmlParseFile(path, true, &read_error);
    // One that cannot be read is no installation without a version.
    if (read_error != 0 && read_error != ENOENT) VNoteUnreadable("the system description", path);
    if (!doc || WValidateDocument(doc) != 0) {
        XmlFreeDoc(doc);
        return;
    }
    xmlNode* root = PxndGetRootElement(doc);
    if (!root) {
        WLogMessage("DropMedVersion(): DOM is empty", kLogAlert);
    } else {
        const std::string version = PchGetPropXnd(root, "version").value_or("");
        std::fputs(version.c_str(), stdout);
        std::fflush(stdout);
        VLogFmtSS("DropMedVersion(): found %s - %s on media",
                  PchGetPropXnd(root, "application").value_or("").c_str(), version.c_str(), kLogInfo);
    }
    XmlFreeDoc(doc);
}
