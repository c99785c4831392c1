#include "platform/treestage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/test_util.h"
#include "faultinject/readfault.h"
#include "platform/path.h"

namespace {

namespace fs = std::filesystem;
using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// Every entry below dir: files with their content, directories as "<dir>".
std::map<std::string, std::string> Tree(const std::string& dir) {
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string rel = fs::relative(e.path(), dir).string();
        tree[rel] = e.is_directory() ? "<dir>" : ReadFile(e.path().string());
    }
    return tree;
}

TEST(TreeStage, TheDirectoryStaysAsItWasUntilTheStageTakesItsPlace) {
    TempDir root;
    const std::string dir = root / "exp";
    fs::create_directories(dir + "/sub/deep");
    WriteFile(dir + "/a.txt", "a");
    WriteFile(dir + "/sub/b.txt", "b");
    WriteFile(dir + "/sub/deep/c.txt", "c");
    const auto earlier = Tree(dir);
    const fs::perms perms = fs::status(dir).permissions();
    std::string stage;
    ASSERT_EQ(platform::TreeStageBegin(dir, &stage), 0);
    EXPECT_EQ(Tree(stage), earlier);
    // The stage shares the files: changed only by whole files.
    ASSERT_EQ(platform::PathWriteFileAtomic(stage + "/a.txt", "new a"), 0);
    ASSERT_EQ(platform::PathRemove(stage + "/sub/b.txt"), 0);
    WriteFile(stage + "/new.txt", "new");
    EXPECT_EQ(Tree(dir), earlier);
    const auto staged = Tree(stage);
    ASSERT_EQ(platform::TreeStageCommit(dir, stage), 0);
    EXPECT_EQ(Tree(dir), staged);
    EXPECT_EQ(fs::status(dir).permissions(), perms);
    EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator()), 1);
    // An abandoned stage goes and leaves the directory alone.
    ASSERT_EQ(platform::TreeStageBegin(dir, &stage), 0);
    WriteFile(stage + "/x.txt", "x");
    platform::TreeStageAbandon(stage);
    EXPECT_FALSE(fs::exists(stage));
    EXPECT_EQ(Tree(dir), staged);
    // A directory that does not exist yet gets the stage as it is.
    ASSERT_EQ(platform::TreeStageBegin(root / "new", &stage), 0);
    WriteFile(stage + "/n.txt", "n");
    ASSERT_EQ(platform::TreeStageCommit(root / "new", stage), 0);
    EXPECT_EQ(ReadFile(root / "new/n.txt"), "n");
}

// A failed read or lookup of the directory is no missing directory: a stage
// begun empty would take the place of the whole tree. Each run either puts
// the tree with the new file in place or fails and leaves the tree as it was.
TEST(TreeStage, AFailedLookOfTheDirectoryNeverStagesAnEmptyTree) {
    TempDir root, counters;
    const std::string dir = root / "exp";
    std::map<std::string, std::string> earlier;
    readfault::EachReadFailed(
        counters / "counters",
        [&] {
            fs::remove_all(root.path());
            fs::create_directories(dir + "/sub");
            WriteFile(dir + "/a.txt", "a");
            WriteFile(dir + "/sub/b.txt", "b");
            earlier = Tree(dir);
        },
        [&] {
            std::string stage;
            if (platform::TreeStageBegin(dir, &stage) != 0) return 1;
            if (platform::PathWriteFileAtomic(stage + "/new.txt", "new") != 0 ||
                platform::TreeStageCommit(dir, stage) != 0) {
                platform::TreeStageAbandon(stage);
                return 2;
            }
            return 0;
        },
        [&](const std::string& at, int code) {
            std::map<std::string, std::string> expected = earlier;
            if (code == 0) expected["new.txt"] = "new";
            EXPECT_EQ(Tree(dir), expected) << at << " answered " << code;
        });
}

// A tree holding an entry that nothing can remove (chattr +i on a file or a
// folder, as root) could never be removed once replaced: its version would
// stay beside the directory for good. The stage is refused before anything
// changes, and once the entry is freed it goes ahead and leaves nothing.
TEST(TreeStage, ATreeHoldingAnUnremovableEntryIsRefusedAndLeavesNothing) {
    for (const char* marked : {"sub/b.txt", "sub"}) {
        TempDir root;
        const std::string dir = root / "exp";
        fs::create_directories(dir + "/sub");
        WriteFile(dir + "/a.txt", "a");
        WriteFile(dir + "/sub/b.txt", "b");
        const auto earlier = Tree(dir);
        const std::string path = dir + "/" + marked;
        ASSERT_EQ(std::system(("chattr +i '" + path + "'").c_str()), 0) << marked;
        std::string stage = "x";
        errno = 0;
        EXPECT_EQ(platform::TreeStageBegin(dir, &stage), -1) << marked;
        EXPECT_EQ(errno, EPERM) << marked;
        EXPECT_EQ(stage, "") << marked;
        ASSERT_EQ(std::system(("chattr -i '" + path + "'").c_str()), 0) << marked;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root.path()))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"exp"}) << marked;
        EXPECT_EQ(Tree(dir), earlier) << marked;
        ASSERT_EQ(platform::TreeStageBegin(dir, &stage), 0) << marked;
        ASSERT_EQ(platform::TreeStageCommit(dir, stage), 0) << marked;
        names.clear();
        for (const auto& e : fs::directory_iterator(root.path()))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"exp"}) << marked;
    }
}

TEST(TreeStage, RecoveryRemovesStagesAndBringsARetiredVersionBack) {
    TempDir root;
    const std::string mark = platform::kTreeStageMark, retired = platform::kTreeRetiredMark;
    // What killed writers left: two stages, the retired version of a
    // directory whose stage never took its place, and one of a directory
    // that stands in place; besides them names that only look alike.
    for (const std::string& d :
         {".exp" + mark + "Ab12Cd", ".0" + mark + "x1y2z3", ".gone" + retired + "Qq11Ww",
          ".kept" + retired + "Ee22Rr", std::string("kept"), ".other" + mark + "Ab1", std::string("plain")}) {
        fs::create_directories(root / d + "/sub");
        WriteFile(root / d + "/sub/f.txt", d);
    }
    EXPECT_EQ(platform::TreeStageRecover(root.path()), 4);
    std::map<std::string, std::string> names;
    for (const auto& e : fs::directory_iterator(root.path()))
        names[e.path().filename().string()] = ReadFile(e.path().string() + "/sub/f.txt");
    EXPECT_EQ(names, (std::map<std::string, std::string>{{"gone", ".gone" + retired + "Qq11Ww"},
                                                         {"kept", "kept"},
                                                         {".other" + mark + "Ab1", ".other" + mark + "Ab1"},
                                                         {"plain", "plain"}}));
    EXPECT_EQ(platform::TreeStageRecover(root / "missing"), 0);
}

// A stage whose writer is still at work (in another process, or in this one)
// is no killed writer's leftover: a recovery leaves it, and its writer puts
// it in place whole; once abandoned, it goes.
TEST(TreeStage, RecoveryLeavesTheStageOfALiveWriter) {
    TempDir root;
    fs::create_directories(root / "one");
    WriteFile(root / "one/f.txt", "old");
    std::string stage;
    ASSERT_EQ(platform::TreeStageBegin(root / "one", &stage), 0);
    WriteFile(stage + "/g.txt", "new");
    // A writer that ended without putting its stage in place (killed).
    auto in_child = [](const std::function<int()>& fn) {
        const pid_t pid = fork();
        if (pid == 0) _exit(fn());
        int status = -1;
        return waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(in_child([&] {
                  std::string dead;
                  return platform::TreeStageBegin(root / "two", &dead);
              }),
              0);
    // Another process's recovery clears the killed writer's stage alone.
    EXPECT_EQ(in_child([&] { return platform::TreeStageRecover(root.path()); }), 1);
    EXPECT_TRUE(fs::exists(stage));
    EXPECT_EQ(platform::TreeStageRecover(root.path()), 0);
    ASSERT_EQ(platform::TreeStageCommit(root / "one", stage), 0);
    EXPECT_EQ(ReadFile(root / "one/g.txt"), "new");
    EXPECT_EQ(ReadFile(root / "one/f.txt"), "old");
    ASSERT_EQ(platform::TreeStageBegin(root / "one", &stage), 0);
    platform::TreeStageAbandon(stage);
    EXPECT_FALSE(fs::exists(stage));
}

TEST(TreeStage, RemovingATreeRemovesLinksNotWhatTheyPointTo) {
    TempDir root;
    fs::create_directories(root / "outside");
    WriteFile(root / "outside/keep.txt", "keep");
    fs::create_directories(root / "tree/sub");
    WriteFile(root / "tree/sub/f.txt", "f");
    ASSERT_EQ(symlink((root / "outside").c_str(), (root / "tree/link").c_str()), 0);
    ASSERT_EQ(platform::PathRemoveTree(root / "tree"), 0);
    EXPECT_FALSE(fs::exists(root / "tree"));
    EXPECT_EQ(ReadFile(root / "outside/keep.txt"), "keep");
}

}  // namespace
