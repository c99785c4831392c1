// Telnet with the COM port control option (RFC 2217): the byte-level codec that
// both ends of a networked serial line share.
//
// The receiving side feeds whatever arrives from the socket into a TelnetParser;
// the parser sorts it into line data (with the doubled 0xFF undone), option
// negotiations (WILL, WONT, DO, DONT) and subnegotiations, and keeps its state
// between calls, so a command may arrive split over any number of reads.
// The sending side builds its bytes with the Telnet* and ComPort* functions.
//
// Plain functions over plain records; no state outside them, so any thread may
// use its own parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Telnet command bytes.
constexpr uint8_t kTelnetSe = 240;
constexpr uint8_t kTelnetNop = 241;
constexpr uint8_t kTelnetSb = 250;
constexpr uint8_t kTelnetWill = 251;
constexpr uint8_t kTelnetWont = 252;
constexpr uint8_t kTelnetDo = 253;
constexpr uint8_t kTelnetDont = 254;
constexpr uint8_t kTelnetIac = 255;

// Telnet options in use.
constexpr uint8_t kOptionBinary = 0;
constexpr uint8_t kOptionSuppressGoAhead = 3;
constexpr uint8_t kOptionComPort = 44;

// COM-PORT-OPTION commands of the client; the server answers each with the
// same code plus kComPortServerOffset.
enum ComPortCommand : uint8_t {
    kComSetBaudrate = 1,       // 4 bytes, most significant first; 0 asks for the current rate
    kComSetDatasize = 2,       // 5..8; 0 asks
    kComSetParity = 3,         // 1 none, 2 odd, 3 even, 4 mark, 5 space; 0 asks
    kComSetStopsize = 4,       // 1 one, 2 two, 3 one and a half; 0 asks
    kComSetControl = 5,        // see the kControl* values
    kComNotifyLinestate = 6,   // server to client: line state bits
    kComNotifyModemstate = 7,  // server to client: modem state bits
    kComFlowSuspend = 8,
    kComFlowResume = 9,
    kComSetLinestateMask = 10,
    kComSetModemstateMask = 11,
    kComPurgeData = 12,
};
constexpr uint8_t kComPortServerOffset = 100;
constexpr int kComPortCommandCount = 13;  // codes 0..12

// Values of kComSetControl.
enum ComPortControl : uint8_t {
    kControlAskFlow = 0,
    kControlNoFlow = 1,
    kControlXonXoff = 2,
    kControlHardware = 3,
    kControlAskDtr = 7,
    kControlDtrOn = 8,
    kControlDtrOff = 9,
    kControlAskRts = 10,
    kControlRtsOn = 11,
    kControlRtsOff = 12,
};

// Longest subnegotiation payload kept; longer ones are dropped whole.
constexpr size_t kTelnetMaxSub = 64;

// The receiver's state between reads.
struct TelnetParser {
    int state = 0;
    uint8_t verb = 0;
    std::string sub;
    bool sub_too_long = false;
};

// What one call of TelnetFeed sorted out, appended in arrival order per kind.
struct TelnetInput {
    std::string data;                                  // line data, 0xFF undoubled
    std::vector<std::pair<uint8_t, uint8_t>> options;  // (verb, option) of WILL/WONT/DO/DONT
    std::vector<std::string> subs;                     // subnegotiations: option byte, then payload
};

// Feeds received bytes into the parser and appends what they complete to *in.
// Unknown commands are skipped; never fails.
void TelnetFeed(TelnetParser* parser, const char* bytes, size_t count, TelnetInput* in);

// Line data for the wire: every 0xFF doubled.
std::string TelnetEscape(const std::string& data);

// IAC <verb> <option>.
std::string TelnetOption(uint8_t verb, uint8_t option);

// IAC SB 44 <code> <value, 0xFF doubled> IAC SE.
std::string ComPortMessage(uint8_t code, const std::string& value);

// A 32-bit number as the four bytes of a baud-rate value, and back (0 when the
// text is not four bytes long).
std::string ComPortBaudValue(uint32_t rate);
uint32_t ComPortBaudFromValue(const std::string& value);

// One side's option negotiation: the options it performs itself (`we`: a DO is
// answered WILL) and those it lets the peer perform (`they`: a WILL is answered
// DO); every other request is refused. Each verb and option is said only once,
// so two sides never answer each other in a loop.
struct TelnetAgreement {
    std::set<uint8_t> we;
    std::set<uint8_t> they;
    std::set<int> said;  // verb * 256 + option already sent
};

// Records and returns IAC <verb> <option>, or nothing when it was said before.
std::string TelnetSay(TelnetAgreement* agreement, uint8_t verb, uint8_t option);

// The answer to a received WILL, WONT, DO or DONT (possibly nothing).
std::string TelnetAnswer(TelnetAgreement* agreement, uint8_t verb, uint8_t option);

}  // namespace platform
