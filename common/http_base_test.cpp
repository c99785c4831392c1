// Tests of the HTTP message layer: raw requests and answers fed through a socket
// pair, the lookups, and the response and request writers.
#include "common/http_base.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "common/http_test_util.h"
#include "common/network.h"
#include "common/prglog.h"
#include "platform/clock.h"

namespace {

using namespace std::string_literals;

class HttpBaseTest : public ::testing::Test {
  protected:
    // These settings are process-wide and several tests change them, so they are put back before
    // each test; a test that stops early at a failed ASSERT then cannot affect the next one. The
    // realm set here is the one the 401 tests look for.
    void SetUp() override {
        testutil::ResetHttpLayer();
        SetClientAuthRealm("Brasko");
        SetEntityTerminator(nullptr);
        SetSendEntityTerminator(0);
        SetMaxRequestBody(kDefaultMaxRequestBody);
        SetRequestTimeout(kDefaultRequestTimeoutMs);
    }
};

// Writes `raw` into one end of a socket pair (then closes that end for writing)
// and runs `read` on the other end. Also returns what was left unread.
template <typename Fn>
int Feed(const std::string& raw, Fn read, std::string* rest = nullptr) {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    std::thread writer([&] {
        SendSocket(sv[1], raw);
        shutdown(sv[1], SHUT_WR);
    });
    int rc = read(sv[0]);
    if (rest != nullptr) {
        rest->clear();
        char buf[256];
        ssize_t n;
        while ((n = recv(sv[0], buf, sizeof buf, MSG_DONTWAIT)) > 0)
            rest->append(buf, size_t(n));
    }
    // Joined before the descriptors are closed, since the writer still uses sv[1].
    writer.join();
    close(sv[0]);
    close(sv[1]);
    return rc;
}

// Uses the reader without a carry, which has nowhere to keep bytes read ahead; what follows the
// request therefore stays on the socket and shows up in `rest`.
int Consume(const std::string& raw, HttpRequest* request, int allow_no_boundary = 0,
            std::string* rest = nullptr) {
    return Feed(
        raw, [&](int sock) { return ConsumeHttpRequest(sock, request, allow_no_boundary); }, rest);
}

// Success is 0 here, not 200 as with requests; the status of the answer is in the record.
int ConsumeResponse(const std::string& raw, HttpResponse* response) {
    return Feed(raw, [&](int sock) { return ConsumeHttpResponse(sock, response); });
}

TEST_F(HttpBaseTest, RequestResultsForRawRequests) {
    // Longer than the 511 characters a line may have, for both the request line and a header line.
    const std::string kLong(600, 'a');
    // The result is 200 for an accepted request, a negated HTTP status for a refused one and 0
    // when the connection brought no request. Near misses differ: "GET/x" has no blank at all and
    // gives -400, while in "GET/ HTTP/1.1" the word "GET/" is read as a method and gives -405.
    struct Case {
        const char* name;
        std::string raw;
        int result;
    } cases[] = {
        {"no header lines", "GET /x HTTP/1.1\r\n\r\n", -400},
        {"lower-case method and protocol", "get /Brasko?FunctionName=bkStatus http/1.0\r\nHost: a\r\n\r\n",
         200},
        {"blank after version", "GET / HTTP/1.1 \r\nHost: a\r\n\r\n", -505},
        {"HTTP/2.0", "GET / HTTP/2.0\r\nHost: a\r\n\r\n", -505},
        {"no space after method", "GET/x\r\nHost: a\r\n\r\n", -400},
        {"method word running into target", "GET/ HTTP/1.1\r\nHost: a\r\n\r\n", -405},
        {"no space after target", "GET /\r\nHost: a\r\n\r\n", -400},
        {"no slash after protocol", "GET / HTTP1.1\r\nHost: a\r\n\r\n", -400},
        {"other protocol", "GET / FTP/1.0\r\nHost: a\r\n\r\n", -501},
        {"unknown method", "FETCH / HTTP/1.1\r\nHost: a\r\n\r\n", -405},
        {"method not allowed", "DELETE / HTTP/1.1\r\nHost: a\r\n\r\n", -405},
        {"CR CR in request line", "GET / HTTP/1.0\r\r\nHost: a\r\n\r\n", -400},
        {"request line too long", "GET /" + kLong + " HTTP/1.1\r\nHost: a\r\n\r\n", -400},
        {"header line too long", "GET / HTTP/1.1\r\nHost: " + kLong + "\r\n\r\n", -400},
        {"header without colon", "GET / HTTP/1.1\r\nHost a\r\n\r\n", -400},
        {"one-character header name", "GET / HTTP/1.1\r\nH: a\r\n\r\n", -400},
        {"blank before colon", "POST / HTTP/1.1\r\nContent-length : 3\r\n\r\nabc", -400},
        {"unknown header ignored", "GET / HTTP/1.1\r\nKeep-Alive: 300\r\nX-Trace: 1\r\n\r\n", 200},
        {"only unknown headers", "GET / HTTP/1.1\r\nAcceptx: y\r\n\r\n", 200},
        {"chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", -501},
        {"identity coding", "POST / HTTP/1.1\r\nTransfer-Encoding: identity\r\nContent-length: 1\r\n\r\nx",
         200},
        {"non-numeric length", "POST / HTTP/1.1\r\nContent-length: abc\r\n\r\n", -400},
        {"negative length", "POST / HTTP/1.1\r\nContent-length: -5\r\n\r\n", -400},
        {"conflicting lengths", "POST / HTTP/1.1\r\nContent-length: 1\r\nContent-Length: 2\r\n\r\nxy", -400},
        {"short body", "POST / HTTP/1.1\r\nContent-length: 10\r\n\r\nabc", -400},
        {"multipart on GET", "GET / HTTP/1.1\r\nContent-type: multipart/form-data; boundary=x\r\n\r\n", -400},
        {"multipart without boundary", "POST / HTTP/1.1\r\nContent-type: multipart/form-data\r\n\r\n", -400},
        {"closed before anything", "", 0},
        {"empty first line", "\r\n", 0},
    };
    for (const Case& c : cases) {
        HttpRequest request;
        EXPECT_EQ(Consume(c.raw, &request), c.result) << c.name;
    }
}

TEST_F(HttpBaseTest, RequestRecordHoldsLineHeadersAndBody) {
    HttpRequest request;
    std::string rest;
    // The `s` suffix makes a std::string from the whole literal, so the zero byte does not end it.
    // The length "12abc" counts as 12, because its leading digits are used; the body is 5 + 1 + 6
    // = 12 bytes.
    ASSERT_EQ(Consume("POST /Brasko?FunctionName=bkMirror HTTP/1.1\r\n"
                      "Host: localhost\r\nAccept-Lang: de\r\nConnection: close\r\n"
                      "Content-length: 12abc\r\nX-Other: 1\r\n\r\n"
                      "hello\0world!NEXT"s,
                      &request, 0, &rest),
              200);
    EXPECT_EQ(request.method, HttpMethod::POST);
    EXPECT_EQ(request.version, kHttp11);
    EXPECT_EQ(request.target, "/Brasko?FunctionName=bkMirror");
    EXPECT_EQ(request.line_terminator, "\r\n");
    EXPECT_FALSE(request.keep_alive);
    // Headers are sorted into groups: Connection is general, Host and Accept-Lang are request
    // headers, Content-length is an entity header. X-Other belongs to no group and is dropped, so
    // the lookup below returns null for it.
    ASSERT_EQ(request.general_headers.size(), 1u);
    ASSERT_EQ(request.request_headers.size(), 2u);
    EXPECT_EQ(request.request_headers[1].name, "Accept-Lang");
    EXPECT_EQ(request.request_headers[1].value, "de");
    ASSERT_EQ(request.entity_headers.size(), 1u);
    EXPECT_EQ(request.content_length, 12u);
    EXPECT_EQ(request.body, std::string("hello\0world!", 12));
    EXPECT_EQ(rest, "NEXT");  // nothing beyond the body is consumed
    // The lookup ignores case and returns a pointer, null when the header is absent, so it must be
    // checked before use where the header is not certain.
    EXPECT_EQ(*GetReqHeaderByName(request, "HOST"), "localhost");
    EXPECT_EQ(GetReqHeaderByName(request, "X-Other"), nullptr);
    EXPECT_EQ(GetReqHeaderByName(request, ""), nullptr);
    // The kinds are 1 for general, 2 for request, 3 for entity and 0 when the request has no such
    // header.
    EXPECT_EQ(GetHeaderKind(request, "connection"), 1);
    EXPECT_EQ(GetHeaderKind(request, "accept-lang"), 2);
    EXPECT_EQ(GetHeaderKind(request, "content-LENGTH"), 3);
    EXPECT_EQ(GetHeaderKind(request, "Server"), 0);
}

TEST_F(HttpBaseTest, HeaderBlockLargerThanOnePeekLeavesTheBodyInPlace) {
    // Lines of 500 characters cross the reader's chunk boundaries.
    std::string raw = "POST /big HTTP/1.1\r\n";
    // Each line is 8 + 490 + 2 = 500 bytes, so the 22 long lines make 11000. Fourteen Accept lines
    // are as many as the request group can hold, and each carries its own letter, so a lost or
    // repeated line would show.
    for (int i = 0; i < 14; ++i)
        raw += "Accept: " + std::string(490, char('a' + i)) + "\r\n";
    for (int i = 0; i < 8; ++i)
        raw += "Pragma: " + std::string(490, 'p') + "\r\n";
    raw += "Content-length: 4\r\n\r\nbodyGET / HTTP/1.1\r\n";
    // Guards the purpose of the test: should the chunk size grow, this fails instead of letting
    // the header block fit into fewer reads unnoticed.
    ASSERT_GT(raw.size(), 2 * kLineReaderChunk);
    HttpRequest request;
    std::string rest;
    ASSERT_EQ(Consume(raw, &request, 0, &rest), 200);
    ASSERT_EQ(request.request_headers.size(), 14u);
    // The last of the 14 lines has the letter 'a' + 13, which is 'n'.
    EXPECT_EQ(request.request_headers[13].value, std::string(490, 'n'));
    EXPECT_EQ(request.general_headers.size(), 8u);
    EXPECT_EQ(request.body, "body");
    // The start of the next request must still be on the socket, although the head took several
    // reads.
    EXPECT_EQ(rest, "GET / HTTP/1.1\r\n");
}

TEST_F(HttpBaseTest, KeepAliveFollowsVersionAndConnectionHeader) {
    struct Case {
        std::string raw;
        uint8_t version;
        bool keep_alive;
    } cases[] = {
        {"GET / HTTP/1.0\r\nHost: a\r\n\r\n", kHttp10, false},
        {"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", kHttp10, true},
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", kHttp11, true},
        {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", kHttp11, false},
    };
    // Without a Connection header the version decides: 1.0 closes and 1.1 keeps. The header
    // overrides either default, and "Keep-Alive" shows that its value is compared without regard
    // to case.
    for (const Case& c : cases) {
        HttpRequest request;
        ASSERT_EQ(Consume(c.raw, &request), 200) << c.raw;
        EXPECT_EQ(request.version, c.version) << c.raw;
        EXPECT_EQ(request.keep_alive, c.keep_alive) << c.raw;
    }
}

TEST_F(HttpBaseTest, LineFeedOnlyRequestKeepsItsTerminator) {
    HttpRequest request;
    ASSERT_EQ(Consume("GET /a HTTP/1.1\nHost: x\n\n", &request), 200);
    // The terminator is recorded because ReadMultipartData later uses it to split the body into
    // lines.
    EXPECT_EQ(request.line_terminator, "\n");
    EXPECT_EQ(request.target, "/a");
}

TEST_F(HttpBaseTest, ZeroContentLengthIsAnEmptyBody) {
    HttpRequest request;
    std::string rest;
    // A length of 0 is valid and reads nothing, so "GET" stays on the socket for the next request.
    ASSERT_EQ(Consume("POST / HTTP/1.1\r\nContent-length: 0\r\n\r\nGET", &request, 0, &rest), 200);
    EXPECT_EQ(request.content_length, 0u);
    EXPECT_TRUE(request.body.empty());
    EXPECT_EQ(rest, "GET");
}

// Waits until the reader has taken every byte sent to `sock` (bounded).
bool AllTaken(int sock) {
    int unread = -1;
    for (int i = 0; i < 10000 && (ioctl(sock, FIONREAD, &unread) != 0 || unread != 0); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return unread == 0;
}

TEST_F(HttpBaseTest, RequestMustArriveWholeWithinItsTimeOut) {
    // The client sends a byte for every 10 s of the clock, far within the
    // receive time-out of each wait, in the head or in the body; the request
    // still ends once 30 s have passed since its read began.
    platform::TestClock clock;
    platform::ScopedClock scoped(&clock);
    SetReceiveTimeout(kDefaultReceiveTimeoutMs);
    SetRequestTimeout(30000);
    // Three bytes of each trickle are sent. "Hos" does not complete a header line and "abc" does
    // not fill a body of 10, so neither request can end in any way but by time.
    const struct {
        const char* name;
        std::string start;
        std::string trickle;
    } cases[] = {
        {"head", "POST /x HTTP/1.1\r\n", "Host: x\r\n"},
        {"body", "POST /x HTTP/1.1\r\nContent-length: 10\r\n\r\n", "abcdefghij"},
    };
    for (const auto& c : cases) {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        ASSERT_EQ(SendSocket(sv[1], c.start), long(c.start.size()));
        HttpRequest request;
        RequestCarry carry;
        // The read blocks until the request is complete or timed out, so it runs on another thread
        // while this one sends and moves the clock.
        auto read = std::async(std::launch::async,
                               [&] { return ConsumeHttpRequestBuffered(sv[0], &carry, &request, 0); });
        // If the clock moved before the read had started, the read would measure from a later time
        // and the three steps would not reach its limit.
        ASSERT_TRUE(AllTaken(sv[0])) << c.name;  // the read has begun
        for (int i = 0; i < 3; i++) {
            ASSERT_EQ(SendSocket(sv[1], c.trickle.substr(size_t(i), 1)), 1);
            // Each byte must be taken before the clock moves, so that its arrival counts at the
            // earlier time.
            ASSERT_TRUE(AllTaken(sv[0])) << c.name;
            // Checked at 0, 10 and 20 seconds: the read must still be waiting, so ending too early
            // fails as well as ending too late.
            EXPECT_NE(read.wait_for(std::chrono::seconds(0)), std::future_status::ready) << c.name << " " << i;
            clock.Advance(10 * 1000 * 1000);
        }
        // The third step brings the clock to 30 seconds and nothing more is sent, so the reader
        // has to notice the limit by itself. The 60 seconds here are real time and only bound the
        // wait.
        ASSERT_EQ(read.wait_for(std::chrono::seconds(60)), std::future_status::ready) << c.name;
        EXPECT_EQ(read.get(), -408) << c.name;
        close(sv[0]);
        close(sv[1]);
    }
}

TEST_F(HttpBaseTest, KeptConnectionTakesLineBreaksAndWaitsForNoRequest) {
    // A kept connection's next read: line breaks before a request belong to no
    // request, and when nothing of a request is there the reader does not wait.
    // The connection stays open; its bytes come on the socket or read ahead.
    const struct {
        const char* name;
        std::string bytes;
        int result;
    } cases[] = {
        {"nothing", "", kRequestNotYet},
        {"line breaks only", "\r\n\n\r\n", kRequestNotYet},
        {"line break before a request", "\r\nGET /x HTTP/1.1\r\nHost: a\r\n\r\n", 200},
    };
    for (const auto& c : cases) {
        // Each case runs twice, with the bytes waiting on the socket and with the same bytes
        // already in the carry, since a kept connection can meet either.
        for (bool read_ahead : {false, true}) {
            int sv[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
            RequestCarry carry;
            if (read_ahead) carry.bytes = c.bytes;
            if (!read_ahead && !c.bytes.empty()) {
                ASSERT_EQ(SendSocket(sv[1], c.bytes), long(c.bytes.size()));
            }
            HttpRequest request;
            // The peer's end is open, so an empty socket means "not yet"; the result 0 is for a
            // peer that has closed.
            EXPECT_EQ(ConsumeHttpRequestBuffered(sv[0], &carry, &request, 0), c.result) << c.name << read_ahead;
            EXPECT_EQ(carry.bytes, "") << c.name << read_ahead;
            // The line breaks must be gone from the socket too, or a wait for input would report
            // the same bytes again.
            EXPECT_EQ(SocketHasInput(sv[0]), kSocketIdle) << c.name << read_ahead;
            if (c.result == 200) {
                EXPECT_EQ(request.target, "/x") << c.name << read_ahead;
            }
            close(sv[0]);
            close(sv[1]);
        }
    }
}

TEST_F(HttpBaseTest, LineBreaksBeforeARequestLineCountAgainstTheRequestTimeOut) {
    // A kept connection's line breaks are taken without an answer, each read
    // when it comes; once they have come for the request time-out (10 s here)
    // the read ends with -408. A pause longer than the time-out begins a new
    // count, and so does a request line.
    platform::TestClock clock;
    platform::ScopedClock scoped(&clock);
    SetRequestTimeout(10000);
    struct Step {
        // Counted from the step before, not from the start of the case.
        int64_t after_s;  // clock seconds before the bytes are sent
        std::string bytes;
        int result;
    };
    const std::string request = "GET /x HTTP/1.1\r\nHost: a\r\n\r\n";
    const struct {
        const char* name;
        // In the first case the breaks come at 0, 4, 8 and 10 seconds, and the last reaches the
        // limit of 10. In the second the pause of 11 starts a new count, which stands at 5 + 4 = 9
        // at the end. In the third the request at 8 ends the count; a new one starts at 16 and
        // stands at 8 when the last break comes at 24.
        std::vector<Step> steps;
    } cases[] = {
        {"line breaks for the time-out",
         {{0, "\r\n", kRequestNotYet}, {4, "\r\n\r\n", kRequestNotYet}, {4, "\n", kRequestNotYet}, {2, "\r\n", -408}}},
        {"a pause longer than the time-out",
         {{0, "\r\n", kRequestNotYet}, {11, "\r\n", kRequestNotYet}, {5, "\r\n", kRequestNotYet}, {4, "\r\n", kRequestNotYet}}},
        {"a request line between",
         {{0, "\r\n", kRequestNotYet}, {8, request, 200}, {8, "\r\n", kRequestNotYet}, {8, "\r\n", kRequestNotYet}}},
    };
    for (const auto& c : cases) {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        // One carry belongs to one connection and is handed to each of its reads, so it is created
        // outside the loop over the steps.
        RequestCarry carry;
        for (size_t i = 0; i < c.steps.size(); i++) {
            // Advance() takes microseconds, so 4 seconds become 4000000.
            clock.Advance(c.steps[i].after_s * 1000 * 1000);
            ASSERT_EQ(SendSocket(sv[1], c.steps[i].bytes), long(c.steps[i].bytes.size()));
            HttpRequest got;
            EXPECT_EQ(ConsumeHttpRequestBuffered(sv[0], &carry, &got, 0), c.steps[i].result) << c.name << " " << i;
        }
        close(sv[0]);
        close(sv[1]);
    }
}

TEST_F(HttpBaseTest, KeptConnectionTellsWhenBytesMayWaitOnItsSocket) {
    // A request is followed by the start of the next, all sent before the
    // read. Read with a receive that does not fill the chunk, the start is
    // carried; behind a body read to its exact end, behind a request that
    // ends exactly where a receive filled the chunk, or when the socket is
    // read without read-ahead (bodies ended by a terminator), it stays on the
    // socket, and the carry says that bytes may wait there.
    auto post = [](size_t body) {
        return "POST /x HTTP/1.1\r\nContent-length: " + std::to_string(body) + "\r\n\r\n" + std::string(body, 'b');
    };
    size_t filling = 0;  // the body that makes the request exactly one chunk long
    // Searched step by step because the head grows with the digits of the length: from 9 to 10 the
    // request gains two bytes, not one. A size can be skipped that way, which the assertion below
    // would report.
    while (post(filling).size() < kLineReaderChunk)
        filling++;
    ASSERT_EQ(post(filling).size(), kLineReaderChunk);
    const struct {
        const char* name;
        std::string request;
        // True when the start of the next request is expected on the socket, false when it is
        // expected in the carry.
        bool unread;
        bool terminated = false;
    } cases[] = {
        {"short body", post(100), false},
        {"body longer than the chunk", post(10000), true},
        {"request filling the chunk", post(filling), true},
        {"terminated body", post(100), true, true},
    };
    for (const auto& c : cases) {
        // The terminator settings are process-wide, so each case sets both, which also switches
        // them off for a case without a terminator.
        SetEntityTerminator(c.terminated ? "#EOT#" : nullptr);
        SetSendEntityTerminator(c.terminated ? 1 : 0);
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        // "GET /next" is 9 bytes. Everything is sent before the read, so where those bytes end up
        // depends on the reader alone and not on timing.
        ASSERT_EQ(SendSocket(sv[1], c.request + "GET /next"), long(c.request.size() + 9));
        RequestCarry carry;
        HttpRequest got;
        EXPECT_EQ(ConsumeHttpRequestBuffered(sv[0], &carry, &got, 0), 200) << c.name;
        EXPECT_EQ(carry.unread, c.unread) << c.name;
        // The bytes are in one place only: either the carry holds them and the socket is idle, or
        // the carry is empty and the socket has data. A caller that waited on the socket alone
        // would miss the first case.
        EXPECT_EQ(carry.bytes, c.unread ? "" : "GET /next") << c.name;
        EXPECT_EQ(SocketHasInput(sv[0]), c.unread ? kSocketData : kSocketIdle) << c.name;
        close(sv[0]);
        close(sv[1]);
    }
}

TEST_F(HttpBaseTest, BytesMayWaitOnTheSocketUntilAReadComesBackShort) {
    // Two requests end exactly where the receive that read them filled the
    // chunk, and the start of a third waits on the socket. The second is
    // taken from the carry without a receive: the socket may still hold
    // more, and the carry says so until a receive comes back short.
    auto post = [](size_t body) {
        return "POST /x HTTP/1.1\r\nContent-length: " + std::to_string(body) + "\r\n\r\n" + std::string(body, 'b');
    };
    const std::string first = post(10);
    size_t filling = 0;
    // The first request is counted in, so one receive of a full chunk brings exactly the two
    // requests.
    while (first.size() + post(filling).size() < kLineReaderChunk)
        filling++;
    ASSERT_EQ(first.size() + post(filling).size(), kLineReaderChunk);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    const std::string next = "GET /next HTTP/1.1\r\nHost: a\r\n\r\n";
    const std::string all = first + post(filling) + next;
    ASSERT_EQ(SendSocket(sv[1], all), long(all.size()));
    RequestCarry carry;
    HttpRequest got;
    // The first read receives the full chunk, takes 10 body bytes and leaves the second request in
    // the carry. The second read needs no receive, so `unread` stays true. The third receives the
    // short GET, which does not fill the chunk, and `unread` becomes false. The GET has no length
    // header, hence 0.
    const struct {
        size_t content_length;
        bool unread;
    } reads[] = {{10, true}, {filling, true}, {0, false}};
    for (const auto& r : reads) {
        EXPECT_EQ(ConsumeHttpRequestBuffered(sv[0], &carry, &got, 0), 200) << r.content_length;
        EXPECT_EQ(got.content_length, r.content_length);
        EXPECT_EQ(carry.unread, r.unread) << r.content_length;
    }
    // `got` is used for all three reads, so this also shows that the last one replaced the earlier
    // target.
    EXPECT_EQ(got.target, "/next");
    close(sv[0]);
    close(sv[1]);
}

TEST_F(HttpBaseTest, LineBreaksAreSkippedWithoutARequestRead) {
    // What a kept connection's client sent while no one can serve it: line
    // breaks are taken and dropped, anything else is a request left in the
    // carry; nothing is waited for.
    platform::TestClock clock;
    platform::ScopedClock scoped(&clock);
    SetRequestTimeout(10000);
    const struct {
        const char* name;
        std::string bytes;
        // When set, the client closes its writing side after sending, which must give 0 and not
        // "not yet".
        bool end;
        int result;
        std::string carried;
    } cases[] = {
        {"nothing", "", false, kRequestNotYet, ""},
        {"line breaks", "\r\n\n\r\n", false, kRequestNotYet, ""},
        {"a chunk of line breaks and more", std::string(2 * kLineReaderChunk + 2, '\n'), false, kRequestNotYet, ""},
        {"line breaks before a request", "\r\nGET /x", false, 200, "GET /x"},
        {"the client's end", "\r\n", true, 0, ""},
    };
    for (const auto& c : cases) {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        if (!c.bytes.empty()) {
            ASSERT_EQ(SendSocket(sv[1], c.bytes), long(c.bytes.size()));
        }
        if (c.end) shutdown(sv[1], SHUT_WR);
        RequestCarry carry;
        // A result of 200 means only that something other than a line break came. "GET /x" is not
        // a complete request; it is left unparsed in the carry for the next read of the
        // connection.
        EXPECT_EQ(SkipLineBreaksBuffered(sv[0], &carry), c.result) << c.name;
        EXPECT_EQ(carry.bytes, c.carried) << c.name;
        EXPECT_FALSE(carry.unread) << c.name;
        close(sv[0]);
        close(sv[1]);
    }
    // Line breaks that have come for the request time-out end the wait.
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    RequestCarry carry;
    // The breaks come at 0, 6 and 12 seconds. No pause is longer than the 10 seconds allowed, so
    // the count runs on from the first and the third break exceeds it.
    const struct {
        int64_t after_s;
        int result;
    } steps[] = {{0, kRequestNotYet}, {6, kRequestNotYet}, {6, -408}};
    for (const auto& step : steps) {
        clock.Advance(step.after_s * 1000 * 1000);
        ASSERT_EQ(SendSocket(sv[1], "\r\n"), 2);
        EXPECT_EQ(SkipLineBreaksBuffered(sv[0], &carry), step.result) << step.after_s;
    }
    close(sv[0]);
    close(sv[1]);
}

TEST_F(HttpBaseTest, BodyOverTheLimitIsRefusedUnread) {
    SetMaxRequestBody(10);
    HttpRequest request;
    std::string rest;
    // The length header alone decides: 11 is over 10, so the request is refused before any body
    // byte is taken, and all 11 stay on the socket.
    EXPECT_EQ(Consume("POST / HTTP/1.1\r\nContent-length: 11\r\n\r\n01234567890", &request, 0, &rest), -400);
    EXPECT_EQ(rest, "01234567890");
    // This length is 2 to the power of 32. Cut to the 32 bits of content_length it would become 0
    // and pass the limit, so the check must be made on the full number.
    EXPECT_EQ(Consume("POST / HTTP/1.1\r\nContent-length: 4294967296\r\n\r\n", &request), -400);
    // A body exactly at the limit is accepted.
    ASSERT_EQ(Consume("POST / HTTP/1.1\r\nContent-length: 10\r\n\r\n0123456789", &request), 200);
}

TEST_F(HttpBaseTest, HeaderGroupOverflowIsRefused) {
    std::string raw = "GET / HTTP/1.1\r\n";
    // Fourteen lines fill the request group exactly; a repeated name takes a slot each time.
    for (int i = 0; i < 14; ++i)
        raw += "Accept: a\r\n";
    HttpRequest request;
    EXPECT_EQ(Consume(raw + "\r\n", &request), 200);
    EXPECT_EQ(request.request_headers.size(), kRequestHeaderSlots);
    // The fifteenth is refused as a whole request, not silently dropped.
    EXPECT_EQ(Consume(raw + "Accept: one too many\r\n\r\n", &request), -400);

    // Headers nobody stores still count: an endless header block is cut off.
    std::string unknown = "GET / HTTP/1.1\r\n";
    // Exactly the permitted number of lines is accepted, and one more is refused, although none of
    // them is stored.
    for (size_t i = 0; i < kMaxHeaderLines; ++i)
        unknown += "X-Filler: " + std::to_string(i) + "\r\n";
    EXPECT_EQ(Consume(unknown + "\r\n", &request), 200);
    EXPECT_EQ(Consume(unknown + "X-Filler: last\r\n\r\n", &request), -400);
}

TEST_F(HttpBaseTest, MultipartBoundaryIsTakenFromContentType) {
    // The record's boundary is the header's text with "--" in front, as it appears in the body. It
    // is taken up to the end of the line, so quotes, a further parameter and a trailing blank all
    // stay in it.
    struct Case {
        const char* header;
        int allow_no_boundary;
        int result;
        bool multipart;
        const char* boundary;
    } cases[] = {
        {"multipart/form-data; boundary=AbC", 0, 200, true, "--AbC"},
        {"multipart/form-data; boundary=\"q r\"; x=1 ", 0, 200, true, "--\"q r\"; x=1 "},
        {"multipart/form-data", 1, 200, false, ""},
        {"Multipart/form-data", 0, 200, false, ""},  // prefix compared in exact case
    };
    for (const Case& c : cases) {
        HttpRequest request;
        std::string raw = std::string("POST / HTTP/1.1\r\nContent-type: ") + c.header + "\r\n\r\n";
        // With allow_no_boundary set, a missing boundary is accepted and the request is handled as
        // not multipart. The capital M has the same effect without the flag, as the type is then
        // not recognised as multipart.
        ASSERT_EQ(Consume(raw, &request, c.allow_no_boundary), c.result) << c.header;
        EXPECT_EQ(request.multipart, c.multipart) << c.header;
        EXPECT_EQ(request.boundary, c.boundary) << c.header;
    }
}

TEST_F(HttpBaseTest, CredentialsAreCheckedBeforeTheBody) {
    ASSERT_EQ(SetClientAuthAccepted("dXNlcjpwdw=="), 0);
    // The scheme word may be in any case, as "basic" shows, but the encoded pair must match
    // exactly: one changed letter or one extra character gives -401.
    struct Case {
        const char* authorization;
        int result;
    } cases[] = {
        {nullptr, -401},
        {"Authorization: Basic dXNlcjpwdw==", 200},
        {"Authorization: basic dXNlcjpwdw==", 200},
        {"Authorization: Basic dXNlcjpwdW==", -401},
        {"Authorization: Basic DXNlcjpwdw==", -401},
        {"Authorization: Basic dXNlcjpwdw==x", -401},
        {"Authorization: Basic ", -401},
        {"Authorization: Digest dXNlcjpwdw==", -401},
    };
    for (const Case& c : cases) {
        HttpRequest request;
        std::string raw = "POST /p HTTP/1.1\r\nContent-length: 5\r\n";
        if (c.authorization != nullptr) raw += std::string(c.authorization) + "\r\n";
        raw += "\r\nhello";
        std::string rest;
        ASSERT_EQ(Consume(raw, &request, 0, &rest), c.result) << (c.authorization ? c.authorization : "none");
        // A refused request is handed over, without its body, for the 401 answer.
        EXPECT_EQ(request.target, "/p");
        EXPECT_EQ(request.body, c.result == 200 ? "hello" : "");
        // A refused request must not keep the connection, because its unread "hello" would be
        // taken for the start of the next one.
        EXPECT_EQ(request.keep_alive, c.result == 200);
    }
    EXPECT_EQ(SetClientAuthAccepted(""), 0);
    EXPECT_EQ(IsClientAuthRequired(), 0);
    HttpRequest request;
    // With the check off, a request without an Authorization header is accepted again.
    EXPECT_EQ(Consume("GET / HTTP/1.1\r\nHost: a\r\n\r\n", &request), 200);
}

TEST_F(HttpBaseTest, SettingsRefuseOutOfRangeValues) {
    // A method number outside the range gives -2 and a switch value other than 0 or 1 gives -1.
    EXPECT_EQ(SetHttpMethodAllowed(8, 1), -2);
    EXPECT_EQ(SetHttpMethodAllowed(-1, 1), -2);
    EXPECT_EQ(SetHttpMethodAllowed(0, 2), -1);
    // These pairs test each length limit from both sides: 257 characters for the credentials, 33
    // for the realm and 64 for the terminator are the longest accepted.
    EXPECT_EQ(SetClientAuthAccepted(std::string(257, 'c').c_str()), 0);
    EXPECT_EQ(SetClientAuthAccepted(std::string(258, 'd').c_str()), -2);
    EXPECT_EQ(IsClientAuthRequired(), 1);
    // Checks the 257 characters set first: the refused call with 258 must leave them in force, and
    // the check must not fall away.
    std::string auth = "Basic " + std::string(257, 'c');
    EXPECT_EQ(IsAuthorized(&auth), 1);  // the old setting stays
    EXPECT_EQ(SetClientAuthRealm(""), -9);
    EXPECT_EQ(SetClientAuthRealm(nullptr), -9);
    EXPECT_EQ(SetClientAuthRealm(std::string(34, 'r').c_str()), -2);
    EXPECT_EQ(SetClientAuthRealm(std::string(33, 'r').c_str()), 0);
    EXPECT_EQ(SetEntityTerminator(std::string(65, 'e').c_str()), -1);
    EXPECT_EQ(SetEntityTerminator(std::string(64, 'e').c_str()), 0);
    EXPECT_EQ(SetSendEntityTerminator(2), -1);
    HttpMethod method;
    // The result has three values: 1 for an allowed method, 0 for a known method that is not
    // allowed, which is still stored in `method`, and -1 for an unknown word. The name is matched
    // without regard to case but as a whole, so "GETS" is not GET.
    EXPECT_EQ(IsMethodAllowed("Post", &method), 1);
    EXPECT_EQ(method, HttpMethod::POST);
    EXPECT_EQ(IsMethodAllowed("options", &method), 0);
    EXPECT_EQ(method, HttpMethod::OPTIONS);
    EXPECT_EQ(IsMethodAllowed("GETS", &method), -1);
}

TEST_F(HttpBaseTest, HeaderClassifiersMatchNamesAndPrefixes) {
    // Each classifier gives 1 for a name of its group, 0 for another name and -6 for a line
    // without a colon or with a name of one character. A name may be shortened: "Accept-Lang"
    // matches, and "Co" begins known names in three groups at once. "Acceptx" begins none.
    struct Case {
        const char* line;
        int general, request, entity, response;
    } cases[] = {
        {"Connection: close", 1, 0, 0, 0},
        {"Accept-Lang: de", 0, 1, 0, 0},
        {"accept-language: de", 0, 1, 0, 0},
        {"Acceptx: y", 0, 0, 0, 0},
        {"Content-Type: text/xml", 0, 0, 1, 0},
        {"WWW-Authenticate: x", 0, 0, 0, 1},
        {"Co: x", 1, 1, 1, 0},
        {"X: y", -6, -6, -6, -6},
        {"NoColon", -6, -6, -6, -6},
    };
    for (const Case& c : cases) {
        size_t colon = 0;
        EXPECT_EQ(IsGeneralHeader(c.line, &colon), c.general) << c.line;
        EXPECT_EQ(IsRequestHeader(c.line, &colon), c.request) << c.line;
        EXPECT_EQ(IsEntityHeader(c.line, &colon), c.entity) << c.line;
        EXPECT_EQ(IsResponseHeader(c.line, &colon), c.response) << c.line;
    }
    std::vector<HttpHeader> headers;
    // The 4 is the position of the colon. The name is what stands before it, and the value begins
    // after the run of colons and blanks and keeps its trailing blank.
    EXPECT_EQ(AssignHeaderData("Host:: \tx: y ", 4, &headers), 1);
    EXPECT_EQ(headers[0].name, "Host");
    EXPECT_EQ(headers[0].value, "\tx: y ");  // ':' and ' ' are skipped, a tab is not
}

TEST_F(HttpBaseTest, QueryParameterIsFoundOnlyByItsWholeName) {
    HttpRequest request;
    // The name stands in the path and inside xFunctionName as well; neither may be taken for the
    // parameter, whose value is "b".
    request.target = "/FunctionName=p?xFunctionName=a&FunctionName=b&Empty=&Long=0123456789";
    struct Case {
        const char* name;
        // The limit includes one place for a terminator, so a value of 10 characters needs 11 and
        // is refused with -4 at 10.
        size_t max;
        int result;
        const char* value;
    } cases[] = {
        {"FunctionName", 64, 0, "b"},  {"Function", 64, -2, ""},
        {"xFunctionName", 64, 0, "a"}, {"Empty", 64, -3, ""},
        {"Long", 11, 0, "0123456789"}, {"Long", 10, -4, ""},
        {"Missing", 64, -2, ""},       {"", 64, -1, ""},
    };
    for (const Case& c : cases) {
        // Starts with old text to show that a failed lookup clears the value, so a caller cannot
        // go on with the previous one. The codes are -1 for an unusable name, -2 for not found, -3
        // for empty and -4 for too long.
        std::string value = "stale";
        EXPECT_EQ(GetQueryStringValue(request, c.name, &value, c.max), c.result) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
    std::string value;
    EXPECT_EQ(GetQueryStringValue(request, std::string(127, 'n'), &value, 64), -1);
    // A name of 126 characters is still searched for and just not found, while 127 is refused
    // before the search.
    EXPECT_EQ(GetQueryStringValue(request, std::string(126, 'n'), &value, 64), -2);
    request.target = "/Brasko?SvcTicket=42";
    EXPECT_EQ(GetQueryStringValue(request, "SvcTicket", &value, 64), 0);
    EXPECT_EQ(value, "42");
    request.target = "/FunctionName=x";
    // Without a '?' there is no query, even if the path looks like a parameter.
    EXPECT_EQ(GetQueryStringValue(request, "FunctionName", &value, 64), -2);
}

TEST_F(HttpBaseTest, DecodesTheFourPathEscapesOnly) {
    // The known escapes are %20, %25, %3A and %5C, with capital letters only. Decoding is done in
    // one pass: "%2541" becomes "%41" and is not decoded again.
    struct Case {
        const char* in;
        int result;
        const char* out;
    } cases[] = {
        {"C%3A%5Cdir%20x", 0, "C:\\dir x"},
        {"%2541", 0, "%41"},
        {"plain", 0, "plain"},
        {"a%3a", -1, "a%3a"},
        {"x%20%41", -1, "x %41"},
        {"end%2", -1, "end%2"},
        {"end%", -1, "end%"},
        {"", -1, ""},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        EXPECT_EQ(DecodeUrlString(&text), c.result) << c.in;
        // On failure the text keeps what was decoded before the bad escape: "x%20%41" ends as "x
        // %41". A caller that needs the original must keep a copy.
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST_F(HttpBaseTest, MultipartSectionContent) {
    const std::string kName = "name=\"FunctionArgs\"";
    // The result is the length of the content or a negative code: -1 when no separator follows the
    // offset, -2 when there is no blank line, -3 when the closing boundary is missing. The line
    // break before the boundary is not content, so "ab", a line break and "cd" count 6.
    struct Case {
        const char* name;
        std::string body;
        std::string separator;
        long result;
        std::string content;
    } cases[] = {
        {"plain section", "--B\r\nContent-Disposition: form-data; " + kName + "\r\n\r\n<wddx/>\r\n--B--\r\n",
         "\r\n", 7, "<wddx/>"},
        {"with content type",
         "--B\r\nContent-Disposition: form-data; " + kName +
             "\r\nContent-Type: text/xml\r\n\r\nab\r\ncd\r\n--B--",
         "\r\n", 6, "ab\r\ncd"},
        {"line-feed separators", "--B\nContent-Disposition: form-data; " + kName + "\n\nxyz\n--B--\n", "\n",
         3, "xyz"},
        {"empty content", "--B\r\nContent-Disposition: form-data; " + kName + "\r\n\r\n\r\n--B--", "\r\n", 0,
         ""},
        {"boundary right after blank line", "--B\r\nX: " + kName + "\r\n\r\n--B--", "\r\n", 0, ""},
        {"no separator after name", "--B\r\nContent-Disposition: form-data; " + kName, "\r\n", -1, ""},
        {"no blank line", "--B\r\nContent-Disposition: form-data; " + kName + "\r\nabc\r\n--B--", "\r\n", -2,
         ""},
        {"no closing boundary", "--B\r\nContent-Disposition: form-data; " + kName + "\r\n\r\nabc\r\n", "\r\n",
         -3, ""},
    };
    for (const Case& c : cases) {
        // The record is filled by hand with the fields a parsed request would have; the boundary
        // includes its leading "--".
        HttpRequest request;
        request.body = c.body;
        request.content_length = uint32_t(c.body.size());
        request.boundary = "--B";
        request.multipart = true;
        request.line_terminator = c.separator;
        // The offset points just behind the closing quote of the name, as the function expects to
        // go on from there to the end of that line.
        size_t offset = c.body.find(kName) + kName.size();
        // The old text must be gone after an error too, as the expected content is empty in those
        // cases.
        std::string content = "stale";
        EXPECT_EQ(ReadMultipartData(request, offset, &content), c.result) << c.name;
        EXPECT_EQ(content, c.content) << c.name;
    }
    HttpRequest request;
    request.body = "ab";
    request.line_terminator = "\r\n";
    std::string content;
    // An offset beyond the 2 bytes of the body is refused instead of read.
    EXPECT_EQ(ReadMultipartData(request, 100, &content), -1);
}

TEST_F(HttpBaseTest, ResponseSerialisation) {
    platform::TestClock clock(1797164673);  // Sun Dec 13 12:24:33 2026 UTC
    platform::ScopedClock scoped(&clock);
    HttpResponse response;
    ASSERT_EQ(CreateHttpResponse(&response, 200, "text/html", "hello"), 0);
    std::string out;
    long written = SerializeHttpResponse(&response, &out);
    // The return value is the number of bytes written, negative on an error.
    ASSERT_EQ(written, long(out.size()));
    EXPECT_EQ(out,
              "HTTP/1.1 200 OK\r\n"
              "Date: Sun Dec 13 12:24:33 2026\r\n"
              "Last-modified: Sun Dec 13 12:24:33 2026\r\n"
              "Accept-Ranges: bytes\r\n"
              "Server: Orvel httpd/1.0\r\n"
              "Content-type: text/html\r\n"
              "Content-length: 5\r\n"
              "\r\nhello");
    // The estimate may be too large but must not be too small for this answer.
    EXPECT_LE(out.size(), EstimateResponseSize(response));

    // Ten days, or 864000 seconds, before the first time.
    clock.SetWallTime(1796300673);  // a one-digit day is padded with a blank
    // The same record is filled again, so a Content-length left over from the first answer would
    // be found below. An empty body gets no such line, and the answer ends with the blank line.
    ASSERT_EQ(CreateHttpResponse(&response, 405, "text/html", ""), 0);
    ASSERT_GT(SerializeHttpResponse(&response, &out), 0);
    EXPECT_EQ(out.substr(0, out.find("\r\n")), "HTTP/1.1 405 Not implemented");
    EXPECT_NE(out.find("Date: Thu Dec  3 12:24:33 2026\r\n"), std::string::npos);
    EXPECT_EQ(out.find("Content-length"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 4), "\r\n\r\n");
}

TEST_F(HttpBaseTest, ResponseStatusesAndChallenge) {
    // The phrases are the layer's own: 503 reads "Not implemented", just as 405 does. Clients
    // should go by the number.
    struct Case {
        int status;
        const char* line;
    } cases[] = {{200, "HTTP/1.1 200 OK"},
                 {400, "HTTP/1.1 400 Bad Request"},
                 {401, "HTTP/1.1 401 Unauthorized"},
                 {404, "HTTP/1.1 404 Not found"},
                 {500, "HTTP/1.1 500 Internal Server Error"},
                 {503, "HTTP/1.1 503 Not implemented"}};
    for (const Case& c : cases) {
        HttpResponse response;
        std::string out;
        ASSERT_EQ(CreateHttpResponse(&response, c.status, "text/html", "<HTML></HTML>"), 0);
        ASSERT_GT(SerializeHttpResponse(&response, &out), 0);
        EXPECT_EQ(out.substr(0, out.find("\r\n")), c.line);
        // The challenge must accompany 401 and no other status.
        EXPECT_EQ(out.find("WWW-Authenticate") != std::string::npos, c.status == 401);
    }
    HttpResponse response;
    std::string out;
    ASSERT_EQ(CreateHttpResponse(&response, 401, "text/html", ""), 0);
    SerializeHttpResponse(&response, &out);
    EXPECT_NE(out.find("\r\nWWW-Authenticate: BASIC realm=\"Brasko\"\r\n"), std::string::npos);
    // Statuses 99 and 600 lie just outside the accepted range; a missing content type has its own
    // code.
    EXPECT_EQ(CreateHttpResponse(&response, 99, "text/html", ""), -7);
    EXPECT_EQ(CreateHttpResponse(&response, 600, "text/html", ""), -7);
    EXPECT_EQ(CreateHttpResponse(&response, 200, "", ""), -3);
    EXPECT_EQ(SerializeHttpResponse(nullptr, &out), -1);
    response.version = 12;
    EXPECT_EQ(SerializeHttpResponse(&response, &out), -8);
}

TEST_F(HttpBaseTest, HeadWrittenDirectlyEqualsTheRecordsHead) {
    platform::TestClock clock(1797164673);
    platform::ScopedClock scoped(&clock);
    // The head can be written through a record or directly into a string, and both must give the
    // same bytes. A header line added to one has to be added to the other, which this comparison
    // enforces.
    for (int status : {200, 400, 401, 404, 500, 503}) {
        // Size 0 leaves out the Content-length line, and the largest size gives a number of seven
        // digits.
        for (size_t body_size : {size_t(0), size_t(13), size_t(1048576)}) {
            SCOPED_TRACE(std::to_string(status) + " " + std::to_string(body_size));
            HttpResponse response;
            std::string from_record, direct;
            ASSERT_EQ(CreateHttpResponseHead(&response, status, "text/html", body_size), 0);
            ASSERT_GT(SerializeHttpResponseHead(&response, &from_record), 0);
            long written = WriteHttpResponseHead(status, "text/html", body_size, &direct);
            EXPECT_EQ(written, long(direct.size()));
            EXPECT_EQ(direct, from_record);
        }
        // One second is added per status, so a date text kept from the answer before would no
        // longer match.
        clock.Advance(1000000);  // the date follows the clock from one answer to the next
    }
    std::string out;
    // The direct writer reports bad arguments with the same codes as CreateHttpResponse.
    EXPECT_EQ(WriteHttpResponseHead(99, "text/html", 0, &out), -7);
    EXPECT_EQ(WriteHttpResponseHead(200, "", 0, &out), -3);
}

TEST_F(HttpBaseTest, EntityTerminatorFollowsTheBodyUncounted) {
    SetEntityTerminator("<EOT>");
    SetSendEntityTerminator(1);
    HttpResponse response;
    std::string out;
    ASSERT_EQ(CreateHttpResponse(&response, 200, "text/html", "12345"), 0);
    ASSERT_GT(SerializeHttpResponse(&response, &out), 0);
    // The length stays 5 although 10 bytes follow the head; a reader that goes by Content-length
    // would leave the terminator on the socket.
    EXPECT_NE(out.find("Content-length: 5\r\n"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 10), "12345<EOT>");
    // With the send flag on and no terminator text, the answer is sent as it is.
    SetEntityTerminator("");
    ASSERT_GT(SerializeHttpResponse(&response, &out), 0);
    EXPECT_EQ(out.substr(out.size() - 5), "12345");
}

TEST_F(HttpBaseTest, RequestSerialisation) {
    HttpRequest request;
    request.method = HttpMethod::POST;
    request.version = kHttp11;
    request.target = "/x";
    // Headers go into their groups as they are added, and the groups are written in a fixed order,
    // general, request, entity. Connection therefore comes out first although it was added last.
    // Each name is written as the caller spelled it.
    EXPECT_EQ(AddHeader2Request(&request, "Host", "h"), 0);
    EXPECT_EQ(AddHeader2Request(&request, "content-type", "text/xml"), 0);
    EXPECT_EQ(AddHeader2Request(&request, "Connection", "close"), 0);
    // Unlike the classifiers used for reading, this does not accept shortened names. Server is
    // refused because it belongs to no group of a request.
    EXPECT_EQ(AddHeader2Request(&request, "Accept-Lang", "de"), -1);  // exact names only
    EXPECT_EQ(AddHeader2Request(&request, "Server", "s"), -1);
    request.body = "abc";
    request.content_length = 3;
    std::string out;
    ASSERT_GT(SerializeHttpRequest(&request, &out), 0);
    // No Content-length appears, although the field is set: the writer does not derive the header,
    // so a caller sending a body must add it.
    EXPECT_EQ(out, "POST /x HTTP/1.1\r\nConnection: close\r\nHost: h\r\ncontent-type: text/xml\r\n\r\nabc");
    request.method = HttpMethod::GET;
    request.version = kHttp10;
    ASSERT_GT(SerializeHttpRequest(&request, &out), 0);
    EXPECT_EQ(out.substr(0, 17), "GET /x HTTP/1.0\r\n");
    request.method = HttpMethod::PUT;
    // Only part of the methods can be written; PUT is refused with the negated status 501, and an
    // unknown version below with 505.
    EXPECT_EQ(SerializeHttpRequest(&request, &out), -501);
    request.method = HttpMethod::GET;
    request.version = 9;
    EXPECT_EQ(SerializeHttpRequest(&request, &out), -505);
    request.version = kHttp11;
    request.target.clear();
    EXPECT_EQ(SerializeHttpRequest(&request, &out), -9);
    // Host already takes one of the 14 slots, so 13 more fill the group and the next is refused
    // with -2.
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(AddHeader2Request(&request, "Accept", "*/*"), 0);
    EXPECT_EQ(AddHeader2Request(&request, "Accept", "*/*"), -2);
}

TEST_F(HttpBaseTest, StatusLineParsing) {
    // Each code tells where parsing stopped: -10 for a malformed protocol part, -90 for another
    // version, -11 for no status, -7 for a status that is no number or out of range, -13 for a
    // missing reason. The protocol must be in capitals here, whereas the request reader accepts
    // "http/1.0".
    struct Case {
        const char* line;
        int result;
        int status;
        const char* reason;
    } cases[] = {
        {"HTTP/1.1 200 OK", 0, 200, "OK"},   {"HTTP/1.0 404 Not Found", 0, 404, "Not Found"},
        {"HTTP/1.1 200", -13, 0, ""},        {"HTTP/1.1 200 ", -13, 0, ""},
        {"HTTP/2.0 200 OK", -90, 0, ""},     {"http/1.1 200 OK", -10, 0, ""},
        {"HTTP/1.1.1.1 200 OK", -10, 0, ""}, {"HTTP/1.1 ", -11, 0, ""},
        {"HTTP/1.1 99 Low", -7, 0, ""},      {"HTTP/1.1 600 High", -7, 0, ""},
        {"HTTP/1.1 abc Word", -7, 0, ""},
    };
    for (const Case& c : cases) {
        HttpResponse response;
        EXPECT_EQ(ParseHttpStatusLine(c.line, &response), c.result) << c.line;
        // The status and reason are compared only after success; after a failure the record's
        // contents are not relied on.
        if (c.result == 0) {
            EXPECT_EQ(response.status, c.status) << c.line;
            EXPECT_EQ(response.reason, c.reason) << c.line;
        }
    }
}

TEST_F(HttpBaseTest, ResponseReading) {
    // A peer that closes without a byte is an error here (-400), while the request reader returns
    // 0 for it. Most broken heads and bodies give -98, and a bad status line passes on the code of
    // its parser.
    struct Case {
        const char* name;
        std::string raw;
        int result;
        const char* body;
    } cases[] = {
        {"with body", "HTTP/1.1 200 OK\r\nServer: s\r\nContent-Length: 3\r\n\r\nabcNEXT", 0, "abc"},
        {"unknown headers ignored", "HTTP/1.1 200 OK\r\nKeep-Alive: timeout=5\r\nX-A: b\r\n\r\n", 0, ""},
        {"zero length", "HTTP/1.1 200 OK\r\nContent-length: 0\r\n\r\n", 0, ""},
        {"no headers", "HTTP/1.1 200 OK\r\n\r\n", -98, ""},
        {"short body", "HTTP/1.1 200 OK\r\nContent-length: 30\r\n\r\nabc", -98, ""},
        {"bad length", "HTTP/1.1 200 OK\r\nContent-length: x\r\n\r\n", -400, ""},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", -98, ""},
        {"malformed header", "HTTP/1.1 200 OK\r\nServer\r\n\r\n", -98, ""},
        {"bad status line", "HTTP/2.0 200 OK\r\nServer: s\r\n\r\n", -90, ""},
        {"nothing", "", -400, ""},
    };
    for (const Case& c : cases) {
        HttpResponse response;
        EXPECT_EQ(ConsumeResponse(c.raw, &response), c.result) << c.name;
        // After a short body, 3 of 30 bytes, the record's body must be empty, so a caller cannot
        // mistake a fragment for the answer.
        EXPECT_EQ(response.body, c.body) << c.name;
    }
    HttpResponse response;
    // Lines ending in a bare line feed are accepted and the terminator is recorded.
    // WWW-Authenticate counts as a response header along with Server, and Content-type as an
    // entity header.
    ASSERT_EQ(ConsumeResponse("HTTP/1.0 201 Created\nServer: s\nWWW-Authenticate: x\nContent-type: a\n\n",
                              &response),
              0);
    EXPECT_EQ(response.version, kHttp10);
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.line_terminator, "\n");
    EXPECT_EQ(response.response_headers.size(), 2u);
    EXPECT_EQ(response.entity_headers.size(), 1u);
}

TEST_F(HttpBaseTest, ExchangeSendsTheRequestAndReadsTheAnswer) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    std::string received;
    // SendHttpRequest sends and then waits for the answer on the calling thread, so the other side
    // needs a thread of its own.
    std::thread peer([&] {
        HttpRequest request;
        if (ConsumeHttpRequest(sv[1], &request, 0) == 200) received = request.target + "|" + request.body;
        SendSocket(sv[1], "HTTP/1.1 200 OK\r\nContent-length: 2\r\n\r\nok");
    });
    HttpRequest request;
    request.method = HttpMethod::POST;
    request.version = kHttp11;
    request.target = "/Pexlor?a=1";
    // Added by hand, since the writer does not produce it; without it the peer would not know that
    // 4 body bytes follow.
    AddHeader2Request(&request, "Content-length", "4");
    request.body = "data";
    HttpResponse response;
    EXPECT_EQ(SendHttpRequest(sv[0], request, &response), 0);
    // `received` is written by the peer's thread and may be read only after the join.
    peer.join();
    EXPECT_EQ(received, "/Pexlor?a=1|data");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "ok");
    request.method = HttpMethod::PUT;
    // A request that cannot be written gives -3, whatever the writer's own code (-501 for PUT).
    EXPECT_EQ(SendHttpRequest(sv[0], request, &response), -3);
    // Closing the peer's end makes the next exchange fail on the connection, which is reported as
    // -4, apart from the -3 for an unusable request.
    close(sv[1]);
    request.method = HttpMethod::GET;
    EXPECT_EQ(SendHttpRequest(sv[0], request, &response), -4);
    close(sv[0]);
}

}  // namespace
