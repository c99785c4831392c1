// The unit shell dialogue and the progress file (see unitshell.h).
#include "flashsrv/unitshell.h"

#include <cstdio>
#include <vector>

#include "common/datetime.h"
#include "common/prglog.h"
#include "flashsrv/dasklog.h"
#include "flashsrv/daskstate.h"
#include "flashsrv/portutil.h"
#include "platform/clock.h"

namespace {

// Sends commands to the unit and searches the incoming bytes for the expected reply; it also
// writes the numbered lines of the progress file. A command goes from SendCommand to Send, which
// writes it and lets Detect feed the received bytes one by one to a Matcher until the pattern is
// complete or time runs out. In a pattern, 0xFF marks the end and 0x00 is a slot that takes any
// status byte. Progress lines share the counter and file in gDask, and the file must be open
// before a line can be written.
const char kLogModule[] = "flashsrv/unitshell";

// The port's read time-out: one quiet read takes this long.
constexpr int kReadTimeoutMs = 10;
// How long a unit that keeps sending may hold a wait past its time-out, and
// how long EmptyBuffer discards.
constexpr int64_t kEndlessSendMicros = 60 * 1000000LL;
// Highest progress message number and the longest time text.
constexpr int kMaxProgressNumber = 90;
constexpr size_t kMaxTimeText = 31;

// Looked up by number, not by position: the numbers have gaps, so a row can be added anywhere but
// must not repeat a number.
const ProgressMessage kProgressMessages[] = {
    {.number = 1, .type = 'I', .text = "KORRT TCU Flash NAD Recovery Utility"},
    {.number = 3, .type = 'I', .text = "TCU Flashing in Progress..."},
    {.number = 4, .type = 'I', .text = "TCU Flashing Attempt 2"},
    {.number = 5, .type = 'I', .text = "TCU Flashing Attempt 3"},
    {.number = 6, .type = 'I', .text = "TCU Flashing Successful"},
    {.number = 8, .type = 'P', .text = "Cannot Communicate with TCU - Check Connections"},
    {.number = 9, .type = 'P', .text = "Cannot read part number - Check Connections"},
    {.number = 10, .type = 'P', .text = "Check cabling and power supply, if o.k. press Reset button!"},
    {.number = 11, .type = 'I', .text = "TCU Flashing Failed After 3 attempts"},
    {.number = 12, .type = 'I', .text = "No TCU Flash Necessary"},
    {.number = 13, .type = 'I', .text = "Restoring Configuration Data"},
    {.number = 16, .type = 'P', .text = "Cannot read software index - Check Connections"},
    {.number = 17, .type = 'P', .text = "Disconnect TCU"},
    {.number = 18,
     .type = 'P',
     .text = "Check cabling and power supply, if o.k. press Reset button for at least 5 seconds!"},
    {.number = 21, .type = 'I', .text = "NAD Fine. No Recovery Needed"},
    {.number = 22, .type = 'I', .text = "Dead NAD Detected"},
    {.number = 23, .type = 'I', .text = "No TCU-Bug Version Update Needed"},
    {.number = 24, .type = 'I', .text = "NAD Recovery: Step 1 of 3, TCU-Bug Flashing in Progress..."},
    {.number = 25, .type = 'I', .text = "TCU-Bug Flashing Attempt 2"},
    {.number = 26, .type = 'I', .text = "TCU-Bug Flashing Attempt 3"},
    {.number = 27, .type = 'I', .text = "NAD Recovery: Step 1 of 3 TCU-Bug Version Update Successful"},
    {.number = 28, .type = 'I', .text = "NAD Recovery: Step 2 of 3 NAD EFS App Flash in Progress"},
    {.number = 29, .type = 'I', .text = "NAD Recovery: Step 2 of 3 NAD EFS App Flashing Successful"},
    {.number = 30, .type = 'I', .text = "NAD Recovery: Step 3 of 3 NAD EFS App SW Flash in Progress"},
    {.number = 31, .type = 'I', .text = "NAD Recovery: Step 3 of 3 NAD App SW Flashing Successful"},
    {.number = 32, .type = 'I', .text = "NAD Recovery Successful Continuing with TCU Flash"},
    {.number = 41, .type = 'I', .text = "TCU-Bug Flashing Failed after 3 attempts"},
    {.number = 42, .type = 'I', .text = "NAD Recovery Failed"},
    {.number = 43, .type = 'I', .text = "NAD EFS App Flashing Failed after 5 attempts"},
    {.number = 44, .type = 'I', .text = "NAD App SW Flashing Failed after 5 attempts"},
    {.number = 46, .type = 'I', .text = "EFS Recover Flashing Attempt 2"},
    {.number = 47, .type = 'I', .text = "EFS Recover Flashing Attempt 3"},
    {.number = 48, .type = 'I', .text = "EFS Recover Flashing Attempt 4"},
    {.number = 49, .type = 'I', .text = "EFS Recover Flashing Attempt 5"},
    {.number = 50, .type = 'I', .text = "NAD Application Flashing Attempt 2"},
    {.number = 51, .type = 'I', .text = "NAD Application Flashing Attempt 3"},
    {.number = 52, .type = 'I', .text = "NAD Application Flashing Attempt 4"},
    {.number = 53, .type = 'I', .text = "NAD Application Flashing Attempt 5"},
};

// The bytes as a log text: printable characters kept, others as "<hh>".
std::string Printable(std::string_view bytes) {
    std::string text;
    for (char c : bytes) {
        // Bytes from 0x80 up fail this test whether char is signed or not: they are either
        // negative or above 0x7F. A carriage return becomes "<0d>".
        if (c >= 0x20 && c < 0x7F) {
            text.push_back(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<%02x>", unsigned(uint8_t(c)));
            text += hex;
        }
    }
    return text;
}

// The pattern up to its end marker 0xFF.
std::string_view PatternOf(std::string_view reply) {
    // A reply that begins with the marker gives an empty pattern, which Send takes as a command
    // without a reply.
    size_t end = reply.find('\xFF');
    return end == std::string_view::npos ? reply : reply.substr(0, end);
}

// Where a wait stands in its pattern.
struct Matcher {
    // Must not be empty, because MatcherFeed reads pattern[at] before anything else; Detect
    // refuses an empty one. Between two bytes, `at` stays below the pattern's size.
    std::string_view pattern;
    size_t at = 0;
    bool status_zero = false;  // the last status slot took 0x00
    bool matched = false;      // a complete match was seen
};

// Feeds one received byte; true when it completes the pattern.
bool MatcherFeed(Matcher* m, char c) {
    // A 0x00 in the pattern accepts any byte and records whether it was zero. For "OK" followed by
    // 0x00, the bytes 4F 4B 00 complete the pattern with status_zero set; 4F 4B 05 complete it
    // too, but with status_zero cleared.
    char want = m->pattern[m->at];
    if (c == want) {
        if (want == '\0') m->status_zero = true;
    } else if (want == '\0') {
        m->status_zero = false;
    } else {
        // With the pattern "ab", the stream "aab" gives no match: the second a breaks the pattern
        // and is dropped, and the b then meets the expected a.
        m->at = 0;  // the breaking byte is dropped, not compared again
        return false;
    }
    if (++m->at < m->pattern.size()) return false;
    // Starts over after a match, so a wait until quiet can see a later reply, whose status then
    // replaces the earlier one.
    m->at = 0;
    m->matched = true;
    return true;
}

// The result of a wait that ran out of time.
int TimedOut(bool received, bool read_failed) {
    LOG_STR(LOG_INFO, "Timeout", "");
    // Having received nothing outweighs a failed read: the result is -13 even if reads failed. -2
    // needs both received bytes and a failed read; -4 means that bytes came but the wait did not
    // succeed.
    if (!received) {
        LOG_STR(LOG_INFO, "No data received while detecting response", "");
        return -13;
    }
    return read_failed ? -2 : -4;
}

// kMatchFirst succeeds at the first complete pattern, whatever its status byte was.
// kMatchUntilQuiet reads on until the line is quiet and then lets the last status decide, so it
// can return 0 only for a pattern with a status slot.
int Detect(std::string_view pattern, int timeout_ms, int mode) {
    if (pattern.empty() || timeout_ms < 0 || (mode != kMatchUntilQuiet && mode != kMatchFirst)) return -23;
    // Widened before the multiplication, as an int would overflow above about 2,147,483 ms.
    int64_t deadline = platform::NowMicros() + int64_t(timeout_ms) * 1000;
    int64_t cap = deadline + kEndlessSendMicros;
    Matcher m{pattern};
    bool received = false, read_failed = false;
    for (;;) {
        // Checked only between bursts of bytes. A reply still arriving at the deadline is read on,
        // at most until the cap 60 s later, while a time-out of 0 ends the wait before the first
        // read.
        if (platform::NowMicros() >= deadline) return TimedOut(received, read_failed);
        char c;
        int rc;
        while ((rc = PortReadByte(&c)) == 0) {
            received = true;
            if (MatcherFeed(&m, c) && mode == kMatchFirst) return 0;
            if (platform::NowMicros() >= cap) {
                LOG_STR(LOG_INFO, "Timeout", "the unit does not go quiet");
                return -4;
            }
        }
        // -13 is a quiet read. Without a match so far it only means that the reply has not come
        // yet, and the loop waits on.
        if (rc == -13 && m.matched) return m.status_zero ? 0 : -1;
        if (rc != -13) {
            // A dropped connection fails at once: pause as a quiet read would.
            read_failed = true;
            // A status received before the failed read no longer counts. A match from before it
            // then ends in -1 unless a later status slot takes a zero.
            m.status_zero = false;
            platform::SleepMillis(kReadTimeoutMs);
        }
    }
}

// Returns -3 as soon as a write fails, without further attempts, and -9 when no attempt got its
// reply, whatever code Detect gave. An empty reply means that sending alone is success.
int Send(std::string_view command, std::string_view reply, int attempts, int timeout_ms, int pause_ms,
         int mode) {
    if (command.empty() || attempts < 1 || (mode != kMatchUntilQuiet && mode != kMatchFirst)) return -23;
    reply = PatternOf(reply);
    for (int attempt = 1;; attempt++) {
        if (PortWrite(command.data(), int(command.size())) != 0) return -3;
        if (reply.empty()) return 0;
        // The pause comes on top of the time-out in each attempt: two attempts with a 200 ms pause
        // and 5000 ms can take about 10.4 s, and longer if the unit keeps sending.
        platform::SleepMillis(pause_ms);
        int rc = Detect(reply, timeout_ms, mode);
        if (rc == 0) return 0;
        LOG_NUM(LOG_INFO, "no reply in attempt", attempt);
        // The only way out after a failed wait. Since attempts is at least 1, the command is sent
        // at least once.
        if (attempt >= attempts) return -9;
    }
}

int Empty() {
    int64_t start = platform::NowMicros();
    char c;
    for (;;) {
        int rc = PortReadByte(&c);
        // One quiet read is taken as proof that the buffer is empty.
        if (rc == -13) return 0;
        if (rc != 0) {
            LOG_NUM(LOG_WARN, "read failed while emptying the buffer", rc);
            return -2;
        }
        if (platform::NowMicros() - start > kEndlessSendMicros) {
            LOG_STR(LOG_WARN, "Timeout", "the unit does not go quiet");
            return -4;
        }
    }
}

// Appends the parameters; -25 at the first of an unknown kind, else 0.
int AppendParams(std::string* line, int count, const ProgressParam* params) {
    // Room for the longest 32-bit number, 11 characters with its sign, and the end mark.
    char number[16];
    for (int i = 0; i < count; i++) {
        const ProgressParam& p = params[i];
        if (p.kind == kProgressNumber) {
            std::snprintf(number, sizeof number, "%d", int(p.number));
            *line += "," + p.name + ":number:" + number;
        } else if (p.kind == kProgressText) {
            *line += "," + p.name + ":string:" + p.text;
        } else {
            LOG_NUM(LOG_WARN, "Bad Parameter type", p.kind);
            return -25;
        }
    }
    return 0;
}

int Progress(int number, int count, const ProgressParam* params, char type, const char* text) {
    // Counted before the checks, so a refused message still uses up its number and the next
    // written line shows a gap.
    int sequence = ++gDask.progress_line;
    FILE* file = gDask.progress_file;
    if (!file) {
        LOG_STR(LOG_WARN, "Invalid Progress File", "");
        return -16;
    }
    if (number > kMaxProgressNumber) {
        LOG_NUM(LOG_WARN, "Message identifier outside allowed range", number);
        return -7;
    }
    // Also stops a message number missing from the table, for which ProgressMessageOf gives the
    // type 0.
    if (type != 'I' && type != 'P') {
        LOG_NUM(LOG_WARN, "Bad Message Type", type);
        return -8;
    }
    if (count < 0) {
        LOG_NUM(LOG_WARN, "Number of parameters less than zero", count);
        return -24;
    }
    if (count > 0 && !params) return -23;
    std::string time = GetTimeStr().substr(0, kMaxTimeText);
    // Large enough for the longest head: three numbers of up to 11 characters, the time cut to 31,
    // the type and four commas make 69 characters plus the end mark.
    char head[96];
    std::snprintf(head, sizeof head, "%d,%s,%d,%c,%d", sequence, time.c_str(), number, type, count);
    std::string line = head;
    // An unknown parameter kind does not hold the line back. It is written with the parameters
    // before the bad one, and -25 is returned afterwards.
    int rc = AppendParams(&line, count, params);
    if (text) line += std::string(",") + text;
    line += "\r\n";
    // The whole line in one write, so the client never reads half a line.
    if (std::fwrite(line.data(), 1, line.size(), file) != line.size() || std::fflush(file) != 0) {
        LOG_STR(LOG_WARN, "Failed flushing progress file", "");
        return -21;
    }
    return rc;
}

bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Gives 0 for a character that is not a hex digit, the same as for '0', so a caller that must tell
// them apart has to check first.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

}  // namespace

std::string ShellCommandText(ShellCmd cmd) {
    // The command is used directly as the row index, so the catalogue's rows must stand in the
    // order of ShellCmd.
    const ShellCommand& row = kShellCatalogue[cmd];
    std::string text = row.series == kSeriesUpper   ? kUnitSeriesUpper
                       : row.series == kSeriesLower ? kUnitSeriesLower
                                                    : "";
    return text.append(row.text);
}

// Handed out uncut, including an end marker if the row has one; SendCommand and DetectResponse cut
// it there.
std::string_view ShellReply(ShellCmd cmd) {
    return kShellCatalogue[cmd].reply;
}

int SendCommand(std::string_view command, std::string_view reply, int attempts, int timeout_ms, int pause_ms,
                int mode) {
    LOG_ENTER(Printable(command));
    int rc = Send(command, reply, attempts, timeout_ms, pause_ms, mode);
    LOG_EXIT(rc);
    return rc;
}

// Sends nothing: it waits for the reply to something already sent.
int DetectResponse(std::string_view reply, int timeout_ms, int mode) {
    LOG_ENTER(Printable(PatternOf(reply)));
    int rc = Detect(PatternOf(reply), timeout_ms, mode);
    LOG_EXIT(rc);
    return rc;
}

// For a reply other than the one in the catalogue, which is not consulted here.
int SendShellCommand(ShellCmd cmd, std::string_view reply, int attempts, int timeout_ms, int pause_ms) {
    return SendCommand(ShellCommandText(cmd), reply, attempts, timeout_ms, pause_ms, kMatchFirst);
}

int ReachDiagPrompt() {
    std::string prompt = ShellCommandText(kCmdPrompt);
    // The same prompt command serves both questions. If the bug prompt answers, the unit is
    // switched to the diagnostic prompt; if not, it may be there already, which the last call
    // asks. A unit already at the diagnostic prompt therefore costs the full first wait, about 5.2
    // s.
    int rc = SendCommand(prompt, kReplyBugPrompt, 1, 5000, 200, kMatchFirst);
    if (rc == 0)
        return SendCommand(ShellCommandText(kCmdSwitchToDiag), kReplyDiagPrompt, 5, 5000, 0, kMatchFirst);
    // The command could not even be written, so asking for the other prompt is pointless.
    if (rc == -3) return rc;
    return SendCommand(prompt, kReplyDiagPrompt, 1, 5000, 200, kMatchFirst);
}

int EmptyBuffer() {
    LOG_ENTER("");
    int rc = Empty();
    LOG_EXIT(rc);
    return rc;
}

int LogProgress(int number, int count, const ProgressParam* params, char type, const char* text) {
    LOG_ENTER(text ? text : "");
    int rc = Progress(number, count, params, type, text);
    LOG_EXIT(rc);
    return rc;
}

ProgressMessage ProgressMessageOf(int number) {
    for (const ProgressMessage& m : kProgressMessages)
        if (m.number == number) return m;
    // The type 0 makes LogProgress refuse the message instead of writing a line without a text.
    return {number, '\0', ""};
}

int LogProgressMessage(int number) {
    ProgressMessage m = ProgressMessageOf(number);
    return LogProgress(number, 0, nullptr, m.type, m.text);
}

int LogProgressPercent(int number, int percent) {
    ProgressParam p;
    p.name = "progress";
    p.number = percent;
    // No text is passed, so the line ends after its one parameter.
    return LogProgress(number, 1, &p, 'I', nullptr);
}

bool IsProgressLine(std::string_view text) {
    // Only the first line is judged; without a line end the whole text is taken.
    text = text.substr(0, text.find_first_of("\r\n"));
    std::vector<std::string_view> fields;
    for (size_t at = 0;;) {
        size_t comma = text.find(',', at);
        fields.push_back(text.substr(at, comma == std::string_view::npos ? comma : comma - at));
        if (comma == std::string_view::npos) break;
        at = comma + 1;
    }
    if (fields.size() < 5 || !AllDigits(fields[0])) return false;
    // The time lies between the sequence number and the message number.
    for (size_t i = 2; i + 2 < fields.size(); i++)
        if (AllDigits(fields[i]) && (fields[i + 1] == "I" || fields[i + 1] == "P") && AllDigits(fields[i + 2]))
            return true;
    return false;
}

// The first character gives the upper four bits: '4' and '1' make 0x41.
uint8_t HexPairToByte(char high, char low) {
    return uint8_t(HexDigit(high) << 4 | HexDigit(low));
}
