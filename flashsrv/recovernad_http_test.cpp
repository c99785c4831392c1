// daskRecoverNAD end to end in real time on the demo's layout: flashsrv on an
// ephemeral port in a directory laid out by demo/flashsrv/layout.sh, tcusim
// with the demo unit behind RFC 2217 (directly, through ser2net's RFC 2217
// accepter in front of it, or through a relay that cuts the line at a chosen
// answer), and demo/flashsrv_client.py as the client and the operator who
// presses the reset button.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/http_test_util.h"
#include "common/test_util.h"
#include "server/codesrv_harness.h"
#include "sim/floodpeer_harness.h"
#include "sim/simline.h"
#include "sim/tcusim_harness.h"

namespace {

using codesrv_test::Capture;
using codesrv_test::Server;
using tcusim_test::TcuSim;

const char kServerConfig[] = "ServicePort=0\nMethodsAllowed=GET,POST\n";

// The client's output line that starts with `key` and a blank, without them.
std::string Field(const std::string& output, const std::string& key) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
    return "<none>";
}

// The progress messages without percent lines, and how many percent lines of `number` came.
std::vector<std::string> Messages(const std::string& progress, int number, int* percents) {
    std::istringstream words(progress);
    std::vector<std::string> out;
    std::string w;
    *percents = 0;
    while (words >> w) {
        if (w.find(':') == std::string::npos)
            out.push_back(w);
        else if (w.rfind(std::to_string(number) + ":", 0) == 0)
            (*percents)++;
    }
    return out;
}

// Calls one command on flashsrv, its parameters given as the WDDX members of
// CmdParam; the answer's Return ("<none>" without one).
std::string Call(int port, const std::string& command, const std::string& members) {
    const std::string packet =
        "<wddxPacket version='1.0'><header/><data><struct><var name='CmdName'><string>" + command +
        "</string></var>" +
        (members.empty() ? "" : "<var name='CmdParam'><struct>" + members + "</struct></var>") +
        "</struct></data></wddxPacket>";
    const std::string body =
        codesrv_test::Exchange(port, codesrv_test::Post("bkExecute", packet), nullptr, 600).body;
    const size_t at = body.find("<number>", body.find("name='Return'"));
    return at == std::string::npos ? "<none>" : body.substr(at + 8, body.find('<', at + 8) - at - 8);
}

// The message numbers of a progress file (the third field of each line),
// without its percent lines.
std::vector<std::string> ProgressMessages(const std::string& path) {
    std::istringstream lines(testutil::ReadFile(path));
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(",progress:") != std::string::npos) continue;
        const size_t first = line.find(',');
        const size_t second = line.find(',', first + 1);
        out.push_back(line.substr(second + 1, line.find(',', second + 1) - second - 1));
    }
    return out;
}

class Ser2netFront {
  public:
    // ser2net's RFC 2217 accepter on a free port, its connector tcusim's port.
    explicit Ser2netFront(int unit_port) {
        port_ = testutil::FreePort();
        testutil::WriteFile(dir_ / "ser2net.yaml",
                            "connection: &unit\n  accepter: telnet(rfc2217),tcp,127.0.0.1," +
                                std::to_string(port_) + "\n  connector: telnet(rfc2217),tcp,127.0.0.1," +
                                std::to_string(unit_port) + "\n");
        pid_ = tcusim_test::Spawn(
            {"ser2net", "-n", "-d", "-P", dir_ / "ser2net.pid", "-c", dir_ / "ser2net.yaml"},
            dir_ / "ser2net.log");
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline &&
               Capture("ss -ltn 'sport = :" + std::to_string(port_) + "'").find("LISTEN") ==
                   std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~Ser2netFront() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }
    std::string Log() const { return testutil::ReadFile(dir_ / "ser2net.log"); }

  private:
    testutil::TempDir dir_;
    pid_t pid_ = -1;
    int port_ = -1;
};

// The line to the unit cut at a chosen point: a relay on a free port that
// passes one connection's bytes both ways to the unit's port until the unit's
// output holds `cut_at`, then hangs up on both ends without passing that
// answer on, and takes no further connection.
class CuttingRelay {
  public:
    CuttingRelay(int unit_port, std::string cut_at) : cut_at_(std::move(cut_at)) {
        listener_ = floodpeer_test::ListenOnLoopback(&port_);
        if (listener_ >= 0) thread_ = std::thread([this, unit_port] { Serve(unit_port); });
    }
    ~CuttingRelay() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    CuttingRelay(const CuttingRelay&) = delete;
    CuttingRelay& operator=(const CuttingRelay&) = delete;

    int port() const { return port_; }
    // True once the line was cut at the answer.
    bool cut() const { return cut_; }

  private:
    void Serve(int unit_port) {
        int client = -1;
        while (!stop_ && client < 0) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        }
        close(listener_);
        if (client < 0) return;
        int unit = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(uint16_t(unit_port));
        if (connect(unit, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) Pass(client, unit);
        close(unit);
        close(client);
    }

    // Passes bytes until either end hangs up or the unit's output holds the answer.
    void Pass(int client, int unit) {
        std::string from_unit;
        while (!stop_) {
            pollfd p[2] = {{client, POLLIN, 0}, {unit, POLLIN, 0}};
            if (poll(p, 2, 20) <= 0) continue;
            char chunk[4096];
            for (int i = 0; i < 2; i++) {
                if (!p[i].revents) continue;
                ssize_t n = recv(p[i].fd, chunk, sizeof chunk, 0);
                if (n <= 0) return;
                if (i == 1) {
                    from_unit.append(chunk, size_t(n));
                    if (from_unit.find(cut_at_) != std::string::npos) {
                        cut_ = true;
                        return;
                    }
                }
                if (send(p[1 - i].fd, chunk, size_t(n), MSG_NOSIGNAL) != n) return;
            }
        }
    }

    std::string cut_at_;
    int listener_ = -1;
    int port_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<bool> cut_{false};
    std::thread thread_;
};

// The demo laid out, flashsrv started on it and the demo unit (its
// description with `unit_lines` added) behind tcusim, directly or through
// ser2net.
struct DemoBench {
    explicit DemoBench(const std::string& unit_lines, bool through_ser2net)
        : fs(kServerConfig, FLASHSRV_PATH) {
        layout = fs.dir().path();
        if (testutil::RunProgram({DEMO_DIR "/flashsrv/layout.sh", layout}) != 0) return;
        port = fs.Start({"-mt", "4"});
        unit = std::make_unique<TcuSim>("", std::vector<std::string>{},
                                        testutil::ReadFile(layout + "/unit.txt") + unit_lines);
        adapter = unit->port();
        if (through_ser2net) {
            front = std::make_unique<Ser2netFront>(unit->port());
            adapter = front->port();
        }
    }
    bool ready() const { return port > 0 && unit->control_port() > 0; }
    // Runs demo/flashsrv_client.py in the mode; its output.
    std::string RunClient(int mode) const {
        return Capture("timeout 900 " + std::string(testutil::Python3()) +
                       " " DEMO_DIR "/flashsrv_client.py --url http://127.0.0.1:" + std::to_string(port) +
                       " --com COM_7F000001:" + std::to_string(adapter) + " --control " +
                       std::to_string(unit->control_port()) + " --progress " + layout +
                       "/progress.txt --mode " + std::to_string(mode) + " 2>&1");
    }

    Server fs;
    std::string layout;
    int port = -1;
    std::unique_ptr<TcuSim> unit;
    std::unique_ptr<Ser2netFront> front;
    int adapter = -1;
};

// Lays out the demo, starts flashsrv and runs the client against the adapter port.
void RecoverInModeSeven(bool through_ser2net) {
    DemoBench bench("", through_ser2net);
    ASSERT_TRUE(bench.ready()) << bench.fs.Stderr();
    const std::string& layout = bench.layout;
    TcuSim& unit = *bench.unit;
    std::string output = bench.RunClient(7);
    std::string context = output + (bench.front ? bench.front->Log() : "");
    EXPECT_EQ("0", Field(output, "daskInit")) << context;
    EXPECT_EQ("0", Field(output, "daskRecoverNAD")) << context;
    int percents = 0;
    std::vector<std::string> messages = Messages(Field(output, "progress"), 3, &percents);
    EXPECT_EQ((std::vector<std::string>{"1", "21", "3", "10", "1", "13", "6"}), messages) << context;
    EXPECT_LT(0, percents) << context;
    EXPECT_EQ("AB12345", Field(output, "FgNr")) << context;
    EXPECT_EQ("WBA1234ABC5678901", Field(output, "Seriennummer")) << context;
    EXPECT_EQ("0", Field(output, "daskEnd")) << context;

    // The flash holds srec_cat's binary of the package; the identity is the new one.
    ASSERT_EQ(0, testutil::RunProgram({"srec_cat", layout + "/app.s37", "-offset", "-0x10000", "-o",
                                       layout + "/back.bin", "-binary"}));
    std::string image = testutil::ReadFile(layout + "/back.bin");
    ASSERT_EQ(0x4000u, image.size());
    EXPECT_EQ(SimHex(image), unit.Control("dump 10000 4000"));
    EXPECT_EQ(SimHex("1234568"), unit.Control("dump 37F0216 7"));
    EXPECT_EQ(SimHex("06"), unit.Control("dump 37F0232 2"));
}

TEST(RecoverNadEndToEnd, DeadPhoneModuleIsRecoveredInModeFiveWithEveryDownloadUsed) {
    // The unit's replies come at the line's pace, so what a step leaves
    // unread (the through-mode banner behind the EFS application's line) is
    // in the buffer when the next step begins: each image is downloaded once,
    // and the operator is never asked to check the connections. The unit's
    // bug application is older, so the operator resets it once after its update.
    DemoBench bench("nad dead\nbug_version 2.20\n", false);
    ASSERT_TRUE(bench.ready()) << bench.fs.Stderr();
    std::string output = bench.RunClient(5);
    EXPECT_EQ("0", Field(output, "daskRecoverNAD")) << output;
    int percents = 0;
    std::vector<std::string> messages = Messages(Field(output, "progress"), 30, &percents);
    EXPECT_EQ((std::vector<std::string>{"1", "22", "24", "27", "10", "1", "28", "29", "30", "31"}), messages)
        << output;
    EXPECT_LT(0, percents) << output;
    EXPECT_EQ("0", Field(output, "daskEnd")) << output;
}

TEST(RecoverNadEndToEnd, ModeSevenFlashesThePackageBehindTcusim) {
    RecoverInModeSeven(false);
}

TEST(RecoverNadEndToEnd, ModeSevenFlashesThePackageThroughSer2net) {
    RecoverInModeSeven(true);
}

// A mode 7 update whose line is cut as the unit reports its new part number
// stored (flashed or not, by the row's flag; the index still the old one) is
// finished by the next mode 7 run with the same matrix, whether the row names
// the unit's old index or applies to any: the unit at the row's new part
// number has the row's package, so the run writes the identity and sets both
// master bits, flashing nothing again.
class ModeSevenStoppedAfterThePartNumber : public ::testing::TestWithParam<const char*> {};

TEST_P(ModeSevenStoppedAfterThePartNumber, IsFinishedByTheNextRun) {
    DemoBench bench("", false);
    ASSERT_TRUE(bench.ready()) << bench.fs.Stderr();
    TcuSim& unit = *bench.unit;
    testutil::WriteFile(bench.layout + "/TCU_SW_Packages.txt",
                        std::string(";matrix\r\n") + GetParam() + "\r\n");
    std::string output;
    {
        CuttingRelay relay(unit.port(), "Complete Load from RAM to ROM");
        bench.adapter = relay.port();
        output = bench.RunClient(7);
        ASSERT_TRUE(relay.cut()) << output;
    }
    EXPECT_NE("0", Field(output, "daskRecoverNAD")) << output;
    EXPECT_EQ(SimHex("1234568"), unit.Control("dump 37F0216 7"));
    EXPECT_EQ(SimHex("05"), unit.Control("dump 37F0232 2"));

    // The run again asks nothing of the operator; called directly, without
    // the client's identity reads, which cost half a minute.
    EXPECT_EQ("0", Call(bench.port, "daskInit",
                        "<var name='COMPort'><string>" + unit.PortName() +
                            "</string></var><var name='InstanceID'><number>1</number></var>"
                            "<var name='TraceFile'><string>progress.txt</string></var>"));
    EXPECT_EQ("0", Call(bench.port, "daskRecoverNAD",
                        "<var name='Mode'><number>7</number></var>"
                        "<var name='FlashImage'><string>flash.db</string></var>"));
    EXPECT_EQ((std::vector<std::string>{"1", "21", "12", "13", "6"}),
              ProgressMessages(bench.layout + "/progress.txt"));
    EXPECT_EQ("0", Call(bench.port, "daskEnd", ""));
    EXPECT_EQ(SimHex("1234568"), unit.Control("dump 37F0216 7"));
    EXPECT_EQ(SimHex("06"), unit.Control("dump 37F0232 2"));
    EXPECT_EQ("3", unit.Control("bits"));
}

INSTANTIATE_TEST_SUITE_P(EveryRowShape, ModeSevenStoppedAfterThePartNumber,
                         ::testing::Values("1234567,05,1234568,06,YES,Pckg_01",
                                           "1234567,05,1234568,06,NO,Pckg_01",
                                           "1234567,,1234568,06,YES,Pckg_01",
                                           "1234567,,1234568,06,NO,Pckg_01"));

}  // namespace
