// Tests of the body-module patch sm_gm, driven by scripted conversion events:
// the offer by the module's patch and the vehicle type, the run by type and
// the client's choice, and an immobiliser that does not tell the type; and on
// the demo's simulated body module and immobiliser.
#include "trellib/actions/service/sm_gm.h"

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

// Both entry points begin with these calls: trelSmStart with true as its second argument scripts
// the first two, and the identification follows.
const Texts kStart = {"initAktion", "gprogCmd(1)", "gm3Ident"};

// An unreadable type outranks a patch already made: 3100 with 3101 offers GMPu, not GMPd. Event
// 2000 as the type's answer maps to 0 like a success, so ReadType substitutes 8100 for it.
TEST(SmGmTest, ContextOffersByPatchAndType) {
    struct Case {
        int ident, type, code;
        const char* value;  // the value GMP is offered with, null: nothing offered
    } cases[] = {
        {2000, 3102, 0, ""},
        {3100, 3102, 0, "GMPd"},  // already patched on a standard vehicle
        {2000, 3101, 0, "GMPu"},
        {3100, 3101, 0, "GMPu"},
        {2000, 3103, 8148, nullptr},
        {2000, 3104, 8148, nullptr},
        {3100, 3104, 8148, nullptr},
        {2186, 3102, 8148, nullptr},
        {2001, 3102, 8104, nullptr},
        // The immobiliser does not tell the type: its event's code, never 0.
        {2000, 2001, 8104, nullptr},
        {3100, 2001, 8104, nullptr},
        {2000, 2008, 8112, nullptr},
        {2000, 2058, 8126, nullptr},
        {2000, 3043, 8100, nullptr},
        {2000, 2000, 8100, nullptr},
    };
    for (const Case& c : cases) {
        ScopedSteps steps;
        steps.Set("gm3Ident", {c.ident});
        steps.Set("ewsRdTypVonLangerFgnr", {c.type});
        EXPECT_EQ(trellibGetSMGmContext(), c.code) << c.ident << " " << c.type;
        Texts expected = kStart;
        // The immobiliser is asked only after the module passed Identify, so 2186 and 2001 must
        // end with the start calls alone.
        if (c.ident == 2000 || c.ident == 3100) expected.push_back("ewsRdTypVonLangerFgnr");
        EXPECT_EQ(steps.Calls(), expected) << c.ident << " " << c.type;
        // Menu and item are expected in the refused cases too, because they are set before the
        // first step that can fail.
        EXPECT_EQ(trelGetMenu(), 6);
        EXPECT_EQ(trelGetMenuItem(), 4);
        EXPECT_EQ(trelLists().ckw, c.value ? Texts{"GMP"} : Texts{}) << c.type;
        EXPECT_EQ(trelLists().cv, c.value ? Texts{c.value} : Texts{}) << c.type;
        // With 3100, Identify stores a non-zero result without going through trelFrameFail, so an
        // offer that resets the result to 0 must leave no error record behind.
        EXPECT_EQ(zanbErrorRecorded(), c.code != 0) << c.ident << " " << c.type;
        if (c.code != 0) {
            EXPECT_EQ(zanbLastErrorRecord()->ApiErrorCode, c.code);
            EXPECT_STREQ(zanbLastErrorRecord()->FunctionName, "trellibGetSMGmContext()");
        }
    }
}

// The value matters only for type 3101: 96 is ignored on a standard vehicle, which is patched, but
// ends with 8128 when the type is unreadable.
TEST(SmGmTest, Run) {
    struct Case {
        const char* name;
        int ident, type, value, patch, code;
        bool patches;
    } cases[] = {
        {"standard vehicle", 2000, 3102, 0, 3042, 0, true},
        {"already patched: patched again", 3100, 3102, 96, 3042, 0, true},
        {"type unreadable, GMPl", 2000, 3101, 92, 3042, 0, true},
        {"type unreadable, GMPa", 2000, 3101, 91, 3042, 8146, false},
        {"type unreadable, GMPt", 2000, 3101, 93, 3042, 8148, false},
        {"type unreadable, GMPs", 3100, 3101, 94, 3042, 8148, false},
        {"type unreadable, another value", 2000, 3101, 96, 3042, 8128, false},
        {"security vehicle", 2000, 3103, 92, 3042, 8148, false},
        {"module not for the patch", 2186, 3102, 0, 3042, 8148, false},
        {"immobiliser not answering", 2000, 2001, 92, 3042, 8104, false},
        {"patch refused", 2000, 3102, 0, 3043, 8145, true},
        {"no patch made", 2000, 3102, 0, 3105, 8149, true},
        {"patch without answer", 3100, 3102, 0, 2001, 8104, true},
    };
    for (const Case& c : cases) {
        ScopedSteps steps;
        steps.Set("gm3Ident", {c.ident});
        steps.Set("ewsRdTypVonLangerFgnr", {c.type});
        steps.Set("gm3Patchen", {c.patch});
        EXPECT_EQ(trellibRunSMGmAction(38, int16_t(c.value)), c.code) << c.name;
        // The code alone does not show whether the module was touched: 8104 comes from a silent
        // immobiliser before the patch and also from a patch that got no answer.
        EXPECT_EQ(steps.Called("gm3Patchen"), c.patches) << c.name;
        EXPECT_EQ(zanbErrorRecorded(), c.code != 0) << c.name;
        EXPECT_EQ(trelGetZcsFaChanged(), 0) << c.name;
    }
}

// The value is GMPl, which would allow a patch, so the keyword alone stops the run. The check
// stands before Identify, hence not even initAktion is called.
TEST(SmGmTest, RunWithAnotherKeywordEndsBeforeAnyStep) {
    ScopedSteps steps;
    EXPECT_EQ(trellibRunSMGmAction(37, 92), 8012);
    EXPECT_TRUE(steps.Calls().empty());
}

}  // namespace

// The measure on the demo's simulated body module and immobiliser, with the
// conversion library's own steps.
namespace {

// Runs the measure against two simulated control units, the body module that is identified and
// patched and the immobiliser that tells the type. The tests swap a unit's description to change
// its answers and judge the effect by the jobs in the vehicle's call log.
class SmGmSimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* ecu : {"zke3_gm1.prg", "c_ews.prg"})
            car_.Describe(ecu, testutil::ReadFile(std::string(TREL_DEMO_DIR "/series/E39/ecu/") + ecu));
        // Here a non-zero return means success, unlike the measure's own calls.
        ASSERT_NE(coapiMorvaneApiInit(), 0);
    }
    void TearDown() override { coapiMorvaneApiEnd(); }
    // The log is not cleared within a test, so the count adds up over all runs, also across a
    // replaced module.
    size_t Patches() { return testutil::CountOf(car_.CallLog(), "patch_ruhestrom_gm3"); }
    testutil::SimVehicle car_;
};

TEST_F(SmGmSimTest, StandardVehicleOfferedAndPatched) {
    trelstepstest::ScopedSteps steps;
    // Must follow ScopedSteps: the action's start stays scripted while the measure's steps go to
    // the conversion library and so reach the simulated units.
    trelstepstest::UseLibraryServiceMeasureSteps();
    ASSERT_EQ(trellibGetSMGmContext(), 0);
    EXPECT_EQ(trelLists().ckw, Texts{"GMP"});
    EXPECT_EQ(trelLists().cv, Texts{""});
    ASSERT_EQ(trellibRunSMGmAction(38, 0), 0);
    EXPECT_EQ(Patches(), 1u);
    // Once patched (bus index 9F) the context offers GMPd; a run patches again.
    car_.ReplaceEcu("zke3_gm1.prg",
                    "variant ZKE3_GM1\njob ident\n  text JOB_STATUS = OKAY\n  int ID_SW_NR = 21\n"
                    "  int ID_BUS_INDEX = 0x9F\njob patch_ruhestrom_gm3\n  text JOB_STATUS = OKAY\n"
                    "  int PATCH_OK = 1\n");
    // Removes the first offer, so that the list checked below holds the second context's answer
    // alone.
    trelClearCkwCv();
    ASSERT_EQ(trellibGetSMGmContext(), 0);
    // One entry is expected, since GMPd replaces the empty value first added with GMP.
    EXPECT_EQ(trelLists().cv, Texts{"GMPd"});
    EXPECT_EQ(trellibRunSMGmAction(38, 96), 0);
    EXPECT_EQ(Patches(), 2u);
}

// Separates two failures that look alike: an immobiliser that answers without a usable type leaves
// the decision to the client, while a silent one ends context and run whatever the client chose.
TEST_F(SmGmSimTest, TypeUnreadableOrImmobiliserSilent) {
    car_.ReplaceEcu("c_ews.prg",
                    "variant C_EWS\njob c_fg_lesen\n  text JOB_STATUS = OKAY\n"
                    "  text FG_NR = \"WBA0000000AB12345\"\n");
    trelstepstest::ScopedSteps steps;
    trelstepstest::UseLibraryServiceMeasureSteps();
    ASSERT_EQ(trellibGetSMGmContext(), 0);
    EXPECT_EQ(trelLists().cv, Texts{"GMPu"});
    // The same vehicle state is run twice with different values, so the patch count of 0 and then
    // 1 depends on the choice alone.
    EXPECT_EQ(trellibRunSMGmAction(38, 91), 8146);  // GMPa
    EXPECT_EQ(Patches(), 0u);
    EXPECT_EQ(trellibRunSMGmAction(38, 92), 0);  // GMPl
    EXPECT_EQ(Patches(), 1u);
    // An immobiliser that does not answer: the type was never read.
    car_.ReplaceEcu("c_ews.prg", "variant C_EWS\njob c_fg_lesen\n  noanswer\n");
    // Without this the GMPu offered earlier could still be listed and hide that nothing is offered
    // now.
    trelClearCkwCv();
    EXPECT_EQ(trellibGetSMGmContext(), 8104);
    EXPECT_TRUE(trelLists().ckw.empty());
    // GMPl patched a moment ago but does not help here: ReadType ends the run before the choice is
    // looked at, and the count stays at 1.
    EXPECT_EQ(trellibRunSMGmAction(38, 92), 8104);
    EXPECT_EQ(Patches(), 1u);
}

}  // namespace
