// The simulated far end of a serial line (see simline.h).
#include "sim/simline.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "platform/clock.h"
#include "platform/rfc2217.h"

namespace {

// Most bytes kept for rule matching.
constexpr size_t kMaxHeard = 4096;

// The "?" at index 0 lets the RFC 2217 numbers, which begin at 1, index these tables directly. The
// limits passed to SetNumbered must match the last index.
const char* const kParityNames[] = {"?", "none", "odd", "even", "mark", "space"};
const char* const kStopNames[] = {"?", "1", "2", "1.5"};
const char* const kFlowNames[] = {"?", "none", "xonxoff", "hardware"};

// Called after each received byte, so comparing the end of heard is enough to find a match
// anywhere in the stream. The first matching rule in list order wins.
void RunRules(SimLine* line) {
    for (const SimRule& r : line->rules) {
        if (r.on.empty() || line->heard.size() < r.on.size()) continue;
        if (line->heard.compare(line->heard.size() - r.on.size(), r.on.size(), r.on) != 0) continue;
        // Bytes used by one match cannot count towards the next: with a rule on 0d0d, three 0d
        // fire it once, and the third begins a new match.
        line->heard.clear();
        SimLineSend(line, r.answer, r.delay_ms);
        return;
    }
}

// Sets a small numbered setting from a one-byte value in 1..limit; 0 asks.
std::string SetNumbered(SimLine* line, int* field, const std::string& value, int limit, const char* name,
                        const char* const* names) {
    int v = value.empty() ? 0 : uint8_t(value[0]);
    if (v >= 1 && v <= limit) {
        *field = v;
        SimLineLog(line, std::string(name) + " " + names[v]);
    }
    // The answer is the value now in force, so a question or a refused value gets the unchanged
    // setting.
    return std::string(1, char(*field));
}

std::string Control(SimLine* line, uint8_t v, bool* answered) {
    using namespace platform;
    if (v == kControlAskFlow) return std::string(1, char(line->flow));
    if (v >= kControlNoFlow && v <= kControlHardware) {
        line->flow = v;
        SimLineLog(line, std::string("flow ") + kFlowNames[v]);
        return std::string(1, char(v));
    }
    bool* pin = nullptr;
    const char* name = "";
    uint8_t on = 0;
    // Each pin has three successive codes: ask, on, off. That is why on - 1 below is the question
    // and on + 1 the answer for a pin that is off.
    if (v >= kControlAskDtr && v <= kControlDtrOff) pin = &line->dtr, name = "dtr", on = kControlDtrOn;
    if (v >= kControlAskRts && v <= kControlRtsOff) pin = &line->rts, name = "rts", on = kControlRtsOn;
    if (!pin) {
        SimLineLog(line, "control " + std::to_string(v));
        return std::string(1, char(v));
    }
    if (v != on - 1) {
        bool was = *pin;
        *pin = v == on;
        // Logged even when the pin already had this state; the device hears only of real changes,
        // and after the log entry, so what it logs in response follows its cause.
        SimLineLog(line,
                   std::string(name) + (*pin ? " on" : " off") + (line->answer_pins ? "" : " unanswered"));
        if (line->device && was != *pin) line->device->PinsChanged(line);
    }
    *answered = line->answer_pins;
    return std::string(1, char(*pin ? on : on + 1));
}

}  // namespace

void SimLineInit(SimLine* line, FILE* log_file) {
    // Read from the clock current at this moment, so a test must install its clock first or the
    // logged times count from the wrong start. Settings, rules and earlier log entries are kept.
    line->start_micros = platform::NowMicros();
    line->log_file = log_file;
}

void SimLineLog(SimLine* line, const std::string& event) {
    // Whole milliseconds, rounded down: an event at 29999 micros is logged as 29.
    std::string entry = std::to_string((platform::NowMicros() - line->start_micros) / 1000) + " " + event;
    line->log.push_back(entry);
    if (line->log_file) {
        std::fprintf(line->log_file, "%s\n", entry.c_str());
        std::fflush(line->log_file);
    }
}

void SimLineReceive(SimLine* line, const std::string& bytes) {
    if (bytes.empty()) return;
    SimLineLog(line, "rx " + SimHex(bytes));
    // Events due before these bytes arrived must run first, so that the device sees them in order
    // of time.
    if (line->device) line->device->Advance(line);
    for (char c : bytes) {
        // Bytes of one call follow each other on the wire: three bytes at 9600 baud, 8 data bits,
        // no parity and one stop bit are complete 1042, 2084 and 3126 micros from now on an idle
        // line.
        if (line->paced)
            line->rx_busy_until =
                std::max(line->rx_busy_until, platform::NowMicros()) + SimLineByteMicros(line);
        if (line->device) {
            line->device->Receive(line, c);
            continue;
        }
        line->heard.push_back(c);
        // Drops the oldest bytes, which leaves the end that rules compare. A rule longer than
        // kMaxHeard therefore cannot fire.
        if (line->heard.size() > kMaxHeard) line->heard.erase(0, line->heard.size() - kMaxHeard);
        RunRules(line);
    }
}

void SimLineSend(SimLine* line, const std::string& bytes, int delay_ms) {
    SimLineSendAt(line, bytes, platform::NowMicros() + int64_t(delay_ms) * 1000);
}

void SimLineSendAt(SimLine* line, const std::string& bytes, int64_t at) {
    int64_t due = at;
    // Output keeps the order of the calls: a byte wanted now behind one due in 30 ms leaves in 30
    // ms as well.
    if (!line->output.empty() && line->output.back().first > due) due = line->output.back().first;
    if (line->paced) line->tx_busy_until = std::max({line->tx_busy_until, line->rx_busy_until, at});
    for (char c : bytes) {
        // On a paced line each byte is due when its last bit is out, so even the first comes one
        // byte time after the start.
        if (line->paced) due = line->tx_busy_until += SimLineByteMicros(line);
        line->output.emplace_back(due, c);
    }
}

void SimLineCancelOutput(SimLine* line) {
    // Without this the next send would still wait for the wire time of the dropped bytes.
    if (line->paced && !line->output.empty()) line->tx_busy_until = platform::NowMicros();
    line->output.clear();
}

int64_t SimLineByteMicros(const SimLine* line) {
    // The start bit comes first; one and a half stop bits count as two. With 8 data bits, no
    // parity and one stop bit that is 10 bits, and adding baud / 2 rounds to the nearest micro:
    // 260 at 38400 baud.
    int bits = 1 + line->datasize + (line->parity != 1 ? 1 : 0) + (line->stopsize == 1 ? 1 : 2);
    uint32_t baud = line->baud ? line->baud : 9600;
    return (int64_t(bits) * 1000000 + baud / 2) / baud;
}

std::string SimLineTake(SimLine* line, size_t max) {
    // Before the queue is read, so output that a due event schedules for now leaves in this same
    // call.
    if (line->device) line->device->Advance(line);
    std::string out;
    int64_t now = platform::NowMicros();
    while (!line->output.empty() && out.size() < max && line->output.front().first <= now) {
        out.push_back(line->output.front().second);
        line->output.pop_front();
    }
    if (!out.empty()) SimLineLog(line, "tx " + SimHex(out));
    return out;
}

int64_t SimLineNextDue(const SimLine* line) {
    int64_t due = line->output.empty() ? -1 : line->output.front().first;
    // Looks only and runs nothing: with a byte due at 5000 and an event at 3000 it gives 3000, and
    // the event waits for the next take or receive.
    int64_t event = line->device ? line->device->NextEvent() : -1;
    if (event >= 0 && (due < 0 || event < due)) due = event;
    return due;
}

std::string SimLineCommand(SimLine* line, uint8_t code, const std::string& value, bool* answered) {
    using namespace platform;
    *answered = true;
    switch (code) {
        case kComSetBaudrate: {
            uint32_t rate = ComPortBaudFromValue(value);
            // Rate 0 is the question: nothing is set or logged, and the answer carries the current
            // rate.
            if (rate != 0) {
                line->baud = rate;
                SimLineLog(line, "baud " + std::to_string(rate));
            }
            return ComPortBaudValue(line->baud);
        }
        case kComSetDatasize: {
            int v = value.empty() ? 0 : uint8_t(value[0]);
            if (v >= 5 && v <= 8) {
                line->datasize = v;
                SimLineLog(line, "datasize " + std::to_string(v));
            }
            return std::string(1, char(line->datasize));
        }
        case kComSetParity:
            return SetNumbered(line, &line->parity, value, 5, "parity", kParityNames);
        case kComSetStopsize:
            return SetNumbered(line, &line->stopsize, value, 3, "stopsize", kStopNames);
        case kComSetControl:
            return Control(line, value.empty() ? 0 : uint8_t(value[0]), answered);
        case kComNotifyModemstate:
            // The pins come back as the unit's own modem inputs, DTR as DSR and RTS as CTS; both
            // on give 0x30.
            return std::string(1, char((line->dtr ? 0x20 : 0) | (line->rts ? 0x10 : 0)));
        case kComSetLinestateMask:
        case kComSetModemstateMask:
            return value;
        case kComPurgeData:
            SimLineLog(line, "purge " + SimHex(value));
            return value;
    }
    *answered = false;
    return "";
}

bool SimLineParseRules(const std::string& text, std::vector<SimRule>* rules, std::string* error) {
    std::istringstream lines(text);
    std::string row;
    int number = 0;
    while (std::getline(lines, row)) {
        number++;
        // Reading words would skip the carriage return anyway; removing it keeps it out of the
        // error text, which quotes the row.
        if (!row.empty() && row.back() == '\r') row.pop_back();
        std::istringstream words(row);
        std::string on, on_hex, answer, answer_hex, after;
        long delay = -1;
        if (!(words >> on) || on[0] == '#') continue;
        SimRule rule;
        // The && chain stops at the first wrong or missing word. The upper limit, one day in
        // milliseconds, keeps the later cast to int exact.
        bool ok = on == "on" && words >> on_hex >> answer >> answer_hex >> after >> delay &&
                  answer == "answer" && after == "after" && delay >= 0 && delay <= 86400000 &&
                  SimUnhex(on_hex, &rule.on) && SimUnhex(answer_hex, &rule.answer) && !rule.on.empty();
        std::string rest;
        // A word after the delay fails the row as well. Rules from earlier rows stay in *rules
        // when a later one fails.
        if (!ok || words >> rest) {
            *error = "rule line " + std::to_string(number) + ": " + row;
            return false;
        }
        rule.delay_ms = int(delay);
        rules->push_back(rule);
    }
    return true;
}

std::string SimHex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (char c : bytes) {
        // The cast matters where char is signed: 0xff would otherwise shift to a negative index.
        hex += kDigits[uint8_t(c) >> 4];
        hex += kDigits[uint8_t(c) & 15];
    }
    return hex;
}

bool SimUnhex(const std::string& hex, std::string* bytes) {
    if (hex.size() % 2) return false;
    bytes->clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        // Checked before stoi, which throws on a non-digit and would accept a sign or blank, such
        // as "+1". On failure *bytes may hold the pairs read so far.
        if (!std::isxdigit(uint8_t(hex[i])) || !std::isxdigit(uint8_t(hex[i + 1]))) return false;
        bytes->push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return true;
}
