// The window-lifter retrofit 307 on the demo vehicle, from context to run, and
// a ZCS write-back into the demo vehicle's cluster and immobiliser: the
// client's packets to codesrv's dispatcher in the test process (DemoLibrary)
// on a copy of the tree of scripts/demo-layout, progbld's ECU
// list from the series' data, the fixed VM programs of the series' container
// run by progrun against the body module GM5, its coding from the coding data,
// and immotool at address 0x44.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "coding/base/sys_conf.h"
#include "trellib/entry/trelentry_http_test_util.h"

namespace {

using namespace demotest;

// The answer of a run that left the demo vehicle's ZCS as it was.
const char kRunUnchanged[] =
    "{Return:0,plZCSFAChanged:0,CarData:{Br:'E39',FgNr:'WBADN11070GC12345',Zcs:{Gm:'5A3000010',Sa:'"
    "3500000000000002I',Vn:'00000000003'}}}";

std::string Context() {
    return Command("trelGetContext", Num("ulActionID", 307) + DemoCar());
}
std::string RunWith(const std::string& value) {
    return Command("trelRunAction", Num("ulActionID", 307) + RunLists({"FHA"}, {value}) + DemoCar());
}
std::string Offer(const std::string& value) {
    return "{Return:0,ppszCKWList:['FHA'],ppszCVList:['" + value + "']}";
}

// How often the text occurs in the runtime's call log.
size_t Lines(const std::string& log, const std::string& text) {
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++n;
    return n;
}

// Runs the demo tree's immotool with the directory `run` as its write
// directory, with runtime settings of its own there (call log "calls.log"), as
// the action library starts it for the series: the runtime on the series' ECU
// descriptions and the tree's state directory, the read path on the series'
// daten/. Its exit code and, after a colon, its result file.
std::string Immotool(const std::string& root, const testutil::TempDir& run,
                     const std::vector<std::string>& args) {
    const std::string series = root + "/" + kSysConfActionSeries[1].name;
    testutil::WriteFile(run / "api32.ini", "[Configuration]\nEcuPath=" + series + "/ecu\nStateDir=" + root +
                                               "/work/vehicle\nCallLog=" + (run / "calls.log") + "\n");
    std::vector<std::string> command = {"/usr/bin/env",
                                        "-C",
                                        root + "/bin",
                                        "MORVANE_INI_PATH=" + run.path(),
                                        "COD_READ_PATH=" + series + "/daten/",
                                        "COD_WRITE_PATH=" + run.path() + "/",
                                        "TRELLIB_TRACE_PATH=" + run.path() + "/",
                                        "./immotool"};
    command.insert(command.end(), args.begin(), args.end());
    std::filesystem::remove(run / "ewsabg.erg");
    const int rc = testutil::RunProgram(command);
    return std::to_string(rc) + ":" +
           (std::filesystem::exists(run / "ewsabg.erg") ? testutil::ReadFile(run / "ewsabg.erg") : "");
}

// The context reads the window lifters' comfort function from the body module
// with fixed program 85 and offers its state; FHAu switches it on with the
// fixed program 86, FHAe codes the module from the coding data, which switch it
// off again; each following context offers the new state. Neither changes the
// ZCS: both answer 0 with the changed flag clear and the ZCS as it was, and
// nothing is written into the cluster or the immobiliser, which hold it.
TEST(TrelEntryDemoVehicle, WindowLifterRetrofitFromContextToRun) {
    DemoLibrary demo;
    ASSERT_TRUE(demo.Start()) << demo.Error();
    const std::string br = kSysConfActionSeries[1].name;
    for (const char* file : {"daten/vmprg.dir", "daten/vmprg.con", "daten/ews.sg", "data/gm5.c01",
                             "daten/gm5.c01", "ecu/gm5.prg", "ecu/ike.prg", "ecu/c_ews.prg"})
        EXPECT_TRUE(std::filesystem::exists(demo.root() + "/" + br + "/" + file)) << file;

    EXPECT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}", demo.Call(InitLib()));
    struct Step {
        const char* name;
        std::string command;
        std::string answer;
    } steps[] = {
        {"context: comfort function off", Context(), Offer("FHAe")},
        {"run FHAu", RunWith("FHAu"), kRunUnchanged},
        {"context: comfort function on", Context(), Offer("FHAu")},
        {"run FHAe", RunWith("FHAe"), kRunUnchanged},
        {"context: comfort function off again", Context(), Offer("FHAe")},
    };
    for (const Step& s : steps)
        EXPECT_EQ(s.answer, demo.Call(s.command)) << s.name;
    EXPECT_EQ("{Return:0}", demo.Call(Command("trelEndLib", Str("a", "b"))));

    const std::string conv = testutil::ReadFile(demo.root() + "/work/progbld.trc");
    for (const char* line : {"KMB_E89,LM_E89,KM_E89,GM5,IKE,EWS,", "Codierung ueber festes VM-Programm",
                             "sg_cod: AktSgName GM5", "SgCodieren: ok"})
        EXPECT_NE(conv.find(line), std::string::npos) << line << "\n" << conv;
    const std::string calls = testutil::ReadFile(demo.root() + "/work/api-calls.log");
    // FHAu's program writes byte 0 with service 0A; FHAe's coding writes the
    // coding data block through the coding script.
    EXPECT_EQ(Lines(calls, "<00 06 0A 00 00 01>"), 1u) << calls;
    EXPECT_EQ(Lines(calls, "__apiJobData(\"GM5\", \"CODIERDATEN_SCHREIBEN\""), 1u) << calls;
    EXPECT_EQ(calls.find("ZCS_SCHREIBEN"), std::string::npos) << "nothing written into the cluster";
    // The immobiliser's key is read (it holds the demo ZCS), nothing is
    // written into it (service 6A).
    EXPECT_FALSE(std::regex_search(calls, std::regex("<44 [0-9A-F]{2} 6A "))) << "nothing written into the immobiliser";
    const std::string trace = testutil::ReadFile(demo.root() + "/work/treltrc.txt");
    EXPECT_NE(trace.find("\tIN\tppszCVList = \"FHAe\"\n"), std::string::npos) << trace;
}

// A retrofit that changes the ZCS writes it back on the demo vehicle: the
// cluster language of 301 goes into the GM, progbld's re-keying for the
// cluster IKE keeps it, the tail codes IKE from the new ZCS and writes it
// there (ZCS_SCHREIBEN), immotool enters it into the immobiliser at 0x44, and
// the run answers it with the changed flag. A run that repeats the old ZCS no
// longer matches the vehicle (8007).
TEST(TrelEntryDemoVehicle, ZcsWriteBackReachesClusterAndImmobiliser) {
    DemoLibrary demo;
    ASSERT_TRUE(demo.Start()) << demo.Error();
    const std::string run301 =
        Command("trelRunAction", Num("ulActionID", 301) + RunLists({"SP1"}, {"SP1e"}) + DemoCar());
    EXPECT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}", demo.Call(InitLib()));
    EXPECT_EQ("{Return:0,ppszCKWList:['SP1'],ppszCVList:['']}",
              demo.Call(Command("trelGetContext", Num("ulActionID", 301) + DemoCar())));
    EXPECT_EQ(
        "{Return:0,plZCSFAChanged:1,CarData:{Br:'E39',FgNr:'WBADN11070GC12345',Zcs:{Gm:'5A3000032',Sa:'"
        "3500000000000002I',Vn:'00000000003'}}}",
        demo.Call(run301));
    EXPECT_EQ("{Return:8007}", demo.Call(run301));
    EXPECT_EQ("{Return:0}", demo.Call(Command("trelEndLib", Str("a", "b"))));

    const std::string calls = testutil::ReadFile(demo.root() + "/work/api-calls.log");
    EXPECT_EQ(Lines(calls, "__apiJobData(\"IKE\", \"CODIERDATEN_SCHREIBEN\""), 1u) << calls;
    EXPECT_EQ(
        Lines(calls, "__apiJob(\"IKE\", \"ZCS_SCHREIBEN\", \"5A3000032;3500000000000002I;00000000003\""), 1u)
        << calls;
    // The cluster's state keeps the values its job stored.
    const std::string cluster = testutil::ReadFile(demo.root() + "/work/vehicle/ike.state");
    EXPECT_NE(cluster.find("value GM 5A3000032\n"), std::string::npos) << cluster;
    testutil::TempDir run;
    EXPECT_EQ("0:WBADN11070GC12345 5A3000032 3500000000000002I 00000000003",
              Immotool(demo.root(), run, {"AUSLESEN_FGNR_ZCS", "ews.sg", "0", "0"}));
}

}  // namespace
