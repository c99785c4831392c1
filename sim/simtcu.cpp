// The simulated telematics unit (see simtcu.h).
#include "sim/simtcu.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/clock.h"
#include "platform/path.h"

namespace {

constexpr uint32_t kPageBytes = 4096;
// Longest command line the shell keeps; longer input is dropped.
constexpr size_t kMaxInput = 1024;
// Largest range a monitor command works on.
constexpr uint32_t kMaxRange = 16 << 20;

enum Event { kEventStart, kEventWindowEnd, kEventPress, kEventRelease, kEventPowerDown, kEventNadBanner };

// Bytes "md" shows of a cell, and the blank after every four.
constexpr uint32_t kDumpBytes = 32;

// Longest bug-application version the unit reads from its image's header.
constexpr size_t kMaxBugVersion = 16;

const char kBugPrompt[] = "\r\nTCU-Bug>";
const char kDiagPrompt[] = "\r\nTCU-Diag>";

int64_t Now() {
    return platform::NowMicros();
}

void Schedule(SimTcu* u, int64_t at, Event e) {
    u->events.emplace_back(at, e);
}

void DropEvents(SimTcu* u, Event e) {
    std::erase_if(u->events, [e](const std::pair<int64_t, int>& p) { return p.second == e; });
}

// Output as the reply to what was just received (after it is complete on a
// paced line) plus the delay.
void Reply(SimLine* line, const std::string& bytes, int delay_ms = 0) {
    SimLineSendAt(line, bytes, std::max(Now(), line->rx_busy_until) + int64_t(delay_ms) * 1000);
}

const SimTcuRegion* RegionOf(const SimTcu* u, uint32_t address, uint32_t length) {
    for (const SimTcuRegion& r : u->desc.regions)
        if (address >= r.base && uint64_t(address) + length <= uint64_t(r.base) + r.size) return &r;
    return nullptr;
}

bool Powered(const SimTcu* u, const SimLine* line) {
    return line->dtr || u->keep_alive;
}

// Power-up or the end of a reset: the start follows boot_ms later.
void PowerUp(SimTcu* u, int64_t at) {
    u->state = kTcuBooting;
    u->keep_alive = true;
    u->input.clear();
    u->erased.clear();
    DropEvents(u, kEventStart);
    DropEvents(u, kEventWindowEnd);
    Schedule(u, at + int64_t(u->desc.boot_ms) * 1000, kEventStart);
}

void PowerDown(SimTcu* u, SimLine* line) {
    u->state = kTcuOff;
    u->keep_alive = false;
    u->input.clear();
    DropEvents(u, kEventStart);
    DropEvents(u, kEventWindowEnd);
    SimLineCancelOutput(line);
    SimLineLog(line, "unit off");
}

// ---- the bug application ----
//
// With a bug area described, the unit answers from what the area holds: the
// version comes from the image's header, and an erase over the area stops the
// application until the area's erased bytes are all programmed again and a
// verify ("DV") follows in the same download session. A flash cut off at any
// step (the line gone, the flashing program killed) therefore leaves a unit
// whose boot code still shows "$$:" but whose bug application stays silent.

bool HasBugArea(const SimTcu* u) {
    return u->desc.bug_size > 0;
}

// The part of the range that lies in the bug area, as offsets into it.
bool BugOverlap(const SimTcu* u, uint32_t address, uint64_t length, size_t* from, size_t* to) {
    if (!HasBugArea(u)) return false;
    uint64_t low = std::max<uint64_t>(address, u->desc.bug_base);
    uint64_t high = std::min<uint64_t>(address + length, uint64_t(u->desc.bug_base) + u->desc.bug_size);
    if (low >= high) return false;
    *from = size_t(low - u->desc.bug_base);
    *to = size_t(high - u->desc.bug_base);
    return true;
}

// Erased or programmed bytes of the bug area: erased ones wait for their
// program, and the application does not run meanwhile.
void MarkBugBytes(SimTcu* u, uint32_t address, uint32_t length, bool erased) {
    size_t from = 0, to = 0;
    if (!BugOverlap(u, address, length, &from, &to)) return;
    std::fill(u->bug_blank.begin() + long(from), u->bug_blank.begin() + long(to), erased);
    if (erased) u->bug_damaged = true;
}

// A verify taken: the bug application runs again when its area was erased in
// this session and every erased byte has been programmed since.
void VerifyBugApplication(SimTcu* u, SimLine* line) {
    if (!HasBugArea(u) || !u->bug_damaged) return;
    size_t from = 0, to = 0;
    bool erased = std::any_of(u->erased.begin(), u->erased.end(), [&](const std::pair<uint32_t, uint32_t>& r) {
        return BugOverlap(u, r.first, r.second, &from, &to);
    });
    if (!erased || std::find(u->bug_blank.begin(), u->bug_blank.end(), true) != u->bug_blank.end()) return;
    u->bug_damaged = false;
    SimLineLog(line, "unit bug application restored");
}

// The version the bug application reports: the description's without a bug
// area, else the one in the header at the area's start ("" without a header).
std::string BugVersion(const SimTcu* u) {
    if (!HasBugArea(u)) return u->desc.bug_version;
    const std::string header = kSimTcuBugHeader;
    uint32_t length = uint32_t(std::min<uint64_t>(u->desc.bug_size, header.size() + kMaxBugVersion + 1));
    std::string bytes = SimTcuRead(u, u->desc.bug_base, length);
    size_t end = bytes.find('\0', header.size());
    if (bytes.compare(0, header.size(), header) != 0 || end == std::string::npos) return "";
    return bytes.substr(header.size(), end - header.size());
}

void StartBugApplication(SimTcu* u, SimLine* line, int64_t at) {
    u->state = kTcuBug;
    u->input.clear();
    if (u->bug_damaged) {
        SimLineLog(line, "unit bug application damaged");
        return;
    }
    SimLineLog(line, "unit bug application");
    SimLineSendAt(line, "\r\nTCU-Bug V" + BugVersion(u) + kBugPrompt, at);
}

void Start(SimTcu* u, SimLine* line, int64_t at) {
    if (!line->rts) {
        u->state = kTcuNormal;
        u->menu = kMenuClosed;
        SimLineLog(line, "unit normal mode");
        SimLineSendAt(line, "\r\nNORMAL\r\n", at);
    } else if (u->desc.no_download_prompt) {
        StartBugApplication(u, line, at);
    } else {
        u->state = kTcuWindow;
        u->input.clear();
        SimLineLog(line, "unit boot code");
        SimLineSendAt(line, "\r\n$$:", at);
        Schedule(u, at + int64_t(u->desc.window_ms) * 1000, kEventWindowEnd);
    }
}

void RunEvent(SimTcu* u, SimLine* line, int64_t at, int e) {
    switch (e) {
        case kEventStart:
            if (u->state == kTcuBooting) Start(u, line, at);
            break;
        case kEventWindowEnd:
            if (u->state == kTcuWindow) StartBugApplication(u, line, at);
            break;
        case kEventPress:
            u->button_held = true;
            SimLineLog(line, "reset pressed");
            if (u->state != kTcuOff) {
                u->state = kTcuOff;
                DropEvents(u, kEventStart);
                DropEvents(u, kEventWindowEnd);
                SimLineCancelOutput(line);
            }
            break;
        case kEventRelease:
            u->button_held = false;
            SimLineLog(line, "reset released");
            if (Powered(u, line)) PowerUp(u, at);
            break;
        case kEventNadBanner:
            // Sent at the module's rate: a line at another rate garbles it.
            if (u->state == kTcuNadBoot)
                Reply(line, line->baud == kSimNadBaud ? "MOT_DEBUG !\n\r" : std::string(13, '\xF0'));
            break;
        case kEventPowerDown:
            // The reply before it is on the wire already: it is not cut off.
            if (u->state == kTcuNormal) {
                u->state = kTcuOff;
                u->keep_alive = false;
                u->input.clear();
                SimLineLog(line, "unit off");
            }
            break;
    }
}

// ---- download mode ----

uint8_t Checksum(const std::string& bytes, size_t from, size_t to) {
    uint8_t sum = 0;
    for (size_t i = from; i < to; i++)
        sum = uint8_t(sum + uint8_t(bytes[i]));
    return uint8_t(~sum);
}

uint32_t Be32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
           uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
}

bool InErased(const SimTcu* u, uint32_t address, uint32_t length) {
    for (const auto& [from, size] : u->erased)
        if (address >= from && uint64_t(address) + length <= uint64_t(from) + size) return true;
    return false;
}

uint8_t Erase(SimTcu* u, const std::string& c) {
    if (Checksum(c, 2, 10) != uint8_t(c[10])) return 0x01;
    uint32_t address = Be32(c, 2), length = Be32(c, 6);
    const SimTcuRegion* r = RegionOf(u, address, length);
    if (!r || r->kind != kTcuFlash) return 0x02;
    for (uint32_t at = address; at - address < length;) {
        uint32_t page = at / kPageBytes * kPageBytes;
        uint32_t end = uint32_t(std::min<uint64_t>(uint64_t(page) + kPageBytes, uint64_t(address) + length));
        auto it = u->pages.find(page);
        if (it != u->pages.end())
            std::fill(it->second.begin() + (at - page), it->second.begin() + (end - page), 0xFF);
        at = end;
        if (at == 0) break;
    }
    u->erased.emplace_back(address, length);
    MarkBugBytes(u, address, length, true);
    return 0x00;
}

uint8_t Program(SimTcu* u, const std::string& c) {
    size_t n = uint8_t(c[2]);
    u->program_count++;
    auto fault = u->desc.program_status.find(u->program_count);
    if (fault != u->desc.program_status.end()) return fault->second;
    if (Checksum(c, 2, 7 + n) != uint8_t(c[7 + n])) return 0x01;
    uint32_t address = Be32(c, 3);
    if (!InErased(u, address, uint32_t(n))) return 0x02;
    SimTcuWrite(u, address, c.substr(7, n));
    MarkBugBytes(u, address, uint32_t(n), false);
    return 0x00;
}

// The length of the download command at the front of the input: 0 when more
// bytes must come; -1 when the first byte starts no command (it is dropped).
int CommandLength(const std::string& in) {
    if (in[0] != 'D') return -1;
    if (in.size() < 2) return 0;
    switch (in[1]) {
        case 'M':
        case 'V':
        case 'X':
            return 3;
        case 'E':
            return 12;
        case 'P':
            return in.size() < 3 ? 0 : uint8_t(in[2]) + 9;
    }
    return -1;
}

void DownloadCommand(SimTcu* u, SimLine* line, const std::string& c) {
    char letter = c[1];
    uint8_t status = 0x00;
    int delay_ms = 0;
    if (c.back() != '\r') {
        status = 0x03;
    } else if (letter == 'E') {
        status = Erase(u, c);
        delay_ms = u->desc.erase_ms;
    } else if (letter == 'P') {
        status = Program(u, c);
        delay_ms = u->desc.program_ms;
    } else if (letter == 'V') {
        auto fault = u->desc.verify_status.find(++u->verify_count);
        if (fault != u->desc.verify_status.end()) status = fault->second;
        if (status == 0) VerifyBugApplication(u, line);
    }
    const char reply[4] = {'d', char(letter - 'A' + 'a'), char(status), '\r'};
    Reply(line, std::string(reply, 4), delay_ms);
    if (letter == 'X' && status == 0) {
        u->state = kTcuHalted;
        SimLineLog(line, "unit download mode left");
        // Without a described bug area, any flash mends the description's fault.
        if (!HasBugArea(u) && u->bug_damaged && !u->erased.empty()) {
            u->bug_damaged = false;
            SimLineLog(line, "unit bug application restored");
        }
    }
}

void DownloadReceive(SimTcu* u, SimLine* line, char byte) {
    u->input.push_back(byte);
    while (!u->input.empty()) {
        int length = CommandLength(u->input);
        if (length < 0) {
            u->input.erase(0, 1);
            continue;
        }
        if (length == 0 || u->input.size() < size_t(length)) return;
        std::string c = u->input.substr(0, size_t(length));
        u->input.erase(0, size_t(length));
        DownloadCommand(u, line, c);
    }
}

void WindowReceive(SimTcu* u, SimLine* line, char byte) {
    u->input.push_back(byte);
    if (u->input.size() > 16) u->input.erase(0, u->input.size() - 16);
    const std::string enter =
        "\x04\x04\x04\x04"
        "DM\r";
    if (u->input.size() < enter.size() ||
        u->input.compare(u->input.size() - enter.size(), enter.size(), enter) != 0)
        return;
    u->state = kTcuDownload;
    u->input.clear();
    DropEvents(u, kEventWindowEnd);
    SimLineLog(line, "unit download mode");
    Reply(line, std::string("dm\0\r", 4));
}

// ---- shell and monitor ----

bool ParseHex(const std::string& text, uint32_t* value) {
    if (text.empty() || text.size() > 8) return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 16);
    if (*end != '\0') return false;
    *value = uint32_t(v);
    return true;
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

// "<a>:<b>" into two hex numbers.
bool ParsePair(const std::string& text, uint32_t* a, uint32_t* b) {
    size_t colon = text.find(':');
    return colon != std::string::npos && ParseHex(text.substr(0, colon), a) &&
           ParseHex(text.substr(colon + 1), b);
}

std::string Crc(SimTcu* u, const std::vector<std::string>& w) {
    uint32_t from = 0, to = 0;
    if (w.size() != 3 || !ParseHex(w[1], &from) || !ParseHex(w[2], &to) || to < from)
        return "Usage: crc from to";
    char text[16];
    std::snprintf(text, sizeof text, "%08X", SimCrc32(SimTcuRead(u, from, to - from + 1)));
    return text;
}

std::string Fill(SimTcu* u, const std::vector<std::string>& w) {
    uint32_t address = 0, length = 0, word = 0;
    if (w.size() != 3 || !ParsePair(w[1], &address, &length) || !ParseHex(w[2], &word))
        return "Usage: bf addr:len word";
    if (!RegionOf(u, address, length) || length > kMaxRange) return "Error: address out of range";
    std::string bytes(length, '\0');
    for (uint32_t i = 0; i < length; i++)
        bytes[i] = char(word >> (24 - 8 * (i % 4)));
    SimTcuWrite(u, address, bytes);
    return "Filled";
}

std::string Load(SimTcu* u, SimLine* line, const std::vector<std::string>& w) {
    if (w.size() != 3 || !ParseHex(w[2], &u->load_offset)) return "Usage: lo x offset";
    u->state = kTcuLoad;
    SimLineLog(line, "unit loading");
    return "";
}

std::string PFlash(SimTcu* u, const std::vector<std::string>& w) {
    uint32_t ram = 0, length = 0, to = 0;
    if (w.size() != 3 || !ParsePair(w[1], &ram, &length) || !ParseHex(w[2].substr(0, w[2].find(';')), &to))
        return "Usage: pflash ram:len flash;b";
    const SimTcuRegion* from = RegionOf(u, ram, length);
    const SimTcuRegion* into = RegionOf(u, to, length);
    if (!from || !into || into->kind != kTcuFlash || length > kMaxRange) return "Error: address out of range";
    u->pflash_ram = ram;
    u->pflash_len = length;
    u->pflash_to = to;
    u->state = kTcuConfirm;
    return "Program " + w[2].substr(0, w[2].find(';')) + " from " + w[1] + " (Y/N)?";
}

void Confirm(SimTcu* u, SimLine* line, const std::string& answer) {
    u->state = kTcuDiag;
    if (answer != "y" && answer != "Y") {
        Reply(line, std::string("\r\nAborted") + kDiagPrompt);
        return;
    }
    std::string bytes = SimTcuRead(u, u->pflash_ram, u->pflash_len);
    if (u->desc.bad_crc_after_pflash && !bytes.empty()) bytes[bytes.size() / 2] ^= 0x5A;
    SimTcuWrite(u, u->pflash_to, bytes);
    SimLineLog(line, "unit pflash");
    Reply(line, std::string("\r\nProgramming done") + kDiagPrompt);
}

void LoadLine(SimTcu* u, SimLine* line, const std::string& text) {
    int type = 0;
    uint32_t address = 0;
    std::string data;
    bool end = text.empty() || (SimParseSrecLine(text, &type, &address, &data) && type >= 7);
    if (end) {
        u->state = kTcuDiag;
        SimLineLog(line, "unit loaded");
        Reply(line, std::string("\r\nLoad done") + kDiagPrompt);
        return;
    }
    if (type < 1 || type > 3 || !SimTcuWrite(u, address + u->load_offset, data)) {
        SimLineLog(line, "unit load error");
        Reply(line, "\r\nLoad error\r\n");
    }
}

// "md <address>": the address as typed, two blanks, the bytes.
std::string Dump(SimTcu* u, const std::vector<std::string>& w) {
    uint32_t address = 0;
    if (w.size() != 2 || !ParseHex(w[1], &address)) return "Usage: md address";
    if (!RegionOf(u, address, kDumpBytes)) return "Error: address out of range";
    std::string bytes = SimTcuRead(u, address, kDumpBytes), out = w[1] + "  ";
    for (uint32_t i = 0; i < kDumpBytes; i++) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", unsigned(uint8_t(bytes[i])));
        out += hex;
        if (i % 4 == 3 && i + 1 < kDumpBytes) out += ' ';
    }
    return out;
}

// The three steps of "nvm2 write" (words after the command word).
std::string NvmWrite(SimTcu* u, SimLine* line, const std::vector<std::string>& w) {
    uint32_t address = 0, length = 0;
    std::string value;
    if (w.size() != 6 || w[1] != "write") return "Usage: nvm2 write ...";
    if (w[2] == "1" && w[3] == "1" && w[4] == "1" && w[5] == "2") {
        if (!u->nvm_loaded) return "NVM error: nothing loaded";
        u->nvm_loaded = u->nvm_prepared = false;
        if (++u->nvm_stores <= u->desc.nvm_refuse) {
            SimLineLog(line, "unit nvm store refused");
            return "NVM error: store refused";
        }
        if (!u->desc.nvm_store_lost) SimTcuWrite(u, u->nvm_address, u->nvm_value);
        SimLineLog(line, "unit nvm stored");
        return "Complete Load from RAM to ROM";
    }
    if (!ParseHex(w[3], &address) || !RegionOf(u, address, 1)) return "NVM error: bad address";
    if (w[2] == "32" && w[4] == "1" && w[5] == "1") {
        u->nvm_prepared = true;
        u->nvm_loaded = false;
        u->nvm_address = address;
        return "Complete Ram Initlized!";
    }
    if (w[5] != "0" || !ParseHex(w[2], &length) || length == 0 || w[4].size() != 2 * size_t(length) ||
        !SimUnhex(w[4], &value))
        return "NVM error: bad value";
    if (!u->nvm_prepared || address != u->nvm_address || !RegionOf(u, address, length))
        return "NVM error: cell not prepared";
    u->nvm_value = value;
    u->nvm_loaded = true;
    return "Complete Load to RAM";
}

// A complete line of normal mode: the mode menu and the commands of its modes.
void NormalLine(SimTcu* u, SimLine* line, const std::string& text) {
    std::string out;
    if (text == "Tolvin") {
        u->menu = kMenuOpen;
        out = "Mode menu, now NORMAL";
    } else if (text.empty()) {
        return;
    } else if (u->menu == kMenuOpen && text == "\\normal") {
        u->menu = kMenuNormal;
        out = "select \\pmt or \\diag";
    } else if (u->menu == kMenuNormal && (text == "\\pmt" || text == "\\diag")) {
        u->menu = text == "\\pmt" ? kMenuPmt : kMenuDiag;
        out = text == "\\pmt" ? "PMT mode" : "DIAG mode";
    } else if (u->menu == kMenuPmt && text == "f14 0") {
        Reply(line, "Doing a diagnostic powerdown\r\n");
        Schedule(u, std::max(Now(), line->tx_busy_until), kEventPowerDown);
        return;
    } else if (u->menu == kMenuDiag && text == "f5") {
        out = "System Serial Number: " + SimTcuRead(u, kSimTcuSerialCell, 17);
    } else if (u->menu == kMenuDiag && text == "f35") {
        out = "VIN number = " + SimTcuRead(u, kSimTcuVinCell, 7);
    } else if (u->menu == kMenuDiag && (text == "f47" || text == "f50")) {
        u->master_bits |= text == "f47" ? 1 : 2;
        out =
            text == "f47" ? "Enable Bluetooth Master bit is executed" : "Enable Ecall Master bit is executed";
    } else {
        out = "Unknown command";
    }
    Reply(line, out + "\r\n");
}

// The series code in lower case, as it goes in front of "nvm2".
std::string LowerSeries(const SimTcu* u) {
    std::string s = u->desc.series;
    for (char& c : s)
        c = char(std::tolower(uint8_t(c)));
    return s;
}

// The phone module answers its power-on commands while its application or the
// EFS recovery application runs.
bool NadAnswers(const SimTcu* u) {
    return u->nad_alive || u->nad_efs;
}

// Opens a through mode from the shell (the Dask pin must be off). The module's
// boot code starts every download at the image's first block: blocks of a
// download that was cut off are not part of the next image.
void OpenThrough(SimTcu* u, SimLine* line, SimTcuState mode) {
    u->nad_return = u->state;
    u->state = mode;
    u->nad_input.clear();
    if (mode == kTcuNadBoot) u->nad_image.clear();
    SimLineLog(line, mode == kTcuThrough ? "phone through mode" : "phone boot code");
}

// The shell's phone-module commands; false for any other line.
bool NadShellCommand(SimTcu* u, SimLine* line, const std::string& text, std::string* out) {
    std::string s = LowerSeries(u);
    if (text == s + "nadf off") {
        if (NadAnswers(u)) *out = "PHONE ON";
    } else if (text == s + "usph on" || text == s + "usph onnow") {
        if (NadAnswers(u)) *out = "Phone On";
    } else if (text == s + "usph tm" || text == s + "usph tm1") {
        if (line->rts) {
            *out = "Dask pin on";
            return true;
        }
        OpenThrough(u, line, kTcuThrough);
        bool efs = text.back() == '1' && u->nad_efs;
        Reply(line, std::string(efs ? "EFS uplic: phone recovered\r\n" : "") + "MOT_DEBUG !\n\r");
    } else if (text == s + "nadf reflash") {
        if (line->rts) {
            *out = "Dask pin on";
            return true;
        }
        OpenThrough(u, line, kTcuNadBoot);
        Schedule(u, std::max(Now(), line->tx_busy_until) + 300000, kEventNadBanner);
    } else {
        return false;
    }
    return true;
}

// The through mode's AT commands, answered while the module is alive.
void ThroughReceive(SimTcu* u, SimLine* line, char byte) {
    if (byte == '\n') return;
    if (byte != '\r') {
        if (u->nad_input.size() < kMaxInput) u->nad_input.push_back(byte);
        return;
    }
    std::string text;
    text.swap(u->nad_input);
    if (!u->nad_alive) return;
    if (text == "AT*EUNSOL=0")
        Reply(line, "\r\nOK\r\n");
    else if (text == "AT*EDSN?")
        Reply(line, "\r\n*EDSN: " + u->desc.nad_serial + "\r\nOK\r\n");
    else if (text == "AT+CFUN=0")
        Reply(line, "\r\nSHUT\r\n");
    else
        Reply(line, "\r\nERROR\r\n");
}

// One received block: the scripted reply, or the block taken into the image.
std::string NadBlock(SimTcu* u, SimLine* line, const std::string& block) {
    auto scripted = u->desc.nad_replies.find(++u->nad_transmissions);
    if (scripted != u->desc.nad_replies.end()) return scripted->second;
    u->nad_image.append(block, 1, std::string::npos);
    if (block[0] != 0x01) return "CD";
    std::string name = u->nad_image.substr(0, u->nad_image.find('\0'));
    u->nad_image.clear();
    u->nad_installed = name;
    if (name == "efs_recover") {
        u->nad_efs = true;
    } else {
        u->nad_alive = true;
        u->nad_efs = false;
    }
    SimLineLog(line, "phone image " + name);
    return "CE";
}

// The module's boot code: "?" CR, or "BBBB" and a 257-byte block.
void NadBootReceive(SimTcu* u, SimLine* line, char byte) {
    std::string& in = u->nad_input;
    in.push_back(byte);
    if (in[0] == 'B') {
        if (in.size() < kSimNadBlock + 4) return;
        std::string reply = in.compare(0, 4, "BBBB") == 0 ? NadBlock(u, line, in.substr(4)) : "CX";
        in.clear();
        Reply(line, reply);
        return;
    }
    if (byte != '\r' && in.size() < kMaxInput) return;
    if (in == "?\r") Reply(line, "\r\nCM-4X Bootloader " + u->desc.nad_boot_version + "\r\n");
    in.clear();
}

// A complete shell line: runs it and prints its reply and the prompt.
void ShellLine(SimTcu* u, SimLine* line, const std::string& text) {
    bool diag = u->state == kTcuDiag;
    std::vector<std::string> w = Words(text);
    std::string out;
    if (w.empty()) {
    } else if (text == "sd") {
        u->state = kTcuDiag;
    } else if (text == "VER") {
        out = "TCU-Bug Version = " + u->desc.series + "/" + BugVersion(u);
    } else if (w[0] == "md") {
        out = Dump(u, w);
    } else if (NadShellCommand(u, line, text, &out)) {
        if (u->state == kTcuThrough || u->state == kTcuNadBoot) return;
    } else if (diag && w[0] == LowerSeries(u) + "nvm2") {
        out = NvmWrite(u, line, w);
    } else if (diag && text == u->desc.series + "KAL OFF") {
        u->keep_alive = false;
        SimLineLog(line, "unit keep-alive off");
        if (!line->dtr) {
            PowerDown(u, line);
            return;
        }
        out = "Keep alive off";
    } else if (diag && w[0] == "crc") {
        out = Crc(u, w);
    } else if (diag && w[0] == "bf") {
        out = Fill(u, w);
    } else if (diag && w[0] == "lo") {
        out = Load(u, line, w);
        if (u->state == kTcuLoad) return;
    } else if (diag && w[0] == "pflash") {
        out = PFlash(u, w);
        if (u->state == kTcuConfirm) {
            Reply(line, out);
            return;
        }
    } else {
        out = "Unknown command";
    }
    if (!out.empty()) out += "\r\n";
    Reply(line, out + (u->state == kTcuDiag ? kDiagPrompt : kBugPrompt));
}

void ShellReceive(SimTcu* u, SimLine* line, char byte) {
    bool echo = u->state != kTcuLoad;
    if (byte == '\n') return;
    if (byte != '\r') {
        if (u->input.size() < kMaxInput) u->input.push_back(byte);
        if (echo) Reply(line, std::string(1, byte));
        return;
    }
    if (echo) Reply(line, "\r\n");
    std::string text;
    text.swap(u->input);
    if (u->state == kTcuLoad)
        LoadLine(u, line, text);
    else if (u->state == kTcuConfirm)
        Confirm(u, line, text);
    else if (u->state == kTcuNormal)
        NormalLine(u, line, text);
    else
        ShellLine(u, line, text);
}

bool ParseSetting(const std::vector<std::string>& w, const std::string& dir, SimTcuDescription* d) {
    const std::string& key = w[0];
    auto number = [](const std::vector<std::string>& kv, int* field) {
        if (kv.size() != 2) return false;
        char* end = nullptr;
        long v = std::strtol(kv[1].c_str(), &end, 10);
        if (*end != '\0' || v < 0 || v > 3600000) return false;
        *field = int(v);
        return true;
    };
    if (key == "series" && w.size() == 2 && w[1].size() == 3) {
        d->series = w[1];
    } else if (key == "bug_version" && w.size() == 2) {
        d->bug_version = w[1];
    } else if (key == "bug_area" && w.size() == 3) {
        return ParseHex(w[1], &d->bug_base) && ParseHex(w[2], &d->bug_size) && d->bug_size > 0;
    } else if (key == "boot_ms") {
        return number(w, &d->boot_ms);
    } else if (key == "window_ms") {
        return number(w, &d->window_ms);
    } else if (key == "erase_ms") {
        return number(w, &d->erase_ms);
    } else if (key == "program_ms") {
        return number(w, &d->program_ms);
    } else if (key == "memory" && w.size() == 4 && (w[1] == "flash" || w[1] == "ram")) {
        SimTcuRegion r;
        r.kind = w[1] == "flash" ? kTcuFlash : kTcuRam;
        if (!ParseHex(w[2], &r.base) || !ParseHex(w[3], &r.size) ||
            uint64_t(r.base) + r.size > 0x100000000ULL)
            return false;
        d->regions.push_back(r);
    } else if (key == "text" && w.size() == 3) {
        uint32_t address = 0;
        if (!ParseHex(w[1], &address)) return false;
        d->texts.emplace_back(address, w[2]);
    } else if (key == "load" && w.size() == 2) {
        d->loads.push_back(w[1][0] == '/' ? w[1] : dir + "/" + w[1]);
    } else if (key == "nad" && w.size() == 2 && (w[1] == "dead" || w[1] == "alive")) {
        d->nad_dead = w[1] == "dead";
    } else if (key == "nad_boot_version" && w.size() == 2 && w[1].size() == 6) {
        d->nad_boot_version = w[1];
    } else if (key == "nad_serial" && w.size() == 2) {
        d->nad_serial = w[1];
    } else if (key == "fault" && (w.size() == 4 || w.size() == 5) && w[1] == "nad_reply") {
        int n = 0, count = 1;
        if (std::sscanf(w[2].c_str(), "%d", &n) != 1 || n <= 0 || w[3].size() > 2) return false;
        if (w.size() == 5 && (std::sscanf(w[4].c_str(), "%d", &count) != 1 || count <= 0 || count > 1000))
            return false;
        for (int i = 0; i < count; i++)
            d->nad_replies[n + i] = w[3].size() == 1 ? "C" + w[3] : w[3];
    } else if (key == "fault" && w.size() == 2 && w[1] == "no_download_prompt") {
        d->no_download_prompt = true;
    } else if (key == "fault" && w.size() == 2 && w[1] == "bad_crc_after_pflash") {
        d->bad_crc_after_pflash = true;
    } else if (key == "fault" && w.size() == 2 && w[1] == "bug_damaged") {
        d->bug_damaged = true;
    } else if (key == "fault" && w.size() == 2 && w[1] == "nvm_store_lost") {
        d->nvm_store_lost = true;
    } else if (key == "fault" && w.size() == 2 && w[1] == "long_reset_only") {
        d->long_reset_only = true;
    } else if (key == "fault" && w.size() == 3 && w[1] == "nvm_refuse") {
        return number({w[0], w[2]}, &d->nvm_refuse);
    } else if (key == "fault" && w.size() == 4 && (w[1] == "program_status" || w[1] == "verify_status")) {
        int n = 0;
        uint32_t status = 0;
        if (std::sscanf(w[2].c_str(), "%d", &n) != 1 || n <= 0) return false;
        if (!ParseHex(w[3], &status) || status > 0xFF) return false;
        (w[1] == "program_status" ? d->program_status : d->verify_status)[n] = uint8_t(status);
    } else {
        return false;
    }
    return true;
}

}  // namespace

int64_t SimTcu::NextEvent() const {
    int64_t next = -1;
    for (const auto& [at, e] : events)
        if (next < 0 || at < next) next = at;
    return next;
}

void SimTcu::Receive(SimLine* line, char byte) {
    switch (state) {
        case kTcuWindow:
            WindowReceive(this, line, byte);
            break;
        case kTcuDownload:
            DownloadReceive(this, line, byte);
            break;
        case kTcuBug:
        case kTcuDiag:
            if (!bug_damaged) ShellReceive(this, line, byte);
            break;
        case kTcuLoad:
        case kTcuConfirm:
        case kTcuNormal:
            ShellReceive(this, line, byte);
            break;
        case kTcuThrough:
            ThroughReceive(this, line, byte);
            break;
        case kTcuNadBoot:
            if (line->baud == kSimNadBaud) NadBootReceive(this, line, byte);
            break;
        default:
            break;  // off, starting, halted: not heard
    }
}

void SimTcu::PinsChanged(SimLine* line) {
    Advance(line);
    if (button_held) return;
    if (line->rts && (state == kTcuThrough || state == kTcuNadBoot)) {
        SimLineLog(line, "phone through mode closed");
        state = nad_return;
        input.clear();
    }
    if (state == kTcuOff && line->dtr) {
        SimLineLog(line, "unit power on");
        PowerUp(this, Now());
    } else if (state != kTcuOff && !Powered(this, line)) {
        PowerDown(this, line);
    }
}

void SimTcu::Advance(SimLine* line) {
    int64_t now = Now();
    for (;;) {
        auto next = std::min_element(events.begin(), events.end());
        if (next == events.end() || next->first > now) return;
        auto [at, e] = *next;
        events.erase(next);
        RunEvent(this, line, at, e);
    }
}

bool SimTcuParseDescription(const std::string& text, const std::string& dir, SimTcuDescription* desc,
                            std::string* error) {
    std::istringstream lines(text);
    std::string row;
    int number = 0;
    while (std::getline(lines, row)) {
        number++;
        if (!row.empty() && row.back() == '\r') row.pop_back();
        std::vector<std::string> w = Words(row);
        if (w.empty() || w[0][0] == '#') continue;
        if (!ParseSetting(w, dir, desc)) {
            *error = "description line " + std::to_string(number) + ": " + row;
            return false;
        }
    }
    return true;
}

namespace {

// The bug application the unit holds at start: the description's version
// written into the header at the area's start.
bool InitBugArea(SimTcu* unit, std::string* error) {
    const SimTcuDescription& d = unit->desc;
    if (!HasBugArea(unit)) return true;
    const SimTcuRegion* r = RegionOf(unit, d.bug_base, d.bug_size);
    std::string header = kSimTcuBugHeader + d.bug_version + '\0';
    if (!r || r->kind != kTcuFlash || d.bug_version.size() > kMaxBugVersion || header.size() > d.bug_size) {
        *error = "bug area outside the flash or too small for the version";
        return false;
    }
    SimTcuWrite(unit, d.bug_base, header);
    unit->bug_blank.assign(d.bug_size, false);
    return true;
}

}  // namespace

bool SimTcuInit(SimTcu* unit, const SimTcuDescription& desc, std::string* error) {
    *unit = SimTcu{};
    unit->desc = desc;
    unit->bug_damaged = desc.bug_damaged;
    unit->nad_alive = !desc.nad_dead;
    for (const auto& [address, text] : desc.texts) {
        if (!SimTcuWrite(unit, address, text)) {
            *error = "text outside the memory at " + std::to_string(address);
            return false;
        }
    }
    for (const std::string& path : desc.loads) {
        std::string text;
        if (platform::PathReadFile(path, &text) != 0) {
            *error = "cannot read " + path;
            return false;
        }
        std::istringstream lines(text);
        std::string row;
        for (int number = 1; std::getline(lines, row); number++) {
            if (!row.empty() && row.back() == '\r') row.pop_back();
            if (row.empty()) continue;
            int type = 0;
            uint32_t address = 0;
            std::string data;
            bool ok = SimParseSrecLine(row, &type, &address, &data);
            if (ok && type >= 1 && type <= 3) ok = SimTcuWrite(unit, address, data);
            if (!ok) {
                *error = path + ":" + std::to_string(number) + ": bad record or address outside the memory";
                return false;
            }
        }
    }
    return InitBugArea(unit, error);
}

void SimTcuAttach(SimTcu* unit, SimLine* line) {
    line->device = unit;
    line->paced = true;
}

void SimTcuPress(SimTcu* unit, SimLine* line, int64_t at, int hold_ms) {
    unit->Advance(line);
    if (unit->desc.long_reset_only && hold_ms < 5000) {
        SimLineLog(line, "reset too short");
        return;
    }
    Schedule(unit, at, kEventPress);
    Schedule(unit, at + int64_t(hold_ms) * 1000, kEventRelease);
}

std::string SimTcuRead(const SimTcu* unit, uint32_t address, uint32_t length) {
    std::string bytes(length, '\xFF');
    for (uint32_t i = 0; i < length; i++) {
        uint32_t at = address + i;
        auto it = unit->pages.find(at / kPageBytes * kPageBytes);
        if (it != unit->pages.end()) bytes[i] = char(it->second[at % kPageBytes]);
    }
    return bytes;
}

bool SimTcuWrite(SimTcu* unit, uint32_t address, const std::string& bytes) {
    if (!RegionOf(unit, address, uint32_t(bytes.size()))) return false;
    for (size_t i = 0; i < bytes.size(); i++) {
        uint32_t at = address + uint32_t(i);
        std::vector<uint8_t>& page = unit->pages[at / kPageBytes * kPageBytes];
        if (page.empty()) page.assign(kPageBytes, 0xFF);
        page[at % kPageBytes] = uint8_t(bytes[i]);
    }
    return true;
}

uint32_t SimCrc32(const std::string& bytes) {
    static uint32_t table[256];
    if (table[1] == 0)
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
    uint32_t crc = 0xFFFFFFFFu;
    for (char b : bytes)
        crc = table[(crc ^ uint8_t(b)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

bool SimParseSrecLine(const std::string& text, int* type, uint32_t* address, std::string* data) {
    static const int kAddressBytes[] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
    if (text.size() < 4 || text[0] != 'S' || text[1] < '0' || text[1] > '9') return false;
    std::string body;
    if (!SimUnhex(text.substr(2), &body) || body.empty() || uint8_t(body[0]) + 1u != body.size())
        return false;
    *type = text[1] - '0';
    size_t width = size_t(kAddressBytes[*type]);
    if (body.size() < width + 2 || Checksum(body, 0, body.size() - 1) != uint8_t(body.back())) return false;
    *address = 0;
    for (size_t i = 0; i < width; i++)
        *address = *address << 8 | uint8_t(body[1 + i]);
    *data = body.substr(1 + width, body.size() - 2 - width);
    return true;
}
