// The RFC 2217 client against a real device server: ser2net serving one end of
// a socat pty pair, the test playing the unit on the other end. A pty has no
// modem lines, so ser2net leaves DTR and RTS unanswered.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/test_util.h"
#include "flashsrv/daskstate.h"
#include "flashsrv/ipserial.h"
#include "flashsrv/portutil.h"
#include "platform/serial.h"
#include "sim/tcusim_harness.h"

namespace {

using tcusim_test::FreeLocalPort;
using tcusim_test::Spawn;

// Bounded wait for a condition the peers bring about.
template <typename Fn>
bool Eventually(Fn&& done) {
    // The condition is tested before the deadline, so it runs at least once and still counts if it
    // comes true just after the 20 seconds. The steady clock keeps the bound right when the system
    // time is set.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class Ser2net : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test's end is `unit` and ser2net opens `adapter`. socat opens its second address
        // after the first, so once the `unit` link exists the other one does too.
        socat_ = Spawn(
            {"socat", "pty,raw,echo=0,link=" + dir_ / "adapter", "pty,raw,echo=0,link=" + dir_ / "unit"},
            dir_ / "socat.log");
        ASSERT_TRUE(Eventually([&] { return access((dir_ / "unit").c_str(), F_OK) == 0; }));
        port_ = FreeLocalPort();
        testutil::WriteFile(dir_ / "ser2net.yaml",
                            "connection: &unit\n  accepter: telnet(rfc2217),tcp,127.0.0.1," +
                                std::to_string(port_) + "\n  connector: serialdev," + dir_ / "adapter" +
                                ",38400n81,local\n");
        ser2net_ = Spawn({"ser2net", "-n", "-d", "-P", dir_ / "ser2net.pid", "-c", dir_ / "ser2net.yaml"},
                         dir_ / "ser2net.log");
        // The probe is a real TCP connection, closed again at once. The server's log goes into the
        // failure message because a rejected configuration would otherwise show only as a timeout.
        ASSERT_TRUE(Eventually([&] { return Listening(); })) << testutil::ReadFile(dir_ / "ser2net.log");
        // O_NONBLOCK lets UnitReads poll: a blocking read on a silent line would hold up
        // Eventually past its deadline. O_NOCTTY keeps the pty from becoming the test's
        // controlling terminal.
        unit_ = open((dir_ / "unit").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_LE(0, unit_);
        gDask = DaskState{};
    }
    // googletest calls this even after a fatal failure in SetUp, so each resource is checked
    // against its unset value first.
    void TearDown() override {
        if (unit_ >= 0) close(unit_);
        for (pid_t pid : {ser2net_, socat_}) {
            // The guard matters beyond tidiness: kill with pid -1 would signal every process the
            // test may signal, and 0 its own process group.
            if (pid <= 0) continue;
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        gDask = DaskState{};
    }
    bool Listening() {
        // Each attempt takes a new socket, since one whose connect has failed cannot portably be
        // reused.
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(port_));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(fd);
        return ok;
    }
    // What the unit's end received, waiting (bounded) for `count` bytes.
    std::string UnitReads(size_t count) {
        // On a timeout the shorter text is returned, so the caller's comparison shows what did
        // arrive.
        std::string got;
        Eventually([&] {
            char buffer[64];
            ssize_t n = read(unit_, buffer, sizeof buffer);
            if (n > 0) got.append(buffer, size_t(n));
            return got.size() >= count;
        });
        return got;
    }

    testutil::TempDir dir_;
    pid_t socat_ = -1;
    pid_t ser2net_ = -1;
    int port_ = 0;
    int unit_ = -1;
};

TEST_F(Ser2net, BytesBothWaysAndTheRateAnswered) {
    platform::SerialAdapter* a = platform::Rfc2217SerialAdapter();
    int port = a->Open("127.0.0.1", port_, 3000);
    ASSERT_GT(port, 0);
    EXPECT_EQ(0, a->SetBaud(port, 115200));
    EXPECT_EQ(0, a->IoControl(port, 16, 3));
    EXPECT_EQ(0, a->FlowControl(port, 0));
    // The length is given because of the NUL inside. 0xFF is Telnet's command byte and must be
    // doubled on the wire, and CR NUL is a Telnet sequence of its own; all six bytes must still
    // arrive unchanged.
    const std::string to_unit("\xff\r\0A\xff\xff", 6);
    EXPECT_EQ(6, a->Write(port, to_unit.data(), 6));
    EXPECT_EQ(to_unit, UnitReads(to_unit.size()));

    const std::string from_unit("\r\xff\n\0TCU-Bug>", 12);
    ASSERT_EQ(ssize_t(from_unit.size()), write(unit_, from_unit.data(), from_unit.size()));
    EXPECT_EQ(0, a->SetReadTimeout(port, 100));
    std::string got;
    ASSERT_TRUE(Eventually([&] {
        char buffer[64];
        int n = a->Read(port, buffer, sizeof buffer);
        if (n > 0) got.append(buffer, size_t(n));
        // A read error ends the wait too, so the comparison below fails at once instead of after
        // 20 seconds.
        return got.size() >= from_unit.size() || n < 0;
    }));
    EXPECT_EQ(from_unit, got);
    EXPECT_EQ(0, a->Close(port));
}

TEST_F(Ser2net, PinsOfAPtyFailWithinTheBound) {
    std::string name = "COM_7F000001:" + std::to_string(port_);
    ASSERT_LT(0, _CreateFile(name.c_str()));
    for (auto [pin, failure] : {std::pair{&SetDaskPin, -27}, std::pair{&SetIgnitionPin, -28}}) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(failure, pin(1));
        auto took = std::chrono::steady_clock::now() - start;
        // The lower bound shows that the call waited out the whole answer time rather than failing
        // early; the upper one leaves 2 seconds for a slow machine.
        EXPECT_GE(took, std::chrono::milliseconds(platform::kSerialAnswerMillis));
        EXPECT_LT(took, std::chrono::milliseconds(platform::kSerialAnswerMillis + 2000));
    }
    // The unanswered pins must not have cost the connection: a request the server does answer
    // still succeeds.
    EXPECT_EQ(0, PortConfigRate(115200));
    EXPECT_EQ(0, PortClose());
}

}  // namespace
