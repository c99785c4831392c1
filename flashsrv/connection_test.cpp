// The connection check and the mode changes against the simulated unit in
// virtual time: the unit at its bug prompt, at its diagnostic prompt, in normal
// mode, silent with a damaged bug application, and reset by the operator.
#include "flashsrv/connection.h"

#include <gtest/gtest.h>

#include "flashsrv/tcu_test_env.h"
#include "flashsrv/unitshell.h"

namespace {

using tcutest::TcuEnv;

class Connection : public TcuEnv {
  protected:
    // A database with the bug application "rombug" (1000 bytes at 0x50000).
    void MakeDatabase() {
        tcutest::WriteBugImage(dir_ / "bug.bin", 1000, "2.22C");
        ASSERT_EQ(0, testutil::RunProgram({"srec_cat", "bug.bin", "-binary", "-offset", "0x50000", "-o",
                                           "bug.s28", "-motorola", "-address-length=3", "-obs=32"}));
        ASSERT_EQ(0, tcutest::Flashdb({"flash.db", "--srec", "rombug", "bug.s28"}));
    }

    // Restarts the unit with the Dask pin off: it comes up in normal mode.
    void ToNormalMode() {
        ASSERT_EQ(0, SetDaskPin(0));
        SimTcuPress(&tcu_, &line_, unit_.clock.NowMicros(), 5000);
        Wait(8000);
        ASSERT_EQ(kTcuNormal, tcu_.state);
    }

    std::string LineLog() const {
        std::string text;
        for (const std::string& e : line_.log)
            text += e + "\n";
        return text;
    }
};

TEST_F(Connection, AtTheBugPromptOneProbeIsEnough) {
    StartUnit("");
    line_.log.clear();
    EXPECT_EQ(0, CheckTCUState(5));
    EXPECT_EQ(1, Logged("rx "));
    EXPECT_EQ(1, Received("\r\r"));
}

TEST_F(Connection, AtTheDiagPromptTheUnitGetsSd) {
    StartUnit("");
    ASSERT_EQ(0, SendCommand("sd\r", kReplyDiagPrompt, 1, 5000, 0, kMatchFirst));
    line_.log.clear();
    EXPECT_EQ(0, CheckTCUState(7));
    EXPECT_EQ(2, Received("\r\r"));
    EXPECT_EQ(1, Received("sd\r"));
    EXPECT_EQ(3, Logged("rx "));
    EXPECT_EQ(kTcuDiag, tcu_.state);
}

TEST_F(Connection, AnUnknownModeEndsAfterBothProbes) {
    StartUnit("");
    ToNormalMode();
    line_.log.clear();
    EXPECT_EQ(-23, CheckTCUState(8));
    EXPECT_EQ(2, Received("\r\r"));
    EXPECT_EQ(2, Logged("rx "));
    EXPECT_EQ(0, Logged("rts ") + Logged("dtr "));
    EXPECT_TRUE(Progress().empty());
}

TEST_F(Connection, FromNormalModeBySoftwareAndByTheOperator) {
    for (int mode : {5, 9}) {
        StartUnit("fault long_reset_only\n");
        ToNormalMode();
        ASSERT_EQ(0, SetDaskPin(1));
        operator_.presses.clear();
        line_.log.clear();
        int forced = 0;
        EXPECT_EQ(0, CheckConnection(&forced, mode)) << mode;
        EXPECT_EQ(kTcuBug, tcu_.state) << mode;
        EXPECT_TRUE(line_.rts);
        if (mode == 5) {
            // PMT mode, diagnostic power-down, ignition off and on.
            EXPECT_EQ(1, Received("\\normal\r\\pmt\r"));
            EXPECT_EQ(1, Received("f14 0\r"));
            EXPECT_TRUE(operator_.presses.empty());
        } else {
            EXPECT_EQ(0, Received("f14 0\r"));
            EXPECT_EQ(std::vector<int>{5000}, operator_.presses);
        }
    }
    EXPECT_EQ((std::vector<std::string>{"18", "1"}), Progress());
}

TEST_F(Connection, ASilentUnitGetsItsBugApplicationFlashed) {
    struct Case {
        int mode;
        uint32_t time_limit;
        int reaction_ms;
        int attempts;
        std::vector<std::string> progress;
    } cases[] = {
        {5, kDaskIdentityTimeLimit, 2000, 11, {"8", "10", "24", "27", "10", "1"}},
        {7, kDaskRecoverTimeLimit, 2000, 719, {"8", "10", "24", "27", "10", "1"}},
        // A slow operator: the reset asked for first comes after the attempts.
        {9, kDaskIdentityTimeLimit, 70000, 11, {"18", "18", "24", "27", "18", "1"}},
    };
    for (const Case& c : cases) {
        StartUnit("fault bug_damaged\n");
        line_.log.clear();
        MakeDatabase();
        std::fclose(gDask.progress_file);
        gDask.progress_file = std::fopen(progress_.c_str(), "wb");
        operator_ = SimOperator(&tcu_, progress_);
        operator_.reaction_ms = c.reaction_ms;
        line_.device = &operator_;
        gDask.operation_time_limit = c.time_limit;
        int forced = 1;
        std::string log = LogOf([&] { EXPECT_EQ(0, CheckConnection(&forced, c.mode)) << c.mode; });
        EXPECT_EQ(0, forced);
        EXPECT_EQ(1 + c.attempts, Received("Tolvin\r")) << c.mode;
        std::vector<std::string> progress;
        for (const std::string& p : Progress())
            if (p.find(':') == std::string::npos) progress.push_back(p);
        EXPECT_EQ(c.progress, progress) << c.mode;
        EXPECT_FALSE(tcu_.bug_damaged);
        EXPECT_EQ(kTcuBug, tcu_.state);
        EXPECT_NE(std::string::npos, log.find("SendCommand returned: (-9)")) << log;
    }
}

// A unit whose bug application was cut off by a flash still runs its normal
// mode: it answers the mode-change word, but after the reset into the bug
// application only its boot code's "$$:" comes. The reset by software (waits
// of 5 s, the last one quiet) and the operator's reset (one long wait that saw
// "$$:") both lead to the forced flash of the bug application.
TEST_F(Connection, ABrokenBugApplicationBehindNormalModeIsFlashedAgain) {
    const struct Case {
        int mode;
        std::vector<std::string> progress;
    } cases[] = {
        {5, {"10", "24", "27", "10", "1"}},
        {9, {"18", "18", "24", "27", "18", "1"}},
    };
    for (const Case& c : cases) {
        StartUnit("fault bug_damaged\n");
        MakeDatabase();
        ToNormalMode();
        ASSERT_EQ(0, SetDaskPin(1));
        std::fclose(gDask.progress_file);
        gDask.progress_file = std::fopen(progress_.c_str(), "wb");
        operator_ = SimOperator(&tcu_, progress_);
        line_.device = &operator_;
        gDask.operation_time_limit = kDaskIdentityTimeLimit;
        int forced = 1;
        EXPECT_EQ(0, CheckConnection(&forced, c.mode)) << c.mode;
        EXPECT_EQ(0, forced) << c.mode;
        std::vector<std::string> progress;
        for (const std::string& p : Progress())
            if (p.find(':') == std::string::npos) progress.push_back(p);
        EXPECT_EQ(c.progress, progress) << c.mode;
        EXPECT_FALSE(tcu_.bug_damaged) << c.mode;
        EXPECT_EQ(kTcuBug, tcu_.state) << c.mode;
    }
}

TEST_F(Connection, WithoutForcedUpdateASilentUnitFails) {
    StartUnit("fault bug_damaged\n");
    gDask.operation_time_limit = kDaskIdentityTimeLimit;
    int forced = 0;
    EXPECT_EQ(-9, CheckConnection(&forced, 5));
    EXPECT_EQ((std::vector<std::string>{"8"}), Progress());
    EXPECT_EQ(12, Received("Tolvin\r"));

    line_.log.clear();
    forced = 2;
    EXPECT_EQ(-23, CheckConnection(&forced, 5));
    EXPECT_EQ(-23, CheckConnection(nullptr, 5));
    EXPECT_TRUE(line_.log.empty());
}

TEST_F(Connection, GoToNormalModeSwitchesNothingOnAMuteUnit) {
    StartUnit("fault bug_damaged\n");
    line_.log.clear();
    EXPECT_EQ(-9, GoToNormalMode());
    EXPECT_EQ(0, Logged("rts ") + Logged("dtr "));
    EXPECT_EQ(1, Received("sd\r"));
    EXPECT_TRUE(line_.rts);
    EXPECT_TRUE(line_.dtr);
}

TEST_F(Connection, GoToNormalModeRestartsTheUnitWithTheDaskPinOff) {
    StartUnit("");
    int64_t start = NowMs();
    EXPECT_EQ(0, GoToNormalMode());
    EXPECT_EQ(kTcuNormal, tcu_.state);
    EXPECT_FALSE(line_.rts);
    EXPECT_TRUE(line_.dtr);
    EXPECT_EQ(1, Received("E65KAL OFF\r"));
    EXPECT_GE(NowMs() - start, 10000);  // the ignition stays off for 10 s
    EXPECT_TRUE(Progress().empty());
}

TEST_F(Connection, GoToNormalModeMostWaitsForTheOperatorsLongReset) {
    StartUnit("fault long_reset_only\n");
    operator_.reaction_ms = 60000;
    EXPECT_EQ(0, GoToNormalModeMost());
    EXPECT_EQ(kTcuNormal, tcu_.state);
    EXPECT_FALSE(line_.rts);
    EXPECT_EQ((std::vector<std::string>{"18"}), Progress());
    EXPECT_EQ(std::vector<int>{5000}, operator_.presses);
    // The word is sent every 5.2 s until the unit answers after the reset.
    EXPECT_GE(Received("Tolvin\r"), 11);
    EXPECT_LE(Received("Tolvin\r"), 14);
}

TEST_F(Connection, PowerOffSwitchesTheUnitOffFromNormalMode) {
    StartUnit("");
    ToNormalMode();
    EXPECT_EQ(0, PowerOffTCU()) << LineLog();
    EXPECT_EQ(kTcuOff, tcu_.state);
    EXPECT_FALSE(line_.dtr);

    // At the bug prompt the mode menu does not open.
    StartUnit("");
    std::string log = LogOf([&] { EXPECT_EQ(-9, PowerOffTCU()); });
    EXPECT_NE(std::string::npos, log.find("Switch to PMT failed!")) << log;
    EXPECT_EQ(kTcuBug, tcu_.state);
}

}  // namespace
