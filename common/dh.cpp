// Reachability probe of the diagnostic head: echo, heartbeat and connection
// request, the parser of the connection-request datagram and the DHCP test.
#include "common/dh.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string_view>

#include "common/prglog.h"
#include "common/udp.h"

namespace {

// Judges an address in stages, each run only while the ones before leave the answer open: echo,
// heartbeat listen, connection-request listen. GetConnectionState copies the shared settings under
// a lock and passes the copy on, so a change made meanwhile does not reach a probe already
// running. A received request goes through AnalyzeConnRqst, which walks the fields with a bounded
// cursor and gives the labelled section a narrower cursor of its own. The DHCP test is a separate
// path: it finds a local address, broadcasts a discover message and waits for an answer.
const char kLogModule[] = "common/dh";

// Guards g_config, which both accessors copy as a whole. Only the pointer to the echo probe is
// copied, so an installed probe must outlive every use of the settings.
std::mutex g_config_lock;
DhProbeConfig g_config;

// Widths of the text fields of DiagHeadRequest.
constexpr size_t kCommandMax = 32;
constexpr size_t kHostNameMax = 16;
constexpr size_t kHostAddrMax = 31;
// The largest value, 999999999, fits a 32-bit int, so the offset can be narrowed to int without
// loss.
constexpr size_t kNumberMax = 9;  // digits of a number field; keeps every value in range

// Label lengths of the labelled section; the labels are skipped, not compared.
constexpr size_t kEssidLabel = 7;    // "ESSID: "
// The counts include the blank after the colon, so a skip ends on the first character of the
// value.
constexpr size_t kChQualLabel = 9;   // "CH_QUAL: "
constexpr size_t kNetmaskLabel = 9;  // "NETMASK: "
constexpr size_t kGatewayLabel = 9;  // "GATEWAY: "

// Reads the datagram's space-separated fields. Every read stays below `end`,
// which is never beyond the datagram's real length.
struct FieldCursor {
    const uint8_t* data;
    // Must not exceed end: Skip subtracts the two as unsigned numbers, and a larger pos would wrap
    // to a huge remainder.
    size_t pos;
    size_t end;

    // The text up to the next space or the end; the space is not consumed.
    std::string_view Field() {
        size_t start = pos;
        // At a space or at the end the result is empty. The number and address parsers refuse an
        // empty field, which is how a datagram cut short is noticed.
        while (pos < end && data[pos] != ' ')
            pos++;
        return std::string_view(reinterpret_cast<const char*>(data) + start, pos - start);
    }
    // Compares n with what is left instead of adding first, so the sum cannot overflow. With pos
    // 10 and end 12, a skip of 7 stops at 12.
    void Skip(size_t n) { pos = n < end - pos ? pos + n : end; }
    void SkipBlanks() {
        while (pos < end && data[pos] == ' ')
            pos++;
    }
};

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character that IsHexDigit has accepted; anything else would fall through to the
// upper-case branch.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// A field of hexadecimal digits only (1 to 8 of them).
bool ParseHex(std::string_view field, unsigned long* value) {
    // Eight digits give at most FFFFFFFF, which fits an unsigned long of 32 bits too.
    if (field.empty() || field.size() > 8) return false;
    unsigned long v = 0;
    for (char c : field) {
        if (!IsHexDigit(c)) return false;
        // "1F" gives 1, then 1 * 16 + 15 = 31.
        v = v * 16 + HexValue(c);
    }
    *value = v;
    return true;
}

// A field of decimal digits only (1 to 9 of them).
bool ParseDecimal(std::string_view field, long* value) {
    if (field.empty() || field.size() > kNumberMax) return false;
    long v = 0;
    for (char c : field) {
        // Signs and blanks are refused as well, so the result is never negative. The caller's
        // variable is untouched on this path.
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

// A dotted IPv4 address of at most 31 characters.
bool ParseDotted(std::string_view field, std::string* text) {
    if (field.empty() || field.size() > kHostAddrMax) return false;
    // inet_pton needs a terminated string, and the view points into the datagram, where no
    // terminator follows.
    std::string s(field);
    in_addr addr;
    // Needs all four parts: "127.0.0" is refused.
    if (inet_pton(AF_INET, s.c_str(), &addr) != 1) return false;
    *text = s;
    return true;
}

// Logs a failure in the calling function and yields its code.
#define FAIL(code, message) (LOG_NUM(LOG_ERROR, (message), (code)), (code))

// The labelled section: ESSID, channel qualifier, netmask and gateway.
int AnalyzeLabelledSection(FieldCursor c, DiagHeadRequest* r) {
    c.Skip(kEssidLabel);
    if (!ParseDecimal(c.Field(), &r->essid)) return FAIL(-8, "failed converting ESSID to number");
    c.Skip(1);
    c.Skip(kChQualLabel);
    // The number may be padded on the left, as in "  5"; without this step Field would stop at the
    // first blank and return nothing.
    c.SkipBlanks();
    if (!ParseDecimal(c.Field(), &r->ch_qual))
        return FAIL(-9, "failed converting channel qualifier to number");
    c.Skip(1);
    c.Skip(kNetmaskLabel);
    if (!ParseDotted(c.Field(), &r->netmask)) return FAIL(-10, "invalid IP netmask format");
    c.Skip(1);
    c.Skip(kGatewayLabel);
    r->gateway.clear();
    // A blank or the end of the section here means that no gateway is named. That is valid and
    // leaves the text empty; only a malformed address fails.
    if (c.pos < c.end && c.data[c.pos] != ' ') {
        if (!ParseDotted(c.Field(), &r->gateway)) return FAIL(-11, "invalid IP gateway address format");
    }
    return 0;
}

}  // namespace

DhProbeConfig DhGetProbeConfig() {
    std::lock_guard<std::mutex> guard(g_config_lock);
    return g_config;
}

DhProbeConfig DhSetProbeConfig(const DhProbeConfig& config) {
    std::lock_guard<std::mutex> guard(g_config_lock);
    // Read and replaced under one lock, so the caller gets exactly the settings it displaced and
    // can put them back later.
    DhProbeConfig previous = g_config;
    g_config = config;
    return previous;
}

int AnalyzeConnRqst(const uint8_t* data, size_t len, DiagHeadRequest* r) {
    *r = DiagHeadRequest{};
    // Each length test stands before the byte it covers, and the short circuit keeps a shorter
    // datagram from being read past its end. Every failure returns at once with the fields parsed
    // so far left in the record, so the record is complete only after a 0.
    if (len < 1 || data[0] != '#') return FAIL(-1, "invalid initial character in datagram");
    if (len < 2 || data[1] != 'c') return FAIL(-2, "invalid upper byte in dignosis head type");
    if (len < 3 || (data[2] != '0' && data[2] != '4'))
        return FAIL(-3, "invalid lower byte in dignosis head type");
    r->head_type = data[2] == '0' ? 0xC0 : 0xC4;
    unsigned long msg_len = 0;
    // Bytes 5 and 6 hold the total length as two hexadecimal digits; bytes 3 and 4 are not
    // examined.
    if (len < 7 || !ParseHex(std::string_view(reinterpret_cast<const char*>(data) + 5, 2), &msg_len))
        return FAIL(-4, "failed converting length string to number");
    r->msg_len = int(msg_len);
    // Two digits reach 255 at most, so a full buffer of 256 bytes is refused here.
    if (msg_len != len) return FAIL(-5, "invalid message length value");

    FieldCursor c{data, 11, len};
    // A datagram of 7 to 10 bytes can pass the length check yet ends before the text fields start;
    // this keeps pos within end.
    if (len < c.pos) c.pos = len;
    std::string_view command = c.Field();
    if (command.size() > kCommandMax) return FAIL(-12, "command name too long");
    r->command.assign(command);
    // Steps over exactly one separator. A second blank would make the next field empty.
    c.Skip(1);
    std::string_view host_name = c.Field();
    if (host_name.size() > kHostNameMax) return FAIL(-12, "host name too long");
    r->host_name.assign(host_name);
    c.Skip(1);
    if (!ParseDotted(c.Field(), &r->host_addr)) return FAIL(-6, "invalid host IP address format");
    c.Skip(1);
    if (!ParseHex(c.Field(), &r->reserved)) return FAIL(-7, "failed converting reserved string to number");
    c.Skip(1);
    long offset = 0;
    if (!ParseDecimal(c.Field(), &offset)) return FAIL(-8, "failed converting offset string to number");
    r->offset = int(offset);

    // The labelled section follows one separator and is offset bytes long; the
    // rest of the datagram is trailing bytes, of which there must be one at least.
    long trailing = long(len) - long(c.pos) - offset - 1;
    // A datagram of 108 bytes whose offset field "66" ends at position 39 leaves 108 - 39 - 66 - 1
    // = 2 trailing bytes. An offset that is too large makes the result zero or negative, so this
    // test also keeps the section below inside the datagram.
    if (trailing < 1) return FAIL(-9, "invalid number of trailing bytes");
    r->trailing_count = int(trailing);
    size_t section = c.pos + 1;
    int rc = AnalyzeLabelledSection(FieldCursor{data, section, section + size_t(offset)}, r);
    if (rc != 0) return rc;
    r->trailing.assign(data + (len - size_t(trailing)), data + len);
    return 0;
}

std::string DhDumpDatagram(const uint8_t* data, size_t len) {
    std::string out = "\n\ndump of datagram (" + std::to_string(len) + " bytes):\n  ";
    char hex[8];
    for (size_t i = 0; i < len; i++) {
        std::snprintf(hex, sizeof hex, "%2X ", data[i]);
        out += hex;
        // Breaks after the 16th byte, so a dump of exactly 16 bytes closes with an empty indented
        // line.
        if (i % 16 == 15) out += "\n  ";
    }
    out += "\n";
    return out;
}

// The address serves only the log texts; a datagram from any sender counts as a heartbeat.
int ListenForHeartbeat(const char* address, bool* heartbeat, const DhProbeConfig& config) {
    *heartbeat = false;
    int sock = UdpOpen(nullptr, config.heartbeat_port);
    if (sock < 0) return -1;
    uint8_t buf[kDhDatagramMax];
    std::string sender;
    int n = UdpRecvFrom(sock, config.heartbeat_timeout_ms, &sender, buf, sizeof buf);
    // A time-out and a receive error both end here and return 0 without a heartbeat, so the caller
    // goes on to the next stage.
    if (n < 0) {
        LOG_STR(LOG_ERROR, "no heartbeat message within timeout", address ? address : "");
    } else {
        *heartbeat = true;
        LOG_STR(LOG_INFO, "heartbeat message thru local <" + sender + ">", address ? address : "");
        std::string dump = DhDumpDatagram(buf, size_t(n));
        std::fwrite(dump.data(), 1, dump.size(), stdout);
        std::fflush(stdout);
    }
    UdpClose(sock);
    return 0;
}

int ListenForConnRqst(const char* address, DiagHeadRequest* request, const DhProbeConfig& config) {
    int sock = UdpOpen(nullptr, config.request_port);
    if (sock < 0) return -1;
    uint8_t buf[kDhDatagramMax];
    std::string sender;
    int n = UdpRecvFrom(sock, config.request_timeout_ms, &sender, buf, sizeof buf);
    // Closed before the result is judged, which covers all the returns below.
    UdpClose(sock);
    // -2 is the time-out, an ordinary outcome; other negative values are errors.
    if (n == -2) {
        LOG_STR(LOG_ERROR, "no broadcast message within timeout", address ? address : "");
        return 0;
    }
    if (n < 0) return -2;
    LOG_STR(LOG_INFO, "broadcast message thru local <" + sender + ">", address ? address : "");
    if (AnalyzeConnRqst(buf, size_t(n), request) != 0) {
        LOG_STR(LOG_ERROR, "failed analyzing datagram", sender);
        return -2;
    }
    // Compares texts, and takes the address named inside the datagram, not the one it was sent
    // from.
    if (request->host_addr != (address ? address : "")) {
        LOG_STR(LOG_ERROR, "broadcast source address mismatch", request->host_addr);
        return -3;
    }
    return 1;
}

int GetConnectionState(const char* address) {
    return GetConnectionStateWith(address, DhGetProbeConfig());
}

int GetConnectionStateWith(const char* address, const DhProbeConfig& config) {
    std::string host = address ? address : "";
    EchoProbe* echo = config.echo ? config.echo : RealEchoProbe();
    PingStats stats;
    // A failed ping outranks the statistics: even with replies counted the result is -1.
    if (echo->Ping(host, config.ping, &stats) != 0) {
        LOG_STR(LOG_ERROR, "error while trying to ping", host);
        return -1;
    }
    // Returns before any socket is opened, so an absent head costs no listening time.
    if (stats.replies == 0) {
        LOG_STR(LOG_INFO, "host unreachable by means of ICMP", host);
        return STATE_DH_UNREACHABLE;
    }
    char text[320];
    // The host is cut to 200 characters so that the whole message, with three numbers, fits the
    // buffer.
    std::snprintf(text, sizeof text, "%d requests, %d replies from <%s>, avg. round trip time %d [ms]",
                  stats.sent, stats.replies, host.substr(0, 200).c_str(), stats.avg_ms);
    LOG_NUM(LOG_INFO, text, STATE_DH_REACHABLE);

    bool heartbeat = false;
    // A listener that could not open its port does not end the probe; the request stage still
    // runs.
    if (ListenForHeartbeat(host.c_str(), &heartbeat, config) != 0) {
        LOG_STR(LOG_INFO, "failed listening for connection heartbeat", host);
    } else if (heartbeat) {
        LOG_STR(LOG_INFO, "connected heartbeats received", host);
        // A heartbeat settles the matter, so connected and available are not reported together.
        return STATE_DH_REACHABLE | STATE_DH_CONNECTED;
    }

    DiagHeadRequest request;
    int rc = ListenForConnRqst(host.c_str(), &request, config);
    // The port could not be opened, so only what the echo has shown is reported.
    if (rc == -1) {
        LOG_STR(LOG_INFO, "failed listening for connection heartbeat", host);
        return STATE_DH_REACHABLE;
    }
    // An invalid request and one naming another address both become -3 for the caller; the log
    // keeps the listener's own code.
    if (rc < 0) {
        LOG_NUM(LOG_ERROR, "error while trying to receive connection requests", rc);
        return -3;
    }
    if (rc == 1) {
        LOG_STR(LOG_INFO, "connection requests received", host);
        return STATE_DH_REACHABLE | STATE_DH_AVAILABLE;
    }
    LOG_STR(LOG_INFO, "no connection requests within timeout", host);
    return STATE_DH_REACHABLE;
}

int FindDiagnosisHead(std::string* address, int* state) {
    address->clear();
    *state = STATE_DH_UNREACHABLE;
    return 0;
}

int GetInterfaceKind(int* kind) {
    *kind = DH_KIND_UNKNOWN;
    return 0;
}

std::string ConnectionStateText(int state) {
    static const struct {
        int bit;
        const char* name;
    } kNames[] = {{STATE_DH_UNREACHABLE, "STATE_DH_UNREACHABLE"},
                  {STATE_DH_REACHABLE, "STATE_DH_REACHABLE"},
                  {STATE_DH_CONNECTED, "STATE_DH_CONNECTED"},
                  {STATE_DH_AVAILABLE, "STATE_DH_AVAILABLE"}};
    std::string text;
    // The order of the table is the order of the output: 7 gives reachable, connected, available.
    // Bits without an entry add nothing.
    for (const auto& n : kNames)
        if (state & n.bit) text += std::string(n.name) + " ";
    return text;
}

std::vector<uint8_t> DhcpBuildDiscover(const uint8_t mac[6], uint32_t xid) {
    // The fixed part of a BOOTP message before the options. Starting from zeros leaves the address
    // fields and the unused rest of the hardware address field empty.
    std::vector<uint8_t> m(236, 0);
    m[0] = 1;  // BOOTREQUEST
    m[1] = 1;  // Ethernet
    m[2] = 6;  // hardware address length
    // The transaction id goes out with its highest byte first: 0x01020304 becomes 1, 2, 3, 4.
    m[4] = uint8_t(xid >> 24);
    m[5] = uint8_t(xid >> 16);
    m[6] = uint8_t(xid >> 8);
    m[7] = uint8_t(xid);
    std::memcpy(&m[28], mac, 6);  // chaddr
    // Marks what follows as DHCP options, each written as a code, a length and that many bytes.
    const uint8_t cookie[] = {99, 130, 83, 99};
    m.insert(m.end(), cookie, cookie + 4);
    const uint8_t message_type[] = {53, 1, 1};  // DHCPDISCOVER
    m.insert(m.end(), message_type, message_type + 3);
    m.insert(m.end(), {61, 7, 1});  // client identifier: type 1 and the hardware address
    m.insert(m.end(), mac, mac + 6);
    m.insert(m.end(), {60, 3, 'B', 'K', 'D'});    // vendor class identifier
    m.insert(m.end(), {55, 5, 1, 3, 6, 12, 15});  // parameter request list
    // The end option has no length byte and must stay last, since readers stop there.
    m.push_back(255);
    return m;
}

namespace {

// The first IPv4 address of an interface that is up and not the loopback, and
// that interface's hardware address. -2 no address, -3 no hardware address.
int FirstLocalAddress(std::string* address, uint8_t mac[6]) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return -2;
    std::string ifname;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // An interface may have no address at all, so the pointer is tested before the family is
        // read.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        if ((i->ifa_flags & IFF_LOOPBACK) || !(i->ifa_flags & IFF_UP)) continue;
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
        *address = text;
        ifname = i->ifa_name;
        break;
    }
    // -3 is provisional: it lets the second pass run, and finding the hardware address turns it
    // into 0.
    int rc = ifname.empty() ? -2 : -3;
    // The list holds the hardware address as a separate entry under the same interface name, hence
    // a second pass.
    for (ifaddrs* i = list; i && rc == -3; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_PACKET || ifname != i->ifa_name) continue;
        const sockaddr_ll* ll = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
        // The caller's array holds six bytes, so hardware addresses of other lengths are passed
        // over.
        if (ll->sll_halen != 6) continue;
        std::memcpy(mac, ll->sll_addr, 6);
        rc = 0;
    }
    freeifaddrs(list);
    return rc;
}

}  // namespace

int IsDhcpServerPresent(int timeout_s, bool* present) {
    *present = false;
    if (timeout_s < 0) return FAIL(-1, "timeout value [sec] must be non negative value");
    std::string local;
    uint8_t mac[6] = {};
    int rc = FirstLocalAddress(&local, mac);
    if (rc == -2) return FAIL(-2, "failed querying local host IP addresses");
    if (rc == -3) return FAIL(-3, "failed querying local MAC address");
    std::random_device random;
    // Joins two 16-bit draws: 0x1234 and 0x5678 make 0x12345678.
    uint32_t xid = (uint32_t(random() & 0xffff) << 16) | (random() & 0xffff);
    std::vector<uint8_t> discover = DhcpBuildDiscover(mac, xid);
    // DHCP clients receive on port 68 and servers on port 67, so the socket must be bound to 68
    // for an answer to arrive.
    int sock = UdpOpen(local.c_str(), 68);
    if (sock < 0) return FAIL(-5, "failed opening DHCP client socket");
    LOG_STR(LOG_INFO, "Sending DHCPDISCOVER to", "255.255.255.255");
    int sent = UdpSendTo(sock, "255.255.255.255", 67, discover.data(), discover.size());
    if (sent < 0) {
        UdpClose(sock);
        return FAIL(-6, "failed sending DHCP request");
    }
    if (size_t(sent) != discover.size()) {
        char text[64];
        std::snprintf(text, sizeof text, "%d != %d", sent, int(discover.size()));
        LOG_STR(LOG_ERROR, "Failed sending all bytes", text);
        UdpClose(sock);
        return -7;
    }
    uint8_t buf[kDhDatagramMax];
    std::string sender;
    int n = UdpRecvFrom(sock, timeout_s * 1000, &sender, buf, sizeof buf);
    UdpClose(sock);
    if (n >= 0) {
        *present = true;
        LOG_STR(LOG_INFO, "got DHCPOFFER", sender);
        return 0;
    }
    // Silence is a valid finding: 0 is returned and present stays false.
    if (n == -2) {
        LOG_NUM(LOG_INFO, "a timeout occcured while waiting for DHCPOFFER", timeout_s);
        return 0;
    }
    return FAIL(-9, "an error occcured while waiting for DHCPOFFER");
}
