// Tests of the run record's placing: a record written into the
// system-description folder however that folder is named.
#include "installer/engine/instresume.h"

#include <unistd.h>

#include <filesystem>

#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/inst_test_util.h"

namespace {

class RunRecordTest : public InstTestDir {
  protected:
    void SetUp() override {
        VLogResetState();
        InstRunState() = InstRun{};
        InstRunState().target_dir = Path("target");
        std::filesystem::create_directories(Path("sys"));
        std::filesystem::create_directories(Path("target"));
        ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    }
    void TearDown() override {
        VUnlockRun();
        ASSERT_EQ(chdir(cwd_), 0);
    }
    char cwd_[4096] = {};
};

// The folder named "." (the installer started in it) or by its full path:
// the record is begun, read back and removed at its end.
TEST_F(RunRecordTest, IsWrittenWhereverTheFolderNameLeadsToIt) {
    for (const char* folder : {".", "./", "SYS_FULL"}) {
        ASSERT_EQ(chdir(Path("sys").c_str()), 0);
        InstRunState().sysconf_dir = std::string(folder) == "SYS_FULL" ? Path("sys") : folder;
        ASSERT_EQ(WLockRun(), kRunLockHeld) << folder;
        ASSERT_TRUE(VRunRecordBegin(true)) << folder;
        EXPECT_TRUE(std::filesystem::exists(Path("sys/InstallRun.txt"))) << folder;
        const InstRunRecord record = WReadRunRecord();
        EXPECT_TRUE(record.present && !record.headless && record.first) << folder;
        EXPECT_TRUE(VRunRecordEnd()) << folder;
        EXPECT_FALSE(std::filesystem::exists(Path("sys/InstallRun.txt"))) << folder;
        VUnlockRun();
    }
}

}  // namespace
