// The simulated line: rules, timing on the clock, the COM-PORT-OPTION answers.
#include "sim/simline.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/rfc2217.h"

namespace {

// The test clock moves only by Advance, so due times can be checked to the micro.
TEST(SimLine, RulesAnswerAfterTheirDelayOnTheClock) {
    platform::TestClock clock;
    platform::ScopedClock scoped(&clock);
    SimLine line;
    SimLineInit(&line);
    std::string error;
    ASSERT_TRUE(SimLineParseRules(
        "# unit prompt\n\non 0d0d answer 3e after 30\r\non 4142 answer ff after 0\n", &line.rules, &error))
        << error;
    // One 0d is not enough for the first rule, so nothing is scheduled; it stays in heard, and the
    // next call completes the pair.
    SimLineReceive(&line, "x\r");
    EXPECT_EQ(-1, SimLineNextDue(&line));
    // The 3e is due at 30000 micros. The ff has no delay of its own but is held to the same time
    // by the queue.
    SimLineReceive(&line, "\rAB");  // both rules fire; the second answer queues behind the first
    EXPECT_EQ("", SimLineTake(&line, 10));
    clock.Advance(29999);
    EXPECT_EQ("", SimLineTake(&line, 10));
    clock.Advance(1);
    EXPECT_EQ(">\xff", SimLineTake(&line, 10));
    // One tx entry, because one take fetched both bytes; the empty takes before it left no entry.
    EXPECT_EQ((std::vector<std::string>{"0 rx 780d", "0 rx 0d4142", "30 tx 3eff"}), line.log);
}

TEST(SimLine, BadRulesNameTheirLine) {
    std::vector<SimRule> rules;
    std::string error;
    // In turn: missing words, odd hex length, negative delay, wrong first word, a missing value
    // that shifts the later words by one, and a word too many.
    for (const char* text :
         {"on 0d answer 3e", "on 0 answer 3e after 1", "on 0d answer 3e after -1",
          "when 0d answer 3e after 1", "on  answer 3e after 1", "on 0d answer 3e after 1 more"}) {
        EXPECT_FALSE(SimLineParseRules(std::string("# ok\n") + text + "\n", &rules, &error)) << text;
        EXPECT_EQ(0u, error.find("rule line 2: ")) << error;
    }
}

TEST(SimLine, ComPortCommandsSetAndAnswer) {
    using namespace platform;
    SimLine line;
    SimLineInit(&line);
    bool answered = false;
    EXPECT_EQ(ComPortBaudValue(38400),
              SimLineCommand(&line, kComSetBaudrate, ComPortBaudValue(38400), &answered));
    EXPECT_TRUE(answered);
    EXPECT_EQ(ComPortBaudValue(38400),
              SimLineCommand(&line, kComSetBaudrate, ComPortBaudValue(0), &answered));
    EXPECT_EQ("\x07", SimLineCommand(&line, kComSetDatasize, "\x07", &answered));
    // 9 is outside 5..8, so the answer is the 7 set before.
    EXPECT_EQ("\x07", SimLineCommand(&line, kComSetDatasize, "\x09", &answered));  // refused, current kept
    EXPECT_EQ("\x03", SimLineCommand(&line, kComSetParity, "\x03", &answered));
    EXPECT_EQ("\x02", SimLineCommand(&line, kComSetStopsize, "\x02", &answered));
    EXPECT_EQ("\x08", SimLineCommand(&line, kComSetControl, "\x08", &answered));
    EXPECT_EQ("\x08", SimLineCommand(&line, kComSetControl, "\x07", &answered));  // asks DTR
    // RTS has not been set yet, so the answer is the code for off.
    EXPECT_EQ("\x0c", SimLineCommand(&line, kComSetControl, "\x0a", &answered));  // asks RTS
    line.answer_pins = false;
    // The pin changes although no answer comes, as a client facing a silent server would find.
    SimLineCommand(&line, kComSetControl, "\x0b", &answered);
    EXPECT_FALSE(answered);
    EXPECT_TRUE(line.rts);
    SimLineCommand(&line, kComNotifyLinestate, "\x01", &answered);
    EXPECT_FALSE(answered);
    // No test clock is installed here, so the times are cut off and only the events compared. The
    // questions and the refused data size must not appear among them.
    std::vector<std::string> events;
    for (const std::string& e : line.log)
        events.push_back(e.substr(e.find(' ') + 1));
    EXPECT_EQ((std::vector<std::string>{"baud 38400", "datasize 7", "parity even", "stopsize 2", "dtr on",
                                        "rts on unanswered"}),
              events);
}

}  // namespace
