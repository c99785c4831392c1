// The window-lifter retrofit 307 on the demo vehicle over HTTP, from context to
// run, and the demo vehicle's immobiliser that every ZCS write-back enters the
// ZCS into: the real codesrv on the tree of scripts/demo-layout, progbld's ECU
// list from the series' data, the fixed VM programs of the series' container
// run by progrun against the body module GM5, its coding from the coding data,
// and immotool at address 0x44.
#include <gtest/gtest.h>

#include <filesystem>

#include "coding/base/sys_conf.h"
#include "trellib/action/trelentry_http_test_util.h"

namespace {

using namespace demotest;

// The answer of a run that left the demo vehicle's ZCS as it was.
const char kRunUnchanged[] =
    "{Return:0,plZCSFAChanged:0,CarData:{Br:'E39',FgNr:'WBADN11070GC12345',Zcs:{Gm:'5A3000010',Sa:'"
    "3500000000000000G',Vn:'00000000003'}}}";

std::string Context() {
    return Command("trelGetContext", Num("ulActionID", 307) + DemoCar());
}
std::string RunWith(const std::string& value) {
    return Command("trelRunAction", Num("ulActionID", 307) + RunLists({"FHA"}, {value}) + DemoCar());
}
std::string Offer(const std::string& value) {
    return "{Return:0,ppszCKWList:['FHA'],ppszCVList:['" + value + "']}";
}

// Counts the lines of the runtime's call log that hold text.
size_t Lines(const std::string& log, const std::string& text) {
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++n;
    return n;
}

// The context reads the window lifters' comfort function from the body module
// with fixed program 85 and offers its state; FHAu switches it on with the
// fixed program 86, FHAe codes the module from the coding data, which switch it
// off again; each following context offers the new state. Neither changes the
// ZCS: both answer 0 with the changed flag clear and the ZCS as it was, and
// nothing is written into the cluster or the immobiliser.
TEST(TrelEntryHttpDemo, WindowLifterRetrofitFromContextToRun) {
    DemoServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    const std::string br = kSysConfActionSeries[1].name;
    for (const char* file : {"daten/vmprg.dir", "daten/vmprg.con", "daten/ews.sg", "data/gm5.c01",
                             "daten/gm5.c01", "ecu/gm5.prg", "ecu/ike.prg", "ecu/c_ews.prg"})
        EXPECT_TRUE(std::filesystem::exists(server.root() + "/" + br + "/" + file)) << file;

    EXPECT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}", server.Call(InitLib()));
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
        EXPECT_EQ(s.answer, server.Call(s.command)) << s.name;
    EXPECT_EQ("{Return:0}", server.Call(Command("trelEndLib", Str("a", "b"))));

    const std::string conv = testutil::ReadFile(server.root() + "/work/progbld.trc");
    for (const char* line : {"KMB_E89,LM_E89,KM_E89,GM5,IKE,EWS,", "Codierung ueber festes VM-Programm",
                             "sg_cod: AktSgName GM5", "SgCodieren: ok"})
        EXPECT_NE(conv.find(line), std::string::npos) << line << "\n" << conv;
    const std::string calls = testutil::ReadFile(server.root() + "/work/api-calls.log");
    // FHAu's program writes byte 0 with service 0A; FHAe's coding writes the
    // coding data block through the coding script.
    EXPECT_EQ(Lines(calls, "<00 06 0A 00 00 01>"), 1u) << calls;
    EXPECT_EQ(Lines(calls, "__apiJobData(\"GM5\", \"CODIERDATEN_SCHREIBEN\""), 1u) << calls;
    EXPECT_EQ(calls.find("ZCS_SCHREIBEN"), std::string::npos) << "nothing written into the cluster";
    EXPECT_EQ(calls.find("<44 "), std::string::npos) << "no telegram to the immobiliser";
    const std::string trace = testutil::ReadFile(server.root() + "/work/treltrc.txt");
    EXPECT_NE(trace.find("\tIN\tppszCVList = \"FHAe\"\n"), std::string::npos) << trace;
}

// The demo vehicle's immobiliser at 0x44 as immotool, started by the action
// library for a write-back, reaches it in the demo tree: it reads the demo
// VIN and ZCS, takes a new ZCS and reads that back; a ZCS part of the wrong
// length is refused before any telegram.
TEST(TrelEntryHttpDemo, ImmobiliserTakesTheZcsThroughImmotool) {
    DemoServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    const std::string br = kSysConfActionSeries[1].name;
    testutil::TempDir run;
    // The runtime as the action library switches it for the series: its ECU
    // descriptions and the tree's state directory.
    testutil::WriteFile(run / "api32.ini", "[Configuration]\nEcuPath=" + server.root() + "/" + br +
                                               "/ecu\nStateDir=" + server.root() +
                                               "/work/vehicle\nCallLog=" + (run / "calls.log") + "\n");
    auto immotool = [&](std::vector<std::string> args) {
        std::vector<std::string> command = {"/usr/bin/env",
                                            "-C",
                                            server.root() + "/bin",
                                            "MORVANE_INI_PATH=" + run.path(),
                                            "COD_READ_PATH=" + server.root() + "/" + br + "/daten/",
                                            "COD_WRITE_PATH=" + run.path() + "/",
                                            "TRELLIB_TRACE_PATH=" + run.path() + "/",
                                            "./immotool"};
        command.insert(command.end(), args.begin(), args.end());
        std::filesystem::remove(run / "ewsabg.erg");
        const int rc = testutil::RunProgram(command);
        return std::to_string(rc) + ":" +
               (std::filesystem::exists(run / "ewsabg.erg") ? testutil::ReadFile(run / "ewsabg.erg") : "");
    };
    const std::vector<std::string> read = {"AUSLESEN_FGNR_ZCS", "ews.sg", "0", "0"};
    EXPECT_EQ("0:WBADN11070GC12345 5A3000010 3500000000000000G 00000000003", immotool(read));
    EXPECT_EQ("0:", immotool({"EINTRAGEN_ZCS", "ews.sg", "0", "0", "5A3000010", "3500000000000000G",
                              "00000000103"}));
    EXPECT_EQ("0:WBADN11070GC12345 5A3000010 3500000000000000G 00000000103", immotool(read));
    const std::string calls = testutil::ReadFile(run / "calls.log");
    EXPECT_NE(calls.find("<44 "), std::string::npos) << calls;
    const size_t telegrams = calls.size();
    EXPECT_NE("0:", immotool({"EINTRAGEN_ZCS", "ews.sg", "0", "0", "5A300001", "3500000000000000G",
                              "00000000103"}));
    EXPECT_EQ(testutil::ReadFile(run / "calls.log").find("<44 ", telegrams), std::string::npos);
}

}  // namespace
