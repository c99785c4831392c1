// The small UDP layer of the interface reachability probe: open a bound socket
// that may broadcast, wait for one datagram with a time-out, send one datagram.
//
// Sockets are plain descriptors; the caller closes them with UdpClose. Every
// failure is logged in the module "common/udp" together with the system's error
// text. All functions may be called from any thread; they share no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Makes a UDP socket that may send broadcasts and binds it to the dotted local
// address (nullptr or "" for all addresses) and the port (0: any free port).
// Returns the socket, or -1 no socket, -2 broadcast option not set, -4 bind failed
// (also for a local address that is not a dotted IPv4 address).
int UdpOpen(const char* local_addr, uint16_t port);

// Waits at most timeout_ms for one datagram and receives it into buf (cleared
// first; a longer datagram is cut to size). sender gets the sender's dotted
// address. Returns the number of bytes, or -1 wait failed, -2 time-out,
// -3 receive failed.
int UdpRecvFrom(int sock, int timeout_ms, std::string* sender, uint8_t* buf, size_t size);

// Sends one datagram to the dotted address and port. Returns the bytes sent or -1.
int UdpSendTo(int sock, const char* addr, uint16_t port, const void* data, size_t len);

// A plain unbound UDP socket, or -1.
int UdpCreate();

// The local port a socket is bound to, or -1.
int UdpLocalPort(int sock);

// Closes a socket made here. 0, or -1 when the close failed.
int UdpClose(int sock);
