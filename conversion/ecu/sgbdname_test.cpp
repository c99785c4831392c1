// ECU description names on the fixture series X10 over the simulated vehicle:
// from the SGET list, through the family file, and the refusals.
#include "conversion/ecu/sgbdname.h"

#include <gtest/gtest.h>

#include "coding/base/cem.h"
#include "coding/coapi/coapi.h"
#include "conversion/core/conv_test_util.h"

namespace {

class SgbdNameTest : public convtest::CodingConvTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(cdhtest::InstallSeries(env_, tool_.car()));
        // The SGET scripts of KMB_E89 and LM_E89 are the series' common body.
        for (const char* script : {"kmbcabd", "lmcabd"})
            testutil::WriteFile(env_ / ("sgdat/" + std::string(script) + ".ips"),
                                "#include \"x10cabd.inc\"\n");
        testutil::WriteFile(env_ / "cfgdat/edierror.ger", "[MORVANEFEHLER]\n");
        CEMSetLogging(0);
        ASSERT_EQ(coapiInit(2, nullptr), 0);
        ASSERT_EQ(coapiSetBaureihe("X10"), 0);
        CEMResetErrorList(0);
        convState().brCode = convtest::kX10;
        convState().isFa = 0;
        const cdhtest::KeyParts key = cdhtest::VehicleKey();
        genState().gm = key.gm;
        genState().sa = key.sa;
        genState().vn = key.vn;
    }
    // The name and result of a lookup.
    static std::pair<int, std::string> Name(const char* sg, const char* br = "X10") {
        std::string sgbd = "stale";
        const int rc = getSgbdName(sg, br, &sgbd);
        return {rc, sgbd};
    }
};

TEST_F(SgbdNameTest, FromTheSgetListElseFromTheFamilyFile) {
    using R = std::pair<int, std::string>;
    EXPECT_EQ(Name("KMB_E89"), R(0, "KMBSGBD"));  // the SGET entry names it
    EXPECT_EQ(Name("KM_E89"), R(0, "KMSGBD"));    // an SGET entry without one: the family file
    EXPECT_EQ(Name("EWS_E89"), R(0, "EWSSGBD"));  // only in the family file
    EXPECT_EQ(Name("DME_E89"), R(0, "DMESGBD"));  // in the list through KMB_E89's coding index
}

TEST_F(SgbdNameTest, RefusalsEmptyTheNameAndLeaveNoError) {
    using R = std::pair<int, std::string>;
    EXPECT_EQ(Name("KMB_E89", "X12"), R(-1, "")) << "another series than the current";
    // A failing coding-API call: traced as its event, the error list emptied.
    struct Case {
        const char* was;
        const char* sg;
        const char* call;
    } cases[] = {
        {"an ECU no list knows", "LM_NEU", "coapiGetSgFamData"},
        {"a family without a line in the series", "SG_ALT", "coapiTestSgInSget"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Name(c.sg), R(-1, "")) << c.was;
        EXPECT_EQ(coapiCEMGetErrorCount(), 0) << c.was;
        EXPECT_NE(Trace().find(c.call), std::string::npos) << c.was;
    }
    // A ZCS part missing.
    genState().vn.clear();
    EXPECT_EQ(Name("KMB_E89"), R(-1, ""));
}

TEST_F(SgbdNameTest, TheClusterAnswersOnlyForTheLookupSeries) {
    std::string sgbd = "stale";
    // X10 is not the cluster-lookup series.
    EXPECT_EQ(getKmbSgbd(&sgbd), 0);
    EXPECT_EQ(sgbd, "");
    seriesSetTable({{convtest::kX10, "X10", 36, BrRolle::kKmbZcs, true, 0, KmbVinLayout::kSechsBit, true}});
    // The fixture's list names no family "KMB".
    EXPECT_EQ(getKmbSgbd(&sgbd), 0);
    // A list that does.
    ASSERT_TRUE(cdhtest::CompileInto(env_, "data/x10sget.dat",
                                     std::string(cdhtest::kSgetHead) +
                                         "record SGAUSWAHL_SGBD \"S\\x64\\x00\" \"KMB\" \"C05\" \"KMBCABD\" "
                                         "\"KMBSGBD\" \"KMB\"\n"));
    EXPECT_EQ(getKmbSgbd(&sgbd), 1);
    EXPECT_EQ(sgbd, "KMBSGBD");
    // Another current series.
    seriesSetTable({{convtest::kX10, "X10", 36, BrRolle::kKmbZcs, true},
                    {4711, "X12", 36, BrRolle::kKmbZcs, false, 0, KmbVinLayout::kSechsBit, true}});
    EXPECT_EQ(getKmbSgbd(&sgbd), 0);
    EXPECT_EQ(sgbd, "");
}

}  // namespace
