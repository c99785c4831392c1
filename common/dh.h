// Reachability of the diagnostic head, the networked interface device through
// which the workshop PC talks to the vehicle.
//
// GetConnectionState judges one address in three stages: an ICMP echo (is the
// head on the network), a listen for its heartbeat on UDP port 1112 (is it
// connected), and a listen for its connection-request datagram on UDP port 1110
// (is it offering itself). The echo probe, the ports and the listening times are
// process-wide settings (DhSetProbeConfig) so tests can use a fake echo and free
// ports; the defaults are the real ones. A probe holds its sockets only while it
// listens; two probes at the same moment compete for the ports and the second
// gets -1 from its listener. Everything logs in the module "common/dh".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/icmp.h"

// Connection state bits (GetConnectionState).
enum DhState {
    STATE_DH_REACHABLE = 1,    // at least one echo reply came back
    STATE_DH_AVAILABLE = 2,    // a valid connection request from this address arrived
    STATE_DH_CONNECTED = 4,    // a heartbeat arrived
    STATE_DH_UNREACHABLE = 8,  // no echo reply
};

// Interface kinds (GetInterfaceKind).
enum DhInterfaceKind {
    DH_KIND_UNKNOWN = 0x100,
    DH_KIND_ONBOARD = 0x200,
    DH_KIND_WIRELESS = 0x400,
    DH_KIND_DOCKINGSTATION = 0x800,
    DH_KIND_SERIAL = 0x1000,
};

constexpr uint16_t kDhHeartbeatPort = 1112;
constexpr uint16_t kDhConnRqstPort = 1110;
constexpr size_t kDhDatagramMax = 256;

// The probe's settings; the defaults are those of the workshop.
struct DhProbeConfig {
    EchoProbe* echo = nullptr;  // nullptr: RealEchoProbe()
    PingParams ping;            // 5 requests, TTL 30, 200 ms pause, 10/300 ms time-outs
    uint16_t heartbeat_port = kDhHeartbeatPort;
    uint16_t request_port = kDhConnRqstPort;
    int heartbeat_timeout_ms = 500;
    int request_timeout_ms = 2100;
};

// The current settings (a copy). Thread-safe.
DhProbeConfig DhGetProbeConfig();
// Installs new settings and returns the previous ones. Thread-safe.
DhProbeConfig DhSetProbeConfig(const DhProbeConfig& config);

// A parsed connection-request datagram. Only host_addr is used afterwards.
struct DiagHeadRequest {
    uint8_t head_type = 0;  // 0xC0 or 0xC4
    int msg_len = 0;        // the length field
    std::string command;    // at most 32 characters
    std::string host_name;  // at most 16 characters
    std::string host_addr;  // dotted IPv4 address, at most 31 characters
    unsigned long reserved = 0;
    int offset = 0;          // length of the labelled section
    int trailing_count = 0;  // bytes after the labelled section
    long essid = 0;
    long ch_qual = 0;
    std::string netmask;  // dotted
    std::string gateway;  // dotted, empty when the datagram names none
    std::vector<uint8_t> trailing;
};

// Probes the address (dotted or host name) with the current settings. Returns
// the state bits (8, 1, 1+4 or 1+2), or -1 ping failed, -3 invalid connection
// request or one from another address. (-2 is kept for a heartbeat failure.)
int GetConnectionState(const char* address);
// The same with explicit settings.
int GetConnectionStateWith(const char* address, const DhProbeConfig& config);

// No search for a head is made: 0 with an empty address and the state 8.
int FindDiagnosisHead(std::string* address, int* state);

// 0 with the kind DH_KIND_UNKNOWN.
int GetInterfaceKind(int* kind);

// The names of the set bits, each followed by a blank, in the order 8, 1, 4, 2.
std::string ConnectionStateText(int state);

// Listens once on the heartbeat port for any datagram; heartbeat tells whether
// one came (it is then dumped to standard output). 0; -1 socket not opened.
int ListenForHeartbeat(const char* address, bool* heartbeat, const DhProbeConfig& config);

// Listens once on the connection-request port. 1 a valid request from that
// address (request filled); 0 none within the time-out; -1 socket not opened;
// -2 datagram invalid; -3 request from another address.
int ListenForConnRqst(const char* address, DiagHeadRequest* request, const DhProbeConfig& config);

// Parses a connection-request datagram of len bytes; nothing outside them is
// read. 0, or -1 to -11 for the field that failed; -12 a text field longer than
// its record field.
int AnalyzeConnRqst(const uint8_t* data, size_t len, DiagHeadRequest* request);

// The console dump of a heartbeat datagram: "\n\ndump of datagram (n bytes):\n  ",
// the bytes as "%2X ", sixteen per line, each line ended by "\n  ", then "\n".
std::string DhDumpDatagram(const uint8_t* data, size_t len);

// Builds a DHCPDISCOVER message for the hardware address with the transaction id.
std::vector<uint8_t> DhcpBuildDiscover(const uint8_t mac[6], uint32_t xid);

// Broadcasts a DHCPDISCOVER from the first non-loopback IPv4 address and waits
// timeout_s seconds for any answer. 0 with present set; -1 negative time-out;
// -2 no local address; -3 no hardware address; -5 socket not opened; -6 send
// failed; -7 not all bytes sent; -9 wait failed.
int IsDhcpServerPresent(int timeout_s, bool* present);
