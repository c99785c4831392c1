// Test helpers for the action library's HTTP tests on the demo installation:
// scripts/demo-layout lays out the tree, the real codesrv runs in its bin/ on
// an ephemeral port of 127.0.0.1 over the simulated runtime, and curl sends the
// bkExecute packets the README shows. Each test file of the HTTP path includes
// this header once.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "coding/base/sys_conf.h"
#include "common/test_util.h"
#include "server/codesrv_harness.h"
#include "trellib/action/demo_test_util.h"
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
    std::string Call(const std::string& data) {
        Answer a =
            Curl({"-X", "POST", "-H", "Content-Type: text/xml", "--data-binary", Packet(data),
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

// The same for the tree a demo server runs on.
inline std::string Memory(const DemoServer& server, const std::string& variant, uint32_t address,
                          size_t count) {
    return Memory(server.root(), variant, address, count);
}

// trelInitLib as a client sends it.
inline std::string InitLib() {
    return Command("trelInitLib", Str("pszInterfaceName", "") + Num("ulProcessID", 0));
}

}  // namespace demotest
