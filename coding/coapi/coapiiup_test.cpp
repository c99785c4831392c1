// Tests of individual coding on the simulated vehicle of the fixture series'
// individual-coding set (coding/cdh/testdata/series/individ): ECUs KMB_IND,
// KM_IND, LM_IND, EWS_IND (disabled once the SGVT step has run) and DME_NK.
#include "coding/coapi/coapiiup.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "coding/base/cem.h"
#include "coding/cdh/cdh_test_util.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapi4.h"
#include "coding/coapi/coapi_test_util.h"
#include "common/test_util.h"

namespace {

// The progress calls seen.
std::vector<std::pair<int, int>> g_progress;
void RecordProgress(int done, int total) {
    g_progress.push_back({done, total});
}

// The code, step and first text of the last entry of the error list.
std::tuple<int, int, std::string> LastError() {
    const int n = CEMGetErrorCount();
    if (n == 0) return {0, 0, ""};
    const CEMError* e = CEMGetErrorEntry(n - 1);
    return {e->code, e->step, e->text[0]};
}

// Walks coapiGetIndividFswPswList: one text per entry, "name psw class
// flags position"; a failing call adds "#code/step" and ends the walk.
std::vector<std::string> Listing(int type, const char* filter) {
    std::vector<std::string> out;
    for (int first = 1; out.size() < 40; first = 0) {
        std::string name, psw, cls;
        int flags = -1, position = -1;
        const int r = coapiGetIndividFswPswList(first, type, filter, &name, &psw, &cls, &flags, &position);
        if (r != 0) {
            out.push_back("#" + std::to_string(r) + "/" + std::to_string(std::get<1>(LastError())));
            break;
        }
        if (name.empty() && psw.empty() && cls.empty()) break;
        out.push_back(name + " " + psw + " " + cls + " " + std::to_string(flags) + " " +
                      std::to_string(position));
    }
    return out;
}

// The trace of the collection below: the filter leaves out KM_IND, the SGVT
// step disables EWS_IND, so QUITTUNG (and the CVT's group KOMFORT) have no
// CBD; lang, offered by KBI.C31 only, is gone; KLIMA has no reference line.
const char kCollected[] =
    "SITZ_FAHRER, I1\r\n"
    "\tSITZ_FAHRER, I1, 0x0000, 2\r\n"
    "\t\tposition1, 0x0001, 3\r\n"
    "\t\tposition2, 0x0000, 2\r\n"
    "\t\tposition3, 0x0000, 1\r\n"
    "\tSITZ_BEIFAHRER, I1, 0x0000, 1\r\n"
    "\t\tstufe1, 0x0001, 3\r\n"
    "\t\tstufe2, 0x0000, 2\r\n"
    "\t\tstufe3, 0x0000, 1\r\n"
    "GRUSSLICHT, I0\r\n"
    "\tGRUSSLICHT, I0, 0x0004, 1\r\n"
    "\t\tein, 0x0001, 3\r\n"
    "\t\taus, 0x0000, 2\r\n"
    "\t\tkurz, 0x0000, 1\r\n"
    "\tKLIMA_MODUS, I0, 0x0000, 1\r\n"
    "\t\tauto, 0x0001, 2\r\n"
    "\t\tmanuell, 0x0000, 1\r\n";

class IndividTest : public coapitest::VehicleTest {
  protected:
    void SetUp() override {
        VehicleTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(cdhtest::InstallIndividSeries(env_, car_));
        // The error log shows the first argument of a report of 1000.
        testutil::WriteFile(env_ / "cfgdat/coapierr.ger", "[COAPIFEHLER]\r\n1000=%s\r\n");
        coapiClearSwtRead();  // the keyword tables with the individual FSWs
        ASSERT_EQ(coapiSetBaureihe("X10"), 0);
        ASSERT_EQ(coapiSetTrace(COAPI_TRACE_NETTO, 0, ""), 0);
        ASSERT_EQ(coapiIndividInit(), 0);
        coapiSetIndividProgressCallback(RecordProgress);
        g_progress.clear();
        CEMSetLogging(1);
        CEMResetErrorList(0);
    }
    void TearDown() override {
        coapiSetIndividProgressCallback(nullptr);
        coapiIndividEnd();
        VehicleTest::TearDown();
    }
    // The vehicle's key made current with its ASWs.
    void SetKey() { ASSERT_EQ(coapiGetAswFromZcs(key_.gm.c_str(), key_.sa.c_str(), key_.vn.c_str()), 0); }
    // Collects with mode 1 and reads the ECUs; with disable, the SGVT step
    // first disables EWS_IND.
    void CollectAndRead(bool disable) {
        SetKey();
        if (disable) {
            ASSERT_EQ(coapiGetAswFromSgvt(""), 0);
        }
        ASSERT_EQ(coapiGetIndividFswPsw("X10", 1), 0);
        ASSERT_EQ(coapiGetIndividFswPswFromSg(1), 0);
        g_progress.clear();
        CEMResetErrorList(0);
    }
    // Coding memory of a variant from address on (-1: never written).
    std::vector<int> Memory(const char* variant, uint32_t address, int count) const {
        std::vector<int> bytes;
        for (int i = 0; i < count; ++i)
            bytes.push_back(car_.MemoryByte(variant, address + uint32_t(i)));
        return bytes;
    }
    std::string Work(const std::string& name) const { return testutil::ReadFile(env_ / ("work/" + name)); }
    // The individual ECU list as the change test sees it: 0 for a listed
    // ECU, 1003 for another.
    std::vector<int> Listed(const std::vector<const char*>& sgs) const {
        std::vector<int> results;
        for (const char* sg : sgs) {
            int changed = -1;
            results.push_back(coapiIndividSgChanged("", sg, &changed));
        }
        return results;
    }

    const cdhtest::KeyParts key_ = cdhtest::VehicleKey();
    const std::vector<const char*> kAllEcus{"KMB_IND", "KM_IND", "LM_IND", "EWS_IND", "DME_NK"};
};

TEST_F(IndividTest, CollectingLeavesOutFilteredAndDisabledEcusAndReconcilesTheCbds) {
    SetKey();
    ASSERT_EQ(coapiGetAswFromSgvt(""), 0);
    coapiSetIndividSgFilter(1, "KMB_IND");
    for (const char* sg : {"lm_ind", "EWS_IND", "DME_NK", ""})
        coapiSetIndividSgFilter(0, sg);
    ASSERT_EQ(coapiSetTrace(COAPI_TRACE_INDIVID, 1, ""), 0);
    CEMResetErrorList(0);
    ASSERT_EQ(coapiGetIndividFswPsw("X10", 1), 0) << env_.ErrorLog();
    EXPECT_EQ(Work("INDIVID.TRC"), kCollected);
    EXPECT_EQ(CEMGetErrorCount(), 0);
    // Only the ECUs with individual FSWs are listed.
    EXPECT_EQ(Listed(kAllEcus), (std::vector<int>{0, 1003, 0, 1003, 1003}));

    // Without filter and disabled marks KM_IND and EWS_IND bring QUITTUNG.
    coapiSetIndividSgFilter(1, "");
    coapiClearCILesenErfolgt();
    ASSERT_EQ(coapiGetIndividFswPsw("", 1), 0);
    EXPECT_EQ(Listed(kAllEcus), (std::vector<int>{0, 0, 0, 0, 1003}));
    EXPECT_EQ(Listing(1, "QUITTUNG"),
              (std::vector<std::string>{"QUITTUNG ein I0 1 2", "QUITTUNG aus I0 0 1"}));
    // Mode 0 marks no computed value.
    ASSERT_EQ(coapiGetIndividFswPsw("", 0), 0);
    EXPECT_EQ(Listing(1, "QUITTUNG"),
              (std::vector<std::string>{"QUITTUNG ein I0 0 2", "QUITTUNG aus I0 0 1"}));
}

TEST_F(IndividTest, ASeriesWithoutIndividualFswsGives1160WithoutEntry) {
    std::string cvt = testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/data/x10cvt.dat.rec");
    cvt.erase(cvt.find("record INDIVID"));
    ASSERT_TRUE(cdhtest::CompileInto(env_, "data/x10cvt.dat", cvt));
    SetKey();
    CEMResetErrorList(0);
    EXPECT_EQ(coapiGetIndividFswPsw("X10", 1), 1160);
    EXPECT_EQ(CEMGetErrorCount(), 0);
    EXPECT_EQ(Listed({"KMB_IND"}), std::vector<int>{1003});
    // The empty list cannot be walked.
    EXPECT_EQ(coapiTraceIndividFswPsw("", 1), 1141);
    EXPECT_EQ(std::get<1>(LastError()), 4);
    EXPECT_EQ(Work("INDIVID.TRC"), "");
}

TEST_F(IndividTest, ReadingMarksWhatTheEcusHoldNotAStaleTraceFile) {
    SetKey();
    ASSERT_EQ(coapiGetIndividFswPsw("X10", 1), 0);
    // A net-data trace of other values, left by an earlier run.
    const std::string stale = "B 00000280,0004,0003,0003,0003,0002\r\nB 00000300,0001,0002\r\n";
    testutil::WriteFile(env_ / "work/NETTODAT.TRC", stale);
    ASSERT_EQ(coapiGetIndividFswPswFromSg(1), 0);
    EXPECT_EQ(g_progress, (std::vector<std::pair<int, int>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    const std::vector<std::string> all = {
        "SITZ_FAHRER position1 I1 1 3", "SITZ_FAHRER position2 I1 2 2", "SITZ_FAHRER position3 I1 0 1",
        "SITZ_BEIFAHRER stufe1 I1 3 3", "SITZ_BEIFAHRER stufe2 I1 0 2", "SITZ_BEIFAHRER stufe3 I1 0 1",
        "GRUSSLICHT ein I0 1 3",        "GRUSSLICHT aus I0 2 2",        "GRUSSLICHT kurz I0 2 1",
        "QUITTUNG ein I0 3 2",          "QUITTUNG aus I0 0 1",          "KLIMA_MODUS auto I0 3 2",
        "KLIMA_MODUS manuell I0 0 1"};
    EXPECT_EQ(Listing(1, ""), all);
    EXPECT_EQ(Work("NETTODAT.TRC"), stale);
    EXPECT_EQ(CEMGetErrorCount(), 0);

    // KMB_IND does not answer: listed as an error ECU, the others are read.
    car_.ReplaceEcu("kbisgbd.prg", "variant KBISGBD\njob CODIERDATEN_LESEN\n  noanswer\n");
    g_progress.clear();
    ASSERT_EQ(coapiGetIndividFswPswFromSg(1), 0);
    EXPECT_EQ(g_progress, (std::vector<std::pair<int, int>>{{0, 4}, {2, 4}, {3, 4}, {4, 4}}));
    std::string sg;
    int count = 0;
    coapiGetIndividErrorSg(1, &sg, &count);
    EXPECT_EQ(sg + " " + std::to_string(count), "KMB_IND 1");
    coapiGetIndividErrorSg(0, &sg, &count);
    EXPECT_EQ(sg, "");
    EXPECT_EQ(Listing(1, "SITZ_FAHRER")[1], "SITZ_FAHRER position2 I1 0 2");
    EXPECT_EQ(Listing(1, "GRUSSLICHT")[2], "GRUSSLICHT kurz I0 2 1");
    // Without continuing the read ends at it.
    g_progress.clear();
    EXPECT_EQ(coapiGetIndividFswPswFromSg(0), 1000);
    EXPECT_EQ(LastError(), std::make_tuple(1000, 4, std::string("KMB_IND")));
    EXPECT_EQ(g_progress, (std::vector<std::pair<int, int>>{{0, 4}}));
}

TEST_F(IndividTest, TheListWalksItsFilters) {
    CollectAndRead(true);
    const struct {
        int type;
        const char* filter;
        std::vector<std::string> entries;
    } cases[] = {
        {1,
         "I0",
         {"GRUSSLICHT ein I0 1 3", "GRUSSLICHT aus I0 2 2", "GRUSSLICHT kurz I0 2 1", "QUITTUNG ein I0 3 2",
          "QUITTUNG aus I0 0 1", "KLIMA_MODUS auto I0 3 2", "KLIMA_MODUS manuell I0 0 1"}},
        {1,
         "SITZ_BEIFAHRER",
         {"SITZ_BEIFAHRER stufe1 I1 3 3", "SITZ_BEIFAHRER stufe2 I1 0 2", "SITZ_BEIFAHRER stufe3 I1 0 1"}},
        {1, "I?", {"  I1 0 0"}},
        {1, "I5", {}},
        // One entry per group; KLIMA has no reference keyword.
        {0, "", {"SITZ_FAHRER position1 I1 1 3", "GRUSSLICHT ein I0 1 3", "#1003/12"}},
        {0, "I0", {"GRUSSLICHT ein I0 1 3", "#1003/12"}},
        {2, "", {"#1003/12"}},
        {1, "I", {"#1003/1"}},
        {1, "I12", {"#1003/1"}},
        {1, "NIX", {"#1003/1"}},
        {3, "", {"#1003/2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.filter);
        EXPECT_EQ(Listing(c.type, c.filter), c.entries);
    }
    EXPECT_EQ(std::get<2>(LastError()), "0x0003");
    EXPECT_EQ(Listing(1, "").size(), 13u);

    // A CBD's entries in the trace stand in groups without reference keyword.
    ASSERT_EQ(coapiGetFswPswFromAsw("X10"), 0);
    int found = 0;
    ASSERT_EQ(coapiGetIndividFswPswFromCbd("LMI.C32", &found), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(Listing(1, ""), (std::vector<std::string>{"GRUSSLICHT ein I0 0 3", "GRUSSLICHT aus I0 0 2",
                                                        "GRUSSLICHT kurz I0 0 1"}));
    EXPECT_EQ(Listing(0, ""), (std::vector<std::string>{"#1003/12"}));
    ASSERT_EQ(coapiTraceIndividFswPsw("CBD.TRC", 1), 0);
    const std::string cbd_trace = Work("CBD.TRC");
    EXPECT_EQ(cbd_trace,
              "\tGRUSSLICHT, I0, 0x0000, 1\r\n\t\tein, 0x0000, 3\r\n\t\taus, 0x0000, 2\r\n"
              "\t\tkurz, 0x0000, 1\r\n");
    ASSERT_EQ(coapiTraceIndividFswPsw("CBD.TRC", 0), 0);
    EXPECT_EQ(Work("CBD.TRC"), cbd_trace + cbd_trace);
    // The empty name stands for the IndividTraceFile setting; a file that
    // cannot be made is refused.
    ASSERT_EQ(coapiSetTrace(COAPI_TRACE_INDIVID, 0, "EIGEN.TRC"), 0);
    ASSERT_EQ(coapiTraceIndividFswPsw("", 1), 0);
    EXPECT_EQ(Work("EIGEN.TRC"), cbd_trace);
    EXPECT_EQ(coapiTraceIndividFswPsw("FEHLT\\X.TRC", 1), 1021);
    EXPECT_EQ(std::get<1>(LastError()), 3);
    ASSERT_EQ(coapiGetIndividFswPswFromCbd("NDK.C21", &found), 0);
    EXPECT_EQ(found, 0);
}

TEST_F(IndividTest, ChangedFswsAreCodedIntoTheirEcusOnly) {
    CollectAndRead(true);
    ASSERT_EQ(coapiChangeIndividPsw("", "GRUSSLICHT", "ein", 1), 0);
    int changed = -1;
    ASSERT_EQ(coapiIndividPswChanged("", &changed), 0);
    EXPECT_EQ(changed, 1);
    ASSERT_EQ(coapiIndividPswChanged("I1", &changed), 0);
    EXPECT_EQ(changed, 0);
    std::vector<int> ecus;
    for (const char* sg : {"KMB_IND", "KM_IND", "LM_IND"}) {
        ASSERT_EQ(coapiIndividSgChanged("", sg, &changed), 0);
        ecus.push_back(changed);
    }
    EXPECT_EQ(ecus, (std::vector<int>{1, 0, 1}));
    ASSERT_EQ(coapiIndividSgChanged("I1", "KMB_IND", &changed), 0);
    EXPECT_EQ(changed, 0);

    car_.ClearCallLog();
    ASSERT_EQ(coapiCodeChangedIndividPsw(), 0);
    EXPECT_EQ(g_progress, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
    // KMB_IND keeps what it held (SITZ_FAHRER position2) and takes GRUSSLICHT ein.
    EXPECT_EQ(Memory("KBISGBD", 0x500, 8), (std::vector<int>{0, 2, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(Memory("LMISGBD", 0x600, 2), (std::vector<int>{0, 1}));
    for (const auto& [variant, address] :
         {std::pair<const char*, uint32_t>{"KMISGBD", 0x800}, {"EWISGBD", 0x700}, {"NDKSGBD", 0x300}})
        EXPECT_EQ(Memory(variant, address, 2), (std::vector<int>{-1, -1})) << variant;
    EXPECT_GT(testutil::CountOf(car_.CallLog(), "\"KBISGBD\", \"CODIERDATEN_SCHREIBEN\""), 0u);
    EXPECT_EQ(testutil::CountOf(car_.CallLog(), "CODIERDATEN_SCHREIBEN"),
              testutil::CountOf(car_.CallLog(), "\"KBISGBD\", \"CODIERDATEN_SCHREIBEN\"") +
                  testutil::CountOf(car_.CallLog(), "\"LMISGBD\", \"CODIERDATEN_SCHREIBEN\""));
    EXPECT_EQ(CEMGetErrorCount(), 0);
}

TEST_F(IndividTest, AReferenceGroupTakesThePswAtTheSamePlace) {
    CollectAndRead(true);
    // The second FSW of the group alone: nothing is taken over.
    ASSERT_EQ(coapiChangeIndividPsw("I1", "SITZ_BEIFAHRER", "stufe2", 1), 0);
    ASSERT_EQ(coapiChangeIndividPsw("", "GRUSSLICHT", "aus", 1), 0);
    ASSERT_EQ(coapiSetIndividFswPswChangesToActual(""), 0);
    EXPECT_EQ(Listing(1, "SITZ_BEIFAHRER"),
              (std::vector<std::string>{"SITZ_BEIFAHRER stufe1 I1 3 3", "SITZ_BEIFAHRER stufe2 I1 8 2",
                                        "SITZ_BEIFAHRER stufe3 I1 0 1"}));
    EXPECT_EQ(Listing(1, "GRUSSLICHT"),
              (std::vector<std::string>{"GRUSSLICHT ein I0 1 3", "GRUSSLICHT aus I0 2 2",
                                        "GRUSSLICHT kurz I0 0 1"}));
    // Mode 0: position3 is the last of SITZ_FAHRER, so SITZ_BEIFAHRER takes
    // stufe3 (and stufe2 is no longer chosen). Coded: the chosen PSWs of the
    // changed FSWs, the actual ones of the others (GRUSSLICHT aus, KLIMA_MODUS auto).
    ASSERT_EQ(coapiChangeIndividPsw("", "SITZ_FAHRER", "position3", 0), 0);
    ASSERT_EQ(coapiCodeSgByIndividFswPswList("KMB_IND"), 0);
    EXPECT_EQ(Memory("KBISGBD", 0x500, 8), (std::vector<int>{0, 3, 0, 3, 0, 0, 0, 1}));
    // The list shows the changes once they are the actual values.
    ASSERT_EQ(coapiSetIndividFswPswChangesToActual("I1"), 0);
    EXPECT_EQ(Listing(1, "I1"),
              (std::vector<std::string>{"SITZ_FAHRER position1 I1 1 3", "SITZ_FAHRER position2 I1 0 2",
                                        "SITZ_FAHRER position3 I1 2 1", "SITZ_BEIFAHRER stufe1 I1 1 3",
                                        "SITZ_BEIFAHRER stufe2 I1 0 2", "SITZ_BEIFAHRER stufe3 I1 2 1"}));
    int changed = -1;
    ASSERT_EQ(coapiIndividPswChanged("", &changed), 0);
    EXPECT_EQ(changed, 0);
}

TEST_F(IndividTest, AFailedCodingListsThatEcuAndTheChangedOnesAfterIt) {
    CollectAndRead(true);
    ASSERT_EQ(coapiChangeIndividPsw("", "GRUSSLICHT", "kurz", 1), 0);
    car_.ReplaceEcu("kbisgbd.prg", "variant KBISGBD\njob CODIERDATEN_SCHREIBEN\n  noanswer\n");
    EXPECT_EQ(coapiCodeChangedIndividPsw(), 1000);
    EXPECT_EQ(LastError(), std::make_tuple(1000, 3, std::string("KMB_IND")));
    std::vector<std::string> errors;
    std::string sg;
    int count = 0;
    for (int first = 1;; first = 0) {
        coapiGetIndividErrorSg(first, &sg, &count);
        if (sg.empty()) break;
        errors.push_back(sg);
    }
    EXPECT_EQ(errors, (std::vector<std::string>{"KMB_IND", "LM_IND"}));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Memory("LMISGBD", 0x600, 2), (std::vector<int>{-1, -1}));
    EXPECT_EQ(g_progress, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}}));
}

TEST_F(IndividTest, RecodingFromTheZcsKeepsOneOldValue) {
    SetKey();
    ASSERT_EQ(coapiCodeSgByZcsWithOldIndividSettings(1, key_.gm.c_str(), key_.sa.c_str(), key_.vn.c_str(),
                                                     "KMB_IND"),
              0);
    // SITZ_FAHRER keeps position2; SITZ_BEIFAHRER and KLIMA_MODUS hold the
    // computed value; GRUSSLICHT has two (aus here, kurz in LM_IND): computed ein.
    EXPECT_EQ(Memory("KBISGBD", 0x500, 8), (std::vector<int>{0, 2, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(CEMGetErrorCount(), 0);
    const std::string log = env_.ErrorLog();
    const size_t remark = log.find("coapiCodeSgByZcsWithOldIndividSettings    14\r\n");
    ASSERT_NE(remark, std::string::npos) << log;
    EXPECT_NE(log.find("GRUSSLICHT", remark), std::string::npos) << log.substr(remark);
    EXPECT_NE(log.find("(18)", remark), std::string::npos);
    EXPECT_EQ(log.find("coapiCodeSgByZcsWithOldIndividSettings    13\r\n"), std::string::npos);
    // The lists stay for the caller.
    EXPECT_EQ(Listing(1, "SITZ_FAHRER").size(), 3u);
}

TEST_F(IndividTest, TheComputedValueAfterAnOldOneIsRemarkedInTheLogOnly) {
    // QUITTUNG lists aus before ein; KM_IND holds aus, EWS_IND the computed ein.
    const std::string series = TREL_SERIES_DIR;
    std::string cvt = testutil::ReadFile(series + "/data/x10cvt.dat.rec") +
                      testutil::ReadFile(series + "/individ/x10cvt.dat.add");
    const std::string order = "record FSW_PSW 64 5\nrecord FSW_PSW 64 3\n";
    const size_t at = cvt.rfind(order);
    ASSERT_NE(at, std::string::npos);
    cvt.replace(at, order.size(), "record FSW_PSW 64 3\nrecord FSW_PSW 64 5\n");
    ASSERT_TRUE(cdhtest::CompileInto(env_, "data/x10cvt.dat", cvt));
    std::string km = testutil::ReadFile(series + "/individ/kmisgbd.prg");
    km.replace(km.find("0x800 00 01"), 11, "0x800 00 00");
    car_.ReplaceEcu("kmisgbd.prg", km);
    SetKey();
    ASSERT_EQ(coapiCodeSgByZcsWithOldIndividSettings(1, key_.gm.c_str(), key_.sa.c_str(), key_.vn.c_str(),
                                                     "KM_IND"),
              0);
    EXPECT_EQ(CEMGetErrorCount(), 0);
    const std::string log = env_.ErrorLog();
    const size_t remark = log.find("coapiCodeSgByZcsWithOldIndividSettings    13\r\n");
    ASSERT_NE(remark, std::string::npos) << log;
    EXPECT_NE(log.find("QUITTUNG", remark), std::string::npos);
    EXPECT_NE(log.find("(17)", remark), std::string::npos);
    // KM_IND is coded with the computed value.
    EXPECT_EQ(Memory("KMISGBD", 0x800, 2), (std::vector<int>{0, 1}));
}

TEST_F(IndividTest, Refusals) {
    CollectAndRead(true);
    struct Case {
        const char* what;
        int result, code, step;
        const char* text;
    };
    auto check = [](const Case& c, int result) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(LastError(), std::make_tuple(c.code, c.step, std::string(c.text)));
    };
    int changed = 0, found = 0;
    check({"class I", 1003, 1003, 1, "I"}, coapiResetIndividFswPswChanges("I"));
    check({"class I12", 1003, 1003, 1, "I12"}, coapiResetIndividFswPswActual("I12"));
    check({"class x", 1003, 1003, 1, "x1"}, coapiIndividPswChanged("x1", &changed));
    check({"mode 2", 1003, 1003, 2, "0x0002"}, coapiChangeIndividPsw("", "SITZ_FAHRER", "position1", 2));
    check({"unknown FSW", 1003, 1003, 9, "NIX"}, coapiChangeIndividPsw("", "NIX", "ein", 1));
    check({"FSW not individual", 1003, 1003, 9, "LICHT"}, coapiChangeIndividPsw("", "LICHT", "ein", 1));
    check({"unknown reference", 1000, 1000, 3, "NIX"}, coapiChangeIndividPsw("", "NIX", "ein", 0));
    check({"unknown PSW", 1003, 1003, 10, "nix"}, coapiChangeIndividPsw("", "SITZ_FAHRER", "nix", 1));
    check({"PSW of another FSW", 1003, 1003, 10, "stufe1"},
          coapiChangeIndividPsw("", "SITZ_FAHRER", "stufe1", 1));
    check({"class without the FSW", 1003, 1003, 9, "SITZ_FAHRER"},
          coapiChangeIndividPsw("I0", "SITZ_FAHRER", "position1", 1));
    check({"no ECU", 1003, 1003, 2, ""}, coapiIndividSgChanged("", "", &changed));
    check({"not individual", 1003, 1003, 3, "DME_NK"}, coapiIndividSgChanged("", "DME_NK", &changed));
    check({"code no ECU", 1003, 1003, 1, ""}, coapiCodeSgByIndividFswPswList(""));
    car_.ClearCallLog();
    check({"code not individual", 1000, 1000, 2, "DME_NK"}, coapiCodeSgByIndividFswPswList("DME_NK"));
    EXPECT_EQ(car_.CallLog(), "");
    check({"no CBD", 1003, 1003, 1, ""}, coapiGetIndividFswPswFromCbd("", &found));
    check({"unknown CBD", 1043, 1043, 2, "NONE.C01"}, coapiGetIndividFswPswFromCbd("NONE.C01", &found));
    check({"recode no ECU", 1000, 1000, 1, ""},
          coapiCodeSgByZcsWithOldIndividSettings(1, key_.gm.c_str(), key_.sa.c_str(), key_.vn.c_str(), ""));
    check({"long series", 1000, 1000, 1, "X1000"}, coapiGetIndividFswPsw("X1000", 1));
    // Nothing changed by the refusals.
    ASSERT_EQ(coapiIndividPswChanged("", &changed), 0);
    EXPECT_EQ(changed, 0);
}

TEST_F(IndividTest, AfterTheEndTheListsAreEmpty) {
    CollectAndRead(true);
    ASSERT_EQ(coapiIndividEnd(), 0);
    int changed = 0;
    EXPECT_EQ(Listing(1, ""), std::vector<std::string>{"#1000/4"});
    EXPECT_EQ(coapiTraceIndividFswPsw("", 1), 1141);
    EXPECT_EQ(coapiIndividPswChanged("", &changed), 1000);
    EXPECT_EQ(coapiIndividSgChanged("", "KMB_IND", &changed), 1003);
    EXPECT_EQ(coapiChangeIndividPsw("", "SITZ_FAHRER", "position1", 1), 1000);
    EXPECT_EQ(coapiCodeChangedIndividPsw(), 0);  // no ECU left
    std::string sg = "x";
    int count = -1;
    coapiGetIndividErrorSg(1, &sg, &count);
    EXPECT_EQ(sg + std::to_string(count), "0");
    // A new start collects again.
    ASSERT_EQ(coapiIndividInit(), 0);
    ASSERT_EQ(coapiGetIndividFswPsw("X10", 1), 0);
    EXPECT_EQ(Listing(1, "SITZ_FAHRER").size(), 3u);
}

}  // namespace
