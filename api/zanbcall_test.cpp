// Tests of the diagnostic runtime pass-through calls on a simulated vehicle:
// binary parameter texts, the repeated end-job error, the interface error
// codes, the WDDX answer packet (read back with the packet reader) and its
// buffer, the result-set records, and the wait for a job's end.
#include "api/zanbcall.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/zanb.h"
#include "api/zanb_test_util.h"
#include "api/zanbmorvane.h"
#include "coding/base/coapieba.h"
#include "wddx/wddx.h"
#include "wddx/wddxpacket.h"

namespace {

// An ECU description with the jobs these tests run.
constexpr char kPassEcu[] =
    "variant PASSSG\n"
    "job ECHO\n  text JOB_STATUS = OKAY\n"
    "job WERTE\n  text WERT = \"A<B\"\n  word ZAHL = 513\n  binary ROH = 01 AB\n"
    "job ENDE_EINMAL\n  fails 1 108 \"END JOB ERROR\"\n  text JOB_STATUS = OKAY\n"
    "job ENDE_IMMER\n  error 108 \"END JOB ERROR\"\n"
    "job SCHNITTSTELLE\n  error 25 \"interface error\"\n"
    "job BELEGT\n  busy 3\n  text JOB_STATUS = OKAY\n"
    "job HAENGT\n  busy 1000000\n";

// Fixture of the tests below: a simulated vehicle whose runtime also knows the jobs of kPassEcu.
// Ext runs a job through the packet call and hands back both its code and whatever text the buffer
// holds afterwards.
class ZanbCallTest : public zanbtest::ZanbVehicleTest {
  protected:
    void SetUp() override {
        ZanbVehicleTest::SetUp();
        car_.Describe("passsg.prg", kPassEcu);
    }
    // Runs zanbCallMorvaneExt into a buffer of `size` characters.
    int Ext(const char* sgbd, const char* job, const char* results, uint32_t size, std::string* packet) {
        // One character more than the size told to the call, all of them 'x'. The last one is a
        // guard, and with size 0 the call still gets a valid pointer, so the NULL refusal is not
        // what gets tested.
        std::vector<char> buffer(size + 1, 'x');
        const int rc = zanbCallMorvaneExt(sgbd, job, "", results, 1, buffer.data(), size, 0);
        *packet = std::string(buffer.data(), strnlen(buffer.data(), size));
        EXPECT_EQ(buffer[size], 'x');  // nothing beyond the buffer
        return rc;
    }
};

// Valid texts have 3n - 1 characters, as the last pair has no separator. "01 0" has 4 and fails
// the length rule (10001). "01 0G" has 5, passes it and fails on its digits (10002). The index in
// that text counts pairs, not characters: the G stands at character 4, in pair 1.
TEST_F(ZanbCallTest, BinaryParameterTexts) {
    struct Case {
        const char* params;
        int rc;
        const char* sent;  // the bytes in the call log, or the error text
    } cases[] = {
        {"01 02", 0, "<01 02>"},
        {"AB:cd", 0, "<AB CD>"},
        {"01 0", 10001, "szParams has uncorrect size!"},
        {"01 0G", 10002, "szParams contains wrong character at index 1"},
    };
    for (const Case& c : cases) {
        // Without this the jobs of the earlier, valid cases would still stand in the log and break
        // the check below that a refused text starts no job.
        car_.ClearCallLog();
        EXPECT_EQ(zanbCallMorvane("PASSSG", "ECHO", c.params, nullptr, ZANB_API_MODE_BINARY), c.rc)
            << c.params;
        if (c.rc == 0) {
            EXPECT_NE(car_.CallLog().find(std::string("\"ECHO\", ") + c.sent), std::string::npos)
                << car_.CallLog();
        } else {
            EXPECT_STREQ(LastError().ErrorText, c.sent);
            // The text is converted before the job is started, so a bad one must not reach the ECU
            // at all.
            EXPECT_EQ(car_.CallLog().find("__apiJob"), std::string::npos);
        }
    }
}

// The runtime's error 108 is retried one time. ENDE_EINMAL fails on its first run only, so the
// repeat turns it into a 0. ENDE_IMMER fails again, and the second 108 goes to the caller.
TEST_F(ZanbCallTest, EndJobErrorIsRepeatedOnce) {
    EXPECT_EQ(zanbCallMorvane("PASSSG", "ENDE_EINMAL", "", "", 0), 0) << Trace();
    EXPECT_EQ(Calls("\"ENDE_EINMAL\""), 2u);
    EXPECT_EQ(zanbCallMorvane("PASSSG", "ENDE_IMMER", "", "", 0), 108);
    // Two calls and not more: the repeat is not itself repeated.
    EXPECT_EQ(Calls("\"ENDE_IMMER\""), 2u);
    EXPECT_NE(Trace().find("Repeating MORVANE call due to END JOB ERROR (SYS-0018)"), std::string::npos);
    EXPECT_EQ(LastError().MorvaneErrorCode, 108);
    EXPECT_STREQ(LastError().JobName, "ENDE_IMMER");
}

// The plain call and the internal one map the runtime's 25 to 2022. The Ext form hands out 25
// unchanged, as its return value and as the packet's Return number, so callers of the two forms
// must test for different codes.
TEST_F(ZanbCallTest, InterfaceErrorsBecome2022OnlyInTheInternalCall) {
    EXPECT_EQ(zanbCallMorvane("PASSSG", "SCHNITTSTELLE", "", "", 0), 2022);
    EXPECT_NE(Trace().find("Changing error code from '25' to '2022' !"), std::string::npos);
    std::string packet;
    EXPECT_EQ(Ext("PASSSG", "SCHNITTSTELLE", nullptr, 4096, &packet), 25);
    EXPECT_NE(packet.find("<number>25</number>"), std::string::npos) << packet;
    // zanbCallMorvaneInternal needs a running runtime and does not start one, so the test brackets
    // its calls with the start here and the end below.
    ASSERT_EQ(coapiMorvaneApiInit(), 1);
    EXPECT_EQ(zanbCallMorvaneInternal("PASSSG", "SCHNITTSTELLE", "", nullptr, 0), 2022);
    // The name is checked before the job is run, and the record gets a text of its own instead of
    // the runtime's.
    EXPECT_EQ(zanbCallMorvaneInternal("PASSSG", "", "", nullptr, 0), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'Job' is empty.");
    coapiMorvaneApiEnd();
}

TEST_F(ZanbCallTest, ExtPacketReadsBackWithItsResults) {
    std::string packet;
    // WERTE yields three results; the filter lets only WERT into the packet, which the array
    // length of 1 checks below.
    ASSERT_EQ(Ext("PASSSG", "WERTE", "WERT", 4096, &packet), 0) << Trace();
    WddxValuePtr root(WddxParsePacket(packet));
    ASSERT_TRUE(root) << packet;
    // Starts at a value the packet does not hold, so the 0 below must have been read from it.
    int code = -1;
    ASSERT_TRUE(WddxGetInt(&code, WddxGetStructVar(root.get(), "Return")));
    EXPECT_EQ(code, 0);
    const WddxValue* sets = WddxGetStructVar(root.get(), "ApiResults");
    // Set 0 comes first and the job's own results follow in set 1, hence two items and the index 1
    // below.
    ASSERT_EQ(WddxGetArrayLength(sets), 2);
    const WddxValue* set1 = WddxGetStructVar(WddxGetArrayItem(sets, 1), "ResultSet_1");
    ASSERT_EQ(WddxGetArrayLength(set1), 1) << packet;
    const char* text = nullptr;
    ASSERT_TRUE(WddxGetString(&text, WddxGetStructVar(WddxGetArrayItem(set1, 0), "WERT")));
    // The reader undoes the escaping: the '<' travels as an entity and comes back as the job gave
    // it.
    EXPECT_STREQ(text, "A<B");
    EXPECT_NE(packet.find("<comment>result from zanbCallMorvaneExt (PASSSG,WERTE)</comment>"),
              std::string::npos);

    // Numbers and binary values in their pieces.
    ASSERT_EQ(Ext("PASSSG", "WERTE", "ZAHL;ROH", 4096, &packet), 0);
    // Here the raw packet text is searched: a word becomes a number element, a binary value a
    // string of hex pairs.
    EXPECT_NE(packet.find("<var name=\"ZAHL\"><number>513</number></var>"), std::string::npos) << packet;
    EXPECT_NE(packet.find("<var name=\"ROH\"><string>01 AB</string></var>"), std::string::npos);
}

// The names of ECU description and job go into the packet's comment, so their markup characters
// must be escaped there or the parser would reject the packet. The job fails because no such
// description exists; the exact code is left open and only has to match the packet's.
TEST_F(ZanbCallTest, ExtErrorPacketOfAnOddSgbdStaysWellFormed) {
    std::string packet;
    const int rc = Ext("a&b<c", "J'o\"b", nullptr, 4096, &packet);
    EXPECT_NE(rc, 0);
    WddxValuePtr root(WddxParsePacket(packet));
    ASSERT_TRUE(root) << packet;
    // rc is known to be non-zero here, so a 0 left standing could not pass the comparison below.
    int code = 0;
    ASSERT_TRUE(WddxGetInt(&code, WddxGetStructVar(root.get(), "Return")));
    EXPECT_EQ(code, rc);
    EXPECT_NE(packet.find("(a&amp;b&lt;c,J&apos;o&quot;b)"), std::string::npos) << packet;
    EXPECT_EQ(WddxGetType(WddxGetStructVar(root.get(), "ApiResults")), WDDX_TYPE_NULL);
}

TEST_F(ZanbCallTest, ExtBufferThatCannotHoldThePacket) {
    // A successful job: 10024 and the buffer cleared, also for size 0.
    std::string packet;
    // With size 0 there is not even room to clear: the guard at the front of the buffer must then
    // stay 'x'. With 300 the packet is too long, and no cut-off part of it may remain.
    for (uint32_t size : {0u, 300u}) {
        EXPECT_EQ(Ext("PASSSG", "WERTE", nullptr, size, &packet), 10024) << size;
        EXPECT_EQ(packet, "");
    }
    // An error packet that does not fit: the job's code, the buffer cleared.
    EXPECT_EQ(Ext("PASSSG", "SCHNITTSTELLE", nullptr, 100, &packet), 25);
    EXPECT_EQ(packet, "");
    // A binary text of wrong length: the packet with 10001 when it fits.
    std::vector<char> buffer(1024);
    // The final argument 1 selects binary parameters, so "01 0" breaks the length rule before a
    // job runs.
    EXPECT_EQ(zanbCallMorvaneExt("PASSSG", "ECHO", "01 0", nullptr, 0, buffer.data(), 1024, 1), 10001);
    EXPECT_NE(std::string(buffer.data()).find("<number>10001</number>"), std::string::npos);
    // A NULL buffer is refused with 10002 whatever size comes with it.
    EXPECT_EQ(zanbCallMorvaneExt("PASSSG", "ECHO", "", nullptr, 0, nullptr, 10, 0), 10002);
}

TEST_F(ZanbCallTest, ExtGivesTheRuntimesCodeWhenItDoesNotStart) {
    // A start configuration the runtime refuses: the start gives up after 5 s
    // of the test clock, the Ext functions answer with the runtime's code.
    ASSERT_EQ(zanbSetStartConfiguration("kein Gleichheitszeichen"), 0);
    std::string packet;
    // The waiting runs on the fixture's clock, so the five seconds are counted in its
    // microseconds.
    const int64_t before = clock_.NowMicros();
    const int rc = Ext("PASSSG", "ECHO", nullptr, 4096, &packet);
    EXPECT_GE(clock_.NowMicros() - before, 5000000);
    EXPECT_NE(rc, 0);
    // 10007 is what zanbCallMorvane gives for the same failed start, as checked further down; the
    // Ext forms must not fold the runtime's code into it.
    EXPECT_NE(rc, 10007);
    EXPECT_NE(packet.find("<number>" + std::to_string(rc) + "</number>"), std::string::npos) << packet;
    MorvaneResultSet* sets = nullptr;
    EXPECT_EQ(zanbCallMorvaneExt2("PASSSG", "ECHO", "", nullptr, 1, &sets, 0), rc);
    EXPECT_EQ(sets, nullptr);
    EXPECT_EQ(zanbCallMorvane("PASSSG", "ECHO", "", "", 0), 10007);
    zanbSetStartConfiguration("");
}

TEST_F(ZanbCallTest, Ext2GivesTheResultSets) {
    MorvaneResultSet* sets = nullptr;
    // Several result names in one filter are separated by semicolons.
    ASSERT_EQ(zanbCallMorvaneExt2("PASSSG", "WERTE", "", "WERT;ROH", 1, &sets, 0), 0) << Trace();
    ASSERT_NE(sets, nullptr);
    ASSERT_NE(sets->next, nullptr);
    EXPECT_EQ(sets->next->next, nullptr);
    const MorvaneResult* result = sets->next->Results;
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result->Name, "WERT");
    // Unlike the text read from a parsed packet, a value in this list is still escaped for markup.
    EXPECT_STREQ(result->Value, "A&lt;B");
    ASSERT_NE(result->next, nullptr);
    EXPECT_STREQ(result->next->Value, "01 AB");
    // The caller owns the list after a success and gives it back here; result and its strings must
    // not be used after this.
    zanbFreeMorvaneResultSets(sets);

    // A failing job leaves the caller's pointer as it was.
    sets = nullptr;
    EXPECT_EQ(zanbCallMorvaneExt2("PASSSG", "SCHNITTSTELLE", "", nullptr, 1, &sets, 0), 25);
    EXPECT_EQ(sets, nullptr);
    EXPECT_EQ(zanbCallMorvaneExt2("PASSSG", "WERTE", "", nullptr, 1, nullptr, 0), 10002);
}

TEST_F(ZanbCallTest, GetMorvaneResultReadsTheLastJobsResults) {
    // The runtime has to stay up from the job to the last read, as the results belong to its last
    // job.
    ASSERT_EQ(coapiMorvaneApiInit(), 1);
    ASSERT_EQ(zanbCallMorvaneInternal("PASSSG", "WERTE", "", "", 0), 0);
    std::string value = "old";
    EXPECT_EQ(zanbGetMorvaneResult("WERT", 1, &value), 0);
    EXPECT_EQ(value, "A<B");
    // 0x10001 cut to 16 bits is 1, so this reads the same set as the call before.
    EXPECT_EQ(zanbGetMorvaneResult("ZAHL", 1 + 0x10000, &value), 0);  // the low 16 bits count
    EXPECT_EQ(value, "513");
    // WERT replaced "old" above, but a binary value is added behind existing text. A caller that
    // wants only the dump must empty the string first.
    value = "head";
    EXPECT_EQ(zanbGetMorvaneResult("ROH", 1, &value), 0);
    EXPECT_EQ(value.rfind("head", 0), 0u);  // hex-dump lines are appended
    EXPECT_NE(value.find("01 AB"), std::string::npos) << value;
    // WERTE has no result of this name, so already its format cannot be read.
    EXPECT_EQ(zanbGetMorvaneResult("FEHLT", 1, &value), 10011);
    EXPECT_NE(Trace().find("WERT (  1) = 'A<B'."), std::string::npos);
    coapiMorvaneApiEnd();
}

TEST_F(ZanbCallTest, WaitForAJobPausesAndGivesUpAfterItsBound) {
    ASSERT_EQ(coapiMorvaneApiInit(), 1);
    int64_t before = clock_.NowMicros();
    EXPECT_EQ(zanbCallMorvaneInternal("PASSSG", "BELEGT", "", "", 0), 0);
    // Three busy answers give three pauses of 5000, that is 15000 microseconds; a pause after the
    // final, finished answer would show here.
    EXPECT_EQ(clock_.NowMicros() - before, 3 * kZanbJobPollMicros);  // one pause per busy answer

    before = clock_.NowMicros();
    // HAENGT outlasts the bound: 600000000 microseconds in steps of 5000 are about 120000 polls,
    // far fewer than its 1000000 busy answers.
    EXPECT_EQ(zanbCallMorvaneInternal("PASSSG", "HAENGT", "", "", 0), 10000);
    EXPECT_GE(clock_.NowMicros() - before, kZanbJobTimeoutMicros);
    // Two pauses of tolerance: the bound can be noticed only after a pause has run out.
    EXPECT_LT(clock_.NowMicros() - before, kZanbJobTimeoutMicros + 2 * kZanbJobPollMicros);
    // The job must be broken off in the runtime too, not merely given up by the waiting side.
    EXPECT_NE(car_.CallLog().find("__apiBreak"), std::string::npos);
    coapiMorvaneApiEnd();
}

}  // namespace
