// HTTP messages of the call servers: request reader, lookups, response and
// request writers, and the client exchange. See http_base.h for the contracts.
#include "common/http_base.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "common/network.h"
#include "common/prglog.h"
#include "platform/clock.h"
#include "platform/text.h"

static const char kLogModule[] = "common/http_base";

namespace {

// ---- Module settings ----

// The flags and numbers every request reads are atomics, read without a lock;
// the texts, read only when their flag asks for them, stay under the mutex.
struct Settings {
    std::array<std::atomic<int>, kHttpMethodCount> method_allowed{};  // all forbidden until configured
    std::string credentials;
    std::atomic<int> credentials_required{0};
    std::string realm = "Brasko";
    std::string entity_terminator;
    std::atomic<int> send_entity_terminator{0};
    std::atomic<uint32_t> max_body{kDefaultMaxRequestBody};
    std::atomic<uint32_t> request_timeout_ms{kDefaultRequestTimeoutMs};
};

std::mutex g_settings_mutex;
Settings g_settings;

// ---- Header-name tables (the order is the order of comparison) ----

const char* const kGeneralHeaders[] = {"Cache-Control",     "Connection", "Date", "Pragma", "Trailer",
                                       "Transfer-Encoding", "Upgrade",    "Via",  "Warning"};
const char* const kRequestHeaders[] = {"Accept",
                                       "Accept-Charset",
                                       "Accept-Encoding",
                                       "Accept-Language",
                                       "Authorization",
                                       "Cookie",
                                       "Expect",
                                       "From",
                                       "Host",
                                       "If-Modified-Since",
                                       "If-Match",
                                       "If-None-Match",
                                       "If-Range",
                                       "If-Unmodified-Since",
                                       "Max-Forwards",
                                       "Proxy-Authorization",
                                       "Range",
                                       "Referer",
                                       "TE",
                                       "User-Agent",
                                       "UA-OS",
                                       "UA-CPU",
                                       "UA-Language",
                                       "UA-Agent",
                                       "UA-color",
                                       "UA-pixels"};
const char* const kEntityHeaders[] = {
    "Allow",       "Content-Encoding", "Content-Language", "Content-Length", "Content-Location",
    "Content-MD5", "Content-Range",    "Content-Type",     "Expires",        "Last-Modified"};
const char* const kResponseHeaders[] = {
    "Accept-Ranges", "Age",    "ETag",       "Location", "Proxy-Authenticate",
    "Retry-After",   "Server", "Set-Cookie", "Vary",     "WWW-Authenticate"};

// Method words in the order they are compared, with their identifiers.
struct MethodName {
    const char* word;
    HttpMethod method;
};
const MethodName kMethodNames[] = {{"GET", HttpMethod::GET},         {"POST", HttpMethod::POST},
                                   {"PUT", HttpMethod::PUT},         {"HEAD", HttpMethod::HEAD},
                                   {"DELETE", HttpMethod::DELETE},   {"TRACE", HttpMethod::TRACE},
                                   {"OPTIONS", HttpMethod::OPTIONS}, {"CONNECT", HttpMethod::CONNECT}};

using platform::EqualNoCase;

using platform::StartsWithNoCase;

// Compares two texts in a time that depends only on their lengths.
bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    size_t n = std::max(a.size(), b.size());
    unsigned diff = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= unsigned(x ^ y);
    }
    return diff == 0;
}

// One classifier over one table: 1 known, 0 unknown, -6 malformed.
template <size_t N>
int ClassifyHeader(std::string_view line, size_t* colon, const char* const (&table)[N], const char* no_colon,
                   const char* short_name) {
    size_t pos = line.find(':');
    if (pos == std::string_view::npos) {
        LOG_STR(LOG_ERROR, no_colon, "");
        return -6;
    }
    if (pos < 2) {
        LOG_STR(LOG_ERROR, short_name, "");
        return -6;
    }
    *colon = pos;
    std::string_view name = line.substr(0, pos);
    const char first = platform::AsciiLower(name[0]);
    for (const char* entry : table) {
        // Most entries differ in their first letter, which is looked at first.
        if (platform::AsciiLower(entry[0]) == first && StartsWithNoCase(entry, name)) return 1;
    }
    return 0;
}

template <size_t N>
bool TableHasExactly(const char* const (&table)[N], std::string_view name) {
    for (const char* entry : table) {
        if (EqualNoCase(name, entry)) return true;
    }
    return false;
}

// Converts a length value like atoi (leading blanks, optional sign, digits, rest
// ignored). false when there are no digits or the value is negative or too big.
bool ParseContentLength(std::string_view value, uint64_t* length) {
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
    uint64_t n = 0;
    size_t digits = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i, ++digits) {
        n = n * 10 + uint64_t(value[i] - '0');
        if (n > 0xFFFFFFFFull) return false;
    }
    if (digits == 0 || (negative && n != 0)) return false;
    *length = n;
    return true;
}

// A header name must be a token: no blank may stand before the colon, or two
// readers could disagree on which header it is (and so on the body's length).
bool IsCleanHeaderName(std::string_view line, size_t colon) {
    for (size_t i = 0; i < colon; ++i) {
        if (line[i] == ' ' || line[i] == '\t') return false;
    }
    return true;
}

// A group of header slots that a message sorts its header lines into, with the
// classifier of its name table.
struct HeaderGroup {
    int (*classify)(std::string_view line, size_t* colon);
    std::vector<HttpHeader>* headers;
    size_t slots;
};

// Stores one header line in the first of the three groups whose table knows its
// name (general, then request or response, then entity). The group's number (1
// to 3); 0 for a name no table knows (ignored; only the name is logged, as the
// value may carry a secret); -1 a malformed line or a blank before the colon;
// -2 the group is full.
int StoreHeaderLine(std::string_view line, const HeaderGroup (&groups)[3]) {
    size_t colon = line.find(':');
    if (colon != std::string_view::npos && !IsCleanHeaderName(line, colon)) {
        LOG_STR(LOG_ERROR, "blank in header name", "");
        return -1;
    }
    for (int g = 0; g < 3; ++g) {
        int rc = groups[g].classify(line, &colon);
        if (rc < 0) {
            LOG_STR(LOG_ERROR, "malformed header line", "");
            return -1;
        }
        if (rc == 0) continue;
        if (groups[g].headers->size() >= groups[g].slots) {
            LOG_NUM(LOG_ERROR, "too many headers of one kind", long(groups[g].slots));
            return -2;
        }
        AssignHeaderData(line, colon, groups[g].headers);
        return g + 1;
    }
    LOG_STR(LOG_INFO, "unknown header data", line.substr(0, colon));
    return 0;
}

// What one stored request header asks of the reader. 0 go on, else the result.
int ActOnRequestHeader(const HttpHeader& header, int group, int allow_no_boundary, bool* have_length,
                       HttpRequest* request) {
    if (group == 1 && EqualNoCase(header.name, "Connection")) {
        if (EqualNoCase(header.value, "keep-alive")) request->keep_alive = true;
        if (EqualNoCase(header.value, "close")) request->keep_alive = false;
    } else if (group == 1 && EqualNoCase(header.name, "Transfer-Encoding")) {
        // The body is framed by Content-length alone; a coded body would be
        // misread as the next request, so it is refused.
        if (!EqualNoCase(header.value, "identity")) {
            LOG_STR(LOG_ERROR, "transfer encoding not supported", header.value);
            return -501;
        }
    } else if (group == 3 && EqualNoCase(header.name, "Content-type")) {
        const std::string_view kMultipart = "multipart/form-data";
        if (header.value.compare(0, kMultipart.size(), kMultipart) != 0) return 0;
        if (request->method != HttpMethod::POST) {
            LOG_STR(LOG_ERROR, "method not allowed for multipart request", "");
            return -400;
        }
        size_t at = header.value.find("boundary=", kMultipart.size());
        if (at == std::string::npos) {
            if (allow_no_boundary) {
                LOG_STR(LOG_WARN, "missing boundary string in header", "");
                return 0;
            }
            LOG_STR(LOG_ERROR, "invalid multipart content type header", header.value);
            return -400;
        }
        request->boundary = "--" + header.value.substr(at + 9);
        request->multipart = true;
    } else if (group == 3 && EqualNoCase(header.name, "Content-length")) {
        uint64_t length = 0;
        if (!ParseContentLength(header.value, &length) ||
            (*have_length && length != request->content_length)) {
            LOG_STR(LOG_ERROR, "failed converting content length value to number", header.value);
            return -400;
        }
        *have_length = true;
        request->content_length = uint32_t(length);
    }
    return 0;
}

// The result of a request read that failed: -408 when the request's deadline
// has passed (a client too slow to send it whole), else -400.
int RequestReadFailure(int64_t deadline) {
    if (deadline != 0 && platform::NowMicros() >= deadline) {
        LOG_NUM(LOG_ERROR, "request not received within its time-out (ms)", long(GetRequestTimeout()));
        return -408;
    }
    return -400;
}

// Reads header lines up to the blank line into the request. 0 or the result.
int ReadRequestHeaders(LineReader* reader, int allow_no_boundary, HttpRequest* request) {
    size_t lines = 0;
    bool have_length = false;
    std::string line, terminator;  // reused, so a line costs no allocation
    for (;;) {
        if (LineReaderNext(reader, &line, kHttpLineBuffer, &terminator) < 0) {
            LOG_STR(LOG_ERROR, "failed reading header line", "");
            return RequestReadFailure(reader->deadline);
        }
        if (line.empty()) break;
        if (++lines > kMaxHeaderLines) {
            LOG_NUM(LOG_ERROR, "too many header lines", long(lines));
            return -400;
        }
        const HeaderGroup groups[] = {
            {.classify = IsGeneralHeader, .headers = &request->general_headers, .slots = kGeneralHeaderSlots},
            {.classify = IsRequestHeader, .headers = &request->request_headers, .slots = kRequestHeaderSlots},
            {.classify = IsEntityHeader, .headers = &request->entity_headers, .slots = kEntityHeaderSlots},
        };
        int kind = StoreHeaderLine(line, groups);
        if (kind < 0) return -400;
        if (kind == 0) continue;
        int rc = ActOnRequestHeader(groups[kind - 1].headers->back(), kind, allow_no_boundary, &have_length,
                                    request);
        if (rc != 0) return rc;
    }
    if (lines == 0) {
        LOG_STR(LOG_FATAL, "missing http headers", "");
        return -400;
    }
    return 0;
}

// Appends a header to a group of a response being built.
void AddResponseHeader(std::vector<HttpHeader>* group, const char* name, std::string value) {
    group->push_back(HttpHeader{name, std::move(value)});
}

// Appends "name: value\r\n" for each header; false when a text is empty.
bool AppendHeaders(const std::vector<HttpHeader>& headers, std::string* out) {
    for (const HttpHeader& h : headers) {
        if (h.name.empty() || h.value.empty()) {
            LOG_STR(LOG_ERROR, "zero length token value", h.name);
            return false;
        }
        out->append(h.name).append(": ").append(h.value).append("\r\n");
    }
    return true;
}

// The current UTC time in the asctime form without its line break. The text
// changes once a second: each thread keeps the last one it wrote.
std::string_view AscTimeNow() {
    thread_local std::time_t written_for = -1;
    thread_local char text[64];
    thread_local size_t length = 0;
    std::time_t now = platform::WallTime();
    if (now != written_for) {
        std::tm tm{};
        gmtime_r(&now, &tm);
        length = std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &tm);
        written_for = now;
    }
    return std::string_view(text, length);
}

}  // namespace

// ---- Request reader ----

int IsGeneralHeader(std::string_view line, size_t* colon) {
    return ClassifyHeader(line, colon, kGeneralHeaders, "missing colon in header", "zero length header name");
}

int IsRequestHeader(std::string_view line, size_t* colon) {
    return ClassifyHeader(line, colon, kRequestHeaders, "missing colon in HTTP header",
                          "zero length HTTP header name");
}

int IsEntityHeader(std::string_view line, size_t* colon) {
    return ClassifyHeader(line, colon, kEntityHeaders, "missing colon in header", "zero length header name");
}

int IsResponseHeader(std::string_view line, size_t* colon) {
    return ClassifyHeader(line, colon, kResponseHeaders, "missing colon in header",
                          "zero length header name");
}

int AssignHeaderData(std::string_view line, size_t colon, std::vector<HttpHeader>* headers) {
    size_t value = colon;
    while (value < line.size() && (line[value] == ':' || line[value] == ' '))
        ++value;
    headers->push_back(HttpHeader{std::string(line.substr(0, colon)), std::string(line.substr(value))});
    return 1;
}

int IsMethodAllowed(std::string_view word, HttpMethod* method) {
    for (const MethodName& m : kMethodNames) {
        if (EqualNoCase(word, m.word)) {
            *method = m.method;
            return g_settings.method_allowed[size_t(m.method)].load(std::memory_order_relaxed);
        }
    }
    return -1;
}

int ParseHttpMethodLine(std::string_view line, HttpRequest* request) {
    auto skip_blanks = [line](size_t pos) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
            ++pos;
        return pos;
    };
    size_t end = line.find(' ');
    if (end == std::string_view::npos) {
        LOG_STR(LOG_ERROR, "missing whitespace following method name", "");
        return -400;
    }
    std::string_view word = line.substr(0, end);
    HttpMethod method = HttpMethod::GET;
    int allowed = IsMethodAllowed(word, &method);
    if (allowed == -1) LOG_STR(LOG_ERROR, "unknown HTTP method", word.substr(0, 64));
    if (allowed != 1) return -405;
    request->method = method;

    size_t start = skip_blanks(end);
    end = line.find(' ', start);
    if (end == std::string_view::npos) {
        LOG_STR(LOG_ERROR, "missing whitespace following URI string", "");
        return -400;
    }
    request->target.assign(line.substr(start, end - start));

    start = skip_blanks(end);
    end = line.find('/', start);
    if (end == std::string_view::npos) {
        LOG_STR(LOG_ERROR, "missing slash following protocol name", "");
        return -400;
    }
    std::string_view protocol = line.substr(start, end - start);
    if (!EqualNoCase(protocol, "HTTP")) {
        LOG_STR(LOG_ERROR, "protocol not supported", protocol.substr(0, 64));
        return -501;
    }
    std::string_view version = line.substr(end + 1);
    if (version == "1.1") {
        request->version = kHttp11;
        request->keep_alive = true;
    } else if (version == "1.0") {
        request->version = kHttp10;
        request->keep_alive = false;
    } else {
        LOG_STR(LOG_ERROR, "protocol version not supported", version.substr(0, 64));
        return -505;
    }
    return 0;
}

namespace {

// Notes a line break read before a request line at `now` (process clock). 0, or
// -408 once line breaks have come for the request time-out: they belong to no
// request, and a client that streams nothing else must not hold the
// connection's thread. A pause longer than the time-out (a client's line break
// after a body, then silence) begins a new count.
int TakeLineBreak(RequestCarry* carry, int64_t now) {
    const int64_t timeout = int64_t(GetRequestTimeout()) * 1000;
    if (timeout == 0) return 0;
    if (carry->breaks_since == 0 || now - carry->breaks_last > timeout) carry->breaks_since = now;
    carry->breaks_last = now;
    if (now - carry->breaks_since < timeout) return 0;
    LOG_NUM(LOG_ERROR, "request not received within its time-out (ms)", long(GetRequestTimeout()));
    return -408;
}

// Reads one request; `carry` (kept connections only) the connection's state
// between its requests (ConsumeHttpRequestBuffered).
int ReadHttpRequest(int sock, RequestCarry* carry, HttpRequest* request, int allow_no_boundary) {
    FreeHttpRequest(request);
    const bool kept = carry != nullptr;
    const bool terminated = IsEntityTerminatorSent() == 1;
    // The request line and the headers are read through one line reader; the
    // body stays in the socket (or the carry) until the reader is finished. A
    // body read up to a terminator comes from the socket alone, so such a
    // connection is read without read-ahead; bytes carried from before cannot
    // be put back in front of the socket's, and what follows a request stays
    // on the socket.
    std::string* ahead = kept ? &carry->bytes : nullptr;
    if (kept && terminated) {
        carry->unread = true;
        if (!ahead->empty()) {
            LOG_NUM(LOG_ERROR, "data read ahead cannot precede a terminated body", long(ahead->size()));
            ahead->clear();
            return -400;
        }
        ahead = nullptr;
    }
    LineReader reader;
    reader.sock = sock;
    if (ahead) {
        LineReaderStart(&reader, sock, ahead);
        // Whether the socket may hold more is its own state: it holds from a
        // read that filled its buffer until a read comes back short, however
        // many requests are taken from what was read meanwhile.
        reader.filled = carry->unread;
    }
    // One deadline for the whole request, head and body: a client that sends
    // a byte now and then must not hold the connection's thread for longer.
    // The connection is served once its first byte is there, so the time runs
    // from that byte.
    if (const uint32_t timeout_ms = GetRequestTimeout(); timeout_ms != 0)
        reader.deadline = platform::NowMicros() + int64_t(timeout_ms) * 1000;
    std::string line, terminator;
    // A kept connection's next request may not be there yet, and empty lines
    // before a request line (an old client's line break after a body) belong
    // to no request: both are taken without an answer.
    reader.idle_ok = kept;
    int rc;
    while ((rc = LineReaderNext(&reader, &line, kHttpLineBuffer, &terminator)) == 0 && kept &&
           !terminator.empty()) {
        if (int late = TakeLineBreak(carry, platform::NowMicros()); late != 0) {
            LineReaderFinish(&reader);
            return late;
        }
    }
    if (rc == -4) {
        LineReaderFinish(&reader);
        if (ahead) carry->unread = false;  // the socket had nothing more
        return kRequestNotYet;
    }
    if (kept) carry->breaks_since = carry->breaks_last = 0;
    reader.idle_ok = false;
    if (rc < 0) {
        LOG_STR(LOG_ERROR, "error while reading initial request line", "");
        return RequestReadFailure(reader.deadline);
    }
    if (rc == 0) {
        LineReaderFinish(&reader);
        LOG_STR(LOG_ERROR, "zero length request start line", "");
        return 0;
    }
    request->line_terminator = terminator;
    rc = ParseHttpMethodLine(line, request);
    if (rc != 0) {
        LOG_STR(LOG_WARN, "invalid request method line", line);
        FreeHttpRequest(request);
        return rc;
    }
    rc = ReadRequestHeaders(&reader, allow_no_boundary, request);
    if (rc != 0) {
        LineReaderFinish(&reader);
        FreeHttpRequest(request);
        return rc;
    }
    request->socket = sock;
    if (ahead) carry->unread = reader.filled;

    // Credentials come before the body: a stranger's body is never read, and the
    // connection is closed after the 401 since the body stays unread.
    bool refused = IsClientAuthRequired() && IsAuthorized(GetReqHeaderByName(*request, "Authorization")) != 1;
    uint32_t limit = GetMaxRequestBody();
    if (refused || request->content_length == 0 || request->content_length > limit || terminated) {
        if (LineReaderFinish(&reader) != 0) {
            FreeHttpRequest(request);
            return -400;
        }
    }
    if (refused) {
        request->keep_alive = false;
        return -401;
    }
    if (request->content_length != 0) {
        if (request->content_length > limit) {
            LOG_NUM(LOG_ERROR, "request body exceeds size limit", long(request->content_length));
            FreeHttpRequest(request);
            return -400;
        }
        request->body.resize(request->content_length);
        // The header bytes and the body bytes that have already arrived come
        // off the socket in one receive; the rest of the body follows. With an
        // entity terminator the body is read by RecvSocket alone, which looks for it.
        long got = 0;
        if (!terminated) {
            got = LineReaderFinishWithBody(&reader, request->body.data(), request->content_length);
            if (got < 0) {
                FreeHttpRequest(request);
                return -400;
            }
        }
        if (size_t(got) < request->content_length) {
            long rest = RecvSocketUntil(sock, request->body.data() + got, request->content_length - size_t(got),
                                        reader.deadline);
            got = rest < 0 ? (got == 0 ? rest : got) : got + rest;
            // Read to its exact end: whatever follows it stays on the socket.
            if (ahead) carry->unread = true;
        }
        if (got != long(request->content_length)) {
            LOG_NUM(LOG_ERROR, "unexpected size of body read", got);
            FreeHttpRequest(request);
            return RequestReadFailure(reader.deadline);
        }
    }
    return 200;
}

}  // namespace

int ConsumeHttpRequest(int sock, HttpRequest* request, int allow_no_boundary) {
    return ReadHttpRequest(sock, nullptr, request, allow_no_boundary);
}

int SkipLineBreaksBuffered(int sock, RequestCarry* carry) {
    // Read until nothing more is there, so a client's end behind its line
    // breaks is found too; a client that streams line breaks is read in
    // bounded steps, and the carry then says that more may wait.
    constexpr int kSkipReads = 16;
    char chunk[kLineReaderChunk];
    for (int reads = 0; reads < kSkipReads; reads++) {
        const long got = RecvSocketNow(sock, chunk, sizeof chunk);
        if (got == -2) {
            carry->unread = false;
            return kRequestNotYet;
        }
        if (got == 0) return 0;
        if (got < 0) {
            LogSocketError(__func__, "recv failed");
            return -400;
        }
        size_t breaks = 0;
        while (breaks < size_t(got) && (chunk[breaks] == '\r' || chunk[breaks] == '\n'))
            breaks++;
        if (breaks > 0) {
            if (int late = TakeLineBreak(carry, platform::NowMicros()); late != 0) return late;
        }
        if (breaks < size_t(got)) {
            carry->bytes.append(chunk + breaks, size_t(got) - breaks);
            carry->unread = size_t(got) == sizeof chunk;
            return 200;
        }
    }
    carry->unread = true;
    return kRequestNotYet;
}

int ConsumeHttpRequestBuffered(int sock, RequestCarry* carry, HttpRequest* request, int allow_no_boundary) {
    return ReadHttpRequest(sock, carry, request, allow_no_boundary);
}

const std::string* GetReqHeaderByName(const HttpRequest& request, std::string_view name) {
    if (name.empty()) {
        LOG_STR(LOG_WARN, "zero length name of header passed", "");
        return nullptr;
    }
    for (const auto* group : {&request.general_headers, &request.request_headers, &request.entity_headers}) {
        for (const HttpHeader& h : *group) {
            if (EqualNoCase(h.name, name)) return &h.value;
        }
    }
    return nullptr;
}

int GetHeaderKind(const HttpRequest& request, std::string_view name) {
    int kind = 1;
    for (const auto* group : {&request.general_headers, &request.request_headers, &request.entity_headers}) {
        for (const HttpHeader& h : *group) {
            if (EqualNoCase(h.name, name)) return kind;
        }
        ++kind;
    }
    return 0;
}

int IsAuthorized(const std::string* authorization) {
    if (authorization == nullptr || authorization->empty()) {
        LOG_STR(LOG_WARN, "NULL or zero length authorization string", "");
        return 0;
    }
    if (!StartsWithNoCase(*authorization, "Basic ")) {
        LOG_STR(LOG_WARN, "invalid authorization string", "");
        return 0;
    }
    std::string expected;
    {
        std::lock_guard<std::mutex> lock(g_settings_mutex);
        expected = g_settings.credentials;
    }
    if (!ConstantTimeEquals(std::string_view(*authorization).substr(6), expected)) {
        LOG_STR(LOG_WARN, "invalid authorization string", "");
        return 0;
    }
    return 1;
}

// ---- Settings ----

int SetHttpMethodAllowed(int method, int flag) {
    if (flag != 0 && flag != 1) {
        LOG_NUM(LOG_ERROR, "argument value out of range", flag);
        return -1;
    }
    if (method < 0 || method >= kHttpMethodCount) {
        LOG_NUM(LOG_ERROR, "invalid HTTP method identifier", method);
        return -2;
    }
    std::lock_guard<std::mutex> lock(g_settings_mutex);
    g_settings.method_allowed[size_t(method)] = flag;
    return 0;
}

int SetClientAuthAccepted(const char* credentials) {
    std::string_view text = credentials == nullptr ? "" : credentials;
    if (text.size() > kMaxCredentials) {
        LOG_NUM(LOG_ERROR, "length of client authorization string exceeds buffer size", long(text.size()));
        return -2;
    }
    if (text.empty()) LOG_STR(LOG_INFO, "allowing anonymous client access", "");
    std::lock_guard<std::mutex> lock(g_settings_mutex);
    g_settings.credentials.assign(text);
    g_settings.credentials_required = text.empty() ? 0 : 1;
    return 0;
}

int IsClientAuthRequired() {
    return g_settings.credentials_required.load(std::memory_order_acquire);
}

int SetClientAuthRealm(const char* realm) {
    if (realm == nullptr || *realm == '\0') {
        LOG_STR(LOG_ERROR, "NULL or zero length client authorization realm argument", "");
        return -9;
    }
    std::string_view text = realm;
    if (text.size() > kMaxRealm) {
        LOG_NUM(LOG_ERROR, "length of client authorization realm string exceeds buffer size",
                long(text.size()));
        return -2;
    }
    std::lock_guard<std::mutex> lock(g_settings_mutex);
    g_settings.realm.assign(text);
    return 0;
}

std::string GetClientAuthRealm() {
    std::lock_guard<std::mutex> lock(g_settings_mutex);
    return g_settings.realm;
}

int SetEntityTerminator(const char* text) {
    std::string_view value = text == nullptr ? "" : text;
    if (value.size() > kMaxEntityTerminator) {
        LOG_NUM(LOG_ERROR, "length of entity terminator string exceeds buffer size", long(value.size()));
        return -1;
    }
    if (value.empty()) LOG_STR(LOG_INFO, "empty entity terminator", "");
    std::lock_guard<std::mutex> lock(g_settings_mutex);
    g_settings.entity_terminator.assign(value);
    return 0;
}

int SetSendEntityTerminator(int flag) {
    if (flag != 0 && flag != 1) {
        LOG_NUM(LOG_ERROR, "boolean argument value out of range", flag);
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_settings_mutex);
    g_settings.send_entity_terminator = flag;
    return 0;
}

void GetEntityTerminator(std::string* text, int* send) {
    std::lock_guard<std::mutex> lock(g_settings_mutex);
    *text = g_settings.entity_terminator;
    *send = g_settings.send_entity_terminator;
}

int IsEntityTerminatorSent() {
    return g_settings.send_entity_terminator.load(std::memory_order_acquire);
}

void SetMaxRequestBody(uint32_t bytes) {
    std::lock_guard<std::mutex> lock(g_settings_mutex);
    g_settings.max_body = bytes == 0 ? 1 : bytes;
}

uint32_t GetMaxRequestBody() {
    return g_settings.max_body.load(std::memory_order_relaxed);
}

void SetRequestTimeout(uint32_t millis) {
    g_settings.request_timeout_ms = millis;
}

uint32_t GetRequestTimeout() {
    return g_settings.request_timeout_ms.load(std::memory_order_relaxed);
}

// ---- Lookups ----

int GetQueryStringValue(const HttpRequest& request, std::string_view name, std::string* value,
                        size_t max_size) {
    value->clear();
    if (name.empty() || name.size() > 126) {
        LOG_NUM(LOG_ERROR, "length of query string parameter name out of range", long(name.size()));
        return -1;
    }
    std::string_view target = request.target;
    size_t query = target.find('?');
    size_t found = std::string_view::npos;
    // Only a whole parameter name counts: it starts the query or follows a '&'.
    for (size_t pos = query; pos != std::string_view::npos; pos = target.find('&', pos + 1)) {
        std::string_view rest = target.substr(pos + 1);
        if (rest.size() > name.size() && rest.substr(0, name.size()) == name && rest[name.size()] == '=') {
            found = pos + 1 + name.size() + 1;
            break;
        }
    }
    if (found == std::string_view::npos) {
        LOG_STR(LOG_ALL, "missing parameter name in query string", name);
        return -2;
    }
    size_t end = target.find('&', found);
    std::string_view text = target.substr(found, end == std::string_view::npos ? end : end - found);
    if (text.empty()) {
        LOG_STR(LOG_ALL, "zero length query string parameter", name);
        return -3;
    }
    if (text.size() >= max_size) {
        LOG_NUM(LOG_ERROR, "parameter value length exceeds result buffer size", long(text.size()));
        return -4;
    }
    value->assign(text);
    return 0;
}

int DecodeUrlString(std::string* text) {
    if (text->empty()) {
        LOG_STR(LOG_WARN, "zero length URL string given", "");
        return -1;
    }
    static const struct {
        const char* escape;
        char c;
    } kEscapes[] = {{"20", ' '}, {"25", '%'}, {"3A", ':'}, {"5C", '\\'}};
    std::string& s = *text;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') continue;
        std::string_view code = std::string_view(s).substr(i + 1, 2);
        bool decoded = false;
        for (const auto& e : kEscapes) {
            if (code == e.escape) {
                s[i] = e.c;
                s.erase(i + 1, 2);
                decoded = true;
                break;
            }
        }
        if (!decoded) {
            LOG_STR(LOG_ERROR, "failed decoding escape sequence", std::string_view(s).substr(i, 3));
            return -1;
        }
    }
    return 0;
}

long ReadMultipartData(const HttpRequest& request, size_t offset, std::string* content) {
    content->clear();
    std::string_view body = request.body;
    std::string_view sep = request.line_terminator;
    // The scan never goes closer to the body's end than the separator's length.
    if (sep.empty() || body.size() < sep.size() || offset > body.size() - sep.size()) {
        LOG_STR(LOG_ERROR, "failed seeking for initial line separator in multipart data", "");
        return -1;
    }
    const size_t limit = body.size() - sep.size();
    size_t pos = body.find(sep, offset);
    if (pos == std::string_view::npos || pos > limit) {
        LOG_STR(LOG_ERROR, "failed seeking for initial line separator in multipart data", "");
        return -1;
    }
    // Header lines of the section up to the blank line (a separator directly
    // after a separator; the separator just passed counts as the first).
    const std::string_view kLabel = "Content-type:";
    pos += sep.size();
    bool after_separator = true;
    size_t start = std::string_view::npos;
    while (pos <= limit) {
        if (body.substr(pos, sep.size()) == sep) {
            pos += sep.size();
            if (after_separator) {
                start = pos;
                break;
            }
            after_separator = true;
        } else if (StartsWithNoCase(body.substr(pos), kLabel)) {
            pos += kLabel.size() + sep.size();
            after_separator = false;
        } else {
            ++pos;
            after_separator = false;
        }
    }
    if (start == std::string_view::npos) {
        LOG_STR(LOG_ERROR, "syntax error in multipart data section", "");
        return -2;
    }
    const std::string_view boundary = request.boundary;
    size_t end = boundary.empty() ? std::string_view::npos : body.find(boundary, start);
    if (end == std::string_view::npos) {
        LOG_STR(LOG_ERROR, "failed seeking for trailing boundary", "");
        return -3;
    }
    if (end - start >= sep.size() && body.substr(end - sep.size(), sep.size()) == sep) end -= sep.size();
    if (end == start) {
        LOG_STR(LOG_INFO, "zero length content in multipart data", "");
        return 0;
    }
    content->assign(body.substr(start, end - start));
    return long(content->size());
}

void FreeHttpRequest(HttpRequest* request) {
    // The texts and header lists keep their blocks for the record's next
    // request; the body, which may be large, gives its block back.
    request->method = HttpMethod::GET;
    request->version = 0;
    request->target.clear();
    request->line_terminator.clear();
    request->general_headers.clear();
    request->request_headers.clear();
    request->entity_headers.clear();
    request->multipart = false;
    request->keep_alive = false;
    request->boundary.clear();
    request->content_length = 0;
    std::string().swap(request->body);
    request->socket = -1;
}

// ---- Responses ----

const char* ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not found";
        case 500:
            return "Internal Server Error";
        default:
            return "Not implemented";
    }
}

int CreateHttpResponse(HttpResponse* response, int status, std::string_view mime_type,
                       std::string_view body) {
    int rc = CreateHttpResponseHead(response, status, mime_type, body.size());
    if (rc == 0) response->body.assign(body);
    return rc;
}

int CreateHttpResponseHead(HttpResponse* response, int status, std::string_view mime_type, size_t body_size) {
    if (status < 100 || status > 599) {
        LOG_NUM(LOG_ERROR, "invalid HTTP status code", status);
        return -7;
    }
    if (mime_type.empty()) {
        LOG_STR(LOG_ERROR, "null or zero length MIME type", "");
        return -3;
    }
    HttpResponse r;
    r.version = kHttp11;
    r.status = uint16_t(status);
    r.reason = ReasonPhrase(status);
    std::string now(AscTimeNow());
    AddResponseHeader(&r.general_headers, "Date", now);
    AddResponseHeader(&r.general_headers, "Last-modified", now);
    AddResponseHeader(&r.general_headers, "Accept-Ranges", "bytes");
    AddResponseHeader(&r.response_headers, "Server", "Orvel httpd/1.0");
    if (status == 401) {
        AddResponseHeader(&r.response_headers, "WWW-Authenticate",
                          "BASIC realm=\"" + GetClientAuthRealm() + "\"");
    }
    AddResponseHeader(&r.entity_headers, "Content-type", std::string(mime_type));
    if (body_size != 0) AddResponseHeader(&r.entity_headers, "Content-length", std::to_string(body_size));
    *response = std::move(r);
    return 0;
}

long SerializeHttpResponse(const HttpResponse* response, std::string* out) {
    long rc = SerializeHttpResponseHead(response, out);
    if (rc <= 0) return rc;
    out->append(response->body);
    // The terminator follows the body uncounted; an empty one adds nothing.
    if (IsEntityTerminatorSent() == 1) {
        std::string terminator;
        int send = 0;
        GetEntityTerminator(&terminator, &send);
        if (send == 1) out->append(terminator);
    }
    return long(out->size());
}

long SerializeHttpResponseHead(const HttpResponse* response, std::string* out) {
    if (response == nullptr) return -1;
    if (out == nullptr) return -2;
    out->clear();
    if (response->version != kHttp10 && response->version != kHttp11) {
        LOG_NUM(LOG_ERROR, "invalid HTTP protocol version", response->version);
        return -8;
    }
    if (response->reason.empty()) {
        LOG_STR(LOG_ERROR, "zero length token value", "");
        return -9;
    }
    out->reserve(EstimateResponseSize(*response));
    out->append(response->version == kHttp10 ? "HTTP/1.0 " : "HTTP/1.1 ");
    out->append(std::to_string(response->status)).append(" ").append(response->reason).append("\r\n");
    if (!AppendHeaders(response->general_headers, out) || !AppendHeaders(response->response_headers, out) ||
        !AppendHeaders(response->entity_headers, out)) {
        out->clear();
        return -9;
    }
    out->append("\r\n");
    return long(out->size());
}

long WriteHttpResponseHead(int status, std::string_view mime_type, size_t body_size, std::string* out) {
    if (status == 401) {
        // The challenge is rare; it goes the long way.
        HttpResponse response;
        int rc = CreateHttpResponseHead(&response, status, mime_type, body_size);
        return rc != 0 ? rc : SerializeHttpResponseHead(&response, out);
    }
    if (status < 100 || status > 599) {
        LOG_NUM(LOG_ERROR, "invalid HTTP status code", status);
        return -7;
    }
    if (mime_type.empty()) {
        LOG_STR(LOG_ERROR, "null or zero length MIME type", "");
        return -3;
    }
    // The same lines in the same order as CreateHttpResponseHead's record.
    std::string_view now = AscTimeNow();
    char number[24];
    out->clear();
    out->append("HTTP/1.1 ");
    out->append(number, std::to_chars(number, number + sizeof number, status).ptr);
    out->append(" ").append(ReasonPhrase(status)).append("\r\n");
    out->append("Date: ").append(now).append("\r\n");
    out->append("Last-modified: ").append(now).append("\r\n");
    out->append("Accept-Ranges: bytes\r\nServer: Orvel httpd/1.0\r\n");
    out->append("Content-type: ").append(mime_type).append("\r\n");
    if (body_size != 0) {
        out->append("Content-length: ");
        out->append(number, std::to_chars(number, number + sizeof number, body_size).ptr).append("\r\n");
    }
    out->append("\r\n");
    return long(out->size());
}

size_t EstimateResponseSize(const HttpResponse& response) {
    size_t headers =
        response.general_headers.size() + response.response_headers.size() + response.entity_headers.size();
    return 128 * headers + response.body.size() + 2048;
}

void FreeHttpResponse(HttpResponse* response) {
    *response = HttpResponse{};
}

// ---- Requests to another server ----

int AddHeader2Request(HttpRequest* request, std::string_view name, std::string_view value) {
    std::vector<HttpHeader>* group = nullptr;
    size_t slots = 0;
    if (TableHasExactly(kGeneralHeaders, name)) {
        group = &request->general_headers, slots = kGeneralHeaderSlots;
    } else if (TableHasExactly(kRequestHeaders, name)) {
        group = &request->request_headers, slots = kRequestHeaderSlots;
    } else if (TableHasExactly(kEntityHeaders, name)) {
        group = &request->entity_headers, slots = kEntityHeaderSlots;
    } else {
        LOG_STR(LOG_ERROR, "invalid HTTP request header", name);
        return -1;
    }
    if (group->size() >= slots) {
        LOG_STR(LOG_ERROR, "no free header slot for", name);
        return -2;
    }
    group->push_back(HttpHeader{std::string(name), std::string(value)});
    return 0;
}

long SerializeHttpRequest(const HttpRequest* request, std::string* out) {
    if (request == nullptr) return -1;
    if (out == nullptr) return -2;
    out->clear();
    if (request->method != HttpMethod::GET && request->method != HttpMethod::POST) {
        LOG_NUM(LOG_ERROR, "invalid HTTP method", int(request->method));
        return -501;
    }
    if (request->version != kHttp10 && request->version != kHttp11) {
        LOG_NUM(LOG_ERROR, "invalid HTTP protocol version", request->version);
        return -505;
    }
    if (request->target.empty()) {
        LOG_STR(LOG_ERROR, "zero length token value", "");
        return -9;
    }
    out->reserve(EstimateRequestSize(*request));
    out->append(request->method == HttpMethod::GET ? "GET " : "POST ").append(request->target);
    out->append(request->version == kHttp10 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n");
    if (!AppendHeaders(request->general_headers, out) || !AppendHeaders(request->request_headers, out) ||
        !AppendHeaders(request->entity_headers, out)) {
        out->clear();
        return -9;
    }
    out->append("\r\n").append(request->body);
    return long(out->size());
}

size_t EstimateRequestSize(const HttpRequest& request) {
    size_t headers =
        request.general_headers.size() + request.request_headers.size() + request.entity_headers.size();
    return 128 * headers + request.body.size() + 2048;
}

int SendHttpRequest(int sock, const HttpRequest& request, HttpResponse* response) {
    FreeHttpResponse(response);
    std::string data;
    long rc = SerializeHttpRequest(&request, &data);
    if (rc < 0) {
        LOG_NUM(LOG_ERROR, "failed serializing HTTP request", rc);
        return -3;
    }
    rc = SendSocket(sock, data);
    if (rc != long(data.size())) {
        LOG_NUM(LOG_ERROR, "failed sending HTTP request to server", rc);
        return -4;
    }
    rc = ConsumeHttpResponse(sock, response);
    if (rc != 0) {
        LOG_NUM(LOG_ERROR, "failed consuming HTTP response from server", rc);
        return -5;
    }
    return 0;
}

int ParseHttpStatusLine(std::string_view line, HttpResponse* response) {
    if (line.substr(0, 5) != "HTTP/") {
        LOG_STR(LOG_ERROR, "invalid prefix in HTTP response status line", line.substr(0, 63));
        return -10;
    }
    std::string_view rest = line.substr(5);
    size_t blank = rest.substr(0, 5).find(' ');
    if (blank == std::string_view::npos) {
        LOG_STR(LOG_ERROR, "missing whitespace following protocol version", "");
        return -10;
    }
    std::string_view version = rest.substr(0, blank);
    if (version == "1.0") {
        response->version = kHttp10;
    } else if (version == "1.1") {
        response->version = kHttp11;
    } else {
        LOG_STR(LOG_ERROR, "protocol not supported", version);
        return -90;
    }
    rest = rest.substr(blank + 1);
    if (rest.empty()) {
        LOG_STR(LOG_ERROR, "missing HTTP response code in status line", "");
        return -11;
    }
    blank = rest.find(' ');
    if (blank == std::string_view::npos) {
        LOG_STR(LOG_ERROR, "missing whitespace following status code", "");
        return -13;
    }
    uint64_t status = 0;
    if (!ParseContentLength(rest.substr(0, blank), &status) || status < 100 || status > 599) {
        LOG_STR(LOG_ERROR, "invalid HTTP response status code", rest.substr(0, blank));
        return -7;
    }
    response->status = uint16_t(status);
    response->reason.assign(rest.substr(blank + 1));
    if (response->reason.empty()) {
        LOG_STR(LOG_ERROR, "missing reason phrase in status line", "");
        return -13;
    }
    return 0;
}

int ConsumeHttpResponse(int sock, HttpResponse* response) {
    FreeHttpResponse(response);
    LineReader reader;
    reader.sock = sock;
    std::string line, terminator;
    if (LineReaderNext(&reader, &line, kHttpLineBuffer, &terminator) <= 0) {
        LOG_STR(LOG_WARN, "failed reading HTTP response status line", "");
        return -400;
    }
    HttpResponse r;
    r.line_terminator = terminator;
    int rc = ParseHttpStatusLine(line, &r);
    if (rc != 0) {
        LOG_NUM(LOG_WARN, "invalid response status line", rc);
        return rc;
    }
    size_t lines = 0;
    uint64_t content_length = 0;
    for (;;) {
        if (LineReaderNext(&reader, &line, kHttpLineBuffer, &terminator) < 0) {
            LOG_STR(LOG_ERROR, "failed reading header line", "");
            return -400;
        }
        if (line.empty()) break;
        if (++lines > kMaxHeaderLines) {
            LOG_NUM(LOG_ERROR, "too many header lines", long(lines));
            return -98;
        }
        const HeaderGroup groups[] = {
            {.classify = IsGeneralHeader, .headers = &r.general_headers, .slots = kGeneralHeaderSlots},
            {.classify = IsResponseHeader, .headers = &r.response_headers, .slots = kResponseHeaderSlots},
            {.classify = IsEntityHeader, .headers = &r.entity_headers, .slots = kEntityHeaderSlots},
        };
        int kind = StoreHeaderLine(line, groups);
        if (kind < 0) return -98;
        if (kind == 0) continue;  // servers add headers of their own (Keep-Alive, X-...)
        const HttpHeader& h = groups[kind - 1].headers->back();
        if (kind == 3 && EqualNoCase(h.name, "Content-length")) {
            if (!ParseContentLength(h.value, &content_length)) {
                LOG_STR(LOG_ERROR, "failed converting content length value to number", h.value);
                return -400;
            }
        } else if (kind == 1 && EqualNoCase(h.name, "Transfer-Encoding") &&
                   !EqualNoCase(h.value, "identity")) {
            LOG_STR(LOG_ERROR, "transfer encoding not supported", h.value);
            return -98;
        }
    }
    if (LineReaderFinish(&reader) != 0) return -400;
    if (lines == 0) {
        LOG_STR(LOG_ERROR, "missing HTTP headers", "");
        return -98;
    }
    if (content_length != 0) {
        if (content_length > GetMaxRequestBody()) {
            LOG_NUM(LOG_ERROR, "response body exceeds size limit", long(content_length));
            return -400;
        }
        r.body.resize(size_t(content_length));
        long got = RecvSocket(sock, r.body.data(), r.body.size(), 0);
        if (got != long(content_length)) {
            std::string_view read(r.body.data(), got > 0 ? size_t(got) : 0);
            std::string excerpt = std::string(read.substr(0, 16)) + "..." +
                                  std::string(read.substr(read.size() > 16 ? read.size() - 16 : 0));
            LOG_NUM(LOG_ERROR, "number of bytes read unexpected", got);
            LOG_NUM(LOG_ERROR, "expected size is of HTTP body is", long(content_length));
            LOG_STR(LOG_ERROR, "excerpt from HTTP body read is", excerpt);
            return -98;
        }
    }
    *response = std::move(r);
    return 0;
}
