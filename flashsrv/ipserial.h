// The serial layer over the networked serial adapter: the usual serial-port
// operations (open, read, write, line settings, time-outs, modem lines, close)
// on top of the adapter library (platform/serial.h), and the library's start
// and end.
//
// A port name that contains "COM_" names an adapter port: the text after the
// first "COM_" is an IPv4 address written as at most eight hexadecimal digits
// (most significant byte first, C0A80001 is 192.168.0.1), a colon and a TCP port
// 1..65535. Any other name is handed to the library as the host, with TCP port 0
// (which no device server serves).
//
// Every operation logs its entry at level ALL ("Entering..."; _CreateFile at the
// always-written level) and each failure with its text and the library's code.
// Results: 0 success, else the library's code or the value given at each
// operation. Called with the device state's lock held (see daskstate.h).
#pragma once

#include <cstdint>
#include <string>

// The line settings the serial layer knows.
struct CommSettings {
    long baud_rate = 0;
    bool binary = false;
    bool parity_enabled = false;
    int dtr_control = 0;  // 0 off, 1 on
    int rts_control = 0;  // 0 off, 1 on
    bool out_cts_flow = false;
    bool out_dsr_flow = false;
    bool dsr_sensitivity = false;
    bool tx_continue_on_xoff = false;
    bool out_xon_xoff = false;
    bool in_xon_xoff = false;
    bool error_char = false;
    bool null_discard = false;
    bool abort_on_error = false;
    int xon_limit = 0;
    int xoff_limit = 0;
    int byte_size = 0;  // data bits, 5..8
    int parity = 0;     // 0 none
    int stop_bits = 0;  // 0 one, 1 one and a half, 2 two
    char xon_char = 0;
    char xoff_char = 0;
};

// Time-outs in milliseconds; only the two constants are applied.
struct CommTimeouts {
    uint32_t interval = 0;
    uint32_t read_multiplier = 0;
    uint32_t read_constant = 0;
    uint32_t write_multiplier = 0;
    uint32_t write_constant = 0;
};

// Largest single read request plus one: _ReadFile refuses this count and more.
constexpr int kSerialMaxRead = 1024;

// Splits an adapter port name "...COM_<hex>:<port>..." into the dotted host and
// the TCP port. False when the name holds no "COM_" or the rest is not at most
// eight hex digits, ':' and a port 1..65535 (further text after the port is
// ignored).
bool SerialParseAdapterName(const std::string& name, std::string* host, int* tcp_port);

// Opens the named port (see above) and keeps it and its host in the device
// state, in place of a port still kept there (whose connection is released
// first, see ReleaseKeptPort). The port handle (1 when the library's is 0), or
// -1 after logging "Unable to get IP adress and/or port ID" (the kept host is
// then cleared, so nothing of an earlier session is asked) or "'nsio_open()'
// failed with".
long _CreateFile(const char* name);

// Reads at most count bytes. 0 with *received set when bytes came; -2 for a
// count of kSerialMaxRead or more (nothing read); else the library's value (0
// nothing arrived within the read time-out, negative failure).
int _ReadFile(long port, char* buffer, int count, int* received);

// Writes count bytes. 0 with *written set; else the library's value.
int _WriteFile(long port, const char* data, int count, int* written);

// Fills the settings with the defaults (115200 baud, binary, DTR and RTS on,
// XON limit 2048, XOFF limit 512, 7 data bits, no parity, one stop bit, XON
// 0x11, XOFF 0x13) and checks the line status: 0, or the negative status.
int _GetCommState(long port, CommSettings* settings);

// Applies data bits, parity, stop bits, flow control, baud rate, RTS and DTR in
// that order; the first failure ends it with the library's code. Data bits other
// than 5..8: -2 before anything reaches the line.
int _SetCommState(long port, const CommSettings& settings);

// 3 RTS on, 4 RTS off, 5 DTR on, 6 DTR off; the library's code on failure; -2
// for any other function (nothing switched).
int _EscapeCommFunction(long port, int function);

// Sets all five time-outs to 0; 0.
int _GetCommTimeouts(long port, CommTimeouts* timeouts);
// Applies the read and the write constant; the library's code on failure.
int _SetCommTimeouts(long port, const CommTimeouts& timeouts);

// Do nothing; 0.
int _SetupComm(long port, int in_size, int out_size);
int _FlushFileBuffers(long port);
int _GetCommModemStatus(long port, unsigned long* status);
int _WaitCommEvent(long port, unsigned long* mask);

// Closes the port when the adapter answers the reachability check (then the
// device state's port becomes 0); an adapter that does not answer: logged
// "MOXA device is not reachable!", 0, the handle kept (until a later close, the
// next open or ReleaseKeptPort). The library's code when
// the close fails.
int _CloseHandle(long port);

// Closes the connection of the port kept in the device state without asking
// the adapter, and forgets the port (0 afterwards). For a port that nothing
// will use any more although _CloseHandle kept it: one whose opening failed,
// one that a new open replaces. Does nothing when no port is kept.
void ReleaseKeptPort();

// Sets the baud rate; the library's code on failure.
int _SetBaudRate(long port, long rate);

// Starts the library: 0, or its code after "'nsio_init()' failed with". The
// adapter's reports (dropped line data) go to the server log at WARN.
int InitLib();
// Ends the library when the kept adapter host answers, or at once when no port
// is open (there is nothing to ask); an open port's unreachable adapter is
// logged and gives 0 without ending it. Its code after "Unable to deinitialize
// IPSerial".
int EndLib();
