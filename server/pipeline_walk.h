// Pipelined calls against a running server (codesrv or flashsrv, which share the
// connection loop): a client that writes several bkMirror calls at once, cut at
// chosen points, and checks that each is answered in order with its own body;
// the walk of request ends across the server's read chunk; and slow readers
// whose connections the server ends. Test-only.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/network.h"
#include "server/codesrv_harness.h"

namespace codesrv_test {

// What a client sends on one connection: bkMirror calls with these bodies,
// each followed by a line break where `line_breaks` says so (old clients send
// one after a body), the whole written in pieces cut at `cuts` (ascending
// offsets; none: one write), then the end of its data when `fin`.
struct Calls {
    std::vector<std::string> bodies = {};
    std::vector<bool> line_breaks = {};
    std::vector<size_t> cuts = {};
    bool fin = false;
};

inline const char kRefusalBody[] = "<HTML><BODY>Out of Resources</BODY></HTML>";

// Makes the calls on a new connection, written from a thread of their own
// while the answers are read, each answer within `wait_s` seconds (a client
// that waits no longer gives up and closes). Empty when every call was
// answered 200 with its own body, in order, and a connection whose data
// ended was then ended by the server; else what went wrong. *answered counts
// the answers read. With `refused` a call may instead be answered 503 (the
// server is at its thread maximum), after which the server must end the
// connection; *refused then counts such connections.
inline std::string MakeCalls(int port, const Calls& calls, int wait_s, size_t* answered,
                             size_t* refused = nullptr) {
    Connection c(port, nullptr, wait_s);
    if (!c.connected()) return "not connected";
    std::string stream;
    for (size_t i = 0; i < calls.bodies.size(); i++) {
        stream += Post("bkMirror", calls.bodies[i]);
        if (i < calls.line_breaks.size() && calls.line_breaks[i]) stream += "\r\n";
    }
    std::thread writer([&] {
        size_t from = 0;
        std::vector<size_t> ends = calls.cuts;
        ends.push_back(stream.size());
        for (size_t end : ends) {
            if (end > from && !c.Send(stream.substr(from, end - from))) return;
            from = std::max(from, end);
        }
        if (calls.fin) c.EndSending();
    });
    // bkMirror answers an empty body with an empty packet.
    const std::string empty_packet =
        "<?xml version='1.0'?><!DOCTYPE wddxPacket SYSTEM 'wddx_dtd_10.txt'><wddxPacket version='1.0'>"
        "<header/><data/></wddxPacket>";
    std::string wrong;
    bool ended = false;
    for (size_t i = 0; i < calls.bodies.size() && wrong.empty() && !ended; i++) {
        Answer a = c.Read();
        if (a.status == 200 && a.body == (calls.bodies[i].empty() ? empty_packet : calls.bodies[i])) {
            ++*answered;
        } else if (refused && a.status == 503 && a.body == kRefusalBody) {
            ended = true;
            if (c.ClosedByServer())
                ++*refused;
            else
                wrong = "call " + std::to_string(i) + ": refused, not ended";
        } else {
            wrong = "call " + std::to_string(i) + ": status " + std::to_string(a.status) + ", " +
                    std::to_string(a.body.size()) + " bytes";
        }
    }
    if (!wrong.empty()) shutdown(c.fd(), SHUT_RDWR);  // a writer the server no longer reads goes
    writer.join();
    if (wrong.empty() && !ended && calls.fin && !c.ClosedByServer()) wrong = "not ended after the end of data";
    return wrong;
}

// Waits (bounded) until `marker` stands `count` times in the server's log.
inline void WaitForLog(const Server& server, const std::string& marker, size_t count) {
    for (int i = 0; i < 4000 && server.LogCount(marker) < count; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Waits until the server has closed `connections` client connections in all
// (each closes after its last call, or after its refusal) and gives the calls
// it has run.
inline size_t CallsRunOnceClosed(const Server& server, size_t connections) {
    auto closed = [&] {
        return server.LogCount("client socket closed") + server.LogCount("connection closed after refusal");
    };
    for (int i = 0; i < 4000 && closed() < connections; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return server.LogCount("processing function call");
}

// The length of a body that makes a bkMirror call end `end` bytes into the
// stream when it starts `start` bytes in; -1 when no length does (the length
// field gains a digit just there).
inline long BodyEndingAt(size_t start, size_t end) {
    const size_t head = Post("bkMirror", "").size() - 1;  // without the length's digits
    for (size_t digits = 1; digits <= 9; digits++) {
        if (start + head + digits > end) break;
        const size_t body = end - start - head - digits;
        if (std::to_string(body).size() == digits) return long(body);
    }
    return -1;
}

// Pipelined runs that put the end of a request at each offset around the
// server's read chunk (4,093 to 4,099 bytes into the stream), at twice the
// chunk, and at twice the chunk behind a body longer than the chunk (which
// is read to its exact end, so the reads after it begin there); further runs
// of equal short calls whose ends fall on every chunk boundary. Each run has
// a call behind the one that ends there.
inline std::vector<std::pair<std::string, Calls>> ChunkEdgeRuns() {
    std::vector<std::pair<std::string, Calls>> runs;
    auto add = [&](const std::string& name, std::vector<std::string> lead, size_t end, bool fin) {
        size_t start = 0;
        for (const std::string& body : lead)
            start += Post("bkMirror", body).size();
        // A first call of a few more bytes where the length field would skip the end.
        long body = -1;
        for (size_t extra = 0; body < 0; extra++) {
            lead.push_back(std::string(extra, '+') + "first");
            body = BodyEndingAt(start + Post("bkMirror", lead.back()).size(), end);
            if (body < 0) lead.pop_back();
        }
        lead.push_back(std::string(size_t(body), char('a' + end % 26)));
        lead.push_back("behind");
        runs.push_back({name + (fin ? ", end of data" : ""), Calls{.bodies = lead, .fin = fin}});
    };
    const size_t chunk = kLineReaderChunk;
    for (bool fin : {false, true}) {
        for (size_t end = chunk - 3; end <= chunk + 3; end++)
            add("end at " + std::to_string(end), {}, end, fin);
        add("end at " + std::to_string(2 * chunk), {}, 2 * chunk, fin);
        const std::string long_body(10000, 'L');
        const size_t long_call = Post("bkMirror", long_body).size();
        add("end at twice the chunk behind a long body", {long_body}, long_call + 2 * chunk, fin);
        Calls equal{.fin = fin};
        for (int i = 0; i < 64; i++) {  // 64 calls of 128 bytes
            std::string body = std::to_string(i);
            while (Post("bkMirror", body).size() < 128)
                body.insert(0, 1, 'e');
            equal.bodies.push_back(body);
        }
        runs.push_back({std::string("64 calls of 128 bytes") + (fin ? ", end of data" : ""), equal});
    }
    return runs;
}

// Runs every chunk-edge run on `program` with -mt 1, 2 and 8: every call is
// answered in order with its own body, and the server runs exactly the calls
// it answers (a client that waits in vain gives up after 5 s).
inline void WalkRequestEndsAcrossTheReadChunk(const char* program) {
    const auto runs = ChunkEdgeRuns();
    for (const char* mt : {"1", "2", "8"}) {
        Server server("ServicePort=0\nMethodsAllowed=GET,POST\n", program);
        ASSERT_GT(server.Start({"-mt", mt}), 0) << server.Stderr();
        size_t answered = 0;
        for (const auto& [name, calls] : runs)
            EXPECT_EQ("", MakeCalls(server.port(), calls, 5, &answered)) << "-mt " << mt << ", " << name;
        EXPECT_EQ(answered, CallsRunOnceClosed(server, runs.size())) << "-mt " << mt;
    }
}

// The answers in a stream of bytes a client read, in order; a part answer at
// the end is left out.
inline std::vector<Answer> AnswersIn(std::string stream) {
    std::vector<Answer> answers;
    for (Answer a; TakeAnswer(&stream, &a);)
        answers.push_back(a);
    return answers;
}

// A slow reader pipelines a call behind a large answer while every thread is
// taken, and sends again long after its refusal: on `program` with -mt 2, the
// reader reads (a small window) until its answer is all on the server's
// socket, then two clients hold both threads, its next call is refused, and
// it sends a third once another refused client's connection has been closed
// at the end of its linger (the server's own clock). Empty when the reader got
// its earlier answer whole, then the 503, then the end of data, without a
// reset; else what went wrong.
inline std::string SlowReaderSendsAfterItsRefusal(const char* program) {
    Server server("ServicePort=0\nMethodsAllowed=GET,POST\n", program);
    if (server.Start({"-mt", "2"}) <= 0) return "not started: " + server.Stderr();
    const std::string large(2 << 20, 'p');
    Connection reader(server.port(), nullptr, 20, 16384);
    if (!reader.Send(Post("bkMirror", large))) return "not sent";
    std::string stream;
    char chunk[16384];
    ssize_t n = 0;
    while (server.LogCount("added handle to active set again") == 0 &&
           (n = recv(reader.fd(), chunk, sizeof chunk, 0)) > 0)
        stream.append(chunk, size_t(n));  // until the answer is all on the server's socket
    if (n < 0) return "no answer";
    std::vector<std::unique_ptr<Connection>> holders;
    const size_t holding = server.LogCount("trying to read up to");
    for (int i = 0; i < 2; i++) {  // each waits for the body its head announced
        holders.push_back(std::make_unique<Connection>(server.port()));
        holders.back()->Send("POST /Brasko?FunctionName=bkMirror HTTP/1.1\r\nContent-Length: 4\r\n\r\n");
    }
    WaitForLog(server, "trying to read up to", holding + 2);
    const std::string refusal = "maximum concurrency level exceeded";
    reader.Send(Post("bkMirror", "second"));
    WaitForLog(server, refusal, 1);
    Connection other(server.port());
    other.Send(Post("bkMirror", "other"));
    if (other.Read().status != 503) return "the other client was not refused";
    WaitForLog(server, "connection closed after refusal", 1);  // its linger has passed
    reader.Send(Post("bkMirror", "third"));
    while ((n = recv(reader.fd(), chunk, sizeof chunk, 0)) > 0)
        stream.append(chunk, size_t(n));
    const int error = n < 0 ? errno : 0;
    for (auto& h : holders)
        h->Send("rest");
    const std::vector<Answer> answers = AnswersIn(stream);
    std::string wrong;
    if (answers.size() != 2 || answers[0].status != 200 || answers[0].body != large)
        wrong = std::to_string(stream.size()) + " bytes read, " + std::to_string(answers.size()) + " answers";
    else if (answers[1].status != 503 || answers[1].body != kRefusalBody)
        wrong = "second answer: status " + std::to_string(answers[1].status);
    if (n != 0) wrong += std::string(wrong.empty() ? "" : "; ") + "ended by " + std::strerror(error);
    return wrong;
}

// The TCP state of the server's side of a client connection on 127.0.0.1
// (as /proc/net/tcp numbers it: 1 established, 4 FIN-WAIT-1, ...); -1 when
// the server holds no such socket.
inline int ServerSideState(int server_port, int client_fd) {
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (getsockname(client_fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return -1;
    std::ifstream table("/proc/net/tcp");
    std::string row;
    std::getline(table, row);  // column titles
    while (std::getline(table, row)) {
        unsigned here_addr, here_port, peer_addr, peer_port, state;
        if (std::sscanf(row.c_str(), " %*d: %x:%x %x:%x %x", &here_addr, &here_port, &peer_addr, &peer_port,
                        &state) == 5 &&
            int(here_port) == server_port && peer_port == ntohs(local.sin_port))
            return int(state);
    }
    return -1;
}
inline constexpr int kFinWait1 = 4;

// A slow reader: reads the connection 16 KiB at a time into *stream until the
// server has ended its side (FIN-WAIT-1: its answers are all on the socket,
// behind them the end of data, and the reader has not yet read them). false
// when the connection ended first.
inline bool ReadUntilTheServerEndsItsSide(int server_port, int fd, std::string* stream) {
    char chunk[16384];
    while (ServerSideState(server_port, fd) != kFinWait1) {
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        stream->append(chunk, size_t(n));
    }
    return true;
}

// Reads the rest of the connection at full speed; the errno that ended it (0:
// the end of data).
inline int ReadToTheEnd(int fd, std::string* stream) {
    char chunk[65536];
    ssize_t n;
    while ((n = recv(fd, chunk, sizeof chunk, 0)) > 0)
        stream->append(chunk, size_t(n));
    return n == 0 ? 0 : errno;
}

// A call whose answer ends its connection: a refusal by the request thread
// (the request is not served) or an answer with the connection's close.
struct ClosingCall {
    const char* name;
    std::string request;
    int status;
};

inline std::vector<ClosingCall> ClosingCalls() {
    return {
        {"400, request line too long", "GET /Brasko?" + std::string(600, 'x') + " HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        {"400, no header lines", "GET /Brasko?FunctionName=bkStatus HTTP/1.1\r\n\r\n", 400},
        {"405, PUT", "PUT /Brasko HTTP/1.1\r\nHost: x\r\n\r\n", 405},
        {"500, HTTP/1.2", "GET /Brasko HTTP/1.2\r\nHost: x\r\n\r\n", 500},
        {"Connection: close", Post("bkMirror", "last", "Connection: close\r\n"), 200},
        {"HTTP/1.0", "POST /Brasko?FunctionName=bkMirror HTTP/1.0\r\nContent-Length: 4\r\n\r\nlast", 200},
    };
}

// A slow reader (a 64 KiB window) sends a large call and, in the same write,
// `call`, whose answer ends the connection; it reads slowly until the server
// has ended its side, then sends one more call and reads the rest. Empty when
// it got the large answer whole, then the answer to `call`, then the end of
// data, without a reset; else what went wrong.
inline std::string SlowReaderSendsAfterItsConnectionEnds(int port, const ClosingCall& call) {
    const std::string large(2 << 20, 'q');
    Connection reader(port, nullptr, 20, 65536);
    if (!reader.Send(Post("bkMirror", large) + call.request)) return "not sent";
    std::string stream;
    if (!ReadUntilTheServerEndsItsSide(port, reader.fd(), &stream)) return "ended before the server's side";
    reader.Send(Post("bkMirror", "again"));  // fails where the server has reset the connection
    const int error = ReadToTheEnd(reader.fd(), &stream);
    const std::vector<Answer> answers = AnswersIn(stream);
    std::string wrong;
    if (answers.empty() || answers[0].status != 200 || answers[0].body != large)
        wrong = std::to_string(stream.size()) + " bytes read, " + std::to_string(answers.size()) + " answers";
    else if (answers.size() != 2 || answers[1].status != call.status)
        wrong = std::to_string(answers.size()) + " answers, the last with status " +
                std::to_string(answers.back().status);
    if (error != 0) wrong += std::string(wrong.empty() ? "" : "; ") + "ended by " + std::strerror(error);
    return wrong;
}

// A reader that, once the server has ended its side, takes one byte now and
// then (every 100 ms, far more often than a stalled send would be given up)
// is dropped: on `program` configured with a bound of 1 s (the request
// time-out), the connection is reset while answers are still on their way.
// Empty when it was dropped within 100 bytes; else what went wrong.
inline std::string ReaderTakingAByteNowAndThenIsDropped(const char* program) {
    Server server("ServicePort=0\nMethodsAllowed=GET,POST\nRequestTimeout=1000\n", program);
    if (server.Start({"-mt", "2"}) <= 0) return "not started: " + server.Stderr();
    Connection reader(server.port(), nullptr, 20, 4096);
    // The call behind the first is dropped unread with the connection.
    const std::string calls =
        Post("bkMirror", std::string(4 << 20, 'b'), "Connection: close\r\n") + Post("bkMirror", "behind");
    if (!reader.Send(calls)) return "not sent";
    std::string stream;
    if (!ReadUntilTheServerEndsItsSide(server.port(), reader.fd(), &stream)) return "dropped early";
    for (int i = 0; i < 100; i++) {
        pollfd dropped{reader.fd(), 0, 0};  // only an error or the end is reported
        if (poll(&dropped, 1, 100) > 0) return "";
        char byte;
        const ssize_t n = recv(reader.fd(), &byte, 1, 0);
        if (n < 0) return errno == ECONNRESET ? "" : std::string("ended by ") + std::strerror(errno);
        if (n == 0) return "the server ended the connection as if the reader had every byte";
    }
    return "still connected after 100 bytes";
}

}  // namespace codesrv_test
