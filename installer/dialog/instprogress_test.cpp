// Tests of the progress accounting and its forwarding: percentages never
// above 99 nor repeated, the console run without a dialog, the overall bar
// over both phases, and the package line.
#include "installer/dialog/instprogress.h"

#include <gtest/gtest.h>

#include <vector>

#include "installer/app/instlog.h"
#include "installer/engine/instpkg.h"
#include "installer/xml/xmldoc.h"

namespace {

// Drives the accounting functions against a dialog that stores what it is sent, so the tests can
// compare whole sequences of bar values and not just the last one. The accounting, the log buffer
// and the registered dialog are shared by the process, so the fixture resets them and registers
// its own dialog before a test body runs, and a test then feeds steps or overall shares.
class RecordingDialog : public InstDialogTarget {
  public:
    // Values are cut to whole numbers here, so the expected lists hold integer parts.
    void SetProgress(int bar, float value) override { (bar == 1 ? overall : package).push_back(int(value)); }
    void SetPackageText(const std::string& text) override { package_text = text; }
    void SetOverallText(const std::string& text) override { overall_text = text; }
    void StartProgressTimer(int steps) override { timer = steps; }
    void StopProgressTimer(int) override { timer = 0; }
    std::vector<int> overall, package;
    std::string package_text, overall_text;
    int timer = 0;
};

class InstProgressTest : public ::testing::Test {
  protected:
    void SetUp() override {
        VLogResetState();
        VResetProgress();
        VResetMedium();
        ASSERT_EQ(WSetDialog(&dialog_), 0);
    }
    // The dialog is a member of the fixture and has to be deregistered before it is destroyed. The
    // description tree left in pkg_ at the end belongs to the fixture.
    void TearDown() override {
        VClearDialog();
        XmlFreeDoc(pkg_.description);
    }
    RecordingDialog dialog_;
    InstPkg pkg_;
};

// With no units set there is nothing to divide by: the first step goes straight to 99, and the
// second would send 99 again and is dropped.
TEST_F(InstProgressTest, PackageWithoutUnitsShows99Once) {
    pkg_.name = "A";
    VProgressStart(&pkg_, nullptr, nullptr);
    EXPECT_EQ(dialog_.package, std::vector<int>{0});
    VProgressStep(kStepFile);
    VProgressStep(kStepScript);
    EXPECT_EQ(dialog_.package, (std::vector<int>{0, 99}));
}

// One file step is worth 1/2 percent here, so four of them reach 0.5, 1, 1.5 and 2.
TEST_F(InstProgressTest, StepsNeverExceed99NorRepeat) {
    pkg_.name = "A";
    pkg_.units = 2;
    pkg_.units_per_file = 1;
    VProgressStart(&pkg_, nullptr, nullptr);
    for (int i = 0; i < 4; ++i)
        VProgressStep(kStepFile);  // 0 (repeat), 1, 1 (repeat), 2
    VProgressStep(kStepScript);    // 62: above 99? no, 62
    VProgressStep(kStepScript);    // 122: above 99, nothing
    EXPECT_EQ(dialog_.package, (std::vector<int>{0, 1, 2, 62}));
    // The step that was held back leaves the last sent percent unchanged.
    EXPECT_EQ(WGetPackagePercent(), 62);
}

TEST_F(InstProgressTest, ConsoleRunForwardsNothingButCounts) {
    VClearDialog();
    EXPECT_EQ(WSetDialog(nullptr), -1);
    EXPECT_EQ(WSetProgress(5, 1), -1);
    EXPECT_EQ(WSetPackageText("x"), -1);
    EXPECT_EQ(WSetOverallText("x", 3), -1);
    EXPECT_EQ(WStartProgressTimer(500), -1);
    EXPECT_EQ(WStopProgressTimer(1), -1);
    // The share is added although the call reports -1: 12.5 is kept as 12.
    EXPECT_EQ(WProgressAddMain(12.5f), -1);
    EXPECT_EQ(WGetOverallValue(), 12);
}

TEST_F(InstProgressTest, ThreePackagesOverBothPhases) {
    // The fraction is dropped at each addition: 26.67 gives 26, then 52.67 gives 52 and 78.67
    // gives 78. Shares of 6.67 then lead to 84, 90 and 96, so the bar ends below 100.
    VSetProgressWeight(80.0f / 3, true);
    for (int i = 0; i < 3; ++i)
        WProgressAddMain(DGetProgressWeight());
    EXPECT_EQ(WGetOverallValue(), 78);
    VSetProgressWeight(20.0f / 3, false);
    for (int i = 0; i < 3; ++i)
        WProgressAddMain(DGetProgressWeight());
    EXPECT_EQ(WGetOverallValue(), 96);
    EXPECT_EQ(dialog_.overall, (std::vector<int>{26, 52, 78, 84, 90, 96}));
}

TEST_F(InstProgressTest, PackageLine) {
    pkg_.name = "Base";
    VProgressStart(&pkg_, nullptr, nullptr);
    EXPECT_EQ(dialog_.package_text, "<no description available>");
    pkg_.description = XmlParseMemory(
        "<package name=\"Base\" ver_major=\"1\" ver_minor=\"2\" ver_submin=\"4\"><description>Base "
        "files</description>"
        "<component name=\"m\"/></package>");
    VProgressStart(&pkg_, "Load [", "]");
    EXPECT_EQ(dialog_.package_text, "Load [Base files v1.2.0.4]");
    // The old tree is freed before the pointer is replaced, as TearDown frees just the last one.
    XmlFreeDoc(pkg_.description);
    pkg_.description = XmlParseMemory("<package name=\"Base\"><description>" + std::string(90, 'd') +
                                      "</description></package>");
    VProgressStart(&pkg_, nullptr, nullptr);
    // 76 characters and three dots make a line of 79.
    EXPECT_EQ(dialog_.package_text, std::string(76, 'd') + "...");
    VProgressStart(nullptr, nullptr, nullptr);
    EXPECT_NE(LogErrorBufferText().find("VProgressStart(): InstPkgPtr is empty"), std::string::npos);
}

TEST_F(InstProgressTest, MembersShareTheFileWeight) {
    pkg_.name = "A";
    pkg_.units = 10;
    pkg_.units_per_file = 100;
    VProgressStart(&pkg_, nullptr, nullptr);
    VSetMemberCount(4);
    VProgressStep(kStepMember);
    EXPECT_EQ(WGetPackagePercent(), 2);  // 25 / 10
}

}  // namespace
