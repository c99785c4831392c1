// tcusim: a simulated telematics unit behind a networked serial adapter. It
// serves one SimLine over RFC 2217 on 127.0.0.1 to any number of connections
// (each sees the same line), answers by the rules of a rule file or as the unit
// of a unit description (sim/simtcu.h), and logs every setting, pin and byte
// with its time.
//
//     tcusim -l <log file> [-p <port>] [-r <rule file> | -u <unit description>]
//            [-silent-pins]
//
// -p 0 (the default) picks a free port; the log's first line then reads
// "listening on port <n>". -silent-pins leaves DTR and RTS commands unanswered,
// as a device server on a line without modem lines does. Runs until killed.
//
// With a unit, a control port on 127.0.0.1 stands for the workshop bench: the
// first log line reads "listening on port <n> control <m>". A connection sends
// one command line and gets one answer line:
//     reset short | reset long      press the reset button (200 ms | 5 s): "ok"
//     dump <address> <length>       the unit's memory as hex digits (both hex)
//     state                         the unit's state (simtcu.h SimTcuState)
//     bits                          the master bits set (simtcu.h SimTcu)
// Anything else is answered "error".
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/network.h"
#include "common/prglog.h"
#include "platform/clock.h"
#include "platform/path.h"
#include "sim/simline.h"
#include "sim/simpeer.h"
#include "sim/simtcu.h"

namespace {

struct Options {
    std::string log_path;
    std::string rule_path;
    std::string unit_path;
    int port = 0;
    bool silent_pins = false;
};

bool ParseArgs(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-silent-pins") {
            o->silent_pins = true;
        } else if (i + 1 < argc && (a == "-l" || a == "-r" || a == "-u" || a == "-p")) {
            std::string v = argv[++i];
            if (a == "-l") o->log_path = v;
            if (a == "-r") o->rule_path = v;
            if (a == "-u") o->unit_path = v;
            if (a == "-p") o->port = std::atoi(v.c_str());
        } else {
            return false;
        }
    }
    return !o->log_path.empty() && o->port >= 0 && o->port <= 65535 &&
           (o->rule_path.empty() || o->unit_path.empty());
}

// What tcusim says of a file it cannot read, with the read's error.
std::string CannotRead(const std::string& path) {
    return "cannot read " + path + ": " + std::strerror(errno);
}

bool ReadUnit(const std::string& path, SimTcu* unit) {
    std::string text, error;
    SimTcuDescription desc;
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    if (platform::PathReadFile(path, &text) != 0) {
        error = CannotRead(path);
    } else if (SimTcuParseDescription(text, dir, &desc, &error) && SimTcuInit(unit, desc, &error)) {
        return true;
    }
    std::fprintf(stderr, "tcusim: %s\n", error.c_str());
    return false;
}

bool ReadRules(const std::string& path, SimLine* line) {
    if (path.empty()) return true;
    std::string text;
    if (platform::PathReadFile(path, &text) != 0) {
        std::fprintf(stderr, "tcusim: %s\n", CannotRead(path).c_str());
        return false;
    }
    std::string error;
    if (!SimLineParseRules(text, &line->rules, &error)) {
        std::fprintf(stderr, "tcusim: %s\n", error.c_str());
        return false;
    }
    return true;
}

struct Client {
    int sock;
    SimPeer peer;
};

// Reads what one client sent (one byte per receive, while more is waiting) and
// answers it; false when the client has gone.
bool ServeClient(Client* c, SimLine* line, PollSet* set) {
    std::string got;
    std::vector<int> ready;
    bool woken = false;
    do {
        char byte;
        if (RecvSocket(c->sock, &byte, 1, 0) != 1) return false;
        got.push_back(byte);
    } while (got.size() < 4096 && PollSetWait(set, {c->sock}, 0, &ready, &woken) > 0 && !ready.empty());
    std::string reply = SimPeerFeed(&c->peer, line, got.data(), got.size());
    return reply.empty() || SendSocket(c->sock, reply) == long(reply.size());
}

// One command of the control port (see the file comment); its answer line.
std::string ControlCommand(const std::string& text, SimLine* line, SimTcu* unit) {
    char what[16] = "";
    unsigned long address = 0, length = 0;
    if (text == "reset short" || text == "reset long") {
        SimTcuPress(unit, line, platform::NowMicros(), text == "reset long" ? 5000 : 200);
        return "ok";
    }
    if (text == "state") return std::to_string(int(unit->state));
    if (text == "bits") return std::to_string(unit->master_bits);
    if (std::sscanf(text.c_str(), "%15s %lx %lx", what, &address, &length) == 3 &&
        std::strcmp(what, "dump") == 0 && length <= 0x1000000)
        return SimHex(SimTcuRead(unit, uint32_t(address), uint32_t(length)));
    return "error";
}

// Serves one control connection: a line in, a line out, closed.
void ServeControl(int control, SimLine* line, SimTcu* unit) {
    int sock = -1;
    std::string text;
    if (AcceptClient(control, &sock, &text) != 1) return;
    std::string command;
    char byte;
    while (command.size() < 256 && RecvSocket(sock, &byte, 1, 0) == 1 && byte != '\n')
        command.push_back(byte);
    if (!command.empty() && command.back() == '\r') command.pop_back();
    SimLineLog(line, "control " + command);
    SendSocket(sock, ControlCommand(command, line, unit) + "\n");
    CloseSocket(sock);
}

// How long the poll may wait for the next byte or unit event; a wait below 2 ms
// is slept on the clock, so paced bytes leave on time.
int PollTimeout(SimLine* line) {
    int64_t due = SimLineNextDue(line);
    if (due < 0) return -1;
    int64_t wait = due - platform::NowMicros();
    if (wait < 2000) {
        platform::CurrentClock()->SleepMicros(wait);
        return 0;
    }
    return int(wait / 1000);
}

int Serve(int listener, int control, SimLine* line, SimTcu* unit) {
    PollSet set;
    if (PollSetCreate(&set) != 0) return 1;
    std::vector<Client> clients;
    int next_id = 1;
    for (;;) {
        // Clients before the listener, so a connection closed before the next one
        // opened is seen to close first.
        std::vector<int> socks;
        for (const Client& c : clients)
            socks.push_back(c.sock);
        socks.push_back(listener);
        if (control >= 0) socks.push_back(control);
        std::vector<int> ready;
        bool woken = false;
        PollSetWait(&set, socks, PollTimeout(line), &ready, &woken);
        std::string out = SimLineTake(line, 65536);
        for (Client& c : clients)
            if (!out.empty()) SendSocket(c.sock, SimPeerData(out));
        for (int sock : ready) {
            if (sock == control) {
                ServeControl(control, line, unit);
                continue;
            }
            if (sock == listener) {
                Client c{-1, {}};
                std::string text;
                if (AcceptClient(listener, &c.sock, &text) != 1) continue;
                SetSocketNoDelay(c.sock);
                c.peer.id = next_id++;
                SendSocket(c.sock, SimPeerStart(&c.peer, line));
                clients.push_back(c);
                continue;
            }
            for (size_t i = 0; i < clients.size(); i++) {
                if (clients[i].sock != sock || ServeClient(&clients[i], line, &set)) continue;
                SimLineLog(line, "disconnect " + std::to_string(clients[i].peer.id));
                CloseSocket(clients[i].sock);
                clients.erase(clients.begin() + long(i));
                break;
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseArgs(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: tcusim -l <log file> [-p <port>] [-r <rule file> | -u <unit description>] "
                     "[-silent-pins]\n");
        return 2;
    }
    SetLogThreshold(LOG_ERROR);
    SimLine line;
    line.answer_pins = !o.silent_pins;
    if (!ReadRules(o.rule_path, &line)) {
        std::fprintf(stderr, "tcusim: cannot read rules %s\n", o.rule_path.c_str());
        return 2;
    }
    SimTcu unit;
    bool with_unit = !o.unit_path.empty();
    if (with_unit && !ReadUnit(o.unit_path, &unit)) return 2;
    FILE* log = std::fopen(o.log_path.c_str(), "w");
    if (!log) {
        std::fprintf(stderr, "tcusim: cannot write %s\n", o.log_path.c_str());
        return 2;
    }
    SetAddressesAllowed("127.0.0.1");
    SetReceiveTimeout(3000);  // a control client that sends nothing does not hold the unit
    int listener = -1;
    if (CreateSrvSocketExt("127.0.0.1", o.port, 8, &listener) != 0) {
        std::fprintf(stderr, "tcusim: cannot listen on port %d\n", o.port);
        return 1;
    }
    int control = -1;
    if (with_unit && CreateSrvSocketExt("127.0.0.1", 0, 8, &control) != 0) {
        std::fprintf(stderr, "tcusim: cannot listen for control\n");
        return 1;
    }
    if (with_unit)
        std::fprintf(log, "listening on port %d control %d\n", SocketLocalPort(listener),
                     SocketLocalPort(control));
    else
        std::fprintf(log, "listening on port %d\n", SocketLocalPort(listener));
    std::fflush(log);
    SimLineInit(&line, log);
    if (with_unit) SimTcuAttach(&unit, &line);
    return Serve(listener, control, &line, with_unit ? &unit : nullptr);
}
