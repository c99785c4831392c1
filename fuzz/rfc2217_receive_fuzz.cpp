// Fuzz target of the RFC 2217 receive side. The input is cut at arbitrary
// points (its first byte picks the piece length) and fed piece by piece to the
// Telnet parser and to the simulated device server, which applies every
// COM-PORT-OPTION command to its line. Checks: the parser's result does not
// depend on where the input was cut, subnegotiations stay within their bound,
// and escaping line data and parsing it back gives the data.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/rfc2217.h"
#include "sim/simpeer.h"

namespace {

platform::TestClock g_clock;

platform::TelnetInput Parse(const std::string& bytes, size_t piece) {
    platform::TelnetParser parser;
    platform::TelnetInput in;
    for (size_t at = 0; at < bytes.size(); at += piece)
        platform::TelnetFeed(&parser, bytes.data() + at, std::min(piece, bytes.size() - at), &in);
    return in;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::SetClock(&g_clock);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t piece = data[0] % 16 + 1;
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    platform::TelnetInput whole = Parse(bytes, bytes.size() + 1);
    platform::TelnetInput cut = Parse(bytes, piece);
    if (whole.data != cut.data || whole.options != cut.options || whole.subs != cut.subs) std::abort();
    for (const std::string& sub : whole.subs)
        if (sub.empty() || sub.size() > platform::kTelnetMaxSub) std::abort();
    if (Parse(platform::TelnetEscape(bytes), piece).data != bytes) std::abort();

    SimLine line;
    SimLineInit(&line);
    SimPeer peer;
    SimPeerStart(&peer, &line);
    for (size_t at = 0; at < bytes.size(); at += piece)
        SimPeerFeed(&peer, &line, bytes.data() + at, std::min(piece, bytes.size() - at));
    return 0;
}
