// Tests of the requests to another call server and the admin-server follow-up,
// against a fake admin server in python3 that records what it receives.
#include "common/bkp.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "common/http_test_util.h"
#include "common/network.h"
#include "common/prglog.h"
#include "common/test_util.h"
#include "platform/clock.h"

// Checks the requests built for another call server and the follow-up sent after a call, first as
// serialized text and then as bytes that reach a child process. FakeAdmin starts the child through
// posix_spawnp, which needs environ, and learns its port over a pipe. A test then sends with
// SendFollowUp or QueryBrasko and searches the text from Received(). Terminator, credentials and
// connect timeout are process-wide, so the fixture resets them before a test runs.
extern char** environ;

namespace {

// The python3 fake admin server, started on a free port of 127.0.0.1 and
// stopped at the end of the scope.
class FakeAdmin {
  public:
    // Blocks until the child has written its port number and a newline to standard output, so
    // port() is known once the object exists. The status goes to the script as its last argument;
    // tests that pass 500 expect the senders to report a refusal.
    explicit FakeAdmin(int status = 200) {
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // The child gets the write end as its standard output and has no use for the read end.
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string script = std::string(TREL_TESTDATA) + "/fake_admin.py";
        std::string record = record_path();
        std::string status_text = std::to_string(status);
        // The system's interpreter starts fastest; any python3 on the path will do.
        const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        // posix_spawnp wants a null-terminated array of char pointers. They point into the named
        // strings above, which must live until the spawn call returns.
        std::vector<char*> argv = {const_cast<char*>(python), script.data(), record.data(),
                                   status_text.data(), nullptr};
        EXPECT_EQ(posix_spawnp(&pid_, python, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to close its own write end before reading. While it stays open, a child
        // that dies without printing a line would give no end of file and the loop below would
        // wait for ever.
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            line.push_back(c);
        close(out[0]);
        // atoi gives 0 for an empty line, so a child that ended early fails the check that
        // follows.
        port_ = std::atoi(line.c_str());
        EXPECT_GT(port_, 0) << "fake admin server did not start";
    }
    ~FakeAdmin() {
        kill(pid_, SIGTERM);
        // Waiting reaps the child, so no zombie is left and nothing writes to the record any more
        // when dir_ is destroyed.
        waitpid(pid_, nullptr, 0);
    }
    int port() const { return port_; }
    std::string record_path() const { return dir_ / "record.txt"; }
    // Everything received so far: request line, headers, blank line, body, "=====".
    std::string Received() const { return testutil::ReadFile(record_path()); }

  private:
    // Destroyed after the destructor body has run, so the directory outlives the child that writes
    // into it.
    testutil::TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

class BkpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetLogThreshold(LOG_NONE);
        SetEntityTerminator(nullptr);
        SetSendEntityTerminator(0);
        // Tests look for exactly this text, in recorded requests where it must appear and in the
        // log where it must not.
        SetAdminCredentials("Basic YWRtaW46c2VjcmV0");
        SetAdminConnectTimeout(kDefaultAdminConnectTimeoutMs);
    }
    static bool Has(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
};

using testutil::FreePort;

// Pins the serialized request byte by byte, including header order. The last argument 1 asks for
// "Connection: close", and the content length 13 is the size of "<wddxPacket/>".
TEST_F(BkpTest, BuildsTheRequestBetweenServers) {
    HttpRequest request;
    ASSERT_EQ(
        BuildBraskoRequestExt(&request, "adminhost", "pxFollowUpSuccess&SvcTicket=7", "<wddxPacket/>", 1), 0);
    EXPECT_EQ(request.target, "/Brasko?FunctionName=pxFollowUpSuccess&SvcTicket=7");
    std::string out;
    ASSERT_GT(SerializeHttpRequest(&request, &out), 0);
    EXPECT_EQ(out,
              "GET /Brasko?FunctionName=pxFollowUpSuccess&SvcTicket=7 HTTP/1.1\r\n"
              "Connection: close\r\n"
              "Host: adminhost\r\n"
              "User-Agent: Orvel bkp/0.1\r\n"
              "Accept: */*\r\n"
              "Authorization: Basic YWRtaW46c2VjcmV0\r\n"
              "Content-type: text/xml\r\n"
              "Content-length: 13\r\n"
              "\r\n"
              "<wddxPacket/>");
    // The shorter builder asks for keep-alive, and an empty body is still announced with length 0.
    ASSERT_EQ(BuildBraskoRequest(&request, "h", "bkStatus", ""), 0);
    EXPECT_EQ(*GetReqHeaderByName(request, "Connection"), "keep-alive");
    EXPECT_EQ(*GetReqHeaderByName(request, "Content-length"), "0");

    // Without admin credentials no Authorization header is sent.
    SetAdminCredentials("");
    ASSERT_EQ(BuildBraskoRequest(&request, "h", "bkStatus", "x"), 0);
    EXPECT_EQ(GetReqHeaderByName(request, "Authorization"), nullptr);
    ASSERT_GT(SerializeHttpRequest(&request, &out), 0);
}

// The two lengths differ on purpose: the header announces the 10 body characters, while
// content_length counts what is really sent, 10 plus the 5 of "<EOT>".
TEST_F(BkpTest, TerminatorFollowsTheBodyUnannounced) {
    SetEntityTerminator("<EOT>");
    SetSendEntityTerminator(1);
    HttpRequest request;
    ASSERT_EQ(BuildBraskoRequest(&request, "h", "f", "0123456789"), 0);
    EXPECT_EQ(*GetReqHeaderByName(request, "Content-length"), "10");
    EXPECT_EQ(request.body, "0123456789<EOT>");
    EXPECT_EQ(request.content_length, 15u);
}

// Codes without a name come back as their decimal text, as with 1, -9999 and 0.
TEST_F(BkpTest, ErrorCodeNames) {
    struct Case {
        int code;
        const char* name;
    } cases[] = {{3, "ERROR_AUTH_WkstaUserGetInfo"},
                 {15, "ERROR_AUTH_NotMemberOfGroup"},
                 {-6, "ARGUMENT_OUT_OF_RANGE"},
                 {-80, "ERROR_MEMSIZE"},
                 {-412, "XML_DOC_NOT_WELLFORMED"},
                 {1, "1"},
                 {-9999, "-9999"},
                 {0, "0"}};
    for (const Case& c : cases)
        EXPECT_EQ(ErrorCodeName(c.code), c.name) << c.code;
}

TEST_F(BkpTest, ErrorCodeNamesOfConcurrentThreadsStayApart) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 2000; ++i) {
                // Threads use separate ranges, 100000 to 101999 for the first and 800000 to 801999
                // for the last, so text taken from another thread's result can never match.
                int code = 100000 * (t + 1) + i;
                if (ErrorCodeName(code) != std::to_string(code)) ++wrong;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
}

// The record keeps "\r\n" after the request line but a bare "\n" after header lines, hence the two
// spellings in the expectations.
TEST_F(BkpTest, FollowUpReachesTheAdminServer) {
    FakeAdmin admin;
    FollowUpTarget target{"127.0.0.1", admin.port(), "127.0.0.1", 0};
    const std::string packet = "<wddxPacket version='1.0'><data><string>done</string></data></wddxPacket>";
    ASSERT_EQ(SendFollowUp(target, 42, 0, packet), 0);
    std::string received = admin.Received();
    EXPECT_TRUE(Has(received, "GET /Pexlor?FunctionName=pxFollowUpSuccess&SvcTicket=42 HTTP/1.1\r\n"))
        << received;
    EXPECT_TRUE(Has(received, "Authorization: Basic YWRtaW46c2VjcmV0\n")) << received;
    EXPECT_TRUE(Has(received, "Content-type: text/xml\n")) << received;
    EXPECT_TRUE(Has(received, "Connection: close\n")) << received;
    EXPECT_TRUE(Has(received, "User-Agent: Orvel bkp/0.1\n")) << received;
    EXPECT_TRUE(Has(received, "Content-length: " + std::to_string(packet.size()) + "\n")) << received;
    // Blank line before and marker after the packet prove that the body is the packet and nothing
    // more.
    EXPECT_TRUE(Has(received, "\n\n" + packet + "\n=====\n")) << received;
}

// A nonzero status selects pxFollowUpFailure and replaces the packet with a fixed page: 3 gives
// "Bad Request", -2 gives "Internal Server Error".
TEST_F(BkpTest, FailedCallsSendTheFailureFollowUp) {
    FakeAdmin admin;
    FollowUpTarget target{"127.0.0.1", admin.port(), "INADDR_ANY", 0};
    ASSERT_EQ(SendFollowUp(target, 7, 3, "ignored"), 0);
    // The largest 32-bit ticket must be written unsigned; a signed conversion would show -1.
    ASSERT_EQ(SendFollowUp(target, 4294967295ul, -2, "ignored"), 0);
    std::string received = admin.Received();
    EXPECT_TRUE(Has(received, "GET /Pexlor?FunctionName=pxFollowUpFailure&SvcTicket=7 HTTP/1.1\r\n"))
        << received;
    EXPECT_TRUE(Has(received, "\n\n<HTML><BODY>Bad Request</BODY></HTML>\n=====\n")) << received;
    EXPECT_TRUE(Has(received, "GET /Pexlor?FunctionName=pxFollowUpFailure&SvcTicket=4294967295 HTTP/1.1\r\n"))
        << received;
    EXPECT_TRUE(Has(received, "\n\n<HTML><BODY>Internal Server Error</BODY></HTML>\n=====\n")) << received;
    EXPECT_FALSE(Has(received, "ignored"));
}

// The request does arrive here; -5 reports the answer's status, unlike -3 for a server that can't
// be reached.
TEST_F(BkpTest, FollowUpRefusedByTheAdminServer) {
    FakeAdmin admin(500);
    FollowUpTarget target{"127.0.0.1", admin.port(), "127.0.0.1", 0};
    EXPECT_EQ(SendFollowUp(target, 1, 0, "<x/>"), -5);
    EXPECT_TRUE(Has(admin.Received(), "SvcTicket=1 HTTP/1.1"));
}

TEST_F(BkpTest, FollowUpGivesUpWhenTheAdminServerIsDown) {
    platform::TestClock clock;
    // Declared after the clock it points to, so it is destroyed first.
    platform::ScopedClock scoped(&clock);
    SetAdminConnectTimeout(4000);
    FollowUpTarget target{"127.0.0.1", FreePort(), "127.0.0.1", 0};
    int64_t before = clock.NowMicros();
    EXPECT_EQ(SendFollowUp(target, 9, 0, "<x/>"), -3);
    // The limit of 4000 ms is 4,000,000 microseconds; giving up may come at most 100 ms later.
    EXPECT_GE(clock.NowMicros() - before, 4000 * 1000);
    EXPECT_LT(clock.NowMicros() - before, 4100 * 1000);
    // The default is bounded too.
    SetAdminConnectTimeout(kDefaultAdminConnectTimeoutMs);
    before = clock.NowMicros();
    EXPECT_EQ(SendFollowUp(target, 9, 0, "<x/>"), -3);
    // The cast makes the multiplication 64 bits wide.
    EXPECT_LT(clock.NowMicros() - before, (int64_t(kDefaultAdminConnectTimeoutMs) + 100) * 1000);
}

TEST_F(BkpTest, CredentialsNeverReachTheLog) {
    testutil::TempDir dir;
    ASSERT_EQ(OpenLogfile(dir / "server.log", false), 0);
    SetLogThreshold(LOG_ALL);
    {
        // The inner scope stops the server before the log is closed and read.
        FakeAdmin admin(500);
        FollowUpTarget target{"127.0.0.1", admin.port(), "127.0.0.1", 0};
        EXPECT_EQ(SendFollowUp(target, 5, 0, "<x/>"), -5);
        int sock = -1;
        ASSERT_EQ(CreateClntSocketExt2("127.0.0.1", 0, "127.0.0.1", admin.port(), &sock, 2000), 0);
        std::string result;
        size_t length = 64;
        EXPECT_EQ(QueryBraskoAndClose(sock, "h", "<x/>", "bkStatus", &result, &length), -1);
        CloseSocket(sock);
    }
    CloseLogfile();
    std::string log = testutil::ReadFile(dir / "server.log");
    // Shows that requests were logged at all; without it the next check would also pass on an
    // empty log.
    EXPECT_TRUE(Has(log, "rewritten URI")) << log;
    EXPECT_FALSE(Has(log, "YWRtaW46c2VjcmV0")) << log;
}

// The length argument is the room on entry and the full answer size on return. With room 64 the 6
// bytes of "<ack/>" fit; with room 3 the result is "<ac", the code -2 and the length still 6.
TEST_F(BkpTest, QueryCopiesTheAnswerBody) {
    FakeAdmin admin;
    int sock = -1;
    ASSERT_EQ(CreateClntSocketExt2("127.0.0.1", 0, "127.0.0.1", admin.port(), &sock, 2000), 0);
    std::string result;
    size_t length = 64;
    EXPECT_EQ(QueryBrasko(sock, "adminhost", "<q/>", "bkStatus", 0, &result, &length), 0);
    EXPECT_EQ(result, "<ack/>");
    EXPECT_EQ(length, 6u);
    // The connection stays open for the next query.
    length = 3;
    EXPECT_EQ(QueryBraskoAndClose(sock, "adminhost", "<q/>", "bkStatus", &result, &length), -2);
    EXPECT_EQ(result, "<ac");
    EXPECT_EQ(length, 6u);
    CloseSocket(sock);
    std::string received = admin.Received();
    EXPECT_TRUE(Has(received, "GET /Brasko?FunctionName=bkStatus HTTP/1.1\r\n")) << received;
    EXPECT_TRUE(Has(received, "Connection: keep-alive\n")) << received;
    EXPECT_TRUE(Has(received, "Connection: close\n")) << received;
}

}  // namespace
