// Tests of the package module's shared parts on real files: the categories of
// a package directory's entries, the deletion and comparison helpers, the
// package classes' lists and progress, the date text on the test clock, the
// export logs and the numbered export directories.
#include "coding/dataset/impexpkf.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "coding/base/cem.h"
#include "coding/dataset/dataset_test_util.h"
#include "coding/dataset/wdp_test_util.h"
#include "common/test_util.h"

namespace {

using Lines = std::vector<std::string>;
using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// Uses lstat, so a symbolic link counts as existing in its own right, even when its target is
// gone. The deletion tests need this to tell a removed link from a removed target.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// ---------------------------------------------------------------- categories

TEST(WdpCategory, EachEntryOfAPackageDirectoryFallsIntoItsCategory) {
    TempDir dir;
    // Category 0 does not follow from the extension alone: KFCONF01.DA2 is 0 but ABC.DA2 is -1,
    // and HISTORIE.BSU is 0 but HISTORIE.TXT is -1. INFO without an extension is 0, while INFO.DAT
    // falls into category 1. The value -1 means the entry belongs to no category.
    const std::map<std::string, int> expected = {
        {"info.ger", 0},      {"KFCONF01.DA2", 0}, {"hwnr.dat", 0},     {"Npv.da2", 0},   {"SGIDC.AS2", 0},
        {"sgida.asd", 0},     {"HISTORIE.BSU", 0}, {"INFO", 0},         {"INFO.DAT", 1},  {"DME.DAT", 1},
        {"x.hwh", 1},         {"dme.his", 1},      {"X1234567.0PA", 1}, {"a.0da", 1},     {"B.0BA", 1},
        {"A.PRG", 2},         {"b.ipo", 3},        {"C.IPS", 3},        {"ABC.DA2", -1},  {"X.AS2", -1},
        {"HISTORIE.TXT", -1}, {"readme", -1},      {"sub", -1},         {"link.prg", -1}, {"BIG.DAT", -1},
    };
    for (const auto& [name, category] : expected) {
        // These three entries are made below as a directory, a link and an oversized file.
        // Creating them here as plain files would make the mkdir and symlink calls fail.
        if (name != "sub" && name != "link.prg" && name != "BIG.DAT") WriteFile(dir / name, "x");
    }
    mkdir((dir / "sub").c_str(), 0755);
    // The target A.PRG is itself of category 2 and the link's own name ends in .prg, yet -1 is
    // expected, so neither the target nor the name may decide for a link.
    ASSERT_EQ(symlink("A.PRG", (dir / "link.prg").c_str()), 0);
    // A sparse file of 4 GiB: its size has a high part.
    const int fd = open((dir / "BIG.DAT").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // The low 32 bits of 4294967296 are all zero, so code that looked only at the low part would
    // take the file for an empty one. The shift is done in off_t because shifting a plain int by
    // 32 is undefined.
    ASSERT_EQ(ftruncate(fd, off_t(1) << 32), 0);
    close(fd);
    std::vector<platform::PathDirEntry> entries;
    ASSERT_EQ(platform::PathListDir(dir.path(), &entries), 0);
    std::map<std::string, int> got;
    for (const platform::PathDirEntry& e : entries)
        got[e.name] = GetWdpFileCategory(e);
    // Comparing whole maps also catches entries that are missing or surplus, so the listing must
    // leave out "." and "..".
    EXPECT_EQ(got, expected);
}

// ---------------------------------------------------------------- helpers

TEST(WdpHelpers, IsFileDifferentComparesWholeContents) {
    TempDir dir;
    const std::string block(1024, 'a');
    WriteFile(dir / "k1", block);
    WriteFile(dir / "k1b", block);
    WriteFile(dir / "k1plus", block + "b");
    // Same length as k1 and different only in byte 1024, so the last byte of a full block has to
    // be compared too.
    WriteFile(dir / "k1last", block.substr(0, 1023) + "z");
    WriteFile(dir / "long", block + block + "tail");
    WriteFile(dir / "LONG2", block + block + "tail");
    // Both long files have 2052 bytes and differ only in the last one, which lies in the short
    // rest after two blocks of 1024.
    WriteFile(dir / "longz", block + block + "taiz");
    WriteFile(dir / "empty", "");
    WriteFile(dir / "empty2", "");
    mkdir((dir / "sub").c_str(), 0755);
    // A result of 0 does not prove equality: it is also what a missing file on either side or a
    // directory gives. Callers that need to know whether both files exist must check that
    // separately.
    struct Case {
        const char *a, *b;
        int differ;
    } cases[] = {
        {"missing", "k1", 0},   {"k1", "missing", 0}, {"k1", "k1b", 0},     {"k1", "k1plus", 1},
        {"k1plus", "k1", 1},    {"k1", "k1last", 1},  {"long", "long2", 0}, {"long", "longz", 1},
        {"empty", "empty2", 0}, {"empty", "k1", 1},   {"sub", "k1", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsFileDifferent(dir.path() + "\\" + c.a, dir.path() + "\\" + c.b), c.differ)
            << c.a << " " << c.b;
}

TEST(WdpHelpers, DeleteFileOrDirRemovesFilesAndLinksNeverWhatTheyPointTo) {
    TempDir dir;
    mkdir((dir / "outside").c_str(), 0755);
    WriteFile(dir / "outside/keep.dat", "x");
    mkdir((dir / "Pkg").c_str(), 0755);
    WriteFile(dir / "Pkg/X.DAT", "x");
    WriteFile(dir / "Pkg/a.dat", "x");
    WriteFile(dir / "Pkg/b.prg", "x");
    // The target is resolved from the link's own directory Pkg, so "../outside" leads to the
    // sibling directory made above.
    ASSERT_EQ(symlink("../outside/keep.dat", (dir / "Pkg/link.dat").c_str()), 0);
    ASSERT_EQ(symlink("../outside", (dir / "Pkg/dirlink").c_str()), 0);
    // The path is spelled with backslashes, in lower case and with a trailing separator, while the
    // directory on disk is Pkg; the helper has to resolve all three.
    const std::string pkg = dir.path() + "\\pkg\\";
    DeleteFileOrDir(pkg, "x.dat");  // found without regard to case
    DeleteFileOrDir(pkg, "*.dat");  // '*' is a character of the name, no pattern
    DeleteFileOrDir(pkg, "link.dat");
    DeleteFileOrDir(pkg, "missing.dat");
    EXPECT_FALSE(Exists(dir / "Pkg/X.DAT"));
    EXPECT_TRUE(Exists(dir / "Pkg/a.dat"));
    EXPECT_FALSE(Exists(dir / "Pkg/link.dat"));
    EXPECT_TRUE(Exists(dir / "outside/keep.dat"));

    // A directory that holds a subdirectory keeps it and itself; its files go.
    mkdir((dir / "Pkg/sub").c_str(), 0755);
    WriteFile(dir / "Pkg/sub/deep.dat", "x");
    // An empty name selects the directory itself: its files and links are deleted first, then the
    // directory is removed if nothing is left in it.
    DeleteFileOrDir(pkg, "");
    EXPECT_TRUE(Exists(dir / "Pkg/sub/deep.dat"));
    EXPECT_FALSE(Exists(dir / "Pkg/a.dat"));
    EXPECT_FALSE(Exists(dir / "Pkg/b.prg"));
    EXPECT_FALSE(Exists(dir / "Pkg/dirlink"));  // a link to a directory is unlinked
    EXPECT_TRUE(Exists(dir / "outside/keep.dat"));
    // Without subdirectory the directory goes too.
    ASSERT_EQ(std::system(("rm -r '" + (dir / "Pkg/sub") + "'").c_str()), 0);
    WriteFile(dir / "Pkg/c.dat", "x");
    DeleteFileOrDir(dir.path() + "\\PKG", "");
    EXPECT_FALSE(Exists(dir / "Pkg"));
    // A link in place of the directory is not followed.
    ASSERT_EQ(symlink("outside", (dir / "linked").c_str()), 0);
    DeleteFileOrDir(dir / "linked", "");
    EXPECT_TRUE(Exists(dir / "outside/keep.dat"));
}

// On Linux a name may hold '\', which the resolver reads as a separator:
// emptying a directory never deletes what such a name leads to.
TEST(WdpHelpers, NamesThatAreNoPlainNamesNeverReachBeyondTheDirectory) {
    CEMSetLogging(0);
    TempDir dir;
    WriteFile(dir / "victim.dat", "keep");
    // Round 0 goes through EmptyDirectory with flag 1, round 1 through DeleteFileOrDir, so both
    // ways of emptying a directory keep the same rule.
    for (int remove : {0, 1}) {
        mkdir((dir / "Exp").c_str(), 0755);
        // On disk this is a single file name containing a backslash. Read as a path from Exp it
        // would mean the parent's victim.dat, which must survive.
        WriteFile(dir / "Exp/..\\victim.dat", "x");
        WriteFile(dir / "Exp/a.dat", "x");
        if (remove)
            DeleteFileOrDir(dir / "Exp", "");
        else
            EXPECT_EQ(EmptyDirectory(dir / "Exp", 1), 0);
        EXPECT_TRUE(Exists(dir / "victim.dat")) << remove;
        EXPECT_FALSE(Exists(dir / "Exp/a.dat")) << remove;
        EXPECT_TRUE(Exists(dir / "Exp/..\\victim.dat")) << remove;  // so the directory stays
        // The odd file keeps Exp from being removed, so the shell clears it away for the next
        // round. The single quotes keep the shell from interpreting characters in the path.
        ASSERT_EQ(std::system(("rm -rf '" + (dir / "Exp") + "'").c_str()), 0);
    }
}

TEST(WdpHelpers, EmptyDirectoryDeletesFilesAndRemovesOnlyWithFlagOne) {
    TempDir dir;
    struct Case {
        uint8_t flag;
        bool with_sub;
        bool dir_stays;
    } cases[] = {{0, false, true}, {2, false, true}, {1, false, false}, {1, true, true}};
    // Flags 0 and 2 both leave the emptied directory in place. Flag 1 removes it, unless a
    // subdirectory remains, as in the last case.
    for (const Case& c : cases) {
        const std::string d = dir / "Exp";
        mkdir(d.c_str(), 0755);
        WriteFile(d + "/a.dat", "x");
        WriteFile(d + "/B.IPO", "x");
        if (c.with_sub) mkdir((d + "/sub").c_str(), 0755);
        // Returns 0 even when a subdirectory keeps the directory from being removed, so success
        // does not mean the directory is gone. The lower-case name and doubled trailing separator
        // must still find Exp.
        EXPECT_EQ(EmptyDirectory(dir.path() + "\\exp\\\\", c.flag), 0);
        EXPECT_FALSE(Exists(d + "/a.dat"));
        EXPECT_FALSE(Exists(d + "/B.IPO"));
        EXPECT_EQ(Exists(d), c.dir_stays) << int(c.flag);
        EXPECT_EQ(Exists(d + "/sub"), c.with_sub);
        std::system(("rm -rf '" + d + "'").c_str());
    }
    // A directory that does not exist counts as already empty, not as an error.
    EXPECT_EQ(EmptyDirectory(dir / "missing", 1), 0);
    // Not through a link.
    mkdir((dir / "real").c_str(), 0755);
    WriteFile(dir / "real/keep", "x");
    ASSERT_EQ(symlink("real", (dir / "link").c_str()), 0);
    // A link also yields 0 although nothing behind it is deleted.
    EXPECT_EQ(EmptyDirectory(dir / "link", 1), 0);
    EXPECT_TRUE(Exists(dir / "real/keep"));
}

// ---------------------------------------------------------------- classes

TEST(WdpClasses, FactoryPackageTakesItsNameFromTheHwhFileAndKeepsIt) {
    CWerksdatenPaket p;
    EXPECT_FALSE(p.HasData());
    // Only names added to list 1 can set the package name, so .hwh files in lists 0, 2 and 3 leave
    // it empty.
    p.AddFile0("X.HWH", 0);
    p.AddFile2("Y.HWH", 0);
    p.AddFile3("Z.hwh", 0);
    EXPECT_EQ(p.GetHwhName(), "");
    p.AddFile1("dme.hwh", 0);
    EXPECT_EQ(p.GetHwhName(), "dme");
    p.AddFile1("DME.DAT", 0);
    // Without a dot there is no .hwh extension, so this name is listed but does not replace "dme".
    p.AddFile1("hwh", 0);
    EXPECT_EQ(p.GetHwhName(), "dme");
    // A later .hwh file in list 1 replaces the earlier name. The extension matches in any case,
    // and the stem keeps its spelling.
    p.AddFile1("Second.HwH", 0);
    EXPECT_EQ(p.GetHwhName(), "Second");
    // Files of size 0 are listed but leave the package without data.
    EXPECT_EQ(p.fileNames[1], (Lines{"dme.hwh", "DME.DAT", "hwh", "Second.HwH"}));
    EXPECT_EQ(p.fileSizes[1], (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_FALSE(p.HasData());
    p.AddFile3("b.ipo", 5);
    EXPECT_TRUE(p.HasData());
    p.packageDir = "..\\import\\dme";
    // Clear drops the lists, sizes, total and directory but not the name taken from the .hwh file.
    // A reused object therefore still carries the previous name until another .hwh file is added
    // to list 1.
    p.Clear();
    EXPECT_EQ(p.GetHwhName(), "Second");
    EXPECT_EQ(p.packageDir, "");
    EXPECT_EQ(p.totalSize, 0u);
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(p.fileNames[k].empty() && p.fileSizes[k].empty()) << k;
    EXPECT_FALSE(p.HasData());
}

TEST(WdpClasses, ListsSumSizesIn32BitsAndClearEmptiesEverything) {
    CDevelopdatenPaket d;
    d.sourceDirs[2].push_back("..\\sgdat\\");
    d.AddFile0("A.0PA", 0xFFFFFFF0u);
    d.AddFile2("B.PRG", 0x20);
    d.AddFile(3, "C.IPO", 1);
    // 0xFFFFFFF0 + 0x20 is 0x100000010, which wraps to 0x10 in 32 bits; the one byte of C.IPO
    // makes it 0x11. AddFile with a list index adds to the same total as the numbered methods.
    EXPECT_EQ(d.totalSize, 0x11u);
    EXPECT_EQ(d.fileNames[2], Lines{"B.PRG"});
    d.Clear();
    EXPECT_EQ(d.totalSize, 0u);
    EXPECT_TRUE(d.sourceDirs[2].empty());
    EXPECT_TRUE(d.fileNames[0].empty());

    CToolreldatenPaket t;
    t.sourceDirs[0].push_back("..\\bin\\");
    t.AddFile2("api.ini", 7);
    EXPECT_EQ(t.fileSizes[2], std::vector<uint32_t>{7});
    t.Clear();
    EXPECT_TRUE(t.sourceDirs[0].empty() && t.fileNames[2].empty());

    CKmmdatenPaket k;
    k.sourceDir = "..\\kmmdat\\x";
    k.AddFile("K.DAT", 3);
    k.AddFile("L.DAT", 4);
    EXPECT_EQ(k.totalSize, 7u);
    k.Clear();
    EXPECT_EQ(k.sourceDir, "");
    EXPECT_TRUE(k.fileNames.empty() && k.fileSizes.empty());
    EXPECT_EQ(k.totalSize, 0u);
}

// The callback gets only two numbers and no context pointer, so its calls are collected in a
// global that a test must clear before use.
std::vector<std::pair<double, double>> g_calls;
extern "C" void RecordProgress(double total, double done) {
    g_calls.emplace_back(total, done);
}

TEST(WdpClasses, ProgressCountsOnlyWhenACallbackIsGiven) {
    g_calls.clear();
    // The counters are shared by the free functions rather than held in an object, so amounts left
    // from earlier use must be cleared first.
    impexpkfResetProgress();
    impexpkfAddTotalBytes(300);
    impexpkfAddTotalBytes(4000000000u);
    impexpkfFileCopied(100, RecordProgress);
    impexpkfFileCopied(50, nullptr);
    impexpkfFileCopied(4000000000u, RecordProgress);
    // The 50 bytes reported without a callback are missing from the second call and the final
    // count: 100 + 4000000000 is 4000000100. These sums lie above the range of a signed 32-bit
    // integer, so they must not be kept in one.
    EXPECT_EQ(g_calls,
              (std::vector<std::pair<double, double>>{{4000000300.0, 100.0}, {4000000300.0, 4000000100.0}}));
    EXPECT_EQ(impexpkfGetCopiedBytes(), 4000000100u);
    impexpkfResetProgress();
    EXPECT_EQ(impexpkfGetTotalBytes(), 0u);
    EXPECT_EQ(impexpkfGetCopiedBytes(), 0u);
}

// ---------------------------------------------------------------- logs and directories

class ExportTest : public wdptest::WdpTest {
  protected:
    void SetUp() override {
        WdpTest::SetUp();
        // A fixed wall time makes the dates in the texts and logs below predictable.
        env_.clock().SetWallTime(1078304700);  // Wed 3 March 2004 09:05 UTC
    }
};

TEST_F(ExportTest, DateTextInBothModes) {
    // Mode 1 gives the bare date. Modes 0 and 7 both give the long form, with two leading spaces
    // and two more before the time.
    const std::pair<int, const char*> cases[] = {
        {1, "03.03.2004"}, {0, "  03.03.2004  09:05"}, {7, "  03.03.2004  09:05"}};
    for (const auto& [mode, text] : cases) {
        std::string out = "old";
        EXPECT_EQ(MakeDateString(mode, &out), 0);
        EXPECT_EQ(out, text) << mode;
    }
}

TEST_F(ExportTest, TwoExportsAppendTwoEntriesToOneLog) {
    // The directories are made by the test because WriteExportLogFile creates none. Their spelling
    // differs from the names passed below: lookup ignores case, but the log records the caller's
    // spelling.
    mkdir((env_ / "exp").c_str(), 0755);
    mkdir((env_ / "exp/Cfg").c_str(), 0755);
    mkdir((env_ / "exp/Cfg/x10").c_str(), 0755);
    const std::string base = Win("exp");
    const std::string entry = base + "\r\ncfg\r\nX10\r\n";
    ASSERT_EQ(WriteExportLogFile(0, {"DME", "EGS"}, "first", "second", base, "cfg", "X10", nullptr), 0);
    // The clock advances in microseconds, so this is one day and the second entry is dated
    // 04.03.2004. The product 86400000000 does not fit in 32 bits, hence the int64_t.
    env_.clock().Advance(int64_t(86400) * 1000000);
    // A null first text and an empty third subdirectory add no line, not even a blank one.
    ASSERT_EQ(WriteExportLogFile(0, {"KOMBI"}, nullptr, "next", base, "cfg", "X10", ""), 0);
    EXPECT_EQ(ReadFile(env_ / "exp/Cfg/x10/configexport.log"),
              "03.03.2004\r\n" + entry + "first\r\nsecond\r\nDME\r\nEGS\r\n;--------------------------\r\n" +
                  "04.03.2004\r\n" + entry + "next\r\nKOMBI\r\n;--------------------------\r\n");
    // Without the optional parts: date, base, first subdirectory, second text, separator.
    ASSERT_EQ(WriteExportLogFile(0, {}, nullptr, "only", base, "CFG", nullptr, nullptr), 0);
    EXPECT_EQ(ReadFile(env_ / "exp/Cfg/configexport.log"),
              "04.03.2004\r\n" + base + "\r\nCFG\r\nonly\r\n;--------------------------\r\n");
    // Deep does not exist yet, so opening the log fails at step 1. The same call succeeds once the
    // directory is made, and kind 5 writes to Backupexport.log instead of configexport.log.
    ASSERT_EQ(WriteExportLogFile(5, {"L1"}, "", "t", base, "cfg", "x10", "Deep"), 1023);
    EXPECT_EQ(dstest::ErrorLines(), Lines{"1023 IMPEXPKF WriteExportLogFile 1"});
    ASSERT_EQ(std::system(("mkdir '" + (env_ / "exp/Cfg/x10/Deep") + "'").c_str()), 0);
    ASSERT_EQ(WriteExportLogFile(5, {"L1"}, "", "t", base, "cfg", "x10", "Deep"), 0);
    EXPECT_EQ(
        ReadFile(env_ / "exp/Cfg/x10/Deep/Backupexport.log"),
        "04.03.2004\r\n" + base + "\r\ncfg\r\nx10\r\nDeep\r\nt\r\nL1\r\n;--------------------------\r\n");
    // An entry that cannot be written whole is a failure, not a success.
    CEMResetErrorList(0);
    mkdir((env_ / "exp/full").c_str(), 0755);
    // /dev/full can be opened, but writing to it fails for lack of space, so this reaches step 2.
    // With buffered output such an error may surface only on flush or close, so those results
    // matter too.
    ASSERT_EQ(symlink("/dev/full", (env_ / "exp/full/configexport.log").c_str()), 0);
    EXPECT_EQ(WriteExportLogFile(0, {"L1"}, nullptr, "t", base, "full", nullptr, nullptr), 1023);
    EXPECT_EQ(dstest::ErrorLines(), Lines{"1023 IMPEXPKF WriteExportLogFile 2"});
}

TEST_F(ExportTest, CheckFindsOnlyTheLogOfItsKind) {
    mkdir((env_ / "exp").c_str(), 0755);
    WriteFile(env_ / "exp/configexport.log", "x");
    mkdir((env_ / "exp/Backupexport.log").c_str(), 0755);  // a directory is no log
    EXPECT_EQ(CheckExportLogFile(0, Win("exp")), 0);
    EXPECT_EQ(CheckExportLogFile(1, Win("exp")), 1020);
    // A missing directory gives the same code and step as a missing log, so callers cannot tell
    // the two apart by these.
    EXPECT_EQ(CheckExportLogFile(2, Win("missing")), 1020);
    EXPECT_EQ(dstest::ErrorLines(),
              (Lines{"1020 IMPEXPKF CheckExportLogFile 1", "1020 IMPEXPKF CheckExportLogFile 1"}));
    EXPECT_EQ(dstest::FirstErrorText(0), Win("exp") + "\\Backupexport.log");
}

TEST_F(ExportTest, ExportDirectoriesAreMadeOneLevelAtATime) {
    std::string out = "old";
    ASSERT_EQ(MakeExportDir(&out, Win("exp"), "Cfg", "X10", "dme"), 0);
    EXPECT_EQ(out, Win("exp") + "\\Cfg\\X10\\dme");
    EXPECT_TRUE(Exists(env_ / "exp/Cfg/X10/dme"));
    // A null or empty name ends the path early. The returned path keeps the caller's spelling,
    // "EXP" and "cfg", although the directories on disk are exp and Cfg.
    ASSERT_EQ(MakeExportDir(&out, Win("EXP"), "cfg", nullptr, ""), 0);  // existing levels are taken
    EXPECT_EQ(out, Win("EXP") + "\\cfg");
    // A regular file where a level is needed: that level's step; the levels
    // before it stay.
    struct Case {
        const char* file;
        int step;
    } cases[] = {{"f1", 1}, {"f2/a", 2}, {"f3/a/b", 3}, {"f4/a/b/c", 4}};
    // The step counts levels from the base: with f1 the base itself is a file, giving 1, while
    // f4/a/b/c blocks the last of four levels, giving 4.
    for (const Case& c : cases) {
        CEMResetErrorList(0);
        const std::string root = std::string(c.file).substr(0, 2);
        Write(c.file, "a file in the way");
        // On failure the output must keep its old value, even if some levels were already made.
        out = "old";
        EXPECT_EQ(MakeExportDir(&out, Win(root), "a", "b", "c"), 3052) << c.file;
        EXPECT_EQ(out, "old");
        EXPECT_EQ(dstest::ErrorLines(), Lines{"3052 IMPEXPKF MakeExportDir " + std::to_string(c.step)});
    }
    EXPECT_EQ(MakeExportDir(&out, Win("none/deeper"), "a", nullptr, nullptr),
              3052);  // parents of base must exist
}

TEST_F(ExportTest, TheHighestNumberedDirectory) {
    // The directory 007 counts as 7 and beats 3, and the text returned is the number printed
    // afresh, "7", not the directory's name. 12a is rejected for its letter, and numbers above
    // 2147483647 are skipped rather than wrapped or clamped.
    for (const char* d : {"bak", "bak/1", "bak/3", "bak/007", "bak/12a", "over", "over/5", "over/2147483648",
                          "over/99999999999999999999", "over/2147483647x", "none", "none/abc"})
        mkdir((env_ / d).c_str(), 0755);
    WriteFile(env_ / "bak/99", "a file");
    struct Case {
        const char* dir;
        const char* text;
        int number;
    } cases[] = {{"bak", "7", 7}, {"over", "5", 5}, {"none", "", -1}, {"missing", "", -1}};
    for (const Case& c : cases) {
        // Starting from 42 shows that the number is set to -1 when no directory qualifies, rather
        // than left alone.
        int number = 42;
        EXPECT_EQ(GetHighestIndexDir(Win(c.dir), &number), c.text) << c.dir;
        EXPECT_EQ(number, c.number) << c.dir;
    }
    // The largest int is still accepted, so the limit lies exactly between 2147483647 and
    // 2147483648.
    mkdir((env_ / "over/2147483647").c_str(), 0755);
    int number = 0;
    EXPECT_EQ(GetHighestIndexDir(Win("over"), &number), "2147483647");
    EXPECT_EQ(number, INT_MAX);
}

TEST_F(ExportTest, TheNextNumberedDirectory) {
    mkdir((env_ / "bak").c_str(), 0755);
    std::string name = "old";
    EXPECT_EQ(MakeNewIndexDir(Win("bak"), 7, &name), 0);
    EXPECT_EQ(name, "8");
    EXPECT_TRUE(Exists(env_ / "bak/8"));
    name = "old";
    // An existing directory with the next number is accepted as success, so a return of 0 does not
    // promise a new or empty directory.
    EXPECT_EQ(MakeNewIndexDir(Win("BAK"), 7, &name), 0);  // already there
    EXPECT_EQ(name, "8");
    // -1 is what GetHighestIndexDir reports when it finds no numbered directory, so passing it on
    // starts the numbering at 0.
    EXPECT_EQ(MakeNewIndexDir(Win("bak"), -1, &name), 0);
    EXPECT_EQ(name, "0");
    EXPECT_TRUE(Exists(env_ / "bak/0"));
    EXPECT_EQ(dstest::ErrorLines(), Lines{});
    // The largest int has no next number; a file in the way cannot become one.
    WriteFile(env_ / "bak/3", "a file");
    // Each path is the directory that should have been made; its parent is passed in, and the
    // whole path must appear as the error text. For INT_MAX that text shows 2147483648, so the sum
    // must be formed in a type wider than int.
    struct Case {
        int last;
        std::string path;
    } cases[] = {{INT_MAX, Win("bak") + "\\2147483648"}, {2, Win("bak") + "\\3"}, {0, Win("none") + "\\1"}};
    for (const Case& c : cases) {
        CEMResetErrorList(0);
        name = "old";
        EXPECT_EQ(MakeNewIndexDir(c.path.substr(0, c.path.rfind('\\')), c.last, &name), 3052) << c.last;
        EXPECT_EQ(name, "old");
        EXPECT_EQ(dstest::ErrorLines(), Lines{"3052 IMPEXPKF MakeNewIndexDir 1"});
        EXPECT_EQ(dstest::FirstErrorText(0), c.path);
    }
    // This is the name that a wrapped 32-bit sum of INT_MAX and 1 would have produced.
    EXPECT_FALSE(Exists(env_ / "bak/-2147483648"));
}

}  // namespace
