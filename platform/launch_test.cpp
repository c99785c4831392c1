// Tests of the child program launcher against a real child (launch_testchild.cpp).
#include "platform/launch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

// Starts real child processes through the launcher and checks what crosses the process boundary:
// exit codes, signals, arguments, environment, descriptors, redirected output and the search in
// PATH. The fixture gives a test its own temporary folder and removes it afterwards. Run sends the
// child's stdout to the file "out" there, Output reads that file back and Items splits it at zero
// bytes, so both make sense only after the child has ended. A further Run in the same test
// truncates the file. Tests that need a shell, a stderr file or a failing start build their
// LaunchRequest themselves.
class LaunchTest : public ::testing::Test {
  protected:
    LaunchTest() {
        // mkdtemp replaces the X's in place, so the template must be a writable array, not a
        // pointer to a literal.
        char tmpl[] = "/tmp/trel-launch-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    ~LaunchTest() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    // Runs the test child with the given arguments; its stdout goes to a file.
    LaunchResult Run(std::vector<std::string> args, std::vector<std::string> env = {"LANG=C"}) {
        LaunchRequest request;
        request.program = TREL_LAUNCH_TESTCHILD;
        request.argv = {"launch_testchild"};
        request.argv.insert(request.argv.end(), args.begin(), args.end());
        request.env = std::move(env);
        request.stdout_file = dir_ + "/out";
        return LaunchRun(request);
    }
    std::string Output() const {
        std::ifstream in(dir_ + "/out", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The child's output split at zero bytes.
    std::vector<std::string> Items() const {
        std::vector<std::string> items;
        std::string out = Output();
        // Text after the last zero byte is dropped, and two zero bytes in a row give an empty
        // item: "a\0\0b\0" becomes "a", "", "b". That is how an empty argument stays visible.
        for (size_t start = 0, nul; (nul = out.find('\0', start)) != std::string::npos; start = nul + 1)
            items.push_back(out.substr(start, nul - start));
        return items;
    }

    std::string dir_;
};

TEST_F(LaunchTest, ExitCodeArrivesAsSigned16Bits) {
    struct Case {
        std::vector<std::string> args;
        int16_t code;
    };
    // 522 travels through the pipe as the bytes 0x0A, 0x02, while an exit status alone would keep
    // 0x0A, which is 10. 65535 arrives as 0xFF, 0xFF and reads as -1. Without pipe data, 155 is
    // 0x9B, and as a signed byte 155 - 256 = -101.
    const Case cases[] = {
        {{"exit", "522"}, 522},    // 0x020A: more than the exit status's byte
        {{"exit", "65535"}, -1},   // progrun's "wrong command line"
        {{"exit", "-101"}, -101},  //
        {{"exit", "0"}, 0},        //
        {{"plain", "155"}, -101},  // no pipe: the low byte, sign-extended
        {{"plain", "3"}, 3},
    };
    for (const auto& c : cases) {
        LaunchResult r = Run(c.args);
        ASSERT_EQ(r.outcome, LaunchOutcome::kExited) << c.args[0] << " " << c.args[1] << ": " << r.error;
        EXPECT_EQ(r.code, c.code) << c.args[0] << " " << c.args[1];
    }
}

TEST_F(LaunchTest, ChildEndedBySignalIsReportedApart) {
    LaunchResult r = Run({"signal"});
    EXPECT_EQ(r.outcome, LaunchOutcome::kKilled);
    EXPECT_EQ(r.signal, SIGKILL);
}

// A parent that ignores SIGPIPE (a console program writing to a pipe) still
// starts its children with the default action: the signal ends the child.
TEST_F(LaunchTest, ChildGetsTheDefaultSigpipeActionWhenTheParentIgnoresIt) {
    struct sigaction saved {
    }, ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &saved), 0);
    LaunchRequest request;
    request.program = "/bin/sh";
    // The exit is reached only if SIGPIPE is still ignored in the shell; the run would then be
    // kExited with code 7, which the failure message shows.
    request.argv = {"sh", "-c", "kill -PIPE $$; exit 7"};
    request.env = {"PATH=/usr/bin:/bin"};
    LaunchResult r = LaunchRun(request);
    // The action belongs to the whole process, so it is put back before the checks and later tests
    // are not affected.
    sigaction(SIGPIPE, &saved, nullptr);
    EXPECT_EQ(r.outcome, LaunchOutcome::kKilled) << r.error << " code " << r.code;
    EXPECT_EQ(r.signal, SIGPIPE);
}

TEST_F(LaunchTest, ArgumentsArriveUnchanged) {
    // These items would change if a shell or a joined command line came between: blanks, quotes, a
    // semicolon, an empty item, a variable and a wildcard.
    std::vector<std::string> args = {"two words",           "\"quoted\"", "a;b",   "",
                                     std::string(300, 'x'), "'single'",   "$HOME", "*",
                                     " lead and trail "};
    std::vector<std::string> with_mode = {"args"};
    with_mode.insert(with_mode.end(), args.begin(), args.end());
    LaunchResult r = Run(with_mode);
    ASSERT_EQ(r.outcome, LaunchOutcome::kExited) << r.error;
    EXPECT_EQ(Items(), args);
}

TEST_F(LaunchTest, ChildSeesOnlyTheGivenEnvironmentAndItsStatusPipe) {
    // The 9 stands for a stale value inherited from an outer launcher. ChildEnvironment drops it
    // and appends its own entry with 3, so the name occurs once.
    LaunchResult r = Run({"env"}, {"COD_READ_PATH=/a;/b", "EMPTY=", "TREL_STATUS_FD=9"});
    ASSERT_EQ(r.outcome, LaunchOutcome::kExited) << r.error;
    std::vector<std::string> env = Items();
    // Sorted so that the check does not depend on the order in which the entries arrive.
    std::sort(env.begin(), env.end());
    EXPECT_EQ(env, (std::vector<std::string>{"COD_READ_PATH=/a;/b", "EMPTY=", "TREL_STATUS_FD=3"}));
}

TEST_F(LaunchTest, ChildGetsOnlyStandardDescriptorsAndThePipe) {
    // An open file and a listening socket of the parent, both inheritable.
    int file = open("/dev/null", O_RDONLY);
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the system picks a free one and the bind cannot collide with a
    // running service.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 5), 0);
    LaunchResult r = Run({"fds"});
    close(file);
    close(listener);
    ASSERT_EQ(r.outcome, LaunchOutcome::kExited) << r.error;
    EXPECT_EQ(Output(), "0 1 2 3 ");
}

TEST_F(LaunchTest, StandardErrorGoesToItsFile) {
    LaunchRequest request;
    request.program = "/bin/sh";
    // The shell knows nothing of the status pipe, so the 7 comes from the exit status. The request
    // has no environment, which is enough because echo and exit are built into the shell.
    request.argv = {"sh", "-c", "echo out; echo err >&2; exit 7"};
    request.stdout_file = dir_ + "/o";
    request.stderr_file = dir_ + "/e";
    LaunchResult r = LaunchRun(request);
    ASSERT_EQ(r.outcome, LaunchOutcome::kExited) << r.error;
    EXPECT_EQ(r.code, 7);
    std::ifstream o(dir_ + "/o"), e(dir_ + "/e");
    std::string line;
    EXPECT_TRUE(std::getline(o, line) && line == "out");
    EXPECT_TRUE(std::getline(e, line) && line == "err");
}

TEST_F(LaunchTest, ProgramThatCannotStartIsNotStarted) {
    // The bare name and the empty one are refused by Spawn before it makes a pipe, as they do not
    // begin with a slash. The other two get as far as posix_spawn and fail there.
    for (const char* program : {"launch_testchild", "/nonexistent/program", "/etc/hostname", ""}) {
        LaunchRequest request;
        request.program = program;
        LaunchResult r = LaunchRun(request);
        EXPECT_EQ(r.outcome, LaunchOutcome::kNotStarted) << program;
        EXPECT_FALSE(r.error.empty()) << program;
    }
}

TEST_F(LaunchTest, RedirectionIntoAMissingDirectoryIsNotStarted) {
    LaunchRequest request;
    request.program = TREL_LAUNCH_TESTCHILD;
    // The file is opened in the child before the program is executed; posix_spawn hands that
    // failure back as its return value, so the program never runs.
    request.stdout_file = dir_ + "/missing/out";
    EXPECT_EQ(LaunchRun(request).outcome, LaunchOutcome::kNotStarted);
}

TEST_F(LaunchTest, ChildRunsInTheGivenWorkingDirectory) {
    LaunchRequest request;
    request.program = "/bin/sh";
    // The relative file name is part of the test: "here" lands in dir_ only if the shell already
    // runs there.
    request.argv = {"sh", "-c", "pwd > here"};
    request.working_dir = dir_;
    LaunchResult r = LaunchRun(request);
    ASSERT_EQ(r.outcome, LaunchOutcome::kExited) << r.error;
    std::ifstream in(dir_ + "/here");
    std::string line;
    EXPECT_TRUE(std::getline(in, line) && line == dir_);
}

TEST_F(LaunchTest, StartWithoutWaitingRunsTheChildAndReapsIt) {
    LaunchRequest request;
    request.program = TREL_LAUNCH_TESTCHILD;
    request.argv = {"launch_testchild", "args", "started"};
    request.stdout_file = dir_ + "/out";
    LaunchResult r = LaunchStart(request);
    ASSERT_EQ(r.outcome, LaunchOutcome::kExited) << r.error;
    // LaunchStart returns while the child may still be running, so its output is complete only
    // after this wait. Reap lowers the count after waitpid, which is why the waitpid below finds
    // no child and gives -1; a running child would give 0, a zombie its process id.
    LaunchWaitStartedChildren();
    EXPECT_EQ(Items(), std::vector<std::string>{"started"});
    // Reaped: no child of this process is left to wait for.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    request.program = "/nonexistent/program";
    EXPECT_EQ(LaunchStart(request).outcome, LaunchOutcome::kNotStarted);
}

TEST_F(LaunchTest, ProgramIsFoundByPathOrInPATH) {
    EXPECT_EQ(LaunchFindProgram(TREL_LAUNCH_TESTCHILD), TREL_LAUNCH_TESTCHILD);
    std::string sh = LaunchFindProgram("sh");
    // The folder depends on the PATH of the test run, so only the form of the result is checked.
    EXPECT_TRUE(sh.size() > 3 && sh[0] == '/' && sh.substr(sh.size() - 3) == "/sh") << sh;
    EXPECT_EQ(LaunchFindProgram("no-such-program-anywhere"), "");
    // A file made by ofstream has no execute bit. The temporary stream closes it at the end of the
    // statement, before the lookup.
    std::ofstream(dir_ + "/plain") << "data";
    EXPECT_EQ(LaunchFindProgram(dir_ + "/plain"), "");  // not executable
    EXPECT_EQ(LaunchFindProgram(dir_), "");             // a folder
    EXPECT_EQ(LaunchFindProgram(""), "");
}

// A folder of PATH whose entry of the name cannot be looked up (here a link
// that points at itself) ends the search: the program of a later folder is
// not the one asked for.
TEST_F(LaunchTest, APathEntryThatCannotBeLookedUpEndsTheSearch) {
    ASSERT_EQ(0, mkdir((dir_ + "/first").c_str(), 0755));
    ASSERT_EQ(0, mkdir((dir_ + "/second").c_str(), 0755));
    // The target is relative to the link's own folder, so the link names itself. stat then fails
    // with ELOOP, which ExecutableFile reports as -1 and not as 0 for "no such program".
    ASSERT_EQ(0, symlink("prog", (dir_ + "/first/prog").c_str()));
    ASSERT_EQ(0, symlink(TREL_LAUNCH_TESTCHILD, (dir_ + "/second/prog").c_str()));
    const char* saved = std::getenv("PATH");
    // Copied because the setenv calls below may invalidate the pointer from getenv.
    const std::string path = saved ? saved : "";
    setenv("PATH", (dir_ + "/second").c_str(), 1);
    // Shows that the second folder alone does give the program, so the empty result below is due
    // to the first folder.
    EXPECT_EQ(dir_ + "/second/prog", LaunchFindProgram("prog"));
    setenv("PATH", (dir_ + "/first:" + dir_ + "/second").c_str(), 1);
    // Cleared so that the ELOOP checked below can only come from this lookup.
    errno = 0;
    EXPECT_EQ("", LaunchFindProgram("prog"));
    EXPECT_EQ(ELOOP, errno);
    setenv("PATH", path.c_str(), 1);
}

}  // namespace
}  // namespace platform
