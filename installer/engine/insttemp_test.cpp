// Tests of the temporary clean-up: a gone file succeeds, a busy one goes on
// the next-start list and disappears at the next start, a folder holding a
// file gives false, and the lists are empty afterwards.
#include "installer/engine/insttemp.h"

#include <cerrno>
#include <filesystem>

#include "installer/inst_test_util.h"
#include "platform/fileops.h"

namespace {

// Removal of the one named path fails with the given error.
struct FailingOps : platform::FileOps {
    std::string path;
    int err = 0;
    int RemoveFile(std::string_view p) override { return p == path ? err : FileOps::RemoveFile(p); }
};

class TempTest : public InstTestDir {
  protected:
    void TearDown() override { platform::FileOpsSet(nullptr); }
};

TEST_F(TempTest, FilesGoneBusyAndFailing) {
    Write(Path("a"), "x");
    Write(Path("busy"), "x");
    FailingOps ops;
    ops.path = Path("busy");
    ops.err = EBUSY;
    platform::FileOpsSet(&ops);
    for (const char* name : {"a", "gone", "busy"})
        WRegisterTempFile(Path(name).c_str());
    EXPECT_TRUE(WRemoveTempFiles());
    EXPECT_FALSE(std::filesystem::exists(Path("a")));
    EXPECT_TRUE(std::filesystem::exists(Path("busy")));
    EXPECT_EQ(Read(platform::FileOpsPendingFile()), "D\t" + Path("busy") + "\n");
    EXPECT_TRUE(WRemoveTempFiles());  // the list is empty now
    // Still busy at the next start: it stays on the list; then it goes.
    EXPECT_EQ(platform::FileOpsRunPending(), 0);
    EXPECT_TRUE(std::filesystem::exists(Path("busy")));
    platform::FileOpsSet(nullptr);
    EXPECT_EQ(platform::FileOpsRunPending(), 0);
    EXPECT_FALSE(std::filesystem::exists(Path("busy")));
    EXPECT_FALSE(std::filesystem::exists(platform::FileOpsPendingFile()));
    // A disk error is no busy error: false.
    Write(Path("b"), "x");
    ops.path = Path("b");
    ops.err = EIO;
    platform::FileOpsSet(&ops);
    WRegisterTempFile(Path("b").c_str());
    EXPECT_FALSE(WRemoveTempFiles());
}

TEST_F(TempTest, FolderHoldingAFileGivesFalse) {
    std::filesystem::create_directories(Path("full"));
    std::filesystem::create_directories(Path("empty"));
    Write(Path("full/f"), "x");
    WRegisterTempDir(Path("empty").c_str());
    WRegisterTempDir(Path("full").c_str());
    WRegisterTempDir(Path("gone").c_str());
    EXPECT_FALSE(WRemoveTempDirs());
    EXPECT_FALSE(std::filesystem::exists(Path("empty")));
    EXPECT_TRUE(std::filesystem::exists(Path("full/f")));
    EXPECT_TRUE(WRemoveTempDirs());
}

TEST_F(TempTest, PendingMovesReplaceTheirTarget) {
    Write(Path("new"), "new");
    Write(Path("old"), "old");
    ASSERT_EQ(platform::FileOpsScheduleMove(Path("new"), Path("old")), 0);
    EXPECT_EQ(platform::FileOpsScheduleDelete("bad\npath"), -1);
    EXPECT_EQ(platform::FileOpsRunPending(), 0);
    EXPECT_EQ(Read(Path("old")), "new");
}

}  // namespace
