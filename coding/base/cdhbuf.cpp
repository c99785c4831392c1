// The binary buffers of the coding-data handler (see cdhbuf.h).
#include "coding/base/cdhbuf.h"

#include <cstdio>
#include <optional>

#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"

namespace {

const char kModule[] = "CDHBUF.CPP";
// The largest buffer the table hands out; a larger request counts as an
// allocation failure (1002) instead of exhausting the process.
constexpr int64_t kMaxSize = int64_t(1) << 30;

// A function-local static, so the table is built on first use. The optional separates an empty
// slot (no value) from a buffer of zero bytes (a value of size 0). Growing or shrinking the table
// can move or destroy its slots, so a pointer to a buffer holds only until the next create or
// delete.
std::vector<std::optional<std::vector<uint8_t>>>& Table() {
    static std::vector<std::optional<std::vector<uint8_t>>> table;
    return table;
}

// True only says that the slot exists; it may still be empty, so callers test the optional as
// well. Slots are reused, so an old handle can pass here and name a newer buffer.
bool Valid(CDHBinBufHandle h) {
    return h >= 0 && size_t(h) < Table().size();
}

// Puts what CEMSetError returns into *status but returns the plain code, so that CDHBinBufReadAt
// can use the call as a value.
int Fail(int* status, int code, const char* function, int step) {
    *status = CEMSetError(code, CEM_ERROR, kModule, function, step);
    return code;
}

// The buffer of a handle, or null after reporting 1001 with the given steps.
std::vector<uint8_t>* Lookup(CDHBinBufHandle h, const char* function, int invalid_step, int empty_step,
                             int* status) {
    // The range test must come before the table is indexed. The two failures share code 1001 and
    // differ only in the step: CDHBinBufSize passes 2 and 1, so a handle outside the table reports
    // step 2 and an empty slot step 1.
    if (!Valid(h)) {
        Fail(status, kCoapiErrNotFound, function, invalid_step);
        return nullptr;
    }
    auto& slot = Table()[size_t(h)];
    if (!slot) {
        Fail(status, kCoapiErrNotFound, function, empty_step);
        return nullptr;
    }
    return &*slot;
}

// Runs an operation; a failure of the memory layer (an exception) becomes 1002
// with the operation's last step, so nothing is thrown to the caller.
template <typename Body>
void Guarded(int* status, const char* function, int step, Body body) {
    // A return inside the body leaves only the lambda, so each body sets *status itself on its
    // ordinary paths; the catch covers allocation failures such as a resize that throws.
    try {
        body();
    } catch (...) {
        Fail(status, kCoapiErrNoMemory, function, step);
    }
}

// Writes count bytes at position, growing the buffer; reports as function.
void WriteAt(CDHBinBufHandle h, const uint8_t* bytes, int count, int position, const char* function,
             int* status) {
    Guarded(status, function, 3, [&] {
        std::vector<uint8_t>* buf = Lookup(h, function, 2, 1, status);
        if (!buf) return;
        // The sum is taken in 64 bits because two large ints could overflow an int. A null pointer
        // is accepted when count is 0.
        if (count < 0 || position < 0 || (count > 0 && !bytes) || int64_t(position) + count > kMaxSize) {
            Fail(status, kCoapiErrNoMemory, function, 3);
            return;
        }
        size_t end = size_t(position) + size_t(count);
        // Only ever grows: a write inside the buffer keeps the bytes behind it. One byte at
        // position 10 of an empty buffer gives size 11 with ten zeros in front. A count of 0
        // beyond the end still extends the buffer up to position.
        if (buf->size() < end) buf->resize(end, 0);
        std::copy(bytes, bytes + count, buf->begin() + position);
        *status = 0;
    });
}

// The checks that Append and Copy share, in their order: a negative source
// position or count (1003 step 1), an invalid handle (1001 at invalid_step), an
// empty slot (1001 step 2), a source position not below the source's size (1003
// step 3). True with both buffers when all pass.
bool SourceAndDest(CDHBinBufHandle source, CDHBinBufHandle dest, int position, int count,
                   const char* function, int invalid_step, std::vector<uint8_t>** src,
                   std::vector<uint8_t>** dst, int* status) {
    if (position < 0 || count < 0) {
        Fail(status, kCoapiErrBadArgument, function, 1);
        return false;
    }
    if (!Valid(source) || !Valid(dest)) {
        Fail(status, kCoapiErrNotFound, function, invalid_step);
        return false;
    }
    if (!Table()[size_t(source)] || !Table()[size_t(dest)]) {
        Fail(status, kCoapiErrNotFound, function, 2);
        return false;
    }
    *src = &*Table()[size_t(source)];
    *dst = &*Table()[size_t(dest)];
    // Passing this check guarantees at least one byte from position on, so the callers' size minus
    // position cannot wrap around. An empty source therefore fails even for a count of 0.
    if (size_t(position) >= (*src)->size()) {
        Fail(status, kCoapiErrBadArgument, function, 3);
        return false;
    }
    return true;
}

}  // namespace

void CDHBinBufCreate(CDHBinBufHandle* handle, int* status) {
    Guarded(status, "CDHBinBufCreate", 1, [&] {
        auto& table = Table();
        size_t i = 0;
        // The bound is tested first, so the scan ends at table.size() when no slot is free, and a
        // slot is then added.
        while (i < table.size() && table[i])
            ++i;
        if (i == table.size()) table.emplace_back();
        table[i].emplace();
        *handle = CDHBinBufHandle(i);
        *status = 0;
    });
}

void CDHBinBufDelete(CDHBinBufHandle handle, int* status) {
    // Sets the code directly instead of through Fail, which keeps this case out of the error list.
    if (!Valid(handle)) {
        *status = kCoapiErrNotFound;
        return;
    }
    auto& table = Table();
    table[size_t(handle)].reset();
    // Removes one slot at most, even if the slots before it are empty. With slots 0 to 2, deleting
    // 1 and then 2 leaves two slots: handle 2 is now invalid, while 1 is still valid but empty,
    // and deleting 1 again removes it.
    if (size_t(handle) == table.size() - 1) table.pop_back();
    *status = 0;
}

void CDHBinBufDeleteAll() {
    // Every handle given out so far becomes invalid, and the next create starts again at 0.
    Table().clear();
}

void CDHBinBufWrite(CDHBinBufHandle handle, const uint8_t* bytes, int count, int* status) {
    Guarded(status, "CDHBinBufWrite", 3, [&] {
        std::vector<uint8_t>* buf = Lookup(handle, "CDHBinBufWrite", 2, 1, status);
        if (!buf) return;
        if (count < 0 || (count > 0 && !bytes) || count > kMaxSize) {
            Fail(status, kCoapiErrNoMemory, "CDHBinBufWrite", 3);
            return;
        }
        // Sets the size to count as well, so a shorter write shrinks the buffer, unlike WriteAt. A
        // count of 0 empties it.
        buf->assign(bytes, bytes + count);
        *status = 0;
    });
}

void CDHBinBufWriteAt(CDHBinBufHandle handle, const uint8_t* bytes, int count, int position, int* status) {
    WriteAt(handle, bytes, count, position, "CDHBinBufWrite/Change", status);
}

void CDHBinBufWriteByte(CDHBinBufHandle handle, uint8_t byte, int position, int* status) {
    WriteAt(handle, &byte, 1, position, "CDHBinBufWrite/Change", status);
}

void CDHBinBufWriteWord(CDHBinBufHandle handle, uint16_t word, int position, int* status) {
    // Split by mask and shift, so the result does not depend on the machine's byte order: 0x1234
    // is stored as 0x34, 0x12.
    const uint8_t bytes[2] = {uint8_t(word & 0xFF), uint8_t(word >> 8)};
    WriteAt(handle, bytes, 2, position, "CDHBinBufWrite/Change", status);
}

void CDHBinBufRead(CDHBinBufHandle handle, std::vector<uint8_t>* bytes, int* status) {
    Guarded(status, "CDHBinBufRead", 3, [&] {
        std::vector<uint8_t>* buf = Lookup(handle, "CDHBinBufRead", 2, 1, status);
        if (!buf) return;
        if (!bytes) {
            Fail(status, kCoapiErrNoMemory, "CDHBinBufRead", 3);
            return;
        }
        *bytes = *buf;
        *status = 0;
    });
}

void CDHBinBufReadAt(CDHBinBufHandle handle, std::vector<uint8_t>* bytes, int count, int position,
                     int* status) {
    static const char kFunction[] = "CDHBinBufReadAt";
    Guarded(status, kFunction, 4, [&] {
        // An invalid handle is step 3 here, not 2 as in CDHBinBufRead, because step 2 reports a
        // range past the end.
        std::vector<uint8_t>* buf = Lookup(handle, kFunction, 3, 1, status);
        if (!buf) return;
        if (!bytes || count < 0 || position < 0) {
            Fail(status, kCoapiErrNoMemory, kFunction, 4);
            return;
        }
        bytes->clear();
        size_t size = buf->size();
        // Both ends are clamped to the size, so from never exceeds to. With 4 bytes, position 2
        // and count 3 give from 2 and to 4, hence two bytes and a failure since 5 > 4; position 9
        // gives 4 and 4, hence none.
        size_t from = std::min(size_t(position), size);
        size_t to = std::min(size_t(position) + size_t(count), size);
        bytes->assign(buf->begin() + long(from), buf->begin() + long(to));
        // A range past the end gives the bytes up to the end and still fails: the
        // caller must not take a short answer for a whole one.
        *status =
            int64_t(position) + count > int64_t(size) ? Fail(status, kCoapiErrNoMemory, kFunction, 2) : 0;
    });
}

void CDHBinBufSize(CDHBinBufHandle handle, int* size, int* status) {
    // On failure Lookup has already set *status, and *size is left untouched.
    std::vector<uint8_t>* buf = Lookup(handle, "CDHBinBufSize", 2, 1, status);
    if (!buf) return;
    *size = int(buf->size());
    *status = 0;
}

void CDHBinBufToStr(CDHBinBufHandle handle, std::string* text, int* status) {
    Guarded(status, "CDHBinBufToStr", 3, [&] {
        std::vector<uint8_t>* buf = Lookup(handle, "CDHBinBufToStr", 2, 1, status);
        if (!buf) return;
        if (!text) {
            Fail(status, kCoapiErrNoMemory, "CDHBinBufToStr", 3);
            return;
        }
        static const char kHex[] = "0123456789ABCDEF";
        text->clear();
        // Each byte adds two characters, the high half first, so this one reservation covers the
        // whole loop.
        text->reserve(buf->size() * 2);
        for (uint8_t b : *buf) {
            *text += kHex[b >> 4];
            *text += kHex[b & 0x0F];
        }
        *status = 0;
    });
}

void CDHBinBufAppend(CDHBinBufHandle source, CDHBinBufHandle dest, int position, int count, int* status) {
    static const char kFunction[] = "CDHBinBufAppend";
    Guarded(status, kFunction, 5, [&] {
        std::vector<uint8_t>* from;
        std::vector<uint8_t>* to;
        if (!SourceAndDest(source, dest, position, count, kFunction, 4, &from, &to, status)) return;
        std::vector<uint8_t>& src = *from;
        std::vector<uint8_t>& dst = *to;
        size_t n = std::min(size_t(count), src.size() - size_t(position));
        // Checked with the cut length n, so a huge count alone does not fail.
        if (int64_t(dst.size() + n) > kMaxSize) {
            Fail(status, kCoapiErrNoMemory, kFunction, 5);
            return;
        }
        // The bytes go through a separate copy because src and dst may be the same vector, and
        // insert must not be given iterators into the vector it changes.
        std::vector<uint8_t> piece(src.begin() + position, src.begin() + long(size_t(position) + n));
        dst.insert(dst.end(), piece.begin(), piece.end());
        *status = 0;
    });
}

void CDHBinBufCopy(CDHBinBufHandle source, CDHBinBufHandle dest, int source_position, int dest_position,
                   int count, int* status) {
    static const char kFunction[] = "CDHBinBufCopy";
    Guarded(status, kFunction, 6, [&] {
        std::vector<uint8_t>* from;
        std::vector<uint8_t>* to;
        if (!SourceAndDest(source, dest, source_position, count, kFunction, 5, &from, &to, status)) return;
        std::vector<uint8_t>& src = *from;
        std::vector<uint8_t>& dst = *to;
        // Must precede the size comparison, where a negative value cast to size_t would become
        // huge and be reported as 1003 step 4 instead.
        if (dest_position < 0) {
            Fail(status, kCoapiErrNoMemory, kFunction, 6);
            return;
        }
        // A position equal to the size is allowed and appends; anything beyond would leave a gap,
        // which this function refuses where WriteAt fills it with zeros.
        if (dst.size() < size_t(dest_position)) {
            Fail(status, kCoapiErrBadArgument, kFunction, 4);
            return;
        }
        // Fixed before the resize, which also lengthens the source when both handles are the same.
        // Copying 3 bytes of {1, 2, 3} from 0 to 1 gives n = 3 and end = 4; each step then reads
        // the byte just written, leaving {1, 1, 1, 1}.
        size_t n = std::min(size_t(count), src.size() - size_t(source_position));
        size_t end = size_t(dest_position) + n;
        if (dst.size() < end) dst.resize(end, 0);
        // Byte by byte in ascending order, as the original did, also when source and
        // destination are the same buffer and the ranges overlap.
        for (size_t i = 0; i < n; ++i)
            dst[size_t(dest_position) + i] = src[size_t(source_position) + i];
        *status = 0;
    });
}
