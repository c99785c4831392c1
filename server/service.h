// The call server's connection loop: it waits on the listening socket and the
// kept-alive client connections, admits new clients through the allow-list, and
// serves each connection that has a request waiting, in the loop itself (single-
// threaded, maximum concurrency below 2) or in a request thread of its own taken
// from a table of request slots (multi-threaded).
//
// The wait set holds at most kMaxWaitSockets sockets (the listening socket and the
// connections waiting for their next request) and is watched through a PollSet
// (common/network.h). When it is full, a new connection takes the place of the
// waiting connection without a byte of a next call whose last call began
// longest ago (line breaks alone are no call), which is closed (an HTTP
// client opens another); one that finds no such place is
// answered 503 and closed with everything read from it. A call that finds no
// free slot or thread is answered 503 behind the answers its connection was
// given before; line breaks before a request line are no call: the loop
// drops them and the connection waits again. Every connection that is not
// kept (answered with a close, refused by its request thread or by the loop)
// is ended by the loop without waiting on it: its answers go out whole, then
// the end of data; what the client still sends is read and dropped until the
// client has acknowledged every byte and the close linger has passed, and a
// client that has not taken its answers within the request time-out of the
// close's start is dropped with a reset. No request thread and no slot waits
// for a closing client.
// A connection whose client has ended its side is closed by the loop once it
// has nothing left to serve. Each request must arrive whole within the request
// time-out (408), and line breaks before a request line count against it.
// Request threads hand a kept connection back into the wait set themselves,
// so the loop is woken only by client data, a request already read ahead, a
// termination or a reconfiguration. The poll set reports each arrival once:
// when bytes may have been on the socket before its last report and were not
// read (behind a body read to its exact end, or since a read that filled its
// buffer, however many requests were taken from what it read), something
// arrived while the connection was served, or its client's
// end was reported, the poll set is asked to report the connection again once
// it waits, if it is readable. A request thread counts against the maximum
// until its answer has gone out, and a call that finds every thread busy is
// answered 503 at once, unless a thread's answer is going out without waiting
// for the client: that thread is free a moment later, and the call waits for
// it. A new call goes to a slot whose thread is idle before one whose thread
// is still finishing its last call. The loop ends when a served call asked for
// termination or when a reconfiguration was made; it does not wait for
// request threads still running, which then close their connections
// themselves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/http_base.h"

struct ServerLoop;  // the wait set and slot table, shared with request threads

inline constexpr int kMaxWaitSockets = 64;

// Request slot states.
enum SlotState { kSlotFree = -1, kSlotBusy = 1, kSlotDone = 2 };

// One connection being served.
struct ServiceCall {
    int socket = -1;
    int state = kSlotFree;
    bool keep_alive = false;          // the request asked to keep the connection
    bool terminate = false;           // the call was bkTerminate
    uint64_t thread_id = UINT64_MAX;  // the serving thread's id
    bool in_thread = false;           // served by a request thread (not the loop)
    ServerLoop* loop = nullptr;       // the loop whose wait set takes a kept connection back
    RequestCarry carry;               // what the connection's reads keep from one request to the next
    HttpRequest request;              // the request being served; kept for the slot's next one
};

// Serves one connection of a slot; the result is the number of bytes sent (above
// 0) or a negative failure code. Must end with FinishServing().
using ServeFunction = int (*)(ServiceCall* slot);

// Runs the loop on a listening socket until a stop or reconfiguration.
// 0 after an ordinary stop; -2 the slot table was not allocated.
int RunHttpServer(int listen_socket, int max_concurrency);

// Installs the serving function of staged mode (nullptr: plain serving).
void SetStagedServeFunction(ServeFunction serve);

// Plain serving: reads one request, answers it (404 for a path other than
// /Brasko, 200 with the call's result, 400/401/405/500 as the outcome says),
// then FinishServing(). Returns the bytes sent or a negative code:
// -1 nothing read, -2 response not built, -3 not serialised, other negatives
// from sending.
int ServeClient(ServiceCall* slot);

// Staged serving (an admin server is configured): a call on /Brasko that carries
// the query parameter SvcTicket is acknowledged at once with the ticket packet
// ("BKD-ST_<ticket>") and its connection closed; the call then runs, and its
// result goes to the admin server as pxFollowUpSuccess or pxFollowUpFailure
// (common/bkp.h). Any other request is answered as in plain serving, and its
// connection closed. Returns the bytes sent to the client or a negative code.
int ServeClientInStages(ServiceCall* slot);

// Builds a text/html answer with the status and body and sends it on the slot's
// socket. The bytes sent, or -2 response not built, -3 not serialised, or the
// send's failure code.
long SendAnswer(ServiceCall* slot, int status, std::string_view body);

// Ends serving a slot: a positive result with the keep-alive mark puts the
// connection back into the wait set (or ends it when the loop has ended or
// the set is full; the loop closes it once its client has ended its side),
// otherwise it is handed to the loop to be ended; the slot becomes done, and free once its thread has
// finished. A kept connection whose next request is there already (in its
// carry or on its socket) is served again without waiting for new data. In a
// request thread the live count drops at the same moment, so a finished
// thread never blocks a new one. Returns the result.
int FinishServing(ServiceCall* slot, int result);
