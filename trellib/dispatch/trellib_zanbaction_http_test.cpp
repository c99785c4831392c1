// The command dispatcher seen by a workshop client: codesrv runs in a temporary
// directory (the test build codesrv_trel with the action library's test double,
// or the shipped codesrv without an action library) and curl sends the packets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "api/wddxerror.h"
#include "server/codesrv_harness.h"
#include "wddx/wddxrender.h"

namespace {

using codesrv_test::Answer;
using codesrv_test::Curl;
using codesrv_test::Server;
using namespace wddxtest;

// No test fixes a port: the setting is 0, and the clients ask server.port() once Start has
// returned. POST has to be among the allowed methods because Client sends every packet that way.
const char kServerConfig[] = "ServicePort=0\nMethodsAllowed=GET,POST\n";

// A complete ZCS vehicle: TakeVehicle refuses one whose Gm, Sa or Vn is empty. E46 is a series the
// test double knows, with the actions 101 and 200 used below.
const std::string kZcsCar =
    Var("CarData", Struct(Str("Br", "E46") + Str("FgNr", "WBAAL31029PZ12345") +
                          Var("Zcs", Struct(Str("Gm", "GM1") + Str("Sa", "SA1") + Str("Vn", "VN1")))));

// The data goes in unescaped, so callers must pass one complete, well-formed WDDX value.
std::string Packet(const std::string& data) {
    return "<?xml version='1.0'?><!DOCTYPE wddxPacket SYSTEM 'wddx_dtd_10.txt'><wddxPacket version='1.0'>"
           "<header/><data>" +
           data + "</data></wddxPacket>";
}

// CmdParam is always a struct here; cases that need it missing or of another type build the root
// by hand.
std::string Command(const std::string& name, const std::string& param_members) {
    return Struct(Str("CmdName", name) + Var("CmdParam", Struct(param_members)));
}

// The length attribute and the number of strings both come from n, so the array stays consistent;
// n = 0 gives an empty one.
std::string Items(int n, const std::string& text) {
    std::string items;
    for (int i = 0; i < n; i++)
        items += "<string>" + text + "</string>";
    return "<array length='" + std::to_string(n) + "'>" + items + "</array>";
}

// Both lists are always present, since TakeRunParams answers 15005 when either is absent. The
// largest accepted counts are 49 keywords and 99 values, with texts of up to 4 and 10 characters.
std::string Lists(int keywords, const std::string& keyword, int values, const std::string& value) {
    return Var("ppszCKWList", Items(keywords, keyword)) + Var("ppszCVList", Items(values, value));
}

// A client of one running server: POSTs bkExecute packets through curl.
class Client {
  public:
    explicit Client(int port) : port_(port) {}
    // The explicit Content-Type replaces the form encoding that curl would otherwise declare for
    // --data-binary.
    Answer Post(const std::string& data) {
        return Curl({"-X", "POST", "-H", "Content-Type: text/xml", "--data-binary", Packet(data),
                     "http://127.0.0.1:" + std::to_string(port_) + "/Brasko?FunctionName=bkExecute"});
    }
    // The answer's data rendered, or "status <n>" when it was no 200 with a packet.
    std::string Call(const std::string& data) {
        Answer a = Post(data);
        if (a.status != 200) return "status " + std::to_string(a.status);
        // EXPECT rather than ASSERT, because a fatal assertion can only return from a void
        // function. The comment is checked on the raw body, as the returned text covers only the
        // answer's data.
        EXPECT_NE(std::string::npos, a.body.find("<comment>result from Brasko</comment>")) << a.body;
        WddxValuePtr answer(WddxParsePacket(a.body));
        return answer ? Render(answer.get()) : "no packet: " + a.body;
    }

  private:
    int port_;
};

// Member order counts, since the comparison is on rendered text. This fits failures found before
// SetReturn, when the answer struct is still empty.
std::string ErrorAnswer(int code) {
    return "{Return:" + std::to_string(code) + ",ErrorText:'" + wddxErrorText(code) + "'}";
}

// The steps depend on their order: the double's state lives in the server process, so trelInitLib
// must come first and trelEndLib must follow the calls that need the library.
TEST(ZanbActionHttp, SevenCommandsThroughCodesrv) {
    Server server(kServerConfig, CODESRV_TREL_PATH);
    // Must be in place before trelInitLib, which reloads the settings that zanbAction asks for the
    // trace name.
    testutil::WriteFile(server.dir() / "zanb.ini", "WddxTraceFilename = wddx.trc\n");
    ASSERT_GT(server.Start({}), 0) << server.Stderr();
    Client client(server.port());

    EXPECT_EQ(
        "{Return:0,pszLibraryVersion:'1.0.8'}",
        client.Call(Command("trelInitLib", Str("pszInterfaceName", "OMITEC") + Num("ulProcessID", 4711))));
    EXPECT_EQ("{Return:0,pulActionIDCount:5,pulActionIDs:[100,101,200,300,400]}",
              client.Call(Command("trelGetActionIDs", Str("pszBr", "E46"))));
    // X99 is not in the double's series map. With a nonzero result the handler adds neither count
    // nor list.
    EXPECT_EQ("{Return:8000}", client.Call(Command("trelGetActionIDs", Str("pszBr", "X99"))));
    // Leaves out ulActionID, which only this command treats as optional; the library is then
    // called with 0.
    EXPECT_EQ("{Return:0,ppszCKWList:['SPR','EINH'],ppszCVList:['SPR_DE','EINH_KM']}",
              client.Call(Command("trelGetContext", kZcsCar)));
    // 49 and 99 entries are the most that pass the limits. Br and FgNr come back as sent, because
    // the handler passes them to the library as input only.
    EXPECT_EQ(
        "{Return:0,plZCSFAChanged:1,CarData:{Br:'E46',FgNr:'WBAAL31029PZ12345',Zcs:{Gm:'GMNEW00001',"
        "Sa:'SANEW0000000000001',Vn:'VNNEW00000001'}}}",
        client.Call(
            Command("trelRunAction", Num("ulActionID", 101) + Lists(49, "SPR", 99, "SPR_DE") + kZcsCar)));
    // Only the result comes back: the handler does not put the lists filled by the library into
    // its answer.
    EXPECT_EQ("{Return:0}",
              client.Call(Command("trelReadEcuData",
                                  Num("ulActionID", 200) + Lists(1, "SG", 1, "SG_KMB") + kZcsCar)));
    // CmdParam is a plain string here, which works because getVersionInfo ignores its parameter.
    EXPECT_EQ(
        "{Return:0,verTrel:'<15.0.0.11><07-10-09><14:14:35><zanblib><build 332.492>',verTrelMajor:15,"
        "verTrelMinor:0,verTrelSubmajor:0,verTrelSubminor:11}",
        client.Call(Struct(Str("CmdName", "trelGetVersion") + Str("CmdParam", "any"))));
    EXPECT_EQ("{Return:0}", client.Call(Command("trelEndLib", Str("a", "b"))));
    // Ended: the library refuses further work until it is initialised again.
    EXPECT_EQ("{Return:8150}", client.Call(Command("trelGetActionIDs", Str("pszBr", "E46"))));

    // trelInitLib started the API trace at level 7, so every later command wrote
    // the WDDX trace under the name from zanb.ini, in the server's directory.
    std::string api = testutil::ReadFile(server.dir() / "zanb.trc");
    EXPECT_NE(std::string::npos, api.find("\nZAN-B version = <15.0.0.11>")) << api;
    std::string wddx = testutil::ReadFile(server.dir() / "wddx.trc");
    // These are matched literally against the trace texts, spelling included, so rewording a trace
    // call means changing this list too. "Line=" stops before the number, so moving code does not
    // break the match.
    for (const char* line :
         {" : zanbAction(), trellib_zanbaction.cpp, Line=", " CmdName = 'trelRunAction'",
          " Lookup sucessfull",
          " : trellib_runAction(), trellib_zanbaction.cpp, Line=", " Found WDDX-var ppszCKWList",
          " : carDataWddx2Zanb(), zanbwddx.cpp, Line=", " Set CarData.Zcs.Vn = 'VN1'", " plZCSFAChanged = 1"})
        EXPECT_NE(std::string::npos, wddx.find(line)) << line << "\n---\n" << wddx;
}

TEST(ZanbActionHttp, BadPacketsThroughCodesrv) {
    Server server(kServerConfig, CODESRV_TREL_PATH);
    ASSERT_GT(server.Start({"-mt", "4"}), 0) << server.Stderr();
    Client client(server.port());
    // With the double initialised, a call that did reach the library would not answer 8150, so the
    // codes below are those of the parameter checks.
    ASSERT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}",
              client.Call(Command("trelInitLib", Str("pszInterfaceName", "") + Num("ulProcessID", 1))));
    // The expected 15006 comes from carDataWddx2Zanb; TakeVehicle's own test for empty parts would
    // answer 15005.
    const std::string vn_missing = Var(
        "CarData",
        Struct(Str("Br", "E46") + Str("FgNr", "W") + Var("Zcs", Struct(Str("Gm", "G") + Str("Sa", "S")))));
    const std::string id = Num("ulActionID", 101);
    // The limit cases sit one past the edge: TakeList refuses n >= 50, and "SPR_DE_1234" has 11
    // characters against a limit of 10. Both carry a valid vehicle, because that is checked before
    // the list sizes.
    struct Case {
        const char* what;
        std::string data;
        std::string answer;
    } cases[] = {
        {"root not a struct", "<string>trelGetVersion</string>", "status 500"},
        {"no CmdName", Struct(Var("CmdParam", Struct(Str("pszBr", "E46")))), ErrorAnswer(15002)},
        {"no CmdParam", Struct(Str("CmdName", "trelGetActionIDs")), ErrorAnswer(15003)},
        {"unknown command", Command("trelFlashAll", Str("a", "b")), "status 500"},
        {"command in other case", Command("TRELGETVERSION", Str("a", "b")), "status 500"},
        {"CarData missing", Command("trelGetContext", id), ErrorAnswer(15008)},
        {"Zcs lacks Vn", Command("trelGetContext", id + vn_missing), ErrorAnswer(15006)},
        {"50 keywords", Command("trelRunAction", id + Lists(50, "SPR", 1, "V") + kZcsCar),
         ErrorAnswer(15009)},
        {"value of 11 characters", Command("trelRunAction", id + Lists(1, "SPR", 1, "SPR_DE_1234") + kZcsCar),
         ErrorAnswer(15010)},
        {"ulActionID a string",
         Command("trelRunAction", Str("ulActionID", "101") + Lists(1, "S", 1, "V") + kZcsCar),
         ErrorAnswer(15005)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.answer, client.Call(c.data)) << c.what;
    // A command outside the table makes zanbAction return NULL, which the client sees only as
    // status 500; the log names the cause.
    EXPECT_NE(std::string::npos, server.Log().find("call to 'zanbAction()' returned NULL pointer"));
    // The errors of the WDDX layer never reached the library: a run still works.
    EXPECT_EQ("{Return:0}", client.Call(Command("trelEndLib", Str("a", "b"))));
}

TEST(ZanbActionHttp, ConcurrentCommandsRunOneAtATime) {
    Server server(kServerConfig, CODESRV_TREL_PATH);
    ASSERT_GT(server.Start({"-mt", "8"}), 0) << server.Stderr();
    Client client(server.port());
    ASSERT_EQ("{Return:0,pszLibraryVersion:'1.0.8'}",
              client.Call(Command("trelInitLib", Str("pszInterfaceName", "") + Num("ulProcessID", 1))));
    const int kClients = 6, kCalls = 5;
    std::atomic<int> good{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; c++) {
        // The lambda captures locals by reference, so the threads must be joined before this scope
        // ends. An ASSERT placed between here and the joins could return early and destroy
        // joinable threads, which terminates the program.
        clients.emplace_back([&] {
            Client mine(server.port());
            for (int i = 0; i < kCalls; i++)
                if (mine.Call(Command("trelGetContext", Num("ulActionID", 101) + kZcsCar)) ==
                    "{Return:0,ppszCKWList:['SPR','EINH'],ppszCVList:['SPR_DE','EINH_KM']}")
                    ++good;
        });
    }
    for (std::thread& t : clients)
        t.join();
    EXPECT_EQ(kClients * kCalls, good.load());

    // Each command's WDDX trace is one unbroken block: between two command starts
    // lies exactly one library result.
    std::string wddx = testutil::ReadFile(server.dir() / "zanb-wddx.trc");
    // Dispatch writes this line once per command, with the library lock already held. Searching
    // for it also skips whatever trelInitLib traced before.
    const std::string start = " CmdName = 'trelGetContext'";
    int blocks = 0;
    // A block runs from one start line to the next, the last one to the end of the file; next is
    // then npos, which ends the loop.
    for (size_t at = wddx.find(start); at != std::string::npos; blocks++) {
        size_t next = wddx.find(start, at + 1);
        std::string block = wddx.substr(at, next == std::string::npos ? std::string::npos : next - at);
        // Interleaved commands would show up here: start, start, result, result leaves the first
        // block without a result and the second with two.
        size_t first = block.find("Returned = '0'");
        EXPECT_NE(std::string::npos, first) << block;
        EXPECT_EQ(std::string::npos, block.find("Returned = ", first + 1)) << block;
        at = next;
    }
    // 6 clients with 5 calls each must leave 30 blocks, so a command whose trace was lost or
    // overwritten is noticed as well.
    EXPECT_EQ(kClients * kCalls, blocks);
}

// The shipped codesrv runs the action library: unknown series are refused, the
// end always succeeds, and the actions not built yet answer "not available".
TEST(ZanbActionHttp, ShippedCodesrvRunsTheActionLibrary) {
    Server server(kServerConfig, CODESRV_PATH);
    ASSERT_GT(server.Start({}), 0) << server.Stderr();
    Client client(server.port());
    // Position 0 makes this a prefix match; the brace is left open so that further members may
    // follow the code. No trelInitLib is sent before it.
    EXPECT_EQ(0u, client.Call(Command("trelGetActionIDs", Str("pszBr", "XYZ"))).find("{Return:8000"));
    EXPECT_EQ("{Return:0}", client.Call(Command("trelEndLib", Str("a", "b"))));
    // CarData has neither ZCS nor order, so the conversion refuses it and trelGetContext is not
    // called.
    EXPECT_EQ(
        ErrorAnswer(15006),
        client.Call(Command("trelGetContext", Var("CarData", Struct(Str("Br", "E46") + Str("FgNr", "W"))))));
    EXPECT_EQ(0u, client.Call(Struct(Str("CmdName", "trelGetVersion") + Str("CmdParam", "any")))
                      .find("{Return:0,verTrel:'<15.0.0.11><07-10-09><14:14:35><zanblib><build 332.492>'"));
}

}  // namespace
