// immotool's ECU parameter file and telegram layer (see ewssg.h).
#include "tools/immotool/ewssg.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "coding/base/codsgkomm.h"
#include "coding/base/direkt.h"
#include "platform/clock.h"
#include "platform/envtable.h"
#include "tools/immotool/ewserr.h"
#include "tools/immotool/ewstrc.h"

namespace {

constexpr int kModule = 2;
constexpr int kReadParam = 1;
constexpr size_t kMaxLine = 254;
constexpr uint16_t kAnswerOrError = SWS_ANSWER | SWS_IF_ERROR | SWS_JOB_ERROR;
constexpr uint8_t kReadHeader = 0x60;
constexpr uint8_t kWriteHeader = 0x61;

EwsSgParam g_param;

// The file's lines (see ewssg.h); the bytes after the last line end are none.
// False when a read failed: the lines after it are unknown.
bool ReadLines(CodDateiFcb* file, std::vector<std::string>* out) {
    std::string text;
    if (!readDateiText(file, &text)) return false;
    std::vector<std::string>& lines = *out;
    std::string line;
    for (char c : text) {
        if (c == '\n' || c == '\x1A') {
            if (c == '\n' && !line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return true;
}

// Reads up to n numbers (blank separated, optional sign, 16-bit) from the line's
// third character on; the count read.
size_t ParseNumbers(const std::string& line, size_t n, uint16_t* out) {
    const char* p = line.size() > 2 ? line.c_str() + 2 : "";
    size_t count = 0;
    while (count < n) {
        while (*p == ' ' || *p == '\t')
            ++p;
        const char* start = p;
        if (*p == '+' || *p == '-') ++p;
        if (!std::isdigit(static_cast<unsigned char>(*p))) break;
        char* end = nullptr;
        long value = std::strtol(start, &end, 10);
        p = end;
        out[count++] = uint16_t(std::clamp<long>(value, -32768, 65535));
    }
    return count;
}

// One expected line: the next non-comment line must start with `tag` (and hold
// `numbers` numbers); a missing line is recorded at `missing`, another at `bad`.
struct Expected {
    char tag;
    size_t numbers;
    int missing;
    int bad;
};

int CheckLine(const std::vector<std::string>& lines, size_t* next, const Expected& e, uint16_t* values) {
    while (*next < lines.size() && !lines[*next].empty() && lines[*next][0] == ';')
        ++*next;
    if (*next >= lines.size()) return recordError(kModule, kReadParam, e.missing, EWS_FILE);
    const std::string& line = lines[(*next)++];
    bool ok = !line.empty() && line[0] == e.tag && line.size() <= kMaxLine;
    if (ok && e.numbers) ok = ParseNumbers(line, e.numbers, values) == e.numbers;
    return ok ? 0 : recordError(kModule, kReadParam, e.bad, EWS_FILE);
}

bool HidesHeader(const EwsTelegram& telegram) {
    return telegram.size() > 2 && (telegram[2] == kReadHeader || telegram[2] == kWriteHeader);
}

// Polls the status word until an answer or error bit shows, pausing between
// polls; after kEwsPollMillis the last word is returned as it stands.
uint16_t PollStatus() {
    const int64_t deadline = platform::NowMicros() + int64_t(kEwsPollMillis) * 1000;
    for (;;) {
        uint16_t status = sws_status_lesen();
        if ((status & kAnswerOrError) || platform::NowMicros() >= deadline) return status;
        platform::SleepMillis(kEwsPollPauseMillis);
    }
}

// Fetches and traces the answer.
void FetchAnswer(const EwsTelegram& telegram, EwsAnswer* answer) {
    *answer = EwsAnswer{};
    answer->count = sws_erle(answer->bytes, sizeof answer->bytes);
    size_t shown = answer->count > 1 ? std::min<size_t>(answer->bytes[1], answer->count) : answer->count;
    // The header's answer shows neither its two bytes nor the check byte that
    // would give them away.
    ewsTrcBytes("Antwort : ", answer->bytes, shown, 3, HidesHeader(telegram) ? shown : 0);
}

}  // namespace

const EwsSgParam& ewsSgParam() {
    return g_param;
}

int readSgParamDatei(const char* name) {
    g_param = EwsSgParam{};
    CodDateiFcb* file = rdi_open(name);
    if (!file) {
        ewsTrcText(std::string(name) + " nicht gefunden !");
        return recordError(kModule, kReadParam, 1, EWS_NO_PARAM_FILE);
    }
    std::vector<std::string> lines;
    const bool read = ReadLines(file, &lines);
    rdi_clos(file);
    if (!read) return recordError(kModule, kReadParam, 8, EWS_FILE);
    size_t next = 0;
    int rc = CheckLine(lines, &next, {'P', EWS_SG_VALUES, 2, 3}, g_param.value);
    if (rc == 0) rc = CheckLine(lines, &next, {'W', 1, 4, 5}, &g_param.attempts);
    // At least one attempt: with none, no telegram could ever be answered.
    if (rc == 0 && g_param.attempts == 0) rc = recordError(kModule, kReadParam, 5, EWS_FILE);
    if (rc == 0) rc = CheckLine(lines, &next, {'X', 0, 6, 7}, nullptr);
    if (rc != 0) return rc;
    std::string par = "PAR:";
    for (uint16_t v : g_param.value) {
        char hex[8];
        std::snprintf(hex, sizeof hex, " %X", v);
        par += hex;
    }
    ewsTrcText(par + "\n");
    return 0;
}

int openInterface() {
    std::string iface;
    if (platform::EnvLookup("TRELLIB_MORVANE_INTERFACE_NAME", &iface))
        dii_init_ext(iface.c_str());
    else
        dii_init();
    const uint16_t* v = g_param.value;
    sws_sepa(uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10],
             v[11], v[12], 0, 0, 0);
    static const char* const kNames[EWS_SG_VALUES] = {"Konzept", "ReizAdr", "LpbFlag", "BdRateF", "ErhZeit",
                                                      "BlkPsZt", "IdlZeit", "Weck_Zt", "SndPsZ",  "BreakZt",
                                                      "TmOutZt", "SyTmOZt", "BlTmOZt"};
    std::string text = "Parameter :\n";
    for (int i = 0; i < EWS_SG_VALUES; ++i)
        text += std::string(" ") + kNames[i] + " " + std::to_string(v[i]) + "\n";
    ewsTrcText(text);
    return 0;
}

void sendeTelegramm(EwsTelegram& telegram) {
    if (telegram.size() < 2) telegram.resize(2);
    sws_status_loeschen(kAnswerOrError);
    telegram[0] = kEwsAddress;
    const uint16_t length =
        uint16_t(std::min<size_t>(telegram[1] > 0 ? telegram[1] - 1 : 0, telegram.size()));
    ewsTrcBytes("SendeTg : ", telegram.data(), length, 3, HidesHeader(telegram) ? 2 : 0);
    sws_aush(1, length, 0xFFFF, 0, telegram.data());
}

int warteAntwort(EwsTelegram& telegram, EwsAnswer* answer) {
    const bool busy_repeats = ewsSgParam().value[EWS_KONZEPT] == 6;
    uint16_t status = 0;
    int busy_in_a_row = 0;
    for (unsigned attempt = 1; attempt <= g_param.attempts;) {
        status = PollStatus();
        if (status & SWS_IF_ERROR)
            ewsTrcText("####### TIMEOUT\n");
        else if (status & SWS_JOB_ERROR)
            ewsTrcText("####### DUEERR\n");
        if (status & (SWS_ERROR_26 | SWS_ERROR_17_25)) sws_status_loeschen(SWS_ERROR_26 | SWS_ERROR_17_25);
        sws_status_loeschen(kAnswerOrError);
        if (status & SWS_ANSWER) {
            FetchAnswer(telegram, answer);
            if (!busy_repeats || answer->status() != kEwsBusy) return 0;
            ewsTrcText("BUSY-Antwort");
            if (++busy_in_a_row <= kEwsFreeBusyAnswers) {
                sendeTelegramm(telegram);
                continue;  // the attempt is repeated, not counted
            }
        } else {
            busy_in_a_row = 0;
        }
        if (++attempt <= g_param.attempts) sendeTelegramm(telegram);
    }
    if (status & SWS_IF_ERROR) return EWS_TIMEOUT;
    if (status & SWS_JOB_ERROR) return EWS_TRANSMISSION;
    return EWS_NO_ANSWER;
}
