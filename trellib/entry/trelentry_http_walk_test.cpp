// The demo's workshop client (demo/client.py) walks through the demo vehicle on
// the real codesrv: every step of its walkthrough gives the answer it expects
// and, when it is to succeed, writes nothing into the coding library's error
// log (the client reads the log after each step), the library's call trace
// holds one block per command sent, after demo/reset a second walk gives the
// same answers, each leaving in the log only the errors its steps provoke, and
// a vehicle that lacks a unit fails the walk. Each walk runs every action of the demo through child programs under
// the sanitizers, so no test walks more than twice.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "trellib/entry/trelentry_http_test_util.h"

namespace {

using namespace demotest;

// Runs the program with its output (stdout and stderr) in the file; its exit
// status.
int RunTo(const std::string& out, std::vector<std::string> args) {
    args.insert(args.begin(), {"/bin/sh", "-c", "out=$1; shift; exec \"$@\" >\"$out\" 2>&1", "sh", out});
    return testutil::RunProgram(args);
}

struct WalkResult {
    int status = -1;
    std::string output;
};

WalkResult Walk(const DemoServer& server, const std::string& out) {
    WalkResult r;
    // The first context names every action of the series: on a busy machine
    // under the sanitizers it alone takes many minutes, so the client waits as
    // long as the test may run.
    r.status = RunTo(out, {testutil::Python3(), TREL_SOURCE_DIR "/demo/client.py", "--url", server.Url(),
                           "--root", server.root(), "--check", "--timeout", "3600"});
    r.output = testutil::ReadFile(out);
    return r;
}

// The commands the walk sent, in order: the second column of its step lines
// (the step's name in 26 columns, the commands; "-" for a step that sent
// none). The lines that report a mismatch start with blanks.
std::vector<std::string> CommandsSent(const std::string& output) {
    static const std::regex step("^\\S.{25} (\\S+) .*");
    std::vector<std::string> out;
    std::istringstream lines(output);
    std::smatch m;
    for (std::string line; std::getline(lines, line);) {
        if (!std::regex_match(line, m, step)) continue;
        std::stringstream list(m[1].str());
        for (std::string command; std::getline(list, command, ',');)
            if (command != "-") out.push_back(command);
    }
    return out;
}

// The entry points of the call trace's blocks, in order: the line after each
// block's head of 61 dashes and the time.
std::vector<std::string> TraceBlocks(const std::string& trace) {
    static const std::regex head("^-{61} \\d\\d:\\d\\d:\\d\\d$");
    std::vector<std::string> out;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        if (!std::regex_match(line, head) || !std::getline(lines, line)) continue;
        out.push_back(line.substr(0, line.find("():")));
    }
    return out;
}

// One record of the coding library's error log: its first line, the columns
// "%6li %11s %13s %15s %5i" after the time prefix (code, level, module, which
// may hold blanks, function, step), and its message line.
struct ErrorRecord {
    std::string columns;  // "code level module function step", blanks collapsed
    std::string message;
};

std::vector<ErrorRecord> ErrorLogRecords(const std::string& log) {
    static const std::regex head("^(\\[[^\\]]*\\] ){3} *(\\d+ .*\\S) *$");
    std::vector<ErrorRecord> out;
    std::istringstream lines(log);
    std::smatch m;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!std::regex_match(line, m, head)) continue;
        ErrorRecord record;
        std::istringstream words(m[2].str());
        for (std::string word; words >> word;)
            record.columns += (record.columns.empty() ? "" : " ") + word;
        if (std::getline(lines, record.message) && !record.message.empty() && record.message.back() == '\r')
            record.message.pop_back();
        out.push_back(record);
    }
    return out;
}

// What the walk leaves in the error log: the coding library deletes the log
// at the start of the coding API and of every data-set start, so the log
// holds what came after the video module's flashing (401). The walk's steps
// that fail on purpose there are the contexts of the series without coding
// data (8102): the coding library, switched to such a series, finds neither
// a work folder in its (missing) settings, where it would append its flow
// trace (1021), nor the series' reference file (1020), and so cannot set the
// series. Every record carries its text from the error-text file.
void ExpectOnlyProvokedErrors(const std::string& log) {
    std::vector<std::string> provoked;
    for (const SysConfActionSeries& row : kSysConfActionSeries) {
        if (std::string(row.name) == kSysConfActionSeries[1].name) continue;
        provoked.insert(provoked.end(),
                        {"1021 Error COAPI coapiTraceAblauf 3", "1020 Error CDH CDHGetCodierBaureihe 2",
                         "1000 Error CDH CDHSetBaureihe 2", "1000 Error COAPI coapiSetBaureihe 2"});
    }
    std::vector<std::string> found;
    for (const ErrorRecord& record : ErrorLogRecords(log)) {
        found.push_back(record.columns);
        EXPECT_EQ(record.message.find("<Unbekannte Fehlernummer>"), std::string::npos) << record.columns;
    }
    EXPECT_EQ(found, provoked) << log;
}

TEST(TrelEntryHttpWalk, DemoClientWalksTheDemoVehicleAgainAfterTheReset) {
    DemoServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    testutil::TempDir out;

    WalkResult first = Walk(server, out / "first.txt");
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(first.output.find("MISMATCH"), std::string::npos) << first.output;
    const std::vector<std::string> sent = CommandsSent(first.output);
    ASSERT_GE(sent.size(), 10u) << first.output;
    EXPECT_EQ(sent.front(), "trelInitLib");
    EXPECT_EQ(sent.back(), "trelEndLib");
    EXPECT_EQ(TraceBlocks(testutil::ReadFile(server.root() + "/work/treltrc.txt")), sent) << first.output;
    ExpectOnlyProvokedErrors(testutil::ReadFile(server.root() + "/work/error.log"));

    // The reset forgets what the walk did (and puts back a unit that went).
    ASSERT_TRUE(std::filesystem::remove(server.root() + "/E39/ecu/c_shd_s.prg"));
    ASSERT_EQ(testutil::RunProgram({TREL_SOURCE_DIR "/demo/reset", "--root", server.root()}), 0);
    WalkResult second = Walk(server, out / "second.txt");
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(second.output, first.output);
    EXPECT_EQ(TraceBlocks(testutil::ReadFile(server.root() + "/work/treltrc.txt")), sent);
    ExpectOnlyProvokedErrors(testutil::ReadFile(server.root() + "/work/error.log"));
}

// A vehicle without its sliding roof: the walk says which answers differ.
TEST(TrelEntryHttpWalk, DemoClientNamesTheStepsAMissingUnitFails) {
    DemoServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    testutil::TempDir out;
    ASSERT_TRUE(std::filesystem::remove(server.root() + "/E39/ecu/c_shd_s.prg"));
    WalkResult missing = Walk(server, out / "missing.txt");
    EXPECT_EQ(missing.status, 1) << missing.output;
    const size_t roof = missing.output.find("\ncontext 402 ");
    ASSERT_NE(roof, std::string::npos) << missing.output;
    const size_t next = missing.output.find('\n', roof + 1);
    ASSERT_NE(next, std::string::npos) << missing.output;
    EXPECT_EQ(missing.output.compare(next + 1, 12, "   MISMATCH "), 0) << missing.output;
}

// demo/reset writes back a unit that an exchange replaced and empties the
// simulated runtime's state; a tree without the runtime's settings is refused.
TEST(TrelEntryHttpWalk, ResetPutsBackReplacedUnitsAndEmptiesTheState) {
    testutil::TempDir top;
    const std::string root = top / "demo";
    ASSERT_TRUE(LayOutDemo(root));
    const std::string unit = root + "/E39/ecu/c_shd_s.prg", fixture_unit = root + "/E39/ecu/kombi_e39.prg";
    const std::string original = testutil::ReadFile(unit),
                      fixture_original = testutil::ReadFile(fixture_unit);
    ASSERT_FALSE(original.empty());
    ASSERT_FALSE(fixture_original.empty());
    testutil::WriteFile(unit, "variant C_SHD_S\n# a replacement\n");
    testutil::WriteFile(fixture_unit, "variant KOMBI_E39\n");
    const std::string state = root + "/work/vehicle";
    for (const char* file : {"c_shd_s.state", "c_shd_s.mem", "kombi.flash", "kombi.state"})
        testutil::WriteFile(state + "/" + file, "x");

    ASSERT_EQ(testutil::RunProgram({TREL_SOURCE_DIR "/demo/reset", "--root", root}), 0);
    EXPECT_EQ(testutil::ReadFile(unit), original);
    EXPECT_EQ(testutil::ReadFile(fixture_unit), fixture_original);
    for (const auto& entry : std::filesystem::directory_iterator(state))
        EXPECT_EQ(entry.path().extension(), ".lock") << entry.path();

    EXPECT_EQ(testutil::RunProgram({TREL_SOURCE_DIR "/demo/reset", "--root", top / "nowhere"}), 1);
    EXPECT_EQ(testutil::RunProgram({TREL_SOURCE_DIR "/demo/reset", root}), 2);
}

}  // namespace
