// Test harness for tcusim: runs the simulated unit in a temporary directory on a
// free port of 127.0.0.1 and reads its line log. Test-only.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/network.h"
#include "common/test_util.h"

extern char** environ;

namespace tcusim_test {

// Starts a program (looked up on PATH) with its standard output and error into
// `output`; its pid, or -1.
inline pid_t Spawn(std::vector<std::string> args, const std::string& output) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A TCP port of 127.0.0.1 that nothing listens on (bound and released); -1
// when none could be had.
inline int FreeLocalPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = -1;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0) close(fd);
    return port;
}

class TcuSim {
  public:
    // `rules` go into the rule file; `args` are further switches (-silent-pins).
    // With a unit description (sim/simtcu.h; files it loads relative to dir())
    // the unit answers in place of the rules.
    explicit TcuSim(const std::string& rules = "", std::vector<std::string> args = {},
                    const std::string& unit = "") {
        testutil::WriteFile(dir_ / "rules.txt", rules);
        testutil::WriteFile(dir_ / "unit.txt", unit);
        std::vector<std::string> all = {TCUSIM_PATH, "-l", dir_ / "line.log"};
        all.push_back(unit.empty() ? "-r" : "-u");
        all.push_back(unit.empty() ? dir_ / "rules.txt" : dir_ / "unit.txt");
        all.insert(all.end(), args.begin(), args.end());
        pid_ = Spawn(all, dir_ / "output.txt");
        // Ready once the log names the port (bounded).
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (pid_ > 0 && port_ <= 0 && std::chrono::steady_clock::now() < deadline) {
            std::string log = Log();
            if (log.rfind("listening on port ", 0) == 0 && log.find('\n') != std::string::npos) {
                port_ = std::atoi(log.c_str() + 18);
                size_t control = log.find(" control ");
                if (control < log.find('\n')) control_port_ = std::atoi(log.c_str() + control + 9);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
    ~TcuSim() { Stop(); }

    // Sends one line to the unit's control port; its answer line ("" when the
    // unit cannot be reached).
    std::string Control(const std::string& command) const {
        int sock = -1;
        if (control_port_ <= 0 ||
            CreateClntSocketExt2("127.0.0.1", 0, "127.0.0.1", control_port_, &sock, 3000) != 0)
            return "";
        SendSocket(sock, command + "\n");
        std::string answer;
        char byte;
        while (RecvSocket(sock, &byte, 1, 0) == 1 && byte != '\n')
            answer.push_back(byte);
        CloseSocket(sock);
        return answer;
    }

    // Ends the unit (the adapter becomes unreachable).
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    int port() const { return port_; }
    // The control port of a unit (the reset button and memory dumps); -1 without.
    int control_port() const { return control_port_; }
    // "COM_7F000001:<port>", the adapter port name of this unit.
    std::string PortName() const { return "COM_7F000001:" + std::to_string(port_); }
    std::string Log() const { return testutil::ReadFile(dir_ / "line.log"); }
    // The log's events (without their times), from the second line on.
    std::vector<std::string> Events() const {
        std::vector<std::string> events;
        std::string log = Log();
        size_t at = log.find('\n');
        while (at != std::string::npos && at + 1 < log.size()) {
            size_t end = log.find('\n', at + 1);
            std::string line = log.substr(at + 1, end - at - 1);
            size_t space = line.find(' ');
            events.push_back(space == std::string::npos ? line : line.substr(space + 1));
            at = end;
        }
        return events;
    }
    // Waits (bounded) until the log holds the event; true when it came.
    bool WaitFor(const std::string& event) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const std::string& e : Events())
                if (e == event) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    const testutil::TempDir& dir() const { return dir_; }

  private:
    testutil::TempDir dir_;
    pid_t pid_ = -1;
    int port_ = -1;
    int control_port_ = -1;
};

}  // namespace tcusim_test
