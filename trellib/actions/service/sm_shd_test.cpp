// Tests of the sliding-roof patch sm_shd: driven by scripted conversion events
// (the offer by the module's patch state and a run that patches, initialises
// and tests it), and on the demo's simulated module.
#include "trellib/actions/service/sm_shd.h"

#include <gtest/gtest.h>

#include "api/zanberror.h"
#include "coding/base/coapieba.h"
#include "common/test_util.h"
#include "runtime/simtest.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelsteps_test_util.h"

namespace {

using trelstepstest::ScopedSteps;
using Texts = std::vector<std::string>;

const Texts kStart = {"initAktion", "gprogCmd(1)", "shdIdent"};
const Texts kPatch = {"shdPatchen", "shdNormieren", "tstNewPatch"};

// Context and run on the same module state: the run patches where the context
// offers.
TEST(SmShdTest, ContextAndRunByPatchState) {
    struct Case {
        const char* name;
        std::map<std::string, std::deque<int>> events;
        int code;     // of context and run
        Texts state;  // the calls after the identification
    } cases[] = {
        {"old state", {}, 0, {"tstOldPatch"}},
        {"old state not confirmed, new patch not in place",
         {{"tstOldPatch", {2187}}, {"tstNewPatch", {2000, 3042}}},
         0,
         {"tstOldPatch", "tstNewPatch"}},
        {"already carries the new patch",
         {{"tstOldPatch", {2187}}, {"tstNewPatch", {3042}}},
         8144,
         {"tstOldPatch", "tstNewPatch"}},
        {"neither state",
         {{"tstOldPatch", {2187}}, {"tstNewPatch", {3043}}},
         8143,
         {"tstOldPatch", "tstNewPatch"}},
        {"new state unreadable",
         {{"tstOldPatch", {2187}}, {"tstNewPatch", {2001}}},
         8104,
         {"tstOldPatch", "tstNewPatch"}},
        {"old state unreadable", {{"tstOldPatch", {2001}}}, 8104, {"tstOldPatch"}},
        {"old state check failed in the coding library", {{"tstOldPatch", {2057}}}, 8102, {"tstOldPatch"}},
        {"module unknown", {{"shdIdent", {2186}}}, 8143, {}},
        {"module not answering", {{"shdIdent", {2001}}}, 8104, {}},
    };
    for (const Case& c : cases) {
        for (const bool run : {false, true}) {
            ScopedSteps steps;
            for (const auto& [call, events] : c.events)
                steps.Set(call, events);
            EXPECT_EQ(run ? trellibRunSMShdAction(37, 0) : trellibGetSMShdContext(), c.code) << c.name << run;
            Texts expected = kStart;
            expected.insert(expected.end(), c.state.begin(), c.state.end());
            if (run && c.code == 0) expected.insert(expected.end(), kPatch.begin(), kPatch.end());
            EXPECT_EQ(steps.Calls(), expected) << c.name << run;
            EXPECT_EQ(trelGetMenu(), 6);
            EXPECT_EQ(trelGetMenuItem(), 3);
            EXPECT_EQ(trelLists().ckw, !run && c.code == 0 ? Texts{"SDP"} : Texts{}) << c.name;
            EXPECT_EQ(trelLists().cv, !run && c.code == 0 ? Texts{""} : Texts{}) << c.name;
            if (c.code != 0) {
                EXPECT_STREQ(zanbLastErrorRecord()->FunctionName,
                             run ? "trellibRunSMShdAction()" : "trellibGetSMShdContext()");
            }
        }
    }
}

TEST(SmShdTest, RunPatchStepFails) {
    struct Case {
        const char* step;
        std::deque<int> events;
        int code;
        size_t patchDone;
    } cases[] = {
        {"shdPatchen", {3043}, 8145, 1},
        {"shdPatchen", {2001}, 8104, 1},
        {"shdNormieren", {3043}, 8145, 2},  // the patch stays written
        {"tstNewPatch", {3043}, 8145, 3},
    };
    for (const Case& c : cases) {
        ScopedSteps steps;
        steps.Set(c.step, c.events);
        EXPECT_EQ(trellibRunSMShdAction(37, 0), c.code) << c.step;
        Texts expected = kStart;
        expected.push_back("tstOldPatch");
        expected.insert(expected.end(), kPatch.begin(), kPatch.begin() + long(c.patchDone));
        EXPECT_EQ(steps.Calls(), expected) << c.step;
        EXPECT_EQ(trelGetZcsFaChanged(), 0);
    }
}

TEST(SmShdTest, RunWithAnotherKeywordEndsBeforeAnyStep) {
    ScopedSteps steps;
    EXPECT_EQ(trellibRunSMShdAction(38, 90), 8012);
    EXPECT_TRUE(steps.Calls().empty());
}

}  // namespace

// The measure on the demo's simulated sliding-roof module (old state of patch
// 35), with the conversion library's own steps.
namespace {

class SmShdSimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        car_.Describe("c_shd_s.prg", Demo());
        ASSERT_NE(coapiMorvaneApiInit(), 0);
    }
    void TearDown() override { coapiMorvaneApiEnd(); }
    static std::string Demo() { return testutil::ReadFile(TREL_DEMO_DIR "/series/E39/ecu/c_shd_s.prg"); }
    size_t Jobs(const char* job) { return testutil::CountOf(car_.CallLog(), job); }
    testutil::SimVehicle car_;
};

TEST_F(SmShdSimTest, OldStateOfferedPatchedThenNew) {
    trelstepstest::ScopedSteps steps;  // the action start only; the module's steps are the library's
    trelstepstest::UseLibraryServiceMeasureSteps();
    ASSERT_EQ(trellibGetSMShdContext(), 0);
    EXPECT_EQ(trelLists().ckw, Texts{"SDP"});
    ASSERT_EQ(trellibRunSMShdAction(37, 0), 0);
    for (const char* job : {"schreiben_bcs_patch", "shd_initialisierung_nach_patch", "testen_shd_patch"})
        EXPECT_EQ(Jobs(job), 1u) << job << "\n" << car_.CallLog();
    // Now in the new state: context and run refuse with 8144 and patch nothing.
    trelClearCkwCv();
    EXPECT_EQ(trellibGetSMShdContext(), 8144);
    EXPECT_TRUE(trelLists().ckw.empty());
    EXPECT_EQ(trellibRunSMShdAction(37, 0), 8144);
    EXPECT_EQ(Jobs("schreiben_bcs_patch"), 1u);
}

// A module whose patch state cannot be read is neither offered nor patched:
// the read's failure ends context and run, and nothing is written.
TEST_F(SmShdSimTest, PatchStateUnreadableWritesNothing) {
    std::string text = Demo();
    const std::string job = "job patch_info_lesen\n";
    ASSERT_NE(text.find(job), std::string::npos);
    text.insert(text.find(job) + job.size(), "  fails 2 19 \"no answer\"\n");
    car_.ReplaceEcu("c_shd_s.prg", text);
    trelstepstest::ScopedSteps steps;
    trelstepstest::UseLibraryServiceMeasureSteps();
    EXPECT_EQ(trellibGetSMShdContext(), 8104);
    EXPECT_TRUE(trelLists().ckw.empty());
    EXPECT_EQ(trellibRunSMShdAction(37, 0), 8104);
    for (const char* job : {"schreiben_bcs_patch", "shd_initialisierung_nach_patch"})
        EXPECT_EQ(Jobs(job), 0u) << job << "\n" << car_.CallLog();
    // Once the module answers again, the measure is offered and patches.
    EXPECT_EQ(trellibRunSMShdAction(37, 0), 0);
    EXPECT_EQ(Jobs("schreiben_bcs_patch"), 1u);
}

TEST_F(SmShdSimTest, RefusedPatchStep) {
    std::string text = Demo();
    const std::string job = "job schreiben_bcs_patch\n  text JOB_STATUS = OKAY\n";
    ASSERT_NE(text.find(job), std::string::npos);
    text.replace(text.find(job), job.size(), "job schreiben_bcs_patch\n  text JOB_STATUS = ERROR\n");
    car_.ReplaceEcu("c_shd_s.prg", text);
    trelstepstest::ScopedSteps steps;
    trelstepstest::UseLibraryServiceMeasureSteps();
    EXPECT_EQ(trellibRunSMShdAction(37, 0), 8145);
    EXPECT_EQ(Jobs("shd_initialisierung_nach_patch"), 0u);
}

}  // namespace
