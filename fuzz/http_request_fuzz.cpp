// Feeds arbitrary bytes to the HTTP request reader (and the response reader)
// through a socket pair (as one request, and as a connection's requests one
// after another), then runs the call layer's lookups on what was parsed.
// The first byte chooses the settings: bit 0 accepts a multipart body without
// boundary, bit 1 requires credentials, bit 2 ends counted reads at a terminator.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/http_base.h"
#include "common/network.h"
#include "common/prglog.h"

namespace {

// Runs `read` on one end of a socket pair holding `data`, closed for writing.
template <typename Fn>
void WithSocket(const uint8_t* data, size_t size, Fn read) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
    int buffer = 1 << 20;
    setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    if (SendSocket(sv[1], std::string_view(reinterpret_cast<const char*>(data), size)) == long(size)) {
        shutdown(sv[1], SHUT_WR);
        read(sv[0]);
    }
    close(sv[0]);
    close(sv[1]);
}

void Setup(uint8_t flags) {
    static bool once = [] {
        SetLogThreshold(LOG_NONE);
        for (int m = 0; m < kHttpMethodCount; ++m)
            SetHttpMethodAllowed(m, 1);
        SetEntityTerminator("#EOT#");
        SetMaxRequestBody(1 << 16);
        return true;
    }();
    (void)once;
    SetClientAuthAccepted((flags & 2) ? "dXNlcjpwdw==" : nullptr);
    SetSendEntityTerminator((flags & 4) ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 65536) return 0;
    Setup(data[0]);
    const int allow_no_boundary = data[0] & 1;
    ++data, --size;

    WithSocket(data, size, [&](int sock) {
        HttpRequest request;
        int rc = ConsumeHttpRequest(sock, &request, allow_no_boundary);
        if (rc != 200 && rc != -401) return;
        std::string value;
        for (const char* name : {"FunctionName", "FunctionArgs", "SvcTicket"}) {
            if (GetQueryStringValue(request, name, &value, 64) == 0) DecodeUrlString(&value);
        }
        std::string target = request.target;
        DecodeUrlString(&target);
        GetReqHeaderByName(request, "Content-type");
        std::string section;
        for (size_t offset = 0; offset <= request.body.size(); offset += 1 + request.body.size() / 8) {
            ReadMultipartData(request, offset, &section);
        }
        HttpResponse response;
        std::string out;
        if (CreateHttpResponse(&response, 200, "text/html", request.body) == 0)
            SerializeHttpResponse(&response, &out);
        request.method = HttpMethod::POST;
        request.version = kHttp11;
        SerializeHttpRequest(&request, &out);
    });

    // The same bytes as a connection that sends its requests one after another:
    // each is read through the connection's carry until one is refused.
    WithSocket(data, size, [&](int sock) {
        HttpRequest request;
        RequestCarry carry;
        for (int i = 0; i < 16; i++) {
            if (ConsumeHttpRequestBuffered(sock, &carry, &request, allow_no_boundary) != 200) break;
            if (carry.bytes.size() > kLineReaderChunk) __builtin_trap();
        }
    });

    WithSocket(data, size, [](int sock) {
        HttpResponse response;
        ConsumeHttpResponse(sock, &response);
    });
    return 0;
}
