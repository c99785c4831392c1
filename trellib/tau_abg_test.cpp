// Tests of the ECU-replacement module tau_abg, driven by scripted conversion
// events: the context's offer by unit, the read half's sources of the block,
// and the write half's checks before the new unit is written, the block and
// ZCS work after it and the final check.
#include "trellib/tau_abg.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "api/zanberror.h"
#include "api/zanbtrace.h"
#include "coding/base/sys_conf.h"
#include "common/test_util.h"
#include "trellib/trelcall.h"
#include "trellib/treltausteps_test_util.h"

namespace {

using trelstepstest::ScopedTauSteps;
using Texts = std::vector<std::string>;
using Events = std::map<std::string, std::deque<int>>;

// Keyword and value IDs are separate number ranges: 5 goes in as the first argument of the run
// call, 6 and 7 as the second. The same 6 passed as the keyword means KTA, as the wrong-keyword
// test uses it.
constexpr int kATA = 5, kATAr = 6, kATAw = 7;

// Rows count from 1, so row 2 takes the code at index 1 of kSysConfActionSeries. Row 0 stores code
// 0 instead, which the write-half test uses for a vehicle without a ZCS-holding ECU.
void SetSeriesRow(int row) {
    trelCallData().brCode = row == 0 ? 0 : kSysConfActionSeries[row - 1].code;
}

void Script(ScopedTauSteps& steps, const Events& events) {
    for (const auto& [call, list] : events)
        steps.Set(call, list);
}

// Position of a call in the log, or -1.
long Index(const ScopedTauSteps& steps, const std::string& call) {
    const Texts& calls = steps.Calls();
    auto it = std::find(calls.begin(), calls.end(), call);
    // Since a missing call gives -1, EXPECT_LT fails when the later call of a pair is missing but
    // holds when the earlier one is, so the presence of the earlier call has to be checked
    // separately.
    return it == calls.end() ? -1 : long(it - calls.begin());
}

const Texts kPrefix = {"initAktion",     "gprogCmd(1)", "sg_anspr(100)",        "readSgIdent",
                       "clrAbgAktionOk", "sg_anspr_2",  "setIdentUebersprungen"};

// Compares complete call logs, so an added, dropped or reordered step in the context fails the
// case. A silent unit (2001) sends the context to the immobiliser for the block; when that read
// fails too, the context ends with 8104 and offers nothing.
TEST(TauAbgTest, ContextOffersAtaForAUnitWithABlock) {
    struct Case {
        const char* name;
        Events events;
        int code;
        // Kept apart from code because a return of 0 does not imply an offer: the older unit gives
        // 0 with empty lists.
        bool offers;
        Texts tail;  // the calls after the prefix
    } cases[] = {
        {"newer unit", {}, 0, true, {"tstAbgCodIndex", "setAbgAktionOk"}},
        {"unit silent, block in the immobiliser",
         {{"sg_anspr_2", {2001}}},
         0,
         true,
         {"ReadAbgAusstattungFromEws", "setAbgAktionOk"}},
        {"unit silent, immobiliser too",
         {{"sg_anspr_2", {2001}}, {"ReadAbgAusstattungFromEws", {3202}}},
         8104,
         false,
         {"ReadAbgAusstattungFromEws"}},
        {"order-based vehicle", {{"tstAbgCodIndex", {3400}}}, 8105, false, {"tstAbgCodIndex"}},
        {"older unit", {{"tstAbgCodIndex", {3206}}}, 0, false, {"tstAbgCodIndex", "clrAbgAktionOk"}},
    };
    for (const Case& c : cases) {
        ScopedTauSteps steps;
        SetSeriesRow(2);
        Script(steps, c.events);
        EXPECT_EQ(trellibGetTAUAirbagContext(), c.code) << c.name;
        Texts expected = kPrefix;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(steps.Calls(), expected) << c.name;
        EXPECT_EQ(trelLists().ckw, c.offers ? Texts{"ATA"} : Texts{}) << c.name;
        // The value paired with ATA is an empty text, so one offer means a one-element list here,
        // not an empty one.
        EXPECT_EQ(trelLists().cv, c.offers ? Texts{""} : Texts{}) << c.name;
        EXPECT_EQ(trelGetMenu(), 1);
        EXPECT_EQ(trelGetMenuItem(), 19);
        if (c.code != 0) EXPECT_STREQ(zanbLastErrorRecord()->FunctionName, "trellibGetTAUAirbagContext()");
    }
}

// The same event 3206 is judged differently by the two entry points: the context turns it into a
// notice and returns 0, while the run fails with 8122 before it reads the vehicle data.
TEST(TauAbgTest, OlderUnitIsANoticeInTheContextAndAFailureInTheRun) {
    testutil::TempDir dir;
    ASSERT_EQ(zanbInitTrace((dir / "zanb.trc").c_str(), 9), 0);
    {
        ScopedTauSteps steps;
        SetSeriesRow(2);
        // The single event has to answer twice, first for the context and then for the run.
        steps.Set("tstAbgCodIndex", {3206});
        EXPECT_EQ(trellibGetTAUAirbagContext(), 0);
        // Has to stand before the run, whose 8122 is a failure and no longer a notice.
        EXPECT_FALSE(zanbErrorRecorded());
        EXPECT_EQ(trellibRunTAUAirbagAction(kATA, kATAr), 8122);
        EXPECT_FALSE(steps.Called("readZcsFa"));
    }
    zanbEndTrace();
    const std::string trace = testutil::ReadFile(dir / "zanb.trc");
    EXPECT_NE(trace.find("[NOTICE]"), std::string::npos) << trace;
    EXPECT_NE(trace.find("\n\tRetEvent = 3206"), std::string::npos) << trace;
    EXPECT_NE(trace.find("return code '8122'"), std::string::npos) << trace;
}

// The direct read comes first and the immobiliser is the fallback. A readAbgVerriegelung event of
// 3043 skips the direct read, a failed direct read is followed by the immobiliser, and 8123
// appears when both sources fail.
TEST(TauAbgTest, ReadHalfSavesTheBlockFromTheUnitOrTheImmobiliser) {
    struct Case {
        const char* name;
        Events events;
        int code;
        // These flags record that a step was called, not that it succeeded: the failed save with
        // 8124 still has saves set to true.
        bool readsUnit, readsEws, saves;
    } cases[] = {
        {"unit read directly", {}, 0, true, false, true},
        {"unit not readable directly", {{"readAbgVerriegelung", {3043}}}, 0, false, true, true},
        {"unit read fails", {{"ReadAusstattungFromAbg", {3202}}}, 0, true, true, true},
        {"locked unit, immobiliser fails too",
         {{"ReadAusstattungFromAbg", {2001}}, {"ReadAbgAusstattungFromEws", {3202}}},
         8123,
         true,
         true,
         false},
        {"block not saved", {{"WriteABlockInFile", {3043}}}, 8124, true, false, true},
        {"action not allowed", {{"tstAbgAktionOk", {3206}}}, 8114, false, false, false},
        {"unknown coding index", {{"CheckCiAbg", {2173}}}, 8114, false, false, false},
        {"coding index unknown on the second check",
         {{"CheckCiAbg", {2175, 2173}}},
         8114,
         false,
         false,
         false},
        {"vehicle data refused", {{"readZcsFa", {2007}}}, 8107, false, false, false},
    };
    for (const Case& c : cases) {
        ScopedTauSteps steps;
        SetSeriesRow(2);
        // For CheckCiAbg the list {2175, 2173} gives one event to each check: the first leads to a
        // second, which ends the run with 8114 before either source is read.
        Script(steps, c.events);
        EXPECT_EQ(trellibRunTAUAirbagAction(kATA, kATAr), c.code) << c.name;
        EXPECT_EQ(steps.Called("ReadAusstattungFromAbg"), c.readsUnit) << c.name;
        EXPECT_EQ(steps.Called("ReadAbgAusstattungFromEws"), c.readsEws) << c.name;
        EXPECT_EQ(steps.Called("WriteABlockInFile"), c.saves) << c.name;
        // An old file is gone before the new block is read.
        if (c.saves)
            EXPECT_LT(Index(steps, "RemoveAbgStrFile"), Index(steps, "readAbgVerriegelung")) << c.name;
        EXPECT_FALSE(steps.Called("sg_cod")) << c.name;
        EXPECT_EQ(trelGetZcsFaChanged(), 0) << c.name;
    }
}

// Both mistakes give 8012 but at different points. A wrong keyword is refused before the first
// step, a wrong value after the coding index check and before the work of either half.
TEST(TauAbgTest, WrongKeywordOrValue) {
    ScopedTauSteps steps;
    SetSeriesRow(2);
    EXPECT_EQ(trellibRunTAUAirbagAction(6, kATAw), 8012);  // KTA
    // Checked between the two runs because the second one adds to the same log.
    EXPECT_TRUE(steps.Calls().empty());
    EXPECT_EQ(trellibRunTAUAirbagAction(kATA, 8), 8012);  // KTAr
    EXPECT_TRUE(steps.Called("CheckCiAbg"));
    EXPECT_FALSE(steps.Called("RemoveAbgStrFile"));
    EXPECT_FALSE(steps.Called("ReadABlockOfFile"));
}

// The steps that change the new unit, the immobiliser or the ZCS-holding ECU.
const Texts kWrites = {
    "vnr_umschl",     "sg_cod",         "WriteAusstattungToAbg", "WriteAbgAusstattungToEws",
    "writeZcsSg(21)", "ewsZcsEintragen"};

// The write half has to find these failures while the car is still unchanged. The saved block is
// refused when it is missing (8135), of another VIN (8136) or does not fit (8137). The list {2000,
// 2001} lets the unit answer once and then fall silent, giving 8104.
TEST(TauAbgTest, WriteHalfChecksTheSavedBlockBeforeAnyEcuIsWritten) {
    struct Case {
        const char* name;
        Events events;
        int code;
    } cases[] = {
        {"no saved block", {{"ReadABlockOfFile", {3204}}}, 8135},
        {"block of another VIN", {{"ReadABlockOfFile", {3043}}}, 8136},
        {"block does not fit the new unit", {{"tstAbgBlockLaenge", {3043}}}, 8137},
        {"new unit not answering", {{"sg_anspr_2", {2000, 2001}}}, 8104},
    };
    for (const Case& c : cases) {
        ScopedTauSteps steps;
        SetSeriesRow(2);
        Script(steps, c.events);
        // Reports a changed ZCS so that a run that got past the checks would go on to
        // writeZcsSg(21); without it the absence of that write would prove nothing.
        steps.Set("cmpZcs", {2047});
        EXPECT_EQ(trellibRunTAUAirbagAction(kATA, kATAw), c.code) << c.name;
        for (const std::string& write : kWrites)
            EXPECT_FALSE(steps.Called(write)) << c.name << ": " << write;
        EXPECT_FALSE(steps.Called("RemoveAbgStrFile")) << c.name << ": the saved block stays for a repeat";
        EXPECT_EQ(trelGetZcsFaChanged(), 0) << c.name;
    }
}

// A failed immobiliser write of the block does not end the run: the ZCS work still follows, and
// the code tells at the end what went wrong. It is 8119 for the block, 8120 for the ZCS entry and
// 8121 when both fail.
TEST(TauAbgTest, WriteHalfWritesTheBlockCodesAndDoesTheZcsWork) {
    struct Case {
        const char* name;
        int row;
        Events events;
        // The changed flag goes to 1 on a cmpZcs event of 2047 even if no ECU is then written, as
        // with the silent cluster or row 0.
        int code, changed, abgFlag, entryFlag;
        const char* zcsWrite;  // the ZCS write-back's call, or null for none
    } cases[] = {
        {"unchanged ZCS", 2, {}, 0, 0, 0, 0, nullptr},
        {"changed ZCS, no immobiliser", 2, {{"cmpZcs", {2047}}}, 0, 1, 0, 0, "writeZcsSg(21)"},
        {"changed ZCS on a series whose ZCS is in ECU 11",
         4,
         {{"cmpZcs", {2047}}},
         0,
         1,
         0,
         0,
         "writeZcsSg(11)"},
        {"changed ZCS, cluster silent",
         2,
         {{"cmpZcs", {2047}}, {"tstZcsImKmb", {2061}}},
         0,
         1,
         0,
         0,
         nullptr},
        {"changed ZCS, entered",
         2,
         {{"cmpZcs", {2047}}, {"getEwsStatus", {1720}}},
         0,
         1,
         0,
         0,
         "writeZcsSg(21)"},
        {"changed ZCS, entry fails",
         2,
         {{"cmpZcs", {2047}}, {"getEwsStatus", {1720}}, {"ewsZcsEintragen", {2068}}},
         8120,
         1,
         0,
         1,
         "writeZcsSg(21)"},
        {"block not in the immobiliser", 2, {{"WriteAbgAusstattungToEws", {3202}}}, 8119, 0, 1, 0, nullptr},
        {"block not in the immobiliser, ZCS changed and entered",
         2,
         {{"WriteAbgAusstattungToEws", {3202}}, {"cmpZcs", {2047}}, {"getEwsStatus", {1720}}},
         8119,
         1,
         1,
         0,
         "writeZcsSg(21)"},
        {"block not in the immobiliser, entry fails too",
         2,
         {{"WriteAbgAusstattungToEws", {2001}},
          {"cmpZcs", {2047}},
          {"getEwsStatus", {1720}},
          {"ewsZcsEintragen", {2068}}},
         8121,
         1,
         1,
         1,
         "writeZcsSg(21)"},
        {"ZCS write fails",
         2,
         {{"cmpZcs", {2047}}, {"writeZcsSg(21)", {2016}}},
         8125,
         1,
         0,
         0,
         "writeZcsSg(21)"},
        {"no ZCS-holding ECU", 0, {{"cmpZcs", {2047}}}, 8101, 1, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        ScopedTauSteps steps;
        // The row decides the ECU: row 2 leads to 21, row 4 to 11, and row 0 to none, which ends a
        // changed ZCS with 8101.
        SetSeriesRow(c.row);
        Script(steps, c.events);
        EXPECT_EQ(trellibRunTAUAirbagAction(kATA, kATAw), c.code) << c.name;
        EXPECT_EQ(trelGetZcsFaChanged(), c.changed) << c.name;
        EXPECT_EQ(trelGetAbgEwsWriteFailed(), c.abgFlag) << c.name;
        EXPECT_EQ(trelGetEwsEntryFailed(), c.entryFlag) << c.name;
        // The new unit is coded and holds the block before the immobiliser
        // gets it; the file is gone once both were tried.
        const long block = Index(steps, "WriteAusstattungToAbg");
        EXPECT_LT(Index(steps, "sg_cod"), block) << c.name;
        EXPECT_LT(block, Index(steps, "WriteAbgAusstattungToEws")) << c.name;
        EXPECT_LT(Index(steps, "WriteAbgAusstattungToEws"), Index(steps, "RemoveAbgStrFile")) << c.name;
        if (c.zcsWrite != nullptr) {
            EXPECT_TRUE(steps.Called(c.zcsWrite)) << c.name;
            // The immobiliser entry comes before the write-back.
            EXPECT_LT(Index(steps, "getEwsStatus"), Index(steps, c.zcsWrite)) << c.name;
        } else {
            EXPECT_FALSE(steps.Called("writeZcsSg(21)") || steps.Called("writeZcsSg(11)")) << c.name;
        }
    }
}

// A refusal by the unit, unlike one by the immobiliser, ends the run at once. The file is kept, so
// the block is still there for another run, and the ZCS is not even compared.
TEST(TauAbgTest, WriteHalfStopsWhenTheNewUnitRefusesTheBlock) {
    ScopedTauSteps steps;
    SetSeriesRow(2);
    steps.Set("WriteAusstattungToAbg", {3202});
    EXPECT_EQ(trellibRunTAUAirbagAction(kATA, kATAw), 8116);
    EXPECT_FALSE(steps.Called("WriteAbgAusstattungToEws"));
    EXPECT_FALSE(steps.Called("RemoveAbgStrFile"));
    EXPECT_FALSE(steps.Called("cmpZcs"));
}

}  // namespace
