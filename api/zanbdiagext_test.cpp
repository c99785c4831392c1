// Tests of the extended diagnosis list on the fixture vehicle of series X10:
// the functional description X10FUNK with its four broadcasts, the groups
// GRP1 (KMBDIAG, whose own jobs give every field) and GRP3 (LMDIAG).
#include "api/zanbdiagext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/zanb.h"
#include "api/zanb_test_util.h"

namespace {

// Runs the extended completion, or the call for a single entry, and checks the filled fields, the
// State bits and the jobs in the call log. Add builds the input from group names alone, so
// whatever else an entry holds afterwards came from a broadcast, a job or a placeholder. Some
// tests describe small ECUs of their own to force a failed job, a missing result or a special
// code. The fixture owns list_, and tests that loop over cases free and reset it before building
// the next list.
class ZanbDiagExtTest : public zanbtest::ZanbVehicleTest {
  protected:
    void TearDown() override {
        if (list_) zanbFreeDiagSgListExt(list_);
        ZanbVehicleTest::TearDown();
    }
    // Appends a new entry with the group name to the test's list.
    DiagSgListExt* Add(const char* group) {
        DiagSgListExt* e = nullptr;
        // The function reports success with 1, not with 0 as the other calls do.
        EXPECT_EQ(newDiagSgListExtEntry(&e), 1);
        // The text fields are arrays inside the entry, so the name is copied and must fit.
        std::strcpy(e->GroupName, group);
        DiagSgListExt** tail = &list_;
        while (*tail)
            tail = &(*tail)->next;
        *tail = e;
        return e;
    }
    static bool StartsWith(const char* text, const std::string& head) {
        // Also demands text after the head, so a placeholder without its error text fails the
        // check.
        return std::string(text).compare(0, head.size(), head) == 0 && std::strlen(text) > head.size();
    }

    DiagSgListExt* list_ = nullptr;
};

TEST_F(ZanbDiagExtTest, EntryWithOnlyItsGroupIsFilledByItsOwnJobs) {
    DiagSgListExt* e = Add("GRP1");
    int32_t count = 0;
    ASSERT_EQ(zanbCompleteDiagSgListExt(0, "", list_, &count), 0) << Trace();
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(e->SgIdent, "KMBDIAG");
    EXPECT_STREQ(e->HwSNr, "6912345");
    EXPECT_STREQ(e->DiagAdress, "96");
    EXPECT_STREQ(e->CodIndex, "5");
    // IDENT has no such result, but the job itself ran, hence six question marks.
    EXPECT_TRUE(StartsWith(e->DiagIndex, "?????? ")) << e->DiagIndex;  // IDENT gives none
    EXPECT_STREQ(e->ZbNr, "6900001");
    EXPECT_STREQ(e->AifAnzFrei, "12");
    EXPECT_TRUE(StartsWith(e->AifDatum, "?????? ")) << e->AifDatum;
    EXPECT_STREQ(e->Revision, "4.2");
    EXPECT_STREQ(e->SerienNr, "SN4711");
    EXPECT_STREQ(e->Datenreferenz, "DR_X10_05");
    EXPECT_STREQ(e->Programmreferenz, "PR_X10_05");
    EXPECT_STREQ(e->ProgState, "3");
    // 0x400000, 0x200000 and 0x100000 for the filled name and numbers, plus 0x1. The bit 0x40000
    // is missing because the address came from the group's own IDENT and not from a broadcast.
    EXPECT_EQ(e->State, 0x700001);
    EXPECT_EQ(Calls("_FUNKTIONAL"), 0u);
    EXPECT_NE(Trace().find("\nGot new ECU : 'KMBDIAG' (GRP1)\n\tDiagAddress      = 96\n"), std::string::npos);
    EXPECT_EQ(zanbCompleteDiagSgListExt(0, "", nullptr, &count), ZANB_ERR_ARGUMENT);
    EXPECT_STREQ(LastError().ErrorText, "'lpSgList' is <NULL>.");
    EXPECT_EQ(zanbGetSgDiagInfoExt(nullptr, 0, 0), ZANB_ERR_ARGUMENT);
    EXPECT_STREQ(LastError().ErrorText, "'lpSgEntry' is <NULL>.");
}

TEST_F(ZanbDiagExtTest, CompleteBroadcastsSpareTheEcuItsJobs) {
    DiagSgListExt* kmb = Add("GRP1");
    DiagSgListExt* lm = Add("GRP3");  // answered as "grp3"
    ASSERT_EQ(zanbCompleteDiagSgListExt(1, "X10FUNK", list_, nullptr), 0) << Trace();
    const std::string log = car_.CallLog();
    // Identification, AIF, serial number and programming state all came with the broadcasts.
    for (const char* job :
         {"(\"GRP1\", \"IDENT\"", "(\"KMBDIAG\", \"AIF_LESEN\"", "(\"KMBDIAG\", \"SERIENNUMMER_LESEN\"",
          "(\"KMBDIAG\", \"FLASH_PROGRAMMIER_STATUS_LESEN\""})
        EXPECT_EQ(log.find(job), std::string::npos) << job << log;
    // No broadcast delivers the revision, so INFO runs even when every mark is set.
    EXPECT_NE(log.find("(\"KMBDIAG\", \"INFO\""), std::string::npos);
    // Compared with the run without broadcasts, 0x40000 is added, since ID_SG_ADR of the broadcast
    // filled the empty address.
    EXPECT_EQ(kmb->State, 0x740001);  // the marks are cleared afterwards
    EXPECT_STREQ(kmb->DiagAdress, "96");
    EXPECT_STREQ(kmb->SwNrRES, "24");
    EXPECT_STREQ(kmb->AifDatum, "03.04.05");
    EXPECT_STREQ(kmb->ProgState, "3");
    EXPECT_STREQ(kmb->SerienNr, "SN4711");
    EXPECT_STREQ(kmb->Revision, "4.2");
    // The light module answered in lower case; its broadcast lacked results, so it is asked itself.
    EXPECT_NE(log.find("(\"GRP3\", \"IDENT\""), std::string::npos);
    EXPECT_NE(log.find("(\"LMDIAG\", \"AIF_LESEN\""), std::string::npos);
    // The answer "grp3" only serves to find the entry; the caller's spelling is not overwritten.
    EXPECT_STREQ(lm->GroupName, "GRP3");
    EXPECT_STREQ(lm->SgIdent, "LMDIAG");
    EXPECT_STREQ(lm->DiagAdress, "112");
    EXPECT_STREQ(lm->CodIndex, "10");
    EXPECT_STREQ(lm->HwSNr, "");
    EXPECT_STREQ(lm->AifAnzFrei, "0");
    EXPECT_TRUE(StartsWith(lm->Revision, "????? ")) << lm->Revision;  // LMDIAG has no INFO
    // Name filled (0x400000), address from the broadcast (0x40000), both numbers invalid (0x20 and
    // 0x10) and answered (0x1).
    EXPECT_EQ(lm->State, 0x440031);
    // Mode 1 appends nothing, although more ECUs answer the broadcasts than the two listed.
    EXPECT_EQ(list_->next->next, nullptr);
}

TEST_F(ZanbDiagExtTest, ModesDecideWhatIsAddedAndAsked) {
    // In mode 0 the count is 4: the given GRP1 and three ECUs that only the broadcasts found.
    struct Case {
        int mode;
        int count;
        bool serial_broadcast;
        bool info;  // INFO, DATEN_REFERENZ_LESEN and ZIF_LESEN run
    } const cases[] = {{0, 4, true, true}, {1, 1, true, true}, {2, 1, false, false}};
    for (const Case& c : cases) {
        if (list_) zanbFreeDiagSgListExt(list_);
        // Must follow the free, since Add would otherwise walk into the released entries.
        list_ = nullptr;
        Add("GRP1");
        Calls("");
        int32_t count = 0;
        ASSERT_EQ(zanbCompleteDiagSgListExt(c.mode, "X10FUNK", list_, &count), 0) << Trace();
        EXPECT_EQ(count, c.count) << c.mode;
        const std::string log = car_.CallLog();
        EXPECT_EQ(log.find("\"SERIENNUMMER_LESEN_FUNKTIONAL\"") != std::string::npos, c.serial_broadcast)
            << c.mode;
        for (const char* job : {"\"INFO\"", "\"DATEN_REFERENZ_LESEN\"", "\"ZIF_LESEN\""})
            EXPECT_EQ(log.find(job) != std::string::npos, c.info) << c.mode << job;
        // Without the serial-number broadcast the ECU is asked itself.
        EXPECT_EQ(log.find("(\"KMBDIAG\", \"SERIENNUMMER_LESEN\"") != std::string::npos, !c.serial_broadcast);
    }
    // Mode 0 appends the ECUs of the broadcasts: grp3, GRP4 and the AIF answer at 144.
    zanbFreeDiagSgListExt(list_);
    list_ = nullptr;
    Add("GRP1");
    ASSERT_EQ(zanbCompleteDiagSgListExt(0, "X10FUNK", list_, nullptr), 0);
    std::vector<std::string> groups;
    const DiagSgListExt* e = list_;
    for (; e; e = e->next)
        groups.push_back(std::string(e->GroupName) + "|" + e->DiagAdress);
    // New entries stand behind the given one in the order they were found. The last has no group
    // because the AIF broadcast identifies an ECU by its address only.
    EXPECT_EQ(groups, (std::vector<std::string>{"GRP1|96", "grp3|112", "GRP4|128", "|144"}));
    // The empty loop moves e to the last entry, the one at address 144.
    for (e = list_; e->next; e = e->next) {
    }
    // Added by the AIF broadcast and answered. The no-answer bit stays clear whatever its IDENT
    // gives, because broadcast data was used.
    EXPECT_EQ(e->State & (0x20000 | 0x1 | 0x2), 0x20001);
    EXPECT_STREQ(e->ZbNr, "6900009");
}

TEST_F(ZanbDiagExtTest, PlaceholdersTellWhetherTheJobRan) {
    // The first INFO runs but has no REVISION, the second does not answer at all; the number of
    // question marks must tell the two apart.
    struct Case {
        const char* info;  // the result lines of the ECU's job INFO
        const char* head;
    } const cases[] = {{"  text OTHER = 1\n", "?????? "}, {"  noanswer\n", "????? "}};
    for (const Case& c : cases) {
        car_.Describe(
            "ph.prg",
            std::string("variant PH\njob IDENT\n  text ID_VALDRA_NR = 6912345\njob INFO\n") + c.info);
        if (list_) zanbFreeDiagSgListExt(list_);
        list_ = nullptr;
        DiagSgListExt* e = Add("PH");
        // Mode 0 is needed here, as mode 2 would skip INFO and leave Revision empty.
        ASSERT_EQ(zanbGetSgDiagInfoExt(e, 0, 0), 0) << Trace();
        EXPECT_TRUE(StartsWith(e->Revision, c.head)) << e->Revision;
        EXPECT_STREQ(e->SgIdent, "PH");
    }
}

TEST_F(ZanbDiagExtTest, OverwrittenFieldHoldsOnlyTheNewText) {
    // AIF_LESEN runs without a Zusbau number, which leads to the branch that writes the
    // placeholder even over existing text.
    car_.Describe("ow.prg", "variant OW\njob IDENT\njob AIF_LESEN\n  text AIF_ANZ_FREI = 1\n");
    DiagSgListExt* e = Add("OW");
    // Fills the field to its limit, so any old text still readable behind the placeholder would
    // make it too long for the length check below.
    std::memset(e->ZbNr, 'Z', kZanbExtFieldMax);
    ASSERT_EQ(zanbGetSgDiagInfoExt(e, 2, 0), 0) << Trace();
    EXPECT_TRUE(StartsWith(e->ZbNr, "?????? ")) << e->ZbNr;
    EXPECT_LT(std::strlen(e->ZbNr), 200u);
    // The public constant is tested against the extended entry's State, so it must keep the same
    // value as kZanbExtZbNrInvalid.
    EXPECT_EQ(e->State & ZANB_ECU_ZBNR_INVALID, ZANB_ECU_ZBNR_INVALID);
    EXPECT_STREQ(e->AifAnzFrei, "1");
}

TEST_F(ZanbDiagExtTest, IdentificationOutcomes) {
    // The first two rows give the same silent ECU with and without broadcast data: code 19 and
    // 0x2, or code 0 and just 0x20. Code 102 sets 0x1, 0x4, 0x10 and 0x20, which makes 0x35. A
    // valid number gives 0x100011, where 0x10 remains because no Zusbau number was read.
    struct Case {
        const char* ident;  // the result lines of GRPI's IDENT
        int broadcast_added;
        int code;
        int state;
    } const cases[] = {
        {"  noanswer\n", 0, 19, 0x2},
        {"  noanswer\n", 1, 0, 0x20},  // goes on: the hardware number not read
        {"  error 102 \"partly\"\n", 0, 0, 0x35},
        {"  text ID_VALDRA_NR = 6912345\n", 0, 0, 0x100011},
    };
    for (const Case& c : cases) {
        car_.Describe("grpi.prg", std::string("job IDENT\n") + c.ident);
        if (list_) zanbFreeDiagSgListExt(list_);
        list_ = nullptr;
        DiagSgListExt* e = Add("GRPI");
        Calls("");
        EXPECT_EQ(zanbGetSgDiagInfoExt(e, 2, c.broadcast_added), c.code) << c.ident;
        // The bit 0x400000 for a filled name is masked out, so the rows need not say whether the
        // runtime gave a variant name.
        EXPECT_EQ(e->State & ~0x400000, c.state) << c.ident;
        if (c.code != 0) {
            // Code 19 is not repeated, and no further job follows a failed identification.
            EXPECT_EQ(Calls("__apiJob("), 1u);
        }
    }
}

}  // namespace
