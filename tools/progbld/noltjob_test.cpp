// The coding-library bridge through progbld's binary on the fixture series E36:
// SG_ERMITL, VN_UMSCHL and the coding-data step of GEN_VMSNG, with their exit
// codes, result lines, trace blocks and the error log.
#include "tools/progbld/noltjob.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tools/progbld/nolt_test_util.h"

namespace {

using nolttest::kAm;
using nolttest::kGm;
using nolttest::kSa;
using nolttest::kVin;
using nolttest::kVn;

// Starts progbld with real command lines and compares what a run leaves behind: exit code, printed
// text, result line, trace file and error log. LogRecord builds the log text a failing bridge call
// is expected to leave, and ReadBack splits the VN_UMSCHL result line into its keys. Several tests
// start progbld more than once in the same directories, so the order of the runs matters: a bridge
// call deletes the error log of the run before it.
const std::string kBanner = "PROGBLD V1.0.0 Valdra VM program builder\n";

// The error-log record of a NOLTJOB entry, at the start of a line.
std::string LogRecord(int code, const char* function, int step) {
    // The widths in the format are minimums, so a longer function name is not cut but widens the
    // record: with the 21 letters of noltCodierdatenBilden it has 62 characters, well within the
    // buffer.
    char record[120];
    std::snprintf(record, sizeof record, "%6i %11s %13s %15s %5i\r\n", code, "Trace", "NOLTJOB", function,
                  step);
    return record;
}

using BridgeTest = nolttest::NoltTest;

TEST_F(BridgeTest, EcuDeterminationListsTheFittedEcusAndTracesALongListInTwoParts) {
    // Tracing needs an existing file, because progbld does not create one. Without this line the
    // trace check below would find nothing.
    env_.WriteTreeFile("trace/progbld.trc", "");
    testutil::ToolRun run = Run({"SG_ERMITL", "E36", kGm, kSa, kVn});
    // The lengths with their commas are 4 + 22 + 21 + 3 = 50, more than the 40 characters the
    // trace puts in its first part. The cut falls inside the third name: "LMR_LICHTMODUL" ends the
    // first part and "_RECHT,KM," is the second.
    const std::string list = "KMB,LM_LICHTMODUL_LINKS_1,LMR_LICHTMODUL_RECHT,KM,";
    ASSERT_EQ(list.size(), 50u);
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_EQ(Erg(), "SG_ERMITL," + list + "\n");
    EXPECT_EQ(run.out, kBanner + "SG_ERMITL," + list + "\n");
    EXPECT_NE(
        env_.ReadTreeFile("trace/progbld.trc").find(" " + list.substr(0, 40) + " " + list.substr(40) + "\n"),
        std::string::npos)
        << env_.ReadTreeFile("trace/progbld.trc");
}

TEST_F(BridgeTest, EcuDeterminationFailuresExitMinus37) {
    // A key the library refuses cannot pass the checks; a series without files can.
    testutil::ToolRun run = Run({"SG_ERMITL", "E46", kGm, kSa, kVn});
    // The bridge's -52 for an unreadable configuration comes out as -37 for this command, whereas
    // GEN_VMSNG passes the -52 on.
    EXPECT_EQ(run.code, -37);
    // The record names noltConfigInit, where the failure arose, and not the function that called
    // it.
    EXPECT_NE(ErrorLog().find(LogRecord(1045, "noltConfigInit", 3)), std::string::npos) << ErrorLog();
}

// The result line of VN_UMSCHL read back as codesrv reads it.
std::string ReadBack(const std::string& erg) {
    // The arrays hold 9, 17 and 11 characters plus the terminator, matching the scan widths.
    // Because %s does not stop at a comma, a GM or SA shorter than its width would swallow the
    // comma and end the scan early, which gives "unreadable".
    char gm[10] = {}, sa[18] = {}, vn[12] = {};
    if (std::sscanf(erg.c_str(), "VN_UMSCHL,%9s,%17s,%11s", gm, sa, vn) != 3) return "unreadable: " + erg;
    return std::string(gm) + " " + sa + " " + vn;
}

TEST_F(BridgeTest, ReKeyingByTheConversionTable) {
    // The case below passes this key without its leading 0 and expects it back at full length,
    // which shows that the input is padded before the conversion.
    const std::string short_gm = csatest::Part("C1", "0A300001");
    // A code of 0 goes with a result to compare; a failing case leaves it empty and expects an
    // empty result file.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
        std::string result;  // GM SA VN of the result line
    } cases[] = {
        {"coding index 3 of KMB turns SA 35 into 37",
         {kGm, kSa, kVn, "KMB", "$IDCDNR", "-", "03", "00"},
         0,
         kGm + " " + csatest::Part("C2", "3700000000000000") + " " + kVn},
        {"a rule that keeps the key gives the padded input back",
         {short_gm.substr(1), kSa, kVn, "KM", "$IDHWNR", "$IDSWNR", "01", "02"},
         0,
         short_gm + " " + kSa + " " + kVn},
        {"any coding index of KM turns VN 0 into 1",
         {kGm, kSa, kVn, "KM", "$IDCDNR", "-", "05", "00"},
         0,
         kGm + " " + kSa + " " + csatest::Part("C3", "1000000000")},
        {"a coding index the table does not know",
         {kGm, kSa, kVn, "KMB", "$IDCDNR", "-", "04", "00"},
         -36,
         ""},
        {"a hardware number without software number",
         {kGm, kSa, kVn, "KMB", "$IDHWNR", "$IDXXNR", "20", "30"},
         -35,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"VN_UMSCHL", "E36"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        testutil::ToolRun run = Run(args);
        EXPECT_EQ(run.code, c.code) << run.out;
        if (c.code == 0) {
            EXPECT_EQ(ReadBack(Erg()), c.result);
        } else {
            EXPECT_EQ(Erg(), "");
            EXPECT_EQ(run.out, kBanner + "PROGBLD-Fehler (gprg): " + std::to_string(c.code) + "\n");
        }
    }
    // Checks the log of the last case, the -35 one, since a later bridge call would have deleted
    // it. A case added after it would break this check.
    EXPECT_NE(ErrorLog().find(LogRecord(1046, "noltZcsUmschluesseln", 2)), std::string::npos) << ErrorLog();
}

TEST_F(BridgeTest, ReKeyingTracesTheChangedKey) {
    env_.WriteTreeFile("trace/progbld.trc", "");
    ASSERT_EQ(Run({"VN_UMSCHL", "E36", kGm, kSa, kVn, "KMB", "$IDCDNR", "-", "03", "00"}).code, 0);
    const std::string trace = env_.ReadTreeFile("trace/progbld.trc");
    const std::string sa = csatest::Part("C2", "3700000000000000");
    // One search string covers the flag, the new key, the return value and the trailer, so their
    // order and adjacency are checked too. Just the SA differs from the input.
    EXPECT_NE(trace.find(" ZcsGeaendert :\n WORD 0001H\n GM: " + kGm + "\n SA: " + sa + "\n VN: " + kVn +
                         "\n Retwert(0=OK) :\n WORD 0000H\n<gprg_main VN_UMSCHL\n"),
              std::string::npos)
        << trace;
}

TEST_F(BridgeTest, ErrorLogHoldsOnlyTheLastBridgeCallWithoutTimePrefix) {
    Run({"VN_UMSCHL", "E36", kGm, kSa, kVn, "KMB", "$IDHWNR", "$IDXXNR", "20", "30"});
    const std::string first = ErrorLog();
    // Comparing from position 0 shows that nothing, such as a time, stands before the record.
    ASSERT_EQ(first.compare(0, LogRecord(1046, "noltZcsUmschluesseln", 2).size(),
                            LogRecord(1046, "noltZcsUmschluesseln", 2)),
              0)
        << first;

    // A successful command is placed between the two failures to show that the old log disappears
    // even when nothing new is recorded.
    EXPECT_EQ(Run({"SG_ERMITL", "E36", kGm, kSa, kVn}).code, 0);
    EXPECT_EQ(ErrorLog(), "");  // deleted, nothing recorded

    testutil::ToolRun run =
        Run({"GEN_VMSNG", "E36", kVin, kGm, kSa, kVn, kAm, "prog.vm", "XYZ", "CODIER", "12345", "0"});
    EXPECT_EQ(run.code, -54);
    const std::string last = ErrorLog();
    EXPECT_EQ(last.compare(0, LogRecord(1044, "noltCodierdatenBilden", 5).size(),
                           LogRecord(1044, "noltCodierdatenBilden", 5)),
              0)
        << last;
    EXPECT_EQ(last.find("noltZcsUmschluesseln"), std::string::npos);
}

TEST_F(BridgeTest, CodingDataStepFailuresGiveTheirExitCodes) {
    const std::string unknown_sa = csatest::Part("C2", "3500000000000001");
    // Varies the SA, the ECU and ChkCompl and keeps the other arguments valid, so a failure can be
    // put down to one of these three.
    auto gen = [&](const std::string& sa, const std::string& ecu, const char* chk_compl) {
        return Run(
            {"GEN_VMSNG", "E36", kVin, kGm, sa, kVn, kAm, "prog.vm", ecu, "CODIER", "12345", chk_compl});
    };
    // The step number in the record separates failures that share a code: an unknown ECU and an
    // ECU without an entry both log 1044, at steps 5 and 6.
    struct Case {
        const char* what;
        std::string sa, ecu;
        const char* chk_compl;
        int code;
        std::string record;
    } cases[] = {
        {"key unknown to the ZST file, complete key required", unknown_sa, "KM", "1", -70,
         LogRecord(1080, "noltCodierdatenBilden", 3)},
        {"unknown ECU", kSa, "XYZ", "0", -54, LogRecord(1044, "noltCodierdatenBilden", 5)},
        {"ECU line of the series without an entry for the vehicle", kSa, "NAVI", "0", -40,
         LogRecord(1044, "noltCodierdatenBilden", 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::ToolRun run = gen(c.sa, c.ecu, c.chk_compl);
        EXPECT_EQ(run.code, c.code) << run.out;
        EXPECT_NE(ErrorLog().find(c.record), std::string::npos) << ErrorLog();
    }
    // Without the requirement the unknown key goes on to the generation, which
    // fails here for want of templates.
    testutil::ToolRun run = gen(unknown_sa, "KM", "0");
    // The same key and ECU gave -70 with ChkCompl 1. Getting as far as -100 proves that the key
    // check depends on that argument.
    EXPECT_EQ(run.code, -100) << run.out;
    EXPECT_NE(run.out.find("Fehler : Datei nicht gefunden 10 VQXXBEG.000\n"), std::string::npos) << run.out;
}

TEST_F(BridgeTest, MissingVariableListFailsTheBuildAndAMissingSelectionSelectsAll) {
    std::remove((env_.read_dir() + "variable.dat").c_str());
    testutil::ToolRun run =
        Run({"GEN_VMSNG", "E36", kVin, kGm, kSa, kVn, kAm, "prog.vm", "KM", "CODIER", "12345", "0"});
    EXPECT_EQ(run.code, -56);
    EXPECT_NE(ErrorLog().find(LogRecord(1043, "noltCodierdatenBilden", 10)), std::string::npos) << ErrorLog();

    // Puts the fixture's files back, so that in the second half select.dat alone is missing.
    ASSERT_TRUE(nolttest::InstallSeries(env_));
    std::remove((env_.read_dir() + "select.dat").c_str());
    run = Run({"GEN_VMSNG", "E36", kVin, kGm, kSa, kVn, kAm, "prog.vm", "KM", "CODIER", "12345", "0"});
    EXPECT_EQ(run.code, -100);  // the coding data were built; no templates
    // The exit code alone does not tell whether the build succeeded; the filled file does.
    EXPECT_NE(env_.ReadTreeFile("work/netto.out"), "");
}

}  // namespace
