// The action library as a workshop client sees it on the demo installation:
// the real codesrv runs in the tree's bin/ on an ephemeral port of 127.0.0.1
// over the simulated runtime and curl sends the bkExecute packets the README
// shows (DemoServer); the calls of single actions send the same packets to
// codesrv's dispatcher in the test process (DemoLibrary).
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "coding/base/sys_conf.h"
#include "runtime/simtest.h"
#include "trellib/core/trelseries.h"
#include "trellib/entry/trelentry_http_test_util.h"

namespace {

using namespace demotest;

std::string IdsAnswer(const std::vector<uint32_t>& ids) {
    std::string list;
    for (uint32_t id : ids)
        list += (list.empty() ? "" : ",") + std::to_string(id);
    return "{Return:0,pulActionIDCount:" + std::to_string(ids.size()) + ",pulActionIDs:[" + list + "]}";
}

TEST(TrelEntryHttp, ActionCommandsOnTheDemoInstallation) {
    DemoServer server;
    ASSERT_TRUE(server.Start()) << server.Stderr();

    EXPECT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}",
              server.Call(Command("trelInitLib", Str("pszInterfaceName", "") + Num("ulProcessID", 0))));
    for (const SysConfActionSeries& row : kSysConfActionSeries) {
        std::vector<uint32_t> ids;
        ASSERT_EQ(trelGetSeriesActionIDs(row.code, &ids), 0) << row.name;
        EXPECT_EQ(IdsAnswer(ids), server.Call(Command("trelGetActionIDs", Str("pszBr", row.name))))
            << row.name;
    }
    std::string row5 = kSysConfActionSeries[4].name;
    for (char& c : row5)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(IdsAnswer({100, 101, 102, 200, 201, 300, 301}),
              server.Call(Command("trelGetActionIDs", Str("pszBr", row5))));

    EXPECT_EQ("{Return:8000}", server.Call(Command("trelGetActionIDs", Str("pszBr", "XYZ"))));
    EXPECT_EQ("{Return:0}", server.Call(Command("trelEndLib", Str("a", "b"))));

    // The lower-case call switched the runtime's ECU path to the series'
    // directory of the tree.
    std::string calls = testutil::ReadFile(server.root() + "/work/api-calls.log");
    EXPECT_NE(calls.find(server.root() + "/" + kSysConfActionSeries[4].name + "/ecu"), std::string::npos)
        << calls;
    // The failure is in the API trace with the entry point's last error, and
    // in the call trace in ..\work.
    std::string api = testutil::ReadFile(server.root() + "/bin/zanb.trc");
    for (const char* line : {"<TRELlib> : trellibSetSearchPath(), ",
                             "\tCoapi Search Path = ", "\tMorvane ECU Path = ", "\tCOD_READ_PATH="})
        EXPECT_NE(api.find(line), std::string::npos) << line << "\n" << api;
    EXPECT_NE(
        api.find("During internal call to '__trelGetActionIDs(pszBr, pulActionIDCount, pulActionIDs)'."),
        std::string::npos)
        << api;
    std::string trace = testutil::ReadFile(server.root() + "/work/treltrc.txt");
    EXPECT_NE(trace.find("\tIN\tpszBr = \"XYZ\"\n\t= ERROR 8000\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("trelEndLib():"), std::string::npos) << trace;
}

// Context, read and run of the retrofit 307 on the demo's second series: with
// the vehicle's ZCS the calls pass the preparation (the series, its ZCS and
// its ECU list) and run through: the context offers FHA with the body
// module's window-lifter state, the run answers 0 with the ZCS unchanged; a
// ZCS the generator refuses stops the preparation (2007: 8107); runs that do
// not repeat their context, action 0 and a VIN with other characters are
// refused before anything runs.
TEST(TrelEntryDemoCalls, ContextReadAndRunOnTheDemoInstallation) {
    DemoLibrary demo;
    ASSERT_TRUE(demo.Start()) << demo.Error();
    const std::string br = kSysConfActionSeries[1].name;
    auto car_zcs = [&](const std::string& vin, const char* gm, const char* sa, const char* vn) {
        return Var("CarData", Struct(Str("Br", br) + Str("FgNr", vin) +
                                     Var("Zcs", Struct(Str("Gm", gm) + Str("Sa", sa) + Str("Vn", vn)))));
    };
    // The ZCS the demo vehicle's cluster holds.
    auto car = [&](const std::string& vin) {
        return car_zcs(vin, "5A3000010", "3500000000000002I", "00000000003");
    };
    auto lists = [](const std::string& kw, const std::string& cv) {
        auto one = [](const std::string& text) {
            return "<array length='1'><string>" + text + "</string></array>";
        };
        return Var("ppszCKWList", one(kw)) + Var("ppszCVList", one(cv));
    };
    const std::string vin = "WBADN11070GC12345";
    EXPECT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}",
              demo.Call(Command("trelInitLib", Str("pszInterfaceName", "") + Num("ulProcessID", 0))));
    struct Case {
        const char* name;
        std::string command;
        const char* answer;
    } cases[] = {
        {"context, ZCS refused",
         Command("trelGetContext",
                 Num("ulActionID", 307) + car_zcs(vin, "GM0000001", "SA00000000000000A", "VN000000001")),
         "{Return:8107}"},
        {"context", Command("trelGetContext", Num("ulActionID", 307) + car(vin)),
         "{Return:0,ppszCKWList:['FHA'],ppszCVList:['FHAe']}"},
        {"run", Command("trelRunAction", Num("ulActionID", 307) + lists("FHA", "FHAu") + car(vin)),
         "{Return:0,plZCSFAChanged:0,CarData:{Br:'E39',FgNr:'WBADN11070GC12345',Zcs:{Gm:'5A3000010',Sa:'"
         "3500000000000002I',Vn:'00000000003'}}}"},
        {"run, another VIN",
         Command("trelRunAction", Num("ulActionID", 307) + lists("FHA", "FHAu") + car("WBADN11070GC12346")),
         "{Return:8007}"},
        {"run, action 0", Command("trelRunAction", Num("ulActionID", 0) + lists("FHA", "FHAu") + car(vin)),
         "{Return:8001}"},
        {"context, VIN with '/'",
         Command("trelGetContext", Num("ulActionID", 307) + car("WBADN11070/C12345")), "{Return:8004}"},
        {"run repeating the refused context",
         Command("trelRunAction", Num("ulActionID", 307) + lists("FHA", "FHAu") + car("WBADN11070/C12345")),
         "{Return:8004}"},
        {"read, action not offered",
         Command("trelReadEcuData", Num("ulActionID", 303) + lists("ATA", "ATAr") + car(vin)),
         "{Return:8001}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.answer, demo.Call(c.command)) << c.name;
    EXPECT_EQ("{Return:0}", demo.Call(Command("trelEndLib", Str("a", "b"))));

    const std::string api = testutil::ReadFile(demo.root() + "/bin/zanb.trc");
    for (const char* line : {"<TRELlib> : trellibGetTRELContext(), trelprep.cpp, Line=", "\tRetEvent = 2007",
                             "During internal call to '__trelRunAction(ulActionID,"})
        EXPECT_NE(api.find(line), std::string::npos) << line << "\n" << api;
    const std::string trace = testutil::ReadFile(demo.root() + "/work/treltrc.txt");
    EXPECT_NE(trace.find("\tIN\tppszCVList = \"FHAu\"\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("\t= ERROR 8007\n"), std::string::npos) << trace;
}

// The language and airbag retrofits on the demo's second series: a
// keyword given twice, an unknown language and a value of another keyword are
// refused before anything runs; the cluster retrofit's context offers the
// cluster's language, its run with three languages and the mode writes the
// language into the ZCS and answers the new ZCS with the changed flag; the
// airbag retrofit takes the demo airbag unit's function switches: its context
// offers the front airbags as the switches have them, its run codes the
// switches and leaves the ZCS as it was.
TEST(TrelEntryDemoCalls, LanguageAndAirbagRetrofitsOnTheDemoInstallation) {
    DemoLibrary demo;
    ASSERT_TRUE(demo.Start()) << demo.Error();
    const std::string car =
        Var("CarData", Struct(Str("Br", kSysConfActionSeries[1].name) + Str("FgNr", "WBADN11070GC12345") +
                              Var("Zcs", Struct(Str("Gm", "5A3000010") + Str("Sa", "3500000000000002I") +
                                                Str("Vn", "00000000003")))));
    EXPECT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}",
              demo.Call(Command("trelInitLib", Str("pszInterfaceName", "") + Num("ulProcessID", 0))));
    struct Case {
        const char* name;
        std::string command;
        const char* answer;
    } cases[] = {
        {"context 301", Command("trelGetContext", Num("ulActionID", 301) + car),
         "{Return:0,ppszCKWList:['SP1'],ppszCVList:['']}"},
        {"run 301, SP1 twice",
         Command("trelRunAction", Num("ulActionID", 301) + RunLists({"SP1", "SP1"}, {"SP1e", "SP1f"}) + car),
         "{Return:8011}"},
        {"run 301, unknown language",
         Command("trelRunAction", Num("ulActionID", 301) + RunLists({"SP1"}, {"SP1x"}) + car),
         "{Return:8003}"},
        {"run 301, three languages and the mode",
         Command("trelRunAction",
                 Num("ulActionID", 301) +
                     RunLists({"SP1", "SP2", "SP3", "STM"}, {"SP1e", "SP2f", "SP3i", "STMm"}) + car),
         "{Return:0,plZCSFAChanged:1,CarData:{Br:'E39',FgNr:'WBADN11070GC12345',Zcs:{Gm:'5A3000032',Sa:'"
         "3500000000000002I',Vn:'00000000003'}}}"},
        {"context 300", Command("trelGetContext", Num("ulActionID", 300) + car),
         "{Return:0,ppszCKWList:['BF','FA'],ppszCVList:['BFa','FAa']}"},
        {"run 300", Command("trelRunAction", Num("ulActionID", 300) + RunLists({"FA"}, {"FAa"}) + car),
         "{Return:0,plZCSFAChanged:0,CarData:{Br:'E39',FgNr:'WBADN11070GC12345',Zcs:{Gm:'5A3000010',Sa:'"
         "3500000000000002I',Vn:'00000000003'}}}"},
        {"run 300, value of another keyword",
         Command("trelRunAction", Num("ulActionID", 300) + RunLists({"FA"}, {"BFa"}) + car), "{Return:8010}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.answer, demo.Call(c.command)) << c.name;
    EXPECT_EQ("{Return:0}", demo.Call(Command("trelEndLib", Str("a", "b"))));
    const std::string trace = testutil::ReadFile(demo.root() + "/work/treltrc.txt");
    for (const char* value : {"SP1e", "SP2f", "SP3i", "STMm"})
        EXPECT_NE(trace.find("\tIN\tppszCVList = \"" + std::string(value) + "\"\n"), std::string::npos)
            << trace;
}

}  // namespace

namespace {

// The sliding-roof, body-module and video-module measures on the demo's
// second series, which the layout gives the measures' units: the
// keyword and value names pass the checks, the preparation passes with the
// demo vehicle's ZCS and the measures run through: the context offers the
// measure, the run answers 0 with the ZCS unchanged, and the next context
// finds the measure done (the body module's patch as GMPd, the video
// module's new software as VMFe); an unknown value is refused before the
// preparation. A video data set that cannot be programmed answers 8140
// before the module is touched: its flash and state stay byte for byte.
TEST(TrelEntryDemoCalls, ServiceMeasureCallsOnTheDemoInstallation) {
    DemoLibrary demo;
    ASSERT_TRUE(demo.Start()) << demo.Error();
    const std::string br = kSysConfActionSeries[1].name;
    for (const char* unit : {"c_shd_s.prg", "zke3_gm1.prg", "c_ews.prg", "c_video2.prg"})
        EXPECT_TRUE(std::filesystem::exists(demo.root() + "/" + br + "/ecu/" + unit)) << unit;
    EXPECT_TRUE(std::filesystem::exists(demo.root() + "/" + br + "/data/video.ini"));
    const std::string car =
        Var("CarData", Struct(Str("Br", br) + Str("FgNr", "WBADN11070GC12345") +
                              Var("Zcs", Struct(Str("Gm", "5A3000010") + Str("Sa", "3500000000000002I") +
                                                Str("Vn", "00000000003")))));
    auto lists = [](const std::string& kw, const std::string& cv) {
        auto one = [](const std::string& text) {
            return "<array length='1'><string>" + text + "</string></array>";
        };
        return Var("ppszCKWList", one(kw)) + Var("ppszCVList", one(cv));
    };
    EXPECT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}",
              demo.Call(Command("trelInitLib", Str("pszInterfaceName", "") + Num("ulProcessID", 0))));
    // A run done with the vehicle's ZCS as it was.
    const char* kDone =
        "{Return:0,plZCSFAChanged:0,CarData:{Br:'E39',FgNr:'WBADN11070GC12345',Zcs:{Gm:'5A3000010',Sa:'"
        "3500000000000002I',Vn:'00000000003'}}}";
    struct Case {
        const char* name;
        std::string command;
        const char* answer;
    } cases[] = {
        {"context 402", Command("trelGetContext", Num("ulActionID", 402) + car),
         "{Return:0,ppszCKWList:['SDP'],ppszCVList:['']}"},
        {"run 402", Command("trelRunAction", Num("ulActionID", 402) + lists("SDP", "SDPa") + car), kDone},
        {"context 403", Command("trelGetContext", Num("ulActionID", 403) + car),
         "{Return:0,ppszCKWList:['GMP'],ppszCVList:['']}"},
        {"run 403", Command("trelRunAction", Num("ulActionID", 403) + lists("GMP", "GMPl") + car), kDone},
        {"context 403 after the patch", Command("trelGetContext", Num("ulActionID", 403) + car),
         "{Return:0,ppszCKWList:['GMP'],ppszCVList:['GMPd']}"},
        {"run 403 with an unknown value",
         Command("trelRunAction", Num("ulActionID", 403) + lists("GMP", "GMPx") + car), "{Return:8003}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.answer, demo.Call(c.command)) << c.name;

    // The video module: a broken data set first, then the series' own.
    const std::string dataSet = demo.root() + "/" + br + "/data/develop/vid2swxx.0pa";
    const std::string good = testutil::ReadFile(dataSet);
    ASSERT_FALSE(good.empty());
    auto unitState = [&demo] {
        std::string state;
        for (const char* file : {"c_video2.flash", "c_video2.mem", "c_video2.state"}) {
            const std::string path = demo.root() + "/work/vehicle/" + file;
            state += std::string(file) + ":" + (std::filesystem::exists(path) ? testutil::ReadFile(path) : "-");
        }
        return state;
    };
    const std::string context401 = Command("trelGetContext", Num("ulActionID", 401) + car);
    const std::string run401 = Command("trelRunAction", Num("ulActionID", 401) + lists("VMF", "VMFa") + car);
    EXPECT_EQ("{Return:0,ppszCKWList:['VMF'],ppszCVList:['']}", demo.Call(context401));
    const std::string before = unitState();
    testutil::WriteFile(dataSet, good.substr(0, good.size() / 2));
    EXPECT_EQ("{Return:8140}", demo.Call(run401));
    EXPECT_EQ(before, unitState());
    testutil::WriteFile(dataSet, good);
    EXPECT_EQ(kDone, demo.Call(run401));
    EXPECT_EQ("{Return:0,ppszCKWList:['VMF'],ppszCVList:['VMFe']}", demo.Call(context401));
    // The data set's first bytes in the flash at 0x20010 (a written mark and
    // the value per address), the net data in the coding memory.
    const std::string flash = testutil::ReadFile(demo.root() + "/work/vehicle/c_video2.flash");
    ASSERT_GE(flash.size(), size_t(2 * 0x20014));
    EXPECT_EQ(flash.substr(2 * 0x20010, 8), std::string("\x01\x30\x01\x31\x01\x32\x01\x33", 8));
    EXPECT_EQ("11 22 33 44", Memory(demo, "c_video2", 0x100, 4));
    EXPECT_EQ("{Return:0}", demo.Call(Command("trelEndLib", Str("a", "b"))));
    const std::string trace = testutil::ReadFile(demo.root() + "/work/treltrc.txt");
    for (const char* line : {"\tIN\tppszCVList = \"SDPa\"\n", "\tIN\tppszCVList = \"GMPl\"\n"})
        EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
    // The runs addressed the units: the sliding roof patched, initialised and
    // tested, the body module patched, each once.
    const std::string calls = testutil::ReadFile(demo.root() + "/work/api-calls.log");
    for (const char* job :
         {"(\"c_shd_s\", \"schreiben_bcs_patch\"", "(\"c_shd_s\", \"shd_initialisierung_nach_patch\"",
          "(\"c_shd_s\", \"testen_shd_patch\"", "(\"zke3_gm1\", \"patch_ruhestrom_gm3\"",
          "(\"c_video2\", \"boot_modus_aktivieren\"", "(\"c_video2\", \"daten_eeprom_uebernehmen\""})
        EXPECT_EQ(testutil::CountOf(calls, job), 1u) << job << "\n" << calls;
}

}  // namespace
