// Tests of the named semaphores across threads and processes.
#include "common/sema.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/str.h"
#include "platform/semaphore.h"

namespace {

// Exercises taking, refusing and releasing a semaphore through the return codes, with a forked
// child as the second holder. The fixture removes its semaphore before and after each test, so a
// test that needs one creates it first. The last test needs no fixture and covers the splitting of
// environment entries.
class SemaTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::SemRemove(number_); }
    void TearDown() override { platform::SemRemove(number_); }
    // A number of this process alone, so parallel test runs do not meet.
    unsigned long number_ = 900000000UL + unsigned(getpid());
};

TEST_F(SemaTest, CreateTwiceOpensTheExistingOne) {
    EXPECT_EQ(0, SemaCreate(number_));
    EXPECT_EQ(0, SemaCreate(number_));
}

TEST_F(SemaTest, HeldByAnotherProcessIsBusyUntilReleased) {
    ASSERT_EQ(0, SemaCreate(number_));
    int to_child[2], to_parent[2];
    ASSERT_EQ(0, pipe(to_child));
    ASSERT_EQ(0, pipe(to_parent));
    pid_t child = fork();
    if (child == 0) {
        char c = 0;
        int rc = SemaP(number_, true);
        // The result doubles as the signal that the child has tried the semaphore; the parent
        // blocks on the pipe until it comes.
        write(to_parent[1], &rc, sizeof rc);
        read(to_child[0], &c, 1);  // hold it until the parent has looked
        // _exit skips the exit handlers copied from the parent; the status says whether the
        // release worked.
        _exit(SemaV(number_) == 0 ? 0 : 1);
    }
    int child_rc = -99;
    ASSERT_EQ(ssize_t(sizeof child_rc), read(to_parent[0], &child_rc, sizeof child_rc));
    ASSERT_EQ(0, child_rc);
    EXPECT_NE(0, SemaP(number_, true));
    write(to_child[1], "x", 1);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    // The child was waited for, so its release is done and a single try must succeed.
    EXPECT_EQ(0, SemaP(number_, true));
    EXPECT_EQ(0, SemaV(number_));
}

TEST_F(SemaTest, ReleaseOfAFreeSemaphoreFails) {
    ASSERT_EQ(0, SemaCreate(number_));
    // Creation leaves the count at its maximum of 1, so a release without a prior take is refused.
    EXPECT_EQ(-2, SemaV(number_));
    EXPECT_EQ(0, SemaP(number_, true));
    EXPECT_EQ(0, SemaV(number_));
    EXPECT_EQ(-2, SemaV(number_));
}

// Nothing is created here, and SetUp has removed what an earlier run may have left under this
// number.
TEST_F(SemaTest, UnknownSemaphoreCannotBeOpened) {
    EXPECT_EQ(-1, SemaP(number_, true));
    EXPECT_EQ(-1, SemaV(number_));
    EXPECT_EQ(-1, GetSemaValue(number_));
}

TEST(SplitEnvStrTest, SplitsAtTheFirstEqualSign) {
    std::string name, value;
    EXPECT_EQ(0, SplitEnvStr("A=b=c", &name, &value));
    EXPECT_EQ("A", name);
    EXPECT_EQ("b=c", value);
    EXPECT_EQ(0, SplitEnvStr("EMPTY=", &name, &value));
    EXPECT_EQ("EMPTY", name);
    EXPECT_EQ("", value);
    EXPECT_EQ(-1, SplitEnvStr("NOEQUAL", &name, &value));
}

}  // namespace
