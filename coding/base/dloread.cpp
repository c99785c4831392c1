// Record library, reader side: one record at a time into the current record,
// fields through a cursor; and the library's error state.
#include "coding/base/dloread.h"

#include <cstring>

#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/recio.h"

namespace {

const char kModule[] = "DLOREAD";

dlError g_error;
dlRecordBuffer g_record;

// Reads through the data-file layer, which keeps a windowed member's end.
size_t FileRead(void* buffer, uint16_t n, FILE* stream) {
    return n ? recFread(buffer, 1, n, stream) : 0;
}

// Reports a failure of the reader to the error manager and to dlError.
int ReaderFail(int code, int level, const char* function, int step, int16_t fnum, int16_t place, int16_t rc) {
    CEMSetError(code, level, kModule, function, step);
    dlSetError(DL_MOD_READER, fnum, place, rc);
    return -1;
}

// A read that gave fewer bytes than the start of a record needs: the end of
// the file when nothing was read and the stream saw no read error; a record
// cut short (4304) when part of it was read; a read error (1022, the file
// cannot be read) otherwise, which is never taken for the end of the data.
int ShortRead(FILE* stream, size_t got, const char* function, int step, int16_t place) {
    if (recFerror(stream)) return ReaderFail(kCoapiErrRead, 2, function, step, 2, place, -4);
    if (got != 0) return ReaderFail(4304, 2, function, step, 2, place, -4);
    return ReaderFail(4301, 100, function, step, 2, place, -1);
}

// Range failure (4309) of a getter: nothing copied, cursor unchanged.
int RangeFail(const char* function, int16_t fnum, int level = 2) {
    return ReaderFail(4309, level, function, 1, fnum, 1, -9);
}

// True when n more bytes are left after the cursor.
bool Fits(uint32_t n) {
    return uint32_t(g_record.offset) + n <= g_record.length;
}

}  // namespace

uint8_t dlCalcChecksum(const uint8_t* bytes, uint16_t count) {
    // Thirty-two bytes at a time in four independent words, then eight at a
    // time; the eight byte lanes of the result fold into one.
    uint64_t lanes[4] = {0, 0, 0, 0};
    uint32_t i = 0;
    for (; i + 32 <= count; i += 32) {
        uint64_t words[4];
        std::memcpy(words, bytes + i, sizeof words);
        for (int w = 0; w < 4; ++w)
            lanes[w] ^= words[w];
    }
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        lanes[0] ^= word;
    }
    lanes[0] ^= lanes[1] ^ lanes[2] ^ lanes[3];
    uint8_t check = 0;
    for (int shift = 0; shift < 64; shift += 8)
        check ^= uint8_t(lanes[0] >> shift);
    for (; i < count; ++i)
        check ^= bytes[i];
    return check;
}

int dlSetError(int16_t module, int16_t function, int16_t place, int16_t rc) {
    if (g_error.rc == 0) g_error = {module, function, place, rc};
    return rc;
}

void dlGetError(int16_t* module, int16_t* function, int16_t* place, int16_t* rc) {
    if (module) *module = g_error.module;
    if (function) *function = g_error.function;
    if (place) *place = g_error.place;
    if (rc) *rc = g_error.rc;
}

void dlResetError() {
    g_error = {};
}

int16_t dlGetErrorRc() {
    return g_error.rc;
}

FILE* dlOpenRead(const char* name) {
    dlResetError();
    return recFopen(name, "rb");
}

FILE* dlOpenReadMember(const char* indexName, const char* memberName) {
    dlResetError();
    return recFopenMember(indexName, memberName);
}

void dlClose(FILE* stream) {
    if (stream) recFclose(stream);
}

int dlReadRecord(FILE* stream, uint16_t mode, uint16_t* type, uint8_t* buffer, uint16_t size,
                 uint16_t* length_out) {
    static const char kFn[] = "dlReadRecord";
    dlResetError();
    uint8_t check = 0;
    uint16_t length = 0;
    if (mode == DL_MODE_HEADERLESS) {
        if (size > 255) return ReaderFail(4309, 2, kFn, 2, 2, 2, -9);
        length = size;
    } else if (mode == DL_MODE_HEADERED) {
        uint8_t head[9];
        const size_t head_got = FileRead(head, 3, stream);
        if (head_got < 3) return ShortRead(stream, head_got, kFn, 4, 4);
        uint16_t record_type;
        if (head[0] == 0xFF && head[1] == 0xAA && head[2] == 0xAA) {
            if (FileRead(head + 3, 6, stream) < 6) return ReaderFail(4304, 2, kFn, 4, 2, 4, -4);
            check = dlCalcChecksum(head, 9);
            record_type = uint16_t(head[3] | head[4] << 8);
            length = uint16_t(head[5] | head[6] << 8);
        } else {
            check = dlCalcChecksum(head, 3);
            length = head[0];
            record_type = uint16_t(head[1] | head[2] << 8);
        }
        // Checked before anything is read into the caller's buffer.
        if (length > size) return ReaderFail(4309, 2, kFn, 5, 2, 5, -9);
        if (type) *type = record_type;
    } else {
        return ReaderFail(4307, 2, kFn, 6, 2, 7, -7);
    }
    size_t got = FileRead(buffer, length, stream);
    // A headerless record starts at its data: nothing there is the end of the file.
    if (mode == DL_MODE_HEADERLESS && length != 0 && got < length) return ShortRead(stream, got, kFn, 7, 8);
    if (got < length) return ReaderFail(4304, 2, kFn, 8, 2, 9, -4);
    check ^= dlCalcChecksum(buffer, length);
    uint8_t stored;
    if (FileRead(&stored, 1, stream) < 1) return ReaderFail(4304, 2, kFn, 9, 2, 10, -4);
    if (stored != check) return ReaderFail(4306, 2, kFn, 10, 2, 11, -6);
    if (length_out) *length_out = length;
    return 0;
}

int dlReadCurrentRecord(FILE* stream, uint16_t mode, uint16_t* type, uint16_t size) {
    g_record.length = 0;
    g_record.offset = 0;
    uint16_t length = 0;
    if (dlReadRecord(stream, mode, type, g_record.data, size, &length) != 0) return -1;
    g_record.length = length;
    return 0;
}

int dlGetByteFromRecord(uint8_t* value) {
    if (!Fits(1)) return RangeFail("dlGetByteFromRecord", 4);
    *value = g_record.data[g_record.offset++];
    return 0;
}

int dlGetWordFromRecord(uint16_t* value) {
    if (!Fits(2)) return RangeFail("dlGetWordFromRecord", 5);
    const uint8_t* p = g_record.data + g_record.offset;
    *value = uint16_t(p[0] | p[1] << 8);
    g_record.offset += 2;
    return 0;
}

int dlGetLongFromRecord(uint32_t* value) {
    if (!Fits(4)) return RangeFail("dlGetLongFromRecord", 6);
    const uint8_t* p = g_record.data + g_record.offset;
    *value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    g_record.offset += 4;
    return 0;
}

int dlGetBufFromRecord(uint8_t* buffer, uint16_t n) {
    if (!Fits(n)) return RangeFail("dlGetBufFromRecord", 7);
    if (n) std::memcpy(buffer, g_record.data + g_record.offset, n);
    g_record.offset = uint16_t(g_record.offset + n);
    return 0;
}

uint32_t dlGetStrLenFromRecord() {
    const uint8_t* start = g_record.data + g_record.offset;
    size_t rest = size_t(g_record.length) - g_record.offset;
    const void* zero = std::memchr(start, 0, rest);
    size_t len = zero ? size_t(static_cast<const uint8_t*>(zero) - start) : rest;
    return uint32_t(len + 1);
}

int dlGetStrFromRecord(char* buffer, uint16_t size) {
    uint32_t need = dlGetStrLenFromRecord();  // text and its zero byte
    // The zero byte must lie inside the record and the whole text fit the buffer.
    if (!Fits(need) || need > size) return RangeFail("dlGetStrFromRecord", 71, 100);
    std::memcpy(buffer, g_record.data + g_record.offset, need);
    g_record.offset = uint16_t(g_record.offset + need);
    return 0;
}

uint16_t dlGetRecordLength() {
    return g_record.length;
}

uint16_t dlGetRecordPos() {
    return g_record.offset;
}

void dlRewindRecord() {
    g_record.offset = 0;
}

const dlRecordBuffer* dlGetCurrentRecord() {
    return &g_record;
}

int dlReadPatchByte(uint8_t index, uint8_t value) {
    if (index >= g_record.length) return RangeFail("dlReadPatchByte", 20);
    g_record.data[index] = value;
    return 0;
}
