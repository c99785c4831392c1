// Test helpers of the installer: a temporary folder that is also the settings
// folder (TREL_SETTINGS_DIR), file reading, and runs of the real installer
// program and of the test child. Every test starts with an extracting thread
// and a watch thread that work, whatever the tests before it left behind (a
// failed member stops the extracting thread for good, a break fires the
// watch thread for good).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/dialog/instprogress.h"
#include "installer/engine/instpkg.h"
#include "installer/media/instextract.h"
#include "installer/xml/xmldoc.h"
#include "platform/clock.h"
#include "platform/launch.h"

class InstTestDir : public ::testing::Test {
  protected:
    InstTestDir() {
        char tmpl[] = "/tmp/trel-installer-XXXXXX";
        dir_ = mkdtemp(tmpl);
        setenv("TREL_SETTINGS_DIR", dir_.c_str(), 1);
        LMRenewExtracting();
    }
    ~InstTestDir() override {
        unsetenv("TREL_SETTINGS_DIR");
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // A fresh run record and log state, this folder as the system-description
    // folder and install.log open in it at DEBUG: for tests of modules that
    // log or run scripts.
    void StartLoggedRun() {
        InstRunState() = InstRun{};
        VLogResetState();
        VSetSysConfDir(dir_.c_str());
        VOpenInstallLog(dir_.c_str(), "install.log");
        VLogSetThreshold(kLogDebug);
    }

    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static void Write(const std::string& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }

    // Runs a program with the settings folder in its environment, its output
    // in out.txt and err.txt of the folder (or the files given: two runs at
    // once each have their own), in the given working folder.
    platform::LaunchResult Run(const std::string& program, std::vector<std::string> args,
                               const std::string& cwd = "", std::vector<std::string> extra_env = {},
                               const std::string& out_file = "", const std::string& err_file = "") {
        platform::LaunchRequest request;
        request.program = program;
        request.argv = {program};
        request.argv.insert(request.argv.end(), args.begin(), args.end());
        // The extra items come first: a program reads the first of a name.
        request.env = extra_env;
        for (const char* item : {"PATH=/usr/bin:/bin"})
            request.env.push_back(item);
        request.env.push_back("TREL_SETTINGS_DIR=" + dir_);
        request.env.push_back("HOME=" + dir_);
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            const char* v = getenv(name);
            if (v) request.env.push_back(std::string(name) + "=" + v);
        }
        request.stdout_file = out_file.empty() ? Path("out.txt") : out_file;
        request.stderr_file = err_file.empty() ? Path("err.txt") : err_file;
        request.working_dir = cwd.empty() ? dir_ : cwd;
        return platform::LaunchRun(request);
    }
    platform::LaunchResult RunInstaller(std::vector<std::string> args, const std::string& cwd = "") {
        return Run(INSTALLER_PATH, std::move(args), cwd);
    }
    // Starts the installer program without waiting, in this process's
    // environment, its standard output in out.txt: its pid. A runner (such as
    // setpriv with its options) starts it when given.
    pid_t LaunchInstaller(std::vector<std::string> args, std::vector<std::string> runner = {}) {
        const std::string out = Path("out.txt");
        runner.push_back(INSTALLER_PATH);
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> argv;
            for (auto& a : runner)
                argv.push_back(a.data());
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            if (!freopen(out.c_str(), "w", stdout)) _exit(126);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }
    // Waits (bounded, about 20 seconds) until the file exists.
    static bool AwaitFile(const std::string& path) {
        for (int i = 0; i < 20000 && !std::filesystem::exists(path); ++i)
            platform::SleepMillis(1);
        return std::filesystem::exists(path);
    }
    // Waits (bounded, as AwaitFile) until the file holds exactly text, which a
    // writer that creates the file first and writes it after may not have
    // done yet when the file appears. The content last read.
    static std::string AwaitContent(const std::string& path, const std::string& text) {
        std::string content = Read(path);
        for (int i = 0; i < 20000 && content != text; ++i) {
            platform::SleepMillis(1);
            content = Read(path);
        }
        return content;
    }

    // Reads the medium's package list the way the run control does before
    // the phases: the run record pointed at the medium, the system-description
    // folder and the target (fixed as from the command line), the operation
    // mode set, install.xml read and the package folder searched. The list
    // (owned by the caller) or NULL.
    InstPkg* ReadMediumList(const std::string& medium, const std::string& sysconf, const std::string& target,
                            int mode) {
        VResetMedium();
        InstRun& run = InstRunState();
        run.package_dir = medium;
        run.sysconf_dir = sysconf;
        run.pkg_installed = run.delta = false;
        WSetTargetPath(target.c_str());
        run.target_from_cmdline = true;
        VSetOpMode(mode);
        EXPECT_EQ(WReadMediumHeader(), 0);
        InstPkg* list = PScanForInstFile();
        EXPECT_NE(list, nullptr);
        VSearchArchives(list);
        return list;
    }

    // Makes a medium in the folder out from a mkmedium description (JSON).
    void MakeMedium(const std::string& json, const std::string& out) {
        Write(Path("medium.json"), json);
        const std::string cmd = "python3 '" MKMEDIUM_SCRIPT "' '" + Path("medium.json") + "' '" + out + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }

    std::string dir_;
};

// Tests of the engines on a medium: a logged run with the DTDs set up, an
// empty target folder and a system-description folder "sys" (script output
// is kept there); the log is shown when a test fails.
class InstMediumTest : public InstTestDir {
  protected:
    void SetUp() override {
        StartLoggedRun();
        VSetupDtds(false);
        target_ = Path("target");
        std::filesystem::create_directories(target_);
        std::filesystem::create_directories(Path("sys"));
        VResetProgress();
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << Read(Path("install.log"));
        VClearDialog();
        VResetMedium();
        VFreeDtds();
        VLogResetState();
    }

    std::string target_;
};
