// The call server as a client of another call server: requests in the form the
// servers use among themselves (a GET of "/Brasko?FunctionName=..." with a WDDX
// text body and a fixed set of headers), the follow-up that reports a staged
// call's result to the admin server, and the names of the server modules' error
// codes for log lines.
//
// The admin-server credentials and the connect time-out are process-wide
// settings, set at start-up; every function here may be called from several
// request threads at once. The credentials are never written to the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/http_base.h"

inline constexpr char kBkpUserAgent[] = "Orvel bkp/0.1";
// How long a follow-up tries to reach the admin server before it gives up.
inline constexpr uint32_t kDefaultAdminConnectTimeoutMs = 10000;

// The Authorization value sent to the admin server ("Basic " and the credential);
// empty sends no Authorization header.
void SetAdminCredentials(std::string_view value);

// The connect time-out of follow-up connections in milliseconds (at least 1).
void SetAdminConnectTimeout(uint32_t millis);
uint32_t GetAdminConnectTimeout();

// Fills *request (reset first) as a GET, HTTP/1.1, of "/Brasko?FunctionName="
// followed by `function` (which may carry further parameters), with the headers
// Host, User-Agent, Accept, Content-type "text/xml", Authorization, Content-length
// (of `body`) and Connection ("close" when `close` is 1, else "keep-alive"). The
// body is `body` followed by the entity terminator when its send flag is set.
// 0; -1 to -7 when adding the first to the seventh header fails.
int BuildBraskoRequestExt(HttpRequest* request, std::string_view host, std::string_view function,
                          std::string_view body, int close);
// The same with `close` 0.
int BuildBraskoRequest(HttpRequest* request, std::string_view host, std::string_view function,
                       std::string_view body);

// Builds the request, exchanges it on a connected socket (left open) and copies
// the answer's body into *result, at most *length bytes; *length is then the
// body's full length. 0; the build's result; the result of SendHttpRequest;
// -1 status other than 200; -2 body longer than the given *length (the first
// *length bytes are copied).
int QueryBrasko(int sock, std::string_view host, std::string_view body, std::string_view function, int close,
                std::string* result, size_t* length);
// QueryBrasko with `close` 1.
int QueryBraskoAndClose(int sock, std::string_view host, std::string_view body, std::string_view function,
                        std::string* result, size_t* length);

// Where a staged call's follow-up goes: the admin server, and the local address
// and port the connection is made from (port 0 lets the system choose, so that
// concurrent follow-ups never compete for one port).
struct FollowUpTarget {
    std::string admin_host;  // dotted IPv4 address
    int admin_port = 80;
    std::string local_addr = "INADDR_ANY";
    int local_port = 0;
};

// Reports a staged call's result for `ticket` to the admin server: a GET of
// "/Pexlor?FunctionName=pxFollowUpSuccess&SvcTicket=<ticket>" carrying
// `result_text` when `call_result` is 0; otherwise pxFollowUpFailure carrying
// "<HTML><BODY>Bad Request</BODY></HTML>" (call_result above 0) or
// "<HTML><BODY>Internal Server Error</BODY></HTML>" (below 0). The connection is
// tried for the admin connect time-out and closed afterwards.
// 0; -2 request not built; -3 admin server not reached; -4 exchange failed;
// -5 answer status other than 200.
int SendFollowUp(const FollowUpTarget& target, unsigned long ticket, int call_result,
                 std::string_view result_text);

// The name of a server module's error code ("ERROR_MEMSIZE" for -80), or the
// code in decimal when it has none. Safe to call from any thread.
std::string ErrorCodeName(int code);
