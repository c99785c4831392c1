// Tests of the sliding-roof patch sm_shd, driven by scripted conversion
// events: the offer by the module's patch state and a run that patches,
// initialises and tests it.
#include "trellib/sm_shd.h"

#include <gtest/gtest.h>

#include "api/zanberror.h"
#include "trellib/trelcall.h"
#include "trellib/trelsmsteps_test_util.h"

namespace {

using trelstepstest::ScopedSmSteps;
using Texts = std::vector<std::string>;

// Context and run both open with these three calls in the tables below, also when the
// identification fails.
const Texts kStart = {"initAktion", "gprogCmd(1)", "shdIdent"};
// tstNewPatch closes the patching as its check, even when the state check before it has already
// called it once.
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
        {"module unknown", {{"shdIdent", {2186}}}, 8143, {}},
        {"module not answering", {{"shdIdent", {2001}}}, 8104, {}},
    };
    for (const Case& c : cases) {
        for (const bool run : {false, true}) {
            // Events are used up call by call, so context and run each need a fresh script. In the
            // second case a run takes 2000 at the state check, goes on to patch, and takes 3042 at
            // the final test. If it shared the script with the context, 3042 would come up at the
            // state check and give 8144, as in the third case.
            ScopedSmSteps steps;
            for (const auto& [call, events] : c.events)
                steps.Set(call, events);
            EXPECT_EQ(run ? trellibRunSMShdAction(37, 0) : trellibGetSMShdContext(), c.code) << c.name << run;
            Texts expected = kStart;
            expected.insert(expected.end(), c.state.begin(), c.state.end());
            if (run && c.code == 0) expected.insert(expected.end(), kPatch.begin(), kPatch.end());
            EXPECT_EQ(steps.Calls(), expected) << c.name << run;
            EXPECT_EQ(trelGetMenu(), 6);
            EXPECT_EQ(trelGetMenuItem(), 3);
            // Only a context that succeeds fills the lists; a run leaves them empty even when it
            // patches.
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
        // The failing step counts: 2 means shdPatchen and shdNormieren were called and tstNewPatch
        // was not.
        size_t patchDone;
    } cases[] = {
        {"shdPatchen", {3043}, 8145, 1},
        {"shdPatchen", {2001}, 8104, 1},
        {"shdNormieren", {3043}, 8145, 2},  // the patch stays written
        {"tstNewPatch", {3043}, 8145, 3},
    };
    for (const Case& c : cases) {
        ScopedSmSteps steps;
        // tstOldPatch stays unscripted and confirms the old state, so the state check does not
        // call tstNewPatch and its 3043 is first met at the final test. There it gives 8145, while
        // at the state check it gives 8143.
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
    ScopedSmSteps steps;
    // The keyword argument 37 is accepted in the tests above; with 38 not even initAktion is
    // called.
    EXPECT_EQ(trellibRunSMShdAction(38, 90), 8012);
    EXPECT_TRUE(steps.Calls().empty());
}

}  // namespace
