// Job engine of the simulated runtime: description jobs, coding memory, identity
// values, fault memory and the built-in raw-telegram jobs of "TMODE".
#include "runtime/simjob.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/api.h"
#include "runtime/simstate.h"

namespace apisim {
namespace {

const char kTmode[] = "TMODE";
const char kJobList[] = "_JOBS";
const size_t kHeaderSize = 21;  // job-data block header; data and the end byte 0x03 follow
const size_t kMaxTelegramAnswer = 1024;
const uint64_t kAddressSpace = 0x100000000ULL;

enum TmodeJob {
    kResetParams,
    kStopRepeat,
    kSetParams,
    kSetAnswerLength,
    kSend,
    kSendRepeated,
    kFetchAnswer,
    kKeyBytes,
    kSetVoltage,
};

struct TmodeJobName {
    const char* name;
    TmodeJob job;
};
const TmodeJobName kTmodeJobs[] = {
    {"SETZE_SG_PARAM_ZURUECK", kResetParams},
    {"STOPPE_WIEDERH_ANFORDERUNG", kStopRepeat},
    {"SETZE_SG_PARAMETER_ALLG", kSetParams},
    {"SETZE_ANTWORTLAENGE", kSetAnswerLength},
    {"SENDE_TELEGRAMM", kSend},
    {"SENDE_TELEGR_WIEDERHOLT", kSendRepeated},
    {"HOLE_ANTWORT_TELEGR", kFetchAnswer},
    {"HOLE_KEYBYTES", kKeyBytes},
    {"SETZE_PROGRAMMIERSPANNUNG", kSetVoltage},
};

int FindTmodeJob(const std::string& name) {
    std::string upper = DescUpper(name);
    for (const auto& j : kTmodeJobs) {
        if (upper == j.name) return j.job;
    }
    return -1;
}

void Fail(JobOutcome* out, int code, const std::string& text) {
    out->state = API_ERROR;
    out->error_code = code;
    out->error_text = text;
    out->sets.clear();
}

uint32_t Le(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | uint8_t(b[at + i]);
    return v;
}

ResultValue Binary(const std::string& name, const std::string& bytes) {
    ResultValue r;
    r.name = name;
    r.format = APIFORMAT_BINARY;
    r.bytes = bytes;
    return r;
}

ResultValue Text(const std::string& name, const std::string& text) {
    ResultValue r = Binary(name, text);
    r.format = APIFORMAT_TEXT;
    return r;
}

ResultValue Number(const std::string& name, int format, int64_t value) {
    ResultValue r;
    r.name = name;
    r.format = format;
    r.integer = value;
    return r;
}

std::vector<std::string> SplitParams(const std::string& params) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        size_t semi = params.find(';', start);
        fields.push_back(params.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        if (semi == std::string::npos) return fields;
        start = semi + 1;
    }
}

// Fills $1..$9 in a name with the parameter fields (an absent field is empty)
// and returns the upper-case result, or "" when it is no plain name, so a
// parameter can pick which identity value a job reads or stores, never more.
std::string FillName(const std::string& name, const std::vector<std::string>& fields) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '$' && i + 1 < name.size() && name[i + 1] >= '1' && name[i + 1] <= '9') {
            size_t n = size_t(name[++i] - '0');
            if (n <= fields.size()) out += fields[n - 1];
        } else {
            out += name[i];
        }
    }
    return DescValidName(out) ? DescUpper(out) : std::string();
}

// Fills a template: $0 the whole parameter text, $1..$9 its ';'-separated
// fields, ${NAME} an identity value (NAME may hold $1..$9), $$ a dollar sign.
// Unknown names are empty.
std::string Substitute(const std::string& tmpl, const std::string& params, const EcuState& state) {
    if (tmpl.find('$') == std::string::npos) return tmpl;
    std::vector<std::string> fields = SplitParams(params);
    std::string out;
    for (size_t i = 0; i < tmpl.size(); ++i) {
        char next = i + 1 < tmpl.size() ? tmpl[i + 1] : '\0';
        if (tmpl[i] != '$' || next == '\0') {
            out += tmpl[i];
        } else if (next == '$') {
            out += '$';
            ++i;
        } else if (next >= '0' && next <= '9') {
            size_t n = size_t(next - '0');
            if (n == 0)
                out += params;
            else if (n <= fields.size())
                out += fields[n - 1];
            ++i;
        } else if (next == '{' && tmpl.find('}', i) != std::string::npos) {
            size_t close = tmpl.find('}', i);
            auto it = state.values.find(FillName(tmpl.substr(i + 2, close - i - 2), fields));
            if (it != state.values.end()) out += it->second;
            i = close;
        } else {
            out += tmpl[i];
        }
    }
    return out;
}

// The addresses of a masked unit's positions. The unit carries `count` entries
// of ascending addresses as one run that starts at the first position with a
// non-zero mask (0 without one); the positions outside the run are padding.
// MSB-first, the padding before the run stands for the unit's bytes below the
// first entry, so position p is address base + p. LSB-first, that padding comes
// after the run, so the run's first byte is address base + (unit - count - start).
// Returns false when the run does not fit the unit.
bool MaskedUnitAddresses(const std::string& req, uint32_t unit, bool msb_first, uint64_t base,
                         std::vector<int64_t>* addresses) {
    size_t count = Le(req, 13, 2);
    size_t start = 0;
    while (start < unit && req[9 + start] == 0)
        ++start;
    if (start == unit) start = 0;
    if (count < 1 || start + count > unit) return false;
    uint64_t first = base + (msb_first ? start : unit - count - start);
    addresses->assign(unit, -1);
    for (size_t i = 0; i < count; ++i)
        (*addresses)[start + i] = int64_t(first + i);
    return true;
}

// Applies a job-data block to the coding memory (write) or reads the memory the
// block addresses (read). The answer repeats the request's 21-byte header, then
// the data, then the end byte 0x03. Returns 0, -1 with *why on a malformed block
// (nothing changed), -2 with *why when the memory file fails.
int CodingExchange(const std::string& req, CodingAction action, MemoryFile* mem, std::string* answer,
                   std::string* why) {
    if (req.size() < kHeaderSize + 1) return *why = "job data shorter than 22 bytes", -1;
    int kind = uint8_t(req[0]);
    uint32_t unit = uint8_t(req[1]);
    bool msb_first = req[2] != 0;
    if (kind != 1 && kind != 2) return *why = "job data kind must be 1 or 2", -1;
    if (unit != 1 && unit != 2 && unit != 4) return *why = "job data unit must be 1, 2 or 4", -1;
    size_t count = kind == 1 ? Le(req, 13, 2) : unit;
    if (req.size() != kHeaderSize + count + 1) return *why = "job data length does not match its count", -1;
    if (uint8_t(req[kHeaderSize + count]) != 0x03) return *why = "job data does not end with 03", -1;
    uint64_t base = uint64_t(Le(req, 17, 4)) * unit;
    if (base + count > kAddressSpace) return *why = "job data address beyond 4 GiB", -1;
    *answer = req.substr(0, kHeaderSize);
    if (kind == 1) {  // a plain run of bytes: no mask, no padding
        std::string data = req.substr(kHeaderSize, count);
        int rc = action == CodingAction::kWrite ? MemoryWrite(mem, uint32_t(base), data, why)
                                                : MemoryRead(mem, uint32_t(base), count, &data, why);
        *answer += data + char(0x03);
        return rc == 0 ? 0 : -2;
    }
    std::vector<int64_t> addresses(count);
    if (!MaskedUnitAddresses(req, unit, msb_first, base, &addresses))
        return *why = "masked unit's data count does not fit the unit", -1;

    // The positions with memory behind them are one run of ascending addresses.
    size_t first_pos = 0, run = 0;
    while (first_pos < count && addresses[first_pos] < 0)
        ++first_pos;
    for (int64_t a : addresses)
        run += a >= 0 ? 1 : 0;
    uint32_t first = run ? uint32_t(addresses[first_pos]) : 0;
    std::string old, written;
    if (run && MemoryRead(mem, first, run, &old, why) != 0) return -2;
    written = old;
    for (size_t i = 0; i < count; ++i) {
        uint8_t data = uint8_t(req[kHeaderSize + i]);
        if (addresses[i] < 0) {  // padding of a masked unit: no memory behind it
            *answer += char(action == CodingAction::kWrite ? data : 0);
            continue;
        }
        size_t at = size_t(addresses[i] - first);
        uint8_t mask = kind == 2 ? uint8_t(req[9 + i]) : 0xFF;
        written[at] = char((uint8_t(old[at]) & ~mask) | (data & mask));
        *answer += action == CodingAction::kWrite ? char(data) : old[at];
    }
    *answer += char(0x03);
    if (action == CodingAction::kWrite && run && MemoryWrite(mem, first, written, why) != 0) return -2;
    return 0;
}

// The CRC-16/ARC (polynomial 0x8005 reflected, start 0, no final XOR) of bytes,
// continued from crc. Eight bytes a step through eight tables (table k: a byte
// followed by k zero bytes), since a programming job checks every block twice.
uint16_t Crc16(uint16_t crc, const std::string& bytes) {
    static const auto tables = [] {
        std::array<std::array<uint16_t, 256>, 8> t{};
        for (unsigned i = 0; i < 256; ++i) {
            uint16_t c = uint16_t(i);
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) ? uint16_t((c >> 1) ^ 0xA001) : uint16_t(c >> 1);
            t[0][i] = c;
        }
        for (unsigned i = 0; i < 256; ++i)
            for (size_t k = 1; k < 8; ++k)
                t[k][i] = uint16_t((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
        return t;
    }();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    for (; n >= 8; n -= 8, p += 8) {
        const unsigned low = (crc ^ p[0]) & 0xFF, high = ((crc >> 8) ^ p[1]) & 0xFF;
        crc = uint16_t(tables[7][low] ^ tables[6][high] ^ tables[5][p[2]] ^ tables[4][p[3]] ^
                       tables[3][p[4]] ^ tables[2][p[5]] ^ tables[1][p[6]] ^ tables[0][p[7]]);
    }
    for (; n > 0; --n, ++p)
        crc = uint16_t((crc >> 8) ^ tables[0][(crc ^ *p) & 0xFF]);
    return crc;
}

// The address range of an erase or checksum job: the text "ADDRESS;COUNT"
// (decimal or 0x hex), or a job-data block of kind 1 whose address and data
// count name it (its data are not used). The range must lie inside the 4 GiB.
bool ParseRange(const std::string& params, uint32_t* address, uint64_t* count, std::string* why) {
    if (!params.empty() && params[0] == '\x01') {
        if (params.size() < kHeaderSize + 1 || params.size() != kHeaderSize + Le(params, 13, 2) + 1 ||
            params.back() != '\x03') {
            return *why = "job data of kind 1 does not match its count", false;
        }
        const uint64_t unit = uint8_t(params[1]), start = uint64_t(Le(params, 17, 4)) * unit;
        if ((unit != 1 && unit != 2 && unit != 4) || start + Le(params, 13, 2) > kAddressSpace)
            return *why = "job data range beyond 4 GiB", false;
        *address = uint32_t(start);
        *count = Le(params, 13, 2);
        return true;
    }
    const std::vector<std::string> fields = SplitParams(params);
    uint64_t values[2];
    for (int i = 0; i < 2; ++i) {
        const std::string& f = i < int(fields.size()) ? fields[size_t(i)] : std::string();
        char* end = nullptr;
        errno = 0;
        values[i] = f.empty() || f[0] == '-' ? 0 : std::strtoull(f.c_str(), &end, 0);
        if (f.empty() || f[0] == '-' || errno != 0 || *end != '\0')
            return *why = "parameters must be ADDRESS;COUNT", false;
    }
    if (fields.size() != 2 || values[0] >= kAddressSpace || values[0] + values[1] > kAddressSpace)
        return *why = "parameters must be ADDRESS;COUNT inside 4 GiB", false;
    *address = uint32_t(values[0]);
    *count = values[1];
    return true;
}

// Reads the CRC-16 of count bytes from address on, a chunk at a time.
int ChecksumMemory(MemoryFile* mem, uint32_t address, uint64_t count, uint16_t* crc, std::string* why) {
    const uint64_t kChunk = 64 * 1024;
    *crc = 0;
    std::string bytes;
    for (uint64_t done = 0; done < count; done += kChunk) {
        const size_t n = size_t(std::min(kChunk, count - done));
        if (MemoryRead(mem, uint32_t(address + done), n, &bytes, why) != 0) return -2;
        *crc = Crc16(*crc, bytes);
    }
    return 0;
}

// Runs a programming job on the flash memory: a write takes a job-data block
// of kind 1 (answered as a coding write, with the CRC-16 of the data received
// and with the CRC-16 of the memory over the block's range after the write when
// the description names results for them), an erase and a
// checksum an address range (ParseRange). Returns 0, -1 with *why for parameters
// that do not fit (nothing changed), -2 with *why when the memory file fails.
int FlashExchange(const DescJob& job, const std::string& params, MemoryFile* mem, ResultSet* results,
                  std::string* why) {
    uint32_t address = 0;
    uint64_t count = 0;
    if (job.flash == FlashAction::kWrite) {
        if (params.empty() || uint8_t(params[0]) != 1)
            return *why = "flash write takes job data of kind 1", -1;
        std::string answer;
        if (int rc = CodingExchange(params, CodingAction::kWrite, mem, &answer, why)) return rc;
        results->push_back(Binary(job.flash_result, answer));
        if (!job.flash_crc_result.empty()) {
            const std::string data = answer.substr(kHeaderSize, answer.size() - kHeaderSize - 1);
            results->push_back(Number(job.flash_crc_result, APIFORMAT_WORD, Crc16(0, data)));
        }
        if (!job.flash_stored_result.empty()) {
            // Read back from the memory the block names, so a script can compare
            // what was stored with what was received in the same job.
            uint16_t stored = 0;
            if (!ParseRange(params, &address, &count, why)) return -1;
            if (int rc = ChecksumMemory(mem, address, count, &stored, why)) return rc;
            results->push_back(Number(job.flash_stored_result, APIFORMAT_WORD, stored));
        }
        return 0;
    }
    if (!ParseRange(params, &address, &count, why)) return -1;
    if (job.flash == FlashAction::kErase) return MemoryErase(mem, address, count, why) == 0 ? 0 : -2;
    uint16_t crc = 0;
    if (int rc = ChecksumMemory(mem, address, count, &crc, why)) return rc;
    results->push_back(Number(job.flash_result, APIFORMAT_WORD, crc));
    return 0;
}

// Converts a described result after filling its template.
bool MakeResult(const DescResult& def, const std::string& params, const EcuState& state, ResultValue* out) {
    out->name = def.name;
    out->format = def.format;
    return DescConvertValue(def.format, Substitute(def.value, params, state), &out->integer, &out->real,
                            &out->bytes);
}

bool Matches(const DescTelegram& rule, const std::string& telegram) {
    if (telegram.size() < rule.pattern.size() || telegram.size() < rule.min_length) return false;
    if (!rule.any_rest && telegram.size() != rule.pattern.size()) return false;
    for (size_t i = 0; i < rule.pattern.size(); ++i) {
        if (rule.pattern[i] >= 0 && rule.pattern[i] != uint8_t(telegram[i])) return false;
    }
    return true;
}

// Whether a job reads or changes the variant's text state (counted failures,
// identity values, fault memory); a plain coding job touches only the memory.
bool UsesState(const DescJob& job) {
    if (job.fail_times > 0 || !job.stores.empty() || job.faults != FaultAction::kNone) return true;
    for (const auto& set : job.sets) {
        for (const auto& result : set) {
            if (result.value.find("${") != std::string::npos) return true;
        }
    }
    return false;
}

// Puts one result set per fault memory entry in front of the job's own results:
// the entries become sets 1..k, the job's sets 1.. follow as its status sets
// (set k + 1 is there even when the job names no result).
void PutFaultSets(const DescJob& job, const std::vector<DescFault>& faults, std::vector<ResultSet>* sets) {
    std::vector<ResultSet> arranged;
    arranged.push_back(sets->empty() ? ResultSet{} : std::move((*sets)[0]));
    for (const auto& fault : faults)
        arranged.push_back({Number(job.fault_code_result, APIFORMAT_DWORD, fault.code),
                            Text(job.fault_text_result, fault.text)});
    for (size_t s = 1; s < sets->size(); ++s)
        arranged.push_back(std::move((*sets)[s]));
    if (sets->size() < 2) arranged.emplace_back();
    *sets = std::move(arranged);
}

// Runs a job's description effects and results against the variant's state.
void RunDescribedJob(const JobContext& ctx, const JobRequest& req, const EcuDesc& desc, const DescJob& job,
                     JobOutcome* out) {
    StateLock lock;
    EcuState state;
    std::string why;
    if (StateAcquire(ctx.state_dir, desc.variant, &lock, &why) != 0 ||
        (UsesState(job) && StateLoad(ctx.state_dir, desc, &state, &why) != 0)) {
        StateRelease(&lock);
        return Fail(out, kErrState, why);
    }
    bool changed = false;
    std::string failure_key = DescUpper(job.name);
    if (job.fail_times > 0 && state.failures[failure_key] < job.fail_times) {
        state.failures[failure_key]++;
        if (StateSave(ctx.state_dir, desc.variant, state, &why) != 0)
            Fail(out, kErrState, why);
        else
            Fail(out, job.fail_code, job.fail_text);
        StateRelease(&lock);
        return;
    }
    // Store names are filled first: a parameter that gives no valid name ends
    // the job before it changes anything.
    std::vector<std::string> store_names;
    for (const auto& store : job.stores) {
        store_names.push_back(FillName(store.first, SplitParams(req.params)));
        if (store_names.back().empty()) {
            StateRelease(&lock);
            return Fail(out, kErrBadJobData, "parameters give no valid name for " + store.first);
        }
    }
    out->sets.resize(job.sets.size());
    if (job.coding != CodingAction::kNone) {
        std::string answer;
        MemoryFile mem;
        int rc = MemoryOpen(ctx.state_dir, desc, &mem, &why);
        if (rc == 0) rc = CodingExchange(req.params, job.coding, &mem, &answer, &why);
        MemoryClose(&mem);
        if (rc != 0) {
            StateRelease(&lock);
            return rc == -1 ? Fail(out, kErrBadJobData, "invalid job data: " + why)
                            : Fail(out, kErrState, why);
        }
        out->sets[1].push_back(Binary(job.coding_result, answer));
    }
    if (job.flash != FlashAction::kNone) {
        MemoryFile mem;
        int rc = FlashOpen(ctx.state_dir, desc, &mem, &why);
        if (rc == 0) rc = FlashExchange(job, req.params, &mem, &out->sets[1], &why);
        MemoryClose(&mem);
        if (rc != 0) {
            StateRelease(&lock);
            return rc == -1 ? Fail(out, kErrBadJobData, "invalid job data: " + why)
                            : Fail(out, kErrState, why);
        }
    }
    if (job.faults == FaultAction::kClear) {
        state.faults.clear();
        changed = true;
    }
    for (size_t i = 0; i < job.stores.size(); ++i) {
        state.values[store_names[i]] = Substitute(job.stores[i].second, req.params, state);
        changed = true;
    }
    for (size_t s = 0; s < job.sets.size(); ++s) {
        for (const auto& def : job.sets[s]) {
            ResultValue r;
            if (!MakeResult(def, req.params, state, &r)) {
                StateRelease(&lock);
                return Fail(out, kErrValue, "value of result " + def.name + " does not fit its format");
            }
            out->sets[s].push_back(r);
        }
    }
    if (job.faults == FaultAction::kRead) {
        if (state.faults.empty() && job.faults_none_code != 0)
            Fail(out, job.faults_none_code, job.faults_none_text);
        else
            PutFaultSets(job, state.faults, &out->sets);
    }
    if (changed && StateSave(ctx.state_dir, desc.variant, state, &why) != 0) Fail(out, kErrState, why);
    StateRelease(&lock);
}

// A rule's number for this telegram (the rule matched, so its bytes exist).
uint64_t NumberValue(const DescNumber& n, const std::string& telegram) {
    if (n.byte < 0) return uint64_t(n.constant);
    uint64_t v = uint8_t(telegram[size_t(n.byte)]);
    if (n.byte2 >= 0) v = v << 8 | uint8_t(telegram[size_t(n.byte2)]);
    return v * uint64_t(n.factor) + uint64_t(n.constant);
}

uint64_t MemoryCount(const DescAnswerItem& item, const std::string& telegram) {
    return std::min<uint64_t>(NumberValue(item.count, telegram), kMaxTelegramAnswer);
}

// The telegram bytes a rule stores.
std::string WrittenBytes(const DescTelegram& rule, const std::string& telegram) {
    size_t from = size_t(rule.write_from);
    return telegram.substr(from, rule.write_to < 0 ? std::string::npos : size_t(rule.write_to) - from + 1);
}

// Refuses a rule whose store or memory reads pass the end of the 4 GiB memory,
// before anything changes.
bool RangesFit(const DescTelegram& rule, const DescAnswer& answer, const std::string& telegram,
               std::string* why) {
    if (rule.writes &&
        NumberValue(rule.write_address, telegram) + WrittenBytes(rule, telegram).size() > kAddressSpace) {
        return *why = "telegram write beyond 4 GiB", false;
    }
    for (const auto& item : answer) {
        if (item.kind == AnswerItem::kMemory &&
            NumberValue(item.address, telegram) + MemoryCount(item, telegram) > kAddressSpace) {
            return *why = "telegram answer reads beyond 4 GiB", false;
        }
    }
    return true;
}

// Computes an answer: its items in order, then the length bytes, then each XOR
// byte over everything before it. Returns false with *why when the memory fails.
bool BuildAnswer(const DescAnswer& items, const std::string& telegram, MemoryFile* mem, std::string* out,
                 std::string* why) {
    std::vector<size_t> lengths, xors;
    out->clear();
    for (const auto& item : items) {
        std::string bytes;
        switch (item.kind) {
            case AnswerItem::kBytes:
                *out += item.bytes;
                break;
            case AnswerItem::kEcho:
                *out += telegram[size_t(item.index)];
                break;
            case AnswerItem::kMemory:
                if (MemoryRead(mem, uint32_t(NumberValue(item.address, telegram)),
                               size_t(MemoryCount(item, telegram)), &bytes, why) != 0) {
                    return false;
                }
                *out += bytes;
                break;
            case AnswerItem::kLength:
                lengths.push_back(out->size());
                *out += '\0';
                break;
            case AnswerItem::kXor:
                xors.push_back(out->size());
                *out += '\0';
                break;
        }
    }
    if (out->size() > kMaxTelegramAnswer) out->resize(kMaxTelegramAnswer);
    for (size_t at : lengths) {
        if (at < out->size()) (*out)[at] = char(out->size());
    }
    uint8_t check = 0;
    size_t next = 0;
    for (size_t i = 0; i < out->size(); ++i) {
        if (next < xors.size() && xors[next] == i) {
            (*out)[i] = char(check);
            ++next;
        }
        check ^= uint8_t((*out)[i]);
    }
    return true;
}

// Stores the rule's telegram bytes, computes its next answer and advances its
// queue, all under the variant's lock.
void AnswerTelegram(const JobContext& ctx, const EcuDesc& ecu, size_t rule_index, const std::string& telegram,
                    JobOutcome* out) {
    const DescTelegram& rule = ecu.telegrams[rule_index];
    StateLock lock;
    EcuState state;
    MemoryFile mem;
    std::string why, answer;
    if (StateAcquire(ctx.state_dir, ecu.variant, &lock, &why) != 0 ||
        StateLoad(ctx.state_dir, ecu, &state, &why) != 0 || MemoryOpen(ctx.state_dir, ecu, &mem, &why) != 0) {
        StateRelease(&lock);
        return Fail(out, kErrState, why);
    }
    int& given = state.answers_given[int(rule_index)];
    const DescAnswer& next = rule.answers[std::min(size_t(given), rule.answers.size() - 1)];
    int code = 0;
    if (!RangesFit(rule, next, telegram, &why)) {
        code = kErrBadParameters;
    } else if (rule.writes && MemoryWrite(&mem, uint32_t(NumberValue(rule.write_address, telegram)),
                                          WrittenBytes(rule, telegram), &why) != 0) {
        code = kErrState;
    } else if (!BuildAnswer(next, telegram, &mem, &answer, &why)) {
        code = kErrState;
    } else if (size_t(given) + 1 < rule.answers.size()) {
        // The position moves only while a later answer waits: the last answer
        // repeats, so a rule with one answer changes no state.
        ++given;
        if (StateSave(ctx.state_dir, ecu.variant, state, &why) != 0) code = kErrState;
    }
    if (code != 0) {
        Fail(out, code, why);
    } else {
        out->sets[1].push_back(Binary("SG_ANTWORT", answer));
    }
    MemoryClose(&mem);
    StateRelease(&lock);
}

// Sends one telegram to the ECUs whose address the interface block names and
// takes the next answer of the first matching rule: the ECUs' rules are tried
// in the order of their file names (units on one line share its address); when
// none matches, the first ECU's telegram error.
void SendTelegram(const JobContext& ctx, const std::string& telegram, JobOutcome* out) {
    if (ctx.tmode->block.size() != 20) return Fail(out, kErrBadParameters, "interface parameters not set");
    int address = int(Le(ctx.tmode->block, 4, 2));
    std::vector<EcuDesc> ecus;
    std::string why;
    int rc = DescFindAllByAddress(ctx.ecu_path, address, &ecus, &why);
    if (rc == -1) return Fail(out, kErrNoAnswer, "ECU does not answer");
    if (rc != 0) return Fail(out, kErrBadDescription, "invalid ECU description " + why);

    for (const EcuDesc& ecu : ecus) {
        for (size_t rule = 0; rule < ecu.telegrams.size(); ++rule)
            if (Matches(ecu.telegrams[rule], telegram)) return AnswerTelegram(ctx, ecu, rule, telegram, out);
    }
    Fail(out, ecus.front().telegram_error_code, ecus.front().telegram_error_text);
}

bool NeedsLength(const std::string& params, size_t length, const char* job, JobOutcome* out) {
    if (params.size() == length) return true;
    Fail(out, kErrBadParameters, std::string(job) + " takes " + std::to_string(length) + " parameter bytes");
    return false;
}

void RunTmodeJob(const JobContext& ctx, const JobRequest& req, JobOutcome* out) {
    TmodeState& t = *ctx.tmode;
    out->sets.resize(2);
    switch (FindTmodeJob(req.job)) {
        case kResetParams:
            t = TmodeState();
            break;
        case kStopRepeat:
            t.repeating = false;
            break;
        case kSetParams:
            if (NeedsLength(req.params, 20, "SETZE_SG_PARAMETER_ALLG", out)) t.block = req.params;
            break;
        case kSetAnswerLength:
            if (NeedsLength(req.params, 4, "SETZE_ANTWORTLAENGE", out)) {
                t.answer_lengths[0] = uint16_t(Le(req.params, 0, 2));
                t.answer_lengths[1] = uint16_t(Le(req.params, 2, 2));
            }
            break;
        case kSend:
            if (req.params.empty()) return Fail(out, kErrBadParameters, "empty telegram");
            t.repeating = false;
            SendTelegram(ctx, req.params, out);
            break;
        case kSendRepeated:
            if (req.params.empty()) return Fail(out, kErrBadParameters, "empty telegram");
            t.repeating = true;
            t.repeated = req.params;
            break;
        case kFetchAnswer:
            if (!t.repeating) return Fail(out, kErrBadParameters, "no telegram is being sent repeatedly");
            SendTelegram(ctx, t.repeated, out);
            break;
        case kKeyBytes: {
            if (t.block.size() != 20) return Fail(out, kErrBadParameters, "interface parameters not set");
            EcuDesc ecu;
            std::string why;
            if (DescFindByAddress(ctx.ecu_path, int(Le(t.block, 4, 2)), &ecu, &why) != 0 ||
                !ecu.has_keybytes) {
                return Fail(out, kErrNoAnswer, "ECU does not answer");
            }
            out->sets[1].push_back(Binary("KEYBYTES", ecu.keybytes));
            break;
        }
        case kSetVoltage:
            if (NeedsLength(req.params, 4, "SETZE_PROGRAMMIERSPANNUNG", out))
                t.voltage = int32_t(Le(req.params, 0, 4));
            break;
    }
}

// A filter keeps the named results and always "JOB_STATUS", which tells
// whether the job did what was asked.
bool Wanted(const std::vector<std::string>& filter, const std::string& name) {
    if (filter.empty() || DescUpper(name) == "JOB_STATUS") return true;
    for (const auto& f : filter) {
        if (DescUpper(f) == DescUpper(name)) return true;
    }
    return false;
}

}  // namespace

int JobPrepare(const JobContext& ctx, const JobRequest& req, PreparedJob* job, JobOutcome* failure) {
    *job = PreparedJob();
    std::string why;
    job->tmode = DescUpper(req.ecu) == kTmode && FindTmodeJob(req.job) >= 0;
    int rc = DescLoad(ctx.ecu_path, req.ecu, &job->desc, &why);
    if (rc == -2) {
        Fail(failure, kErrBadDescription, "invalid ECU description " + why);
        return -1;
    }
    if (rc == -1 && !job->tmode) {
        Fail(failure, kErrNoDescription, why);
        return -1;
    }
    if (rc == -1) job->desc.variant = kTmode;
    const DescJob* def = DescFindJobFor(job->desc, req.job, req.params);
    job->job_list = def == nullptr && !job->tmode && DescUpper(req.job) == kJobList;
    if (def == nullptr && !job->tmode && !job->job_list) {
        Fail(failure, kErrNoJob, "job not found: " + req.job);
        return -1;
    }
    if (def != nullptr) {
        job->job_index = int(def - job->desc.jobs.data());
        job->busy_polls = def->busy_polls;
    }
    return 0;
}

void JobFinish(const JobContext& ctx, const JobRequest& req, const PreparedJob& job, JobOutcome* out) {
    *out = JobOutcome();
    out->variant = job.desc.variant;
    const DescJob* def = job.job_index >= 0 ? &job.desc.jobs[job.job_index] : nullptr;
    if (def && def->no_answer) return Fail(out, kErrNoAnswer, "ECU does not answer");
    if (def && def->error_code != 0) return Fail(out, def->error_code, def->error_text);
    if (job.tmode) {
        if (def && def->fail_times > 0) {
            // Counted failures of a built-in job still go through the state files.
            DescJob counted = *def;
            counted.sets.clear();
            counted.stores.clear();
            counted.coding = CodingAction::kNone;
            counted.faults = FaultAction::kNone;
            counted.flash = FlashAction::kNone;
            JobOutcome probe;
            RunDescribedJob(ctx, JobRequest(), job.desc, counted, &probe);
            if (probe.state != API_READY) return Fail(out, probe.error_code, probe.error_text);
        }
        RunTmodeJob(ctx, req, out);
        if (out->state == API_READY && def) {
            for (size_t s = 0; s < def->sets.size(); ++s) {
                if (out->sets.size() <= s) out->sets.resize(s + 1);
                for (const auto& d : def->sets[s]) {
                    ResultValue r;
                    if (!MakeResult(d, req.params, EcuState(), &r))
                        return Fail(out, kErrValue, "value of result " + d.name + " does not fit its format");
                    out->sets[s].push_back(r);
                }
            }
        }
    } else if (job.job_list) {
        // One set per described job with its name, then the job's status.
        out->sets.resize(1);
        for (const auto& name : DescJobNames(job.desc))
            out->sets.push_back({Text("JOBNAME", name)});
        out->sets.push_back({Text("JOB_STATUS", "OKAY")});
    } else {
        RunDescribedJob(ctx, req, job.desc, *def, out);
    }
    if (out->state != API_READY) return;

    // The result filter keeps only the named results of the job's sets.
    std::vector<std::string> filter;
    if (!req.filter.empty()) {
        for (const auto& f : SplitParams(req.filter)) {
            if (!f.empty()) filter.push_back(f);
        }
    }
    if (out->sets.empty()) out->sets.resize(1);
    for (size_t s = 1; s < out->sets.size(); ++s) {
        ResultSet kept;
        for (auto& r : out->sets[s]) {
            if (Wanted(filter, r.name)) kept.push_back(std::move(r));
        }
        out->sets[s] = std::move(kept);
    }
    ResultSet system = {Text("VARIANT", out->variant), Text("JOBNAME", req.job),
                        Number("SETS", APIFORMAT_WORD, int64_t(out->sets.size() - 1))};
    for (auto& r : out->sets[0])
        system.push_back(std::move(r));
    out->sets[0] = std::move(system);
}

}  // namespace apisim
