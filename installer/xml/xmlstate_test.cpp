// Tests of the state-file updates of a run.
#include "installer/xml/xmlstate.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "common/test_util.h"
#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "platform/clock.h"

namespace {

using testutil::ReadFile;
using testutil::TempDir;

class XmlStateTest : public ::testing::Test {
  protected:
    // The state file records local time, so the zone is fixed to UTC, and tzset makes the change
    // take effect. The run settings are process-wide and are reset so that no test inherits flags
    // from the one before.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        InstRunState() = InstRun();
        InstRunState().state_file = dir_ / "State.xml";
        InstRunState().state_enabled = true;
    }
    std::string State() const { return ReadFile(dir_ / "State.xml"); }
    TempDir dir_;
    // Declared before scoped_, so it is destroyed after it: the previous clock is back in place
    // before this one goes.
    platform::TestClock clock_{1709294521};  // 2024-03-01 12:02:01 UTC
    platform::ScopedClock scoped_{&clock_};
};

TEST_F(XmlStateTest, PackagesRunAndFinishOneAfterTheOther) {
    ASSERT_EQ(WInitXmlState(2), 0);
    EXPECT_EQ(State(), "<?xml version=\"1.0\"?>\n"
                       "<ZanInstaller state=\"running\" pkgCount=\"2\" pkgFinished=\"0\"/>\n");
    // Progress 0 is stored as 1. As the first package, "base" finishes no other, so pkgFinished
    // stays 0 until "tools" appears.
    VUpdatePkgXmlState("base", 0);
    VUpdatePkgXmlState("base", 40);
    VUpdatePkgXmlState("tools", 10);
    VAddErrorXmlState("tools", -5, "copy failed");
    EXPECT_EQ(State(), "<?xml version=\"1.0\"?>\n"
                       "<ZanInstaller state=\"running\" pkgCount=\"2\" pkgFinished=\"1\">\n"
                       "  <package name=\"base\" state=\"finished\" process=\"100\" exitcode=\"0\"/>\n"
                       "  <package name=\"tools\" state=\"running\" process=\"10\" exitcode=\"-5\">\n"
                       "    <error message=\"copy failed\"/>\n"
                       "  </package>\n"
                       "</ZanInstaller>\n");
    // Both flags together yield code -1 and keep each package's progress, so "tools" ends as
    // finished at 10 and pkgFinished stays 1 of 2.
    InstRunState().has_errors = true;
    InstRunState().failed = true;
    VFinishRunState();
    const std::string state = State();
    EXPECT_NE(state.find("<ZanInstaller state=\"finished\" pkgCount=\"2\" pkgFinished=\"1\">"), std::string::npos);
    EXPECT_NE(state.find("name=\"tools\" state=\"finished\" process=\"10\""), std::string::npos);
    EXPECT_NE(state.find("<FinishedInstallation code=\"-1\" time=\"12:02:01\" date=\"2024-03-01\" "
                         "UTC=\"1709294521\"/>"),
              std::string::npos);
}

TEST_F(XmlStateTest, ASuccessfulRunFinishesEveryPackage) {
    ASSERT_EQ(WInitXmlState(3), 0);
    VUpdatePkgXmlState("base", 50);
    VFinishRunState();
    const std::string state = State();
    // Success copies pkgCount, hence 3 although one package was reported.
    EXPECT_NE(state.find("pkgFinished=\"3\""), std::string::npos);
    EXPECT_NE(state.find("name=\"base\" state=\"finished\" process=\"100\""), std::string::npos);
    EXPECT_NE(state.find("code=\"0\""), std::string::npos);
    // Rollback alone is enough for -1. This second finish appends another FinishedInstallation
    // beside the one with code 0, so the check looks just for the presence of -1.
    InstRunState().rollback = true;
    VFinishRunState();
    EXPECT_NE(State().find("code=\"-1\""), std::string::npos);
}

TEST_F(XmlStateTest, WithTheRecordOffNoFileIsTouched) {
    InstRunState().state_enabled = false;
    EXPECT_EQ(WInitXmlState(1), -1);
    VUpdatePkgXmlState("base", 1);
    VAddErrorXmlState("base", 1, "m");
    VFinishRunState();
    EXPECT_FALSE(std::ifstream(dir_ / "State.xml").good());
}

TEST_F(XmlStateTest, AFailureSwitchesTheRecordOffForTheRestOfTheRun) {
    VLogResetState();
    VUpdatePkgXmlState("base", 1);  // no file yet: cannot be read
    EXPECT_FALSE(InstRunState().state_enabled);
    EXPECT_NE(LogErrorBufferText().find("VUpdatePkgXmlState(): File 'State.xml' has been disabled (pxDoc)"),
              std::string::npos);
    // The cleared flag also stops a new record from being started, so no file appears.
    EXPECT_EQ(WInitXmlState(1), -1);
    EXPECT_FALSE(std::ifstream(dir_ / "State.xml").good());

    InstRunState().state_file = dir_ / "missing/State.xml";
    // The flag is set again by hand to reach the other failure, a save into a folder that does not
    // exist.
    InstRunState().state_enabled = true;
    EXPECT_EQ(WInitXmlState(1), -1);
    EXPECT_FALSE(InstRunState().state_enabled);
    EXPECT_NE(LogErrorBufferText().find("WInitXmlState(): File 'State.xml' has been disabled (nSave)"),
              std::string::npos);
}

}  // namespace
