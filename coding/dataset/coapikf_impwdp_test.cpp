// Tests of importing factory data packages on real trees: an installation in
// data mode 1 whose KF configuration file and HWNR.DA2 know the families A, B
// and C, with A and B installed (scripts in sgdat, ECU descriptions in the
// simulated runtime's ECU path), and import directories laid by the tests with
// the modification times they need.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/coding_settings.h"
#include "coding/dataset/coapikf.h"
#include "coding/dataset/dataset_test_util.h"
#include "coding/dataset/impexpkf.h"
#include "coding/dataset/wdp_test_util.h"
#include "common/test_util.h"
#include "faultinject/readfault.h"
#include "platform/text.h"
#include "runtime/simtest.h"

namespace {

using ImportWdpTest = wdptest::WdpCycleTest;
using namespace wdptest::cycle;

// ------------------------------------------------------------------ analysis

TEST_F(ImportWdpTest, AnImportDirectoryIsItselfAPackageAndHoldsPackagesOneLevelDown) {
    Start(1);
    LayPackage(import_.path(), "C", {"0001 line of C"}, kMeC, kHwC);
    LayPackage(import_ / "B", "B", {"0001 line of B"}, kMeB, kHwB);
    fs::create_directories(import_ / "nohwh");
    WriteFile(import_ / "nohwh/X.DAT", "0001 line");
    fs::create_directories(import_ / "zero");
    for (const char* f : {"E.HWH", "E.DAT", "E.PRG"})
        WriteFile(import_ / ("zero/" + std::string(f)), "");
    LayPackage(import_ / "a", "A", {"0001 line of A"}, kMeA, kHwA);
    WriteFile(import_ / "a/a.hwh", "hwh in lower case");
    WriteFile(import_ / "a/notes.txt", "not taken");
    LayPackage(import_ / "B/deeper", "D", {"0001 line"}, kMeA, kHwA);
    WdpList list;
    ASSERT_EQ(AnalyseImportDir(import_.path(), &list), 0);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->hwhName, "C");
    EXPECT_EQ(list[0]->packageDir, import_.path() + "\\");
    // Of two ".HWH" files the later listed names the package.
    EXPECT_EQ(list[1]->hwhName, "a");
    EXPECT_EQ(list[1]->packageDir, import_.path() + "\\a\\");
    EXPECT_EQ(list[2]->hwhName, "B");
    // Each file in its category, with its name as listed and its size.
    EXPECT_EQ(list[1]->fileNames[0], (Lines{"HWNR.DA2", "KFCONF0B.DA2"}));
    EXPECT_EQ(list[1]->fileNames[1], (Lines{"A.DAT", "A.HIS", "A.HWH", "a.hwh"}));
    EXPECT_EQ(list[1]->fileNames[2], Lines{"A.PRG"});
    EXPECT_EQ(list[1]->fileNames[3], Lines{"A.IPO"});
    uint32_t size = 0;
    for (const auto& e : fs::directory_iterator(import_ / "a"))
        if (e.path().filename() != "notes.txt") size += uint32_t(e.file_size());
    EXPECT_EQ(list[1]->totalSize, size);
    // A directory that cannot be listed: 3051, reported by both analysers.
    EXPECT_EQ(AnalyseImportDir(import_ / "missing", &list), 3051);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(dstest::ErrorLines(),
              (Lines{"3051 IMPEXPKF AnalyseWerksdatenpaket 1", "3051 IMPEXPKF AnalyseImportDir 1"}));
    EXPECT_EQ(dstest::FirstErrorText(1), import_ / "missing" + "\\");
    // The import stops there, unless the selection is 0.
    const std::string missing = import_ / "missing";
    EXPECT_EQ(coapiKfImportWdp(missing.c_str(), 0, nullptr, nullptr), 0);
    CEMResetErrorList(0);
    EXPECT_EQ(coapiKfImportWdp(missing.c_str(), 1, nullptr, nullptr), 3056);
    EXPECT_EQ(dstest::ErrorLines(),
              (Lines{"3051 IMPEXPKF AnalyseWerksdatenpaket 1", "3051 IMPEXPKF AnalyseImportDir 1",
                     "3056 COAPIKF coapiKfImportWdp 1"}));
    EXPECT_EQ(coapiKfImportWdp(nullptr, 1, nullptr, nullptr), 1003);
}

// An import medium as an account without privilege sees it: beside the
// package a root-owned folder it may not read (lost+found at the top of an
// ext medium). That folder is no package the import asked for: passed over
// and named as a warning. An I/O error in the package's folder, or a refusal
// met there once, still fails the analysis, so nothing is copied.
TEST_F(ImportWdpTest, AFolderThisAccountMayNotReadIsPassedOverAnIoErrorIsNot) {
    Start(1);
    testutil::TempDir medium;
    chmod(medium.path().c_str(), 0755);
    LayPackage(medium / "PKG", "C", {"0001 line of C"}, kMeC, kHwC);
    fs::create_directories(medium / "lost+found");
    chmod((medium / "lost+found").c_str(), 0700);
    const std::string seen = testutil::RunUnprivileged([&] {
        CEMResetErrorList(0);
        WdpList list;
        const int r = AnalyseImportDir(medium.path(), &list);
        std::string text = std::to_string(r) + " " + std::to_string(list.size());
        for (const auto& p : list)
            text += " " + p->hwhName;
        int code = 0, level = 0, step = 0;
        std::string function;
        if (CEMGetErrorCount() > 0) CEMGetError(0, &code, &level, nullptr, &function, &step, nullptr, nullptr, nullptr);
        return text + " | " + std::to_string(code) + " " + std::to_string(level) + " " + function + " " +
               std::to_string(step);
    });
    EXPECT_EQ(seen, "0 1 C | 3051 1 AnalyseImportDir 3");
    testutil::TempDir scratch;
    const auto answers = readfault::AnswersWithEachCallOf(scratch.path(), "PKG", {"openr", "list"}, [&] {
        WdpList list;
        return AnalyseImportDir(medium.path(), &list) == 3051 ? 0 : 1;
    });
    ASSERT_GT(answers.size(), 1u);
    for (size_t i = 1; i < answers.size(); ++i)
        EXPECT_EQ(answers[i].second, 0) << answers[i].first;
    // A refusal met once in the package's folder, which this account may
    // read, is no folder closed to it: the analysis fails, PKG is never
    // passed over.
    for (const char* end : {"PKG", "PKG/C.DAT"}) {
        testutil::TempDir refused_scratch;
        const auto refused = readfault::AnswersWithEachCallOf(
            refused_scratch.path(), end, {"openr", "list", "stat"},
            [&] {
                WdpList list;
                return AnalyseImportDir(medium.path(), &list) == 3051 ? 0 : 1;
            },
            "EACCES");
        ASSERT_GT(refused.size(), 1u) << end;
        for (size_t i = 1; i < refused.size(); ++i)
            EXPECT_EQ(refused[i].second, 0) << end << " " << refused[i].first;
    }
    // The whole import as that account, on an installation it may write:
    // the package is imported, the folder named as a warning.
    for (const std::string& tree : {root_.path(), car_.root()}) {
        chmod(tree.c_str(), 0755);
        if (geteuid() == 0) ASSERT_EQ(std::system(("chown -R 65534:65534 '" + tree + "'").c_str()), 0);
    }
    const std::string imported = testutil::RunUnprivileged([&] {
        CEMResetErrorList(0);
        const int r = coapiKfImportWdp(medium.path().c_str(), 1, nullptr, nullptr);
        return std::to_string(r) + " " + testing::PrintToString(dstest::ErrorLines());
    });
    EXPECT_EQ(imported, "0 { \"3051 IMPEXPKF AnalyseImportDir 3\" }");
    EXPECT_TRUE(fs::is_directory(root_ / "data/C"));
}

// -------------------------------------------------------------------- import

TEST_F(ImportWdpTest, SelectionTwoReplacesOnlyNewerFilesAndMergesTheDataFile) {
    Start(1);
    // The directory itself is the new family C; A is installed already.
    LayPackage(import_.path(), "C", {"0001 line of C"}, kMeC, kHwC);
    LayPackage(import_ / "A", "A", {"0001 line of A", "0002 new line of A"}, kMeA,
               {";--------------------------", ";$SG A", "1000009,2000009,3000009,A"});
    WriteFile(import_ / "A/A.HIS", "his A older");
    SetFileTime(import_ / "A/A.HIS", kOld - 1);
    WriteFile(import_ / "A/A.IPO", "ipo A same time");
    SetFileTime(import_ / "A/A.IPO", kOld);
    WriteFile(import_ / "A/A.PRG", "job IDENT\njob NEW\n");
    SetFileTime(import_ / "A/A.PRG", kNew);
    WriteFile(import_ / "A/A.HWH", "hwh A newer");
    SetFileTime(import_ / "A/A.HWH", kNew);
    WriteFile(root_ / "data/A/A.HIS", "his A installed");
    SetFileTime(root_ / "data/A/A.HIS", kOld);
    fs::create_directories(import_ / "nohwh");
    WriteFile(import_ / "nohwh/X.PRG", "not a package");
    g_answer = 2;
    ASSERT_EQ(coapiKfImportWdp(import_.path().c_str(), 1, Select, RecordProgress), 0)
        << testing::PrintToString(dstest::ErrorLines());
    EXPECT_EQ(dstest::ErrorLines(), Lines{});
    EXPECT_EQ(g_asked, std::vector<Lines>{Lines{"A"}});
    // Older and equal files stay, newer ones replace, the data file is merged.
    EXPECT_EQ(ReadFile(root_ / "data/A/A.HIS"), "his A installed");
    EXPECT_EQ(ReadFile(root_ / "sgdat/A.IPO"), "ipo A");
    EXPECT_EQ(ReadFile(car_.ecu() + "/A.PRG"), "job IDENT\njob NEW\n");
    EXPECT_EQ(ReadFile(root_ / "data/A/A.HWH"), "hwh A newer");
    const std::string data = ReadFile(root_ / "data/A/A.DAT");
    EXPECT_TRUE(data.starts_with(";File changed by ")) << data;
    EXPECT_TRUE(data.ends_with("\r\n; package A\r\n0001 line of A\r\n0002 new line of A\r\n")) << data;
    // The new family went in whole, both families' lines at their places.
    EXPECT_EQ(ReadFile(root_ / "data/C/C.DAT"), "; package C\r\n0001 line of C\r\n");
    EXPECT_EQ(ReadFile(car_.ecu() + "/C.PRG"), "job IDENT\n");
    EXPECT_EQ(ReadFile(root_ / "sgdat/C.IPO"), "ipo C");
    EXPECT_FALSE(fs::exists(car_.ecu() + "/X.PRG"));
    EXPECT_EQ(Common("KFCONF0B.DA2"), Join({{"<header>", kVer[1]}, kMeA, kMeB, kMeC}));
    EXPECT_EQ(Common("HWNR.DA2"),
              Join({{"<header>"},
                    kHwGeneral,
                    {";--------------------------", ";$SG A", "1000009,2000009,3000009,A"},
                    kHwB,
                    kHwC}));
    EXPECT_EQ(WorkList(), (Lines{"A", "B", "C"}));
    // One progress call per file, files left alone included, ending at the total.
    size_t files = 0;
    double total = 0;
    for (const std::string& dir : {import_.path(), import_ / "A"})
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file()) {
                ++files;
                total += double(e.file_size());
            }
    ASSERT_EQ(g_progress.size(), files);
    for (const auto& [all, done] : g_progress)
        EXPECT_EQ(all, total);
    EXPECT_EQ(g_progress.back().second, total);
}

TEST_F(ImportWdpTest, WithoutConflictTheDefaultDecidesAndSelectionOneReplaces) {
    Start(1);
    LayPackage(import_ / "C", "C", {"0001 line of C"}, kMeC, kHwC);
    g_answer = 0;
    // Nothing installed has the name: the callback is not asked.
    ASSERT_EQ(coapiKfImportWdp(import_.path().c_str(), 1, Select, nullptr), 0)
        << testing::PrintToString(dstest::ErrorLines());
    EXPECT_TRUE(g_asked.empty());
    EXPECT_EQ(WorkList(), (Lines{"A", "B", "C"}));
    // Again with the older HIS: selection 1 replaces it whatever its time.
    WriteFile(root_ / "data/C/C.HIS", "his C changed");
    SetFileTime(root_ / "data/C/C.HIS", kNew);
    g_answer = 1;
    ASSERT_EQ(coapiKfImportWdp(import_.path().c_str(), 0, Select, nullptr), 0);
    EXPECT_EQ(g_asked, std::vector<Lines>{Lines{"C"}});
    EXPECT_EQ(ReadFile(root_ / "data/C/C.HIS"), "his C");
    EXPECT_EQ(ReadFile(root_ / "data/C/C.DAT"), "; package C\r\n0001 line of C\r\n");
    EXPECT_EQ(Common("KFCONF0B.DA2"), Join({{"<header>", kVer[1]}, kMeA, kMeB, kMeC}));
    // Selection 0 changes nothing and does not rebuild; another value copies
    // nothing but rebuilds.
    const Files before = Snapshot();
    ClearConverted();
    g_answer = 0;
    EXPECT_EQ(coapiKfImportWdp(import_.path().c_str(), 1, Select, nullptr), 0);
    EXPECT_FALSE(Rebuilt());
    g_answer = 5;
    EXPECT_EQ(coapiKfImportWdp(import_.path().c_str(), 1, Select, nullptr), 0);
    EXPECT_TRUE(Rebuilt());
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(dstest::ErrorLines(), Lines{});
}

TEST_F(ImportWdpTest, AFailingSecondPackageLeavesTheFirstWholeAndTheThirdUntouched) {
    Start(1);
    fs::remove_all(root_ / "data/A");
    fs::remove_all(root_ / "data/B");
    // The second package brings a KF configuration file gdaten does not have.
    LayPackage(import_ / "1", "A", {"0001 line of A"}, kMeA, kHwA);
    LayPackage(import_ / "2", "B", {"0001 line of B"}, kMeB, kHwB);
    fs::rename(import_ / "2/KFCONF0B.DA2", import_ / "2/KFCONF0C.DA2");
    LayPackage(import_ / "3", "C", {"0001 line of C"}, kMeC, kHwC);
    WriteFile(root_ / "data/gdaten/KFCONF0B.DA2", Text(kVer));
    WriteFile(root_ / "data/gdaten/HWNR.DA2", Text(kHwGeneral));
    ClearConverted();
    // Relative to the working directory bin/, with packages below it.
    fs::rename(import_.path(), root_ / "imp");
    fs::create_directories(import_.path());
    EXPECT_EQ(coapiKfImportWdp("..\\imp", 1, nullptr, nullptr), 3060);
    EXPECT_EQ(dstest::ErrorLines(),
              (Lines{"1022 IMPEXPKF MergeCommonFile 1", "3060 IMPEXPKF CWerksdatenPaket::CopyDaten 2",
                     "3060 IMPEXPKF ImportOneWerksdatenpaket 2", "3060 COAPIKF coapiKfImportWdp 3"}));
    EXPECT_EQ(ReadFile(root_ / "data/A/A.DAT"), "; package A\r\n0001 line of A\r\n");
    EXPECT_EQ(ReadFile(root_ / "sgdat/A.IPO"), "ipo A");
    // The second has its directory and its HWNR lines, not its KF lines.
    EXPECT_EQ(ReadFile(root_ / "data/B/B.DAT"), "; package B\r\n0001 line of B\r\n");
    EXPECT_EQ(Common("HWNR.DA2"), Join({{"<header>"}, kHwGeneral, kHwA, kHwB}));
    EXPECT_EQ(Common("KFCONF0B.DA2"), Join({{"<header>", kVer[1]}, kMeA}));
    EXPECT_FALSE(fs::exists(root_ / "data/C"));
    EXPECT_FALSE(fs::exists(root_ / "sgdat/C.IPO"));
    // The rebuild ran: the first package is installed.
    EXPECT_TRUE(Rebuilt());
    EXPECT_EQ(WorkList(), Lines{"A"});
}

TEST_F(ImportWdpTest, HostilePackageNamesWriteNothing) {
    Start(1);
    // Packages whose names would copy into the data directory itself, its
    // parent, gdaten or another reserved directory.
    int n = 0;
    for (const char* hwh : {"...HWH", ".HWH", "GDATEN.HWH", "konv.hwh", "Konv.tmp1.HWH", "develop.HWH"}) {
        const std::string dir = import_ / ("p" + std::to_string(++n));
        fs::create_directories(dir);
        WriteFile(dir + "/" + hwh, "hwh");
        WriteFile(dir + "/EVIL.HIS", "his");
        WriteFile(dir + "/EVIL.PRG", "prg");
    }
    // A name holding a backslash would climb out of the target directory.
    LayPackage(import_ / "C", "C", {"0001 line of C"}, kMeC, kHwC);
    WriteFile(import_ / "C/..\\..\\EVIL.PRG", "prg");
    WriteFile(import_ / "C/..\\EVIL.HWH", "hwh");
    fs::create_directories(import_ / "x\\..\\..");
    WriteFile(import_ / "x\\..\\../EVIL.HWH", "hwh");
    const Files before = Snapshot();
    ASSERT_EQ(coapiKfImportWdp(import_.path().c_str(), 1, nullptr, nullptr), 0)
        << testing::PrintToString(dstest::ErrorLines());
    // Only the package C went in (the common files had its lines already).
    Files after = Snapshot();
    EXPECT_EQ(std::erase_if(after,
                            [](const auto& file) {
                                return file.first.find("/data/C/") != std::string::npos ||
                                       file.first.ends_with("/C.PRG") || file.first.ends_with("/C.IPO");
                            }),
              5u);
    EXPECT_EQ(after, before);
    EXPECT_EQ(WorkList(), (Lines{"A", "B", "C"}));
    EXPECT_FALSE(fs::exists(root_ / "EVIL.PRG"));
    EXPECT_FALSE(fs::exists(car_.root() + "/EVIL.PRG"));
}

TEST_F(ImportWdpTest, WithoutTheRuntimesEcuPathNothingIsCopiedOrRebuilt) {
    Start(0);
    LayPackage(import_ / "C", "C", {"0001 line of C"}, kMeC, kHwC);
    ClearConverted();
    const Files before = Snapshot();
    EXPECT_EQ(coapiKfImportWdp(import_.path().c_str(), 1, nullptr, nullptr), 2001);
    EXPECT_EQ(dstest::ErrorLines(), Lines{"2001 COAPIKF coapiKfImportWdp 2"});
    EXPECT_EQ(dstest::FirstErrorText(0), "ECUPATH not found");
    EXPECT_EQ(Snapshot(), before);
    EXPECT_FALSE(Rebuilt());
}

// ----------------------------------------------------------------- re-import

TEST_F(ImportWdpTest, ABackupIsImportedAgainWithItsToolReleaseData) {
    const std::string backup = import_ / "0";
    LayPackage(backup + "/DATEN/C", "C", {"0001 line of C"}, kMeC, kHwC);
    for (const char* dir : {"/TARN/BIN", "/TARN/CFGDAT", "/MORVANE/BIN"})
        fs::create_directories(backup + dir);
    WriteFile(backup + "/TARN/BIN/X.INI", "x ini");
    WriteFile(backup + "/TARN/CFGDAT/Y.DAT", "y dat");
    WriteFile(backup + "/MORVANE/BIN/Z.INI", "z ini");
    Start(1);
    // Without its log the directory is refused before anything is read.
    EXPECT_EQ(coapiKfReImportWdpData(backup.c_str(), 5, Select, nullptr), 1020);
    EXPECT_EQ(dstest::ErrorLines(), Lines{"1020 IMPEXPKF CheckExportLogFile 1"});
    EXPECT_TRUE(g_asked.empty());
    WriteFile(backup + "/Backupexport.log", "log\r\n");
    CEMResetErrorList(0);
    const Files before = Snapshot();
    ClearConverted();
    // Selection 0: nothing changes, no rebuild; the callback got only the null entry.
    g_answer = 0;
    EXPECT_EQ(coapiKfReImportWdpData(backup.c_str(), 5, Select, nullptr), 0);
    EXPECT_EQ(g_asked, std::vector<Lines>{Lines{}});
    EXPECT_EQ(Snapshot(), before);
    EXPECT_FALSE(Rebuilt());
    // Selection 4: the tool-release data only, then the rebuild.
    g_answer = 4;
    ASSERT_EQ(coapiKfReImportWdpData(backup.c_str(), 0, Select, RecordProgress), 0)
        << testing::PrintToString(dstest::ErrorLines());
    EXPECT_EQ(ReadFile(root_ / "bin/X.INI"), "x ini");
    EXPECT_EQ(ReadFile(root_ / "cfgdat/Y.DAT"), "y dat");
    EXPECT_EQ(ReadFile(car_.root() + "/Z.INI"), "z ini");
    EXPECT_FALSE(fs::exists(root_ / "data/C"));
    EXPECT_TRUE(Rebuilt());
    // The total holds the packages found, though only the three ini files were copied.
    double packages = 0;
    for (const auto& e : fs::directory_iterator(backup + "/DATEN/C"))
        packages += double(e.file_size());
    ASSERT_EQ(g_progress.size(), 3u);
    EXPECT_EQ(g_progress.back(), std::make_pair(packages + 15.0, 15.0));
    // Selection 5 (default, no callback): the packages too, in mode 1.
    ASSERT_EQ(coapiKfReImportWdpData((backup + "\\").c_str(), 5, nullptr, nullptr), 0)
        << testing::PrintToString(dstest::ErrorLines());
    EXPECT_EQ(ReadFile(root_ / "data/C/C.DAT"), "; package C\r\n0001 line of C\r\n");
    EXPECT_EQ(Common("KFCONF0B.DA2"), Join({{"<header>", kVer[1]}, kMeA, kMeB, kMeC}));
    EXPECT_EQ(WorkList(), (Lines{"A", "B", "C"}));
    EXPECT_EQ(dstest::ErrorLines(), Lines{});
}

}  // namespace
