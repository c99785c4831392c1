// The far end of a serial line, for tests and the demo: a simulated device on
// the injectable clock (platform/clock.h). It keeps the line settings and the
// modem lines (DTR, RTS) that the near end sets, answers bytes it receives by
// rules ("on these bytes answer those after d ms"), and logs every setting,
// pin change and byte with its time, in memory and optionally to a file.
//
// Both adapters of sim/ serve a SimLine: SimAdapter in-process in virtual time,
// and tcusim over RFC 2217 on 127.0.0.1. A unit simulation (a SimDevice, such as
// simtcu.h's telematics unit) can stand behind it in place of the rules: it gets
// every received byte and pin change, runs its own timed events when the line is
// used, and schedules its output with SimLineSendAt.
//
// A paced line (SimLine::paced) moves bytes at the configured rate: each byte
// takes (start bit + data bits + parity + stop bits) / baud on the wire both
// ways. A received byte is complete only that long after the previous one, and
// output leaves byte after byte at that rate, never before the last received
// byte is complete.
//
// Log lines: "<ms> <event>", ms counted on the clock from SimLineInit; events
// "baud 38400", "datasize 8", "parity none", "stopsize 1", "flow none",
// "dtr on", "rts off", "rx <hex>", "tx <hex>", and what the adapters add
// ("connect 1", "disconnect 1", ...).
//
// Not thread-safe: one thread drives a line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <utility>
#include <vector>

// On the bytes `on` (at the end of what was received), send `answer` after
// `delay_ms`.
struct SimRule {
    std::string on;
    std::string answer;
    int delay_ms = 0;
};

struct SimLine;

// A simulated device behind a line. Its calls come from the line's functions;
// times are clock micros (platform/clock.h).
class SimDevice {
  public:
    virtual ~SimDevice() = default;
    // One byte from the near end, complete on the wire at line->rx_busy_until.
    virtual void Receive(SimLine* line, char byte) = 0;
    // DTR or RTS changed (line->dtr, line->rts hold the new state).
    virtual void PinsChanged(SimLine* line) = 0;
    // Runs the device's events that are due by now.
    virtual void Advance(SimLine* line) = 0;
    // When the device's next own event is due; -1 when none is pending.
    virtual int64_t NextEvent() const = 0;
};

struct SimLine {
    // Settings as RFC 2217 numbers them.
    uint32_t baud = 9600;
    int datasize = 8;
    int parity = 1;    // 1 none, 2 odd, 3 even, 4 mark, 5 space
    int stopsize = 1;  // 1 one, 2 two, 3 one and a half
    int flow = 1;      // 1 none, 2 XON/XOFF, 3 hardware
    bool dtr = false;
    bool rts = false;
    bool answer_pins = true;  // false: DTR/RTS commands are logged but not answered
    std::vector<SimRule> rules;
    SimDevice* device = nullptr;                  // when set, it gets the bytes in place of the rules
    bool paced = false;                           // bytes take their time on the wire (see above)
    int64_t rx_busy_until = 0;                    // when the last received byte is complete (paced)
    int64_t tx_busy_until = 0;                    // when the last queued output byte is complete (paced)
    std::string heard;                            // bytes received since the last rule fired
    std::deque<std::pair<int64_t, char>> output;  // bytes to send and when (clock micros)
    std::vector<std::string> log;
    FILE* log_file = nullptr;  // also written here when set, flushed per line
    int64_t start_micros = 0;
};

// Starts the line's clock and log.
void SimLineInit(SimLine* line, FILE* log_file = nullptr);

// Adds "<ms> <event>" to the log.
void SimLineLog(SimLine* line, const std::string& event);

// Bytes from the near end: logged, then matched against the rules byte by byte.
void SimLineReceive(SimLine* line, const std::string& bytes);

// Schedules bytes of the far end to leave after delay_ms (after what is queued).
void SimLineSend(SimLine* line, const std::string& bytes, int delay_ms);

// Schedules bytes of the far end to leave at the clock micros `at` (after what is
// queued; on a paced line byte after byte, not before the received bytes are
// complete).
void SimLineSendAt(SimLine* line, const std::string& bytes, int64_t at);

// Drops the output that has not left yet.
void SimLineCancelOutput(SimLine* line);

// Micros one byte takes on the line at its settings.
int64_t SimLineByteMicros(const SimLine* line);

// Runs the device's due events, then takes up to max bytes whose time has come
// (logged as "tx").
std::string SimLineTake(SimLine* line, size_t max);

// Clock micros when the next byte or device event is due; -1 when nothing is
// pending.
int64_t SimLineNextDue(const SimLine* line);

// Applies an RFC 2217 COM-PORT-OPTION command (platform/rfc2217.h) and gives the
// value of the server's answer; *answered is false when the line keeps silent
// (unknown command, pins with answer_pins off, notifications).
std::string SimLineCommand(SimLine* line, uint8_t code, const std::string& value, bool* answered);

// Reads rules, one per line: "on <hex> answer <hex> after <ms>"; blank lines and
// lines beginning with '#' are skipped. False with *error naming the line.
bool SimLineParseRules(const std::string& text, std::vector<SimRule>* rules, std::string* error);

// Bytes as lower-case hex, and back (false for odd length or a non-hex digit).
std::string SimHex(const std::string& bytes);
bool SimUnhex(const std::string& hex, std::string* bytes);
