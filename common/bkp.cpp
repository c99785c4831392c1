// Requests to another call server, the admin-server follow-up and the names of
// error codes. See bkp.h for the contracts.
#include "common/bkp.h"

#include <mutex>

#include "common/network.h"
#include "common/prglog.h"

static const char kLogModule[] = "common/bkp";

namespace {

// Guards both settings below. Each setter and getter holds it only while copying, so no request is
// built and no network call made under the lock.
std::mutex g_settings_mutex;
std::string g_admin_credentials;
uint32_t g_admin_connect_timeout_ms = kDefaultAdminConnectTimeoutMs;

// Returns a copy, because a reference would be read after the lock is released, while another
// thread may be assigning a new value.
std::string AdminCredentials() {
    std::lock_guard<std::mutex> lock(g_settings_mutex);
    return g_admin_credentials;
}

struct CodeName {
    int code;
    const char* name;
};
// Searched from the top by ErrorCodeName, so if a code were listed twice the first entry would
// win.
const CodeName kErrorCodeNames[] = {
    {3, "ERROR_AUTH_WkstaUserGetInfo"},
    {4, "ERROR_AUTH_WkstaGetInfo"},
    {5, "ERROR_AUTH_DCNotFound"},
    {6, "ERROR_AUTH_GetDCName"},
    {7, "ERROR_AUTH_GetGroups"},
    {8, "ERROR_AUTH_NoGroups"},
    {15, "ERROR_AUTH_NotMemberOfGroup"},
    {-5, "ERROR_ARGUMENT_ZEROLENGTH"},
    {-6, "ARGUMENT_OUT_OF_RANGE"},
    {-14, "ERROR_INVALID_PARAMETER"},
    {-20, "ERROR_INVALID_STATE"},
    {-32, "FILEOPEN_FAILED"},
    {-33, "FILEWRITE_FAILED"},
    {-34, "FILEREAD_FAILED"},
    {-35, "FILECLOSE_FAILED"},
    {-43, "ERROR_INVALID_SOCKET"},
    {-50, "ERROR_THREADS_INITLIB"},
    {-80, "ERROR_MEMSIZE"},
    {-81, "ERROR_MALLOC"},
    {-412, "XML_DOC_NOT_WELLFORMED"},
};

const char kBadRequestBody[] = "<HTML><BODY>Bad Request</BODY></HTML>";
const char kInternalErrorBody[] = "<HTML><BODY>Internal Server Error</BODY></HTML>";

}  // namespace

void SetAdminCredentials(std::string_view value) {
    std::lock_guard<std::mutex> lock(g_settings_mutex);
    g_admin_credentials.assign(value);
}

void SetAdminConnectTimeout(uint32_t millis) {
    std::lock_guard<std::mutex> lock(g_settings_mutex);
    // Zero is raised to 1, which keeps the stored time-out at one millisecond or more.
    g_admin_connect_timeout_ms = millis == 0 ? 1 : millis;
}

uint32_t GetAdminConnectTimeout() {
    std::lock_guard<std::mutex> lock(g_settings_mutex);
    return g_admin_connect_timeout_ms;
}

// The views must not point into *request, because it is reset before they are read. On a failed
// header the request is freed again, so the caller never gets a partly filled one.
int BuildBraskoRequestExt(HttpRequest* request, std::string_view host, std::string_view function,
                          std::string_view body, int close) {
    FreeHttpRequest(request);
    request->method = HttpMethod::GET;
    request->version = kHttp11;
    request->target = "/Brasko?FunctionName=" + std::string(function);

    // Taken once, so the whole request uses one value even if the setting changes meanwhile.
    const std::string credentials = AdminCredentials();
    const struct {
        const char* name;
        std::string value;
    } headers[] = {
        {"Host", std::string(host)},
        {"User-Agent", kBkpUserAgent},
        {"Accept", "*/*"},
        {"Content-type", "text/xml"},
        {"Authorization", credentials},
        {"Content-length", std::to_string(body.size())},
        {"Connection", close == 1 ? "close" : "keep-alive"},
    };
    // The position in the table matters twice. Index 4 must stay Authorization for the skip to
    // work, and the error code is the negated index minus 1: Host at 0 gives -1, Connection at 6
    // gives -7. A skipped header doesn't shift the numbers, so Content-length still gives -6.
    for (size_t i = 0; i < std::size(headers); ++i) {
        // Without admin credentials no Authorization header is sent: an empty
        // value could not be written.
        if (headers[i].value.empty() && i == 4) continue;
        if (AddHeader2Request(request, headers[i].name, headers[i].value) != 0) {
            LOG_STR(LOG_ERROR, "failed adding header", headers[i].name);
            FreeHttpRequest(request);
            return -int(i) - 1;
        }
    }
    // The terminator is added after the headers are made. With a 10-byte body and a 2-byte
    // terminator to send, the Content-length header says 10 while content_length is 12.
    std::string terminator;
    int send_terminator = 0;
    GetEntityTerminator(&terminator, &send_terminator);
    request->body.assign(body);
    if (send_terminator == 1) request->body += terminator;
    request->content_length = uint32_t(request->body.size());
    return 0;
}

int BuildBraskoRequest(HttpRequest* request, std::string_view host, std::string_view function,
                       std::string_view body) {
    return BuildBraskoRequestExt(request, host, function, body, 0);
}

// *length goes in as the capacity and comes out as the full body size. Both outputs stay untouched
// when building, sending or the status check fails. The socket is left open on every path, so the
// caller still has to close it, even with close set to 1.
int QueryBrasko(int sock, std::string_view host, std::string_view body, std::string_view function, int close,
                std::string* result, size_t* length) {
    HttpRequest request;
    int rc = BuildBraskoRequestExt(&request, host, function, body, close);
    if (rc != 0) {
        LOG_NUM(LOG_ERROR, "failed building Brasko request", rc);
        return rc;
    }
    HttpResponse response;
    rc = SendHttpRequest(sock, request, &response);
    if (rc != 0) {
        LOG_NUM(LOG_ERROR, "failed making http request", rc);
        return rc;
    }
    // Only 200 counts as success; other 2xx answers are rejected too.
    if (response.status != 200) {
        LOG_NUM(LOG_ERROR, "http request failed", response.status);
        return -1;
    }
    // Must be read before *length is overwritten. With a capacity of 100 and a 250-byte body,
    // *result gets the first 100 bytes, *length becomes 250 and the return value is -2, so the
    // caller learns the size it needs.
    const size_t capacity = *length;
    *length = response.body.size();
    if (response.body.size() > capacity) {
        LOG_NUM(LOG_ERROR, "insufficient result buffer size", long(response.body.size()));
        result->assign(response.body, 0, capacity);
        return -2;
    }
    *result = std::move(response.body);
    return 0;
}

int QueryBraskoAndClose(int sock, std::string_view host, std::string_view body, std::string_view function,
                        std::string* result, size_t* length) {
    return QueryBrasko(sock, host, body, function, 1, result, length);
}

// Builds the request before connecting, so a build failure leaves no socket to clean up. Once
// connected, failures are kept in rc instead of returned at once, so that control still reaches
// CloseSocket.
int SendFollowUp(const FollowUpTarget& target, unsigned long ticket, int call_result,
                 std::string_view result_text) {
    const char* name = call_result == 0 ? "pxFollowUpSuccess" : "pxFollowUpFailure";
    // The sign picks the body: 0 passes result_text on, 5 gives the Bad Request page and -5 the
    // Internal Server Error page. The view copies nothing, so result_text must stay valid until
    // the request is built.
    std::string_view body = call_result == 0  ? result_text
                            : call_result > 0 ? kBadRequestBody
                                              : kInternalErrorBody;
    if (call_result == 0) LOG_STR(LOG_INFO, "body is", body);
    // The ticket travels as an extra parameter inside the function name. Ticket 42 with result 0
    // gives "/Brasko?FunctionName=pxFollowUpSuccess&SvcTicket=42", and the replacement below
    // changes only the leading path.
    const std::string function = std::string(name) + "&SvcTicket=" + std::to_string(ticket);

    HttpRequest request;
    if (BuildBraskoRequestExt(&request, target.admin_host, function, body, 1) != 0) {
        LOG_STR(LOG_ERROR, "failed building admin server request", function);
        return -2;
    }
    // The admin server takes follow-ups on its own path.
    request.target.replace(0, std::string_view("/Brasko").size(), "/Pexlor");
    LOG_STR(LOG_INFO, "rewritten URI", request.target);

    int sock = -1;
    // The time-out is read for each follow-up, so a changed setting applies from the next
    // connection on.
    if (CreateClntSocketExt2(target.local_addr, target.local_port, target.admin_host, target.admin_port,
                             &sock, GetAdminConnectTimeout()) != 0) {
        LOG_STR(LOG_ERROR, "failed connecting to admin server", target.admin_host);
        return -3;
    }
    HttpResponse response;
    int rc = 0;
    // The status is looked at only after a successful exchange, since response holds no answer
    // otherwise.
    if (SendHttpRequest(sock, request, &response) != 0) {
        LOG_STR(LOG_ERROR, "failed sending http request to admin server", target.admin_host);
        rc = -4;
    } else if (response.status != 200) {
        LOG_NUM(LOG_ERROR, "http request to admin server failed", response.status);
        rc = -5;
    }
    // A failed close is only logged; rc keeps the outcome of the exchange, so a delivered
    // follow-up still returns 0.
    if (CloseSocket(sock) != 0)
        LOG_STR(LOG_ERROR, "failed closing client socket employed for follow-up request", "");
    return rc;
}

std::string ErrorCodeName(int code) {
    for (const CodeName& entry : kErrorCodeNames) {
        if (entry.code == code) return entry.name;
    }
    // Codes without an entry, 0 among them, come back as digits: 9 gives "9".
    return std::to_string(code);
}
