// HTTP/1.0 and 1.1 messages of the call servers, both directions.
//
// Server side: ConsumeHttpRequest reads one request from a connected socket into
// an HttpRequest (request line, headers sorted into general, request and entity
// groups, keep-alive decision, multipart boundary, body), applying the method
// allow-list, the Basic credentials check and the body size limit. The call layer
// then looks up headers, query parameters and multipart sections, and answers
// with an HttpResponse built by CreateHttpResponse and written by
// SerializeHttpResponse.
//
// Client side (calls to another server, such as the admin server): a request is
// built with AddHeader2Request, written by SerializeHttpRequest, and exchanged by
// SendHttpRequest, which reads the answer into an HttpResponse.
//
// Records are plain values owned by the caller. The module settings (allowed
// methods, credentials, realm, entity terminator, body limit) are process-wide,
// set at start-up and by a reconfiguration, and read under this module's lock,
// so request threads may use every function here at once on their own records.
//
// Results are int status codes: 0 (or a count, or 200) for success; negated HTTP
// statuses (-400, -401, ...) or small negative codes for failures, as documented
// at each function. No credential text is ever written to the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One header line: name as sent (without the colon) and value.
struct HttpHeader {
    std::string name;
    std::string value;
};

// Method identifiers, as stored in the records.
enum class HttpMethod : uint8_t {
    GET = 0,
    PUT = 1,
    POST = 2,
    HEAD = 3,
    DELETE = 4,
    TRACE = 5,
    OPTIONS = 6,
    CONNECT = 7
};
inline constexpr int kHttpMethodCount = 8;

// Protocol version codes.
inline constexpr uint8_t kHttp10 = 10;
inline constexpr uint8_t kHttp11 = 11;

// Header slots per group; a message with more headers of one group is refused.
inline constexpr size_t kGeneralHeaderSlots = 16;
inline constexpr size_t kRequestHeaderSlots = 14;
inline constexpr size_t kEntityHeaderSlots = 16;
inline constexpr size_t kResponseHeaderSlots = 8;

// Most header lines one message may carry, known or not.
inline constexpr size_t kMaxHeaderLines = 128;
// Longest line read for a request or status line and each header line (characters).
inline constexpr size_t kHttpLineBuffer = 512;
// Longest credentials text, realm and entity terminator.
inline constexpr size_t kMaxCredentials = 257;
inline constexpr size_t kMaxRealm = 33;
inline constexpr size_t kMaxEntityTerminator = 64;
// Largest body accepted by default (bytes); see SetMaxRequestBody.
inline constexpr uint32_t kDefaultMaxRequestBody = 16u * 1024 * 1024;
// Longest time a request may take to arrive whole by default (ms); see SetRequestTimeout.
inline constexpr uint32_t kDefaultRequestTimeoutMs = 30000;

// One received request (server side) or one request being built (client side).
struct HttpRequest {
    HttpMethod method = HttpMethod::GET;
    uint8_t version = 0;
    std::string target;                       // path and query exactly as sent, not decoded
    std::string line_terminator;              // "\r\n", "\n" or "" as the request line ended
    std::vector<HttpHeader> general_headers;  // at most kGeneralHeaderSlots
    std::vector<HttpHeader> request_headers;  // at most kRequestHeaderSlots
    std::vector<HttpHeader> entity_headers;   // at most kEntityHeaderSlots
    bool multipart = false;                   // multipart/form-data with a boundary
    bool keep_alive = false;                  // keep the connection open after the answer
    std::string boundary;                     // "--" and the boundary parameter (multipart only)
    uint32_t content_length = 0;
    std::string body;  // content_length bytes, any content
    int socket = -1;   // the connection the request came from
};

// One answer: built by the server, or received by the client side.
struct HttpResponse {
    uint8_t version = kHttp11;
    uint16_t status = 0;
    std::string reason;
    std::string line_terminator;               // of a received status line
    std::vector<HttpHeader> general_headers;   // at most kGeneralHeaderSlots
    std::vector<HttpHeader> response_headers;  // at most kResponseHeaderSlots
    std::vector<HttpHeader> entity_headers;    // at most kEntityHeaderSlots
    std::string body;
};

// ---- Reading requests (server side) ----

// Reads one request from `sock` into *request (which is reset first).
// `allow_no_boundary` (the SupportNetscapeVM setting) lets a multipart body
// without a boundary pass as a plain body. Results:
//   200  complete request, handed over;
//   0    nothing to serve (empty first line or closed connection);
//   -401 credentials required and missing or wrong: the request is handed over
//        without its body and keep_alive is cleared (the connection must close);
//   -408 the request did not arrive whole within the request time-out
//        (SetRequestTimeout), counted from the start of the read: a client that
//        sends too slowly, however steadily, is cut off;
//   -400, -405, -500, -501, -505: refused; *request holds nothing of use, and the
//        connection must be closed, as unread request bytes may remain.
// A Transfer-Encoding other than "identity" gives -501; a body longer than the
// limit gives -400 before anything is allocated; a header of no known group is
// ignored; a group overflowing its slots, or more than kMaxHeaderLines header
// lines, give -400.
int ConsumeHttpRequest(int sock, HttpRequest* request, int allow_no_boundary);
// What a kept connection's reads keep from one request to the next.
struct RequestCarry {
    std::string bytes;  // read beyond the requests so far: the start of the next
    // A receive filled its buffer and none has come back short since (or the
    // socket was read without read ahead): bytes may wait on the socket that
    // were there before the last readiness report, and no report will announce
    // them. A request taken from bytes read before leaves the mark as it is.
    bool unread = false;
    // Line breaks read before the next request line: when the first and the
    // last of them came (process-clock microseconds; 0: none).
    int64_t breaks_since = 0;
    int64_t breaks_last = 0;
};

// ConsumeHttpRequest for a connection that keeps `carry` from one request to
// the next: the request is taken off the socket with one receive where it has
// arrived whole (no look-ahead), and bytes read beyond it (the start of a next
// request) stay in the carry, which is read first. A connection whose carry
// holds bytes has a request (or its start) waiting though its socket may show
// none; one whose carry says `unread` may hold bytes on its socket. With an
// entity terminator set to be sent the socket is read directly (always
// `unread`); carried bytes then give -400. Empty lines before the request line
// are taken and ignored, but not for longer than the request time-out from the
// first of them, over several reads unless the client paused for longer than
// the time-out between them: then -408. Same results, and kRequestNotYet when
// nothing of a request is there (nothing but empty lines, or nothing at all):
// nothing is waited for, and the connection waits for its request as before.
inline constexpr int kRequestNotYet = 1;
int ConsumeHttpRequestBuffered(int sock, RequestCarry* carry, HttpRequest* request, int allow_no_boundary);

// For a kept connection that waits for its next request (nothing in `carry`)
// and finds no one to serve it: takes what has arrived off the socket without
// waiting, and drops the line breaks before a request line as
// ConsumeHttpRequestBuffered drops them, under the same request time-out.
// kRequestNotYet when nothing else came (`unread` says whether more may wait);
// 200 when a request (or its start) is there, its bytes left in the carry; 0
// when the client has ended its data; -408 when line breaks have come for the
// request time-out; -400 when the receive failed.
int SkipLineBreaksBuffered(int sock, RequestCarry* carry);

// Parses a request line into method, target, version and keep-alive of *request.
// 0, or -400, -405, -500, -501, -505.
int ParseHttpMethodLine(std::string_view line, HttpRequest* request);

// The allowed flag (0 or 1) of the method named `word` (ignoring case), with its
// identifier in *method; -1 for an unknown word.
int IsMethodAllowed(std::string_view word, HttpMethod* method);

// Whether the header line's name belongs to the general, request, entity or
// response table: 1 yes (*colon = position of the first ':'), 0 no, -6 malformed
// (no colon, or a name shorter than two characters). A name matches a table entry
// that it spells or begins, ignoring case.
int IsGeneralHeader(std::string_view line, size_t* colon);
int IsRequestHeader(std::string_view line, size_t* colon);
int IsEntityHeader(std::string_view line, size_t* colon);
int IsResponseHeader(std::string_view line, size_t* colon);

// Appends the header of `line` (name before `colon`; value after the following
// ':' and ' ' characters) to `headers`. 1 stored.
int AssignHeaderData(std::string_view line, size_t colon, std::vector<HttpHeader>* headers);

// The value of the first header named `name` (ignoring case): general, then
// request, then entity headers. nullptr when absent or when `name` is empty.
const std::string* GetReqHeaderByName(const HttpRequest& request, std::string_view name);

// 1, 2 or 3 when the request holds a general, request or entity header of that
// name (ignoring case); 0 otherwise.
int GetHeaderKind(const HttpRequest& request, std::string_view name);

// 1 when `authorization` (the Authorization header's value, or nullptr) carries
// "Basic " (any case) and exactly the configured credentials text; 0 otherwise.
// The comparison takes the same time wherever the texts differ.
int IsAuthorized(const std::string* authorization);

// ---- Module settings ----

// Allows (1) or forbids (0) one method. 0; -1 flag out of range; -2 unknown identifier.
int SetHttpMethodAllowed(int method, int flag);
// The accepted credentials (as sent after "Basic "); nullptr or "" allows
// anonymous access. 0; -2 longer than kMaxCredentials (setting unchanged).
int SetClientAuthAccepted(const char* credentials);
// 1 while credentials are required.
int IsClientAuthRequired();
// The realm of the 401 challenge. 0; -2 longer than kMaxRealm; -9 nullptr or empty.
int SetClientAuthRealm(const char* realm);
std::string GetClientAuthRealm();
// The entity terminator text; nullptr or "" clears it. 0; -1 longer than kMaxEntityTerminator.
int SetEntityTerminator(const char* text);
// Whether the terminator follows every body sent and ends counted reads. 0; -1 not 0 or 1.
int SetSendEntityTerminator(int flag);
// The terminator text and its send flag as one consistent pair.
void GetEntityTerminator(std::string* text, int* send);
// The send flag alone, read without a lock (any thread): callers ask for the
// text only when it is 1.
int IsEntityTerminatorSent();
// The largest request or response body accepted (bytes, at least 1).
void SetMaxRequestBody(uint32_t bytes);
uint32_t GetMaxRequestBody();
// The longest time one request may take to arrive, head and body
// (milliseconds; 0: no bound but the receive time-out of each wait).
void SetRequestTimeout(uint32_t millis);
uint32_t GetRequestTimeout();

// ---- Lookups for the call layer ----

// The value of query parameter `name`: the text after "name=" up to the next '&'
// or the end of the target, not decoded. The name must stand whole in the query
// (after '?' or '&'); the path is never searched. 0; -1 name empty or longer than
// 126 characters; -2 parameter absent; -3 empty value; -4 value of `max_size` or
// more characters.
int GetQueryStringValue(const HttpRequest& request, std::string_view name, std::string* value,
                        size_t max_size);

// Decodes "%20" (space), "%25" ('%'), "%3A" (':') and "%5C" ('\') in place, left
// to right, never decoding a produced character again. 0; -1 empty text or any
// other '%' sequence (the text is then decoded up to that point).
int DecodeUrlString(std::string* text);

// The content of the multipart section whose header lines start after `offset`
// in the body: after the blank line that ends them, up to the line separator
// (the request line's terminator) before the next boundary. Returns the content
// length (>= 0; 0 leaves *content empty); -1 no separator after the offset;
// -2 no blank line; -3 no boundary after the content.
long ReadMultipartData(const HttpRequest& request, size_t offset, std::string* content);

// Empties the record (it may be reused: its texts and header lists keep their
// blocks, the body's is given back).
void FreeHttpRequest(HttpRequest* request);

// ---- Responses (server side) ----

// Builds an answer: version 1.1, the status's reason phrase, headers Date,
// Last-modified (the current UTC time), Accept-Ranges, Server, WWW-Authenticate
// for 401, Content-type and, for a non-empty body, Content-length; the body is
// copied. 0; -7 status outside 100..599; -3 empty MIME type.
int CreateHttpResponse(HttpResponse* response, int status, std::string_view mime_type, std::string_view body);
// The same response without its body: the headers announce `body_size` bytes
// (none for 0), which the caller sends after the head. Same results.
int CreateHttpResponseHead(HttpResponse* response, int status, std::string_view mime_type, size_t body_size);

// The reason phrase the server writes for a status.
const char* ReasonPhrase(int status);

// Writes the answer as HTTP text into *out (replacing its content): status line,
// headers, blank line, body, and the entity terminator when its send flag is set.
// The byte count; -1 no response; -2 no output; -8 version neither 10 nor 11;
// -9 a text to write is empty.
long SerializeHttpResponse(const HttpResponse* response, std::string* out);
// The status line and headers with the blank line after them: what
// SerializeHttpResponse writes before the body. Same results.
long SerializeHttpResponseHead(const HttpResponse* response, std::string* out);

// Writes into *out (replacing its content) the head that CreateHttpResponseHead
// and SerializeHttpResponseHead write together, without building the record
// (the server's answer path). The byte count; -7 status outside 100..599; -3
// empty MIME type.
long WriteHttpResponseHead(int status, std::string_view mime_type, size_t body_size, std::string* out);

// A buffer size that holds the serialised answer (a reservation hint).
size_t EstimateResponseSize(const HttpResponse& response);

// Empties the record.
void FreeHttpResponse(HttpResponse* response);

// ---- Requests to another server (client side) ----

// Adds a header to a request being built, to the group whose table holds exactly
// `name` (ignoring case): general, request, then entity. 0; -1 name in no table;
// -2 the group is full.
int AddHeader2Request(HttpRequest* request, std::string_view name, std::string_view value);

// Writes the request as HTTP text into *out: method (GET or POST only), target,
// version, headers, blank line, body. The byte count; -1 no request; -2 no output;
// -501 another method; -505 version neither 10 nor 11; -9 a text to write is empty.
long SerializeHttpRequest(const HttpRequest* request, std::string* out);

// A buffer size that holds the serialised request (a reservation hint).
size_t EstimateRequestSize(const HttpRequest& request);

// Sends the request on a connected socket and reads the answer into *response.
// 0; -3 writing the request failed; -4 not all bytes sent; -5 reading the
// answer failed (nothing of use in *response).
int SendHttpRequest(int sock, const HttpRequest& request, HttpResponse* response);

// Reads one answer: status line, headers (unknown names are ignored), and a body
// of Content-length bytes ("Content-length: 0" is an empty body). 0; -400 status
// line or a header line not read, a Content-length that is not a number, or a
// body over the limit (SetMaxRequestBody); -98 no headers, a malformed header,
// too many of a group, a transfer coding, or a short body; the result of
// ParseHttpStatusLine. Nothing of use is left in *response on failure.
int ConsumeHttpResponse(int sock, HttpResponse* response);

// Parses "HTTP/1.x status reason". 0; -10 prefix or blank missing; -90 version
// neither 1.0 nor 1.1; -11 no status; -13 no blank after the status or an empty
// reason; -7 status outside 100..599.
int ParseHttpStatusLine(std::string_view line, HttpResponse* response);
