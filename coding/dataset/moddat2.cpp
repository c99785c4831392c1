// Expansion of a data set in record form into the expansion file (see moddat2.h).
#include "coding/dataset/moddat2.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "coding/base/cem.h"
#include "coding/base/coding_settings.h"
#include "coding/base/dloread.h"
#include "coding/base/dlowrt.h"
#include "coding/base/recio.h"
#include "coding/cdh/cdhdata.h"
#include "coding/dataset/atbutil.h"
#include "coding/dataset/kfcomp.h"
#include "coding/dataset/kfsplit.h"
#include "coding/dataset/modsym.h"
#include "platform/path.h"

namespace {

const char kModule[] = "MODDAT2";
constexpr int16_t kDlModule = 101;
const char kBatchModeOn[] = "VERPLATZMODE";

// The module's functions with their numbers in the error state.
struct Function {
    const char* name;
    int16_t number;
};
const Function kFnOpen{"datDekompOpen", 2};
const Function kFnExpand{"datDekompDS", 3};
const Function kFnBlockCount{"handle_blockanzahl", 40};
const Function kFnBlockNumber{"handle_blocknummer", 41};
const Function kFnCrc{"handle_crc16_line", 42};
const Function kFnDollar{"handle_dollar_line", 43};
const Function kFnMacro{"handle_makro_line", 44};
const Function kFnData{"handle_data_line", 45};

// Intel HEX record types of the data records.
enum : uint8_t {
    kTypeData = 0x00,
    kTypeEof = 0x01,
    kTypeSegment = 0x02,
    kTypeLinear = 0x04,
    kTypeBlockEnd = 0x10
};

// Settings that outlive an expansion.
struct Settings {
    std::string file_name = kDatDekompFileDefault;
    int kf_initialised = 0;
    uint16_t aif_high = 0, aif_low = 0;
    uint16_t addend = 0;  // checksum addend, set by datDekompress for its call
    std::string batch_name, kept_batch_name;
    std::string dominance;
    uint16_t bsu_time = 0;
};
Settings g_set;

// The state of one expansion, reset by datDekompOpen.
struct Expansion {
    FILE* input = nullptr;
    long input_length = 0, input_position = 0;
    std::string include_base;
    FILE* out = nullptr;

    bool reference = false;
    bool block_count_seen = false;
    uint8_t block_count = 0;
    uint8_t blocks_seen = 0;
    bool between_blocks = true;
    bool block_start_pending = false;
    bool in_crc_block = false;
    uint16_t crc = 0, given_crc = 0;
    uint16_t address = 0;  // running address of the next byte written
    uint16_t segment = 0, linear = 0;
    uint16_t aif_shift = 0;
    bool aif_position = false, aif_written = false;
    uint16_t checksum = 0;
    int last_type = -1;  // Intel HEX type of the last data or macro record

    // The current data or macro record's head.
    uint8_t count = 0, type = 0;

    // The macro symbol in progress.
    bool symbol_active = false;
    char symbol_letter = 0;
    int symbol_number = 0;
    uint16_t symbol_length = 0;
    int symbol_taken = 0;
};
Expansion g_x;

// Reports a failure: the error entry (level 2) and the record layer's error
// state with `place` as error number (the step unless given). Returns rc.
int16_t Report(int16_t rc, int code, const Function& fn, int step, const char* text1 = nullptr,
               const char* text2 = nullptr, int place = -1) {
    CEMSetError2(code, CEM_ERROR, kModule, fn.name, step, text1, text2);
    dlSetError(kDlModule, fn.number, int16_t(place < 0 ? step : place), rc);
    return rc;
}

int16_t Content(const Function& fn, int step, const char* text = nullptr) {
    return Report(-4, 4004, fn, step, text);
}
int16_t WriteFailed(const Function& fn, int step) {
    return Report(-5, 4005, fn, step, g_set.file_name.c_str());
}

std::string Format(const char* format, unsigned long a, unsigned long b = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

bool BatchMode() {
    return g_set.batch_name == kBatchModeOn;
}

bool Write(uint16_t type, const uint8_t* data, size_t n) {
    return dlWrtRecord(g_x.out, DL_MODE_HEADERED, type, data, uint16_t(n)) == 0;
}

// Writes a data record of the expansion file: count, address, type, bytes.
bool WriteData(uint8_t count, uint16_t address, uint8_t type, const uint8_t* bytes) {
    uint8_t rec[4 + 256];
    rec[0] = count;
    rec[1] = uint8_t(address);
    rec[2] = uint8_t(address >> 8);
    rec[3] = type;
    if (count) std::memcpy(rec + 4, bytes, count);
    return Write(0x501, rec, 4u + count);
}

// Reads a text of at most max characters at the record's cursor.
bool ReadWord(size_t max, std::string* word) {
    char buffer[64];
    if (max + 1 > sizeof buffer || dlGetStrFromRecord(buffer, uint16_t(max + 1)) != 0) return false;
    *word = buffer;
    return true;
}

// Two hex digits at text[at] as a byte; false when they are not hex digits.
bool HexPair(const std::string& text, size_t at, uint8_t* byte) {
    uint16_t word;
    if (at + 2 > text.size() || datHexToWord(text.substr(at, 2).c_str(), &word) != 0) return false;
    *byte = uint8_t(word);
    return true;
}

std::string Hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// ---------------------------------------------------------------- keyword records

// The value of symbol R from the reference: its first 12 characters, or for a
// reference of another length up to 16 its characters 7 to 12, upper-cased,
// with every character that is not a hex digit given as "F".
std::string ReferenceSymbol(const std::string& ref) {
    if (ref.size() == 12 || ref.size() > 16) return ref.substr(0, 12);
    std::string r = ref.size() > 6 ? ref.substr(6, 6) : "";
    for (char& c : r) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) c = 'F';
    }
    return r;
}

int16_t HandleReference() {
    std::string ref;
    if (!ReadWord(17, &ref)) return Content(kFnDollar, 7);
    std::string words = std::string("$REFERENZ") + '\0' + ref + '\0';
    if (!Write(0x101, reinterpret_cast<const uint8_t*>(words.data()), words.size()))
        return WriteFailed(kFnDollar, 6);
    datSymSet(11, ReferenceSymbol(ref).c_str());  // a short reference leaves R empty, reported there
    g_x.reference = true;
    if (ref.size() > 12)
        CDHStoreReferenzDaten(ref.c_str());
    else
        CDHStoreReferenzProgramm(ref.c_str());
    return 0;
}

// The block form's data-set checksum: the given value with the addend, then
// the five bytes of symbol Y and the byte of symbol Z added.
int16_t BlockChecksum(uint16_t value) {
    uint16_t sum = uint16_t(value + g_set.addend + (g_set.addend >> 8) + (g_set.addend & 0xFF));
    datSymSet(2, Hex4(sum).c_str());
    const std::string y = datSymGetValue(0), z = datSymGetValue(1);
    for (size_t i = 0; i < 5; ++i) {
        uint8_t byte;
        if (!HexPair(y, 2 * i, &byte)) return Report(-101, 4101, kFnDollar, 1, "Y", y.c_str());
        sum = uint16_t(sum + byte);
    }
    uint8_t byte;
    if (!HexPair(z, 0, &byte)) return Report(-101, 4101, kFnDollar, 2, "Z", z.c_str());
    g_x.checksum = uint16_t(sum + byte);
    return 0;
}

int16_t HandleChecksum() {
    std::string word;
    uint16_t value;
    if (!ReadWord(4, &word) || datHexToWord(word.c_str(), &value) != 0) return 0;  // not a checksum: ignored
    if (!g_x.reference) return BlockChecksum(value);
    if (value != g_x.crc) return Content(kFnDollar, 3, Format("%04lX <> %04lX", value, g_x.crc).c_str());
    uint8_t rec[2] = {uint8_t(value), uint8_t(value >> 8)};
    if (!Write(0x401, rec, 2)) return WriteFailed(kFnDollar, 4);
    datSymSet(2, word.c_str());
    g_x.crc = 0;
    return 0;
}

int16_t HandleBsuTime() {
    std::string word;
    uint16_t value;
    bool ok = ReadWord(6, &word) && word.size() == 6 && word[0] == '0' &&
              (word[1] == 'x' || word[1] == 'X') && datHexToWord(word.c_str() + 2, &value) == 0;
    if (!ok) return Report(-101, 4101, kFnDollar, 8, word.c_str(), nullptr, 9);
    g_set.bsu_time = value;
    return 0;
}

int16_t HandleDollarLine() {
    std::string keyword;
    // A first word that is no text of up to 29 characters names no keyword of the expansion.
    if (!ReadWord(29, &keyword)) return 0;
    if (keyword == "$DOMINANTE") {
        std::string text;
        if (!ReadWord(10, &text)) return Content(kFnDollar, 5, keyword.c_str());
        g_set.dominance = text;
        return 0;
    }
    if (keyword == "$CHECKSUMME") return HandleChecksum();
    if (keyword == "$REFERENZ") return HandleReference();
    if (keyword == "$BSUTIME") return HandleBsuTime();
    return 0;
}

// ---------------------------------------------------------------- block records

int16_t HandleBlockCount() {
    uint8_t n;
    if (dlGetByteFromRecord(&n) != 0) return Content(kFnBlockCount, 1);
    if (!Write(0x201, &n, 1)) return WriteFailed(kFnBlockCount, 1);
    g_x.block_count = n;
    g_x.block_count_seen = true;
    return 0;
}

int16_t HandleBlockNumber() {
    uint8_t n;
    if (dlGetByteFromRecord(&n) != 0) return Content(kFnBlockNumber, 1);
    if (!g_x.between_blocks || !g_x.block_count_seen) return Content(kFnBlockNumber, 2);
    if (n != g_x.blocks_seen)
        return Content(kFnBlockNumber, 3, Format("%lu <> %lu", n, g_x.blocks_seen).c_str());
    if (!Write(0x301, &n, 1)) return WriteFailed(kFnBlockNumber, 4);
    g_x.block_start_pending = true;
    g_x.between_blocks = false;
    g_x.in_crc_block = false;
    return 0;
}

int16_t HandleCrc() {
    uint16_t value;
    if (dlGetWordFromRecord(&value) != 0) return Content(kFnCrc, 1);
    if (!g_x.block_start_pending) return Content(kFnCrc, 2);
    uint8_t rec[2] = {uint8_t(value), uint8_t(value >> 8)};
    if (!Write(0x401, rec, 2)) return WriteFailed(kFnCrc, 3);
    g_x.given_crc = value;
    g_x.in_crc_block = true;
    g_x.crc = 0;
    return 0;
}

// ---------------------------------------------------------------- data records

// A data record with its bytes (any record of the block form, or one of the
// reference form with data): offsets, CRC, then written at the running address.
int16_t DataBytes() {
    // The record goes out as it came, with the running address in its head:
    // its bytes are taken where they lie in the current record.
    const dlRecordBuffer* rec = dlGetCurrentRecord();
    const uint16_t head = dlGetRecordPos();
    if (head + g_x.count > rec->length) return Content(kFnData, 4);
    const uint8_t* bytes = rec->data + head;
    if (g_x.type == kTypeLinear || g_x.type == kTypeSegment) {
        if (g_x.count < 2) return Content(kFnData, 4);
        uint16_t value = uint16_t(bytes[0] | bytes[1] << 8);
        (g_x.type == kTypeLinear ? g_x.linear : g_x.segment) = value;
        g_x.block_start_pending = true;
    } else {
        if (g_x.in_crc_block || g_x.reference) g_x.crc = kfcompCrc16Block(g_x.crc, bytes, g_x.count);
        // A block of the block form with a $CRC16 must end on that value.
        if (!g_x.reference && g_x.type == kTypeBlockEnd && g_x.in_crc_block && g_x.crc != g_x.given_crc)
            return Content(kFnData, 5, Format("%04lX <> %04lX", g_x.given_crc, g_x.crc).c_str());
    }
    bool written = head == 4 && dlReadPatchByte(1, uint8_t(g_x.address)) == 0 &&
                   dlReadPatchByte(2, uint8_t(g_x.address >> 8)) == 0 &&
                   Write(kKfDataRecord, rec->data, head + g_x.count);
    if (!written) return WriteFailed(kFnData, 9);
    g_x.address = uint16_t(g_x.address + g_x.count);
    return 0;
}

// Where the AIF of the reference form goes: the distance from the data set's
// AIF position to the ECU's AIF address, checked against the data set's base.
int16_t PlaceAif() {
    g_x.aif_position = true;
    if (BatchMode()) {
        g_x.aif_shift = 0;
        return 0;
    }
    uint32_t base = uint32_t(g_x.linear) * 65536 + uint32_t(g_x.segment) * 16;
    uint32_t ecu = uint32_t(g_set.aif_high) << 16 | g_set.aif_low;
    uint32_t at = g_x.address + base;
    if (datAddressGreater(at, ecu))
        return Content(
            kFnData, 6,
            Format("AIF-Adresse aus Steuergerät (0x%lx) kleiner als Adresse im Datensatz (0x%lx)", ecu, at)
                .c_str());
    if (base / 65536 != g_set.aif_high)
        return Content(
            kFnData, 7,
            Format("AIF-Adresse aus Steuergerät (0x%lx) nicht im gleichen 64K Segment wie Adresse aus "
                   "Datensatz (0x%lx)",
                   ecu, base)
                .c_str());
    if (datAddressGreater(ecu, base + 0xFFFF))
        return Content(
            kFnData, 8,
            Format("AIF-Adresse aus Steuergerät (0x%lx) größer als Adresse aus Datensatz + 0xffff (0x%lx "
                   "+ 0xffff)",
                   ecu, base)
                .c_str());
    g_x.aif_shift = uint16_t(((ecu - base) % 65536) - g_x.address);
    return 0;
}

// An empty data record of the reference form: the AIF position (type 10) or
// the end of file (type 01) is written; other empty records are dropped.
int16_t EmptyReferenceRecord() {
    if (g_x.type == kTypeBlockEnd) {
        if (int16_t rc = PlaceAif()) return rc;
    }
    if (g_x.type != kTypeEof && g_x.type != kTypeBlockEnd) return 0;
    uint16_t at = g_x.type == kTypeEof ? g_x.address : uint16_t(g_x.address + g_x.aif_shift);
    if (!WriteData(0, at, g_x.type, nullptr)) return WriteFailed(kFnData, 9);
    return 0;
}

// The head checks of a data record (0x501) or macro record (0x601), then for
// a data record its bytes.
int16_t HandleDataLine(bool macro) {
    if (!g_x.reference && g_x.between_blocks) return Content(kFnData, 1);
    uint16_t address;
    if (dlGetByteFromRecord(&g_x.count) || dlGetWordFromRecord(&address) || dlGetByteFromRecord(&g_x.type))
        return Content(kFnData, 2);
    bool block_start = g_x.type == kTypeSegment || g_x.type == kTypeEof || g_x.type == kTypeLinear;
    if (g_x.reference && block_start) {
        g_x.block_start_pending = true;
        g_x.between_blocks = false;
    }
    if (g_x.block_start_pending) {
        g_x.block_start_pending = false;
        g_x.symbol_active = false;
        g_x.address = address;
    }
    // Behind a placed AIF the data set's own addresses no longer match the running one.
    bool shifted = g_x.reference && g_x.aif_shift != 0 && g_x.address != 0;
    if (!shifted && address != g_x.address)
        return Content(kFnData, 3, Format("%04lX <> %04lX", address, g_x.address).c_str());
    g_x.last_type = g_x.type;
    if (!macro) {
        int16_t rc = !g_x.reference || g_x.count > 0 ? DataBytes() : EmptyReferenceRecord();
        if (rc) return rc;
    }
    if (g_x.type == kTypeBlockEnd || g_x.type == kTypeEof) {
        if (!g_x.reference && g_x.type == kTypeBlockEnd) ++g_x.blocks_seen;
        g_x.between_blocks = true;
    }
    return 0;
}

// Replaces each placeholder letter of the macro text by the next character of
// its symbol; a run of one letter takes the symbol's characters in order and
// may go on in the next macro record.
int16_t Substitute(std::string* text) {
    for (char& c : *text) {
        if (c <= 'F') continue;
        if (g_x.symbol_active && c == g_x.symbol_letter) {
            if (g_x.symbol_taken >= g_x.symbol_length) return Content(kFnMacro, 2, std::string(1, c).c_str());
        } else {
            if (g_x.symbol_active && g_x.symbol_taken < g_x.symbol_length)
                return Content(kFnMacro, 3, std::string(1, g_x.symbol_letter).c_str());
            g_x.symbol_active = false;
            if (c == 'S' && datSymIsUsedUp(0)) datSymSet(2, Hex4(g_x.checksum).c_str());
            if (datSymFind(c, &g_x.symbol_length, &g_x.symbol_number) != 0)
                return Content(kFnMacro, 4, std::string(1, c).c_str());
            g_x.symbol_active = true;
            g_x.symbol_letter = c;
            g_x.symbol_taken = 0;
        }
        char value = datSymNextChar(g_x.symbol_number, g_x.symbol_taken++);
        if (value == 0) return Content(kFnMacro, 5, std::string(1, c).c_str());
        c = value;
    }
    return 0;
}

int16_t WriteMacro(std::string text) {
    if (int16_t rc = Substitute(&text)) return rc;
    uint8_t bytes[256];
    for (size_t i = 0; i < g_x.count; ++i)
        if (!HexPair(text, 2 * i, &bytes[i])) return Content(kFnMacro, 6, text.c_str());
    if (!WriteData(g_x.count, g_x.address, g_x.type, bytes)) return WriteFailed(kFnMacro, 7);
    return 0;
}

int16_t HandleMacroLine() {
    std::string text;
    if (!ReadWord(32, &text) || text.size() / 2 != g_x.count) return Content(kFnMacro, 1, text.c_str());
    if (g_x.reference && g_x.aif_position) {
        g_x.address = uint16_t(g_x.address + g_x.aif_shift);
        g_x.aif_position = false;
        g_x.aif_written = true;
    }
    // Once the library is initialised, the programming script writes the AIF itself.
    if (!(g_x.reference && g_set.kf_initialised)) {
        if (int16_t rc = WriteMacro(text)) return rc;
    }
    if (g_x.reference && g_x.aif_written) {
        uint32_t limit = g_x.segment != 0 ? 0xFFFE : 0xFFFF;
        if (uint32_t(g_x.address) + g_x.count > limit) return Content(kFnMacro, 2, "AIF");
    }
    g_x.address = uint16_t(g_x.address + g_x.count);
    return 0;
}

// ---------------------------------------------------------------- the walk

// Handles the current record of the given type; 0 or the handler's status.
int16_t HandleRecord(uint16_t type) {
    switch (type) {
        case kKfKeywordRecord:
            return HandleDollarLine();
        case kKfBlockCountRecord:
            return HandleBlockCount();
        case kKfBlockRecord:
            return HandleBlockNumber();
        case kKfCrcRecord:
            return HandleCrc();
        case kKfDataRecord:
            return HandleDataLine(false);
        case kKfMacroRecord: {
            int16_t rc = HandleDataLine(true);
            return rc ? rc : HandleMacroLine();
        }
        default:
            return 1;  // not a record of a data set
    }
}

// Reads and handles the input's records up to its end or its end-of-file
// record, then checks the whole.
int16_t ExpandRecords(int endFlag) {
    for (;;) {
        uint16_t type = 0;
        if (dlReadCurrentRecord(g_x.input, DL_MODE_HEADERED, &type, 0xFFFF) != 0) {
            if (dlGetErrorRc() != -1) return Content(kFnExpand, 6, "record");
            dlResetError();  // the end of the input is no error
            break;
        }
        if (type == kKfIncludeRecord) {
            if (int16_t rc = RecordIncludieren(g_x.include_base.c_str(), &type)) return rc;
        }
        int16_t rc = HandleRecord(type);
        if (rc == 1) return Content(kFnExpand, 2, Format("0x%lX", type).c_str());
        if (rc != 0) {
            Content(kFnExpand, 6);
            return rc;
        }
        if (type == kKfDataRecord && g_x.type == kTypeEof) break;
    }
    // A data set of the block form without a block (an empty file above all)
    // holds nothing to program: no expansion file of it may pass for one.
    if (g_x.block_count != g_x.blocks_seen || (!g_x.reference && g_x.blocks_seen == 0))
        return Content(kFnExpand, 3, Format("%lu <> %lu", g_x.block_count, g_x.blocks_seen).c_str());
    if (datSymCheckUsed() != 0) return Content(kFnExpand, 4);
    if (g_x.reference && !((endFlag || g_x.aif_written) && g_x.last_type == kTypeEof))
        return Content(kFnExpand, 5);
    return 0;
}

// The expansion file is rewritten in place: the pages of the last expansion
// are reused instead of a new file's being allocated (and the old one's freed)
// for every data set. CloseExpansionFile cuts it to what was written.
FILE* OpenExpansionFile(const char* name) {
    static char buffer[65536];
    dlResetError();
    FILE* f = recFopen(name, "r+b");
    if (!f) f = dlOpenWrtFile(name);
    if (f) std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
    return f;
}

bool CloseExpansionFile(FILE* f, const char* name) {
    long length = std::ferror(f) ? -1 : recFtell(f);
    bool closed = dlCloseWrtFile(f) == 0;
    std::string host;
    if (!closed || length < 0 || platform::PathResolve(name, &host) != platform::kPathOk) return false;
    std::error_code ec;
    std::filesystem::resize_file(host, uintmax_t(length), ec);
    return !ec;
}

// Reads the header record; its text, at most max characters, must be a plain name.
bool ReadHeader(FILE* in, size_t max, std::string* text) {
    uint16_t type = 0;
    if (dlReadCurrentRecord(in, DL_MODE_HEADERED, &type, 0xFFFF) != 0 || type != kKfHeaderRecord)
        return false;
    uint32_t size = dlGetStrLenFromRecord();
    if (size > max + 1) return false;
    std::string buffer(size, '\0');
    if (dlGetStrFromRecord(buffer.data(), uint16_t(size)) != 0) return false;
    *text = buffer.c_str();
    return atbIsPlainName(text->c_str());
}

}  // namespace

void datSetDekompFileName(const char* name) {
    g_set.file_name = name && *name ? name : kDatDekompFileDefault;
}

const std::string& datGetDekompFileName() {
    return g_set.file_name;
}

void datSetKfInitialised(int flag) {
    g_set.kf_initialised = flag ? 1 : 0;
}

int datGetKfInitialised() {
    return g_set.kf_initialised;
}

int16_t datDekompOpen(const char* name, const char* group) {
    datDekompClose();
    g_set.dominance.clear();
    g_set.bsu_time = 0;
    dlResetError();
    g_x = Expansion{};
    std::string group_path = group ? group : "-";
    bool member = group_path != "-";
    FILE* in = member ? dlOpenReadMember(group_path.c_str(), name) : dlOpenRead(name);
    if (!in) return Report(-2, 4002, kFnOpen, 1, name, group_path.c_str());
    // A file of its own is read in large pieces (a member has been read from already).
    static char buffer[65536];
    if (!member) std::setvbuf(in, buffer, _IOFBF, sizeof buffer);
    bool direct = datGetDirectFileMode() == 1;
    if (direct || member) {
        std::string text;
        if (!ReadHeader(in, direct ? 10 : 255, &text)) {
            dlClose(in);
            return Report(-4, 4004, kFnOpen, direct ? 3 : 2, name, text.c_str(), 3);
        }
        std::string dir;
        if (!direct) kfsplitGetDirectory(group_path.c_str(), &dir);
        g_x.include_base = dir + text;
    }
    g_x.input = in;
    g_x.input_length = recFileLength(in);
    g_x.input_position = recFtell(in);
    return 0;
}

int16_t datDekompDS(int endFlag) {
    if (!g_x.input) return Report(-2, 4002, kFnExpand, 1, "input");
    const char* name = g_set.file_name.c_str();
    g_x.out = OpenExpansionFile(name);
    if (!g_x.out) {
        datDekompClose();
        return Report(-3, 4003, kFnExpand, 1, name);
    }
    int16_t rc = ExpandRecords(endFlag);
    if (!CloseExpansionFile(g_x.out, name) && rc == 0) rc = WriteFailed(kFnExpand, 1);
    g_x.out = nullptr;
    // Neither a partial file nor the last data set's may be programmed.
    if (rc != 0) recRemove(name);
    return rc;
}

int16_t datDekompClose() {
    if (g_x.input) dlClose(g_x.input);
    g_x.input = nullptr;
    return 0;
}

int16_t datDekompress(datDekompParams* params, int mode, uint16_t addend, uint16_t aifHigh, uint16_t aifLow,
                      int endFlag) {
    dlResetError();
    datSymReset();
    const struct {
        int number;
        const std::string& value;
        bool set;
    } symbols[] = {
        {.number = 4, .value = params->symP, .set = true},
        {.number = 0, .value = params->symY, .set = true},
        {.number = 1, .value = params->symZ, .set = true},
        {.number = 3, .value = params->symN, .set = true},
        {.number = 10, .value = params->symM, .set = true},
        {.number = 6, .value = params->symT, .set = true},
        {.number = 5, .value = params->symL, .set = !params->symL.empty()},
        {.number = 7, .value = params->symG, .set = mode == 20},
        {.number = 9, .value = params->symV, .set = mode == 20},
        {.number = 8, .value = params->symU, .set = mode == 20},
    };
    int16_t rc = 0;
    for (const auto& s : symbols) {
        if (s.set && (rc = datSymSet(s.number, s.value.c_str())) != 0) break;
    }
    if (rc == 0) {
        g_set.batch_name = params->batchModeName;
        datSetAifAddress(aifHigh, aifLow);
        g_set.addend = addend;
        rc = datDekompOpen(params->dataset.c_str(), params->group.c_str());
        if (rc == 0) rc = datDekompDS(endFlag);
        datDekompClose();
        g_set.addend = 0;
    }
    int16_t module = 0, function = 0, place = 0, error_rc = 0;
    dlGetError(&module, &function, &place, &error_rc);
    char status[64];
    std::snprintf(status, sizeof status, "DE%03d M%03d P%03d L%03d", std::abs(error_rc), module, function,
                  place);
    params->status = status;
    return rc;
}

void datGetReferenzProgramm(std::string* name, std::string* index) {
    CDHGetReferenzProgramm(name, index);
}

void datGetReferenzDaten(std::string* name, std::string* index, std::string* number) {
    CDHGetReferenzDaten(name, index, number);
}

void datClearReferenzProgramm() {
    CDHStoreReferenzProgramm(nullptr);
}

void datClearReferenzDaten() {
    CDHStoreReferenzDaten(nullptr);
}

void datSetAifAddress(uint16_t high, uint16_t low) {
    g_set.aif_high = high;
    g_set.aif_low = low;
}

void datSetBatchMode(int flag) {
    if (flag == 1) {
        g_set.kept_batch_name = g_set.batch_name;
        g_set.batch_name = kBatchModeOn;
    } else if (flag == 0) {
        g_set.batch_name = g_set.kept_batch_name;
    }
}

const std::string& datGetBatchModeName() {
    return g_set.batch_name;
}

const std::string& datGetDominanz() {
    return g_set.dominance;
}

uint16_t datGetBsuTime() {
    return g_set.bsu_time;
}

uint16_t datGetInputLength() {
    return uint16_t(g_x.input_length);
}

uint16_t datGetInputPosition() {
    return uint16_t(g_x.input_position);
}

int datHexToWord(const char* text, uint16_t* word) {
    size_t n = text ? std::strlen(text) : 0;
    if (n < 1 || n > 4) return -1;
    unsigned value = 0;
    for (size_t i = 0; i < n; ++i) {
        int digit;
        if (atbDigit36(text[i], &digit) != 0 || digit > 15) return -1;
        value = value * 16 + unsigned(digit);
    }
    *word = uint16_t(value);
    return 0;
}

int datAddressGreater(uint32_t a, uint32_t b) {
    uint16_t a_high = uint16_t(a >> 16), b_high = uint16_t(b >> 16);
    if (a_high != b_high) return a_high > b_high ? 1 : 0;
    return uint16_t(a) > uint16_t(b) ? 1 : 0;
}

uint16_t datCrc16Update(uint16_t crc, uint8_t byte) {
    return kfcompCrc16Update(crc, byte);
}
