// tcusim from both sides of the wire: the system's RFC 2217 client (platform/
// serial.h) and pyserial's rfc2217 client, each against the real program.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/serial.h"
#include "sim/tcusim_harness.h"

namespace {

using tcusim_test::TcuSim;

// Compares whole event texts, so "baud 3840" would not match "baud 38400". Neither the order of
// events nor how often one occurs is checked.
bool Has(const std::vector<std::string>& events, const std::string& event) {
    for (const std::string& e : events)
        if (e == event) return true;
    return false;
}

// Reads until `count` bytes came or a read returns nothing.
std::string ReadSome(platform::SerialAdapter* a, int port, size_t count) {
    std::string got;
    char buffer[64];
    int n;
    // The size test comes first, so no further read is made once enough bytes are in. A read may
    // take up to 64 bytes, so the result can be longer than `count`; a timeout or error leaves it
    // shorter, and the caller's comparison then fails.
    while (got.size() < count && (n = a->Read(port, buffer, sizeof buffer)) > 0)
        got.append(buffer, size_t(n));
    return got;
}

// The bytes are chosen for the protocol: ff is the telnet escape and is doubled on the wire, and
// 0d is special to telnet too. Both travel in each direction, so a missing or extra escape changes
// either the logged "rx 0dff" or the reply read back.
TEST(TcuSimClient, SettingsPinsAndBytesBothWays) {
    TcuSim unit("on 0dff answer ff0d41 after 5\n");
    ASSERT_GT(unit.port(), 0);
    platform::SerialAdapter* a = platform::Rfc2217SerialAdapter();
    int port = a->Open("127.0.0.1", unit.port(), 3000);
    ASSERT_GT(port, 0);
    EXPECT_EQ(0, a->IoControl(port, 16, 3));
    EXPECT_EQ(0, a->FlowControl(port, 0));
    EXPECT_EQ(0, a->SetBaud(port, 115200));
    EXPECT_EQ(0, a->SetRts(port, 0));
    EXPECT_EQ(0, a->SetDtr(port, 1));
    EXPECT_EQ(0, a->LineStatus(port));
    EXPECT_EQ(0, a->SetReadTimeout(port, 5000));
    EXPECT_EQ(2, a->Write(port, "\r\xff", 2));
    EXPECT_EQ(
        "\xff\r"
        "A",
        ReadSome(a, port, 3));
    std::vector<std::string> events = unit.Events();
    for (const char* e : {"connect 1", "baud 38400", "datasize 8", "parity none", "stopsize 1", "flow none",
                          "baud 115200", "rts off", "dtr on", "rx 0dff", "tx ff0d41"})
        EXPECT_TRUE(Has(events, e)) << e << "\n" << unit.Log();
    EXPECT_EQ(0, a->Reachable("127.0.0.1", 3000));
    EXPECT_EQ(-1, a->Reachable("127.0.0.2", 3000));  // nothing known of that host

    // Stop() also reaps the process, so its sockets are closed before the next check. The client's
    // port stays open, and each call on it must now report a negative result.
    unit.Stop();
    EXPECT_EQ(-1, a->Reachable("127.0.0.1", 3000));
    char byte;
    EXPECT_GT(0, a->Read(port, &byte, 1));
    EXPECT_GT(0, a->LineStatus(port));
    EXPECT_GT(0, a->SetDtr(port, 1));
    // Closing still succeeds once although the unit is gone; the second close finds the port
    // already given up.
    EXPECT_EQ(0, a->Close(port));
    EXPECT_GT(0, a->Close(port));
}

TEST(TcuSimClient, UnansweredPinsFailWithinTheBound) {
    TcuSim unit("", {"-silent-pins"});
    ASSERT_GT(unit.port(), 0);
    platform::SerialAdapter* a = platform::Rfc2217SerialAdapter();
    int port = a->Open("127.0.0.1", unit.port(), 3000);
    ASSERT_GT(port, 0);
    EXPECT_EQ(0, a->SetBaud(port, 38400));
    // Taken after SetBaud has succeeded, so only the unanswered RTS command is timed.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(-2, a->SetRts(port, 1));
    auto took = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the call waited its full time for an answer, the upper one that
    // it gave up, with two seconds to spare for a slow machine.
    EXPECT_GE(took, std::chrono::milliseconds(platform::kSerialAnswerMillis));
    EXPECT_LT(took, std::chrono::milliseconds(platform::kSerialAnswerMillis + 2000));
    // Shows that the command reached the unit, so the failure came from the missing answer.
    EXPECT_TRUE(unit.WaitFor("rts on unanswered"));
    EXPECT_EQ(0, a->Close(port));
}

TEST(TcuSimClient, OpenRefusesWhatNoServerServes) {
    platform::SerialAdapter* a = platform::Rfc2217SerialAdapter();
    EXPECT_EQ(-1, a->Open("COM1", 0, 3000));
    EXPECT_EQ(-1, a->Open("127.0.0.1", 0, 3000));
    EXPECT_EQ(-1, a->Open("localhost", 4001, 3000));  // host names are not looked up
    // Starting and killing a unit yields a port number that was listened on a moment ago; port()
    // keeps its value after Stop().
    TcuSim unit;
    int port = unit.port();
    unit.Stop();
    EXPECT_EQ(-1, a->Open("127.0.0.1", port, 3000));  // nobody listens
}

TEST(TcuSimUnit, TheControlPortPressesResetAndDumpsMemory) {
    TcuSim unit("", {}, "memory flash 00010000 100\ntext 10000 ABC\nwindow_ms 100\n");
    ASSERT_GT(unit.port(), 0);
    EXPECT_EQ("0", unit.Control("state"));  // no ignition yet
    EXPECT_EQ("0", unit.Control("bits"));   // no master bit set
    // Both numbers are hex: four bytes from 0x10000 are "ABC" (41 42 43) and one byte past the
    // text, which reads ff.
    EXPECT_EQ("414243ff", unit.Control("dump 10000 4"));
    // Without a length only two of the three fields parse, so this is no dump command.
    EXPECT_EQ("error", unit.Control("dump 10000"));
    EXPECT_EQ("error", unit.Control("press"));
    platform::SerialAdapter* a = platform::Rfc2217SerialAdapter();
    int port = a->Open("127.0.0.1", unit.port(), 3000);
    ASSERT_GT(port, 0);
    EXPECT_EQ(0, a->SetBaud(port, 38400));
    EXPECT_EQ(0, a->SetRts(port, 1));
    EXPECT_EQ(0, a->SetDtr(port, 1));
    EXPECT_TRUE(unit.WaitFor("unit bug application")) << unit.Log();
    EXPECT_EQ("ok", unit.Control("reset short"));
    // WaitFor searches the whole log each time, so these two waits do not prove which event came
    // first.
    EXPECT_TRUE(unit.WaitFor("reset released")) << unit.Log();
    EXPECT_TRUE(unit.WaitFor("unit boot code")) << unit.Log();
    EXPECT_EQ(0, a->Close(port));
}

TEST(TcuSimUnit, RulesAndAUnitExcludeEachOther) {
    testutil::TempDir dir;
    // Refused while parsing the arguments, before either file is opened, so neither has to exist.
    // Had the program accepted them, it would serve until killed.
    EXPECT_EQ(2, testutil::RunProgram({TCUSIM_PATH, "-l", dir / "log", "-r", dir / "r", "-u", dir / "u"}));
    EXPECT_EQ(2, testutil::RunProgram({TCUSIM_PATH, "-l", dir / "log", "-u", dir / "missing.txt"}));
}

TEST(TcuSimPyserial, SettingsPinsAndData) {
    TcuSim unit("on 0dff answer ff0d41 after 0\n");
    ASSERT_GT(unit.port(), 0);
    const std::string script = unit.dir() / "client.py";
    // The doubled backslashes leave the escapes for Python to read, so the script writes the two
    // bytes 0d ff.
    testutil::WriteFile(script,
                        "import serial, sys\n"
                        "s = serial.serial_for_url('rfc2217://127.0.0.1:" +
                            std::to_string(unit.port()) +
                            "', baudrate=38400, bytesize=8, parity='N', stopbits=1, timeout=5)\n"
                            "s.dtr = True\n"
                            "s.rts = False\n"
                            "s.write(b'\\r\\xff')\n"
                            "sys.stdout.write(s.read(3).hex())\n"
                            "s.close()\n");
    // Standard error joins the output, so a Python traceback shows up in the failure message
    // below.
    FILE* p = popen(("/usr/bin/python3 " + script + " 2>&1").c_str(), "r");
    ASSERT_NE(nullptr, p);
    std::string out;
    char chunk[256];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0)
        out.append(chunk, n);
    EXPECT_EQ(0, pclose(p)) << out;
    EXPECT_EQ("ff0d41", out);
    // The unit notices the close on its own time, possibly after the script has ended. Waiting for
    // this last event lets the log be read once for all the earlier ones.
    ASSERT_TRUE(unit.WaitFor("disconnect 1")) << unit.Log();
    std::vector<std::string> events = unit.Events();
    for (const char* e : {"baud 38400", "datasize 8", "parity none", "stopsize 1", "flow none", "dtr on",
                          "rts off", "rx 0dff", "tx ff0d41"})
        EXPECT_TRUE(Has(events, e)) << e << "\n" << unit.Log();
}

}  // namespace
