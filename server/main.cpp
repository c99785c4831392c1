// codesrv's entry: the command line, the configuration file, the log, the named
// semaphores and the serving loop that restarts after a reconfiguration.
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/bkp.h"
#include "common/config.h"
#include "common/mt.h"
#include "common/network.h"
#include "common/prglog.h"
#include "common/sema.h"
#include "platform/process.h"
#include "server/bk.h"
#include "server/bkfunctions.h"
#include "server/service.h"

namespace {

// Run carries out the start-up steps in a fixed order and then calls ServePass until a pass
// reports that it is done. StartupState holds the command line values and goes into each pass,
// which may replace its port with the configured one. Messages go to standard error at error level
// until the configured log file is open. A failing step logs its reason and returns its own
// negative code, which main hands to EndProcess.
const char kLogModule[] = "server/main";
const char kVersionStamp[] = "<15.0.0.11><07-10-09><14:14:35><Brasko (Release)>";
const char kBasic[] = "Basic ";
const size_t kMaxCredentials = 32;               // "Basic " and the credential
const unsigned long kSemaCoapiNonKf = 12345678;  // guards the coding API against other processes
const unsigned long kSemaZanLib = 12345679;      // the library lock of bkGetVoltage

// Start-up state taken from the command line.
struct StartupState {
    // Kept as text because "www" is a name that ServePass turns into 80. After a pass has taken
    // over the configured port, the next pass compares against that value.
    std::string port = "www";
    bool port_given = false;
    std::string config_path = "bkd.ini";
    int max_concurrency = 1;
    std::string admin_host;
    int admin_port = 0;
    std::string admin_credentials;
};

// Registered for both ways out of EndProcess. After an ordinary shutdown Run has already closed
// the log file when this runs.
void ExitFunction() {
    LOG_NUM(LOG_PROG, "program exits", long(platform::ThreadId()));
}

// The run-time heap self-check: a large allocation must succeed.
int AssertCrt() {
    const size_t size = 1048576;
    void* p = std::malloc(size);
    if (!p) {
        LOG_NUM(LOG_ERROR, "allocation from heap failed", long(size));
        return -1;
    }
    std::memset(p, 0, size);
    std::free(p);
    LOG_NUM(LOG_INFO, "status of heap is ok", 0);
    return 0;
}

// Reads the switches. 0, or -1 after logging the rejected argument.
int ParseCommandLine(int argc, char** argv, StartupState* st) {
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        bool known = arg == "-p" || arg == "-c" || arg == "-mt" || arg == "-as" || arg == "-ba";
        // Each switch takes a value, so a known switch in last place is rejected like an unknown
        // one: with only "-p", i is 1 and i + 1 equals argc, 2.
        if (!known || i + 1 >= argc) {
            LOG_STR(LOG_ERROR, "invalid command line argument", arg);
            return -1;
        }
        std::string value = argv[++i];
        if (arg == "-p") {
            st->port = value;
            st->port_given = true;
        } else if (arg == "-c") {
            st->config_path = value;
        } else if (arg == "-mt") {
            st->max_concurrency = std::atoi(value.c_str());
        } else if (arg == "-as") {
            size_t colon = value.find(':');
            // Without a colon, substr gets npos as its length and yields the whole value, so
            // "host" means port 80 and "host:8080" means port 8080.
            st->admin_host = value.substr(0, colon);
            if (colon == std::string::npos) {
                st->admin_port = 80;
            } else {
                std::string port = value.substr(colon + 1);
                if (port.empty() || port[0] < '0' || port[0] > '9') {
                    LOG_STR(LOG_ERROR, "invalid admin server port number", port);
                    return -1;
                }
                st->admin_port = std::atoi(port.c_str());
            }
        } else {  // -ba: the credential itself is never logged
            // The prefix takes 6 of the 32 characters, which leaves 26 for the value; 27 are
            // rejected, and only the length is logged.
            if (value.size() > kMaxCredentials - (sizeof kBasic - 1)) {
                LOG_NUM(LOG_ERROR, "length of authinfo string out of range", long(value.size()));
                return -1;
            }
            st->admin_credentials = kBasic + value;
        }
    }
    return 0;
}

// One pass of the serving loop. 0 to go on (after a reconfiguration) or to end
// (*done set), else the exit code.
int ServePass(StartupState* st, bool* done) {
    if (SemaCreate(kSemaZanLib) != 0) {
        LOG_NUM(LOG_ERROR, "failed creating semaphore", -1);
        return -8;
    }
    std::string configured = GetServerSettings().service_port;
    // A configured port beats the command line. With ServicePort=0 and "-p 1", "1" differs from
    // "0", so the warning is logged and st->port becomes "0"; a later pass with the same
    // configuration then takes the other branch.
    if (st->port != configured && IsServicePortConfigured()) {
        if (st->port_given)
            LOG_STR(LOG_WARN, "svc port from config file overwrites cmdline param", configured);
        else
            LOG_STR(LOG_INFO, "svc port from config file overwrites default value", configured);
        st->port = configured;
    } else {
        // Stores the port in the settings before the dump below, so that the dump also shows a
        // port that came from the command line.
        SetServicePort(st->port);
    }
    WithLogStream([](FILE* stream) { DumpConfiguration(stream); });

    int port = st->port == "www" ? 80 : std::atoi(st->port.c_str());
    int listen_socket = -1;
    if (CreateSrvSocketExt("INADDR_ANY", port, 5, &listen_socket) < 0) {
        LOG_NUM(LOG_FATAL, "failed creating server socket", port);
        return -9;
    }
    // Logs the port the socket really has, since port 0 lets the system choose one. The test
    // harness waits for this text and reads the number behind it, so a change of wording must be
    // made there too.
    LOG_NUM(LOG_INFO, "server socket created", SocketLocalPort(listen_socket));

    int r = RunHttpServer(listen_socket, st->max_concurrency);
    if (r != 0) {
        LOG_NUM(LOG_FATAL, "abnormal termination of HTTP server", r);
        return -10;
    }
    LOG_NUM(LOG_INFO, "ordinary HTTP server shutdown", 0);
    // The listener is closed before another pass can start, because that pass creates a new one,
    // possibly on the same port.
    if (CloseSocket(listen_socket) != 0) {
        LOG_NUM(LOG_ERROR, "failed closing server socket", listen_socket);
        return -11;
    }
    // An orderly return of RunHttpServer means either shutdown or reconfiguration, and this flag
    // tells them apart. It is cleared so that the next shutdown does not start yet another pass.
    if (IsReconfigRequested()) {
        ClearReconfigRequest();
        LOG_NUM(LOG_INFO, "Brasko reconfiguration event", GetReconfigCounter());
    } else {
        *done = true;
    }
    return 0;
}

// Ends the process. With request threads still running the static destructors
// must not run under them, so the process then ends without them.
[[noreturn]] void EndProcess(int code) {
    // quick_exit runs the at_quick_exit handlers but no atexit handlers or static destructors, and
    // it need not flush open streams; the log is therefore closed first.
    if (MtRunningThreads() > 0) {
        CloseLogfile();
        std::quick_exit(code);
    }
    std::exit(code);
}

int Run(int argc, char** argv) {
    // Logging must work before the first check, since the configured log is known only after the
    // command line and the configuration file have been read.
    OpenLogfile("stderr", false);
    SetLogThreshold(LOG_ERROR);
    int r = AssertCrt();
    if (r != 0) {
        LOG_NUM(LOG_ERROR, "failed asserting C runtime environment", r);
        return -1;
    }
    StartupState st;
    if (ParseCommandLine(argc, argv, &st) != 0) return -1;
    BkSetConfigFile(st.config_path);

    // The defaults go in before the file is read; in the other order they would overwrite its
    // keys.
    SetConfigDefaults();
    bool staged = st.admin_port != 0;
    SetStagedMode(staged);
    if (ReadIniFile(st.config_path, "HTTP") != 0) {
        LOG_STR(LOG_ERROR, "error while reading initialization file", st.config_path);
        return -2;
    }
    ServerSettings settings = GetServerSettings();
    if (staged) {
        // In staged mode AuthInfo from the configuration file replaces whatever -ba gave, so the
        // -ba value reaches SetAdminServer only when the admin port is 0.
        st.admin_credentials = kBasic + settings.auth_info;
        SetClientAuthAccepted(settings.auth_info.c_str());
        int s = SemaCreate(kSemaCoapiNonKf);
        if (s != 0) {
            LOG_NUM(LOG_ERROR, "failed creating semaphore protecting access to CoAPI non-KF", s);
            return -3;
        }
    }
    SetAdminServer({st.admin_host, st.admin_port, st.admin_credentials});
    if (staged) {
        SetAdminCredentials(st.admin_credentials);
        SetStagedServeFunction(ServeClientInStages);
    }
    // With an empty LogFile the log stays on standard error at LOG_ERROR, because
    // LogLevelHoldsWithoutLogFile returns false here.
    if (!settings.log_file.empty()) {
        CloseLogfile();
        if (OpenLogfile(settings.log_file, true) != 0) return -4;
        SetLogThreshold(settings.log_level);
    } else if (LogLevelHoldsWithoutLogFile()) {
        SetLogThreshold(settings.log_level);
    }
    LOG_STR(LOG_PROG, "Brasko Versioninfo: ", kVersionStamp);
    if (st.max_concurrency > 1)
        LOG_NUM(LOG_PROG, "MT server - maximum concurrency level =", st.max_concurrency);
    else
        LOG_NUM(LOG_PROG, "running single threaded server", st.max_concurrency);
    if (std::atexit(ExitFunction) != 0 || std::at_quick_exit(ExitFunction) != 0) {
        LOG_NUM(LOG_ERROR, "failed setting exit handler", -5);
        return -5;
    }
    if (InitSockLib() != 0) {
        LOG_NUM(LOG_ERROR, "initialization of socket library failed", -7);
        return -7;
    }
    LOG_NUM(LOG_INFO, "socket library initialized", 0);
    SetReconfigCounter(0);
    InstallCommandDispatcher();

    // Only ServePass is repeated after a reconfiguration; the command line, the exit handlers and
    // the socket library are dealt with once.
    for (bool done = false; !done;) {
        r = ServePass(&st, &done);
        if (r != 0) return r;
    }
    CloseLogfile();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    platform::LimitHeapRetention();
    // The system keeps the low eight bits of the exit code, so -9 is seen as 247.
    EndProcess(Run(argc, argv));
}
