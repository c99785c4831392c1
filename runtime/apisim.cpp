// The simulated diagnostic runtime: the C interface of api.h over the job engine
// (simjob.h), with the connection's configuration, job state and call log.
//
// One connection per process, guarded by one mutex. A job's description is
// found when the job starts; its effects are applied when it ends, which is at
// the start for a job without busy polls, else at the poll after its last busy
// one. A break in between drops the job without effects.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <type_traits>

#include "runtime/api.h"
#include "runtime/calllog.h"
#include "runtime/ecudesc.h"
#include "runtime/simconfig.h"
#include "runtime/simjob.h"
#include "runtime/simstate.h"

namespace apisim {
namespace {

// A refused start hands back 0 instead, so a caller can tell a live handle from a failed one by
// value alone.
const unsigned int kHandle = 1;
const char kVersionText[] = "trel simulated runtime 1.00";

// The state of the one connection, shared by the C calls below and accessed with g_mutex held. The
// job fields move together: while pending is true a prepared job waits for its polls and state is
// API_BUSY; once it is false, state and results describe the last job that ended, failed or was
// dropped.
struct Connection {
    bool open = false;
    // Keys go through DescUpper so that lookups ignore case, while the pair keeps the spelling in
    // which the name was given.
    std::map<std::string, std::pair<std::string, std::string>> config;  // upper name -> (name, value)
    // Tells a configured StateDir from the derived one; StateDir() looks at this flag and not at
    // the map.
    bool state_dir_set = false;
    int state = API_READY;
    int error_code = 0;
    std::string error_text;
    bool pending = false;
    // Busy polls announced at the job's start. It stays fixed while busy_left counts down, so
    // __apiJobInfo can form a percentage from the two.
    int busy_total = 0;
    int busy_left = 0;
    JobRequest request;
    PreparedJob prepared;
    JobOutcome results;
    // Handed to the job engine by pointer in each JobContext, so it carries over from job to job
    // and is reset by opening the connection.
    TmodeState tmode;
};

// Not recursive: exported functions take it once and the helpers they call expect it held. The
// exception is NumericResult, which locks for itself, so the typed getters must not lock before
// calling it.
std::mutex g_mutex;
Connection g_conn;
// Set once the configuration file could be read. It keeps EnsureConfiguration from reading again
// and so from wiping values set later by __apiSetConfig.
bool g_config_read = false;

// Starts refused so far in this process, and the FailStarts value they count
// against (a new value starts the count again).
struct RefusedStarts {
    int wanted = 0;
    int refused = 0;
};
// Kept outside Connection because it must outlast the attempts it counts; Open rebuilds the
// configuration on each start.
RefusedStarts g_refused;

// An unknown name and a name with an empty value both answer the empty text, so callers cannot
// tell them apart here. __apiGetConfig searches the map itself for that reason.
std::string Config(const std::string& name) {
    auto it = g_conn.config.find(DescUpper(name));
    return it == g_conn.config.end() ? "" : it->second.second;
}

// An EcuPath configured as empty means the current directory; an unset one does not get here as
// empty, since ReadConfiguration puts in "../ecu".
std::string EcuPath() {
    std::string path = Config("EcuPath");
    return path.empty() ? "." : path;
}

// The state directory follows the ECU path unless it was configured.
std::string StateDir() {
    return g_conn.state_dir_set ? Config("StateDir") : EcuPath() + "/state";
}

// Code and text are replaced together, so they describe the same event. Code 0 with an empty text
// clears the error.
void SetError(int code, const std::string& text) {
    g_conn.error_code = code;
    g_conn.error_text = text;
}

std::string AnswerState() {
    return "state=" + std::to_string(g_conn.state) + " error=" + std::to_string(g_conn.error_code);
}

// The log's path is looked up at every call, so a __apiSetConfig that changes CallLog is itself
// logged to the new path.
void Log(const std::string& call, const std::string& answer) {
    CallLogWrite(Config("CallLog"), call, answer);
}

// Whether calls are logged: the job calls build their (long) lines only then.
bool Logging() {
    return !Config("CallLog").empty();
}

// Takes a configuration value; false with the connection's error when refused.
bool ApplyConfig(const std::string& name, const std::string& value) {
    std::string key = DescUpper(name);
    if (name.empty()) {
        SetError(kErrConfigName, "empty configuration name");
        return false;
    }
    // The longest accepted value has 255 bytes, which with the terminating zero just fills the
    // API_CONFIG_MAX buffer that __apiGetConfig writes to.
    if (value.size() >= API_CONFIG_MAX) {
        SetError(kErrConfigValue, "configuration value too long: " + name);
        return false;
    }
    std::string why;
    if (key == "ECUPATH") {
        struct stat st;
        // An empty path skips the directory check because EcuPath() turns it into ".".
        if (!value.empty() && (stat(value.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
            SetError(kErrConfigValue, "EcuPath is not a directory: " + value);
            return false;
        }
    } else if (key == "STATEDIR") {
        if (value.empty() || StateMakeDir(value, &why) != 0) {
            SetError(kErrConfigValue, value.empty() ? "empty StateDir" : why);
            return false;
        }
        // From here StateDir() reads the configured value, which is stored at the end of this
        // function; nothing in between asks for it on this branch.
        g_conn.state_dir_set = true;
    } else if (key == "SIMRESET") {
        if (!value.empty() && !DescValidName(value)) {
            SetError(kErrConfigValue, "SimReset needs a variant name: " + value);
            return false;
        }
        // Works on the state directory in force at this moment. In "SimReset=X;StateDir=/a" the
        // reset therefore reaches the earlier directory, while the reverse order reaches /a.
        if (StateReset(StateDir(), value, &why) != 0) {
            SetError(kErrState, why);
            return false;
        }
    }
    g_conn.config[key] = {name, value};
    return true;
}

// Configuration items that answer with a fixed default until set (docs/runtime.md).
const std::pair<const char*, const char*> kReadBackDefaults[] = {
    {"MorvaneVersion", "7.3.0"}, {"MorvaneConfigCount", "1"}, {"MorvaneConfigName", "api32.ini"},
    {"RetryComm", "1"},          {"UBattHandling", "1"},      {"IgnitionHandling", "1"},
    {"TracePath", ""},           {"SystemTraceSys", "0"},     {"SystemTraceBip", "0"},
    {"SystemTraceIfh", "0"},     {"SimulationPath", ""},      {"Simulation", "1"},
    {"BipDebugLevel", "0"},      {"Interface", ""},           {"SystemResults", "1"},
    {"SystemTraceNet", "0"},     {"NetworkProtocol", ""},     {"TaskPriority", "0"},
    {"CodeMapping", ""},         {"TraceSize", "1024"},
};

// Defaults, then the configuration file "api32.ini" (section [Configuration])
// of the directory that MORVANE_INI_PATH names. With `check`, the file's values
// are checked as __apiSetConfig checks them and the first refusal answers false;
// a file that exists but cannot be read answers false whatever `check` says.
bool ReadConfiguration(bool check) {
    // Starts from nothing, so values from an earlier connection or from __apiSetConfig do not
    // survive a new start.
    g_conn.config.clear();
    g_conn.state_dir_set = false;
    std::string ini_dir = ConfigDir();
    // These keys are written directly in upper case, the form that DescUpper lookups expect.
    g_conn.config["ECUPATH"] = {"EcuPath", "../ecu"};
    g_conn.config["MORVANEINIPATH"] = {"MorvaneIniPath", ini_dir};
    g_conn.config["APITRACE"] = {"ApiTrace", "0"};
    g_conn.config["IFHTRACE"] = {"IfhTrace", "0"};
    g_conn.config["CALLLOG"] = {"CallLog", ""};
    // The items a client reads back as the runtime's configuration; those that
    // mean nothing to the simulation answer their documented value or nothing.
    for (const auto& [item, value] : kReadBackDefaults)
        g_conn.config[DescUpper(item)] = {item, value};
    // Entries are collected before one is applied, so an unreadable file leaves the plain defaults
    // and no half-applied settings.
    std::vector<std::pair<std::string, std::string>> entries;
    if (!ConfigFileEntries(ini_dir, &entries)) {
        // The defaults would put this vehicle's state and call log elsewhere.
        SetError(kErrConfigValue, "cannot read " + ini_dir + "/api32.ini: " + std::strerror(errno));
        return false;
    }
    // Set before the entries are applied: a refused value fails this start, yet the file counts as
    // read and later calls keep the configuration reached so far. An unreadable file leaves the
    // flag as it was.
    g_config_read = true;
    for (const auto& [name, value] : entries) {
        if (check && !ApplyConfig(name, value)) return false;
        // Needed for the unchecked case, where ApplyConfig did not run; after a checked entry it
        // stores the same pair again.
        g_conn.config[DescUpper(name)] = {name, value};
        // Without checking, an empty StateDir is tolerated and means the directory derived from
        // the ECU path.
        if (DescUpper(name) == "STATEDIR") g_conn.state_dir_set = !value.empty();
    }
    return true;
}

// Lets calls made before a start, such as __apiCheckVersion, find the call log's path. It reads
// unchecked, so it creates no state directory and performs no SimReset; those wait for the real
// start in Open.
void EnsureConfiguration() {
    if (!g_config_read) ReadConfiguration(false);
}

// Besides answering, it records the error on failure, which is why some callers ignore its result.
// On success it leaves the present error alone.
bool CheckOpen(unsigned int handle) {
    if (g_conn.open && handle == kHandle) return true;
    SetError(kErrNotStarted, "connection not started");
    return false;
}

// Ends the prepared job through the engine and takes over its state and error. StartJob calls it
// directly for a job without busy polls, otherwise Poll does.
void FinishJob() {
    // Built anew instead of being kept from the start, so the paths are those configured when the
    // job ends.
    JobContext ctx{EcuPath(), StateDir(), &g_conn.tmode};
    JobFinish(ctx, g_conn.request, g_conn.prepared, &g_conn.results);
    g_conn.pending = false;
    g_conn.state = g_conn.results.state;
    // Also runs for a successful job, whose outcome then replaces whatever error a call made
    // during the busy phase had left.
    SetError(g_conn.results.error_code, g_conn.results.error_text);
}

// Drops the previous job, prepares the new one and then either leaves it pending or finishes it on
// the spot. The outcome shows in g_conn's state and error, since the job calls return nothing.
void StartJob(unsigned int handle, JobRequest request) {
    g_conn.pending = false;
    g_conn.results = JobOutcome();
    // With no set left, results of the previous job cannot be read as those of the new one.
    g_conn.results.sets.clear();
    if (!CheckOpen(handle)) {
        g_conn.state = API_ERROR;
        return;
    }
    SetError(0, "");
    // Stored in the connection because FinishJob needs the request again, possibly several calls
    // later.
    g_conn.request = std::move(request);
    JobContext ctx{EcuPath(), StateDir(), &g_conn.tmode};
    // A job that cannot be prepared ends here in API_ERROR without becoming pending, so FinishJob
    // never runs for it.
    if (JobPrepare(ctx, g_conn.request, &g_conn.prepared, &g_conn.results) != 0) {
        g_conn.state = API_ERROR;
        SetError(g_conn.results.error_code, g_conn.results.error_text);
        return;
    }
    g_conn.busy_total = g_conn.busy_left = g_conn.prepared.busy_polls;
    if (g_conn.busy_left > 0) {
        g_conn.pending = true;
        g_conn.state = API_BUSY;
    } else {
        FinishJob();
    }
}

// Time is counted in polls, not on a clock. With busy_polls 2 the first two polls answer API_BUSY
// and bring busy_left from 2 to 0; the third finishes the job and answers its final state. Later
// polls repeat that state.
int Poll(unsigned int handle) {
    if (!CheckOpen(handle)) return API_ERROR;
    if (g_conn.pending) {
        if (g_conn.busy_left > 0) {
            g_conn.busy_left--;
            return API_BUSY;
        }
        FinishJob();
    }
    return g_conn.state;
}

// The result `name` of set `set` of the finished job, or nullptr with the error set.
const ResultValue* FindResult(unsigned int handle, const char* name, unsigned short set) {
    if (!CheckOpen(handle)) return nullptr;
    if (g_conn.pending) {
        SetError(kErrBusy, "job still busy");
        return nullptr;
    }
    if (g_conn.state != API_READY) return nullptr;  // the job's own error stays readable
    // Set numbers index the vector directly, with the system set at 0; three sets in all allow 0
    // to 2.
    if (name == nullptr || set >= g_conn.results.sets.size()) {
        SetError(kErrNoResult, "result set not found: " + std::to_string(set));
        return nullptr;
    }
    std::string want = DescUpper(name);
    // Names compare without regard to case, and the first match wins if a set holds a name twice.
    for (const auto& r : g_conn.results.sets[set]) {
        if (DescUpper(r.name) == want) {
            SetError(0, "");
            return &r;
        }
    }
    SetError(kErrNoResult, "result not found: " + std::string(name));
    return nullptr;
}

// A numeric result as a value of the range [min, max].
template <typename T>
int NumericResult(unsigned int handle, T* value, const char* name, unsigned short set, const char* fn) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const ResultValue* r = FindResult(handle, name, set);
    int ok = 0;
    if (r && value) {
        if (r->format == APIFORMAT_REAL) {
            // The range check precedes the cast because converting an out-of-range double to an
            // integer is undefined. A value in range loses its fraction: 3.9 becomes 3, but -0.5
            // is refused for unsigned types as it lies below 0. NaN fails both comparisons.
            if (r->real >= double(std::numeric_limits<T>::lowest()) &&
                r->real <= double(std::numeric_limits<T>::max())) {
                *value = T(r->real);
                ok = 1;
            }
        } else if (r->format != APIFORMAT_TEXT && r->format != APIFORMAT_BINARY) {
            // Limits are compared as int64_t, wide enough for the integer types used here
            // including uint32_t. A double target skips the test, as its limits do not fit
            // int64_t.
            if (std::is_floating_point_v<T> || (r->integer >= int64_t(std::numeric_limits<T>::lowest()) &&
                                                r->integer <= int64_t(std::numeric_limits<T>::max()))) {
                *value = T(r->integer);
                ok = 1;
            }
        }
        if (!ok) SetError(kErrValue, std::string("result ") + name + " does not convert");
    }
    Log(std::string(fn) + "(" + CallLogText(name) + ", " + std::to_string(set) + ")", std::to_string(ok));
    return ok;
}

// Integer formats share the default branch, since their values all sit in the one integer field.
std::string ResultAsText(const ResultValue& r) {
    char buf[64];
    switch (r.format) {
        case APIFORMAT_TEXT:
            return r.bytes;
        case APIFORMAT_REAL:
            // Fifteen significant digits keep a decimal such as 0.1 readable; seventeen would show
            // its binary rounding.
            snprintf(buf, sizeof buf, "%.15g", r.real);
            return buf;
        case APIFORMAT_BINARY: {
            std::string hex;
            for (unsigned char c : r.bytes) {
                // The separator goes before each pair but the first, so the bytes 0A and FF give
                // "0A FF" without a trailing space.
                snprintf(buf, sizeof buf, hex.empty() ? "%02X" : " %02X", c);
                hex += buf;
            }
            return hex;
        }
        default:
            return std::to_string(r.integer);
    }
}

// Expects the mutex held and len non-null, which both callers meet by passing a local counter.
// Text results are accepted as raw bytes.
int BinaryResult(unsigned int handle, unsigned char* buf, uint32_t* len, uint32_t size, const char* name,
                 unsigned short set, const char* fn) {
    const ResultValue* r = FindResult(handle, name, set);
    int ok = 0;
    if (r && (r->format == APIFORMAT_BINARY || r->format == APIFORMAT_TEXT)) {
        // No room for a terminating zero is needed, so a result of exactly size bytes fits. A
        // longer one is refused whole and the buffer stays untouched.
        if (r->bytes.size() > size || buf == nullptr) {
            SetError(kErrBufferSmall, std::string("result ") + name + " does not fit the buffer");
        } else {
            memcpy(buf, r->bytes.data(), r->bytes.size());
            *len = uint32_t(r->bytes.size());
            ok = 1;
        }
    } else if (r) {
        SetError(kErrValue, std::string("result ") + name + " is not binary");
    }
    Log(std::string(fn) + "(" + CallLogText(name) + ", " + std::to_string(set) + ")",
        ok ? std::to_string(ok) + " count=" + std::to_string(*len) : "0");
    return ok;
}

// An interface that comes up late: while fewer starts than FailStarts have been
// refused in this process, the start is refused (error 43).
bool RefuseStart() {
    int wanted = std::atoi(Config("FailStarts").c_str());
    if (wanted != g_refused.wanted) g_refused = RefusedStarts{wanted, 0};
    if (g_refused.refused >= wanted) return false;
    ++g_refused.refused;
    SetError(kErrNotReady, "interface not ready (start " + std::to_string(g_refused.refused) + " of " +
                               std::to_string(wanted) + " refused)");
    return true;
}

// Opens the connection: configuration file, start parameters, configuration text.
bool Open(unsigned int* handle, const char* iface, const char* unit, const char* app, const char* config) {
    SetError(0, "");
    // A job still pending from an earlier connection is dropped here without its effects.
    g_conn.pending = false;
    g_conn.state = API_READY;
    g_conn.results = JobOutcome();
    g_conn.tmode = TmodeState();
    // Must come before the start parameters are stored, because it clears the whole configuration.
    bool ok = ReadConfiguration(true);
    if (iface && *iface) g_conn.config["INTERFACE"] = {"Interface", iface};
    if (unit && *unit) g_conn.config["DEVICEUNIT"] = {"DeviceUnit", unit};
    if (app && *app) g_conn.config["DEVICEAPPLICATION"] = {"DeviceApplication", app};
    // The configuration text: "Name=Value" pairs separated by ';'.
    std::string pairs = config ? config : "";
    // Stops at the first refused pair, so its error is not overwritten and later pairs are not
    // applied. In "A=1;;B=2" the empty piece between the semicolons is skipped.
    for (size_t start = 0; ok && start < pairs.size();) {
        size_t semi = pairs.find(';', start);
        std::string pair = pairs.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
        start = semi == std::string::npos ? pairs.size() : semi + 1;
        if (pair.empty()) continue;
        size_t eq = pair.find('=');
        // Splits at the first '=', so a value may contain further ones: "A=b=c" sets A to "b=c".
        ok = eq != std::string::npos && ApplyConfig(pair.substr(0, eq), pair.substr(eq + 1));
        // ApplyConfig was not called for a pair without '=', so the error has to be set here.
        if (eq == std::string::npos) SetError(kErrConfigValue, "configuration needs Name=Value: " + pair);
    }
    // Asked last, because FailStarts may come from the configuration text and a start that already
    // failed should not use up a refusal.
    if (ok && RefuseStart()) ok = false;
    g_conn.open = ok;
    if (handle) *handle = ok ? kHandle : 0;
    return ok;
}

// Cuts a text that is too long but still terminates it: "abcdef" into 4 bytes gives "abc". Callers
// for whom a cut is wrong, such as __apiResultText, check the length first.
void CopyText(char* out, size_t size, const std::string& text) {
    if (out == nullptr || size == 0) return;
    size_t n = std::min(text.size(), size - 1);
    memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace
}  // namespace apisim

using namespace apisim;

extern "C" {

int __apiInit(unsigned int* handle) {
    std::lock_guard<std::mutex> lock(g_mutex);
    bool ok = Open(handle, "", "", "", "");
    Log("__apiInit()", std::to_string(ok) + " " + AnswerState());
    return ok;
}

int __apiInitExt(unsigned int* handle, const char* iface, const char* unit, const char* app,
                 const char* config) {
    std::lock_guard<std::mutex> lock(g_mutex);
    bool ok = Open(handle, iface, unit, app, config);
    Log("__apiInitExt(" + CallLogText(iface) + ", " + CallLogText(unit) + ", " + CallLogText(app) + ", " +
            CallLogText(config) + ")",
        std::to_string(ok) + " " + AnswerState());
    return ok;
}

void __apiEnd(unsigned int handle) {
    std::lock_guard<std::mutex> lock(g_mutex);
    EnsureConfiguration();
    if (CheckOpen(handle)) {
        // The configuration stays in place after the end, so this call and later ones still reach
        // the call log.
        g_conn.open = false;
        g_conn.pending = false;
        g_conn.results = JobOutcome();
        SetError(0, "");
    }
    Log("__apiEnd()", "-");
}

int __apiSwitchDevice(unsigned int handle, const char* unit, const char* app) {
    std::lock_guard<std::mutex> lock(g_mutex);
    EnsureConfiguration();
    int ok = CheckOpen(handle);
    if (ok) {
        // Both items are replaced on every switch; a null argument empties its item instead of
        // keeping the old value.
        g_conn.config["DEVICEUNIT"] = {"DeviceUnit", unit ? unit : ""};
        g_conn.config["DEVICEAPPLICATION"] = {"DeviceApplication", app ? app : ""};
    }
    Log("__apiSwitchDevice(" + CallLogText(unit) + ", " + CallLogText(app) + ")", std::to_string(ok));
    return ok;
}

void __apiJob(unsigned int handle, const char* ecu, const char* job, const char* para, const char* results) {
    std::lock_guard<std::mutex> lock(g_mutex);
    EnsureConfiguration();
    StartJob(handle, {ecu ? ecu : "", job ? job : "", para ? para : "", results ? results : ""});
    Log("__apiJob(" + CallLogText(ecu) + ", " + CallLogText(job) + ", " + CallLogText(para) + ", " +
            CallLogText(results) + ")",
        AnswerState());
}

void __apiJobData(unsigned int handle, const char* ecu, const char* job, const unsigned char* para,
                  int paralen, const char* results) {
    std::lock_guard<std::mutex> lock(g_mutex);
    EnsureConfiguration();
    // A null pointer or a negative length counts as no parameters, which keeps the conversion to
    // size_t below from producing a huge length.
    int len = para && paralen > 0 ? paralen : 0;
    // Built with an explicit length, so zero bytes inside the parameters are kept; __apiJob's text
    // parameters end at the first zero.
    StartJob(handle, {ecu ? ecu : "", job ? job : "",
                      std::string(reinterpret_cast<const char*>(para), size_t(len)), results ? results : ""});
    if (Logging()) {
        Log("__apiJobData(" + CallLogText(ecu) + ", " + CallLogText(job) + ", " + CallLogBytes(para, len) +
                ", " + CallLogText(results) + ")",
            AnswerState());
    }
}

void __apiJobExt(unsigned int handle, const char* ecu, const char* job, const unsigned char* stdpara,
                 int stdparalen, const unsigned char* para, int paralen, const char* results,
                 int32_t reserved) {
    std::lock_guard<std::mutex> lock(g_mutex);
    EnsureConfiguration();
    int stdlen = stdpara && stdparalen > 0 ? stdparalen : 0;
    int len = para && paralen > 0 ? paralen : 0;
    StartJob(handle, {ecu ? ecu : "", job ? job : "",
                      std::string(reinterpret_cast<const char*>(para), size_t(len)), results ? results : ""});
    if (Logging()) {
        Log("__apiJobExt(" + CallLogText(ecu) + ", " + CallLogText(job) + ", " +
                CallLogBytes(stdpara, stdlen) + ", " + CallLogBytes(para, len) + ", " + CallLogText(results) +
                ", " + std::to_string(reserved) + ")",
            AnswerState());
    }
}

int __apiJobInfo(unsigned int handle, char* text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    EnsureConfiguration();
    int progress = 0;
    if (CheckOpen(handle)) {
        // With busy_total 4 and one poll made, busy_left is 3 and the answer is 25. The division
        // cannot meet zero, because a job becomes pending only with at least one busy poll. After
        // the last busy poll it answers 100 although the job finishes at the next one.
        progress = g_conn.pending ? 100 * (g_conn.busy_total - g_conn.busy_left) / g_conn.busy_total : 100;
        CopyText(text, API_NAME_MAX, g_conn.request.job);
    }
    Log("__apiJobInfo()", std::to_string(progress));
    return progress;
}

int __apiResultChar(unsigned int h, char* v, const char* name, unsigned short set) {
    // Plain char is signed or unsigned depending on the platform; going through signed char fixes
    // the accepted range at -128 to 127.
    signed char c = 0;
    int ok = NumericResult(h, &c, name, set, "__apiResultChar");
    if (ok && v) *v = char(c);
    return ok;
}
int __apiResultByte(unsigned int h, unsigned char* v, const char* name, unsigned short set) {
    return NumericResult(h, v, name, set, "__apiResultByte");
}
int __apiResultInt(unsigned int h, int16_t* v, const char* name, unsigned short set) {
    return NumericResult(h, v, name, set, "__apiResultInt");
}
int __apiResultWord(unsigned int h, uint16_t* v, const char* name, unsigned short set) {
    return NumericResult(h, v, name, set, "__apiResultWord");
}
int __apiResultLong(unsigned int h, int32_t* v, const char* name, unsigned short set) {
    return NumericResult(h, v, name, set, "__apiResultLong");
}
int __apiResultDWord(unsigned int h, uint32_t* v, const char* name, unsigned short set) {
    return NumericResult(h, v, name, set, "__apiResultDWord");
}
int __apiResultReal(unsigned int h, double* v, const char* name, unsigned short set) {
    return NumericResult(h, v, name, set, "__apiResultReal");
}

int __apiResultText(unsigned int handle, char* text, const char* name, unsigned short set,
                    const char* format) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const ResultValue* r = FindResult(handle, name, set);
    int ok = 0;
    if (r) {
        std::string value = ResultAsText(*r);
        // A text of up to 1023 bytes fits with its zero; a longer one is an error here and is not
        // cut.
        if (value.size() >= API_TEXT_MAX || text == nullptr) {
            SetError(kErrBufferSmall, std::string("result ") + name + " does not fit the buffer");
        } else {
            CopyText(text, API_TEXT_MAX, value);
            ok = 1;
        }
    }
    Log("__apiResultText(" + CallLogText(name) + ", " + std::to_string(set) + ", " + CallLogText(format) +
            ")",
        std::to_string(ok));
    return ok;
}

int __apiResultBinary(unsigned int handle, unsigned char* buf, unsigned short* len, const char* name,
                      unsigned short set) {
    std::lock_guard<std::mutex> lock(g_mutex);
    uint32_t count = 0;
    int ok = BinaryResult(handle, buf, &count, API_BINARY_MAX, name, set, "__apiResultBinary");
    // The narrowing loses nothing, since BinaryResult refuses results longer than API_BINARY_MAX,
    // 1024 bytes.
    if (ok && len) *len = static_cast<unsigned short>(count);
    return ok;
}

int __apiResultBinaryExt(unsigned int handle, unsigned char* buf, uint32_t* len, uint32_t size,
                         const char* name, unsigned short set) {
    std::lock_guard<std::mutex> lock(g_mutex);
    uint32_t count = 0;
    int ok = BinaryResult(handle, buf, &count, size, name, set, "__apiResultBinaryExt");
    if (ok && len) *len = count;
    return ok;
}

int __apiResultFormat(unsigned int handle, int* format, const char* name, unsigned short set) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const ResultValue* r = FindResult(handle, name, set);
    // Hands out the stored format unchanged, so a client can pick the matching getter before
    // reading the value.
    if (r && format) *format = r->format;
    Log("__apiResultFormat(" + CallLogText(name) + ", " + std::to_string(set) + ")", r ? "1" : "0");
    return r != nullptr;
}

int __apiResultNumber(unsigned int handle, unsigned short* count, unsigned short set) {
    std::lock_guard<std::mutex> lock(g_mutex);
    int ok = 0;
    if (CheckOpen(handle) && !g_conn.pending && g_conn.state == API_READY) {
        if (set < g_conn.results.sets.size()) {
            if (count) *count = static_cast<unsigned short>(g_conn.results.sets[set].size());
            SetError(0, "");
            ok = 1;
        } else {
            SetError(kErrNoResult, "result set not found: " + std::to_string(set));
        }
    }
    Log("__apiResultNumber(" + std::to_string(set) + ")", std::to_string(ok));
    return ok;
}

int __apiResultName(unsigned int handle, char* name, unsigned short index, unsigned short set) {
    std::lock_guard<std::mutex> lock(g_mutex);
    int ok = 0;
    if (CheckOpen(handle) && !g_conn.pending && g_conn.state == API_READY) {
        // The index counts from 1 while the vector counts from 0, so index 1 reads element 0 and
        // index 0 is refused.
        if (set < g_conn.results.sets.size() && index >= 1 && index <= g_conn.results.sets[set].size()) {
            CopyText(name, API_NAME_MAX, g_conn.results.sets[set][index - 1].name);
            SetError(0, "");
            ok = 1;
        } else {
            SetError(kErrNoResult,
                     "result " + std::to_string(index) + " of set " + std::to_string(set) + " not found");
        }
    }
    Log("__apiResultName(" + std::to_string(index) + ", " + std::to_string(set) + ")", std::to_string(ok));
    return ok;
}

int __apiResultSets(unsigned int handle, unsigned short* count) {
    std::lock_guard<std::mutex> lock(g_mutex);
    int ok =
        CheckOpen(handle) && !g_conn.pending && g_conn.state == API_READY && !g_conn.results.sets.empty();
    // The system set is not counted: three stored sets answer 2, and the job's sets are 1 and 2.
    // The check for an empty list above keeps the subtraction from wrapping.
    if (ok && count) *count = static_cast<unsigned short>(g_conn.results.sets.size() - 1);
    Log("__apiResultSets()", std::to_string(ok));
    return ok;
}

int __apiResultVar(unsigned int handle, char* var) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Does not ask for API_READY, so the variant of a job that ended in an error can still be read
    // if its outcome names one.
    int ok = CheckOpen(handle) && !g_conn.pending && !g_conn.results.variant.empty();
    if (ok) CopyText(var, API_NAME_MAX, g_conn.results.variant);
    Log("__apiResultVar()", std::to_string(ok));
    return ok;
}

// This call and the two after it check the handle and log; the stored results stay as they are, so
// deleting a scope does not drop them.
int __apiResultsNew(unsigned int handle) {
    std::lock_guard<std::mutex> lock(g_mutex);
    int ok = CheckOpen(handle);
    Log("__apiResultsNew()", std::to_string(ok));
    return ok;
}

void __apiResultsScope(unsigned int handle, int results) {
    std::lock_guard<std::mutex> lock(g_mutex);
    CheckOpen(handle);
    Log("__apiResultsScope(" + std::to_string(results) + ")", "-");
}

void __apiResultsDelete(unsigned int handle, int results) {
    std::lock_guard<std::mutex> lock(g_mutex);
    CheckOpen(handle);
    Log("__apiResultsDelete(" + std::to_string(results) + ")", "-");
}

int __apiState(unsigned int handle) {
    std::lock_guard<std::mutex> lock(g_mutex);
    EnsureConfiguration();
    int state = Poll(handle);
    Log("__apiState()", std::to_string(state) + " error=" + std::to_string(g_conn.error_code));
    return state;
}

int __apiStateExt(unsigned int handle, int millis) {
    std::lock_guard<std::mutex> lock(g_mutex);
    EnsureConfiguration();
    // Answers at once whatever millis says, and uses up one busy poll just as __apiState does.
    int state = Poll(handle);
    Log("__apiStateExt(" + std::to_string(millis) + ")",
        std::to_string(state) + " error=" + std::to_string(g_conn.error_code));
    return state;
}

void __apiBreak(unsigned int handle) {
    std::lock_guard<std::mutex> lock(g_mutex);
    EnsureConfiguration();
    // Without a pending job this changes nothing, so a finished job keeps its state and results.
    if (CheckOpen(handle) && g_conn.pending) {
        g_conn.pending = false;
        g_conn.state = API_BREAK;
        g_conn.results = JobOutcome();
        g_conn.results.sets.clear();
        SetError(0, "");
    }
    Log("__apiBreak()", AnswerState());
}

int __apiErrorCode(unsigned int handle) {
    std::lock_guard<std::mutex> lock(g_mutex);
    EnsureConfiguration();
    (void)handle;  // the error of a refused call is readable without a connection
    Log("__apiErrorCode()", std::to_string(g_conn.error_code));
    return g_conn.error_code;
}

void __apiErrorText(unsigned int handle, char* text, int size) {
    std::lock_guard<std::mutex> lock(g_mutex);
    EnsureConfiguration();
    (void)handle;
    if (size > 0) CopyText(text, size_t(size), g_conn.error_text);
    Log("__apiErrorText(" + std::to_string(size) + ")", CallLogText(g_conn.error_text.c_str()));
}

int __apiSetConfig(unsigned int handle, const char* name, const char* value) {
    std::lock_guard<std::mutex> lock(g_mutex);
    EnsureConfiguration();
    int ok = CheckOpen(handle) && ApplyConfig(name ? name : "", value ? value : "");
    // Clears an error left by an earlier call, which ApplyConfig does not do on success.
    if (ok) SetError(0, "");
    Log("__apiSetConfig(" + CallLogText(name) + ", " + CallLogText(value) + ")",
        std::to_string(ok) + " error=" + std::to_string(g_conn.error_code));
    return ok;
}

int __apiGetConfig(unsigned int handle, const char* name, char* value) {
    std::lock_guard<std::mutex> lock(g_mutex);
    EnsureConfiguration();
    int ok = 0;
    if (CheckOpen(handle)) {
        std::string key = DescUpper(name ? name : "");
        auto it = g_conn.config.find(key);
        // Handled before the map lookup, because the directory in force may be derived from
        // EcuPath and then has no entry of its own.
        if (key == "STATEDIR") {
            CopyText(value, API_CONFIG_MAX, StateDir());
            ok = 1;
        } else if (it != g_conn.config.end()) {
            CopyText(value, API_CONFIG_MAX, it->second.second);
            ok = 1;
        } else {
            SetError(kErrConfigName, "unknown configuration name: " + std::string(name ? name : ""));
        }
    }
    Log("__apiGetConfig(" + CallLogText(name) + ")", std::to_string(ok));
    return ok;
}

int __apiTrace(unsigned int handle, const char* text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    EnsureConfiguration();
    // The answer reflects the connection alone; it is 1 even when no call log is configured.
    int ok = CheckOpen(handle);
    Log("__apiTrace(" + CallLogText(text) + ")", std::to_string(ok));
    return ok;
}

int __apiCheckVersion(int required, char* version) {
    std::lock_guard<std::mutex> lock(g_mutex);
    EnsureConfiguration();
    if (version) CopyText(version, API_NAME_MAX, kVersionText);
    // Earlier versions count as supported: 100 and below answer 1, 101 answers 0.
    int ok = required <= API_VERSION;
    Log("__apiCheckVersion(" + std::to_string(required) + ")", std::to_string(ok));
    return ok;
}

// The wish is logged and has no other effect in this runtime.
void enableServer(int enable) {
    std::lock_guard<std::mutex> lock(g_mutex);
    EnsureConfiguration();
    Log("_enableServer@4(" + std::to_string(enable) + ")", "-");
}

}  // extern "C"
