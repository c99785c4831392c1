// Tests of the crash report: a test child that faults with its frame pointer
// on a made-up frame chain writes the report and dies of its signal.
#include "installer/app/instcrash.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <sstream>

#include "installer/inst_test_util.h"

namespace {

class InstCrashTest : public InstTestDir {
  protected:
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    static std::string Hex(uint64_t v) {
        char buf[20];
        snprintf(buf, sizeof buf, "%08llx", static_cast<unsigned long long>(v));
        return buf;
    }
};

TEST_F(InstCrashTest, FaultWritesEverySectionAndTheFrameChainUntilItStopsRising) {
    // The sanitizer's own fault handling stays out of the way of the report.
    const std::string no_sanitizer_handlers =
        "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:handle_abort=0:detect_"
        "leaks=0";
    for (const char* kind : {"lower", "unmapped"}) {
        const std::string dump = Path(std::string(kind) + ".log");
        platform::LaunchResult r =
            Run(INSTALLER_TESTCHILD, {"fault", dump, kind}, "", {no_sanitizer_handlers});
        ASSERT_EQ(r.outcome, platform::LaunchOutcome::kKilled) << kind << ": " << Read(Path("err.txt"));
        EXPECT_EQ(r.signal, SIGSEGV) << kind;
        const uint64_t base = std::stoull(Read(Path("out.txt")), nullptr, 16);
        const std::string report = Read(dump);
        EXPECT_EQ(Read(Path("err.txt")), report) << kind;  // standard error gets the same

        const std::vector<std::string> lines = Lines(report);
        const std::string expected_heads[] = {"", "", "=============================================="};
        ASSERT_EQ(lines.size(), 35u) << report;
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(lines[i], expected_heads[i]);
        EXPECT_EQ(lines[3].size(), 24u) << lines[3];  // "Www Mmm dd hh:mm:ss yyyy"
        EXPECT_EQ(lines[5].rfind("Exception Nr. 0000000b an Adr. ", 0), 0u) << lines[5];
        EXPECT_NE(lines[5].find(" aufgetreten!"), std::string::npos);
        size_t at = 0;
        for (const char* section :
             {"CPU Register:", "EAX=", "EBX=", "ECX=", "EDX=", "FPU:", "CW =", "EO =", "FPU Register-Area:",
              "Stapelwerte:", "Callstack:", "Frame    EIP      Param1   Param2   Param3   Param4"}) {
            size_t found = report.find(section, at);
            ASSERT_NE(found, std::string::npos) << section << " after " << at << "\n" << report;
            at = found;
        }
        // The frame pointer at the fault is the chain's start.
        EXPECT_NE(report.find("EBP=" + Hex(base) + "\n"), std::string::npos);
        // The stack section: four lines of eight words.
        size_t stack = report.find("Stapelwerte:\n") + 13;
        std::vector<std::string> stack_lines =
            Lines(report.substr(stack, report.find("\nCallstack") - stack));
        EXPECT_EQ(stack_lines.size(), 4u);
        for (const auto& l : stack_lines)
            EXPECT_EQ(Lines(l).size() == 1 ? std::count(l.begin(), l.end(), ' ') : 0, 7) << l;

        // The context's record with its four words, record A with four
        // parameters, record B with the one parameter below its successor;
        // the successor ends the chain.
        std::vector<std::string> frames = Lines(report.substr(report.find("Param4\n") + 7));
        ASSERT_EQ(frames.size(), 3u) << report;
        EXPECT_EQ(std::count(frames[0].begin(), frames[0].end(), ' '), 5) << frames[0];
        EXPECT_EQ(frames[1], Hex(base) + " 00001111 c0de0002 c0de0003 c0de0004 c0de0005");
        EXPECT_EQ(frames[2], Hex(base + 48) + " 00002222 c0de0008");
    }
}

}  // namespace
