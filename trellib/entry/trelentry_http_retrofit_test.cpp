// The alarm-system and climate-control retrofits as a workshop client sees
// them on the demo installation: codesrv's dispatcher in the test process
// (DemoLibrary) over the simulated runtime,
// the demo vehicle's alarm system and climate control answering the fixed VM
// programs of the second series' program container.
#include <gtest/gtest.h>

#include <cstdio>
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

// The immobiliser's blocks 4 and 5 as they hold a key: GM and SA digit
// pairs, each part's check character as its value, then the VN's.
std::string EwsBlocks(const std::string& gm, const std::string& sa, const std::string& vn) {
    std::string text;
    auto pairs = [&](const std::string& part) {
        for (size_t i = 0; i + 1 < part.size(); i += 2)
            text += (text.empty() ? "" : " ") + part.substr(i, 2);
        const char c = part.back();
        char value[4];
        std::snprintf(value, sizeof value, "%02X", unsigned(c <= '9' ? c - '0' : c - 'A' + 10));
        text += std::string(" ") + value;
    };
    pairs(gm);
    pairs(sa);
    pairs(vn);
    return text;
}

// SCHs on the alarm-system variant whose cluster leaves the ZCS write
// unanswered: the run fails with 8112 and hands the changed key back; the
// immobiliser never got it. Its repeat with the key handed back (which the
// run no longer changes) fails while the cluster stays silent, and once it
// answers writes the key into the cluster and the immobiliser and answers 0;
// on the vehicle now whole a further run writes nothing.
TEST(TrelEntryDemoRetrofit, AlarmSystemRunWhoseZcsWriteIsNotAnsweredIsFinishedByItsRepeat) {
    DemoLibrary demo;
    ASSERT_TRUE(demo.Start()) << demo.Error();
    const std::string ike = demo.root() + "/E39/ecu/ike.prg";
    const std::string fitted = testutil::ReadFile(ike), job = "job ZCS_SCHREIBEN\n";
    ASSERT_NE(fitted.find(job), std::string::npos);
    const std::string silent = std::string(fitted).insert(fitted.find(job) + job.size(), "  noanswer\n");
    const std::string gm = csatest::Part("C1", "5A301301"), sa = csatest::Part("C2", "3500000000008000"),
                      newSa = csatest::Part("C2", "3500000000000000");
    const std::string car = DemoCar(kDemoVin, gm, sa), handedBack = DemoCar(kDemoVin, gm, newSa);
    const std::string written = "{Br:'E39',FgNr:'WBADN11070GC12345',Zcs:{Gm:'" + gm + "',Sa:'" + newSa +
                                "',Vn:'00000000003'}}}";
    auto run = [&](const std::string& client) {
        return demo.Call(Command("trelRunAction", Num("ulActionID", 302) + RunLists({"SCH"}, {"SCHs"}) + client));
    };
    auto calls = [&] { return testutil::ReadFile(demo.root() + "/work/api-calls.log"); };
    const std::string demoBlocks = Memory(demo, "c_ews", 0x40, 20);

    testutil::WriteFile(ike, silent);
    EXPECT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}", demo.Call(InitLib()));
    EXPECT_EQ("{Return:0,ppszCKWList:['SCH'],ppszCVList:['']}",
              demo.Call(Command("trelGetContext", Num("ulActionID", 302) + car)));
    EXPECT_EQ("{Return:8112,plZCSFAChanged:1,CarData:" + written, run(car));
    EXPECT_EQ(Memory(demo, "c_ews", 0x40, 20), demoBlocks) << "the immobiliser keeps its key";

    // The repeat with the key handed back, the cluster still silent: the
    // write's code, not 0.
    EXPECT_EQ("{Return:0,ppszCKWList:['SCH'],ppszCVList:['']}",
              demo.Call(Command("trelGetContext", Num("ulActionID", 302) + handedBack)));
    EXPECT_EQ("{Return:8112}", run(handedBack));

    // The cluster answering: the repeat writes the key into both units.
    testutil::WriteFile(ike, fitted);
    EXPECT_EQ("{Return:0,plZCSFAChanged:0,CarData:" + written, run(handedBack));
    const std::string cluster = testutil::ReadFile(demo.root() + "/work/vehicle/ike.state");
    for (const std::string& value : {"value GM " + gm + "\n", "value SA " + newSa + "\n"})
        EXPECT_NE(cluster.find(value), std::string::npos) << value << cluster;
    EXPECT_EQ(Memory(demo, "c_ews", 0x40, 20), EwsBlocks(gm, newSa, "00000000003"));

    // The vehicle whole: a further run writes into neither unit.
    const std::string before = calls();
    EXPECT_EQ("{Return:0,plZCSFAChanged:0,CarData:" + written, run(handedBack));
    EXPECT_EQ("{Return:0}", demo.Call(Command("trelEndLib", Str("a", "b"))));
    const std::string after = calls().substr(before.size());
    EXPECT_EQ(after.find("ZCS_SCHREIBEN"), std::string::npos) << after;
    EXPECT_EQ(after.find("<44 16 6A 04 "), std::string::npos) << after;
    EXPECT_NE(after.find("\"IKE\", \"ZCS_LESEN\""), std::string::npos) << "the cluster's key is read" << after;
}

// The cluster refuses or does not answer the read of its key that a run with
// the ZCS unchanged makes before it writes the key where it is missing: the
// run fails with the read's code and writes nothing into the cluster that a
// clean run does not (no coding, no ZCS write); once the cluster answers, the
// repeat finds the key there and answers 0, again without writing into it.
TEST(TrelEntryDemoRetrofit, RetrofitWhoseClusterKeyReadFailsWritesNothingIntoTheCluster) {
    struct Case {
        const char* name;
        int action;
        const char* keyword;
        const char* value;
        const char* read;  // the line after "job ZCS_LESEN"
        const char* answer;
    } cases[] = {
        {"302 read refused", 302, "SCH", "SCHs", "  error 25 \"refused\"\n", "{Return:8112}"},
        {"302 read not answered", 302, "SCH", "SCHs", "  noanswer\n", "{Return:8112}"},
        {"307 read refused", 307, "FHA", "FHAe", "  error 25 \"refused\"\n", "{Return:8112}"},
        {"308 read refused", 308, "UKL", "UKLa", "  error 25 \"refused\"\n", "{Return:8112}"},
    };
    const std::string done = "{Return:0,plZCSFAChanged:0,CarData:{Br:'E39',FgNr:'WBADN11070GC12345',Zcs:{Gm:'5A3000010',"
                             "Sa:'3500000000000002I',Vn:'00000000003'}}}";
    for (const Case& c : cases) {
        DemoLibrary demo;
        ASSERT_TRUE(demo.Start()) << demo.Error();
        const std::string ike = demo.root() + "/E39/ecu/ike.prg", log = demo.root() + "/work/api-calls.log";
        const std::string fitted = testutil::ReadFile(ike), job = "job ZCS_LESEN\n";
        ASSERT_NE(fitted.find(job), std::string::npos);
        testutil::WriteFile(ike, std::string(fitted).insert(fitted.find(job) + job.size(), c.read));
        const std::string run =
            Command("trelRunAction", Num("ulActionID", c.action) + RunLists({c.keyword}, {c.value}) + DemoCar());
        const std::string cluster = Memory(demo, "ike", 0x00, 0x20);
        EXPECT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}", demo.Call(InitLib()));
        EXPECT_EQ(0u, demo.Call(Command("trelGetContext", Num("ulActionID", c.action) + DemoCar())).find("{Return:0,"))
            << c.name;
        EXPECT_EQ(c.answer, demo.Call(run)) << c.name;
        EXPECT_EQ(Memory(demo, "ike", 0x00, 0x20), cluster) << c.name << ": the cluster is not coded again";
        const std::string calls = testutil::ReadFile(log);
        EXPECT_EQ(calls.find("\"IKE\", \"ZCS_SCHREIBEN\""), std::string::npos) << c.name << calls;
        EXPECT_EQ(calls.find("\"IKE\", \"CODIERDATEN_SCHREIBEN\""), std::string::npos) << c.name << calls;

        // The cluster answering: the repeat finds the key and writes nothing into it.
        testutil::WriteFile(ike, fitted);
        testutil::WriteFile(log, "");
        EXPECT_EQ(done, demo.Call(run)) << c.name;
        EXPECT_EQ(Memory(demo, "ike", 0x00, 0x20), cluster) << c.name;
        const std::string again = testutil::ReadFile(log);
        EXPECT_NE(again.find("\"IKE\", \"ZCS_LESEN\""), std::string::npos) << c.name << again;
        EXPECT_EQ(again.find("\"IKE\", \"ZCS_SCHREIBEN\""), std::string::npos) << c.name << again;
        EXPECT_EQ("{Return:0}", demo.Call(Command("trelEndLib", Str("a", "b"))));
    }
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
