// Tests of the climate-control retrofits' own decisions, driven by scripted
// conversion events: the fitted-ECU check of series row 3, the GEB value
// impossible for the series, and the older UML unit whose ZCS the run changes
// through the generator and writes into its ECU itself.
#include "trellib/actions/retrofit/ur_ihka.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "coding/base/sys_conf.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelsteps_test_util.h"

namespace {

using trelstepstest::ScopedSteps;

using trelstepstest::SetSeriesRow;

TEST(UrIhkaTest, FittedEcusOfSeriesRowThree) {
    struct Case {
        int16_t (*context)();
        int row, event, code;
        bool checked;
    } cases[] = {
        {trellibGetURIhkaTContext, 3, 2001, 8103, true}, {trellibGetURIhkaGContext, 3, 2001, 8103, true},
        {trellibGetURIhkaUContext, 3, 2001, 8103, true}, {trellibGetURIhkaTContext, 1, 2001, 0, false},
        {trellibGetURIhkaUContext, 2, 2001, 0, false},   {trellibGetURIhkaTContext, 3, 2075, 0, true},
        {trellibGetURIhkaGContext, 3, 2055, 8101, true},  // other events are evaluated
    };
    for (const Case& c : cases) {
        ScopedSteps steps;
        SetSeriesRow(c.row);
        steps.Set("readVerbauteSg(30)", {c.event});
        EXPECT_EQ(c.context(), c.code) << c.row << " " << c.event;
        EXPECT_EQ(steps.Called("readVerbauteSg(30)"), c.checked) << c.row << " " << c.event;
        EXPECT_EQ(trelLists().ckw.empty(), c.code != 0);
    }
}

TEST(UrIhkaTest, ImpossibleValue) {
    // GEB's impossible value is the client's choice (8128); TMI's keeps the mapping.
    struct Case {
        int16_t (*run)(int, int16_t);
        int keyword, value, code;
    } cases[] = {
        {trellibRunURIhkaGAction, 28, 2111, 8128},
        {trellibRunURIhkaTAction, 27, 2109, 8103},
    };
    for (const Case& c : cases) {
        ScopedSteps steps;
        SetSeriesRow(1);
        steps.Set("setVmPrgNr(" + std::to_string(c.value) + ")", {2031});
        EXPECT_EQ(c.run(c.keyword, int16_t(c.value)), c.code) << c.keyword;
        EXPECT_FALSE(steps.Called("sg_cod"));
    }
}

TEST(UrIhkaTest, OlderUnitWhoseZcsMustChange) {
    struct Case {
        const char* name;
        int uml, rule6, value;
        int code;
        bool codes, changesZcs;
        const char* write;
    } cases[] = {
        {"UMLa, change needed", 2134, 2133, 2116, 8128, false, false, ""},
        {"UMLd, change needed", 2134, 2133, 2117, 0, true, true, "writeZcsSg(21)"},
        {"UMLa, older unit with its ZCS as needed", 2134, 2090, 2116, 0, true, false, "writeFaZcs(21)"},
        {"UMLa, current unit", 2000, 2133, 2116, 0, true, false, "writeFaZcs(21)"},
    };
    for (const Case& c : cases) {
        ScopedSteps steps;
        SetSeriesRow(2);
        steps.Set("readUmlStatus", {c.uml});
        steps.Set("chkZcsRegel(6)", {c.rule6});
        steps.Set("cmpZcs", {2047});
        EXPECT_EQ(trellibRunURIhkaUAction(29, int16_t(c.value)), c.code) << c.name;
        EXPECT_EQ(steps.Called("chkZcsRegel(6)"), c.uml == 2134) << c.name;
        EXPECT_EQ(steps.Called("sg_cod"), c.codes) << c.name;
        EXPECT_EQ(steps.Called("chkZcsRegel(7)"), c.changesZcs) << c.name;
        EXPECT_EQ(steps.Called("bkAendernIhka(4)"), c.changesZcs) << c.name;
        if (*c.write != '\0') {
            EXPECT_TRUE(steps.Called(c.write)) << c.name;
        }
        EXPECT_EQ(steps.Called("writeZcsSg(21)") || steps.Called("writeFaZcs(21)"), *c.write != '\0')
            << c.name;
        if (c.changesZcs) {
            // The generator changes the ZCS after the coding, before the comparison.
            const auto& calls = steps.Calls();
            auto at = [&](const char* call) { return std::find(calls.begin(), calls.end(), call); };
            EXPECT_LT(at("sg_cod"), at("bkAendernIhka(4)"));
            EXPECT_LT(at("bkAendernIhka(4)"), at("cmpZcs"));
        }
    }
    // The generator refusing the change ends the run before the write-back.
    ScopedSteps steps;
    SetSeriesRow(2);
    steps.Set("readUmlStatus", {2134});
    steps.Set("chkZcsRegel(6)", {2133});
    steps.Set("bkAendernIhka(4)", {2034});
    EXPECT_EQ(trellibRunURIhkaUAction(29, 2117), 8101);
    EXPECT_FALSE(steps.Called("cmpZcs"));
}

}  // namespace
