// Tests of the instrument-cluster coding cod_kmb, driven by scripted
// conversion events.
#include "trellib/actions/coding/cod_kmb.h"

#include <gtest/gtest.h>

#include "api/zanberror.h"
#include "api/zanbtrace.h"
#include "coding/base/sys_conf.h"
#include "common/test_util.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelsteps_test_util.h"

namespace {

using trelstepstest::ScopedSteps;
using Texts = std::vector<std::string>;
using Events = std::map<std::string, std::deque<int>>;

using trelstepstest::SetSeriesRow;

// The run with its keyword IDs and the client's value texts.
int16_t RunKombi(std::vector<int32_t> keywords, const Texts& texts) {
    trelLists().runCkwIds = keywords;
    trelLists().runCkwIds.push_back(0);
    trelLists().runCvIds.assign(keywords.size() + 1, 0);
    trelLists().runCv = texts;
    return trellibRunCODKombiAction(trelLists().runCkwIds.data(), trelLists().runCvIds.data());
}

TEST(CodKmbTest, ZidDateParsedByPosition) {
    struct Case {
        const char* text;
        const char* date;  // null: no date
    } cases[] = {{"ZID0305", "03;05"}, {"ZID1299", "12;99"},  {"XYZ0000", "00;00"}, {"", nullptr},
                 {"ZID035", nullptr},  {"ZID03055", nullptr}, {"ZID 305", nullptr}, {"ZID03-5", nullptr}};
    for (const Case& c : cases) {
        const std::optional<std::string> date = codKmbZidDate(c.text);
        EXPECT_EQ(date.has_value(), c.date != nullptr) << c.text;
        if (date && c.date) {
            EXPECT_EQ(*date, c.date) << c.text;
        }
    }
}

TEST(CodKmbTest, ContextOffersByTheClustersVin) {
    struct Case {
        const char* name;
        int row;
        Events events;
        int code;
        Texts ckw, cv;
        bool warning;
    } cases[] = {
        {"same VIN", 2, {}, 0, {"KMW", "MIW", "KCO"}, {"KMW012300", "MIW007626", ""}, false},
        {"placeholder VIN",
         2,
         {{"cmpFgNrGemerkt", {2064}}},
         0,
         {"KMW", "MIW", "KCO"},
         {"KMW012300", "MIW007626", ""},
         true},
        {"another VIN",
         3,
         {{"cmpFgNrGemerkt", {2071}}},
         0,
         {"KMW", "MIW", "KCO"},
         {"KMW012300", "MIW007626", ""},
         true},
        {"VIN not compared", 2, {{"cmpFgNrGemerkt", {2055}}}, 0, {"KCO"}, {""}, false},
        {"row 4 with the date",
         4,
         {},
         0,
         {"ZID", "KMW", "MIW", "KCO"},
         {"ZID0726", "KMW012300", "MIW007626", ""},
         false},
        {"row 4, date not read", 4, {{"readZiDatum(11)", {3047}}}, 8132, {}, {}, false},
        {"cluster not this action's", 2, {{"getKmbTauschEreignis(21)", {2070}}}, 8100, {}, {}, false},
        {"cluster silent", 7, {{"sg_anspr(11)", {2001}}}, 8104, {}, {}, false},
    };
    for (const Case& c : cases) {
        testutil::TempDir dir;
        ASSERT_EQ(zanbInitTrace((dir / "zanb.trc").c_str(), 9), 0);
        ScopedSteps steps;
        SetSeriesRow(c.row);
        for (const auto& [call, events] : c.events)
            steps.Set(call, events);
        EXPECT_EQ(trellibGetCODKombiContext(), c.code) << c.name;
        zanbEndTrace();
        EXPECT_EQ(trelGetMenu(), 1) << c.name;
        EXPECT_EQ(trelGetMenuItem(), 10) << c.name;
        EXPECT_EQ(trelLists().ckw, c.ckw) << c.name;
        EXPECT_EQ(trelLists().cv, c.cv) << c.name;
        const std::string trace = testutil::ReadFile(dir / "zanb.trc");
        // A warning or error line shows the event; a plain offer writes none.
        EXPECT_EQ(trace.find("RetEvent = ") != std::string::npos, c.warning || c.code != 0)
            << c.name << trace;
    }
    ScopedSteps steps;
    SetSeriesRow(1);
    EXPECT_EQ(trellibGetCODKombiContext(), 8000);
    EXPECT_TRUE(steps.Calls().empty());
}

TEST(CodKmbTest, RunWritesTheDateOnRow4) {
    struct Case {
        const char* name;
        Texts texts;
        std::vector<int32_t> keywords;
        const char* clusterDate;
        int code;
        const char* written;
    } cases[] = {
        {"client's date", {"KCO", "ZID0305"}, {2, 41}, "1126", 0, "03;05"},
        {"client's date, cluster's unreadable", {"ZID0305", "KCO"}, {41, 2}, "??", 0, "03;05"},
        {"no ZID: the cluster's date", {"KCO"}, {2}, "1126", 0, "11;26"},
        {"unparsable ZID: the cluster's date", {"KCO", "ZID3"}, {2, 41}, "0827", 0, "08;27"},
        {"no ZID, cluster's date unparsable", {"KCO"}, {2}, "1A26", 8132, ""},
        {"unparsable ZID and cluster's date", {"KCO", "ZIDxx05"}, {2, 41}, "126", 8132, ""},
    };
    for (const Case& c : cases) {
        ScopedSteps steps;
        SetSeriesRow(4);
        trelstepstest::Script().ziDatum = c.clusterDate;
        EXPECT_EQ(RunKombi(c.keywords, c.texts), c.code) << c.name;
        EXPECT_EQ(trelstepstest::Script().ziGeschrieben, c.written) << c.name;
        EXPECT_EQ(steps.Called("writeFaZcs(11)"), c.code == 0) << c.name;
    }
}

TEST(CodKmbTest, RunCodesAndWritesBack) {
    const Texts prefix = {
        "initAktion",     "gprogCmd(1)", "sg_anspr(21)", "readSgIdent",    "getKmbTauschEreignis(21)",
        "readZcsFa",      "saveZcs",     "readFgNrGwsz", "cmpFgNrGemerkt", "vnr_umschl",
        "writeFaZcs(21)", "cmpZcs"};
    struct Case {
        const char* name;
        int isFa;
        Events events;
        int code, changed;
        Texts tail;
    } cases[] = {
        {"unchanged: the immobiliser looked at", 0, {}, 0, 0, {"getEwsStatus", "getFaFzgEreignis"}},
        {"changed, entered",
         0,
         {{"cmpZcs", {2047}}, {"getEwsStatus", {1720}}},
         0,
         1,
         {"getEwsStatus", "ewsZcsEintragen", "getFaFzgEreignis"}},
        {"changed, entry fails",
         0,
         {{"cmpZcs", {2047}}, {"getEwsStatus", {1720}}, {"ewsZcsEintragen", {2055}}},
         8120,
         1,
         {"getEwsStatus", "ewsZcsEintragen", "getFaFzgEreignis"}},
        {"order changed",
         1,
         {{"cmpFaMitSavFa", {3404}}},
         0,
         1,
         {"getEwsStatus", "getFaFzgEreignis", "writeFa(49)", "cmpFaMitSavFa"}},
        {"order unchanged", 1, {}, 0, 0, {"getEwsStatus", "getFaFzgEreignis", "writeFa(49)", "cmpFaMitSavFa"}},
        {"order write fails",
         1,
         {{"writeFa(49)", {2008}}},
         8131,
         0,
         {"getEwsStatus", "getFaFzgEreignis", "writeFa(49)", "cmpFaMitSavFa"}},
        {"comparison fails", 0, {{"cmpZcs", {2057}}}, 8102, 0, {}},
    };
    for (const Case& c : cases) {
        ScopedSteps steps;
        SetSeriesRow(2);
        trelstepstest::Script().isFa = c.isFa;
        for (const auto& [call, events] : c.events)
            steps.Set(call, events);
        EXPECT_EQ(RunKombi({2}, {"KCO"}), c.code) << c.name;
        EXPECT_EQ(trelGetZcsFaChanged(), c.changed) << c.name;
        Texts expected = prefix;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(steps.Calls(), expected) << c.name;
        EXPECT_EQ(trelstepstest::Script().ziGeschrieben, "") << c.name;
    }
}

TEST(CodKmbTest, RunWithoutKCO) {
    ScopedSteps steps;
    SetSeriesRow(4);
    EXPECT_EQ(RunKombi({41}, {"ZID0305"}), 8012);
    EXPECT_EQ(RunKombi({}, {}), 8012);
    EXPECT_TRUE(steps.Calls().empty());
    EXPECT_STREQ(zanbLastErrorRecord()->FunctionName, "trellibRunCODKombiAction()");
}

}  // namespace
