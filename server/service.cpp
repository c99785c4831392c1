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
#include "platform/clock.h"
#include "platform/process.h"
#include "server/bk.h"

namespace {

const char kLogModule[] = "server/service";
const char kOutOfResources[] = "<HTML><BODY>Out of Resources</BODY></HTML>";
const char kBraskoPath[] = "/Brasko";
const char kBadRequest[] = "<HTML><BODY>Bad Request</BODY></HTML>";
const char kInternalServerError[] = "<HTML><BODY>Internal Server Error</BODY></HTML>";
const char kRequestTimeout[] = "<HTML><BODY>Request Timeout</BODY></HTML>";

ServeFunction g_staged_serve = nullptr;

}  // namespace

// A client connection the loop knows, from its accept to its close. Its record
// is cleared before its descriptor is closed, on every path, so nothing of it
// (the bytes read ahead above all) passes to a later connection that gets the
// same descriptor number.
struct ClientConnection {
    // kClosing: being ended by the loop (ClosingSocket), after its last
    // answer or a refusal of the loop's own.
    enum State : uint8_t { kClosed, kWaiting, kServed, kClosing };
    State state = kClosed;
    bool refused = false;  // while kClosing: the loop refused its call
    // Its socket reported something while it was served: the thread that
    // hands it back looks at the socket (the report does not come again).
    bool look = false;
    // Its client's end was reported: looked at on every hand-back until the
    // end is found, as the report does not come again either.
    bool hung_up = false;
    // The order of its client's last call (ServerLoop::calls_begun): taken
    // when the loop takes the connection to be served (`taken`), and made
    // its last call when the request thread found a call there; a new
    // connection's accept counts as its first. Line breaks alone are no call.
    uint64_t taken = 0;
    uint64_t last_call = 0;
    RequestCarry carry;     // what its reads keep, while it waits
    ClosingSocket closing;  // while the loop ends it
};

// The loop's shared state. Request threads keep it alive (shared ownership) until
// they have handed their connection back, so a loop that ended before them
// leaves nothing dangling.
struct ServerLoop {
    std::mutex lock;  // guards the connections, ended, terminate and the slot states
    int listen_socket = -1;
    PollSet poll_set;   // woken by request threads to end the loop's wait early
    int spare_fd = -1;  // held in reserve to answer a client when descriptors run out
    bool ended = false;
    bool multi = false;
    bool terminate = false;                   // a served call asked the server to end
    uint64_t terminate_thread = UINT64_MAX;   // the thread that served it
    std::vector<ServiceCall> slots;  // one per allowed thread; one of the loop's own when single-threaded
    // Every client connection by descriptor; `waiting` of them are in the wait
    // set, whose first place is the listening socket's.
    std::vector<ClientConnection> connections;
    int waiting = 0;
    uint64_t calls_begun = 0;  // accepts and takes counted: the order of the connections' last calls
    // Waiting connections the loop must serve without waiting for their
    // sockets: those with a request read ahead, and those whose next request
    // arrived while they were served.
    std::vector<int> buffered;
    // Connections being ended (kClosing): refused by the loop, or handed over
    // by their request thread after their last answer; each record's
    // ClosingSocket tells when it is stepped next. Under the lock; only the
    // loop's thread steps them once they are in the list. Their count is read
    // by the loop without the lock.
    std::vector<int> closing;
    std::atomic<size_t> closing_count{0};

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
        // While its answer goes out without waiting for room on the socket
        // the thread is marked kSending (the loop adds kAwaited when it waits
        // for the mark to go): it still counts, and is free a moment later.
        static constexpr uint32_t kSending = 1;
        static constexpr uint32_t kAwaited = 2;
        std::atomic<uint32_t> sending{0};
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

// The record of a connection. Under the loop's lock.
ClientConnection& ConnectionOf(ServerLoop* loop, int sock) {
    if (size_t(sock) >= loop->connections.size()) loop->connections.resize(size_t(sock) + 1);
    return loop->connections[size_t(sock)];
}

// Clears the record of a connection about to be closed, its bytes read ahead
// included. Under the loop's lock, before the close.
void ForgetConnection(ServerLoop* loop, int sock) {
    ClientConnection& c = ConnectionOf(loop, sock);
    if (c.state == ClientConnection::kWaiting) loop->waiting--;
    c.state = ClientConnection::kClosed;
    c.refused = false;
    c.look = false;
    c.hung_up = false;
    c.taken = c.last_call = 0;
    c.carry = RequestCarry();
    c.closing = ClosingSocket();
}

// The waiting connection whose last call began longest ago, that has sent no
// byte of a next one (one whose client has ended counts as such); -1 when
// every waiting connection holds a request or the start of one. The order is
// that of the calls as the loop took them, not of the hand-backs: a request
// thread that hands its connection back late, or reads the line break an old
// client sent with its call only after later calls of others, does not make
// the connection look younger than theirs. Under the loop's lock.
int LongestIdleConnection(ServerLoop* loop) {
    std::vector<std::pair<uint64_t, int>> idle;
    for (size_t s = 0; s < loop->connections.size(); s++) {
        const ClientConnection& c = loop->connections[s];
        if (c.state == ClientConnection::kWaiting && c.carry.bytes.empty())
            idle.emplace_back(c.last_call, int(s));
    }
    std::sort(idle.begin(), idle.end());
    for (const auto& [since, sock] : idle)
        if (SocketHasInput(sock) != kSocketData) return sock;
    return -1;
}

// Puts a connection into the wait set (its marks stay as they are). When the
// set is full, the idle connection whose last call began longest ago
// (LongestIdleConnection) is closed to make room: an HTTP client expects a
// kept connection to be closed when idle, and opens another. false when no connection can go (this
// one is not added). Under the loop's lock.
bool BeginWaiting(ServerLoop* loop, int sock) {
    if (loop->waiting + 1 >= kMaxWaitSockets) {
        int idle = LongestIdleConnection(loop);
        if (idle < 0) return false;
        // Closed at once: the place and the descriptor are what is short.
        ForgetConnection(loop, idle);
        CloseIdleSocket(idle);
        LOG_NUM(LOG_INFO, "wait set full, idle connection closed", idle);
    }
    ClientConnection& c = ConnectionOf(loop, sock);
    c.state = ClientConnection::kWaiting;
    loop->waiting++;
    return true;
}

// A whole text/html answer; empty when it could not be built.
std::string WholeAnswer(int status, std::string_view body) {
    HttpResponse response;
    std::string out;
    if (CreateHttpResponse(&response, status, "text/html", body) != 0 || SerializeHttpResponse(&response, &out) <= 0)
        out.clear();
    return out;
}

// Answers a connection that cannot be served with 503 and closes it (the bytes
// the client has already sent are read first; see RefuseClientSocket).
void RefuseConnection(int sock) {
    if (RefuseClientSocket(sock, WholeAnswer(503, kOutOfResources)) != 0)
        LOG_NUM(LOG_ERROR, "failed closing client socket", sock);
}

// Logs the close of a connection the loop has ended.
void LogClosed(int sock, bool refused) {
    LOG_NUM(LOG_INFO, refused ? "connection closed after refusal" : "client socket closed", sock);
}

// Goes on ending a closing connection; *done when it is closed, its record
// cleared. Under the loop's lock.
void StepClosing(ServerLoop* loop, int sock, bool* done) {
    ClientConnection& c = ConnectionOf(loop, sock);
    const bool refused = c.refused;
    int wait = ClosingSocketStep(&c.closing, sock);
    if (wait != kClosingDone && PollSetWatchClosing(&loop->poll_set, sock, wait) != 0)
        wait = ClosingSocketStep(&c.closing, sock, true);
    *done = wait == kClosingDone;
    if (!*done) return;
    ForgetConnection(loop, sock);
    std::erase(loop->closing, sock);
    loop->closing_count.store(loop->closing.size(), std::memory_order_relaxed);
    LogClosed(sock, refused);
}

// Ends a connection without waiting on it, the one way every connection is
// ended once it has been served or refused: the answers its calls left on
// the socket go out whole, then `answer` (a refusal of the loop's own, or
// none), then the end of data; what the client still sends is read and
// dropped until it ends or the close linger has passed, and a client that
// has not taken its answers within the request time-out is dropped
// (ClosingSocket). Its requests read ahead never run. The loop steps it from
// then on; a request thread that hands a connection over wakes the loop
// (true returned) so that its next step is timed. Under the loop's lock.
bool BeginClosing(ServerLoop* loop, int sock, std::string answer, bool refused) {
    ForgetConnection(loop, sock);
    ClientConnection& c = ConnectionOf(loop, sock);
    c.state = ClientConnection::kClosing;
    c.refused = refused;
    ClosingSocketBegin(&c.closing, std::move(answer), kCloseLingerMs, GetRequestTimeout());
    bool done = false;
    StepClosing(loop, sock, &done);
    if (done) return false;
    loop->closing.push_back(sock);
    loop->closing_count.store(loop->closing.size(), std::memory_order_relaxed);
    return true;
}

// Ends a served connection that is not kept (BeginClosing); once the loop
// has ended, nobody steps it any more: it is closed at once, and what the
// socket holds goes out after the close. true when the loop must be woken.
// Under the loop's lock.
bool EndServedConnection(ServerLoop* loop, int sock) {
    if (!loop->ended) return BeginClosing(loop, sock, std::string(), false);
    ForgetConnection(loop, sock);
    ClosingSocket closing;
    ClosingSocketBegin(&closing, std::string(), 0);
    ClosingSocketStep(&closing, sock, true);
    LogClosed(sock, false);
    return false;
}

// Steps the closing connections that are due (closes all of them with `all`):
// those whose linger or bound has passed are closed, those with answers still
// on their way are looked at again. Gives the time until the next one is due in
// milliseconds (-1: none). The loop's thread.
int CloseDueConnections(ServerLoop* loop, bool all) {
    if (loop->closing_count.load(std::memory_order_relaxed) == 0) return -1;
    const int64_t now = platform::CurrentClock()->NowMicros();
    std::lock_guard<std::mutex> guard(loop->lock);
    int64_t next = -1;
    for (size_t i = 0; i < loop->closing.size();) {
        const int sock = loop->closing[i];
        ClientConnection& c = ConnectionOf(loop, sock);
        ClosingSocket& closing = c.closing;
        if (all) {
            const bool refused = c.refused;
            ClosingSocketStep(&closing, sock, true);
            ForgetConnection(loop, sock);
            LogClosed(sock, refused);
            loop->closing[i] = loop->closing.back();
            loop->closing.pop_back();
            continue;
        }
        bool done = false;
        if (closing.due <= now) StepClosing(loop, sock, &done);  // takes it off the list when closed
        if (done) continue;
        if (next < 0 || closing.due < next) next = closing.due;
        i++;
    }
    loop->closing_count.store(loop->closing.size(), std::memory_order_relaxed);
    return next < 0 ? -1 : int(std::max<int64_t>(0, (next - now + 999) / 1000));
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

// Sets *stop when a served call asked the server to end. Slots need no
// reaping: each thread frees its own once it has finished its call. Under the
// loop's lock.
void UpdateServerStatus(ServerLoop* loop, bool* stop) {
    if (!loop->terminate || *stop) return;
    LOG_NUM(LOG_INFO, "termination request from thread ID=", long(loop->terminate_thread));
    *stop = true;
}

// A slot's state: changed by the loop under its lock, and by the slot's thread
// when it gives the slot back, which it may do without the lock.
std::atomic_ref<int> SlotState(ServiceCall* slot) {
    return std::atomic_ref<int>(slot->state);
}

// The slot to serve a new call: a free one, whose thread waits for work; when
// none is free, one whose call has ended while its thread still finishes it
// (hands its connection back or over to the loop), which takes
// the new call right after; nullptr when every slot serves a call. Socket and
// thread id are reset. Under the loop's lock.
ServiceCall* GetServiceCallPtr(ServerLoop* loop) {
    ServiceCall* chosen = nullptr;
    for (ServiceCall& slot : loop->slots) {
        const int state = SlotState(&slot).load(std::memory_order_acquire);
        if (state == kSlotFree) {
            chosen = &slot;
            break;
        }
        if (state == kSlotDone && !chosen) chosen = &slot;
    }
    if (!chosen) {
        LOG_NUM(LOG_ERROR, "no service call structure orphaned", long(loop->slots.size()));
        return nullptr;
    }
    chosen->socket = -1;
    chosen->thread_id = UINT64_MAX;
    return chosen;
}

// Gives a slot its connection, with the bytes read ahead on it. Under the
// loop's lock where request threads run.
void Prepare(ServiceCall* slot, ServerLoop* loop, int sock, bool in_thread) {
    slot->carry = RequestCarry();
    std::swap(slot->carry, ConnectionOf(loop, sock).carry);
    slot->socket = sock;
    slot->loop = loop;
    slot->keep_alive = false;
    slot->terminate = false;
    slot->in_thread = in_thread;
    SlotState(slot).store(kSlotBusy, std::memory_order_relaxed);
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

// A connection taken out of the wait set that no thread can serve now. What
// has arrived on it is looked at in the loop, without waiting: nothing (its
// report came for bytes read with its last request), or only line breaks
// before a request line (an old client's habit after a body), is no request,
// and the connection waits again; line breaks count against the request
// time-out as a request thread counts them (408 past it). A request is
// answered 503 and the connection ended the way a close ends it, so the
// answers given before arrive whole (BeginClosing); its requests never run.
// The loop's thread.
void RefuseTakenConnection(ServerLoop* loop, int sock, const char* why, long number) {
    std::lock_guard<std::mutex> guard(loop->lock);
    ClientConnection& c = ConnectionOf(loop, sock);
    const int found = c.carry.bytes.empty() ? SkipLineBreaksBuffered(sock, &c.carry) : 200;
    if (found == kRequestNotYet || found == 0) {
        const bool more = c.carry.unread;
        c.look = c.carry.unread = false;  // looked at
        if (found == kRequestNotYet && BeginWaiting(loop, sock)) {
            LOG_NUM(LOG_INFO, "added handle to active set again", sock);
            // A client streaming line breaks faster than one look takes them.
            if (more && PollSetReportAgain(&loop->poll_set, sock) != 0) loop->buffered.push_back(sock);
            return;
        }
        ForgetConnection(loop, sock);
        CloseIdleSocket(sock);
        LOG_NUM(LOG_INFO, "client socket closed", sock);
        return;
    }
    if (found == -408) {
        BeginClosing(loop, sock, WholeAnswer(408, kRequestTimeout), true);
        return;
    }
    LOG_NUM(LOG_ERROR, why, number);
    BeginClosing(loop, sock, WholeAnswer(503, kOutOfResources), true);
}

// What the loop does with a reported connection.
enum Take { kTakeNone, kTakeClose, kTakeServe };

// Takes a connection out of the wait set to be served (kTakeServe), or finds
// it is not to be served now (kTakeNone), or that it is to be closed
// (kTakeClose; its record is cleared). `reported`: the poll set reported it
// (else it was buffered); `ended`: the report says its client may have ended.
// A connection that a request thread serves is not in the set: a report for it
// is noted for the thread that hands it back, and so is its client's end. A
// reported connection is served without a look at its socket (its thread's
// first read does not wait); only one whose client may have ended is looked
// at: with nothing left to serve it is closed, as a request thread would only
// find nothing to read and count against the thread maximum while clients
// wait. Under the loop's lock.
Take TakeReadyConnection(ServerLoop* loop, int sock, bool reported, bool ended) {
    if (size_t(sock) >= loop->connections.size()) return kTakeNone;
    ClientConnection& c = loop->connections[size_t(sock)];
    if (c.state == ClientConnection::kClosed) return kTakeNone;
    if (c.state == ClientConnection::kClosing) {
        bool done;
        StepClosing(loop, sock, &done);
        return kTakeNone;
    }
    if (ended) c.hung_up = true;
    if (c.state == ClientConnection::kServed && reported) c.look = true;
    if (c.state != ClientConnection::kWaiting) return kTakeNone;
    const int input = c.carry.bytes.empty() && ended ? SocketHasInput(sock) : kSocketData;
    if (input == kSocketIdle) return kTakeNone;
    if (input == kSocketEnded) {
        ForgetConnection(loop, sock);
        return kTakeClose;
    }
    loop->waiting--;
    c.state = ClientConnection::kServed;
    c.taken = ++loop->calls_begun;
    return kTakeServe;
}

// Closes a connection whose client has ended, found so by the loop.
// What the socket still holds for it goes out after the close, which does not
// wait for it (no linger).
void CloseEndedConnection(int sock) {
    CloseIdleSocket(sock);
    LOG_NUM(LOG_INFO, "client socket closed", sock);
}

// The slot for a taken connection, given the connection; nullptr when every
// thread serves a call (*at_maximum) or no slot is free. The first free slot,
// whose thread has served last, is given the call again: its thread and its
// caches are warm. Under the loop's lock.
ServiceCall* ChooseSlot(ServerLoop* loop, int sock, int max_concurrency, bool* stop, bool* at_maximum) {
    *at_maximum = MtLiveThreads() >= max_concurrency;
    if (*at_maximum) return nullptr;
    UpdateServerStatus(loop, stop);
    ServiceCall* slot = GetServiceCallPtr(loop);
    if (slot) {
        Prepare(slot, loop, sock, true);
        slot->thread_id = loop->workers[size_t(slot - loop->slots.data())].thread_id;
    }
    return slot;
}

// Waits until no request thread is marked as sending its answer without
// waiting: each such thread is then free, or waits for a slow reader. true
// when one was marked. Without the loop's lock (a thread that ends a
// termination takes it before it unmarks).
bool AwaitAnswersGoingOut(ServerLoop* loop, int max_concurrency) {
    constexpr uint32_t kAwaitedSending = ServerLoop::Worker::kSending | ServerLoop::Worker::kAwaited;
    bool marked = false;
    for (int i = 0; i < max_concurrency; i++) {
        std::atomic<uint32_t>& word = loop->workers[size_t(i)].sending;
        for (uint32_t mark = word.load(); mark & ServerLoop::Worker::kSending; mark = word.load()) {
            marked = true;
            if (mark == kAwaitedSending || word.compare_exchange_weak(mark, kAwaitedSending))
                platform::WaitWhileEqual(&word, kAwaitedSending);
        }
    }
    return marked;
}

// Hands a reported client connection to a request thread (the connection is
// taken and the slot chosen and filled under one lock, which request threads
// take to give their slots back); false when the server must stop. A call
// that finds every thread busy is refused at once, unless a thread's answer
// is going out: then it waits for that thread.
bool StartRequestThread(const std::shared_ptr<ServerLoop>& loop, int sock, bool reported, bool ended,
                        int max_concurrency, bool* stop) {
    ServiceCall* slot = nullptr;
    bool at_maximum = false;
    Take take;
    {
        std::lock_guard<std::mutex> guard(loop->lock);
        take = TakeReadyConnection(loop.get(), sock, reported, ended);
        if (take == kTakeServe) {
            LOG_NUM(LOG_INFO, "handling service on descriptor", sock);
            LOG_NUM(LOG_INFO, "removed handle from active set", sock);
            slot = ChooseSlot(loop.get(), sock, max_concurrency, stop, &at_maximum);
        }
    }
    if (take == kTakeClose) CloseEndedConnection(sock);
    if (take != kTakeServe) return true;
    if (at_maximum && AwaitAnswersGoingOut(loop.get(), max_concurrency)) {
        std::lock_guard<std::mutex> guard(loop->lock);
        slot = ChooseSlot(loop.get(), sock, max_concurrency, stop, &at_maximum);
    }
    if (at_maximum) {
        RefuseTakenConnection(loop.get(), sock, "maximum concurrency level exceeded", MtLiveThreads());
        return true;
    }
    if (!slot) {
        RefuseTakenConnection(loop.get(), sock, "no service call structure available", max_concurrency);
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
                slot->carry = RequestCarry();
                SlotState(slot).store(kSlotFree, std::memory_order_relaxed);
                BeginClosing(loop.get(), sock, WholeAnswer(503, kOutOfResources), true);
            }
            LOG_NUM(LOG_ERROR, "Severe MT failure, terminating", -1);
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

// Serves a reported client connection in the loop itself (single-threaded).
void ServeInLoop(ServerLoop* loop, int sock, bool ended) {
    const Take take = TakeReadyConnection(loop, sock, true, ended);
    if (take == kTakeClose) CloseEndedConnection(sock);
    if (take != kTakeServe) return;
    LOG_NUM(LOG_INFO, "handling service on descriptor", sock);
    LOG_NUM(LOG_INFO, "removed handle from active set", sock);
    ServiceCall* slot = &loop->slots[0];
    Prepare(slot, loop, sock, false);
    slot->thread_id = platform::ThreadId();
    CurrentServe()(slot);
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
    // The poll set watches a connection from its accept for as long as it is
    // open, so a kept connection goes back without a system call and without
    // waking the loop. A single-threaded loop serves each reported socket
    // itself before it waits again: its poll set reports a connection in every
    // wait while it is readable. Request threads serve while the loop waits:
    // the poll set reports each arrival once, and one that comes while the
    // connection is served is noted for the thread that hands it back.
    bool added = (loop->multi ? PollSetWatchArrivals(&loop->poll_set, client)
                              : PollSetWatchAlways(&loop->poll_set, client)) == 0;
    if (added) {
        std::lock_guard<std::mutex> guard(loop->lock);
        ForgetConnection(loop, client);  // a fresh record
        ConnectionOf(loop, client).last_call = ++loop->calls_begun;
        added = BeginWaiting(loop, client);
    }
    if (!added) {
        LOG_NUM(LOG_ERROR, "wait set full, refusing connection", client);
        RefuseConnection(client);
    }
}

int RunLoop(const std::shared_ptr<ServerLoop>& loop, int max_concurrency) {
    bool stop = false;
    bool served_since_trim = false;
    std::vector<int> ready, pending, ended;
    ready.reserve(kMaxWaitSockets + 1);
    while (!stop && !IsReconfigRequested()) {
        // Connections with a request read ahead are served in this pass; the
        // wait then only looks for what else is ready.
        {
            std::lock_guard<std::mutex> guard(loop->lock);
            UpdateServerStatus(loop.get(), &stop);
            pending.insert(pending.end(), loop->buffered.begin(), loop->buffered.end());
            loop->buffered.clear();
        }
        if (stop || IsReconfigRequested()) break;
        // Refused connections still being ended are closed once their linger
        // has passed, so the wait lasts no longer than until the next is due.
        int timeout = !pending.empty() ? 0 : loop->multi ? 1000 : -1;
        if (const int due = CloseDueConnections(loop.get(), false); due >= 0)
            timeout = timeout < 0 ? due : std::min(timeout, due);
        bool woken = false;
        int n = PollSetWait(&loop->poll_set, timeout, &ready, &woken, &ended);
        if (n < 0) {
            LogSocketError(__func__, "select failed");
            continue;
        }
        const size_t reported = ready.size();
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
            const bool hung_up = std::find(ended.begin(), ended.end(), sock) != ended.end();
            if (!loop->multi)
                ServeInLoop(loop.get(), sock, hung_up);
            else if (!StartRequestThread(loop, sock, i < reported, hung_up, max_concurrency, &stop))
                stop = true;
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

    int result = RunLoop(loop, max_concurrency);

    // Connections still waiting or closing are closed without waiting for
    // their clients (what their sockets hold goes out after the close);
    // request threads still serving close theirs when they finish, as the
    // loop is marked ended (before the closing ones are closed, so that none
    // is handed over after), and then end.
    {
        std::lock_guard<std::mutex> guard(loop->lock);
        loop->ended = true;
        for (size_t s = 0; s < loop->connections.size(); s++) {
            if (loop->connections[s].state != ClientConnection::kWaiting) continue;
            ForgetConnection(loop.get(), int(s));
            CloseIdleSocket(int(s));  // the answers it holds go out after the close
        }
    }
    CloseDueConnections(loop.get(), true);
    for (int i = 0; loop->multi && i < max_concurrency; i++)
        SignalWorker(&loop->workers[i], ServerLoop::Worker::kEnd);
    return result;
}

namespace {

// Writes the answer's head into *out; the body is sent from where it lies
// after the head, except with an entity terminator, which follows the body:
// then *out holds the whole answer and *body is emptied. The length of the
// answer, or -2 response not built, -3 not serialised.
long WriteAnswer(int status, std::string_view* body, std::string* out) {
    const bool joined = IsEntityTerminatorSent() == 1;
    long written;
    if (joined) {
        HttpResponse response;
        int created = CreateHttpResponse(&response, status, "text/html", *body);
        written = created != 0 ? created : SerializeHttpResponse(&response, out);
        *body = std::string_view();
    } else {
        written = WriteHttpResponseHead(status, "text/html", body->size(), out);
    }
    if (written == -7 || written == -3) {
        LOG_NUM(LOG_ERROR, "failed creating http response", -2);
        return -2;
    }
    if (written <= 0) {
        LOG_NUM(LOG_ERROR, "failed serializing http response", -3);
        return -3;
    }
    return written + long(body->size());
}

// A request thread is marked while its answer goes out without waiting (see
// ServerLoop::Worker), and unmarked before each wait for room on the socket
// and once its slot is given back.
void MarkSending(ServerLoop::Worker* worker) {
    worker->sending.store(ServerLoop::Worker::kSending);
}

void UnmarkSending(ServerLoop::Worker* worker) {
    if (worker->sending.exchange(0) & ServerLoop::Worker::kAwaited) platform::WakeOneWaiter(&worker->sending);
}

void NoteSendWait(void* worker, bool waiting) {
    auto* w = static_cast<ServerLoop::Worker*>(worker);
    if (waiting)
        UnmarkSending(w);
    else
        MarkSending(w);
}

// Sends a written answer; `worker`, when given, is marked while the answer
// goes out without waiting. The bytes sent, or the send's failure code.
long SendWrittenAnswer(int sock, std::string_view head, std::string_view body,
                       ServerLoop::Worker* worker = nullptr) {
    SendWaitNote note{NoteSendWait, worker};
    if (worker) MarkSending(worker);
    long sent = SendSocketParts(sock, head, body, false, worker ? &note : nullptr);
    if (sent < 0) {
        LOG_NUM(LOG_ERROR, "failed sending http response", sent);
        return sent;
    }
    LOG_NUM(LOG_INFO, "sent bytes successfully", sent);
    return sent;
}

// What a request thread still needs of its connection once its slot is given
// back: the loop may fill the slot again from then on.
struct Ending {
    ServerLoop* loop;
    ServiceCall* slot;
    int sock;
    bool in_thread;
    bool keep;
    RequestCarry carry;      // what the reads keep, kept with the connection
    bool free_slot = false;  // the hand-back frees the slot, whose call has not been given back
    bool called = true;      // a call was found (not only line breaks, or nothing)
};

Ending TakeEnding(ServiceCall* slot, bool keep) {
    Ending e{slot->loop, slot, slot->socket, slot->in_thread, keep, RequestCarry()};
    if (keep) std::swap(e.carry, slot->carry);
    slot->carry = RequestCarry();
    return e;
}

// Ends the slot's call and the count of its thread (its answer has gone out):
// the loop may give the slot another connection at once, which its thread
// serves once it has finished this one (a slot with an idle thread is chosen
// first). Wakes the loop when the call asked it to stop or reconfigure.
void GiveBackSlot(ServiceCall* slot, int result) {
    ServerLoop* loop = slot->loop;
    const bool in_thread = slot->in_thread;
    if (in_thread && !slot->terminate && !IsReconfigRequested()) {
        // A request thread's usual call ends without the lock: the slot is
        // done before the count drops, so the loop never sees a free thread
        // without a slot for it.
        SlotState(slot).store(kSlotDone, std::memory_order_release);
        ThreadTerminate(result);
        return;
    }
    bool wake;
    {
        std::lock_guard<std::mutex> guard(loop->lock);
        if (slot->terminate) {
            loop->terminate = true;
            loop->terminate_thread = slot->thread_id;
        }
        // Only a stop or a reconfiguration must end the loop's wait at once.
        wake = in_thread;
        SlotState(slot).store(kSlotDone, std::memory_order_release);
        if (in_thread) ThreadTerminate(result);
    }
    if (wake) PollSetWake(&loop->poll_set);
}

// The slot's thread has finished its call: a slot not given a new connection
// meanwhile is free. Under the loop's lock.
void ReleaseSlot(ServiceCall* slot) {
    int done = kSlotDone;
    SlotState(slot).compare_exchange_strong(done, kSlotFree, std::memory_order_relaxed);
}

// Takes the line breaks off the front of bytes read ahead: they belong to no
// request (an old client's habit after a body), and a connection with nothing
// else read ahead waits as any idle one.
void DropLineBreaks(std::string* carry) {
    size_t n = 0;
    while (n < carry->size() && ((*carry)[n] == '\r' || (*carry)[n] == '\n'))
        n++;
    carry->erase(0, n);
}

// Whether the poll set of a request thread's connection (which reports each
// arrival once) must be asked to report it again: something arrived while it
// was served, its last read filled its buffer (a body read to its exact end
// above all), or its client's end was reported; what is there then is
// reported as if it had just arrived, and whatever arrives later as usual.
// The marks are cleared, but that of the client's end, which is asked for on
// every hand-back until the loop finds the end. A single-threaded loop's poll
// set reports a readable socket in every wait. Under the loop's lock.
bool AskToReportAgain(ClientConnection* c, RequestCarry* carry, bool in_thread) {
    if (!in_thread || !carry->bytes.empty() || (!c->look && !carry->unread && !c->hung_up)) return false;
    c->look = carry->unread = false;
    return true;
}

// Puts a kept connection back into the wait set, with what its reads keep,
// and frees the slot (one whose call has been given back, or any with
// `free_slot`); ends the connection (EndServedConnection) when the loop has
// ended or the set is full of connections that are not idle. The poll set is
// asked to report it again if need be (AskToReportAgain), once it waits: a
// client's end is found by the loop. A connection whose next request is here already is served by
// the loop without waiting for its socket.
void HandBackConnection(Ending* e) {
    ServerLoop* loop = e->loop;
    const int sock = e->sock;
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(loop->lock);
        if (e->free_slot)
            SlotState(e->slot).store(kSlotFree, std::memory_order_release);
        else
            ReleaseSlot(e->slot);
        ClientConnection& c = ConnectionOf(loop, sock);
        if (e->called) c.last_call = c.taken;
        DropLineBreaks(&e->carry.bytes);
        const bool held = !e->carry.bytes.empty();
        const bool again = AskToReportAgain(&c, &e->carry, e->in_thread);
        if (!loop->ended && BeginWaiting(loop, sock)) {
            LOG_NUM(LOG_INFO, "added handle to active set again", sock);
            ClientConnection& kept = ConnectionOf(loop, sock);
            std::swap(kept.carry, e->carry);
            // One that cannot be reported again is served to find out.
            if (held || (again && PollSetReportAgain(&loop->poll_set, sock) != 0)) {
                loop->buffered.push_back(sock);
                wake = e->in_thread;
            }
        } else {
            wake = EndServedConnection(loop, sock) && e->in_thread;
        }
    }
    if (wake) PollSetWake(&loop->poll_set);
}

// Hands a served connection that is not kept to the loop to be ended
// (EndServedConnection), and frees the slot: the thread does not wait for
// the client.
void CloseServedConnection(Ending* e) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(e->loop->lock);
        if (e->sock >= 0) wake = EndServedConnection(e->loop, e->sock) && e->in_thread;
        ReleaseSlot(e->slot);
    }
    if (wake) PollSetWake(&e->loop->poll_set);
}

// Ends serving a connection whose answer (if any) has gone out.
void EndConnection(Ending* e) {
    if (e->sock >= 0 && e->keep)
        HandBackConnection(e);
    else
        CloseServedConnection(e);
}

}  // namespace

long SendAnswer(ServiceCall* slot, int status, std::string_view body) {
    std::string head;
    long written = WriteAnswer(status, &body, &head);
    return written < 0 ? written : SendWrittenAnswer(slot->socket, head, body);
}

int FinishServing(ServiceCall* slot, int result) {
    Ending e = TakeEnding(slot, result > 0 && slot->keep_alive);
    GiveBackSlot(slot, result);
    EndConnection(&e);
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
            *body = kRequestTimeout;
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
    std::string head;
    long sent = WriteAnswer(status, &body, &head);
    // A request thread counts until its answer has gone out: one that sends to
    // a slow reader is busy, and its slot takes no other call meanwhile. While
    // the answer goes out without waiting the thread is marked, and a call
    // that finds every thread busy waits for such a thread, which is free a
    // moment later: a client that has its answer and calls again is never
    // refused for the thread that sent it.
    ServerLoop::Worker* worker = slot->in_thread ? &slot->loop->workers[size_t(slot - slot->loop->slots.data())]
                                                 : nullptr;
    Ending e = TakeEnding(slot, sent > 0 && slot->keep_alive);
    if (sent > 0) sent = SendWrittenAnswer(e.sock, head, body, worker);
    if (sent < 0) {
        LOG_NUM(LOG_ERROR, "error while serving client", sent);
        e.keep = false;
    }
    // The usual kept connection of a request thread goes back into the wait
    // set with its slot freed under one lock, and only then the count drops:
    // the client's next request finds the connection waiting, and the same
    // thread (warm, and awake) free for it, as soon as possible. The
    // hand-back waits for no client, so the thread stays marked until its
    // count has dropped. Other connections are handed to the loop to be
    // ended after the slot is given back (a terminating call's stop is seen
    // first); no thread waits for a closing client.
    e.free_slot = e.keep && worker && !slot->terminate;
    if (e.free_slot) {
        HandBackConnection(&e);
        ThreadTerminate(int(sent));
        if (IsReconfigRequested()) PollSetWake(&e.loop->poll_set);
    } else {
        GiveBackSlot(slot, int(sent));
    }
    if (worker) UnmarkSending(worker);
    // A body the call left in the request (a multipart one) is given back now,
    // not when the slot's next request comes. From here on the slot may serve
    // another connection: the request record is this thread's all the same,
    // as only the slot's own thread serves it.
    std::string().swap(request->body);
    if (!e.free_slot) EndConnection(&e);
    return int(sent);
}

// Reads the slot's request; false (after ending the slot) when nothing came.
bool ReadRequest(ServiceCall* slot, HttpRequest* request, int* outcome) {
    *outcome =
        ConsumeHttpRequestBuffered(slot->socket, &slot->carry, request, GetSupportNetscapeVm() ? 1 : 0);
    if (*outcome == kRequestNotYet) {
        // Reported for bytes that were read with its last request: the
        // connection waits for its next one.
        Ending e = TakeEnding(slot, true);
        e.called = false;
        GiveBackSlot(slot, 0);
        EndConnection(&e);
        return false;
    }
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
    bool wake;
    {
        std::lock_guard<std::mutex> guard(slot->loop->lock);
        wake = EndServedConnection(slot->loop, slot->socket) && slot->in_thread;
    }
    if (wake) PollSetWake(&slot->loop->poll_set);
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
