// Tests of the per-call preparation and the copy-back of changed vehicle data,
// driven by scripted conversion events.
#include "trellib/core/trelprep.h"

#include <gtest/gtest.h>

#include "api/zanberror.h"
#include "coding/base/sys_conf.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelsteps_test_util.h"

namespace {

using trelstepstest::ScopedSteps;
using Texts = std::vector<std::string>;

TEST(TrelPrepTest, PreparationSteps) {
    // These steps run in every case, before the first evaluated one, so no scripted failure below
    // shortens this list.
    const Texts start = {"codLibInit", "readHaendlerKennung", "resetConvSitzung", "initAktion",
                         "gprogCmd(1)"};
    const Texts rest = {"readZcsFa", "saveZcs", "SgListe", "readVerbauteSg(0)"};
    struct Case {
        const char* name;
        int row;
        // Events scripted per step name; a step without an entry gives the test helper's default,
        // which lets the run go on.
        std::map<std::string, std::deque<int>> events;
        Texts ident;  // the identification reads between start and rest
        int code;
        size_t restDone;  // how many of rest ran
    } cases[] = {
        {"row 2 starts with the vehicle data", 2, {}, {}, 0, 4},
        {"row 1 reads the identification", 1, {}, {"readZcsFgNr(11)"}, 0, 4},
        {"row 1, ECU 11 not read",
         1,
         {{"readZcsFgNr(11)", {2022}}},
         {"readZcsFgNr(11)", "readZcsFgNr(52)"},
         0,
         4},
        {"row 1, neither read: taken as read",
         1,
         {{"readZcsFgNr(11)", {2022}}, {"readZcsFgNr(52)", {2022}}},
         {"readZcsFgNr(11)", "readZcsFgNr(52)"},
         0,
         4},
        {"row 1, identification fails", 1, {{"readZcsFgNr(11)", {2008}}}, {"readZcsFgNr(11)"}, 8112, 0},
        {"vehicle data rejected", 2, {{"readZcsFa", {2007}}}, {}, 8107, 1},
        {"ECU list fails", 2, {{"SgListe", {2073}}}, {}, 8110, 3},
        {"fitted ECUs fail", 2, {{"readVerbauteSg(0)", {3043}}}, {}, 8100, 4},
    };
    for (const Case& c : cases) {
        ScopedSteps steps;
        // Rows count from 1 and the series table from 0, so row 1 takes the code at index 0.
        trelCallData().brCode = kSysConfActionSeries[c.row - 1].code;
        for (const auto& [call, events] : c.events)
            steps.Set(call, events);
        EXPECT_EQ(trellibGetTRELContext(), c.code) << c.name;
        Texts expected = start;
        expected.insert(expected.end(), c.ident.begin(), c.ident.end());
        // The failing step itself counts as run: with SgListe failing, restDone is 3 for
        // readZcsFa, saveZcs and SgListe. Rejected vehicle data gives 1, which proves that saveZcs
        // does not keep a reference after a failed read.
        expected.insert(expected.end(), rest.begin(), rest.begin() + long(c.restDone));
        EXPECT_EQ(steps.Calls(), expected) << c.name;
        // Holds for failed runs too, because the menu is set before any step is evaluated.
        EXPECT_EQ(trelGetMenu(), 5);
        // A successful run must leave no error record, including the row 1 case where both
        // identification reads gave 2022.
        EXPECT_EQ(zanbErrorRecorded(), c.code != 0) << c.name;
        if (c.code != 0) {
            EXPECT_STREQ(zanbLastErrorRecord()->FunctionName, "trellibGetTRELContext()");
        }
    }
}

TEST(TrelPrepTest, CopyBack) {
    ScopedSteps steps;
    TrelCallData& call = trelCallData();
    call.gm = "GM0000001";
    // A recognisable old order, to show that the copy-back on a ZCS vehicle leaves the order field
    // alone.
    call.fa = "#OLD";
    EXPECT_EQ(trelCopyBackZcsFa(), 0);
    EXPECT_EQ(call.gm, "GMNEW0001");
    EXPECT_EQ(call.sa, "SANEW000000000001");
    EXPECT_EQ(call.vn, "VNNEW000001");
    EXPECT_EQ(call.fa, "#OLD");

    trelstepstest::Script().isFa = 1;
    // Emptied so that a stray ZCS copy would show: on an order-based vehicle GM must still be
    // empty afterwards.
    call.gm = "";
    EXPECT_EQ(trelCopyBackZcsFa(), 0);
    EXPECT_EQ(call.fa, "#0904*E53#&NEW");
    EXPECT_EQ(call.gm, "");
    // One character above the limit of 2051. The return value is 0 all the same, so a caller
    // cannot tell from it that the old order was kept.
    trelstepstest::Script().fa = std::string(2052, 'A');  // over-long: the order stays
    EXPECT_EQ(trelCopyBackZcsFa(), 0);
    EXPECT_EQ(call.fa, "#0904*E53#&NEW");
}

}  // namespace
