// The alarm-system and climate-control retrofits as a workshop client sees
// them on the demo installation: codesrv's dispatcher in the test process
// (DemoLibrary) over the simulated runtime,
// the demo vehicle's alarm system and climate control answering the fixed VM
// programs of the second series' program container.
#include <gtest/gtest.h>

#include <string>

#include "tools/progbld/csa_test_util.h"
#include "trellib/entry/trelentry_http_test_util.h"

namespace {

using namespace demotest;

// The call log shows the unit coded (its telegram), then the ZCS written into
// the cluster IKE, then its blocks written into the immobiliser at 0x44.
void ExpectCodedThenWrittenBack(const std::string& calls, const std::string& coding_telegram,
                                const std::string& zcs) {
    const size_t coded = calls.find(coding_telegram),
                 cluster = calls.find("\"IKE\", \"ZCS_SCHREIBEN\", \"" + zcs + "\""),
                 immobiliser = calls.find("<44 16 6A 04 ");
    ASSERT_NE(coded, std::string::npos) << calls;
    ASSERT_NE(cluster, std::string::npos) << calls;
    ASSERT_NE(immobiliser, std::string::npos) << calls;
    EXPECT_LT(coded, cluster);
    EXPECT_LT(cluster, immobiliser);
}

// The context offers the member's keyword (the climate control's UML with the
// state its unit reports), the run codes the unit and answers with the ZCS as
// the run left it (the demo vehicle's: neither retrofit changes it there); the
// client's value names reach the run, an unknown one is refused before it.
TEST(TrelEntryDemoRetrofit, AlarmSystemAndClimateControlOnTheDemoVehicle) {
    DemoLibrary demo;
    ASSERT_TRUE(demo.Start()) << demo.Error();
    const std::string car = DemoCar();
    const char* kDone =
        "{Return:0,plZCSFAChanged:0,CarData:{Br:'E39',FgNr:'WBADN11070GC12345',Zcs:{Gm:'5A3000010',Sa:'"
        "3500000000000002I',Vn:'00000000003'}}}";
    EXPECT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}", demo.Call(InitLib()));
    struct Case {
        const char* name;
        std::string command;
        const char* answer;
    } cases[] = {
        {"context 302", Command("trelGetContext", Num("ulActionID", 302) + car),
         "{Return:0,ppszCKWList:['SCH'],ppszCVList:['']}"},
        {"run 302", Command("trelRunAction", Num("ulActionID", 302) + RunLists({"SCH"}, {"SCHs"}) + car),
         kDone},
        {"context 305", Command("trelGetContext", Num("ulActionID", 305) + car),
         "{Return:0,ppszCKWList:['UML'],ppszCVList:['UMLd']}"},
        {"run 305", Command("trelRunAction", Num("ulActionID", 305) + RunLists({"UML"}, {"UMLa"}) + car),
         kDone},
        {"run 305 with an unknown value",
         Command("trelRunAction", Num("ulActionID", 305) + RunLists({"UML"}, {"UMLx"}) + car),
         "{Return:8003}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.answer, demo.Call(c.command)) << c.name;
    EXPECT_EQ("{Return:0}", demo.Call(Command("trelEndLib", Str("a", "b"))));
    const std::string trace = testutil::ReadFile(demo.root() + "/work/treltrc.txt");
    for (const char* line : {"\tIN\tppszCVList = \"SCHs\"\n", "\tIN\tppszCVList = \"UMLa\"\n"})
        EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
    // The coding programs wrote the units' coding bytes: the alarm system's
    // SCHs program and the climate control's UMLa program.
    const std::string calls = testutil::ReadFile(demo.root() + "/work/api-calls.log");
    for (const char* telegram : {"41 06 0A 00 10 21", "5B 06 0A 00 10 94"})
        EXPECT_NE(calls.find(telegram), std::string::npos) << telegram << "\n" << calls;
}

// SCHs on a vehicle of the alarm-system variant whose ZCS must change first
// (GM positions 4 and 5: 13) with the alarm system in the SA: the generator
// clears option 877 before the coding, the run writes the new ZCS into the
// cluster, enters it into the immobiliser and hands it back in CarData.
TEST(TrelEntryDemoRetrofit, AlarmSystemRunChangesTheZcs) {
    DemoLibrary demo;
    ASSERT_TRUE(demo.Start()) << demo.Error();
    const std::string gm = csatest::Part("C1", "5A301301"), sa = csatest::Part("C2", "3500000000008000"),
                      newSa = csatest::Part("C2", "3500000000000000");
    const std::string car = DemoCar(kDemoVin, gm, sa);
    EXPECT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}", demo.Call(InitLib()));
    EXPECT_EQ("{Return:0,ppszCKWList:['SCH'],ppszCVList:['']}",
              demo.Call(Command("trelGetContext", Num("ulActionID", 302) + car)));
    EXPECT_EQ(
        "{Return:0,plZCSFAChanged:1,CarData:{Br:'E39',FgNr:'WBADN11070GC12345',Zcs:{Gm:'" + gm + "',Sa:'" +
            newSa + "',Vn:'00000000003'}}}",
        demo.Call(Command("trelRunAction", Num("ulActionID", 302) + RunLists({"SCH"}, {"SCHs"}) + car)));
    EXPECT_EQ("{Return:0}", demo.Call(Command("trelEndLib", Str("a", "b"))));
    const std::string calls = testutil::ReadFile(demo.root() + "/work/api-calls.log");
    ExpectCodedThenWrittenBack(calls, "41 06 0A 00 10 21", gm + ";" + newSa + ";00000000003");
}

// The climate control exchanged for an older unit (software 05) on a vehicle
// whose ZCS carries the climate control's option 823: UMLa is impossible
// before any coding (8128); UMLd codes the unit, the generator clears 823,
// and the ZCS is written into the cluster with the ECU's ZCS write, entered
// into the immobiliser and handed back.
TEST(TrelEntryDemoRetrofit, OlderClimateUnitChangesTheZcs) {
    DemoLibrary demo;
    ASSERT_TRUE(demo.Start()) << demo.Error();
    const std::string unit = demo.root() + "/E39/ecu/ihk.prg";
    std::string older = testutil::ReadFile(unit);
    const std::string current = "memory 0x0000 00 08 ";
    ASSERT_NE(older.find(current), std::string::npos);
    older.replace(older.find(current), current.size(), "memory 0x0000 00 05 ");
    testutil::WriteFile(unit, older);
    const std::string sa = csatest::Part("C2", "3500000000000400"),
                      newSa = csatest::Part("C2", "3500000000000000");
    const std::string car = DemoCar(kDemoVin, "5A3000010", sa);
    EXPECT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}", demo.Call(InitLib()));
    EXPECT_EQ("{Return:0,ppszCKWList:['UML'],ppszCVList:['UMLd']}",
              demo.Call(Command("trelGetContext", Num("ulActionID", 305) + car)));
    EXPECT_EQ("{Return:8128}", demo.Call(Command("trelRunAction", Num("ulActionID", 305) +
                                                                      RunLists({"UML"}, {"UMLa"}) + car)));
    EXPECT_EQ(
        "{Return:0,plZCSFAChanged:1,CarData:{Br:'E39',FgNr:'WBADN11070GC12345',Zcs:{Gm:'5A3000010',Sa:'" +
            newSa + "',Vn:'00000000003'}}}",
        demo.Call(Command("trelRunAction", Num("ulActionID", 305) + RunLists({"UML"}, {"UMLd"}) + car)));
    EXPECT_EQ("{Return:0}", demo.Call(Command("trelEndLib", Str("a", "b"))));
    const std::string calls = testutil::ReadFile(demo.root() + "/work/api-calls.log");
    EXPECT_EQ(calls.find("5B 06 0A 00 10 94"), std::string::npos) << "UMLa coded nothing";
    ExpectCodedThenWrittenBack(calls, "5B 06 0A 00 10 95", "5A3000010;" + newSa + ";00000000003");
}

// The demo's other retrofit units: the rear ventilation on the
// climate control, the on-board monitor and the TV module. The demo ZCS lacks
// the monitor, so 309 and 310 are refused by their rule until the client's
// SA carries it; then each context offers its keyword and each run codes its
// unit with the ZCS unchanged.
TEST(TrelEntryDemoRetrofit, OtherRetrofitUnitsOfTheDemoVehicle) {
    DemoLibrary demo;
    ASSERT_TRUE(demo.Start()) << demo.Error();
    const std::string sa = csatest::Part("C2", "3500000080000000");
    const std::string plain = DemoCar(), monitor = DemoCar(kDemoVin, "5A3000010", sa);
    // A run done with the ZCS of the call unchanged.
    auto done = [](const std::string& runSa) {
        return "{Return:0,plZCSFAChanged:0,CarData:{Br:'E39',FgNr:'WBADN11070GC12345',Zcs:{Gm:'5A3000010',Sa:"
               "'" +
               runSa + "',Vn:'00000000003'}}}";
    };
    EXPECT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}", demo.Call(InitLib()));
    struct Case {
        const char* name;
        std::string command;
        std::string answer;
    } cases[] = {
        {"context 308", Command("trelGetContext", Num("ulActionID", 308) + plain),
         "{Return:0,ppszCKWList:['UKL'],ppszCVList:['']}"},
        {"run 308", Command("trelRunAction", Num("ulActionID", 308) + RunLists({"UKL"}, {"UKLa"}) + plain),
         done("3500000000000002I")},
        {"context 309 without monitor", Command("trelGetContext", Num("ulActionID", 309) + plain),
         "{Return:8103}"},
        {"context 310 without monitor", Command("trelGetContext", Num("ulActionID", 310) + plain),
         "{Return:8103}"},
        {"context 309", Command("trelGetContext", Num("ulActionID", 309) + monitor),
         "{Return:0,ppszCKWList:['HGB'],ppszCVList:['']}"},
        {"run 309", Command("trelRunAction", Num("ulActionID", 309) + RunLists({"HGB"}, {"HGBh"}) + monitor),
         done(sa)},
        {"context 310", Command("trelGetContext", Num("ulActionID", 310) + monitor),
         "{Return:0,ppszCKWList:['TVB'],ppszCVList:['']}"},
        {"run 310", Command("trelRunAction", Num("ulActionID", 310) + RunLists({"TVB"}, {"TVBd"}) + monitor),
         done(sa)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.answer, demo.Call(c.command)) << c.name;
    EXPECT_EQ("{Return:0}", demo.Call(Command("trelEndLib", Str("a", "b"))));
    const std::string calls = testutil::ReadFile(demo.root() + "/work/api-calls.log");
    for (const char* telegram : {"3B 06 0A 00 10 08", "3A 06 0A 00 10 88", "5B 06 0A 00 10 12"})
        EXPECT_NE(calls.find(telegram), std::string::npos) << telegram << "\n" << calls;
}

}  // namespace
