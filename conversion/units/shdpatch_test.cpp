// The sliding-roof module's patch against the simulated module: the patch
// state checked before and after, the patch and the initialisation.
#include "conversion/units/shdpatch.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "conversion/units/patch_test_util.h"

namespace {

// Drives the patch steps against a simulated sliding-roof module and checks their events and their
// own trace file. SetUp points the trace into the test's directory and gives patch number 0x35 the
// checksums the simulated module reports. The helper Shd rebuilds the module's script with some
// jobs replaced, and tables of cases use it to provoke failures. Steps that compare software
// numbers need a successful shdIdent first.
class ShdPatchTest : public patchtest::PatchTest {
  protected:
    void SetUp() override {
        PatchTest::SetUp();
        ASSERT_EQ(setShdPatchTracePath(tool_.trace_dir().c_str()), 0);
        // Fictional checksums the test module reports.
        ASSERT_EQ(shdSetPatchStand(0x35, 0x63, 0x2B, 0x8D), 0);
        // 0x36 is not in the table, so nothing is changed.
        EXPECT_EQ(shdSetPatchStand(0x36, 0, 0, 0), -1);
    }
    // The patch table and the trace name are static and outlive a test, so both go back to their
    // defaults for the next one.
    void TearDown() override {
        shdPatchStandReset();
        setShdPatchTracePath("");
    }
    std::string ShdTrace() const { return tool_.ReadTreeFile("trace/shdpatch.trc"); }
    // The module with the lines of jobs replaced.
    void Shd(std::initializer_list<std::pair<std::string, std::string>> jobs) {
        // Starts from the unchanged script on each call, so replacements from an earlier case do
        // not remain.
        std::string text = patchtest::kShd;
        for (const auto& [job, lines] : jobs) {
            // The line end in the search text makes the whole job name match, not just its
            // beginning. The job must exist in the script, as replacing at a position not found
            // throws.
            const size_t at = text.find("job " + job + "\n");
            // Skips the four characters of this job's own "job " to find the following one. The
            // last job has none after it and is replaced up to the end of the text.
            const size_t next = text.find("job ", at + 4);
            text.replace(at, next == std::string::npos ? std::string::npos : next - at,
                         "job " + job + "\n" + lines);
        }
        car().ReplaceEcu("c_shd_s.prg", text);
    }
};

TEST_F(ShdPatchTest, OldStatePatchedInitialisedAndVerified) {
    ASSERT_EQ(shdIdent(), 2000);
    EXPECT_EQ(shdSwNummer(), 3);
    EXPECT_EQ(tstNewPatch(), 3043);  // still the old state
    EXPECT_EQ(tstOldPatch(), 3042);
    EXPECT_EQ(shdPatchen(), 3042);
    EXPECT_EQ(shdNormieren(), 3042);
    // The patch changed checksum 2 from 2B to 8D while checksum 1 stayed 63.
    EXPECT_EQ(tstNewPatch(), 3042);
    // Done before: the old test no longer matches, the new one confirms.
    EXPECT_EQ(tstOldPatch(), 2187);
    const std::string trace = ShdTrace();
    // Searching backwards from position 0 tests that the file begins with this text, so nothing
    // older precedes it. The line ends passed as "\n" arrive in the file as "\r\n".
    EXPECT_EQ(trace.rfind("\r\nshdIdent()...\r\n", 0), 0u);
    for (const char* text : {"DiIndex = 20", "SwNummer = 03", "ChkSum2 = 8D", "PatchNr = 35", "New Patch OK",
                             "Initalisierung des SHD OK", "PatchOk (1=ok) = 1"})
        EXPECT_NE(trace.find(text), std::string::npos) << text;
    // The measure's lines must not appear in the conversion trace.
    EXPECT_EQ(Trace().find("shdIdent"), std::string::npos);
    // A new identification starts the trace anew.
    ASSERT_EQ(shdIdent(), 2000);
    EXPECT_EQ(ShdTrace().find("tstOldPatch"), std::string::npos);
}

TEST_F(ShdPatchTest, IdentificationFailures) {
    // Succeeds first, so the software number is 3 and the zeros expected below prove that a
    // failure clears it.
    ASSERT_EQ(shdIdent(), 2000);
    // In turn: wrong index, software number outside 2, 3 and 5, index not hexadecimal, software
    // number missing, silent module, unknown job. The last would be 2001 but is turned into 2058
    // by the runtime's error.
    struct Case {
        const char* lines;
        RetEvent event;
    } cases[] = {
        {"  text JOB_STATUS = OKAY\n  text ID_DIAG_INDEX = 21\n  text ID_SW_NR = 03\n", 2186},
        {"  text JOB_STATUS = OKAY\n  text ID_DIAG_INDEX = 20\n  text ID_SW_NR = 04\n", 2186},
        {"  text JOB_STATUS = OKAY\n  text ID_DIAG_INDEX = 2G\n  text ID_SW_NR = 03\n", 2186},
        {"  text JOB_STATUS = OKAY\n  text ID_DIAG_INDEX = 20\n", 2186},
        {"  noanswer\n", 2001},
        {"  error 95 \"job not found\"\n", 2058},
    };
    for (const Case& c : cases) {
        Shd({{"ident", c.lines}});
        EXPECT_EQ(shdIdent(), c.event) << c.lines;
        EXPECT_EQ(shdSwNummer(), 0) << c.lines;
    }
}

TEST_F(ShdPatchTest, PatchStateChecks) {
    // Stores software number 3, without which even a matching patch number would fail on the
    // software number.
    ASSERT_EQ(shdIdent(), 2000);
    const char* ok = "  text JOB_STATUS = OKAY\n  text Patch_OK = 1\n";
    // The old test ignores the patch test's job, so its event depends on the information alone. In
    // the last case it reports no answer, while the new test follows the later job and reports an
    // incorrect patch.
    struct Case {
        const char* was;
        const char* info;  // the lines of patch_info_lesen
        const char* test;  // the lines of testen_shd_patch
        RetEvent alt, neu;
        const char* code;  // the new test's code
    } cases[] = {
        {"unknown patch number, passing test",
         "  text JOB_STATUS = OKAY\n  text CHECKSUMME1 = 63\n  text CHECKSUMME2 = 8D\n  text PATCH_NR = 52\n",
         ok, 2187, 3043, "Retwert = -41"},
        {"new checksum 2 wrong",
         "  text JOB_STATUS = OKAY\n  text CHECKSUMME1 = 63\n  text CHECKSUMME2 = 8E\n  text PATCH_NR = 35\n",
         ok, 2187, 3043, "Retwert = -40"},
        {"checksum 1 not hexadecimal",
         "  text JOB_STATUS = OKAY\n  text CHECKSUMME1 = x3\n  text CHECKSUMME2 = 8D\n  text PATCH_NR = 35\n",
         ok, 2187, 3043, "Retwert = -32"},
        {"new state, the test silent",
         "  text JOB_STATUS = OKAY\n  text CHECKSUMME1 = 63\n  text CHECKSUMME2 = 8D\n  text PATCH_NR = 35\n",
         "  noanswer\n", 2187, 2001, "Retwert = -20"},
        {"information silent, the test's code wins", "  noanswer\n",
         "  text JOB_STATUS = OKAY\n  text Patch_OK = 0\n", 2001, 3043, "Retwert = -31"},
    };
    for (const Case& c : cases) {
        Shd({{"patch_info_lesen", c.info}, {"testen_shd_patch", c.test}});
        EXPECT_EQ(tstOldPatch(), c.alt) << c.was;
        EXPECT_EQ(tstNewPatch(), c.neu) << c.was;
        // The trace grows over the cases, but each expects a different code, so a line from an
        // earlier case cannot satisfy a later one.
        EXPECT_NE(ShdTrace().rfind(c.code), std::string::npos) << c.was;
    }
}

TEST_F(ShdPatchTest, PatchAndInitialisationFailures) {
    // The function pointer lets both steps share one loop. Neither reads the software number, so
    // no identification comes first.
    struct Case {
        const char* job;
        const char* lines;
        RetEvent (*step)();
        RetEvent event;
        const char* text;
    } cases[] = {
        {"schreiben_bcs_patch", "  text JOB_STATUS = ERROR\n", shdPatchen, 3043,
         "Patchen konnte nicht korrekt durchgefuehrt werden"},
        {"schreiben_bcs_patch", "  noanswer\n", shdPatchen, 2001, "Sg antwortet nicht: "},
        {"shd_initialisierung_nach_patch", "  text JOB_STATUS = ERROR\n", shdNormieren, 3043,
         "Initalisierung des SHD nach Patch fehlgeschlagen"},
    };
    for (const Case& c : cases) {
        // Only the named job changes; the rest of the module answers as usual.
        Shd({{c.job, c.lines}});
        EXPECT_EQ(c.step(), c.event) << c.job;
        EXPECT_NE(ShdTrace().find(c.text), std::string::npos) << c.job;
    }
}

}  // namespace
