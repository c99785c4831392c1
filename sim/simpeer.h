// The device-server side of RFC 2217 for a simulated line: what tcusim says to
// each client connection. It agrees to binary transmission both ways and to the
// COM port option, hands line data to the SimLine, applies every COM-PORT-OPTION
// command to it and answers as a device server does (the code plus 100 and the
// setting now in force). No sockets here: the caller moves the bytes.
#pragma once

#include <string>

#include "platform/rfc2217.h"
#include "sim/simline.h"

struct SimPeer {
    int id = 0;
    platform::TelnetParser parser;
    platform::TelnetAgreement agreement{{platform::kOptionBinary, platform::kOptionSuppressGoAhead},
                                        {platform::kOptionBinary, platform::kOptionComPort},
                                        {}};
};

// The bytes a new connection starts with (our side of the negotiation); logs
// "connect <id>".
std::string SimPeerStart(SimPeer* peer, SimLine* line);

// Takes bytes received from the client; returns what to send back (option
// answers and COM-PORT-OPTION answers).
std::string SimPeerFeed(SimPeer* peer, SimLine* line, const char* bytes, size_t count);

// Line data of the far end for the wire (0xFF doubled).
std::string SimPeerData(const std::string& bytes);
