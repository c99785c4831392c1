// Call data: function name and arguments from the request, counter, last call.
#include "common/calldata.h"

#include <strings.h>

#include <atomic>
#include <mutex>

#include "common/prglog.h"

namespace {

// Turns a request into a CallData and keeps bounded copies of the latest call and response.
// GetStandardCallData uses the query string and body, while GetMultipartCallData walks from
// boundary to boundary and lets ReadPart fill in one field at a time. StoreRequest and
// StoreResponse write separate halves of one store under its mutex, so GetLastCall may see a new
// call beside an older response; the two call numbers tell them apart.
const char kLogModule[] = "common/calldata";
const size_t kMaxPartName = 63;
const char kDisposition[] = "Content-Disposition: form-data; name=\"";

std::atomic<int> g_call_counter{0};

// The last-call store; never destroyed, as request threads may still use it
// while the process ends.
struct Store {
    std::mutex lock;
    LastCall last;
};
// Initialization of a local static is thread-safe, so two first callers can't create two stores.
Store& LastStore() {
    static Store* store = new Store;
    return *store;
}

// Stores the first kLastCallTextMax bytes of an optional text and its full
// size, with the described notes. The stored string keeps its block from call
// to call, so a small text is copied without allocating.
void StoreText(const std::optional<std::string>& from, std::optional<std::string>* to, size_t* size,
               const char* empty_note, const char* null_note) {
    *size = 0;
    // A missing text and an empty one stay distinct: the first resets the stored optional, the
    // second stores an empty string. Both have size 0.
    if (!from) {
        to->reset();
        LOG_NUM(LOG_WARN, null_note, 0);
        return;
    }
    if (from->empty()) LOG_NUM(LOG_WARN, empty_note, 0);
    // Emplacing only when nothing is stored keeps the old string's memory. The assignment cuts at
    // the limit, so 65537 bytes are kept as 65536 with size 65537.
    if (!*to) to->emplace();
    (*to)->assign(*from, 0, kLastCallTextMax);
    *size = from->size();
}

// Reads one part at `pos` (just after a boundary). Sets *next to the position of
// the following boundary. 0 or the failure code.
int ReadPart(const HttpRequest& request, size_t pos, CallData* call, size_t* next) {
    const std::string& body = request.body;
    const std::string& sep = request.line_terminator;
    // On entry pos is at the first character of the boundary. With "--XyZ" and "\r\n" the part
    // header begins 7 characters further on.
    pos += request.boundary.size();
    if (body.compare(pos, sep.size(), sep) == 0) pos += sep.size();
    size_t dlen = sizeof kDisposition - 1;
    // The size check comes first so that the comparison stays inside the body.
    if (body.size() < pos + dlen || strncasecmp(body.data() + pos, kDisposition, dlen) != 0) {
        LOG_NUM(LOG_ERROR, "invalid multipart body", -2);
        return -2;
    }
    // The opening quote is the last character of kDisposition, so the name starts right here.
    size_t name_start = pos + dlen;
    size_t quote = body.find('"', name_start);
    if (quote == std::string::npos) {
        LOG_NUM(LOG_ERROR, "missing \"-character following name=\"", -2);
        return -2;
    }
    std::string name = body.substr(name_start, quote - name_start);
    if (name.size() > kMaxPartName) {
        LOG_NUM(LOG_ERROR, "invalid multipart body", -2);
        return -2;
    }
    std::string content;
    if (name == "FunctionName") {
        long n = ReadMultipartData(request, quote + 1, &content);
        if (n < 0) {
            LOG_NUM(LOG_ERROR, "failed reading function name value", n);
            return -3;
        }
        if (n == 0) {
            LOG_STR(LOG_ERROR, "zero length function name in multipart data", "BK_BAD_REQUEST");
            return 400;
        }
        // 32 characters pass, 33 give -5.
        if (content.size() > kMaxFunctionName) {
            LOG_NUM(LOG_ERROR, "function name too long", long(content.size()));
            return -5;
        }
        call->function_name = content;
    } else if (name == "FunctionArgs") {
        long n = ReadMultipartData(request, quote + 1, &content);
        if (n < 0) {
            LOG_NUM(LOG_ERROR, "failed reading function arguments", n);
            return -5;
        }
        if (n == 0) {
            LOG_STR(LOG_ERROR, "zero length function arguments in multipart data", "BK_BAD_REQUEST");
            return 400;
        }
        call->args = std::move(content);
    } else if (name != "PostIt") {
        // A PostIt part doesn't get here; its content is left unread and the search below steps
        // over it.
        LOG_STR(LOG_ERROR, "invalid name in multipart section", name);
        return -6;
    }
    *next = body.find(request.boundary, pos);
    // The search began behind this part's own boundary, so it can only find a later one.
    if (*next == std::string::npos) {
        LOG_NUM(LOG_ERROR, "missing boundary in multipart request", -7);
        return -7;
    }
    return 0;
}

}  // namespace

const char kDefaultArgumentPacket[] =
    "<?xml version='1.0'?><!DOCTYPE wddxPacket SYSTEM 'wddx_dtd_10.txt'><wddxPacket "
    "version='1.0'><header/><data/></wddxPacket>";

int NextCallNumber() {
    return ++g_call_counter;
}

int GetCallCounter() {
    return g_call_counter;
}

int GetStandardCallData(HttpRequest* request, CallData* call) {
    std::string name;
    // The limit passed is one above the longest name; a name of 33 characters is answered with
    // 400, like a missing one.
    if (GetQueryStringValue(*request, "FunctionName", &name, kMaxFunctionName + 1) != 0) {
        LOG_STR(LOG_ERROR, "missing function name in query string", "BK_BAD_REQUEST");
        return 400;
    }
    call->function_name = name;
    // The announced length decides, not whether the body string is empty.
    if (request->content_length != 0)
        call->args = std::move(request->body);
    else
        call->args = std::string(kDefaultArgumentPacket);
    return 0;
}

int GetMultipartCallData(const HttpRequest& request, CallData* call) {
    if (!request.multipart) {
        LOG_NUM(LOG_ERROR, "not a multipart request", -99);
        return -99;
    }
    const std::string& body = request.body;
    if (request.boundary.empty() || body.compare(0, request.boundary.size(), request.boundary) != 0) {
        LOG_NUM(LOG_ERROR, "multipart body must start with boundary string", -1);
        return -1;
    }
    size_t pos = 0;
    for (;;) {
        size_t next = 0;
        int r = ReadPart(request, pos, call, &next);
        // An earlier part may already have set the arguments, and a failed call must not keep
        // them.
        if (r != 0) {
            call->args.reset();
            return r;
        }
        pos = next;
        size_t after = pos + request.boundary.size();
        // A boundary followed by "--" closes the body, as does the end of the text. Testing the
        // end first also keeps compare from throwing on a position past it.
        if (after >= body.size() || body.compare(after, 2, "--") == 0) break;
    }
    return 0;
}

int StoreRequest(const CallData& call) {
    Store& store = LastStore();
    std::lock_guard<std::mutex> guard(store.lock);
    store.last.call_number = call.call_number;
    store.last.function_name = call.function_name;
    StoreText(call.args, &store.last.args, &store.last.args_size, "zero length request arguments",
              "NULL ptr to request arguments");
    return 0;
}

int StoreResponse(const CallResponse& response) {
    Store& store = LastStore();
    std::lock_guard<std::mutex> guard(store.lock);
    store.last.response_call_number = response.call_number;
    store.last.terminate = response.terminate;
    store.last.exec_status = response.exec_status;
    StoreText(response.result, &store.last.result, &store.last.result_size, "zero length function result",
              "NULL ptr to function result");
    return 0;
}

// The returned copy is made before the guard releases the lock.
LastCall GetLastCall() {
    Store& store = LastStore();
    std::lock_guard<std::mutex> guard(store.lock);
    return store.last;
}
