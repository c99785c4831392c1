// The call server's configuration file, settings record, dump and reconfiguration.
#include "common/config.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "common/bkp.h"
#include "common/http_base.h"
#include "common/network.h"
#include "common/prglog.h"
#include "platform/text.h"

namespace {

// Holds the server's settings and fills them from the sections of an ini file. ReadIniFile loads
// the whole text, finds the section and hands its lines to ReadKey, which looks the key up in a
// table and runs its reader. A reader checks the value, records it and, where another module uses
// it, passes it on through that module's setter. One recursive lock guards the record, the remote
// host and the admin server; flags and counters that are read often are atomics. SetConfigDefaults
// brings the record and the other modules back to a common start.
const char kLogModule[] = "common/config";
const size_t kMaxLine = 255;

// Process-wide state. The lock is never destroyed: request threads may read the
// settings while the process ends.
std::recursive_mutex& SettingsLock() {
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}
// Hands out a reference without locking, so the caller must hold SettingsLock for as long as it
// uses it.
ServerSettings& Settings() {
    static ServerSettings* settings = new ServerSettings;
    return *settings;
}
std::string& RemoteHost() {
    static std::string* host = new std::string;
    return *host;
}
AdminServer& Admin() {
    static AdminServer* admin = new AdminServer;
    return *admin;
}
// Tells a port read from the file from one put in by SetServicePort. Guarded by the settings lock.
bool g_service_port_configured = false;
std::atomic<bool> g_staged{false};
// Copies of the two settings that every connection reads, kept beside the record
// (written under the settings lock) so that readers take neither lock nor copy.
std::atomic<int> g_log_level{ServerSettings().log_level};
std::atomic<bool> g_support_netscape_vm{false};
// Raised by a successful Reconfig and left up until ClearReconfigRequest.
std::atomic<bool> g_reconfig_requested{false};
std::atomic<int> g_reconfig_counter{0};

// The position is the numeric level: ReadLogLevel stores the index and DumpConfiguration indexes
// with it, so the order must follow the level constants.
const char* const kLevelNames[] = {"LOG_ALL", "LOG_INFO", "LOG_WARN", "LOG_ERROR", "LOG_FATAL", "LOG_NONE"};

using platform::StartsWithNoCase;

using platform::EqualNoCase;

// Spelled out rather than using isspace, which depends on the locale and is undefined for negative
// char values.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// "1" or "true" (without case) is on.
bool OnValue(std::string_view v) {
    return v == "1" || EqualNoCase(v, "true");
}

// Splits a key line after the key: blanks, '=', blanks, then the value. False
// without the equal sign.
bool ValueAfterKey(std::string_view line, size_t key_length, std::string* value) {
    // With "ServicePort = 80" and key length 11 the value is "80". Only blanks may stand before
    // the equal sign, so "LogFiles=x", which FindKey matches as LogFile, is refused here. Nothing
    // after the sign gives an empty value.
    size_t i = key_length;
    while (i < line.size() && IsBlank(line[i]))
        i++;
    if (i >= line.size() || line[i] != '=') return false;
    i++;
    while (i < line.size() && IsBlank(line[i]))
        i++;
    value->assign(line.substr(i));
    return true;
}

// A length check with the described message; the value is logged unless secret.
bool TooLong(const std::string& value, size_t max, const char* message, bool secret = false) {
    // The maximum itself is still accepted.
    if (value.size() <= max) return false;
    if (secret)
        LOG_NUM(LOG_ERROR, message, long(value.size()));
    else
        LOG_STR(LOG_ERROR, message, value);
    return true;
}

// ---- the section HTTP -------------------------------------------------------

using KeyReader = int (*)(const std::string& value);

// The value is recorded before the network module sees it, so after -1 the record already holds
// the new text.
int ReadClientsAccepted(const std::string& v) {
    if (TooLong(v, 256, "length of client address string out of range")) return -2;
    Settings().clients_accepted = v;
    return SetAddressesAllowed(v.c_str()) == 0 ? 0 : -1;
}

// Anything but "1.0" selects 1.1. An unknown version is logged but doesn't fail the section.
int ReadProtocolVersion(const std::string& v) {
    if (v == "1.0") {
        Settings().protocol_version = 10;
    } else {
        if (v != "1.1") LOG_STR(LOG_ERROR, "warning: protocol not supported", v);
        Settings().protocol_version = 11;
    }
    return 0;
}

int ReadSendEot(const std::string& v) {
    Settings().send_eot = OnValue(v);
    return SetSendEntityTerminator(Settings().send_eot ? 1 : 0) == 0 ? 0 : -1;
}

int ReadEotString(const std::string& v) {
    if (TooLong(v, 64, "length of EOT string out of range")) return -3;
    Settings().eot_string = v;
    return SetEntityTerminator(v.c_str()) == 0 ? 0 : -1;
}

// Marked secret, so an overlong value is logged by its length alone.
int ReadAuthInfo(const std::string& v) {
    if (TooLong(v, 48, "length of authentication string out of range", true)) return -4;
    Settings().auth_info = v;
    return SetClientAuthAccepted(v.c_str()) == 0 ? 0 : -1;
}

int ReadAuthRealm(const std::string& v) {
    if (TooLong(v, 32, "length of authentication realm out of range")) return -5;
    Settings().auth_realm = v;
    return SetClientAuthRealm(v.c_str()) == 0 ? 0 : -1;
}

// Takes names separated by blanks or commas: "GET, POST" switches on two methods. It only switches
// on; SetConfigDefaults is what switches methods off. An unknown name ends with -7, and names
// before it stay allowed.
int ReadMethodsAllowed(const std::string& v) {
    size_t i = 0;
    while (i < v.size()) {
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t' || v[i] == ','))
            i++;
        size_t start = i;
        while (i < v.size() && v[i] != ' ' && v[i] != '\t' && v[i] != ',')
            i++;
        // Nothing but separators was left, so the list is finished.
        if (i == start) break;
        // A view into v, valid as long as v is.
        std::string_view token(v.data() + start, i - start);
        int id = -1;
        for (int m = 0; m < kHttpMethodCount; m++)
            if (EqualNoCase(token, kHttpMethodNames[m])) id = m;
        if (id < 0) {
            LOG_STR(LOG_ERROR, "invalid http method name", token);
            return -7;
        }
        Settings().methods_allowed[id] = true;
        if (SetHttpMethodAllowed(id, 1) != 0) return -1;
    }
    return 0;
}

int ReadLogLevel(const std::string& v) {
    for (int level = 0; level < 6; level++) {
        if (EqualNoCase(v, kLevelNames[level])) {
            Settings().log_level = level;
            // The atomic copy must change with the record, since GetConfiguredLogLevel reads only
            // the copy.
            g_log_level = level;
            return 0;
        }
    }
    LOG_STR(LOG_ERROR, "unknown LogLevel", v);
    return -1;
}

int ReadLogFile(const std::string& v) {
    if (TooLong(v, 256, "length of logfile name out of range")) return -8;
    Settings().log_file = v;
    return 0;
}

// Kept as text; no number is parsed here. The flag is set even when the value equals the default.
int ReadServicePort(const std::string& v) {
    if (TooLong(v, 12, "length of service port string out of range")) return -6;
    Settings().service_port = v;
    g_service_port_configured = true;
    return 0;
}

int ReadServiceAddr(const std::string& v) {
    if (TooLong(v, 16, "length of service address string out of range")) return -6;
    Settings().service_addr = v;
    return 0;
}

int ReadSupportNetscapeVm(const std::string& v) {
    Settings().support_netscape_vm = OnValue(v);
    g_support_netscape_vm = Settings().support_netscape_vm;
    return 0;
}

// The sections report an overlong name differently, -9 for HTTP and -3 for RPC. The table's reader
// type takes no code, hence the small wrappers.
int ReadVoltageFileCode(const std::string& v, int code) {
    if (TooLong(v, 256, "length of voltage file name out of range")) return code;
    Settings().voltage_file = v;
    return 0;
}
int ReadVoltageFile(const std::string& v) {
    return ReadVoltageFileCode(v, -9);
}

// Eight characters hold at most 99999999, which fits unsigned. The first character must be a digit
// because strtoul would accept a sign and wrap a negative number around.
int ReadVoltageMaxAge(const std::string& v) {
    if (TooLong(v, 8, "length of voltage age out of range")) return -10;
    char* end = nullptr;
    unsigned long age = (!v.empty() && v[0] >= '0' && v[0] <= '9') ? std::strtoul(v.c_str(), &end, 10) : 0;
    if (age == 0) {
        LOG_STR(LOG_ERROR, "invalid maximum voltage age value", v);
        // A bad value doesn't keep the previous age but sets 120, and the reader still fails.
        Settings().voltage_max_age = 120;
        return -11;
    }
    Settings().voltage_max_age = unsigned(age);
    return 0;
}

int ReadVoltageFromCar(const std::string& v) {
    // The reverse of OnValue: only "0" and "false" switch it off, and an empty value switches it
    // on.
    Settings().voltage_from_car = !(v == "0" || EqualNoCase(v, "false"));
    return 0;
}

int ReadLocalAccessAllowed(const std::string& v) {
    Settings().local_access_allowed = OnValue(v);
    return SetLocalAccessAllowed(Settings().local_access_allowed ? 1 : 0) == 0 ? 0 : -1;
}

// A time in milliseconds, 1 to 3600000 (an hour): false after logging
// `message` with the value.
bool ReadMilliseconds(const std::string& v, const char* message, uint32_t* ms) {
    // Stays null when the text doesn't start with a digit and strtoul isn't called; value 0 then
    // refuses it.
    char* end = nullptr;
    unsigned long value = (!v.empty() && v[0] >= '0' && v[0] <= '9') ? std::strtoul(v.c_str(), &end, 10) : 0;
    // Text behind the digits is refused, so "5000" passes and "5000ms" doesn't. A number too large
    // for strtoul comes back as its maximum and fails the upper limit.
    if (value == 0 || value > 3600000 || (end && *end != '\0')) {
        LOG_STR(LOG_ERROR, message, v);
        return false;
    }
    *ms = uint32_t(value);
    return true;
}

// How long a staged call's follow-up may try to reach the admin server: the
// follow-up must give up while the admin server is down rather than hold its
// request thread.
int ReadAdminConnectTimeout(const std::string& v) {
    // Left unset on failure, so it may be used only after ReadMilliseconds returned true.
    uint32_t ms;
    if (!ReadMilliseconds(v, "invalid admin server connect timeout value", &ms)) return -12;
    SetAdminConnectTimeout(ms);
    return 0;
}

// How long one request may take to arrive whole: a client that sends slowly
// holds a request thread no longer.
int ReadRequestTimeout(const std::string& v) {
    uint32_t ms;
    if (!ReadMilliseconds(v, "invalid request timeout value", &ms)) return -13;
    SetRequestTimeout(ms);
    return 0;
}

struct Key {
    const char* name;
    KeyReader reader;
};

// FindKey takes the first name that the line starts with, so a new name that begins with an
// existing one has to stand before it.
const Key kHttpKeys[] = {
    {"ClientsAccepted", ReadClientsAccepted},
    {"ProtocolVersion", ReadProtocolVersion},
    {"SendEOT", ReadSendEot},
    {"EOTString", ReadEotString},
    {"AuthInfo", ReadAuthInfo},
    {"AuthRealm", ReadAuthRealm},
    {"MethodsAllowed", ReadMethodsAllowed},
    {"LogLevel", ReadLogLevel},
    {"LogFile", ReadLogFile},
    {"ServicePort", ReadServicePort},
    {"ServiceAddr", ReadServiceAddr},
    {"SupportNetscapeVM", ReadSupportNetscapeVm},
    {"VoltageFile", ReadVoltageFile},
    {"VoltageMaxAge", ReadVoltageMaxAge},
    {"VoltageFromCar", ReadVoltageFromCar},
    {"LocalAccessAllowed", ReadLocalAccessAllowed},
    {"AdminConnectTimeout", ReadAdminConnectTimeout},
    {"RequestTimeout", ReadRequestTimeout},
};

// ---- the sections RPC and TCP -------------------------------------------------

int ReadRpcVoltageFile(const std::string& v) {
    return ReadVoltageFileCode(v, -3);
}

int ReadRemoteHost(const std::string& v) {
    if (TooLong(v, 128, "length of remote host addr out of range")) return -3;
    // Kept outside ServerSettings, so SetConfigDefaults leaves it as it is.
    RemoteHost() = v;
    return 0;
}

// Makes a key known without using it; an unknown key would end the section in ReadIniFile.
int Ignore(const std::string&) {
    return 0;
}

const Key kRpcKeys[] = {
    {"VoltageFile", ReadRpcVoltageFile},
    {"VoltageFromCar", ReadVoltageFromCar},
};

const Key kTcpKeys[] = {
    {"RemoteHost", ReadRemoteHost}, {"Port", Ignore}, {"TimeoutConnect", Ignore}, {"TimeoutReceive", Ignore},
    {"TimeoutFunction", Ignore},
};

// The array length is deduced from the table, so a table can grow without a count to maintain.
// Null when no name matches.
template <size_t N>
const Key* FindKey(const Key (&keys)[N], std::string_view line) {
    for (const Key& k : keys)
        if (StartsWithNoCase(line, k.name)) return &k;
    return nullptr;
}

// Runs the reader of the line's key; missing_eq is the code for a line without '='.
template <size_t N>
int ReadKey(const Key (&keys)[N], std::string_view line, int missing_eq) {
    // Searching and splitting need no lock, as the tables are constant and the line belongs to the
    // caller.
    const Key* key = FindKey(keys, line);
    if (!key) {
        LOG_STR(LOG_ERROR, "unknown key in configuration section", line);
        return -1;
    }
    std::string value;
    if (!ValueAfterKey(line, std::string_view(key->name).size(), &value)) {
        LOG_STR(LOG_ERROR, "missing equal sign", line);
        return missing_eq;
    }
    // Readers change the record without locking themselves and rely on this guard.
    std::lock_guard<std::recursive_mutex> guard(SettingsLock());
    return key->reader(value);
}

// Takes the next line of at most kMaxLine characters (a longer one is taken as
// several) from *rest; false at the end of the text.
bool TakeLine(std::string_view* rest, std::string* line) {
    if (rest->empty()) return false;
    // find gives the largest size_t when there is no newline, and the minimum then falls back to
    // the rest or the limit. A line of 300 characters comes out as 255 and then 45.
    size_t end = std::min({rest->find('\n'), rest->size(), kMaxLine});
    *line = std::string(rest->substr(0, end));
    // The newline is dropped only when it stands right at the cut. A line of exactly 255
    // characters therefore takes its newline along and leaves no empty line behind.
    rest->remove_prefix(end < rest->size() && (*rest)[end] == '\n' ? end + 1 : end);
    return true;
}

// Reads the whole open file; false when a read fails (the part before it is no
// shorter file).
bool ReadWhole(FILE* f, std::string* text) {
    char chunk[4096];
    size_t n;
    // fread returns 0 both at the end and on an error; ferror afterwards tells which it was.
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        text->append(chunk, n);
    return !std::ferror(f);
}

// known only asks whether a line has a key of the section, while read applies it. ReadIniFile
// needs the two apart to tell the end of a section from a bad value.
struct Section {
    const char* name;
    bool (*known)(std::string_view line);
    int (*read)(std::string_view line);
};

bool KnownHttp(std::string_view l) {
    return FindKey(kHttpKeys, l) != nullptr;
}
bool KnownRpc(std::string_view l) {
    return FindKey(kRpcKeys, l) != nullptr;
}
bool KnownTcp(std::string_view l) {
    return FindKey(kTcpKeys, l) != nullptr;
}

const Section kSections[] = {
    {.name = "HTTP", .known = KnownHttp, .read = ReadHttpKey},
    {.name = "RPC", .known = KnownRpc, .read = ReadRpcKey},
    {.name = "TCP", .known = KnownTcp, .read = ReadTcpKey},
};

void AddYesNo(std::string* out, const char* label, bool value) {
    *out += label;
    *out += value ? "yes" : "no";
}

}  // namespace

// A text of blanks alone becomes empty, since the first loop stops at the end and the second has
// nothing left to do.
void TrimString(std::string* text) {
    size_t begin = 0, end = text->size();
    while (begin < end && IsBlank((*text)[begin]))
        begin++;
    while (end > begin && IsBlank((*text)[end - 1]))
        end--;
    *text = text->substr(begin, end - begin);
}

// Resets the record first and then passes its values to the other modules, all under the lock. The
// reconfiguration counter and request, the remote host and the admin server are not touched.
void SetConfigDefaults() {
    std::lock_guard<std::recursive_mutex> guard(SettingsLock());
    Settings() = ServerSettings();
    // The atomic copies have to be reset along with the record they mirror.
    g_log_level = Settings().log_level;
    g_support_netscape_vm = Settings().support_netscape_vm;
    g_service_port_configured = false;
    g_staged = false;
    const ServerSettings& s = Settings();
    SetSendEntityTerminator(0);
    SetEntityTerminator(s.eot_string.c_str());
    SetClientAuthAccepted(s.auth_info.c_str());
    SetClientAuthRealm(s.auth_realm.c_str());
    SetAddressesAllowed(s.clients_accepted.c_str());
    SetLocalAccessAllowed(0);
    SetAdminConnectTimeout(kDefaultAdminConnectTimeoutMs);
    SetRequestTimeout(kDefaultRequestTimeoutMs);
    for (int m = 0; m < kHttpMethodCount; m++)
        SetHttpMethodAllowed(m, 0);
}

// A line without equal sign gives -1 here, the same as an unknown key, but -2 in the other two
// sections.
int ReadHttpKey(std::string_view line) {
    return ReadKey(kHttpKeys, line, -1);
}

int ReadRpcKey(std::string_view line) {
    return ReadKey(kRpcKeys, line, -2);
}

int ReadTcpKey(std::string_view line) {
    return ReadKey(kTcpKeys, line, -2);
}

// Returns 0, -1 to -5 for a bad argument or an unreadable file, or the code of the first key that
// failed. These ranges overlap, so only the log tells a missing file (-4) from, say, an overlong
// authentication string (-4).
int ReadIniFile(const std::string& path, const std::string& section) {
    if (path.empty()) {
        LOG_STR(LOG_ERROR, "zero length path name", path);
        return -1;
    }
    if (section.empty()) {
        LOG_STR(LOG_ERROR, "zero length section identifier", section);
        return -2;
    }
    const Section* chosen = nullptr;
    for (const Section& s : kSections)
        if (EqualNoCase(section, s.name)) chosen = &s;
    if (!chosen) {
        LOG_STR(LOG_ERROR, "unknown section identifier", section);
        return -3;
    }
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) {
        LOG_STR(LOG_ERROR, "failed opening file for reading", path);
        return -4;
    }
    // Read whole before any key is applied: a read that fails leaves the
    // settings as they were.
    std::string text;
    const bool read = ReadWhole(f, &text);
    // Closed before the result is tested, so both ways out release the file.
    std::fclose(f);
    if (!read) {
        LOG_STR(LOG_ERROR, "an error occured while reading", path);
        return -5;
    }
    // The whole file is applied under the settings lock, so readers never see
    // half of a reconfiguration.
    std::lock_guard<std::recursive_mutex> guard(SettingsLock());
    int result = 0;
    bool inside = false;
    std::string line;
    std::string_view rest = text;
    while (TakeLine(&rest, &line)) {
        TrimString(&line);
        // Runs after trimming, so indented comments are skipped too.
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[' && line.find(section, 1) != std::string::npos) {
            inside = true;
            continue;
        }
        // Lines ahead of the wanted header belong to other sections.
        if (!inside) continue;
        if (!chosen->known(line)) {
            LOG_STR(LOG_ERROR, "unknown key in configuration section", line);
            // This is also how the section ends: with HTTP wanted, a following "[RPC]" is no HTTP
            // key, so it is logged and the lines after it are passed over until a matching header
            // appears.
            inside = false;
            continue;
        }
        int r = chosen->read(line);
        if (r != 0) {
            LOG_NUM(LOG_ERROR, "failed reading key", r);
            // Stops at the first bad value. Keys above it stay applied, and the ones below are not
            // read.
            result = r;
            break;
        }
    }
    return result;
}

bool IsServicePortConfigured() {
    std::lock_guard<std::recursive_mutex> guard(SettingsLock());
    return g_service_port_configured;
}

void DumpConfiguration(FILE* stream) {
    if (!stream) return;
    // Works on a copy, so the lock is not held while writing to a stream that may be slow.
    ServerSettings s = GetServerSettings();
    std::string out = "\n";
    out += "\n Reconfiguration counter: " + std::to_string(GetReconfigCounter());
    out += "\n               Log Level: ";
    out += kLevelNames[s.log_level];
    out += "\n  Valid client addresses: " + s.clients_accepted;
    AddYesNo(&out, "\n    Local access allowed: ", s.local_access_allowed);
    out += "\n   HTTP protocol version: ";
    out += s.protocol_version == 10 ? "1.0" : "1.1";
    out += "\n            Service port: " + s.service_port;
    out += "\n         Service address: " + s.service_addr;
    AddYesNo(&out, "\n  Entity terminator used: ", s.send_eot);
    if (s.send_eot) out += "\nEntity terminator string: " + s.eot_string;
    out += "\n     Authentication info: ";
    // Shows only the length, so the authentication string doesn't appear in the dump.
    out += s.auth_info.empty() ? "no" : "yes (" + std::to_string(s.auth_info.size()) + " characters)";
    out += "\n    Authentication realm: " + s.auth_realm;
    out += "\n    HTTP methods allowed: ";
    for (int m = 0; m < kHttpMethodCount; m++)
        if (s.methods_allowed[m]) out += std::string(kHttpMethodNames[m]) + " ";
    out += "\n    Semaphore protection: no";
    if (!s.log_file.empty()) out += "\n                Log file: " + s.log_file;
    if (!s.voltage_file.empty()) {
        out += "\n            Voltage file: " + s.voltage_file;
        out += "\n  Voltage max. age (sec): " + std::to_string(s.voltage_max_age);
    }
    if (s.voltage_from_car) out += "\n    Try voltage from Car: yes";
    AddYesNo(&out, "\n Allow Netscape JVM POST: ", s.support_netscape_vm);
    out += "\n";
    // The text is built first and written in a single call.
    std::fwrite(out.data(), 1, out.size(), stream);
    std::fflush(stream);
}

// Applies the file over the current settings without going back to the defaults, so a key absent
// from the file keeps its value. After a failure neither the counter nor the request flag changes.
int Reconfig(const std::string& path) {
    if (ReadIniFile(path, "HTTP") != 0) {
        LOG_STR(LOG_ERROR, "failed reading configuration from file", path);
        return -1;
    }
    g_reconfig_counter++;
    // Set after the counter, so a thread that sees the request also sees the new count.
    g_reconfig_requested = true;
    return 0;
}

// Returns a copy made under the lock; later changes don't reach it.
ServerSettings GetServerSettings() {
    std::lock_guard<std::recursive_mutex> guard(SettingsLock());
    return Settings();
}

int GetConfiguredLogLevel() {
    // Relaxed order is enough, because the level is a single value and no other data is read on
    // the strength of it.
    return g_log_level.load(std::memory_order_relaxed);
}

bool GetSupportNetscapeVm() {
    return g_support_netscape_vm.load(std::memory_order_relaxed);
}

// Leaves g_service_port_configured alone, so IsServicePortConfigured still speaks of the file
// only.
void SetServicePort(const std::string& port) {
    std::lock_guard<std::recursive_mutex> guard(SettingsLock());
    Settings().service_port = port;
}

std::string GetRemoteHost() {
    std::lock_guard<std::recursive_mutex> guard(SettingsLock());
    return RemoteHost();
}

bool IsReconfigRequested() {
    return g_reconfig_requested;
}

void ClearReconfigRequest() {
    g_reconfig_requested = false;
}

int GetReconfigCounter() {
    return g_reconfig_counter;
}

void SetReconfigCounter(int value) {
    g_reconfig_counter = value;
}

void SetStagedMode(bool on) {
    g_staged = on;
}

bool IsStagedMode() {
    return g_staged;
}

// Replaces the whole record under the lock, so GetAdminServer never returns a mix of old and new
// fields.
void SetAdminServer(const AdminServer& admin) {
    std::lock_guard<std::recursive_mutex> guard(SettingsLock());
    Admin() = admin;
}

AdminServer GetAdminServer() {
    std::lock_guard<std::recursive_mutex> guard(SettingsLock());
    return Admin();
}
