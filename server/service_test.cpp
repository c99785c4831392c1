// The connection loop through the real codesrv: answers and their statuses,
// keep-alive, the allow-list, termination, and the multi-threaded server under
// a burst of clients.
#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "server/codesrv_harness.h"
#include "server/pipeline_walk.h"

namespace {

using codesrv_test::Answer;
using codesrv_test::Calls;
using codesrv_test::CallsRunOnceClosed;
using codesrv_test::Connection;
using codesrv_test::Curl;
using codesrv_test::Exchange;
using codesrv_test::MakeCalls;
using codesrv_test::Post;
using codesrv_test::Server;
using codesrv_test::WaitForLog;

const char kServed[] = "ServicePort=0\nMethodsAllowed=GET,POST\n";

std::string Url(const Server& s, const std::string& query) {
    return "http://127.0.0.1:" + std::to_string(s.port()) + "/Brasko" + query;
}

// The number of descriptors the process holds open whose targets begin with
// `kind` ("socket:" for its sockets, "" for all).
int OpenDescriptors(pid_t pid, const std::string& kind) {
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (!d) return -1;
    int count = 0;
    while (dirent* e = readdir(d)) {
        char target[256];
        ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, size_t(n)).rfind(kind, 0) == 0) count++;
    }
    closedir(d);
    return count;
}

int OpenSockets(pid_t pid) {
    return OpenDescriptors(pid, "socket:");
}

// Waits until the server holds at most `count` descriptors again (threads may
// still be closing theirs; bounded) and returns what it holds.
int WaitForDescriptors(const Server& server, int count) {
    int now = -1;
    for (int i = 0; i < 2000 && (now = OpenDescriptors(server.pid(), "")) > count; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return now;
}

class ServiceTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ServiceTest, CurlSeesEachOutcome) {
    Server server(std::string(kServed) + "ProtocolVersion=1.1\n");
    ASSERT_GT(server.Start({"-mt", GetParam()}), 0) << server.Stderr();

    Answer a = Curl({"--data-binary", "<mirror me=\"1\"/>", Url(server, "?FunctionName=bkMirror")});
    EXPECT_EQ(200, a.status);
    EXPECT_EQ("<mirror me=\"1\"/>", a.body);
    EXPECT_NE(std::string::npos, a.head.find("Content-type: text/html\r\n"));

    struct Case {
        std::vector<std::string> args;
        int status;
        const char* body;
    } cases[] = {
        {{"-X", "POST", Url(server, "")}, 400, "<HTML><BODY>Bad Request</BODY></HTML>"},
        {{"-X", "PUT", Url(server, "?FunctionName=bkMirror")},
         405,
         "<HTML><BODY>Method not allowed</BODY></HTML>"},
        {{"http://127.0.0.1:" + std::to_string(server.port()) + "/index.html"},
         404,
         "<HTML><BODY>Not Found</BODY></HTML>"},
        {{"-X", "POST", Url(server, "?FunctionName=bkUnknown")},
         500,
         "<HTML><BODY>Internal Server Error</BODY></HTML>"},
        // Without body the arguments are the default packet, whose data holds no value.
        {{"-X", "POST", Url(server, "?FunctionName=bkExecute")},
         400,
         "<HTML><BODY>Bad Request</BODY></HTML>"},
        {{"--data-binary", "<wddxPacket version='1.0'><data", Url(server, "?FunctionName=bkExecute")},
         500,
         "<HTML><BODY>Internal Server Error</BODY></HTML>"},
        // A coded body cannot be framed; an empty one announced as such can.
        {{"-H", "Transfer-Encoding: chunked", "--data-binary", "abc", Url(server, "?FunctionName=bkMirror")},
         501,
         "<HTML><BODY>Not Implemented</BODY></HTML>"},
        {{"-X", "POST", "-H", "Content-Length: 0", Url(server, "?FunctionName=bkMirror")},
         200,
         "<?xml version='1.0'?><!DOCTYPE wddxPacket SYSTEM 'wddx_dtd_10.txt'><wddxPacket "
         "version='1.0'><header/><data/></wddxPacket>"},
        // The path is compared without case.
        {{"--data-binary", "x",
          "http://127.0.0.1:" + std::to_string(server.port()) + "/bRASKO?FunctionName=bkMirror"},
         200,
         "x"},
    };
    for (const Case& c : cases) {
        Answer r = Curl(c.args);
        EXPECT_EQ(c.status, r.status) << c.args.back();
        EXPECT_EQ(c.body, r.body) << c.args.back();
    }
    EXPECT_EQ(200, Curl({Url(server, "?FunctionName=bkTerminate")}).status);
    EXPECT_EQ(0, server.Wait());
}
INSTANTIATE_TEST_SUITE_P(Modes, ServiceTest, ::testing::Values("1", "8"), [](const auto& info) {
    return std::string(info.param[0] == '1' ? "single" : "multi");
});

TEST(Service, MultipartCallsCarryNameAndArguments) {
    Server server(kServed);
    ASSERT_GT(server.Start({"-mt", "4"}), 0) << server.Stderr();
    Answer a = Curl({"-F", "FunctionName=bkMirror", "--form-string", "FunctionArgs=<packet> a  b </packet>",
                     "-F", "PostIt=1", Url(server, "")});
    EXPECT_EQ(200, a.status);
    EXPECT_EQ("<packet> a  b </packet>", a.body);
    Answer too_long =
        Curl({"-F", "FunctionName=" + std::string(33, 'f'), "-F", "FunctionArgs=x", Url(server, "")});
    EXPECT_EQ(500, too_long.status);
    Answer empty = Curl({"-F", "FunctionName=", "-F", "FunctionArgs=x", Url(server, "")});
    EXPECT_EQ(400, empty.status);
    Answer unknown = Curl({"-F", "Other=1", Url(server, "")});
    EXPECT_EQ(500, unknown.status);
}

TEST(Service, AnswerWithoutBodyEndsItsConnection) {
    // An empty answer carries no Content-length, so only the end of the
    // connection tells a client where it ends; a kept connection would leave
    // the client waiting for more.
    Server server(kServed);
    ASSERT_GT(server.Start({"-mt", "4"}), 0) << server.Stderr();
    const std::string multipart =
        "--b\r\nContent-Disposition: form-data; name=\"FunctionName\"\r\n\r\nbkMirror\r\n--b--\r\n";
    Connection c(server.port());
    ASSERT_TRUE(
        c.Send("POST /Brasko HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
               "Content-Length: " +
               std::to_string(multipart.size()) + "\r\n\r\n" + multipart));
    Answer a = c.Read();
    EXPECT_EQ(200, a.status);
    EXPECT_EQ(std::string::npos, a.head.find("Content-length"));
    EXPECT_TRUE(c.ClosedByServer());
}

TEST(Service, RefusedUploadStillGetsItsAnswer) {
    // A request refused before its body is read (here: no credentials) leaves
    // the client still sending; closing at once would reset the connection and
    // the client would never see the answer.
    Server server(std::string(kServed) + "AuthInfo=dXNlcjpwYXNz\n");
    ASSERT_GT(server.Start({"-mt", "4"}), 0) << server.Stderr();
    const std::string upload = server.dir() / "upload.txt";
    testutil::WriteFile(upload, std::string(4 << 20, 'u'));
    for (int i = 0; i < 5; i++) {
        Answer a =
            Curl({"-H", "Expect:", "--data-binary", "@" + upload, Url(server, "?FunctionName=bkMirror")});
        EXPECT_EQ(401, a.status) << "upload " << i;
    }
    EXPECT_EQ(200,
              Curl({"-u", "user:pass", "--data-binary", "x", Url(server, "?FunctionName=bkMirror")}).status);
}

TEST(Service, CredentialsAreRequiredWhenConfigured) {
    Server server(std::string(kServed) + "AuthInfo=dXNlcjpwYXNz\nAuthRealm=Workshop\n");
    ASSERT_GT(server.Start({"-mt", "2"}), 0) << server.Stderr();
    Answer denied = Curl({"--data-binary", "x", Url(server, "?FunctionName=bkMirror")});
    EXPECT_EQ(401, denied.status);
    EXPECT_EQ("<HTML><BODY>Unauthorized</BODY></HTML>", denied.body);
    EXPECT_NE(std::string::npos, denied.head.find("WWW-Authenticate: BASIC realm=\"Workshop\""));
    EXPECT_EQ(401,
              Curl({"-u", "user:wrong", "--data-binary", "x", Url(server, "?FunctionName=bkMirror")}).status);
    Answer ok = Curl({"-u", "user:pass", "--data-binary", "x", Url(server, "?FunctionName=bkMirror")});
    EXPECT_EQ(200, ok.status);
    EXPECT_EQ("x", ok.body);
}

TEST(Service, KeepAliveServesSeveralCallsOnOneConnection) {
    for (const char* mt : {"1", "4"}) {
        Server server(kServed);
        ASSERT_GT(server.Start({"-mt", mt}), 0) << server.Stderr();
        Connection c(server.port());
        ASSERT_TRUE(c.connected());
        for (int i = 0; i < 5; i++) {
            std::string body = "call " + std::to_string(i);
            ASSERT_TRUE(c.Send(Post("bkMirror", body)));
            Answer a = c.Read();
            EXPECT_EQ(200, a.status) << mt;
            EXPECT_EQ(body, a.body);
        }
        // HTTP/1.0 without keep-alive: answered, then closed.
        ASSERT_TRUE(c.Send("GET /Brasko?FunctionName=bkMirror HTTP/1.0\r\nHost: x\r\n\r\n"));
        EXPECT_EQ(200, c.Read().status);
        EXPECT_TRUE(c.ClosedByServer());
    }
}

TEST(Service, CallsSentTogetherAreAnsweredInOrder) {
    // Requests already there when the one before is read must be served once the
    // connection is back in the wait set, with no new data on the socket; a
    // request of which only a part came with the one before is completed by what
    // the client sends after the answer.
    struct Case {
        const char* name;
        std::vector<std::string> sends;     // each send after the answers asked for before it
        std::vector<size_t> answers_after;  // answers read after each send
    };
    const std::string first = Post("bkMirror", "first"), second = Post("bkMirror", "second"),
                      third = Post("bkMirror", "third");
    const size_t head_end = second.find("\r\n\r\n") + 4;
    const Case cases[] = {
        {"three in one send", {first + second + third}, {3}},
        {"second split in its head", {first + second.substr(0, 20), second.substr(20)}, {1, 1}},
        {"second split in its body",
         {first + second.substr(0, head_end + 2), second.substr(head_end + 2)},
         {1, 1}},
    };
    const char* bodies[] = {"first", "second", "third"};
    for (const char* mt : {"1", "4"}) {
        Server server(kServed);
        ASSERT_GT(server.Start({"-mt", mt}), 0) << server.Stderr();
        for (const Case& tc : cases) {
            Connection c(server.port());
            ASSERT_TRUE(c.connected());
            size_t read = 0;
            for (size_t i = 0; i < tc.sends.size(); i++) {
                ASSERT_TRUE(c.Send(tc.sends[i]));
                for (size_t k = 0; k < tc.answers_after[i]; k++, read++) {
                    Answer a = c.Read();
                    EXPECT_EQ(200, a.status) << mt << " " << tc.name;
                    EXPECT_EQ(bodies[read], a.body) << mt << " " << tc.name;
                }
            }
        }
        // The clients have left; their connections are closed and others are served.
        EXPECT_EQ("fourth", Exchange(server.port(), Post("bkMirror", "fourth")).body) << mt;
    }
}

TEST(Service, RequestArrivingWhileItsConnectionIsServedIsAnswered) {
    // The body of a call is read to its length and no further, so the next
    // request, sent with the end of that body while the call waits for it, stays
    // on the socket while the call is served: the socket has nothing new to
    // report once the connection is back in the wait set, yet the request is
    // answered.
    const std::string head =
        "POST /Brasko?FunctionName=bkMirror HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\n";
    for (const char* mt : {"1", "4"}) {
        Server server(kServed);
        ASSERT_GT(server.Start({"-mt", mt}), 0) << server.Stderr();
        Connection c(server.port(), nullptr, 5);
        ASSERT_TRUE(c.Send(head));
        ASSERT_GT(server.WaitForPort("trying to read up to ("), 0);  // the call waits for its body
        ASSERT_TRUE(c.Send("rest" + Post("bkMirror", "next")));
        Answer first = c.Read();
        EXPECT_EQ(200, first.status) << mt;
        EXPECT_EQ("rest", first.body) << mt;
        Answer second = c.Read();
        EXPECT_EQ(200, second.status) << mt;
        EXPECT_EQ("next", second.body) << mt;
    }
}

TEST(Service, CallsBehindABodyLongerThanTheReadChunkAreAnswered) {
    // Calls sent in one write behind a body longer than the server reads at
    // once stay on the socket with nothing new for the wait set to report;
    // they are answered all the same. A connection whose client ended its data
    // is ended after its answers, and a client that gives up waiting (5 s) has
    // no call run after it has gone: the server runs the calls it answers.
    const std::string tenk(10000, 'a'), hundredk(100000, 'b');
    const struct {
        const char* name;
        Calls calls;
    } cases[] = {
        {"after 10,000 bytes", {.bodies = {tenk, "second"}}},
        {"after 100,000 bytes", {.bodies = {hundredk, "second", "third"}}},
        {"short bodies, end of data", {.bodies = {"first", "second"}, .fin = true}},
        {"after 10,000 bytes, end of data", {.bodies = {tenk, "second"}, .fin = true}},
        {"line breaks after 100,000 bytes, end of data",
         {.bodies = {hundredk, "second"}, .line_breaks = {true, true}, .fin = true}},
    };
    for (const char* mt : {"2", "8"}) {
        Server server(kServed);
        ASSERT_GT(server.Start({"-mt", mt}), 0) << server.Stderr();
        size_t answered = 0, connections = 0;
        for (const auto& tc : cases) {
            for (int i = 0; i < 5; i++) {
                connections++;
                std::string wrong = MakeCalls(server.port(), tc.calls, 5, &answered);
                EXPECT_EQ("", wrong) << "-mt " << mt << ", " << tc.name << ", connection " << i;
                if (!wrong.empty()) break;
            }
        }
        EXPECT_EQ(answered, CallsRunOnceClosed(server, connections)) << "-mt " << mt;
    }
}

TEST(Service, PipelinedCallsAreAnsweredWhereverARequestEndsInTheReadChunk) {
    // A request that ends where a read of the server ended leaves nothing in
    // its buffer, while the read that filled it says more may wait on the
    // socket: the calls behind it are answered all the same.
    codesrv_test::WalkRequestEndsAcrossTheReadChunk(CODESRV_PATH);
}

// Holds every thread of a server with -mt 2: two calls whose bodies never
// come, each waiting in its thread once the call returns.
void HoldBothThreads(const Server& server, std::vector<std::unique_ptr<Connection>>* holders) {
    const size_t waiting = server.LogCount("trying to read up to");
    for (int i = 0; i < 2; i++) {
        holders->push_back(std::make_unique<Connection>(server.port()));
        holders->back()->Send("POST /Brasko?FunctionName=bkMirror HTTP/1.1\r\nContent-Length: 4\r\n\r\n");
    }
    WaitForLog(server, "trying to read up to", waiting + 2);
}

// Lets the held calls end with their bodies; true when both are answered.
bool ReleaseThreads(std::vector<std::unique_ptr<Connection>>* holders) {
    bool answered = true;
    for (auto& h : *holders)
        answered = h->Send("rest") && h->Read().body == "rest" && answered;
    holders->clear();
    return answered;
}

TEST(Service, RefusedPipelinedCallComesAfterTheWholeAnswerBeforeIt) {
    // A client sends a large call and reads nothing yet; its answer has gone
    // out (to the socket) when every thread is taken, and it sends a second
    // large call, which is refused. The refusal ends the connection as a
    // close does: the first answer arrives whole, then the 503, then the end.
    Server server(kServed);
    ASSERT_GT(server.Start({"-mt", "2"}), 0) << server.Stderr();
    const std::string large(300000, 'p');
    Connection client(server.port());
    ASSERT_TRUE(client.Send(Post("bkMirror", large)));
    WaitForLog(server, "added handle to active set again", 1);  // answered, waits for its next call
    ASSERT_EQ(1u, server.LogCount("added handle to active set again"));
    std::vector<std::unique_ptr<Connection>> holders;
    HoldBothThreads(server, &holders);

    client.Send(Post("bkMirror", large));  // fails where the server resets the connection
    Answer first = client.Read();
    EXPECT_EQ(200, first.status);
    EXPECT_TRUE(first.body == large) << first.body.size() << " bytes";
    Answer refused = client.Read();
    EXPECT_EQ(503, refused.status);
    EXPECT_EQ(codesrv_test::kRefusalBody, refused.body);
    EXPECT_TRUE(client.ClosedByServer());
    EXPECT_TRUE(ReleaseThreads(&holders));
    EXPECT_EQ("after", Exchange(server.port(), Post("bkMirror", "after")).body);
}

TEST(Service, SlowReaderSendingAfterItsRefusalGetsItsEarlierAnswerWhole) {
    EXPECT_EQ("", codesrv_test::SlowReaderSendsAfterItsRefusal(CODESRV_PATH));
}

TEST(Service, SlowReaderGetsItsAnswersWholeWhenItsThreadEndsTheConnection) {
    // Each call whose answer ends the connection (a refusal by the request
    // thread, or a close the client asked for) behind a large answer a slow
    // reader has not read, and the reader sends again once the server has
    // ended its side: its answers arrive whole, then the end of data.
    Server server(kServed);
    ASSERT_GT(server.Start({"-mt", "2"}), 0) << server.Stderr();
    for (const codesrv_test::ClosingCall& call : codesrv_test::ClosingCalls())
        EXPECT_EQ("", codesrv_test::SlowReaderSendsAfterItsConnectionEnds(server.port(), call)) << call.name;
}

TEST(Service, SingleThreadedServerServesOthersWhileASlowReaderIsEnded) {
    // With -mt 1 the loop serves in itself: a slow reader's large answer and
    // a refusal (PUT) behind it, with a call behind that, end its connection.
    // While the reader reads nothing more, a newcomer is answered; then the
    // reader gets both answers whole and the end of data.
    Server server(kServed);
    ASSERT_GT(server.Start({"-mt", "1"}), 0) << server.Stderr();
    const std::string large(2 << 20, 'r');
    Connection reader(server.port(), nullptr, 20, 65536);
    std::thread writer([&] {
        reader.Send(Post("bkMirror", large) + "PUT /Brasko HTTP/1.1\r\nHost: x\r\n\r\n" +
                    Post("bkMirror", std::string(65536, 'n')));
    });
    std::string stream;
    const bool ended = codesrv_test::ReadUntilTheServerEndsItsSide(server.port(), reader.fd(), &stream);
    writer.join();
    ASSERT_TRUE(ended);
    Answer newcomer = Exchange(server.port(), Post("bkMirror", "newcomer"), nullptr, 10);
    EXPECT_EQ(200, newcomer.status);
    EXPECT_EQ("newcomer", newcomer.body);
    EXPECT_EQ(0, codesrv_test::ReadToTheEnd(reader.fd(), &stream));
    const std::vector<Answer> answers = codesrv_test::AnswersIn(stream);
    ASSERT_EQ(2u, answers.size()) << stream.size() << " bytes";
    EXPECT_TRUE(answers[0].body == large) << answers[0].body.size() << " bytes";
    EXPECT_EQ(405, answers[1].status);
}

TEST(Service, ReaderTakingAByteNowAndThenIsDroppedAfterTheBound) {
    EXPECT_EQ("", codesrv_test::ReaderTakingAByteNowAndThenIsDropped(CODESRV_PATH));
}

TEST(Service, LineBreakWhileEveryThreadIsBusyIsNoRequest) {
    // A kept client's line break after its call (an old client's habit)
    // arrives while every thread is busy: it is no request, so it is dropped
    // without a refusal, and the client's next call is answered.
    Server server(kServed);
    ASSERT_GT(server.Start({"-mt", "2"}), 0) << server.Stderr();
    Connection client(server.port());
    ASSERT_TRUE(client.Send(Post("bkMirror", "before")));
    EXPECT_EQ("before", client.Read().body);
    WaitForLog(server, "added handle to active set again", 1);
    std::vector<std::unique_ptr<Connection>> holders;
    HoldBothThreads(server, &holders);

    const size_t refusals = server.LogCount("maximum concurrency level exceeded");
    const size_t waits = server.LogCount("added handle to active set again");
    ASSERT_TRUE(client.Send("\r\n"));
    for (int i = 0; i < 4000 && server.LogCount("maximum concurrency level exceeded") == refusals &&
                    server.LogCount("added handle to active set again") == waits;
         i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the loop has looked at it
    EXPECT_TRUE(ReleaseThreads(&holders));
    ASSERT_TRUE(client.Send(Post("bkMirror", "after")));
    Answer a = client.Read();
    EXPECT_EQ(200, a.status);
    EXPECT_EQ("after", a.body);
    EXPECT_EQ(refusals, server.LogCount("maximum concurrency level exceeded"));
}

TEST(Service, KeptClientsIdleAfterALongBodyAndALineBreakMakeRoom) {
    // As many kept clients as the wait set holds, each ending a body longer
    // than the read chunk with the line break old clients send, then silent:
    // each line break is read once it is there, the connections are idle, and
    // the one idle longest makes room for a new client.
    Server server(kServed);
    ASSERT_GT(server.Start({"-mt", "4"}), 0) << server.Stderr();
    const int kKept = 63;  // with the listening socket, a full wait set
    std::vector<std::unique_ptr<Connection>> kept;
    for (int i = 0; i < kKept; i++) {
        kept.push_back(std::make_unique<Connection>(server.port()));
        ASSERT_TRUE(kept.back()->Send(Post("bkMirror", std::string(8000, 'k')) + "\r\n"));
        ASSERT_EQ(200, kept.back()->Read().status) << i;
    }
    // Each connection waits again after its answer and after its line break.
    WaitForLog(server, "added handle to active set again", 2 * kKept);
    Answer a = Exchange(server.port(), Post("bkMirror", "new client"));
    EXPECT_EQ(200, a.status);
    EXPECT_EQ("new client", a.body);
    EXPECT_TRUE(kept.front()->ClosedByServer());
    EXPECT_TRUE(kept.back()->Silent());
}

TEST(Service, LineBreakAfterLaterCallsOfOthersLeavesAKeptClientIdleSinceItsCall) {
    // A kept client's line break is read only after another client's call
    // (as when the thread that reads it runs late): it is no call, so the
    // connection has still been idle since its own call, the longest of a
    // full wait set, and it is the one closed to make room for a new client.
    Server server(kServed);
    ASSERT_GT(server.Start({"-mt", "4"}), 0) << server.Stderr();
    const int kKept = 63;  // with the listening socket, a full wait set
    const std::string handed = "added handle to active set again";
    std::vector<std::unique_ptr<Connection>> kept;
    size_t waits = 0;  // each call's connection, and the line break's, waits again
    auto keep_one = [&] {
        kept.push_back(std::make_unique<Connection>(server.port(), nullptr, 5));
        ASSERT_TRUE(kept.back()->Send(Post("bkMirror", "kept")));
        ASSERT_EQ(200, kept.back()->Read().status) << kept.size();
        WaitForLog(server, handed, ++waits);
    };
    keep_one();
    keep_one();
    ASSERT_TRUE(kept.front()->Send("\r\n"));
    WaitForLog(server, handed, ++waits);
    while (kept.size() < size_t(kKept) && !testing::Test::HasFatalFailure())
        keep_one();
    ASSERT_EQ(waits, server.LogCount(handed));
    Answer a = Exchange(server.port(), Post("bkMirror", "new client"));
    EXPECT_EQ(200, a.status);
    EXPECT_TRUE(kept[1]->Silent());
    EXPECT_TRUE(kept.front()->ClosedByServer());
}

TEST(Service, ThreadsSendingToSlowReadersCountUntilTheirAnswersAreOut) {
    // Two clients that read nothing of their large answers (small windows)
    // hold both threads while their answers go out: new calls are refused at
    // once rather than handed to a thread that still sends. Once the slow
    // readers have gone the server serves again.
    Server server(kServed);
    ASSERT_GT(server.Start({"-mt", "2"}), 0) << server.Stderr();
    const std::string large(8 << 20, 's');
    std::vector<std::unique_ptr<Connection>> slow;
    for (int i = 0; i < 2; i++) {
        slow.push_back(std::make_unique<Connection>(server.port(), nullptr, 20, 4096));
        ASSERT_TRUE(slow.back()->Send(Post("bkMirror", large)));
        pollfd answer{slow.back()->fd(), POLLIN, 0};
        ASSERT_EQ(1, poll(&answer, 1, 60000)) << i;  // its answer has begun to go out
    }
    for (int i = 0; i < 3; i++) {
        Answer a = Exchange(server.port(), Post("bkMirror", "new"), nullptr, 5);
        EXPECT_EQ(503, a.status) << i;
        EXPECT_EQ("<HTML><BODY>Out of Resources</BODY></HTML>", a.body) << i;
    }
    const size_t closed = server.LogCount("client socket closed");
    slow.clear();
    WaitForLog(server, "client socket closed", closed + 2);  // the sends fail and end
    Answer a = Exchange(server.port(), Post("bkMirror", "served"));
    EXPECT_EQ(200, a.status);
    EXPECT_EQ("served", a.body);
}

TEST(Service, LineBreaksStreamedBeforeARequestAreCutOffAtTheRequestTimeOut) {
    // As many clients as threads stream line breaks and never a request line:
    // each is answered 408 once the request time-out (1 s here) has passed
    // since its first line break, and the threads serve others again.
    Server server(std::string(kServed) + "RequestTimeout=1000\n");
    ASSERT_GT(server.Start({"-mt", "2"}), 0) << server.Stderr();
    std::vector<int> statuses(2, -1);
    std::vector<std::thread> clients;
    for (size_t i = 0; i < statuses.size(); i++) {
        clients.emplace_back([&, i] {
            Connection c(server.port(), nullptr, 30);
            std::atomic<bool> answered{false};
            std::thread stream([&] {
                std::string breaks;
                for (int k = 0; k < 16384; k++)
                    breaks += "\r\n";
                while (!answered && c.Send(breaks)) {
                }
            });
            statuses[i] = c.Read().status;
            answered = true;
            shutdown(c.fd(), SHUT_RDWR);
            stream.join();
        });
    }
    for (std::thread& t : clients)
        t.join();
    for (int status : statuses)
        EXPECT_EQ(408, status);
    Answer a = Exchange(server.port(), Post("bkMirror", "served"));
    EXPECT_EQ(200, a.status);
    EXPECT_EQ("served", a.body);
}

// The seed of a random test: SERVICE_TEST_SEED when set (to repeat a run),
// else a new one; printed either way.
unsigned TestSeed() {
    const char* given = std::getenv("SERVICE_TEST_SEED");
    unsigned seed = given ? unsigned(std::strtoul(given, nullptr, 10)) : std::random_device{}();
    std::printf("seed %u (SERVICE_TEST_SEED=%u repeats this run)\n", seed, seed);
    return seed;
}

// Calls of one random connection: one to four, bodies from none to 200 KB
// (shorter than, about as long as and longer than the server's read chunk,
// or such that the request ends where a read of the server ends), line
// breaks after some, cut at up to four random points, ended or not.
Calls RandomCalls(std::mt19937* random) {
    auto below = [random](size_t n) { return size_t((*random)() % n); };
    const size_t chunk = kLineReaderChunk;
    Calls calls;
    const size_t count = 1 + below(4);
    // The server reads whole chunks from `aligned` on, as long as the stream
    // has arrived, until a body goes beyond the chunk that ends its head: it
    // is read to its exact end, and the reads begin again there.
    size_t length = 0, aligned = 0;
    for (size_t i = 0; i < count; i++) {
        const size_t kinds[][2] = {{0, 300}, {3000, 5000}, {5000, 200000}};
        const size_t kind = below(4);
        std::string body;
        if (kind < 3) {
            body.assign(kinds[kind][0] + below(kinds[kind][1] - kinds[kind][0] + 1), char('a' + below(26)));
        } else {
            long fits = -1;
            for (size_t k = (length - aligned) / chunk + 1 + below(2); fits < 0; k++)
                fits = codesrv_test::BodyEndingAt(length, aligned + k * chunk);
            body.assign(size_t(fits), char('a' + below(26)));
        }
        const size_t end = length + Post("bkMirror", body).size();
        const size_t head_end = end - body.size();
        if (end > aligned + (head_end - aligned + chunk - 1) / chunk * chunk) aligned = end;
        calls.line_breaks.push_back(below(3) == 0);
        length = end + (calls.line_breaks.back() ? 2 : 0);
        calls.bodies.push_back(std::move(body));
    }
    for (size_t cuts = below(5); cuts > 0; cuts--)
        calls.cuts.push_back(1 + below(length - 1));
    std::sort(calls.cuts.begin(), calls.cuts.end());
    calls.fin = below(2) == 0;
    return calls;
}

TEST(Service, RandomConnectionsGetEveryAnswerInOrder) {
    // Random connections (RandomCalls): every call is answered in order with
    // its own body, each connection whose data ended is ended, and the server
    // runs exactly the calls it answers. Where the clients are fewer than the
    // threads none is refused; where they are more, a call that finds every
    // thread busy is answered 503 after the answers before it, and its
    // connection ends.
    const unsigned seed = TestSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const struct {
        const char* mt;
        int clients;
        bool refusals;
    } servers[] = {{"1", 2, false}, {"2", 1, false}, {"8", 4, false}, {"2", 4, true}};
    for (const auto& config : servers) {
        Server server(kServed);
        ASSERT_GT(server.Start({"-mt", config.mt}), 0) << server.Stderr();
        const int kConnectionsPerClient = 12 / config.clients;
        std::vector<std::vector<Calls>> plans(size_t(config.clients));
        for (auto& plan : plans)
            for (int i = 0; i < kConnectionsPerClient; i++)
                plan.push_back(RandomCalls(&random));
        std::atomic<size_t> answered{0}, refused{0};
        std::vector<std::string> wrong(plans.size());
        std::vector<std::thread> clients;
        for (size_t k = 0; k < plans.size(); k++) {
            clients.emplace_back([&, k] {
                size_t mine = 0, mine_refused = 0;
                for (size_t i = 0; i < plans[k].size() && wrong[k].empty(); i++) {
                    std::string w = MakeCalls(server.port(), plans[k][i], 10, &mine,
                                              config.refusals ? &mine_refused : nullptr);
                    if (!w.empty()) wrong[k] = "client " + std::to_string(k) + ", connection " + std::to_string(i) + ": " + w;
                }
                answered += mine;
                refused += mine_refused;
            });
        }
        for (std::thread& t : clients)
            t.join();
        for (const std::string& w : wrong)
            EXPECT_EQ("", w) << "-mt " << config.mt;
        EXPECT_EQ(answered, CallsRunOnceClosed(server, size_t(kConnectionsPerClient * config.clients)))
            << "-mt " << config.mt << ", " << refused << " connections refused";
    }
}

TEST(Service, IdleConnectionDoesNotBlockTheSingleThreadedServer) {
    Server server(kServed);
    ASSERT_GT(server.Start({}), 0) << server.Stderr();
    Connection idle(server.port());
    ASSERT_TRUE(idle.connected());
    Answer a = Exchange(server.port(), Post("bkMirror", "still here"));
    EXPECT_EQ(200, a.status);
    EXPECT_EQ("still here", a.body);
}

TEST(Service, ClientNotOnTheAllowListIsClosedWithoutAnswer) {
    Server server(kServed);
    ASSERT_GT(server.Start({"-mt", "4"}), 0) << server.Stderr();
    Connection refused(server.port(), "127.0.0.2");
    ASSERT_TRUE(refused.connected());
    refused.Send(Post("bkMirror", "x"));
    EXPECT_TRUE(refused.ClosedByServer());
    // The server goes on.
    EXPECT_EQ(200, Exchange(server.port(), Post("bkMirror", "x")).status);
    EXPECT_NE(std::string::npos, server.Log().find("request from client is not granted - [127.0.0.2]"));
}

TEST(Service, BurstOfClientsGetsAnswersAndTheServerRecovers) {
    Server server(kServed);
    ASSERT_GT(server.Start({"-mt", "8"}), 0) << server.Stderr();
    int before = OpenSockets(server.pid());

    const int kClients = 100;
    std::atomic<int> ok{0}, busy{0}, other{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; i++) {
        clients.emplace_back([&, i] {
            std::string body(1024, char('a' + i % 26));
            // With the backlog of 5 full, the kernel drops a client's handshake
            // and completes it only at a later retransmission (1, 2, 4, 8, 16,
            // 32 s apart); on a busy machine that takes longer than the usual
            // receive time-out, so these clients wait for the whole schedule.
            Answer a = Exchange(server.port(), Post("bkMirror", body, "Connection: close\r\n"), nullptr, 120);
            if (a.status == 200 && a.body == body)
                ok++;
            else if (a.status == 503 && a.body == "<HTML><BODY>Out of Resources</BODY></HTML>")
                busy++;
            else
                other++;
        });
    }
    for (std::thread& t : clients)
        t.join();
    EXPECT_EQ(kClients, ok + busy);
    EXPECT_EQ(0, other);
    EXPECT_GT(ok, 0);

    // The server keeps serving, and its sockets return to their count.
    Answer after = Exchange(server.port(), Post("bkMirror", "after", "Connection: close\r\n"));
    EXPECT_EQ(200, after.status);
    int now = -1;
    for (int i = 0; i < 2000 && (now = OpenSockets(server.pid())) != before; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // threads still closing their sockets
    EXPECT_EQ(before, now) << codesrv_test::Capture("ls -l /proc/" + std::to_string(server.pid()) + "/fd");
}

TEST(Service, HalfClosingKeepAliveClientsLeaveNoConnectionBehind) {
    // Each client sends its request and the end of its data together, then
    // reads the answer: the server sees the end only with the request, never
    // again, yet must close the kept connection after the answer. Connections
    // left open would fill the wait set, and every later client would be refused.
    const std::string request =
        "POST /Brasko?FunctionName=bkMirror HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc";
    for (const char* mt : {"1", "8"}) {
        Server server(kServed);
        ASSERT_GT(server.Start({"-mt", mt}), 0) << server.Stderr();
        ASSERT_EQ(200, Exchange(server.port(), Post("bkMirror", "first")).status) << mt;
        // Idle, the server holds its listening socket and no other. The count
        // may include a descriptor the process holds for a moment (the
        // sanitizer's runtime opens some), so the end is held to at most it.
        const int idle = OpenDescriptors(server.pid(), "") - OpenSockets(server.pid()) + 1;
        int failed = 0;
        for (int i = 0; i < 300; i++) {
            Connection c(server.port());
            if (!c.Send(request)) {
                failed++;
                continue;
            }
            c.EndSending();
            Answer a = c.Read();
            if (a.status != 200 || a.body != "abc") failed++;
        }
        EXPECT_EQ(0, failed) << mt;
        EXPECT_GE(idle, WaitForDescriptors(server, idle))
            << mt << codesrv_test::Capture("ls -l /proc/" + std::to_string(server.pid()) + "/fd");
        // The count of idle may have held a passing descriptor, so the last
        // client's connection may still be closing (bounded wait).
        int sockets = OpenSockets(server.pid());
        for (int i = 0; i < 2000 && sockets > 1; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            sockets = OpenSockets(server.pid());
        }
        EXPECT_EQ(1, sockets) << mt;
        EXPECT_EQ(200, Exchange(server.port(), Post("bkMirror", "after")).status) << mt;
    }
}

// Sends a request head a byte at a time, one byte whenever the server has sent
// nothing for 50 ms, until the server answers or ends the connection. The
// answer's status; 0 when the connection ended without one; -1 when the whole
// head went out without the server cutting the client off.
int Trickle(int port) {
    Connection c(port);
    std::string head = "POST /Brasko?FunctionName=bkMirror HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 40; i++)
        head += "X-Trickle: 1\r\n";  // unknown, so ignored; at 50 ms a byte longer than the receive time-out
    for (char byte : head) {
        pollfd ready{c.fd(), POLLIN, 0};
        if (poll(&ready, 1, 50) != 0) return c.Read().status;
        if (!c.Send(std::string(1, byte))) return 0;
    }
    return -1;
}

TEST(Service, TricklingClientsAreCutOffAtTheRequestDeadline) {
    // As many clients as threads each send their request a byte at a time,
    // never pausing long enough for a receive to time out; the request
    // deadline (2 s from the first byte here) ends each of them, and the
    // threads serve others again.
    for (int threads : {1, 4}) {
        Server server(std::string(kServed) + "RequestTimeout=2000\n");
        ASSERT_GT(server.Start({"-mt", std::to_string(threads)}), 0) << server.Stderr();
        std::vector<int> statuses(size_t(threads), -2);
        std::vector<std::thread> clients;
        for (int i = 0; i < threads; i++)
            clients.emplace_back([&, i] { statuses[size_t(i)] = Trickle(server.port()); });
        for (std::thread& t : clients)
            t.join();
        for (int status : statuses)
            EXPECT_EQ(408, status) << threads;
        Answer after = Exchange(server.port(), Post("bkMirror", "served"));
        EXPECT_EQ(200, after.status) << threads;
        EXPECT_EQ("served", after.body) << threads;
    }
}

TEST(Service, ClientsCallingOneAfterAnotherAreNeverRefused) {
    // Each client makes its next call once it has its answer, on a new
    // connection: with as many threads as clients one is free for every call.
    // Every other call leaves the closing to the server; the rest keep their
    // connection, which the client closes after the answer.
    const int kClients = 4, kRounds = 200;
    Server server(kServed);
    ASSERT_GT(server.Start({"-mt", std::to_string(kClients)}), 0) << server.Stderr();
    std::atomic<int> refused{0}, other{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; i++) {
        clients.emplace_back([&, i] {
            for (int round = 0; round < kRounds; round++) {
                std::string body = std::to_string(i) + "/" + std::to_string(round);
                Answer a = Exchange(server.port(),
                                    Post("bkMirror", body, round % 2 ? "Connection: close\r\n" : ""));
                if (a.status == 503)
                    refused++;
                else if (a.status != 200 || a.body != body)
                    other++;
            }
        });
    }
    for (std::thread& t : clients)
        t.join();
    EXPECT_EQ(0, refused);
    EXPECT_EQ(0, other);
    EXPECT_EQ(std::string::npos, server.Log().find("maximum concurrency level exceeded"));
}

TEST(Service, PipelinedClientsGetOnlyTheirOwnAnswersWhileOthersAreRefused) {
    // Clients each send two calls with their own bodies in one write, then read
    // both answers; one of the two threads is held by a half-sent request, so
    // many of them are refused. What was read ahead on a connection (its second
    // call) belongs to it alone: a refused connection's calls never run, and a
    // later connection with the same descriptor number is not served them. A
    // line break after a body (old clients send one) is no request.
    const std::string kRefusal = "<HTML><BODY>Out of Resources</BODY></HTML>";
    for (const std::string extra : {"", "\r\n"}) {
        Server server(kServed);
        ASSERT_GT(server.Start({"-mt", "2"}), 0) << server.Stderr();
        Connection blocker(server.port());
        ASSERT_TRUE(blocker.Send("POST /Brasko?FunctionName=bkMirror HTTP/1.1\r\nContent-Length: 4\r\n\r\n"));
        ASSERT_GT(server.WaitForPort("trying to read up to ("), 0);

        const int kClients = 16, kRounds = 40;
        std::atomic<int> served{0}, refused{0}, wrong{0};
        std::vector<std::thread> clients;
        for (int i = 0; i < kClients; i++) {
            clients.emplace_back([&, i] {
                for (int round = 0; round < kRounds; round++) {
                    const std::string id = std::to_string(i) + "-" + std::to_string(round);
                    Connection c(server.port());
                    if (!c.Send(Post("bkMirror", id + "-A") + extra + Post("bkMirror", id + "-B") + extra)) {
                        wrong++;
                        continue;
                    }
                    for (const char* part : {"-A", "-B"}) {
                        Answer a = c.Read();
                        if (a.status == 503 && a.body == kRefusal && c.ClosedByServer()) {
                            refused++;
                            break;
                        }
                        if (a.status == 200 && a.body == id + part) {
                            served++;
                            continue;
                        }
                        wrong++;
                        break;
                    }
                }
            });
        }
        for (std::thread& t : clients)
            t.join();
        EXPECT_EQ(0, wrong) << "extra " << extra.size() << ": " << served << " served, " << refused << " refused";
        EXPECT_GT(served, 0);
        EXPECT_GT(refused, 0);
        ASSERT_TRUE(blocker.Send("rest"));
        EXPECT_EQ("rest", blocker.Read().body);
        EXPECT_EQ("after", Exchange(server.port(), Post("bkMirror", "after")).body);
    }
}

TEST(Service, IdleConnectionsMakeRoomForNewClients) {
    // More connections than the wait set holds, none of them sending: some
    // that never sent a byte, keep-alive clients that made a call and stay
    // silent, and clients that vanished (their answer never read, no end of
    // connection). Each new client takes the place of the one that has waited
    // longest, and the last is served at once.
    Server server(kServed);
    ASSERT_GT(server.Start({"-mt", "4"}), 0) << server.Stderr();
    std::vector<std::unique_ptr<Connection>> silent, idle, vanished;
    server.OpenQuietConnections(70, &silent);
    for (int i = 0; i < 70; i++) {
        idle.push_back(std::make_unique<Connection>(server.port()));
        ASSERT_TRUE(idle.back()->Send(Post("bkMirror", "idle")));
        ASSERT_EQ(200, idle.back()->Read().status) << i;
    }
    for (int i = 0; i < 70; i++) {
        const size_t answered = server.LogCount("sent bytes successfully");
        server.OpenQuietConnections(1, &vanished);
        ASSERT_TRUE(vanished.back()->Send(Post("bkMirror", "never read")));
        for (int k = 0; k < 20000 && server.LogCount("sent bytes successfully") == answered; k++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    Answer a = Exchange(server.port(), Post("bkMirror", "new client"));
    EXPECT_EQ(200, a.status);
    EXPECT_EQ("new client", a.body);
    EXPECT_TRUE(silent.front()->ClosedByServer());
    EXPECT_TRUE(idle.front()->ClosedByServer());
    EXPECT_EQ(200, vanished.back()->Read().status);
    EXPECT_TRUE(vanished.back()->Silent());  // the latest are kept
    EXPECT_LE(OpenSockets(server.pid()), 64);
}

TEST(Service, NewCallGoesToAFreeThreadNotToOneStillClosingAConnection) {
    // An HTTP/1.0 call followed by a flood of bytes: after the answer its
    // thread reads the flood for a while before it closes the connection. A
    // call made meanwhile is answered by one of the idle threads, while the
    // first still lingers (its connection is not yet closed).
    Server server(kServed);
    ASSERT_GT(server.Start({"-mt", "4"}), 0) << server.Stderr();
    Connection flooder(server.port());
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        // The flood follows the request in the same write and is larger than
        // anything the server reads ahead, so bytes are pending when its
        // thread begins to close (a close with nothing pending does not linger).
        const std::string request = "POST /Brasko?FunctionName=bkMirror HTTP/1.0\r\nContent-Length: 1\r\n\r\nx";
        if (!flooder.Send(request + std::string(1 << 20, 'j'))) return;
        const std::string junk(4096, 'j');
        while (!stop && flooder.Send(junk)) {
        }
    });
    Answer first = flooder.Read();
    EXPECT_EQ(200, first.status);
    EXPECT_TRUE(flooder.ClosedByServer());  // its thread has begun to close it
    const size_t closed = server.LogCount("client socket closed");

    Connection next(server.port());
    ASSERT_TRUE(next.Send(Post("bkMirror", "next")));
    Answer a = next.Read();
    EXPECT_EQ(closed, server.LogCount("client socket closed"));
    stop = true;
    flood.join();
    EXPECT_EQ(200, a.status);
    EXPECT_EQ("next", a.body);
}

TEST(Service, TerminateEndsTheMultiThreadedServerPromptly) {
    Server server(kServed);
    ASSERT_GT(server.Start({"-mt", "8"}), 0) << server.Stderr();
    Connection kept(server.port());  // a kept-alive client is closed at the end
    ASSERT_TRUE(kept.Send(Post("bkMirror", "x")));
    EXPECT_EQ(200, kept.Read().status);
    EXPECT_EQ(200, Exchange(server.port(), Post("bkTerminate", "")).status);
    EXPECT_EQ(0, server.Wait());
    EXPECT_TRUE(kept.ClosedByServer());
    EXPECT_NE(std::string::npos, server.Log().find("termination request from thread ID="));
}

TEST(Service, CallBeyondTheConcurrencyLimitIsAnswered503) {
    Server server(kServed);
    ASSERT_GT(server.Start({"-mt", "2"}), 0) << server.Stderr();
    // Two half-sent requests keep both request threads waiting for the rest.
    const std::string head =
        "POST /Brasko?FunctionName=bkMirror HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n";
    Connection a(server.port()), b(server.port());
    ASSERT_TRUE(a.Send(head));
    ASSERT_TRUE(b.Send(head));
    ASSERT_GT(server.WaitForPort("created thread ID = (", 1), 0);  // both threads took up their request

    Connection c(server.port());
    ASSERT_TRUE(c.Send(Post("bkMirror", "third")));
    Answer refused = c.Read();
    EXPECT_EQ(503, refused.status);
    EXPECT_EQ("<HTML><BODY>Out of Resources</BODY></HTML>", refused.body);
    EXPECT_TRUE(c.ClosedByServer());
    EXPECT_NE(std::string::npos, server.Log().find("maximum concurrency level exceeded (2)."));

    // The waiting calls complete, and the server takes new calls again.
    ASSERT_TRUE(a.Send("\r\nrest"));
    Answer first = a.Read();
    EXPECT_EQ(200, first.status);
    EXPECT_EQ("rest", first.body);
    ASSERT_TRUE(b.Send("\r\nmore"));
    EXPECT_EQ("more", b.Read().body);
    EXPECT_EQ(200, Exchange(server.port(), Post("bkMirror", "x")).status);
}

TEST(Service, ProcessEndsWhileARequestThreadStillWaitsForItsRequest) {
    Server server(kServed);
    ASSERT_GT(server.Start({"-mt", "4"}), 0) << server.Stderr();
    // A request thread takes up this half-sent request and waits for the rest.
    Connection stuck(server.port());
    ASSERT_TRUE(stuck.Send("POST /Brasko?FunctionName=bkMirror HTTP/1.1\r\nHost: x\r\n"));
    Answer a = Exchange(server.port(), Post("bkTerminate", ""));
    EXPECT_EQ(200, a.status);
    EXPECT_EQ(0, server.Wait());
    EXPECT_TRUE(stuck.ClosedByServer());
}

TEST(Service, ServerGoesOnWhenDescriptorsRunOut) {
    Server server(kServed);
    server.SetWrapper({"/usr/bin/prlimit", "--nofile=24:24"});
    ASSERT_GT(server.Start({}), 0) << server.Stderr();
    // Idle clients take every descriptor the server has left.
    std::vector<std::unique_ptr<Connection>> idle;
    for (int i = 0; i < 30; i++)
        idle.push_back(std::make_unique<Connection>(server.port()));
    Answer refused = Exchange(server.port(), Post("bkMirror", "x"));
    EXPECT_EQ(503, refused.status);
    EXPECT_EQ("<HTML><BODY>Out of Resources</BODY></HTML>", refused.body);
    idle.clear();
    // Once the idle clients are gone the server serves again.
    Answer served;
    for (int i = 0; i < 200 && served.status != 200; i++)
        served = Exchange(server.port(), Post("bkMirror", "x"));
    EXPECT_EQ(200, served.status);
    EXPECT_NE(std::string::npos, server.Log().find("accept failed"));
}

// A fake admin server (python3 http.server on 127.0.0.1) that records every
// request it receives in a file and answers 200.
class FakeAdmin {
  public:
    FakeAdmin() {
        testutil::WriteFile(dir_ / "admin.py", R"(
import http.server, sys
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = self.rfile.read(int(self.headers.get('Content-length') or 0))
        with open(sys.argv[1], 'ab') as f:
            f.write((self.requestline + '\n' + str(self.headers)).encode() + body + b'\n====\n')
        self.send_response(200)
        self.send_header('Content-type', 'text/html')
        self.send_header('Content-length', '2')
        self.end_headers()
        self.wfile.write(b'ok')
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)");
        std::string command =
            "python3 '" + (dir_ / "admin.py") + "' '" + (dir_ / "seen.txt") + "' & echo $!; wait";
        pipe_ = popen(command.c_str(), "r");
        char line[64];
        if (fgets(line, sizeof line, pipe_)) pid_ = std::atoi(line);
        if (fgets(line, sizeof line, pipe_)) port_ = std::atoi(line);
    }
    ~FakeAdmin() {
        if (pid_ > 0) kill(pid_, SIGTERM);
        if (pipe_) pclose(pipe_);
    }
    int port() const { return port_; }
    // Waits until the fake has recorded `count` requests (bounded) and returns them.
    std::string Seen(int count) {
        std::string seen;
        for (int i = 0; i < 2000; i++) {
            seen = testutil::ReadFile(dir_ / "seen.txt");
            int n = 0;
            for (size_t at = 0; (at = seen.find("\n====\n", at)) != std::string::npos; at++)
                n++;
            if (n >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the follow-up is on its way
        }
        return seen;
    }

  private:
    testutil::TempDir dir_;
    FILE* pipe_ = nullptr;
    pid_t pid_ = -1;
    int port_ = -1;
};

TEST(StagedService, TicketCallIsAcknowledgedAndItsResultFollowsToTheAdminServer) {
    FakeAdmin admin;
    ASSERT_GT(admin.port(), 0);
    Server server(std::string(kServed) + "AuthInfo=dXNlcjpwYXNz\n");
    // The admin server gets the server's own credentials, also when -ba names others.
    ASSERT_GT(server.Start({"-as", "127.0.0.1:" + std::to_string(admin.port()), "-ba",
                            "b3RoZXI6Y3JlZA==", "-mt", "4"}),
              0)
        << server.Stderr();
    const std::string auth = "Authorization: Basic dXNlcjpwYXNz\r\n";

    Connection c(server.port());
    ASSERT_TRUE(c.Send(Post("bkMirror&SvcTicket=42", "<mirrored/>", auth)));
    Answer ack = c.Read();
    EXPECT_EQ(200, ack.status);
    EXPECT_NE(std::string::npos, ack.body.find("<comment>acknowledge from Brasko</comment>"));
    EXPECT_NE(std::string::npos, ack.body.find("<string>BKD-ST_42</string>"));
    EXPECT_TRUE(c.ClosedByServer());

    std::string seen = admin.Seen(1);
    EXPECT_NE(std::string::npos,
              seen.find("GET /Pexlor?FunctionName=pxFollowUpSuccess&SvcTicket=42 HTTP/1.1\n"))
        << seen;
    EXPECT_NE(std::string::npos, seen.find("Authorization: Basic dXNlcjpwYXNz\n")) << seen;
    EXPECT_NE(std::string::npos, seen.find("Content-type: text/xml\n")) << seen;
    EXPECT_NE(std::string::npos, seen.find("<mirrored/>\n====")) << seen;

    // A failing call reports its failure; a call without ticket is answered directly.
    EXPECT_EQ(200, Exchange(server.port(), Post("bkNothing&SvcTicket=43", "", auth)).status);
    seen = admin.Seen(2);
    EXPECT_NE(std::string::npos,
              seen.find("GET /Pexlor?FunctionName=pxFollowUpFailure&SvcTicket=43 HTTP/1.1\n"))
        << seen;
    EXPECT_NE(std::string::npos, seen.find("<HTML><BODY>Internal Server Error</BODY></HTML>")) << seen;
    Answer direct = Exchange(server.port(), Post("bkMirror", "direct", auth));
    EXPECT_EQ(200, direct.status);
    EXPECT_EQ("direct", direct.body);
    EXPECT_EQ(std::string::npos, server.Log().find("dXNlcjpwYXNz"));
}

// The staged case sends its follow-up to port 80 of 127.0.0.1: runs isolated, in
// a network of its own (server/CMakeLists.txt).
TEST(StagedService, AdminServerPortDecidesTheServing) {
    const struct {
        const char* admin;
        bool staged;
    } cases[] = {
        {"127.0.0.1:0", false},  // port 0: plain serving
        {"127.0.0.1", true},     // no port: 80, staged serving
    };
    for (const auto& c : cases) {
        Server server(kServed);
        ASSERT_GT(server.Start({"-as", c.admin, "-mt", "2"}), 0) << server.Stderr();
        Answer a = Exchange(server.port(), Post("bkMirror&SvcTicket=5", "mirrored"));
        EXPECT_EQ(200, a.status) << c.admin;
        if (c.staged)
            EXPECT_NE(std::string::npos, a.body.find("<string>BKD-ST_5</string>")) << c.admin;
        else
            EXPECT_EQ("mirrored", a.body) << c.admin;
        EXPECT_EQ(200, Exchange(server.port(), Post("bkTerminate", "")).status);
        EXPECT_EQ(0, server.Wait());
    }
}

TEST(StagedService, ServerGoesOnWhileTheAdminServerIsDown) {
    // A port that nobody listens on: the follow-up keeps trying in its request
    // thread until its time-out, while the server answers other clients.
    int closed = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    bind(closed, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(closed, reinterpret_cast<sockaddr*>(&addr), &len);
    Server server(kServed);
    ASSERT_GT(server.Start({"-as", "127.0.0.1:" + std::to_string(ntohs(addr.sin_port)), "-mt", "4"}), 0)
        << server.Stderr();
    Answer ack = Exchange(server.port(), Post("bkMirror&SvcTicket=7", "x"));
    EXPECT_EQ(200, ack.status);
    EXPECT_NE(std::string::npos, ack.body.find("BKD-ST_7"));
    Answer direct = Exchange(server.port(), Post("bkMirror", "still serving"));
    EXPECT_EQ(200, direct.status);
    EXPECT_EQ("still serving", direct.body);
    EXPECT_EQ(200, Exchange(server.port(), Post("bkTerminate", "")).status);
    EXPECT_EQ(0, server.Wait());
    close(closed);
}

}  // namespace
