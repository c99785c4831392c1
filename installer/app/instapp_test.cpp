// Tests of the installer program's start and end: the option table in
// process, the flavours that end at once through the real program, -q against
// waiters in other processes, `working`, the reboot and the exit codes.
#include "installer/app/instapp.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "installer/app/instexec.h"
#include "installer/app/instlog.h"
#include "installer/app/instreg.h"
#include "installer/app/instrun.h"
#include "installer/inst_test_util.h"
#include "installer/xml/xmldoc.h"
#include "platform/clock.h"
#include "platform/launch.h"
#include "platform/namedevent.h"
#include "platform/path.h"

namespace {

// ProgramPrintsTheBanner and ProgramFlavoursThatEndAtOnce compare this with the program's whole
// standard output, so the line end counts and one more printed character fails them.
const char kBanner[] =
    "Zan-Installer (C) Orvel version <3.2.0.0><07-05-25><14:13:55><Zan-Installer (Release)>\n";
// The order matters: ProgramFlavoursThatEndAtOnce compares file i of this list with DtdText(i).
const char* const kDtdFiles[] = {"install_dtd.xml", "system_dtd.xml", "package_dtd.xml", "messages_dtd.xml"};

// The run state is one object for the whole process, so each test starts by putting a fresh
// InstRun into it. Tests then either drive the parser and the settings functions in this process
// and look at that state, or start the real program and look only at its output, its exit and the
// files and values it leaves.
class InstAppTest : public InstTestDir {
  protected:
    InstAppTest() { InstRunState() = InstRun{}; }

    // Resets the run state before parsing, so table rows do not inherit from each other. The reset
    // also drops whatever VReadRegistrySettings stored, so a test that needs both has to parse
    // first and read the settings afterwards.
    InstCmdLine Parse(std::vector<std::string> args) {
        InstRunState() = InstRun{};
        InstCmdLine cl;
        VParseCommandLine(args, &cl);
        return cl;
    }
    std::string UserValue(const char* name) {
        std::string v;
        return platform::RegReadValue(platform::kRegUser, kInstRegKey, name, &v) == 0 ? v : "<none>";
    }
    // Reaps the child. One that a signal ended gives 100, so its death cannot pass for the exit
    // code 0 the tests expect.
    static int ExitOf(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    }
};

TEST_F(InstAppTest, OptionTable) {
    // 301 characters with the slash, to show that -p and -t keep a long value whole.
    const std::string long_dir = "/" + std::string(300, 'p');
    // The expected fields after args are in the order in which the loop below checks them, except
    // that package comes first in both. Every row states the full result, so an option that
    // changes something it should not touch fails too.
    struct Case {
        std::vector<std::string> args;
        std::string package;
        bool console;
        int mode;
        std::string target;
        bool load, activate, state_on;
        bool versions, dtds, banner, installed;
    };
    // Some rows show how options combine. -l alone clears activate, -m alone clears load, but -l
    // -m leaves both phases on and turns the state off; a further -x turns the state on again.
    // With -i and -d the first one decides: -i -d gives mode 8, -d -i stays at 1. A repeated -t
    // keeps the first value that was long enough, so aaa wins over bbb.
    const Case cases[] = {
        // a value of two characters or fewer is not taken
        {{"-p", "x"}, "", false, 1, "", true, true, false, false, false, false, false},
        {{"-p", "abc"}, "abc", false, 1, "", true, true, false, false, false, false, false},
        {{"-p", long_dir}, long_dir, false, 1, "", true, true, false, false, false, false, false},
        // -c is no folder and still switches to the console
        {{"-p", "-c"}, "", true, 1, "", true, true, false, false, false, false, false},
        {{"-i", "-d"}, "", false, 8, "", true, true, false, false, false, false, false},
        {{"-d", "-i"}, "", false, 1, "", true, true, false, false, false, false, false},
        // -k clears -v, -v does not clear -k: the versions report comes first
        {{"-v", "-k"}, "", true, 1, "", true, true, false, false, true, false, false},
        {{"-k", "-v"}, "", true, 1, "", true, true, false, true, true, false, false},
        {{"-v", "-k", "-V"}, "", true, 1, "", true, true, false, false, false, true, false},
        {{"-k", "-v", "-O"}, "", true, 1, "", true, true, false, false, false, false, true},
        {{"-l"}, "", false, 1, "", true, false, true, false, false, false, false},
        {{"-k", "-m"}, "", true, 1, "", false, true, true, false, false, false, false},
        {{"-l", "-m"}, "", false, 1, "", true, true, false, false, false, false, false},
        {{"-l", "-m", "-x"}, "", false, 1, "", true, true, true, false, false, false, false},
        {{"-t", "aaa", "-t", "bbb"}, "", false, 1, "aaa", true, true, false, false, false, false, false},
        {{"-t", "a", "-t", "b"}, "", false, 1, "", true, true, false, false, false, false, false},
        {{"-t", long_dir}, "", false, 1, long_dir, true, true, false, false, false, false, false},
        {{"-v", "-A"}, "", true, 2, "", true, true, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        // The failure text names the row by its arguments, each cut to eight characters so that
        // long_dir does not flood the message.
        std::string name;
        for (const auto& a : c.args)
            name += a.substr(0, 8) + " ";
        InstCmdLine cl = Parse(c.args);
        const InstRun& run = InstRunState();
        EXPECT_EQ(run.package_dir, c.package) << name;
        EXPECT_EQ(cl.console, c.console) << name;
        EXPECT_EQ(WGetOpMode(), c.mode) << name;
        EXPECT_EQ(run.target_dir, c.target) << name;
        EXPECT_EQ(run.load_phase, c.load) << name;
        EXPECT_EQ(run.activate_phase, c.activate) << name;
        EXPECT_EQ(run.state_enabled, c.state_on) << name;
        EXPECT_EQ(cl.versions, c.versions) << name;
        EXPECT_EQ(cl.dtds, c.dtds) << name;
        EXPECT_EQ(cl.banner, c.banner) << name;
        EXPECT_EQ(cl.installed, c.installed) << name;
    }
    // An explicit mode option such as -A makes WModeNotRequested return 0; -c selects no mode, so
    // it returns 1.
    Parse({"-A"});
    EXPECT_TRUE(InstRunState().automatic);
    EXPECT_EQ(WModeNotRequested(), 0);
    Parse({"-c"});
    EXPECT_EQ(WModeNotRequested(), 1);
}

TEST_F(InstAppTest, QuitEndsTheCommandLine) {
    // -i stands before -q and the other options after it. The mode still ends as 1, so not even
    // the earlier -i has an effect, and the missing user key shows that the -s after -q stored
    // nothing.
    InstCmdLine cl = Parse({"-i", "-q", "-s", "/never/written", "-d"});
    EXPECT_TRUE(cl.quit);
    EXPECT_EQ(WGetOpMode(), 1);
    EXPECT_FALSE(platform::RegKeyExists(platform::kRegUser, kInstRegKey));
}

TEST_F(InstAppTest, CheckFolderIsCreatedUnlessTooLong) {
    // Two levels deep, so the parent folder has to be created as well.
    const std::string check = Path("check/sub");
    Parse({"-e", check});
    EXPECT_EQ(InstRunState().check_dir, check);
    EXPECT_TRUE(platform::PathIsDir(check));
    // The number of c's depends on the test folder, so the path comes out equally long wherever
    // that folder lies: a dir_ of 20 characters gets 238 of them. dir_ itself must not be longer
    // than 258.
    const std::string too_long = Path(std::string(258 - dir_.size(), 'c'));
    Parse({"-e", too_long});
    EXPECT_EQ(InstRunState().check_dir, "");
    // A refused folder leaves no trace: check_dir stays empty and nothing is made on disk.
    EXPECT_FALSE(platform::PathExists(too_long));
}

TEST_F(InstAppTest, ProgramPrintsTheBanner) {
    platform::LaunchResult r = RunInstaller({"-V"});
    ASSERT_EQ(r.outcome, platform::LaunchOutcome::kExited) << r.error;
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(Read(Path("out.txt")), kBanner);
}

TEST_F(InstAppTest, ProgramFlavoursThatEndAtOnce) {
    // A row with neither flag set expects the versions report, so the three outcomes exclude each
    // other.
    struct Case {
        std::vector<std::string> args;
        bool banner;
        bool dtd_files;
    };
    const Case cases[] = {
        {{"-k"}, false, true},        {{"-v", "-k"}, false, true},
        {{"-k", "-v"}, false, false},  // the versions report instead
        {{"-k", "-V"}, true, false},  {{"-v", "-V"}, true, false},
    };
    // The versions report goes into the test's folder, never to the default.
    ASSERT_EQ(WRegWriteString(platform::kRegSystem, kInstRegKey, "versionfile", Path("versions.xml").c_str()),
              0);
    int n = 0;
    for (const Case& c : cases) {
        // The report of an earlier row would otherwise satisfy or spoil this row's check.
        std::filesystem::remove(Path("versions.xml"));
        // Each row runs in a new folder (run0, run1 and so on), because the DTD files land in the
        // working folder and those of an earlier row would still be there.
        const std::string cwd = Path("run" + std::to_string(n++));
        ASSERT_EQ(platform::PathCreateDirs(cwd), 0);
        platform::LaunchResult r = RunInstaller(c.args, cwd);
        ASSERT_EQ(r.outcome, platform::LaunchOutcome::kExited) << r.error;
        EXPECT_EQ(Read(Path("out.txt")), c.banner ? kBanner : "") << c.args[0] << c.args.back();
        const bool report = !c.banner && !c.dtd_files;
        EXPECT_EQ(platform::PathExists(Path("versions.xml")), report) << c.args[0] << c.args.back();
        // The four files are looked for in every row, so a flavour that should not write them is
        // caught as well.
        for (int i = 0; i < 4; ++i) {
            const std::string file = cwd + "/" + kDtdFiles[i];
            EXPECT_EQ(platform::PathExists(file), c.dtd_files) << file;
            if (c.dtd_files) {
                EXPECT_EQ(Read(file), DtdText(i)) << file;
            }
        }
    }
}

TEST_F(InstAppTest, DialogRunSaysItCannotCreateTheDialog) {
    platform::LaunchResult r = RunInstaller({"-i"});
    ASSERT_EQ(r.outcome, platform::LaunchOutcome::kExited) << r.error;
    // Only a normal end and the exact message are required here; the exit code is not checked.
    EXPECT_EQ(Read(Path("err.txt")), "Error: Fatal Error - unable to create dialog instance\n");
}

TEST_F(InstAppTest, SysconfOptionIsStoredAndUsedByThisRun) {
    const std::string sysconf = Path(std::string(300, 's'));
    // Runs in this process, so the directory can be asked for directly afterwards. The -V asks for
    // nothing but the banner, and ExitInstance below completes the start.
    InitInstance({"-s", sysconf, "-V"});
    EXPECT_EQ(std::string(PchGetSysConfDir()), sysconf);  // whole, not cut at 255
    EXPECT_EQ(UserValue("sysconf"), sysconf);
    ExitInstance();
}

TEST_F(InstAppTest, WorkingIsWrittenOnlyIntoAnExistingUserKey) {
    // Without a user key the run must not create one just to store the flag, so the file user.ini
    // does not appear. The second run finds an empty key, and the "0" in it can only come from
    // that run.
    ASSERT_EQ(RunInstaller({"-V"}).code, 0);
    EXPECT_FALSE(platform::PathExists(Path("user.ini")));
    ASSERT_EQ(platform::RegCreateKey(platform::kRegUser, kInstRegKey), 0);
    ASSERT_EQ(RunInstaller({"-V"}).code, 0);
    EXPECT_EQ(UserValue("working"), "0");
}

TEST_F(InstAppTest, StoreValuesAndDefaults) {
    const std::string sys = Path("sys");
    ASSERT_EQ(WRegWriteString(platform::kRegSystem, kInstRegKey, "sysconf", sys.c_str()), 0);
    ASSERT_EQ(WRegWriteString(platform::kRegSystem, kInstRegKey, "packagedir", "/pkgs"), 0);
    VReadRegistrySettings();
    EXPECT_EQ(std::string(PchGetSysConfDir()), sys);  // no user key: the system level
    EXPECT_EQ(InstRunState().package_dir, "/pkgs");
    // The user key exists without the values: not found there, and the system
    // level is not asked.
    ASSERT_EQ(platform::RegCreateKey(platform::kRegUser, kInstRegKey), 0);
    std::string value;
    // -2 means that the key exists but the value does not.
    EXPECT_EQ(WRegReadValue(&value, "sysconf"), -2);
    // Clears the directories taken from the system level above, so the checks below see only what
    // the second read sets.
    InstRunState() = InstRun{};
    // Set before the settings are read, to show that the read does not replace a state file path
    // that is already there.
    VSetStateFilePath("/state/path.xml");
    VReadRegistrySettings();
    const InstRun& run = InstRunState();
    EXPECT_EQ(run.sysconf_dir, PchInstDefault(kDefSysConf));
    EXPECT_EQ(run.package_dir, ".");
    EXPECT_EQ(run.state_file, "/state/path.xml");
    EXPECT_EQ(run.reboot_command, "/sbin/shutdown -r now");
    EXPECT_EQ(run.restart_command, "");  // read in automatic mode only
    // rfind with position 0 tests only the start of the string, so 0 means that the path begins
    // with this prefix.
    for (InstDefault d : {kDefSysConf, kDefStateFile, kDefVersionFile, kDefDumpFile})
        EXPECT_EQ(std::string(PchInstDefault(d)).rfind("/var/lib/trel/", 0), 0u) << PchInstDefault(d);
    EXPECT_EQ(std::string(PchInstDefault(kDefRestartCommand)).rfind("/opt/orvel/zan-am/", 0), 0u);
}

TEST_F(InstAppTest, WorkingFlagAndLastOperation) {
    EXPECT_EQ(WSetWorkingFlag(1), -1);  // the key is not created
    EXPECT_FALSE(platform::PathExists(Path("user.ini")));
    int mode = -1;
    // Nothing has created the system key yet, so the read reports -1 rather than the -2 of the
    // later call.
    EXPECT_EQ(WReadLastOperation(&mode), -1);
    ASSERT_EQ(WRegWriteString(platform::kRegSystem, kInstRegKey, "LastOperation", "Repair"), 0);
    // A subkey of the installer's key, there to show that the first successful read removes it.
    ASSERT_EQ(platform::RegCreateKey(platform::kRegSystem, std::string(kInstRegKey) + "\\0001"), 0);
    EXPECT_EQ(WReadLastOperation(&mode), 0);
    EXPECT_EQ(mode, 4);
    // The last operation can be read only once: "Repair" gave mode 4 above, and now the value is
    // gone.
    EXPECT_EQ(WReadLastOperation(&mode), -2);
    EXPECT_FALSE(platform::RegKeyExists(platform::kRegSystem, std::string(kInstRegKey) + "\\0001"));
    EXPECT_EQ(WIsAdministrator(), 0);  // the test owns the settings folder
}

// A test clock that runs a check whenever the code under test sleeps.
class HookClock : public platform::TestClock {
  public:
    std::function<void()> on_sleep;
    // The hook runs before the time moves on, so it sees the state in which the code under test
    // went to sleep.
    void SleepMicros(int64_t micros) override {
        if (on_sleep) on_sleep();
        TestClock::SleepMicros(micros);
    }
};

TEST_F(InstAppTest, QuitWakesAWaiterAndHoldsTheEventSetForFifteenSeconds) {
    ASSERT_EQ(platform::RegCreateKey(platform::kRegUser, kInstRegKey), 0);
    // The waiter sends one byte through this pipe once it is listening, and the parent blocks
    // until it arrives. Without it -q could set the event before the waiter is there.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t waiter = fork();
    // The child leaves through _exit, so it runs neither the remaining tests nor the fixture's
    // cleanup. The codes 20, 21 and 22 tell which step failed.
    if (waiter == 0) {
        platform::NamedEvent ev;
        if (platform::EventOpen("Zan-Installer break event", &ev) != 0 || platform::EventListen(&ev) != 0)
            _exit(20);
        if (write(ready[1], "r", 1) != 1) _exit(21);
        _exit(platform::EventWait(&ev, -1) == 0 ? 0 : 22);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);

    HookClock clock;
    platform::ScopedClock use(&clock);
    std::string working_during;
    // Stays -1 if the code never sleeps, which fails the check below.
    int late_waiter = -1;
    // Runs in the middle of the -q hold. A process that opens the event only now must still get
    // through its wait and find the event set afterwards, so one waiter does not use the event up.
    // The hook reaps that process before it lets the sleep go on.
    clock.on_sleep = [&] {
        working_during = UserValue("working");
        pid_t pid = fork();
        if (pid == 0) {
            platform::NamedEvent ev;
            _exit(platform::EventOpen("Zan-Installer break event", &ev) == 0 &&
                          platform::EventWait(&ev, -1) == 0 && platform::EventIsSet(ev)
                      ? 0
                      : 1);
        }
        late_waiter = ExitOf(pid);
    };
    const int64_t before = clock.NowMicros();
    InitInstance({"-q"});
    // The clock counts microseconds, so this is exactly fifteen seconds of test time, however the
    // code divides it into sleeps.
    EXPECT_EQ(clock.NowMicros() - before, 15000000);
    EXPECT_EQ(ExitOf(waiter), 0);
    EXPECT_EQ(late_waiter, 0);
    EXPECT_EQ(working_during, "1");
    EXPECT_EQ(ExitInstance(), 0);
    EXPECT_EQ(UserValue("working"), "0");
    platform::NamedEvent ev;
    ASSERT_EQ(platform::EventOpen("Zan-Installer break event", &ev), 0);
    EXPECT_FALSE(platform::EventIsSet(ev));  // let go when -q ended
    platform::EventClose(&ev);
}

TEST_F(InstAppTest, TroubleFlagsGiveTheExitCode) {
    struct Case {
        bool access, locked, full;
        int code;
    };
    // The rows fix the order of precedence: a full disk (103) beats a locked file (101), which
    // beats denied access (102). Access and locked together give 101, for example, and adding full
    // makes it 103.
    const Case cases[] = {
        {true, true, true, 103},   {true, true, false, 101}, {true, false, false, 102},
        {false, true, false, 101}, {true, false, true, 103}, {false, false, false, 0},
    };
    for (const Case& c : cases) {
        InstRunState() = InstRun{};
        InstRun& run = InstRunState();
        run.access_denied = c.access;
        run.locked_file = c.locked;
        run.disk_full = c.full;
        EXPECT_EQ(ExitInstance(), c.code) << c.access << c.locked << c.full;
    }
}

TEST_F(InstAppTest, RebootStartsTheStoredCommandUnlessNoRebootIsAsked) {
    const std::string record = Path("reboot.txt");
    // The test child writes the arguments after the record path to that file, one per line. "-r"
    // and "now" on separate lines show that the stored command was split into arguments.
    const std::string command = std::string(INSTALLER_TESTCHILD) + " record " + record + " -r now";
    ASSERT_EQ(WRegWriteString(platform::kRegUser, kInstRegKey, "reboot_command", command.c_str()), 0);
    Parse({"-n"});
    VReadRegistrySettings();
    WReboot();
    // Waits for a child that may have been started, so the missing record means that none was, not
    // that it was still running.
    platform::LaunchWaitStartedChildren();
    EXPECT_EQ(WGetExitCode(), 100);
    EXPECT_FALSE(platform::PathExists(record));

    // This Parse resets the state and so drops -n and the exit code 100. The stored command is
    // lost with it and has to be read again before WReboot.
    Parse({"-c"});
    VReadRegistrySettings();
    WReboot();
    platform::LaunchWaitStartedChildren();
    EXPECT_EQ(WGetExitCode(), 0);
    EXPECT_EQ(Read(record), "-r\nnow\n");
}

TEST_F(InstAppTest, AutomaticModeStartsTheRestartCommandAtTheEnd) {
    const std::string record = Path("restart.txt");
    const std::string command = std::string(INSTALLER_TESTCHILD) + " record " + record + " restarted";
    ASSERT_EQ(WRegWriteString(platform::kRegUser, kInstSiblingRegKey, "restart_uxo", command.c_str()), 0);
    // -A has to be parsed before the settings are read, because the restart command is read in
    // automatic mode only.
    Parse({"-A"});
    VReadRegistrySettings();
    EXPECT_EQ(ExitInstance(), 0);
    // ExitInstance does not wait for the command, so the record can be read only after this.
    platform::LaunchWaitStartedChildren();
    EXPECT_EQ(Read(record), "restarted\n");
}

}  // namespace
