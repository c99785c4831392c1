// Tests of the installer dialog's model without a display: the opening on
// real media made by mkmedium (allowed modes, refusals, runas), Start and a
// whole run in process with the bars, every end-of-run case with its
// messages and reboot, Enter during a run, Print Report and the creeping
// package bar on a test clock.
#include "installer/dialog/installerdlg.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "installer/app/instapp.h"
#include "installer/app/instlog.h"
#include "installer/app/instreg.h"
#include "installer/app/instrun.h"
#include "installer/engine/inst_proc_test_util.h"
#include "installer/engine/instmulti.h"
#include "installer/engine/instresume.h"
#include "installer/engine/instpkg.h"
#include "installer/inst_test_util.h"
#include "installer/xml/sysdesc.h"
#include "platform/clock.h"

namespace fs = std::filesystem;

namespace {

// Records what the dialog asks of its surroundings; the run runs at once on
// the calling thread.
struct RecordingShell : InstDlgShell {
    std::vector<std::pair<std::string, std::string>> boxes;  // text, caption
    std::vector<std::string> reports;
    int reboots = 0, wakes = 0, closes = 0, runs = 0;
    bool run_fails_to_start = false;
    void MessageBox(const std::string& text, const std::string& caption) override {
        boxes.emplace_back(text, caption);
    }
    bool ok_answer = true;
    bool AskOkCancel(const std::string& text, const std::string& caption) override {
        boxes.emplace_back(text, caption);
        return ok_answer;
    }
    int StartRun(InstRunWindow* window) override {
        if (run_fails_to_start) return -1;
        ++runs;
        ExecuteInstallation(window);
        return 0;
    }
    void Reboot() override {
        ++reboots;
        WReboot();
    }
    void ShowReport(const std::string& path) override { reports.push_back(path); }
    void Wake() override { ++wakes; }
    void Close() override { ++closes; }
    // The dialog font as 6 pixels a character.
    int TextWidth(const std::string& text) override { return int(text.size()) * 6; }
};

const char* kMedium = R"({"application": "ZANWS", "loglevel": "DEBUG", "version": "3.2.0.0", "build": "1.0",
  "repairable": "true" %s, "packages": [
   {"name": "p1", "version": "1.0.0.0", "description": "First package",
    "components": [{"name": "main", "files": [{"name": "a.txt", "origin": "f", "target": "bin", "content": "a\n"}]}]},
   {"name": "p2", "version": "1.0.0.0",
    "components": [{"name": "main", "files": [{"name": "b.txt", "origin": "f", "target": "etc", "content": "b\n"}]}]}]})";

class DlgTest : public InstTestDir {
  protected:
    void SetUp() override {
        sys_ = Path("sys");
        target_ = Path("target");
        fs::create_directories(sys_);
        fs::create_directories(target_);
        ASSERT_EQ(WRegWriteString(platform::kRegUser, kInstRegKey, "sysconf", sys_.c_str()), 0);
        ASSERT_EQ(WRegWriteString(platform::kRegUser, kInstRegKey, "statusfile", Path("State.xml").c_str()),
                  0);
        InstRunState() = InstRun{};
        VLogResetState();
        InstCtrlState().messages.clear();
        VResetProgress();
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << Read(sys_ + "/install.log");
        VUnlockRun();
        VClearDialog();
        VReleaseCtrl();
        WCloseInstallLog();
        WClosePrintLog();
        VFreeDtds();
        VResetMedium();
        VLogResetState();
        InstCtrlState().messages.clear();
    }

    // A medium with extra root keys (each with a leading comma).
    std::string Medium(const std::string& extra = "", const std::string& name = "med") {
        char json[2048];
        std::snprintf(json, sizeof json, kMedium, extra.c_str());
        MakeMedium(json, Path(name));
        return Path(name);
    }
    void InstalledVersion(const std::string& version) {
        Write(sys_ + "/system.xml", "<?xml version=\"1.0\"?>\n<system application=\"ZANWS\" version=\"" +
                                        version + "\" build=\"1.0\" targetpath=\"" + target_ + "\"/>\n");
    }

    // The start-up's part before the dialog: the run record on the medium
    // and the target, the settings, the DTDs; then the dialog opens.
    void Open(const std::string& medium) {
        InstCmdLine cl;
        VParseCommandLine({"-p", medium, "-t", target_}, &cl);
        ASSERT_FALSE(cl.console);
        VReadRegistrySettings();
        VSetupDtds(false);
        ASSERT_EQ(WSetDialog(&dlg_), 0);
        InstDlgOpen(&dlg_);
    }

    std::vector<bool> Enabled() {
        std::vector<bool> out;
        for (const InstDlgButton& r : dlg_.State().radio)
            out.push_back(r.enabled);
        return out;
    }
    int Checked() {
        for (int i = 0; i < 4; ++i)
            if (dlg_.State().radio[i].checked) return i;
        return -1;
    }

    // The installer program on the medium and the test's target: its exit
    // code (its output in out.txt).
    int Installer(std::vector<std::string> args, const std::string& medium) {
        args.insert(args.end(), {"-p", medium, "-t", target_});
        return RunInstaller(args).code & 0xff;
    }

    // Starts the installer program without waiting: its pid.
    pid_t StartInstaller(std::vector<std::string> args, const std::string& medium) {
        args.insert(args.end(), {"-p", medium, "-t", target_});
        return LaunchInstaller(args);
    }

    // The files below the target, relative.
    std::set<std::string> TargetFiles() {
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(target_))
            if (entry.is_regular_file()) files.insert(entry.path().lexically_relative(target_).string());
        return files;
    }

    std::string sys_, target_;
    RecordingShell shell_;
    CInstallerDlg dlg_{&shell_};
};

// A medium at version 3.3.0.0 whose packages (at 1.1.0.0) hold new contents;
// p2's pre script marks that it runs in the test folder and waits (bounded)
// for the test's go file.
std::string UpdateMedium(const std::string& dir) {
    const std::string pre = ProcScriptJson(
        "wait.sh", "s", "p2-pre", 0,
        "touch '" + dir + "/mark'\ni=0\nwhile [ ! -e '" + dir + "/go' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n");
    return R"({"application": "ZANWS", "loglevel": "DEBUG", "version": "3.3.0.0", "build": "1.0",
  "repairable": "true", "packages": [
   {"name": "p1", "version": "1.1.0.0", "priority": "1",
    "components": [{"name": "main", "files": [{"name": "a.txt", "origin": "f", "target": "bin", "content": "a2\n"}]}]},
   {"name": "p2", "version": "1.1.0.0", "priority": "2", "scripts": {"pre": [)" + pre + R"(]},
    "components": [{"name": "main", "files": [{"name": "b.txt", "origin": "f", "target": "etc", "content": "b2\n"}]}]}]})";
}

TEST_F(DlgTest, OpeningOffersTheAllowedModes) {
    const std::string medium = Medium();
    Open(medium);
    const InstDlgState& s = dlg_.State();
    EXPECT_EQ(Enabled(), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(Checked(), 0);
    EXPECT_EQ(WGetOpMode(), kOpInstall);
    EXPECT_TRUE(s.start.enabled);
    EXPECT_TRUE(s.finish.enabled);
    EXPECT_EQ(s.finish.label, "Cancel");
    EXPECT_FALSE(s.print.enabled);
    EXPECT_EQ(s.bar[0], 0);
    EXPECT_EQ(s.percent[1], "0%  ");
    EXPECT_EQ(s.application_kind, "ZANWS");
    EXPECT_EQ(InstCtrlState().messages, " Info\t\t\tRunning in User-Mode\n");
}

TEST_F(DlgTest, SameVersionOffersRepairAndDeinstallationWithRepairChecked) {
    InstalledVersion("3.2.0.0");
    Open(Medium());
    EXPECT_EQ(Enabled(), (std::vector<bool>{false, false, true, true}));
    EXPECT_EQ(Checked(), 2);
    EXPECT_EQ(WGetOpMode(), kOpRepair);
    InstDlgOnRadio(&dlg_, 3);
    EXPECT_EQ(Checked(), 3);
    EXPECT_EQ(WGetOpMode(), kOpDeinstall);
    InstDlgOnRadio(&dlg_, 0);  // disabled: nothing changes
    EXPECT_EQ(Checked(), 3);
}

TEST_F(DlgTest, RefusedMediumDisablesEverythingAndCancelShowsTheReason) {
    InstalledVersion("3.3.0.0");
    Open(Medium());
    const InstDlgState& s = dlg_.State();
    EXPECT_EQ(Enabled(), (std::vector<bool>(4, false)));
    EXPECT_EQ(Checked(), -1);
    EXPECT_FALSE(s.start.enabled);
    EXPECT_EQ(s.finish.label, "Cancel");
    ASSERT_TRUE(s.finish.enabled);
    InstDlgOnFinish(&dlg_);
    ASSERT_EQ(shell_.boxes.size(), 1u);
    EXPECT_EQ(shell_.boxes[0].second, "Zan-Installer Messages");
    EXPECT_EQ(shell_.boxes[0].first,
              "    Installation Error\tInstalled version of ZANWS (3.3.0.0) is more recent than version on "
              "medium (3.2.0.0).\n Info\t\t\tRunning in User-Mode\n");
    EXPECT_EQ(shell_.closes, 1);
    EXPECT_EQ(shell_.runs, 0);
}

TEST_F(DlgTest, RunasAdminWithRightsEnablesStartWithoutInfo) {
    Open(Medium(", \"runas\": \"admin\""));
    EXPECT_TRUE(dlg_.State().start.enabled);
    EXPECT_EQ(InstCtrlState().messages, "");
}

// Tests run as root, so the probe that finds no rights is put in.
TEST_F(DlgTest, RunasAdminWithoutRightsOffersNothingButFinish) {
    const InstAdminProbe before = PSetAdminProbe([] { return -1; });
    Open(Medium(", \"runas\": \"admin\""));
    PSetAdminProbe(before);
    const InstDlgState& s = dlg_.State();
    EXPECT_EQ(Enabled(), (std::vector<bool>(4, false)));
    EXPECT_EQ(Checked(), 0);  // allowed, checked, but not to be changed
    EXPECT_FALSE(s.start.enabled);
    EXPECT_TRUE(s.finish.enabled);
    EXPECT_EQ(s.finish.label, "Cancel");
    InstDlgOnRadio(&dlg_, 0);
    EXPECT_FALSE(s.start.enabled);
    InstDlgOnFinish(&dlg_);
    ASSERT_EQ(shell_.boxes.size(), 1u);
    EXPECT_EQ(shell_.boxes[0].first, " Warning\t\t\tYou must have administrator rights!\n");
    EXPECT_EQ(shell_.runs, 0);
    EXPECT_EQ(shell_.closes, 1);
}

TEST_F(DlgTest, StartRunsTheInstallationAndTheEndShowsTheResult) {
    Open(Medium());
    ASSERT_EQ(InstDlgOnStart(&dlg_), 0);
    InstDlgState& s = dlg_.State();
    // The run ran at once: the state right after Start stays until the end
    // is handled.
    EXPECT_EQ(shell_.runs, 1);
    EXPECT_TRUE(s.started);
    EXPECT_FALSE(s.start.enabled);
    EXPECT_FALSE(s.finish.enabled);
    EXPECT_EQ(s.finish.label, "Finish");
    EXPECT_EQ(Enabled(), (std::vector<bool>(4, false)));
    EXPECT_EQ(s.operation_name, "Installation");
    EXPECT_GT(shell_.wakes, 0);
    EXPECT_FALSE(s.package_text.empty());  // the run showed its packages
    // Enter before the end is handled: the messages so far, the dialog stays.
    InstDlgOnOkCancel(&dlg_);
    EXPECT_EQ(shell_.closes, 0);
    shell_.boxes.clear();
    InstDlgPump(&dlg_);
    EXPECT_EQ(s.bar[0], 100);
    EXPECT_EQ(s.bar[1], 0);
    EXPECT_EQ(s.package_line, "");
    EXPECT_EQ(s.percent[1], "");
    EXPECT_TRUE(s.finish.enabled);
    EXPECT_EQ(s.focus, "Print Report");
    EXPECT_EQ(InstCtrlState().messages, "Installation\t\tInstallation successfully completed.\n");
    EXPECT_EQ(Read(target_ + "/bin/a.txt"), "a\n");
    EXPECT_EQ(Read(target_ + "/etc/b.txt"), "b\n");
    InstDlgOnFinish(&dlg_);
    ASSERT_EQ(shell_.boxes.size(), 1u);
    EXPECT_EQ(shell_.closes, 1);
    EXPECT_EQ(shell_.reboots, 0);
}

// An update killed while it activates (p1 at the new version, p2 killed in
// its pre script): the dialog the operator starts next finishes it first and
// says so in a box, then offers what an installation at the new version
// allows. Every package is at the new version and nothing of the killed run
// is left: no temporary file, no run record, State.xml ended.
TEST_F(DlgTest, DialogFinishesAnUpdateKilledWhileActivating) {
    ASSERT_EQ(Installer({"-c", "-i"}, Medium()), 0);
    MakeMedium(UpdateMedium(dir_), Path("v2"));
    const pid_t pid = StartInstaller({"-c", "-u", "-x"}, Path("v2"));
    ASSERT_TRUE(AwaitFile(Path("mark")));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    Write(Path("go"), "");
    ASSERT_EQ(Read(target_ + "/bin/a.txt"), "a2\n");
    ASSERT_EQ(Read(target_ + "/etc/b.txt"), "b\n");

    Open(Path("v2"));
    ASSERT_EQ(shell_.boxes.size(), 1u);
    EXPECT_EQ(shell_.boxes[0],
              std::make_pair(std::string(" Info\t\t\tThe interrupted update has been completed.\n"),
                             std::string("Zan-Installer Messages")));
    EXPECT_EQ(Read(target_ + "/bin/a.txt"), "a2\n");
    EXPECT_EQ(Read(target_ + "/etc/b.txt"), "b2\n");
    for (const std::string& f : TargetFiles())
        EXPECT_EQ(f.find("~INS~TMP~"), std::string::npos) << f;
    EXPECT_FALSE(fs::exists(sys_ + "/InstallRun.txt"));
    const std::string state = Read(Path("State.xml"));
    EXPECT_NE(state.find("state=\"finished\""), std::string::npos) << state;
    const std::string sysdesc = Read(sys_ + "/system.xml");
    EXPECT_EQ(sysdesc.find("1.0.0.0"), std::string::npos) << sysdesc;
    // The same version is installed now: Repair (checked) and Deinstallation.
    EXPECT_EQ(Enabled(), (std::vector<bool>{false, false, true, true}));
    EXPECT_EQ(Checked(), 2);
    ASSERT_EQ(InstDlgOnStart(&dlg_), 0);
    InstDlgPump(&dlg_);
    EXPECT_EQ(InstCtrlState().messages,
              " Info\t\t\tRunning in User-Mode\nRepair\t\t\tRepair successfully completed.\n");
    EXPECT_EQ(WGetExitCode(), 0);
    InstDlgOnFinish(&dlg_);
    EXPECT_EQ(shell_.closes, 1);
}

// A repair that refuses a package (another version installed) does not say
// it succeeded, and the run ends with a failure code.
TEST_F(DlgTest, RepairThatRefusesAPackageDoesNotReportSuccess) {
    const std::string medium = Medium();
    ASSERT_EQ(Installer({"-c", "-i"}, medium), 0);
    std::string sysdesc = Read(sys_ + "/system.xml");
    const std::string p2 = "name=\"p2\" ver_major=\"1\"";
    const size_t at = sysdesc.find(p2);
    ASSERT_NE(at, std::string::npos) << sysdesc;
    sysdesc.replace(at, p2.size(), "name=\"p2\" ver_major=\"0\"");
    Write(sys_ + "/system.xml", sysdesc);
    Open(medium);
    ASSERT_EQ(Checked(), 2);
    ASSERT_EQ(InstDlgOnStart(&dlg_), 0);
    InstDlgPump(&dlg_);
    EXPECT_EQ(InstCtrlState().messages.find("successfully"), std::string::npos) << InstCtrlState().messages;
    EXPECT_NE(WGetExitCode(), 0);
}

// Another installer holds the target: the dialog says so and offers nothing.
TEST_F(DlgTest, BusyTargetOffersNothing) {
    const std::string medium = Medium();
    ASSERT_EQ(Installer({"-c", "-i"}, medium), 0);
    MakeMedium(UpdateMedium(dir_), Path("v2"));
    const pid_t pid = StartInstaller({"-c", "-u"}, Path("v2"));
    ASSERT_TRUE(AwaitFile(Path("mark")));
    Open(Path("v2"));
    const InstDlgState& s = dlg_.State();
    EXPECT_EQ(Enabled(), (std::vector<bool>(4, false)));
    EXPECT_FALSE(s.start.enabled);
    EXPECT_TRUE(s.finish.enabled);
    EXPECT_EQ(InstCtrlState().messages,
              "    Installation Error\tAnother installer is running on this target. Please start again when it "
              "has ended.\n");
    EXPECT_EQ(WGetExitCode(), 112);
    Write(Path("go"), "");
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Read(target_ + "/etc/b.txt"), "b2\n");
}

// The target's lock cannot be had at all (a folder holds its name): the
// dialog says so and offers nothing.
TEST_F(DlgTest, ALockThatCannotBeHadOffersNothing) {
    const std::string medium = Medium();
    ASSERT_EQ(Installer({"-c", "-i"}, medium), 0);
    fs::remove(sys_ + "/InstallRun.lock");
    fs::create_directories(sys_ + "/InstallRun.lock");
    Open(medium);
    EXPECT_EQ(Enabled(), (std::vector<bool>(4, false)));
    EXPECT_FALSE(dlg_.State().start.enabled);
    EXPECT_EQ(InstCtrlState().messages,
              std::string("    Installation Error\t") + kRunUnlockableMessage + "\n");
    EXPECT_EQ(WGetExitCode(), 112);
}

TEST_F(DlgTest, StartLineForEachMode) {
    const char* expected[] = {"Install: ZANWS Version 3.2.0.0", "Check/Update: ZANWS Version 3.2.0.0",
                              "Repair: ZANWS Version 3.2.0.0", "Deinstall: ZANWS Version 3.2.0.0"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(InstDlgStartLine(kInstDlgRadioModes[i], "ZANWS", "3.2.0.0"), expected[i]);
}

TEST_F(DlgTest, ARunThatCannotStartIsReported) {
    Open(Medium());
    shell_.run_fails_to_start = true;
    EXPECT_EQ(InstDlgOnStart(&dlg_), -1);
    const InstDlgState& s = dlg_.State();
    EXPECT_EQ(s.overall_line, "Install: ZANWS Version 3.2.0.0");
    EXPECT_FALSE(s.start.enabled);
    EXPECT_FALSE(s.finish.enabled);
    EXPECT_EQ(Enabled(), (std::vector<bool>(4, false)));
}

// Every end-of-run case on a prepared run record.
TEST_F(DlgTest, EndOfRunCases) {
    struct Case {
        const char* name;
        const char* op;
        int mode;
        bool failed;
        int errors;
        bool no_reboot;
        bool disk_full;
        const char* messages;
        int reboots;
        int exit_code;
        const char* finish;
        bool print;
        bool aborted;
    };
    const Case cases[] = {
        {"update ok", "Update", 10, false, 0, false, false,
         "Update\t\t\tUpdate successfully completed, press OK to reboot.\n", 1, 0, "Finish", false, false},
        {"update ok -n", "Update", 10, false, 0, true, false,
         "Update\t\t\tUpdate successfully completed, press OK to reboot.\n", 1, 100, "Finish", false, false},
        {"update failed", "Update", 10, true, 1, false, false,
         "Update\t\t\tUpdate completed with errors, system is NOT going to reboot.\n", 0, 0, "Finish", false,
         false},
        {"deinstall errors", "Deinstallation", 10, false, 2, true, false,
         "Deinstallation\t\tDeinstallation successfully completed with error(s), press OK to reboot.\n", 1,
         100, "Finish", false, false},
        {"deinstall clean", "Deinstallation", 10, false, 0, true, false,
         "Deinstallation\t\tDeinstallation successfully completed , press OK to reboot.\n", 1, 100, "Finish",
         false, false},
        {"fatal script", "Installation", -32, true, 1, false, false,
         "Installation error\t\tAn error occurred. Please print report and abort Installation.\n", 0, 0,
         "Abort", true, true},
        {"fatal script in deinstallation", "Deinstallation", -32, false, 0, false, false,
         "Deinstallation error\t\tError occured! Please confer log files.\n", 0, 0, "Finish", false, false},
        {"components missing", "Repair", -8, false, 0, false, false,
         "Repair error\t\tRepair was finished. One or more components required by the Repair  have not "
         "been "
         "found or failed.\n",
         0, 0, "Finish", false, true},
        {"done", "Repair", 0, false, 0, false, false, "Repair\t\t\tRepair successfully completed.\n", 0, 0,
         "Finish", false, false},
        {"done, disk full", "Repair", 16, false, 0, false, true,
         "ERROR\t\t\tSerious problems occured at Repair .\n", 0, 103, "Finish", false, false},
        {"failed", "Installation", 0, true, 3, false, false,
         "Error\t\t\t3 fatal error(s) occured in package 'Installing p2'! aborting.\n", 0, 0, "Finish", false,
         false},
        {"other", "Update", 7, false, 0, false, false,
         "Update error\t\tError occured! Please confer log files.\n", 0, 0, "Finish", false, false},
    };
    for (const Case& c : cases) {
        InstRunState() = InstRun{};
        InstRun& run = InstRunState();
        run.failed = c.failed;
        run.error_count = c.errors;
        run.no_reboot = c.no_reboot;
        run.disk_full = c.disk_full;
        run.reboot_command = "/bin/true";
        InstCtrlState().messages.clear();
        RecordingShell shell;
        CInstallerDlg dlg(&shell);
        dlg.State().operation_name = c.op;
        dlg.State().finish.label = "Finish";
        dlg.SetPackageText(c.name == std::string("failed") ? "Installing p2" : "");
        dlg.RunEnded(c.mode);
        InstDlgPump(&dlg);
        const InstDlgState& s = dlg.State();
        std::string shown = InstCtrlState().messages;
        for (auto& box : shell.boxes)
            shown += box.first;
        EXPECT_EQ(shown, c.messages) << c.name;
        EXPECT_EQ(shell.reboots, c.reboots) << c.name;
        EXPECT_EQ(WGetExitCode(), c.exit_code) << c.name;
        EXPECT_EQ(s.finish.label, c.finish) << c.name;
        EXPECT_TRUE(s.finish.enabled) << c.name;
        EXPECT_EQ(s.print.enabled, c.print) << c.name;
        EXPECT_EQ(s.aborted, c.aborted) << c.name;
        EXPECT_EQ(s.bar[0], 100) << c.name;
        EXPECT_EQ(s.run_result, c.errors) << c.name;
        // A reboot shows the messages before it, in the messages box.
        if (c.reboots) {
            ASSERT_EQ(shell.boxes.size(), 1u) << c.name;
            EXPECT_EQ(shell.boxes[0].second, "Zan-Installer Messages");
        }
    }
}

TEST_F(DlgTest, FailedRunWithoutPackageNamesNoName) {
    InstRunState().failed = true;
    InstRunState().error_count = 1;
    dlg_.State().operation_name = "Installation";
    InstDlgOnRunFinished(&dlg_, 0);
    EXPECT_EQ(InstCtrlState().messages,
              "Error\t\t\t1 fatal error(s) occured in package '(no name)'! aborting.\n");
}

TEST_F(DlgTest, BarsAndLinesFromTheRun) {
    InstDialogTarget& target = dlg_;
    target.SetProgress(1, 42.9f);
    target.SetProgress(2, 250.0f);
    target.SetOverallText("overall");
    target.SetPackageText("Installing p1");
    const InstDlgState& s = dlg_.State();
    EXPECT_EQ(s.bar[0], 42);
    EXPECT_EQ(s.percent[0], "42%  ");
    EXPECT_EQ(s.bar[1], 100);
    EXPECT_EQ(s.percent[1], "100%  ");
    EXPECT_EQ(s.overall_line, "overall");
    EXPECT_EQ(s.package_line, "Installing p1");
    EXPECT_EQ(s.package_text, "Installing p1");
}

TEST_F(DlgTest, CreepingTimerOnTheClock) {
    platform::TestClock clock;
    platform::ScopedClock use(&clock);
    InstDialogTarget& target = dlg_;
    const InstDlgState& s = dlg_.State();
    target.SetProgress(2, 20.0f);
    target.StartProgressTimer(4);  // 20 per second up to 100
    InstDlgPump(&dlg_);
    EXPECT_EQ(s.bar[1], 20);  // no tick before a second has passed
    clock.Advance(999999);
    InstDlgPump(&dlg_);
    EXPECT_EQ(s.bar[1], 20);
    clock.Advance(1);
    InstDlgPump(&dlg_);
    EXPECT_EQ(s.bar[1], 40);
    clock.Advance(2000000);  // two ticks due at once
    InstDlgPump(&dlg_);
    EXPECT_EQ(s.bar[1], 80);
    EXPECT_EQ(s.percent[1], "80%  ");
    clock.Advance(1000000);
    InstDlgPump(&dlg_);
    EXPECT_EQ(s.bar[1], 100);
    EXPECT_TRUE(s.creep_on);
    clock.Advance(1000000);  // the tick that finds no steps left stops it
    InstDlgPump(&dlg_);
    EXPECT_FALSE(s.creep_on);
    EXPECT_EQ(s.bar[1], 100);

    // Above 99 the creep starts again from 1; StopCreep stops it at once.
    target.StartProgressTimer(3);
    EXPECT_FLOAT_EQ(s.creep_step, 33.0f);
    clock.Advance(1000000);
    InstDlgPump(&dlg_);
    EXPECT_EQ(s.bar[1], 34);
    target.StopProgressTimer(1);
    clock.Advance(5000000);
    InstDlgPump(&dlg_);
    EXPECT_EQ(s.bar[1], 34);
    // No steps counts as one: no division by zero.
    target.StartProgressTimer(0);
    EXPECT_TRUE(s.creep_on);
}

TEST_F(DlgTest, NextDiscQuestionInTheDialogsBox) {
    ASSERT_EQ(WSetDialog(&dlg_), 0);
    shell_.ok_answer = false;
    EXPECT_FALSE(WAskForNextDisc());
    shell_.ok_answer = true;
    EXPECT_TRUE(WAskForNextDisc());
    const std::pair<std::string, std::string> box{"Please, insert the next disk", "Zan-Installer"};
    EXPECT_EQ(shell_.boxes, (std::vector<std::pair<std::string, std::string>>{box, box}));
}

TEST_F(DlgTest, PrintReportOpensAReadableReport) {
    InstRunState().sysconf_dir = sys_;
    InstDlgOnPrintReport(&dlg_);
    EXPECT_TRUE(shell_.reports.empty());
    Write(sys_ + "/print.prn", "report\n");
    InstDlgOnPrintReport(&dlg_);
    EXPECT_EQ(shell_.reports, std::vector<std::string>{sys_ + "/print.prn"});
}

}  // namespace
