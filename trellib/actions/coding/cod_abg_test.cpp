// Tests of the airbag coding cod_abg, driven by scripted conversion events.
#include "trellib/actions/coding/cod_abg.h"

#include <gtest/gtest.h>

#include "api/zanberror.h"
#include "coding/base/sys_conf.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelsteps_test_util.h"

namespace {

using trelstepstest::ScopedSteps;
using Texts = std::vector<std::string>;
using Events = std::map<std::string, std::deque<int>>;

using trelstepstest::SetSeriesRow;

// Queues a call's events in order, one for each time it runs: {3202, 3042} makes the first block
// read fail and the second succeed. Calls left out keep the default event of ScopedSteps, with
// which a newer unit's run passes.
void SetEvents(ScopedSteps* steps, const Events& events) {
    for (const auto& [call, list] : events)
        steps->Set(call, list);
}

// The calls after the first one named from.
Texts From(const Texts& calls, const std::string& from) {
    // The named call itself is included. If it was not recorded the result is empty, so the
    // comparison fails.
    auto it = std::find(calls.begin(), calls.end(), from);
    return Texts(it, calls.end());
}

// The first two calls come from trelCodStart, the rest from Prefix up to its decision on the unit.
// setIdentUebersprungen is called whether or not sg_anspr_2 was answered, so the list also fits
// the silent units.
const Texts kPrefix = {"initAktion",     "gprogCmd(1)", "sg_anspr(100)",        "readSgIdent",
                       "clrAbgAktionOk", "sg_anspr_2",  "setIdentUebersprungen"};

TEST(CodAbgTest, Context) {
    struct Case {
        const char* name;
        Events events;
        int code;
        // The calls after kPrefix, complete because the whole log is compared. For the older unit
        // they end at clrAbgAktionOk: the context, unlike the run, does not address the unit
        // again.
        Texts tail;
    } cases[] = {
        {"newer unit", {}, 0, {"tstAbgCodIndex", "setAbgAktionOk"}},
        {"older unit", {{"tstAbgCodIndex", {3206}}}, 0, {"tstAbgCodIndex", "clrAbgAktionOk"}},
        {"order-based vehicle", {{"tstAbgCodIndex", {3400}}}, 8105, {"tstAbgCodIndex"}},
        {"unit silent, block in the immobiliser",
         {{"sg_anspr_2", {2001}}},
         0,
         {"ReadAbgAusstattungFromEws", "setAbgAktionOk"}},
        {"unit silent, immobiliser too",
         {{"sg_anspr_2", {2001}}, {"ReadAbgAusstattungFromEws", {2001}}},
         8104,
         {"ReadAbgAusstattungFromEws"}},
    };
    for (const Case& c : cases) {
        ScopedSteps steps;
        SetSeriesRow(2);
        SetEvents(&steps, c.events);
        EXPECT_EQ(trellibGetCODAirbagContext(), c.code) << c.name;
        EXPECT_EQ(trelGetMenu(), 1);
        EXPECT_EQ(trelGetMenuItem(), 19);
        Texts expected = kPrefix;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(steps.Calls(), expected) << c.name;
        EXPECT_EQ(trelLists().ckw, c.code == 0 ? Texts{"ACO"} : Texts{}) << c.name;
    }
    // A unit that does not answer is not identified.
    ScopedSteps steps;
    // AddressUnit's result is not evaluated, so 2001 here only skips the identification;
    // sg_anspr_2 still answers by default and the context ends with 0.
    steps.Set("sg_anspr(100)", {2001});
    EXPECT_EQ(trellibGetCODAirbagContext(), 0);
    EXPECT_FALSE(steps.Called("readSgIdent"));
}

TEST(CodAbgTest, OlderUnitIsCodedWithoutBlockSteps) {
    ScopedSteps steps;
    SetSeriesRow(2);
    // 3206 is neither the order-based 3400 nor the newer unit's 3207, so DecideByCodIndex clears
    // the mark and the run addresses and identifies the unit a second time.
    steps.Set("tstAbgCodIndex", {3206});
    EXPECT_EQ(trellibRunCODAirbagAction(1, 1), 0);
    // The cut is at the first clrAbgAktionOk, from Prefix; the second comes from the index
    // decision. After the coding, the unchanged ZCS is only checked in the immobiliser and in ECU
    // 21, which this series row selects.
    EXPECT_EQ(From(steps.Calls(), "clrAbgAktionOk"),
              (Texts{"clrAbgAktionOk", "sg_anspr_2", "setIdentUebersprungen", "tstAbgCodIndex",
                     "clrAbgAktionOk", "sg_anspr(100)", "readSgIdent", "readZcsFa", "saveZcs",
                     "tstAbgAktionOk", "SgListe", "vnr_umschl", "sg_cod", "cmpZcs", "getEwsStatus",
                     "tstZcsImKmb", "cmpZcsImSg(21)"}));
}

// The newer unit: the block read, the coding, the block written into unit and
// immobiliser, the ZCS work, then the final check on the run flags.
TEST(CodAbgTest, NewerUnitKeepsItsBlock) {
    const Texts coded = {"SgListe", "vnr_umschl", "sg_cod"};
    struct Case {
        const char* name;
        int row;
        // In the 8138 case the unit's block read gives 3202 and the immobiliser 2001, so the block
        // is marked unread. After the coding 3204 makes WriteBlock read the block back, this time
        // with 3042, and FinalCheck reports 8138 at the end.
        Events events;
        // The changed flag is 1 exactly in the cases whose cmpZcs gives 2047. It stays 1 when the
        // ECU write fails with 8125, because ZcsWriteBack sets it before writing.
        int code, changed;
        Texts blockSteps;  // from readAbgVerriegelung to cmpZcs, without the coding
        Texts zcsSteps;    // after cmpZcs
    } cases[] = {
        {"block from the unit",
         2,
         {},
         0,
         0,
         {"readAbgVerriegelung", "ReadAusstattungFromAbg", "WriteAusstattungToAbg",
          "WriteAbgAusstattungToEws"},
         {}},
        {"not locked: block from the immobiliser",
         2,
         {{"readAbgVerriegelung", {3043}}},
         0,
         0,
         {"readAbgVerriegelung", "ReadAbgAusstattungFromEws", "WriteAusstattungToAbg",
          "WriteAbgAusstattungToEws"},
         {}},
        {"unit read fails: block from the immobiliser",
         2,
         {{"ReadAusstattungFromAbg", {3202}}},
         0,
         0,
         {"readAbgVerriegelung", "ReadAusstattungFromAbg", "ReadAbgAusstattungFromEws",
          "WriteAusstattungToAbg", "WriteAbgAusstattungToEws"},
         {}},
        {"block read from neither: coded, then 8138",
         2,
         {{"ReadAbgAusstattungFromEws", {2001}},
          {"WriteAusstattungToAbg", {3204}},
          {"ReadAusstattungFromAbg", {3202, 3042}}},
         8138,
         0,
         {"readAbgVerriegelung", "ReadAusstattungFromAbg", "ReadAbgAusstattungFromEws",
          "WriteAusstattungToAbg", "ReadAusstattungFromAbg", "WriteAbgAusstattungToEws"},
         {}},
        {"unit takes no block: read back before the immobiliser",
         2,
         {{"WriteAusstattungToAbg", {3204}}},
         0,
         0,
         {"readAbgVerriegelung", "ReadAusstattungFromAbg", "WriteAusstattungToAbg", "ReadAusstattungFromAbg",
          "WriteAbgAusstattungToEws"},
         {}},
        {"no block to read back",
         2,
         {{"WriteAusstattungToAbg", {3204}}, {"ReadAusstattungFromAbg", {3042, 3202}}},
         8115,
         0,
         {"readAbgVerriegelung", "ReadAusstattungFromAbg", "WriteAusstattungToAbg", "ReadAusstattungFromAbg"},
         {}},
        {"block not written into the unit",
         2,
         {{"WriteAusstattungToAbg", {2001}}},
         8116,
         0,
         {"readAbgVerriegelung", "ReadAusstattungFromAbg", "WriteAusstattungToAbg"},
         {}},
        {"block not in the immobiliser: 8119",
         2,
         {{"WriteAbgAusstattungToEws", {2001}}},
         8119,
         0,
         {"readAbgVerriegelung", "ReadAusstattungFromAbg", "WriteAusstattungToAbg",
          "WriteAbgAusstattungToEws"},
         {}},
        {"neither block nor ZCS in the immobiliser: 8121",
         2,
         {{"WriteAbgAusstattungToEws", {2001}},
          {"cmpZcs", {2047}},
          {"getEwsStatus", {1720}},
          {"ewsZcsEintragen", {2068}}},
         8121,
         1,
         {"readAbgVerriegelung", "ReadAusstattungFromAbg", "WriteAusstattungToAbg",
          "WriteAbgAusstattungToEws"},
         {"getEwsStatus", "ewsZcsEintragen", "tstZcsImKmb", "writeZcsSg(21)"}},
        {"ZCS not in the immobiliser: 8120",
         2,
         {{"cmpZcs", {2047}}, {"getEwsStatus", {1720}}, {"ewsZcsEintragen", {2068}}},
         8120,
         1,
         {"readAbgVerriegelung", "ReadAusstattungFromAbg", "WriteAusstattungToAbg",
          "WriteAbgAusstattungToEws"},
         {"getEwsStatus", "ewsZcsEintragen", "tstZcsImKmb", "writeZcsSg(21)"}},
        {"ZCS changed without immobiliser: 0",
         1,
         {{"cmpZcs", {2047}}},
         0,
         1,
         {"readAbgVerriegelung", "ReadAusstattungFromAbg", "WriteAusstattungToAbg",
          "WriteAbgAusstattungToEws"},
         {"getEwsStatus", "tstZcsImKmb", "writeZcsSg(11)"}},
        {"ZCS changed, cluster silent",
         2,
         {{"cmpZcs", {2047}}, {"tstZcsImKmb", {2061}}},
         0,
         1,
         {"readAbgVerriegelung", "ReadAusstattungFromAbg", "WriteAusstattungToAbg",
          "WriteAbgAusstattungToEws"},
         {"getEwsStatus", "tstZcsImKmb"}},
        {"ZCS not written into its ECU",
         2,
         {{"cmpZcs", {2047}}, {"writeZcsSg(21)", {2016}}},
         8125,
         1,
         {"readAbgVerriegelung", "ReadAusstattungFromAbg", "WriteAusstattungToAbg",
          "WriteAbgAusstattungToEws"},
         {"getEwsStatus", "tstZcsImKmb", "writeZcsSg(21)"}},
    };
    for (const Case& c : cases) {
        ScopedSteps steps;
        // The row decides which ECU holds the ZCS: 11 for row 1, 21 for row 2.
        SetSeriesRow(c.row);
        SetEvents(&steps, c.events);
        EXPECT_EQ(trellibRunCODAirbagAction(1, 1), c.code) << c.name;
        EXPECT_EQ(trelGetZcsFaChanged(), c.changed) << c.name;
        // CheckCiAbg appears twice because CodeUnit checks the index before it addresses the unit
        // again and once more after the second index test, just before the block is read.
        Texts expected = {"tstAbgAktionOk", "CheckCiAbg", "sg_anspr(100)",
                          "readSgIdent",    "sg_anspr_2", "setIdentUebersprungen",
                          "tstAbgCodIndex", "CheckCiAbg"};
        // The coding comes after the block was read.
        const auto firstWrite = std::find(c.blockSteps.begin(), c.blockSteps.end(), "WriteAusstattungToAbg");
        // The block steps are cut at the write: the reads go before the coding, the write and what
        // follows go after it. A case must therefore name WriteAusstattungToAbg, or the coding
        // would be expected last.
        expected.insert(expected.end(), c.blockSteps.begin(), firstWrite);
        expected.insert(expected.end(), coded.begin(), coded.end());
        expected.insert(expected.end(), firstWrite, c.blockSteps.end());
        // 8115 and 8116 end the run in WriteBlock, before ZcsWriteBack. A failed write into the
        // immobiliser only sets a flag, so the ZCS work still runs and FinalCheck turns the flags
        // into 8119, 8120 or 8121.
        if (c.code != 8115 && c.code != 8116) expected.push_back("cmpZcs");
        // Filled only for a changed ZCS. ewsZcsEintragen is in it where getEwsStatus gives 1720;
        // the ECU write is absent when tstZcsImKmb gives 2061, which still ends with 0.
        expected.insert(expected.end(), c.zcsSteps.begin(), c.zcsSteps.end());
        // An unchanged ZCS: the immobiliser and the ZCS-holding ECU looked at.
        if (c.code != 8115 && c.code != 8116 && c.zcsSteps.empty())
            expected.insert(expected.end(), {"getEwsStatus", "tstZcsImKmb", c.row == 2 ? "cmpZcsImSg(21)" : "cmpZcsImSg(11)"});
        EXPECT_EQ(From(steps.Calls(), "tstAbgAktionOk"), expected) << c.name;
        if (c.code != 0) {
            EXPECT_EQ(zanbLastErrorRecord()->ApiErrorCode, c.code) << c.name;
        }
    }
}

TEST(CodAbgTest, RunEndsEarly) {
    struct Case {
        const char* name;
        // A second event targets the repeated call. A unit silent in Prefix falls back to the
        // immobiliser, but one silent at sg_anspr_2 in CodeUnit ends the run with 8104.
        Events events;
        int code;
        // A step that would come later in the run, so its absence shows that the run stopped
        // before it. After a failed sg_cod, for instance, the block must not be written.
        const char* notCalled;
    } cases[] = {
        {"index without block length", {{"CheckCiAbg", {2173}}}, 8114, "sg_cod"},
        {"second index check", {{"CheckCiAbg", {2175, 2173}}}, 8114, "readAbgVerriegelung"},
        {"unit silent on the second addressing", {{"sg_anspr_2", {2000, 2001}}}, 8104, "sg_cod"},
        {"order-based on the second test", {{"tstAbgCodIndex", {3207, 3400}}}, 8105, "sg_cod"},
        {"vehicle data rejected", {{"readZcsFa", {2007}}}, 8107, "tstAbgAktionOk"},
        {"coding fails", {{"sg_cod", {2008}}}, 8112, "WriteAusstattungToAbg"},
    };
    for (const Case& c : cases) {
        ScopedSteps steps;
        SetSeriesRow(3);
        SetEvents(&steps, c.events);
        EXPECT_EQ(trellibRunCODAirbagAction(1, 1), c.code) << c.name;
        EXPECT_FALSE(steps.Called(c.notCalled)) << c.name;
    }
    // The second index test finding an older unit codes without the block.
    ScopedSteps steps;
    // The first test marks the block path; the second, made after the unit is addressed again,
    // overrides it, so CodeUnit codes at once and neither reads nor writes the block.
    steps.Set("tstAbgCodIndex", {3207, 3206});
    EXPECT_EQ(trellibRunCODAirbagAction(1, 1), 0);
    EXPECT_TRUE(steps.Called("sg_cod"));
    EXPECT_FALSE(steps.Called("readAbgVerriegelung"));
}

TEST(CodAbgTest, RunRefusesOtherKeywords) {
    ScopedSteps steps;
    // The keyword is compared with 1 before Prefix runs, so a wrong one reaches no conversion
    // step. The record carries the function name given to trelFrameBegin.
    EXPECT_EQ(trellibRunCODAirbagAction(5, 6), 8012);  // ATA, ATAr
    EXPECT_TRUE(steps.Calls().empty());
    EXPECT_STREQ(zanbLastErrorRecord()->FunctionName, "trellibRunCODAirbagAction()");
}

}  // namespace
