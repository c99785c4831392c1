// Tests of clearing and reading back fault memories on a simulated vehicle:
// FSDAUER keeps its three faults, FSKLAR refuses its first clearing and then
// has none (98), FSDEFEKT refuses both clearings twice and keeps its fault.
// The pauses before a repeated clearing run on the test clock.
#include "api/zanbfaults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/zanb.h"
#include "api/zanb_test_util.h"
#include "coding/base/coapieba.h"

namespace {

class ZanbFaultsTest : public zanbtest::ZanbVehicleTest {
  protected:
    // A caller's list of the ECUs (names may be NULL); the texts stay owned here.
    DiagSgList* List(const std::vector<const char*>& names) {
        entries_.assign(names.size(), DiagSgList{});
        for (size_t i = 0; i < names.size(); ++i) {
            entries_[i].DiagName = const_cast<char*>(names[i]);
            entries_[i].next = i + 1 < names.size() ? &entries_[i + 1] : nullptr;
        }
        return entries_.data();
    }
    static std::vector<int> Locations(const EcuErrorMemoryList* ecu) {
        std::vector<int> out;
        for (const ErrorMemoryEntry* e = ecu->ErrorMemoryList; e; e = e->next)
            out.push_back(e->ErrorLocation);
        return out;
    }
    std::vector<DiagSgList> entries_;
};

TEST_F(ZanbFaultsTest, EveryEcuIsClearedAndReadBack) {
    EcuErrorMemoryList* result = nullptr;
    ASSERT_EQ(zanbClearErrorMemory(List({"FSDAUER", "FSKLAR"}), 0, &result), 0) << Trace();
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result->DiagName, "FSDAUER");
    EXPECT_NE(result->DiagName, entries_[0].DiagName);  // its own copy
    EXPECT_EQ(Locations(result), (std::vector<int>{4711, 12, 305}));
    ASSERT_NE(result->next, nullptr);
    EXPECT_STREQ(result->next->DiagName, "FSKLAR");
    EXPECT_EQ(result->next->ErrorMemoryList, nullptr);  // cleared: the read answers 98
    EXPECT_EQ(result->next->next, nullptr);
    zanbFreeEcuErrorMemoryList(result);
    const std::string trace = Trace();
    EXPECT_EQ(testutil::CountOf(trace, "FS_LOESCHEN first try for FSKLAR failed"), 1u);
    EXPECT_EQ(trace.find("second try"), std::string::npos);
    EXPECT_NE(car_.CallLog().find("\"FS_LESEN\", \"\", \"F_ORT_NR\""), std::string::npos) << car_.CallLog();
}

TEST_F(ZanbFaultsTest, AFailingClearingIsReportedAfterEveryEcuWasWorkedThrough) {
    EcuErrorMemoryList* result = nullptr;
    const int64_t before = clock_.NowMicros();
    EXPECT_EQ(zanbClearErrorMemory(List({"FSDEFEKT", "FSDAUER", "FSKLAR"}), 7, &result), 10025) << Trace();
    EXPECT_GE(clock_.NowMicros() - before, 3 * kZanbClearRetryMicros);  // FS and IS of FSDEFEKT, FS of FSKLAR
    ASSERT_NE(result, nullptr);
    std::vector<std::string> names;
    for (const EcuErrorMemoryList* e = result; e; e = e->next)
        names.push_back(e->DiagName);
    EXPECT_EQ(names, (std::vector<std::string>{"FSDEFEKT", "FSDAUER", "FSKLAR"}));
    EXPECT_EQ(Locations(result), (std::vector<int>{77}));
    EXPECT_EQ(Locations(result->next), (std::vector<int>{4711, 12, 305}));
    zanbFreeEcuErrorMemoryList(result);
    EXPECT_NE(Trace().find("FS_LOESCHEN second try for FSDEFEKT failed"), std::string::npos);
    EXPECT_NE(Trace().find("IS_LOESCHEN second try for FSDEFEKT failed"), std::string::npos);
    EXPECT_EQ(LastError().ApiErrorCode, 10025);
}

TEST_F(ZanbFaultsTest, AnEcuWithoutNameStopsTheCallAndHandsOutNothing) {
    EcuErrorMemoryList* result = nullptr;
    EXPECT_EQ(zanbClearErrorMemory(List({"FSDAUER", "", "FSKLAR"}), 0, &result), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'sgl->DiagName' is empty.");
    EXPECT_EQ(result, nullptr);  // the entry built for FSDAUER is freed (the leak check sees it)
    EXPECT_EQ(zanbClearErrorMemory(List({"FSDAUER", nullptr}), 0, &result), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'sgl->DiagName' is <NULL>.");
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(zanbClearErrorMemory(nullptr, 0, &result), 10002);
    EXPECT_EQ(zanbClearErrorMemory(List({"FSDAUER"}), 0, nullptr), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'EcuErrorMemoryList' is <NULL>.");
}

TEST_F(ZanbFaultsTest, ReadingSkipsTheStatusSet) {
    car_.Describe("fsvier.prg",
                  "fault 1 a\nfault 2 b\nfault 3 c\n"
                  "job FS_LESEN\n  faults read F_ORT_NR F_ORT_TEXT\n  text JOB_STATUS = OKAY\n");
    ASSERT_EQ(coapiMorvaneApiInit(), 1);
    ErrorMemoryEntry* list = nullptr;
    EXPECT_EQ(readEcuMemory("FSVIER", "FS_LESEN", &list), 0);
    int n = 0;
    for (ErrorMemoryEntry* e = list; e; e = e->next)
        EXPECT_EQ(e->ErrorLocation, ++n);
    EXPECT_EQ(n, 3);  // four sets: three faults and the status
    while (list) {
        ErrorMemoryEntry* next = list->next;
        free(list);
        list = next;
    }
    EXPECT_EQ(clearEcuMemory("FSVIER", ""), 10002);
    EXPECT_EQ(readEcuMemory("FSVIER", "FS_LESEN", nullptr), 10002);
    coapiMorvaneApiEnd();
}

}  // namespace
