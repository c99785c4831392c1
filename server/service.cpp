// The connection loop, request slots and their threads, plain and staged serving.
#include "server/service.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/bkp.h"
#include "common/config.h"
#include "common/http_base.h"
#include "common/mt.h"
#include "common/network.h"
#include "common/prglog.h"
#include "platform/process.h"
#include "server/bk.h"

namespace {

const char kLogModule[] = "server/service";
const char kOutOfResources[] = "<HTML><BODY>Out of Resources</BODY></HTML>";
const char kBraskoPath[] = "/Brasko";
const char kBadRequest[] = "<HTML><BODY>Bad Request</BODY></HTML>";
const char kInternalServerError[] = "<HTML><BODY>Internal Server Error</BODY></HTML>";

ServeFunction g_staged_serve = nullptr;

}  // namespace

// The loop's shared state. Request threads keep it alive (shared ownership) until
// they have handed their connection back, so a loop that ended before them
// leaves nothing dangling.
struct ServerLoop {
    std::mutex lock;  // guards wait_set, ended and the slot states
    std::vector<int> wait_set;
    int listen_socket = -1;
    PollSet poll_set;   // woken by request threads to end the loop's wait early
    int spare_fd = -1;  // held in reserve to answer a client when descriptors run out
    bool ended = false;
    bool multi = false;
    std::vector<ServiceCall> slots;  // one per allowed thread; one of the loop's own when single-threaded
    // Connections of the wait set that hold bytes read ahead (a client that sent
    // its next request with the last): their carries while they wait. The
    // connections the loop must serve without waiting for their sockets: those
    // with a carry, and those whose next request arrived while they were served.
    std::unordered_map<int, std::string> carried;
    std::vector<int> buffered;

    // The request thread of each slot: started when the slot first gets a
    // connection, then kept, waiting for the slot's next connection until the
    // loop ends. Starting a thread per call costs more than the call itself.
    // The hand-over is one atomic word the thread waits on (a futex): the loop
    // sets a bit, and makes the wake-up system call only when the thread has
    // marked itself asleep.
    struct Worker {
        static constexpr uint32_t kWork = 1;    // the slot holds a connection to serve
        static constexpr uint32_t kEnd = 2;     // the loop has ended
        static constexpr uint32_t kAsleep = 4;  // the thread waits (or is about to)
        std::atomic<uint32_t> signal{0};
        bool started = false;
        uint64_t thread_id = UINT64_MAX;
    };
    std::unique_ptr<Worker[]> workers;

    ~ServerLoop() {
        PollSetFree(&poll_set);
        CloseReserveDescriptor(&spare_fd);
    }
};

namespace {

// Takes a socket out of the wait set; false when it was not there (a socket
// reported both by the wait and as buffered, or reported again while served).
bool WaitSetRemove(ServerLoop* loop, int sock) {
    auto& set = loop->wait_set;
    auto it = std::find(set.begin(), set.end(), sock);
    if (it == set.end()) return false;
    set.erase(it);
    return true;
}

// Adds a socket; false when the set is full (or a new connection cannot be
// watched). A socket already there stays once. Called under the loop's lock, by
// the loop or by the request thread that hands the socket back (`kept`). The
// poll set watches a connection from its accept for as long as it is open, so
// a kept connection goes back without a system call and without waking the
// loop. A single-threaded loop serves each reported socket itself before it
// waits again: its poll set reports a connection in every wait while it is
// readable. Request threads serve while the loop waits: the poll set reports
// each arrival once, and what arrived while a connection was served (or came
// with its request, such as the client's end) is not reported again, so the
// thread that hands the connection back looks at its socket (HandBackConnection).
bool WaitSetAdd(ServerLoop* loop, int sock, bool kept) {
    auto& set = loop->wait_set;
    if (std::find(set.begin(), set.end(), sock) != set.end()) return true;
    if (set.size() >= size_t(kMaxWaitSockets)) return false;
    if (!kept && (loop->multi ? PollSetWatchArrivals(&loop->poll_set, sock)
                              : PollSetWatchAlways(&loop->poll_set, sock)) != 0)
        return false;
    set.push_back(sock);
    return true;
}

// Answers a connection that cannot be served with 503 and closes it (the bytes
// the client has already sent are read first; see RefuseClientSocket).
void RefuseConnection(int sock) {
    HttpResponse response;
    std::string out;
    if (CreateHttpResponse(&response, 503, "text/html", kOutOfResources) != 0 ||
        SerializeHttpResponse(&response, &out) <= 0)
        out.clear();
    if (RefuseClientSocket(sock, out) != 0) LOG_NUM(LOG_ERROR, "failed closing client socket", sock);
}

// True when `text` begins with `prefix`, ASCII letters compared without case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); i++) {
        char a = text[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// Frees every finished slot; a terminate mark stops the loop. Under the loop's lock.
void ReapFinishedSlots(ServerLoop* loop, bool* stop) {
    for (ServiceCall& slot : loop->slots) {
        switch (slot.state) {
            case kSlotFree:
            case kSlotBusy:
                break;
            case kSlotDone:
                if (slot.terminate) {
                    *stop = true;
                    LOG_NUM(LOG_INFO, "termination request from thread ID=", long(slot.thread_id));
                }
                slot.state = kSlotFree;
                break;
            default:
                LOG_NUM(LOG_ERROR, "invalid service call status", slot.state);
                break;
        }
    }
}

// Frees every finished slot; a terminate mark stops the loop.
void UpdateServerStatus(ServerLoop* loop, bool* stop) {
    std::lock_guard<std::mutex> guard(loop->lock);
    ReapFinishedSlots(loop, stop);
}

// The first free slot, with socket and thread id reset; nullptr when none.
// Under the loop's lock.
ServiceCall* GetServiceCallPtr(ServerLoop* loop) {
    for (ServiceCall& slot : loop->slots) {
        if (slot.state == kSlotFree) {
            slot.socket = -1;
            slot.thread_id = UINT64_MAX;
            return &slot;
        }
    }
    LOG_NUM(LOG_ERROR, "no service call structure orphaned", long(loop->slots.size()));
    return nullptr;
}

// Gives a slot its connection, with the bytes read ahead on it. Under the
// loop's lock where request threads run.
void Prepare(ServiceCall* slot, ServerLoop* loop, int sock, bool in_thread) {
    slot->carry.clear();
    if (!loop->carried.empty()) {
        auto it = loop->carried.find(sock);
        if (it != loop->carried.end()) {
            slot->carry = std::move(it->second);
            loop->carried.erase(it);
        }
    }
    slot->socket = sock;
    slot->loop = loop;
    slot->keep_alive = false;
    slot->terminate = false;
    slot->state = kSlotBusy;
    slot->in_thread = in_thread;
}

ServeFunction CurrentServe() {
    return g_staged_serve ? g_staged_serve : ServeClient;
}

// Sets a bit in a request thread's word, waking the thread when it sleeps.
void SignalWorker(ServerLoop::Worker* worker, uint32_t bit) {
    uint32_t before = worker->signal.fetch_or(bit, std::memory_order_release);
    if (before & ServerLoop::Worker::kAsleep) platform::WakeOneWaiter(&worker->signal);
}

// What a request thread runs: the serving function on each connection its slot
// gets, holding the loop alive until the loop has ended.
struct WorkerArg {
    std::shared_ptr<ServerLoop> loop;
    size_t index;
};

int RunWorker(void* p) {
    std::unique_ptr<WorkerArg> arg(static_cast<WorkerArg*>(p));
    ServerLoop* loop = arg->loop.get();
    ServiceCall* slot = &loop->slots[arg->index];
    ServerLoop::Worker& worker = loop->workers[arg->index];
    for (;;) {
        uint32_t signal = worker.signal.exchange(0, std::memory_order_acquire) & ~ServerLoop::Worker::kAsleep;
        if (signal == 0) {
            // Nothing to do: marked asleep, the thread waits in the kernel until
            // the loop sets a bit (the wait returns at once if one came first).
            uint32_t idle = 0;
            if (worker.signal.compare_exchange_strong(idle, ServerLoop::Worker::kAsleep,
                                                      std::memory_order_acquire))
                platform::WaitWhileEqual(&worker.signal, ServerLoop::Worker::kAsleep);
            continue;
        }
        if (signal & ServerLoop::Worker::kWork) CurrentServe()(slot);
        if (signal & ServerLoop::Worker::kEnd) return 0;
    }
}

// Hands a readable client connection to a request thread; false when the
// server must stop.
bool StartRequestThread(const std::shared_ptr<ServerLoop>& loop, int sock, int max_concurrency, bool* stop) {
    if (MtLiveThreads() >= max_concurrency) {
        LOG_NUM(LOG_ERROR, "maximum concurrency level exceeded", MtLiveThreads());
        RefuseConnection(sock);
        return true;
    }
    // Threads that finished since the pass began are reaped first, so the first
    // slot, whose thread has just served, is given the call again: its thread and
    // its caches are warm. Reaping, choosing and filling the slot take the loop's
    // lock once, as request threads hand their slots back under it.
    ServiceCall* slot;
    {
        std::lock_guard<std::mutex> guard(loop->lock);
        ReapFinishedSlots(loop.get(), stop);
        slot = GetServiceCallPtr(loop.get());
        if (slot) {
            Prepare(slot, loop.get(), sock, true);
            slot->thread_id = loop->workers[size_t(slot - loop->slots.data())].thread_id;
        }
    }
    if (!slot) {
        LOG_NUM(LOG_ERROR, "no service call structure available", max_concurrency);
        RefuseConnection(sock);
        return true;
    }
    size_t index = size_t(slot - loop->slots.data());
    ServerLoop::Worker& worker = loop->workers[index];
    ThreadBegin();
    if (!worker.started) {
        auto* arg = new WorkerArg{loop, index};
        uint64_t id = UINT64_MAX;
        if (ThreadCreate(RunWorker, arg, &id) != 0) {
            delete arg;
            ThreadTerminate(-1);
            {
                std::lock_guard<std::mutex> guard(loop->lock);
                slot->state = kSlotFree;
            }
            LOG_NUM(LOG_ERROR, "Severe MT failure, terminating", -1);
            RefuseConnection(sock);
            return false;
        }
        worker.started = true;
        worker.thread_id = id;
        LOG_NUM(LOG_INFO, "created thread ID =", long(id));
        std::lock_guard<std::mutex> guard(loop->lock);
        slot->thread_id = id;
    }
    SignalWorker(&worker, ServerLoop::Worker::kWork);
    return true;
}

// Takes a reported connection out of the wait set to be served; false when it
// is not to be served now. A connection that a request thread serves is not in
// the set: its thread looks at what arrived meanwhile when it hands it back. A
// connection whose bytes were all taken with its last request stays in the set.
// One whose client has ended, with nothing left to serve, is closed here: a
// request thread would only find nothing to read, and it would count against
// the thread maximum while clients wait.
bool TakeReadyConnection(ServerLoop* loop, int sock) {
    int input;
    {
        // The socket is looked at under the lock, which request threads take
        // to hand connections back and look at them (HandBackConnection).
        std::lock_guard<std::mutex> guard(loop->lock);
        if (std::find(loop->wait_set.begin(), loop->wait_set.end(), sock) == loop->wait_set.end()) return false;
        input = loop->carried.count(sock) != 0 ? kSocketData : SocketHasInput(sock);
        if (input == kSocketIdle) return false;
        WaitSetRemove(loop, sock);
    }
    if (input == kSocketData) return true;
    CloseSocket(sock);
    LOG_NUM(LOG_INFO, "client socket closed", sock);
    return false;
}

// Accepts a new connection and puts it into the wait set.
void AcceptConnection(ServerLoop* loop) {
    LOG_NUM(LOG_INFO, "found activity on server socket", loop->listen_socket);
    int client = -1;
    std::string address;
    int r = AcceptClient(loop->listen_socket, &client, &address);
    if (r < 0) {
        // A client that reset before the accept, or no descriptor left: the
        // listener stays usable, so the server goes on.
        LOG_NUM(LOG_ERROR, "accept failed", r);
        ShedPendingClient(loop->listen_socket, &loop->spare_fd, RefuseConnection);
        return;
    }
    if (r == 0) {
        LOG_STR(LOG_ERROR, "request from client is not granted", address);
        return;
    }
    int level = GetConfiguredLogLevel();
    if (level == LOG_ALL || level == LOG_INFO) LogAcceptedConnection(__func__, client, address);
    bool added;
    {
        std::lock_guard<std::mutex> guard(loop->lock);
        added = WaitSetAdd(loop, client, false);
    }
    if (!added) {
        LOG_NUM(LOG_ERROR, "wait set full, refusing connection", client);
        RefuseConnection(client);
    }
}

int RunLoop(const std::shared_ptr<ServerLoop>& loop, int max_concurrency) {
    bool stop = false;
    bool served_since_trim = false;
    std::vector<int> ready, pending;
    ready.reserve(kMaxWaitSockets + 1);
    while (!stop && !IsReconfigRequested()) {
        UpdateServerStatus(loop.get(), &stop);
        if (stop || IsReconfigRequested()) break;

        // Connections with a request read ahead are served in this pass; the
        // wait then only looks for what else is ready.
        {
            std::lock_guard<std::mutex> guard(loop->lock);
            pending.insert(pending.end(), loop->buffered.begin(), loop->buffered.end());
            loop->buffered.clear();
        }
        bool woken = false;
        int n = PollSetWait(&loop->poll_set, !pending.empty() ? 0 : loop->multi ? 1000 : -1, &ready, &woken);
        if (n < 0) {
            LogSocketError(__func__, "select failed");
            continue;
        }
        for (int sock : pending)
            if (std::find(ready.begin(), ready.end(), sock) == ready.end()) ready.push_back(sock);
        n = std::max(n, int(pending.size()));
        pending.clear();
        if (n == 0) {
            // A second without activity: the memory the finished calls freed
            // goes back to the system.
            if (served_since_trim) platform::ReturnFreeHeap();
            served_since_trim = false;
            continue;
        }
        served_since_trim = true;

        bool activity = woken;
        for (size_t i = 0; i < ready.size() && !stop; i++) {
            activity = true;
            int sock = ready[i];
            if (sock == loop->listen_socket) {
                AcceptConnection(loop.get());
                continue;
            }
            if (!TakeReadyConnection(loop.get(), sock)) continue;
            LOG_NUM(LOG_INFO, "handling service on descriptor", sock);
            LOG_NUM(LOG_INFO, "removed handle from active set", sock);
            if (!loop->multi) {
                ServiceCall* slot = &loop->slots[0];
                Prepare(slot, loop.get(), sock, false);
                slot->thread_id = platform::ThreadId();
                CurrentServe()(slot);
            } else if (!StartRequestThread(loop, sock, max_concurrency, &stop)) {
                stop = true;
            }
        }
        if (!activity) {
            stop = true;
            LOG_NUM(LOG_ERROR, "severe - failed detecting origin of activity", -1);
        }
    }
    return 0;
}

}  // namespace

void SetStagedServeFunction(ServeFunction serve) {
    g_staged_serve = serve;
}

int RunHttpServer(int listen_socket, int max_concurrency) {
    std::shared_ptr<ServerLoop> loop;
    try {
        loop = std::make_shared<ServerLoop>();
        loop->multi = max_concurrency >= 2;
        loop->slots.resize(loop->multi ? size_t(max_concurrency) : 1);
        if (loop->multi) loop->workers.reset(new ServerLoop::Worker[size_t(max_concurrency)]);
    } catch (const std::bad_alloc&) {
        LOG_NUM(LOG_ERROR, "failed allocating thread data",
                long(max_concurrency) * long(sizeof(ServiceCall)));
        return -2;
    }
    if (loop->multi) MtStart();
    loop->listen_socket = listen_socket;
    int created = PollSetCreate(&loop->poll_set);
    loop->spare_fd = OpenReserveDescriptor();
    if (created != 0) {
        LOG_NUM(LOG_ERROR, "failed allocating thread data", errno);
        return -2;
    }
    if (PollSetWatchAlways(&loop->poll_set, listen_socket) != 0) {
        LOG_NUM(LOG_ERROR, "failed allocating thread data", errno);
        return -2;
    }
    loop->wait_set.push_back(listen_socket);

    int result = RunLoop(loop, max_concurrency);

    // Connections still waiting are closed; request threads still serving close
    // theirs when they finish, as the loop is marked ended, and then end.
    {
        std::lock_guard<std::mutex> guard(loop->lock);
        loop->ended = true;
        for (int s : loop->wait_set)
            if (s != listen_socket) CloseSocket(s);
        loop->wait_set.clear();
    }
    for (int i = 0; loop->multi && i < max_concurrency; i++)
        SignalWorker(&loop->workers[i], ServerLoop::Worker::kEnd);
    return result;
}

namespace {

// Sends the answer; with `held` its last byte stays unsent, in *held, and the
// rest goes out as far as it fills whole segments (see FinishServing).
long SendAnswerHolding(ServiceCall* slot, int status, std::string_view body, std::string* held) {
    // The head is written and sent together with the body from where the body
    // lies; only an entity terminator, which follows the body, needs the
    // answer joined.
    const bool joined = IsEntityTerminatorSent() == 1;
    std::string out;
    long written;
    if (joined) {
        HttpResponse response;
        int created = CreateHttpResponse(&response, status, "text/html", body);
        written = created != 0 ? created : SerializeHttpResponse(&response, &out);
        body = std::string_view();
    } else {
        written = WriteHttpResponseHead(status, "text/html", body.size(), &out);
    }
    if (written == -7 || written == -3) {
        LOG_NUM(LOG_ERROR, "failed creating http response", -2);
        return -2;
    }
    if (written <= 0) {
        LOG_NUM(LOG_ERROR, "failed serializing http response", -3);
        return -3;
    }
    std::string_view head = out;
    if (held) {
        std::string_view& last = body.empty() ? head : body;
        held->assign(1, last.back());
        last.remove_suffix(1);
    }
    long sent = SendSocketParts(slot->socket, head, body, held != nullptr);
    if (sent < 0) {
        if (held) held->clear();
        LOG_NUM(LOG_ERROR, "failed sending http response", sent);
        return sent;
    }
    if (held) sent++;  // counted now, sent by FinishServing
    LOG_NUM(LOG_INFO, "sent bytes successfully", sent);
    return sent;
}

// Frees the slot and its thread: the loop may give both another connection at
// once. Wakes the loop when the call asked it to stop or reconfigure.
void GiveBackSlot(ServiceCall* slot, int result) {
    ServerLoop* loop = slot->loop;
    const bool in_thread = slot->in_thread;
    bool wake;
    {
        // The count and the slot change together, so the loop never sees a
        // free thread without a free slot.
        std::lock_guard<std::mutex> guard(loop->lock);
        if (in_thread) ThreadTerminate(result);
        // A done slot is reaped when the loop next needs one; only a stop or
        // a reconfiguration must end the loop's wait at once.
        wake = in_thread && (slot->terminate || IsReconfigRequested());
        slot->carry.clear();
        slot->state = kSlotDone;
    }
    if (wake) PollSetWake(&loop->poll_set);
}

// Puts a kept connection back into the wait set, with the bytes read ahead on
// it; closes it when the loop has ended, the set is full, or the client has
// ended its side. The poll set reports no arrival again that came while the
// connection was served or together with its request (the client's end
// included), so the socket is looked at here, after it is back in the set and
// under the lock the loop takes for what it reports: whatever comes later is
// reported to the loop as usual.
void HandBackConnection(ServerLoop* loop, int sock, std::string carry, bool in_thread) {
    bool wake = false, close = true;
    {
        std::lock_guard<std::mutex> guard(loop->lock);
        if (!loop->ended && WaitSetAdd(loop, sock, true)) {
            const int input = carry.empty() ? SocketHasInput(sock) : kSocketData;
            close = input == kSocketEnded;
            if (close) {
                WaitSetRemove(loop, sock);
            } else {
                LOG_NUM(LOG_INFO, "added handle to active set again", sock);
                if (!carry.empty()) loop->carried[sock] = std::move(carry);
            }
            // The client's next request is here already: the loop serves it
            // without waiting for its socket.
            if (input == kSocketData) {
                loop->buffered.push_back(sock);
                wake = in_thread;
            }
        }
    }
    if (close) {
        CloseSocket(sock);
        LOG_NUM(LOG_INFO, "client socket closed", sock);
    }
    if (wake) PollSetWake(&loop->poll_set);
}

}  // namespace

long SendAnswer(ServiceCall* slot, int status, std::string_view body) {
    return SendAnswerHolding(slot, status, body, nullptr);
}

int FinishServing(ServiceCall* slot, int result) {
    ServerLoop* loop = slot->loop;
    const bool in_thread = slot->in_thread;
    const int sock = slot->socket;
    bool keep = result > 0 && slot->keep_alive;
    std::string held, carry;
    held.swap(slot->held);
    if (keep && !slot->carry.empty()) carry = std::move(slot->carry);
    // With the answer's last byte held back, the slot is given back first: the
    // client cannot have its whole answer, and make its next call, while its
    // thread still counts as busy. From here on the slot may serve another
    // connection, so only the copies above are used.
    const bool early = !held.empty();
    if (early) {
        GiveBackSlot(slot, result);
        if (result > 0 && SendSocket(sock, held) != 1) {
            LOG_NUM(LOG_ERROR, "failed sending http response", -3);
            result = -3;
            keep = false;
        }
    }
    if (sock >= 0 && !keep) {
        // Outside the loop's lock: a client still sending a refused request's
        // body is read out for a moment so that it gets its answer.
        CloseClientSocket(sock, kCloseLingerMs);
        LOG_NUM(LOG_INFO, "client socket closed", sock);
    }
    if (!early) GiveBackSlot(slot, result);
    if (sock >= 0 && keep) HandBackConnection(loop, sock, std::move(carry), in_thread);
    return result;
}

namespace {

// The status and body that answer a request read with `outcome`; a request on
// /Brasko runs its call here. *result holds the call's answer where the body
// points into it.
void AnswerFor(ServiceCall* slot, HttpRequest* request, int outcome, int* status, std::string_view* body,
               std::string* result) {
    *status = 500;
    *body = kInternalServerError;
    switch (outcome) {
        case 200: {
            slot->keep_alive = request->keep_alive;
            if (!StartsWithNoCase(request->target, kBraskoPath)) {
                *status = 404;
                *body = "<HTML><BODY>Not Found</BODY></HTML>";
                return;
            }
            bool terminate = false;
            int r = DoBraskoReq(request, result, &terminate);
            slot->keep_alive = request->keep_alive;  // a call may end its connection (bkGetVoltage)
            if (r == 0) {
                *status = 200;
                *body = *result;
                slot->terminate = terminate;
                if (terminate) LOG_NUM(LOG_INFO, "termination request from handle =", slot->socket);
            } else if (r > 0) {
                *status = 400;
                *body = kBadRequest;
            }
            return;
        }
        case -405:
            *status = 405;
            *body = "<HTML><BODY>Method not allowed</BODY></HTML>";
            return;
        case -401:
            *status = 401;
            *body = "<HTML><BODY>Unauthorized</BODY></HTML>";
            return;
        case -400:
            *status = 400;
            *body = "<HTML><BODY>Invalid Request</BODY></HTML>";
            return;
        case -408:
            *status = 408;
            *body = "<HTML><BODY>Request Timeout</BODY></HTML>";
            return;
        case -501:
            *status = 501;
            *body = "<HTML><BODY>Not Implemented</BODY></HTML>";
            return;
        default:
            return;
    }
}

// Answers the request and ends serving the slot; in staged mode the connection
// always ends after the answer.
int AnswerAndFinish(ServiceCall* slot, HttpRequest* request, int outcome, bool staged) {
    int status;
    std::string_view body;
    std::string result;
    AnswerFor(slot, request, outcome, &status, &body, &result);
    // An answer without body carries no Content-length: only the end of the
    // connection tells the client that nothing more follows.
    if (staged || body.empty()) slot->keep_alive = false;
    // A request thread that has read its request whole holds the answer's
    // last byte back until its slot is free (FinishServing). The answer to a
    // termination goes out whole before the loop may end the process.
    const bool hold = slot->in_thread && outcome == 200 && !slot->terminate;
    long sent = SendAnswerHolding(slot, status, body, hold ? &slot->held : nullptr);
    if (sent < 0) LOG_NUM(LOG_ERROR, "error while serving client", sent);
    // A body the call left in the request (a multipart one) is given back now,
    // not when the slot's next request comes.
    std::string().swap(request->body);
    return FinishServing(slot, int(sent));
}

// Reads the slot's request; false (after ending the slot) when nothing came.
bool ReadRequest(ServiceCall* slot, HttpRequest* request, int* outcome) {
    *outcome =
        ConsumeHttpRequestBuffered(slot->socket, &slot->carry, request, GetSupportNetscapeVm() ? 1 : 0);
    if (*outcome != 0) return true;
    LOG_NUM(LOG_ERROR, "nothing to be served for this client", long(slot->thread_id));
    FinishServing(slot, -1);
    return false;
}

// The acknowledgement of a staged call.
std::string AcknowledgePacket(unsigned long ticket) {
    char packet[2048];
    std::snprintf(packet, sizeof packet,
                  "<?xml version='1.0'?>\n"
                  "<!DOCTYPE wddxPacket SYSTEM 'wddx_0100.dtd'>\n"
                  "<wddxPacket version='1.0'>\n"
                  "<header>\n"
                  "    <comment>acknowledge from Brasko</comment>\n"
                  "</header>\n"
                  "<data>\n"
                  "    <struct>\n"
                  "        <var name='Return'>\n"
                  "            <number>0</number>\n"
                  "        </var>\n"
                  "        <var name='ServiceTicket'>\n"
                  "            <string>BKD-ST_%lu</string>\n"
                  "        </var>\n"
                  "    </struct>\n"
                  "</data>\n"
                  "</wddxPacket>\n",
                  ticket);
    return packet;
}

}  // namespace

int ServeClient(ServiceCall* slot) {
    // The slot's request record is reused: its texts and lists keep their blocks.
    int outcome;
    if (!ReadRequest(slot, &slot->request, &outcome)) return -1;
    return AnswerAndFinish(slot, &slot->request, outcome, false);
}

int ServeClientInStages(ServiceCall* slot) {
    HttpRequest request;
    int outcome;
    if (!ReadRequest(slot, &request, &outcome)) return -1;
    std::string ticket_text;
    bool staged = outcome == 200 && StartsWithNoCase(request.target, kBraskoPath) &&
                  GetQueryStringValue(request, "SvcTicket", &ticket_text, 64) == 0;
    if (!staged) return AnswerAndFinish(slot, &request, outcome, true);
    // The client gets the acknowledgement at once and its connection ends; the
    // call runs afterwards on what was read, and its result goes to the admin server.
    unsigned long ticket = std::strtoul(ticket_text.c_str(), nullptr, 10);
    slot->keep_alive = false;
    long sent = SendAnswer(slot, 200, AcknowledgePacket(ticket));
    if (sent == -2) sent = SendAnswer(slot, 503, kOutOfResources);
    if (sent < 0) LOG_NUM(LOG_ERROR, "error while serving client", sent);
    CloseSocket(slot->socket);
    LOG_NUM(LOG_INFO, "client socket closed", slot->socket);
    slot->socket = -1;

    std::string result;
    bool terminate = false;
    int r = DoBraskoReq(&request, &result, &terminate);
    slot->terminate = terminate;
    if (terminate) LOG_NUM(LOG_INFO, "termination request from handle =", -1);
    AdminServer admin = GetAdminServer();
    FollowUpTarget target;
    target.admin_host = admin.host;
    target.admin_port = admin.port;
    target.local_addr = GetServerSettings().service_addr;
    SendFollowUp(target, ticket, r, result);
    return FinishServing(slot, int(sent));
}
