// The device-server side of RFC 2217 over a simulated line (see simpeer.h).
#include "sim/simpeer.h"

using namespace platform;

std::string SimPeerStart(SimPeer* peer, SimLine* line) {
    SimLineLog(line, "connect " + std::to_string(peer->id));
    return TelnetSay(&peer->agreement, kTelnetWill, kOptionBinary) +
           TelnetSay(&peer->agreement, kTelnetDo, kOptionBinary);
}

std::string SimPeerFeed(SimPeer* peer, SimLine* line, const char* bytes, size_t count) {
    TelnetInput in;
    TelnetFeed(&peer->parser, bytes, count, &in);
    std::string reply;
    for (const auto& [verb, option] : in.options)
        reply += TelnetAnswer(&peer->agreement, verb, option);
    SimLineReceive(line, in.data);
    for (const std::string& sub : in.subs) {
        if (uint8_t(sub[0]) != kOptionComPort || sub.size() < 2) continue;
        bool answered = false;
        std::string value = SimLineCommand(line, uint8_t(sub[1]), sub.substr(2), &answered);
        if (answered) reply += ComPortMessage(uint8_t(uint8_t(sub[1]) + kComPortServerOffset), value);
    }
    return reply;
}

std::string SimPeerData(const std::string& bytes) {
    return TelnetEscape(bytes);
}
