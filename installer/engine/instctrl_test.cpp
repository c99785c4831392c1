// Tests of the run control through the real installer program on media made
// by mkmedium: the allowed modes of -O, an installation, repair and
// deinstallation end to end with their records, two discs, the rollback of a
// failed first installation, runs killed at points the test detects, the
// reboot request and the console's refusals.
#include "installer/engine/instctrl.h"

#include <md5.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "common/test_util.h"
#include "faultinject/faultsweep.h"
#include "installer/app/instreg.h"
#include "installer/app/instrun.h"
#include "installer/engine/inst_proc_test_util.h"
#include "installer/inst_test_util.h"
#include "installer/xml/sysdesc.h"
#include "installer/xml/xmldoc.h"
#include "platform/clock.h"
#include "platform/fileops.h"
#include "platform/path.h"
#include "platform/regstore.h"

namespace fs = std::filesystem;

namespace {

std::string Md5(const std::string& data) {
    char hex[33];
    MD5Data(reinterpret_cast<const uint8_t*>(data.data()), data.size(), hex);
    return hex;
}

// A plain file entry of mkmedium; its content is its name and a line end
// unless given.
std::string FileJson(const std::string& name, const std::string& target, const std::string& extra = "",
                     const std::string& content = "") {
    return "{\"name\": \"" + name + "\", \"origin\": \"f\", \"target\": \"" + target + "\", \"content\": \"" +
           (content.empty() ? name + "\\n" : content) + "\"" + extra + "}";
}

// Three packages; p1 holds one file of every kind (untyped, regular,
// aliased, archive), p2 and p3 one file each. Scripts as given per package
// ("pre"/"post" -> script entry).
struct MediumPlan {
    std::string version = "3.2.0.0";
    std::string build = "1.0";
    std::string repairable = "true";
    std::string extra;                           // more root keys, each with a leading comma
    std::map<std::string, std::string> scripts;  // "p2.pre" -> script entry json
    std::string p3_version = "1.0.0.0";
    std::string pkg_version = "1.0.0.0";  // p1's and p2's
    // Its members' time (seconds since 1970): only an archive built again
    // with a new one differs from the installed one, which an update leaves.
    std::string archive_time = "1704067200";
    std::string al_content;  // al.dll's (and so al2.dll's) content in JSON, "" for its name
    std::string p1_dirs;     // p1's folder entries (a JSON list), "" for none
};

std::string Scripts(const MediumPlan& s, const std::string& pkg) {
    std::string out;
    for (const char* section : {"pre", "post"}) {
        auto it = s.scripts.find(pkg + "." + section);
        if (it == s.scripts.end()) continue;
        out += std::string(out.empty() ? "" : ", ") + "\"" + section + "\": [" + it->second + "]";
    }
    return out.empty() ? "" : ", \"scripts\": {" + out + "}";
}

std::string MediumJson(const MediumPlan& s) {
    return R"({"application": "ZANWS", "loglevel": "DEBUG", "version": ")" + s.version + R"(", "build": ")" +
           s.build + R"(", "repairable": ")" + s.repairable + "\"" + s.extra + R"(,
  "packages": [
   {"name": "p1", "version": ")" +
           s.pkg_version + R"(", "priority": "1")" + Scripts(s, "p1") +
           R"(, "components": [{"name": "main", "files": [)" + FileJson("plain.txt", "bin") + ", " +
           FileJson("reg.dll", "bin", ", \"type\": \"regular\"") + ", " +
           FileJson("al.dll", "lib", ", \"aname\": \"al2.dll\"", s.al_content) + R"(,
      {"name": "arch.zip", "origin": "f", "target": "data", "type": "archive", "zip_time": )" +
           s.archive_time + R"(,
       "zip": {"x.txt": "x\n", "sub/y.txt": "y\n"}}])" +
           (s.p1_dirs.empty() ? "" : ", \"directories\": " + s.p1_dirs) + R"(}]},
   {"name": "p2", "version": ")" +
           s.pkg_version + R"(", "priority": "2")" + Scripts(s, "p2") +
           R"(, "components": [{"name": "main", "files": [)" + FileJson("two.txt", "etc") +
           R"(]}]},
   {"name": "p3", "priority": "3", "version": ")" +
           s.p3_version + "\"" + Scripts(s, "p3") + R"(, "components": [{"name": "main", "files": [)" +
           FileJson("three.txt", "data3") + R"(]}]}]})";
}

// Target files each package places, with their contents.
const std::map<std::string, std::map<std::string, std::string>> kPlaced = {
    {"p1",
     {{"bin/plain.txt", "plain.txt\n"},
      {"bin/reg.dll", "reg.dll\n"},
      {"lib/al.dll", "al.dll\n"},
      {"lib/al2.dll", "al.dll\n"},
      {"data/x.txt", "x\n"},
      {"data/sub/y.txt", "y\n"}}},
    {"p2", {{"etc/two.txt", "two.txt\n"}}},
    {"p3", {{"data3/three.txt", "three.txt\n"}}},
};

// Every file below the folder with its content (a snapshot).
std::map<std::string, std::string> FolderContents(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            files[entry.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    return files;
}

// The folders below the target, relative.
std::set<std::string> FoldersBelow(const std::string& target) {
    std::set<std::string> folders;
    for (const auto& entry : fs::recursive_directory_iterator(target))
        if (entry.is_directory()) folders.insert(entry.path().lexically_relative(target).string());
    return folders;
}

// What a run refused because another installer works on the target prints.
const char kBusyLine[] = "Another installer is running on this target. Please start again when it has ended.\n";
// What a run that cannot lock the target at all prints.
const char kUnlockableLine[] =
    "The installer cannot lock this target and changes nothing. Please start it with access to the system "
    "description folder.\n";
// setpriv's options that run a program as the account nobody.
const std::vector<std::string> kAsNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups"};

class CtrlTest : public InstTestDir {
  protected:
    void SetUp() override {
        sys_ = Path("sys");
        target_ = Path("target");
        fs::create_directories(sys_);
        fs::create_directories(target_);
        // The test's own file in the target: every removal must leave it.
        Write(target_ + "/mine.txt", "mine\n");
        ASSERT_EQ(WRegWriteString(platform::kRegUser, kInstRegKey, "sysconf", sys_.c_str()), 0);
        ASSERT_EQ(WRegWriteString(platform::kRegUser, kInstRegKey, "statusfile", Path("State.xml").c_str()),
                  0);
        Write(Path("reboot.sh"), "#!/bin/sh\necho reboot >> '" + Path("reboot.txt") + "'\n");
        fs::permissions(Path("reboot.sh"), fs::perms::owner_all);
        ASSERT_EQ(
            WRegWriteString(platform::kRegUser, kInstRegKey, "reboot_command", Path("reboot.sh").c_str()), 0);
    }

    std::string Medium(const MediumPlan& plan, const std::string& name = "med") {
        MakeMedium(MediumJson(plan), Path(name));
        return Path(name);
    }

    // A round of a kill test starts on an empty target without records; an
    // update's round installs an older medium (named old) first and returns
    // the plan of the newer one, a first installation's the plain plan. The
    // newer one's archive is built again, so the update expands it.
    MediumPlan StartRound(bool update, const std::string& old) {
        fs::remove_all(target_);
        fs::create_directories(target_);
        for (const std::string& f : {sys_ + "/system.xml", Path("go"), Path("mark"), Path("State.xml")})
            fs::remove(f);
        MediumPlan plan;
        if (!update) return plan;
        EXPECT_EQ(Installer({"-c", "-i"}, Medium(MediumPlan{}, old)), 0);
        plan.version = "3.3.0.0";
        plan.pkg_version = plan.p3_version = "2.0.0.0";
        plan.archive_time = "1706745600";
        return plan;
    }

    // The installer run with the args (ending with clean_code), then once
    // more from the same tree with its first (or which-th, as TracedCall
    // counts) call of the kind on the file failed, and with from_on every
    // later call of the kind too (a full disk from there); defined with the
    // fault tests below.
    platform::LaunchResult RunFailingCall(const std::vector<std::string>& args, const std::string& kind,
                                          const std::string& file, const std::string& action,
                                          bool whole_name = false, int which = 0, int clean_code = 0,
                                          bool from_on = false);

    // Runs the installer on the medium and the test's target; its exit code.
    int Installer(std::vector<std::string> args, const std::string& medium) {
        args.insert(args.end(), {"-p", medium, "-t", target_});
        platform::LaunchResult r = RunInstaller(args);
        EXPECT_EQ(r.outcome, platform::LaunchOutcome::kExited) << r.error;
        return r.code & 0xff;
    }

    // The files below the target, relative, without the test's own. Read
    // without throwing: while an installer runs, files and folders come and go
    // under the walk (a vanished entry is left out).
    std::set<std::string> TargetFiles() {
        std::set<std::string> files;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(target_, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code gone;
            if (it->is_regular_file(gone)) files.insert(it->path().lexically_relative(target_).string());
        }
        files.erase("mine.txt");
        return files;
    }

    // Every file the packages place is in place with its md5.
    void ExpectPlaced(std::initializer_list<const char*> packages) {
        for (const char* p : packages)
            for (auto& [file, content] : kPlaced.at(p))
                EXPECT_EQ(Md5(Read(target_ + "/" + file)), Md5(content)) << file;
    }

    // The names of the packages system.xml lists (it must be valid).
    std::vector<std::string> ListedPackages() {
        VSetupDtds(false);
        xmlDoc* doc = XmlParseFile(sys_ + "/system.xml");
        std::vector<std::string> names;
        EXPECT_NE(doc, nullptr);
        if (!doc) return names;
        EXPECT_EQ(WValidateDocument(doc), 0);
        for (xmlNode* p : ChildElements(PxndGetRootElement(doc), "package"))
            names.push_back(PchGetPropXnd(p, "name").value_or(""));
        XmlFreeDoc(doc);
        VFreeDtds();
        return names;
    }

    // Consistency after a killed run: system.xml absent or valid, listing only
    // packages whose every file is in place with its md5.
    void ExpectConsistent() {
        if (!fs::exists(sys_ + "/system.xml")) return;
        for (const std::string& name : ListedPackages()) {
            ASSERT_TRUE(kPlaced.count(name)) << name;
            for (auto& [file, content] : kPlaced.at(name))
                EXPECT_EQ(Md5(Read(target_ + "/" + file)), Md5(content)) << name << " " << file;
        }
    }

    // Every file system.xml records (an expanded archive aside: it is gone)
    // is on disk with the md5 recorded for it; each package's version as
    // major.minor.
    std::map<std::string, std::string> ExpectRecordedMd5sRight() {
        VSetupDtds(false);
        xmlDoc* doc = XmlParseFile(sys_ + "/system.xml");
        std::map<std::string, std::string> versions;
        EXPECT_NE(doc, nullptr);
        for (xmlNode* p : ChildElements(PxndGetRootElement(doc), "package")) {
            const std::string name = PchGetPropXnd(p, "name").value_or("");
            versions[name] =
                PchGetPropXnd(p, "ver_major").value_or("") + "." + PchGetPropXnd(p, "ver_minor").value_or("");
            for (xmlNode* c : ChildElements(p, "component"))
                for (xmlNode* f : ChildElements(c, "file")) {
                    if (PchGetPropXnd(f, "type").value_or("") == "archive") continue;
                    std::string folder = GetXmlChildText(f, "target");
                    if (folder.empty()) folder = GetXmlChildText(f, "origin");
                    const std::string file =
                        target_ + "/" + folder + "/" + PchGetPropXnd(f, "name").value_or("");
                    EXPECT_EQ(Md5(Read(file)), PchGetPropXnd(f, "md5").value_or("")) << name << " " << file;
                }
        }
        XmlFreeDoc(doc);
        VFreeDtds();
        return versions;
    }

    // Validates a file with xmllint against the subset -k exports.
    void ExpectValid(const std::string& file, const char* dtd_export) {
        const std::string dtds = Path("dtds");
        fs::create_directories(dtds);
        RunInstaller({"-k"}, dtds);
        std::string text = Read(dtds + "/" + dtd_export);
        const size_t open = text.find('['), close = text.rfind("]>");
        ASSERT_NE(open, std::string::npos);
        Write(dtds + "/subset.dtd", text.substr(open + 1, close - open - 1));
        const std::string cmd = "xmllint --noout --dtdvalid '" + dtds + "/subset.dtd' '" + file + "' 2>'" +
                                Path("xmllint.txt") + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << file << "\n" << Read(Path("xmllint.txt"));
    }

    std::vector<std::string> Events() {
        std::vector<std::string> keys;
        std::string text = Read(sys_ + "/InstallMessage.xml");
        for (size_t at = 0; (at = text.find("key=\"", at)) != std::string::npos;) {
            at += 5;
            keys.push_back(text.substr(at, text.find('"', at) - at));
        }
        return keys;
    }

    // Starts the installer without waiting (its pid); as nobody with that
    // runner.
    pid_t StartInstaller(std::vector<std::string> args, const std::string& medium,
                         std::vector<std::string> runner = {}) {
        args.insert(args.end(), {"-p", medium, "-t", target_});
        return LaunchInstaller(args, std::move(runner));
    }

    // Runs the installer as the account nobody; its exit code.
    int InstallerAsNobody(std::vector<std::string> args, const std::string& medium) {
        args.insert(args.begin(), INSTALLER_PATH);
        args.insert(args.end(), {"-p", medium, "-t", target_});
        std::vector<std::string> runner(kAsNobody.begin() + 1, kAsNobody.end());
        runner.insert(runner.end(), args.begin(), args.end());
        platform::LaunchResult r = Run(kAsNobody[0], runner);
        EXPECT_EQ(r.outcome, platform::LaunchOutcome::kExited) << r.error;
        return r.code & 0xff;
    }

    // A shared installation: every file and folder of the test's folder may
    // be written and removed by every account, but the lock file, which root
    // made, stays root's to write (0644).
    void ShareWithEveryAccount() {
        const std::string lock = sys_ + "/InstallRun.lock";
        if (!fs::exists(lock)) Write(lock, "");
        const auto everyone = fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all;
        fs::permissions(dir_, everyone);
        for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
            if (entry.is_symlink()) continue;
            const bool folder = entry.is_directory();
            fs::permissions(entry.path(), folder ? everyone
                                                 : fs::perms::owner_read | fs::perms::owner_write |
                                                       fs::perms::group_read | fs::perms::group_write |
                                                       fs::perms::others_read | fs::perms::others_write);
        }
        fs::permissions(lock, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::others_read);
    }

    // Waits (bounded) until a file under a temporary name is in the target:
    // the load phase is under way.
    bool AwaitTemporaryFile() {
        for (int i = 0; i < 20000; ++i) {
            for (const std::string& f : TargetFiles())
                if (f.find("~INS~TMP~") != std::string::npos) return true;
            platform::SleepMillis(1);
        }
        return false;
    }

    static int WaitExit(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

    // Plants the state of a run killed after its load phase, before anything
    // was activated: a load-only run (mode "-i" or "-u") loads the medium,
    // then the record of the run is opened again as a killed run leaves it.
    void PlantKilledBeforeActivation(const char* mode, const std::string& medium) {
        ASSERT_EQ(Installer({"-c", mode, "-l"}, medium), 0) << Read(sys_ + "/install.log");
        std::ofstream(sys_ + "/InstallRun.txt", std::ios::app) << "begin\t\n";
    }

    // Starts the installer and kills it (-9) once its waiting script has
    // marked that it runs; then lets the script go on, so that the next run
    // does not wait.
    void KillWhenMarked(std::vector<std::string> args, const std::string& medium) {
        pid_t pid = StartInstaller(std::move(args), medium);
        ASSERT_TRUE(AwaitFile(Path("mark")));
        kill(pid, SIGKILL);
        EXPECT_EQ(WaitExit(pid), -SIGKILL);
        Write(Path("go"), "");
    }

    // State.xml ended "finished" with the code.
    void ExpectStateFinished(int code) {
        const std::string state = Read(Path("State.xml"));
        EXPECT_NE(state.find("state=\"finished\""), std::string::npos) << state;
        EXPECT_NE(state.find("<FinishedInstallation code=\"" + std::to_string(code) + "\""), std::string::npos)
            << state;
    }

    // Every file of the target, the system-description folder and State.xml
    // with its content.
    std::map<std::string, std::string> Snapshot() {
        std::map<std::string, std::string> all = FolderContents(target_);
        all.merge(FolderContents(sys_));
        all[Path("State.xml")] = Read(Path("State.xml"));
        return all;
    }

    // Every package element of State.xml has ended: the load phase's
    // "extracted", the activation's "finished".
    void ExpectEveryPackageEnded() {
        xmlDoc* doc = XmlParseFile(Path("State.xml"));
        ASSERT_NE(doc, nullptr);
        for (xmlNode* p : ChildElements(PxndGetRootElement(doc), "package")) {
            const std::string state = PchGetPropXnd(p, "state").value_or("");
            EXPECT_TRUE(state == "extracted" || state == "finished")
                << PchGetPropXnd(p, "name").value_or("") << " " << state << "\n"
                << Read(Path("State.xml"));
        }
        XmlFreeDoc(doc);
    }

    // The record of a run is open: its last begin/pause line is "begin".
    bool RecordInterrupted() {
        std::ifstream in(sys_ + "/InstallRun.txt");
        bool interrupted = false;
        for (std::string line; std::getline(in, line);) {
            if (line == "begin\t") interrupted = true;
            if (line == "pause\t") interrupted = false;
        }
        return interrupted;
    }

    // Runs the installer traced (ptrace) and kills it (-9) as it enters its
    // nth write to the run record or to a save file of it, before that write
    // is done: 1 killed there; 0 the run ended before that write; -1 it
    // cannot be traced here (x86-64 only, where tracing is allowed).
    int KillAtRecordWrite(std::vector<std::string> args, const std::string& medium, int nth) {
#if defined(__x86_64__)
        args.insert(args.begin(), INSTALLER_PATH);
        args.insert(args.end(), {"-p", medium, "-t", target_});
        const std::string out = Path("out.txt");
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            if (!freopen(out.c_str(), "w", stdout) || ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
            raise(SIGSTOP);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFSTOPPED(status)) return -1;
        ptrace(PTRACE_SETOPTIONS, pid, nullptr,
               PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
        ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
        std::map<pid_t, bool> in_call;  // each thread between the entry and the exit of a call
        int writes = 0, killed = 0;
        for (pid_t t; (t = waitpid(-1, &status, __WALL)) > 0;) {
            if (!WIFSTOPPED(status)) {
                if (t == pid) break;
                continue;
            }
            int deliver = 0;
            if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
                const bool entering = in_call[t] = !in_call[t];
                user_regs_struct regs;
                if (entering && ptrace(PTRACE_GETREGS, t, nullptr, &regs) == 0 && regs.orig_rax == SYS_write &&
                    WritesTheRecord(t, int(regs.rdi)) && ++writes == nth) {
                    kill(pid, SIGKILL);
                    killed = 1;
                }
            } else if (WSTOPSIG(status) == SIGSTOP) {
                in_call[t] = false;  // a new thread, or the stop before the program starts
            } else if (status >> 16 == 0) {
                deliver = WSTOPSIG(status);
            }
            ptrace(PTRACE_SYSCALL, t, nullptr, deliver);
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 125 ? -1 : killed;
#else
        (void)args, (void)medium, (void)nth;
        return -1;
#endif
    }

    // True when the thread's descriptor is open on the run record or a save
    // file of it.
    static bool WritesTheRecord(pid_t thread, int fd) {
        char link[64], name[4096];
        std::snprintf(link, sizeof link, "/proc/%d/fd/%d", int(thread), fd);
        const ssize_t n = readlink(link, name, sizeof name - 1);
        if (n <= 0) return false;
        const std::string file = fs::path(std::string(name, size_t(n))).filename().string();
        return file.rfind("InstallRun.txt", 0) == 0 || file.rfind(".InstallRun.txt", 0) == 0;
    }

    std::string sys_, target_;
};

// A script entry that marks that it runs in the test folder and then waits
// (bounded) for the test's go file.
std::string WaitingScript(const std::string& dir, const std::string& mark) {
    return ProcScriptJson("wait.sh", "s", mark, 0,
                          "touch '" + dir + "/" + mark + "'\ni=0\nwhile [ ! -e '" + dir +
                              "/go' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n");
}

TEST_F(CtrlTest, InstalledVersionAndAllowedModes) {
    struct Case {
        const char* name;
        const char* installed;  // system.xml's version and build, or null for a fresh system
        const char* installed_build;
        MediumPlan medium;
        std::vector<std::string> args;
        int code;
    };
    MediumPlan same_true, same_upper, newer, older, build_newer, huge, incomplete, unmet;
    same_upper.repairable = "TRUE";
    newer.version = "3.3.0.0";
    older.version = "3.1.0.0";
    build_newer.version = "3.1.0.0";
    build_newer.build = "5.0";
    huge.extra = ", \"instspacefactor\": \"1e30\"";
    incomplete.extra = "";
    unmet.p3_version = "1.0.0.0";
    const Case cases[] = {
        {"fresh", nullptr, nullptr, same_true, {}, 1},
        {"same repairable true", "3.2.0.0", "1.0", same_true, {}, 12},
        // install.xml's type allows only "true" and "false": the medium is refused.
        {"same repairable TRUE", "3.2.0.0", "1.0", same_upper, {}, 255},
        {"newer", "3.2.0.0", "1.0", newer, {}, 10},
        {"older", "3.2.0.0", "1.0", older, {}, 255},
        {"older version, newer build with -b", "3.2.0.0", "4.9", build_newer, {"-b"}, 10},
        {"older build with -b", "3.0.0.0", "5.0", same_true, {"-b"}, 255},
        {"huge space factor, fresh", nullptr, nullptr, huge, {}, 0},
        {"huge space factor, update", "3.1.0.0", "1.0", huge, {}, 10},
    };
    int n = 0;
    for (const Case& c : cases) {
        fs::remove(sys_ + "/system.xml");
        std::string version;
        if (c.installed) {
            version = c.installed;
            Write(sys_ + "/system.xml",
                  std::string("<?xml version=\"1.0\"?>\n<system application=\"ZANWS\" version=\"") +
                      c.installed + "\" build=\"" + c.installed_build + "\" targetpath=\"" + target_ +
                      "\"/>\n");
        }
        const std::string medium = Medium(c.medium, "m" + std::to_string(n++));
        std::vector<std::string> args = c.args;
        args.push_back("-O");
        EXPECT_EQ(Installer(args, medium), c.code) << c.name;
        EXPECT_EQ(Read(Path("out.txt")), version) << c.name;
    }
}

TEST_F(CtrlTest, IncompleteListOrUnmetRequirementTakesOutTheWork) {
    const char* kMedia[] = {
        // p2 is listed but not on the medium.
        R"({"application": "ZANWS", "version": "3.2.0.0", "packages": [
          {"name": "p1", "version": "1.0.0.0", "components": [{"name": "m", "files": [{"name": "a", "content": "a"}]}]},
          {"name": "p2", "listname": "p9", "version": "1.0.0.0", "components": [{"name": "m", "files": [{"name": "b", "content": "b"}]}]}]})",
        // p1 requires a package nobody has.
        R"({"application": "ZANWS", "version": "3.2.0.0", "packages": [
          {"name": "p1", "version": "1.0.0.0", "requires": [{"name": "zz", "version": "1.0"}],
           "components": [{"name": "m", "files": [{"name": "a", "content": "a"}]}]}]})",
    };
    int n = 0;
    for (const char* json : kMedia) {
        const std::string medium = Path("bad" + std::to_string(n++));
        MakeMedium(json, medium);
        fs::remove(sys_ + "/system.xml");
        EXPECT_EQ(Installer({"-O"}, medium), 0) << json;
        // Asked for, the work the checks take out has failed: no success.
        EXPECT_EQ(Installer({"-c", "-i"}, medium), 9) << json;
        EXPECT_EQ(Read(Path("out.txt")), "preferred operation not possible\n");
        Write(sys_ + "/system.xml",
              "<?xml version=\"1.0\"?>\n<system application=\"ZANWS\" version=\"3.1.0.0\" "
              "build=\"1.0\" targetpath=\"" +
                  target_ + "\"/>\n");
        // A package without description allows nothing, so the AND over the
        // list takes out deinstall too; an unmet requirement leaves it.
        EXPECT_EQ(Installer({"-O"}, medium), n == 1 ? 0 : 8) << json;
        EXPECT_EQ(Installer({"-c", "-u"}, medium), 9) << json;
        EXPECT_EQ(TargetFiles(), std::set<std::string>{}) << json;
    }
}

// The other refusals that end State.xml with a failure code fail the
// requested run too: no disk space for an installation, an activate-only run
// without the load run's State.xml. A refusal that records nothing (an
// update asked of a fresh system) keeps its own code.
TEST_F(CtrlTest, RefusalsThatRecordAFailureEndTheRunFailed) {
    MediumPlan huge;
    huge.extra = ", \"instspacefactor\": \"1e30\"";
    EXPECT_EQ(Installer({"-c", "-i"}, Medium(huge, "huge")), 9);
    EXPECT_EQ(Read(Path("out.txt")), "preferred operation not possible\n");
    const std::string medium = Medium(MediumPlan{});
    EXPECT_EQ(Installer({"-c", "-i", "-m"}, medium), 9);
    EXPECT_EQ(Read(Path("out.txt")), "preferred operation not possible\n");
    EXPECT_EQ(Installer({"-c", "-u"}, medium), 1);
    EXPECT_EQ(TargetFiles(), std::set<std::string>{});
    EXPECT_EQ(Installer({"-c", "-i"}, medium), 0);
}

TEST(CtrlCompare, SiblingEditionLosesInstallAndUpdate) {
    InstRunState() = InstRun{};
    VResetMedium();
    InstMedium& m = InstMediumState();
    InstInstalled& inst = InstInstalledState();
    inst = InstInstalled{};
    inst.version[0] = 3;
    m.version[0] = 4;
    m.application = kSiblingEdition;
    EXPECT_EQ(WCompareMediumWithInstalled(true), 8);
    m.application = "ZANWS";
    m.version[0] = 3;
    m.repairable = "TRUE";
    EXPECT_EQ(WCompareMediumWithInstalled(true), 8);
    m.repairable = "true";
    EXPECT_EQ(WCompareMediumWithInstalled(true), 12);
    m.version[0] = 4;
    EXPECT_EQ(WCompareMediumWithInstalled(true), 10);
    VSetAutomatic(1);
    EXPECT_EQ(WCompareMediumWithInstalled(true), -1);  // versions newer, builds equal
    m.build_major = 2;
    EXPECT_EQ(WCompareMediumWithInstalled(true), 2);
    EXPECT_EQ(WCompareMediumWithInstalled(false), -1);
    VResetMedium();
    inst = InstInstalled{};
}

TEST_F(CtrlTest, InstallRepairDeinstall) {
    const std::string medium = Medium(MediumPlan{});
    ASSERT_EQ(Installer({"-c", "-i", "-x"}, medium), 0) << Read(sys_ + "/install.log");
    ExpectPlaced({"p1", "p2", "p3"});
    ExpectValid(sys_ + "/system.xml", "system_dtd.xml");
    ExpectValid(sys_ + "/InstallMessage.xml", "messages_dtd.xml");
    EXPECT_EQ(ListedPackages(), (std::vector<std::string>{"p1", "p2", "p3"}));
    const std::string state = Read(Path("State.xml"));
    EXPECT_NE(state.find("<FinishedInstallation code=\"0\""), std::string::npos) << state;
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"INSTALLER_MSG_INSTALL_Start", "INSTALLER_MSG_INSTALL_Stop"}));
    for (const char* log : {"/install.log", "/print.prn"})
        EXPECT_TRUE(fs::exists(sys_ + log)) << log;

    fs::remove(target_ + "/bin/reg.dll");
    Write(target_ + "/etc/two.txt", "damaged\n");
    ASSERT_EQ(Installer({"-c", "-r"}, medium), 0) << Read(sys_ + "/install.log");
    ExpectPlaced({"p1", "p2", "p3"});

    ASSERT_EQ(Installer({"-c", "-d"}, medium), 0) << Read(sys_ + "/install.log");
    std::set<std::string> left = TargetFiles();
    // The repair kept the damaged file beside its replacement.
    EXPECT_EQ(left, (std::set<std::string>{"etc/~two.txt"}));
    EXPECT_EQ(Read(target_ + "/mine.txt"), "mine\n");
    EXPECT_FALSE(fs::exists(sys_ + "/system.xml"));
    const std::vector<std::string> events = Events();
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[2], "INSTALLER_MSG_REPAIR_Start");
    EXPECT_EQ(events[3], "INSTALLER_MSG_REPAIR_Stop");
    EXPECT_EQ(events[4], "INSTALLER_MSG_DEINSTALL_Start");
    EXPECT_EQ(events[5], "INSTALLER_MSG_DEINSTALL_Stop");
}

// Package zips written by zip to a pipe: every member has a data descriptor
// (flag bit 3) and no sizes in its local header.
TEST_F(CtrlTest, StreamedZipsInstallWithEveryMd5Right) {
    std::string json = MediumJson(MediumPlan{});
    for (size_t at = 0; (at = json.find("\"priority\"", at)) != std::string::npos; at += 30)
        json.insert(at, "\"streamed\": true, ");
    MakeMedium(json, Path("streamed"));
    ASSERT_EQ(std::system(("unzip -qq -t '" + Path("streamed/p1.zip") + "'").c_str()), 0);
    ASSERT_EQ(Installer({"-c", "-i"}, Path("streamed")), 0) << Read(sys_ + "/install.log");
    ExpectPlaced({"p1", "p2", "p3"});
    EXPECT_EQ(ListedPackages(), (std::vector<std::string>{"p1", "p2", "p3"}));
}

// An update that leaves a file unchanged keeps its alternative name in
// system.xml, so the removal takes both; the scripts go with their package.
TEST_F(CtrlTest, UpdateKeepsTheAliasesOfUnchangedFilesForTheRemoval) {
    MediumPlan plan;
    plan.scripts["p1.post"] = ProcScriptJson("post.sh", "s1", "post-p1", 0);
    ASSERT_EQ(Installer({"-c", "-i"}, Medium(plan, "v1")), 0) << Read(sys_ + "/install.log");
    MediumPlan update = plan;
    update.version = "3.3.0.0";
    update.pkg_version = "2.0.0.0";
    ASSERT_EQ(Installer({"-c", "-u"}, Medium(update, "v2")), 0) << Read(sys_ + "/install.log");
    ExpectPlaced({"p1", "p2", "p3"});
    EXPECT_NE(Read(sys_ + "/system.xml").find("name=\"al2.dll\""), std::string::npos);
    ASSERT_EQ(Installer({"-c", "-d"}, Path("v2")), 0) << Read(sys_ + "/install.log");
    EXPECT_EQ(TargetFiles(), std::set<std::string>{"ran.txt"});
}

TEST_F(CtrlTest, RelativeTargetIsTakenFromTheCurrentFolder) {
    const std::string medium = Medium(MediumPlan{});
    platform::LaunchResult r = RunInstaller({"-c", "-i", "-p", medium, "-t", "target"});
    ASSERT_EQ(r.code, 0) << Read(sys_ + "/install.log");
    ExpectPlaced({"p1", "p2", "p3"});
    EXPECT_NE(Read(sys_ + "/system.xml").find("targetpath=\"" + target_ + "\""), std::string::npos);
}

TEST_F(CtrlTest, DeinstallationTakesTheRecordedTarget) {
    const std::string medium = Medium(MediumPlan{});
    ASSERT_EQ(Installer({"-c", "-i"}, medium), 0);
    fs::create_directories(Path("other"));
    platform::LaunchResult r = RunInstaller({"-c", "-d", "-p", medium, "-t", Path("other")});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(TargetFiles(), std::set<std::string>{});
    EXPECT_FALSE(fs::exists(sys_ + "/system.xml"));
    EXPECT_NE(
        Read(sys_ + "/install.log").find("used for deinstall (differs from command line= '" + Path("other")),
        std::string::npos);
}

// A target of 322 characters beside the folder its first 255 characters
// name: the removal takes the whole recorded path and leaves the other folder.
TEST_F(CtrlTest, DeinstallationOfALongTargetLeavesTheFolderItsPrefixNames) {
    const std::string base = Path("long/");
    ASSERT_LT(base.size() + 20, 255u - 200);
    target_ = base + std::string(200, 'x') + "/" + std::string(322 - base.size() - 201, 'y');
    const std::string prefix = target_.substr(0, 255);
    fs::create_directories(target_);
    const std::string medium = Medium(MediumPlan{});
    ASSERT_EQ(Installer({"-c", "-i"}, medium), 0) << Read(sys_ + "/install.log");
    ExpectPlaced({"p1", "p2", "p3"});
    // The prefix folder holds files of the same names.
    for (const auto& [pkg, files] : kPlaced)
        for (const auto& [file, content] : files) {
            fs::create_directories(fs::path(prefix + "/" + file).parent_path());
            Write(prefix + "/" + file, "other " + file);
        }
    ASSERT_EQ(Installer({"-c", "-d"}, medium), 0) << Read(sys_ + "/install.log");
    EXPECT_EQ(TargetFiles(), std::set<std::string>{});
    EXPECT_FALSE(fs::exists(sys_ + "/system.xml"));
    for (const auto& [pkg, files] : kPlaced)
        for (const auto& [file, content] : files)
            EXPECT_EQ(Read(prefix + "/" + file), "other " + file) << file;
}

// A recorded target longer than the system's paths: refused with its own
// code, nothing removed, system.xml kept.
TEST_F(CtrlTest, DeinstallationOfATargetBeyondThePathLimitIsRefused) {
    const std::string medium = Medium(MediumPlan{});
    ASSERT_EQ(Installer({"-c", "-i"}, medium), 0);
    const std::string sysdesc = Read(sys_ + "/system.xml");
    const std::string field = "targetpath=\"" + target_ + "\"";
    std::string changed = sysdesc;
    const size_t at = changed.find(field);
    ASSERT_NE(at, std::string::npos);
    changed.replace(at, field.size(), "targetpath=\"" + target_ + "/" + std::string(4200, 'z') + "\"");
    Write(sys_ + "/system.xml", changed);
    EXPECT_EQ(Installer({"-c", "-d"}, medium), 155);  // -101
    ExpectPlaced({"p1", "p2", "p3"});
    EXPECT_EQ(Read(sys_ + "/system.xml"), changed);
    EXPECT_NE(Read(sys_ + "/install.log").find("characters, nothing is removed"), std::string::npos);
    EXPECT_EQ(Events().back(), "INSTALLER_MSG_DEINSTALL_Error");
}

TEST_F(CtrlTest, RepairOnAnotherTargetIsRefused) {
    const std::string medium = Medium(MediumPlan{});
    ASSERT_EQ(Installer({"-c", "-i"}, medium), 0);
    fs::create_directories(Path("other"));
    platform::LaunchResult r = RunInstaller({"-c", "-r", "-p", medium, "-t", Path("other")});
    EXPECT_EQ(r.code & 0xff, 156);  // -100
    EXPECT_EQ(Events().back(), "INSTALLER_MSG_REPAIR_Error");
}

TEST_F(CtrlTest, TwoDiscs) {
    MakeMedium(R"({"application": "ZANWS", "version": "3.2.0.0", "dvds": 2, "packages": [
      {"name": "p1", "version": "1.0.0.0", "components": [{"name": "m", "files": [)" +
                   FileJson("plain.txt", "bin") + R"(]}]},
      {"name": "p3", "version": "1.0.0.0", "dvd": 2, "components": [{"name": "m", "files": [)" +
                   FileJson("three.txt", "data3") + R"(]}]}]})",
               Path("set"));
    EXPECT_EQ(Installer({"-c", "-i", "-l"}, Path("set/dvd1")), 0) << Read(sys_ + "/install.log");
    EXPECT_NE(Read(Path("State.xml")).find("waiting"), std::string::npos);
    EXPECT_EQ(Installer({"-c", "-i", "-l"}, Path("set/dvd2")), 0) << Read(sys_ + "/install.log");
    EXPECT_TRUE(TargetFiles().count("bin/plain.txt") == 0);
    EXPECT_EQ(Installer({"-c", "-i", "-m"}, Path("set/dvd2")), 0) << Read(sys_ + "/install.log");
    EXPECT_EQ(Read(target_ + "/bin/plain.txt"), "plain.txt\n");
    EXPECT_EQ(Read(target_ + "/data3/three.txt"), "three.txt\n");
    EXPECT_EQ(ListedPackages(),
              (std::vector<std::string>{"p3", "p1"}));  // equal priorities: the sort's tie order
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"INSTALLER_MSG_INSTALL_Start", "INSTALLER_MSG_INSTALL_Stop"}));
    ExpectValid(sys_ + "/system.xml", "system_dtd.xml");
    EXPECT_EQ(Installer({"-c", "-d"}, Path("set/dvd2")), 0) << Read(sys_ + "/install.log");
    EXPECT_EQ(TargetFiles(), std::set<std::string>{});
    EXPECT_FALSE(fs::exists(sys_ + "/system.xml"));
}

// Two discs loaded by -l runs, the -m run killed between packages: the next
// -m run removes the first installation and tells so; State.xml has ended.
TEST_F(CtrlTest, TwoDiscsKilledWhileActivatingTheNextRunEndsTheJob) {
    MakeMedium(R"({"application": "ZANWS", "version": "3.2.0.0", "dvds": 2, "packages": [
      {"name": "p1", "version": "1.0.0.0", "components": [{"name": "m", "files": [)" +
                   FileJson("plain.txt", "bin") + R"(]}]},
      {"name": "p3", "version": "1.0.0.0", "dvd": 2, "scripts": {"pre": [)" + WaitingScript(dir_, "p3-running") +
                   R"(]}, "components": [{"name": "m", "files": [)" + FileJson("three.txt", "data3") + R"(]}]}]})",
               Path("set"));
    ASSERT_EQ(Installer({"-c", "-i", "-l"}, Path("set/dvd1")), 0) << Read(sys_ + "/install.log");
    ASSERT_EQ(Installer({"-c", "-i", "-l"}, Path("set/dvd2")), 0) << Read(sys_ + "/install.log");
    pid_t pid = StartInstaller({"-c", "-i", "-m"}, Path("set/dvd2"));
    ASSERT_TRUE(AwaitFile(Path("p3-running")));
    kill(pid, SIGKILL);
    EXPECT_EQ(WaitExit(pid), -SIGKILL);
    Write(Path("go"), "");
    EXPECT_NE(Read(Path("State.xml")).find("state=\"running\""), std::string::npos);
    EXPECT_EQ(Installer({"-c", "-i", "-m"}, Path("set/dvd2")), 111) << Read(sys_ + "/install.log");
    EXPECT_FALSE(fs::exists(sys_ + "/system.xml"));
    for (const std::string& f : TargetFiles())
        EXPECT_TRUE(f == "ran.txt" || f.rfind("s/", 0) == 0) << f;
    const std::string state = Read(Path("State.xml"));
    EXPECT_NE(state.find("<FinishedInstallation code=\"-1\""), std::string::npos) << state;
    // A new installation starts from the first disc.
    EXPECT_EQ(Installer({"-c", "-i", "-l"}, Path("set/dvd1")), 0) << Read(sys_ + "/install.log");
}

// A set of two discs at a version: pa and pb on the first, pc (and pd when
// asked) on the second; every file holds the package version. pb's pre
// script as given.
std::string TwoDiscSet(const std::string& version, const std::string& pkg_version, const std::string& pb_pre,
                       bool pd = false) {
    auto file = [&](const std::string& name, const std::string& target, const std::string& extra = "") {
        return "{\"name\": \"" + name + "\", \"origin\": \"f\", \"target\": \"" + target + "\", \"content\": \"" +
               name + " " + pkg_version + "\\n\"" + extra + "}";
    };
    auto package = [&](const char* name, const char* priority, const std::string& files, const std::string& more) {
        return std::string("{\"name\": \"") + name + "\", \"version\": \"" + pkg_version + "\", \"priority\": \"" +
               priority + "\"" + more + ", \"components\": [{\"name\": \"m\", \"files\": [" + files + "]}]}";
    };
    const std::string pre = pb_pre.empty() ? "" : ", \"scripts\": {\"pre\": [" + pb_pre + "]}";
    return R"({"application": "ZANWS", "loglevel": "DEBUG", "version": ")" + version +
           R"(", "repairable": "true", "dvds": 2, "packages": [)" +
           package("pa", "1", file("a.txt", "bin") + ", " + file("al.dll", "lib", ", \"aname\": \"al2.dll\""),
                   "") +
           ", " + package("pb", "2", file("b.txt", "etc"), pre) + ", " +
           package("pc", "3", file("c.txt", "data3"), ", \"dvd\": 2") +
           (pd ? ", " + package("pd", "4", file("d.txt", "data4"), ", \"dvd\": 2") : "") + "]}";
}

// An update of a two-disc set killed while it activates, inside pb's pre
// script (pa already activated, pb and pc loaded from both discs): one -x
// run with the second disc finishes it from what is loaded, with no disc
// asked for. Every file is at the new version, system.xml records that, no
// temporary file or run record is left, and the next update and the removal
// work as on any installation.
TEST_F(CtrlTest, TwoDiscUpdateKilledWhileActivatingIsFinishedFromWhatIsLoaded) {
    const std::string v1 = Path("v1"), v2 = Path("v2"), v3 = Path("v3");
    MakeMedium(TwoDiscSet("3.2.0.0", "1.0.0.0", ""), v1);
    ASSERT_EQ(Installer({"-c", "-l"}, v1 + "/dvd1"), 0) << Read(sys_ + "/install.log");
    ASSERT_EQ(Installer({"-c", "-l"}, v1 + "/dvd2"), 0) << Read(sys_ + "/install.log");
    ASSERT_EQ(Installer({"-c", "-m"}, v1 + "/dvd2"), 0) << Read(sys_ + "/install.log");
    MakeMedium(TwoDiscSet("3.3.0.0", "1.1.0.0", WaitingScript(dir_, "mark")), v2);
    ASSERT_EQ(Installer({"-c", "-u", "-l"}, v2 + "/dvd1"), 0) << Read(sys_ + "/install.log");
    ASSERT_EQ(Installer({"-c", "-u", "-l"}, v2 + "/dvd2"), 0) << Read(sys_ + "/install.log");
    pid_t pid = StartInstaller({"-c", "-u", "-m"}, v2 + "/dvd2");
    ASSERT_TRUE(AwaitFile(Path("mark")));
    kill(pid, SIGKILL);
    EXPECT_EQ(WaitExit(pid), -SIGKILL);
    Write(Path("go"), "");
    EXPECT_EQ(Read(target_ + "/bin/a.txt"), "a.txt 1.1.0.0\n");
    EXPECT_EQ(Read(target_ + "/etc/b.txt"), "b.txt 1.0.0.0\n");

    // Standard input is empty: a request for the next disc would be refused.
    EXPECT_EQ(Installer({"-c", "-u", "-m", "-x"}, v2 + "/dvd2"), 110) << Read(sys_ + "/install.log");
    EXPECT_EQ(Read(Path("out.txt")), "The interrupted update has been completed.\n");
    const std::map<std::string, std::string> v2_files = {{"bin/a.txt", "a.txt 1.1.0.0\n"},
                                                         {"lib/al.dll", "al.dll 1.1.0.0\n"},
                                                         {"lib/al2.dll", "al.dll 1.1.0.0\n"},
                                                         {"etc/b.txt", "b.txt 1.1.0.0\n"},
                                                         {"data3/c.txt", "c.txt 1.1.0.0\n"},
                                                         {"s/wait.sh", Read(target_ + "/s/wait.sh")}};
    std::set<std::string> expected = {"ran.txt"};
    for (const auto& [file, content] : v2_files) {
        EXPECT_EQ(Read(target_ + "/" + file), content) << file;
        expected.insert(file);
    }
    EXPECT_EQ(TargetFiles(), expected);
    EXPECT_FALSE(fs::exists(sys_ + "/InstallRun.txt"));
    const std::string state = Read(Path("State.xml"));
    EXPECT_NE(state.find("<FinishedInstallation code=\"0\""), std::string::npos) << state;
    EXPECT_EQ(ListedPackages(), (std::vector<std::string>{"pa", "pb", "pc"}));
    const std::string sysdesc = Read(sys_ + "/system.xml");
    EXPECT_EQ(sysdesc.find("1.0.0.0"), std::string::npos) << sysdesc;
    EXPECT_NE(sysdesc.find("version=\"3.3.0.0\""), std::string::npos) << sysdesc;

    // Every operation goes on as on an installation that was never killed.
    EXPECT_EQ(Installer({"-O"}, v2 + "/dvd2"), 8);
    EXPECT_EQ(Read(Path("out.txt")), "3.3.0.0");
    // The same script (the go file is there, so it does not wait).
    MakeMedium(TwoDiscSet("3.4.0.0", "1.2.0.0", WaitingScript(dir_, "mark")), v3);
    ASSERT_EQ(Installer({"-c", "-u", "-l"}, v3 + "/dvd1"), 0) << Read(sys_ + "/install.log");
    ASSERT_EQ(Installer({"-c", "-u", "-l"}, v3 + "/dvd2"), 0) << Read(sys_ + "/install.log");
    ASSERT_EQ(Installer({"-c", "-u", "-m"}, v3 + "/dvd2"), 0) << Read(sys_ + "/install.log");
    for (const char* file : {"bin/a.txt", "etc/b.txt", "data3/c.txt"})
        EXPECT_NE(Read(target_ + "/" + file).find("1.2.0.0"), std::string::npos) << file;
    ASSERT_EQ(Installer({"-c", "-d"}, v3 + "/dvd2"), 0) << Read(sys_ + "/install.log");
    EXPECT_EQ(TargetFiles(), std::set<std::string>{"ran.txt"});
    EXPECT_FALSE(fs::exists(sys_ + "/system.xml"));
}

TEST_F(CtrlTest, FailedFirstInstallationIsRolledBackAFailedUpdateIsNot) {
    MediumPlan failing;
    failing.scripts["p3.post"] = ProcScriptJson("post.sh", "s3", "post-p3", -32);
    const std::string medium = Medium(failing);
    const int rc = Installer({"-c", "-i", "-x"}, medium);
    EXPECT_NE(rc, 0);
    // What remains is the script's own record: the installed script, which
    // the deinstallation runs where the installation put it, goes after it ran.
    EXPECT_EQ(TargetFiles(), (std::set<std::string>{"ran.txt"})) << Read(sys_ + "/install.log");
    EXPECT_FALSE(fs::exists(sys_ + "/system.xml"));
    const std::vector<std::string> events = Events();
    EXPECT_EQ(events.front(), "INSTALLER_MSG_INSTALL_Start");
    EXPECT_EQ(events[1], "INSTALLER_MSG_INSTALL_Error");
    EXPECT_EQ(events.back(), "INSTALLER_MSG_DEINSTALL_Stop");

    fs::remove(target_ + "/ran.txt");
    ASSERT_EQ(Installer({"-c", "-i"}, Medium(MediumPlan{}, "good")), 0);
    MediumPlan update = failing;
    update.version = "3.3.0.0";
    update.p3_version = "2.0.0.0";
    EXPECT_EQ(Installer({"-c", "-u"}, Medium(update, "upd")), 255);
    EXPECT_TRUE(fs::exists(sys_ + "/system.xml"));
    ExpectPlaced({"p1", "p2"});
    EXPECT_EQ(Events().back(), "INSTALLER_MSG_UPDATE_Error");
}

// The mkmedium entry of a package with one component "m" of the given files;
// more holds further keys, each with a leading comma.
std::string PackageJson(const char* name, const std::string& version, const char* priority,
                        const std::string& more, const std::string& files) {
    return std::string("{\"name\": \"") + name + "\", \"version\": \"" + version + "\", \"priority\": \"" +
           priority + "\"" + more + ", \"components\": [{\"name\": \"m\", \"files\": [" + files + "]}]}";
}

// Packages pa and pc at a version, every file's content carrying the package
// version: pa places bin/a.txt; pc places etc/c.txt and expands arch.zip into
// data (x.txt and big.txt, big_size bytes of lines that pack into a few
// kilobytes). pa's description is the given text.
std::string TwoPackageSet(const std::string& version, const std::string& pkg_version, size_t big_size,
                          const std::string& pa_description = "") {
    std::string big;
    while (big.size() < big_size)
        big += "c " + pkg_version + "\\n";
    auto package = [&](const char* name, const char* priority, const std::string& more,
                       const std::string& files) {
        return PackageJson(name, pkg_version, priority, more, files);
    };
    const std::string v = pkg_version;
    const std::string pa_file =
        R"({"name": "a.txt", "origin": "f", "target": "bin", "content": "a )" + v + R"(\n"})";
    const std::string pc_files =
        R"({"name": "c.txt", "origin": "f", "target": "etc", "content": "c )" + v + R"(\n"}, )" +
        R"({"name": "arch.zip", "origin": "f", "target": "data", "type": "archive", "zip": {"x.txt": "x )" +
        v + R"(\n", "big.txt": ")" + big + "\"}}";
    return R"({"application": "ZANWS", "loglevel": "DEBUG", "version": ")" + version + R"(", "packages": [)" +
           package("pa", "1", pa_description.empty() ? "" : ", \"description\": \"" + pa_description + "\"",
                   pa_file) +
           ", " + package("pc", "2", "", pc_files) + "]}";
}

// Every file TwoPackageSet places holds the package version.
void ExpectTwoPackageFiles(const std::string& target, const std::string& pkg_version) {
    std::map<std::string, std::string> files = FolderContents(target);
    for (auto [file, letter] : {std::pair{"bin/a.txt", "a"}, {"etc/c.txt", "c"}, {"data/x.txt", "x"}})
        EXPECT_EQ(files[target + "/" + file], std::string(letter) + " " + pkg_version + "\n") << file;
    const std::string line = "c " + pkg_version + "\n";
    const std::string& big = files[target + "/data/big.txt"];
    EXPECT_EQ(big.size() % line.size(), 0u);
    EXPECT_EQ(big.substr(0, line.size()), line);
}

// An update that fails in its second package (the disk fills while pc's
// archive is expanded; pc's file cannot be replaced, a folder holding its
// name) or in its first (pa's file cannot be replaced) keeps the installed
// overall version: the same update, run again once the cause is gone, brings
// every package to the medium's version, and system.xml records what is on
// disk.
TEST_F(CtrlTest, AnUpdateFailingInAnyPackageIsFinishedByRunningItAgain) {
    const std::string v1 = Path("v1"), v2 = Path("v2");
    MakeMedium(TwoPackageSet("3.2.0.0", "1.0.0.0", 2u << 20), v1);
    MakeMedium(TwoPackageSet("3.3.0.0", "1.1.0.0", 2u << 20), v2);
    const struct {
        const char* name;
        const char* held;  // a file whose name a folder holds
        bool disk_full;    // files may not grow beyond 1 MB
    } cases[] = {
        {"disk full in the second package", nullptr, true},
        {"a file of the second package cannot be replaced", "etc/c.txt", false},
        {"a file of the first package cannot be replaced", "bin/a.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(target_);
        fs::create_directories(target_);
        for (const std::string& f : {sys_ + "/system.xml", Path("State.xml")})
            fs::remove(f);
        ASSERT_EQ(Installer({"-c", "-i"}, v1), 0) << Read(sys_ + "/install.log");
        if (c.held) {
            fs::remove(target_ + "/" + c.held);
            fs::create_directories(target_ + "/" + c.held + "/held");
        }
        {
            std::optional<testutil::ScopedFileSizeLimit> full;
            if (c.disk_full) full.emplace(1u << 20);
            EXPECT_EQ(Installer({"-c", "-u", "-x"}, v2), 9) << Read(sys_ + "/install.log");
        }
        ExpectStateFinished(-1);
        EXPECT_NE(Read(sys_ + "/system.xml").find("version=\"3.2.0.0\""), std::string::npos);
        if (c.held) fs::remove_all(target_ + "/" + c.held);

        EXPECT_EQ(Installer({"-c", "-u", "-x"}, v2), 0) << Read(sys_ + "/install.log");
        ExpectStateFinished(0);
        EXPECT_EQ(ExpectRecordedMd5sRight(),
                  (std::map<std::string, std::string>{{"pa", "1.1"}, {"pc", "1.1"}}));
        EXPECT_NE(Read(sys_ + "/system.xml").find("version=\"3.3.0.0\""), std::string::npos);
        ExpectTwoPackageFiles(target_, "1.1.0.0");
        EXPECT_EQ(TargetFiles(),
                  (std::set<std::string>{"bin/a.txt", "etc/c.txt", "data/x.txt", "data/big.txt"}));
    }
}

// A run whose system description cannot be saved (pa's long description makes
// system.xml larger than the files the run may write) fails with exit code 9
// and says so; a first installation is taken back, an update keeps the
// installed record. The same run, once system.xml can be written, finishes.
TEST_F(CtrlTest, ARunWhoseSystemDescriptionCannotBeSavedFailsAndIsFinishedByRunningItAgain) {
    const std::string description(256 * 1024, 'd');
    const std::string v1 = Path("v1"), v2 = Path("v2");
    MakeMedium(TwoPackageSet("3.2.0.0", "1.0.0.0", 1024, description), v1);
    MakeMedium(TwoPackageSet("3.3.0.0", "1.1.0.0", 1024, description), v2);
    for (bool update : {false, true}) {
        SCOPED_TRACE(update ? "update" : "first installation");
        fs::remove_all(target_);
        fs::create_directories(target_);
        for (const std::string& f : {sys_ + "/system.xml", Path("State.xml")})
            fs::remove(f);
        if (update) {
            ASSERT_EQ(Installer({"-c", "-i"}, v1), 0) << Read(sys_ + "/install.log");
        }
        const std::string before = update ? Read(sys_ + "/system.xml") : "";
        const std::string medium = update ? v2 : v1;
        const char* mode = update ? "-u" : "-i";
        {
            testutil::ScopedFileSizeLimit full(128 * 1024);
            EXPECT_EQ(Installer({"-c", mode, "-x"}, medium), 9);
        }
        EXPECT_NE(Read(Path("out.txt")).find("Could not save the system description"), std::string::npos)
            << Read(Path("out.txt"));
        ExpectStateFinished(-1);
        if (update)
            EXPECT_EQ(Read(sys_ + "/system.xml"), before);
        else
            EXPECT_FALSE(fs::exists(sys_ + "/system.xml"));

        EXPECT_EQ(Installer({"-c", mode, "-x"}, medium), 0) << Read(sys_ + "/install.log");
        ExpectStateFinished(0);
        const char* version = update ? "1.1" : "1.0";
        EXPECT_EQ(ExpectRecordedMd5sRight(),
                  (std::map<std::string, std::string>{{"pa", version}, {"pc", version}}));
        ExpectTwoPackageFiles(target_, update ? "1.1.0.0" : "1.0.0.0");
    }
}

// A removal that cannot remove a file (a folder holds its name) goes on with
// everything else, then fails with exit code 9, names the file on the console
// and in the log and keeps it recorded in system.xml; run again once the file
// can go, it finishes.
TEST_F(CtrlTest, ARemovalThatLeavesAFileFailsNamesItAndIsFinishedByRunningItAgain) {
    const std::string medium = Medium(MediumPlan{});
    ASSERT_EQ(Installer({"-c", "-i"}, medium), 0) << Read(sys_ + "/install.log");
    const std::string held = target_ + "/etc/two.txt";
    fs::remove(held);
    fs::create_directory(held);
    Write(held + "/held", "");

    EXPECT_EQ(Installer({"-c", "-d", "-x"}, medium), 9) << Read(sys_ + "/install.log");
    EXPECT_EQ(Read(Path("out.txt")), "Could not remove " + held + "\n");
    EXPECT_NE(Read(sys_ + "/install.log").find("could not remove"), std::string::npos);
    ExpectStateFinished(-1);
    EXPECT_EQ(TargetFiles(), (std::set<std::string>{"etc/two.txt/held"}));
    EXPECT_EQ(ListedPackages(), (std::vector<std::string>{"p2"}));
    // p2's record holds the file left and nothing else.
    const std::string record = Read(sys_ + "/system.xml");
    EXPECT_NE(record.find("<file name=\"two.txt\""), std::string::npos) << record;
    EXPECT_EQ(record.find("<file name=\"", record.find("<file name=\"") + 1), std::string::npos) << record;

    fs::remove_all(held);
    Write(held, "two.txt\n");
    EXPECT_EQ(Installer({"-c", "-d", "-x"}, medium), 0) << Read(sys_ + "/install.log");
    ExpectStateFinished(0);
    EXPECT_TRUE(TargetFiles().empty());
    EXPECT_FALSE(fs::exists(sys_ + "/system.xml"));
}

// A first installation whose system.xml was saved (p1 and p2 recorded) and
// then can be neither saved nor deleted (p3's post script puts a folder at
// its name; the saved file is kept aside, as an immutable file keeps its
// content): the run fails and its rollback cannot delete system.xml, so its
// record stays open. Once the cause is gone (the file as it was saved is
// back), the next run takes the installation back (111) and the one after
// installs whole.
TEST_F(CtrlTest, ARollbackThatCannotDeleteTheSystemDescriptionIsFinishedByTheNextRun) {
    MediumPlan plan;
    plan.scripts["p3.post"] = ProcScriptJson("post.sh", "s3", "post-p3", 0,
                                             "mv '" + sys_ + "/system.xml' '" + Path("held.xml") +
                                                 "'\nmkdir '" + sys_ + "/system.xml'\n");
    const std::string medium = Medium(plan);
    EXPECT_EQ(Installer({"-c", "-i", "-x"}, medium), 9) << Read(sys_ + "/install.log");
    EXPECT_NE(Read(Path("out.txt")).find("Could not remove " + sys_ + "/system.xml"), std::string::npos)
        << Read(Path("out.txt"));
    fs::remove(sys_ + "/system.xml");
    fs::rename(Path("held.xml"), sys_ + "/system.xml");
    ASSERT_EQ(ListedPackages(), (std::vector<std::string>{"p1", "p2"}));

    MediumPlan fixed;
    EXPECT_EQ(Installer({"-c", "-i", "-x"}, Medium(fixed, "fixed")), 111) << Read(sys_ + "/install.log");
    EXPECT_FALSE(fs::exists(sys_ + "/system.xml"));
    std::set<std::string> left = TargetFiles();
    left.erase("ran.txt");
    EXPECT_EQ(left, std::set<std::string>{});
    EXPECT_EQ(Installer({"-c", "-i", "-x"}, Path("fixed")), 0) << Read(sys_ + "/install.log");
    ExpectPlaced({"p1", "p2", "p3"});
    EXPECT_EQ(ListedPackages(), (std::vector<std::string>{"p1", "p2", "p3"}));
}

// A repair killed while it extracts a damaged file into the folder beside it
// from which the file is to be placed at the next start (its backup's name
// is taken by a folder, so the damaged file cannot be moved aside now; the
// file is large, so the extraction takes a while): once the cause is gone,
// the next repair removes that folder and repairs the file.
TEST_F(CtrlTest, AFolderAKilledRepairLeftForTheNextStartGoesWithTheNextRun) {
    MakeMedium(R"({"application": "ZANWS", "version": "3.2.0.0", "repairable": "true", "packages": [
      {"name": "pa", "version": "1.0.0.0", "components": [{"name": "m", "files": [
        {"name": "big.bin", "origin": "f", "target": "bin", "size": 20000000}]}]}]})",
               Path("big"));
    ASSERT_EQ(Installer({"-c", "-i"}, Path("big")), 0) << Read(sys_ + "/install.log");
    const std::string file = target_ + "/bin/big.bin", folder = file + "_tmp_ab";
    const std::string content = Read(file);
    Write(file, "damaged\n");
    fs::create_directories(target_ + "/bin/~big.bin/held");
    pid_t pid = StartInstaller({"-c", "-r"}, Path("big"));
    ASSERT_TRUE(AwaitFile(folder));
    kill(pid, SIGKILL);
    EXPECT_EQ(WaitExit(pid), -SIGKILL);
    ASSERT_TRUE(fs::exists(folder));
    fs::remove_all(target_ + "/bin/~big.bin");
    EXPECT_EQ(Installer({"-c", "-r"}, Path("big")), 0) << Read(sys_ + "/install.log");
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(Read(file) == content);
    EXPECT_FALSE(fs::exists(sys_ + "/InstallRun.txt"));
}

TEST_F(CtrlTest, KilledWhilePackageTwosPreScriptRuns) {
    MediumPlan plan;
    plan.scripts["p2.pre"] = WaitingScript(dir_, "p2-running");
    const std::string medium = Medium(plan);
    pid_t pid = StartInstaller({"-c", "-i", "-x"}, medium);
    ASSERT_TRUE(AwaitFile(Path("p2-running")));
    kill(pid, SIGKILL);
    EXPECT_EQ(WaitExit(pid), -SIGKILL);
    Write(Path("go"), "");
    EXPECT_EQ(ListedPackages(), std::vector<std::string>{"p1"});
    ExpectConsistent();
    // p2's and p3's files lie under temporary names.
    int temporary = 0;
    for (const std::string& f : TargetFiles())
        temporary += f.rfind("etc/two.txt~INS~TMP~", 0) == 0 || f.rfind("data3/three.txt~INS~TMP~", 0) == 0;
    EXPECT_EQ(temporary, 2);
    for (const std::string& f : TargetFiles()) {
        const bool p1_or_script = f.rfind("bin/", 0) == 0 || f.rfind("lib/", 0) == 0 ||
                                  f.rfind("data/", 0) == 0 || f.rfind("s/", 0) == 0 || f == "ran.txt";
        if (!p1_or_script) {
            EXPECT_NE(f.find("~INS~TMP~"), std::string::npos) << f;
        }
    }
    const std::string state = Read(Path("State.xml"));
    EXPECT_EQ(state.find("FinishedInstallation"), std::string::npos) << state;
    EXPECT_NE(state.find("running"), std::string::npos) << state;
    EXPECT_EQ(Installer({"-O"}, medium), 12);
    // The removal asked for next ends the interrupted first installation as
    // a failed one would: everything it did is removed, and that alone.
    EXPECT_EQ(Installer({"-c", "-d"}, medium), 111) << Read(sys_ + "/install.log");
    EXPECT_FALSE(fs::exists(sys_ + "/system.xml"));
    for (auto& [file, content] : kPlaced.at("p1"))
        EXPECT_FALSE(fs::exists(target_ + "/" + file)) << file;
    for (const std::string& f : TargetFiles())
        EXPECT_EQ(f.find("~INS~TMP~"), std::string::npos) << f;
    EXPECT_NE(Read(Path("State.xml")).find("<FinishedInstallation code=\"-1\""), std::string::npos);
    EXPECT_EQ(Installer({"-O"}, medium), 1);
}

// An update runs (paused in p2's pre script): a second installer on the same
// target, whatever it is asked, is refused with a message and exit code 112
// and changes nothing; the update then ends whole.
TEST_F(CtrlTest, ASecondRunIsRefusedWhileTheFirstRunsOn) {
    MediumPlan plan = StartRound(true, "old");
    ASSERT_FALSE(HasFailure());
    plan.scripts["p2.pre"] = WaitingScript(dir_, "mark");
    const std::string medium = Medium(plan, "new");
    pid_t pid = StartInstaller({"-c", "-u", "-x"}, medium);
    ASSERT_TRUE(AwaitFile(Path("mark")));
    const auto before = Snapshot();
    ASSERT_TRUE(before.count(sys_ + "/InstallRun.txt"));
    const std::vector<std::vector<std::string>> second_runs = {
        {"-c", "-u", "-x"}, {"-c", "-d"}, {"-c", "-r"}, {"-c", "-i", "-x"}, {"-c", "-u", "-m", "-x"}, {"-c", "-O", "-x"}};
    for (const auto& args : second_runs) {
        const std::string what = args[1] + (args.size() > 2 ? " " + args[2] : "");
        platform::LaunchResult r = RunInstaller([&] {
            std::vector<std::string> a = args;
            a.insert(a.end(), {"-p", medium, "-t", target_});
            return a;
        }());
        EXPECT_EQ(r.code, 112) << what;
        EXPECT_EQ(Read(Path("out.txt")), kBusyLine) << what;
        EXPECT_EQ(Snapshot(), before) << what;
    }
    Write(Path("go"), "");
    EXPECT_EQ(WaitExit(pid), 0);
    ExpectPlaced({"p1", "p2", "p3"});
    EXPECT_EQ(ListedPackages(), (std::vector<std::string>{"p1", "p2", "p3"}));
    for (const std::string& f : TargetFiles())
        EXPECT_EQ(f.find("~INS~TMP~"), std::string::npos) << f;
    EXPECT_FALSE(fs::exists(sys_ + "/InstallRun.txt"));
    // The lock went with the run: the next one does what it is asked.
    EXPECT_EQ(Installer({"-c", "-r"}, medium), 0) << Read(sys_ + "/install.log");
}

// On a new machine the system-description folder does not exist yet: the
// first installer makes it and takes the lock before it does anything else,
// so a second first installation started while the first works (held in
// p2's pre script) is refused and changes nothing; the first installs whole.
TEST_F(CtrlTest, TwoFirstInstallationsAtOnceOnANewMachine) {
    fs::remove_all(sys_);
    MediumPlan plan;
    plan.scripts["p2.pre"] = WaitingScript(dir_, "mark");
    const std::string medium = Medium(plan);
    pid_t pid = StartInstaller({"-c", "-i", "-x"}, medium);
    ASSERT_TRUE(AwaitFile(Path("mark")));
    const auto before = Snapshot();
    EXPECT_EQ(Installer({"-c", "-i", "-x"}, medium), 112);
    EXPECT_EQ(Read(Path("out.txt")), kBusyLine);
    EXPECT_EQ(Snapshot(), before);
    Write(Path("go"), "");
    EXPECT_EQ(WaitExit(pid), 0) << Read(sys_ + "/install.log");
    EXPECT_EQ(ListedPackages(), (std::vector<std::string>{"p1", "p2", "p3"}));
    ExpectPlaced({"p1", "p2", "p3"});
    for (const std::string& f : TargetFiles())
        EXPECT_EQ(f.find("~INS~TMP~"), std::string::npos) << f;
    EXPECT_FALSE(fs::exists(sys_ + "/InstallRun.txt"));
    ExpectStateFinished(0);
}

// A run that cannot take the lock (here a folder holds its name) never takes
// an open record for a killed run's: it is refused and leaves the record and
// what the record names alone. Once the lock can be had, the next run rolls
// the installation back.
TEST_F(CtrlTest, NoRunEndsAnInterruptedOneWithoutTheLock) {
    const std::string medium = Medium(MediumPlan{});
    PlantKilledBeforeActivation("-i", medium);
    const std::set<std::string> loaded = TargetFiles();
    ASSERT_FALSE(loaded.empty());
    fs::remove(sys_ + "/InstallRun.lock");
    fs::create_directories(sys_ + "/InstallRun.lock");
    EXPECT_EQ(Installer({"-c", "-d"}, medium), 112) << Read(sys_ + "/install.log");
    EXPECT_EQ(Read(Path("out.txt")), kUnlockableLine);
    EXPECT_EQ(TargetFiles(), loaded);
    EXPECT_TRUE(RecordInterrupted());
    fs::remove(sys_ + "/InstallRun.lock");
    EXPECT_EQ(Installer({"-c", "-d"}, medium), 111) << Read(sys_ + "/install.log");
    EXPECT_EQ(TargetFiles(), std::set<std::string>{});
    EXPECT_FALSE(RecordInterrupted());
}

// A run whose lock cannot be had at all (a folder holds the lock's name; the
// system-description folder cannot be made) says so, ends with 112 and
// changes nothing, whatever it is asked.
TEST_F(CtrlTest, ARunThatCannotLockTheTargetIsRefusedAndTouchesNothing) {
    const std::string medium = Medium(MediumPlan{});
    ASSERT_EQ(Installer({"-c", "-i", "-x"}, medium), 0) << Read(sys_ + "/install.log");
    Write(Path("file"), "a file, no folder\n");
    const struct {
        const char* what;
        std::string sysconf;
    } cases[] = {{"a folder at the lock's name", sys_}, {"no folder can be made", Path("file/sys")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(WRegWriteString(platform::kRegUser, kInstRegKey, "sysconf", c.sysconf.c_str()), 0);
        fs::remove(sys_ + "/InstallRun.lock");
        fs::create_directories(sys_ + "/InstallRun.lock");
        const auto before = Snapshot();
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"-c", "-d"}, {"-c", "-i", "-x"}, {"-c", "-r", "-x"}, {"-O"}}) {
            SCOPED_TRACE(args.size() > 1 ? args[1] : args[0]);
            EXPECT_EQ(Installer(args, medium), 112);
            EXPECT_EQ(Read(Path("out.txt")), kUnlockableLine);
            EXPECT_EQ(Snapshot(), before);
        }
    }
}

// The target's lock between two accounts of a shared installation (every
// account may change its files; the lock file is root's, 0644): while one
// account's run waits in p2's pre script, the other account's runs are
// refused with 112 whatever they ask and change nothing; the waiting run then
// ends whole. Root's update holds the lock against nobody, who may not write
// the lock file; nobody's first installation, which holds it through a
// read-only descriptor, holds it against root.
TEST_F(CtrlTest, TheLockHoldsBetweenTwoAccounts) {
    if (geteuid() != 0) GTEST_SKIP() << "runs the installer as a second account (nobody), which needs root";
    for (bool root_holds : {true, false}) {
        SCOPED_TRACE(root_holds ? "root's update holds the lock" : "nobody's installation holds the lock");
        MediumPlan plan = StartRound(root_holds, "old");
        ASSERT_FALSE(HasFailure());
        plan.scripts["p2.pre"] = WaitingScript(dir_, "mark");
        const std::string medium = Medium(plan, root_holds ? "new" : "med");
        ShareWithEveryAccount();
        pid_t pid = root_holds ? StartInstaller({"-c", "-u", "-x"}, medium)
                               : StartInstaller({"-c", "-i", "-x"}, medium, kAsNobody);
        ASSERT_TRUE(AwaitFile(Path("mark")));
        const auto before = Snapshot();
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{"-c", "-d"}, {"-c", "-r"}, {"-c", "-u", "-x"}, {"-O"}}) {
            SCOPED_TRACE(args.size() > 1 ? args[1] : args[0]);
            EXPECT_EQ(root_holds ? InstallerAsNobody(args, medium) : Installer(args, medium), 112);
            EXPECT_EQ(Read(Path("out.txt")), kBusyLine);
            EXPECT_EQ(Snapshot(), before);
        }
        Write(Path("go"), "");
        EXPECT_EQ(WaitExit(pid), 0);
        ExpectPlaced({"p1", "p2", "p3"});
        EXPECT_EQ(ListedPackages(), (std::vector<std::string>{"p1", "p2", "p3"}));
    }
}

TEST_F(CtrlTest, KilledWhileLoadingTheNextRunRemovesWhatItLeft) {
    MediumPlan plan;
    plan.scripts["p2.pre"] = WaitingScript(dir_, "p2-running");
    const std::string medium = Medium(plan);
    pid_t pid = StartInstaller({"-c", "-i", "-x"}, medium);
    // p1 loads first: its first file under a temporary name marks the load.
    ASSERT_TRUE(AwaitTemporaryFile());
    kill(pid, SIGKILL);
    EXPECT_EQ(WaitExit(pid), -SIGKILL);
    ExpectConsistent();
    Write(Path("go"), "");
    // The next run removes what the killed one left; the one after installs.
    ASSERT_EQ(Installer({"-c", "-i", "-x"}, medium), 111) << Read(sys_ + "/install.log");
    EXPECT_EQ(TargetFiles(), std::set<std::string>{});
    ASSERT_EQ(Installer({"-c", "-i", "-x"}, medium), 0) << Read(sys_ + "/install.log");
    ExpectPlaced({"p1", "p2", "p3"});
    for (const std::string& f : TargetFiles())
        EXPECT_EQ(f.find("~INS~TMP~"), std::string::npos) << f;
}

// The operator's own file under a name the installation also writes: the
// rollback of a first installation killed before anything was activated
// removes what the installation wrote and keeps that file, as the rollback of
// one that failed while loading does. State.xml ends recorded, and no save
// file of a document stays.
TEST_F(CtrlTest, RollbackOfAKilledFirstInstallationKeepsTheOperatorsFile) {
    fs::create_directories(target_ + "/bin");
    Write(target_ + "/bin/plain.txt", "the operator's\n");
    const std::string medium = Medium(MediumPlan{});
    PlantKilledBeforeActivation("-i", medium);
    // Killed while saving system.xml and State.xml: their save files are left.
    const std::string mark = platform::kPathAtomicMark;
    const std::vector<std::string> saves = {sys_ + "/.system.xml" + mark + "Ab12Zx", Path(".State.xml" + mark + "Q9w8E7")};
    for (const std::string& save : saves)
        Write(save, "<half");
    EXPECT_EQ(Installer({"-c", "-i", "-x"}, medium), 111) << Read(sys_ + "/install.log");
    for (const std::string& save : saves)
        EXPECT_FALSE(fs::exists(save)) << save;
    EXPECT_EQ(Read(target_ + "/bin/plain.txt"), "the operator's\n");
    EXPECT_EQ(TargetFiles(), std::set<std::string>{"bin/plain.txt"});
    EXPECT_FALSE(fs::exists(sys_ + "/system.xml"));
    ExpectStateFinished(-1);
}

// A run killed while it restores an skd or skd2 file leaves the intermediate
// VOLATILE and the restored file's part beside its temporary name, and from a
// package folder VOLATILE's own part file too: the next run removes them,
// after a first installation as after an update.
TEST_F(CtrlTest, RestoreOfTransportFilesKilledLeavesNothing) {
    // A zip package with an skd file, a folder package with an skd2 file; the
    // plain contents come through the decoders' fallback unchanged.
    auto medium = [&](const std::string& version, const std::string& content) {
        const std::string name = "t" + version;
        MakeMedium(R"({"application": "ZANWS", "version": ")" + version + R"(", "packages": [
          {"name": "pk", "version": ")" + version + R"(", "components": [{"name": "m", "files": [
            {"name": "fw.hex", "origin": "f", "target": "fw", "type": "skd", "content": "fw )" + content + R"(\n"}]}]},
          {"name": "pf", "version": ")" + version + R"(", "form": "folder", "components": [{"name": "m", "files": [
            {"name": "cfg.txt", "origin": "f", "target": "cfg", "type": "skd2", "content": "cfg )" + content +
                   R"(\n"}]}]}]})",
                   Path(name));
        return Path(name);
    };
    for (bool update : {false, true}) {
        SCOPED_TRACE(update ? "update" : "first installation");
        StartRound(false, "");
        if (update) {
            ASSERT_EQ(Installer({"-c", "-i"}, medium("1.0.0.0", "v1")), 0);
        }
        const std::string m = medium("2.0.0.0", "v2");
        PlantKilledBeforeActivation(update ? "-u" : "-i", m);
        int planted = 0;
        for (const std::string& f : TargetFiles()) {
            if (f.find("~INS~TMP~") == std::string::npos) continue;
            const std::string folder = target_ + "/" + fs::path(f).parent_path().string();
            Write(target_ + "/" + f + ".part", "half restored");
            Write(folder + "/VOLATILE", "still coded");
            if (f.rfind("cfg/", 0) == 0) Write(folder + "/VOLATILE.zippart", "half copied");
            ++planted;
        }
        ASSERT_EQ(planted, 2);
        EXPECT_EQ(Installer({"-c", update ? "-u" : "-i"}, m), update ? 110 : 111) << Read(sys_ + "/install.log");
        const std::set<std::string> placed = {"fw/fw.hex", "cfg/cfg.txt"};
        EXPECT_EQ(TargetFiles(), update ? placed : std::set<std::string>{});
        if (update) {
            EXPECT_EQ(Read(target_ + "/fw/fw.hex"), "fw v2\n");
            EXPECT_EQ(Read(target_ + "/cfg/cfg.txt"), "cfg v2\n");
        }
    }
}

// Package pb brings with its scripts files that are not run: a data file
// beside its pre script, a check script. Every file the installer places is
// recorded: the removal takes them, and so does the rollback of a first
// installation whose pre script failed before any file of pb was placed.
TEST_F(CtrlTest, SectionDataFilesAndCheckScriptsGoWithThePackage) {
    const std::string data = R"({"name": "preB.dat", "origin": "scripts", "target": "scripts", "type": "regular",
                                 "content": "data\n"})";
    auto medium = [&](const std::string& name, const std::string& version, int pre_code) {
        MakeMedium(R"({"application": "ZANWS", "version": ")" + version + R"(", "packages": [
          {"name": "pa", "version": ")" + version + R"(", "components": [{"name": "m", "files": [)" +
                       FileJson("a.txt", "a") + R"(]}]},
          {"name": "pb", "version": "1.0.0.0", "scripts": {"check": [)" +
                       ProcScriptJson("checkB.sh", "scripts", "check-b", 0) + R"(], "pre": [)" +
                       ProcScriptJson("preB.sh", "scripts", "pre-b", pre_code) + ", " + data +
                       R"(]}, "components": [{"name": "m", "files": [)" + FileJson("b.txt", "b") + R"(]}]}]})",
                   Path(name));
        return Path(name);
    };
    auto placed = [&] {
        std::set<std::string> files = TargetFiles();
        files.erase("ran.txt");  // the scripts' own record
        return files;
    };
    ASSERT_EQ(Installer({"-c", "-i"}, medium("v1", "3.2.0.0", 0)), 0) << Read(sys_ + "/install.log");
    EXPECT_EQ(placed(), (std::set<std::string>{"a/a.txt", "b/b.txt", "scripts/preB.sh", "scripts/preB.dat"}));
    // pb stays at its version: its check runs and passes, the update renews pa.
    ASSERT_EQ(Installer({"-c", "-u"}, medium("v2", "3.3.0.0", 0)), 0) << Read(sys_ + "/install.log");
    EXPECT_EQ(Read(target_ + "/ran.txt"), "pre-b\ncheck-b\n");
    EXPECT_TRUE(fs::exists(target_ + "/scripts/checkB.sh"));
    ASSERT_EQ(Installer({"-c", "-d"}, medium("v2", "3.3.0.0", 0)), 0) << Read(sys_ + "/install.log");
    EXPECT_EQ(placed(), std::set<std::string>{});
    EXPECT_FALSE(fs::exists(sys_ + "/system.xml"));

    // A first installation whose pre script of pb fails is rolled back whole.
    fs::remove(target_ + "/ran.txt");
    EXPECT_NE(Installer({"-c", "-i"}, medium("fails", "3.2.0.0", -32)), 0);
    EXPECT_EQ(placed(), std::set<std::string>{}) << Read(sys_ + "/install.log");
    EXPECT_FALSE(fs::exists(sys_ + "/system.xml"));
}

// A medium of three packages at a version, every file's content carrying the
// package version: pa; pb with a check script; pc with an archive, an skd
// file and a 3 MB file, and pc's pre script as given.
std::string CheckedSet(const std::string& version, const std::string& pkg_version,
                       const std::string& pc_pre) {
    std::string big;
    while (big.size() < (3u << 20))
        big += "big " + pkg_version + " " + std::to_string(big.size()) + "\\n";
    const std::string pre = pc_pre.empty() ? "" : ", \"pre\": [" + pc_pre + "]";
    auto file = [&](const std::string& name, const std::string& target, const std::string& more) {
        return "{\"name\": \"" + name + "\", \"origin\": \"f\", \"target\": \"" + target + "\"" + more + "}";
    };
    auto package = [&](const char* name, const char* priority, const std::string& scripts,
                       const std::string& files) {
        return PackageJson(name, pkg_version, priority, scripts, files);
    };
    const std::string v = pkg_version;
    return R"({"application": "ZANWS", "loglevel": "DEBUG", "version": ")" + version + R"(", "packages": [)" +
           package("pa", "1", "", file("a.txt", "bin", ", \"content\": \"a " + v + "\\n\"")) + ", " +
           package(
               "pb", "2",
               ", \"scripts\": {\"check\": [" + ProcScriptJson("checkB.sh", "scripts", "check-b", 0) + "]}",
               file("b.txt", "etc", ", \"content\": \"b " + v + "\\n\"")) +
           ", " +
           package("pc", "3", pre.empty() ? "" : ", \"scripts\": {" + pre.substr(2) + "}",
                   file("arch.zip", "data",
                        ", \"type\": \"archive\", \"zip\": {\"x.txt\": \"x " + v +
                            "\\n\", \"sub/y.txt\": \"y " + v + "\\n\"}") +
                       ", " + file("fw.hex", "fw", ", \"type\": \"skd\", \"content\": \"fw " + v + "\\n\"") +
                       ", " + file("big.bin", "data", ", \"content\": \"" + big + "\"")) +
           "]}";
}

// An update killed while it activates, after pb, a package with a check
// section, was activated and recorded, when pc's archive had been moved to
// its final name and its first member was being written: the next run
// finishes the update. pb is at the medium's version now, but its check was
// never loaded (pb was older when the killed run loaded it): the killed run
// activated it, and it is passed over. Every package ends at the new
// version, every file with the md5 system.xml records, nothing left under a
// temporary or part name.
TEST_F(CtrlTest, UpdateKilledAfterAPackageWithACheckWasActivatedIsFinished) {
    const std::string v1 = Path("v1"), v2 = Path("v2");
    MakeMedium(CheckedSet("3.2.0.0", "1.0.0.0", ""), v1);
    ASSERT_EQ(Installer({"-c", "-i"}, v1), 0) << Read(sys_ + "/install.log");
    MakeMedium(CheckedSet("3.3.0.0", "1.1.0.0", WaitingScript(dir_, "mark")), v2);
    KillWhenMarked({"-c", "-u", "-x"}, v2);
    ASSERT_EQ(Read(target_ + "/etc/b.txt"), "b 1.1.0.0\n");
    // A step later: the archive under its final name, its first member half written.
    std::string loaded;
    for (const std::string& f : TargetFiles())
        if (f.rfind("data/arch.zip~INS~TMP~", 0) == 0) loaded = f;
    ASSERT_FALSE(loaded.empty());
    fs::rename(target_ + "/" + loaded, target_ + "/data/arch.zip");
    Write(target_ + "/data/x.txt.zippart", "x 1.1");
    std::ofstream record(sys_ + "/InstallRun.txt", std::ios::app);
    for (const char* placed : {"data/arch.zip", "data/x.txt", "data/x.txt.zippart"}) {
        std::string noted = target_ + "/" + placed;
        std::replace(noted.begin(), noted.end(), '/', '\\');
        record << "placed\t" << noted << "\n";
    }
    record.close();

    EXPECT_EQ(Installer({"-c", "-u", "-x"}, v2), 110) << Read(sys_ + "/install.log");
    EXPECT_EQ(ExpectRecordedMd5sRight(),
              (std::map<std::string, std::string>{{"pa", "1.1"}, {"pb", "1.1"}, {"pc", "1.1"}}));
    EXPECT_EQ(Read(target_ + "/data/x.txt"), "x 1.1.0.0\n");
    EXPECT_EQ(Read(target_ + "/data/sub/y.txt"), "y 1.1.0.0\n");
    EXPECT_EQ(Read(target_ + "/fw/fw.hex"), "fw 1.1.0.0\n");
    EXPECT_EQ(TargetFiles(),
              (std::set<std::string>{"ran.txt", "bin/a.txt", "etc/b.txt", "data/x.txt", "data/sub/y.txt",
                                     "fw/fw.hex", "data/big.bin", "s/wait.sh"}));
    EXPECT_NE(Read(sys_ + "/system.xml").find("version=\"3.3.0.0\""), std::string::npos);
    EXPECT_FALSE(fs::exists(sys_ + "/InstallRun.txt"));
    // Ended: the next run does what it is asked.
    EXPECT_EQ(Installer({"-c", "-r"}, v2), 0) << Read(sys_ + "/install.log");
    EXPECT_EQ(Installer({"-c", "-d"}, v2), 0) << Read(sys_ + "/install.log");
    EXPECT_EQ(TargetFiles(), (std::set<std::string>{"ran.txt"}));
}

// A run killed while activating leaves State.xml "running", its current
// package's element "running". The run that ends it, with -x or without
// (then its own work writes no State.xml), ends the document and every
// package element in it: the load phase's "extracted", the activation's
// "finished".
TEST_F(CtrlTest, EndingAKilledRunEndsEveryPackageOfState) {
    int n = 0;
    for (bool update : {false, true}) {
        for (bool x : {false, true}) {
            SCOPED_TRACE(std::string(update ? "update" : "first installation") + (x ? ", -x" : ""));
            MediumPlan plan = StartRound(update, "old" + std::to_string(n));
            plan.scripts["p2.pre"] = WaitingScript(dir_, "mark");
            const std::string medium = Medium(plan, "m" + std::to_string(n++));
            const char* mode = update ? "-u" : "-i";
            KillWhenMarked({"-c", mode, "-x"}, medium);
            ASSERT_NE(Read(Path("State.xml")).find("state=\"running\""), std::string::npos);
            std::vector<std::string> args = {"-c", mode};
            if (x) args.push_back("-x");
            EXPECT_EQ(Installer(args, medium), update ? 110 : 111) << Read(sys_ + "/install.log");
            ExpectStateFinished(update ? 0 : -1);
            ExpectEveryPackageEnded();
            fs::remove(target_ + "/ran.txt");
        }
    }
}

// An update loaded by a load-only run, its activate-only run killed while
// p2's pre script runs, then the activate-only run again: it finishes the
// update (110), and p2's element the killed run left "running" ends too,
// although the finishing activation has already ended the document.
TEST_F(CtrlTest, AKilledActivateOnlyRunIsFinishedWithEveryPackageEnded) {
    MediumPlan plan = StartRound(true, "old");
    ASSERT_FALSE(HasFailure());
    plan.scripts["p2.pre"] = WaitingScript(dir_, "mark");
    const std::string medium = Medium(plan, "new");
    ASSERT_EQ(Installer({"-c", "-u", "-l"}, medium), 0) << Read(sys_ + "/install.log");
    KillWhenMarked({"-c", "-u", "-m"}, medium);
    ASSERT_NE(Read(Path("State.xml")).find("state=\"running\""), std::string::npos);
    EXPECT_EQ(Installer({"-c", "-u", "-m"}, medium), 110) << Read(sys_ + "/install.log");
    ExpectPlaced({"p1", "p2", "p3"});
    ExpectStateFinished(0);
    ExpectEveryPackageEnded();
}

// What lies outside the target stays whatever a killed first installation's
// record names: lines added to the record naming an absolute path outside, a
// path that leaves the target through "..", folders outside as made, and a
// folder the run made that was replaced after the kill by a link to a folder
// outside (p2's etc, under temporary names, when killed before the
// activation; p1's bin, recorded in system.xml, when killed after p1 was
// activated). The rollback takes back what lies in the target and passes
// over the rest with a log line.
TEST_F(CtrlTest, ARollbackRemovesNothingOutsideTheTarget) {
    for (bool activated : {false, true}) {
        SCOPED_TRACE(activated ? "killed after p1 was activated" : "killed before the activation");
        MediumPlan plan = StartRound(false, "");
        plan.scripts["p2.pre"] = WaitingScript(dir_, "mark");
        const std::string medium = Medium(plan, activated ? "m2" : "m1");
        if (activated)
            KillWhenMarked({"-c", "-i", "-x"}, medium);
        else
            PlantKilledBeforeActivation("-i", medium);
        const std::string outside = Path(activated ? "outside2" : "outside1");
        fs::create_directories(outside + "/empty");
        fs::create_directories(outside + "/deep/empty");
        Write(outside + "/a.txt", "a\n");
        Write(outside + "/deep/b.txt", "b\n");
        const std::string linked = activated ? "bin" : "etc";
        fs::rename(target_ + "/" + linked, outside + "/linked");
        fs::create_directories(outside + "/linked/sub");
        fs::create_directory_symlink(outside + "/linked", target_ + "/" + linked);
        const std::string out = fs::path(outside).filename().string();
        std::ofstream(sys_ + "/InstallRun.txt", std::ios::app)
            << "file\t" << outside << "/a.txt\n"
            << "placed\t" << target_ << "/../" << out << "/deep/b.txt\n"
            << "placed\t" << target_ << "/lib/../../" << out << "/a.txt\n"
            << "dir\t" << target_ << "/../" << out << "/deep/empty\n"
            << "made\t" << outside << "/empty\n"
            << "made\t" << outside << "/deep\n"
            << "made\t" << target_ << "/" << linked << "/sub\n"
            << "made\t" << target_ << "/lib/..\n"
            << "file\t" << out << "/a.txt\n";
        const std::map<std::string, std::string> files = FolderContents(outside);
        const std::set<std::string> folders = FoldersBelow(outside);
        EXPECT_EQ(Installer({"-c", "-i", "-x"}, medium), 111) << Read(sys_ + "/install.log");
        EXPECT_EQ(FolderContents(outside), files);
        EXPECT_EQ(FoldersBelow(outside), folders);
        std::set<std::string> left = TargetFiles();
        left.erase("ran.txt");
        EXPECT_EQ(left, std::set<std::string>{});
        EXPECT_NE(Read(sys_ + "/install.log").find("passed over"), std::string::npos);
    }
}

// A record whose last line a kill cut is read without that line: a cut
// "made" line does not take the operator's empty folder from the rollback of
// a first installation, a cut "file" line naming what is really a file's own
// name does not remove it when an update is finished.
TEST_F(CtrlTest, ACutLastLineOfTheRecordIsNotActedOn) {
    for (bool update : {false, true}) {
        SCOPED_TRACE(update ? "update" : "first installation");
        MediumPlan plan = StartRound(update, "old");
        ASSERT_FALSE(HasFailure());
        fs::create_directories(target_ + "/op");
        Write(target_ + "/mine.txt", "mine\n");
        const std::string medium = Medium(plan, update ? "new" : "med");
        PlantKilledBeforeActivation(update ? "-u" : "-i", medium);
        std::ofstream(sys_ + "/InstallRun.txt", std::ios::app)
            << (update ? "file\t" + target_ + "/mine.txt" : "made\t" + target_ + "/op");
        EXPECT_EQ(Installer({"-c", update ? "-u" : "-i"}, medium), update ? 110 : 111)
            << Read(sys_ + "/install.log");
        EXPECT_TRUE(fs::is_directory(target_ + "/op"));
        EXPECT_EQ(Read(target_ + "/mine.txt"), "mine\n");
    }
}

// A record without its whole head (target, medium, first, begin) names no
// change: a run writes it before it changes anything. What a kill or a power
// cut leaves while the head is written, of the former writer that appended
// it line by line (an empty record: a first installation killed as it writes
// line 1; only the target line: an update killed as it writes line 2; a cut
// medium line; another target's cut record) or of the present one (a save
// file beside no record): the same run drops it with a log line and finishes
// whole, and the next first installation of a clean target does too.
TEST_F(CtrlTest, ARecordWithoutItsWholeHeadIsDroppedAndTheRunGoesOn) {
    struct Case {
        const char* name;
        bool update;
        std::string record;  // what InstallRun.txt holds; none: only a save file of its head
    } cases[] = {
        {"cut empty (killed as it writes line 1)", false, ""},
        {"cut after its target line (killed as it writes line 2)", true, "target\t" + target_ + "\n"},
        {"cut within its medium line", false, "target\t" + target_ + "\nmedium\tZANWS 3."},
        {"another target's, cut after its first line", true, "target\t" + Path("elsewhere") + "\n"},
        {"killed while the head is written", false, "none"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MediumPlan plan = StartRound(c.update, "old" + std::to_string(n));
        ASSERT_FALSE(HasFailure());
        const std::string medium = Medium(plan, "m" + std::to_string(n++));
        const std::string save = sys_ + "/.InstallRun.txt" + platform::kPathAtomicMark + "Ab12Zx";
        if (c.record == "none")
            Write(save, "target\t" + target_ + "\nmed");
        else
            Write(sys_ + "/InstallRun.txt", c.record);
        EXPECT_EQ(Installer({"-c", c.update ? "-u" : "-i", "-x"}, medium), 0) << Read(sys_ + "/install.log");
        if (c.record != "none") {
            EXPECT_NE(Read(sys_ + "/install.log").find("the run record has no whole head"), std::string::npos);
        }
        EXPECT_FALSE(fs::exists(sys_ + "/InstallRun.txt"));
        EXPECT_FALSE(fs::exists(save));
        ExpectPlaced({"p1", "p2", "p3"});
        EXPECT_EQ(ExpectRecordedMd5sRight(),
                  (std::map<std::string, std::string>{{"p1", c.update ? "2.0" : "1.0"},
                                                      {"p2", c.update ? "2.0" : "1.0"},
                                                      {"p3", c.update ? "2.0" : "1.0"}}));
        ExpectStateFinished(0);
        // A first installation of a clean target after the same record.
        StartRound(false, "");
        Write(sys_ + "/InstallRun.txt", c.record == "none" ? "" : c.record);
        EXPECT_EQ(Installer({"-c", "-i"}, Medium(MediumPlan{}, "m" + std::to_string(n++))), 0)
            << Read(sys_ + "/install.log");
        ExpectPlaced({"p1", "p2", "p3"});
        EXPECT_EQ(ListedPackages(), (std::vector<std::string>{"p1", "p2", "p3"}));
        EXPECT_FALSE(fs::exists(sys_ + "/InstallRun.txt"));
        if (HasFailure()) return;
    }
}

// Runs killed as they enter the first or the second write to their run
// record (traced, before the write is done), then the same run again: it
// ends the killed run's work as its record says (nothing, when the record
// has no head) and finishes whole.
TEST_F(CtrlTest, ARunKilledAsItWritesItsRecordIsFinishedByTheSameRun) {
    const struct Case {
        bool update;
        int write;
        std::vector<int> codes;  // of the same run, run again until it has finished
    } cases[] = {{false, 1, {0}}, {true, 1, {0}}, {false, 2, {111, 0}}, {true, 2, {110}}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.update ? "update" : "first installation") + " killed at write " +
                     std::to_string(c.write));
        MediumPlan plan = StartRound(c.update, "old" + std::to_string(n));
        ASSERT_FALSE(HasFailure());
        const std::string medium = Medium(plan, "m" + std::to_string(n++));
        const char* mode = c.update ? "-u" : "-i";
        const int killed = KillAtRecordWrite({"-c", mode, "-x"}, medium, c.write);
        if (killed < 0) GTEST_SKIP() << "the installer cannot be traced here";
        ASSERT_EQ(killed, 1);
        for (int code : c.codes)
            EXPECT_EQ(Installer({"-c", mode, "-x"}, medium), code) << Read(sys_ + "/install.log");
        ExpectPlaced({"p1", "p2", "p3"});
        const std::string version = c.update ? "2.0" : "1.0";
        EXPECT_EQ(ExpectRecordedMd5sRight(),
                  (std::map<std::string, std::string>{{"p1", version}, {"p2", version}, {"p3", version}}));
        EXPECT_FALSE(fs::exists(sys_ + "/InstallRun.txt"));
        for (const auto& entry : fs::directory_iterator(sys_))
            EXPECT_EQ(entry.path().filename().string().find(platform::kPathAtomicMark), std::string::npos)
                << entry.path();
        if (HasFailure()) return;
    }
}

// A first installation killed after its load (or a load-only one waiting for
// its activation), then another medium's installation on the same target:
// the first one is taken back first, and alone (111, its line), leaving none
// of its files; the next run installs the other medium. An update a killed
// run left needs its own medium: another medium's run is refused with a line
// naming it and changes nothing; with its own medium the update is finished.
TEST_F(CtrlTest, AKilledRunIsEndedBeforeAnotherMediumsRun) {
    const std::string m1 = Medium(MediumPlan{}, "v1");
    MediumPlan v2;
    v2.version = "3.3.0.0";
    v2.pkg_version = v2.p3_version = "2.0.0.0";
    const std::string m2 = Medium(v2, "v2");
    for (bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed" : "waiting for its activation");
        if (killed)
            PlantKilledBeforeActivation("-i", m1);
        else
            ASSERT_EQ(Installer({"-c", "-i", "-l"}, m1), 0) << Read(sys_ + "/install.log");
        ASSERT_NE(TargetFiles(), std::set<std::string>{});
        EXPECT_EQ(Installer({"-c", "-i", "-x"}, m2), 111) << Read(sys_ + "/install.log");
        EXPECT_EQ(Read(Path("out.txt")), "The interrupted installation has been rolled back.\n");
        EXPECT_EQ(TargetFiles(), std::set<std::string>{});
        EXPECT_FALSE(fs::exists(sys_ + "/system.xml"));
    }
    ASSERT_EQ(Installer({"-c", "-i", "-x"}, m2), 0) << Read(sys_ + "/install.log");
    EXPECT_NE(Read(sys_ + "/system.xml").find("version=\"3.3.0.0\""), std::string::npos);

    MediumPlan v3 = v2;
    v3.version = "3.4.0.0";
    v3.pkg_version = v3.p3_version = "3.0.0.0";
    const std::string m3 = Medium(v3, "v3");
    PlantKilledBeforeActivation("-u", m3);
    MediumPlan v4 = v3;
    v4.version = "3.5.0.0";
    const std::string m4 = Medium(v4, "v4");
    auto kept = [&] {
        std::map<std::string, std::string> all = FolderContents(target_);
        for (const char* name : {"/system.xml", "/InstallRun.txt"})
            all[name] = Read(sys_ + name);
        return all;
    };
    const auto before = kept();
    EXPECT_EQ(Installer({"-c", "-u"}, m4), 9) << Read(sys_ + "/install.log");
    EXPECT_EQ(Read(Path("out.txt")), "The interrupted update of ZANWS 3.4.0.0 on '" + target_ +
                                         "' must be completed with its own medium first.\n");
    EXPECT_EQ(kept(), before);
    EXPECT_EQ(Installer({"-c", "-u", "-x"}, m3), 110) << Read(sys_ + "/install.log");
    for (const std::string& f : TargetFiles())
        EXPECT_EQ(f.find("~INS~TMP~"), std::string::npos) << f;
    EXPECT_NE(Read(sys_ + "/system.xml").find("version=\"3.4.0.0\""), std::string::npos);
}

// A first installation that fails or is killed is taken back whole: the
// files it placed, under temporary names and under their own (an archive's
// members too, whether or not their package was recorded), and the folders
// it made. The operator's own empty folder, which a package writes into,
// stays, as does the operator's file. The cases: an archive refused for
// members that would leave their folder (nothing is written outside the
// target), a post script that fails after two packages were recorded, a run
// killed before its activation and one killed after its first package.
TEST_F(CtrlTest, AFailedFirstInstallationLeavesOnlyWhatWasThere) {
    // Deep enough that "../../../x" from the archive's folder stays in the
    // test's folder.
    target_ = Path("deep/er/target");
    const std::string outside = Path("deep/x");
    MakeMedium(R"({"application": "ZANWS", "version": "3.2.0.0", "packages": [
      {"name": "pa", "version": "1.0.0.0", "form": "folder", "components": [{"name": "m", "files": [)" +
                   FileJson("a.txt", "bin/deep") +
                   R"(, {"name": "arch.zip", "origin": "f", "target": "data/in",
        "type": "archive", "zip": {"fine.txt": "fine\n"}}]}]}]})",
               Path("hostile"));
    // The archive becomes one with members named by Python's zipfile, its md5
    // in package.xml with it.
    Write(Path("hostile.py"), R"(import hashlib, re, sys, zipfile
archive = sys.argv[1] + "/f/arch.zip"
with zipfile.ZipFile(archive, "w") as z:
    for name in ["fine.txt", "../../../x", "/x"]:
        z.writestr(name, "member\n")
md5 = hashlib.md5(open(archive, "rb").read()).hexdigest()
description = open(sys.argv[1] + "/package.xml").read()
description = re.sub(r'(name="arch.zip" md5=")[0-9a-f]+', r"\g<1>" + md5, description)
open(sys.argv[1] + "/package.xml", "w").write(description)
)");
    ASSERT_EQ(std::system(("python3 '" + Path("hostile.py") + "' '" + Path("hostile/pa") + "'").c_str()), 0);
    MediumPlan failing;
    failing.scripts["p3.post"] = ProcScriptJson("post.sh", "s3", "post-p3", -32);
    const std::string fails = Medium(failing, "fails");
    MediumPlan waiting;
    waiting.scripts["p2.pre"] = WaitingScript(dir_, "mark");
    const std::string waits = Medium(waiting, "waits");
    const std::string plain = Medium(MediumPlan{}, "plain");

    struct Case {
        const char* name;
        std::function<void()> plant;  // the killed run, when there is one
        std::string medium;
        int code;
    } cases[] = {
        {"refused archive", nullptr, Path("hostile"), 9},
        {"failing post script", nullptr, fails, 255},
        {"killed before activation", [&] { PlantKilledBeforeActivation("-i", plain); }, plain, 111},
        {"killed after the first package",
         [&] {
             KillWhenMarked({"-c", "-i", "-x"}, waits);
             ASSERT_EQ(ListedPackages(), std::vector<std::string>{"p1"});
         },
         waits, 111},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Path("deep"));
        fs::create_directories(target_ + "/etc");  // the operator's, empty
        Write(target_ + "/mine.txt", "mine\n");
        for (const std::string& f : {sys_ + "/system.xml", Path("go"), Path("mark"), Path("State.xml")})
            fs::remove(f);
        if (c.plant) c.plant();
        EXPECT_EQ(Installer({"-c", "-i"}, c.medium), c.code) << Read(sys_ + "/install.log");
        std::set<std::string> files = TargetFiles();
        files.erase("ran.txt");  // the scripts' own record
        EXPECT_EQ(files, std::set<std::string>{});
        EXPECT_EQ(FoldersBelow(target_), std::set<std::string>{"etc"});
        EXPECT_EQ(Read(target_ + "/mine.txt"), "mine\n");
        EXPECT_FALSE(fs::exists(outside));
        EXPECT_FALSE(fs::exists(sys_ + "/system.xml"));
        EXPECT_FALSE(fs::exists(sys_ + "/InstallRun.txt"));
    }
}

// A copy killed midway leaves its part file (".copypart") beside the name it
// writes: the temporary name, or the final name where a move across file
// systems copies onto it. The next run removes both with the noted names,
// after a first installation as after an update.
TEST_F(CtrlTest, PartFilesOfACopyKilledMidwayGoWithTheNotedNames) {
    int n = 0;
    for (bool update : {false, true}) {
        SCOPED_TRACE(update ? "update" : "first installation");
        MediumPlan plan = StartRound(update, "old" + std::to_string(n));
        ASSERT_FALSE(HasFailure());
        plan.scripts["p2.pre"] = WaitingScript(dir_, "p2-running");
        const std::string medium = Medium(plan, "m" + std::to_string(n++));
        pid_t pid = StartInstaller({"-c", update ? "-u" : "-i", "-x"}, medium);
        ASSERT_TRUE(AwaitTemporaryFile());
        kill(pid, SIGKILL);
        EXPECT_EQ(WaitExit(pid), -SIGKILL);
        int parts = 0;
        for (const std::string& f : TargetFiles()) {
            const size_t at = f.find("~INS~TMP~");
            // A part file the killed copy itself left is no name a copy writes to.
            if (at == std::string::npos || f.ends_with(".copypart")) continue;
            Write(target_ + "/" + f + ".copypart", "half a copy");
            Write(target_ + "/" + f.substr(0, at) + ".copypart", "half a copy");
            parts += 2;
        }
        ASSERT_GT(parts, 0);
        Write(Path("go"), "");
        EXPECT_EQ(Installer({"-c", update ? "-u" : "-i"}, medium), update ? 110 : 111)
            << Read(sys_ + "/install.log");
        for (const std::string& f : TargetFiles()) {
            EXPECT_EQ(f.find(".copypart"), std::string::npos) << f;
            EXPECT_EQ(f.find("~INS~TMP~"), std::string::npos) << f;
        }
        if (update) ExpectPlaced({"p1", "p2", "p3"});
    }
}

// An archive that reached the target as an unpacked folder is expanded by
// the zip reader, each member through a part file renamed into place. Killed
// during that expansion (here: after it, with the part files of members being
// written planted), the next run of a first installation removes the members
// and their part files with the names the expansion noted before writing.
TEST_F(CtrlTest, FolderArchiveKilledWhileExpandingLeavesNothing) {
    MakeMedium(R"({"application": "ZANWS", "version": "3.2.0.0", "packages": [
      {"name": "pa", "version": "1.0.0.0", "scripts": {"post": [)" +
                   WaitingScript(dir_, "expanded") + R"(]}, "components": [{"name": "m", "files": [
        {"name": "pack", "origin": "f", "target": "data", "type": "archive", "zip": {"x.txt": "x\n"}}]}]}]})",
               Path("fa"));
    ASSERT_EQ(Installer({"-c", "-i", "-l"}, Path("fa")), 0) << Read(sys_ + "/install.log");
    // The loaded archive becomes the unpacked folder form.
    std::string loaded;
    for (const std::string& f : TargetFiles())
        if (f.rfind("data/pack~INS~TMP~", 0) == 0) loaded = target_ + "/" + f;
    ASSERT_FALSE(loaded.empty());
    fs::remove(loaded);
    fs::create_directories(loaded + "/sub");
    Write(loaded + "/x.txt", "x\n");
    Write(loaded + "/sub/y.txt", "y\n");
    pid_t pid = StartInstaller({"-c", "-i", "-m"}, Path("fa"));
    ASSERT_TRUE(AwaitFile(Path("expanded"))) << Read(sys_ + "/install.log");
    kill(pid, SIGKILL);
    EXPECT_EQ(WaitExit(pid), -SIGKILL);
    Write(Path("go"), "");
    ASSERT_EQ(Read(target_ + "/data/sub/y.txt"), "y\n");
    for (const char* member : {"x.txt", "sub/y.txt"})
        Write(target_ + "/data/" + member + ".zippart", "half a member");
    Installer({"-c", "-i"}, Path("fa"));
    // What the expansion wrote is gone; the unpacked archive folder itself
    // (data/pack, placed as a whole) is not this test's matter.
    for (const std::string& f : TargetFiles())
        EXPECT_TRUE(f == "ran.txt" || f.rfind("data/pack/", 0) == 0) << f;
    EXPECT_FALSE(fs::exists(target_ + "/data/sub"));
}

// kill -9 at each boundary of the phases, then one `installer -c`: a first
// installation is removed, an update completed; system.xml records exactly
// the files on disk, State.xml has ended and no temporary file is left.
TEST_F(CtrlTest, KilledAtEachPhaseBoundaryTheNextRunEndsTheJob) {
    struct Point {
        const char* name;
        const char* script;  // the waiting script's package and section, or the load
    } points[] = {{"while loading", "load"},
                  {"activation starts", "p1.pre"},
                  {"between packages", "p2.pre"},
                  {"before the last package is recorded", "p3.post"}};
    int n = 0;
    for (bool update : {false, true}) {
        for (const Point& point : points) {
            SCOPED_TRACE(std::string(update ? "update, " : "first installation, ") + point.name);
            MediumPlan plan = StartRound(update, "old" + std::to_string(n));
            ASSERT_FALSE(HasFailure());
            const std::string section = point.script;
            plan.scripts[section == "load" ? "p2.pre" : section] = WaitingScript(dir_, "mark");
            const std::string medium = Medium(plan, "m" + std::to_string(n++));
            pid_t pid = StartInstaller({"-c", update ? "-u" : "-i", "-x"}, medium);
            if (section == "load") {
                ASSERT_TRUE(AwaitTemporaryFile());
            } else {
                ASSERT_TRUE(AwaitFile(Path("mark")));
            }
            kill(pid, SIGKILL);
            EXPECT_EQ(WaitExit(pid), -SIGKILL);
            Write(Path("go"), "");
            EXPECT_EQ(Installer({"-c", update ? "-u" : "-i"}, medium), update ? 110 : 111)
                << Read(sys_ + "/install.log");
            for (const std::string& f : TargetFiles())
                EXPECT_EQ(f.find("~INS~TMP~"), std::string::npos) << f;
            const std::string state = Read(Path("State.xml"));
            EXPECT_NE(state.find("state=\"finished\""), std::string::npos) << state;
            EXPECT_NE(state.find(update ? "<FinishedInstallation code=\"0\"" : "<FinishedInstallation code=\"-1\""),
                      std::string::npos)
                << state;
            if (update) {
                EXPECT_EQ(ListedPackages(), (std::vector<std::string>{"p1", "p2", "p3"}));
                ExpectPlaced({"p1", "p2", "p3"});
                const std::string sysdesc = Read(sys_ + "/system.xml");
                EXPECT_EQ(sysdesc.find("1.0.0.0"), std::string::npos) << sysdesc;
            } else {
                EXPECT_FALSE(fs::exists(sys_ + "/system.xml"));
                for (const std::string& f : TargetFiles())
                    EXPECT_TRUE(f == "ran.txt" || f.rfind("s/", 0) == 0) << f;
            }
            // Ended: the next run does what it is asked.
            EXPECT_EQ(Installer({"-O"}, medium), update ? 12 : 1);
            if (HasFailure()) return;
        }
    }
}

// Killed while an archive of a first installation expands, before its
// package is recorded: the next run removes the members written so far.
TEST_F(CtrlTest, KilledWhileAnArchiveExpandsTheNextRunRemovesItsMembers) {
    std::string members;
    for (int i = 0; i < 4000; ++i)
        members += std::string(i ? ", " : "") + "\"m/f" + std::to_string(i) + ".txt\": \"member " +
                   std::to_string(i) + "\\n\"";
    MakeMedium(R"({"application": "ZANWS", "version": "3.2.0.0", "packages": [
      {"name": "pa", "version": "1.0.0.0", "components": [{"name": "m", "files": [
        {"name": "big.zip", "origin": "f", "target": "data", "type": "archive", "zip": {)" +
                   members + R"(}}]}]}]})",
               Path("arch"));
    pid_t pid = StartInstaller({"-c", "-i"}, Path("arch"));
    bool expanding = false;
    for (int i = 0; i < 20000 && !expanding; ++i) {
        expanding = fs::exists(target_ + "/data/m");
        if (!expanding) platform::SleepMillis(1);
    }
    ASSERT_TRUE(expanding);
    kill(pid, SIGKILL);
    EXPECT_EQ(WaitExit(pid), -SIGKILL);
    const size_t written = TargetFiles().size();
    EXPECT_GT(written, 0u);
    EXPECT_EQ(Installer({"-c", "-i"}, Path("arch")), 111) << Read(sys_ + "/install.log");
    EXPECT_EQ(TargetFiles(), std::set<std::string>{}) << written << " files were written";
    EXPECT_FALSE(fs::exists(target_ + "/data"));
    EXPECT_FALSE(fs::exists(sys_ + "/system.xml"));
}

// Save files a killed run left beside the documents of the target are swept
// by the next run that holds the lock, whatever it does (also -O, and a
// removal that saves none of them); an operator's own files beside them that
// only look alike stay.
TEST_F(CtrlTest, RunsHoldingTheLockSweepTheSaveFilesOfKilledRunsOnly) {
    const std::string medium = Medium(MediumPlan{});
    ASSERT_EQ(Installer({"-c", "-i", "-x"}, medium), 0) << Read(sys_ + "/install.log");
    auto beside = [](const std::string& document, const std::string& tail) {
        const fs::path path(document);
        return (path.parent_path() / ("." + path.filename().string() + tail)).string();
    };
    const struct {
        std::vector<std::string> args;
        int code;
    } runs[] = {{{"-O"}, 12}, {{"-c", "-r", "-x"}, 0}, {{"-c", "-d"}, 0}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.args.back());
        for (const std::string& document : {sys_ + "/system.xml", sys_ + "/InstallMessage.xml", Path("State.xml")}) {
            Write(beside(document, std::string(platform::kPathAtomicMark) + "Ab12Zx"), "<half");
            Write(beside(document, ".backup"), "the operator's\n");
        }
        EXPECT_EQ(Installer(run.args, medium), run.code) << Read(sys_ + "/install.log");
        for (const std::string& document : {sys_ + "/system.xml", sys_ + "/InstallMessage.xml", Path("State.xml")}) {
            EXPECT_FALSE(fs::exists(beside(document, std::string(platform::kPathAtomicMark) + "Ab12Zx")))
                << document;
            EXPECT_EQ(Read(beside(document, ".backup")), "the operator's\n") << document;
        }
    }
}

// A kill at a random moment of a first installation leaves one of three
// states, each with its documented end by the next run (here a removal):
// nothing begun or installed (the removal has nothing to do, 0), the
// installation complete and its record closed (it is removed, 0), or its
// record still open (the removal rolls it back alone, 111). Each leaves an
// empty target, no system.xml, no open record, no save file of a killed save
// of the target's documents and, after a rollback, State.xml ended.
TEST_F(CtrlTest, KillsAtRandomMomentsKeepTheRecordConsistent) {
    const std::string medium = Medium(MediumPlan{});
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (int round = 0; round < 6; ++round) {
        const int kill_after = int(random() % 400);
        SCOPED_TRACE("killed after " + std::to_string(kill_after) + " ms");
        pid_t pid = StartInstaller({"-c", "-i", "-x"}, medium);
        platform::SleepMillis(kill_after);
        kill(pid, SIGKILL);
        WaitExit(pid);
        ExpectConsistent();
        const bool open = RecordInterrupted();
        EXPECT_EQ(Installer({"-c", "-d"}, medium), open ? 111 : 0) << Read(sys_ + "/install.log");
        EXPECT_EQ(TargetFiles(), std::set<std::string>{});
        EXPECT_FALSE(fs::exists(sys_ + "/system.xml"));
        EXPECT_FALSE(RecordInterrupted());
        for (const std::string& document : {sys_ + "/system.xml", sys_ + "/InstallMessage.xml", Path("State.xml")}) {
            const fs::path path(document);
            const std::string save = "." + path.filename().string() + platform::kPathAtomicMark;
            for (const auto& entry : fs::directory_iterator(path.parent_path()))
                EXPECT_NE(entry.path().filename().string().rfind(save, 0), 0u) << entry.path();
        }
        if (open && fs::exists(Path("State.xml"))) {
            EXPECT_NE(Read(Path("State.xml")).find("state=\"finished\""), std::string::npos);
        }
        if (HasFailure()) break;
    }
}

TEST_F(CtrlTest, QuitStopsARunningInstallation) {
    MediumPlan plan;
    plan.scripts["p2.pre"] = WaitingScript(dir_, "p2-running");
    const std::string medium = Medium(plan);
    pid_t pid = StartInstaller({"-c", "-i", "-x"}, medium);
    ASSERT_TRUE(AwaitFile(Path("p2-running")));
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    auto count = [&] { return std::distance(fs::directory_iterator(tasks), fs::directory_iterator{}); };
    const auto before = count();
    pid_t quit = fork();
    if (quit == 0) {
        execl(INSTALLER_PATH, INSTALLER_PATH, "-q", nullptr);
        _exit(127);
    }
    // The watch thread ends once it has broken the run.
    bool broken = false;
    for (int i = 0; i < 20000 && !broken; ++i) {
        broken = count() < before;
        if (!broken) platform::SleepMillis(1);
    }
    EXPECT_TRUE(broken);
    Write(Path("go"), "");
    EXPECT_EQ(WaitExit(pid), 8);
    const std::string state = Read(Path("State.xml"));
    EXPECT_NE(state.find("<FinishedInstallation code=\"-2\""), std::string::npos) << state;
    for (const std::string& f : TargetFiles())
        EXPECT_EQ(f.find("~INS~TMP~"), std::string::npos) << f;
    // Not rolled back: the package activated before the break stays.
    EXPECT_EQ(ListedPackages(), std::vector<std::string>{"p1"});
    ExpectPlaced({"p1"});
    EXPECT_EQ(WaitExit(quit), 0);
}

// A replacement left for the next start (a locked file, exit 101) waits for
// the next console or dialog run that takes the lock, which carries it out
// first; -O and -V leave it waiting.
TEST_F(CtrlTest, ALeftReplacementWaitsForTheNextRunThatTakesTheLock) {
    const std::string medium = Medium(MediumPlan{});
    Write(target_ + "/in_use.dll", "old\n");
    Write(Path("in_use.dll.new"), "new\n");
    ASSERT_EQ(platform::FileOpsScheduleMove(Path("in_use.dll.new"), target_ + "/in_use.dll"), 0);
    EXPECT_EQ(Installer({"-O"}, medium), 1);
    EXPECT_EQ(Installer({"-V"}, medium), 0);
    EXPECT_EQ(Read(target_ + "/in_use.dll"), "old\n");
    EXPECT_EQ(Installer({"-c", "-i"}, medium), 0) << Read(sys_ + "/install.log");
    EXPECT_EQ(Read(target_ + "/in_use.dll"), "new\n");
    EXPECT_FALSE(fs::exists(Path("in_use.dll.new")));
}

TEST_F(CtrlTest, RebootAtTheEndUnlessNoReboot) {
    MediumPlan plan;
    plan.scripts["p2.post"] = ProcScriptJson("post.sh", "s2", "post-p2", 10);
    const std::string medium = Medium(plan);
    EXPECT_EQ(Installer({"-c", "-i", "-n"}, medium), 100);
    EXPECT_FALSE(fs::exists(Path("reboot.txt")));
    // The deinstallation runs p2's post script too, which asks for a reboot.
    // The reboot command runs on its own: its file may exist before it holds
    // the line, so the test waits for the line.
    ASSERT_EQ(Installer({"-c", "-d"}, medium), 0);
    ASSERT_EQ(AwaitContent(Path("reboot.txt"), "reboot\n"), "reboot\n");
    fs::remove(Path("reboot.txt"));
    EXPECT_EQ(Installer({"-c", "-i"}, medium), 0);
    EXPECT_EQ(AwaitContent(Path("reboot.txt"), "reboot\n"), "reboot\n");
}

TEST_F(CtrlTest, ConsoleRefusals) {
    const std::string medium = Medium(MediumPlan{});
    EXPECT_EQ(Installer({"-c", "-u"}, medium), 1);
    EXPECT_EQ(Read(Path("out.txt")), "preferred operation not possible\n");
    EXPECT_EQ(TargetFiles(), std::set<std::string>{});

    MediumPlan admin;
    admin.extra = ", \"runas\": \"admin\"";
    const std::string admin_medium = Medium(admin, "admin");
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    platform::LaunchResult r =
        Run("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", INSTALLER_PATH, "-c",
                                 "-i", "-p", admin_medium, "-t", target_});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(Read(Path("out.txt")), "You must have administrator rights!\n");
    EXPECT_EQ(TargetFiles(), std::set<std::string>{});
}

}  // namespace

namespace {

// The run with the injector's trace: the number of the first call of the kind
// (counted over the run) that meets the file (or a name that begins with its
// name), 0 when none does.
// The number of the first call of the kind the trace shows on the file (a
// name starting with it; whole_name: the name itself, as a folder's), or of
// the which-th (from 0; -1 the last).
uint64_t TracedCall(const std::string& trace, const std::string& kind, const std::string& file,
                    bool whole_name = false, int which = 0) {
    std::ifstream in(trace);
    std::vector<uint64_t> calls;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string pid, call, any, what;
        fields >> pid >> call >> any >> what;
        const bool named = whole_name ? what == file : what.rfind(file, 0) == 0;
        if (call.rfind(kind + "#", 0) == 0 && named)
            calls.push_back(std::stoull(call.substr(kind.size() + 1)));
    }
    const int at = which < 0 ? int(calls.size()) + which : which;
    return at >= 0 && at < int(calls.size()) ? calls[size_t(at)] : 0;
}

// A line of the run record that cannot be written (its first line after the
// head: the record cannot be opened to append) stops the run before the step
// it names, with exit code 9 and a line saying so; the record names all the
// run did, so the same run, run again, ends it as a killed run's (a first
// installation taken back, an update completed) and then finishes whole.
TEST_F(CtrlTest, ARecordLineThatCannotBeWrittenStopsTheRunBeforeItsStep) {
    const struct {
        bool update;
        std::vector<int> codes;  // of the same run, run again until it has finished
    } cases[] = {{false, {111, 0}}, {true, {110}}};
    faultsweep::Injector injector(Path("counters"));
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.update ? "update" : "first installation");
        const char* mode = c.update ? "-u" : "-i";
        MediumPlan plan = StartRound(c.update, "old" + std::to_string(n));
        const std::string medium = Medium(plan, "m" + std::to_string(n++));
        injector.Reset();  // the count starts from 0, as the faulted run's does
        std::vector<std::string> env = injector.Env();
        env.push_back("TREL_FAULT_TRACE=" + Path("trace.txt"));
        ASSERT_EQ(Run(INSTALLER_PATH, {"-c", mode, "-x", "-p", medium, "-t", target_}, "", env).code, 0);
        const uint64_t open = TracedCall(Path("trace.txt"), "open", sys_ + "/InstallRun.txt");
        ASSERT_GT(open, 0u);
        fs::remove(Path("trace.txt"));

        StartRound(c.update, "old" + std::to_string(n++));
        injector.Reset();
        platform::LaunchResult r = Run(INSTALLER_PATH, {"-c", mode, "-x", "-p", medium, "-t", target_}, "",
                                       injector.Env("open:" + std::to_string(open), "EACCES"));
        EXPECT_EQ(r.code, 9) << Read(sys_ + "/install.log");
        EXPECT_EQ(Read(Path("out.txt")), "Could not write the run record " + sys_ + "/InstallRun.txt\n");
        for (int code : c.codes)
            EXPECT_EQ(Installer({"-c", mode, "-x"}, medium), code) << Read(sys_ + "/install.log");
        ExpectPlaced({"p1", "p2", "p3"});
        const std::string version = c.update ? "2.0" : "1.0";
        EXPECT_EQ(ExpectRecordedMd5sRight(),
                  (std::map<std::string, std::string>{{"p1", version}, {"p2", version}, {"p3", version}}));
        EXPECT_FALSE(fs::exists(sys_ + "/InstallRun.txt"));
    }
}

platform::LaunchResult CtrlTest::RunFailingCall(const std::vector<std::string>& args, const std::string& kind,
                                                const std::string& file, const std::string& action,
                                                bool whole_name, int which, int clean_code, bool from_on) {
    faultsweep::Injector injector(Path("counters"));
    const std::string trace = Path("trace.txt");
    std::vector<std::string> env = injector.Env();
    env.push_back("TREL_FAULT_TRACE=" + trace);
    // Each run starts from the same tree, so that it makes the same calls.
    testutil::TempDir before;
    faultsweep::CopyTree(dir_, before.path());
    platform::LaunchResult r = Run(INSTALLER_PATH, args, "", env);
    EXPECT_EQ(r.code, clean_code) << Read(sys_ + "/install.log");
    const uint64_t counted = TracedCall(trace, kind, file, whole_name, which);
    auto met = [&] {
        const std::string fired = injector.Read().fired_what;
        return whole_name ? fired == file : fired.starts_with(file);
    };
    // The extracting thread's calls and the run's interleave: a run whose
    // fault met another call tells by its own trace where it was.
    uint64_t at = counted;
    for (int attempt = 0; counted > 0 && attempt < 8; ++attempt) {
        faultsweep::Restore(before.path(), dir_);
        injector.Reset();
        std::vector<std::string> faulted =
            injector.Env(kind + ":" + std::to_string(at) + (from_on ? "+" : ""), action);
        faulted.push_back("TREL_FAULT_TRACE=" + trace);
        r = Run(INSTALLER_PATH, args, "", faulted);
        if (met()) break;
        const uint64_t seen = TracedCall(trace, kind, file, whole_name, which);
        at = seen && seen != at ? seen : counted + (attempt % 2 ? -1 : 1) * (attempt + 2) / 2;
    }
    fs::remove(trace);
    EXPECT_TRUE(met())
        << "the " << kind << " of " << file << " was not met (counted: " << counted
        << "); the fault met: " << injector.Read().fired_what;
    return r;
}

// A first installation or an update whose removal of an expanded archive
// fails (access denied) does not end as a success with the archive left
// beside its members: it fails with exit code 9 and names the archive, and
// the same run again ends with the installation whole and the archive gone.
TEST_F(CtrlTest, AnExpandedArchiveThatCannotBeRemovedFailsTheRun) {
    const std::string archive = target_ + "/data/arch.zip";
    int n = 0;
    for (bool update : {false, true}) {
        SCOPED_TRACE(update ? "update" : "first installation");
        const char* mode = update ? "-u" : "-i";
        const MediumPlan plan = StartRound(update, "old" + std::to_string(n));
        const std::string medium = Medium(plan, "m" + std::to_string(n++));
        const platform::LaunchResult r =
            RunFailingCall({"-c", mode, "-x", "-p", medium, "-t", target_}, "unlink", archive, "EACCES");
        if (HasFailure()) return;
        EXPECT_EQ(r.code, 9) << Read(sys_ + "/install.log");
        EXPECT_NE(Read(Path("out.txt")).find("Could not remove " + archive + "\n"), std::string::npos)
            << Read(Path("out.txt"));
        EXPECT_EQ(Installer({"-c", mode, "-x"}, medium), 0) << Read(sys_ + "/install.log");
        ExpectPlaced({"p1", "p2", "p3"});
        EXPECT_FALSE(fs::exists(archive));
        EXPECT_TRUE(fs::exists(target_ + "/data/x.txt"));
    }
}

// A folder the load phase made under its temporary name that the run cannot
// remove at its end (its removal, or a lookup of it, failing) is no
// success with the folder left for good: the run fails (9) and names it,
// and the same run again ends with it gone.
TEST_F(CtrlTest, ATemporaryFolderThatCannotBeRemovedFailsTheRun) {
    const struct {
        const char* kind;
        bool update;
    } cases[] = {{"rmdir", false}, {"rmdir", true}, {"stat", false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.update ? " update" : " first installation"));
        const char* mode = c.update ? "-u" : "-i";
        MediumPlan plan = StartRound(c.update, "old" + std::to_string(n));
        plan.p1_dirs = R"([{"target": "ddir"}])";
        const std::string medium = Medium(plan, "m" + std::to_string(n++));
        const platform::LaunchResult r = RunFailingCall({"-c", mode, "-x", "-p", medium, "-t", target_},
                                                        c.kind, target_ + "/ddir~INS~TMP~", "EIO", false, -1);
        if (HasFailure()) return;
        EXPECT_EQ(r.code, 9) << Read(sys_ + "/install.log");
        EXPECT_NE(Read(Path("out.txt")).find("ddir~INS~TMP~"), std::string::npos) << Read(Path("out.txt"));
        EXPECT_EQ(Installer({"-c", mode, "-x"}, medium), 0) << Read(sys_ + "/install.log");
        ExpectPlaced({"p1", "p2", "p3"});
        EXPECT_TRUE(fs::is_directory(target_ + "/ddir"));
        for (const std::string& f : FoldersBelow(target_))
            EXPECT_EQ(f.find("~INS~TMP~"), std::string::npos) << f;
    }
}

// A settings file that cannot be read (one read of user.ini failing: the
// first of the run, the one under the writers' lock, the last at its end) is
// never written over, and the run names it. Failing at the start, the
// update stops and changes nothing, and the same update again finishes it;
// failing at the end, the update is done.
TEST_F(CtrlTest, ASettingsFileThatCannotBeReadIsNeverWrittenOver) {
    const std::string settings = dir_ + "/user.ini";
    const struct {
        const char* kind;
        int which;  // the call of the run, as TracedCall counts
        bool done;  // the update was done: the failed read was its last
    } cases[] = {{"read", 0, false}, {"openr", 1, false}, {"read", -1, true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.which));
        const MediumPlan plan = StartRound(true, "old" + std::to_string(n));
        const std::string medium = Medium(plan, "m" + std::to_string(n++));
        const platform::LaunchResult r = RunFailingCall({"-c", "-u", "-x", "-p", medium, "-t", target_},
                                                        c.kind, settings, "EIO", true, c.which);
        if (HasFailure()) return;
        // Failing at the end, it leaves the working flag set: the run cannot
        // say it has ended, and fails all the same.
        EXPECT_EQ(r.code, 9) << Read(sys_ + "/install.log");
        const std::string out = Read(Path("out.txt")),
                          line = "Could not read the settings file " + settings + "\n";
        EXPECT_NE(out.find(line), std::string::npos) << out;
        EXPECT_EQ(out.find(line), out.rfind(line)) << out;  // named once
        std::string value;
        for (const char* name : {"sysconf", "statusfile", "reboot_command"})
            EXPECT_EQ(WRegReadValue(&value, name), 0) << name;
        const std::string old = c.done ? "2.0" : "1.0";
        EXPECT_EQ(ExpectRecordedMd5sRight(),
                  (std::map<std::string, std::string>{{"p1", old}, {"p2", old}, {"p3", old}}));
        if (c.done) {
            EXPECT_EQ(WRegReadValue(&value, "working"), 0);
            EXPECT_EQ(value, "1");
            EXPECT_EQ(Installer({"-c", "-V"}, medium), 0);  // the next run clears it
            EXPECT_EQ(WRegReadValue(&value, "working"), 0);
            EXPECT_EQ(value, "0");
            continue;
        }
        EXPECT_EQ(Installer({"-c", "-u", "-x"}, medium), 0) << Read(sys_ + "/install.log");
        EXPECT_EQ(ExpectRecordedMd5sRight(),
                  (std::map<std::string, std::string>{{"p1", "2.0"}, {"p2", "2.0"}, {"p3", "2.0"}}));
    }
}

// A removal that cannot list a folder inside an expanded archive's folder or
// a folder with clear "true" (another account's 0700 folder, or a listing
// that fails) removes all else, ends with 9, names the folder and keeps the
// entry that holds it recorded; once the cause is gone, the removal again
// ends with 0 and leaves nothing of the installation.
TEST_F(CtrlTest, ARemovalThatCannotListAFolderNamesItAndFinishesWhenRunAgain) {
    if (geteuid() != 0) GTEST_SKIP() << "runs the removal as a second account (nobody), which needs root";
    const struct {
        const char* folder;  // below the target
        bool other_account;  // else its listing fails
    } cases[] = {{"data/sub/locked", true}, {"clr/locked", true}, {"data/sub", false}, {"clr", false}};
    MediumPlan plan;
    plan.p1_dirs = R"([{"target": "clr", "clear": "true"}])";
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        StartRound(false, "");
        const std::string medium = Medium(plan, "m" + std::to_string(n++));
        ASSERT_EQ(Installer({"-c", "-i"}, medium), 0) << Read(sys_ + "/install.log");
        const std::string folder = target_ + "/" + c.folder;
        int code = 0;
        if (c.other_account) {
            ShareWithEveryAccount();
            fs::create_directories(folder);
            Write(folder + "/root.txt", "root\n");
            fs::permissions(folder, fs::perms::owner_all);
            code = InstallerAsNobody({"-c", "-d", "-x"}, medium);
        } else {
            fs::create_directories(folder);
            code =
                RunFailingCall({"-c", "-d", "-x", "-p", medium, "-t", target_}, "list", folder, "EIO", true)
                    .code;
            if (HasFailure()) return;
        }
        EXPECT_EQ(code, 9) << Read(sys_ + "/install.log");
        EXPECT_NE(Read(Path("out.txt")).find("Could not remove " + folder + "\n"), std::string::npos)
            << Read(Path("out.txt"));
        for (const std::string& file : TargetFiles())
            EXPECT_EQ(file.rfind(c.folder, 0), 0u) << file;  // all else is gone
        EXPECT_TRUE(fs::exists(sys_ + "/system.xml"));
        if (c.other_account) fs::remove_all(folder);
        EXPECT_EQ(c.other_account ? InstallerAsNobody({"-c", "-d", "-x"}, medium)
                                  : Installer({"-c", "-d", "-x"}, medium),
                  0)
            << Read(sys_ + "/install.log");
        EXPECT_EQ(TargetFiles(), std::set<std::string>{});
        EXPECT_EQ(FoldersBelow(target_), std::set<std::string>{});
        EXPECT_FALSE(fs::exists(sys_ + "/system.xml"));
    }
}

// An update whose duplicate (an aname copy) cannot be put in place (it is
// immutable) fails; run again once it can, it ends with 0 with every file,
// the duplicate too, at the new version and recorded so.
TEST_F(CtrlTest, AnUpdateRunAgainPlacesTheDuplicateAFailedRunLeftOld) {
    MediumPlan plan = StartRound(true, "old");
    plan.al_content = "al.dll 2\\n";
    const std::string medium = Medium(plan);
    const std::string duplicate = target_ + "/lib/al2.dll";
    ASSERT_EQ(std::system(("chattr +i '" + duplicate + "'").c_str()), 0);
    const int failed = Installer({"-c", "-u", "-x"}, medium);
    ASSERT_EQ(std::system(("chattr -i '" + duplicate + "'").c_str()), 0);
    EXPECT_EQ(failed, 9) << Read(sys_ + "/install.log");
    EXPECT_EQ(Read(duplicate), "al.dll\n");
    EXPECT_EQ(Installer({"-c", "-u", "-x"}, medium), 0) << Read(sys_ + "/install.log");
    EXPECT_EQ(Read(target_ + "/lib/al.dll"), "al.dll 2\n");
    EXPECT_EQ(Read(duplicate), "al.dll 2\n");
    EXPECT_EQ(ExpectRecordedMd5sRight(),
              (std::map<std::string, std::string>{{"p1", "2.0"}, {"p2", "2.0"}, {"p3", "2.0"}}));
}

// A refused or failed step of a two-disc set changes nothing the next step
// needs: a second disc whose load could not save State.xml fails and names
// it, and loads again; loaded again after that, it is refused, naming the
// activation, and State.xml is kept; an activation refused for disk space is
// refused alike; the activation then finishes the set.
TEST_F(CtrlTest, ARefusedStepOfATwoDiscSetLeavesItToFinish) {
    auto set = [&](const std::string& extra, const std::string& name) {
        MakeMedium(R"({"application": "ZANWS", "version": "3.2.0.0", "dvds": 2)" + extra + R"(, "packages": [
      {"name": "p1", "version": "1.0.0.0", "components": [{"name": "m", "files": [)" +
                       FileJson("plain.txt", "bin") + R"(]}]},
      {"name": "p3", "version": "1.0.0.0", "dvd": 2, "components": [{"name": "m", "files": [)" +
                       FileJson("three.txt", "data3") + R"(]}]}]})",
                   Path(name));
    };
    set("", "set");
    set(", \"instspacefactor\": \"1e30\"", "huge");
    const std::string state = Path("State.xml");
    ASSERT_EQ(Installer({"-c", "-i", "-l"}, Path("set/dvd1")), 0) << Read(sys_ + "/install.log");
    ASSERT_EQ(std::system(("chattr +i '" + state + "'").c_str()), 0);
    const int unsaved = Installer({"-c", "-i", "-l"}, Path("set/dvd2"));
    ASSERT_EQ(std::system(("chattr -i '" + state + "'").c_str()), 0);
    EXPECT_EQ(unsaved, 9) << Read(sys_ + "/install.log");
    EXPECT_EQ(Read(Path("out.txt")), "Could not write the state file " + state + "\n");
    ASSERT_EQ(Installer({"-c", "-i", "-l"}, Path("set/dvd2")), 0) << Read(sys_ + "/install.log");
    const std::string loaded = Read(state);
    EXPECT_NE(loaded.find("state=\"extracted\""), std::string::npos) << loaded;
    EXPECT_EQ(Installer({"-c", "-i", "-l"}, Path("set/dvd2")), 9);
    EXPECT_EQ(Read(Path("out.txt")),
              "State.xml records the load of every medium: the next step is the activation (-m).\n"
              "preferred operation not possible\n");
    EXPECT_EQ(Read(state), loaded);
    EXPECT_EQ(Installer({"-c", "-i", "-m"}, Path("huge/dvd2")), 9);
    EXPECT_EQ(Read(state), loaded);
    EXPECT_EQ(Installer({"-c", "-i", "-m"}, Path("set/dvd2")), 0) << Read(sys_ + "/install.log");
    EXPECT_EQ(Read(target_ + "/bin/plain.txt"), "plain.txt\n");
    EXPECT_EQ(Read(target_ + "/data3/three.txt"), "three.txt\n");
    EXPECT_EQ(TargetFiles(), (std::set<std::string>{"bin/plain.txt", "data3/three.txt"}));
}

// The second disc of a two-disc update loaded on a disk that is full from a
// point on, so that State.xml's last saves fail: from its last save (the
// load done), or from the rename of pd's file (the load fails after pc was
// recorded loaded). The run fails and names State.xml; what the file's last
// good save counts as loaded stays on disk, so the same load again and the
// activation leave the set whole at the new version.
TEST_F(CtrlTest, ADiscLoadWhoseLastStateSavesFailIsFinishedByTheSameLoad) {
    const std::string state = Path("State.xml");
    const struct {
        const char* what;
        std::string file;  // the renames from this one's on fail
        int which;
    } cases[] = {{"the last save", Path(".State.xml"), -1}, {"pd's file", target_ + "/data4/d.txt", 0}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartRound(false, "");
        const std::string v1 = Path("v1-" + std::to_string(n)), v2 = Path("v2-" + std::to_string(n++));
        MakeMedium(TwoDiscSet("3.2.0.0", "1.0.0.0", "", true), v1);
        MakeMedium(TwoDiscSet("3.3.0.0", "1.1.0.0", "", true), v2);
        for (const char* disc : {"/dvd1", "/dvd2"})
            ASSERT_EQ(Installer({"-c", "-l"}, v1 + disc), 0) << Read(sys_ + "/install.log");
        ASSERT_EQ(Installer({"-c", "-m"}, v1 + "/dvd2"), 0) << Read(sys_ + "/install.log");
        ASSERT_EQ(Installer({"-c", "-u", "-l"}, v2 + "/dvd1"), 0) << Read(sys_ + "/install.log");
        const platform::LaunchResult r = RunFailingCall({"-c", "-u", "-l", "-p", v2 + "/dvd2", "-t", target_},
                                                        "rename", c.file, "ENOSPC", false, c.which, 0, true);
        if (HasFailure()) return;
        EXPECT_EQ(r.code, 9) << Read(sys_ + "/install.log");
        EXPECT_NE(Read(Path("out.txt")).find("Could not write the state file " + state + "\n"),
                  std::string::npos)
            << Read(Path("out.txt"));
        EXPECT_EQ(Installer({"-c", "-u", "-l"}, v2 + "/dvd2"), 0) << Read(sys_ + "/install.log");
        EXPECT_EQ(Installer({"-c", "-u", "-m"}, v2 + "/dvd2"), 0) << Read(sys_ + "/install.log");
        for (const char* file : {"bin/a.txt", "etc/b.txt", "data3/c.txt", "data4/d.txt"})
            EXPECT_NE(Read(target_ + "/" + file).find("1.1.0.0"), std::string::npos) << file;
        EXPECT_EQ(Read(target_ + "/lib/al2.dll"), "al.dll 1.1.0.0\n");
        for (const std::string& f : TargetFiles())
            EXPECT_EQ(f.find("~INS~TMP~"), std::string::npos) << f;
        EXPECT_NE(Read(sys_ + "/system.xml").find("version=\"3.3.0.0\""), std::string::npos);
    }
}

// The activation of a first two-disc installation on a disk full from its
// first write on: it fails, and the installation is taken back whole while
// State.xml cannot record that. The file, whose last good save still counts
// the loaded set, goes with the set and the run names it, so loading both
// discs again and activating them installs the set whole.
TEST_F(CtrlTest, AFirstInstallationTakenBackOnAFullDiskLeavesNoLoadedSetBehind) {
    const std::string state = Path("State.xml");
    MakeMedium(TwoDiscSet("3.2.0.0", "1.0.0.0", ""), Path("set"));
    for (const char* disc : {"/dvd1", "/dvd2"})
        ASSERT_EQ(Installer({"-c", "-l"}, Path("set") + disc), 0) << Read(sys_ + "/install.log");
    const platform::LaunchResult r = RunFailingCall({"-c", "-m", "-p", Path("set/dvd2"), "-t", target_}, "rename",
                                                    Path(".user.ini"), "ENOSPC", false, 0, 0, true);
    if (HasFailure()) return;
    EXPECT_NE(r.code, 0);
    EXPECT_NE(Read(Path("out.txt")).find("Could not write the state file " + state + "\n"), std::string::npos)
        << Read(Path("out.txt"));
    EXPECT_TRUE(TargetFiles().empty());
    EXPECT_FALSE(fs::exists(state));
    for (const char* disc : {"/dvd1", "/dvd2"})
        EXPECT_EQ(Installer({"-c", "-l"}, Path("set") + disc), 0) << Read(sys_ + "/install.log");
    EXPECT_EQ(Installer({"-c", "-m"}, Path("set/dvd2")), 0) << Read(sys_ + "/install.log");
    for (const char* file : {"bin/a.txt", "etc/b.txt", "data3/c.txt"})
        EXPECT_EQ(Read(target_ + "/" + file), fs::path(file).filename().string() + " 1.0.0.0\n") << file;
}

// An operation whose State.xml could not record its end (an activation
// whose last saves fail, a removal with one read of State.xml failing)
// leaves a document of its own open: the activation fails and names it, and
// the next two-disc set begins a document of its own and installs whole.
TEST_F(CtrlTest, ADocumentAnEarlierOperationLeftOpenIsNoPartOfTheNextSet) {
    const std::string state = Path("State.xml");
    int n = 0;
    for (const bool removal : {false, true}) {
        SCOPED_TRACE(removal ? "removal" : "activation");
        StartRound(false, "");
        const std::string v1 = Path("v1-" + std::to_string(n)), v2 = Path("v2-" + std::to_string(n++));
        MakeMedium(TwoDiscSet("3.2.0.0", "1.0.0.0", ""), v1);
        MakeMedium(TwoDiscSet("3.3.0.0", "1.1.0.0", ""), v2);
        for (const char* disc : {"/dvd1", "/dvd2"})
            ASSERT_EQ(Installer({"-c", "-l"}, v1 + disc), 0) << Read(sys_ + "/install.log");
        platform::LaunchResult r;
        if (removal) {
            ASSERT_EQ(Installer({"-c", "-m"}, v1 + "/dvd2"), 0) << Read(sys_ + "/install.log");
            r = RunFailingCall({"-c", "-d", "-x", "-p", v1 + "/dvd2", "-t", target_}, "read", state, "EIO",
                               true, -1);
        } else {
            r = RunFailingCall({"-c", "-m", "-p", v1 + "/dvd2", "-t", target_}, "rename", Path(".State.xml"),
                               "ENOSPC", false, -1, 0, true);
        }
        if (HasFailure()) return;
        const std::string left = Read(state);
        EXPECT_NE(left.find("state=\"running\""), std::string::npos) << left;
        if (!removal) {
            EXPECT_EQ(r.code, 9) << Read(sys_ + "/install.log");
            EXPECT_EQ(Read(Path("out.txt")), "Could not write the state file " + state + "\n");
            EXPECT_EQ(Read(target_ + "/data3/c.txt"), "c.txt 1.0.0.0\n");
        }
        const char* mode = removal ? "-i" : "-u";
        for (const char* disc : {"/dvd1", "/dvd2"})
            EXPECT_EQ(Installer({"-c", mode, "-l"}, v2 + disc), 0) << Read(sys_ + "/install.log");
        EXPECT_EQ(Installer({"-c", mode, "-m"}, v2 + "/dvd2"), 0) << Read(sys_ + "/install.log");
        for (const char* file : {"bin/a.txt", "etc/b.txt", "data3/c.txt"})
            EXPECT_EQ(Read(target_ + "/" + file), fs::path(file).filename().string() + " 1.1.0.0\n") << file;
        EXPECT_EQ(ListedPackages(), (std::vector<std::string>{"pa", "pb", "pc"}));
        EXPECT_NE(Read(state).find("<FinishedInstallation code=\"0\""), std::string::npos) << Read(state);
    }
}

// An activation whose State.xml cannot be read when the phase begins (its
// last read failing, after the checks before read it) stops there with 9,
// names the file and changes nothing: the set stays loaded, State.xml as it
// was, and the activation again installs it whole.
TEST_F(CtrlTest, AnActivationThatCannotReadTheStateFileStopsBeforeIt) {
    const std::string state = Path("State.xml");
    MakeMedium(TwoDiscSet("3.2.0.0", "1.0.0.0", ""), Path("set"));
    for (const char* disc : {"/dvd1", "/dvd2"})
        ASSERT_EQ(Installer({"-c", "-l"}, Path("set") + disc), 0) << Read(sys_ + "/install.log");
    const std::string loaded = Read(state);
    const std::set<std::string> files = TargetFiles();
    const platform::LaunchResult r =
        RunFailingCall({"-c", "-m", "-p", Path("set/dvd2"), "-t", target_}, "read", state, "EIO", true, -1);
    if (HasFailure()) return;
    EXPECT_EQ(r.code, 9) << Read(sys_ + "/install.log");
    EXPECT_EQ(Read(Path("out.txt")), "Could not read the state file " + state + "\n");
    EXPECT_EQ(Read(state), loaded);
    EXPECT_EQ(TargetFiles(), files);
    EXPECT_FALSE(fs::exists(sys_ + "/system.xml"));
    EXPECT_EQ(Installer({"-c", "-m"}, Path("set/dvd2")), 0) << Read(sys_ + "/install.log");
    EXPECT_EQ(ListedPackages(), (std::vector<std::string>{"pa", "pb", "pc"}));
    EXPECT_EQ(Read(target_ + "/data3/c.txt"), "c.txt 1.0.0.0\n");
}

// A message repository that is there but cannot be read (a read failing, or
// another account's 0600 file) is never written over: the update stops with
// 9, names it and changes nothing; once it can be read, the same update
// ends 0 with every earlier event kept and its own added.
TEST_F(CtrlTest, AMessageRepositoryThatCannotBeReadIsNeverWrittenOver) {
    const std::string repository = sys_ + "/InstallMessage.xml";
    int n = 0;
    for (const bool other_account : {false, true}) {
        SCOPED_TRACE(other_account ? "another account's file" : "a read failing");
        if (other_account && geteuid() != 0)
            GTEST_SKIP() << "runs the update as the account nobody, which needs root";
        const MediumPlan plan = StartRound(true, "old" + std::to_string(n));
        const std::string medium = Medium(plan, "m" + std::to_string(n++));
        const std::vector<std::string> earlier = Events();
        const std::string history = Read(repository);
        ASSERT_FALSE(earlier.empty());
        int code = 0;
        if (other_account) {
            ShareWithEveryAccount();
            fs::permissions(repository, fs::perms::owner_read | fs::perms::owner_write);
            code = InstallerAsNobody({"-c", "-u", "-x"}, medium);
            fs::permissions(repository, fs::perms::owner_read | fs::perms::owner_write |
                                            fs::perms::others_read | fs::perms::group_read);
        } else {
            code = RunFailingCall({"-c", "-u", "-x", "-p", medium, "-t", target_}, "read", repository, "EIO",
                                  true)
                       .code;
            if (HasFailure()) return;
        }
        EXPECT_EQ(code, 9) << Read(sys_ + "/install.log");
        EXPECT_EQ(Read(Path("out.txt")), "Could not read the message repository " + repository + "\n");
        EXPECT_EQ(Read(repository), history);
        EXPECT_EQ(ExpectRecordedMd5sRight(),
                  (std::map<std::string, std::string>{{"p1", "1.0"}, {"p2", "1.0"}, {"p3", "1.0"}}));
        EXPECT_EQ(Installer({"-c", "-u", "-x"}, medium), 0) << Read(sys_ + "/install.log");
        std::vector<std::string> events = earlier;
        events.insert(events.end(), {"INSTALLER_MSG_UPDATE_Start", "INSTALLER_MSG_UPDATE_Stop"});
        EXPECT_EQ(Events(), events);
        EXPECT_EQ(ExpectRecordedMd5sRight(),
                  (std::map<std::string, std::string>{{"p1", "2.0"}, {"p2", "2.0"}, {"p3", "2.0"}}));
    }
}

// A killed first installation's run record that cannot be read (one read
// failing) is neither dropped nor taken for one without a head: the run stops,
// names it and changes nothing; run again, it takes the installation back
// whole (111), and the next installs it.
TEST_F(CtrlTest, ARunRecordThatCannotBeReadStopsTheRun) {
    MediumPlan plan;
    plan.scripts["p2.pre"] = WaitingScript(dir_, "mark");
    const std::string medium = Medium(plan);
    const pid_t pid = StartInstaller({"-c", "-i", "-x"}, medium);
    ASSERT_TRUE(AwaitFile(Path("mark")));
    kill(pid, SIGKILL);
    EXPECT_EQ(WaitExit(pid), -SIGKILL);
    Write(Path("go"), "");
    const std::string record = sys_ + "/InstallRun.txt";
    const std::string killed = Read(record);
    const std::set<std::string> left = TargetFiles();
    const platform::LaunchResult r =
        RunFailingCall({"-c", "-i", "-x", "-p", medium, "-t", target_}, "read", record, "EIO", true, 0, 111);
    if (HasFailure()) return;
    EXPECT_EQ(r.code, 9) << Read(sys_ + "/install.log");
    EXPECT_EQ(Read(Path("out.txt")), "Could not read the run record " + record + "\n");
    EXPECT_EQ(Read(record), killed);
    EXPECT_EQ(TargetFiles(), left);
    EXPECT_EQ(Installer({"-c", "-i", "-x"}, medium), 111) << Read(sys_ + "/install.log");
    EXPECT_EQ(TargetFiles(), std::set<std::string>{"ran.txt"});
    EXPECT_FALSE(fs::exists(record));
    EXPECT_EQ(Installer({"-c", "-i", "-x"}, medium), 0) << Read(sys_ + "/install.log");
    ExpectPlaced({"p1", "p2", "p3"});
}

// A system.xml that cannot be read (its first or its second read of the run
// failing) is never taken for a fresh system: an installation asked over an
// installed version stops, names it and changes nothing; the update then
// finishes as always.
TEST_F(CtrlTest, ASystemDescriptionThatCannotBeReadStopsTheRun) {
    const std::string system_xml = sys_ + "/system.xml";
    const struct {
        const char* kind;
        int which;
    } cases[] = {{"read", 0}, {"openr", 1}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.which));
        const MediumPlan plan = StartRound(true, "old" + std::to_string(n));
        const std::string medium = Medium(plan, "m" + std::to_string(n++));
        const std::string installed = Read(system_xml);
        const platform::LaunchResult r = RunFailingCall({"-c", "-i", "-x", "-p", medium, "-t", target_},
                                                        c.kind, system_xml, "EIO", true, c.which);
        if (HasFailure()) return;
        EXPECT_EQ(r.code, 9) << Read(sys_ + "/install.log");
        EXPECT_EQ(Read(Path("out.txt")), "Could not read the system description " + system_xml + "\n");
        EXPECT_EQ(Read(system_xml), installed);
        EXPECT_FALSE(fs::exists(sys_ + "/InstallRun.txt"));
        EXPECT_EQ(Installer({"-c", "-u", "-x"}, medium), 0) << Read(sys_ + "/install.log");
        EXPECT_EQ(ExpectRecordedMd5sRight(),
                  (std::map<std::string, std::string>{{"p1", "2.0"}, {"p2", "2.0"}, {"p3", "2.0"}}));
    }
}

// A repair whose copy of a missing duplicate (al2.dll, from al.dll placed
// again) cannot open al.dll leaves it for the next start (101): its log does
// not say that every package was repaired.
TEST_F(CtrlTest, ARepairThatLeavesAFileForTheNextStartDoesNotLogSuccess) {
    const std::string medium = Medium(MediumPlan{});
    ASSERT_EQ(Installer({"-c", "-i", "-x"}, medium), 0) << Read(sys_ + "/install.log");
    fs::remove(target_ + "/lib/al2.dll");
    const platform::LaunchResult r = RunFailingCall({"-c", "-r", "-x", "-p", medium, "-t", target_}, "openr",
                                                    target_ + "/lib/al.dll", "EIO", true, -1);
    if (HasFailure()) return;
    EXPECT_EQ(r.code & 0xff, 101) << Read(sys_ + "/install.log");
    const std::string log = Read(sys_ + "/install.log");
    EXPECT_EQ(log.find("all packages successfully repaired."), std::string::npos) << log;
    EXPECT_NE(log.find("not all packages could be successfully repaired!"), std::string::npos) << log;
}

// -O whose read of system.xml fails (its first read, for the version, or the
// query's) prints no version as if nothing were installed: the line names
// the file and the answer is the refusal's (-1), never allowed modes.
TEST_F(CtrlTest, TheInstalledVersionOfAnUnreadableSystemDescriptionIsNoAnswer) {
    const std::string system_xml = sys_ + "/system.xml";
    const std::string medium = Medium(StartRound(true, "old"), "new");
    for (const int which : {0, -1}) {
        SCOPED_TRACE(which);
        const platform::LaunchResult r =
            RunFailingCall({"-O", "-p", medium, "-t", target_}, "read", system_xml, "EIO", true, which, 10);
        if (HasFailure()) return;
        EXPECT_EQ(r.code & 0xff, 255);
        EXPECT_TRUE(
            Read(Path("out.txt")).ends_with("Could not read the system description " + system_xml + "\n"))
            << Read(Path("out.txt"));
    }
}

// A package archive whose read fails past its directory (the member's local
// header, its data) is never taken for a damaged package the medium lacks: the
// removal stops with 9, names the archive and removes nothing; run again, it
// removes the installation.
TEST_F(CtrlTest, APackageArchiveThatCannotBeReadStopsTheRemoval) {
    const std::string medium = Medium(MediumPlan{});
    const std::string archive = medium + "/p1.zip";
    for (int which : {2, 3}) {
        SCOPED_TRACE(which);
        ASSERT_EQ(Installer({"-c", "-i", "-x"}, medium), 0) << Read(sys_ + "/install.log");
        const std::set<std::string> installed = TargetFiles();
        const platform::LaunchResult r = RunFailingCall({"-c", "-d", "-x", "-p", medium, "-t", target_}, "read",
                                                        archive, "EIO", true, which);
        if (HasFailure()) return;
        EXPECT_EQ(r.code, 9) << Read(sys_ + "/install.log");
        EXPECT_EQ(Read(Path("out.txt")), "Could not read the package " + archive + "\n");
        EXPECT_EQ(TargetFiles(), installed);
        EXPECT_TRUE(fs::exists(sys_ + "/system.xml"));
        EXPECT_EQ(Installer({"-c", "-d", "-x"}, medium), 0) << Read(sys_ + "/install.log");
        EXPECT_EQ(TargetFiles(), std::set<std::string>{});
    }
}

// A load of the second disc whose State.xml cannot be read at the check made
// again as the installation starts (the run's second parse of it) is refused before it records or
// touches anything: the run record and State.xml stay as the first disc's
// load left them, and the load run again ends as a clean one does.
TEST_F(CtrlTest, ADiscLoadRefusedForAnUnreadableStateFileLeavesNoTrace) {
    MakeMedium(TwoDiscSet("3.2.0.0", "1.0.0.0", ""), Path("set"));
    ASSERT_EQ(Installer({"-c", "-i", "-l", "-x"}, Path("set/dvd1")), 0) << Read(sys_ + "/install.log");
    const std::string record = Read(sys_ + "/InstallRun.txt"), state = Read(Path("State.xml"));
    const std::set<std::string> loaded = TargetFiles();
    const platform::LaunchResult r = RunFailingCall({"-c", "-i", "-l", "-x", "-p", Path("set/dvd2"), "-t", target_},
                                                    "read", Path("State.xml"), "EIO", true, 2);
    if (HasFailure()) return;
    EXPECT_EQ(r.code, 9) << Read(sys_ + "/install.log");
    EXPECT_EQ(Read(Path("out.txt")), "Could not read the state file " + Path("State.xml") + "\n");
    EXPECT_EQ(Read(sys_ + "/InstallRun.txt"), record);
    EXPECT_EQ(Read(Path("State.xml")), state);
    EXPECT_EQ(TargetFiles(), loaded);
    ASSERT_EQ(Installer({"-c", "-i", "-l", "-x"}, Path("set/dvd2")), 0) << Read(sys_ + "/install.log");
    const std::string full = Read(sys_ + "/InstallRun.txt");
    EXPECT_EQ(full.find("begin\t\npause\t\n"), std::string::npos) << full;
}

// A first installation or an update whose run record cannot be removed at its
// end (its work done) does not end as a success with the record left: the
// record would tell the next run that this one was killed halfway, and that
// run would take a whole first installation back. The run fails with exit
// code 9 and names the record, which it cut to nothing (a record without its
// head names no change); the same run again drops it and ends with 0, the
// installation whole.
TEST_F(CtrlTest, ARunRecordThatCannotBeRemovedFailsTheRunAndNamesNoChange) {
    const std::string record = sys_ + "/InstallRun.txt";
    const struct {
        bool update;
        const char* action;
    } cases[] = {{false, "ENOSPC"}, {true, "EACCES"}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.update ? "update" : "first installation");
        const char* mode = c.update ? "-u" : "-i";
        const MediumPlan plan = StartRound(c.update, "old" + std::to_string(n));
        const std::string medium = Medium(plan, "m" + std::to_string(n++));
        const platform::LaunchResult r =
            RunFailingCall({"-c", mode, "-x", "-p", medium, "-t", target_}, "unlink", record, c.action);
        if (HasFailure()) return;
        EXPECT_EQ(r.code, 9) << Read(sys_ + "/install.log");
        EXPECT_EQ(Read(Path("out.txt")), "Could not remove the run record " + record + "\n");
        EXPECT_EQ(Read(record), "");
        EXPECT_EQ(Installer({"-c", mode, "-x"}, medium), 0) << Read(sys_ + "/install.log");
        ExpectPlaced({"p1", "p2", "p3"});
        const std::string version = c.update ? "2.0" : "1.0";
        EXPECT_EQ(ExpectRecordedMd5sRight(),
                  (std::map<std::string, std::string>{{"p1", version}, {"p2", version}, {"p3", version}}));
        EXPECT_FALSE(fs::exists(record));
    }
}

// A run record placed whose folder cannot then be flushed is not known to
// stay: it is removed again. A first installation fails, changing nothing,
// and its run again installs; a repair goes on without its record. Neither
// leaves a record that would tell the next run this one was killed.
TEST_F(CtrlTest, ARunRecordWhoseFolderCannotBeFlushedIsNotLeft) {
    const std::string record = sys_ + "/InstallRun.txt";
    const std::string medium = Medium(MediumPlan{});
    platform::LaunchResult r =
        RunFailingCall({"-c", "-i", "-x", "-p", medium, "-t", target_}, "fsync", sys_, "EACCES", true);
    if (HasFailure()) return;
    EXPECT_EQ(r.code, 9) << Read(sys_ + "/install.log");
    EXPECT_EQ(Read(Path("out.txt")), "Could not write the run record " + record + "\n");
    EXPECT_FALSE(fs::exists(record));
    EXPECT_TRUE(TargetFiles().empty());
    ASSERT_EQ(Installer({"-c", "-i", "-x"}, medium), 0) << Read(sys_ + "/install.log");
    ExpectPlaced({"p1", "p2", "p3"});
    fs::remove(target_ + "/etc/two.txt");
    r = RunFailingCall({"-c", "-r", "-x", "-p", medium, "-t", target_}, "fsync", sys_, "EACCES", true);
    if (HasFailure()) return;
    EXPECT_EQ(r.code, 0) << Read(sys_ + "/install.log");
    EXPECT_FALSE(fs::exists(record));
    ExpectPlaced({"p1", "p2", "p3"});
}

// A repair that fails (full disk) or is killed as it writes a missing file
// again leaves no cut file under its name, reports the failure, and the
// repair run again places the file whole with nothing left beside it. A
// damaged file keeps its name and content until the new one replaces it
// whole: such a run leaves it as it was.
TEST_F(CtrlTest, ARepairFailingOrKilledWhileItWritesAFileLeavesNoCutFile) {
    const std::string medium = Medium(MediumPlan{});
    ASSERT_EQ(Installer({"-c", "-i", "-x"}, medium), 0) << Read(sys_ + "/install.log");
    const struct {
        const char* file;
        const char* damaged;  // nullptr: the file is missing
    } cases[] = {{"bin/reg.dll", nullptr}, {"etc/two.txt", "damaged\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = target_ + "/" + c.file;
        const std::string name = fs::path(file).filename().string();
        faultsweep::Injector injector(Path("counters"));
        std::vector<std::string> env = injector.Env();
        env.push_back("TREL_FAULT_TRACE=" + Path("trace.txt"));
        fs::remove(file);
        if (c.damaged) Write(file, c.damaged);
        // Each run starts from the same tree, so that it makes the same calls.
        testutil::TempDir before;
        faultsweep::CopyTree(dir_, before.path());
        ASSERT_EQ(Run(INSTALLER_PATH, {"-c", "-r", "-x", "-p", medium, "-t", target_}, "", env).code, 0);
        const uint64_t write = TracedCall(Path("trace.txt"), "write", file);
        ASSERT_GT(write, 0u);
        for (const char* action : {"ENOSPC", "KILL"}) {
            SCOPED_TRACE(action);
            // The extracting thread's writes and the log's interleave: the write
            // is looked for around its number in the traced run.
            // A run whose fault met another write tells by its own trace where
            // the write to the file was.
            platform::LaunchResult r;
            uint64_t at = write;
            for (int attempt = 0; attempt < 24; ++attempt) {
                faultsweep::Restore(before.path(), dir_);
                injector.Reset();
                std::vector<std::string> faulted = injector.Env("write:" + std::to_string(at), action);
                faulted.push_back("TREL_FAULT_TRACE=" + Path("trace.txt"));
                r = Run(INSTALLER_PATH, {"-c", "-r", "-x", "-p", medium, "-t", target_}, "", faulted);
                if (std::string(injector.Read().fired_what).starts_with(file)) break;
                const uint64_t seen = TracedCall(Path("trace.txt"), "write", file);
                at = seen && seen != at ? seen : write + (attempt % 2 ? -1 : 1) * (attempt + 2) / 2;
            }
            fs::remove(Path("trace.txt"));
            ASSERT_TRUE(std::string(injector.Read().fired_what).starts_with(file)) << injector.Read().fired_what;
            EXPECT_NE(r.outcome == platform::LaunchOutcome::kExited ? r.code : -1, 0) << Read(sys_ + "/install.log");
            if (c.damaged)
                EXPECT_EQ(Read(file), c.damaged);
            else
                EXPECT_FALSE(fs::exists(file)) << Read(file).size();
            EXPECT_EQ(Installer({"-c", "-r", "-x"}, medium), 0) << Read(sys_ + "/install.log");
            ExpectPlaced({"p1", "p2", "p3"});
            for (const std::string& left : TargetFiles())
                EXPECT_TRUE(left.find(name) == std::string::npos || left == c.file ||
                            (c.damaged && left == fs::path(c.file).parent_path().string() + "/~" + name))
                    << left;
            EXPECT_EQ(FoldersBelow(target_).count(std::string(c.file) + "_tmp_ab"), 0u);
        }
    }
}

// Repairs of the tree as it is with one lookup (stat) of a file failed: a
// traced repair finds the lookups, and each faulted repair starts from the
// tree the traced one started from.
class RepairLookupTest : public CtrlTest {
  protected:
    // The traced repair; false when it does not succeed.
    bool TraceRepair(const std::string& medium) {
        faultsweep::CopyTree(dir_, before_.path());
        std::vector<std::string> env = injector_.Env();
        env.push_back("TREL_FAULT_TRACE=" + Path("trace.txt"));
        return Run(INSTALLER_PATH, {"-c", "-r", "-x", "-p", medium, "-t", target_}, "", env).code == 0;
    }
    // The traced repair's lookups of file, in order.
    std::vector<uint64_t> Lookups(const std::string& file) {
        std::vector<uint64_t> lookups;
        for (uint64_t at; (at = TracedCall(Path("trace.txt"), "stat", file, true, int(lookups.size()))) != 0;)
            lookups.push_back(at);
        return lookups;
    }
    // The repair from the traced repair's tree with the which-th lookup of
    // file failed (EIO; traced: its number in the traced repair): its exit
    // code, or -1 when the fault never met it. The extracting thread's calls
    // interleave with the run's: a fault that met another call is tried again
    // at the number the faulted run's own trace gives the lookup, else around
    // the traced number.
    int RepairWithLookupFailed(const std::string& medium, int which, uint64_t traced, const std::string& file) {
        uint64_t at = traced;
        for (int attempt = 0; attempt < 24 && at > 0; ++attempt) {
            faultsweep::Restore(before_.path(), dir_);
            injector_.Reset();
            std::vector<std::string> env = injector_.Env("stat:" + std::to_string(at), "EIO");
            env.push_back("TREL_FAULT_TRACE=" + Path("faulted.txt"));
            const platform::LaunchResult r =
                Run(INSTALLER_PATH, {"-c", "-r", "-x", "-p", medium, "-t", target_}, "", env);
            const uint64_t seen = TracedCall(Path("faulted.txt"), "stat", file, true, which);
            fs::remove(Path("faulted.txt"));
            if (std::string(injector_.Read().fired_what) == file) return r.code;
            at = seen && seen != at ? seen : traced + (attempt % 2 ? -1 : 1) * (attempt + 2) / 2;
        }
        return -1;
    }

    faultsweep::Injector injector_{Path("counters")};
    testutil::TempDir before_;
};

// A damaged file whose lookup fails once in a repair is never taken for a
// missing one: each lookup of it failed in turn, the repair either reports
// the failure or sets the file aside under its backup name before it places
// the new one, as it does for a damaged file it finds.
TEST_F(RepairLookupTest, ADamagedFileWhoseLookupFailsStillKeepsItsBackup) {
    const std::string medium = Medium(MediumPlan{});
    ASSERT_EQ(Installer({"-c", "-i", "-x"}, medium), 0) << Read(sys_ + "/install.log");
    const std::string file = target_ + "/etc/two.txt";
    Write(file, "damaged\n");
    ASSERT_TRUE(TraceRepair(medium));
    ASSERT_EQ(Read(target_ + "/etc/~two.txt"), "damaged\n");
    const std::vector<uint64_t> lookups = Lookups(file);
    ASSERT_FALSE(lookups.empty());
    for (int which = 0; which < int(lookups.size()); ++which) {
        SCOPED_TRACE(which);
        const int code = RepairWithLookupFailed(medium, which, lookups[size_t(which)], file);
        ASSERT_GE(code, 0) << injector_.Read().fired_what;
        if (code == 0) {
            EXPECT_EQ(Read(target_ + "/etc/~two.txt"), "damaged\n") << "the damaged copy is kept";
            EXPECT_NE(Read(file), "damaged\n");
        } else {
            EXPECT_EQ(Read(file), "damaged\n") << "a failed repair leaves the file as it was";
        }
    }
}

// A repair whose `post` script cannot be run (its lookup fails, so it cannot
// be started) is no success: the repair reports it, and the repair run again
// runs the script.
TEST_F(RepairLookupTest, APostScriptThatCannotBeStartedIsReported) {
    MediumPlan plan;
    plan.scripts["p1.post"] = ProcScriptJson("post.sh", "s1", "post-p1", 0);
    const std::string medium = Medium(plan);
    ASSERT_EQ(Installer({"-c", "-i", "-x"}, medium), 0) << Read(sys_ + "/install.log");
    const std::string ran = Read(target_ + "/ran.txt");
    const std::string script = target_ + "/s1/post.sh";
    ASSERT_TRUE(TraceRepair(medium));
    const std::vector<uint64_t> lookups = Lookups(script);
    ASSERT_FALSE(lookups.empty());
    const int code = RepairWithLookupFailed(medium, int(lookups.size()) - 1, lookups.back(), script);
    ASSERT_GE(code, 0) << injector_.Read().fired_what;
    EXPECT_NE(code, 0) << Read(sys_ + "/install.log");
    EXPECT_EQ(Read(target_ + "/ran.txt"), ran) << "the script did not run";
    EXPECT_EQ(Installer({"-c", "-r", "-x"}, medium), 0) << Read(sys_ + "/install.log");
    EXPECT_EQ(Read(target_ + "/ran.txt"), ran + "post-p1\n");
}

// The fault sweep of the installer's runs: each row prepares the target and
// the system-description folder as a user has them before the run, then the
// run is swept with each file call failed (full disk, I/O error, access
// denied) or the installer killed there, its scripts included. Logs, the
// message repository, State.xml (times) and the scripts' own record are
// compared only for being kept: install.log keeps its earlier lines, and
// every XML record there is still whole; a faulted run that reports success
// must have run the scripts a clean run runs (their own record alike), but
// in a removal, which goes on past a failed script.
struct InstallerSweepRow {
    const char* name;
    enum Kind { kInstall, kUpdate, kRepair, kRemoval, kSecondDisc, kActivation } kind;
    // The disk is full from the swept call on: every later write fails too
    // (the run's last saves of its records among them).
    bool full_disk_from = false;
};

const InstallerSweepRow kInstallerSweep[] = {
    {"first installation", InstallerSweepRow::kInstall},
    {"update", InstallerSweepRow::kUpdate},
    {"repair", InstallerSweepRow::kRepair},
    {"removal", InstallerSweepRow::kRemoval},
    {"two discs: the second disc loaded", InstallerSweepRow::kSecondDisc},
    {"two discs: the loaded set activated", InstallerSweepRow::kActivation},
    {"update on a disk full from a point on", InstallerSweepRow::kUpdate, true},
    {"two discs: the second disc loaded on a disk full from a point on", InstallerSweepRow::kSecondDisc,
     true},
    {"two discs: the loaded set activated on a disk full from a point on", InstallerSweepRow::kActivation,
     true},
};

// The messages of an InstallMessage.xml text, each element whole, oldest first.
std::vector<std::string> RepositoryMessages(const std::string& text) {
    std::vector<std::string> messages;
    for (size_t at = 0; (at = text.find("<Message ", at)) != std::string::npos;) {
        const size_t end = text.find("</Message>", at);
        messages.push_back(text.substr(at, end == std::string::npos ? end : end - at));
        at = end == std::string::npos ? text.size() : end;
    }
    return messages;
}

class InstallerFaultSweep : public CtrlTest, public ::testing::WithParamInterface<InstallerSweepRow> {
  protected:
    // Readies the row's installation; the run's arguments and medium. A set
    // of two discs holds two packages on its second disc when asked.
    std::pair<std::vector<std::string>, std::string> Prepare(InstallerSweepRow::Kind kind,
                                                             bool two_on_second = false) {
        MediumPlan plan;
        plan.scripts["p1.post"] = ProcScriptJson("post.sh", "s1", "post-p1", 0);
        switch (kind) {
        case InstallerSweepRow::kInstall:
            return {{"-c", "-i", "-x"}, Medium(plan)};
        case InstallerSweepRow::kUpdate:
            MakeMedium(TwoPackageSet("3.2.0.0", "1.0.0.0", 4096), Path("v1"));
            MakeMedium(TwoPackageSet("3.3.0.0", "1.1.0.0", 4096), Path("v2"));
            EXPECT_EQ(Installer({"-c", "-i", "-x"}, Path("v1")), 0) << Read(sys_ + "/install.log");
            return {{"-c", "-u", "-x"}, Path("v2")};
        case InstallerSweepRow::kRepair:
        case InstallerSweepRow::kRemoval: {
            const std::string medium = Medium(plan);
            EXPECT_EQ(Installer({"-c", "-i", "-x"}, medium), 0) << Read(sys_ + "/install.log");
            if (kind == InstallerSweepRow::kRemoval) return {{"-c", "-d", "-x"}, medium};
            fs::remove(target_ + "/bin/reg.dll");
            Write(target_ + "/etc/two.txt", "damaged\n");
            return {{"-c", "-r", "-x"}, medium};
        }
        case InstallerSweepRow::kSecondDisc:
        case InstallerSweepRow::kActivation:
            MakeMedium(TwoDiscSet("3.2.0.0", "1.0.0.0", "", two_on_second), Path("set"));
            reload_ = {{{"-c", "-i", "-l", "-x"}, Path("set/dvd1")}};
            EXPECT_EQ(Installer({"-c", "-i", "-l", "-x"}, Path("set/dvd1")), 0) << Read(sys_ + "/install.log");
            if (kind == InstallerSweepRow::kSecondDisc) return {{"-c", "-i", "-l", "-x"}, Path("set/dvd2")};
            reload_.push_back({{"-c", "-i", "-l", "-x"}, Path("set/dvd2")});
            EXPECT_EQ(Installer({"-c", "-i", "-l", "-x"}, Path("set/dvd2")), 0) << Read(sys_ + "/install.log");
            return {{"-c", "-i", "-m", "-x"}, Path("set/dvd2")};
        }
        return {};
    }

    // The installer on the medium and the test's target with the injector's
    // environment: its exit code (-signal when killed) and what it printed,
    // into out.txt and err.txt of the tree or the files given (two runs at
    // once each have their own).
    std::pair<int, std::string> Swept(std::vector<std::string> args, const std::string& medium,
                                      const std::vector<std::string>& env, std::string out = "",
                                      std::string err = "") {
        if (out.empty()) out = Path("out.txt"), err = Path("err.txt");
        args.insert(args.end(), {"-p", medium, "-t", target_});
        platform::LaunchResult r = Run(INSTALLER_PATH, args, "", env, out, err);
        const int code = r.outcome == platform::LaunchOutcome::kExited ? r.code & 0xff : -r.signal;
        return {code, std::to_string(code) + " " + Read(out) + Read(err) + r.error};
    }

    // The loads a two-disc row's run needs before it: a first installation
    // taken back (failed or killed) starts again from the first disc.
    std::vector<std::pair<std::vector<std::string>, std::string>> reload_;

    // The message repository's events before the swept run.
    std::vector<std::string> earlier_messages_;

    // What must stay of the records that are not compared: install.log's
    // earlier lines, the message repository's earlier events, every XML
    // record whole, and the settings store's values (its working flag, whose
    // failed write a run ignores, aside).
    void CheckRecordsKept(const std::string& earlier_log, const std::string& when,
                          std::vector<std::string>* faults) {
        if (!Read(sys_ + "/install.log").starts_with(earlier_log))
            faults->push_back(when + ": install.log lost earlier lines");
        const std::vector<std::string> messages = RepositoryMessages(Read(sys_ + "/InstallMessage.xml"));
        if (messages.size() < earlier_messages_.size() ||
            !std::equal(earlier_messages_.begin(), earlier_messages_.end(), messages.begin()))
            faults->push_back(when + ": InstallMessage.xml lost earlier events");
        if (Read(target_ + "/mine.txt") != "mine\n") faults->push_back(when + ": the user's own file changed");
        for (const auto& [name, value] : std::map<std::string, std::string>{
                 {"sysconf", sys_}, {"statusfile", Path("state/State.xml")}, {"reboot_command", Path("reboot.sh")}}) {
            std::string now;
            if (platform::RegReadValue(platform::kRegUser, kInstRegKey, name, &now) != 0 || now != value)
                faults->push_back(when + ": the settings store lost " + name);
        }
        for (const std::string& xml : {sys_ + "/InstallMessage.xml", Path("state/State.xml"), sys_ + "/system.xml"}) {
            if (!fs::exists(xml)) continue;
            xmlDoc* doc = XmlParseFile(xml);
            if (!doc) faults->push_back(when + ": " + xml + " is not whole: " + Read(xml).substr(0, 200));
            XmlFreeDoc(doc);
        }
    }
};

// The repair takes a file it cannot read for a damaged one: it places the
// file again and keeps the one it found as "~name" beside it. A faulted
// repair whose fault met the read of an intact file keeps such a copy, equal
// to the file: it is taken away here, so that the rest is compared with a
// clean run; a copy unlike the file stays and is found.
// The fault a run of the sweep met, from its counter file.
FaultShared FiredFault(const std::vector<std::string>& env) {
    FaultShared shared = {};
    for (const std::string& item : env)
        if (item.starts_with("TREL_FAULT_FILE="))
            std::ifstream(item.substr(16), std::ios::binary).read(reinterpret_cast<char*>(&shared), sizeof shared);
    return shared;
}

// Whether the fault met a test script's own calls (its write of the record,
// the shell's read of the script), which the script does not report: the
// installer sees only its exit code.
bool MetAScriptsOwnCall(const std::vector<std::string>& env) {
    const FaultShared shared = FiredFault(env);
    const std::string kind = shared.fired ? faultsweep::KindName(int(shared.fired_kind)) : "";
    const std::string what = shared.fired_what;
    return what.ends_with("/ran.txt") || (what.ends_with(".sh") && (kind == "read" || kind == "openr"));
}

void TakeUnreadableCopy(const std::vector<std::string>& env) {
    const FaultShared shared = FiredFault(env);
    const std::string kind = shared.fired ? faultsweep::KindName(int(shared.fired_kind)) : "";
    if (kind != "openr" && kind != "read") return;
    const fs::path file = shared.fired_what;
    const fs::path copy = file.parent_path() / ("~" + file.filename().string());
    if (fs::is_regular_file(copy) && fs::is_regular_file(file) && testutil::ReadFile(copy) == testutil::ReadFile(file))
        fs::remove(copy);
}

// The injector's environment of a row's faulted run: on a row whose disk is
// full from the swept call on, that call and every later one of its kind fail
// (a removal, which a full disk does not stop, fails alone).
std::vector<std::string> FaultEnv(const InstallerSweepRow& row, std::vector<std::string> env) {
    if (!row.full_disk_from) return env;
    for (std::string& item : env)
        if (item.starts_with("TREL_FAULT_AT=") && item.size() > 14 &&
            !item.starts_with("TREL_FAULT_AT=unlink:") && !item.starts_with("TREL_FAULT_AT=rmdir:"))
            item += "+";
    return env;
}

// What a run record tells the run that reads it, on one line: its head,
// whether its last run is open or paused, whether the activation began, and
// the names of each kind in the order first recorded. A load that failed and
// kept what it loaded (its State.xml could not record the failure) leaves its
// steps in the record; the same load again records some of them once more,
// which names nothing new.
std::string RunRecordMeaning(const std::string& text) {
    std::istringstream in(text.substr(0, text.rfind('\n') + 1));  // a cut last line is not read
    std::string head, last_run, activation;
    std::map<std::string, std::vector<std::string>> names;
    for (std::string line; std::getline(in, line);) {
        const std::string key = line.substr(0, line.find('\t'));
        if (key == "begin" || key == "pause") last_run = key;
        else if (key == "activate") activation = "activate; ";
        else if (key == "file" || key == "dir" || key == "placed" || key == "made") {
            std::vector<std::string>& kind = names[key];
            if (std::find(kind.begin(), kind.end(), line) == kind.end()) kind.push_back(line);
        } else head += line + "; ";
    }
    std::string meaning = head + last_run + "; " + activation;
    for (const auto& [key, lines] : names)
        for (const std::string& line : lines)
            meaning += line + "; ";
    return meaning;
}

TEST_P(InstallerFaultSweep, EachWriteFailureIsReportedAndFinishedByRunningAgain) {
    const InstallerSweepRow& row = GetParam();
    // State.xml in a folder of its own, so that a save a killed run left
    // beside it is compared as well.
    fs::create_directories(Path("state"));
    ASSERT_EQ(WRegWriteString(platform::kRegUser, kInstRegKey, "statusfile", Path("state/State.xml").c_str()), 0);
    const auto [args, medium] = Prepare(row.kind, row.full_disk_from);
    ASSERT_FALSE(HasFailure());
    const std::string earlier_log = Read(sys_ + "/install.log");
    earlier_messages_ = RepositoryMessages(Read(sys_ + "/InstallMessage.xml"));
    std::vector<std::string> record_faults;
    bool faulted_run_succeeded = false;
    faultsweep::Tree clean_tree;
    std::string clean_ran;  // the scripts' own record after a clean run
    faultsweep::Operation op;
    op.name = std::string("installer ") + row.name;
    op.run = [&](const std::vector<std::string>& env) {
        const std::string when = env.empty() ? "run again" : "faulted run";
        // A faulted run that succeeded has been compared with a clean run
        // already; it leaves nothing to finish (loading the same disc twice
        // is refused).
        if (env.empty() && faulted_run_succeeded) return faultsweep::Outcome{true, "nothing to finish"};
        // Nor does a run killed after it had ended its work, leaving the tree
        // as a clean run does (a load-only or activate-only run again would
        // be refused: its disc is loaded, or nothing is left to activate).
        // Killed in its last save of the settings store, it leaves that save
        // file, which the store's next writer removes: the next installer
        // run, here one that only shows its banner.
        if (env.empty() && !clean_tree.empty()) {
            auto left = [&] { return faultsweep::detail::Differences(faultsweep::Snapshot(dir_), clean_tree, op); };
            std::vector<std::string> differ = left();
            if (!differ.empty() && std::all_of(differ.begin(), differ.end(), [](const std::string& d) {
                    return d.starts_with(".user.ini.~atomic~");
                })) {
                Swept({"-c", "-V"}, medium, {});
                differ = left();
            }
            // A two-disc run whose record could not be removed at its end cut
            // it to nothing, which names no change: the next run that takes
            // the lock removes it, here the run again, refused for want of
            // anything left to do.
            if (!reload_.empty() && differ.size() == 1 && differ[0].starts_with("sys/InstallRun.txt: file 0 ")) {
                Swept(args, medium, {});
                differ = left();
            }
            if (differ.empty()) return faultsweep::Outcome{true, "ended its work before the fault"};
        }
        // A two-disc installation that the faulted run took back whole (its
        // run record is gone, the discs loaded before are taken out) starts
        // anew from the first disc: the later disc loaded alone would begin
        // a new installation with it, waiting for the first disc (the discs
        // of a set load in any order).
        const bool taken_back = env.empty() && !reload_.empty() && !fs::exists(sys_ + "/InstallRun.txt");
        auto [code, text] = taken_back ? std::pair<int, std::string>{-1, "taken back"}
                                       : Swept(args, medium, FaultEnv(row, env));
        // The installation started anew: the discs before this run's loaded
        // again (two discs), then this run.
        auto anew = [&] {
            for (const auto& [load_args, disc] : reload_) {
                auto [loaded, load_text] = Swept(load_args, disc, {});
                text += " then the load of " + disc + ": " + load_text;
                if (loaded != 0) return loaded;
            }
            auto [again, again_text] = Swept(args, medium, {});
            text += " then " + again_text;
            return again;
        };
        // A run again after a killed one ends that one first (110: the update
        // completed, which is the whole run; 111: the installation rolled
        // back, after which it starts anew). A two-disc installation that
        // failed was taken back, and starts anew as well.
        if (env.empty() && code == 111) {
            CheckRecordsKept(earlier_log, "the rollback", &record_faults);
            code = anew();
        } else if (taken_back || (env.empty() && code != 0 && code != 110 && !reload_.empty())) {
            code = anew();
        }
        CheckRecordsKept(earlier_log, when, &record_faults);
        // A step of a two-disc set that reports success has recorded its end
        // in State.xml: no package or root is left loading or running.
        const std::string state = Read(Path("state/State.xml"));
        if (code == 0 && !reload_.empty() &&
            (state.find("state=\"running\"") != std::string::npos ||
             state.find("state=\"extracting\"") != std::string::npos))
            record_faults.push_back(when + " " + text +
                                    ": reported success, but State.xml records no end: " + state);
        // Nor does it count a package twice, loaded again after a failure.
        if (code == 0 && !reload_.empty()) {
            std::set<std::string> loaded;
            static const std::regex load_element(R"re(<package name="([^"]*)" state="extract)re");
            for (auto m = std::sregex_iterator(state.begin(), state.end(), load_element); m != std::sregex_iterator();
                 ++m)
                if (!loaded.insert((*m)[1]).second)
                    record_faults.push_back(when + " " + text + ": State.xml counts " + (*m)[1].str() +
                                            " twice: " + state);
        }
        faulted_run_succeeded = !env.empty() && code == 0;
        if (faulted_run_succeeded && row.kind == InstallerSweepRow::kRepair) TakeUnreadableCopy(env);
        const std::string ran = fs::exists(target_ + "/ran.txt") ? Read(target_ + "/ran.txt") : "";
        // A faulted run that reports success ran the scripts a clean run runs
        // (a removal goes on past a script that fails or cannot be started:
        // the state record names it, and the removal still ends 0).
        if (faulted_run_succeeded && !clean_tree.empty() && ran != clean_ran &&
            row.kind != InstallerSweepRow::kRemoval && !MetAScriptsOwnCall(env))
            record_faults.push_back(testing::PrintToString(env) + " " + text +
                                    ": reported success, but the scripts ran otherwise: " + ran);
        if (clean_tree.empty() && code == 0) {  // the counting run
            clean_tree = faultsweep::Snapshot(dir_);
            clean_ran = ran;
        }
        return faultsweep::Outcome{code == 0 || (env.empty() && code == 110), text};
    };
    // pending-file-ops: the list of what the next start (the next run that
    // takes the lock) carries out, for a file the repair could not move now.
    op.place = {"target", "sys", "state", "out.txt", "err.txt", "user.ini", "system.ini", "pending-file-ops"};
    // The two-disc installation in progress: its record, which the loads
    // extend, and its loaded files and folders, which a failure takes back
    // whole, or keeps whole when State.xml could not record the failure (the
    // user's own file there is checked by CheckRecordsKept). The record is
    // compared by what it names.
    if (!reload_.empty()) {
        op.stepwise.insert(op.stepwise.end(), {"sys/InstallRun.txt", "target"});
        op.meaning["sys/InstallRun.txt"] = RunRecordMeaning;
    }
    // A removal records what it has left after each package, an update each
    // package it has brought to its new version.
    if (row.kind == InstallerSweepRow::kRemoval || row.kind == InstallerSweepRow::kUpdate)
        op.stepwise.push_back("sys/system.xml");
    // The settings store's working flag: set after a killed run, until the
    // next run ends, and a failed write of it is ignored (its other values
    // are checked by CheckRecordsKept).
    op.volatile_paths = {"sys/install.log", "sys/print.prn",   "sys/InstallMessage.xml",
                         "sys/script.out",  "state/State.xml", "out.txt",
                         "err.txt",         "target/ran.txt",  "user.ini"};
    // A run killed while the settings store saves leaves the save file beside
    // user.ini; the next writer of the store removes it.
    op.killed_leftovers = {".user.ini.~atomic~"};
    // A read that fails (a listing, a lookup, a lock) is a failure like a
    // write's: the run reports it, loses nothing, and the run again finishes.
    // A disk full from a point on fails writes.
    op.reads = !row.full_disk_from;
    if (row.full_disk_from) op.actions = {"ENOSPC"};
    // An installer run takes a second or two under the sanitizers: the suite
    // samples four points a row (scripts/fault-sweep runs them all).
    setenv("TREL_SWEEP_SAMPLE", "4", 0);
    faultsweep::Report report = faultsweep::Run(op, dir_);
    EXPECT_GT(report.points, 0u);
    EXPECT_TRUE(report.faults.empty()) << report.Text();
    EXPECT_TRUE(record_faults.empty()) << ::testing::PrintToString(record_faults);
}

// Two installer runs of the row at once on one target, the first held at a
// file call of its run while the second runs: the second is refused with the
// busy line while the first holds the target's lock, or runs before the first
// takes it; each answers as a run alone would (a run after another as the
// second of two runs in a row), and the target ends as two runs in a row
// leave it.
class InstallerTwoRunsFaultSweep : public InstallerFaultSweep {};

// A row's test name: the letters and digits of its name.
std::string SweepRowName(const ::testing::TestParamInfo<InstallerSweepRow>& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name;
}

TEST_P(InstallerTwoRunsFaultSweep, TwoRunsAtOnce) {
    const InstallerSweepRow& row = GetParam();
    fs::create_directories(Path("state"));
    ASSERT_EQ(WRegWriteString(platform::kRegUser, kInstRegKey, "statusfile", Path("state/State.xml").c_str()),
              0);
    const auto [args, medium] = Prepare(row.kind);
    ASSERT_FALSE(HasFailure());
    testutil::TempDir outputs;
    std::atomic<int> runs{0};
    faultsweep::Operation op;
    op.name = std::string("installer ") + row.name;
    op.run = [&](const std::vector<std::string>& env) {
        const std::string n = std::to_string(++runs);
        const auto [code, text] = Swept(args, medium, env, outputs / ("out" + n), outputs / ("err" + n));
        return faultsweep::Outcome{code == 0, text};
    };
    op.busy = std::string("112 ") + kBusyLine;
    op.volatile_paths = {"sys/install.log", "sys/print.prn",   "sys/InstallMessage.xml",
                         "sys/script.out",  "state/State.xml", "target/ran.txt",
                         "user.ini"};
    op.reads = true;
    setenv("TREL_SWEEP_PAIRS", "2", 0);  // an installer run takes a second or two
    faultsweep::Report report = faultsweep::RunPair(op, dir_);
    EXPECT_GT(report.points, 0u);
    EXPECT_TRUE(report.faults.empty()) << report.Text();
}

// The rows of one run each (a disc of a set loads once, and takes the same
// lock as they do).
INSTANTIATE_TEST_SUITE_P(Runs, InstallerTwoRunsFaultSweep,
                         ::testing::Values(kInstallerSweep[0], kInstallerSweep[1], kInstallerSweep[2],
                                           kInstallerSweep[3]),
                         SweepRowName);

INSTANTIATE_TEST_SUITE_P(Runs, InstallerFaultSweep, ::testing::ValuesIn(kInstallerSweep), SweepRowName);

// Measures a text as 7 pixels a character; runs during_show while it shows.
struct RecordingWindow : InstRunWindow {
    std::vector<std::string> shown;
    std::function<void()> during_show;
    void SetOperationName(const std::string&) override {}
    int TextWidth(const std::string& text) override { return int(text.size()) * 7; }
    void ShowMessages(const std::string& text) override {
        shown.push_back(text);
        if (during_show) during_show();
    }
    void RunEnded(int) override {}
};

TEST(CtrlMessages, CollectedUntilShownAndBounded) {
    InstCtrlState().messages.clear();
    RecordingWindow window;
    VShowMessages(&window);
    EXPECT_TRUE(window.shown.empty());  // nothing collected, nothing shown
    EXPECT_EQ(WAddMessage(nullptr, "first", "Error"), 0);
    EXPECT_EQ(InstCtrlState().messages, "Error\t\tfirst\n");
    const std::string big(9970, 'x');
    EXPECT_EQ(WAddMessage(&window, big.c_str(), "Warning"), -1);
    EXPECT_EQ(WAddMessage(&window, "second", "Warning"), 0);
    VShowMessages(&window);
    ASSERT_EQ(window.shown.size(), 1u);
    EXPECT_EQ(window.shown[0], "Error\t\tfirst\nWarning\t\t\tsecond\n");
    EXPECT_TRUE(InstCtrlState().messages.empty());
}

// Shown while the run goes on (Enter in the dialog): what the run adds while
// the box is open stays for the next showing, and Enter inside the box shows
// nothing twice.
TEST(CtrlMessages, AddedWhileShownStaysForTheNextShowing) {
    InstCtrlState().messages.clear();
    RecordingWindow window;
    WAddMessage(&window, "first", "Error");
    window.during_show = [&] {
        VShowMessages(&window);
        WAddMessage(&window, "second", "Error");
    };
    VShowMessages(&window);
    window.during_show = nullptr;
    VShowMessages(&window);
    EXPECT_EQ(window.shown, (std::vector<std::string>{"Error\t\t\tfirst\n", "Error\t\t\tsecond\n"}));
}

// A run thread adding while the dialog thread shows: every message taken is
// shown exactly once (one the full buffer refuses is not taken).
TEST(CtrlMessages, NoMessageLostBetweenTheRunAndTheDialogThread) {
    InstCtrlState().messages.clear();
    RecordingWindow window;
    size_t taken = 0;
    std::atomic<bool> done{false};
    std::thread run([&] {
        for (int i = 0; i < 5000; ++i)
            if (WAddMessage(&window, "m", "E") == 0) ++taken;
        done = true;
    });
    while (!done)
        VShowMessages(&window);
    run.join();
    VShowMessages(&window);
    size_t lines = 0;
    for (const std::string& text : window.shown)
        lines += size_t(std::count(text.begin(), text.end(), '\n'));
    EXPECT_GT(taken, 0u);
    EXPECT_EQ(lines, taken);
}

TEST(CtrlMessages, AlignmentTabsFromTheTitleWidth) {
    const struct {
        const char* title;
        const char* entry;
    } cases[] = {
        {"", "\t\t\tm\n"},
        {"Warning", "Warning\t\t\tm\n"},                                        // 49 pixels
        {"12345678", "12345678\t\t\tm\n"},                                      // 56
        {"123456789", "123456789\t\tm\n"},                                      // 63: one tab less
        {"Deinstallation", "Deinstallation\t\tm\n"},                            // 98
        {"123456789012345678", "123456789012345678\tm\n"},                      // 126: none
        {"    Installation Error", "    Installation Error\tm\n"},              // 154
        {"1234567890123456789012345678", "1234567890123456789012345678\tm\n"},  // 196: not negative
    };
    RecordingWindow window;
    for (const auto& c : cases) {
        InstCtrlState().messages.clear();
        EXPECT_EQ(WAddMessage(&window, "m", c.title), 0);
        EXPECT_EQ(InstCtrlState().messages, c.entry) << c.title;
    }
    InstCtrlState().messages.clear();
}

}  // namespace
