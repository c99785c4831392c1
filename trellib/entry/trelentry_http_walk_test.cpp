// The demo's workshop client (demo/client.py) walks through the demo vehicle on
// the real codesrv: every step of its walkthrough gives the answer it expects,
// the library's call trace holds one block per command sent, after demo/reset a
// second walk gives the same answers, and a vehicle that lacks a unit fails the
// walk. Each walk runs every action of the demo through child programs under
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

    // The reset forgets what the walk did (and puts back a unit that went).
    ASSERT_TRUE(std::filesystem::remove(server.root() + "/E39/ecu/c_shd_s.prg"));
    ASSERT_EQ(testutil::RunProgram({TREL_SOURCE_DIR "/demo/reset", "--root", server.root()}), 0);
    WalkResult second = Walk(server, out / "second.txt");
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(second.output, first.output);
    EXPECT_EQ(TraceBlocks(testutil::ReadFile(server.root() + "/work/treltrc.txt")), sent);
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
