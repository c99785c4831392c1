// Tests of the telegram layer and its timers against the simulated runtime,
// asserting on the runtime's call log; time comes from the test clock.
#include "coding/base/codsgkomm.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "coding/base/coapieba.h"
#include "coding/base/coding_test_env.h"
#include "coding/base/codtimer.h"
#include "coding/base/direkt.h"
#include "runtime/api.h"
#include "runtime/simtest.h"

namespace {

using testutil::CountOf;

// The first telegram has a wildcard in its last request byte, so 04 12 01 99 and 04 12 01 00 both
// get the same 8-byte answer. The three answers differ in length or last byte, so a test can tell
// from the answer which telegram reached the ECU.
const char kEws[] =
    "address 0x12\nkeybytes EF 8F\n"
    "telegram 04 12 01 ?? = 08 12 A0 11 22 33 44 03\n"
    "telegram 20 12 01 = 03 12 A0\n"
    "telegram 02 12 = 03 12 A1\n";

// Starts the runtime against a simulated vehicle with one ECU at 0x12 and ends it after each test.
// Tests drive the sws_ calls, then check three things: the returned bytes, the status word and
// state, and the job calls in the vehicle's log.
class TelegramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The ECU has to be described before a telegram is sent; a test that needs other behaviour
        // calls Describe again for the same file name.
        car_.Describe("ews.prg", kEws);
        ASSERT_EQ(coapiMorvaneApiInit(), 1);
        // Drops the calls made by the start, so that the counts and searches in a test see only
        // its own jobs.
        car_.ClearCallLog();
    }
    // Also runs after tests that have already ended the interface themselves, so dii_end has to
    // stand a second call.
    void TearDown() override { dii_end(); }

    // The interface parameters as the retrofit library passes them, for the ECU at `address`.
    int Sepa(uint8_t protocol, uint8_t address) {
        return sws_sepa(protocol, address, 1, 9600, 200, 0, 0, 32, 0, 0, 4000, 0, 0, 0, 0, 240);
    }

    // Declared before car_, so it is constructed first and destroyed last; the vehicle lives
    // entirely within the environment.
    testutil::CodingEnv env_;
    testutil::SimVehicle car_;
};

TEST_F(TelegramTest, TypicalExchangeSendsTheDescribedJobsAndReturnsTheAnswer) {
    ASSERT_EQ(Sepa(6, 0x12), API_READY);
    const uint8_t telegram[] = {0x04, 0x12, 0x01, 0x99};
    // A first argument of 1 sends once, 0 sends repeatedly. The expected length uint16_t(-1) is
    // 0xFFFF and shows up in the log as the low-byte-first word FF FF.
    sws_aush(1, 4, uint16_t(-1), 0, telegram);
    EXPECT_EQ(sws_zustand(), SWS_SINGLE);
    // Reading the status is what takes the state from SWS_SINGLE back to SWS_IDLE; the answer can
    // still be fetched afterwards.
    EXPECT_EQ(sws_status_lesen(), SWS_ANSWER);
    EXPECT_EQ(sws_zustand(), SWS_IDLE);
    uint8_t answer[20] = {};
    ASSERT_EQ(sws_erle(answer, sizeof answer), 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(answer), 8), "\x08\x12\xA0\x11\x22\x33\x44\x03");
    // The answer bit does not last until this read, unlike a timer bit, which stays through
    // repeated reads until it is cleared.
    EXPECT_EQ(sws_status_lesen(), 0);

    std::string log = car_.CallLog();
    // The parameter block is ten 16-bit words, low byte first: 06 00 is the protocol, 80 25 is
    // 0x2580 = 9600, 12 00 the address, A0 0F is 0x0FA0 = 4000 and C8 00 is 200.
    EXPECT_NE(log.find("__apiJobData(\"TMODE\", \"SETZE_SG_PARAMETER_ALLG\", "
                       "<06 00 80 25 12 00 00 00 00 00 A0 0F C8 00 14 00 00 00 03 00>, \"\") -> state=1"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("__apiJobData(\"TMODE\", \"SETZE_ANTWORTLAENGE\", <FF FF 00 00>, \"\")"),
              std::string::npos);
    EXPECT_NE(
        log.find("__apiJobData(\"TMODE\", \"SENDE_TELEGRAMM\", <04 12 01 99>, \"SG_ANTWORT\") -> state=1"),
        std::string::npos)
        << log;
    // Exactly three jobs: parameters, answer lengths and the telegram. The answer came as a result
    // of the send job, so sws_erle needed no job of its own.
    EXPECT_EQ(CountOf(log, "__apiJobData("), 3u) << log;
}

TEST_F(TelegramTest, InterfaceBlockFollowsTheProtocol) {
    struct Case {
        uint8_t protocol;
        const char* block;
    } cases[] = {
        // Word 3 is p10 for protocol 1, word 6 p6 for protocol 2, word 8 p7 for protocol 6.
        {1, "<01 00 80 25 12 00 09 00 07 00 A0 0F C8 00 14 00 00 00 03 00>"},
        {2, "<02 00 80 25 12 00 00 00 07 00 A0 0F 05 00 14 00 00 00 03 00>"},
        {6, "<06 00 80 25 12 00 00 00 07 00 A0 0F C8 00 14 00 07 00 03 00>"},
    };
    for (const auto& c : cases) {
        car_.ClearCallLog();
        // Words are counted from 0. The values 5, 7 and 9 for p6, p7 and p10 differ, so a
        // parameter put into the wrong word changes the block. p7 is in word 4 for all three
        // protocols, and protocol 6 repeats it in word 8.
        sws_sepa(c.protocol, 0x12, 1, 9600, 200, 5, 7, 32, 0, 9, 4000, 0, 0, 0, 0, 240);
        EXPECT_NE(car_.CallLog().find(c.block), std::string::npos) << int(c.protocol) << car_.CallLog();
    }
    car_.ClearCallLog();
    sws_sepa(3, 0x12, 0, 9600, 0, 0, 0, 32, 0, 0, 4000, 0, 0, 0, 0, 240);  // p5 0 becomes 1, p3 not 1
    EXPECT_NE(car_.CallLog().find("<03 00 80 25 12 00 00 00 00 00 A0 0F 01 00 14 00 00 00 00 00>"),
              std::string::npos)
        << car_.CallLog();
}

TEST_F(TelegramTest, RuntimeErrorsSetTheirStatusBits) {
    struct Case {
        // The text is appended to the ECU description as one more line, so the known telegrams
        // stay valid and only an unmatched one gets the error.
        const char* ecu_error;  // how the ECU answers an unknown telegram; empty: no ECU at the address
        // Error 19 counts as an interface failure and sets no job error bit, just like an absent
        // ECU. The other numbers set the job error bit, and 17, 25 and 26 add a bit of their own.
        uint16_t bits;
    } cases[] = {
        {"", SWS_IF_ERROR},
        {"telegram_error 19 none", SWS_IF_ERROR},
        {"telegram_error 17 x", SWS_ERROR_17_25 | SWS_JOB_ERROR},
        {"telegram_error 25 x", SWS_ERROR_17_25 | SWS_JOB_ERROR},
        {"telegram_error 26 x", SWS_ERROR_26 | SWS_JOB_ERROR},
        {"telegram_error 99 x", SWS_JOB_ERROR},
    };
    const uint8_t unknown[] = {0x09, 0x12};
    for (const auto& c : cases) {
        // Clears the bits of the previous case; the comparison below is for the exact word, so a
        // leftover bit would fail it.
        sws_status_init();
        car_.Describe("ews.prg", std::string(kEws) + c.ecu_error + "\n");
        // Address 0x13 has no ECU description, which makes the empty case a telegram that nobody
        // answers.
        Sepa(6, *c.ecu_error ? 0x12 : 0x13);
        sws_aush(1, 2, uint16_t(-1), 0, unknown);
        EXPECT_EQ(sws_status_lesen(), c.bits) << c.ecu_error;
        EXPECT_EQ(sws_zustand(), SWS_IDLE);
        uint8_t answer[20];
        EXPECT_EQ(sws_erle(answer, sizeof answer), 0) << c.ecu_error;
    }
}

TEST_F(TelegramTest, AnswerLengthsAreSentOnlyWhenChangedOrAfterNewParameters) {
    Sepa(6, 0x12);
    const uint8_t telegram[] = {0x04, 0x12, 0x01, 0x00};
    sws_aush(1, 4, uint16_t(-1), 0, telegram);
    sws_aush(1, 4, uint16_t(-1), 0, telegram);
    // The second send has the same lengths as the first and skips the job. The total then goes to
    // 2 when the length changes to 8, and to 3 when new parameters force the unchanged 8 to be
    // sent again.
    EXPECT_EQ(CountOf(car_.CallLog(), "SETZE_ANTWORTLAENGE"), 1u);
    sws_aush(1, 4, 8, 0, telegram);
    EXPECT_EQ(CountOf(car_.CallLog(), "SETZE_ANTWORTLAENGE\", <08 00 00 00>"), 1u);
    Sepa(6, 0x12);
    sws_aush(1, 4, 8, 0, telegram);
    EXPECT_EQ(CountOf(car_.CallLog(), "SETZE_ANTWORTLAENGE"), 3u);
}

TEST_F(TelegramTest, ShortBufferGetsTheFirstBytes) {
    Sepa(6, 0x12);
    const uint8_t telegram[] = {0x04, 0x12, 0x01, 0x00};
    sws_aush(1, 4, uint16_t(-1), 0, telegram);
    uint8_t answer[8] = {};
    EXPECT_EQ(sws_erle(answer, 5), 5);
    // Compares one byte more than was fetched: the sixth must still be the zero from the
    // initialiser, which shows that nothing was written past the given size. The explicit length
    // is needed because the literal ends in a zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(answer), 6), std::string("\x08\x12\xA0\x11\x22\x00", 6));
}

TEST_F(TelegramTest, RepeatedSendingFetchesTheAnswerFirst) {
    Sepa(6, 0x12);
    const uint8_t telegram[] = {0x20, 0x12, 0x01};
    sws_aush(0, 3, uint16_t(-1), 0, telegram);
    EXPECT_EQ(sws_zustand(), SWS_REPEATING);
    uint8_t answer[20];
    // In repeated mode the send job asks for no result, so this call has to run
    // HOLE_ANTWORT_TELEGR to get the answer.
    ASSERT_EQ(sws_erle(answer, sizeof answer), 3);
    std::string log = car_.CallLog();
    size_t send = log.find("SENDE_TELEGR_WIEDERHOLT\", <20 12 01>, \"\"");
    size_t fetch = log.find("HOLE_ANTWORT_TELEGR\", <>, \"SG_ANTWORT\"");
    ASSERT_NE(send, std::string::npos) << log;
    // Checked before the comparison because npos is the largest size_t; a missing fetch would
    // otherwise pass as coming after the send.
    ASSERT_NE(fetch, std::string::npos) << log;
    EXPECT_LT(send, fetch);
    sws_aust();
    EXPECT_NE(car_.CallLog().find("STOPPE_WIEDERH_ANFORDERUNG"), std::string::npos);
    EXPECT_EQ(sws_zustand(), SWS_IDLE);
}

TEST_F(TelegramTest, ProtocolTwoLengthByteNeverReachesBeyondTheTelegram) {
    Sepa(2, 0x12);
    const uint8_t long_claim[] = {0x20, 0x12, 0x01};  // claims 32 bytes, 3 passed
    sws_aush(1, 3, uint16_t(-1), 0, long_claim);
    EXPECT_NE(car_.CallLog().find("SENDE_TELEGRAMM\", <20 12 01>"), std::string::npos) << car_.CallLog();
    const uint8_t short_claim[] = {0x02, 0x12, 0x01};  // the length byte wins when shorter
    sws_aush(1, 3, uint16_t(-1), 0, short_claim);
    // The closing bracket matters: <02 12> does not match a telegram sent with its third byte.
    EXPECT_NE(car_.CallLog().find("SENDE_TELEGRAMM\", <02 12>"), std::string::npos) << car_.CallLog();
    uint8_t answer[20];
    EXPECT_EQ(sws_erle(answer, sizeof answer), 3);
    // A1 is the answer to 02 12 alone, so the ECU really received the shortened telegram.
    EXPECT_EQ(answer[2], 0xA1);
}

TEST_F(TelegramTest, SendingInTheErrorStateOnlySetsTheErrorBit) {
    // Makes the parameter job itself fail, which puts the layer into SWS_FAILED before any
    // telegram is sent.
    car_.Describe("tmode.prg", "job SETZE_SG_PARAMETER_ALLG\n  error 19 no interface\n");
    EXPECT_EQ(Sepa(6, 0x12), API_ERROR);
    EXPECT_EQ(sws_zustand(), SWS_FAILED);
    car_.ClearCallLog();
    const uint8_t telegram[] = {0x04, 0x12, 0x01, 0x00};
    sws_aush(1, 4, uint16_t(-1), 0, telegram);
    EXPECT_EQ(CountOf(car_.CallLog(), "__apiJobData"), 0u);
    // Tests both bits but expects one: no job ran, so there is no job error to report.
    EXPECT_EQ(sws_status_testen(SWS_IF_ERROR | SWS_JOB_ERROR), SWS_IF_ERROR);
}

TEST_F(TelegramTest, WaitsPauseBetweenPollsAndGiveUpAfterTheTimeOut) {
    car_.Describe("tmode.prg",
                  "job SETZE_SG_PARAMETER_ALLG\n  busy 3\njob SENDE_TELEGRAMM\n  busy 1000000\n");
    int64_t start = env_.clock().NowMicros();
    ASSERT_EQ(Sepa(6, 0x12), API_READY);
    // Three busy polls cost exactly three pauses. The factor 1000 turns milliseconds into the
    // clock's microseconds; the time passes on the test clock only.
    EXPECT_EQ(env_.clock().NowMicros() - start, 3 * kSwsPollPauseMillis * 1000);

    const uint8_t telegram[] = {0x04, 0x12, 0x01, 0x00};
    start = env_.clock().NowMicros();
    sws_aush(1, 4, uint16_t(-1), 0, telegram);
    int64_t waited = env_.clock().NowMicros() - start;
    // The job stays busy far longer than the time-out, so the wait must end by giving up: not
    // before the limit, and less than a second after it.
    EXPECT_GE(waited, int64_t(kSwsJobTimeoutSeconds) * 1000000);
    EXPECT_LT(waited, int64_t(kSwsJobTimeoutSeconds + 1) * 1000000);
    EXPECT_NE(car_.CallLog().find("__apiBreak() -> state=2"), std::string::npos);
    EXPECT_EQ(sws_status_lesen() & SWS_JOB_ERROR, SWS_JOB_ERROR);  // the broken job
}

TEST_F(TelegramTest, KeyBytesAndProgrammingVoltage) {
    Sepa(6, 0x12);
    uint8_t keys[4] = {};
    ASSERT_EQ(sws_kele(keys, sizeof keys), 2);
    EXPECT_EQ(keys[0], 0xEF);
    EXPECT_EQ(keys[1], 0x8F);
    // 1280 is 0x0500, logged low byte first as 00 05.
    dac_set(12);  // 12 * 128 / 1.2 = 1280
    dac_on();
    dac_reset();
    dac_on();
    std::string log = car_.CallLog();
    size_t on = log.find("SETZE_PROGRAMMIERSPANNUNG\", <00 05 00 00>");
    ASSERT_NE(on, std::string::npos) << log;
    // Counts only from the 12 V entry on. The reset and the dac_on after it give two zero
    // voltages, so dac_on no longer uses the value set before.
    EXPECT_EQ(CountOf(log.substr(on), "SETZE_PROGRAMMIERSPANNUNG\", <00 00 00 00>"), 2u) << log;
}

TEST_F(TelegramTest, WhileIdleARequestWithAnAnswerOrErrorBitSetsNothing) {
    sws_status_setzen(SWS_TIMER1);  // a request without those bits is simply set
    // The layer is idle here, so no telegram is under way that an answer or error could belong to,
    // and the request is dropped.
    sws_status_setzen(SWS_JOB_ERROR);
    EXPECT_EQ(sws_status_lesen(), SWS_TIMER1);
    sws_status_setzen(SWS_ERROR_26 | SWS_JOB_ERROR);  // nor what comes with them
    EXPECT_EQ(sws_status_lesen(), SWS_TIMER1);
    sws_status_loeschen(SWS_TIMER1);
    EXPECT_EQ(sws_status_lesen(), 0);
}

TEST_F(TelegramTest, InitAndEndOfTheInterface) {
    // SetUp has already started the interface; ending it first lets the log show a complete start.
    dii_end();
    car_.ClearCallLog();
    dii_init();
    std::string log = car_.CallLog();
    size_t init = log.find("__apiInit() -> 1");
    size_t reset = log.find("SETZE_SG_PARAM_ZURUECK");
    ASSERT_NE(init, std::string::npos) << log;
    ASSERT_NE(reset, std::string::npos) << log;
    EXPECT_LT(init, reset);
    EXPECT_EQ(sws_zustand(), SWS_IDLE);

    car_.ClearCallLog();
    EXPECT_EQ(hoi_init(), 0);
    log = car_.CallLog();
    EXPECT_LT(log.find("SETZE_SG_PARAM_ZURUECK"), log.find("__apiEnd()"));

    // Without the runtime library nothing is started.
    apiSetLibraryName("libtrel-no-such-runtime.so");
    // hoi_init above ended the runtime, so this start has to look for the library under the
    // unusable name.
    car_.ClearCallLog();
    dii_init();
    EXPECT_EQ(car_.CallLog().find("__apiInit"), std::string::npos);
    // Puts the default name back before dii_reinit, which is expected to succeed.
    apiSetLibraryName(nullptr);

    EXPECT_NE(dii_reinit(), 0);
    const char* why = nullptr;
    EXPECT_NE(dii_set_conf(car_.ecu().c_str(), &why), 0);
    EXPECT_EQ(dii_set_conf("/no/such/dir", &why), 0);
    ASSERT_NE(why, nullptr);
    EXPECT_NE(std::string(why).find("not a directory"), std::string::npos);
}

// A runtime that started but could not be given its local configuration (here
// morvane.ini cannot be read) is ended again: no telegram goes out through a
// runtime set up otherwise than configured, so the failure reaches the caller
// as failing telegrams, like a runtime that did not start.
TEST_F(TelegramTest, AStartWithoutItsConfigurationSendsNoTelegram) {
    dii_end();
    // A folder under the file's name exists but cannot be read as a file, which differs from an
    // absent file: that one is accepted, as the second half shows.
    ASSERT_EQ(mkdir((car_.bin() + "/morvane.ini").c_str(), 0755), 0);  // read fails: a folder
    car_.ClearCallLog();
    dii_init();
    EXPECT_EQ(coapiMorvaneApiInitFailedByConfig(), 1);
    EXPECT_NE(car_.CallLog().find("__apiEnd()"), std::string::npos) << car_.CallLog();
    EXPECT_NE(Sepa(6, 0x12), API_READY);
    const uint8_t telegram[] = {0x04, 0x12, 0x01, 0x99};
    sws_aush(1, 4, uint16_t(-1), 0, telegram);
    EXPECT_NE(sws_status_lesen() & SWS_JOB_ERROR, 0);
    uint8_t answer[20] = {};
    EXPECT_EQ(sws_erle(answer, sizeof answer), 0);

    rmdir((car_.bin() + "/morvane.ini").c_str());  // readable (absent) again: the start succeeds
    dii_init();
    EXPECT_EQ(coapiMorvaneApiInitFailedByConfig(), 0);
    ASSERT_EQ(Sepa(6, 0x12), API_READY);
    sws_aush(1, 4, uint16_t(-1), 0, telegram);
    EXPECT_EQ(sws_status_lesen(), SWS_ANSWER);
}

TEST_F(TelegramTest, LibraryInitSetsTheTraceSwitchAndClearsState) {
    sws_status_setzen(SWS_TIMER1);
    // 5 units are one second, so ten seconds later the timer's bit would show in the status if
    // codLibInit had left it running.
    sws_rtis(2, 5);
    car_.Write(car_.bin() + "/treltrace.trc", "");
    EXPECT_EQ(codLibInit(), 1);
    EXPECT_EQ(codTraceSwitch(), 1);
    env_.clock().Advance(10 * 1000000);
    EXPECT_EQ(sws_status_lesen(), 0);  // status cleared, timer stopped
    // The switch follows the file's presence at the time of codLibInit, so removing the file takes
    // effect only with the next init.
    unlink((car_.bin() + "/treltrace.trc").c_str());
    codLibInit();
    EXPECT_EQ(codTraceSwitch(), 0);
}

TEST_F(TelegramTest, LibraryStartAndEndManageTheFileTable) {
    // The paths are set before the library starts because rdi_dateien_init copies them into the
    // file table; rdi_crea then puts a bare name into the copied write directory.
    setenv("COD_WRITE_PATH", car_.root().c_str(), 1);
    setenv("COD_READ_PATH", car_.root().c_str(), 1);
    codLibInit();
    CodDateiFcb* file = rdi_crea("vmerg.dat", 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(rdi_writ(file, 3, reinterpret_cast<const uint8_t*>("abc")), 3);
    // The three bytes may still be in the stream's buffer until the close writes them out, so the
    // file is read only after this call.
    codLibExit();  // closes the file, which is then complete on disk
    EXPECT_EQ(testutil::ReadFile(car_.root() + "/vmerg.dat"), "abc");
    EXPECT_NE(car_.CallLog().find("__apiEnd()"), std::string::npos);
}

TEST(TimerTest, TimersExpireOnTheClock) {
    testutil::CodingEnv env;
    struct Case {
        uint8_t number;
        uint8_t value;      // 200 ms units
        int expires_after;  // whole seconds; 0: never runs
        uint16_t bit;
    } cases[] = {
        {0, 1, 1, SWS_TIMER0},  {1, 1, 1, SWS_TIMER1},  {2, 6, 2, SWS_TIMER2},
        {3, 10, 2, SWS_TIMER3}, {4, 11, 3, SWS_TIMER4}, {1, 0, 0, SWS_TIMER1},
    };
    for (const auto& c : cases) {
        sws_timer_init();
        sws_status_init();
        // Timer 0 has its own start function; sws_rtis rejects the number 0.
        if (c.number == 0)
            sws_rtis0(c.value);
        else
            sws_rtis(c.number, c.value);
        int seconds = 0;
        // Reading the status word is what notices an expiry. The limit of 10 seconds ends the loop
        // for the timer that never runs, and is the count expected for it.
        while (seconds < 10 && !(sws_status_lesen() & c.bit)) {
            env.clock().Advance(1000000);
            ++seconds;
        }
        EXPECT_EQ(seconds, c.expires_after ? c.expires_after : 10) << int(c.number) << "/" << int(c.value);
        EXPECT_EQ(sws_timer_lesen(c.number), 0);  // an expired timer stops
    }
    sws_rtis(1, 5);
    sws_rtst(1);
    sws_rtis0(5);
    sws_rtst0();
    // Both timers were set for one second; five seconds on, only a timer that was not stopped
    // could report expiry.
    env.clock().Advance(5 * 1000000);
    EXPECT_EQ(sws_timer_lesen(1), 0);
    EXPECT_EQ(sws_timer_lesen(0), 0);
    // A number above 4 reads as expired, not as stopped.
    EXPECT_EQ(sws_timer_lesen(5), 1);
    sws_rtis(5, 5);  // no such timer: nothing happens
    sws_rtis(0, 5);
    EXPECT_EQ(sws_timer_lesen(0), 0);
}

}  // namespace
