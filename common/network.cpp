// IPv4 stream sockets of the call servers, the client allow-list and the local
// interface queries. See network.h for the contracts.
#include "common/network.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "common/http_base.h"
#include "common/prglog.h"
#include "platform/clock.h"

static const char kLogModule[] = "common/network";

namespace {

// Readiness reports taken per wait: the wait set holds at most 64 sockets, and
// the wake-up descriptor comes on top.
constexpr int kPollSetBatch = 65;

std::mutex g_settings_mutex;
std::string g_clients_accepted = kDefaultClientsAccepted;
int g_local_access_allowed = 0;
std::atomic<uint32_t> g_receive_timeout_ms{kDefaultReceiveTimeoutMs};

// Names of the socket errors worth naming in the log.
struct ErrnoName {
    int code;
    const char* name;
};
const ErrnoName kErrnoNames[] = {
    {EWOULDBLOCK, "EWOULDBLOCK"},
    {EINPROGRESS, "EINPROGRESS"},
    {EALREADY, "EALREADY"},
    {ENOTSOCK, "ENOTSOCK"},
    {EDESTADDRREQ, "EDESTADDRREQ"},
    {EMSGSIZE, "EMSGSIZE"},
    {EPROTOTYPE, "EPROTOTYPE"},
    {ENOPROTOOPT, "ENOPROTOOPT"},
    {EPROTONOSUPPORT, "EPROTONOSUPPORT"},
    {EOPNOTSUPP, "EOPNOTSUPP"},
    {EAFNOSUPPORT, "EAFNOSUPPORT"},
    {EADDRINUSE, "EADDRINUSE"},
    {EADDRNOTAVAIL, "EADDRNOTAVAIL"},
    {ENETDOWN, "ENETDOWN"},
    {ENETUNREACH, "ENETUNREACH"},
    {ENETRESET, "ENETRESET"},
    {ECONNABORTED, "ECONNABORTED"},
    {ECONNRESET, "ECONNRESET"},
    {ENOBUFS, "ENOBUFS"},
    {EISCONN, "EISCONN"},
    {ENOTCONN, "ENOTCONN"},
    {ESHUTDOWN, "ESHUTDOWN"},
    {ETIMEDOUT, "ETIMEDOUT"},
    {ECONNREFUSED, "ECONNREFUSED"},
    {EHOSTDOWN, "EHOSTDOWN"},
    {EHOSTUNREACH, "EHOSTUNREACH"},
    {EBADF, "EBADF"},
    {EINVAL, "EINVAL"},
    {EPIPE, "EPIPE"},
    {EMFILE, "EMFILE"},
    {ENFILE, "ENFILE"},
    {EINTR, "EINTR"},
};

std::string DottedAddress(const in_addr& addr) {
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &addr, text, sizeof text);
    return text;
}

// Parses a dotted IPv4 address, or "INADDR_ANY". false when not convertible.
bool ParseAddress(std::string_view text, in_addr* addr) {
    if (text == "INADDR_ANY") {
        addr->s_addr = htonl(INADDR_ANY);
        return true;
    }
    std::string copy(text);
    return inet_pton(AF_INET, copy.c_str(), addr) == 1;
}

bool IsAddressChar(char c) {
    return (c >= '0' && c <= '9') || c == '.';
}

// True when `address` occurs in `list` as a whole entry: bounded on both sides
// by the list's ends or by characters that cannot be part of an address.
bool ListHasAddress(std::string_view list, std::string_view address) {
    if (address.empty()) return false;
    for (size_t pos = list.find(address); pos != std::string_view::npos; pos = list.find(address, pos + 1)) {
        size_t end = pos + address.size();
        bool starts = pos == 0 || !IsAddressChar(list[pos - 1]);
        bool ends = end == list.size() || !IsAddressChar(list[end]);
        if (starts && ends) return true;
    }
    return false;
}

// Waits until the socket has data (events POLLIN) or room (POLLOUT), on the
// process clock: until `deadline` (microseconds) when one is given, else at most
// the receive time-out. 1 ready, 0 timed out, -1 poll failed.
int WaitSocket(int sock, short events, int64_t deadline = 0) {
    platform::Clock* clock = platform::CurrentClock();
    const int64_t start = clock->NowMicros();
    const uint32_t timeout_ms = GetReceiveTimeout();
    if (deadline == 0 && timeout_ms != 0) deadline = start + int64_t(timeout_ms) * 1000;
    for (int64_t now = start;; now = clock->NowMicros()) {
        if (deadline != 0 && now >= deadline) return 0;
        pollfd pfd{sock, events, 0};
        int rc = poll(&pfd, 1, kReceivePollSliceMs);
        if (rc > 0) return 1;  // ready, or an error the next call reports
        if (rc < 0 && errno != EINTR) return -1;
    }
}

// One receive that waits for data within the time-out (or until the deadline,
// when one is given; a negative deadline does not wait: nothing there gives -1
// with errno EAGAIN). Like recv(); a time-out gives -1 with errno ETIMEDOUT.
ssize_t RecvWait(int sock, char* buffer, size_t n, int flags, int64_t deadline = 0) {
    for (;;) {
        ssize_t got = recv(sock, buffer, n, flags | MSG_DONTWAIT);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        if (deadline < 0) return -1;
        int ready = WaitSocket(sock, POLLIN, deadline);
        if (ready == 0) errno = ETIMEDOUT;
        if (ready <= 0) return -1;
    }
}

// Takes `n` already peeked bytes off the socket.
bool Discard(int sock, size_t n) {
    char scratch[kLineReaderChunk];
    while (n > 0) {
        ssize_t got = recv(sock, scratch, std::min(n, sizeof scratch), MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        n -= size_t(got);
    }
    return true;
}

bool EndsWith(std::string_view data, std::string_view tail) {
    return data.size() >= tail.size() && data.substr(data.size() - tail.size()) == tail;
}

}  // namespace

int InitSockLib() {
    return 0;
}

int LogSocketError(const char* function, const char* message) {
    int code = errno;
    const char* name = nullptr;
    for (const ErrnoName& entry : kErrnoNames) {
        if (entry.code == code) {
            name = entry.name;
            break;
        }
    }
    if (name != nullptr) {
        DoLogStr(LOG_ERROR, kLogModule, __LINE__, function, message, name);
    } else {
        DoLogNum(LOG_ERROR, kLogModule, __LINE__, function, message, code);
    }
    return code;
}

int ReuseSockAddr(int sock) {
    linger lg{1, 10};
    if (setsockopt(sock, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) != 0) {
        LogSocketError(__func__, "setting socket option SO_LINGER failed");
    }
    int on = 1;
    if (setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        return LogSocketError(__func__, "setting socket option SO_REUSEADDR failed");
    }
    return 0;
}

int CreateSrvSocketExt(std::string_view local_addr, int port, int backlog, int* sock) {
    *sock = -1;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LogSocketError(__func__, "failed creating datagram socket");
        return -1;
    }
    int rc = 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    if (ReuseSockAddr(fd) != 0) {
        LogSocketError(__func__, "failed declaring socket address reusable");
        rc = -2;
    } else if (!ParseAddress(local_addr, &addr.sin_addr)) {
        LOG_STR(LOG_FATAL, "failed converting local address to number", local_addr);
        rc = -3;
    } else {
        if (local_addr == "INADDR_ANY") {
            LOG_STR(LOG_INFO, "server is accessible on all (available) ip addresses (INADDR_ANY)", "");
        } else {
            LOG_STR(LOG_INFO, "server is accessible on the ip address:", local_addr);
        }
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            LogSocketError(__func__, "failed binding datagram socket to local addr/port");
            rc = -4;
        } else if (listen(fd, backlog) != 0) {
            LogSocketError(__func__, "listening on bound socket failed");
            rc = -5;
        }
    }
    if (rc != 0) {
        if (close(fd) != 0) LogSocketError(__func__, "failed closing socket on error exit");
        return rc;
    }
    *sock = fd;
    return 0;
}

int SetSocketBlocking(int sock, int flag) {
    int flags = fcntl(sock, F_GETFL, 0);
    if (flags >= 0) flags = flag == 1 ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (flags < 0 || fcntl(sock, F_SETFL, flags) != 0) {
        LogSocketError(__func__, flag == 1 ? "failed setting socket to blocking mode"
                                           : "failed setting socket to non-blocking mode");
        return -1;
    }
    return 0;
}

int CreateClntSocketExt2(std::string_view local_addr, int local_port, std::string_view dest_addr,
                         int dest_port, int* sock, uint32_t timeout_ms) {
    *sock = -1;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LogSocketError(__func__, "failed creating stream socket");
        return -1;
    }
    auto fail = [fd](int rc) {
        if (close(fd) != 0) LogSocketError("CreateClntSocketExt2", "Failed closing socket on error exit");
        return rc;
    };
    linger lg{1, 0};
    if (setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) != 0) {
        LOG_NUM(LOG_ERROR, "Setting socket option SO_LINGER failed, handle =", fd);
        return fail(-2);
    }
    int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        LOG_NUM(LOG_ERROR, "Setting socket option SO_REUSEADDR failed, handle =", fd);
        return fail(-3);
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(uint16_t(local_port));
    if (!ParseAddress(local_addr, &local.sin_addr)) {
        LOG_STR(LOG_ERROR, "Failed converting local address to number", local_addr);
        return fail(-5);
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        LogSocketError(__func__, "failed binding stream socket to local addr/port");
        return fail(-6);
    }
    sockaddr_in dest{};
    dest.sin_family = AF_INET;
    dest.sin_port = htons(uint16_t(dest_port));
    if (!ParseAddress(dest_addr, &dest.sin_addr)) {
        LOG_STR(LOG_ERROR, "Failed converting destination address to number", dest_addr);
        return fail(-7);
    }
    if (SetSocketBlocking(fd, 0) != 0) {
        LOG_NUM(LOG_ERROR, "Failed setting socket to non-blocking mode", fd);
        return fail(-8);
    }
    // Poll the connect every 20 ms on the process clock; errors other than "in
    // progress" are logged and tried again until the time-out, as the peer may
    // simply not be up yet.
    platform::Clock* clock = platform::CurrentClock();
    const int64_t start = clock->NowMicros();
    bool connected = false;
    for (;;) {
        if (connect(fd, reinterpret_cast<sockaddr*>(&dest), sizeof dest) == 0 || errno == EISCONN) {
            connected = true;
            break;
        }
        int err = errno;
        if (err == EINPROGRESS || err == EALREADY) {
            // Still in progress; look (without waiting) whether it completed.
            pollfd pfd{fd, POLLOUT, 0};
            if (poll(&pfd, 1, 0) > 0) {
                int so_error = 0;
                socklen_t len = sizeof so_error;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len);
                if (so_error == 0) {
                    connected = true;
                    break;
                }
                errno = so_error;
                LogSocketError(__func__, "An unexpected error occured while trying to connect");
            } else {
                LOG_STR(LOG_INFO, "Making TCP connection would block", "");
            }
        } else if (err != EINTR) {
            LogSocketError(__func__, "An unexpected error occured while trying to connect");
        }
        int64_t spent_ms = (clock->NowMicros() - start) / 1000;
        if (timeout_ms != kConnectForever && spent_ms >= int64_t(timeout_ms)) break;
        clock->SleepMicros(20000);
    }
    if (!connected) {
        char text[512];
        std::snprintf(text, sizeof text, "%.*s:%u/%.*s:%u", int(local_addr.size()), local_addr.data(),
                      unsigned(local_port), int(dest_addr.size()), dest_addr.data(), unsigned(dest_port));
        LOG_STR(LOG_ERROR, "failed establishing virtual circuit to destination", "");
        LOG_STR(LOG_ERROR, "While trying to connect local/destination", text);
        return fail(-9);
    }
    if (SetSocketBlocking(fd, 1) != 0) {
        LOG_NUM(LOG_ERROR, "Failed resetting socket to blocking mode", fd);
        return fail(-10);
    }
    *sock = fd;
    return 0;
}

namespace {

// Takes one byte of a line other than its line feed: a carriage return goes
// into the terminator, any other byte into the line. 0 go on, -2 a second
// carriage return, -3 the line is too long.
int AppendLineByte(char c, std::string* line, size_t buffer_size, std::string* terminator) {
    if (c == '\r') {
        if (!terminator->empty()) {
            LOG_STR(LOG_ERROR, "invalid line terminating sequence", "");
            return -2;
        }
        terminator->push_back('\r');
    } else if (line->size() + 1 >= buffer_size) {
        LOG_NUM(LOG_ERROR, "size of receive buffer too small", long(buffer_size));
        return -3;
    } else {
        line->push_back(c);
    }
    return 0;
}

}  // namespace

int LineReaderNext(LineReader* reader, std::string* line, size_t buffer_size, std::string* terminator) {
    line->clear();
    terminator->clear();
    if (buffer_size == 0) return -3;
    for (;;) {
        // Scan what has been peeked and not yet handed out, up to the next line
        // feed. A stretch without a carriage return (except one just before the
        // line feed) that fits the line is taken whole; any other goes byte by
        // byte, so a refused line consumes exactly what the byte rule consumes.
        if (reader->used < reader->size) {
            const char* p = reader->peeked + reader->used;
            size_t avail = reader->size - reader->used;
            const char* lf = static_cast<const char*>(std::memchr(p, '\n', avail));
            size_t n = lf ? size_t(lf - p) : avail;
            size_t text = n > 0 && p[n - 1] == '\r' ? n - 1 : n;
            bool plain = line->size() + text < buffer_size && std::memchr(p, '\r', text) == nullptr &&
                         (text == n || terminator->empty());
            if (plain) {
                line->append(p, text);
                if (text != n) terminator->push_back('\r');
                reader->used += n;
            } else {
                for (size_t i = 0; i < n; i++) {
                    reader->used++;
                    if (int rc = AppendLineByte(p[i], line, buffer_size, terminator); rc != 0) return rc;
                }
            }
            if (lf) {
                reader->used++;
                terminator->push_back('\n');
                return int(line->size());
            }
            continue;
        }
        // The line goes on beyond the peeked data: take the peeked bytes off the
        // socket (they all belong to lines now) and look at what follows. With a
        // carry they are off the socket already, and what follows is taken too.
        // A reader that may find nothing does not wait for a line's first byte.
        const bool nothing_yet = reader->idle_ok && line->empty() && terminator->empty();
        const int64_t deadline = nothing_yet ? -1 : reader->deadline;
        ssize_t got;
        if (reader->carry) {
            reader->size = 0;
            reader->used = 0;
            got = RecvWait(reader->sock, reader->peeked, sizeof reader->peeked, 0, deadline);
        } else {
            if (LineReaderFinish(reader) != 0) return -1;
            got = RecvWait(reader->sock, reader->peeked, sizeof reader->peeked, MSG_PEEK, deadline);
        }
        reader->filled = got == ssize_t(sizeof reader->peeked);
        if (got < 0 && nothing_yet && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            reader->size = 0;
            return -4;
        }
        if (got < 0) {
            reader->size = 0;
            std::string count = std::to_string(line->size() + terminator->size());
            LogSocketError(__func__, ("recv failed after " + count + " bytes").c_str());
            return -1;
        }
        reader->size = size_t(got);
        if (got == 0) return int(line->size());  // closed: the line ends here
    }
}

void LineReaderStart(LineReader* reader, int sock, std::string* carry) {
    reader->sock = sock;
    reader->carry = carry;
    reader->used = 0;
    reader->size = std::min(carry->size(), sizeof reader->peeked);
    std::memcpy(reader->peeked, carry->data(), reader->size);
    carry->erase(0, reader->size);
}

namespace {

// Leaves the bytes read and not handed out in the reader's carry.
void KeepUnused(LineReader* reader) {
    reader->carry->insert(0, reader->peeked + reader->used, reader->size - reader->used);
    reader->size = 0;
    reader->used = 0;
}

}  // namespace

int LineReaderFinish(LineReader* reader) {
    if (reader->carry) {
        KeepUnused(reader);
        return 0;
    }
    bool ok = Discard(reader->sock, reader->used);
    std::memmove(reader->peeked, reader->peeked + reader->used, reader->size - reader->used);
    reader->size -= reader->used;
    reader->used = 0;
    if (!ok) {
        LogSocketError(__func__, "recv failed after peeking");
        return -1;
    }
    return 0;
}

long LineReaderFinishWithBody(LineReader* reader, char* body, size_t n) {
    if (reader->carry) {
        size_t taken = std::min(n, reader->size - reader->used);
        std::memcpy(body, reader->peeked + reader->used, taken);
        reader->used += taken;
        KeepUnused(reader);
        return long(taken);
    }
    // The lines handed out lie within one peeked chunk (LineReaderNext takes
    // earlier ones off as it goes), so a chunk-sized scratch holds them.
    char scratch[kLineReaderChunk];
    size_t head = std::min(reader->used, sizeof scratch);
    iovec parts[2] = {{scratch, head}, {body, n}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    ssize_t got;
    do {
        got = recvmsg(reader->sock, &message, MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && head == 0) got = 0;
    reader->size = 0;
    reader->used = 0;
    if (got < ssize_t(head)) {
        LogSocketError(__func__, "recv failed after peeking");
        return -1;
    }
    return long(got) - long(head);
}

int ReadLineFromSocket(int sock, std::string* line, size_t buffer_size, std::string* terminator) {
    LineReader reader;
    reader.sock = sock;
    int rc = LineReaderNext(&reader, line, buffer_size, terminator);
    if (LineReaderFinish(&reader) != 0 && rc >= 0) return -1;
    return rc;
}

long RecvSocketNow(int sock, char* buffer, size_t n) {
    ssize_t got = RecvWait(sock, buffer, n, 0, -1);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return -2;
    return long(got);
}

long RecvSocket(int sock, char* buffer, size_t n, int /*mode*/) {
    return RecvSocketUntil(sock, buffer, n, 0);
}

long RecvSocketUntil(int sock, char* buffer, size_t n, int64_t deadline) {
    std::string terminator;
    int send_terminator = 0;
    if (IsEntityTerminatorSent() == 1) GetEntityTerminator(&terminator, &send_terminator);
    const bool check_terminator = send_terminator == 1 && !terminator.empty();
    size_t got = 0;
    while (got < n) {
        LOG_NUM(LOG_INFO, "trying to read up to", long(n - got));
        ssize_t rc = RecvWait(sock, buffer + got, n - got, 0, deadline);
        if (rc < 0) {
            LogSocketError(__func__, "recv failed");
            return got == 0 ? -1 : long(got);
        }
        if (rc == 0) break;  // the peer closed
        got += size_t(rc);
        if (check_terminator) {
            std::string_view data(buffer, got);
            if (EndsWith(data, terminator) || EndsWith(data, terminator + "\r\n")) break;
        }
    }
    return long(got);
}

long SendSocket(int sock, std::string_view data) {
    return SendSocketParts(sock, data, std::string_view());
}

long SendSocketParts(int sock, std::string_view head, std::string_view body, bool more,
                     const SendWaitNote* wait_note) {
    const size_t total = head.size() + body.size();
    size_t sent = 0;
    while (sent < total) {
        iovec parts[2];
        int count = 0;
        if (sent < head.size()) parts[count++] = {const_cast<char*>(head.data()) + sent, head.size() - sent};
        size_t in_body = sent > head.size() ? sent - head.size() : 0;
        if (in_body < body.size())
            parts[count++] = {const_cast<char*>(body.data()) + in_body, body.size() - in_body};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = size_t(count);
        ssize_t rc = sendmsg(sock, &message, MSG_NOSIGNAL | MSG_DONTWAIT | (more ? MSG_MORE : 0));
        if (rc > 0) {
            sent += size_t(rc);
            continue;
        }
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (wait_note) wait_note->note(wait_note->arg, true);
            int ready = WaitSocket(sock, POLLOUT);
            if (wait_note) wait_note->note(wait_note->arg, false);
            if (ready > 0) continue;
            if (ready == 0) errno = ETIMEDOUT;
        }
        LogSocketError(__func__, "send() failed");
        LOG_STR(LOG_ERROR, "data to be sent", head.empty() ? body.substr(0, 31) : head.substr(0, 31));
        return sent == 0 ? -2 : -3;
    }
    return long(sent);
}

int CloseSocket(int sock) {
    if (close(sock) != 0) return LogSocketError(__func__, "failed closing socket by handle");
    return 0;
}

int CloseIdleSocket(int sock) {
    linger off{0, 0};
    setsockopt(sock, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    return CloseSocket(sock);
}

int DrainClientSocket(int sock, bool* dropped) {
    // A client that sends without pause is read in bounded steps, so a caller
    // that serves others meanwhile gets its turn back.
    constexpr int kDrainReads = 64;
    char sink[16384];
    *dropped = false;
    for (int i = 0; i < kDrainReads;) {
        ssize_t n = recv(sock, sink, sizeof sink, MSG_DONTWAIT);
        if (n > 0) {
            *dropped = true;
            i++;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kDrainIdle;
        return kDrainEnded;  // the client has closed too, or the connection failed
    }
    return kDrainIdle;
}

namespace {

// The bytes a TCP connection holds that its peer has not yet acknowledged
// (sent or not); 0 for other sockets and when the count cannot be had. Bytes
// the peer has acknowledged are in its receive buffer and survive a reset;
// those still here are lost when the connection is reset.
long UnacknowledgedBytes(int sock) {
    int protocol = 0;
    socklen_t size = sizeof protocol;
    if (getsockopt(sock, SOL_SOCKET, SO_PROTOCOL, &protocol, &size) != 0 || protocol != IPPROTO_TCP) return 0;
    int queued = 0;
    if (ioctl(sock, SIOCOUTQ, &queued) != 0) return 0;
    return queued;
}

// Once the socket holds everything there is to send (`handed`) and the peer
// has acknowledged all of it, the answers are out: the linger runs from now,
// within the closing's bound.
void FollowAnswersOut(ClosingSocket* closing, int sock, bool handed) {
    if (closing->out || !handed || UnacknowledgedBytes(sock) != 0) return;
    closing->out = true;
    closing->deadline = std::min(closing->deadline, platform::CurrentClock()->NowMicros() + closing->linger);
}

// Ends a connection at once, with a reset: what it still held for the peer
// is dropped.
int DropSocket(int sock) {
    linger abort{1, 0};
    setsockopt(sock, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    return CloseSocket(sock);
}

}  // namespace

int CloseClientSocket(int sock, uint32_t linger_ms) {
    ClosingSocket closing;
    ClosingSocketBegin(&closing, std::string(), linger_ms);
    for (int wait = ClosingSocketStep(&closing, sock); wait != kClosingDone;
         wait = ClosingSocketStep(&closing, sock)) {
        pollfd pfd{sock, short((wait & kClosingInput) ? POLLIN | POLLRDHUP : 0), 0};
        poll(&pfd, 1, kReceivePollSliceMs);
    }
    return closing.close_error;
}

void ClosingSocketBegin(ClosingSocket* closing, std::string answer, uint32_t linger_ms, uint32_t limit_ms) {
    if (limit_ms == 0) limit_ms = GetReceiveTimeout();
    if (limit_ms == 0) limit_ms = kDefaultReceiveTimeoutMs;
    closing->unsent = std::move(answer);
    closing->shut = false;
    closing->ended = false;
    closing->out = false;
    closing->close_error = 0;
    closing->linger = int64_t(linger_ms) * 1000;
    closing->deadline = platform::CurrentClock()->NowMicros() + int64_t(limit_ms) * 1000;
    closing->due = closing->deadline;
}

int ClosingSocketStep(ClosingSocket* closing, int sock, bool now) {
    // What the client sends is read first: a client that sends a large
    // request before it reads takes the answer only once it has sent it.
    bool dropped = false, failed = false;
    if (!closing->ended) closing->ended = DrainClientSocket(sock, &dropped) == kDrainEnded;
    while (!closing->unsent.empty()) {
        ssize_t n = send(sock, closing->unsent.data(), closing->unsent.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            closing->unsent.erase(0, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        failed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    if (closing->unsent.empty() && !closing->shut) {
        shutdown(sock, SHUT_WR);
        closing->shut = true;
    }
    if (!failed) FollowAnswersOut(closing, sock, closing->unsent.empty());
    const int64_t clock_now = platform::CurrentClock()->NowMicros();
    if (clock_now >= closing->deadline && !closing->out && !failed) {
        // The bound has passed and the client has not taken its answers: it
        // is dropped, and the answers with it.
        closing->close_error = DropSocket(sock);
        return kClosingDone;
    }
    if (now || failed || (closing->shut && closing->ended) || clock_now >= closing->deadline) {
        // The socket's linger (inherited from the listener) would hold the
        // caller in the close; what is still queued goes out after it.
        closing->close_error = CloseIdleSocket(sock);
        return kClosingDone;
    }
    // Nothing reports the peer's acknowledgements: while answers are on their
    // way the socket is looked at again after a poll slice.
    closing->due = closing->out ? closing->deadline
                                : std::min(closing->deadline, clock_now + int64_t(kReceivePollSliceMs) * 1000);
    return (closing->ended ? 0 : kClosingInput) | (closing->unsent.empty() ? 0 : kClosingRoom);
}

int RefuseClientSocket(int sock, std::string_view answer) {
    char sink[4096];
    for (int i = 0; i < 64 && recv(sock, sink, sizeof sink, MSG_DONTWAIT) > 0; i++) {
    }
    if (!answer.empty()) SendSocket(sock, answer);
    shutdown(sock, SHUT_WR);
    return CloseSocket(sock);
}

int OpenReserveDescriptor() {
    return open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void CloseReserveDescriptor(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

void ShedPendingClient(int listen_sock, int* reserve_fd, RefuseClientFunction refuse) {
    if (*reserve_fd < 0) return;
    int probe = fcntl(*reserve_fd, F_DUPFD_CLOEXEC, 0);
    if (probe >= 0) {  // descriptors are there: the next pass accepts as usual
        close(probe);
        return;
    }
    pollfd p{listen_sock, POLLIN, 0};
    if (poll(&p, 1, 0) != 1) return;
    // The client is refused before the reserve is opened again: its descriptor
    // is the one the reserve gave up.
    CloseReserveDescriptor(reserve_fd);
    int client = accept4(listen_sock, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client >= 0) {
        SetSocketBlocking(client, 1);
        refuse(client);
    }
    *reserve_fd = OpenReserveDescriptor();
}

int PollSetCreate(PollSet* set) {
    set->epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    set->wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Each wake-up is reported once by the edge it makes, so the wait need not
    // read the counter back to zero.
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLET;
    ev.data.fd = set->wake_fd;
    if (set->epoll_fd < 0 || set->wake_fd < 0 ||
        epoll_ctl(set->epoll_fd, EPOLL_CTL_ADD, set->wake_fd, &ev) != 0) {
        int err = errno;
        PollSetFree(set);
        errno = err;
        return -1;
    }
    return 0;
}

void PollSetWake(PollSet* set) {
    uint64_t one = 1;
    ssize_t n = write(set->wake_fd, &one, sizeof one);
    (void)n;  // a full counter already wakes the waiter
}

int PollSetWatch(PollSet* set, int sock) {
    // A kept connection is known to the set already: re-arm it; a new one is added.
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.fd = sock;
    if (epoll_ctl(set->epoll_fd, EPOLL_CTL_MOD, sock, &ev) == 0) return 0;
    if (errno != ENOENT) return -1;
    return epoll_ctl(set->epoll_fd, EPOLL_CTL_ADD, sock, &ev);
}

int PollSetWatchAlways(PollSet* set, int sock) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.fd = sock;
    return epoll_ctl(set->epoll_fd, EPOLL_CTL_ADD, sock, &ev);
}

int PollSetWatchArrivals(PollSet* set, int sock) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    ev.data.fd = sock;
    return epoll_ctl(set->epoll_fd, EPOLL_CTL_ADD, sock, &ev);
}

int PollSetReportAgain(PollSet* set, int sock) {
    // Modifying a watched socket looks at its state again, and a readable one
    // is reported, edge-triggered or not.
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    ev.data.fd = sock;
    return epoll_ctl(set->epoll_fd, EPOLL_CTL_MOD, sock, &ev);
}

int PollSetWatchClosing(PollSet* set, int sock, int wait) {
    // Level-triggered: each step reads or sends all it can, so a report means
    // something new to do.
    epoll_event ev{};
    ev.events = 0;
    if (wait & kClosingInput) ev.events |= EPOLLIN | EPOLLRDHUP;
    if (wait & kClosingRoom) ev.events |= EPOLLOUT;
    ev.data.fd = sock;
    if (epoll_ctl(set->epoll_fd, EPOLL_CTL_MOD, sock, &ev) == 0) return 0;
    if (errno != ENOENT) return -1;
    return epoll_ctl(set->epoll_fd, EPOLL_CTL_ADD, sock, &ev);
}

int SocketHasInput(int sock) {
    char byte;
    ssize_t n;
    do {
        n = recv(sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n > 0) return kSocketData;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kSocketIdle;
    return kSocketEnded;
}

int PollSetWait(PollSet* set, int timeout_ms, std::vector<int>* ready, bool* woken, std::vector<int>* ended) {
    ready->clear();
    if (ended) ended->clear();
    *woken = false;
    epoll_event events[kPollSetBatch];
    int n = epoll_wait(set->epoll_fd, events, kPollSetBatch, timeout_ms);
    if (n < 0) return errno == EINTR ? 0 : -1;
    for (int i = 0; i < n; i++) {
        if (events[i].data.fd == set->wake_fd) {
            *woken = true;
            continue;
        }
        ready->push_back(events[i].data.fd);
        if (ended && (events[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)))
            ended->push_back(events[i].data.fd);
    }
    return n;
}

int PollSetWait(PollSet* set, const std::vector<int>& sockets, int timeout_ms, std::vector<int>* ready,
                bool* woken) {
    ready->clear();
    *woken = false;
    std::vector<pollfd> fds;
    fds.reserve(sockets.size() + 1);
    fds.push_back({set->wake_fd, POLLIN, 0});
    for (int s : sockets)
        fds.push_back({s, POLLIN, 0});
    int n = poll(fds.data(), fds.size(), timeout_ms);
    if (n < 0) return errno == EINTR ? 0 : -1;
    if (fds[0].revents) {
        uint64_t count;
        ssize_t r = read(set->wake_fd, &count, sizeof count);
        (void)r;  // the counter is reset; an empty one has nothing to reset
        *woken = true;
    }
    for (size_t i = 1; i < fds.size(); i++)
        if (fds[i].revents) ready->push_back(fds[i].fd);
    return n;
}

void PollSetFree(PollSet* set) {
    if (set->wake_fd >= 0) close(set->wake_fd);
    if (set->epoll_fd >= 0) close(set->epoll_fd);
    set->wake_fd = set->epoll_fd = -1;
}

void LogAcceptedConnection(const char* function, int sock, const in_addr& client) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&client.s_addr);
    char text[96];
    std::snprintf(text, sizeof text, "accepted connection from %d.%d.%d.%d, clnt socket handle =", b[0], b[1],
                  b[2], b[3]);
    DoLogNum(LOG_INFO, kLogModule, __LINE__, function, text, sock);
}

void LogAcceptedConnection(const char* function, int sock, std::string_view client) {
    in_addr addr{};
    std::string copy(client);
    inet_pton(AF_INET, copy.c_str(), &addr);
    LogAcceptedConnection(function, sock, addr);
}

int SetAddressesAllowed(std::string_view list) {
    if (list.size() > kMaxClientsAccepted) {
        LOG_NUM(LOG_ERROR, "address buffer too small to hold argument", long(list.size()));
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_settings_mutex);
    g_clients_accepted.assign(list);
    return 0;
}

int SetLocalAccessAllowed(int flag) {
    if (flag != 0 && flag != 1) {
        LOG_NUM(LOG_ERROR, "boolean argument value out of range", flag);
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_settings_mutex);
    g_local_access_allowed = flag;
    return 0;
}

void SetReceiveTimeout(uint32_t millis) {
    g_receive_timeout_ms.store(millis);
}

uint32_t GetReceiveTimeout() {
    return g_receive_timeout_ms.load(std::memory_order_relaxed);
}

// Whether the address belongs to this host: an address of one of its interfaces
// (asked first, as it needs no name lookup) or of the host's name.
static bool IsLocalHostAddress(const std::string& dotted) {
    ifaddrs* list = nullptr;
    bool found = false;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* it = list; it != nullptr && !found; it = it->ifa_next) {
            if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
            found = DottedAddress(reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr) == dotted;
        }
        freeifaddrs(list);
    }
    std::string names;
    return found || (GetLocalHostAddr(&names, 4096) == 0 && ListHasAddress(names, dotted));
}

int IsClientAccepted(const in_addr& client, std::string* text) {
    *text = DottedAddress(client);
    std::string list;
    int local_access;
    {
        std::lock_guard<std::mutex> lock(g_settings_mutex);
        list = g_clients_accepted;
        local_access = g_local_access_allowed;
    }
    if (ListHasAddress(list, *text)) return 1;
    if (local_access == 1 && (*text == "127.0.0.1" || IsLocalHostAddress(*text))) return 1;
    return 0;
}

int AcceptClient(int listen_sock, int* client_sock, std::string* client_text) {
    *client_sock = -1;
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    int fd;
    do {
        fd = accept4(listen_sock, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        LogSocketError(__func__, "accept failed");
        return -1;
    }
    if (IsClientAccepted(addr.sin_addr, client_text) != 1) {
        LOG_STR(LOG_WARN, "refused connection from client", *client_text);
        // Close at once with a reset: the refused client gets no byte.
        linger lg{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        CloseSocket(fd);
        return 0;
    }
    *client_sock = fd;
    return 1;
}

int SocketLocalPort(int sock) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
    return ntohs(addr.sin_port);
}

int SetSocketNoDelay(int sock) {
    int on = 1;
    return setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 ? 0 : -1;
}

int GetLocalHostAddr(std::string* out, size_t size) {
    out->clear();
    char host[256] = "";
    if (gethostname(host, sizeof host - 1) != 0) {
        LOG_STR(LOG_ERROR, "failed getting local host name", "");
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &result) != 0) {
        LOG_STR(LOG_ERROR, "failed getting local host entry", host);
        return -2;
    }
    bool full = false;
    for (addrinfo* it = result; it != nullptr && !full; it = it->ai_next) {
        std::string dotted = DottedAddress(reinterpret_cast<sockaddr_in*>(it->ai_addr)->sin_addr);
        if (ListHasAddress(*out, dotted)) continue;  // each address once
        std::string entry = out->empty() ? dotted : "," + dotted;
        if (out->size() + entry.size() + 1 > size) {
            LOG_STR(LOG_ERROR, "address string buffer too small", dotted);
            full = true;
        } else {
            *out += entry;
        }
    }
    freeaddrinfo(result);
    const std::string loopback = ",127.0.0.1";
    if (out->size() + loopback.size() + 1 <= size) *out += loopback;
    return 0;
}

// The first IPv4 address, mask and index of each interface, in the system's order.
namespace {
struct Adapter {
    std::string name;
    std::string address;
    std::string mask;
    std::string mac;
};

bool ListAdapters(std::vector<Adapter>* adapters) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    auto find = [adapters](const char* name) -> Adapter& {
        for (Adapter& a : *adapters) {
            if (a.name == name) return a;
        }
        adapters->push_back(Adapter{name, "", "", ""});
        return adapters->back();
    };
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_name == nullptr) continue;
        if (it->ifa_addr->sa_family == AF_INET) {
            Adapter& a = find(it->ifa_name);
            if (!a.address.empty()) continue;
            a.address = DottedAddress(reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr);
            if (it->ifa_netmask != nullptr) {
                a.mask = DottedAddress(reinterpret_cast<sockaddr_in*>(it->ifa_netmask)->sin_addr);
            }
        } else if (it->ifa_addr->sa_family == AF_PACKET) {
            auto* ll = reinterpret_cast<sockaddr_ll*>(it->ifa_addr);
            find(it->ifa_name)
                .mac.assign(reinterpret_cast<const char*>(ll->sll_addr), std::min<size_t>(ll->sll_halen, 8));
        }
    }
    freeifaddrs(list);
    return true;
}

// The default gateway of an interface from the kernel's routing table.
std::string GatewayOf(const std::string& name) {
    std::ifstream routes("/proc/net/route");
    std::string row;
    std::getline(routes, row);  // column titles
    while (std::getline(routes, row)) {
        std::istringstream fields(row);
        std::string iface, dest, gateway;
        fields >> iface >> dest >> gateway;
        if (iface != name || dest != "00000000") continue;
        in_addr addr{};
        addr.s_addr = uint32_t(std::stoul(gateway, nullptr, 16));
        return DottedAddress(addr);
    }
    return "0.0.0.0";
}
}  // namespace

int GetIfMacAddr(std::string_view addresses, std::string* mac, size_t length) {
    mac->clear();
    std::vector<Adapter> adapters;
    if (!ListAdapters(&adapters)) {
        LogSocketError(__func__, "failed querying adapter table");
        return -3;
    }
    for (const Adapter& a : adapters) {
        if (!ListHasAddress(addresses, a.address)) continue;
        *mac = a.mac.substr(0, std::min<size_t>(length, 8));
        return 0;
    }
    LOG_STR(LOG_ERROR, "no adapter found with address", addresses);
    return -4;
}

int IsInterfaceOperational(int if_index) {
    char name[IF_NAMESIZE] = "";
    if (if_indextoname(unsigned(if_index), name) == nullptr) return 0;
    std::ifstream state(std::string("/sys/class/net/") + name + "/operstate");
    std::string word;
    state >> word;
    if (word == "up" || word == "unknown") {
        // The loopback and some virtual links report "unknown" while they carry
        // traffic; the interface flags tell.
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) return 0;
        bool running = false;
        for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
            if (it->ifa_name != nullptr && std::strcmp(it->ifa_name, name) == 0) {
                running = running || ((it->ifa_flags & IFF_UP) && (it->ifa_flags & IFF_RUNNING));
            }
        }
        freeifaddrs(list);
        return running ? 1 : 0;
    }
    LOG_STR(LOG_WARN, "interface not operational", word);
    return 0;
}

int GetLocalIpConfiguration(int* if_index, int* operational, std::string* address, size_t address_size,
                            std::string* mask, size_t mask_size, std::string* gateway, size_t gateway_size) {
    std::vector<Adapter> adapters;
    if (!ListAdapters(&adapters)) return 5023;
    for (const Adapter& a : adapters) {
        if (a.address.empty() || a.address == "0.0.0.0" || a.address == "127.0.0.1") continue;
        std::string gw = GatewayOf(a.name);
        const std::pair<const std::string*, size_t> fields[] = {
            {&a.address, address_size}, {&a.mask, mask_size}, {&gw, gateway_size}};
        for (const auto& [text, size] : fields) {
            if (text->size() + 1 > size) {
                LOG_NUM(LOG_ERROR, "buffer too small, missing bytes", long(text->size() + 1 - size));
                return -80;
            }
        }
        *address = a.address;
        *mask = a.mask;
        *gateway = gw;
        *if_index = int(if_nametoindex(a.name.c_str()));
        *operational = IsInterfaceOperational(*if_index);
        return 0;
    }
    LOG_STR(LOG_ERROR, "Failed getting non-trivial (i.e.: loopback) IP configuration", "");
    return 5023;
}
