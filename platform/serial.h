// The networked serial adapter: the library through which a program drives one
// serial port of a device server over TCP/IP.
//
// SerialAdapter carries the adapter library's operations one to one (start,
// end, reachability check, open, close, I/O control, flow control, DTR, RTS,
// baud rate, read, write, time-outs, line status), so the code above it keeps
// the library's results: 0 for success, a negative number for failure, counts
// for read and write. The process holds one current adapter; the real one is
// Rfc2217SerialAdapter(), which speaks Telnet with the COM port control option
// (RFC 2217) to the device server, so any such server serves (a MOXA device
// server, ser2net). Tests install another implementation with
// SetSerialAdapter (sim/ has one that runs in virtual time).
//
// The RFC 2217 implementation:
// - Opening connects to the host (a dotted IPv4 address; host names are not
//   looked up) and TCP port (1..65535), bounded by the time-out, and asks for
//   binary transmission both ways and for the COM port option.
// - Every line setting (I/O control, flow control, DTR, RTS, baud rate) is sent
//   as a COM-PORT-OPTION command and waits for the server's answer to it for up
//   to kSerialAnswerMillis; no answer is a failure (-2), a lost connection or
//   an unknown handle -1, a value it cannot express (an unknown baud code, a
//   rate of 0) -3.
// - Data goes out with 0xFF doubled; a read returns what has arrived, waiting up
//   to the read time-out for the first byte. Every wait runs on the injectable
//   clock (platform/clock.h) and keeps its bound while data flows: the socket is
//   read in portions of at most kSerialDrainBytes between two looks at the clock.
// - Line data not yet read is kept up to kSerialReceiveCap bytes per port; what
//   arrives beyond that is dropped, and the drop is reported through the note
//   function (SetSerialNote) once when it starts and with its byte count when
//   the kept data has been read or the port closes. A peer that streams without
//   pause therefore costs bounded memory and never holds a wait past its bound.
// - The reachability check of a host asks the open connection to that host
//   (a second connection could take our own port on the device server): the
//   host answers when anything arrives from it within the time-out after the
//   question. With no connection to it open the host counts as not reachable;
//   no connection is made for the check.
// - The baud code of IoControl and its mode byte are this implementation's own:
//   baud code 0..21 selects 50, 75, 110, 134, 150, 300, 600, 1200, 1800, 2400,
//   4800, 7200, 9600, 14400, 19200, 28800, 38400 (code 16), 57600, 115200,
//   230400, 460800, 921600 bits per second; the mode byte holds the data bits
//   minus 5 in bits 0-1, two stop bits in bit 2 and the parity in bits 3-5
//   (0 none, 1 odd, 3 even, 5 mark, 7 space).
//
// Thread-safety: every operation may be called from any thread; the RFC 2217
// implementation serialises them under one lock.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// How long a line setting waits for the device server's answer.
constexpr int kSerialAnswerMillis = 3000;
// Line data kept unread per port; more is dropped (see above).
constexpr size_t kSerialReceiveCap = 65536;
// Most bytes taken from the socket between two looks at the clock.
constexpr size_t kSerialDrainBytes = 65536;

class SerialAdapter {
  public:
    virtual ~SerialAdapter() = default;
    // Starts and ends the library. 0 on success. End closes every open port.
    virtual int Init() = 0;
    virtual int End() = 0;
    // 0 when the host answers within the time-out, else not reachable (-1).
    // Only what the call names is used: no earlier host or port is tried.
    virtual int Reachable(const std::string& host, int timeout_ms) = 0;
    // Opens a port of the device server at host:tcp_port within the time-out.
    // A port handle (1 or more), negative on failure.
    virtual int Open(const std::string& host, int tcp_port, int timeout_ms) = 0;
    // Closes the port. 0, or negative for an unknown handle.
    virtual int Close(int port) = 0;
    // Line settings; each 0 or negative (see above).
    virtual int IoControl(int port, int baud_code, int mode) = 0;
    // Flow control: bit 0 hardware (RTS/CTS), bit 1 software (XON/XOFF); 0 none.
    virtual int FlowControl(int port, int mode) = 0;
    virtual int SetDtr(int port, int on) = 0;
    virtual int SetRts(int port, int on) = 0;
    virtual int SetBaud(int port, long rate) = 0;
    // Reads at most max bytes: the count read, 0 when nothing arrived within
    // the read time-out, negative on failure (lost connection, unknown port).
    virtual int Read(int port, char* buffer, int max) = 0;
    virtual int SetReadTimeout(int port, int ms) = 0;
    // Writes count bytes: count, or 0 / negative on failure.
    virtual int Write(int port, const char* data, int count) = 0;
    virtual int SetWriteTimeout(int port, int ms) = 0;
    // The line status bits last reported by the server (0 or more); negative
    // when the port is unknown or its connection is lost.
    virtual int LineStatus(int port) = 0;
};

// Receives what the RFC 2217 adapter has to report (dropped line data): a text
// and a number. Called from the thread of the adapter operation, under the
// adapter's lock, so it must not call back into the adapter.
using SerialNoteFn = void (*)(const char* text, long value);

// Installs the note function (nullptr: notes are not reported). Any thread.
void SetSerialNote(SerialNoteFn note);

// The RFC 2217 adapter of the process. Never freed.
SerialAdapter* Rfc2217SerialAdapter();

// The adapter in use: the RFC 2217 one unless a test installed another.
SerialAdapter* CurrentSerialAdapter();

// Installs an adapter (nullptr restores the RFC 2217 one); returns the previous.
SerialAdapter* SetSerialAdapter(SerialAdapter* adapter);

// The rate of a baud code of IoControl, 0 for an unknown code.
long SerialBaudOfCode(int code);

// IoControl's baud code and mode byte as RFC 2217 values: the rate, data bits
// 5..8, parity 1 none .. 5 space, stop size 1 one or 2 two. False for an
// unknown baud code or a mode byte without meaning.
struct SerialLineMode {
    long rate = 0;
    int datasize = 0;
    int parity = 0;
    int stopsize = 0;
};
bool SerialDecodeMode(int baud_code, int mode, SerialLineMode* out);

}  // namespace platform
