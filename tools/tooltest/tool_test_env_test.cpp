// Tests of the child programs' test helper with a child of its own.
#include "tools/tooltest/tool_test_env.h"

#include <gtest/gtest.h>

namespace {

TEST(ToolEnvTest, ChildRunsInTheTreeAgainstTheVehicleAndGivesItsCode) {
    testutil::ToolEnv env;
    // The first rule stores the bytes from t5 on at address t3t4; the second returns t5 bytes from
    // there. The len byte counts the whole answer, closing xor byte included.
    env.car().Describe("codier.prg",
                       "address 0x60\n"
                       "telegram 60 ?? 0A ?? ?? * write(t3t4,t5..) = 60 len A0 xor\n"
                       "telegram 60 06 08 ?? ?? ?? = 60 len A0 mem(t3t4,t5) xor\n");
    // Stores 12 34 at address 0010. The answer is four bytes long and ends in 60 xor 04 xor A0 =
    // C4.
    testutil::ToolRun first = env.Run(TREL_TOOLTEST_CHILD, {"515", "60", "60070A00101234"});
    ASSERT_EQ(first.outcome, platform::LaunchOutcome::kExited) << first.error;
    EXPECT_EQ(first.code, 515);  // 0x0203: wider than an exit status
    EXPECT_EQ(first.out, "cwd=" + env.bin() + "\nCOD_WRITE_PATH=" + env.write_dir() +
                             "\nCOD_READ_PATH=" + env.write_dir() + ";" + env.read_dir() +
                             "\nTRELLIB_TRACE_PATH=" + env.trace_dir() + "\nanswer=60 04 A0 C4\n");
    EXPECT_EQ(env.ReadTreeFile("work/child.erg"), "done\n");

    // The next process reads what the first one stored.
    testutil::ToolRun second = env.Run(TREL_TOOLTEST_CHILD, {"-7", "60", "600608001002"});
    // Cut to an eight-bit exit status, -7 would arrive as 249.
    EXPECT_EQ(second.code, -7);
    EXPECT_NE(second.out.find("answer=60 06 A0 12 34 E0\n"), std::string::npos) << second.out;
    // One send per process: the log spans both runs, and the child's parameter job has another
    // name.
    EXPECT_EQ(testutil::CountOf(env.car().CallLog(), "__apiJobData(\"TMODE\", \"SENDE_TELEGRAMM\""), 2u);
}

TEST(ToolEnvTest, ExtraEnvironmentReplacesTheTreesAndAMissingProgramDoesNotStart) {
    testutil::ToolEnv env;
    // If child.erg cannot be opened under the replaced path, the child skips it and still ends
    // with the given code.
    testutil::ToolRun run =
        env.Run(TREL_TOOLTEST_CHILD, {"0", "60", "60"}, "child", {"COD_WRITE_PATH=/nowhere/"});
    EXPECT_EQ(run.code, 0);
    EXPECT_NE(run.out.find("COD_WRITE_PATH=/nowhere/\n"), std::string::npos);
    EXPECT_EQ(env.Run(env.bin() + "/missing", {}).outcome, platform::LaunchOutcome::kNotStarted);
}

}  // namespace
