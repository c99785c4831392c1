// Test helper of the data packages: a coding installation (testutil::CodingEnv:
// data, cfgdat with the fixture tree's coapi.ini, sgdat, work, bin as the
// working directory, a test clock) set as the search path, the data-set part
// started in data mode 2 on a KF configuration table of a few families, and
// helpers that lay package directories and files into it; the rule files of
// the common files for installations in data mode 1, line-list helpers, and
// the fixture WdpTreeTest of a package installation in a temporary tree, the
// laying of a data-mode-1 installation with given common files
// (LayWdpInstallation) and modification times set for the newer-only imports.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/coapieba.h"
#include "coding/base/coding_test_env.h"
#include "coding/base/reccomp_test_util.h"
#include "coding/coapi/coapipfd.h"
#include "coding/dataset/atbutil.h"
#include "coding/dataset/coapikf.h"
#include "coding/dataset/dataset_test_util.h"
#include "common/test_util.h"
#include "platform/text.h"
#include "runtime/simtest.h"

namespace wdptest {

// Rule files of a blank-separated KF configuration file and a comma-separated
// HWNR.DA2 (data mode 1 converts them at start-up); ';' begins a comment.
inline const char kKfConfRule[] =
    "C \";\"\r\n"
    "C \"%LEERZEILE\"\r\n"
    "R \"VER\"\r\n"
    "M \"$VER \"\r\n"
    "F \"$VER %S\"\r\n"
    "N \"KFNAME\"\r\n"
    "R \"ME\"\r\n"
    "M \"ME \"\r\n"
    "F \"ME %S %S %S %S %S %S %S %S %S %C %S %S\"\r\n"
    "N \"SGNR,SGADDR,SGPRIO,SGBEZ,CABD,CSGBD,PRGMODE,HISNAME,ZUSBNAME,DATKENN,DATDIR,HWHNAME\"\r\n";
inline const char kHwnrRule[] =
    "C \";\"\r\n"
    "C \"%LEERZEILE\"\r\n"
    "M \"%7L,\"\r\n"
    "F \"%7L,%7L,%7L,%<=20S\"\r\n"
    "N \"HWNR,ATNR,EPNR,SGBEZ\"\r\n";

// The lines of the parts one after the other.
inline std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const std::vector<std::string>& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The lines as a file's text, each ended by end.
inline std::string Text(const std::vector<std::string>& lines, const char* end = "\r\n") {
    std::string text;
    for (const std::string& line : lines)
        text += line + end;
    return text;
}

// The families of the KF configuration table; besides five ECU families, long
// names that are reserved in the data directory.
inline const char kWdpConfTable[] =
    "short\n"
    "type 1 VER S KFNAME\n"
    "type 2 ME SSSSSSSSSBSS "
    "SGNR,SGADDR,SGPRIO,SGBEZ,CABD,CSGBD,PRGMODE,HISNAME,ZUSBNAME,DATKENN,DATDIR,HWHNAME\n"
    "record VER \"KFCONF04.DA2\"\n"
    "record ME \"01\" \"12\" \"01\" \"DME\" \"dme\" \"dme\" \"RB32D2\" \"-\" \"zbdme.dat\" 0x44 \"dme\" "
    "\"-\"\n"
    "record ME \"02\" \"40\" \"01\" \"EGS\" \"egs\" \"egs\" \"RB16K2\" \"-\" \"zbegs.dat\" 0x50 \"egs\" "
    "\"-\"\n"
    "record ME \"07\" \"60\" \"01\" \"KLIMA\" \"klima\" \"klima\" \"RB16K2\" \"-\" \"zbk.dat\" 0x4B "
    "\"klima\" \"-\"\n"
    "record ME \"08\" \"70\" \"01\" \"LICHT\" \"licht\" \"licht\" \"RB16K2\" \"-\" \"zbl.dat\" 0x4C "
    "\"licht\" \"-\"\n"
    "record ME \"03\" \"1F\" \"01\" \"KOMBI\" \"kombi\" \"kombi\" \"RB16K2\" \"-\" \"zbk.dat\" 0x4B "
    "\"kombi\" \"-\"\n"
    "record ME \"04\" \"50\" \"01\" \"KONV.TMP5\" \"x\" \"x\" \"RB16K2\" \"-\" \"zbx.dat\" 0x58 \"x\" \"-\"\n"
    "record ME \"05\" \"51\" \"01\" \"GDATEN\" \"x\" \"x\" \"RB16K2\" \"-\" \"zbx.dat\" 0x58 \"x\" \"-\"\n"
    "record ME \"06\" \"52\" \"01\" \"DEVELOP\" \"x\" \"x\" \"RB16K2\" \"-\" \"zbx.dat\" 0x58 \"x\" \"-\"\n";

class WdpTest : public ::testing::Test {
  protected:
    WdpTest() {
        for (const char* d : {"data/gdaten", "data/konv", "bin"})
            mkdir((env_ / d).c_str(), 0755);
        const std::string cfgdat = std::string(TREL_TESTDATA) + "/kftree/cfgdat/.";
        EXPECT_EQ(std::system(("cp -r '" + cfgdat + "' '" + (env_ / "cfgdat") + "'").c_str()), 0);
        testutil::WriteFile(env_ / "data/gdaten/kfconf04.da2", "// named for its version\r\n");
        const std::string source = env_ / "work/KFCONF04.DA2.rec";
        testutil::WriteFile(source, kWdpConfTable);
        EXPECT_EQ(rectest::RunReccomp(source, env_ / "data/konv/KFCONF04.DA2"), 0);
    }
    void SetUp() override {
        CEMSetLogging(0);
        ASSERT_EQ(coapiSetSearchPath(env_.root().c_str(), 2, 0), 0);
        cwd_ = std::make_unique<testutil::ScopedWorkingDir>(env_ / "bin");
        ASSERT_EQ(coapiKfInit(2), 0);
        CEMResetErrorList(0);
    }
    void TearDown() override { coapiKfEnd(); }

    // Writes the file below the installation's root, making its directories.
    void Write(const std::string& name, const std::string& content) const {
        const std::string path = env_ / name;
        EXPECT_EQ(std::system(("mkdir -p \"$(dirname '" + path + "')\"").c_str()), 0);
        testutil::WriteFile(path, content);
    }
    // The installation's root in the Windows form the library is given.
    std::string Win(const std::string& name = "") const {
        std::string path = env_.root() + (name.empty() ? "" : "\\" + name);
        for (char& c : path)
            if (c == '/') c = '\\';
        return path;
    }

    testutil::CodingEnv env_;
    std::unique_ptr<testutil::ScopedWorkingDir> cwd_;
};

// A package installation in a temporary tree beside the simulated runtime's
// ECU path: console output of the converters to /dev/null, the tree as the
// search path, its bin/ as the working directory. Derived fixtures lay their
// files into root_ in their constructors; Start begins data-set programming.
class WdpTreeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CEMSetLogging(0);
        null_ = std::fopen("/dev/null", "w");
        atbSetConsoleStreams(null_, null_);
        ASSERT_EQ(coapiSetSearchPath(root_.path().c_str(), 1, 0), 0);
        cwd_ = std::make_unique<testutil::ScopedWorkingDir>(root_ / "bin");
    }
    void TearDown() override {
        coapiKfEnd();
        coapiMorvaneApiEnd();
        atbSetConsoleStreams(nullptr, nullptr);
        if (null_) std::fclose(null_);
    }
    // Starts data-set programming, with or without the runtime, and empties the error list.
    void Start(int with_runtime) {
        coapiMorvaneApiEnd();  // no runtime left started by an earlier test of this process
        ASSERT_EQ(coapiKfInitMultiProcess(1, 1, with_runtime), 0)
            << testing::PrintToString(dstest::ErrorLines());
        CEMResetErrorList(0);
    }

    testutil::SimVehicle car_;
    testutil::TempDir root_;
    std::unique_ptr<testutil::ScopedWorkingDir> cwd_;
    FILE* null_ = nullptr;
};

}  // namespace wdptest

namespace wdptest {

// An installation in data mode 1 for the package import and export tests,
// laid below root: the fixture tree's cfgdat, format and data/gdaten (its
// extra KF configuration files removed), empty develop, konv, konv.tmp, sgdat,
// kmmdat, work and bin, the rule files of the common files, and a KF
// configuration file KFCONF0B.DA2 and an HWNR.DA2 with the given lines.
inline void LayWdpInstallation(const std::string& root, const std::vector<std::string>& kfconf,
                               const std::vector<std::string>& hwnr) {
    const std::string from = std::string(TREL_TESTDATA) + "/kftree/.";
    EXPECT_EQ(std::system(("cp -r '" + from + "' '" + root + "'").c_str()), 0);
    EXPECT_EQ(std::system(("rm -f '" + root + "'/data/develop/* '" + root + "'/data/gdaten/kfconf01.da2 '" +
                           root + "'/data/gdaten/kfconf09.da2 '" + root + "'/data/gdaten/KFCONF0A.DA2")
                              .c_str()),
              0);
    for (const char* d : {"sgdat", "work", "bin", "kmmdat", "data/konv.tmp", "data/konv"})
        mkdir((root + "/" + d).c_str(), 0755);
    testutil::WriteFile(root + "/format/kfconfa2.sho", kKfConfRule);
    testutil::WriteFile(root + "/format/hwnr2.fix", kHwnrRule);
    testutil::WriteFile(root + "/data/gdaten/KFCONF0B.DA2", Text(kfconf));
    testutil::WriteFile(root + "/data/gdaten/HWNR.DA2", Text(hwnr));
}

// Sets the modification time of the file at path to seconds since 1970.
inline void SetFileTime(const std::string& path, time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

}  // namespace wdptest

namespace wdptest {

// The package cycle's installation (WdpCycleTest): the common files' lines of
// the families A, B and C, the times the tests give files, and recorders of
// the progress and selection callbacks.
namespace cycle {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Files = std::map<std::string, std::string>;
using testutil::ReadFile;
using testutil::WriteFile;
using wdptest::Join;
using wdptest::SetFileTime;
using wdptest::Text;

inline const Lines kVer = {";File changed by OLD  01.01.2020  10:00", "$VER KFCONF0B.DA2"};
inline const Lines kMeA = {"ME 01 10 01 A A.IPO A.PRG 1 A.DAT zba.dat D a -"};
inline const Lines kMeB = {"ME 02 20 01 B B.IPO B.PRG 1 B.DAT zbb.dat D b -"};
inline const Lines kMeC = {"ME 03 30 01 C C.IPO C.PRG 1 C.DAT zbc.dat D c -"};
inline const Lines kHwGeneral = {"; hardware numbers"};
inline const Lines kHwA = {";--------------------------", ";$SG A", "1000001,2000001,3000001,A"};
inline const Lines kHwB = {";--------------------------", ";$SG B", "1000002,2000002,3000002,B"};
inline const Lines kHwC = {";--------------------------", ";$SG C", "1000003,2000003,3000003,C"};

inline const time_t kOld = 1000000000;
inline const time_t kNew = 1100000000;

// The progress calls of the last import.
inline std::vector<std::pair<double, double>> g_progress;
inline void RecordProgress(double total, double done) {
    g_progress.emplace_back(total, done);
}

// The conflict lists the selection callback was given, and its answer.
inline std::vector<Lines> g_asked;
inline int g_answer = 0;
inline int Select(char** conflicts) {
    Lines names;
    for (char** n = conflicts; *n; ++n)
        names.push_back(*n);
    g_asked.push_back(names);
    return g_answer;
}

// Every regular file below dir with its content (empty when dir is missing).
inline Files Tree(const std::string& dir) {
    Files files;
    if (!fs::exists(dir)) return files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files[e.path().string()] = ReadFile(e.path().string());
    return files;
}

// The names directly in dir, sorted.
inline Lines Names(const std::string& dir) {
    Lines names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs call in a forked child killed (SIGKILL) when its progress callback
// reports its n-th copied file. True when the child was killed; false when
// the call ended before (the child exits).
inline int g_kill_after = 0;
inline int g_copied = 0;
inline void KillAtCount(double, double) {
    if (++g_copied == g_kill_after) raise(SIGKILL);
}
inline bool KilledAfter(int n, const std::function<int(PackageProgress)>& call) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        g_kill_after = n;
        g_copied = 0;
        call(KillAtCount);
        _exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// An installation in data mode 1 whose KF configuration file and HWNR.DA2 know
// the families A, B and C, with A and B installed (data file and HWH, script
// in sgdat, ECU description in the simulated runtime's ECU path), every file at
// time kOld; helpers that lay packages and look at the installation.
class WdpCycleTest : public WdpTreeTest {
  protected:
    WdpCycleTest() {
        LayWdpInstallation(root_.path(), Join({kVer, kMeA, kMeB, kMeC}),
                           Join({kHwGeneral, kHwA, kHwB, kHwC}));
        for (const char* family : {"A", "B"}) {
            const std::string f = family;
            fs::create_directories(root_ / ("data/" + f));
            WriteFile(root_ / ("data/" + f + "/" + f + ".DAT"),
                      "; package " + f + "\r\n0001 line of " + f + "\r\n");
            WriteFile(root_ / ("data/" + f + "/" + f + ".HWH"), "hwh " + f);
            WriteFile(root_ / ("sgdat/" + f + ".IPO"), "ipo " + f);
            car_.Describe(f + ".PRG", "job IDENT\n");
        }
        for (const auto& e : fs::recursive_directory_iterator(root_.path()))
            if (e.is_regular_file()) SetFileTime(e.path(), kOld);
        for (const auto& e : fs::directory_iterator(car_.ecu()))
            SetFileTime(e.path(), kOld);
    }
    void SetUp() override {
        WdpTreeTest::SetUp();
        g_progress.clear();
        g_asked.clear();
        g_answer = 0;
    }

    // Lays a package of family f into dir: its data file holding the given
    // entries, its HWH, HIS, ECU description and script, and its cut-down
    // common files; each file at time kOld.
    void LayPackage(const std::string& dir, const std::string& f, const Lines& entries, const Lines& me,
                    const Lines& hw) const {
        fs::create_directories(dir);
        WriteFile(dir + "/" + f + ".DAT", Text(Join({{"; package " + f}, entries})));
        WriteFile(dir + "/" + f + ".HWH", "hwh " + f);
        WriteFile(dir + "/" + f + ".HIS", "his " + f);
        WriteFile(dir + "/" + f + ".PRG", "job IDENT\n");
        WriteFile(dir + "/" + f + ".IPO", "ipo " + f);
        WriteFile(dir + "/KFCONF0B.DA2", Text(Join({{"$VER KFCONF0B.DA2"}, me})));
        WriteFile(dir + "/HWNR.DA2", Text(Join({kHwGeneral, hw})));
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file()) SetFileTime(e.path(), kOld);
    }
    // The lines of a common file in gdaten, its new header as "<header>".
    Lines Common(const std::string& name) const {
        Lines lines;
        const std::string text = ReadFile(root_ / ("data/gdaten/" + name));
        for (size_t pos = 0; pos < text.size();) {
            const size_t end = text.find("\r\n", pos);
            if (end == std::string::npos) break;
            lines.push_back(text.substr(pos, end - pos));
            pos = end + 2;
        }
        if (!lines.empty() && lines[0].starts_with(";File changed by ") && lines[0] != kVer[0])
            lines[0] = "<header>";
        return lines;
    }
    // Every file of the installation (the converted tables aside) and of the
    // ECU path with its content.
    Files Snapshot() const {
        Files files;
        for (const std::string& top : {root_.path(), car_.ecu()})
            for (const auto& e : fs::recursive_directory_iterator(top)) {
                const std::string path = e.path().string();
                if (e.is_regular_file() && path.find("/data/konv") == std::string::npos)
                    files[path] = ReadFile(path);
            }
        // The common files without the header line a rewrite renews.
        for (const char* common : {"/data/gdaten/KFCONF0B.DA2", "/data/gdaten/HWNR.DA2"}) {
            std::string& text = files[root_.path() + common];
            if (text.starts_with(";File changed by ")) text.erase(0, text.find('\n') + 1);
        }
        return files;
    }
    Lines WorkList() const {
        char** list = nullptr;
        EXPECT_EQ(coapiKfGetWorkList(0, &list, 0), 0);
        Lines names;
        for (char** n = list; n && *n; ++n)
            names.push_back(*n);
        coapiKfFreeWorkList(list);
        return names;
    }
    // Removes the converted HWNR.DA2, which only a rebuild makes again (the
    // member lookups need the converted KF configuration).
    void ClearConverted() const {
        for (const auto& e : fs::directory_iterator(root_ / "data/konv.tmp"))
            if (platform::EqualNoCase(e.path().filename().string(), "HWNR.DA2")) fs::remove(e.path());
    }
    bool Rebuilt() const {
        for (const auto& e : fs::directory_iterator(root_ / "data/konv.tmp"))
            if (platform::EqualNoCase(e.path().filename().string(), "HWNR.DA2")) return true;
        return false;
    }

    testutil::TempDir import_;
};

}  // namespace cycle

using WdpCycleTest = cycle::WdpCycleTest;

}  // namespace wdptest
