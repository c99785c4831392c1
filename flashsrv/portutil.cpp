// Port utilities over the serial layer (see portutil.h).
#include "flashsrv/portutil.h"

#include <algorithm>

#include "common/prglog.h"
#include "flashsrv/daskstate.h"
#include "flashsrv/ipserial.h"
#include "platform/clock.h"

namespace {

// Wraps the serial layer's calls on the one port in gDask and turns their results into the device
// API's codes. PortInitialize comes first, since the other functions use gDask.port without
// checking that it is open. Paced writes go through PortWrite and multi-byte reads through
// PortReadByte, so failures are judged in one place. Both pin functions share SwitchPin and differ
// in their function numbers and failure code.
const char kLogModule[] = "flashsrv/portutil";

// The escape functions of a pin: (on, off).
int SwitchPin(int on, int function_on, int function_off, int failure) {
    if (on != 0 && on != 1) return -23;
    return _EscapeCommFunction(gDask.port, on ? function_on : function_off) == 0 ? 0 : failure;
}

}  // namespace

int PortInitialize(const char* name) {
    if (!name) return -23;
    if (_CreateFile(name) == -1) {
        LOG_STR(LOG_ERROR, "Unable to open the port", name);
        return -22;
    }
    CommSettings s;
    // The current settings are read first so that fields not assigned below keep the values the
    // port reported.
    if (_GetCommState(gDask.port, &s) != 0) {
        LOG_STR(LOG_ERROR, "Unable to retrieve the current control settings for the specified serial port",
                name);
        return -22;
    }
    s.baud_rate = 38400;
    s.binary = true;
    s.parity_enabled = false;
    s.out_cts_flow = s.out_dsr_flow = s.dsr_sensitivity = false;
    s.tx_continue_on_xoff = s.out_xon_xoff = s.in_xon_xoff = false;
    s.error_char = s.null_discard = s.abort_on_error = false;
    s.dtr_control = 0;
    s.rts_control = 0;
    s.byte_size = 8;
    s.parity = 0;
    s.stop_bits = 0;
    if (_SetCommState(gDask.port, s) != 0) {
        LOG_STR(LOG_ERROR, "Unable to configure the serial port", name);
        return -22;
    }
    CommTimeouts t;
    if (_GetCommTimeouts(gDask.port, &t) != 0) {
        LOG_STR(LOG_ERROR, "Unable to retrieve the time-out parameters on the serial port", name);
        return -22;
    }
    // All five values are replaced, so nothing read above survives; a failed read still ends the
    // set-up.
    t = CommTimeouts{0, 0, 10, 10, 1000};
    if (_SetCommTimeouts(gDask.port, t) != 0) {
        LOG_STR(LOG_ERROR, "Unable to set the time-out parameters", name);
        return -22;
    }
    if (_SetupComm(gDask.port, 1024, 1024) != 0) {
        LOG_STR(LOG_ERROR, "Unable to set buffer sizes", name);
        return -22;
    }
    return 0;
}

int PortConfigRate(long rate) {
    if (rate != 115200 && rate != 38400) return -23;
    return _SetBaudRate(gDask.port, rate) == 0 ? 0 : -22;
}

int PortWrite(const char* data, int length) {
    if (!data || length < 0) return -23;
    int written = 0;
    return _WriteFile(gDask.port, data, length, &written) == 0 ? 0 : -3;
}

int PortWritePaced(const char* data, int length, int pause_ms) {
    if (!data || length < 0) return -23;
    // Seven bytes go out as 3, 3 and 1 with three pauses, the last one after the final piece; a
    // length of 0 sends nothing and returns 0.
    for (int at = 0; at < length; at += 3) {
        if (PortWrite(data + at, std::min(3, length - at)) != 0) return -3;
        platform::SleepMillis(pause_ms);
    }
    return 0;
}

int PortReadByte(char* byte) {
    if (!byte) return -23;
    int received = 0;
    if (_ReadFile(gDask.port, byte, 1, &received) != 0) return -2;
    // A read that succeeds with no byte is a time-out, kept apart from a failed read so that
    // callers can go on waiting.
    return received == 0 ? -13 : 0;
}

int PortReadChars(int count, std::string* text) {
    if (!text) return -23;
    for (int i = 0; i < count; i++) {
        char c;
        // Bytes read before a failure stay appended to the text, so a caller that retries must
        // allow for them.
        if (int rc = PortReadByte(&c); rc != 0) return rc;
        text->push_back(c);
    }
    return 0;
}

int PortClose() {
    return _CloseHandle(gDask.port) == 0 ? 0 : -22;
}

int SetDaskPin(int on) {
    return SwitchPin(on, 3, 4, -27);
}

int SetIgnitionPin(int on) {
    return SwitchPin(on, 5, 6, -28);
}
