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
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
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
