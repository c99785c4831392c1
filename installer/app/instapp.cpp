// The installer program's start-up, command line and shut-down (see instapp.h).
#include "installer/app/instapp.h"

#include <cstdio>

#include "installer/app/instcrash.h"
#include "installer/app/instexec.h"
#include "installer/app/instlog.h"
#include "installer/app/instreg.h"
#include "installer/app/instrun.h"
#include "installer/dialog/installerview.h"
#include "installer/engine/instctrl.h"
#include "installer/engine/instpkg.h"
#include "installer/engine/instresume.h"
#include "installer/xml/sysdesc.h"
#include "installer/xml/xmldoc.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fileops.h"
#include "platform/namedevent.h"
#include "platform/path.h"

namespace {

// The named event that stops a running installer, and how long -q holds it set.
const char kBreakEventName[] = "Zan-Installer break event";
const int kBreakHoldMillis = 15000;

// Exit codes of the shut-down.
const int kExitNoReboot = 100;
const int kExitLockedFile = 101;
const int kExitAccessDenied = 102;
const int kExitDiskFull = 103;
// A settings file, or a file that decides what the run does, cannot be read.
const int kExitReadFailed = 9;

// A check folder is taken below this length (with its folder and two more).
const size_t kCheckDirLimit = 260;

void SetMode(int mode) {
    VSetOpMode(mode);
    InstRunState().mode_requested = true;
}

// -e: the check pass's folder, made absolute and created with its parents.
void SetCheckTempDir(const std::string& value) {
    if (value.size() >= kCheckDirLimit) return;
    std::string dir = value;
    if (dir[0] != '/' && dir[0] != '\\') dir = platform::PathCurrentDir() + "\\" + dir;
    if (dir.size() + 2 >= kCheckDirLimit) {
        WLogMessage("SetCheckTempDir : parameter is too small or too big", kLogDebug);
        return;
    }
    platform::PathCreateDirs(dir);
    InstRunState().check_dir = dir;
}

struct Option {
    const char* name;
    bool takes_value;
    void (*apply)(InstCmdLine* cl, const std::string& value);
};

// The options in the order every argument is tested against them.
const Option kOptions[] = {
    {"-c", false, [](InstCmdLine* cl, const std::string&) { cl->console = true; }},
    {"-p", true, [](InstCmdLine*, const std::string& v) { InstRunState().package_dir = v; }},
    {"-s", true,
     [](InstCmdLine*, const std::string& v) {
         WRegWriteString(platform::kRegUser, kInstRegKey, "sysconf", v.c_str());
     }},
    {"-i", false, [](InstCmdLine*, const std::string&) { SetMode(kOpInstall); }},
    {"-u", false, [](InstCmdLine*, const std::string&) { SetMode(kOpUpdate); }},
    {"-r", false, [](InstCmdLine*, const std::string&) { SetMode(kOpRepair); }},
    {"-d", false, [](InstCmdLine*, const std::string&) { SetMode(kOpDeinstall); }},
    {"-x", false, [](InstCmdLine*, const std::string&) { VSetStateXmlOn(1); }},
    {"-v", false,
     [](InstCmdLine* cl, const std::string&) {
         cl->versions = true;
         cl->console = true;
     }},
    {"-k", false,
     [](InstCmdLine* cl, const std::string&) {
         cl->dtds = true;
         cl->versions = false;
         cl->console = true;
     }},
    {"-V", false,
     [](InstCmdLine* cl, const std::string&) {
         cl->banner = true;
         cl->versions = cl->dtds = cl->installed = false;
         cl->console = true;
     }},
    {"-A", false,
     [](InstCmdLine* cl, const std::string&) {
         cl->automatic = true;
         cl->console = true;
     }},
    {"-O", false,
     [](InstCmdLine* cl, const std::string&) {
         cl->installed = true;
         cl->versions = cl->dtds = cl->banner = false;
         cl->console = true;
     }},
    {"-b", false, [](InstCmdLine*, const std::string&) { InstRunState().compare_builds = true; }},
    {"-n", false, [](InstCmdLine*, const std::string&) { InstRunState().no_reboot = true; }},
    {"-e", true, [](InstCmdLine*, const std::string& v) { SetCheckTempDir(v); }},
    {"-t", true,
     [](InstCmdLine*, const std::string& v) {
         InstRun& run = InstRunState();
         if (run.target_from_cmdline) return;
         run.target_dir = v;
         run.target_from_cmdline = true;
     }},
    {"-l", false, [](InstCmdLine* cl, const std::string&) { cl->load = true; }},
    {"-m", false, [](InstCmdLine* cl, const std::string&) { cl->activate = true; }},
    {"-q", false, [](InstCmdLine* cl, const std::string&) { cl->quit = true; }},
};

// The choices that follow from the whole command line.
void ApplyAfterLoop(InstCmdLine* cl) {
    InstRun& run = InstRunState();
    if (cl->automatic) {
        SetMode(kOpUpdate);
        VSetAutomatic(1);
        cl->versions = cl->dtds = false;
    }
    if (cl->load != cl->activate) {
        cl->versions = cl->dtds = false;
        VSetStateXmlOn(1);
        run.load_phase = cl->load;
        run.activate_phase = cl->activate;
    } else {
        run.load_phase = run.activate_phase = true;
    }
    if (WGetOpMode() == 0) VSetOpMode(kOpInstall);
}

// -q: sets the break event, holds it set for a while so that an installer
// that is just starting sees it too, and lets it go.
void BreakRunningInstaller() {
    platform::NamedEvent ev;
    if (platform::EventOpen(kBreakEventName, &ev) == 0) platform::EventSet(&ev);
    platform::SleepMillis(kBreakHoldMillis);
    platform::EventClose(&ev);
}

// The run has named the settings file it could not read (once a run).
bool g_settings_named = false;
// -O answers with the allowed modes as its exit code.
bool g_modes_answered = false;

// A settings file that cannot be read is named, once; the store never
// writes over it.
void NoteUnreadableSettings(const std::string& file) {
    if (g_settings_named) return;
    g_settings_named = true;
    WLogFmtS("VReadRegistrySettings(): could not read the settings file %s", file.c_str(), kLogAlert);
    std::printf("Could not read the settings file %s\n", file.c_str());
    std::fflush(stdout);
}

// The notes of what the run could not do or read, one line each.
void TellNotes() {
    for (const std::string& sentence : InstRunState().unfinished)
        std::printf("%s\n", sentence.c_str());
    std::fflush(stdout);
}

// -v: the medium's and the installed version into the file `versionfile`.
void WriteVersionsReport() {
    std::string path, unreadable;
    const int rc = WRegReadKeyValue(kInstRegKey, &path, "versionfile", &unreadable);
    if (rc == -3) {
        NoteUnreadableSettings(unreadable);
        WSetExitCode(kExitReadFailed);
        return;
    }
    if (rc != 0) path = PchInstDefault(kDefVersionFile);
    VSetupDtds(false);
    WReadMediumHeader();
    if (WValidateSysDesc() < 0) {
        TellNotes();
        WSetExitCode(kExitReadFailed);
        return;
    }
    VWriteVersionsFile(path.c_str());
}

// A relative target folder is taken from the current folder, so that the
// package paths below it and system.xml's record are absolute.
void MakeTargetAbsolute() {
    std::string& target = InstRunState().target_dir;
    if (!target.empty() && target[0] != '/' && target[0] != '\\')
        target = platform::PathCurrentDir() + "/" + target;
}

// What the last run could not remove or replace is done first, by the run
// that holds the target's lock: never under a live installer's feet.
void TakeTargetLock() {
    if (WLockRun() == kRunLockHeld) platform::FileOpsRunPending();
}

// A run that cannot hold the target's lock changes nothing of it: another
// installer at work on the target, or a lock that cannot be had at all (the
// system-description folder or the lock file cannot be made or opened). The
// run says which, ends with 112 and reads or writes nothing. True when it
// was refused.
bool RefuseUnlockedTarget() {
    const InstRunLock lock = WLockRun();
    if (lock == kRunLockHeld) return false;
    std::printf("%s\n", lock == kRunLockBusy ? kRunBusyMessage : kRunUnlockableMessage);
    std::fflush(stdout);
    WSetExitCode(kExitRunBusy);
    return true;
}

// The dialog run; without a display the run ends through the usual
// shut-down after the error text. A lock another installer holds is the
// dialog's to tell (installerdlg.h).
void RunDialog() {
    MakeTargetAbsolute();
    TakeTargetLock();
    if (InstViewRunDialog() != 0)
        std::fputs("Error: Fatal Error - unable to create dialog instance\n", stderr);
}

// The console run: one operation when the medium allows the requested one.
void RunConsole() {
    WAttachParentConsole();
    MakeTargetAbsolute();
    if (WCheckRunas() == 0 && WIsAdministrator() != 0) {
        std::fputs("You must have administrator rights!\n", stdout);
        std::fflush(stdout);
        return;
    }
    if (RefuseUnlockedTarget()) return;
    TakeTargetLock();
    WReadLastOperation(nullptr);
    const int requested = WGetOpMode();
    int allowed = QueryOperationModes(requested);
    // A file that decides what the run does could not be read: the run says
    // which and changes nothing.
    if (InstRunState().read_failed) {
        TellNotes();
        WSetExitCode(kExitReadFailed);
        return;
    }
    // An installation a killed run left unfinished is ended first, and
    // alone: its exit code and a line tell how it ended.
    int resumed = 0;
    std::string told;
    if (WResumeInterruptedRun(&resumed, &told)) {
        WSetExitCode(resumed);
        std::printf("%s\n", told.c_str());
        std::fflush(stdout);
        return;
    }
    if (allowed < 0) allowed = 0;
    if ((allowed & requested) != 0) {
        VSetOpMode(requested);
        ExecuteInstallation(nullptr);
    } else {
        TellNotes();  // the step a set's State.xml waits for
        std::fputs("preferred operation not possible\n", stdout);
        if ((allowed & kOpInstall) && requested == kOpUpdate) WSetExitCode(1);
    }
    if (WGetShutDownMode() == 10 && !InstRunState().failed) WReboot();
    std::fflush(stdout);
}

// -O: the installed version on standard output, the allowed modes as the
// exit code.
void PrintInstalled() {
    WAttachParentConsole();
    MakeTargetAbsolute();
    // The query opens the logs and may end State.xml: never under a live
    // installer's feet. 112 has none of the operation bits.
    if (RefuseUnlockedTarget()) return;
    g_modes_answered = true;
    DropMedVersion();
    // A system.xml that cannot be read tells no version and no modes: the
    // line names it and the answer is the refusal's.
    const int allowed = InstRunState().read_failed ? -1 : QueryOperationModes(0);
    if (InstRunState().read_failed) {
        TellNotes();
        WSetExitCode(-1);
        return;
    }
    WSetExitCode(allowed == -2 ? -1 : allowed);
    std::fflush(stdout);
}

void RunConsoleFlavour(const InstCmdLine& cl) {
    if (cl.banner) {
        WAttachParentConsole();
        std::fputs(InstBannerText().c_str(), stdout);
        std::fflush(stdout);
    } else if (cl.versions) {
        WriteVersionsReport();
    } else if (cl.dtds) {
        VSetupDtds(true);
    } else if (cl.installed) {
        PrintInstalled();
    } else {
        RunConsole();
    }
}

// The run's files and texts, given back at the end.
void ReleaseRun() {
    InstRun& run = InstRunState();
    run.state_file.clear();
    WCloseInstallLog();
    WClosePrintLog();
    run.package_dir.clear();
    run.target_dir.clear();
    run.target_from_cmdline = false;
    VReleaseCtrl();
    VFreeDtds();
    VLogFreeErrorBuffer();
}

}  // namespace

void VParseCommandLine(const std::vector<std::string>& args, InstCmdLine* cl) {
    for (size_t i = 0; i < args.size() && !cl->quit; ++i) {
        for (const Option& opt : kOptions) {
            if (args[i] != opt.name) continue;
            if (!opt.takes_value) {
                opt.apply(cl, "");
            } else if (i + 1 < args.size() && args[i + 1].size() > 2) {
                opt.apply(cl, args[i + 1]);
            }
        }
    }
    if (!cl->quit) ApplyAfterLoop(cl);
}

int VReadRegistrySettings() {
    InstRun& run = InstRunState();
    std::string value, unreadable;
    // Each value: read, not set (the default), or a settings file that cannot
    // be read, which stops the reading: nothing falls back to a default then.
    auto read = [&unreadable](const char* key, const char* name, std::string* out) {
        return unreadable.empty() ? WRegReadKeyValue(key, out, name, &unreadable) : -3;
    };
    if (read(kInstRegKey, "sysconf", &value) != 0) value = PchInstDefault(kDefSysConf);
    VSetSysConfDir(value.c_str());
    if (read(kInstRegKey, "statusfile", &run.state_file) != 0) run.state_file = run.state_file_path;
    if (run.package_dir.empty() && read(kInstRegKey, "packagedir", &run.package_dir) != 0)
        run.package_dir = ".";
    if (read(kInstRegKey, "reboot_command", &run.reboot_command) != 0)
        run.reboot_command = PchInstDefault(kDefRebootCommand);
    if (run.automatic && read(kInstSiblingRegKey, "restart_uxo", &run.restart_command) != 0)
        run.restart_command = PchInstDefault(kDefRestartCommand);
    if (unreadable.empty()) return 0;
    NoteUnreadableSettings(unreadable);
    WSetExitCode(kExitReadFailed);
    return -1;
}

int InitInstance(const std::vector<std::string>& args) {
    VInstallCrashFilter();
    // The console prompts and log lines may go to a pipe: a reader that goes
    // away must not end the program halfway through an installation.
    platform::ConsoleIgnoreBrokenPipe();
    g_settings_named = g_modes_answered = false;
    const bool settings_unreadable = WSetWorkingFlag(1) == -3;
    InstRunState() = InstRun{};
    VSetStateFilePath(PchInstDefault(kDefStateFile));
    VLogResetState();
    if (settings_unreadable) {
        NoteUnreadableSettings(platform::RegLevelFile(platform::kRegUser));
        WSetExitCode(kExitReadFailed);
        return InstRunState().error_count;
    }
    InstCmdLine cl;
    VParseCommandLine(args, &cl);
    if (cl.quit) {
        BreakRunningInstaller();
        return InstRunState().error_count;
    }
    if (VReadRegistrySettings() != 0) return InstRunState().error_count;
    if (!cl.console) {
        RunDialog();
    } else {
        RunConsoleFlavour(cl);
    }
    return InstRunState().error_count;
}

int ExitInstance() {
    InstRun& run = InstRunState();
    if (run.automatic && !run.restart_command.empty())
        ExecuteWinCommand(InstSplitCommand(run.restart_command), false);
    run.restart_command.clear();
    // A working flag left set that cannot be cleared (its file cannot be
    // read) tells others that an installer still runs: the run says so.
    if (WSetWorkingFlag(0) == -3) {
        NoteUnreadableSettings(platform::RegLevelFile(platform::kRegUser));
        if (WGetExitCode() == 0 && !g_modes_answered) WSetExitCode(kExitReadFailed);
    }
    ReleaseRun();
    VUnlockRun();
    VApplyTroubleFlags();
    return WGetExitCode();
}

void VApplyTroubleFlags() {
    const InstRun& run = InstRunState();
    // Several trouble flags: the last that applies wins.
    if (run.access_denied) WSetExitCode(kExitAccessDenied);
    if (run.locked_file) WSetExitCode(kExitLockedFile);
    if (run.disk_full) WSetExitCode(kExitDiskFull);
}

int WReboot() {
    InstRun& run = InstRunState();
    if (run.no_reboot) {
        WSetExitCode(kExitNoReboot);
        return 0;
    }
    ExecuteWinCommand(InstSplitCommand(run.reboot_command), false);
    return 0;
}

int WAttachParentConsole() {
    return 0;
}

void ShowConsoleWindows(int, int) {}

std::string InstBannerText() {
    return std::string("Zan-Installer (C) Orvel version ") + kInstallerBuild + "\n";
}
