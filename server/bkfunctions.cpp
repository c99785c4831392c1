// The special functions answered by the call server itself: status page,
// process status, interface status, idle, reconfiguration, voltage, environment.
#include "server/bkfunctions.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/config.h"
#include "common/datetime.h"
#include "common/dh.h"
#include "common/mt.h"
#include "common/prglog.h"
#include "common/sema.h"
#include "platform/clock.h"
#include "platform/envtable.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/text.h"
#include "server/bk.h"
#include "wddx/wddx.h"
#include "wddx/wddxpacket.h"

namespace {

const char kLogModule[] = "server/bk";

// Longest query values (characters) and file names.
constexpr size_t kMaxIpAddr = 128;
// This is two more than kMaxFileName, so a CfgFile value of 255 or 256 characters gets through
// QueryValue and is refused by BkClientFilePath instead. BkIfStatus answers -13 either way.
constexpr size_t kMaxCfgFile = 256;
// Bounds only the length of the text; the size of the number is checked separately in BkIdle.
constexpr size_t kMaxIdleTime = 15;
// Applied twice to a name from the query: to the text as QueryValue delivers it, and again in
// BkClientFilePath after the name was decoded.
constexpr size_t kMaxFileName = 254;

// Voltage file: line length, value widths and the answer for an old measurement.
constexpr size_t kVoltageLine = 254;
// The sign and the decimal point count towards the width: "12.3456" has 7 characters and is taken,
// "-12.3456" has 8 and is skipped.
constexpr size_t kVoltageValueMax = 7;
constexpr size_t kVoltageStampMax = 63;
// Goes into the Return member of the voltage packet, not into a function result: the call itself
// still succeeds and carries the old values.
constexpr int kVoltageTooOld = 10070;

// The library lock that the voltage query from the car takes (SEMA_ZANLIB).
constexpr unsigned long kSemaZanLib = 12345679;

// Guards g_file_dir, which BkSetConfigFile writes and BkClientFilePath reads on the request
// threads.
std::mutex g_dir_lock;
std::string g_file_dir = ".";

// bkIfStatus reads the process-wide remote host of section TCP; one reader at a
// time, so two calls with different files cannot swap their addresses.
std::mutex g_remote_host_lock;

const char kWddxDtdAddress[] = "http://www.openwddx.org/downloads/dtd/wddx_dtd_10.txt";

// Takes the text by value so that callers can move a finished page or packet in without a copy.
// The call number of the response is left alone; GetVoltageFromFile, which has to set it, does so
// itself.
void Answer(CallResponse* response, std::string text) {
    response->result = std::move(text);
    response->exec_status = 0;
    response->terminate = false;
}

// A query parameter of at most max characters. 1 present, 0 absent or empty,
// -1 longer than max.
int QueryValue(const HttpRequest& request, const char* name, size_t max, std::string* value) {
    // The size passed is max + 1, and -4 is the one code read as too long. Other failures count as
    // absent and leave an empty value, so a caller need not tell a missing parameter from an empty
    // one.
    int rc = GetQueryStringValue(request, name, value, max + 1);
    if (rc == 0) return 1;
    if (rc == -4) return -1;
    value->clear();
    return 0;
}

// Compares ASCII ranges directly, so the result does not depend on the locale. Neither '/' nor '\'
// nor '%' is in the set, which is what keeps a client's file name inside one directory.
bool IsPlainNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// ---- status page ----------------------------------------------------------

// One row of the environment table; false for an entry without '='.
bool AppendEnvironmentRow(std::string* page, const char* entry) {
    // Splits at the first '=', so a value may itself contain more of them: "A=b=c" gives the name
    // A and the value "b=c".
    const char* eq = std::strchr(entry, '=');
    if (!eq) {
        LOG_STR(LOG_ERROR, "failed parsing environment string", entry);
        return false;
    }
    // Both halves are escaped before they are joined with the markup; the row's own tags must not
    // go through Wddx2Html.
    std::string name = Wddx2Html(std::string_view(entry, size_t(eq - entry)));
    std::string value = Wddx2Html(eq + 1);
    // An empty value gets a blank cell and an emphasised instead of a bold name, so it can be told
    // from a value that is merely hard to see.
    if (value.empty()) {
        *page += "<TR><TD VALIGN=\"top\"><EM>" + name +
                 "</EM></TD><TD>&nbsp;</TD><TD VALIGN=\"top\">&nbsp;<BR></TD></TR>\n";
    } else {
        *page += "<TR><TD VALIGN=\"top\"><B>" + name + "</B></TD><TD>&nbsp;</TD><TD VALIGN=\"top\">" + value +
                 "<BR></TD></TR>\n";
    }
    return true;
}

// The first entry without '=' ends the listing, but the closing tags are still written, so the
// page stays complete with fewer rows.
void AppendEnvironmentTable(std::string* page) {
    *page += "\nProcess environment:&nbsp;<TT>";
    *page += "\n<BLOCKQUOTE><TABLE STYLE=\"font-size:9pt\" COLS=\"3\" BORDER=\"0\">";
    // The environment a child program would get: the process's own with the
    // entries of the environment table (bkEnvironment, the action library).
    for (const std::string& entry : platform::EnvChildEnvironment())
        if (!AppendEnvironmentRow(page, entry.c_str())) break;
    // The <TT> opened before the table is closed after it, so the page is
    // well-formed.
    *page += "\n</TABLE></BLOCKQUOTE></TT>";
}

// A stored text for the page: escaped, with a note of its full length when the
// store kept only its first kLastCallTextMax bytes. The page shows no more of
// the stored arguments and result: the page is itself stored as the last
// result, and each page showing the one before would otherwise grow without
// bound as the page is refreshed.
std::string StatusText(const std::optional<std::string>& text, size_t full_size) {
    // An absent text is shown as a visible <NULL></NULL> marker, which keeps it distinct from a
    // text that is present but empty.
    if (!text) return Wddx2Html("<NULL></NULL>");
    // The sizes compared are those before escaping. With 65536 bytes stored out of 100000, the
    // text is followed by "[... 100000 bytes]"; when everything was stored there is no note.
    if (full_size <= text->size()) return Wddx2Html(*text);
    return Wddx2Html(*text) + "\n[... " + std::to_string(full_size) + " bytes]";
}

// ---- voltage file ---------------------------------------------------------

struct VoltageValues {
    // The numbers stay text from file to packet, so "12.50" is answered as "12.50" and not
    // reformatted.
    std::string progress, battery, ignition, time;
    // Set only when a valid line was taken. GetVoltageFromFile tests these flags, not the strings,
    // to decide which value is missing.
    bool has_progress = false, has_battery = false, has_ignition = false, has_time = false;
};

// A decimal number: an optional sign, digits, and at most one decimal point.
bool IsDecimalNumber(std::string_view text) {
    // Starts behind an optional sign. "-12.5", "5." and ".5" pass; "1.2.3" fails at its second
    // point, and an exponent such as "1e3" fails at the letter.
    size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    bool digits = false, point = false;
    for (; i < text.size(); i++) {
        if (text[i] >= '0' && text[i] <= '9') {
            digits = true;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    // At least one digit is needed, so an empty text, a lone sign and a lone point are refused
    // although the loop found nothing wrong with them.
    return digits;
}

using platform::StartsWithNoCase;

// Takes one trimmed line of the voltage file into the values.
void ReadVoltageLine(const std::string& line, VoltageValues* v) {
    // Blank lines and lines starting with ';' are skipped silently; they are not worth a warning.
    if (line.empty() || line[0] == ';') return;
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
        LOG_STR(LOG_WARN, "invalid entry in voltage file", line);
        return;
    }
    // Blanks after the '=' are skipped here; those at the end of the line are expected to be gone
    // already, since the caller trims the line. Nothing after the '=' gives an empty value, which
    // the number check then refuses.
    size_t start = line.find_first_not_of(" \t", eq + 1);
    std::string value = start == std::string::npos ? std::string() : line.substr(start);
    // Each entry points into the caller's VoltageValues, so one loop serves all keys. A new key
    // needs its fields there, an entry here and, if it is mandatory, a check in
    // GetVoltageFromFile.
    struct Key {
        const char* name;
        std::string* text;
        bool* seen;
        bool number;
    } keys[] = {
        {.name = "Progress", .text = &v->progress, .seen = &v->has_progress, .number = true},
        {.name = "Battery", .text = &v->battery, .seen = &v->has_battery, .number = true},
        {.name = "Ignition", .text = &v->ignition, .seen = &v->has_ignition, .number = true},
        {.name = "Time", .text = &v->time, .seen = &v->has_time, .number = false},
    };
    for (const Key& k : keys) {
        // The key is matched at the beginning of the line without regard to case, and the value is
        // found through the '=', so "battery = 12.6" yields 12.6.
        if (!StartsWithNoCase(line, k.name)) continue;
        // The values go into <number> elements of the answer: only numbers of the
        // record's width are taken; the time stamp has its own width.
        bool valid = k.number ? value.size() <= kVoltageValueMax && IsDecimalNumber(value)
                              : value.size() <= kVoltageStampMax;
        // A refused line leaves an earlier value of the same key in place. Among several valid
        // lines for one key, the last one wins.
        if (!valid) {
            LOG_STR(LOG_WARN, "invalid entry in voltage file", line);
            return;
        }
        *k.text = value;
        *k.seen = true;
        return;
    }
    LOG_STR(LOG_WARN, "unknown entry in voltage file", line);
}

// Reads a line of at most kVoltageLine characters (a longer one is read as
// several). false at the end of the file.
bool ReadVoltageFileLine(FILE* f, std::string* line) {
    line->clear();
    // Must be an int: a char could not tell EOF from a byte of the value 0xFF.
    int c;
    // The length is tested before fgetc, so no character is read and then lost when the line is
    // full. A line of 300 characters comes back as 254 and then 46.
    while (line->size() < kVoltageLine && (c = std::fgetc(f)) != EOF) {
        // True even for an empty line, so a blank line in the middle of the file does not end the
        // caller's loop.
        if (c == '\n') return true;
        line->push_back(char(c));
    }
    // Delivers a last line that has no newline. A read error also ends up here, which is why the
    // caller asks ferror after the loop.
    return !line->empty();
}

// ---- voltage from the car ---------------------------------------------------

const char kVoltageFromCarPacket[] =
    "<wddxPacket version='1.0'>\n    <header><comment>zanbGetVoltage</comment></header>\n    <data>\n"
    "        <struct>\n            <var name='CmdName'>\n                "
    "<string>zanbGetVoltage</string></var>\n"
    "            <var name='CmdParam'>\n                <array length='0'></array></var>\n        </struct>\n"
    "    </data>\n</wddxPacket>\n";

// The number of the first Return member of an answer packet. 0; -1 none; -2 no
// closing tag; -3 longer than 15 characters; -4 not digits.
int ReturnOfAnswer(const std::string& answer, long* value) {
    static const char kOpen[] = "<var name='Return'><number>";
    // This is a plain text search, not a parse: the tags must follow each other exactly as in
    // kOpen, with no white space between them.
    size_t start = answer.find(kOpen);
    if (start == std::string::npos) {
        LOG_NUM(LOG_FATAL, "unknown response from ZAN action", -1);
        return -1;
    }
    // sizeof counts the terminating zero of kOpen, hence the minus one; start then stands on the
    // first digit.
    start += sizeof kOpen - 1;
    size_t end = answer.find("</number>", start);
    if (end == std::string::npos) {
        LOG_NUM(LOG_FATAL, "missing closing tag in response from ZAN action", -2);
        return -2;
    }
    std::string digits = answer.substr(start, end - start);
    if (digits.size() > 15) {
        LOG_NUM(LOG_FATAL, "result buffer too small", -3);
        return -3;
    }
    // Checking for digits first means strtol cannot stop halfway. A sign is refused as well, so a
    // negative Return such as "-5" comes out as -4 and not as a value.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
        LOG_STR(LOG_FATAL, "invalid character in result from ZAN action", digits);
        return -4;
    }
    *value = std::strtol(digits.c_str(), nullptr, 10);
    return 0;
}

// Asks the command dispatcher for the voltages. 0 with the answer in the
// response; 1 when the library lock stayed busy (the call then ends without an
// answer); a negative code otherwise.
int GetVoltageFromCar(const CallData& call, CallResponse* response) {
    int rc = -1;
    // SemaP's result is read three ways: 0 has the lock, a negative code gives up at once, and a
    // positive one means busy and is tried again after a second. After five busy attempts, about
    // five seconds, the caller gets 1.
    for (int attempt = 0; attempt < 5; attempt++) {
        rc = SemaP(kSemaZanLib, true);
        if (rc == 0) break;
        if (rc < 0) {
            LOG_NUM(LOG_WARN, "failed locking ZAN library", -99);
            return -99;
        }
        platform::SleepMillis(1000);
    }
    if (rc != 0) {
        LOG_NUM(LOG_WARN, "value of SEMA_ZANLIB is", -1);
        return 1;
    }
    // A fresh call is built for the dispatcher with a fixed command. Only the call number is taken
    // over, so nothing the client sent reaches the command.
    CallData car;
    car.call_number = call.call_number;
    car.function_name = "bkExecute";
    car.args = kVoltageFromCarPacket;
    int result = ProcessBkExecute(car, response);
    if (result == 0)
        LOG_NUM(LOG_INFO, "successfully queried voltage values from car", 0);
    else
        LOG_NUM(LOG_ERROR, "failed executing function from ZAN library", result);
    // Released before any result is looked at, so that no return below can leave with the lock
    // held. What follows only reads the response text.
    if (SemaV(kSemaZanLib) != 0) LOG_NUM(LOG_FATAL, "failed to release ZAN library lock", -1);
    if (result != 0) return result;
    long value = 0;
    // A response without a result is treated as an empty text, which ReturnOfAnswer reports as -1.
    result = ReturnOfAnswer(response->result.value_or(std::string()), &value);
    if (result != 0) return result;
    if (value != 0) {
        LOG_NUM(LOG_WARN, "ZAN library function returned error", value);
        return -11;
    }
    return 0;
}

}  // namespace

// ---- files named by clients -------------------------------------------------

void BkSetConfigFile(const std::string& config_path) {
    // Only the directory is kept: "/etc/app.ini" gives "/etc", "/app.ini" gives "/", and "app.ini"
    // without a slash gives ".".
    size_t slash = config_path.find_last_of('/');
    std::lock_guard<std::mutex> guard(g_dir_lock);
    if (slash == std::string::npos)
        g_file_dir = ".";
    else
        g_file_dir = slash == 0 ? "/" : config_path.substr(0, slash);
}

int BkClientFilePath(std::string_view name, std::string* path) {
    // Refusing a leading '.' rules out "." and "..". Together with the ban on separators, the
    // result always names an entry directly in g_file_dir. The path is left unchanged on failure,
    // and whether the file exists is not checked here.
    if (name.empty() || name.size() > kMaxFileName || name[0] == '.') return -1;
    for (char c : name)
        if (!IsPlainNameChar(c)) return -1;
    std::lock_guard<std::mutex> guard(g_dir_lock);
    *path = g_file_dir + "/" + std::string(name);
    return 0;
}

std::string Wddx2Html(std::string_view text) {
    std::string html;
    // Leaves an eighth of extra room for entities; this is only an estimate, and the string grows
    // if it is not enough.
    html.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        // One pass over the source, so the '&' of an entity just written is not encoded again:
        // "<a&b>" becomes "&lt;a&amp;b&gt;". The apostrophe is not encoded, so the result does not
        // belong in a single-quoted attribute.
        switch (c) {
            case '&':
                html += "&amp;";
                break;
            case '<':
                html += "&lt;";
                break;
            case '>':
                html += "&gt;";
                break;
            case '"':
                html += "&quot;";
                break;
            default:
                html += c;
        }
    }
    return html;
}

// ---- bkStatus ---------------------------------------------------------------

int DumpStatus(std::string* page) {
    LastCall last = GetLastCall();
    // An alias of the caller's string; AppendEnvironmentTable further down appends to the same
    // text through the pointer.
    std::string& p = *page;
    p = "<HTML>\n<HEAD>\n";
    p += "\t<TITLE>Orvel Brasko Status Report</TITLE>\n";
    p += "</HEAD>\n<BODY>\n";
    p += "\nProcess ID of Brasko:&nbsp;<TT>" + std::to_string(platform::ProcessId());
    p += "</TT>\n<BR><BR>Number of function calls:&nbsp;<TT>" + std::to_string(GetCallCounter() - 1);
    p += "</TT>\n<BR><BR>Last function call:&nbsp;<TT>" + Wddx2Html(last.function_name);
    p += "</TT><BR>\n<P><EM><TT><BLOCKQUOTE>";
    p += StatusText(last.args, last.args_size);
    p += "\n</BLOCKQUOTE></TT></EM></P>\n";
    p += "\nLast function result:&nbsp;<TT>" + std::to_string(last.exec_status);
    p += "</TT><BR>\n<P><EM><TT><BLOCKQUOTE>";
    p += StatusText(last.result, last.result_size);
    p += "\n</BLOCKQUOTE></TT></EM></P>\n";
    // Large enough for the widest case: 11 characters for the count, 20 for each 64-bit id and 17
    // of fixed text make 68, plus the terminating zero.
    char threads[96];
    std::snprintf(threads, sizeof threads, "%d (%llu/%llu)</TT><BR><BR>", MtLiveThreads(),
                  (unsigned long long)platform::ThreadId(), (unsigned long long)MtPrimaryThreadId());
    p += "\nThreads (current/primary):&nbsp;<TT>";
    p += threads;
    AppendEnvironmentTable(page);
    p += "\n</BODY>\n</HTML>";
    return 0;
}

int BkStatus(const HttpRequest&, const CallData& call, CallResponse* response) {
    // The page is built aside and moved over at the end, so the response is not touched while the
    // status is being collected.
    std::string page;
    if (DumpStatus(&page) != 0) {
        LOG_STR(LOG_ERROR, "failed dumping Brasko status", call.function_name);
        return -4;
    }
    Answer(response, std::move(page));
    return 0;
}

// ---- bkProcStatus -----------------------------------------------------------

int BkProcStatus(const HttpRequest&, const CallData&, CallResponse* response) {
    std::string packet = "<?xml version='1.0'?>\n";
    packet += std::string("<!DOCTYPE wddxPacket SYSTEM '") + kWddxDtdAddress + "'>\n";
    packet += "<wddxPacket version='1.0'>\n";
    packet +=
        "<header><comment>Brasko result generated by function 'ProcessSpecial()/bk'</comment></header>\n";
    // Return and ProcessId go into two separate structs here, while the other packets built in
    // these functions hold their members in one.
    packet += "<data>\n<struct>\n<var name='Return'>\n<number>0</number></var>\n</struct>\n";
    packet += "<struct>\n<var name='ProcessId'>\n<number>" + std::to_string(platform::ProcessId()) +
              "</number></var>\n</struct>\n";
    packet += "</data>\n</wddxPacket>";
    Answer(response, std::move(packet));
    return 0;
}

// ---- bkIfStatus -------------------------------------------------------------

int ProcessBkIfStatus(const std::string& address, CallResponse* response) {
    // A copy, because the search for the diagnostic head writes the address it found into it, and
    // the packet has to name the address actually used.
    std::string used = address;
    int state;
    if (!used.empty()) {
        state = GetConnectionState(used.c_str());
    } else {
        FindDiagnosisHead(&used, &state);
        if (used.size() > kMaxIpAddr) used.resize(kMaxIpAddr);
    }
    const char* reachability;
    if (state < 0) {
        LOG_NUM(LOG_ERROR, "failed querying diagnosis head state", state);
        reachability = "UNKNOWN";
    } else {
        // The reachable bit alone decides the word; other bits of the state show up only in the
        // number given as Return.
        reachability = (state & STATE_DH_REACHABLE) ? "REACHABLE" : "UNREACHABLE";
    }
    int kind = 0;
    const char* device = "UNKNOWN";
    // The query takes no address, so Device describes the interface and not the host that was
    // probed. When it fails, the device stays UNKNOWN and kind is set back to 0, so that it adds
    // no bits to Return.
    if (GetInterfaceKind(&kind) >= 0) {
        switch (kind) {
            case DH_KIND_ONBOARD:
                device = "ONBOARD";
                break;
            case DH_KIND_WIRELESS:
                device = "WIRELESS";
                break;
            case DH_KIND_DOCKINGSTATION:
                device = "DOCKINGSTATION";
                break;
            case DH_KIND_SERIAL:
                device = "SERIAL";
                break;
            default:
                device = "UNKNOWN";
        }
    } else {
        kind = 0;
    }
    std::string packet =
        "<?xml version='1.0'?><!DOCTYPE wddxPacket SYSTEM 'wddx_0100.dtd'><wddxPacket version='1.0'><header>"
        "<comment>result from Brasko</comment></header><data>    <struct>        <var name='Return'><number>";
    // State bits and interface kind share one number. A negative state stays negative after the
    // OR, so the failure remains visible in Return: -1 stays -1 whatever the kind.
    packet += std::to_string(state | kind);
    packet += "</number></var>        <var name='Address'><string>";
    // The address may come from the query or from a configuration file, so it is encoded before it
    // enters the packet.
    packet += WddxEncodeEntities(used);
    packet += "</string></var>        <var name='Reachability'><string>";
    packet += reachability;
    packet += "</string></var>        <var name='Device'><string>";
    packet += device;
    packet += "</string></var>    </struct></data></wddxPacket>";
    Answer(response, std::move(packet));
    return 0;
}

int BkIfStatus(const HttpRequest& request, const CallData&, CallResponse* response) {
    std::string address, cfg_file;
    // The sources are tried in order: IpAddr first, CfgFile only without it, and with neither the
    // address stays empty, which makes ProcessBkIfStatus search for the head.
    int has_addr = QueryValue(request, "IpAddr", kMaxIpAddr, &address);
    if (has_addr < 0) {
        LOG_NUM(LOG_ERROR, "IP address query string parameter too long", long(kMaxIpAddr));
        return -14;
    }
    if (!has_addr) {
        int has_cfg = QueryValue(request, "CfgFile", kMaxCfgFile, &cfg_file);
        std::string path;
        // An over-long value is refused before BkClientFilePath is asked, and an absent one skips
        // the check altogether.
        if (has_cfg != 0 && (has_cfg < 0 || BkClientFilePath(cfg_file, &path) != 0)) {
            LOG_STR(LOG_ERROR, "configuration file must be a plain file name", cfg_file);
            return -13;
        }
        if (has_cfg > 0) {
            std::lock_guard<std::mutex> guard(g_remote_host_lock);
            // The remote host is kept process-wide; clearing it first keeps a file
            // without RemoteHost from probing the address of an earlier file.
            ReadTcpKey("RemoteHost=");
            if (ReadIniFile(path, "TCP") != 0) {
                LOG_STR(LOG_ERROR, "failed reading configuration file", cfg_file);
                return -13;
            }
            // The address is copied while the lock is still held. The probe itself runs after the
            // lock is released, so a slow host does not hold up other readers.
            address = GetRemoteHost();
            // A file that was named but gives no host is an error; it does not fall back to the
            // search for the head.
            if (address.empty()) {
                LOG_STR(LOG_ERROR, "failed getting IP addr from configuration file", cfg_file);
                return -14;
            }
            LOG_STR(LOG_INFO, "got IP address from configuration file", address);
        }
    }
    return ProcessBkIfStatus(address, response);
}

// ---- bkIdle -----------------------------------------------------------------

int ProcessBkIdle(int seconds, CallResponse* response) {
    std::string begin = GetTimeStr();
    // Blocks the calling request thread for the whole interval. The widening comes before the
    // multiplication because, for instance, 3000000 seconds would exceed 32 bits once turned into
    // milliseconds.
    platform::SleepMillis(int64_t(seconds) * 1000);
    std::string end = GetTimeStr();
    std::string packet =
        "<?xml version='1.0'?><!DOCTYPE wddxPacket SYSTEM 'wddx_0100.dtd'><wddxPacket version='1.0'><header>"
        "<comment>result from Brasko</comment></header><data>    <struct>        <var name='Return'><number>";
    // Return holds the number of seconds waited, so 0 is not the sign of success in this packet.
    packet += std::to_string(seconds);
    packet += "</number></var>        <var name='IdleBegin'><string>" + WddxEncodeEntities(begin);
    packet += "</string></var>        <var name='IdleEnd'><string>" + WddxEncodeEntities(end);
    packet += "</string></var>    </struct></data></wddxPacket>";
    Answer(response, std::move(packet));
    return 0;
}

int BkIdle(const HttpRequest& request, const CallData&, CallResponse* response) {
    std::string text;
    if (QueryValue(request, "IdleTime", kMaxIdleTime, &text) <= 0) {
        LOG_STR(LOG_ERROR, "missing idle time query string parameter", request.target);
        return -18;
    }
    // Decimal seconds; anything that is not a positive number is refused.
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so a value left from an earlier call
    // would make a good number look bad.
    errno = 0;
    long seconds = std::strtol(text.c_str(), &end, 10);
    // The whole text must be consumed, so "5x" is refused, as are "0" and "-3". The upper limit is
    // 2147483 seconds: the milliseconds still fit in 32 bits and the cast to int below loses
    // nothing.
    if (end == text.c_str() || *end != '\0' || errno != 0 || seconds <= 0 || seconds > INT32_MAX / 1000) {
        LOG_STR(LOG_ERROR, "invalid idle interval parameter", text);
        return -14;
    }
    return ProcessBkIdle(int(seconds), response);
}

// ---- bkReconfigure ----------------------------------------------------------

int BkReconfigure(const HttpRequest& request, const CallData&, CallResponse* response) {
    std::string name;
    if (QueryValue(request, "IniFile", kMaxFileName, &name) <= 0) {
        LOG_STR(LOG_ERROR, "missing initialization file query string parameter", request.target);
        return -5;
    }
    std::string path;
    // Decoding comes before the name check, so that the check sees the name that will be opened:
    // "..%2Fa.ini" becomes "../a.ini" and is refused.
    if (DecodeUrlString(&name) != 0) {
        LOG_STR(LOG_ERROR, "failed decoding file name value", name);
        return -6;
    }
    if (BkClientFilePath(name, &path) != 0) {
        LOG_STR(LOG_ERROR, "initialization file must be a plain file name", name);
        return -6;
    }
    // The success text is set only after Reconfig returned 0; on failure the response stays as it
    // was.
    if (Reconfig(path) != 0) {
        LOG_STR(LOG_ERROR, "failed reconfiguring Brasko", path);
        return -7;
    }
    Answer(response, "<HTML>Brasko reconfigured!</HTML>");
    return 0;
}

// ---- bkGetVoltage -----------------------------------------------------------

int GetVoltageFromFile(int call_number, const std::string& path, unsigned max_age, CallResponse* response) {
    // Through the path resolver: a configured name may be written the Windows
    // way ("..\data\volt.txt") and in another case than on disk.
    FILE* f = platform::PathFopen(path, "r");
    if (!f) {
        LOG_STR(LOG_WARN, "failed opening file", path);
        return -1;
    }
    VoltageValues v;
    std::string line;
    while (ReadVoltageFileLine(f, &line)) {
        // Removes the carriage return of a file written with Windows line endings.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        TrimString(&line);
        ReadVoltageLine(line, &v);
    }
    // Has to be asked before fclose, after which the stream may no longer be used. Without it, a
    // read error would look like the end of a short file.
    bool read_error = std::ferror(f) != 0;
    std::fclose(f);
    if (read_error) {
        LOG_STR(LOG_ERROR, "an error occured while reading", path);
        return -2;
    }
    // The comma operator logs first and then yields the code. The order of these four checks fixes
    // which code is returned when several values are missing: the time stamp comes first.
    if (!v.has_time) return LOG_STR(LOG_ERROR, "missing measurement timestamp", path), -3;
    if (!v.has_battery) return LOG_STR(LOG_ERROR, "missing battery voltage measurement", path), -4;
    if (!v.has_ignition) return LOG_STR(LOG_ERROR, "missing ignition voltage measurement", path), -5;
    if (!v.has_progress) return LOG_STR(LOG_ERROR, "missing progress value", path), -6;
    long age = SecondsBetween(v.time.c_str(), nullptr);
    if (age < 0) {
        LOG_STR(LOG_ERROR, "invalid measurement timestamp", v.time);
        return -7;
    }
    int result = 0;
    // An age equal to the limit still counts as fresh: with a limit of 60, 60 seconds give Return
    // 0 and 61 give 10070. The function returns 0 in both cases, so an old measurement does not
    // send BkGetVoltage to the car.
    if (age > long(max_age)) {
        LOG_NUM(LOG_WARN, "measurement timestamp too old", age);
        result = kVoltageTooOld;
    }
    std::string packet = "<?xml version='1.0'?>\n<!DOCTYPE wddxPacket SYSTEM 'wddx_0100.dtd'>\n";
    packet += "<wddxPacket version='1.0'>\n    <header>\n        <comment>result from Brasko</comment>\n";
    packet += "    </header>   \n    <data>\n        <struct>\n";
    packet += "            <var name='Return'><number>" + std::to_string(result) + "</number></var>\n";
    // The three values go in unescaped, which holds only because ReadVoltageLine lets nothing but
    // signs, digits and a point through. The time stamp is not limited that way and is not part of
    // the packet.
    packet += "            <var name='Progress'><number>" + v.progress + "</number></var>\n";
    packet += "            <var name='Battery'><number>" + v.battery + "</number></var>\n";
    packet += "            <var name='Ignition'><number>" + v.ignition + "</number>\n";
    packet += "            </var>\n        </struct>\n    </data>\n</wddxPacket>";
    response->call_number = call_number;
    Answer(response, std::move(packet));
    return 0;
}

int BkGetVoltage(const HttpRequest& request, const CallData& call, CallResponse* response) {
    // One copy serves the whole call, so the file, the age limit and the permission to ask the car
    // belong together even if the settings are re-read meanwhile.
    ServerSettings settings = GetServerSettings();
    std::string path = settings.voltage_file;
    // A configured file takes precedence, and the VoltageFile parameter is then not looked at. The
    // plain-name rule applies only to the client's name; a configured path may lie in any
    // directory.
    if (path.empty()) {
        std::string name;
        if (QueryValue(request, "VoltageFile", kMaxFileName, &name) <= 0) {
            LOG_STR(LOG_ERROR, "missing voltage file query string parameter", request.target);
            return -9;
        }
        if (DecodeUrlString(&name) != 0 || BkClientFilePath(name, &path) != 0) {
            LOG_STR(LOG_ERROR, "failed decoding voltage file name value", name);
            return -10;
        }
    }
    // Any failure with the file, from a missing file to a bad time stamp, leads on to the car,
    // provided the settings allow it.
    int rc = GetVoltageFromFile(call.call_number, path, settings.voltage_max_age, response);
    if (rc == 0) return 0;
    LOG_NUM(LOG_ERROR, "failed reading voltage values from file", rc);
    if (!settings.voltage_from_car) {
        LOG_NUM(LOG_ERROR, "access to car disabled by configuration", -1);
        return -1;
    }
    rc = GetVoltageFromCar(call, response);
    if (rc == 1) {
        // The library lock stayed busy: the call ends without an answer.
        response->result.reset();
        // The function returns 0 here, so the caller does not treat it as a failed request; the
        // status -99 alone tells that nothing was obtained.
        response->exec_status = -99;
        return 0;
    }
    if (rc != 0) {
        LOG_NUM(LOG_ERROR, "failed reading voltage values from car", rc);
        return -1;
    }
    return 0;
}

// ---- bkEnvironment ----------------------------------------------------------

bool BkEnvironmentNameAllowed(std::string_view name) {
    // The first character is checked apart from the rest because a digit is allowed only after it:
    // "A1" passes, "1A" does not.
    if (name.empty()) return false;
    if (!((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z') || name[0] == '_'))
        return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    // Names through which an environment decides which program, library or
    // start-up code runs: the loader's, the search path, and the shells'.
    if (name.substr(0, 3) == "LD_") return false;
    static const char* const kRefused[] = {"PATH",      "IFS",      "BASH_ENV",  "ENV",
                                           "SHELLOPTS", "BASHOPTS", "GCONV_PATH"};
    for (const char* refused : kRefused)
        if (name == refused) return false;
    return true;
}

int ProcessBkEnvironment(const CallData& call, CallResponse* response) {
    WddxValuePtr root;
    if (int rc = ParseCallArgs(call, &root); rc != 0) return rc;
    // Points into the tree owned by root, as do the name and value strings read below, so root has
    // to live until the loop is done.
    const WddxValue* list = WddxGetStructVar(root.get(), "Environment");
    int count = WddxGetArrayLength(list);
    {
        // The entries go into the process's environment table (never into the
        // environment itself, which request threads read); under the library
        // lock, so a library call sees all of one call's entries or none.
        std::lock_guard<std::recursive_mutex> library(MtLibraryLock());
        // Each pair is checked and set before the next is looked at, and nothing is rolled back.
        // If the second of three is refused, the first stays set and the third is never read.
        for (int i = 0; i < count; i++) {
            const WddxValue* pair = WddxGetArrayItem(list, i);
            const char* name = nullptr;
            const char* value = nullptr;
            if (!WddxGetString(&name, WddxGetStructVar(pair, "Identifier")) ||
                !WddxGetString(&value, WddxGetStructVar(pair, "Value"))) {
                LOG_NUM(LOG_ERROR, "Corrupt WDDX parameter pair: Identifier, Value", -5);
                return -5;
            }
            if (!BkEnvironmentNameAllowed(name)) {
                LOG_STR(LOG_ERROR, "environment name refused", name);
                return -6;
            }
            if (!platform::EnvTableSet(name, value)) {
                LOG_STR(LOG_ERROR, "failed setting environment entry", name);
                return -6;
            }
        }
    }
    // Built after the block above has released the library lock. A failure from here on returns -4
    // although all entries are already in the table.
    WddxValuePtr result(WddxNewStruct());
    WddxSetStructVar(result.get(), "Return", WddxNewInt(0));
    if (AssignResult(response, result.get()) != 0) {
        LOG_NUM(LOG_ERROR, "failed assigning result to server response", -4);
        return -4;
    }
    return 0;
}

// The entries come from the call's packet alone; query parameters are ignored.
int BkEnvironment(const HttpRequest&, const CallData& call, CallResponse* response) {
    return ProcessBkEnvironment(call, response);
}
