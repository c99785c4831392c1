// The alarm-system and climate-control retrofits as a workshop client sees
// them on the demo installation: the real codesrv over the simulated runtime,
// the demo vehicle's alarm system and climate control answering the fixed VM
// programs of the second series' program container.
#include <gtest/gtest.h>

#include <string>

#include "trellib/action/trelentry_http_test_util.h"

namespace {

using namespace demotest;

// The context offers the member's keyword (the climate control's UML with the
// state its unit reports), the run codes the unit and answers with the ZCS as
// the run left it (the demo vehicle's: neither retrofit changes it there); the
// client's value names reach the run, an unknown one is refused before it.
TEST(TrelEntryHttpRetrofit, AlarmSystemAndClimateControlOnTheDemoVehicle) {
    DemoServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();
    const std::string car = DemoCar();
    const char* kDone =
        "{Return:0,plZCSFAChanged:0,CarData:{Br:'E39',FgNr:'WBADN11070GC12345',Zcs:{Gm:'5A3000010',Sa:'"
        "3500000000000000G',Vn:'00000000003'}}}";
    EXPECT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}", server.Call(InitLib()));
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
        EXPECT_EQ(c.answer, server.Call(c.command)) << c.name;
    EXPECT_EQ("{Return:0}", server.Call(Command("trelEndLib", Str("a", "b"))));
    const std::string trace = testutil::ReadFile(server.root() + "/work/treltrc.txt");
    for (const char* line : {"\tIN\tppszCVList = \"SCHs\"\n", "\tIN\tppszCVList = \"UMLa\"\n"})
        EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
    // The coding programs wrote the units' coding bytes: the alarm system's
    // SCHs program and the climate control's UMLa program.
    const std::string calls = testutil::ReadFile(server.root() + "/work/api-calls.log");
    for (const char* telegram : {"41 06 0A 00 10 21", "5B 06 0A 00 10 94"})
        EXPECT_NE(calls.find(telegram), std::string::npos) << telegram << "\n" << calls;
}

}  // namespace
