// Tests of the video module measure sm_vm, driven by scripted conversion
// events (the offer by the module's software state, and a run that flashes
// unless the module has the version and then net-codes it), and on the
// simulated video module.
#include "trellib/actions/service/sm_vm.h"

#include <gtest/gtest.h>

#include "api/zanberror.h"
#include "api/zanbtrace.h"
#include "common/test_util.h"
#include "trellib/actions/service/sm_flash_test_util.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelsteps_test_util.h"

namespace {

using trelstepstest::ScopedSteps;
using Texts = std::vector<std::string>;

// The calls StartSteps leaves in the log of scripted steps, in order. The boot block number is
// part of the logged text, so the step is also scripted under the name with (241).
const Texts kStart = {"initAktion", "gprogCmd(1)", "videoBkBlock0Lesen(241)"};

TEST(SmVmTest, ContextOffersByTheModulesState) {
    // Each row pairs the boot block's event with the identification's event. 2193 and 2195 share
    // VMFc, while 3042 and 3043 both offer VMF with an empty value.
    struct Case {
        int boot, ident, code;
        const char* value;  // the value VMF is offered with, null: nothing offered
    } cases[] = {
        {3042, 3042, 0, ""},         {3042, 2193, 0, "VMFc"},     {3042, 2195, 0, "VMFc"},
        {3042, 2194, 0, "VMFe"},     {3042, 3043, 0, ""},         {3042, 2008, 8112, nullptr},
        {3042, 2057, 8102, nullptr}, {3043, 3042, 8141, nullptr}, {2001, 3042, 8104, nullptr},
    };
    for (const Case& c : cases) {
        ScopedSteps steps;
        steps.Set("videoBkBlock0Lesen(241)", {c.boot});
        steps.Set("videoIdentLesen", {c.ident});
        EXPECT_EQ(trellibGetSMVmContext(), c.code) << c.boot << " " << c.ident;
        Texts expected = kStart;
        // A failed boot block check ends the context before the identification: in the row 3043,
        // 3042 the log stops after kStart although an identification event is scripted.
        if (c.boot == 3042) expected.push_back("videoIdentLesen");
        EXPECT_EQ(steps.Calls(), expected) << c.ident;
        EXPECT_EQ(trelGetMenu(), 6);
        EXPECT_EQ(trelGetMenuItem(), 2);
        // A list holding one empty text (offered without a value) differs from an empty list
        // (nothing offered), which is why the table uses null for the latter.
        EXPECT_EQ(trelLists().ckw, c.value ? Texts{"VMF"} : Texts{}) << c.ident;
        EXPECT_EQ(trelLists().cv, c.value ? Texts{c.value} : Texts{}) << c.ident;
        // The identification's 3043 must leave no error record, as the context accepts it and
        // returns 0.
        EXPECT_EQ(zanbErrorRecorded(), c.code != 0) << c.ident;
    }
}

TEST(SmVmTest, UnidentifiedModuleIsOfferedWithANoticeLine) {
    testutil::TempDir dir;
    // The level has to let the notice through, which trellibGetSMVmContext writes with level 6.
    ASSERT_EQ(zanbInitTrace((dir / "zanb.trc").c_str(), 9), 0);
    ScopedSteps steps;
    steps.Set("videoIdentLesen", {3043});
    EXPECT_EQ(trellibGetSMVmContext(), 0);
    // The trace is ended before its file is read, so the text checked below is the finished one.
    zanbEndTrace();
    const std::string trace = testutil::ReadFile(dir / "zanb.trc");
    EXPECT_NE(trace.find("\n\tRetEvent = 3043"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Leaving ZAN-B function with return code '0'"), std::string::npos);
}

TEST(SmVmTest, Run) {
    // An empty event map leaves the steps at their default events, with which the run identifies,
    // flashes and net-codes. A scripted event replaces the default of the named call, and the
    // calls listed in after end with the step that failed.
    struct Case {
        const char* name;
        std::map<std::string, std::deque<int>> events;
        int code;
        Texts after;  // the calls after the start
    } cases[] = {
        {"older software", {}, 0, {"videoIdentLesen", "videoFlashen", "videoNettoCodieren"}},
        {"already on the version: only net-coded",
         {{"videoIdentLesen", {2194}}},
         0,
         {"videoIdentLesen", "videoNettoCodieren"}},
        {"module newer: flashed",
         {{"videoIdentLesen", {2195}}},
         0,
         {"videoIdentLesen", "videoFlashen", "videoNettoCodieren"}},
        {"identification failing: flashed anyway",
         {{"videoIdentLesen", {3043}}},
         0,
         {"videoIdentLesen", "videoFlashen", "videoNettoCodieren"}},
        {"identification without answer", {{"videoIdentLesen", {2001}}}, 8104, {"videoIdentLesen"}},
        {"boot block checksum wrong", {{"videoBkBlock0Lesen(241)", {3043}}}, 8141, {}},
        {"flashing fails", {{"videoFlashen", {2199}}}, 8140, {"videoIdentLesen", "videoFlashen"}},
        {"net coding refused",
         {{"videoNettoCodieren", {3043}}},
         8125,
         {"videoIdentLesen", "videoFlashen", "videoNettoCodieren"}},
        {"net coding without coding API",
         {{"videoNettoCodieren", {2057}}},
         8102,
         {"videoIdentLesen", "videoFlashen", "videoNettoCodieren"}},
    };
    for (const Case& c : cases) {
        ScopedSteps steps;
        for (const auto& [call, events] : c.events)
            steps.Set(call, events);
        EXPECT_EQ(trellibRunSMVmAction(36, 0), c.code) << c.name;
        // The whole log is compared, so a step too many fails the case just as a missing one does:
        // after the flashing's 2199 no videoNettoCodieren may follow.
        Texts expected = kStart;
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(steps.Calls(), expected) << c.name;
        EXPECT_EQ(trelGetZcsFaChanged(), 0) << c.name;
        // The error record has to carry the name of the run, not that of a step or helper in which
        // the failure arose.
        if (c.code != 0) {
            EXPECT_STREQ(zanbLastErrorRecord()->FunctionName, "trellibRunSMVmAction()");
        }
    }
}

TEST(SmVmTest, RunWithAnotherKeywordEndsBeforeAnyStep) {
    ScopedSteps steps;
    // The keyword is compared before StartSteps, so not even initAktion is logged.
    EXPECT_EQ(trellibRunSMVmAction(35, 89), 8012);
    EXPECT_TRUE(steps.Calls().empty());
}

}  // namespace

// The measure on the simulated video module with the conversion library's
// steps: "video.ini" names software 0A with block-1 checksum 5A5A, the module
// has software 09 until it is flashed.
namespace {

using smflashtest::Progress;

// Fixture for tests that change one job of the simulated module and then judge context and run by
// how often each job was called. ModuleJob has to come before the calls to be counted, because it
// empties the call log.
class SmVmSimTest : public smflashtest::SmFlashTest {
  protected:
    // The module with one job's lines replaced.
    void ModuleJob(const std::string& job, const std::string& lines) {
        // The replacement starts from the fixture's text each time, so a second call does not add
        // to the first: a loop case runs with its own changed job and no other.
        car().ReplaceEcu("c_video2.prg", flashtest::MitJob(flashtest::Fixture("c_video2.prg"), job, lines));
        car().ClearCallLog();
    }
    void ModuleSoftware(const std::string& sw) {
        // The job's lines are replaced as a whole, so status and coding index are repeated here
        // and just the software number varies. 0A equals the number in video.ini and gives 2194;
        // 09 is the older software.
        ModuleJob("ident",
                  "  text JOB_STATUS = OKAY\n  text ID_COD_INDEX = 03\n  text ID_SW_NR = " + sw + "\n");
    }
    // Both halves are needed: the full number of portions written and a single reset afterwards. A
    // flash that stops partway counts as not flashed.
    bool Flashed() { return Jobs("flash_schreiben") == smflashtest::kFlashPortions && Jobs("reset_vm") == 1; }
    // Coding data may be written in several calls, but the takeover into the EEPROM must happen
    // exactly once. A coding that fails before it therefore counts as not coded.
    bool NetCoded() { return Jobs("codierdaten_schreiben") > 0 && Jobs("daten_eeprom_uebernehmen") == 1; }
};

TEST_F(SmVmSimTest, OlderSoftwareIsFlashedAndNetCoded) {
    ModuleSoftware("09");
    ASSERT_EQ(trellibGetSMVmContext(), 0);
    EXPECT_EQ(trelLists().ckw, Texts{"VMF"});
    EXPECT_EQ(trelLists().cv, Texts{""});
    // The context's calls are removed so that the counts below belong to the run alone.
    car().ClearCallLog();
    ASSERT_EQ(trellibRunSMVmAction(36, 0), 0) << TreeTrace("video.trc");
    EXPECT_EQ(Jobs("boot_modus_aktivieren"), 1u);
    EXPECT_TRUE(Flashed()) << car().CallLog();
    EXPECT_TRUE(NetCoded()) << car().CallLog();
    // Compares 64 bytes (0x40) of the module's flash with the data set's content, which shows that
    // the data arrived and not merely that the jobs were called.
    EXPECT_EQ(Flash("c_video2", 0x30100, 64), Bytes(flashtest::Daten(0x40)));
    // More than one report is required, so a single jump to 100 would not pass.
    ASSERT_GT(Progress().size(), 1u);
    EXPECT_EQ(Progress().back(), 100);
    EXPECT_EQ(trelGetZcsFaChanged(), 0);
}

// The module's state decides what is offered and what the run does.
TEST_F(SmVmSimTest, ContextAndRunByTheModulesState) {
    // The codes of context and run differ in the last case alone: the context does no coding and
    // still offers VMF with 0, while the run gets as far as the net coding and ends with 8125.
    // That module is flashed by then and stays so.
    struct Case {
        const char* name;
        const char* job;  // the module's job replaced
        const char* lines;
        int context, run;   // their codes
        const char* value;  // VMF offered with, null: nothing offered
        bool flashed, netCoded;
    } cases[] = {
        {"same version (2194): only net-coded", "ident",
         "  text JOB_STATUS = OKAY\n  text ID_COD_INDEX = 03\n  text ID_SW_NR = 0A\n", 0, 0, "VMFe", false,
         true},
        {"identification failing: flashed all the same", "ident", "  noanswer\n", 0, 0, "", true, true},
        {"boot block checksum wrong (3043)", "blockchecksumme_lesen",
         "  text JOB_STATUS = OKAY\n  text CHKSUMME = 4B1E\n", 8141, 8141, nullptr, false, false},
        {"net coding failing", "cs_bilden", "  text JOB_STATUS = ERROR\n", 0, 8125, "", true, false},
    };
    for (const Case& c : cases) {
        ModuleJob(c.job, c.lines);
        // Empties the offer lists, so that a case offering nothing, such as the wrong boot block
        // checksum, cannot be confused by the VMF of the case before it.
        trelClearCkwCv();
        EXPECT_EQ(trellibGetSMVmContext(), c.context) << c.name;
        EXPECT_EQ(trelLists().ckw, c.value ? Texts{"VMF"} : Texts{}) << c.name;
        EXPECT_EQ(trelLists().cv, c.value ? Texts{c.value} : Texts{}) << c.name;
        // Checked between context and run: the context may read the module but must neither enter
        // boot mode nor write coding data.
        EXPECT_EQ(Jobs("boot_modus_aktivieren") + Jobs("codierdaten_schreiben"), 0u) << c.name;
        EXPECT_EQ(trellibRunSMVmAction(36, 0), c.run) << c.name << "\n" << TreeTrace("video.trc");
        EXPECT_EQ(Flashed(), c.flashed) << c.name << "\n" << car().CallLog();
        // Boot mode is entered once for a flash and not at all otherwise, so a run that net-codes
        // alone leaves the module in normal operation.
        EXPECT_EQ(Jobs("boot_modus_aktivieren"), c.flashed ? 1u : 0u) << c.name;
        EXPECT_EQ(NetCoded(), c.netCoded) << c.name << "\n" << car().CallLog();
        if (c.run != 0) {
            // The record must hold the same code the run returned, 8141 or 8125 in this table.
            EXPECT_EQ(zanbLastErrorRecord()->ApiErrorCode, c.run) << c.name;
            EXPECT_STREQ(zanbLastErrorRecord()->FunctionName, "trellibRunSMVmAction()");
        }
    }
}

// A data set that cannot be programmed ends the run with the flashing's code
// before the boot mode: the module keeps its flash and is not net-coded.
TEST_F(SmVmSimTest, ABrokenDataSetEndsTheRunWithTheModuleUntouched) {
    // Taken once before the loop, so a change caused by one set would also show in the comparisons
    // for the sets after it.
    const std::string before = FlashDatei("c_video2");
    for (const flashtest::KaputterSatz& set : flashtest::KaputteSaetze()) {
        Datensatz("vid2swxx.0pa", set.text);
        // Counts start anew for each set; otherwise a job called for an earlier set would be
        // blamed on this one.
        car().ClearCallLog();
        EXPECT_EQ(trellibRunSMVmAction(36, 0), 8140) << set.name;
        // The sum is 0 only if none of the three jobs ran, which covers entering boot mode,
        // erasing and coding at once.
        EXPECT_EQ(Jobs("boot_modus_aktivieren") + Jobs("flash_loeschen") + Jobs("codierdaten_schreiben"), 0u)
            << set.name << "\n" << car().CallLog();
        EXPECT_EQ(FlashDatei("c_video2"), before) << set.name;
        EXPECT_EQ(zanbLastErrorRecord()->ApiErrorCode, 8140) << set.name;
    }
}

// The module that cannot be identified is offered with a notice line in the
// action library's trace.
TEST_F(SmVmSimTest, UnidentifiedModuleOfferedWithANoticeLine) {
    // A module that does not answer its ident job reaches the context as 3043 here, not as a
    // communication event such as 2001, and so it is offered rather than refused.
    ModuleJob("ident", "  noanswer\n");
    ASSERT_EQ(zanbInitTrace((tool_.trace_dir() + "zanb.trc").c_str(), 9), 0);
    EXPECT_EQ(trellibGetSMVmContext(), 0);
    zanbEndTrace();
    const std::string trace = TreeTrace("zanb.trc");
    EXPECT_NE(trace.find("\n\tRetEvent = 3043"), std::string::npos) << trace;
    // One empty text: VMF is in the offer, without a state value.
    EXPECT_EQ(trelLists().cv, Texts{""});
}

}  // namespace
