// Tests of the next-start list of file operations on real files in a
// temporary settings folder.
#include "platform/fileops.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "common/test_util.h"
#include "faultinject/faultsweep.h"

namespace {

class FileOpsTest : public ::testing::Test {
  protected:
    FileOpsTest() { setenv("TREL_SETTINGS_DIR", (dir_ / "settings").c_str(), 1); }
    ~FileOpsTest() override { unsetenv("TREL_SETTINGS_DIR"); }

    testutil::TempDir dir_;
};

// A list that cannot be read is neither run nor emptied: it stays whole for
// the next start, and then its operations run.
TEST_F(FileOpsTest, AListThatCannotBeReadStaysForTheNextStart) {
    const std::string doomed = dir_ / "doomed.txt";
    testutil::WriteFile(doomed, "old");
    ASSERT_EQ(platform::FileOpsScheduleDelete(doomed), 0);
    const std::string list = testutil::ReadFile(platform::FileOpsPendingFile());
    for (const char* at : {"openr:1", "read:1"}) {
        faultsweep::Injector injector(dir_ / "counters");
        const int rc = faultsweep::RunForked(injector.Env(at, "EIO"), [] { return -platform::FileOpsRunPending(); });
        EXPECT_EQ(1u, injector.Read().fired) << at;
        EXPECT_EQ(1, rc) << at;
        EXPECT_EQ(list, testutil::ReadFile(platform::FileOpsPendingFile())) << at;
        EXPECT_TRUE(std::filesystem::exists(doomed)) << at;
    }
    EXPECT_EQ(0, platform::FileOpsRunPending());
    EXPECT_FALSE(std::filesystem::exists(doomed));
    EXPECT_FALSE(std::filesystem::exists(platform::FileOpsPendingFile()));
}

}  // namespace
