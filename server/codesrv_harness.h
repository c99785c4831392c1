// Test harness for codesrv: runs the real program in a temporary directory with
// its own bkd.ini on an ephemeral port, and talks HTTP to it over real sockets or
// through curl. Test-only; included by the server tests.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/test_util.h"

extern char** environ;

namespace codesrv_test {

// One HTTP answer as a client sees it; status 0 when none came.
struct Answer {
    int status = 0;
    std::string head;
    std::string body;
};

// Takes one whole answer (head, then Content-length bytes) from the front of
// *stream; false, *stream unchanged, while it holds no whole answer yet.
inline bool TakeAnswer(std::string* stream, Answer* a) {
    const size_t end = stream->find("\r\n\r\n");
    if (end == std::string::npos) return false;
    std::string head = stream->substr(0, end + 2);
    const size_t cl = head.find("Content-length: ");
    const size_t length = cl == std::string::npos ? 0 : std::strtoul(head.c_str() + cl + 16, nullptr, 10);
    if (stream->size() < end + 4 + length) return false;
    a->status = std::atoi(head.c_str() + 9);
    a->head = std::move(head);
    a->body = stream->substr(end + 4, length);
    stream->erase(0, end + 4 + length);
    return true;
}

// A client connection to the server (blocking, with a receive time-out).
class Connection {
  public:
    // Connects to 127.0.0.1:port, from `source` when given (e.g. "127.0.0.2");
    // a receive waits at most receive_timeout_s seconds. A `receive_buffer`
    // (bytes) other than 0 makes a small window: a client that does not read
    // soon holds the server's send.
    explicit Connection(int port, const char* source = nullptr, int receive_timeout_s = 20,
                        int receive_buffer = 0) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        timeval tv{receive_timeout_s, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        if (receive_buffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        if (source) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            inet_pton(AF_INET, source, &local.sin_addr);
            bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(port));
        inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Connection() {
        if (fd_ >= 0) close(fd_);
    }
    bool connected() const { return connected_; }
    bool Send(const std::string& data) {
        return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == ssize_t(data.size());
    }
    // Ends the client's sending (the server sees the end of data); reading goes on.
    void EndSending() { shutdown(fd_, SHUT_WR); }
    int fd() const { return fd_; }
    // Reads one answer (head, then Content-length bytes). Status 0 when the
    // connection closed or failed first.
    Answer Read() {
        Answer a;
        while (!TakeAnswer(&buffer_, &a))
            if (!Fill()) return {};
        return a;
    }
    // True when the server closed the connection without sending anything more
    // (a receive that times out is no close).
    bool ClosedByServer() {
        if (!buffer_.empty()) return false;
        char c;
        ssize_t n = recv(fd_, &c, 1, 0);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }

    // True when nothing has come from the server (no byte, no end), without waiting.
    bool Silent() const {
        char c;
        return recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && errno == EAGAIN;
    }

  private:
    bool Fill() {
        char chunk[8192];
        ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer_.append(chunk, size_t(n));
        return true;
    }
    int fd_ = -1;
    bool connected_ = false;
    std::string buffer_;
};

// A POST request for a function with a body (HTTP/1.1, kept alive).
inline std::string Post(const std::string& function, const std::string& body,
                        const std::string& extra_headers = "") {
    return "POST /Brasko?FunctionName=" + function + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers +
           "Content-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Sends one request on a new connection and reads its answer.
inline Answer Exchange(int port, const std::string& request, const char* source = nullptr,
                       int receive_timeout_s = 20) {
    Connection c(port, source, receive_timeout_s);
    if (!c.connected() || !c.Send(request)) return {};
    return c.Read();
}

// Runs a command and returns its standard output.
inline std::string Capture(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0)
        out.append(chunk, n);
    pclose(p);
    return out;
}

// Runs curl with the given arguments (each passed quoted) and splits its answer.
inline Answer Curl(const std::vector<std::string>& args) {
    std::string command = "curl -s -i --max-time 30";
    for (const std::string& a : args)
        command += " '" + a + "'";
    std::string out = Capture(command);
    Answer a;
    size_t end = out.find("\r\n\r\n");
    if (out.compare(0, 5, "HTTP/") != 0 || end == std::string::npos) return a;
    a.status = std::atoi(out.c_str() + 9);
    a.head = out.substr(0, end + 2);
    a.body = out.substr(end + 4);
    return a;
}

// codesrv running in a temporary directory of its own.
class Server {
  public:
    // `http_lines` go into section HTTP of bkd.ini; the log goes to server.log at
    // level INFO unless the lines name their own.
    explicit Server(const std::string& http_lines, const char* program = CODESRV_PATH) : program_(program) {
        std::string ini = "[HTTP]\n";
        if (http_lines.find("LogFile") == std::string::npos) ini += "LogFile=server.log\n";
        if (http_lines.find("LogLevel") == std::string::npos) ini += "LogLevel=LOG_INFO\n";
        ini += http_lines;
        testutil::WriteFile(dir_ / "bkd.ini", ini);
    }
    ~Server() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    const testutil::TempDir& dir() const { return dir_; }

    // Runs the program through a wrapper command (such as prlimit).
    void SetWrapper(std::vector<std::string> wrapper) { wrapper_ = std::move(wrapper); }

    // Starts the program with the arguments in the temporary directory.
    bool Spawn(const std::vector<std::string>& args) {
        std::vector<std::string> all = wrapper_;
        all.push_back(program_);
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, dir_.path().c_str());
        posix_spawn_file_actions_addopen(&actions, 1, "stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // nothing of the test runner's leaks in
        int r = posix_spawn(&pid_, all[0].c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return r == 0;
    }

    // Starts the program and waits until it listens; the port, or -1 when it
    // ended first (Wait() then gives its exit code).
    int Start(const std::vector<std::string>& args) {
        if (!Spawn(args)) return -1;
        return port_ = WaitForPort("server socket created (");
    }

    // Waits until the log names the port of a listening socket created after
    // `skip` earlier ones (the readiness of a started process; bounded).
    int WaitForPort(const std::string& marker, size_t skip = 0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            std::string log = Log();
            size_t at = 0, found = 0;
            while ((at = log.find(marker, at)) != std::string::npos) {
                if (found++ == skip) return std::atoi(log.c_str() + at + marker.size());
                at += marker.size();
            }
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exit_status_ = status;
                pid_ = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }

    // The times `marker` stands in the log.
    size_t LogCount(const std::string& marker) const {
        std::string log = Log();
        size_t n = 0;
        for (size_t at = 0; (at = log.find(marker, at)) != std::string::npos; at += marker.size())
            n++;
        return n;
    }

    // Opens `count` connections that send nothing, one after another, each
    // accepted by the server (its log says so) before the next connects, so
    // that none waits in the listener's short backlog.
    void OpenQuietConnections(int count, std::vector<std::unique_ptr<Connection>>* out) const {
        const std::string accepted = "accepted connection from";
        size_t seen = LogCount(accepted);
        for (int i = 0; i < count; i++) {
            out->push_back(std::make_unique<Connection>(port_));
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (LogCount(accepted) <= seen && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            seen++;
        }
    }

    // Waits for the program's end; its exit code as the shell sees it (0..255),
    // -1 when it was killed by a signal.
    int Wait() {
        if (pid_ > 0) {
            waitpid(pid_, &exit_status_, 0);
            pid_ = -1;
        }
        return WIFEXITED(exit_status_) ? WEXITSTATUS(exit_status_) : -1;
    }
    // Runs the program to its end; its exit code.
    int Run(const std::vector<std::string>& args) { return Spawn(args) ? Wait() : -1; }

    pid_t pid() const { return pid_; }
    int port() const { return port_; }
    std::string Log() const { return testutil::ReadFile(dir_ / "server.log"); }
    std::string Stderr() const { return testutil::ReadFile(dir_ / "stderr.txt"); }

  private:
    testutil::TempDir dir_;
    std::string program_;
    std::vector<std::string> wrapper_;
    pid_t pid_ = -1;
    int port_ = -1;
    int exit_status_ = 0;
};

}  // namespace codesrv_test
