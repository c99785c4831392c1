// flashsrv as its client sees it: the real program in a temporary directory,
// packets posted through curl, and tcusim as the unit behind the adapter.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/codesrv_harness.h"
#include "server/pipeline_walk.h"
#include "sim/floodpeer_harness.h"
#include "sim/tcusim_harness.h"
#include "wddx/wddxerrtext.h"
#include "wddx/wddxrender.h"

namespace {

using codesrv_test::Answer;
using codesrv_test::Curl;
using codesrv_test::Exchange;
using codesrv_test::Post;
using codesrv_test::Server;
using tcusim_test::TcuSim;
using namespace wddxtest;

const std::string kServerConfig = "ServicePort=0\nMethodsAllowed=GET,POST\n";

std::string Packet(const std::string& data) {
    return "<wddxPacket version='1.0'><header/><data>" + data + "</data></wddxPacket>";
}

std::string Command(const std::string& name, const std::string& param_members) {
    return Struct(Str("CmdName", name) + Var("CmdParam", Struct(param_members)));
}

std::string Init(const std::string& port, const std::string& more = "") {
    return Command("daskInit", Str("COMPort", port) + Num("InstanceID", 1) + more);
}

std::string ErrorAnswer(int code) {
    return "{Return:" + std::to_string(code) + ",ErrorText:'" + wddxErrorText(code) + "'}";
}

// One TCP socket (IPv4) of a process: its local and remote port and its state
// ("0A" listening).
struct TcpSocket {
    int local_port;
    int remote_port;
    std::string state;
};

// The TCP sockets (IPv4) that the process holds, found through its socket
// descriptors and the kernel's socket table.
std::vector<TcpSocket> TcpSocketsOf(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::set<std::string> inodes;
    if (DIR* dir = opendir((proc + "/fd").c_str())) {
        while (dirent* entry = readdir(dir)) {
            char target[64] = {};
            if (readlink((proc + "/fd/" + entry->d_name).c_str(), target, sizeof target - 1) > 8 &&
                std::strncmp(target, "socket:[", 8) == 0)
                inodes.insert(std::string(target + 8, std::strlen(target) - 9));
        }
        closedir(dir);
    }
    auto port_of = [](const std::string& address) {
        return int(std::strtol(address.substr(address.find(':') + 1).c_str(), nullptr, 16));
    };
    // Lines of net/tcp: slot, local address:port, remote, state, queues, timer,
    // retransmits, uid, time-out, inode.
    std::vector<TcpSocket> sockets;
    std::istringstream table(testutil::ReadFile(proc + "/net/tcp"));
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (inodes.count(inode)) sockets.push_back({port_of(local), port_of(remote), state});
    }
    return sockets;
}

// The port on which the process listens: for a server whose log does not name
// it. -1 while there is none.
int ListeningPort(pid_t pid) {
    for (const TcpSocket& socket : TcpSocketsOf(pid))
        if (socket.state == "0A") return socket.local_port;
    return -1;
}

// flashsrv running in its own directory, with a client that posts bkExecute.
class Flashsrv {
  public:
    // `wrapper`: a command the program runs under (such as prlimit).
    // `log_settings`: LogFile and LogLevel lines in place of the harness's log
    // file at INFO; the port is then found without the log.
    explicit Flashsrv(std::vector<std::string> wrapper = {}, const std::string& log_settings = "")
        : server_(kServerConfig + log_settings, FLASHSRV_PATH) {
        server_.SetWrapper(std::move(wrapper));
        if (log_settings.empty()) {
            port_ = server_.Start({"-mt", "4"});
            return;
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        if (!server_.Spawn({"-mt", "4"})) return;
        while ((port_ = ListeningPort(server_.pid())) <= 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    bool started() const { return port_ > 0; }
    const Server& server() const { return server_; }
    // The answer's data rendered, or "status <n>" when it was no 200 with a packet.
    std::string Call(const std::string& data) {
        return Rendered(Curl({"-X", "POST", "-H", "Content-Type: text/xml", "--data-binary", Packet(data),
                              "http://127.0.0.1:" + std::to_string(port_) + "/Brasko?FunctionName=bkExecute"}));
    }
    // The same over a socket of the test process (no curl started).
    std::string CallOverSocket(const std::string& data) {
        return Rendered(Exchange(port_, Post("bkExecute", Packet(data))));
    }
    // The descriptors the server holds.
    int OpenDescriptors() const {
        DIR* dir = opendir(("/proc/" + std::to_string(server_.pid()) + "/fd").c_str());
        if (!dir) return -1;
        int n = 0;
        while (dirent* entry = readdir(dir))
            n += entry->d_name[0] != '.';
        closedir(dir);
        return n;
    }
    // Waits (bounded) until the server holds at most `count` descriptors; the
    // count it holds then.
    int WaitForDescriptors(int count) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int held;
        while ((held = OpenDescriptors()) > count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return held;
    }

  private:
    static std::string Rendered(const Answer& a) {
        if (a.status != 200) return "status " + std::to_string(a.status);
        WddxValuePtr answer(WddxParsePacket(a.body));
        return answer ? Render(answer.get()) : "no packet: " + a.body;
    }

    Server server_;
    int port_ = -1;
};

// True when `events` holds `expected` in this order (others may lie between).
bool InOrder(const std::vector<std::string>& events, const std::vector<std::string>& expected) {
    size_t at = 0;
    for (const std::string& e : events)
        if (at < expected.size() && e == expected[at]) at++;
    return at == expected.size();
}

int Count(const std::vector<std::string>& events, const std::string& prefix) {
    int n = 0;
    for (const std::string& e : events)
        n += e.rfind(prefix, 0) == 0;
    return n;
}

// True when the process has a file of that name open.
bool HoldsFile(pid_t pid, const std::string& name) {
    std::string fds = codesrv_test::Capture("ls -l /proc/" + std::to_string(pid) + "/fd");
    return fds.find("/" + name + "\n") != std::string::npos;
}

TEST(FlashsrvHttp, CommandChecks) {
    Flashsrv fs;
    ASSERT_TRUE(fs.started()) << fs.server().Stderr();
    const std::string vin17 = "WBAAL31029PZ12345";
    struct Case {
        const char* what;
        std::string packet;
        std::string answer;
    } cases[] = {
        {"no CmdName", Struct(Var("CmdParam", Struct(Num("Mode", 5)))), ErrorAnswer(15002)},
        {"CmdName a number", Struct(Num("CmdName", 1)), ErrorAnswer(15002)},
        {"name in other case", Command("daskinit", Str("COMPort", "COM1")), "status 500"},
        {"unknown name", Command("daskStart", Str("COMPort", "COM1")), "status 500"},
        {"no CmdParam", Struct(Str("CmdName", "daskFlashTCU")), ErrorAnswer(15003)},
        {"CmdParam a string", Struct(Str("CmdName", "daskFlashTCU") + Str("CmdParam", "x")),
         ErrorAnswer(15005)},
        {"Mode a double",
         Command("daskRecoverNAD", "<var name='Mode'><number>7.0</number></var>" + Str("FlashImage", "f")),
         ErrorAnswer(15005)},
        {"Mode 6", Command("daskRecoverNAD", Num("Mode", 6) + Str("FlashImage", "f")), ErrorAnswer(15005)},
        {"Mode unsigned", Command("daskReadTcuVin", Num("Mode", 4294967290L)), ErrorAnswer(15005)},
        {"no FlashImage", Command("daskRecoverNAD", Num("Mode", 7)), ErrorAnswer(15007)},
        {"no Mode", Command("daskReadTcuSerialNumber", Num("mode", 5)), ErrorAnswer(15007)},
        {"FgNr of 17", Command("daskWriteTcuVinNumber", Num("Mode", 5) + Str("FgNr", vin17)),
         ErrorAnswer(15005)},
        {"no FgNr", Command("daskWriteTcuVinNumber", Num("Mode", 5)), ErrorAnswer(15007)},
        {"no COMPort", Command("daskInit", Num("InstanceID", 1)), ErrorAnswer(15007)},
        {"InstanceID a string", Command("daskInit", Str("COMPort", "COM1") + Str("InstanceID", "1")),
         ErrorAnswer(15005)},
        {"daskFlashTCU", Command("daskFlashTCU", Str("FlashImage", "any.img")), "{Return:-1}"},
        {"daskEnd without CmdParam", Struct(Str("CmdName", "daskEnd")), "{Return:0}"},
        // Without daskInit no port is open: the Dask pin cannot be switched.
        {"failed VIN read", Command("daskReadTcuVin", Num("Mode", 9)), "{Return:-27,FgNr:''}"},
        {"failed serial read", Command("daskReadTcuSerialNumber", Num("Mode", 5)),
         "{Return:-27,Seriennummer:''}"},
        // No progress file: the run ends at once, neither phase ran (both bytes 0xFF).
        {"recovery", Command("daskRecoverNAD", Num("Mode", 7) + Str("FlashImage", "f")), "{Return:65535}"},
        {"VIN write", Command("daskWriteTcuVinNumber", Num("Mode", 5) + Str("FgNr", "PZ12345")),
         "{Return:-27}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.answer, fs.Call(c.packet)) << c.what;
}

TEST(FlashsrvHttp, TraceFileOfAnotherKindIsNotUsed) {
    Flashsrv fs;
    ASSERT_TRUE(fs.started());
    testutil::WriteFile(fs.server().dir() / "dask-lib.log", "3,10:31:05,1,I,0,KORRT TCU Flash NAD Recovery Utility\r\n");
    // "modem1" becomes "COM1", which no device server serves.
    EXPECT_EQ("{Return:-22}", fs.Call(Init("modem1", Num("TraceFile", 5))));
    EXPECT_EQ("", testutil::ReadFile(fs.server().dir() / "dask-lib.log"));
    EXPECT_NE(std::string::npos, fs.server().Log().find("COM1"));
}

TEST(FlashsrvHttp, InitOpensTheUnitsPortAndEndClosesIt) {
    TcuSim unit;
    ASSERT_GT(unit.port(), 0);
    Flashsrv fs;
    ASSERT_TRUE(fs.started());
    testutil::WriteFile(fs.server().dir() / "progress.txt", "9,10:31:05,17,P,0,Disconnect TCU\r\n");
    EXPECT_EQ("{Return:0}", fs.Call(Init(unit.PortName(), Str("TraceFile", "progress.txt"))));
    EXPECT_TRUE(InOrder(unit.Events(), {"connect 1", "flow none", "baud 38400", "datasize 8", "parity none",
                                        "stopsize 1", "rts off", "dtr off", "rts on", "dtr on"}))
        << unit.Log();
    EXPECT_EQ("", testutil::ReadFile(fs.server().dir() / "progress.txt"));
    EXPECT_TRUE(HoldsFile(fs.server().pid(), "progress.txt"));

    EXPECT_EQ("{Return:0}", fs.Call(Struct(Str("CmdName", "daskEnd"))));
    EXPECT_TRUE(unit.WaitFor("disconnect 1")) << unit.Log();
    EXPECT_FALSE(HoldsFile(fs.server().pid(), "progress.txt"));
}

TEST(FlashsrvHttp, SecondInitDropsTheFirstConnection) {
    TcuSim unit;
    ASSERT_GT(unit.port(), 0);
    Flashsrv fs;
    ASSERT_TRUE(fs.started());
    EXPECT_EQ("{Return:0}", fs.Call(Init(unit.PortName())));
    EXPECT_EQ("{Return:0}", fs.Call(Init(unit.PortName())));
    ASSERT_TRUE(unit.WaitFor("disconnect 1")) << unit.Log();
    EXPECT_TRUE(InOrder(unit.Events(), {"connect 1", "dtr on", "disconnect 1", "connect 2", "dtr on"}))
        << unit.Log();
    EXPECT_EQ(0, Count(unit.Events(), "disconnect 2"));
}

TEST(FlashsrvHttp, FailedInitsKeepNoDescriptors) {
    floodpeer_test::FailingPeer peer(floodpeer_test::FailingPeer::kHangUpMidAnswer);
    ASSERT_GT(peer.port(), 0);
    TcuSim unit;
    ASSERT_GT(unit.port(), 0);
    // Few descriptors: a socket kept per failed init would use them up.
    Flashsrv fs({"/usr/bin/prlimit", "--nofile=40:40"});
    ASSERT_TRUE(fs.started()) << fs.server().Stderr();
    const std::string init = Init(peer.PortName(), Str("TraceFile", "progress.txt"));
    ASSERT_EQ("{Return:-22}", fs.CallOverSocket(init));
    // After one failed init: the server's own descriptors, the progress file and
    // perhaps the call's connection, still closing.
    const int idle = fs.OpenDescriptors();
    for (int i = 1; i < 50; i++)
        ASSERT_EQ("{Return:-22}", fs.CallOverSocket(init)) << i;
    EXPECT_EQ(50, peer.accepted());
    EXPECT_LE(fs.WaitForDescriptors(idle), idle);
    std::vector<TcpSocket> sockets = TcpSocketsOf(fs.server().pid());
    EXPECT_EQ(0, std::count_if(sockets.begin(), sockets.end(),
                               [&](const TcpSocket& s) { return s.remote_port == peer.port(); }));
    EXPECT_EQ("{Return:0}", fs.Call(Init(unit.PortName(), Str("TraceFile", "progress.txt"))));
}

TEST(FlashsrvHttp, IdleConnectionsMakeRoomForANewClient) {
    // More silent connections than the wait set holds: each new client takes
    // the place of the one that has waited longest, and a call is served.
    Flashsrv fs;
    ASSERT_TRUE(fs.started()) << fs.server().Stderr();
    std::vector<std::unique_ptr<codesrv_test::Connection>> silent;
    fs.server().OpenQuietConnections(70, &silent);
    EXPECT_EQ("{Return:0}", fs.CallOverSocket(Struct(Str("CmdName", "daskEnd"))));
    EXPECT_TRUE(silent.front()->ClosedByServer());
    EXPECT_TRUE(silent.back()->Silent());
}

TEST(FlashsrvHttp, CallBehindALongBodyIsAnsweredAndTheConnectionEnded) {
    // flashsrv serves through codesrv's connection loop: a call sent in one
    // write behind a body longer than the server reads at once is answered,
    // and the connection is ended after the client's end of data.
    Flashsrv fs;
    ASSERT_TRUE(fs.started()) << fs.server().Stderr();
    const std::string body(10000, 'f');
    for (int i = 0; i < 5; i++) {
        codesrv_test::Connection c(fs.server().port(), nullptr, 5);
        ASSERT_TRUE(c.Send(Post("bkMirror", body) + Post("bkMirror", "second")));
        c.EndSending();
        EXPECT_EQ(body, c.Read().body) << i;
        EXPECT_EQ("second", c.Read().body) << i;
        EXPECT_TRUE(c.ClosedByServer()) << i;
    }
}

TEST(FlashsrvHttp, PipelinedCallsAreAnsweredWhereverARequestEndsInTheReadChunk) {
    codesrv_test::WalkRequestEndsAcrossTheReadChunk(FLASHSRV_PATH);
}

TEST(FlashsrvHttp, SlowReaderSendingAfterItsRefusalGetsItsEarlierAnswerWhole) {
    EXPECT_EQ("", codesrv_test::SlowReaderSendsAfterItsRefusal(FLASHSRV_PATH));
}

TEST(FlashsrvHttp, SlowReaderGetsItsAnswersWholeWhenItsThreadEndsTheConnection) {
    // A refusal by the request thread and a close the client asked for, each
    // behind a large answer a slow reader sends again after.
    Flashsrv fs;
    ASSERT_TRUE(fs.started()) << fs.server().Stderr();
    for (const codesrv_test::ClosingCall& call : codesrv_test::ClosingCalls()) {
        if (call.status != 405 && std::string(call.name) != "HTTP/1.0") continue;
        EXPECT_EQ("", codesrv_test::SlowReaderSendsAfterItsConnectionEnds(fs.server().port(), call)) << call.name;
    }
}

TEST(FlashsrvHttp, ReaderTakingAByteNowAndThenIsDroppedAfterTheBound) {
    EXPECT_EQ("", codesrv_test::ReaderTakingAByteNowAndThenIsDropped(FLASHSRV_PATH));
}

// Without LogFile the log is standard error, at the configured level.
TEST(FlashsrvHttp, FloodWarningsReachTheStandardErrorLog) {
    floodpeer_test::FloodPeer peer;
    ASSERT_GT(peer.port(), 0);
    Flashsrv fs({}, "LogFile=\nLogLevel=LOG_WARN\n");
    ASSERT_TRUE(fs.started()) << fs.server().Stderr();
    EXPECT_EQ("{Return:-22}", fs.CallOverSocket(Init(peer.PortName(), Str("TraceFile", "progress.txt"))));
    std::string log = fs.server().Stderr();
    EXPECT_NE(std::string::npos, log.find("<WARN>\n")) << log;
    EXPECT_NE(std::string::npos, log.find("serial receive buffer full, dropping line data of port")) << log;
    EXPECT_NE(std::string::npos, log.find("line data dropped while the serial receive buffer was full, bytes:"))
        << log;
    EXPECT_EQ(std::string::npos, log.find("<INFO>\n")) << log;
    EXPECT_EQ("", fs.server().Log());  // no log file was made
}

TEST(FlashsrvHttp, LogLevelHoldsWithoutALogFile) {
    struct Case {
        const char* level;
        bool info;
        bool warn;
    } cases[] = {{"LOG_INFO", true, true}, {"LOG_ERROR", false, false}};
    for (const Case& c : cases) {
        Flashsrv fs({}, std::string("LogFile=\nLogLevel=") + c.level + "\n");
        ASSERT_TRUE(fs.started()) << fs.server().Stderr();
        // A refused progress file: an entry line at INFO, the refusal at WARN.
        EXPECT_EQ("{Return:-29}", fs.CallOverSocket(Init("COM1", Str("TraceFile", "bkd.ini"))));
        std::string log = fs.server().Stderr();
        EXPECT_EQ(c.info, log.find("entering function") != std::string::npos) << c.level << log;
        EXPECT_EQ(c.warn, log.find("Failed creating progress file - [bkd.ini]") != std::string::npos)
            << c.level << log;
    }
}

TEST(FlashsrvHttp, CommandsReachTheUnitOneAtATime) {
    TcuSim unit;
    ASSERT_GT(unit.port(), 0);
    Flashsrv fs;  // four request threads
    ASSERT_TRUE(fs.started());
    std::string first, second;
    std::thread other([&] { second = fs.Call(Init(unit.PortName())); });
    first = fs.Call(Init(unit.PortName()));
    other.join();
    EXPECT_EQ("{Return:0}", first);
    EXPECT_EQ("{Return:0}", second);
    ASSERT_TRUE(unit.WaitFor("disconnect 1")) << unit.Log();
    // The second daskInit starts only after the first switched both pins.
    EXPECT_TRUE(InOrder(unit.Events(),
                        {"connect 1", "rts on", "dtr on", "disconnect 1", "connect 2", "rts on", "dtr on"}))
        << unit.Log();
    std::vector<std::string> events = unit.Events();
    auto second_connect = std::find(events.begin(), events.end(), "connect 2");
    EXPECT_EQ(2, std::count(events.begin(), second_connect, std::string("dtr off")) +
                     std::count(events.begin(), second_connect, std::string("dtr on")))
        << unit.Log();
}

TEST(FlashsrvHttp, PortNamesThatOpenNothing) {
    TcuSim unit;
    ASSERT_GT(unit.port(), 0);
    Flashsrv fs;
    ASSERT_TRUE(fs.started());
    EXPECT_EQ("{Return:-22}", fs.Call(Init("COM_zz")));
    EXPECT_NE(std::string::npos, fs.server().Log().find("Unable to get IP adress and/or port ID - [COM_zz]"));
    EXPECT_EQ("{Return:-22}", fs.Call(Init("COM_7F000001:0")));
    EXPECT_EQ("{Return:-23}",
              fs.Call(Init("COM_7F000001:" + std::to_string(unit.port()) + std::string(20, '0'))));
    EXPECT_EQ(0, Count(unit.Events(), "connect"));
}

TEST(FlashsrvHttp, ProgressFileThatCannotBeCreatedOpensNoPort) {
    TcuSim unit;
    ASSERT_GT(unit.port(), 0);
    Flashsrv fs;
    ASSERT_TRUE(fs.started());
    const std::string outside = fs.server().dir() / "outside.txt";
    for (const std::string& name :
         {std::string("nodir/progress.txt"), std::string("..\\progress.txt"),
          std::string("a/../../progress.txt"), outside, std::string("C:\\progress.txt")})
        EXPECT_EQ("{Return:-29}", fs.Call(Init(unit.PortName(), Str("TraceFile", name)))) << name;
    EXPECT_EQ("{Return:-23}", fs.Call(Init(unit.PortName(), Str("TraceFile", std::string(256, 'p')))));
    EXPECT_FALSE(testutil::ReadFile(outside).size());
    // The server's own files: its configuration, a decision matrix, a flash database.
    const std::string config = testutil::ReadFile(fs.server().dir() / "bkd.ini");
    ASSERT_FALSE(config.empty());
    testutil::WriteFile(fs.server().dir() / "TCU_SW_Packages.txt", "1234567,05,1234568,06,YES,Pckg_01\r\n");
    testutil::WriteFile(fs.server().dir() / "flash.db", std::string("\x01\x00\x00\x00Pckg_01", 11));
    for (const char* name : {"bkd.ini", "TCU_SW_Packages.txt", "flash.db"})
        EXPECT_EQ("{Return:-29}", fs.Call(Init(unit.PortName(), Str("TraceFile", name)))) << name;
    EXPECT_EQ(config, testutil::ReadFile(fs.server().dir() / "bkd.ini"));
    EXPECT_EQ("1234567,05,1234568,06,YES,Pckg_01\r\n", testutil::ReadFile(fs.server().dir() / "TCU_SW_Packages.txt"));
    EXPECT_EQ(11u, testutil::ReadFile(fs.server().dir() / "flash.db").size());
    EXPECT_EQ(0, Count(unit.Events(), "connect"));
    // A name that climbs out of a directory and back in stays inside.
    ASSERT_EQ(0, mkdir((fs.server().dir() / "a").c_str(), 0755));
    EXPECT_EQ("{Return:0}", fs.Call(Init(unit.PortName(), Str("TraceFile", "a\\..\\progress.txt"))));
    EXPECT_TRUE(unit.WaitFor("dtr on"));
}

// A unit for tcusim whose identity cells hold the VIN of modes 5 and 7, the
// VIN of mode 9 and the serial number.
std::string IdentityUnit(const std::string& vin, const std::string& vin_most, const std::string& serial) {
    return "memory ram 037F0000 00000400\ntext 37F017B " + vin + "\ntext 37F0086 " + vin_most +
           "\ntext 37F001A " + serial + "\n";
}

std::string ReadVin(int mode) {
    return Command("daskReadTcuVin", Num("Mode", mode));
}

std::string ReadSerial(int mode) {
    return Command("daskReadTcuSerialNumber", Num("Mode", mode));
}

TEST(FlashsrvHttp, IdentityReadAndWrittenPerSession) {
    TcuSim unit("", {}, IdentityUnit("PZ12345", "QX98765", "WBA0123456789ABCD"));
    TcuSim other("", {}, IdentityUnit("KL55555", "KM66666", "WBA9999999999ZZZZ"));
    ASSERT_GT(unit.port(), 0);
    ASSERT_GT(other.port(), 0);
    Flashsrv fs;
    ASSERT_TRUE(fs.started());
    EXPECT_EQ("{Return:0}", fs.Call(Init(unit.PortName())));
    EXPECT_EQ("{Return:0,FgNr:'PZ12345'}", fs.Call(ReadVin(7)));
    EXPECT_EQ(1, Count(unit.Events(), "rx 6d642033374630313742"));  // "md 37F017B"

    // A new session asks the unit again: mode 9 reads its own cell.
    EXPECT_EQ("{Return:0}", fs.Call(Init(unit.PortName())));
    EXPECT_EQ("{Return:0,FgNr:'QX98765'}", fs.Call(ReadVin(9)));
    int received = Count(unit.Events(), "rx ");
    EXPECT_EQ("{Return:0,Seriennummer:'WBA0123456789ABCD'}", fs.Call(ReadSerial(9)));
    EXPECT_EQ(received, Count(unit.Events(), "rx "));  // answered from the cache

    // A written VIN is read back from the unit, not from the cache.
    EXPECT_EQ("{Return:0}",
              fs.Call(Command("daskWriteTcuVinNumber", Num("Mode", 9) + Str("FgNr", "AB99887"))));
    EXPECT_EQ("{Return:0,FgNr:'AB99887'}", fs.Call(ReadVin(9)));
    EXPECT_EQ("41423939383837", unit.Control("dump 37F0086 7"));
    EXPECT_EQ("505a3132333435", unit.Control("dump 37F017B 7"));

    // After daskEnd another unit on another port: its own identity.
    EXPECT_EQ("{Return:0}", fs.Call(Struct(Str("CmdName", "daskEnd"))));
    EXPECT_EQ("{Return:0}", fs.Call(Init(other.PortName())));
    EXPECT_EQ("{Return:0,Seriennummer:'WBA9999999999ZZZZ'}", fs.Call(ReadSerial(5)));
    EXPECT_EQ("{Return:0,FgNr:'KL55555'}", fs.Call(ReadVin(5)));
}

}  // namespace
