// The serial layer over the networked serial adapter (see ipserial.h).
#include "flashsrv/ipserial.h"

#include <cctype>

#include "common/prglog.h"
#include "flashsrv/daskstate.h"
#include "platform/serial.h"

namespace {

// Maps Windows-style serial port calls onto the current platform serial adapter and logs their
// failures. InitLib comes first; _CreateFile then turns a port name into host and TCP port, opens
// it and returns the handle the other calls take. Host and handle are also kept in gDask, where
// port 0 means none is held, so that _CloseHandle and EndLib can check reachability and the next
// _CreateFile can release a port that was not closed. Several calls do nothing but report success.
const char kLogModule[] = "flashsrv/ipserial";

// Time-out of opening a port and of the reachability check.
constexpr int kAdapterTimeoutMillis = 3000;

// Baud code of the I/O control call (platform/serial.h: 38400).
constexpr int kIoControlBaudCode = 16;

// Data-bit codes of the mode byte, for 5..8 data bits.
const int kByteSizeCodes[] = {0, 1, 2, 3};

platform::SerialAdapter* Adapter() {
    return platform::CurrentSerialAdapter();
}

// A macro rather than a function, so that __func__ names the function that is being entered.
#define LOG_ENTRY() LOG_STR(LOG_ALL, "Entering...", __func__)

// The adapter's reports (line data dropped when its receive buffer was full).
void LogAdapterNote(const char* text, long value) {
    LOG_NUM(LOG_WARN, text, value);
}

// Reads up to max_digits hex digits; the number of digits read.
size_t ReadHex(const std::string& s, size_t at, size_t max_digits, unsigned long* value) {
    size_t n = 0;
    *value = 0;
    // The cast keeps a negative char out of isxdigit, where it would be undefined behaviour.
    while (at + n < s.size() && n < max_digits && std::isxdigit(uint8_t(s[at + n]))) {
        char c = s[at + n];
        *value = *value * 16 + unsigned(std::isdigit(uint8_t(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
        n++;
    }
    return n;
}

}  // namespace

// Reads the hex digits after "COM_" as an IPv4 address, highest byte first, and the decimal number
// after ':' as the TCP port: "COM_7F000001:950" gives the bytes 127, 0, 0 and 1 and port 950.
// "COM_" may stand anywhere in the name, and text after the port is ignored. The outputs are
// written only on success.
bool SerialParseAdapterName(const std::string& name, std::string* host, int* tcp_port) {
    size_t at = name.find("COM_");
    if (at == std::string::npos) return false;
    at += 4;
    unsigned long address = 0;
    size_t digits = ReadHex(name, at, 8, &address);
    if (digits == 0 || at + digits >= name.size() || name[at + digits] != ':') return false;
    at += digits + 1;
    long port = 0;
    size_t port_digits = 0;
    // The test against 65535 ends the loop early, so a long number cannot overflow: 999999 stops
    // at 99999, which the range check then refuses.
    while (at + port_digits < name.size() && std::isdigit(uint8_t(name[at + port_digits])) && port <= 65535) {
        port = port * 10 + (name[at + port_digits] - '0');
        port_digits++;
    }
    if (port_digits == 0 || port < 1 || port > 65535) return false;
    *host = std::to_string(address >> 24 & 0xFF) + "." + std::to_string(address >> 16 & 0xFF) + "." +
            std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF);
    *tcp_port = int(port);
    return true;
}

long _CreateFile(const char* name) {
    LOG_STR(LOG_PROG, "Entering...", __func__);
    ReleaseKeptPort();
    std::string text = name ? name : "";
    // A name without "COM_" is passed on as the host just as it stands, with TCP port 0.
    std::string host = text;
    int tcp_port = 0;
    if (text.find("COM_") != std::string::npos && !SerialParseAdapterName(text, &host, &tcp_port)) {
        LOG_STR(LOG_ERROR, "Unable to get IP adress and/or port ID", text);
        // The checks that follow a failed open ask only the host this name
        // gives, which is none; never an earlier session's.
        gDask.adapter_host.clear();
        return -1;
    }
    gDask.adapter_host = host.substr(0, kDaskMaxHost);
    int handle = Adapter()->Open(host, tcp_port, kAdapterTimeoutMillis);
    if (handle < 0) {
        LOG_NUM(LOG_ERROR, "'nsio_open()' failed with", handle);
        return -1;
    }
    gDask.port = handle == 0 ? 1 : handle;
    return gDask.port;
}

// A read that brings no bytes can return 0 as well, so the caller must look at *received to tell
// data from a time-out. Negative adapter codes are passed on. A count equal to kSerialMaxRead is
// already refused.
int _ReadFile(long port, char* buffer, int count, int* received) {
    LOG_ENTRY();
    *received = 0;
    if (count >= kSerialMaxRead) {
        LOG_NUM(LOG_ERROR, "Required buffer too big:", count);
        return -2;
    }
    int n = Adapter()->Read(int(port), buffer, count);
    if (n > 0) {
        *received = n;
        return 0;
    }
    LOG_NUM(LOG_ALL, "Read timed out", n);
    return n;
}

int _WriteFile(long port, const char* data, int count, int* written) {
    LOG_ENTRY();
    *written = 0;
    int n = Adapter()->Write(int(port), data, count);
    if (n > 0) {
        *written = n;
        return 0;
    }
    LOG_NUM(LOG_ALL, "Write timeout", n);
    return n;
}

// Reports fixed settings, not those last given to _SetCommState. The adapter is asked only for the
// line status, and the settings are filled in even when that fails.
int _GetCommState(long port, CommSettings* settings) {
    LOG_ENTRY();
    *settings = CommSettings{};
    settings->baud_rate = 115200;
    settings->binary = true;
    settings->dtr_control = 1;
    settings->rts_control = 1;
    settings->xon_limit = 2048;
    settings->xoff_limit = 512;
    settings->byte_size = 7;
    settings->xon_char = 0x11;
    settings->xoff_char = 0x13;
    int status = Adapter()->LineStatus(int(port));
    if (status < 0) {
        LOG_NUM(LOG_ERROR, "Unable to get line status", status);
        return status;
    }
    return 0;
}

int _SetCommState(long port, const CommSettings& s) {
    LOG_ENTRY();
    // Must come before the table lookup: sizes 5..8 become the indexes 0..3, and any other size
    // would read outside kByteSizeCodes.
    if (s.byte_size < 5 || s.byte_size > 8) {
        LOG_NUM(LOG_ERROR, "Unknown byte size:", s.byte_size);
        return -2;
    }
    int mode = kByteSizeCodes[s.byte_size - 5] | s.stop_bits | (s.parity_enabled ? 1 : 0);
    // One row per step, applied in this order; the first failure ends it.
    struct Step {
        const char* failure;
        int (*apply)(int port, const CommSettings& s, int mode);
    };
    // The lambdas capture nothing, so they convert to plain function pointers, and the settings
    // and mode reach them as arguments. Steps applied before a failure are not undone.
    static const Step kSteps[] = {
        {"Unable to set flow control:",
         [](int p, const CommSettings& s, int) {
             return Adapter()->FlowControl(p, s.dtr_control | s.rts_control);
         }},
        {"Unable to set I/O control:",
         [](int p, const CommSettings&, int mode) {
             return Adapter()->IoControl(p, kIoControlBaudCode, mode);
         }},
        {"Unable to set baud rate:",
         [](int p, const CommSettings& s, int) { return Adapter()->SetBaud(p, s.baud_rate); }},
        {"Unable to clear RTS:",
         [](int p, const CommSettings& s, int) { return Adapter()->SetRts(p, s.rts_control); }},
        {"Unable to clear DTR:",
         [](int p, const CommSettings& s, int) { return Adapter()->SetDtr(p, s.dtr_control); }},
    };
    for (const Step& step : kSteps) {
        int rc = step.apply(int(port), s, mode);
        if (rc != 0) {
            LOG_NUM(LOG_ERROR, step.failure, rc);
            return rc;
        }
    }
    return 0;
}

// Follows the Windows function codes: 3 sets and 4 clears RTS, 5 sets and 6 clears DTR. Other
// codes give -2 without touching a line.
int _EscapeCommFunction(long port, int function) {
    LOG_ENTRY();
    int rc;
    switch (function) {
        case 3:
        case 4:
            rc = Adapter()->SetRts(int(port), function == 3 ? 1 : 0);
            break;
        case 5:
        case 6:
            rc = Adapter()->SetDtr(int(port), function == 5 ? 1 : 0);
            break;
        default:
            LOG_NUM(LOG_ERROR, "Unknown escape comm command:", function);
            return -2;
    }
    if (rc != 0) LOG_NUM(LOG_ERROR, "Unable to set RTS on:", rc);
    return rc;
}

int _GetCommTimeouts(long, CommTimeouts* timeouts) {
    LOG_ENTRY();
    *timeouts = CommTimeouts{};
    return 0;
}

// Only the constant parts reach the adapter. The new read time-out stays in force if setting the
// write time-out fails.
int _SetCommTimeouts(long port, const CommTimeouts& t) {
    LOG_ENTRY();
    int rc = Adapter()->SetReadTimeout(int(port), int(t.read_constant));
    if (rc != 0) {
        LOG_NUM(LOG_ERROR, "Unable to set read timeout", rc);
        return rc;
    }
    rc = Adapter()->SetWriteTimeout(int(port), int(t.write_constant));
    if (rc != 0) LOG_NUM(LOG_ERROR, "Unable to set write timeout", rc);
    return rc;
}

int _SetupComm(long, int, int) {
    LOG_ENTRY();
    return 0;
}

int _FlushFileBuffers(long) {
    LOG_ENTRY();
    return 0;
}

// The status word is not written, so its value after the call is whatever the caller put there.
int _GetCommModemStatus(long, unsigned long*) {
    LOG_ENTRY();
    return 0;
}

// Returns at once without waiting for an event, and the event mask is not written.
int _WaitCommEvent(long, unsigned long*) {
    LOG_ENTRY();
    return 0;
}

// If the adapter does not answer, the result is 0 but gDask.port stays set, as it does after a
// failed Close. ReleaseKeptPort closes such a port at the next _CreateFile.
int _CloseHandle(long port) {
    LOG_ENTRY();
    if (Adapter()->Reachable(gDask.adapter_host, kAdapterTimeoutMillis) != 0) {
        LOG_STR(LOG_ALL, "MOXA device is not reachable!", gDask.adapter_host);
        return 0;
    }
    int rc = Adapter()->Close(int(port));
    if (rc != 0) {
        LOG_NUM(LOG_ERROR, "Unable to close port:", rc);
        return rc;
    }
    gDask.port = 0;
    return 0;
}

void ReleaseKeptPort() {
    if (gDask.port == 0) return;
    LOG_NUM(LOG_INFO, "releasing the kept port", gDask.port);
    // The adapter forgets the handle either way; a handle it no longer knows
    // holds no connection.
    Adapter()->Close(int(gDask.port));
    gDask.port = 0;
}

int _SetBaudRate(long port, long rate) {
    LOG_ENTRY();
    int rc = Adapter()->SetBaud(int(port), rate);
    if (rc != 0) LOG_NUM(LOG_ERROR, "Unable to set baud rate:", rc);
    return rc;
}

int InitLib() {
    LOG_ENTRY();
    // Registered before Init, so that a report made during initialization is logged too.
    platform::SetSerialNote(LogAdapterNote);
    int rc = Adapter()->Init();
    if (rc != 0) LOG_NUM(LOG_ERROR, "'nsio_init()' failed with", rc);
    return rc;
}

int EndLib() {
    LOG_ENTRY();
    // With no port open there is no connection to ask and nothing on the
    // adapter to keep: the library ends without the check.
    if (gDask.port != 0 && Adapter()->Reachable(gDask.adapter_host, kAdapterTimeoutMillis) != 0) {
        // Success is returned although End was not called, and gDask.port keeps its value.
        LOG_STR(LOG_ERROR, "MOXA device is not reachable!", gDask.adapter_host);
        return 0;
    }
    int rc = Adapter()->End();
    if (rc != 0) LOG_NUM(LOG_ERROR, "Unable to deinitialize IPSerial", rc);
    return rc;
}
