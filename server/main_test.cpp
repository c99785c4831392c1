// Start-up of codesrv through the real program: command line, configuration
// file, port choice, log lines and the exit code of each failing step.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include "server/codesrv_harness.h"

namespace {

using codesrv_test::Exchange;
using codesrv_test::Post;
using codesrv_test::Server;

// Each test writes a bkd.ini into a temporary directory, runs the real program there and compares
// its log, standard output or standard error and its exit code. Tests that expect a serving
// program call Start, which returns the listening port, and end it with a bkTerminate request;
// tests that expect a failed start call Run, which waits for the end. Logs are read only after the
// program has ended, so their last lines are there. Exit codes appear as 0 to 255, so -2 in the
// program is 254 here.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Ends a started server through bkTerminate and returns its exit code.
int Terminate(Server& server) {
    codesrv_test::Answer a = Exchange(server.port(), Post("bkTerminate", ""));
    EXPECT_EQ(200, a.status);
    EXPECT_EQ("<HTML>Brasko shut down!</HTML>", a.body);
    // The answer arrives before the process is gone; waiting here lets the caller read the
    // finished log.
    return server.Wait();
}

TEST(Startup, DefaultsReadBkdIniFromTheWorkingDirectoryAndServeSingleThreaded) {
    // Port 0 lets the system pick a free port, so tests do not collide. POST must be allowed
    // because Terminate sends a POST.
    Server server("ServicePort=0\nMethodsAllowed=POST\n");
    ASSERT_GT(server.Start({}), 0) << server.Stderr();
    EXPECT_EQ(0, Terminate(server));
    std::string log = server.Log();
    // Must match kVersionStamp in main.cpp character for character.
    EXPECT_TRUE(Contains(log, "Brasko Versioninfo:  - [<15.0.0.11><07-10-09><14:14:35><Brasko (Release)>]."));
    EXPECT_TRUE(Contains(log, "running single threaded server (1)."));
    EXPECT_TRUE(Contains(log, "socket library initialized"));
    EXPECT_TRUE(Contains(log, "ordinary HTTP server shutdown"));
    // The exit handler writes after the log file was closed: to standard output.
    EXPECT_TRUE(Contains(testutil::ReadFile(server.dir() / "stdout.txt"), "program exits"));
    // The configured port wins over the default "www" without a warning.
    EXPECT_TRUE(Contains(log, "svc port from config file overwrites default value - [0]."));
}

TEST(Startup, ConfiguredServicePortWinsOverTheCommandLine) {
    // The configured port is 0 (a free one); -p names another that is never used.
    Server server("ServicePort=0\nMethodsAllowed=POST\n");
    // The bound is 1 rather than 0, so that a server listening on the port given with -p would
    // fail the test.
    ASSERT_GT(server.Start({"-p", "1", "-mt", "4"}), 1) << server.Stderr();
    EXPECT_EQ(0, Terminate(server));
    std::string log = server.Log();
    EXPECT_TRUE(Contains(log, "<WARN>"));
    EXPECT_TRUE(Contains(log, "svc port from config file overwrites cmdline param - [0]."));
    EXPECT_TRUE(Contains(log, "MT server - maximum concurrency level = (4)."));
}

TEST(Startup, CommandLinePortWithoutConfiguredPortAppearsInTheDump) {
    Server server("MethodsAllowed=POST\n");
    // With no ServicePort in the file, -p decides. A level of 0 is not above 1, so the program
    // reports itself as single threaded.
    ASSERT_GT(server.Start({"-p", "0", "-mt", "0"}), 0) << server.Stderr();
    EXPECT_EQ(0, Terminate(server));
    std::string log = server.Log();
    EXPECT_TRUE(Contains(log, "\n            Service port: 0\n"));
    EXPECT_FALSE(Contains(log, "overwrites"));
    EXPECT_TRUE(Contains(log, "running single threaded server (0)."));
}

TEST(Startup, ConfigurationDumpShowsTheSettingsButNotTheCredentials) {
    Server server(
        "ServicePort=0\nMethodsAllowed=get, "
        "post\nAuthInfo=dXNlcjpzZWNyZXQ=\nClientsAccepted=127.0.0.1,10.1.1.1\n");
    ASSERT_GT(server.Start({"-c", "bkd.ini"}), 0) << server.Stderr();
    // Terminate sends no credentials, so this test builds the request itself with the
    // Authorization header that AuthInfo calls for.
    codesrv_test::Answer a =
        Exchange(server.port(), Post("bkTerminate", "", "Authorization: Basic dXNlcjpzZWNyZXQ=\r\n"));
    EXPECT_EQ(200, a.status);
    EXPECT_EQ(0, server.Wait());
    std::string log = server.Log();
    // The dump is compared as one block, with its alignment and the blank after the last method.
    // It shows the methods in capitals though the file has them in small letters, and gives only
    // the length of AuthInfo.
    EXPECT_TRUE(Contains(log,
                         "\n\n Reconfiguration counter: 0"
                         "\n               Log Level: LOG_INFO"
                         "\n  Valid client addresses: 127.0.0.1,10.1.1.1"
                         "\n    Local access allowed: no"
                         "\n   HTTP protocol version: 1.1"
                         "\n            Service port: 0"
                         "\n         Service address: 127.0.0.1"
                         "\n  Entity terminator used: no"
                         "\n     Authentication info: yes (16 characters)"
                         "\n    Authentication realm: Brasko"
                         "\n    HTTP methods allowed: GET POST "
                         "\n    Semaphore protection: no"
                         "\n                Log file: server.log"
                         "\n Allow Netscape JVM POST: no\n"))
        << log;
    // The search text leaves out the final "=", so a copy without the padding would be found too.
    EXPECT_FALSE(Contains(log, "dXNlcjpzZWNyZXQ"));
}

struct FailCase {
    const char* name;
    std::vector<std::string> args;
    int exit_code;        // as the shell sees it
    const char* message;  // on standard error
};

class StartupFailure : public ::testing::TestWithParam<FailCase> {};

TEST_P(StartupFailure, EndsWithItsExitCode) {
    const FailCase& c = GetParam();
    Server server("ServicePort=0\n");
    EXPECT_EQ(c.exit_code, server.Run(c.args));
    EXPECT_TRUE(Contains(server.Stderr(), c.message)) << server.Stderr();
    // The program ended before it opened the configured log.
    EXPECT_EQ("", server.Log());
}

// The credential here has 27 characters, one more than the 26 that fit behind the "Basic " prefix.
// Rejected arguments give -1, seen as 255; an unreadable configuration file gives -2, seen as 254.
const FailCase kFailures[] = {
    {"unknown_switch", {"-x"}, 255, "invalid command line argument - [-x]."},
    {"switch_without_value", {"-p"}, 255, "invalid command line argument - [-p]."},
    {"admin_port_not_a_digit", {"-as", "host:abc"}, 255, "invalid admin server port number - [abc]."},
    {"admin_credentials_too_long",
     {"-ba", "123456789012345678901234567"},
     255,
     "length of authinfo string out of range (27)."},
    {"missing_configuration",
     {"-c", "nothing.ini"},
     254,
     "error while reading initialization file - [nothing.ini]."},
};
// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, StartupFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, CredentialsOfTheCommandLineNeverReachTheLog) {
    Server server("ServicePort=0\n");
    // The value has 36 characters and fails the length check, whose message gives the length
    // alone. The check below looks for its first eight characters, so a shortened copy would be
    // noticed as well.
    EXPECT_EQ(255, server.Run({"-ba", "c2VjcmV0LXNlY3JldC1zZWNyZXQtc2VjcmV0"}));
    EXPECT_FALSE(Contains(server.Stderr(), "c2VjcmV0")) << server.Stderr();
}

TEST(Startup, MissingConfigurationEndsBeforeTheSocketLibraryStarts) {
    Server server("");
    EXPECT_EQ(254, server.Run({"-c", "none.ini"}));
    EXPECT_FALSE(Contains(server.Stderr(), "socket"));
}

TEST(Startup, FailingKeyEndsTheStart) {
    Server server("ServicePort=1234567890123\n");
    // The file exists, but a value in it is rejected while it is read, which gives the same exit
    // code as a missing file.
    EXPECT_EQ(254, server.Run({}));
    EXPECT_TRUE(Contains(server.Stderr(), "length of service port string out of range - [1234567890123]."));
}

// A socket listening on an ephemeral port of all addresses, that port in
// *port; -1 when none could be had.
int ListenOnAnyPort(int* port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    socklen_t len = sizeof addr;
    // The address is all zero, so bind takes every local address and a port chosen by the system;
    // getsockname then writes that port into addr. The caller owns the returned socket and must
    // keep it open for as long as the port is to stay taken.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

TEST(Startup, PortInUseEndsWithMinusNine) {
    int port = 0;
    int busy = ListenOnAnyPort(&port);
    ASSERT_GE(busy, 0);
    Server server("LogFile=server.log\nLogLevel=LOG_ERROR\n");
    // The file names no ServicePort, so the program tries the busy port from -p and ends with -9,
    // seen as 247.
    EXPECT_EQ(247, server.Run({"-p", std::to_string(port)}));
    EXPECT_TRUE(Contains(server.Log(), "failed creating server socket"));
    close(busy);
}

TEST(Startup, WithoutLogFileStandardErrorKeepsErrorsOnly) {
    int port = 0;
    int busy = ListenOnAnyPort(&port);
    ASSERT_GE(busy, 0);
    // The empty LogFile line also keeps the harness from adding its own, so the program really
    // runs without a log file.
    Server server("LogFile=\nLogLevel=LOG_INFO\n");
    EXPECT_EQ(247, server.Run({"-p", std::to_string(port)}));
    EXPECT_TRUE(Contains(server.Stderr(), "failed creating server socket")) << server.Stderr();
    // This line is logged at LOG_INFO before the socket is created; its absence shows that
    // LogLevel had no effect.
    EXPECT_FALSE(Contains(server.Stderr(), "socket library initialized")) << server.Stderr();
    close(busy);
}

TEST(Startup, UnwritableLogFileEndsWithMinusFour) {
    // The directories in the path do not exist, so opening the log fails with -4, seen as 252, and
    // the message has to reach standard error.
    Server server("ServicePort=0\nLogFile=no/such/dir/server.log\n");
    EXPECT_EQ(252, server.Run({}));
    EXPECT_TRUE(Contains(server.Stderr(), "failed opening file for logging - [no/such/dir/server.log]."));
}

}  // namespace
