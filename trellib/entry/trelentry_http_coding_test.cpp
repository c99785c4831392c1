// The coding actions (100 airbag unit, 101 instrument cluster, 102 light
// module, 103 throttle module) as a workshop client runs them on the demo
// installation: the client's bkExecute packets go to codesrv's dispatcher in
// the test process (DemoLibrary), on a copy of the demo tree over the
// simulated runtime.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test_util.h"
#include "trellib/entry/trelentry_http_test_util.h"

namespace {

using namespace demotest;

// A run done with the demo vehicle's ZCS as it was.
const char kDone[] =
    "{Return:0,plZCSFAChanged:0,CarData:{Br:'E39',FgNr:'WBADN11070GC12345',Zcs:{Gm:'5A3000010',Sa:'"
    "3500000000000002I',Vn:'00000000003'}}}";

// Positions of the calls in the runtime's call log, in the order given; npos
// for one that is missing or comes before the previous one.
std::vector<size_t> InOrder(const std::string& log, const std::vector<std::string>& calls) {
    std::vector<size_t> at;
    size_t from = 0;
    for (const std::string& call : calls) {
        const size_t found = log.find(call, from);
        at.push_back(found);
        if (found != std::string::npos) from = found + call.size();
    }
    return at;
}

// The light module is coded from the vehicle's ZCS: the context offers the
// distance it keeps and LCO, the run answers 0 with the ZCS unchanged, and
// its coding memory holds the net data of its coding data for the demo ZCS.
// The bytes were derived once through the coding API (LMS.C10 with the demo
// key's LICHT "ein": 11 22 33 44 at 0x100, the high nibble 3 under mask F0 at
// 0x104 over the delivery state FF); nothing else is written.
TEST(TrelEntryDemoCoding, LightModuleIsCodedFromTheZcs) {
    DemoLibrary demo;
    ASSERT_TRUE(demo.Start()) << demo.Error();
    EXPECT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}", demo.Call(InitLib()));
    EXPECT_EQ("{Return:0,ppszCKWList:['KMW','MIW','LCO'],ppszCVList:['KMW123400','MIW076508','']}",
              demo.Call(Command("trelGetContext", Num("ulActionID", 102) + DemoCar())));
    EXPECT_EQ("-- -- -- -- -- --", Memory(demo, "lmsgbd", 0x100, 6)) << "not coded at delivery";
    EXPECT_EQ(kDone, demo.Call(Command("trelRunAction",
                                       Num("ulActionID", 102) + RunLists({"LCO"}, {"LCOa"}) + DemoCar())));
    EXPECT_EQ("11 22 33 44 3F --", Memory(demo, "lmsgbd", 0x100, 6));
    EXPECT_EQ("-- -- -- -- -- -- -- --", Memory(demo, "lmsgbd", 0x20, 8));
    EXPECT_EQ("{Return:0}", demo.Call(Command("trelEndLib", Str("a", "b"))));

    const std::string calls = testutil::ReadFile(demo.root() + "/work/api-calls.log");
    for (size_t at : InOrder(calls, {"<52 06 08 00 00 08>", "<52 06 08 00 10 07>",
                                     "__apiJobData(\"LMSGBD\", \"CODIERDATEN_SCHREIBEN\""}))
        EXPECT_NE(at, std::string::npos) << "identified, its vehicle data read, coded\n" << calls;
    EXPECT_EQ(calls.find("ZCS_SCHREIBEN"), std::string::npos) << "the ZCS stayed";
    const std::string trace = testutil::ReadFile(demo.root() + "/work/treltrc.txt");
    EXPECT_NE(trace.find("\tIN\tppszCVList = \"LCOa\"\n"), std::string::npos) << trace;
}

// The instrument cluster IKE, the series' ZCS-holding ECU: the context offers
// the distance the light module keeps for it (the vehicle's own VIN is there)
// and KCO; the run identifies the cluster, codes it from the ZCS and writes the
// ZCS back into it, and answers 0 with the ZCS unchanged.
TEST(TrelEntryDemoCoding, ClusterIsCodedAndTakesTheZcsBack) {
    DemoLibrary demo;
    ASSERT_TRUE(demo.Start()) << demo.Error();
    EXPECT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}", demo.Call(InitLib()));
    EXPECT_EQ("{Return:0,ppszCKWList:['KMW','MIW','KCO'],ppszCVList:['KMW123400','MIW076508','']}",
              demo.Call(Command("trelGetContext", Num("ulActionID", 101) + DemoCar())));
    EXPECT_EQ(kDone, demo.Call(Command("trelRunAction",
                                       Num("ulActionID", 101) + RunLists({"KCO"}, {"KCOa"}) + DemoCar())));
    EXPECT_EQ("{Return:0}", demo.Call(Command("trelEndLib", Str("a", "b"))));
    const std::string calls = testutil::ReadFile(demo.root() + "/work/api-calls.log");
    for (size_t at :
         InOrder(calls, {"<60 06 08 01 00 08>", "<52 06 08 00 10 07>",
                         "__apiJobData(\"IKE\", \"CODIERDATEN_SCHREIBEN\"",
                         "__apiJob(\"IKE\", \"ZCS_SCHREIBEN\", \"5A3000010;3500000000000002I;00000000003\""}))
        EXPECT_NE(at, std::string::npos) << "identified, distance read, coded, ZCS written back\n" << calls;
}

// The cluster leaves the ZCS written back into it unanswered: the run fails
// with 8112 (the ECU does not answer), never answers 0.
TEST(TrelEntryDemoCoding, ClusterNotAnsweringTheZcsWriteFailsTheRun) {
    DemoLibrary demo;
    ASSERT_TRUE(demo.Start()) << demo.Error();
    const std::string ike = demo.root() + "/" + kSysConfActionSeries[1].name + "/ecu/ike.prg";
    std::string text = testutil::ReadFile(ike);
    const std::string job = "job ZCS_SCHREIBEN\n";
    ASSERT_NE(text.find(job), std::string::npos);
    testutil::WriteFile(ike, text.insert(text.find(job) + job.size(), "  noanswer\n"));
    EXPECT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}", demo.Call(InitLib()));
    EXPECT_EQ("{Return:0,ppszCKWList:['KMW','MIW','KCO'],ppszCVList:['KMW123400','MIW076508','']}",
              demo.Call(Command("trelGetContext", Num("ulActionID", 101) + DemoCar())));
    EXPECT_EQ("{Return:8112}", demo.Call(Command("trelRunAction", Num("ulActionID", 101) +
                                                                        RunLists({"KCO"}, {"KCOa"}) + DemoCar())));
    EXPECT_EQ("{Return:0}", demo.Call(Command("trelEndLib", Str("a", "b"))));
}

// The newer airbag unit: the context offers ACO, the run reads the unit's
// equipment block (the unit is locked), codes the unit from the ZCS, writes
// the block back into the unit and into the immobiliser's customer data, and
// answers 0 with the ZCS unchanged; the unit's equipment flags are coded as
// the vehicle is built (as they were).
TEST(TrelEntryDemoCoding, NewerAirbagUnitIsCodedWithItsEquipmentBlock) {
    DemoLibrary demo;
    ASSERT_TRUE(demo.Start()) << demo.Error();
    EXPECT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}", demo.Call(InitLib()));
    EXPECT_EQ("{Return:0,ppszCKWList:['ACO'],ppszCVList:['']}",
              demo.Call(Command("trelGetContext", Num("ulActionID", 100) + DemoCar())));
    EXPECT_EQ(kDone, demo.Call(Command("trelRunAction",
                                       Num("ulActionID", 100) + RunLists({"ACO"}, {"ACOa"}) + DemoCar())));
    EXPECT_EQ("{Return:0}", demo.Call(Command("trelEndLib", Str("a", "b"))));

    const std::string calls = testutil::ReadFile(demo.root() + "/work/api-calls.log");
    for (size_t at : InOrder(calls, {"__apiJob(\"ABGSGBD\", \"VERRIEGELUNG_LESEN\"",
                                     "__apiJobData(\"ABGSGBD\", \"C_C_LESEN\"",
                                     "__apiJobData(\"ABGSGBD\", \"CODIERDATEN_SCHREIBEN\"",
                                     "__apiJobData(\"ABGSGBD\", \"C_C_AUFTRAG\"",
                                     "__apiJob(\"D_0044\", \"KD_DATEN_SCHREIBEN\", "
                                     "\"8;1A2B3C4D5E1A2B3C4D5EFFFFFFFFFFFF\""}))
        EXPECT_NE(at, std::string::npos) << "block read, unit coded, block into unit and immobiliser\n"
                                         << calls;
    EXPECT_EQ("1A 2B 3C 4D 5E 1A 2B 3C 4D 5E", Memory(demo, "abgsgbd", 0x100, 10));
    // Belt tensioners, both two-stage front airbags (five switches each) and
    // the front side airbags "aktiv" (01), head and rear side airbags not,
    // seat-occupancy detection "aktiv": one word per flag.
    std::string flags;
    for (uint32_t i = 0; i < 27; ++i)
        flags += Memory(demo, "abgsgbd", 0x200 + 2 * i, 1) == "01" ? '1' : '0';
    EXPECT_EQ("111111111111111100000000111", flags);
}

// The throttle module's context on the demo: its coding runs in menu 4, where
// the active ECU is the cluster, so the check for ECU type 28 refuses it
// before the module is addressed (2016: 8125). Its adaptation runs on the
// demo's module in demo_units_test.cpp on the test clock: on the real clock its
// waits (12 s, then 15 s per stage telegram) would take minutes.
TEST(TrelEntryDemoCoding, ThrottleModuleContextOnTheDemo) {
    DemoLibrary demo;
    ASSERT_TRUE(demo.Start()) << demo.Error();
    EXPECT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}", demo.Call(InitLib()));
    EXPECT_EQ("{Return:8125}", demo.Call(Command("trelGetContext", Num("ulActionID", 103) + DemoCar())));
    EXPECT_EQ("{Return:8012}",
              demo.Call(Command("trelRunAction",
                                Num("ulActionID", 103) + RunLists({"LCO"}, {"LCOa"}) + DemoCar())));
    EXPECT_EQ("{Return:0}", demo.Call(Command("trelEndLib", Str("a", "b"))));
    const std::string calls = testutil::ReadFile(demo.root() + "/work/api-calls.log");
    EXPECT_EQ(calls.find("<22 "), std::string::npos) << "no telegram to the throttle module";
}

}  // namespace
