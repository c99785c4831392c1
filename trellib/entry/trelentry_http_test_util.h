// Test helpers for the action library's tests on the demo installation, with
// the commands a workshop client sends (bkExecute packets, as the README
// shows). Two ways to send them, with the same calls and the same answers:
// DemoServer runs the real codesrv in the tree's bin/ on an ephemeral port of
// 127.0.0.1 over the simulated runtime and curl sends the packets (the walks
// that prove the whole path); DemoLibrary hands each packet in the test process
// to the dispatcher codesrv installs, in the same tree with the same settings,
// and reads its answer back as the packet codesrv would send (every other
// test: no server start, no HTTP). Each test file includes this header once.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "coding/base/sys_conf.h"
#include "common/mt.h"
#include "common/test_util.h"
#include "conversion/vmjobs/childprog.h"
#include "platform/path.h"
#include "server/codesrv_harness.h"
#include "trellib/dispatch/trellib_zanbaction.h"
#include "trellib/entry/demo_test_util.h"
#include "wddx/wddxpacket.h"
#include "wddx/wddxrender.h"

namespace demotest {

using codesrv_test::Answer;
using codesrv_test::Curl;
using codesrv_test::Server;
using namespace wddxtest;

inline std::string Packet(const std::string& data) {
    return "<wddxPacket version='1.0'><header/><data>" + data + "</data></wddxPacket>";
}

inline std::string Command(const std::string& name, const std::string& param_members) {
    return Struct(Str("CmdName", name) + Var("CmdParam", Struct(param_members)));
}

// codesrv started in the demo tree's bin/ with the tree's own bkd.ini, changed
// only to an ephemeral port and a log the harness reads.
class DemoServer {
  public:
    // The program is the tree's copy: env starts it after changing into bin/.
    DemoServer() : server_("", "./codesrv") {}
    bool Start() {
        root_ = demo_ / "demo";
        if (!LayOutDemo(root_)) return false;
        std::string ini = testutil::ReadFile(root_ + "/bin/bkd.ini");
        if (!Replace(&ini, "ServicePort=8080", "ServicePort=0") ||
            !Replace(&ini, "LogLevel=LOG_WARN", "LogLevel=LOG_INFO"))
            return false;
        ini += "LogFile=" + (server_.dir() / "server.log") + "\n";
        testutil::WriteFile(root_ + "/bin/bkd.ini", ini);
        // The runtime's settings and the dealer file lie beside the program, as
        // scripts/run starts it.
        server_.SetWrapper({"/usr/bin/env", "-C", root_ + "/bin", "MORVANE_INI_PATH=" + root_ + "/bin",
                            "HAENDLERKE=" + root_ + "/bin/haendler.dat"});
        return server_.Start({"-c", "bkd.ini"}) > 0;
    }
    // The answer's data rendered, or "status <n>" when it was no packet.
    // An action runs child programs under the sanitizers: a loaded machine
    // takes far longer than curl's usual limit.
    std::string Call(const std::string& data) {
        Answer a =
            Curl({"-X", "POST", "-H", "Content-Type: text/xml", "--data-binary", Packet(data), "--max-time",
                  "1800",
                  "http://127.0.0.1:" + std::to_string(server_.port()) + "/Brasko?FunctionName=bkExecute"});
        if (a.status != 200) return "status " + std::to_string(a.status);
        WddxValuePtr answer(WddxParsePacket(a.body));
        return answer ? Render(answer.get()) : "no packet: " + a.body;
    }
    const std::string& root() const { return root_; }
    // The server's address as a client names it ("http://127.0.0.1:<port>").
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
    std::string Stderr() const { return server_.Stderr() + server_.Log(); }

  private:
    static bool Replace(std::string* text, const std::string& from, const std::string& to) {
        size_t at = text->find(from);
        if (at == std::string::npos) return false;
        text->replace(at, from.size(), to);
        return true;
    }
    testutil::TempDir demo_;
    Server server_;
    std::string root_;
};

// The action library in the test process on a demo installation of its own,
// set up as codesrv runs it: the working directory and the program's directory
// (where the child programs start and the relative paths lead from) the
// tree's bin/, the runtime's settings (MORVANE_INI_PATH) and the dealer file
// (HAENDLERKE) there. Call parses the packet, hands
// its root to zanbAction under the library lock, writes the answer as the
// packet codesrv sends ("result from Brasko") and reads it back as a client
// does. One at a time per process: it changes the working directory and the
// environment until it goes.
class DemoLibrary {
  public:
    DemoLibrary() = default;
    DemoLibrary(const DemoLibrary&) = delete;
    DemoLibrary& operator=(const DemoLibrary&) = delete;
    ~DemoLibrary() {
        if (!cwd_) return;
        platform::PathSetProgramDir("");
        childSetToolDir("");
        unsetenv("MORVANE_INI_PATH");
        unsetenv("HAENDLERKE");
    }
    bool Start() {
        root_ = demo_ / "demo";
        if (!LayOutDemo(root_)) return Fail("no demo installation in " + root_);
        const std::string bin = root_ + "/bin";
        cwd_ = std::make_unique<testutil::ScopedWorkingDir>(bin);
        setenv("MORVANE_INI_PATH", bin.c_str(), 1);
        setenv("HAENDLERKE", (bin + "/haendler.dat").c_str(), 1);
        platform::PathSetProgramDir(bin);
        childSetToolDir("");  // found again from the program's directory
        return true;
    }
    // The answer's data rendered, or what went wrong instead of an answer.
    std::string Call(const std::string& data) {
        WddxValuePtr root(WddxParsePacket(Packet(data)));
        if (!root) return "no packet sent: " + data;
        WddxValuePtr result;
        {
            std::lock_guard<std::recursive_mutex> guard(MtLibraryLock());
            result.reset(zanbAction(root.get()));
        }
        std::string packet;
        if (!result || !WddxSerializePacket(result.get(), "result from Brasko", &packet)) return "no answer";
        WddxValuePtr answer(WddxParsePacket(packet));
        return answer ? Render(answer.get()) : "no packet: " + packet;
    }
    const std::string& root() const { return root_; }
    std::string Error() const { return error_; }

  private:
    bool Fail(const std::string& error) {
        error_ = error;
        return false;
    }
    testutil::TempDir demo_;
    std::string root_, error_;
    std::unique_ptr<testutil::ScopedWorkingDir> cwd_;
};

// The client's keyword and value lists as WDDX string arrays.
inline std::string RunLists(const std::vector<std::string>& keywords,
                            const std::vector<std::string>& values) {
    auto array = [](const std::vector<std::string>& texts) {
        std::string items;
        for (const std::string& t : texts)
            items += "<string>" + t + "</string>";
        return "<array length='" + std::to_string(texts.size()) + "'>" + items + "</array>";
    };
    return Var("ppszCKWList", array(keywords)) + Var("ppszCVList", array(values));
}

// The demo vehicle as the client names it: the demo's second series, its VIN
// and the ZCS its cluster holds, whose SA carries the passenger airbag's bit
// of GM variant 5 (character 15, value 2).
inline const char* const kDemoVin = "WBADN11070GC12345";
inline const char* const kDemoSa = "3500000000000002I";
inline std::string DemoCar(const std::string& vin = kDemoVin, const std::string& gm = "5A3000010",
                           const std::string& sa = kDemoSa, const std::string& vn = "00000000003") {
    return Var("CarData", Struct(Str("Br", kSysConfActionSeries[1].name) + Str("FgNr", vin) +
                                 Var("Zcs", Struct(Str("Gm", gm) + Str("Sa", sa) + Str("Vn", vn)))));
}

// The bytes from address on of a variant's coding memory as the runtime keeps
// it in the state directory of the demo tree at root (a written mark 01 and the
// value at offset 2 x address of "<variant>.mem"), as hex joined by separator
// ("--" for a byte never written).
inline std::string Memory(const std::string& root, const std::string& variant, uint32_t address, size_t count,
                          const std::string& separator = " ") {
    const std::string mem = testutil::ReadFile(root + "/work/vehicle/" + variant + ".mem");
    std::string bytes;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = (address + i) * 2;
        char text[4] = "--";
        if (mem.size() >= at + 2 && mem[at] == 1)
            std::snprintf(text, sizeof text, "%02X", static_cast<unsigned char>(mem[at + 1]));
        bytes += (i == 0 ? "" : separator) + std::string(text);
    }
    return bytes;
}

// The same for the tree a demo server or library runs on.
inline std::string Memory(const DemoServer& server, const std::string& variant, uint32_t address,
                          size_t count) {
    return Memory(server.root(), variant, address, count);
}
inline std::string Memory(const DemoLibrary& demo, const std::string& variant, uint32_t address,
                          size_t count) {
    return Memory(demo.root(), variant, address, count);
}

// trelInitLib as a client sends it.
inline std::string InitLib() {
    return Command("trelInitLib", Str("pszInterfaceName", "") + Num("ulProcessID", 0));
}

}  // namespace demotest
