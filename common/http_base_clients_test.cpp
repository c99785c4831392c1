// The request reader and response writer driven by real clients: a listener on
// 127.0.0.1 (ephemeral port) answers each request with a description of the
// record it parsed, and curl, python3 http.client and raw sockets talk to it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "common/http_base.h"
#include "common/http_test_util.h"
#include "common/network.h"
#include "common/prglog.h"
#include "common/test_util.h"

namespace {

// Serves one connection at a time: each request is answered 200 with a text
// description of the parsed record, each refused request with its status and a
// short HTML body, after which the connection is closed.
class TestListener {
  public:
    // The socket is listening and its port is known before the thread starts, so url() gives a
    // usable address as soon as the constructor returns. Port 0 leaves the choice to the kernel,
    // which is why the number has to be read back.
    TestListener() {
        EXPECT_EQ(CreateSrvSocketExt("127.0.0.1", 0, 5, &listener_), 0);
        port_ = SocketLocalPort(listener_);
        thread_ = std::thread([this] { Run(); });
    }
    ~TestListener() {
        // The flag is set first, then the shutdown wakes an accept that is waiting. The descriptor
        // is closed only after the join, as its number could otherwise be reused while Run() still
        // accepts on it.
        stop_ = true;
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        CloseSocket(listener_);
    }
    int port() const { return port_; }
    // Counts connections, not requests. Run() raises it before serving, so a client that has
    // received an answer is already included; tests use it to prove that a connection was reused.
    int connections() const { return connections_; }
    std::string url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(port_) + target;
    }

  private:
    void Run() {
        while (!stop_) {
            int client = -1;
            std::string address;
            int rc = AcceptClient(listener_, &client, &address);
            if (rc < 0) return;  // shut down
            // A result of 0 brings no connection to serve: nothing is counted or closed here, and
            // the loop goes on with the next client.
            if (rc == 0) continue;
            ++connections_;
            Serve(client);
            CloseSocket(client);
        }
    }
    // Answers requests on one connection until a return, and leaves closing the socket to Run().
    // While a client keeps its connection open, the next one waits to be accepted.
    static void Serve(int client) {
        for (;;) {
            HttpRequest request;
            int rc = ConsumeHttpRequest(client, &request, 0);
            if (rc == 0) return;
            HttpResponse response;
            if (rc == 200) {
                CreateHttpResponse(&response, 200, "text/plain", Describe(request));
            } else {
                // Refusals come back as negated HTTP statuses, so -405 becomes an answer with
                // status 405.
                int status = -rc;
                std::string body = "<HTML><BODY>" + std::string(ReasonPhrase(status)) + "</BODY></HTML>";
                CreateHttpResponse(&response, status, "text/html", body);
            }
            std::string out;
            SerializeHttpResponse(&response, &out);
            // Only an accepted request may be followed by another. After a refusal the body can
            // still lie unread on the socket, and its bytes would be taken for the next request
            // line.
            if (SendSocket(client, out) != long(out.size()) || rc != 200 || !request.keep_alive) return;
        }
    }
    // Writes one "key=value" line per item and the body last, with no newline after it, so a test
    // can cut a binary body out from "body=" to the end.
    static std::string Describe(const HttpRequest& r) {
        std::string d = "method=" + std::to_string(int(r.method)) + "\nversion=" + std::to_string(r.version) +
                        "\ntarget=" + r.target + "\nkeep=" + std::to_string(r.keep_alive) +
                        "\nmultipart=" + std::to_string(r.multipart) + "\n";
        const char* groups = "GRE";
        int g = 0;
        // The letters in `groups` are matched to this list by position (G general, R request, E
        // entity), so both must keep the same order.
        for (const auto* group : {&r.general_headers, &r.request_headers, &r.entity_headers}) {
            for (const HttpHeader& h : *group)
                d += std::string(1, groups[g]) + ":" + h.name + "=" + h.value + "\n";
            ++g;
        }
        std::string value;
        if (GetQueryStringValue(r, "FunctionName", &value, 64) == 0) d += "FunctionName=" + value + "\n";
        const std::string kArgs = "name=\"FunctionArgs\"";
        size_t at = r.body.find(kArgs);
        std::string section;
        // The offset passed is the one just behind the name attribute. The result is the section's
        // length or a negative code, so neither an empty section nor an error adds a line.
        if (r.multipart && at != std::string::npos && ReadMultipartData(r, at + kArgs.size(), &section) > 0) {
            d += "section=" + section + "\n";
        }
        return d + "body=" + r.body;
    }

    int listener_ = -1;
    int port_ = 0;
    // Written by the test's thread and read by the listener's thread, hence atomic; the counter
    // below is shared the other way round.
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// Runs a shell command line built by the test itself and returns its standard output.
std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buf[4096];
    size_t n;
    // Appending by count keeps zero bytes, which the binary body test depends on.
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    pclose(pipe);
    return out;
}

// `--noproxy '*'` keeps proxy settings in the environment from diverting the loopback request, and
// the time limit ends a hung exchange. The arguments pass through a shell, so a URL with '&' must
// arrive quoted.
std::string Curl(const std::string& args) {
    return RunCommand("curl -s -S --noproxy '*' --max-time 30 " + args + " 2>&1");
}

// Sends raw bytes on a new connection (then half-closes it) and returns the answer.
std::string RawExchange(int port, const std::string& raw) {
    int sock = -1;
    if (CreateClntSocketExt2("127.0.0.1", 0, "127.0.0.1", port, &sock, 5000) != 0) return "no connection";
    SendSocket(sock, raw);
    // The half-close gives the server an end of input: a body announced as 10 bytes with 3 sent is
    // refused instead of waited for, and a kept connection ends after its answer, which also ends
    // the loop below.
    shutdown(sock, SHUT_WR);
    std::string answer;
    char buf[1024];
    ssize_t n;
    while ((n = recv(sock, buf, sizeof buf, 0)) > 0)
        answer.append(buf, size_t(n));
    CloseSocket(sock);
    return answer;
}

class HttpClientsTest : public ::testing::Test {
  protected:
    // The HTTP settings are shared by the whole process, so each test starts from a reset. The
    // listener member already runs at this point, but no client has connected yet.
    void SetUp() override {
        testutil::ResetHttpLayer();
        SetAddressesAllowed("127.0.0.1");
    }
    bool Has(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
    // The test framework builds a new fixture for each test, so the port is fresh and the
    // connection count starts at 0.
    TestListener listener_;
};

TEST_F(HttpClientsTest, CurlGetWithQuery) {
    std::string out = Curl("'" + listener_.url("/Brasko?FunctionName=bkStatus&x=1") + "'");
    // Method 0 is GET and version 11 stands for HTTP/1.1; with no Connection header, that version
    // keeps the connection.
    EXPECT_TRUE(Has(out, "method=0\nversion=11\ntarget=/Brasko?FunctionName=bkStatus&x=1\nkeep=1\n")) << out;
    EXPECT_TRUE(Has(out, "R:Host=127.0.0.1:" + std::to_string(listener_.port()) + "\n")) << out;
    EXPECT_TRUE(Has(out, "R:User-Agent=curl/")) << out;
    EXPECT_TRUE(Has(out, "FunctionName=bkStatus\n")) << out;
}

TEST_F(HttpClientsTest, CurlPostsABinaryBody) {
    testutil::TempDir dir;
    // The explicit length is needed because of the zero byte inside. The literal has 29
    // characters, 12 + 2 + 3 + 12, and the 30th byte is its terminating zero, so the body also
    // ends in one.
    std::string body("<wddxPacket>\r\n\0\x01\xff tail & more", 30);
    testutil::WriteFile(dir / "body.bin", body);
    // --data-binary sends the file unchanged, whereas curl's plain -d would strip the line breaks.
    // The '/' binds tighter than '+', so the path is joined before the text around it.
    std::string out = Curl("-H 'Content-Type: text/xml' --data-binary @" + dir / "body.bin" + " '" +
                           listener_.url("/Brasko?FunctionName=bkMirror") + "'");
    EXPECT_TRUE(Has(out, "method=2\n")) << out;
    EXPECT_TRUE(Has(out, "E:Content-Type=text/xml\n")) << out;
    EXPECT_TRUE(Has(out, "E:Content-Length=30\n")) << out;
    EXPECT_EQ(out.substr(out.find("body=") + 5), body);
}

TEST_F(HttpClientsTest, CurlBasicCredentials) {
    // The setting holds the encoded pair alone; the scheme word "Basic" belongs to the header and
    // is not part of it.
    ASSERT_EQ(SetClientAuthAccepted("dXNlcjpwdw=="), 0);  // user:pw
    std::string out = Curl("-u user:pw " + listener_.url("/Brasko"));
    EXPECT_TRUE(Has(out, "R:Authorization=Basic dXNlcjpwdw==\n")) << out;

    out = Curl("-i -u user:wrong " + listener_.url("/Brasko"));
    EXPECT_TRUE(Has(out, "HTTP/1.1 401 Unauthorized\r\n")) << out;
    EXPECT_TRUE(Has(out, "WWW-Authenticate: BASIC realm=\"Brasko\"\r\n")) << out;
    out = Curl("-i " + listener_.url("/Brasko"));
    EXPECT_TRUE(Has(out, "HTTP/1.1 401 Unauthorized\r\n")) << out;
    // A refused POST is answered without its body being read.
    out = Curl("-i -H 'Expect:' --data-binary 'secret body' " + listener_.url("/Brasko"));
    EXPECT_TRUE(Has(out, "HTTP/1.1 401 Unauthorized\r\n")) << out;
}

TEST_F(HttpClientsTest, CurlMultipartForm) {
    // The empty 'Expect:' stops curl from announcing the body and waiting for an interim answer.
    // --form-string takes its value literally; with -F, the leading '<' would name a file to read.
    std::string out = Curl(
        "-H 'Expect:' --form-string 'FunctionName=bkExecute' --form-string 'FunctionArgs=<wddxPacket/>' '" +
        listener_.url("/Brasko") + "'");
    EXPECT_TRUE(Has(out, "multipart=1\n")) << out;
    EXPECT_TRUE(Has(out, "E:Content-Type=multipart/form-data; boundary=")) << out;
    EXPECT_TRUE(Has(out, "section=<wddxPacket/>\n")) << out;
}

TEST_F(HttpClientsTest, CurlHttp10ClosesAfterTheAnswer) {
    std::string out = Curl("--http1.0 " + listener_.url("/a"));
    EXPECT_TRUE(Has(out, "version=10\ntarget=/a\nkeep=0\n")) << out;
    // HTTP/1.0 closes by default, as the first call shows; the explicit header reverses that for
    // both URLs.
    out = Curl("--http1.0 -H 'Connection: keep-alive' " + listener_.url("/a") + " " + listener_.url("/b"));
    EXPECT_TRUE(Has(out, "target=/a\nkeep=1\n")) << out;
    EXPECT_TRUE(Has(out, "target=/b\nkeep=1\n")) << out;
}

TEST_F(HttpClientsTest, CurlKeepsOneConnectionForSeveralUrls) {
    std::string out =
        Curl(listener_.url("/one") + " " + listener_.url("/two") + " " + listener_.url("/three"));
    EXPECT_TRUE(Has(out, "target=/one\n")) << out;
    EXPECT_TRUE(Has(out, "target=/two\n")) << out;
    EXPECT_TRUE(Has(out, "target=/three\n")) << out;
    // A single curl process reuses its connection when the server lets it, so a count of 1 shows
    // that Serve() went round its loop for the three requests.
    EXPECT_EQ(listener_.connections(), 1);
}

TEST_F(HttpClientsTest, PythonHttpClientOnOneConnection) {
    // The doubled backslashes reach Python as \r\n escapes, so the body is 3 + 2 + 3 = 8 bytes.
    // The first answer is read to its end before the second request, as http.client requires on
    // one connection.
    std::string script =
        "import http.client,sys\n"
        "c=http.client.HTTPConnection('127.0.0.1'," +
        std::to_string(listener_.port()) +
        ",timeout=30)\n"
        "c.request('POST','/Brasko?FunctionName=bkMirror',body=b'abc\\r\\ndef',headers={'Content-Type':'text/"
        "xml'})\n"
        "r=c.getresponse();print(r.status,r.getheader('Content-type'));sys.stdout.write(r.read().decode()+'|'"
        ")\n"
        "c.request('GET','/second')\n"
        "r=c.getresponse();print(r.status);sys.stdout.write(r.read().decode())\n";
    testutil::TempDir dir;
    testutil::WriteFile(dir / "client.py", script);
    const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    std::string out = RunCommand(std::string(python) + " " + dir / "client.py 2>&1");
    EXPECT_TRUE(Has(out, "200 text/plain\n")) << out;
    EXPECT_TRUE(Has(out, "E:Content-Length=8\n")) << out;
    // The script writes '|' without a newline after the first body, so the second status follows
    // it directly.
    EXPECT_TRUE(Has(out, "body=abc\r\ndef|200\n")) << out;
    EXPECT_TRUE(Has(out, "target=/second\n")) << out;
    // http.client silently reconnects after a closed connection, so the answers alone would not
    // prove reuse; the count does.
    EXPECT_EQ(listener_.connections(), 1);
}

TEST_F(HttpClientsTest, MalformedRawRequestsGetTheirStatus) {
    // The long line is 5 + 498 + 9 = 512 characters without its line break, one over the limit;
    // the request after the loop uses 497 and comes to 511.
    struct Case {
        const char* name;
        std::string raw;
        const char* status_line;
    } cases[] = {
        {"CR CR", "GET / HTTP/1.1\r\r\nHost: a\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"512-character line", "GET /" + std::string(498, 'a') + " HTTP/1.1\r\nHost: a\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"no space after the method", "GET\r\nHost: a\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"HTTP/2.0", "GET / HTTP/2.0\r\nHost: a\r\n\r\n", "HTTP/1.1 505 Not implemented"},
        {"short body", "POST / HTTP/1.1\r\nContent-length: 10\r\n\r\nabc", "HTTP/1.1 400 Bad Request"},
        {"multipart without boundary", "POST / HTTP/1.1\r\nContent-type: multipart/form-data\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         "HTTP/1.1 501 Not implemented"},
        {"method not allowed", "PUT / HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 405 Not implemented"},
        {"no headers", "GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
    };
    for (const Case& c : cases) {
        std::string answer = RawExchange(listener_.port(), c.raw);
        EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.status_line) << c.name;
        EXPECT_TRUE(Has(answer, "\r\n\r\n<HTML><BODY>")) << c.name;
    }
    // The 511-character line just fits.
    std::string answer =
        RawExchange(listener_.port(), "GET /" + std::string(497, 'a') + " HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 200 OK");
}

TEST_F(HttpClientsTest, ClientNotOnTheListGetsNoByte) {
    ASSERT_EQ(SetAddressesAllowed("10.9.9.9"), 0);
    // An empty answer differs from "no connection": the connection was established and then closed
    // without a byte.
    EXPECT_EQ(RawExchange(listener_.port(), "GET / HTTP/1.1\r\nHost: a\r\n\r\n"), "");
    std::string out = RunCommand("curl -s --noproxy '*' --max-time 30 -o /dev/null -w '%{http_code}' " +
                                 listener_.url("/") + " 2>&1");
    // curl prints 000 as the status when it received no HTTP answer.
    EXPECT_EQ(out, "000");
    // The list is changed while the listener runs, and the next connection is judged by the new
    // one.
    ASSERT_EQ(SetAddressesAllowed("10.9.9.9,127.0.0.1"), 0);
    out = RunCommand("curl -s --noproxy '*' --max-time 30 -o /dev/null -w '%{http_code}' " +
                     listener_.url("/") + " 2>&1");
    EXPECT_EQ(out, "200");
}

}  // namespace
