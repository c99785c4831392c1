// The cluster-language retrofit 301 and the airbag retrofit 300 on the demo
// vehicle, the client's packets to codesrv's dispatcher in the test process
// (DemoLibrary) on a copy of the tree of scripts/demo-layout, the
// cluster IKE identified by the series' VM program and coded back from the
// coding data with the new ZCS, the immobiliser entry through immotool, and
// the navigation unit answered by its telegram rules, the airbag unit coded
// through its function switches and the ZCS bit of its option cleared.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/simtest.h"
#include "trellib/entry/trelentry_http_test_util.h"

namespace {

using namespace demotest;

// The demo vehicle as the client names it, with the on-board monitor coded
// (SA character 8 is 4), which sends the retrofit to the navigation unit.
const char kMonitorSa[] = "3500000040000000S";
std::string MonitorCar(const std::string& gm = "5A3000010") {
    return DemoCar(kDemoVin, gm, kMonitorSa);
}

std::string Context(int action, const std::string& car) {
    return Command("trelGetContext", Num("ulActionID", action) + car);
}
std::string RunAction(int action, const std::vector<std::string>& keywords,
                      const std::vector<std::string>& values, const std::string& car) {
    return Command("trelRunAction", Num("ulActionID", action) + RunLists(keywords, values) + car);
}

// The answer of a run that wrote the ZCS with GM and SA back (changed) or
// left it as the call gave it.
std::string RunAnswer(bool changed, const std::string& gm, const std::string& sa) {
    return "{Return:0,plZCSFAChanged:" + std::string(changed ? "1" : "0") + ",CarData:{Br:'E39',FgNr:'" +
           kDemoVin + "',Zcs:{Gm:'" + gm + "',Sa:'" + sa + "',Vn:'00000000003'}}}";
}
std::string Changed(const std::string& gm, const std::string& sa) {
    return RunAnswer(true, gm, sa);
}

struct Step {
    const char* name;
    std::string command;
    std::string answer;
};

// The demo vehicle's SA once the airbag retrofit cleared the passenger
// airbag's bit (character 15) with its new check character.
const char kClearedSa[] = "3500000000000000G";

// The airbag retrofit's offer: the front airbags with the passenger's value
// as given, the driver's fitted.
std::string AirbagOffer(const char* bf) {
    return "{Return:0,ppszCKWList:['BF','FA'],ppszCVList:['" + std::string(bf) + "','FAa']}";
}

// The navigation path: the context reads the unit's three languages and voice
// by telegram; a run that breaks a rule of the choice stops before anything is
// written; a run with three languages and the mode writes them into the unit
// by telegram (an older unit), the first one's code into the ZCS (French:
// GM character 7 becomes 4 with a new check character), codes the cluster
// with it and enters it into the immobiliser; the next context offers what
// the unit now holds.
TEST(TrelEntryDemoLanguage, NavigationUnitsLanguagesFromContextToRun) {
    DemoLibrary demo;
    ASSERT_TRUE(demo.Start()) << demo.Error();
    EXPECT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}", demo.Call(InitLib()));
    const std::vector<std::string> all = {"SP1", "SP2", "SP3", "STM"};
    const Step steps[] = {
        {"context: German, English, French, female voice", Context(301, MonitorCar()),
         "{Return:0,ppszCKWList:['SP1','SP2','SP3','STM'],ppszCVList:['SP1d','SP2e','SP3f','STMw']}"},
        {"the same language twice", RunAction(301, all, {"SP1f", "SP2f", "SP3r", "STMm"}, MonitorCar()),
         "{Return:8011}"},
        {"no third language", RunAction(301, {"SP1", "SP2"}, {"SP1f", "SP2i"}, MonitorCar()),
         "{Return:8012}"},
        {"German refused by the vehicle's rule",
         RunAction(301, all, {"SP1f", "SP2i", "SP3d", "STMm"}, MonitorCar()), "{Return:8128}"},
        {"French, Italian, Russian, male voice",
         RunAction(301, all, {"SP1f", "SP2i", "SP3r", "STMm"}, MonitorCar()),
         Changed("5A3000043", kMonitorSa)},
        {"context: the new languages", Context(301, MonitorCar("5A3000043")),
         "{Return:0,ppszCKWList:['SP1','SP2','SP3','STM'],ppszCVList:['SP1f','SP2i','SP3r','STMm']}"},
    };
    for (const Step& s : steps)
        EXPECT_EQ(s.answer, demo.Call(s.command)) << s.name;
    EXPECT_EQ("{Return:0}", demo.Call(Command("trelEndLib", Str("a", "b"))));

    const std::string calls = testutil::ReadFile(demo.root() + "/work/api-calls.log");
    EXPECT_EQ(testutil::CountOf(calls, "<3B 0A 07 01 FF 06 03 0A 00>"), 1u) << calls;
    EXPECT_EQ(
        testutil::CountOf(calls, "\"IKE\", \"ZCS_SCHREIBEN\", \"5A3000043;3500000040000000S;00000000003\""),
        1u)
        << calls;
    const std::string conv = testutil::ReadFile(demo.root() + "/work/progbld.trc");
    for (const char* line : {"setSwDemandFlagAndLanguages: Ident < 5 ( --> use old Path )", "SgCodieren: ok",
                             "ewsZcsEintragen: "})
        EXPECT_NE(conv.find(line), std::string::npos) << line << "\n" << conv;
    const std::string trace = testutil::ReadFile(demo.root() + "/work/treltrc.txt");
    for (const char* value : {"SP1f", "SP2i", "SP3r", "STMm"})
        EXPECT_NE(trace.find("\tIN\tppszCVList = \"" + std::string(value) + "\"\n"), std::string::npos)
            << trace;
}

// The ZCS path on the demo vehicle's own ZCS (no on-board monitor): the
// context offers SP1 without a value (GM character 7 names no language); SP1
// must come first, SP1h and German are refused; SP1f writes 4 into GM
// character 7, codes the cluster and enters the ZCS into the immobiliser.
TEST(TrelEntryDemoLanguage, ClusterLanguageInTheZcs) {
    DemoLibrary demo;
    ASSERT_TRUE(demo.Start()) << demo.Error();
    EXPECT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}", demo.Call(InitLib()));
    const char* const sa = "3500000000000002I";
    const Step steps[] = {
        {"context", Context(301, DemoCar()), "{Return:0,ppszCKWList:['SP1'],ppszCVList:['']}"},
        {"SP1 twice", RunAction(301, {"SP1", "SP1"}, {"SP1e", "SP1f"}, DemoCar()), "{Return:8011}"},
        {"unknown language", RunAction(301, {"SP1"}, {"SP1x"}, DemoCar()), "{Return:8003}"},
        {"SP2 first", RunAction(301, {"SP2", "SP1"}, {"SP2f", "SP1f"}, DemoCar()), "{Return:8012}"},
        {"SP1h", RunAction(301, {"SP1"}, {"SP1h"}, DemoCar()), "{Return:8128}"},
        {"SP1d", RunAction(301, {"SP1"}, {"SP1d"}, DemoCar()), "{Return:8128}"},
        {"SP1f", RunAction(301, {"SP1"}, {"SP1f"}, DemoCar()), Changed("5A3000043", sa)},
        {"context: French", Context(301, DemoCar(kDemoVin, "5A3000043")),
         "{Return:0,ppszCKWList:['SP1'],ppszCVList:['SP1f']}"},
    };
    for (const Step& s : steps)
        EXPECT_EQ(s.answer, demo.Call(s.command)) << s.name;
    const std::string calls = testutil::ReadFile(demo.root() + "/work/api-calls.log");
    EXPECT_EQ(
        testutil::CountOf(calls, "\"IKE\", \"ZCS_SCHREIBEN\", \"5A3000043;3500000000000002I;00000000003\""),
        1u)
        << calls;
    EXPECT_EQ(calls.find("SENDE_TELEGRAMM\", <3B"), std::string::npos)
        << "the navigation unit is not addressed";
}

// The airbag retrofit on the demo vehicle's newer airbag unit, through its
// function switches, on a ZCS without the bit of the option (the demo
// vehicle's once a retrofit cleared it, as the first run here does, which
// also writes that ZCS into the cluster and the immobiliser): the context
// offers the front airbags with the values the switches show; switching the
// passenger's off and on again codes the unit's switches, leaves the ZCS as
// it was and writes the block read after the coding into the immobiliser;
// each following context offers the new value. A value of another keyword
// and a keyword the action does not know are refused before any unit is
// addressed.
TEST(TrelEntryDemoLanguage, AirbagRetrofitThroughTheUnitsSwitches) {
    DemoLibrary demo;
    ASSERT_TRUE(demo.Start()) << demo.Error();
    EXPECT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}", demo.Call(InitLib()));
    const std::string car = DemoCar(kDemoVin, "5A3000010", kClearedSa);
    const std::string unchanged = RunAnswer(false, "5A3000010", kClearedSa);
    EXPECT_EQ(AirbagOffer("BFa"), demo.Call(Context(300, DemoCar())));
    EXPECT_EQ(Changed("5A3000010", kClearedSa), demo.Call(RunAction(300, {"BF"}, {"BFa"}, DemoCar())));
    const size_t cleared = testutil::ReadFile(demo.root() + "/work/api-calls.log").size();
    const Step steps[] = {
        {"context: both front airbags on", Context(300, car), AirbagOffer("BFa")},
        {"value of another keyword", RunAction(300, {"FA"}, {"BFa"}, car), "{Return:8010}"},
        {"keyword of another action", RunAction(300, {"UML"}, {"UMLa"}, car), "{Return:8012}"},
        {"passenger's airbag off", RunAction(300, {"BF"}, {"BFd"}, car), unchanged},
        {"context: passenger's off", Context(300, car), AirbagOffer("BFd")},
        {"passenger's airbag on", RunAction(300, {"BF"}, {"BFa"}, car), unchanged},
        {"context: on again", Context(300, car), AirbagOffer("BFa")},
    };
    for (const Step& s : steps)
        EXPECT_EQ(s.answer, demo.Call(s.command)) << s.name;
    const std::string calls = testutil::ReadFile(demo.root() + "/work/api-calls.log").substr(cleared);
    EXPECT_EQ(testutil::CountOf(calls,
                                "\"D_0044\", \"KD_DATEN_SCHREIBEN\", \"8;1A2B3C4D5E1A2B3C4D5EFFFFFFFFFFFF\""),
              2u)
        << calls;
    EXPECT_GT(testutil::CountOf(calls, "\"ABGSGBD\", \"CODIERDATEN_SCHREIBEN\""), 0u) << calls;
    EXPECT_EQ(calls.find("ZCS_SCHREIBEN"), std::string::npos) << "the ZCS stays";
}

// The airbag retrofit on the demo vehicle's own ZCS, whose SA carries the
// passenger airbag's bit: switching the passenger's airbag off codes the
// unit's switches and clears the bit (SA character 15, new check character);
// the run writes the new ZCS into the cluster IKE and enters it into the
// immobiliser, and answers it with the changed flag. The old ZCS no longer
// matches the vehicle (8007); on the new one the context offers the switched
// value and a run finds no bit to clear, so the ZCS stays.
TEST(TrelEntryDemoLanguage, AirbagRetrofitClearsTheOptionsBitInTheZcs) {
    DemoLibrary demo;
    ASSERT_TRUE(demo.Start()) << demo.Error();
    EXPECT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}", demo.Call(InitLib()));
    const std::string cleared = DemoCar(kDemoVin, "5A3000010", kClearedSa);
    const Step steps[] = {
        {"context", Context(300, DemoCar()), AirbagOffer("BFa")},
        {"passenger's airbag off", RunAction(300, {"BF"}, {"BFd"}, DemoCar()),
         Changed("5A3000010", kClearedSa)},
        {"the old ZCS again", RunAction(300, {"BF"}, {"BFd"}, DemoCar()), "{Return:8007}"},
        {"context on the new ZCS", Context(300, cleared), AirbagOffer("BFd")},
        {"driver's airbag off and no bit to clear", RunAction(300, {"FA"}, {"FAd"}, cleared),
         RunAnswer(false, "5A3000010", kClearedSa)},
    };
    for (const Step& s : steps)
        EXPECT_EQ(s.answer, demo.Call(s.command)) << s.name;
    EXPECT_EQ("{Return:0}", demo.Call(Command("trelEndLib", Str("a", "b"))));

    const std::string calls = testutil::ReadFile(demo.root() + "/work/api-calls.log");
    EXPECT_EQ(testutil::CountOf(calls, "\"IKE\", \"ZCS_SCHREIBEN\""), 1u) << calls;
    EXPECT_EQ(
        testutil::CountOf(calls, "\"IKE\", \"ZCS_SCHREIBEN\", \"5A3000010;3500000000000000G;00000000003\""),
        1u)
        << calls;
    // The cluster keeps the values its ZCS write stored; the immobiliser
    // holds the new ZCS packed in its blocks 4 and 5 (GM, SA and VN as digit
    // pairs, each followed by its check character's value).
    const std::string cluster = testutil::ReadFile(demo.root() + "/work/vehicle/ike.state");
    for (const char* value :
         {"value GM 5A3000010\n", "value SA 3500000000000000G\n", "value VN 00000000003\n"})
        EXPECT_NE(cluster.find(value), std::string::npos) << value << cluster;
    EXPECT_EQ("5A 30 00 01 00 35 00 00 00 00 00 00 00 10 00 00 00 00 00 03", Memory(demo, "c_ews", 0x40, 20));
}

// The airbag retrofit whose ZCS write the cluster leaves unanswered: the run
// fails instead of answering 0 as if the new ZCS were written, the cluster
// keeps its ZCS and the coding library's error log holds the failure; once
// the cluster answers again, context and run write the new ZCS.
TEST(TrelEntryDemoLanguage, AirbagRetrofitWhoseZcsWriteIsNotAnsweredFails) {
    DemoLibrary demo;
    ASSERT_TRUE(demo.Start()) << demo.Error();
    const std::string ike = demo.root() + "/" + kSysConfActionSeries[1].name + "/ecu/ike.prg";
    const std::string fitted = testutil::ReadFile(ike);
    const std::string job = "job ZCS_SCHREIBEN\n";
    ASSERT_NE(fitted.find(job), std::string::npos);
    testutil::WriteFile(ike, std::string(fitted).insert(fitted.find(job) + job.size(), "  noanswer\n"));
    EXPECT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}", demo.Call(InitLib()));
    EXPECT_EQ(AirbagOffer("BFa"), demo.Call(Context(300, DemoCar())));
    // 8112: the cluster did not answer. The key the run changed comes back with
    // the flag all the same, as the airbag unit and the immobiliser took it.
    std::string failed = Changed("5A3000010", kClearedSa);
    failed.replace(0, std::strlen("{Return:0"), "{Return:8112");
    EXPECT_EQ(failed, demo.Call(RunAction(300, {"BF"}, {"BFd"}, DemoCar())));
    const std::string cluster = testutil::ReadFile(demo.root() + "/work/vehicle/ike.state");
    EXPECT_EQ(cluster.find("3500000000000000G"), std::string::npos) << cluster;
    const std::string log = testutil::ReadFile(demo.root() + "/work/error.log");
    EXPECT_NE(log.find("2020"), std::string::npos) << log;
    EXPECT_NE(log.find("coapiRunCabd"), std::string::npos) << log;

    // Context and run again, the cluster answering.
    testutil::WriteFile(ike, fitted);
    EXPECT_EQ(AirbagOffer("BFd"), demo.Call(Context(300, DemoCar())));
    EXPECT_EQ(Changed("5A3000010", kClearedSa), demo.Call(RunAction(300, {"BF"}, {"BFd"}, DemoCar())));
    EXPECT_EQ("{Return:0}", demo.Call(Command("trelEndLib", Str("a", "b"))));
}

// The airbag retrofit whose ZCS write the cluster leaves unanswered, repeated
// with the key the failure handed back (the workshop client took it over):
// the airbag unit and the immobiliser hold that key, the cluster its old one.
// The repeat, whose run no longer changes the key, fails while the cluster
// stays silent and once it answers writes the key into the cluster and
// answers 0; the vehicle then whole, a further run writes nothing.
TEST(TrelEntryDemoLanguage, AirbagRetrofitRepeatedWithTheKeyItHandedBackWritesTheCluster) {
    DemoLibrary demo;
    ASSERT_TRUE(demo.Start()) << demo.Error();
    const std::string ike = demo.root() + "/" + kSysConfActionSeries[1].name + "/ecu/ike.prg";
    const std::string fitted = testutil::ReadFile(ike), job = "job ZCS_SCHREIBEN\n";
    ASSERT_NE(fitted.find(job), std::string::npos);
    testutil::WriteFile(ike, std::string(fitted).insert(fitted.find(job) + job.size(), "  noanswer\n"));
    const std::string handedBack = DemoCar(kDemoVin, "5A3000010", kClearedSa);
    const std::string clusterState = demo.root() + "/work/vehicle/ike.state";
    EXPECT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}", demo.Call(InitLib()));
    EXPECT_EQ(AirbagOffer("BFa"), demo.Call(Context(300, DemoCar())));
    std::string failed = Changed("5A3000010", kClearedSa);
    failed.replace(0, std::strlen("{Return:0"), "{Return:8112");
    EXPECT_EQ(failed, demo.Call(RunAction(300, {"BF"}, {"BFd"}, DemoCar())));
    const char* const kEwsCleared = "5A 30 00 01 00 35 00 00 00 00 00 00 00 10 00 00 00 00 00 03";
    EXPECT_EQ(kEwsCleared, Memory(demo, "c_ews", 0x40, 20));

    EXPECT_EQ(AirbagOffer("BFd"), demo.Call(Context(300, handedBack)));
    EXPECT_EQ("{Return:8112}", demo.Call(RunAction(300, {"BF"}, {"BFd"}, handedBack)));
    EXPECT_EQ(testutil::ReadFile(clusterState).find(kClearedSa), std::string::npos);

    testutil::WriteFile(ike, fitted);
    const std::string done = RunAnswer(false, "5A3000010", kClearedSa);
    EXPECT_EQ(done, demo.Call(RunAction(300, {"BF"}, {"BFd"}, handedBack)));
    EXPECT_NE(testutil::ReadFile(clusterState).find("value SA " + std::string(kClearedSa) + "\n"),
              std::string::npos)
        << testutil::ReadFile(clusterState);
    EXPECT_EQ(kEwsCleared, Memory(demo, "c_ews", 0x40, 20));

    const std::string calls = demo.root() + "/work/api-calls.log";
    const size_t before = testutil::ReadFile(calls).size();
    EXPECT_EQ(done, demo.Call(RunAction(300, {"BF"}, {"BFd"}, handedBack)));
    EXPECT_EQ("{Return:0}", demo.Call(Command("trelEndLib", Str("a", "b"))));
    const std::string after = testutil::ReadFile(calls).substr(before);
    EXPECT_EQ(after.find("ZCS_SCHREIBEN"), std::string::npos) << after;
    EXPECT_EQ(after.find("<44 16 6A 04 "), std::string::npos) << after;
}

}  // namespace
