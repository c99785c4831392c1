// The data-set converter, text form to record form and back (see kfcomp.h).
#include "coding/dataset/kfcomp.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "coding/base/dloread.h"
#include "coding/base/dlowrt.h"
#include "coding/dataset/atbutil.h"
#include "coding/dataset/kfsplit.h"
#include "platform/path.h"
#include "platform/text.h"
#include "runtime/cindrel.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

const char kModule[] = "KFCOMP";
const char kFnDsToBin[] = "DsToBin";
const char kFnDataLine[] = "handle_data_line";
const char kFnBinToDs[] = "BinToDs";
const char kFnCompress[] = "handle_compress";
const char kFnDekompress[] = "handle_dekompress";

// Reports a failure of one of the module's functions: the error entry and the
// record layer's error state with the function's number in this table.
int16_t Report(int16_t rc, int code, const char* function, int step, const char* text1 = nullptr,
               const char* text2 = nullptr) {
    const char* const functions[] = {kFnDsToBin, kFnDataLine, kFnBinToDs, kFnCompress, kFnDekompress};
    int16_t number = 0;
    for (int16_t i = 0; i < int16_t(std::size(functions)); ++i)
        if (functions[i] == function) number = int16_t(i + 1);
    return atbFail(rc, code, kModule, ATB_DL_KFCOMP, function, number, step, text1, text2);
}

// Intel HEX record types of the data lines.
enum : int {
    kTypeData = 0x00,
    kTypeEof = 0x01,
    kTypeSegment = 0x02,
    kTypeLinear = 0x04,
    kTypeBlockEnd = 0x10
};

// fgets reads at most this many characters of a line at once; longer lines come
// in pieces, each handled as a line.
constexpr int kLineBuffer = 300;
// A data record ends once another full line (of at most 32 bytes) would pass 250 bytes.
constexpr int kMaxLineBytes = 32;
constexpr int kMaxRecordBytes = 250;
// Bytes in front of a data record's data: count, address word, type.
constexpr size_t kDataHead = 4;
constexpr int kChecksumAreaBytes = 96;

// The AIF template: three macro lines whose letters the expansion fills in.
struct AifMacro {
    uint8_t count;
    uint8_t type;
    const char* text;
};
const AifMacro kAifTemplate[] = {
    {.count = 16, .type = kTypeData, .text = "GGGGGGGGGGGGGGGGGGGGGGGGGG00TTTT"},
    {.count = 16, .type = kTypeData, .text = "00PPPPPPPPPP00UUUUUU00VVVVVV00MM"},
    {.count = 14, .type = kTypeBlockEnd, .text = "MMMMMMMM00NNNN00LL00RRRRRR00"},
};

// The CRC table, and fifteen more for sixteen bytes at a time: table k gives
// the CRC of a byte followed by k zero bytes.
using CrcTables = std::array<std::array<uint16_t, 256>, 16>;
constexpr CrcTables MakeCrcTables() {
    CrcTables tables{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t crc = uint16_t(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
        tables[0][i] = crc;
    }
    for (size_t k = 1; k < tables.size(); ++k) {
        for (unsigned i = 0; i < 256; ++i) {
            uint16_t prev = tables[k - 1][i];
            tables[k][i] = uint16_t((prev >> 8) ^ tables[0][prev & 0xFF]);
        }
    }
    return tables;
}
constexpr CrcTables kCrcTables = MakeCrcTables();
constexpr const std::array<uint16_t, 256>& kCrcTable = kCrcTables[0];

// ---------------------------------------------------------------- text -> records

// The state of one text-to-record conversion.
struct ToBin {
    FILE* out = nullptr;
    uint16_t options = 0;
    std::string group_base;  // path prefix of the group files
    long group_bytes = 0;
    bool program_set = false;

    bool block_count_seen = false;
    int block_count = 0;
    int blocks_closed = 0;
    bool between_blocks = true;
    int last_type = kTypeBlockEnd;
    bool reference = false;
    bool aif = false;
    bool checksum_area = false;
    bool block_start_pending = false;
    bool in_crc_block = false;
    uint16_t crc = 0;
    uint16_t given_crc = 0;
    uint16_t address = 0;
    uint16_t segment = 0;
    uint16_t linear = 0;

    bool record_open = false;     // a data record is being built
    std::vector<uint8_t> record;  // its bytes: count, address, type, data
};

// A parsed data or macro line.
struct DataLine {
    char kind = ':';
    int count = 0;
    uint16_t address = 0;
    int type = 0;
};

void AddWord(std::vector<uint8_t>* bytes, uint16_t value) {
    bytes->push_back(uint8_t(value));
    bytes->push_back(uint8_t(value >> 8));
}

bool Write(ToBin* st, uint16_t type, const std::vector<uint8_t>& bytes) {
    return dlWrtRecord(st->out, DL_MODE_HEADERED, type, bytes.data(), uint16_t(bytes.size())) == 0;
}

// Writes a data record into the data set, or with the group-file option into the
// group files with an include record in its place.
bool WriteDataRecord(ToBin* st, const std::vector<uint8_t>& bytes) {
    if (!(st->options & kKfOptionGroups)) return Write(st, kKfDataRecord, bytes);
    dlNewWrtRecord(0xFFFF);
    if (dlAddBufToRecord(bytes.data(), uint16_t(bytes.size())) != 0) return false;
    return RecordAuslagern(st->out, st->group_base.c_str(), kKfDataRecord, &st->group_bytes) == 0;
}

// Reads digits hex digits at pos; false when one is missing or not a hex digit.
bool ParseHex(const std::string& line, size_t pos, int digits, unsigned* value) {
    if (line.size() < pos + size_t(digits)) return false;
    unsigned v = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = atbHexValue(line[pos + size_t(i)]);
        if (d < 0) return false;
        v = v * 16 + unsigned(d);
    }
    *value = v;
    return true;
}

// Reads a decimal number after blanks, as sscanf "%d" does.
bool ParseDecimal(const std::string& text, int* value) {
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos) return false;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && v < 100000; ++i)
        v = v * 10 + (text[i] - '0');
    *value = int(negative ? -v : v);
    return true;
}

// Reads 1 to 4 hex digits after blanks, as sscanf "%4x" does.
bool ParseHexWord(const std::string& text, uint16_t* value) {
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos) return false;
    unsigned v = 0;
    int n = 0;
    for (; n < 4 && i < text.size(); ++n, ++i) {
        unsigned d;
        if (!ParseHex(text, i, 1, &d)) break;
        v = v * 16 + d;
    }
    if (n == 0) return false;
    *value = uint16_t(v);
    return true;
}

int Fail(const char* format, const std::string& line) {
    atbPrint(format, line.c_str());
    return -1;
}

int WriteOffsetRecord(ToBin* st, int type, uint16_t value) {
    std::vector<uint8_t> rec = {2, 0, 0, uint8_t(type)};
    AddWord(&rec, value);
    if (Write(st, kKfDataRecord, rec)) return 0;
    atbPrint("Fehler bei Schreiben in Datei von Zeile:\n:020000%02X%04X\n", type, value);
    return -1;
}

int WriteAifTemplate(ToBin* st) {
    if (WriteOffsetRecord(st, kTypeLinear, st->linear) || WriteOffsetRecord(st, kTypeSegment, st->segment))
        return -1;
    for (const AifMacro& macro : kAifTemplate) {
        std::vector<uint8_t> rec = {macro.count};
        AddWord(&rec, st->address);
        rec.push_back(macro.type);
        rec.insert(rec.end(), macro.text, macro.text + std::strlen(macro.text) + 1);
        if (!Write(st, kKfMacroRecord, rec)) {
            atbPrint("Fehler bei Schreiben des AIF's in Datei.\n");
            return -1;
        }
        st->address = uint16_t(st->address + macro.count);
    }
    st->aif = true;
    return 0;
}

// The checksum area of the reference form: 96 bytes 0xFF at the line's address
// and the CRC-16 over them as the data set's checksum.
int WriteChecksumArea(ToBin* st, uint16_t address) {
    std::vector<uint8_t> rec = {kChecksumAreaBytes};
    AddWord(&rec, address);
    rec.push_back(kTypeBlockEnd);
    uint16_t crc = 0;
    for (int i = 0; i < kChecksumAreaBytes; ++i) {
        rec.push_back(0xFF);
        crc = kfcompCrc16Update(crc, 0xFF);
    }
    if (!WriteDataRecord(st, rec)) {
        atbPrint("Fehler beim Schreiben in die Gruppendatei!\n");
        return -1;
    }
    char value[8];
    std::snprintf(value, sizeof value, "%04X", crc);
    std::vector<uint8_t> words;
    for (const char* word : {"$CHECKSUMME", static_cast<const char*>(value)})
        words.insert(words.end(), word, word + std::strlen(word) + 1);
    if (!Write(st, kKfKeywordRecord, words)) {
        atbPrint("Fehler bei Schreiben in Datei von Zeile:\n$CHECKSUMME %s\n", value);
        return -1;
    }
    if (WriteOffsetRecord(st, kTypeLinear, st->linear) || WriteOffsetRecord(st, kTypeSegment, st->segment))
        return -1;
    st->checksum_area = true;
    return 0;
}

bool IsBlockStartType(int type) {
    return type == kTypeSegment || type == kTypeEof || type == kTypeLinear;
}

// The ordering rules of the reference form (step 4 of the data-line rule).
int CheckReferenceOrder(ToBin* st, const DataLine& d, const std::string& line) {
    if (st->last_type == kTypeBlockEnd && !IsBlockStartType(d.type))
        return Fail("\nUnerwartete Zeile nach Blockende:\n%s\n", line);
    bool after_block_end =
        st->last_type == kTypeBlockEnd || st->last_type == kTypeSegment || st->last_type == kTypeLinear;
    if (!after_block_end && IsBlockStartType(d.type))
        return Fail("\nUnerwartete Zeile vor Blockende:\n%s\n", line);
    if (IsBlockStartType(d.type)) {
        st->block_start_pending = true;
        st->between_blocks = false;
    }
    return 0;
}

int HandleOffsetLine(ToBin* st, const DataLine& d, const std::string& line) {
    if (!st->block_start_pending)
        return Fail("Offset Address Record muss am Blockanfang stehen: \n%s\n", line);
    unsigned value;
    std::vector<uint8_t> rec = {uint8_t(d.count)};
    AddWord(&rec, d.address);
    rec.push_back(uint8_t(d.type));
    if (!ParseHex(line, 9, 4, &value)) return Fail("Fehler im Offset Address Record: \n%s\n", line);
    AddWord(&rec, uint16_t(value));
    if (!Write(st, kKfDataRecord, rec)) return Fail("Fehler im Offset Address Record: \n%s\n", line);
    if (st->reference && !(st->checksum_area && st->aif)) {
        if (d.type == kTypeSegment)
            st->segment = uint16_t(value);
        else
            st->linear = uint16_t(value);
    }
    return 0;
}

// Starts a data record at address; count and type are filled in when it ends.
void OpenRecord(ToBin* st, uint16_t address) {
    st->record = {0};
    AddWord(&st->record, address);
    st->record.push_back(0);
    st->record_open = true;
}

// Writes the data record being built with its count and type.
int FinishRecord(ToBin* st, const DataLine& d, const std::string& line) {
    if (d.kind == ':' && d.type == kTypeBlockEnd && st->in_crc_block && st->crc != st->given_crc) {
        atbPrint("Falsche CRC16-Checksumme: %04X !\n", st->given_crc);
        atbPrint("Muss gleich %04X sein !\n", st->crc);
        return -1;
    }
    st->record[0] = uint8_t(st->record.size() - kDataHead);
    if (d.kind == ':') st->record[3] = uint8_t(d.type);
    bool written = WriteDataRecord(st, st->record);
    st->record_open = false;
    st->block_start_pending = true;
    if (written) return 0;
    if (st->options & kKfOptionGroups)
        atbPrint("Fehler beim Schreiben in die Gruppendatei!\n");
    else
        Fail("Fehler (1) bei Schreiben in Datei von Zeile:\n%s\n", line);
    return -1;
}

// bytes: the data bytes of a ":" line (d.count of them), unused for "=" lines.
int HandleDataLine(ToBin* st, const DataLine& d, const std::string& line, const uint8_t* bytes) {
    if (!st->reference && st->between_blocks) {
        Report(-1, 4220, kFnDataLine, 1);
        return Fail("\nUnerwartete Zeile nach Blockende:\n%s\n", line);
    }
    if (d.type == kTypeEof && !st->program_set && WriteAifTemplate(st)) return -1;
    if (st->reference && CheckReferenceOrder(st, d, line)) return -1;
    if (d.type == kTypeSegment || d.type == kTypeLinear) return HandleOffsetLine(st, d, line);
    if (st->reference && !st->checksum_area && WriteChecksumArea(st, d.address)) return -1;
    if (st->block_start_pending) {
        st->block_start_pending = false;
        st->address = d.address;
        if (d.kind == ':') OpenRecord(st, d.address);
    }
    if (d.count > kMaxLineBytes)
        return Fail("Falsche Angabe der Datenanzahl in Zeile: \n%s\n", line), Fail(" ^^\n", "");
    if (d.address != st->address)
        return Fail("Falsche Adresse in Zeile: \n%s\n", line), Fail("   ^^^^\n", "");
    if (d.type == kTypeBlockEnd || d.type == kTypeEof) {
        if (!st->reference) ++st->blocks_closed;
        st->between_blocks = true;
    } else if (d.type != kTypeData) {
        return Fail("Falsche Blockinfo in Zeile: \n%s\n", line), Fail("       ^^\n", "");
    }
    if (d.kind == ':') {
        if (!st->record_open) OpenRecord(st, d.address);  // defensive: a data line always finds one
        st->record.insert(st->record.end(), bytes, bytes + d.count);
        if (st->in_crc_block) st->crc = kfcompCrc16Block(st->crc, bytes, size_t(d.count));
        st->address = uint16_t(st->address + d.count);
    }
    int in_record = int(st->record.size() - kDataHead);
    bool full = d.kind == ':' && (in_record + kMaxLineBytes > kMaxRecordBytes || d.type == kTypeEof ||
                                  d.type == kTypeBlockEnd);
    // A macro line ends the data record before it (also when a comment stood between).
    if ((d.kind == '=' && st->record_open) || full) {
        if (FinishRecord(st, d, line)) return -1;
    }
    if (d.kind == '=') st->address = uint16_t(st->address + d.count);
    return 0;
}

int HandleMacroLine(ToBin* st, const DataLine& d, const std::string& line) {
    if (st->in_crc_block) return Fail("Fehler: Makrozeile in CRC16-Block\n%s\n", line);
    std::string text = line.size() > 9 ? line.substr(9) : "";
    text = text.substr(0, text.find_first_of(" \t"));
    if (text.empty()) return Fail("Fehler bei Konvertierung der Zeile: \n%s\n", line);
    std::vector<uint8_t> rec = {uint8_t(d.count)};
    AddWord(&rec, d.address);
    rec.push_back(uint8_t(d.type));
    rec.insert(rec.end(), text.begin(), text.end());
    rec.push_back(0);
    if (!Write(st, kKfMacroRecord, rec)) return Fail("Fehler bei Konvertierung der Makro-Zeile:\n%s\n", line);
    st->block_start_pending = true;
    return 0;
}

int HandleBlockCount(ToBin* st, const std::string& line) {
    int n;
    if (!ParseDecimal(line.substr(12), &n))
        return Fail("Fehler bei Konvertierung der Blockanzahlzeile:\n%s\n", line);
    if (!Write(st, kKfBlockCountRecord, {uint8_t(n)}))
        return Fail("Fehler bei Schreiben in Datei von Zeile:\n%s\n", line);
    st->block_count_seen = true;
    st->block_count = n;
    return 0;
}

int HandleBlockNumber(ToBin* st, const std::string& line) {
    if (!st->between_blocks) return Fail("Unerwartete Blocknummernzeile :\n%s\n", line);
    int n;
    if (!ParseDecimal(line.substr(7), &n))
        return Fail("Fehler bei Konvertierung der Blocknummernzeile:\n%s\n", line);
    if (!st->block_count_seen) return Fail("$BLOCKANZAHL-Zeile fehlt ! \n%s", "");
    if (n != st->blocks_closed) {
        atbPrint("Blocknummer muss %03d sein in Zeile:\n%s\n", st->blocks_closed, line.c_str());
        return -1;
    }
    if (!Write(st, kKfBlockRecord, {uint8_t(n)}))
        return Fail("Fehler bei Schreiben in Datei von Zeile:\n%s\n", line);
    st->block_start_pending = true;
    st->between_blocks = false;
    st->in_crc_block = false;
    return 0;
}

int HandleCrcLine(ToBin* st, const std::string& line) {
    uint16_t value;
    if (!ParseHexWord(line.substr(6), &value))
        return Fail("Fehler bei Konvertierung der $CRC16-Zeile:\n%s\n", line);
    if (!st->block_start_pending) return Fail("$CRC16-Zeile muss nach $BLOCK-Zeile stehen! \n%s", "");
    std::vector<uint8_t> rec;
    AddWord(&rec, value);
    if (!Write(st, kKfCrcRecord, rec)) return Fail("Fehler bei Schreiben in Datei von Zeile:\n%s\n", line);
    st->in_crc_block = true;
    st->crc = 0;
    st->given_crc = value;
    return 0;
}

// Any other keyword line: its words without the check character.
int HandleKeywordLine(ToBin* st, const std::string& line) {
    if (line.rfind("$REFERENZ", 0) == 0) st->reference = true;
    size_t last = line.find_last_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    std::string rest = line.substr(0, last == std::string::npos ? 0 : last);
    std::vector<uint8_t> words;
    for (size_t at = rest.find_first_not_of(" \t"); at != std::string::npos;
         at = rest.find_first_not_of(" \t", at)) {
        size_t end = rest.find_first_of(" \t", at);
        std::string word = rest.substr(at, end == std::string::npos ? std::string::npos : end - at);
        words.insert(words.end(), word.begin(), word.end());
        words.push_back(0);
        at = end == std::string::npos ? rest.size() : end;
    }
    if (words.empty()) return Fail("Fehler bei Konvertierung der Zeile: \n%s\n", line);
    if (!Write(st, kKfKeywordRecord, words))
        return Fail("Fehler bei Schreiben in Datei von Zeile:\n%s\n", line);
    return 0;
}

int HandleDollarLine(ToBin* st, const std::string& line) {
    if (line.rfind("$BLOCKANZAHL", 0) == 0) return HandleBlockCount(st, line);
    if (line.rfind("$BLOCK ", 0) == 0) return HandleBlockNumber(st, line);
    if (line.rfind("$CRC16", 0) == 0) return HandleCrcLine(st, line);
    return HandleKeywordLine(st, line);
}

bool ParseDataLine(const std::string& line, DataLine* d) {
    unsigned count, address, type;
    if (!ParseHex(line, 1, 2, &count) || !ParseHex(line, 3, 4, &address) || !ParseHex(line, 7, 2, &type))
        return false;
    d->kind = line[0];
    d->count = int(count);
    d->address = uint16_t(address);
    d->type = int(type);
    return true;
}

// A ":" line of clean hex digits whose Intel HEX check holds, read in one pass:
// its fields and data bytes. False sends the line through the general path,
// which checks it again and reports what is wrong with it.
bool ReadCheckedDataLine(const std::string& line, DataLine* d, uint8_t* bytes) {
    auto pair = [&line](size_t at, unsigned* value) {
        const int high = atbHexValue(line[at]), low = atbHexValue(line[at + 1]);
        *value = unsigned(high * 16 + low);
        return high >= 0 && low >= 0;
    };
    unsigned count, high, low, type, check;
    if (line.size() < 11 || line[0] != ':' || !pair(1, &count)) return false;
    const size_t check_at = 1 + 2 * (4 + size_t(count));
    if (line.size() < check_at + 2 || !pair(3, &high) || !pair(5, &low) || !pair(7, &type) ||
        !pair(check_at, &check))
        return false;
    unsigned sum = count + high + low + type + check;
    bool clean = true;
    for (unsigned i = 0; i < count; ++i) {
        unsigned byte;
        clean &= pair(9 + 2 * size_t(i), &byte);
        bytes[i] = uint8_t(byte);
        sum += byte;
    }
    if (!clean || sum % 256 != 0) return false;
    *d = DataLine{':', int(count), uint16_t(high << 8 | low), int(type)};
    return true;
}

// A line whose check value is wrong: 4209 and 4221 with the given steps.
int16_t CheckFailed(int kind, int step, const std::string& line, const char* file, int number) {
    Report(-1, 4209, kFnDsToBin, step, atbCheckName(kind), line.c_str());
    Report(-1, 4221, kFnDsToBin, step + 1, file, std::to_string(number).c_str());
    atbPrint("\n%s Pruefsumme fuer diese Zeile falsch:\n%s\nWert muss >%s< sein!\n", atbCheckName(kind),
             line.c_str(), atbGetExpectedCheck());
    return -1;
}

// Handles one line; 0, or the status that stops the conversion (*counted tells
// whether the failure is reported with the line number, step 14).
int16_t HandleLine(ToBin* st, const std::string& line, const char* file, int number, bool* counted) {
    *counted = true;
    char first = line.empty() ? '\0' : line[0];
    if (first == '#' || first == ';') return 0;
    if (first == '$') {
        if (line.rfind("$SIGNATUR", 0) == 0 || line.rfind("$CARB_MODE_", 0) == 0) return 0;
        if (CalcModulo36(line.c_str()) != 0)
            return *counted = false, CheckFailed(ATB_CHECK_MOD36, 7, line, file, number);
        return int16_t(HandleDollarLine(st, line));
    }
    if (first == ':' || first == '=') {
        DataLine d;
        uint8_t bytes[256];
        // Nearly every line of a data set is a clean data line: checked and read at once.
        if (first != ':' || !ReadCheckedDataLine(line, &d, bytes)) {
            int kind = first == ':' ? ATB_CHECK_INTELHEX : ATB_CHECK_MOD36;
            if (atbCheckLine(kind, line.c_str()) != 0)
                return *counted = false, CheckFailed(kind, first == ':' ? 3 : 5, line, file, number);
            if (!ParseDataLine(line, &d))
                return int16_t(Fail("Fehler bei Konvertierung der Daten-Zeile:\n%s\n", line));
            // The check found every pair of the line; one that is no hex digit counts 0.
            for (int i = 0; first == ':' && i < d.count; ++i)
                atbHexPair(line.c_str() + 9 + 2 * i, &bytes[i]);
        }
        if (HandleDataLine(st, d, line, bytes) || (first == '=' && HandleMacroLine(st, d, line))) return -1;
        st->last_type = d.type;
        return 0;
    }
    Report(-12, 4212, kFnDsToBin, 9, line.c_str());
    atbPrint("%s\n", line.c_str());
    atbPrint("^\n\n");
    return -12;
}

// The checks at the end of the text, in their order.
int16_t CheckEnd(const ToBin& st) {
    if (st.blocks_closed != st.block_count) {
        Report(-1, 4222, kFnDsToBin, 10);
        atbPrint("FEHLER: Anzahl Blöcke entspricht nicht $BLOCKANZAHL!\n");
        return -1;
    }
    if (st.reference && st.last_type != kTypeEof) {
        Report(-1, 4223, kFnDsToBin, 11);
        atbPrint("FEHLER: Datensatzende!\n");
        atbPrint("Letzte Zeile ungleich EOF-Record.\n");
        return -1;
    }
    if (st.reference && !st.program_set && !st.aif) {
        Report(-1, 4224, kFnDsToBin, 12);
        atbPrint("FEHLER: AIF nicht vorhanden!\n");
        atbPrint("Konvertierte Datendatensatzdatei besitzt kein AIF.\n");
        return -1;
    }
    if (st.reference && st.program_set && st.aif) {
        Report(-1, 4225, kFnDsToBin, 13);
        atbPrint("FEHLER: AIF vorhanden!\n");
        atbPrint("Konvertierte Programmdatensatzdatei darf kein AIF beinhalten.\n");
        return -1;
    }
    return 0;
}

// A program set is named with an extension starting ".0PA" (any case).
bool IsProgramSet(const std::string& name) {
    size_t dot = name.find_last_of('.');
    size_t sep = name.find_last_of("\\/");
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return false;
    return platform::StartsWithNoCase(std::string_view(name).substr(dot), ".0PA");
}

int16_t ConvertLines(ToBin* st, FILE* in, const char* file) {
    char buffer[kLineBuffer];
    int number = 0;
    std::string line;  // one text for every line, so a line costs no allocation
    while (std::fgets(buffer, sizeof buffer, in)) {
        atbCounterShow(++number);
        line.assign(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        bool counted = true;
        int16_t rc = HandleLine(st, line, file, number, &counted);
        if (rc == 0) continue;
        if (counted) Report(rc, 4221, kFnDsToBin, 14, file, std::to_string(number).c_str());
        atbCounterEnd();
        return rc;
    }
    atbCounterEnd();
    return CheckEnd(*st);
}

// ---------------------------------------------------------------- records -> text

// The state of one record-to-text conversion.
struct ToText {
    FILE* out = nullptr;
    uint16_t options = 0;
    bool reference = false;
    bool aif_seen = false;
    bool printing = true;
};

// Writes the line with its check value of the kind; false when it cannot be computed.
bool PutLine(ToText* st, int kind, const std::string& line, bool print) {
    std::string checked;
    if (atbBerechneZeilenChecksummen(kind, line.c_str(), &checked) != 0) return false;
    if (print) {
        std::fputs(checked.c_str(), st->out);
        std::fputs("\r\n", st->out);
    }
    return true;
}

int Broken(const char* message) {
    atbPrint("%s", message);
    return -1;
}

int PutKeywords(ToText* st) {
    std::string line;
    while (dlGetRecordPos() < dlGetRecordLength()) {
        std::string word(dlGetStrLenFromRecord(), '\0');
        if (dlGetStrFromRecord(word.data(), uint16_t(word.size())) != 0)
            return Broken("Fehler bei Dekompression eines Dollarrecords\n");
        line += word.c_str();
        line += ' ';
    }
    if (!PutLine(st, ATB_CHECK_MOD36, line, st->printing))
        return Broken("Fehler bei Dekompression eines Dollarrecords\n");
    if (line.rfind("$REFERENZ", 0) == 0) {
        st->reference = true;
        st->printing = st->options == 0;
    } else if (line.rfind("$CHECKSUMME", 0) == 0) {
        st->printing = !st->aif_seen || st->options == 0;
    }
    return 0;
}

int PutBlockCount(ToText* st, uint16_t type) {
    uint8_t n;
    const char* what = type == kKfBlockCountRecord ? "$BLOCKANZAHL" : "$BLOCK";
    if (dlGetByteFromRecord(&n) != 0 || !PutLine(st, ATB_CHECK_MOD36, atbFormat("%s %03d ", what, n), true))
        return Broken(type == kKfBlockCountRecord ? "Fehler bei Dekompression der Blockanzahl\n"
                                                  : "Fehler bei Dekompression der Blocknummer\n");
    return 0;
}

int PutCrc(ToText* st) {
    uint16_t value;
    if (dlGetWordFromRecord(&value) != 0) return Broken("Fehler bei Dekompression der CRC16-Angabe\n");
    bool ok = st->reference
                  ? PutLine(st, ATB_CHECK_MOD36, atbFormat("$CHECKSUMME %04X ", value), st->printing)
                  : PutLine(st, ATB_CHECK_MOD36, atbFormat("$CRC16 %04X ", value), true);
    if (!ok) return Broken("Fehler bei Dekompression der CRC16-Angabe\n");
    if (st->reference) st->printing = !st->aif_seen || st->options == 0;
    return 0;
}

int PutMacro(ToText* st) {
    uint8_t count, type;
    uint16_t address;
    if (dlGetByteFromRecord(&count) || dlGetWordFromRecord(&address) || dlGetByteFromRecord(&type))
        return Broken("Fehler bei Dekompression einer Makrozeile\n");
    std::string text(dlGetStrLenFromRecord(), '\0');
    if (dlGetStrFromRecord(text.data(), uint16_t(text.size())) != 0 ||
        !PutLine(st, ATB_CHECK_MOD36, atbFormat("=%02X%04X%02X%s ", count, address, type, text.c_str()),
                 st->printing))
        return Broken("Fehler bei Dekompression einer Makrozeile\n");
    if (type == kTypeBlockEnd && st->aif_seen) st->printing = true;
    return 0;
}

// The data bytes of a record in lines of 16, the record's type on the last line.
int PutDataBytes(ToText* st, uint8_t count, uint16_t address, uint8_t type, bool print) {
    std::vector<uint8_t> data(count);
    if (dlGetBufFromRecord(data.data(), count) != 0)
        return Broken("Fehler bei Dekompression einer Datenzeile (2)\n");
    for (size_t at = 0; at < data.size(); at += 16) {
        size_t n = std::min<size_t>(16, data.size() - at);
        bool last = at + n == data.size();
        std::string line =
            atbFormat(":%02X%04X%02X", unsigned(n), address, last ? int(type) : int(kTypeData));
        for (size_t i = 0; i < n; ++i)
            line += atbFormat("%02X", data[at + i]);
        if (!PutLine(st, ATB_CHECK_INTELHEX, line, print))
            return Broken("Fehler bei Dekompression einer Datenzeile (2)\n");
        address = uint16_t(address + n);
    }
    return 0;
}

int PutData(ToText* st) {
    uint8_t count, type;
    uint16_t address;
    if (dlGetByteFromRecord(&count) || dlGetWordFromRecord(&address) || dlGetByteFromRecord(&type))
        return Broken("Fehler bei Dekompression einer Datenzeile (1)\n");
    if (type == kTypeSegment || type == kTypeLinear) {
        uint16_t value;
        if (dlGetWordFromRecord(&value) != 0 ||
            !PutLine(st, ATB_CHECK_INTELHEX, atbFormat(":%02X%04X%02X%04X", count, address, type, value),
                     st->printing))
            return Broken("Fehler bei Dekompression einer Datenzeile (1)\n");
        return 0;
    }
    if (count == 0) {
        // An empty record still carries its type: the EOF line, the AIF position
        // of the reference form, or the end of a block.
        bool always = type == kTypeEof || st->reference;
        if (st->reference && type != kTypeEof) st->aif_seen = true;
        if (!PutLine(st, ATB_CHECK_INTELHEX, atbFormat(":%02X%04X%02X", count, address, type),
                     always || st->printing))
            return Broken("Fehler bei Dekompression einer Datenzeile (1)\n");
        return 0;
    }
    // The data of an EOF record are written like its empty form: always.
    return PutDataBytes(st, count, address, type, type == kTypeEof || st->printing);
}

int PutRecord(ToText* st, uint16_t type, const char* file) {
    switch (type) {
        case kKfKeywordRecord:
            return PutKeywords(st);
        case kKfBlockCountRecord:
        case kKfBlockRecord:
            return PutBlockCount(st, type);
        case kKfCrcRecord:
            return PutCrc(st);
        case kKfMacroRecord:
            return PutMacro(st);
        case kKfDataRecord:
            return PutData(st);
        default:
            atbPrint("Unbekannte Record-ID in %s\n", file);
            return -6;
    }
}

int16_t ReadHeader(FILE* in, const char* records, const char* includeDir, std::string* includeBase) {
    uint16_t type = 0;
    if (dlReadCurrentRecord(in, DL_MODE_HEADERED, &type, 0xFFFF) != 0 || type != kKfHeaderRecord)
        return Report(-6, 4206, kFnBinToDs, 2, records, "?");
    std::string name(dlGetStrLenFromRecord(), '\0');
    if (dlGetStrFromRecord(name.data(), uint16_t(name.size())) != 0)
        return Report(-6, 4206, kFnBinToDs, 2, records, "?");
    name.resize(std::strlen(name.c_str()));
    // A group base name from a record file names files beside the data set.
    if (!atbIsPlainName(name.c_str())) return Report(-6, 4206, kFnBinToDs, 2, records, name.c_str());
    *includeBase = std::string(includeDir ? includeDir : "") + name;
    return 0;
}

// Reads and converts the next record, the number-th; *end at the end of the records.
int16_t ConvertRecord(ToText* st, FILE* in, const char* records, const std::string& includeBase, int number,
                      bool* end) {
    uint16_t type = 0;
    if (dlReadCurrentRecord(in, DL_MODE_HEADERED, &type, 0xFFFF) != 0) {
        *end = dlGetErrorRc() == -1;
        if (*end) return 0;
        return Report(-6, 4206, kFnBinToDs, 5, records, std::to_string(number).c_str());
    }
    atbCounterShow(number);
    if (type == kKfIncludeRecord) {
        if (int16_t rc = RecordIncludieren(includeBase.c_str(), &type)) return rc;
    }
    int rc = PutRecord(st, type, records);
    if (rc == -6) return Report(-6, 4206, kFnBinToDs, 4, records, "?");
    if (rc != 0) return Report(-1, 4206, kFnBinToDs, 6, records, std::to_string(number).c_str());
    return 0;
}

// Converts every record, with the running record number on the console.
int16_t ConvertRecords(ToText* st, FILE* in, const char* records, const std::string& includeBase) {
    bool end = false;
    int16_t rc = 0;
    for (int number = 1; rc == 0 && !end; ++number)
        rc = ConvertRecord(st, in, records, includeBase, number, &end);
    atbCounterEnd();
    return rc;
}

// ---------------------------------------------------------------- directories

// Windows wildcard match without regard to case: '*' any run, '?' one character.
bool WildMatch(const char* pattern, const char* name) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '?' ||
            (*pattern && *pattern != '*' && platform::AsciiLower(*pattern) == platform::AsciiLower(*name))) {
            ++pattern;
            ++name;
        } else if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

// The reduction in percent; 0 for an empty source.
long Reduction(long before, long after) {
    return before > 0 ? 100 - after * 100 / before : 0;
}

const char kDashes[] = "------------------------------------------------------------\n";

// Creates the first group file of a run empty; 0 or -1.
int CreateFirstGroupFile(const std::string& base) {
    std::string name = kfsplitGroupName(base, 0);
    atbPrint("Erzeuge Gruppendatei %s\n", name.c_str());
    platform::PathRemove(name);
    FILE* f = platform::PathFopen(name, "wb");
    if (!f || std::fclose(f) != 0) {
        atbPrint("\nFehler beim Öffnen der Gruppendatei\n!");
        return -1;
    }
    return 0;
}

// Converts one file through the temporary file of the target directory and
// copies it to its name there; 0 or -1, *copied the bytes of the result.
template <typename Convert>
int ConvertOne(const std::string& source, const std::string& target, const std::string& name, Convert convert,
               long* copied) {
    std::string temp = target + "\\kfcomp.tmp";
    std::string dest = target + "\\" + name;
    atbPrint("Konvertiere %s -> %s \n", source.c_str(), dest.c_str());
    int rc =
        convert(source.c_str(), temp.c_str()) == 0 && CopyDatei(temp.c_str(), dest.c_str(), copied, 0) == 0
            ? 0
            : -1;
    platform::PathRemove(temp);
    return rc;
}

}  // namespace

// The size of a file in bytes; 0 when it cannot be read.
long kfcompFileSize(const std::string& path) {
    FILE* f = platform::PathFopen(path, "rb");
    if (!f) return 0;
    long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : 0;
    std::fclose(f);
    return size < 0 ? 0 : size;
}

// The files matching pattern (directory part with its separator, name with
// wildcards), in byte order of their names. 0, or the step of 4208: 1 when
// nothing matches, 2 when only "." or ".." would.
int kfcompListMatches(const char* pattern, std::string* dir, std::vector<std::string>* names) {
    names->clear();
    if (kfsplitGetDirectory(pattern, dir) != 0) return 1;
    std::string name_pattern = std::string(pattern).substr(dir->size());
    if (name_pattern == "*.*") name_pattern = "*";
    std::string host;
    if (platform::PathResolve(dir->empty() ? "." : *dir, &host) != platform::kPathOk) return 1;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (it->is_regular_file(ec) && WildMatch(name_pattern.c_str(), name.c_str())) names->push_back(name);
    }
    // A listing cut short is no list of the folder's matches.
    if (ec) {
        names->clear();
        return 1;
    }
    std::sort(names->begin(), names->end());
    if (!names->empty()) return 0;
    return WildMatch(name_pattern.c_str(), ".") || WildMatch(name_pattern.c_str(), "..") ? 2 : 1;
}

uint16_t kfcompCrc16Update(uint16_t crc, uint8_t byte) {
    return uint16_t((crc >> 8) ^ kCrcTable[(crc ^ byte) & 0xFF]);
}

namespace {

// The CRC with sixteen table lookups per sixteen bytes.
uint16_t Crc16Slices(uint16_t crc, const uint8_t* bytes, size_t n) {
    const CrcTables& t = kCrcTables;
    for (; n >= 16; n -= 16, bytes += 16) {
        // Fourteen of the sixteen lookups do not depend on the CRC so far: they
        // are combined first, and only the two that do wait for it.
        uint16_t rest = uint16_t((t[13][bytes[2]] ^ t[12][bytes[3]]) ^ (t[11][bytes[4]] ^ t[10][bytes[5]]) ^
                                 (t[9][bytes[6]] ^ t[8][bytes[7]]) ^ (t[7][bytes[8]] ^ t[6][bytes[9]]) ^
                                 (t[5][bytes[10]] ^ t[4][bytes[11]]) ^ (t[3][bytes[12]] ^ t[2][bytes[13]]) ^
                                 (t[1][bytes[14]] ^ t[0][bytes[15]]));
        crc = uint16_t(rest ^ t[15][(crc ^ bytes[0]) & 0xFF] ^ t[14][((crc >> 8) ^ bytes[1]) & 0xFF]);
    }
    for (; n > 0; --n)
        crc = uint16_t((crc >> 8) ^ kCrcTable[(crc ^ *bytes++) & 0xFF]);
    return crc;
}

#if defined(__x86_64__)
// x^k mod P (P = x^16 + x^15 + x^2 + 1) in the reflected order of a 64-bit
// lane: the term x^d at bit 63 - d.
constexpr uint64_t FoldConstant(int k) {
    uint32_t r = 1;
    for (int i = 0; i < k; ++i) {
        r <<= 1;
        if (r & 0x10000) r ^= 0x18005;
    }
    uint64_t lane = 0;
    for (int d = 0; d < 16; ++d)
        if (r >> d & 1) lane |= uint64_t(1) << (63 - d);
    return lane;
}

// One fold: the 128-bit remainder x times the constants of k (low lane times
// the low constant, high lane times the high one).
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Load(const uint8_t* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// Folds with carry-less multiplication (n at least 32): a 128-bit remainder X
// followed by m more bits D is congruent to X.lo * x^(m+64) + X.hi * x^m + D,
// and the product of two reflected lanes carries one factor x of its own,
// hence the constants x^(m+63) and x^(m-1). Two remainders take turns over
// the sixteen-byte pieces (each folded over 256 bits) so that their
// multiplications overlap; then they are joined, and the last remainder's CRC
// is that of its sixteen bytes.
__attribute__((target("pclmul,sse4.1"))) uint16_t Crc16Folded(uint16_t crc, const uint8_t* bytes, size_t n) {
    const __m128i k128 = _mm_set_epi64x(int64_t(FoldConstant(127)), int64_t(FoldConstant(191)));
    const __m128i k256 = _mm_set_epi64x(int64_t(FoldConstant(255)), int64_t(FoldConstant(319)));
    __m128i even = _mm_xor_si128(Load(bytes), _mm_cvtsi32_si128(crc));
    __m128i odd = Load(bytes + 16);
    for (bytes += 32, n -= 32; n >= 32; n -= 32, bytes += 32) {
        even = _mm_xor_si128(Fold(even, k256), Load(bytes));
        odd = _mm_xor_si128(Fold(odd, k256), Load(bytes + 16));
    }
    __m128i x = _mm_xor_si128(Fold(even, k128), odd);
    if (n >= 16) {
        x = _mm_xor_si128(Fold(x, k128), Load(bytes));
        bytes += 16;
        n -= 16;
    }
    uint8_t remainder[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(remainder), x);
    return Crc16Slices(Crc16Slices(0, remainder, sizeof remainder), bytes, n);
}

bool HasCarrylessMultiply() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}
#endif

}  // namespace

uint16_t kfcompCrc16Block(uint16_t crc, const uint8_t* bytes, size_t n) {
#if defined(__x86_64__)
    if (n >= 32 && HasCarrylessMultiply()) return Crc16Folded(crc, bytes, n);
#endif
    return Crc16Slices(crc, bytes, n);
}

int16_t DsToBin(const char* text, const char* records, const char* group, uint16_t options) {
    // Stream buffers of 64 KB: a data set of some MB would otherwise cost a
    // system call per 4 KB. Both streams are closed before the buffers go.
    std::vector<char> in_buffer(65536), out_buffer(65536);
    FILE* in = platform::PathFopen(text, "rb");
    if (!in) return Report(-4, 4204, kFnDsToBin, 1, text);
    std::setvbuf(in, in_buffer.data(), _IOFBF, in_buffer.size());
    // The group files lie beside the record file: a name that would place them
    // elsewhere cannot be written there.
    if ((options & kKfOptionGroups) && !atbIsPlainName(group)) {
        std::fclose(in);
        return Report(-5, 4205, kFnDsToBin, 2, group);
    }
    atbOutput output;
    ToBin st;
    st.options = options;
    st.out = atbOutputOpen(&output, records, "wb");
    if (!st.out) {
        std::fclose(in);
        return Report(-5, 4205, kFnDsToBin, 2, records);
    }
    std::setvbuf(st.out, out_buffer.data(), _IOFBF, out_buffer.size());
    cindrelSetIntelHexPath(text);
    std::string dir;
    kfsplitGetDirectory(records, &dir);
    st.group_base = dir + (group ? group : "");
    st.program_set = IsProgramSet(text);
    int16_t rc = 0;
    if (options & kKfOptionGroups) {
        std::string name = group ? group : "";
        std::vector<uint8_t> header(name.begin(), name.end());
        header.push_back(0);
        if (!Write(&st, kKfHeaderRecord, header)) {
            atbPrint("Fehler bei Schreiben des Headers in Datei %s\n", records);
            rc = -1;
        }
    }
    if (rc == 0) rc = ConvertLines(&st, in, text);
    // A text that cannot be read to its end (a directory, a failing disk) is not a data set.
    if (rc == 0 && std::ferror(in)) rc = Report(-4, 4204, kFnDsToBin, 1, text);
    std::fclose(in);
    if (rc != 0) {
        atbOutputDiscard(&output);
        return rc;
    }
    if (atbOutputCommit(&output) != 0) return Report(-5, 4205, kFnDsToBin, 2, records);
    return 0;
}

int16_t DsFileToBin(const char* text, const char* records) {
    return DsToBin(text, records, "", 0);
}

int16_t BinToDs(const char* records, const char* text, const char* includeDir, uint16_t options) {
    FILE* in = dlOpenRead(records);
    if (!in) return Report(-4, 4204, kFnBinToDs, 1, records);
    ToText st;
    st.options = options;
    std::string includeBase = includeDir ? includeDir : "";
    int16_t rc = 0;
    if (options & kKfOptionGroups) rc = ReadHeader(in, records, includeDir, &includeBase);
    atbOutput output;
    if (rc == 0) {
        st.out = atbOutputOpen(&output, text, "wb");
        if (!st.out) rc = Report(-5, 4205, kFnBinToDs, 3, text);
    }
    if (rc == 0) rc = ConvertRecords(&st, in, records, includeBase);
    dlClose(in);
    if (rc == 0 && std::ferror(st.out)) rc = Report(-5, 4205, kFnBinToDs, 3, text);
    if (rc != 0) {
        atbOutputDiscard(&output);
        return rc;
    }
    if (atbOutputCommit(&output) != 0) return Report(-5, 4205, kFnBinToDs, 3, text);
    return 0;
}

int handle_compress(const char* pattern, const char* target, const char* base, uint16_t options) {
    std::string group = base ? base : "";
    if (group.size() > 24 || (group.find('.') == std::string::npos && group.size() > 20)) {
        atbPrint("\nFehler: Gruppendateibasisname %s zu lang\n!", group.c_str());
        return -1;
    }
    std::string dir;
    std::vector<std::string> names;
    if (int step = kfcompListMatches(pattern, &dir, &names))
        return Report(-8, 4208, kFnCompress, step, pattern);
    // The group files lie in the target directory and nowhere else.
    if (!atbIsPlainName(group.c_str())) {
        atbPrint("\nFehler beim Öffnen der Gruppendatei\n!");
        return Report(-1, 4205, kFnCompress, 3, group.c_str());
    }
    kfsplitResetGroups();
    std::string group_base = std::string(target) + "\\" + group;
    if (CreateFirstGroupFile(group_base) != 0) return -1;
    long total_source = 0, total_target = 0;
    for (const std::string& name : names) {
        std::string source = dir + name;
        long copied = 0;
        auto convert = [&](const char* in, const char* out) {
            return DsToBin(in, out, group.c_str(), options);
        };
        if (ConvertOne(source, target, name, convert, &copied) != 0) return -1;
        long size = kfcompFileSize(source);
        total_source += size;
        total_target += copied;
        std::string current = kfsplitCurrentGroupName(group_base);
        atbPrint("Fertig!   Gruppendatei %s: %ld Bytes\nReduktion um %ld%%\n\n", current.c_str(),
                 kfcompFileSize(current), Reduction(size, copied));
    }
    for (int n = 0; n < kfsplitGroupCount(); ++n)
        total_target += kfcompFileSize(kfsplitGroupName(group_base, n));
    atbPrint("%s", kDashes);
    atbPrint("Insgesamt %ld Bytes nach %ld Bytes komprimiert\n", total_source, total_target);
    atbPrint("Reduktion um %ld%%\n", Reduction(total_source, total_target));
    atbPrint("%s", kDashes);
    return 0;
}

int handle_dekompress(const char* pattern, const char* target, uint16_t options) {
    std::string dir;
    std::vector<std::string> names;
    if (int step = kfcompListMatches(pattern, &dir, &names))
        return Report(-8, 4208, kFnDekompress, step, pattern);
    for (const std::string& name : names) {
        std::string source = dir + name;
        long copied = 0;
        auto convert = [&](const char* in, const char* out) {
            return BinToDs(in, out, dir.c_str(), options);
        };
        if (ConvertOne(source, target, name, convert, &copied) != 0) return -1;
        atbPrint("Fertig!\n%ld Bytes -> %ld Bytes\n", kfcompFileSize(source), copied);
    }
    return 0;
}
