// Starting progbld and other children, and reading a child's result line.
#include "conversion/vmjobs/childprog.h"

#include <gtest/gtest.h>

#include "conversion/core/conv_test_util.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// A child that shows each argv item in brackets and exits with the code given
// in ECHO_EXIT (0 when unset).
const char kEcho[] =
    "for a in \"$0\" \"$@\"; do echo \"[$a]\"; done\n"
    "exit ${ECHO_EXIT:-0}\n";

// Each test starts with a progbld that prints its own argv, so the tests compare what a child
// really received instead of what run_gprog meant to send. A test that needs other behaviour calls
// FakeProgbld again with its own script.
class ChildProgTest : public convtest::ConvTest {
  protected:
    void SetUp() override { FakeProgbld(kEcho); }
    // Runs progbld through run_gprog and returns its result and what was printed.
    std::pair<int, std::string> Run(int cmd, int fzg_typ, const std::vector<std::string>& args) {
        // The capture redirects the process's standard output itself, so lines printed by the
        // child land in it as well as run_gprog's own messages. Each capture must be closed by
        // GetCapturedStdout before the next one starts.
        CaptureStdout();
        const int rc = run_gprog("progbld", cmd, fzg_typ, args);
        return {rc, GetCapturedStdout()};
    }
};

// Items with inner, leading or no characters show that the arguments travel as a list. If they
// were joined into one line and split again, "A B" would become two items and the empty one would
// vanish.
TEST_F(ChildProgTest, ArgvItemsWithBlanksArriveWhole) {
    auto [rc, out] = Run(GPROG_VN_UMSCHL, 46, {"A B", " lead", "", "x"});
    EXPECT_EQ(rc, 0);
    // argv[0] is the path the program started from; then command and series.
    EXPECT_NE(out.find("/fake/progbld]\n[VN_UMSCHL]\n[E46]\n[A B]\n[ lead]\n[]\n[x]\n"), std::string::npos)
        << out;
}

// The same unknown vehicle type is accepted or refused depending on the command: 0 gives E46 for
// CHK_SA but an error for GEN_VMSNG. An unknown command is refused even when the type, 46, is a
// known one.
TEST_F(ChildProgTest, CommandsAndVehicleTypesSelectTheWords) {
    struct Case {
        int cmd, fzg_typ;
        int rc;
        const char* printed;
    } cases[] = {
        {GPROG_CHK_SA, 0, 0, "[CHK_SA]\n[E46]\n"},         // a check of an unknown type: the default series
        {GPROG_CS_OR, 99, 0, "[CS_OR]\n[E46]\n"},          // as is CS_OR
        {GPROG_SG_ERMITL, 65, 0, "[SG_ERMITL]\n[E65]\n"},  // a known type: its own series
        {GPROG_CS_AENDERN, 38, 0, "[CS_AENDERN]\n[E38]\n"},
        {GPROG_GEN_VMSNG, 0, -1, "run_gprog: Falscher FzgTyp!\n"},
        {GPROG_SG_ERMITL, 37, -1, "run_gprog: Falscher FzgTyp!\n"},
        {7, 46, -1, "run_gprog: Falsches Kommando!\n"},
        {0, 46, -1, "run_gprog: Falsches Kommando!\n"},
    };
    for (const Case& c : cases) {
        auto [rc, out] = Run(c.cmd, c.fzg_typ, {});
        EXPECT_EQ(rc, c.rc) << c.cmd;
        EXPECT_NE(out.find(c.printed), std::string::npos) << c.cmd << ": " << out;
        // Whole equality is stricter than the search above: a single bracketed line from the echo
        // script would break it, so it proves that the request was refused before a start.
        if (c.rc != 0) {
            EXPECT_EQ(out, c.printed) << "no child runs";
        }
    }
}

// An exit code is one byte, and values from the upper half come back negative: 236 - 256 = -20 and
// 219 - 256 = -37.
TEST_F(ChildProgTest, ExitCodesAreSigned) {
    struct Case {
        const char* code;
        int rc;
    } cases[] = {{"0", 0}, {"3", 3}, {"236", -20}, {"255", -1}, {"219", -37}};
    for (const Case& c : cases) {
        // The script reads the code from its environment, so it has to be set before the child
        // starts.
        setenv("ECHO_EXIT", c.code, 1);
        EXPECT_EQ(Run(GPROG_CHK_GM, 46, {"x"}).first, c.rc) << c.code;
    }
    unsetenv("ECHO_EXIT");  // later tests' children exit with 0
}

TEST_F(ChildProgTest, ALineOver259CharactersIsRefusedNotCut) {
    // "progbld CHK_FGNR E46 " is 21 characters; each item adds one blank.
    const std::string fits(259 - 21 - 1, 'A');
    // 21 + 237 + 1 = 259, the longest line that is still accepted.
    EXPECT_EQ(Run(GPROG_CHK_FGNR, 46, {fits}).first, 0);
    // One more character makes 260. The child must not run with a shortened argument, because it
    // would then check a different value from the one the caller passed.
    auto [rc, out] = Run(GPROG_CHK_FGNR, 46, {fits + "A"});
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(out, "Fehler beim Erzeugen des Sohn-Prozesses !\n");
}

// For a program other than progbld the command and vehicle type add no words: the first argument
// follows the program path directly.
TEST_F(ChildProgTest, OtherProgramsGetTheirArgumentsAndAMissingOneFails) {
    std::filesystem::copy_file(childToolDir() + "/progbld", childToolDir() + "/progrun");
    CaptureStdout();
    EXPECT_EQ(run_gprog("progrun", 0, 0, {"TMP.VM", "VMPRG.DIR"}), 0);
    EXPECT_NE(GetCapturedStdout().find("/fake/progrun]\n[TMP.VM]\n[VMPRG.DIR]\n"), std::string::npos);
    // The second name would lead back to the existing fake progbld, yet it fails like a missing
    // program, so a name with a directory part is not followed.
    for (const char* program : {"immotool", "../fake/progbld", ""}) {
        CaptureStdout();
        EXPECT_EQ(run_gprog(program, 0, 0, {}), -1);
        EXPECT_EQ(GetCapturedStdout(), "Fehler beim Erzeugen des Sohn-Prozesses !\n") << program;
    }
}

TEST_F(ChildProgTest, TheChildSeesTheProcessEnvironment) {
    // This replaces the echo script from SetUp; the child now prints two variables instead of its
    // arguments.
    FakeProgbld("echo \"$COD_WRITE_PATH|$TRELLIB_TRACE_PATH\"\n");
    auto [rc, out] = Run(GPROG_CHK_VN, 46, {"x"});
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out, tool_.write_dir() + "|" + tool_.trace_dir() + "\n");
}

using ErgTest = convtest::ConvTest;

TEST_F(ErgTest, TheResultLineIsCheckedAndSplit) {
    // Each pair holds the least and the greatest length of one field, so {9, 9} demands exactly
    // nine characters and {0, 199} also admits an empty field.
    const std::vector<ErgFeld> vn_umschl = {{9, 9}, {17, 17}, {11, 11}};
    const std::string gm(9, 'G'), sa(17, 'S'), vn(11, 'V');
    struct Case {
        std::string text;
        const char* command;
        std::vector<ErgFeld> felder;
        int rc;
        std::vector<std::string> werte;
    } cases[] = {
        {"VN_UMSCHL," + gm + "," + sa + "," + vn + "\n", "VN_UMSCHL", vn_umschl, 0, {gm, sa, vn}},
        {"VN_UMSCHL," + gm + "," + sa + "," + vn + "\r\nmore\n", "VN_UMSCHL", vn_umschl, 0, {gm, sa, vn}},
        {"VN_UMSCHL," + gm + "," + sa + "," + vn, "VN_UMSCHL", vn_umschl, -2, {}},  // no line end
        {"VN_UMSCHL," + gm + "G," + sa + "," + vn + "\n", "VN_UMSCHL", vn_umschl, -2, {}},
        {"VN_UMSCHL," + gm + "," + sa + "\n", "VN_UMSCHL", vn_umschl, -2, {}},
        {"VN_UMSCHL," + gm + "," + sa + "," + vn + "\n", "SG_ERMITL", {{0, 199}}, -2, {}},
        {"SG_ERMITL,KMB,EWS,\n", "SG_ERMITL", {{0, 199}}, 0, {"KMB,EWS,"}},
        {"SG_ERMITL,\n", "SG_ERMITL", {{0, 199}}, 0, {""}},
        {"SG_ERMITL\n", "SG_ERMITL", {{0, 199}}, -2, {}},
        {"SG_ERMITL," + std::string(200, 'K') + "\n", "SG_ERMITL", {{0, 199}}, -2, {}},
        {"", "SG_ERMITL", {{0, 199}}, -2, {}},
    };
    // The last field takes the rest of the line with its commas, which is why "KMB,EWS," stays one
    // value. A line without its line end counts as incomplete and gives -2.
    for (const Case& c : cases) {
        tool_.WriteTreeFile("work/progbld.erg", c.text);
        // The old entry must be gone after every case, so a caller never finds values of an
        // earlier run beside an error code.
        std::vector<std::string> werte = {"stale"};
        EXPECT_EQ(childLeseErgZeile("PROGBLD.ERG", c.command, c.felder, &werte), c.rc) << c.text;
        EXPECT_EQ(werte, c.werte) << c.text;
    }
}

TEST_F(ErgTest, TheResultFileIsReadInTheWriteDirectoryOnly) {
    // A stale copy along the read path is never taken for the child's answer.
    tool_.WriteTreeFile("data/progbld.erg", "SG_ERMITL,KMB,\n");
    std::vector<std::string> werte;
    // A missing file gives -1, which keeps it apart from the -2 of a file whose line does not fit.
    EXPECT_EQ(childLeseErgZeile("PROGBLD.ERG", "SG_ERMITL", {{0, 199}}, &werte), -1);
    tool_.WriteTreeFile("work/progbld.erg", "SG_ERMITL,EWS,\n");
    EXPECT_EQ(childLeseErgZeile("PROGBLD.ERG", "SG_ERMITL", {{0, 199}}, &werte), 0);
    // The copy under data still exists here and holds KMB, so EWS can only come from the work
    // directory.
    EXPECT_EQ(werte, std::vector<std::string>{"EWS,"});
}

}  // namespace
