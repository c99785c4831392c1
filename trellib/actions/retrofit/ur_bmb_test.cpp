// Tests of the on-board monitor retrofit's second coding for a unit that calls
// for the alternative VM program, driven by scripted conversion events.
#include "trellib/actions/retrofit/ur_bmb.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "coding/base/sys_conf.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelsteps_test_util.h"

namespace {

using trelstepstest::ScopedSteps;
using Texts = std::vector<std::string>;

// The calls from the identification to the comparison (or the end).
Texts CodingCalls(const ScopedSteps& steps) {
    const Texts& calls = steps.Calls();
    auto from = std::find(calls.begin(), calls.end(), "tstIdentVariante");
    auto to = std::find(calls.begin(), calls.end(), "cmpZcs");
    return Texts(from, to);
}

TEST(UrBmbTest, AlternativeProgramCodesFirst) {
    struct Case {
        const char* name;
        int ident;
        std::map<std::string, std::deque<int>> events;
        int code;
        Texts calls;
    } cases[] = {
        {"alternative program",
         2180,
         {},
         0,
         {"tstIdentVariante", "setVmPrgNr(2189)", "sg_cod", "setVmPrgNr(2192)", "sg_cod"}},
        {"usual unit", 2181, {}, 0, {"tstIdentVariante", "setVmPrgNr(2192)", "sg_cod"}},
        {"first coding fails",
         2180,
         {{"sg_cod", {2008}}},
         8112,
         {"tstIdentVariante", "setVmPrgNr(2189)", "sg_cod"}},
        {"alternative program impossible",
         2180,
         {{"setVmPrgNr(2189)", {2031}}},
         8103,
         {"tstIdentVariante", "setVmPrgNr(2189)"}},
    };
    for (const Case& c : cases) {
        ScopedSteps steps;
        trelCallData().brCode = kSysConfActionSeries[1].code;
        steps.Set("tstIdentVariante", {c.ident});
        for (const auto& [call, events] : c.events)
            steps.Set(call, events);
        EXPECT_EQ(trellibRunURBmbAction(33, 2192), c.code) << c.name;
        EXPECT_EQ(CodingCalls(steps), c.calls) << c.name;
    }
}

}  // namespace
