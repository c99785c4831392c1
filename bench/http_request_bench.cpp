// Reading one request (request line, typical client headers, 1 KB body) from a
// socket and writing a 1 KB answer: the per-request cost of the HTTP layer that
// every call to the server pays, without the network.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "common/http_base.h"
#include "common/network.h"
#include "common/prglog.h"

namespace {

const std::string kBody(1024, 'x');
const std::string kRequest =
    "POST /Brasko?FunctionName=bkMirror HTTP/1.1\r\n"
    "Host: 127.0.0.1:8080\r\n"
    "User-Agent: curl/7.88.1\r\n"
    "Accept: */*\r\n"
    "Content-Type: text/xml\r\n"
    "Content-Length: 1024\r\n"
    "\r\n" +
    kBody;

void BM_ConsumeRequestAndAnswer(benchmark::State& state) {
    SetLogThreshold(LOG_NONE);
    SetHttpMethodAllowed(int(HttpMethod::POST), 1);
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    std::string out;
    for (auto _ : state) {
        SendSocket(sv[1], kRequest);
        HttpRequest request;
        if (ConsumeHttpRequest(sv[0], &request, 0) != 200) {
            state.SkipWithError("request refused");
            break;
        }
        HttpResponse response;
        CreateHttpResponse(&response, 200, "text/html", request.body);
        SerializeHttpResponse(&response, &out);
        SendSocket(sv[0], out);
        char sink[4096];
        size_t left = out.size();
        while (left > 0)
            left -= size_t(recv(sv[1], sink, std::min(left, sizeof sink), 0));
    }
    state.SetItemsProcessed(state.iterations());
    close(sv[0]);
    close(sv[1]);
}
BENCHMARK(BM_ConsumeRequestAndAnswer);

}  // namespace
