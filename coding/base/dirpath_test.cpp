/*
 * Checks how directory and file texts become stored paths, and how those paths act on the
 * process's current directory. The first test runs without a CodingEnv and expects relative texts
 * to be resolved against the program's directory; the others build one first and expect texts to
 * be kept as given, apart from separators. Tables of texts and expected parts cover the splitting
 * and joining rules, and the last test changes real directories.
 */
#include "coding/base/dirpath.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "coding/base/coding_test_env.h"
#include "platform/path.h"

namespace {

using testutil::CodingEnv;
using testutil::TempDir;

// Cuts the last name off, so "\opt\app" gives "\opt"; this is the result expected of one leading
// "..".
std::string Parent(const std::string& win) {
    return win.substr(0, win.rfind('\\'));
}

TEST(DirPath, WithoutSearchPathTextsResolveAgainstTheProgramDirectory) {
    TempDir elsewhere;
    // Starting somewhere else makes the move into the program directory visible in the last check
    // of this block.
    ASSERT_EQ(chdir(elsewhere.path().c_str()), 0);
    CDirPath dir("..\\daten");
    const std::string program = DirPathWindowsForm(platform::PathProgramDir());
    EXPECT_EQ(dir.GetDrive(), "");
    EXPECT_EQ(dir.GetDir(), Parent(program) + "\\daten");
    EXPECT_EQ(platform::PathCurrentDir(),
              platform::PathProgramDir());  // and the working directory moved there

    CDirPath absolute(elsewhere.path());
    EXPECT_EQ(absolute.GetPath(), DirPathWindowsForm(elsewhere.path()));
    EXPECT_EQ(absolute.Exists(), 1);
}

TEST(DirPath, WithSearchPathTextsAreTakenAsGiven) {
    CodingEnv env;
    struct Case {
        const char* text;
        const char* drive;
        const char* dir;
    } cases[] = {
        {"..\\daten", "", "..\\daten"}, {"daten", "", "\\daten"},
        {"C:/work/", "C:", "\\work"},   {"\\", "", ""},
        {".\\x\\", "", ".\\x"},         {"a/b\\c", "", "\\a\\b\\c"},
    };
    // The "\" case ends with an empty directory because Set drops the one separator that Resolve
    // leaves.
    for (const Case& c : cases) {
        CDirPath dir;
        dir = c.text;
        EXPECT_EQ(dir.GetDrive(), c.drive) << c.text;
        EXPECT_EQ(dir.GetDir(), c.dir) << c.text;
        EXPECT_EQ(dir.GetPath(), std::string(c.drive) + c.dir);
    }
}

TEST(DirPath, FullNamesOfFilePaths) {
    CodingEnv env;
    struct Case {
        const char* ext;
        const char* full;
    } cases[] = {{".ini", "C:\\work\\coapi.ini"}, {"ini", "C:\\work\\coapi.ini"}, {"", "C:\\work\\coapi"}};
    for (const Case& c : cases) {
        CFilePath f;
        f.SetAll("C:", "\\work", "coapi", c.ext);
        EXPECT_EQ(f.GetFullName(), c.full);
    }
    // With drive and directory empty, PathChanged adds no separator, so the full name is the bare
    // file name.
    CFilePath bare;
    bare = "x.ini";
    EXPECT_EQ(bare.GetDrive(), "");
    EXPECT_EQ(bare.GetDir(), "");
    EXPECT_EQ(bare.GetFullName(), "x.ini");

    CFilePath split;
    split.SetFullName("C:/a/b/name.ext.txt");
    EXPECT_EQ(split.GetDirPath(), "C:\\a\\b");
    EXPECT_EQ(split.GetName(), "name.ext");
    EXPECT_EQ(split.GetExt(), ".txt");

    CFilePath file("..\\cfgdat", "sub\\coapi.ini");  // the file's own directory is dropped
    EXPECT_EQ(file.GetFullName(), "..\\cfgdat\\coapi.ini");
    CFilePath other;
    other = "..\\CFGDAT\\COAPI.INI";
    EXPECT_TRUE(file == other);
}

// Counts the calls of the failure hook, which ChangeTo makes directly and Exists makes through
// ChangeTo.
class CountingDir : public CDirPath {
  public:
    using CDirPath::CDirPath;
    int failures = 0;

  protected:
    void ChangeDirFailed() override { ++failures; }
};

TEST(DirPath, ChangeToAndExists) {
    CodingEnv env;
    CountingDir dir(env.root() + "\\SGDAT");
    const std::string before = platform::PathCurrentDir();
    EXPECT_EQ(dir.Exists(), 1);
    EXPECT_EQ(platform::PathCurrentDir(), before);
    EXPECT_EQ(dir.ChangeTo("", dir.GetDir()), 1);
    // The directory was asked for as "SGDAT" but is entered as "sgdat": resolving the path ignores
    // case.
    EXPECT_EQ(platform::PathCurrentDir(), env.root() + "/sgdat");
    EXPECT_EQ(dir.ChangeTo("C:", "\\work"), 0);  // no drives here
    CountingDir missing(env.root() + "\\none");
    EXPECT_EQ(missing.Exists(), 0);
    // One failure comes from the drive "C:" and one from the missing directory; the successful
    // calls add none.
    EXPECT_EQ(dir.failures + missing.failures, 2);
    EXPECT_TRUE(CDirPath("C:\\Work") == CDirPath("c:/work"));
}

}  // namespace
