// The programming-data reader over the expansion file (see sgkdat.h).
#include "coding/dataset/sgkdat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "coding/base/cem.h"
#include "coding/base/dloread.h"
#include "coding/base/recio.h"
#include "coding/dataset/kfcomp.h"
#include "coding/dataset/moddat2.h"

namespace {

const char kModule[] = "SGKDAT";
constexpr int16_t kDlModule = 104;

struct Function {
    const char* name;
    int16_t number;
};
const Function kFnOpen{"datOpen", 1};
const Function kFnNext{"datGetNextData", 3};
const Function kFnBlockCount{"handle_blockanzahl", 40};
const Function kFnBlockNumber{"handle_blocknummer", 41};
const Function kFnCrc{"handle_crc16_line", 42};
const Function kFnDollar{"handle_dollar_line", 43};
const Function kFnData{"handle_data_line", 45};
const Function kFnData2{"handle_data_line2", 46};

enum : uint8_t { kTypeEof = 0x01, kTypeSegment = 0x02, kTypeLinear = 0x04, kTypeBlockEnd = 0x10 };

bool IsBlockStart(uint8_t type) {
    return type == kTypeSegment || type == kTypeEof || type == kTypeLinear;
}

// Room for the largest portion (32767 bytes) and one more record joined to it.
constexpr size_t kBufferSize = 65536;
uint8_t g_buffer[kBufferSize];

struct Reader {
    FILE* file = nullptr;
    bool pushed_back = false;
    uint16_t record_type = 0;  // record type of the current record
    int last_type = -1;        // Intel HEX type of the last data record
    bool block_count_seen = false;
    uint8_t block_count = 0;
    uint8_t blocks_counted = 0;
    bool between_blocks = true;
    bool block_start_pending = false;
    bool in_crc_block = false;
    uint16_t crc = 0, given_crc = 0;
    bool reference = false;
    uint16_t address = 0;  // offset of the first pending byte
    uint16_t segment = 0, linear = 0;
    size_t first = 0;       // index of the first pending byte in g_buffer
    uint16_t pending = 0;   // bytes not yet handed out
    uint32_t position = 0;  // byte position in the file behind the last record read
    bool zero_length_end = false;
};
Reader g_r;

int16_t Report(int16_t rc, int code, const Function& fn, int step, const char* text = nullptr,
               int place = -1) {
    CEMSetError1(code, CEM_ERROR, kModule, fn.name, step, text);
    dlSetError(kDlModule, fn.number, int16_t(place < 0 ? step : place), rc);
    return rc;
}

int16_t Content(const Function& fn, int step, const char* text = nullptr, int place = -1) {
    return Report(-4, 4004, fn, step, text, place);
}

std::string Format(const char* format, unsigned a, unsigned b) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

void CloseFile() {
    if (g_r.file) dlClose(g_r.file);
    g_r.file = nullptr;
    g_r.pushed_back = false;
}

void UpdateCrc(const uint8_t* bytes, uint8_t count) {
    g_r.crc = kfcompCrc16Block(g_r.crc, bytes, count);
}

// The end of a block: block counting, the zero-length end of the reference form.
void EndOfBlock(uint8_t type, uint8_t count) {
    g_r.zero_length_end = false;
    if (type == kTypeBlockEnd) {
        if (!g_r.reference) ++g_r.blocks_counted;
        g_r.zero_length_end = g_r.reference && count == 0;
    }
    g_r.between_blocks = true;
}

// An offset or end-of-file record: its value, and it must start a block.
int16_t BlockStartRecord(uint8_t type) {
    g_r.pending = 0;
    if (type != kTypeEof) {
        uint16_t value;
        if (dlGetWordFromRecord(&value) != 0) return Content(kFnData, 6, "value", 7);
        (type == kTypeSegment ? g_r.segment : g_r.linear) = value;
    } else {
        g_r.zero_length_end = false;
    }
    return g_r.block_start_pending ? 0 : Content(kFnData, 3);
}

// The checks of a data record's bytes, the same whether the record starts a
// portion or is joined to one: the running CRC, the $CRC16 at the end of a
// block of the block form, the end of the block.
int16_t DataChecked(const uint8_t* bytes, uint8_t count, uint8_t type) {
    if (g_r.in_crc_block || g_r.reference) UpdateCrc(bytes, count);
    // A block of the block form with a $CRC16 must end on that value.
    if (!g_r.reference && type == kTypeBlockEnd && g_r.in_crc_block && g_r.crc != g_r.given_crc)
        return Content(kFnData, 5, Format("%04X <> %04X", g_r.given_crc, g_r.crc).c_str(), 6);
    if (type == kTypeBlockEnd) EndOfBlock(type, count);
    return 0;
}

int16_t HandleDataLine() {
    if (!g_r.reference && g_r.between_blocks) return Content(kFnData, 1);
    uint8_t count, type;
    uint16_t address;
    if (dlGetByteFromRecord(&count) || dlGetWordFromRecord(&address) || dlGetByteFromRecord(&type))
        return Content(kFnData, 2);
    g_r.last_type = type;
    if (IsBlockStart(type)) {
        if (g_r.reference) {
            g_r.block_start_pending = true;
            g_r.between_blocks = false;
        }
        return BlockStartRecord(type);
    }
    if (g_r.block_start_pending) {
        g_r.address = address;
        g_r.block_start_pending = false;
    }
    if (address != g_r.address)
        return Content(kFnData, 4, Format("%04X <> %04X", address, g_r.address).c_str());
    g_r.first = 0;
    g_r.pending = 0;
    if (dlGetBufFromRecord(g_buffer, count) != 0) return Content(kFnData, 5);
    g_r.pending = count;
    return DataChecked(g_buffer, count, type);
}

// A data record read ahead in the reference form: joined to the pending bytes
// when it continues them within their block, else pushed back for the next
// portion.
int16_t HandleDataLine2() {
    uint8_t count, type;
    uint16_t address;
    if (dlGetByteFromRecord(&count) || dlGetWordFromRecord(&address) || dlGetByteFromRecord(&type))
        return Content(kFnData2, 1);
    if (g_r.block_start_pending && g_r.pending == 0) {
        g_r.address = address;
        g_r.block_start_pending = false;
    }
    // A record that does not continue the pending bytes goes through the checks
    // of the next portion instead of being handed out at the wrong offset.
    if (IsBlockStart(type) || address != uint16_t(g_r.address + g_r.pending)) {
        g_r.pushed_back = true;
        return 0;
    }
    // The pending bytes move to the start of the buffer only when the new ones would not fit behind them.
    if (g_r.first + g_r.pending + count > kBufferSize) {
        std::memmove(g_buffer, g_buffer + g_r.first, g_r.pending);
        g_r.first = 0;
    }
    uint8_t* end = g_buffer + g_r.first + g_r.pending;
    if (dlGetBufFromRecord(end, count) != 0) return Content(kFnData2, 2);
    g_r.pending = uint16_t(g_r.pending + count);
    g_r.last_type = type;
    return DataChecked(end, count, type);
}

int16_t HandleBlockCount() {
    if (dlGetByteFromRecord(&g_r.block_count) != 0) return Content(kFnBlockCount, 1);
    g_r.block_count_seen = true;
    return 0;
}

int16_t HandleBlockNumber() {
    uint8_t n;
    if (dlGetByteFromRecord(&n) != 0) return Content(kFnBlockNumber, 1);
    if (!g_r.between_blocks || !g_r.block_count_seen) return Content(kFnBlockNumber, 2);
    if (n != g_r.blocks_counted)
        return Content(kFnBlockNumber, 3, Format("%u <> %u", n, g_r.blocks_counted).c_str());
    g_r.block_start_pending = true;
    g_r.between_blocks = false;
    g_r.in_crc_block = false;
    g_r.segment = 0;
    g_r.linear = 0;
    return 0;
}

int16_t HandleCrc() {
    uint16_t value;
    if (dlGetWordFromRecord(&value) != 0) return Content(kFnCrc, 1);
    g_r.given_crc = value;
    if (g_r.reference) {
        if (value != g_r.crc) return Content(kFnCrc, 2, Format("%04X <> %04X", value, g_r.crc).c_str());
        g_r.crc = 0;
        return 0;
    }
    if (!g_r.block_start_pending) return Content(kFnCrc, 3);
    g_r.in_crc_block = true;
    g_r.crc = 0;
    return 0;
}

int16_t HandleDollarLine() {
    char word[32];
    if (dlGetStrFromRecord(word, sizeof word) != 0 || std::strcmp(word, "$REFERENZ") != 0) return 0;
    g_r.reference = true;
    char reference[18];
    if (dlGetStrFromRecord(reference, sizeof reference) != 0) return Content(kFnDollar, 1);
    return 0;
}

// Handles a record of step 2; 1 for a type the expansion file does not hold.
int16_t HandleRecord(uint16_t type) {
    switch (type) {
        case kKfCrcRecord:
            return HandleCrc();
        case kKfDataRecord:
            return HandleDataLine();
        case kKfBlockRecord:
            return HandleBlockNumber();
        case kKfKeywordRecord:
            return HandleDollarLine();
        case kKfBlockCountRecord:
            return HandleBlockCount();
        default:
            return 1;
    }
}

// Reads further records of the reference form into the portion while it is
// shorter than maxData, up to the end of the block. The block form hands out
// its records one by one: each portion ends where its record ends. Returns 0, a
// failure, or 1 at the end of the file.
int16_t ReadAhead(int16_t maxData) {
    while (g_r.reference && g_r.pending < maxData && g_r.last_type != kTypeBlockEnd && !g_r.pushed_back) {
        uint16_t type;
        if (int16_t rc = datReadRecord(&type)) return rc == -1 ? 1 : Content(kFnNext, 6, "record");
        switch (type) {
            case kKfDataRecord:
                if (int16_t rc = HandleDataLine2()) return rc;
                break;
            case kKfCrcRecord:
            case kKfBlockRecord:
            case kKfKeywordRecord:
            case kKfBlockCountRecord:
                g_r.pushed_back = true;
                return 0;
            default:
                return Content(kFnNext, 3, Format("0x%X", type, 0).c_str());
        }
    }
    return 0;
}

// The end of the data or a failure: the file is closed; 0 when the data ended
// where they may end (a block form that counts its blocks has one at least),
// else -4.
int16_t Finish(bool at_end) {
    CloseFile();
    if (!at_end) return Content(kFnNext, 6);
    dlResetError();  // the end of the file is no error
    // Data of the block form that count no block hold nothing to program.
    if (g_r.block_count != g_r.blocks_counted ||
        (!g_r.reference && g_r.block_count_seen && g_r.blocks_counted == 0))
        return Content(kFnNext, 4, Format("%u <> %u", g_r.block_count, g_r.blocks_counted).c_str());
    if (g_r.reference && g_r.last_type != kTypeEof) return Content(kFnNext, 5);
    return 0;
}

}  // namespace

int16_t datOpen(uint32_t* totalLength, int /*endFlag*/) {
    CloseFile();
    g_r = Reader{};
    *totalLength = 0;
    const std::string& name = datGetDekompFileName();
    g_r.file = dlOpenRead(name.c_str());
    if (!g_r.file) return Report(-2, 4002, kFnOpen, 1, name.c_str());
    static char stream_buffer[65536];
    std::setvbuf(g_r.file, stream_buffer, _IOFBF, sizeof stream_buffer);
    long length = recFileLength(g_r.file);
    *totalLength = length > 0 ? uint32_t(length) : 0;
    return 0;
}

int16_t datGetNextData(uint16_t* offset, int16_t maxData, uint8_t* buffer, uint32_t* consumed) {
    if (!g_r.file) return Report(-2, 4002, kFnNext, 1, datGetDekompFileName().c_str());
    // A request for no bytes would read as the end of the data.
    if (maxData <= 0) {
        CloseFile();
        return Report(-104, 4001, kFnNext, 7, " MaxData");
    }
    int16_t failed = 0;
    bool at_end = false;
    while (g_r.pending == 0 && !failed && !at_end) {
        uint16_t type;
        if (int16_t rc = datReadRecord(&type)) {
            at_end = rc == -1;
            failed = at_end ? 0 : rc;
            break;
        }
        failed = HandleRecord(type);
        if (failed == 1) failed = Content(kFnNext, 2, Format("0x%X", type, 0).c_str());
    }
    if (!failed && !at_end) {
        int16_t rc = ReadAhead(maxData);
        if (rc < 0) failed = rc;
    }
    *consumed = g_r.position;
    if (!failed && g_r.pending > 0) {
        uint16_t n = std::min<uint16_t>(uint16_t(maxData), g_r.pending);
        std::memcpy(buffer, g_buffer + g_r.first, n);
        *offset = g_r.address;
        g_r.address = uint16_t(g_r.address + n);
        g_r.pending = uint16_t(g_r.pending - n);
        g_r.first += n;
        return int16_t(n);
    }
    return Finish(at_end && !failed);
}

int16_t datClose() {
    datDekompClose();
    CloseFile();
    return 0;
}

uint16_t datGetSegmentValue() {
    return g_r.segment;
}

uint16_t datGetLinearValue() {
    return g_r.linear;
}

int datGetZeroLengthEnd() {
    return g_r.zero_length_end ? 1 : 0;
}

int16_t datReadRecord(uint16_t* type) {
    if (g_r.pushed_back) {
        g_r.pushed_back = false;
        dlRewindRecord();
        *type = g_r.record_type;
        return 0;
    }
    if (!g_r.file) return -1;
    if (dlReadCurrentRecord(g_r.file, DL_MODE_HEADERED, &g_r.record_type, 0xFFFF) != 0) {
        int16_t rc = dlGetErrorRc();
        return rc != 0 ? rc : -1;
    }
    // The record's size in the file: header (short or long form), data, check byte.
    uint16_t length = dlGetRecordLength();
    bool long_form = length > 255 || (length == 255 && g_r.record_type == 0xAAAA);
    g_r.position += (long_form ? 9u : 3u) + length + 1u;
    *type = g_r.record_type;
    return 0;
}
