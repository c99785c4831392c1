// Record library, writer side: the record under construction and record output.
#include "coding/base/dlowrt.h"

#include <cstring>

#include "coding/base/cem.h"
#include "coding/base/recio.h"

namespace {

const char kModule[] = "DLOWRT";

// The array is one byte larger than the largest 16-bit maximum, so a limit or length up to 65535
// stays inside it. The four numbers below index into this array.
struct WrtRecord {
    uint8_t data[65536];
    uint16_t max_length = 0;
    uint16_t length = 0;
    uint16_t saved = 0;      // dlSetSavRecordPosition
    uint16_t saved_opt = 0;  // dlSetSavOptRecordPosition
};
WrtRecord g_wrt;

// Writes through the data-file layer.
bool FileWrite(const void* data, uint16_t n, FILE* stream) {
    // Zero bytes count as written without a call into the stream, which is how an empty record
    // with a null data pointer gets through.
    return n == 0 || recFwrite(data, 1, n, stream) == n;
}

// Reports a failure in both error stores, CEM and dlError, and gives the -1 that callers pass on
// directly. The step and place numbers tell apart failures that share a code.
int WriterFail(int code, const char* function, int step, int16_t fnum, int16_t place, int16_t rc) {
    CEMSetError(code, 2, kModule, function, step);
    dlSetError(DL_MOD_WRITER, fnum, place, rc);
    return -1;
}

// Appends n bytes unless the maximum length would be passed (4309).
int Append(const void* bytes, uint32_t n, const char* function, int16_t fnum) {
    // The sum is taken in 32 bits, so it can't wrap past 65535 and slip under the limit. With
    // maximum 3 and length 2, two more bytes give 4 and are refused, and the length stays 2.
    if (uint32_t(g_wrt.length) + n > g_wrt.max_length) return WriterFail(4309, function, 1, fnum, 1, -9);
    // An empty buffer may come with a null pointer, which memcpy must not be given.
    if (n) std::memcpy(g_wrt.data + g_wrt.length, bytes, n);
    g_wrt.length = uint16_t(g_wrt.length + n);
    return 0;
}

// Writes a value of the given kind at position, then restores the current length.
int WriteAt(uint16_t position, int kind, const void* data, uint16_t n) {
    if (kind < DL_KIND_BYTE || kind > DL_KIND_BUF) {
        CEMSetError(4308, 2, kModule, "dlWrtSavRecordPosition", 1);
        dlSetError(DL_MOD_WRITER, 21, 1, -8);
        return -1;
    }
    // The appenders write at the current length, so moving it to the saved position makes them
    // overwrite there, with their usual byte order and bounds check.
    uint16_t keep = g_wrt.length;
    g_wrt.length = position;
    int rc = -1;
    switch (kind) {
        case DL_KIND_BYTE:
            rc = dlAddByteToRecord(*static_cast<const uint8_t*>(data));
            break;
        case DL_KIND_WORD: {
            uint16_t word;
            // Copied bytewise because the caller's pointer need not be aligned for a 16-bit read.
            std::memcpy(&word, data, sizeof word);
            rc = dlAddWordToRecord(word);
            break;
        }
        case DL_KIND_LONG: {
            uint32_t value;
            std::memcpy(&value, data, sizeof value);
            rc = dlAddLongToRecord(value);
            break;
        }
        case DL_KIND_STR:
            rc = dlAddStrToRecord(static_cast<const char*>(data));
            break;
        case DL_KIND_BUF:
            // Only this kind uses n; the others take their size from the kind or from the text's
            // zero byte.
            rc = dlAddBufToRecord(static_cast<const uint8_t*>(data), n);
            break;
    }
    // Restored after a failed append too. Bytes written past the old end are not counted, so room
    // for the value has to be appended beforehand.
    g_wrt.length = keep;
    return rc;
}

}  // namespace

FILE* dlOpenWrtFile(const char* name) {
    dlResetError();
    return recFopen(name, "wb");
}

FILE* dlOpenWrtFileAppend(const char* name) {
    dlResetError();
    return recFopen(name, "ab");
}

int dlCloseWrtFile(FILE* stream) {
    if (!stream) return 0;
    return recFclose(stream) == 0 ? 0 : -1;
}

// Builds the check byte from the data first and then folds in the header by XOR. Data 00 01 of
// type 0x0100 gets the header 02 00 01, and the check is 01 ^ 03 = 02. Without a header it covers
// the data alone.
int dlWrtRecord(FILE* stream, uint16_t mode, uint16_t type, const uint8_t* data, uint16_t length) {
    static const char kFn[] = "dlWrtRecord";
    dlResetError();
    uint8_t check = dlCalcChecksum(data, length);
    if (mode == DL_MODE_HEADERLESS) {
        // Refused before anything reaches the stream.
        if (length > 255) return WriterFail(4309, kFn, 2, 2, 2, -9);
    } else if (mode == DL_MODE_HEADERED) {
        uint8_t head[9];
        size_t n;
        // A short header of 255 bytes of type 0xAAAA would read back as the long-form
        // marker FF AA AA, so that one record goes out in the long form.
        if (length <= 255 && !(length == 255 && type == 0xAAAA)) {
            head[0] = uint8_t(length);
            head[1] = uint8_t(type);
            head[2] = uint8_t(type >> 8);
            n = 3;
        } else {
            // Marker, type and length with the low byte first, then two zero bytes; a length of
            // 256 is stored as 00 01.
            const uint8_t long_head[9] = {
                0xFF, 0xAA, 0xAA, uint8_t(type), uint8_t(type >> 8), uint8_t(length), uint8_t(length >> 8),
                0,    0};
            std::memcpy(head, long_head, sizeof long_head);
            n = 9;
        }
        check ^= dlCalcChecksum(head, uint16_t(n));
        if (n == 3) {
            // A short record goes out in one write: one call into the stream instead of three.
            uint8_t whole[3 + 255 + 1];
            std::memcpy(whole, head, 3);
            if (length) std::memcpy(whole + 3, data, length);
            // At most index 258, the last byte of the array, when the record holds 255 data bytes.
            whole[3 + length] = check;
            if (!FileWrite(whole, uint16_t(3 + length + 1), stream))
                return WriterFail(4305, kFn, 4, 2, 4, -5);
            return 0;
        }
        if (!FileWrite(head, uint16_t(n), stream)) return WriterFail(4305, kFn, 4, 2, 4, -5);
    } else {
        return WriterFail(4307, kFn, 5, 2, 6, -7);
    }
    // Reached by headerless records, which have written nothing so far, and by long-form ones,
    // whose header is already out.
    if (!FileWrite(data, length, stream)) return WriterFail(4305, kFn, 6, 2, 7, -5);
    if (!FileWrite(&check, 1, stream)) return WriterFail(4305, kFn, 7, 2, 8, -5);
    return 0;
}

// The old bytes stay in the buffer; only the length says what belongs to the new record.
void dlNewWrtRecord(uint16_t maxLength) {
    g_wrt.max_length = maxLength;
    g_wrt.length = 0;
    g_wrt.saved = 0;
    g_wrt.saved_opt = 0;
}

int dlAddByteToRecord(uint8_t value) {
    return Append(&value, 1, "dlAddByteToRecord", 4);
}

int dlAddWordToRecord(uint16_t value) {
    const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    return Append(bytes, 2, "dlAddWordToRecord", 5);
}

int dlAddLongToRecord(uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                              uint8_t(value >> 24)};
    return Append(bytes, 4, "dlAddLongToRecord", 6);
}

int dlAddBufToRecord(const uint8_t* bytes, uint16_t n) {
    return Append(bytes, n, "dlAddBufToRecord", 7);
}

// A null text is stored like an empty one, as a single zero byte. The size is passed in 32 bits,
// so a text of 70000 characters is refused and not shortened to a wrapped length.
int dlAddStrToRecord(const char* text) {
    if (!text) text = "";
    return Append(text, uint32_t(std::strlen(text)) + 1, "dlAddStrToRecord", 71);
}

uint16_t dlGetWrtRecordLen() {
    return g_wrt.length;
}

uint16_t dlGetWrtRecordMaxLen() {
    return g_wrt.max_length;
}

uint8_t* dlGetWrtRecordBuf() {
    return g_wrt.data;
}

void dlSetSavRecordPosition() {
    g_wrt.saved = g_wrt.length;
}

int dlWrtSavRecordPosition(int kind, const void* data, uint16_t n) {
    return WriteAt(g_wrt.saved, kind, data, n);
}

// Kept apart from the other saved position, so a count and a presence byte can be pending
// together. Each holds one value, and a second call replaces the first.
void dlSetSavOptRecordPosition() {
    g_wrt.saved_opt = g_wrt.length;
}

int dlWrtSavOptRecordPosition(int kind, const void* data, uint16_t n) {
    return WriteAt(g_wrt.saved_opt, kind, data, n);
}

void dlResetToSavOptRecordPosition() {
    // Computed in 32 bits so that position 65535 plus one doesn't wrap to 0 before it is limited
    // to the maximum.
    uint32_t length = uint32_t(g_wrt.saved_opt) + 1;
    g_wrt.length = uint16_t(length > g_wrt.max_length ? g_wrt.max_length : length);
}

int dlWrtPatchByte(uint8_t index, uint8_t value) {
    // Checked against the maximum and not the current length, so a byte not yet appended can be
    // set; the length doesn't change. The 8-bit index reaches the first 256 bytes only.
    if (index >= g_wrt.max_length) return WriterFail(4309, "dlWrtPatchByte", 1, 22, 1, -9);
    g_wrt.data[index] = value;
    return 0;
}

int dlFlushWrtRecord(FILE* stream, uint16_t mode, uint16_t type, int pad) {
    if (pad == 1 && g_wrt.length < g_wrt.max_length) {
        // The buffer may still hold bytes of an earlier record, which would otherwise go out as
        // padding.
        std::memset(g_wrt.data + g_wrt.length, 0, size_t(g_wrt.max_length) - g_wrt.length);
        g_wrt.length = g_wrt.max_length;
    }
    // The record is not emptied afterwards, so a second flush writes it again until dlNewWrtRecord
    // is called.
    return dlWrtRecord(stream, mode, type, g_wrt.data, g_wrt.length);
}
