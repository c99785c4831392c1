// Tests of the alarm-system retrofit's ZCS check before the coding, driven by
// scripted conversion events.
#include "trellib/actions/retrofit/ur_dwa.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "coding/base/sys_conf.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelsteps_test_util.h"

namespace {

using trelstepstest::ScopedSteps;

// Each row pairs a chosen value with the event scripted for the ZCS check. With 2102, event 2101
// refuses the value, 2100 sets the option first and 2102 goes straight to the coding; with 2101
// the same events change nothing.
TEST(UrDwaTest, ZcsCheckOfTheChosenValue) {
    struct Case {
        const char* name;
        int value, inZcs;
        int code;
        bool changesOption, codes;
    } cases[] = {
        {"SCHs, alarm system in the ZCS", 2102, 2101, 8128, false, false},
        {"SCHs, option missing from the ZCS", 2102, 2100, 0, true, true},
        {"SCHs, no alarm system", 2102, 2102, 0, false, true},
        {"SCHf, alarm system in the ZCS", 2101, 2101, 0, false, true},
        {"SCHf, option missing from the ZCS", 2101, 2100, 0, false, true},
    };
    for (const Case& c : cases) {
        ScopedSteps steps;
        trelCallData().brCode = kSysConfActionSeries[1].code;
        steps.Set("tstDwaInZcs(1720)", {c.inZcs});
        // A type other than the 46 seen in the next test shows that the vehicle type read here is
        // what reaches bkAendern.
        steps.Set("getFzgTyp", {38});
        EXPECT_EQ(trellibRunURDwaAction(26, int16_t(c.value)), c.code) << c.name;
        // The check is expected for SCHf too, because PrepareZcs queries the ZCS before it looks
        // at the value.
        EXPECT_TRUE(steps.Called("tstDwaInZcs(1720)")) << c.name;
        EXPECT_EQ(steps.Called("bkAendern(38,877,0)"), c.changesOption) << c.name;
        EXPECT_EQ(steps.Called("sg_cod"), c.codes) << c.name;
        if (c.changesOption) {
            // The ZCS is changed before the coding uses it.
            const auto& calls = steps.Calls();
            EXPECT_LT(std::find(calls.begin(), calls.end(), "bkAendern(38,877,0)"),
                      std::find(calls.begin(), calls.end(), "setVmPrgNr(2102)"));
        }
    }
}

// Event 2034 from the generator becomes 8101 and ends the run's && chain, so the control unit is
// not coded against a ZCS that still lacks the option.
TEST(UrDwaTest, FailedOptionChangeCodesNothing) {
    ScopedSteps steps;
    trelCallData().brCode = kSysConfActionSeries[1].code;
    steps.Set("tstDwaInZcs(1720)", {2100});
    steps.Set("bkAendern(46,877,0)", {2034});
    EXPECT_EQ(trellibRunURDwaAction(26, 2102), 8101);
    EXPECT_FALSE(steps.Called("sg_cod"));
}

}  // namespace
