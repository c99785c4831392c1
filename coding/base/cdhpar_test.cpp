/*
 * Exercises the text parameters, the word parameters and the walk through the public functions,
 * and reads the error list to tell reported failures from those given only as a status. The
 * parameters are process-wide, so what one step sets stays in place for the next, and the steps
 * within a test build on each other. Logging is switched off before each test, so reports go to
 * the error list alone.
 */
#include "coding/base/cdhpar.h"

#include <gtest/gtest.h>

#include "coding/base/cem.h"

namespace {

class CdhParTest : public ::testing::Test {
  protected:
    void SetUp() override { CEMSetLogging(0); }
    // Starts at a value that none of the calls gives, so a status left unwritten shows up.
    int status_ = -1;
};

TEST_F(CdhParTest, UnknownTextParameterIsReportedOnlyByGet) {
    std::string value = "old";
    CDHGetCabdPar("JOBNAME", &value, &status_);
    EXPECT_EQ(status_, 1000);
    EXPECT_EQ(value, "");
    ASSERT_EQ(CEMGetErrorCount(), 1);
    std::string arg;
    CEMGetError(0, nullptr, nullptr, nullptr, nullptr, nullptr, &arg, nullptr, nullptr);
    EXPECT_EQ(arg, "JOBNAME");
    CDHCheckCabdPar("JOBNAME", &status_);
    EXPECT_EQ(status_, 1000);
    EXPECT_EQ(CEMGetErrorCount(), 1);
}

TEST_F(CdhParTest, NamesDifferingInCaseAreTwoParameters) {
    CDHSetCabdPar("Job", "a", &status_);
    CDHSetCabdPar("JOB", "b", &status_);
    std::string value;
    CDHGetCabdPar("Job", &value, &status_);
    EXPECT_EQ(value, "a");
    CDHGetCabdPar("JOB", &value, &status_);
    EXPECT_EQ(value, "b");
    CDHSetCabdWordPar("Job", 7, &status_);  // a word parameter is separate
    CDHGetCabdPar("Job", &value, &status_);
    EXPECT_EQ(value, "a");
}

TEST_F(CdhParTest, WordParametersAreReplacedInPlace) {
    CDHSetCabdWordPar("W", 1, &status_);
    CDHSetCabdWordPar("W", 0xFFFF, &status_);
    uint16_t value = 0;
    CDHGetCabdWordPar("W", &value, &status_);
    EXPECT_EQ(status_, 0);
    EXPECT_EQ(value, 0xFFFF);
    CDHDeleteCabdWordPar("W", &status_);
    EXPECT_EQ(status_, 0);
    CDHDeleteCabdWordPar("W", &status_);
    EXPECT_EQ(status_, 1001);
    CDHGetCabdWordPar("W", &value, &status_);
    EXPECT_EQ(status_, 1000);
    EXPECT_EQ(value, 0);
    // The two failing calls differ: the second delete only returns 1001, while the get reports its
    // 1000, hence one entry.
    EXPECT_EQ(CEMGetErrorCount(), 1);
}

TEST_F(CdhParTest, DeleteAllKeepsTheApplicationName) {
    // The order of the cases matters: the empty application name of the second is dropped by the
    // delete, so the third starts with none set.
    struct Case {
        const char* application;  // null: not set
        bool survives;
    } cases[] = {{"WERKSTATT", true}, {"", false}, {nullptr, false}};
    for (const Case& c : cases) {
        if (c.application) CDHSetCabdPar("APPLIKATION", c.application, &status_);
        CDHSetCabdPar("JOBNAME", "x", &status_);
        CDHSetCabdWordPar("W", 1, &status_);
        CDHDeleteAllCabdPar();
        CDHCheckCabdPar("APPLIKATION", &status_);
        EXPECT_EQ(status_, c.survives ? 0 : 1000);
        CDHCheckCabdPar("JOBNAME", &status_);
        EXPECT_EQ(status_, 1000);
        uint16_t w;
        CDHGetCabdWordPar("W", &w, &status_);
        EXPECT_EQ(status_, 1000);
    }
}

TEST_F(CdhParTest, WalkVisitsEachTextParameterOnce) {
    std::string name, value;
    int end = 0;
    CDHGetNextCabdPar(&name, &value, &end);
    EXPECT_EQ(end, 1);  // no walk started
    CDHSetCabdPar("B", "2", &status_);
    CDHSetCabdPar("A", "1", &status_);
    CDHSetCabdPar("C", "3", &status_);
    std::string seen;
    for (CDHGetFirstCabdPar(&name, &value, &end); !end; CDHGetNextCabdPar(&name, &value, &end)) {
        seen += name + "=" + value + ";";
    }
    EXPECT_EQ(seen, "A=1;B=2;C=3;");
    // The call that ended the loop also cleared both texts.
    EXPECT_EQ(name, "");

    CDHGetFirstCabdPar(&name, &value, &end);
    int status;
    EXPECT_EQ(CDHDeleteCabdPar("A", &status), 2);
    EXPECT_EQ(CDHDeleteCabdPar("B", &status), 1);
    EXPECT_EQ(CDHDeleteCabdPar("C", &status), 0);
    EXPECT_EQ(CDHDeleteCabdPar("C", &status), 0);
    EXPECT_EQ(status, 1001);
    // "Z" sorts after "A", the name given last, so a walk still running would return it here.
    CDHSetCabdPar("Z", "9", &status_);
    CDHGetNextCabdPar(&name, &value, &end);  // deleting the last one ended the walk
    EXPECT_EQ(end, 1);
}

}  // namespace
