// Tests of the retrofit module ur_gm and the ZCS write-back tail it shares,
// driven by scripted conversion events.
#include "trellib/actions/retrofit/ur_gm.h"

#include <gtest/gtest.h>

#include "api/zanberror.h"
#include "api/zanbtrace.h"
#include "coding/base/sys_conf.h"
#include "common/test_util.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelframe.h"
#include "trellib/core/trelsteps_test_util.h"

namespace {

using trelstepstest::ScopedSteps;
using Texts = std::vector<std::string>;

// The calls of ContextSteps in their exact order. The context test compares the whole list and the
// run test compares the first seven calls, so a step added there must be added here and in that
// count.
const Texts kContextCalls = {"initAktion",      "gprogCmd(1)",    "readZcsFa",    "saveZcs",
                             "selectSgByMenue", "chkZcsRegel(9)", "readFhaStatus"};

using trelstepstest::SetSeriesRow;

// No event is scripted, so the steps answer with their defaults, and the status read then leads to
// the value FHAe being offered.
TEST(UrGmTest, ContextOffersTheModulesState) {
    ScopedSteps steps;
    SetSeriesRow(2);
    EXPECT_EQ(trellibGetURGmContext(), 0);
    EXPECT_EQ(steps.Calls(), kContextCalls);
    EXPECT_EQ(trelLists().ckw, Texts{"FHA"});
    EXPECT_EQ(trelLists().cv, Texts{"FHAe"});
    EXPECT_EQ(trelGetMenu(), 4);
    EXPECT_EQ(trelGetMenuItem(), 7);
    EXPECT_FALSE(zanbErrorRecorded());
}

TEST(UrGmTest, ContextFailures) {
    struct Case {
        const char* step;
        int event, code;
        // Whether readFhaStatus is reached. It is true even where that step itself fails, since
        // the call is made before its event is evaluated.
        bool readsState;
    } cases[] = {
        {"chkZcsRegel(9)", 2091, 8103, false},  // the retrofit is not possible
        {"chkZcsRegel(9)", 2133, 0, true},      // other rule events are not evaluated
        {"readZcsFa", 2007, 8107, false},
        {"readFhaStatus", 2001, 8104, true},
    };
    for (const Case& c : cases) {
        ScopedSteps steps;
        SetSeriesRow(2);
        steps.Set(c.step, {c.event});
        EXPECT_EQ(trellibGetURGmContext(), c.code) << c.step << " " << c.event;
        EXPECT_EQ(steps.Called("readFhaStatus"), c.readsState) << c.step;
        if (c.code != 0) {
            // A failed context must offer no keyword, and the error record must name the public
            // function rather than the helper that failed.
            EXPECT_TRUE(trelLists().ckw.empty()) << c.step;
            ASSERT_TRUE(zanbErrorRecorded());
            EXPECT_EQ(zanbLastErrorRecord()->ApiErrorCode, c.code);
            EXPECT_STREQ(zanbLastErrorRecord()->FunctionName, "trellibGetURGmContext()");
        }
    }
}

TEST(UrGmTest, RunWithAnotherKeywordEndsBeforeAnyStep) {
    testutil::TempDir dir;
    // The trace is opened before the run and ended before the file is read back, so the text
    // searched below is complete.
    ASSERT_EQ(zanbInitTrace((dir / "zanb.trc").c_str(), 9), 0);
    ScopedSteps steps;
    SetSeriesRow(2);
    // Keyword 30 is not the module's 31, so the && chain stops at its first condition.
    EXPECT_EQ(trellibRunURGmAction(30, 2109), 8012);  // TMB, TMBc
    zanbEndTrace();
    EXPECT_TRUE(steps.Calls().empty());
    EXPECT_EQ(trelGetZcsFaChanged(), 0);
    const std::string trace = testutil::ReadFile(dir / "zanb.trc");
    // No step has run, so the event traced on leaving is still 0 while the return code is already
    // 8012.
    EXPECT_NE(trace.find("\n\tRetEvent = 0"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Leaving ZAN-B function with return code '8012'"), std::string::npos);
    EXPECT_STREQ(zanbLastErrorRecord()->FunctionName, "trellibRunURGmAction()");
}

// The run from the context steps through the coding to the write-back tail,
// for a changed ZCS and for an unchanged one that a unit may lack.
TEST(UrGmTest, RunAndWriteBackTail) {
    struct Case {
        const char* name;
        int row;
        std::map<std::string, std::deque<int>> events;
        // The changed flag reports the comparison, not the write: it is 1 even where the
        // write-back then fails with 8125 or finds no ECU and gives 8101.
        int code, changed, entryFailed;
        // Both tell whether the call was made, not whether it succeeded: with writeFaZcs(21)
        // scripted to 2016, writesBack is still true. The immobiliser entry is expected only in
        // cases that script getEwsStatus with 1720.
        bool writesBack, enters;
    } cases[] = {
        {"unchanged", 2, {}, 0, 0, 0, false, false},
        {"changed, no immobiliser", 2, {{"cmpZcs", {2047}}}, 0, 1, 0, true, false},
        {"changed on a series whose ZCS is in ECU 11", 4, {{"cmpZcs", {2047}}}, 0, 1, 0, true, false},
        {"changed, entered", 2, {{"cmpZcs", {2047}}, {"getEwsStatus", {1720}}}, 0, 1, 0, true, true},
        {"changed, entry fails",
         2,
         {{"cmpZcs", {2047}}, {"getEwsStatus", {1720}}, {"ewsZcsEintragen", {2068}}},
         8120,
         1,
         1,
         true,
         true},
        {"changed, cluster not answering",
         2,
         {{"cmpZcs", {2047}}, {"tstZcsImKmb", {2061}}, {"getEwsStatus", {1720}}},
         0,
         1,
         0,
         false,
         true},
        {"changed, no ZCS-holding ECU", 0, {{"cmpZcs", {2047}}}, 8101, 1, 0, false, false},
        {"changed, write-back fails",
         2,
         {{"cmpZcs", {2047}}, {"writeFaZcs(21)", {2016}}},
         8125,
         1,
         0,
         true,
         false},
        // An unchanged ZCS goes only into a unit that does not hold it, as a
        // run that failed part way before may have left it there; the flag
        // stays clear, the key being the client's.
        {"unchanged, units hold it", 2, {{"getEwsStatus", {1720}}}, 0, 0, 0, false, false},
        {"unchanged, cluster holds another key", 2, {{"cmpZcsImSg(21)", {2047}}}, 0, 0, 0, true, false},
        // A key that cannot be read is not a missing key: the read's code,
        // nothing written into either unit.
        {"unchanged, cluster's key unread", 4, {{"cmpZcsImSg(11)", {2008}}}, 8112, 0, 0, false, false},
        {"unchanged, cluster's key read with an event that maps to 0",
         2,
         {{"cmpZcsImSg(21)", {2135}}},
         8100,
         0,
         0,
         false,
         false},
        {"unchanged, cluster holds another key and does not answer the write",
         2,
         {{"cmpZcsImSg(21)", {2047}}, {"writeFaZcs(21)", {2008}}, {"getEwsStatus", {1720}}},
         8112,
         0,
         0,
         true,
         false},
        {"unchanged, cluster not answering",
         2,
         {{"tstZcsImKmb", {2061}}, {"cmpZcsImSg(21)", {2047}}},
         0,
         0,
         0,
         false,
         false},
        {"unchanged, no ZCS-holding ECU", 0, {{"cmpZcsImSg(0)", {2047}}}, 0, 0, 0, false, false},
        {"unchanged, immobiliser holds another key",
         2,
         {{"getEwsStatus", {1720}}, {"cmpZcsImEws", {2047}}},
         0,
         0,
         0,
         false,
         true},
        {"unchanged, immobiliser's key unread",
         2,
         {{"getEwsStatus", {1720}}, {"cmpZcsImEws", {2009}}},
         8125,
         0,
         0,
         false,
         false},
        {"option impossible", 2, {{"setVmPrgNr(2153)", {2031}}}, 8103, 0, 0, false, false},
        {"coding fails", 2, {{"sg_cod", {2008}}}, 8112, 0, 0, false, false},
        {"comparison fails", 2, {{"cmpZcs", {2055}}}, 8101, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        ScopedSteps steps;
        // Row 0 stands for a vehicle with no series row set, which gives the cases without a
        // ZCS-holding ECU: 8101 when the ZCS changed, 0 when it did not.
        if (c.row != 0) SetSeriesRow(c.row);
        for (const auto& [call, events] : c.events)
            steps.Set(call, events);
        // Keyword 31 with 2153 (FHAu) in every case, so the scripted setVmPrgNr(2153) event meets
        // the call the run makes.
        EXPECT_EQ(trellibRunURGmAction(31, 2153), c.code) << c.name;
        EXPECT_EQ(trelGetZcsFaChanged(), c.changed) << c.name;
        EXPECT_EQ(trelGetEwsEntryFailed(), c.entryFailed) << c.name;
        // The ECU written depends on the series row: 11 on row 4, 21 on the other rows used here.
        // Row 0 is checked against 21 and expects no write.
        const std::string ecu = c.row == 4 ? "writeFaZcs(11)" : "writeFaZcs(21)";
        EXPECT_EQ(steps.Called(ecu), c.writesBack) << c.name;
        EXPECT_EQ(steps.Called("ewsZcsEintragen"), c.enters) << c.name;
        // Taking seven calls is valid because no case scripts a failure in the context steps; a
        // case that ended earlier would leave fewer calls than this range reads.
        EXPECT_EQ(Texts(steps.Calls().begin(), steps.Calls().begin() + 7), kContextCalls) << c.name;
    }
}

}  // namespace

namespace {

// Pins which outcome wins at the end of a run. A failed immobiliser entry gives 8120 even with a
// good last event (2048) and also when the order write failed; that failure alone gives 8131. With
// both flags clear the last event decides: 2048 and 2020 pass, 1721 gives 8100.
TEST(TrelFrameTest, RunFinalCheck) {
    struct Case {
        int ewsEntryFailed, faWriteFailed, lastEvent, code;
    } cases[] = {
        {0, 0, 2048, 0},    {0, 0, 2020, 0},    {1, 0, 2048, 8120},
        {0, 1, 2017, 8131}, {1, 1, 2017, 8120}, {0, 0, 1721, 8100},
    };
    for (const Case& c : cases) {
        // Clears the flags of the case before, so that each row sees only its own two.
        trelCallReset();
        trelSetEwsEntryFailed(c.ewsEntryFailed);
        trelSetFaWriteFailed(c.faWriteFailed);
        TrelFrame f = trelFrameBegin("test()", "test.cpp");
        // The event is put into the frame directly, in place of a conversion step.
        f.lastEvent = c.lastEvent;
        // The check returns true just for code 0, and trelFrameEnd must then return the code the
        // check left in the frame.
        EXPECT_EQ(trelRunFinalCheck(&f, __LINE__), c.code == 0) << c.lastEvent;
        EXPECT_EQ(trelFrameEnd(&f, __LINE__), c.code) << c.lastEvent;
    }
}

}  // namespace
