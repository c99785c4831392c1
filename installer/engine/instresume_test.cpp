// Tests of the run record's placing: a record written into the
// system-description folder however that folder is named.
#include "installer/engine/instresume.h"

#include <unistd.h>

#include <filesystem>

#include "faultinject/faultsweep.h"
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

// A record whose folder cannot be looked up (every lookup from then on
// fails) may be there: it is read as unreadable, never as no record, and
// its end fails, never passes for a removed record that would stay for the
// next run to take as a killed run's.
TEST_F(RunRecordTest, AFolderThatCannotBeLookedUpIsNoMissingRecord) {
    InstRunState().sysconf_dir = Path("sys");
    ASSERT_EQ(WLockRun(), kRunLockHeld);
    ASSERT_TRUE(VRunRecordBegin(true));
    faultsweep::Injector injector(Path("faults"));
    const int read = faultsweep::RunForked(injector.Env("stat:1+", "EIO"), [] {
        const InstRunRecord record = WReadRunRecord();
        return record.present && record.unreadable ? 0 : 1;
    });
    EXPECT_EQ(read, 0) << "a record that cannot be named was taken as none";
    injector.Reset();
    const int ended = faultsweep::RunForked(injector.Env("stat:1+", "EIO"), [] { return VRunRecordEnd() ? 1 : 0; });
    EXPECT_EQ(ended, 0) << "a record that cannot be named was taken as removed";
    EXPECT_TRUE(std::filesystem::exists(Path("sys/InstallRun.txt")));
    EXPECT_TRUE(VRunRecordEnd());
}

}  // namespace
