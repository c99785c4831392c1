// progbld through its binary, started the way codesrv starts it: command line,
// exit codes, messages, PROGBLD.ERG, the trace and the coding-string edits.
#include "tools/progbld/progbld.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/progbld/csa_test_util.h"
#include "tools/progbld/gprog_test_util.h"
#include "tools/tooltest/tool_test_env.h"

namespace {

using csatest::OptionLine;
using csatest::Part;
using csatest::WithCheck;

// Runs the progbld binary in a temporary directory tree and checks the front end from outside:
// usage errors, the syntax checks, the order and limits of the generation arguments, the trace of
// a re-keying and the edits of coding strings. ProgbldTest supplies the runner, access to the
// result file and a valid set of keys. CodingStringTest adds packed option and version tables,
// which a test can pack again in a broken form before its next run.
const std::string kBanner = "PROGBLD V1.0.0 Valdra VM program builder\n";
const std::string kVin = "WBAAL31060PK12345";
// Ten digits and a check character; with F in the last place the same string is refused with -5.
const std::string kAm = "FFFFFFFFFFG";

// Each test gets its own environment and keys; several runs inside one test share the directories.
class ProgbldTest : public ::testing::Test {
  protected:
    // The last argument is the program name the binary is started under.
    testutil::ToolRun Run(const std::vector<std::string>& args) {
        return env_.Run(TREL_PROGBLD, args, "progbld.exe");
    }
    std::string Erg() { return env_.ReadTreeFile("work/progbld.erg"); }
    // Needed beside Erg because a missing file also reads as an empty string; this tells an
    // emptied result file from an absent one.
    bool Exists(const std::string& relative) {
        struct stat st;
        return stat((env_.root() + "/" + relative).c_str(), &st) == 0;
    }
    bool ErgExists() { return Exists("work/progbld.erg"); }

    // Part appends the check character for the named key part, giving 9, 17 and 11 characters for
    // GM, SA and VN. The character depends on the part, so these strings cannot stand in for one
    // another.
    const std::string gm_ = Part("C1", "00000000");
    const std::string sa_ = Part("C2", "0000000000000000");
    const std::string vn_ = Part("C3", "0000000000");
    testutil::ToolEnv env_;
};

TEST_F(ProgbldTest, CommandLineErrors) {
    // The cases follow the order of the checks: number of arguments, series, command, then the
    // command's own minimum. CS_OR with two arguments makes five items where six are needed.
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    } cases[] = {
        {{}, 1, "Zu wenig Parameter !\n"},
        {{"CHK_GM"}, 1, "Zu wenig Parameter !\n"},
        {{"CHK_GM", "E46"}, 1, "Zu wenig Parameter !\n"},
        {{"CHK_XX", "E99", "x"}, 1, "Unbekannte Baureihe E99 !\n"},  // the series first
        {{"CHK_GM", "e46", "x"}, 1, "Unbekannte Baureihe e46 !\n"},
        {{"chk_gm", "E46", "x"}, -101, "Unbekanntes Kommando chk_gm !\n"},
        {{"GEN_VMSNG", "E46", "x", "y", "z"}, 1, "Zu wenig Parameter !\n"},
        {{"CS_OR", "R50", "x", "y"}, 1, "Zu wenig Parameter !\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        testutil::ToolRun run = Run(c.args);
        // Makes sure that the process ended by itself; otherwise the exit code below would mean
        // nothing.
        ASSERT_EQ(run.outcome, platform::LaunchOutcome::kExited) << run.error;
        EXPECT_EQ(run.code, c.code);
        // Compares the whole output, so an additional message would fail the test as well.
        EXPECT_EQ(run.out, kBanner + c.message);
        EXPECT_TRUE(ErgExists());  // emptied at start in any case
        EXPECT_EQ(Erg(), "");
    }
}

TEST_F(ProgbldTest, SyntaxChecks) {
    // The failure code tells which argument is wrong, from -1 for the chassis number to -5 for the
    // AM. A VIN of 18 characters fails here although GEN_VMSNG accepts one, as the next test
    // shows.
    struct Case {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"CHK_FGNR", "E46", "AB12345"}, 0},  // completed to 17 characters
        {{"CHK_FGNR", "E46", "AB1234X"}, -1},
        {{"CHK_FGNR", "E46", kVin}, 0},
        {{"CHK_FGNR", "E46", kVin + "7"}, -1},  // 18 characters
        {{"CHK_FGNR", "E46", kVin + "7777777777"}, -1},
        {{"CHK_GM", "E46", Part("C1", "00001234").substr(4)}, 0},  // padded to 00001234K
        {{"CHK_GM", "E46", ""}, -2},
        {{"CHK_GM", "E46", "000" + gm_}, -2},  // longer than its field
        {{"CHK_SA", "E46", sa_}, 0},
        {{"CHK_SA", "E46", "a" + sa_.substr(1)}, -3},
        {{"CHK_VN", "E46", vn_}, 0},
        {{"CHK_VN", "E46", gm_}, -4},
        {{"CHK_AM", "E46", kAm}, 0},
        {{"CHK_AM", "E46", "FFFFFFFFFFF"}, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[2]);
        testutil::ToolRun run = Run(c.args);
        EXPECT_EQ(run.code, c.code);
        // A passed check prints the banner and nothing more, because these commands have no result
        // line.
        EXPECT_EQ(run.out,
                  kBanner + (c.code ? "PROGBLD-Fehler (gprg): " + std::to_string(c.code) + "\n" : ""));
        EXPECT_EQ(Erg(), "");
    }
}

TEST_F(ProgbldTest, GenerationArgumentsAreCheckedInOrder) {
    // Plants an old answer that the runs below must remove although none of them writes a new one.
    env_.WriteTreeFile("work/progbld.erg", "VN_UMSCHL,stale\n");
    // Takes the five arguments under test; the keys stay valid, so that a code points to the one
    // bad value.
    auto gen = [&](const std::string& vin, const std::string& vm, const std::string& ecu,
                   const std::string& job, const std::string& dealer) {
        return Run({"GEN_VMSNG", "E46", vin, gm_, sa_, vn_, kAm, vm, ecu, job, dealer, "1"});
    };
    const std::string vin18 = kVin + "Z";  // the 18th character is not checked
    // The runs happen while this array is filled, before the loop starts. The checks after the
    // loop therefore see the directory as the last run left it. Each failing case breaks one limit
    // by the smallest step, such as 13 characters for a program name or 21 for an ECU name.
    struct Case {
        const char* what;
        testutil::ToolRun run;
        int code;
    } cases[] = {
        {"5-letter job name", gen(vin18, "prog.vm", "DME", "ABCDE", "12345"), -8},
        {"VIN of 19 characters", gen(vin18 + "1", "prog.vm", "DME", "ABCDEF", "12345"), -1},
        {"program name with a directory", gen(vin18, "../prog.vm", "DME", "ABCDEF", "12345"), -6},
        {"program name with a backslash", gen(vin18, "a\\prog.vm", "DME", "ABCDEF", "12345"), -6},
        {"program name of 13 characters", gen(vin18, "abcdefghij.vm", "DME", "ABCDEF", "12345"), -6},
        {"empty program name", gen(vin18, "", "DME", "ABCDEF", "12345"), -6},
        {"ECU name of 21 characters", gen(vin18, "prog.vm", std::string(21, 'D'), "ABCDEF", "12345"), -7},
        {"dealer of 4 characters", gen(vin18, "prog.vm", "DME", "ABCDEF", "1234"), -10},
        // Every check passes; the coding data step decides: E46 has no configuration here.
        {"all valid", gen(vin18, "prog.vm", "DME", "ABCDEF", "12345"), -52},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.run.code, c.code);
        EXPECT_NE(c.run.out.find("PROGBLD-Fehler (gprg): " + std::to_string(c.code) + "\n"),
                  std::string::npos);
    }
    EXPECT_TRUE(ErgExists());
    EXPECT_EQ(Erg(), "");  // the stale result is gone
    // Looks in the write directory and in the root, so a program written to the wrong place would
    // be noticed too.
    EXPECT_FALSE(Exists("work/prog.vm"));
    EXPECT_FALSE(Exists("prog.vm"));
}

TEST_F(ProgbldTest, ReKeyingReportsBadIdNumbersAndTracesItsFirstBlock) {
    // "G1" has a bad first digit and is stored as 0, "1x" a bad second one and is stored as 0x10.
    // Both are reported, yet the command goes on and ends with its own code.
    testutil::ToolRun run =
        Run({"VN_UMSCHL", "E46", gm_.substr(3), sa_, vn_, "DME", "$IDHWNR", "$IDSWNR", "G1", "1x"});
    EXPECT_EQ(run.out, kBanner + "ID-Parameter 1 fehlerhaft !\nID-Parameter 2 fehlerhaft !\n" +
                           "PROGBLD-Fehler (gprg): -35\n");  // the re-keying ran
    EXPECT_EQ(run.code, -35);
    EXPECT_EQ(env_.ReadTreeFile("trace/progbld.trc"), "");  // never created by progbld

    // Creating the file turns tracing on for the second run.
    env_.WriteTreeFile("trace/progbld.trc", "");
    Run({"VN_UMSCHL", "E46", gm_.substr(3), sa_, vn_, "DME", "$IDHWNR", "$IDSWNR", "A1", "1"});
    // The trace shows values as stored, not as typed: the shortened GM is padded again, series E46
    // appears as 002EH (46), and the single digit "1" has become 0010H because it counts as the
    // high digit.
    EXPECT_EQ(env_.ReadTreeFile("trace/progbld.trc"),
              ">gprg_main VN_UMSCHL\n"
              " Kommando :\n WORD 0008H\n"
              " Baureihe :\n WORD 002EH\n"
              " GM: " +
                  gm_ +
                  "\n"  // padded
                  " SA: " +
                  sa_ +
                  "\n"
                  " VN: " +
                  vn_ +
                  "\n"
                  " TabSgBez: DME\n IdStr1: $IDHWNR\n IdStr2: $IDSWNR\n"
                  " IdNr1 :\n WORD 00A1H\n"
                  " IdNr2 :\n WORD 0010H\n");  // no result and no trailer after a failure
}

// The option tables of the coding-string edit in the read directory.
class CodingStringTest : public ProgbldTest {
  protected:
    // Gives each test intact tables; a test that needs others calls Pack again.
    void SetUp() override { Pack(kColumns); }

    // The parameters spoil one thing at a time: the column line, the check line or an added option
    // line. The version tables keep a correct check line throughout.
    void Pack(const std::string& columns, bool wrong_check = false, const std::string& extra = "") {
        // An option line holds the GM mask, the SA mask and one flag per series. The tests below
        // show the flags at work: 1 applies both masks, 0 leaves GM and SA alone, S forbids the
        // option.
        std::vector<std::string> options = {
            "; retrofit options",
            "V ZTRSCHL.H00",
            columns,
            OptionLine("0123", "0000100A", "0000000000000010", "1111111111"),
            OptionLine("0124", "0000000F", "000000000000000F", "0000000000"),
            OptionLine("0125", "00000001", "0000000000000001", "SSSSSSSSSS"),
        };
        // Added before WithCheck runs, so the extra line is covered by the check line and fails
        // for its own content.
        if (!extra.empty()) options.push_back(extra);
        // The VN mask comes from the table of the series, not from the option line: option 0123
        // sets 000000000A for E46.
        const std::string versions = WithCheck({
            "V E46VERNR.H00",
            "S 0123   000000000A",
            "S 0124   0000000B00",
            "S 0125   0000000001",
        });
        // The option table goes first; a later test cuts the directory behind it.
        ASSERT_EQ(
            gprogtest::Pack(env_.read_dir(), {{"ZTRSCHL.H00", "tables.dat", WithCheck(options, wrong_check)},
                                              {"E46VERNR.H00", "tables.dat", versions},
                                              {"R50VERNR.H00", "tables.dat", WithCheck({})}}),
            0);
    }

    testutil::ToolRun Change(const std::string& option, const std::string& gm, const std::string& sa,
                             const std::string& vn, const char* series = "E46") {
        return Run({"CS_AENDERN", series, gm, sa, vn, kAm, option});
    }

    // The result line read back as codesrv reads it.
    void ReadBack(std::string* gm, std::string* sa, std::string* vn, std::string* am) {
        // The arrays match the scan widths plus a terminator. The results go out through pointers
        // because ASSERT_EQ needs a function that returns void.
        char g[10] = {}, s[18] = {}, v[12] = {}, a[12] = {};
        ASSERT_EQ(std::sscanf(Erg().c_str(), "CS_AENDERN,%9s,%17s,%11s,%11s", g, s, v, a), 4) << Erg();
        *gm = g, *sa = s, *vn = v, *am = a;
    }

    static constexpr const char* kColumns = csatest::kColumns;
};

TEST_F(CodingStringTest, SetsAndClearsAnOption) {
    testutil::ToolRun run = Change("0123", gm_, sa_, vn_);
    ASSERT_EQ(run.code, 0) << run.out;
    std::string gm, sa, vn, am;
    ReadBack(&gm, &sa, &vn, &am);
    EXPECT_EQ(gm, Part("C1", "0000100A"));
    // All keys start at zero, so the result shows the masks themselves: GM and SA from the option
    // line, VN from the series table.
    EXPECT_EQ(sa, Part("C2", "0000000000000010"));
    EXPECT_EQ(vn, Part("C3", "000000000A"));
    EXPECT_EQ(am, kAm);
    EXPECT_EQ(run.out, kBanner + Erg());
    EXPECT_EQ(Erg(), "CS_AENDERN," + gm + "," + sa + "," + vn + "," + kAm + "\n");

    // X in place of the first digit asks for option 0123 to be removed. Clearing the bits just set
    // must lead back to the starting keys, check characters included.
    run = Change("X123", gm, sa, vn);  // clears the same option
    ASSERT_EQ(run.code, 0) << run.out;
    EXPECT_EQ(Erg(), "CS_AENDERN," + gm_ + "," + sa_ + "," + vn_ + "," + kAm + "\n");

    // Clearing bits that are not set still renews the check characters.
    run = Change("X123", "00000000Z", "0000000000000000Z", "0000000000Z");
    ASSERT_EQ(run.code, 0) << run.out;
    EXPECT_EQ(Erg(), "CS_AENDERN," + gm_ + "," + sa_ + "," + vn_ + "," + kAm + "\n");
}

TEST_F(CodingStringTest, FlagZeroChangesOnlyTheVersion) {
    // The option line of 0124 has masks ending in F; with flag 0 they must not show up in GM or
    // SA.
    ASSERT_EQ(Change("0124", gm_, sa_, vn_).code, 0);
    EXPECT_EQ(Erg(), "CS_AENDERN," + gm_ + "," + sa_ + "," + Part("C3", "0000000B00") + "," + kAm + "\n");
}

TEST_F(CodingStringTest, ForbiddenOrUnlistedOptionsGiveOne) {
    for (const char* option : {"0125", "0999"}) {  // 0125: 'S' despite its version rule
        SCOPED_TRACE(option);
        testutil::ToolRun run = Change(option, gm_, sa_, vn_);
        // This 1 comes from csa_main and has the same value as PROGBLD_USAGE; the message compared
        // below tells the two apart.
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.out, kBanner + "PROGBLD-Fehler (csa): 1\n");
        EXPECT_EQ(Erg(), "");
    }
}

TEST_F(CodingStringTest, BrokenTablesFail) {
    // The nine names in the second case no longer match the ten flags of an option line.
    struct Case {
        const char* what;
        std::string columns;
        bool wrong_check;
        std::string extra;
    } cases[] = {
        {"wrong check line", kColumns, true, ""},
        {"nine series", "E E36,E38,E39,E46,E52,E53,E60,E65,E83", false, ""},
        {"option line too short for its masks", kColumns, false, "0126  0000100A 00000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pack(c.columns, c.wrong_check, c.extra);
        // The short line is requested by its own number, 0126; the other two cases ask for an
        // option whose line is intact.
        testutil::ToolRun run = Change(c.extra.empty() ? "0123" : "0126", gm_, sa_, vn_);
        EXPECT_EQ(run.code, -1);
        EXPECT_EQ(run.out, kBanner + "PROGBLD-Fehler (csa): -1\n");
        EXPECT_EQ(Erg(), "");
    }
    // No version table for the series: -1.
    Pack(kColumns);
    // Keeps the first 32 bytes of the directory, so the version table of E46 is no longer found.
    // The tables are packed afresh before this because the loop left a broken option line behind.
    env_.WriteTreeFile("data/GPROG.DIR", env_.ReadTreeFile("data/GPROG.DIR").substr(0, 32));
    EXPECT_EQ(Change("0123", gm_, sa_, vn_).code, -1);
}

TEST_F(CodingStringTest, OrMask) {
    // 1 OR A gives B in the last digit, and the check character is worked out anew for the result.
    testutil::ToolRun run = Run({"CS_OR", "E46", Part("C1", "00000001"), "0000000A", "C1"});
    ASSERT_EQ(run.code, 0) << run.out;
    EXPECT_EQ(Erg(), "CS_OR," + Part("C1", "0000000B") + "\n");
    EXPECT_EQ(run.out, kBanner + Erg());
    run = Run({"CS_OR", "E46", sa_, "0000000000000010", "C2"});  // an SA fits as well
    ASSERT_EQ(run.code, 0) << run.out;
    EXPECT_EQ(Erg(), "CS_OR," + Part("C2", "0000000000000010") + "\n");

    // One digit fewer and one digit more than the 8 of a GM: the mask must have exactly the length
    // of the string without its check character.
    for (const char* mask : {"0000000", "000000000"}) {
        run = Run({"CS_OR", "E46", gm_, mask, "C1"});
        EXPECT_EQ(run.code, -1);
        EXPECT_EQ(run.out, kBanner + "PROGBLD-Fehler (csa): -1\n");
        EXPECT_EQ(Erg(), "");
    }
    // An SA with one character too many reaches 18. It is flagged while the arguments are stored,
    // and the edit then fails.
    run = Run({"CS_OR", "E46", sa_ + "0", "0000000000000000", "C2"});  // longer than its field
    EXPECT_EQ(run.code, -1);
}

// A result line that cannot be written is a failure of its own, never 0 with a
// missing or stale result.
TEST_F(CodingStringTest, UnwritableResultFileFails) {
    // A directory with the name of the result file, holding a file of its own, can neither be
    // deleted nor opened for writing, so both the emptying at start and the answer fail.
    mkdir((env_.write_dir() + "progbld.erg").c_str(), 0755);
    env_.WriteTreeFile("work/progbld.erg/keep", "x");
    testutil::ToolRun run = Run({"CS_OR", "E46", gm_, "0000000A", "C1"});
    EXPECT_EQ(run.code, PROGBLD_ERG_FAILED);
    // The edit itself succeeds, but its result line must not be printed once the file could not be
    // written.
    EXPECT_EQ(run.out, kBanner + "Fehler: PROGBLD.ERG nicht geschrieben!\n");
}

}  // namespace
