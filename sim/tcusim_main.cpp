// tcusim: a simulated telematics unit behind a networked serial adapter. It
// serves one SimLine over RFC 2217 on 127.0.0.1 to any number of connections
// (each sees the same line), answers by the rules of a rule file, and logs every
// setting, pin and byte with its time.
//
//     tcusim -l <log file> [-p <port>] [-r <rule file>] [-silent-pins]
//
// -p 0 (the default) picks a free port; the log's first line then reads
// "listening on port <n>". -silent-pins leaves DTR and RTS commands unanswered,
// as a device server on a line without modem lines does. Runs until killed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/network.h"
#include "common/prglog.h"
#include "platform/clock.h"
#include "sim/simline.h"
#include "sim/simpeer.h"

namespace {

struct Options {
    std::string log_path;
    std::string rule_path;
    int port = 0;
    bool silent_pins = false;
};

bool ParseArgs(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-silent-pins") {
            o->silent_pins = true;
        } else if (i + 1 < argc && (a == "-l" || a == "-r" || a == "-p")) {
            std::string v = argv[++i];
            if (a == "-l") o->log_path = v;
            if (a == "-r") o->rule_path = v;
            if (a == "-p") o->port = std::atoi(v.c_str());
        } else {
            return false;
        }
    }
    return !o->log_path.empty() && o->port >= 0 && o->port <= 65535;
}

bool ReadRules(const std::string& path, SimLine* line) {
    if (path.empty()) return true;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        text.append(chunk, n);
    std::fclose(f);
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

int Serve(int listener, SimLine* line) {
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
        int64_t due = SimLineNextDue(line);
        int timeout = -1;
        if (due >= 0) timeout = int(std::max<int64_t>(0, (due - platform::NowMicros() + 999) / 1000));
        std::vector<int> ready;
        bool woken = false;
        PollSetWait(&set, socks, timeout, &ready, &woken);
        std::string out = SimLineTake(line, 65536);
        for (Client& c : clients)
            if (!out.empty()) SendSocket(c.sock, SimPeerData(out));
        for (int sock : ready) {
            if (sock == listener) {
                Client c{-1, {}};
                std::string text;
                if (AcceptClient(listener, &c.sock, &text) != 1) continue;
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
        std::fprintf(stderr, "usage: tcusim -l <log file> [-p <port>] [-r <rule file>] [-silent-pins]\n");
        return 2;
    }
    SetLogThreshold(LOG_ERROR);
    SimLine line;
    line.answer_pins = !o.silent_pins;
    if (!ReadRules(o.rule_path, &line)) {
        std::fprintf(stderr, "tcusim: cannot read rules %s\n", o.rule_path.c_str());
        return 2;
    }
    FILE* log = std::fopen(o.log_path.c_str(), "w");
    if (!log) {
        std::fprintf(stderr, "tcusim: cannot write %s\n", o.log_path.c_str());
        return 2;
    }
    SetAddressesAllowed("127.0.0.1");
    int listener = -1;
    if (CreateSrvSocketExt("127.0.0.1", o.port, 8, &listener) != 0) {
        std::fprintf(stderr, "tcusim: cannot listen on port %d\n", o.port);
        return 1;
    }
    std::fprintf(log, "listening on port %d\n", SocketLocalPort(listener));
    std::fflush(log);
    SimLineInit(&line, log);
    return Serve(listener, &line);
}
