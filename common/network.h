// The call servers' thin layer over IPv4 stream sockets: the listening socket,
// the outgoing client socket with a bounded connect, reading one header line or a
// counted body, sending, closing, and the allow-list that decides which client
// addresses may talk to the server; for the server's connection loop, a poll set
// with a wake-up descriptor, the refusal of a client that cannot be served, the
// ending of a connection without waiting on it or cutting its answers, and a reserve
// descriptor for refusing clients when descriptors run out. It also
// answers the few questions about the local network configuration that the
// interface probe asks.
//
// Sockets are plain POSIX descriptors (int); -1 is "no socket". Every blocking
// receive waits at most the receive time-out (SetReceiveTimeout) without a byte
// arriving, or, where the caller gives one, until a deadline for the whole read
// (the reads of one request), measured on platform::CurrentClock(), so a
// half-sent or trickling request cannot hold a request thread forever. Sends
// never raise SIGPIPE.
//
// Settings (allow-list, local access, receive time-out) are process-wide and may
// be changed by a reconfiguration while request threads read them; every access
// is under this module's own lock.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The default allow-list, the time a receive may wait without data, and the
// slice in which such a wait is broken up to look at the clock again.
inline constexpr char kDefaultClientsAccepted[] = "127.0.0.1";
inline constexpr uint32_t kDefaultReceiveTimeoutMs = 30000;
inline constexpr int kReceivePollSliceMs = 100;
// Longest allow-list text (characters).
inline constexpr size_t kMaxClientsAccepted = 1023;
// A connect time-out of this value means: try until the connection is made.
inline constexpr uint32_t kConnectForever = 4294967295u;

// Prepares the process for sockets. Always 0 on Linux (kept for the start-up
// sequence, which logs "failed initializing library" on a non-zero result).
int InitSockLib();

// Creates a listening IPv4 stream socket bound to `local_addr` ("INADDR_ANY" for
// every interface, otherwise a dotted address) and `port` (0 picks a free port;
// see SocketLocalPort). 0 with *sock set; -1 socket, -2 socket options,
// -3 address not convertible, -4 bind, -5 listen; on failure *sock is -1.
int CreateSrvSocketExt(std::string_view local_addr, int port, int backlog, int* sock);

// Sets linger (on, 10 s; a failure is logged and ignored) and address reuse.
// 0, or the errno of the failed address-reuse option.
int ReuseSockAddr(int sock);

// Connects a new IPv4 stream socket from `local_addr`:`local_port` (port 0 lets
// the system choose) to `dest_addr`:`dest_port`, trying every 20 ms on the
// process clock until `timeout_ms` have passed (kConnectForever: no limit). The
// socket closes with a reset (linger 0). 0 with the connected socket in blocking
// mode; -1 socket, -2 linger option, -3 address-reuse option, -5 local address,
// -6 bind, -7 destination address, -8 non-blocking mode, -9 not connected within
// the time-out, -10 blocking mode; on failure *sock is -1.
int CreateClntSocketExt2(std::string_view local_addr, int local_port, std::string_view dest_addr,
                         int dest_port, int* sock, uint32_t timeout_ms);

// Switches blocking mode on (flag 1) or off (any other value). 0, or -1.
int SetSocketBlocking(int sock, int flag);

// Reads one line of at most `buffer_size` - 1 characters. A carriage return is
// not part of the line but the first byte of *terminator; a line feed ends the
// line (*terminator is then "\r\n" or "\n"). A closed connection ends the line
// where it stands with an empty terminator. Nothing beyond the line feed is
// consumed from the socket. Returns the length of the line; -1 receive error or
// time-out, -2 a second carriage return in one line, -3 line too long.
int ReadLineFromSocket(int sock, std::string* line, size_t buffer_size, std::string* terminator);

// Successive lines of one socket with few receive calls: the reader peeks at
// the data that has arrived and takes off the socket only the bytes of the lines
// it has handed out (when it needs more, and in LineReaderFinish), so whatever
// follows the last line read (a body) stays in the socket for RecvSocket.
//
// With a carry (a buffer the caller keeps per connection) the reader takes the
// data off the socket as it reads, one receive per chunk, and no peek: it starts
// with the bytes in the carry and leaves in it what it has read beyond the lines
// (and the body) it handed out, for the connection's next reader. A carry
// never holds more than one chunk.
inline constexpr size_t kLineReaderChunk = 4096;
struct LineReader {
    int sock = -1;
    char peeked[kLineReaderChunk];  // data seen but not yet taken off the socket (or from the carry)
    size_t size = 0;                // bytes in `peeked`
    size_t used = 0;                // bytes of `peeked` handed out in lines
    std::string* carry = nullptr;   // the connection's bytes read ahead; nullptr: peek
    int64_t deadline = 0;           // process-clock microseconds when a wait gives up; 0: receive time-out
    bool idle_ok = false;           // a line of which nothing has arrived gives -4 instead of a wait
    // A receive filled the chunk and none has come back short since: more may
    // wait on the socket. A reader that starts with bytes read before takes
    // the mark from whoever read them.
    bool filled = false;
};

// Makes `reader` read `sock` through `carry`: the carry's bytes come first.
void LineReaderStart(LineReader* reader, int sock, std::string* carry);

// The next line, with the results of ReadLineFromSocket; with `idle_ok` also
// -4 when not a byte of the line has arrived (nothing waited for, nothing taken).
int LineReaderNext(LineReader* reader, std::string* line, size_t buffer_size, std::string* terminator);

// Takes the bytes of the lines handed out off the socket. Call it before the
// socket is read otherwise. 0, or -1 when the receive failed.
int LineReaderFinish(LineReader* reader);

// Like LineReaderFinish, and in the same receive takes up to `n` bytes that
// follow the lines (a body) into `body`, as far as they have arrived; nothing
// beyond them is taken. With a carry the body bytes come from what was read
// already (no receive), and what follows them stays in the carry. The count of
// body bytes taken (0..n), or -1 when the receive failed. The entity terminator
// is not looked for: callers that need it read with RecvSocket.
long LineReaderFinishWithBody(LineReader* reader, char* body, size_t n);

// One receive of what has arrived, at most `n` bytes, without waiting: the
// count; 0 when the peer has closed; -2 when nothing is there; -1 when the
// receive failed (errno kept).
long RecvSocketNow(int sock, char* buffer, size_t n);

// Reads up to `n` bytes into `buffer` (mode 0: blocking; the only mode). Stops
// early when the peer closes, and, while the entity terminator's send flag is
// set and its text is not empty, when the data read so far ends with the text or
// with the text and CR LF. Returns the count read; -1 when an error or time-out
// came before any byte.
long RecvSocket(int sock, char* buffer, size_t n, int mode);
// RecvSocket that waits, whenever it must wait, only until `deadline`
// (process-clock microseconds; 0: the receive time-out as RecvSocket).
long RecvSocketUntil(int sock, char* buffer, size_t n, int64_t deadline);

// Sends every byte of `data`, looping over partial sends, without SIGPIPE. A
// peer that takes nothing for the receive time-out ends the send.
// Returns the length; -2 the send failed before any byte; -3 fewer bytes sent.
long SendSocket(int sock, std::string_view data);
// Told by a send each time it begins and ends a wait for room on the socket
// (a reader slower than the sender): note(arg, true) before, note(arg, false)
// after. Between the two the sender makes no send call.
struct SendWaitNote {
    void (*note)(void* arg, bool waiting);
    void* arg;
};

// SendSocket of `head` followed by `body`, sent from where they lie (no joined
// copy). Same results, counted over both. With `more` the caller sends the
// rest at once: a last, partly filled segment waits for it instead of going
// out on its own. `wait_note`, when given, is told of every wait for room.
long SendSocketParts(int sock, std::string_view head, std::string_view body, bool more = false,
                     const SendWaitNote* wait_note = nullptr);

// Closes the socket. 0, or the errno of the close.
int CloseSocket(int sock);

// Closes an idle client connection without waiting: the client sees the end
// of data, and what the socket still had to send goes out after the close
// (a linger set on the socket is dropped first). 0, or the errno of the close.
int CloseIdleSocket(int sock);

// How long a closing connection reads what a client still sends once the
// client has every byte of its answers.
inline constexpr uint32_t kCloseLingerMs = 2000;

// Reads and drops what a client has sent, without waiting (a bounded number
// of receives; more may follow). kDrainEnded when the client has ended its
// data or the connection failed, else kDrainIdle; *dropped tells whether bytes
// were read.
enum DrainResult { kDrainIdle = 0, kDrainEnded = 1 };
int DrainClientSocket(int sock, bool* dropped);

// Ending a served client connection without destroying the answers on their
// way, by a caller that must not wait on it (a loop that serves other
// connections meanwhile): `answer` (if any) goes out as the client makes room
// for it, behind whatever earlier answers are still on their way, then the
// end of data; what the client still sends is read and dropped, since closing
// with unread data would reset the connection and cut the answers still on
// their way. The client has its answers once it has acknowledged every byte
// (the socket's count of unacknowledged bytes is 0): then the linger runs,
// and the socket is closed when it has passed or when the client ends its
// data. Whatever the client does, the closing ends once its bound has passed
// since it began: a client that has not taken its answers by then (a reader
// that takes a byte now and then) is dropped with a reset.
// Begin with ClosingSocketBegin, then call ClosingSocketStep whenever the
// socket is ready for what the last step asked (see PollSetWatchClosing) and
// once `due` has come.
struct ClosingSocket {
    std::string unsent;    // the part of the answer the socket has not taken yet
    bool shut = false;     // the end of data has been sent
    bool ended = false;    // the client has ended its data
    bool out = false;      // the client has every byte: the linger runs
    int close_error = 0;   // the errno of the close, once closed
    int64_t linger = 0;    // microseconds
    int64_t deadline = 0;  // process-clock microseconds: closed then, whatever is left
    int64_t due = 0;       // process-clock microseconds: the next step (no report tells of acknowledgements)
};
// `limit_ms`: the bound (0: the receive time-out, or its default when that is 0).
void ClosingSocketBegin(ClosingSocket* closing, std::string answer, uint32_t linger_ms, uint32_t limit_ms = 0);

// What a closing socket waits for; 0 (kClosingDone) when it is closed.
enum ClosingWait { kClosingDone = 0, kClosingInput = 1, kClosingRoom = 2 };
// Goes on as far as it can without waiting. With `now` it closes the socket
// whatever is left (what the socket holds goes out after the close); past
// the deadline too, with a reset when the client has not every byte yet.
// The ClosingWait bits.
int ClosingSocketStep(ClosingSocket* closing, int sock, bool now = false);

// The same closing for a caller that has nothing else to do: steps it,
// waiting on the socket and the process clock, until the socket is closed
// (at most the receive time-out). 0, or the errno of the close.
int CloseClientSocket(int sock, uint32_t linger_ms);

// Answers a client that cannot be served and ends its connection: what the
// client has already sent is read and dropped first (at most 64 reads of 4 KiB,
// without waiting), so the close does not reset the connection before the client
// has read the answer; then `answer` is sent (nothing when it is empty), the end
// of data is sent, and the socket is closed. 0, or the errno of the close.
int RefuseClientSocket(int sock, std::string_view answer);

// A descriptor held in reserve (on /dev/null) so that a client can still be
// accepted and answered when every other descriptor is in use. The descriptor,
// or -1 when none could be opened.
int OpenReserveDescriptor();

// Closes a reserve descriptor (if any) and sets *fd to -1.
void CloseReserveDescriptor(int* fd);

// Called with a client connection (blocking mode) that is to be answered and
// closed at once.
using RefuseClientFunction = void (*)(int sock);

// After a failed accept a client may still wait in the listener's backlog; with
// no descriptor left every accept fails, so each wait on the listener would
// return at once. When no descriptor is free and a client is waiting, the
// reserve descriptor is given up for a moment to accept that client and hand it
// to `refuse`, then opened again. Does nothing when *reserve_fd is -1 or
// descriptors are free (the next accept then succeeds as usual).
void ShedPendingClient(int listen_sock, int* reserve_fd, RefuseClientFunction refuse);

// Sockets watched together for incoming data, with a wake-up descriptor that any
// thread may signal to end a wait early. The kernel keeps the set (epoll), so a
// thread that hands a socket back arms it itself and the waiter need not be
// woken to see it. One thread waits; any thread watches or wakes.
struct PollSet {
    int wake_fd = -1;
    int epoll_fd = -1;
};

// Opens the set and its wake-up descriptor. 0; -1 when they could not be made
// (errno kept; nothing stays open).
int PollSetCreate(PollSet* set);

// Makes the current or next PollSetWait return at once with *woken set. Wakes
// that come before a wait are merged into one.
void PollSetWake(PollSet* set);

// Watches the socket for its next readable state (data, a closed peer or an
// error, also one that is already there): PollSetWait reports it once, then no
// more until it is watched again. Any thread. 0; -1 (errno kept).
int PollSetWatch(PollSet* set, int sock);

// Watches the socket for as long as it stays open, reporting it in every wait
// while it is readable (the listening socket). 0; -1 (errno kept).
int PollSetWatchAlways(PollSet* set, int sock);

// Watches the socket for as long as it stays open, reporting it when something
// new arrives (data, the peer's close, an error): once for what is there when
// it is first watched, then once for each later arrival, however long its bytes
// stay unread (one whose bytes were all read before the wait may go
// unreported, and one may be reported whose bytes were read meanwhile). A
// thread that serves a socket in turn with the waiter needs no call per turn;
// what arrives while the socket is served is reported to the waiter all the
// same, which must note it for the thread that hands the socket back (see
// PollSetReportAgain). 0; -1 (errno kept).
int PollSetWatchArrivals(PollSet* set, int sock);

// Has a socket watched by PollSetWatchArrivals reported once more if it is
// readable now (data, a closed peer or an error), as when it was first
// watched; nothing is reported when it is not. Any thread. 0; -1 (errno kept).
int PollSetReportAgain(PollSet* set, int sock);

// Watches a closing socket (ClosingSocket) for as long as it stays open,
// reporting it in every wait while it is ready for `wait` (ClosingWait bits:
// data or the client's end, room to send). Replaces how it was watched. Any
// thread. 0; -1 (errno kept).
int PollSetWatchClosing(PollSet* set, int sock, int wait);

// What a read of the socket would find now, without taking anything off it:
// kSocketData when bytes are there, kSocketEnded when the peer has closed (or
// reset) and no byte is left, kSocketIdle when nothing is (a receive would wait).
enum SocketInput { kSocketIdle = 0, kSocketData = 1, kSocketEnded = 2 };
int SocketHasInput(int sock);

// Waits until a watched socket is ready or the set is woken, at most
// `timeout_ms` (-1: no limit). *ready gets the sockets reported; *woken tells
// whether a wake-up ended the wait (it is consumed); *ended, when given, gets
// those of the reported sockets whose peer may have closed or reset (the
// others have data, as far as the report goes). The count of ready
// descriptors, the wake-up counted as one; 0 when the time-out passed or a signal
// interrupted the wait; -1 when the wait failed (errno kept). A socket closed
// while watched is dropped from the set by the kernel.
int PollSetWait(PollSet* set, int timeout_ms, std::vector<int>* ready, bool* woken,
                std::vector<int>* ended = nullptr);

// The same wait over the given sockets only, whatever the set watches (a poll()
// of the list and the wake-up descriptor), for a server that keeps its own
// list: *ready gets the ready ones in the order of `sockets`.
int PollSetWait(PollSet* set, const std::vector<int>& sockets, int timeout_ms, std::vector<int>* ready,
                bool* woken);

// Closes the set and its wake-up descriptor; the set may be created again.
void PollSetFree(PollSet* set);

// Logs `message` (ERROR) with the name of the calling thread's last socket error
// and returns that error number.
int LogSocketError(const char* function, const char* message);

// Logs "accepted connection from a.b.c.d, clnt socket handle =" with the socket (INFO).
void LogAcceptedConnection(const char* function, int sock, const in_addr& client);
// The same for a client given as a dotted address (as AcceptClient leaves it).
void LogAcceptedConnection(const char* function, int sock, std::string_view client);

// Replaces the allow-list: addresses separated by any character other than a
// digit or '.'. 0; -1 longer than kMaxClientsAccepted (the old list stays).
int SetAddressesAllowed(std::string_view list);

// Also accept the local host's own addresses (1) or not (0). 0; -1 other values.
int SetLocalAccessAllowed(int flag);

// 1 when the client may talk to the server, 0 when it is refused. The dotted
// address is left in *text. An address matches an allow-list entry only whole
// ("10.0.0.1" is not inside "10.0.0.11").
int IsClientAccepted(const in_addr& client, std::string* text);

// Accepts the next connection on a listening socket and applies the allow-list.
// 1 with *client_sock set (and *client_text the dotted address); 0 when the client
// was refused: its connection is closed without a byte and logged; -1 when accept
// failed (errno logged; the listener stays usable).
int AcceptClient(int listen_sock, int* client_sock, std::string* client_text);

// The local port a socket is bound to (for listeners created with port 0); -1 on failure.
int SocketLocalPort(int sock);

// Sends small writes at once (no Nagle delay), for peers that answer byte by
// byte in real time. 0, or -1.
int SetSocketNoDelay(int sock);

// The receive time-out of every blocking read (milliseconds without a byte); 0 waits forever.
void SetReceiveTimeout(uint32_t millis);
uint32_t GetReceiveTimeout();

// The addresses of the local host's name joined by ",", then ",127.0.0.1", within
// `size` - 1 characters. 0; -1 no host name; -2 no host entry.
int GetLocalHostAddr(std::string* out, size_t size);

// The hardware address (at most 8 and at most `length` bytes) of the first adapter
// whose first IPv4 address is an entry of `addresses`. 0; -3 adapter query failed;
// -4 no adapter with that address.
int GetIfMacAddr(std::string_view addresses, std::string* mac, size_t length);

// The first adapter whose address is neither 0.0.0.0 nor 127.0.0.1: its interface
// index, whether it is operational, its address, mask and gateway (each at most
// `*_size` - 1 characters). 0; -80 a buffer too small; 5023 no usable configuration.
int GetLocalIpConfiguration(int* if_index, int* operational, std::string* address, size_t address_size,
                            std::string* mask, size_t mask_size, std::string* gateway, size_t gateway_size);

// 1 when the interface with that index is up, 0 when not or unknown.
int IsInterfaceOperational(int if_index);
