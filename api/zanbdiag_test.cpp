// Tests of the diagnosis list's completion, the ECU ping, the MOST node list
// and the MOST channel on the fixture vehicle of series X10: the groups GRP1
// (KMBDIAG at 96) and GRP3 (LMDIAG at 112), the functional description
// X10FUNK (see the fixture's README) and the interface "larvo". Pauses run on
// the test clock.
#include "api/zanbdiag.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/zanb.h"
#include "api/zanb_test_util.h"
#include "api/zanbconfig.h"

namespace {

// Checks the list completion, ping and MOST calls by running them against simulated ECU
// descriptions and comparing both the results and the jobs that were sent. A test builds its input
// with Add, or lets the call fill list_, and Entries then turns the whole list into strings that
// one comparison can cover. The call log tells which jobs ran, with which description and address.
// Tests that need special answers describe their own ECU file first. The list belongs to the
// fixture, so a test that starts a new one frees the old one and resets list_.
class ZanbDiagTest : public zanbtest::ZanbVehicleTest {
  protected:
    // The list is released before the base class takes the vehicle down.
    void TearDown() override {
        if (list_) zanbFreeDiagSgList(list_);
        ZanbVehicleTest::TearDown();
    }
    // Appends an entry of heap texts (nullptr stays NULL) to the test's list.
    DiagSgList* Add(const char* group, const char* name, int address, const char* hw = nullptr,
                    const char* zb = nullptr) {
        // calloc leaves next NULL and State 0, so an entry ends the list and starts without any
        // state bits.
        auto* e = static_cast<DiagSgList*>(std::calloc(1, sizeof(DiagSgList)));
        e->GroupName = group ? strdup(group) : nullptr;
        e->DiagName = name ? strdup(name) : nullptr;
        e->HwSNr = hw ? strdup(hw) : nullptr;
        e->ZbNr = zb ? strdup(zb) : nullptr;
        e->DiagAdress = address;
        // Walking by the address of the link covers the empty list too: the new entry then goes
        // straight into list_.
        DiagSgList** tail = &list_;
        while (*tail)
            tail = &(*tail)->next;
        *tail = e;
        return e;
    }
    // Each entry as "group|name|address|hw|zb|state in hex" ("-" for NULL).
    std::vector<std::string> Entries() const {
        std::vector<std::string> out;
        // A NULL text becomes "-" while an empty one stays empty between the bars, so the
        // comparisons tell the two apart.
        const auto text = [](const char* t) { return std::string(t ? t : "-"); };
        for (const DiagSgList* e = list_; e; e = e->next) {
            char state[16];
            // Upper-case hex without a prefix, so 0x740001 reads "740001". Eight digits and the
            // terminator fit well into the 16 bytes.
            std::snprintf(state, sizeof state, "%X", unsigned(e->State));
            out.push_back(text(e->GroupName) + "|" + text(e->DiagName) + "|" + std::to_string(e->DiagAdress) +
                          "|" + text(e->HwSNr) + "|" + text(e->ZbNr) + "|" + state);
        }
        return out;
    }

    DiagSgList* list_ = nullptr;
};

TEST_F(ZanbDiagTest, CompleteListRunsNoJob) {
    Add("GRP1", "KMBDIAG", 96, "6912345", "6900001");
    // The address 0 is kept in the expected result: an entry with its names and both numbers
    // counts as complete whatever its address is.
    Add("GRP3", "LMDIAG", 0, "6912346", "6900002");
    Calls("");
    int32_t count = 0;
    ASSERT_EQ(zanbCompleteDiagSgList(0, "X10FUNK", list_, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"GRP1|KMBDIAG|96|6912345|6900001|0",
                                                   "GRP3|LMDIAG|0|6912346|6900002|0"}));
    const std::string log = car_.CallLog();
    EXPECT_EQ(testutil::CountOf(log, "__apiJob("), 0u) << log;
    // The runtime is started once although no job follows.
    EXPECT_EQ(testutil::CountOf(log, "__apiInit"), 1u) << log;
    EXPECT_EQ(zanbCompleteDiagSgList(0, "X10FUNK", nullptr, &count), ZANB_ERR_ARGUMENT);
    EXPECT_STREQ(LastError().ErrorText, "'SgList' is <NULL>.");
}

TEST_F(ZanbDiagTest, WithoutFunctionalDescriptionOnlyTheGroupsAreIdentified) {
    Add("GRP1", nullptr, -1);
    // The number "123" given here is gone from the expected entry, which shows NULL instead.
    Add("GRP3", nullptr, -1, "123");
    Add("GRPX", nullptr, -1);  // no description: did not answer
    int32_t count = 0;
    ASSERT_EQ(zanbCompleteDiagSgList(0, "", list_, &count), 0) << Trace();
    EXPECT_EQ(count, 3);
    // In the bit layout of the extended list, 740001 is answered (1), address from the
    // identification (40000), and hardware number, Zusbau number and name filled (100000, 200000,
    // 400000). 440031 lacks both number bits and has 10 and 20 for the invalid numbers instead.
    // The silent GRPX has just 2, yet it is counted.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"GRP1|KMBDIAG|96|6912345|6900001|740001",
                                                   "GRP3|LMDIAG|112|-|-|440031", "GRPX|-|-1|-|-|2"}));
    EXPECT_EQ(list_->ProgState, 3);
    EXPECT_EQ(list_->next->ProgState, 1);
    // An empty functional description means that no broadcast is sent at all.
    EXPECT_EQ(Calls("IDENT_FUNKTIONAL"), 0u);
    EXPECT_NE(
        Trace().find("\nGot new ECU : 'KMBDIAG' (GRP1)\n\tDiagAddress      = 96 (0x60)\n\tHardware* number = "
                     "6912345\n\tZusbau number    = 6900001\n\tState            = 0x740001"),
        std::string::npos);
}

TEST_F(ZanbDiagTest, BroadcastsAndAddressedJobsCompleteTheList) {
    // Appended entries differ in their state: F10001 has the extra bit 10000 of an ECU added by
    // the identification, while 220001 has 20000 because only the AIF broadcast knew address 144,
    // which is why that entry has no group and no name.
    struct Case {
        int mode;
        std::vector<std::string> entries;
    } const cases[] = {
        // Mode 1 completes the entry it has; mode 0 appends every ECU that answered.
        {1, {"grp3|LMDIAG|112|6912346|6900002|F00001"}},
        {0,
         {"grp3|LMDIAG|112|6912346|6900002|F00001", "GRP1|KMBDIAG|96|6912345|6900001|F10001",
          "GRP4|DMEDIAG|128|6912399|-|D10001", "-|-|144|-|6900009|220001"}},
    };
    for (const Case& c : cases) {
        if (list_) zanbFreeDiagSgList(list_);
        // Add appends to list_ and TearDown frees it, so the pointer must not keep the freed list.
        list_ = nullptr;
        // With the address alone given, the group must come from the answer, hence "grp3" in lower
        // case in the expected entry.
        Add(nullptr, nullptr, 112);
        int32_t count = 0;
        ASSERT_EQ(zanbCompleteDiagSgList(c.mode, "X10FUNK", list_, &count), 0) << Trace();
        EXPECT_EQ(Entries(), c.entries) << c.mode;
        EXPECT_EQ(count, int(c.entries.size()));
        const std::string log = car_.CallLog();
        car_.ClearCallLog();
        // The entry's known address 112 is sent as the job's argument, and the unaddressed
        // broadcast still runs once besides it.
        EXPECT_NE(log.find("(\"X10FUNK\", \"IDENT_FUNKTIONAL\", \"112\""), std::string::npos) << log;
        EXPECT_NE(log.find("(\"X10FUNK\", \"AIF_LESEN_FUNKTIONAL\", \"112\""), std::string::npos) << log;
        EXPECT_EQ(testutil::CountOf(log, "\"IDENT_FUNKTIONAL\", \"\""), 1u) << log;
    }
}

TEST_F(ZanbDiagTest, FirstOfTwoEntriesWithOneAddressIsCompleted) {
    // A hardware number of five characters is read but not valid.
    car_.Describe("func.prg",
                  "job IDENT_FUNKTIONAL\n  text JOB_STATUS = OKAY\n  int ID_SG_ADR = 50\n"
                  "  text ID_VALDRA_NR = 12345\n  text ECU_SGBD = FIFTY\n  text ECU_GRUPPE = G50\n"
                  "set 2\n  text JOB_STATUS = OKAY\n"
                  "job AIF_LESEN_FUNKTIONAL\n  text JOB_STATUS = OKAY\n"
                  "job IDENT_FUNKTIONAL if 50\n  noanswer\njob AIF_LESEN_FUNKTIONAL if 50\n  noanswer\n");
    Add(nullptr, nullptr, 50);
    Add(nullptr, nullptr, 50);
    ASSERT_EQ(zanbCompleteDiagSgList(1, "FUNC", list_, nullptr), 0) << Trace();
    // The second entry stays at state 2 although its address matches too. In D00021 the bit 100000
    // stands beside 20, so the number was delivered but refused, and the field stays NULL.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"G50|FIFTY|50|-|-|D00021", "-|-|50|-|-|2"}));
}

TEST_F(ZanbDiagTest, BroadcastsAreRepeatedAfterTwoSecondsWhenSet) {
    Add(nullptr, nullptr, 112);
    for (const char* setting : {"RepeatIdentBroadcast", "RepeatAifBroadcast"})
        ASSERT_EQ(zanbSetBoolConfiguration(zanbZanSettings(), setting, 1), 0);
    // Pauses advance the test clock, so the elapsed time can be compared exactly: one pause for
    // each of the two repeated broadcasts.
    const int64_t before = clock_.NowMicros();
    ASSERT_EQ(zanbCompleteDiagSgList(1, "X10FUNK", list_, nullptr), 0);
    EXPECT_EQ(clock_.NowMicros() - before, 2 * kZanbBroadcastRepeatMicros);
    const std::string log = car_.CallLog();
    // Each unaddressed broadcast is sent twice: the first run and its one repeat.
    EXPECT_EQ(testutil::CountOf(log, "\"IDENT_FUNKTIONAL\", \"\""), 2u) << log;
    EXPECT_EQ(testutil::CountOf(log, "\"AIF_LESEN_FUNKTIONAL\", \"\""), 2u) << log;
}

TEST_F(ZanbDiagTest, PingModes) {
    // PING answers the unaddressed identification for 50 and nobody addressed to 50.
    car_.Describe("ping.prg",
                  "job IDENT_FUNKTIONAL\n  int ID_SG_ADR = 50\nset 2\n  text JOB_STATUS = OKAY\n"
                  "job IDENT_FUNKTIONAL if 50\n  noanswer\n");
    // Among the accepted rows, modes 1, 3 and 5 are given a functional description and modes 2, 3
    // and 6 a group. Mode 4 gets neither and reports 0x2 with code 0, so "no answer" is not an
    // error by itself. In the row for address 97 the ECU reports 96, which adds 0x40 to the
    // answered bit.
    struct Case {
        int mode;
        int address;
        const char* ecu;
        const char* br;
        int code;
        int state;
        const char* error;  // the error text, or nullptr
    } const cases[] = {
        {0, 96, "GRP1", "X10FUNK", 10002, 0, "Mode is invalid"},
        {8, 96, "GRP1", "X10FUNK", 10002, 0, "Mode is invalid"},
        {1, 96, "GRP1", "", 10002, 0, "BrSgbd is <NULL> or empty and Mode is not corresponding"},
        {3, 96, nullptr, "X10FUNK", 10002, 0, "EcuSgbd is <NULL> or empty and Mode is not corresponding"},
        {5, 112, nullptr, "X10FUNK", 0, 0x1, nullptr},  // addressed
        {5, 50, nullptr, "PING", 0, 0x1, nullptr},      // only unaddressed
        {5, 77, nullptr, "PING", 10011, 0x2, nullptr},  // nobody: the status set has no address
        {1, 128, nullptr, "X10FUNK", 0, 0x1, nullptr},
        {4, 96, nullptr, nullptr, 0, 0x2, nullptr},
        {2, 0, "GRP3", nullptr, 0, 0x21, nullptr},
        {6, 97, "GRP1", nullptr, 0, 0x41, nullptr},  // reports 96
        {6, 96, "GRP1", nullptr, 0, 0x1, nullptr},
        {3, 128, "NOPE", "X10FUNK", 0, 0x1, nullptr},  // its own identification fails
    };
    for (const Case& c : cases) {
        // Starting at -1 shows that refused calls write the state too, since their rows expect 0.
        int32_t state = -1;
        EXPECT_EQ(zanbPingEcu(c.mode, c.address, c.ecu, c.br, &state), c.code) << c.mode << " " << c.address;
        EXPECT_EQ(state, c.state) << c.mode << " " << c.address;
        // Rows without an error text leave the last-error record unchecked, even the one that ends
        // with 10011.
        if (c.error) {
            EXPECT_STREQ(LastError().ErrorText, c.error);
        }
    }
    EXPECT_EQ(zanbPingEcu(1, 96, nullptr, "X10FUNK", nullptr), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'State' is <NULL>.");
}

TEST_F(ZanbDiagTest, MostNodesAsTheInterfaceReportsThem) {
    // The result goes into list_, so TearDown frees it. Without a description name the job runs on
    // "larvo".
    ASSERT_EQ(zanbGetECUListByInterface(&list_, "MOST", nullptr), 0) << Trace();
    EXPECT_EQ(Entries(), (std::vector<std::string>{"-|-|16|-|-|5", "-|-|33|-|-|3"}));
    EXPECT_NE(car_.CallLog().find("(\"larvo\", \"STATUS_MOST_NODES\""), std::string::npos);
    // The interface name must match in case, so "most" is refused. Answers that do not fit, or
    // that lack the result, still give code 0 and deliver no list; only the failed job passes on
    // its code 19.
    struct Case {
        const char* interface;
        const char* answer;  // the description's result lines of STATUS_MOST_NODES
        int code;
    } const cases[] = {
        {"most", "  binary _TEL_ANTWORT = 01 07 00 01 10 05 00\n", 10002},
        {"MOST", "  binary _TEL_ANTWORT = 02 07 00 01 10 05 00\n", 0},
        {"MOST", "  binary _TEL_ANTWORT = 01 07 00 02 10 05 00\n", 0},  // 7 bytes for two nodes
        {"MOST", "  binary _TEL_ANTWORT = 01 07 00 00\n", 0},
        {"MOST", "  binary _TEL_ANTWORT = 01 07\n", 0},
        {"MOST", "  text OTHER = 1\n", 0},
        {"MOST", "  noanswer\n", 19},
    };
    // This address is only compared, never followed or freed. Finding it unchanged proves that the
    // call left the caller's pointer alone in every row.
    DiagSgList* const sentinel = reinterpret_cast<DiagSgList*>(0x10);
    for (const Case& c : cases) {
        car_.Describe("bus.prg", std::string("job STATUS_MOST_NODES\n") + c.answer);
        DiagSgList* nodes = sentinel;
        EXPECT_EQ(zanbGetECUListByInterface(&nodes, c.interface, "BUS"), c.code) << c.answer;
        EXPECT_EQ(nodes, sentinel) << c.answer;
    }
    EXPECT_EQ(zanbGetECUListByInterface(nullptr, "MOST", nullptr), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'SGDiagList' is <NULL>.");
}

TEST_F(ZanbDiagTest, MostChannelSwitches) {
    // MOST_CTRL is reached by switching the asynchronous channel off. Other names, "MOST" and NULL
    // here, have no job.
    struct Case {
        const char* channel;
        const char* job;  // nullptr: refused without a job
    } const cases[] = {{"MOST_ASYNC", "STEUERN_MOST_ASYNCON"},
                       {"MOST_CTRL", "STEUERN_MOST_ASYNCOFF"},
                       {"MOST", nullptr},
                       {nullptr, nullptr}};
    for (const Case& c : cases) {
        Calls("");
        EXPECT_EQ(zanbSetupDiagDeviceChannel(c.channel, "", 1), c.job ? 0 : 10002);
        const std::string log = car_.CallLog();
        if (c.job) {
            EXPECT_NE(log.find(std::string("(\"larvo\", \"") + c.job + "\""), std::string::npos) << log;
        } else {
            // A refused channel name is turned down before the runtime is even started.
            EXPECT_EQ(log.find("__apiInit"), std::string::npos) << log;
        }
    }
    car_.Describe("chan.prg", "job STEUERN_MOST_ASYNCON\n  error 19 \"no answer\"\n");
    // The job's own code 19 is returned unchanged, and the last-error record names the description
    // that was passed in.
    EXPECT_EQ(zanbSetupDiagDeviceChannel("MOST_ASYNC", "CHAN", 0), 19);
    EXPECT_STREQ(LastError().JobName, "STEUERN_MOST_ASYNCON");
    EXPECT_STREQ(LastError().Sgbd, "CHAN");
}

}  // namespace
