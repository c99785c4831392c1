// Tests of progrun's telegram layer against the simulated vehicle, in-process
// on a test clock: attempts, busy answers, waits, the trace, and the telegrams
// the sending instructions build.
#include "tools/progrun/vmtelegram.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "common/test_util.h"
#include "runtime/simtest.h"
#include "tools/progrun/vm_test_util.h"

namespace {

using testutil::CountOf;

// ECU record ECU01: protocol 1, address 0x12; ECU05: protocol 5, same address.
const char kEcus[] = "S ECU01 1 18 0 0 0 00 00 00 00\nS ECU05 5 18 0 0 0 00 00 00 00\n";
const char kStart1[] = "V X 00\nV X 0E 45 43 55 30 31 00\n";
const char kStart5[] = "V X 00\nV X 0E 45 43 55 30 35 00\n";
// SENDTG of 12 04 00 03 with answer mode -2 (status byte at 3).
const char kSend[] = "V X 0B 04 00 FE FF 00 00 12 04 00 03\n";
// Where in a second of the clock a wait starts.
const int64_t kPhases[] = {0, 1, 250000, 500000, 850000, 999999};

class VmTelegramTest : public ::testing::Test {
  protected:
    void SetUp() override { bench_.env().WriteTreeFile("work/PROGRUN.TRC", ""); }
    void TearDown() override {
        vm_trace_close();
        hoi_init();
    }

    // Describes the ECU at 0x12 with the rules, loads and runs the program with
    // the trace open; the last step's result.
    int RunWith(const std::string& rules, const std::string& program) {
        bench_.env().car().ReplaceEcu("ecu12.prg", "address 0x12\n" + rules);
        bench_.OpenRuntime();
        bench_.env().car().ClearCallLog();
        EXPECT_EQ(bench_.Load(std::string(kEcus) + program), 0);
        vm_trace_open();
        int result = bench_.Run();
        vm_trace_close();
        return result;
    }
    std::string Trace() { return bench_.env().ReadTreeFile("work/PROGRUN.TRC"); }
    size_t Sends() { return CountOf(bench_.env().car().CallLog(), "\"SENDE_TELEGRAMM\""); }
    bool Sent(const std::string& bytes) {
        return bench_.env().car().CallLog().find("\"SENDE_TELEGRAMM\", <" + bytes + ">") != std::string::npos;
    }
    // Moves the clock `phase` microseconds past the next whole second.
    void MoveToPhase(int64_t phase) {
        platform::TestClock& c = bench_.clock();
        c.Advance(1000000 - c.NowMicros() % 1000000 + phase);
    }

    testutil::VmBench bench_;
};

TEST_F(VmTelegramTest, AnAnswerIsTracedAndSetsTheFlag) {
    ASSERT_EQ(RunWith("telegram 12 04 00 03 = 12 00 05 A0 77\n", std::string(kStart1) + kSend + "V X 06\n"),
              VM_STEP_ENDED);
    EXPECT_EQ(vm_machine().flag, 1);
    EXPECT_EQ(vm_machine().buffer[0][4], 0x77);
    EXPECT_EQ(Trace(), "\r\nA: 12 04 00 03 \r\nE: 12 00 05 A0 77 \r\n");
    EXPECT_EQ(Sends(), 1u);
}

TEST_F(VmTelegramTest, RepeatThreeToASilentEcuSendsThreeTimes) {
    ASSERT_EQ(RunWith("", std::string(kStart1) + "V X 31 03\n" + kSend + "V X 06\n"), VM_STEP_ENDED);
    EXPECT_EQ(vm_machine().flag, 0);
    EXPECT_EQ(CountOf(Trace(), "A: 12 04 00 03 \r\n"), 3u);
    EXPECT_EQ(CountOf(Trace(), "E: "), 0u);
    EXPECT_EQ(Sends(), 3u);
}

TEST_F(VmTelegramTest, RepeatZeroSendsNothing) {
    ASSERT_EQ(
        RunWith("telegram 12 * = 12 00 05 A0\n", std::string(kStart1) + "V X 31 00\n" + kSend + "V X 06\n"),
        VM_STEP_ENDED);
    EXPECT_EQ(vm_machine().flag, 0);
    EXPECT_EQ(Sends(), 0u);
}

TEST_F(VmTelegramTest, BusyAnswersAreSentAgainUpToTenTimes) {
    ASSERT_EQ(RunWith("telegram 12 04 00 03 = 12 00 05 0B\n", std::string(kStart1) + kSend + "V X 06\n"),
              VM_STEP_ENDED);
    EXPECT_EQ(vm_machine().flag, 0);
    EXPECT_EQ(Sends(), 10u);
    EXPECT_EQ(CountOf(Trace(), "E: 12 00 05 0B \r\n"), 10u);

    ASSERT_EQ(RunWith("telegram 12 04 00 03 = 12 00 05 0B | 12 00 05 0B | 12 00 05 A0\n",
                      std::string(kStart1) + kSend + "V X 06\n"),
              VM_STEP_ENDED);
    EXPECT_EQ(vm_machine().flag, 1);
    EXPECT_EQ(Sends(), 3u);
}

TEST_F(VmTelegramTest, NegativeAndOtherBusyAnswersGiveNoAnswer) {
    const std::string program = std::string(kStart1) + kSend + "V X 06\n";
    ASSERT_EQ(RunWith("telegram 12 04 00 03 = 12 00 05 0A\n", program), VM_STEP_ENDED);
    EXPECT_EQ(vm_machine().flag, 0);
    ASSERT_EQ(RunWith("telegram 12 04 00 03 = 12 00 08 0B\n", program), VM_STEP_ENDED);  // k = 5
    EXPECT_EQ(vm_machine().flag, 0);
    EXPECT_EQ(Sends(), 1u);
}

TEST_F(VmTelegramTest, ProtocolFiveTakesAZeroBAsAnswer) {
    ASSERT_EQ(RunWith("telegram 12 04 00 03 = 12 00 05 0B\n", std::string(kStart5) + kSend + "V X 06\n"),
              VM_STEP_ENDED);
    EXPECT_EQ(vm_machine().flag, 1);
    EXPECT_EQ(Sends(), 1u);
    EXPECT_EQ(vm_busy_byte(5), 0xA1);
    EXPECT_EQ(vm_busy_byte(6), 0xA1);
    EXPECT_EQ(vm_busy_byte(4), 0x0B);
}

TEST_F(VmTelegramTest, BusyWithATimeWaitsOnTimerOneWithoutSendingAgain) {
    struct Case {
        const char* answer;
        int64_t seconds;  // timer 1 of t / 200 + 2 units, whole seconds
    } cases[] = {
        {"12 00 07 0B 00 C8", 1},   // 200 ms: 3 units
        {"12 00 07 0B 03 E8", 2},   // 1000 ms: 7 units
        {"12 00 07 0B FF FF", 11},  // capped at 10000 ms: 52 units
    };
    for (const Case& c : cases) {
        for (int64_t phase : kPhases) {
            bench_.env().car().Describe("ecu12.prg", std::string("address 0x12\ntelegram 12 04 00 03 = ") +
                                                         c.answer + " | 12 00 05 A0\n");
            bench_.OpenRuntime();
            bench_.env().car().ClearCallLog();
            ASSERT_EQ(bench_.Load(std::string(kEcus) + kStart1), 0);
            ASSERT_EQ(bench_.Run(), VM_STEP_ERROR);  // runs past its end after STASGP
            MoveToPhase(phase);
            const int64_t start = bench_.clock().NowMicros();
            const uint8_t header[6] = {4, 0, 0xFE, 0xFF, 0, 0};
            const uint8_t telegram[4] = {0x12, 0x04, 0x00, 0x03};
            EXPECT_EQ(vm_exchange(header, telegram, vm_machine().buffer[0]), 1) << c.answer;
            const int64_t waited = bench_.clock().NowMicros() - start;
            EXPECT_GE(waited, c.seconds * 1000000) << c.answer << " at " << phase;
            EXPECT_LT(waited, c.seconds * 1000000 + 100000) << c.answer << " at " << phase;
            EXPECT_EQ(Sends(), 1u) << c.answer;
            bench_.env().car().ReplaceEcu("ecu12.prg", "address 0x12\n");
        }
    }
}

TEST_F(VmTelegramTest, WaitTakesItsTwoBytesAsMillisecondsAndWaitsAllOfThem) {
    struct Case {
        uint16_t millis;
        int64_t seconds;  // t / 200 + 2 units of 200 ms, rounded up to whole seconds
    } cases[] = {{0, 1}, {500, 1}, {1000, 2}, {0x7FFF, 33}, {0xFFFF, 66}};  // 65535 ms: 255 + 74 units
    for (const Case& c : cases) {
        for (int64_t phase : kPhases) {
            MoveToPhase(phase);
            const int64_t start = bench_.clock().NowMicros();
            EXPECT_EQ(vm_wait(c.millis), 1);
            const int64_t waited = bench_.clock().NowMicros() - start;
            EXPECT_GE(waited, c.seconds * 1000000) << c.millis << " at " << phase;
            EXPECT_LT(waited, c.seconds * 1000000 + 100000) << c.millis << " at " << phase;
        }
    }
}

TEST_F(VmTelegramTest, BytesBeyondAShortAnswerAreMissingNeverData) {
    // The first answer leaves A0 at the status position and 27 10 (10000 ms)
    // after it; the second telegram's answer is cut short.
    const std::string program = std::string(kStart1) + kSend + "V X 0B 04 00 FE FF 00 00 12 04 00 04\nV X 06\n";
    struct Case {
        const char* answer;
        int count;
        int flag;
    } cases[] = {
        {"12", 1, 0},
        {"12 00 05", 3, 0},        // no status byte
        {"12 00 07 0B", 4, 0},     // busy, the time it asks for missing
        {"12 00 07 0B 00", 5, 0},  // half of the time
        {"12 00 04 A0", 4, 1},     // complete up to its status byte
    };
    for (const Case& c : cases) {
        const int64_t start = bench_.clock().NowMicros();
        ASSERT_EQ(RunWith(std::string("telegram 12 04 00 03 = 12 00 07 A0 27 10 55\ntelegram 12 04 00 04 = ") +
                              c.answer + "\n",
                          program),
                  VM_STEP_ENDED)
            << c.answer;
        EXPECT_EQ(vm_machine().flag, c.flag) << c.answer;
        EXPECT_EQ(Sends(), 2u) << c.answer;
        EXPECT_LT(bench_.clock().NowMicros() - start, 1000000) << c.answer;  // no busy wait
        // Nothing of the first answer is left after the second one.
        for (int i = c.count; i < 7; ++i)
            EXPECT_EQ(vm_machine().buffer[0][i], 0) << c.answer << " byte " << i;
    }

    // CODEDC writes back bytes 5 to 12 of the answer: a shorter answer is not written back.
    ASSERT_EQ(RunWith("telegram 2E 00 05 00 = 2E 00 0D A0 11 12 13\ntelegram 2E * = 2E 00 04 A0\n",
                      std::string(kStart1) + "V X 15 99\nV X 06\n"),
              VM_STEP_ENDED);
    EXPECT_EQ(vm_machine().flag, 0);
    EXPECT_EQ(Sends(), 1u);
}

// Every instruction that reads the receive buffer after the four-byte answer
// 12 04 A0 77 (answer mode -1): one that would read a byte past the answer is
// not carried out and gives flag 0, as a telegram without an answer does, and
// the program goes on; bytes the program writes itself are data.
TEST_F(VmTelegramTest, InstructionsNeverTakeBytesPastTheAnswerAsData) {
    struct Case {
        const char* name;
        const char* lines;  // after the exchange and 55 put into buffer 2 at 1
        int flag;
        int buf2;      // buffer 2's first byte afterwards
        size_t sends;  // telegrams sent, the exchange's included
    } cases[] = {
        {"CMPSGA within", "V X 03 04 01 77\n", 1, 0x55, 1},
        {"CMPSGA byte 6 with 00", "V X 03 06 01 00\n", 0, 0x55, 1},
        {"CMPSGA from within to past", "V X 03 04 02 77 00\n", 0, 0x55, 1},
        {"CMPSGB within", "V X 19 04 70 7F\n", 1, 0x55, 1},
        {"CMPSGB past", "V X 19 06 00 FF\n", 0, 0x55, 1},
        {"CMPCHK past", "V X 11\nV X 14 06\n", 0, 0x55, 1},
        {"COMPAR within", "V X 30 00 01 00 00 04 77\n", 1, 0x55, 1},
        {"COMPAR equal past", "V X 30 00 01 00 00 06 00\n", 0, 0x55, 1},
        {"COMPAR smaller, two bytes half past", "V X 30 FF 02 00 00 04 FF FF\n", 0, 0x55, 1},
        {"MOV within", "V X 1A 01 02 01 00 04\n", 1, 0x77, 1},
        {"MOV past", "V X 1A 02 02 01 00 04\n", 0, 0x55, 1},
        {"PUT past", "V X 1B 01 02 01 00 05\n", 0, 0x55, 1},
        {"AND source past", "V X 1C 01 02 01 00 06\n", 0, 0x55, 1},
        {"OR target past", "V X 1D 01 00 06 02 01\n", 0, 0x55, 1},
        {"XOR source past", "V X 1E 01 02 01 00 06\n", 0, 0x55, 1},
        {"NEG past", "V X 1F 01 00 06\n", 0, 0x55, 1},
        {"CHKSGA past, then PUTCHK", "V X 12 03 04\nV X 23 02 01\n", 0, 0x55, 1},
        {"ADD past", "V X 2B 01 00 06 02 01 02 01\n", 0, 0x55, 1},
        // SENDBF of 12 and a check byte out of answer byte 6 (counted from 0):
        // not sent when the byte lands in the telegram, sent when outside it.
        {"SENDBF past", "V X 20 08 01 01 02 00 FF FF 00 00 12 00\nV X 24 06 07 00 00\n", 0, 0x55, 1},
        {"SENDBF past, outside the telegram",
         "V X 20 08 01 01 02 00 FF FF 00 00 12 00\nV X 31 01\nV X 24 06 10 00 00 00\n", 0, 0x55, 2},
        // SWAP carries the missing bytes into the other buffer.
        {"SWAP, then MOV within", "V X 22 00 02\nV X 1A 01 03 01 02 04\n", 1, 0x12, 1},
        {"SWAP, then MOV past", "V X 22 00 02\nV X 1A 01 03 01 02 06\n", 0, 0x12, 1},
        // What the program writes is data.
        {"PUTC, then CMPSGA", "V X 21 01 00 06 00\nV X 03 06 01 00\n", 1, 0x55, 1},
        {"MOVC, then CMPSGA", "V X 20 01 00 01 12\nV X 03 06 01 00\n", 1, 0x55, 1},
    };
    const std::string exchange =
        std::string(kStart1) + "V X 0B 04 00 FF FF 00 00 12 04 00 03\nV X 20 01 02 01 55\n";
    for (const Case& c : cases) {
        ASSERT_EQ(RunWith("telegram 12 04 00 03 = 12 04 A0 77\n", exchange + c.lines + "V X 06\n"),
                  VM_STEP_ENDED)
            << c.name;
        EXPECT_EQ(vm_machine().flag, c.flag) << c.name;
        EXPECT_EQ(vm_machine().buffer[2][0], c.buf2) << c.name;
        EXPECT_EQ(Sends(), c.sends) << c.name;
    }
    // A send without an answer: no byte is data.
    ASSERT_EQ(RunWith("telegram 12 04 00 03 = 12 04 A0 77\n",
                      exchange + "V X 0B 04 00 FF FF 00 00 12 04 00 09\nV X 08\nV X 03 01 01 12\nV X 06\n"),
              VM_STEP_ENDED);
    EXPECT_EQ(vm_machine().flag, 0);
}

// A checksum that a CHKSGA skipped for a missing byte would have built is
// missing itself until the next RSTCHK: CMPCHK and PUTCHK against it give
// flag 0, WRICHK does not send it. Before the first exchange the receive
// buffer holds the reset's zeros, which are data.
TEST_F(VmTelegramTest, AChecksumOutOfAMissingByteIsMissingAndTheResetsZerosAreData) {
    const std::string exchange = "V X 0B 04 00 FF FF 00 00 12 04 00 03\nV X 20 01 02 01 55\n";
    const char* const skipped = "V X 11\nV X 12 01 08\n";  // RSTCHK, CHKSGA 1 8: past the answer
    struct Case {
        const char* name;
        std::string lines;  // after STASGP
        int flag;
        int buf2;          // buffer 2's first byte afterwards
        size_t sends;      // telegrams sent
        const char* sent;  // a telegram that must have been sent, or null
    } cases[] = {
        {"CHKSGA past, CMPCHK", exchange + skipped + "V X 14 04\n", 0, 0x55, 1, nullptr},
        {"CHKSGA past, CHKSGA within, CMPCHK", exchange + skipped + "V X 12 04 01\nV X 14 04\n", 0, 0x55, 1,
         nullptr},
        {"CHKSGA past, PUTCHK", exchange + skipped + "V X 08\nV X 23 02 01\n", 0, 0x55, 1, nullptr},
        {"CHKSGA past, RSTCHK, CMPCHK", exchange + skipped + "V X 11\nV X 14 04\n", 1, 0x55, 1, nullptr},
        {"CHKSGA past, RSTCHK, PUTCHK", exchange + skipped + "V X 11\nV X 23 02 01\n", 0, 0x00, 1, nullptr},
        {"CHKSGA within, CMPCHK", exchange + "V X 11\nV X 12 01 01\nV X 14 01\n", 1, 0x55, 1, nullptr},
        // WRICHK with the checksum into the telegram, and past it.
        {"CHKSGA past, WRICHK", exchange + skipped + "V X 08\nV X 13 09 03 00 FF FF 00 00 12 03 00\n", 0, 0x55,
         1, nullptr},
        {"CHKSGA past, WRICHK outside the telegram",
         exchange + skipped + "V X 13 0A 03 00 FF FF 00 00 12 03 00 00\n", 1, 0x55, 2, "12 03 00"},
        // The first telegram: check byte 5A ^ 04 ^ 08 ^ receive byte 0 (zero).
        {"SENDBF first", "V X 20 0A 01 01 04 00 FF FF 00 00 5A 04 08 00\nV X 24 00 09 00 03 80\n", 1, 0x00, 1,
         "5A 04 08 56"},
        {"MOV from the receive buffer first", "V X 20 01 02 01 55\nV X 1A 01 02 01 00 01\n", 1, 0x00, 0,
         nullptr},
        {"CHKSGA, CMPCHK first", "V X 11\nV X 12 01 10\nV X 14 20\n", 1, 0x00, 0, nullptr},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(RunWith("telegram 12 04 00 03 = 5A 05 A0 00 34\ntelegram 12 03 * = 12 03 A0\n"
                          "telegram 5A * = 5A 04 A0 00\n",
                          kStart1 + c.lines + "V X 06\n"),
                  VM_STEP_ENDED)
            << c.name;
        EXPECT_EQ(vm_machine().flag, c.flag) << c.name;
        EXPECT_EQ(vm_machine().buffer[2][0], c.buf2) << c.name;
        EXPECT_EQ(Sends(), c.sends) << c.name;
        if (c.sent) {
            EXPECT_TRUE(Sent(c.sent)) << c.name << "\n" << bench_.env().car().CallLog();
        }
    }
}

// Every VM program the demo ships against its ECU answering with the status
// byte alone: one that moves answer data counts the ECU as answered only once
// the data have moved, so this answer leaves its register word clear; one that
// takes no data counts it as answered.
TEST_F(VmTelegramTest, DemoProgramsCountAnAnswerWithoutItsDataAsNone) {
    const std::regex ecu_line("^S \\S+ \\d+ (\\d+) ");
    const std::regex reads_answer("\\nV [X01] 1[AB] [0-9A-F]{2} [0-9A-F]{2} [0-9A-F]{2} 00 ");
    std::vector<std::filesystem::path> programs = {TREL_DEMO_DIR "/series/E39/data/kmoff_lm.vm"};
    for (const auto& entry : std::filesystem::directory_iterator(TREL_DEMO_DIR "/series/E39/vm"))
        programs.push_back(entry.path());
    int reading = 0;
    for (const auto& path : programs) {
        const std::string text = testutil::ReadFile(path);
        std::smatch ecu;
        ASSERT_TRUE(std::regex_search(text, ecu, ecu_line)) << path;
        char address[8];
        std::snprintf(address, sizeof address, "%02X", std::stoi(ecu[1]));
        bench_.env().car().ReplaceEcu("ecu.prg", std::string("address 0x") + address + "\ntelegram ?? * = " +
                                                     address + " 03 A0\n");
        bench_.OpenRuntime();
        ASSERT_EQ(bench_.Load(text), 0) << path;
        ASSERT_EQ(bench_.Run(), VM_STEP_ENDED) << path;
        const bool reads = std::regex_search(text, reads_answer);
        reading += reads;
        EXPECT_EQ(vm_machine().registers[0], reads ? 0 : 1) << path;
    }
    EXPECT_GE(reading, 11);
}

TEST_F(VmTelegramTest, HeadersThatCannotBeSentAreRefused) {
    bench_.env().car().Describe("ecu12.prg", "address 0x12\ntelegram 12 * = 12 00 05 A0\n");
    bench_.OpenRuntime();
    vm_set_repeat(5);
    vm_set_ecu_params(1, 0x12, 0, 0, 0, 0, 0);
    bench_.env().car().ClearCallLog();
    uint8_t telegram[301] = {0x12};
    struct Case {
        uint8_t header[6];
        int result;
    } cases[] = {
        {{0x2D, 0x01, 0xFE, 0xFF, 0, 0}, -1},  // 301 bytes
        {{0x01, 0x00, 0x01, 0x00, 0, 0}, -1},  // mode 1: status position 0
        {{0x01, 0x00, 0x03, 0xFF, 0, 0}, -1},  // mode -253: position 254
        {{0x01, 0x00, 0x04, 0xFF, 0, 0}, 0},   // mode -252: position 253, sent; the answer ends before it
        {{0x01, 0x00, 0x00, 0x00, 0, 0}, 1},   // mode 0: position 1
    };
    for (const Case& c : cases) {
        uint8_t answer[256] = {};
        EXPECT_EQ(vm_exchange(c.header, telegram, answer), c.result) << int(c.header[2]);
    }
    EXPECT_EQ(Sends(), 2u);
    // Through the machine, the header of 301 bytes is an execution error.
    bench_.env().WriteTreeFile(
        "work/big.vm",
        std::string(kEcus) + kStart1 + "V X 20 06 01 01 2D 01 FE FF 00 00\nV X 24 00 00 00 00\nV X 06\n");
    vm_reset();
    ASSERT_EQ(vmprog_load("big.vm"), 0);
    EXPECT_EQ(bench_.Run(), VM_STEP_ERROR);
}

TEST_F(VmTelegramTest, InstructionsBuildTheirTelegrams) {
    const std::string program = std::string(kStart1) +
                                // CODEDC 0x99: ask, then write back bytes 5-12 with the 7th replaced.
                                "V X 15 99\n"
                                // WRICHK: checksum 5A into operand 9, the telegram's last byte.
                                "V X 20 01 00 01 5A\nV X 11\nV X 12 01 01\n"
                                "V X 13 09 03 00 FE FF 00 00 12 03 00\n"
                                // SENDBF: v = rx[1] ^ rx[2] (mask 20) ^ tx[1] (mask 40) into tx[8].
                                "V X 20 03 00 01 11 22 33\n"
                                "V X 20 09 01 01 03 00 FE FF 00 00 12 05 00\n"
                                "V X 24 01 08 20 40\n"
                                // SETKPM, SENDTK: header 02 00 FE FF 00 00.
                                "V X 28 00 FE FF 00 00\nV X 29 02 12 06\nV X 06\n";
    ASSERT_EQ(RunWith("telegram 2E 00 05 00 = 2E 00 0D A0 11 12 13 14 15 16 17 18\n"
                      "telegram 12 * = 12 00 04 A0\n"
                      "telegram 2E * = 2E 00 04 A0\n",
                      program),
              VM_STEP_ENDED);
    EXPECT_TRUE(Sent("2E 00 05 00"));
    EXPECT_TRUE(Sent("2E 00 0D 0E 11 12 13 14 15 16 99 18"));
    EXPECT_TRUE(Sent("12 03 5A"));
    EXPECT_TRUE(Sent("12 05 11"));
    EXPECT_TRUE(Sent("12 06"));
    EXPECT_EQ(vm_machine().flag, 1);
}

TEST_F(VmTelegramTest, WithoutTheTraceFileNothingIsTraced) {
    std::remove((bench_.env().write_dir() + "PROGRUN.TRC").c_str());
    ASSERT_EQ(RunWith("telegram 12 04 00 03 = 12 00 05 A0\n", std::string(kStart1) + kSend + "V X 06\n"),
              VM_STEP_ENDED);
    EXPECT_EQ(vm_machine().flag, 1);
    EXPECT_EQ(bench_.env().ReadTreeFile("work/PROGRUN.TRC"), "");
    EXPECT_EQ(bench_.env().ReadTreeFile("work/progrun.trc"), "");
}

}  // namespace
