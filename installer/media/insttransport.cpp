// Transport coding: the compact Intel-HEX form decoded through a 10000-byte
// window, bzip2 through libbz2's streaming calls, and the plain copy every
// failed decoding falls back to.
#include "installer/media/insttransport.h"

#include <bzlib.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/path.h"

namespace {

const size_t kWindow = 10000;
const size_t kChunk = 64 * 1024;
const uint64_t kFourGiB = 1ull << 32;
const unsigned kMaxRecordData = 0x20;
// A decoding step's codes for a source that could not be opened or read and
// for a target that could not be written: neither says the source has
// another form.
const int kSourceUnreadable = -3;
const int kTargetFailed = -4;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

File Open(const char* path, const char* mode) {
    return File(platform::PathFopen(path, mode));
}

// Writes target through fill(out) into a file beside it that is renamed into
// place when fill returns 0 and the file closes cleanly. fill's code, or
// not_created / write_failed.
int WriteTarget(const char* target, int not_created, int write_failed,
                const std::function<int(FILE*)>& fill) {
    const std::string part = std::string(target) + kTransportPartSuffix;
    FILE* out = platform::PathFopen(part, "wb");
    if (!out) return not_created;
    int rc = fill(out);
    if (std::fclose(out) != 0 && rc >= 0) rc = write_failed;
    if (rc >= 0 && platform::PathRename(part, target) != 0) rc = write_failed;
    if (rc < 0) platform::PathRemove(part);
    return rc;
}

bool Put(FILE* out, const void* data, size_t n) {
    return std::fwrite(data, 1, n, out) == n;
}

// Copies source to target; 0 or -2.
int CopyFile(const char* source, const char* target) {
    File in = Open(source, "rb");
    if (!in) return -2;
    return WriteTarget(target, -2, -2, [&](FILE* out) {
        std::vector<char> block(kChunk);
        size_t got;
        while ((got = std::fread(block.data(), 1, block.size(), in.get())) > 0)
            if (!Put(out, block.data(), got)) return -2;
        return std::ferror(in.get()) ? -2 : 0;
    });
}

// The size of the open file, or -1.
int64_t FileSize(FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(f);
    std::rewind(f);
    return size;
}

// The input window of the compact decoder.
struct Window {
    FILE* in;
    std::vector<uint8_t> buf = std::vector<uint8_t>(kWindow);
    size_t pos = 0, len = 0;
    bool read_failed = false;  // a refill's read failed: the input did not end there

    // True when at least need unread bytes are in the window, refilling it.
    bool Ensure(size_t need) {
        if (len - pos >= need) return true;
        std::memmove(buf.data(), buf.data() + pos, len - pos);
        len -= pos;
        pos = 0;
        len += std::fread(buf.data() + len, 1, buf.size() - len, in);
        if (std::ferror(in)) read_failed = true;
        return !read_failed && len - pos >= need;
    }
};

struct RecordState {
    bool after_data = false;  // the previous record was a data record
    uint64_t next_address = 0;
};

bool IsDataType(unsigned t) {
    return t == 0x00 || t == 0x10;
}

// Decodes one record at the window's position into its line; false for an
// unknown type or a record cut off by the end of the input.
bool DecodeRecord(Window& w, RecordState& st, bool crlf, std::string* line) {
    if (!w.Ensure(2)) return false;
    const unsigned c = w.buf[w.pos], t = w.buf[w.pos + 1];
    const bool data = IsDataType(t);
    if (!data && (t < 1 || t > 5)) return false;
    const bool has_address = data && !st.after_data;
    const size_t total = 2 + (has_address ? 2 : 0) + c + 1;
    if (!w.Ensure(total)) return false;
    const uint8_t* p = w.buf.data() + w.pos + 2;
    uint64_t address = 0;
    if (has_address) {
        address = p[0] | p[1] << 8;
        p += 2;
    } else if (data) {
        address = st.next_address;
    }
    char head[24];
    std::snprintf(head, sizeof head, ":%02X%04llX%02X", c, static_cast<unsigned long long>(address), t);
    *line = head;
    for (unsigned i = 0; i <= c; ++i) {  // data bytes and the checksum
        char two[3];
        std::snprintf(two, sizeof two, "%02X", p[i]);
        *line += two;
    }
    *line += crlf ? "\r\n" : "\n";
    st.after_data = data;
    st.next_address = data ? address + c : 0;
    w.pos += total;
    return true;
}

// Decodes one text line; false when it has no LF before the end of the input
// or is longer than the window.
bool DecodeText(Window& w, bool crlf, std::string* line) {
    const uint8_t* lf = static_cast<const uint8_t*>(std::memchr(w.buf.data() + w.pos, '\n', w.len - w.pos));
    if (!lf) {
        w.Ensure(w.len - w.pos + 1);
        lf = static_cast<const uint8_t*>(std::memchr(w.buf.data() + w.pos, '\n', w.len - w.pos));
        if (!lf) return false;
    }
    const size_t n = size_t(lf - (w.buf.data() + w.pos));
    line->assign(reinterpret_cast<const char*>(w.buf.data() + w.pos), n);
    *line += crlf ? "\r\n" : "\n";
    w.pos += n + 1;
    return true;
}

// The compact form in as text into out: 0, -1 when the input is no compact
// form, kSourceUnreadable when a read failed, kTargetFailed when a write did.
int RebuildInto(FILE* in, FILE* out) {
    Window w{in};
    bool crlf = false;
    if (w.Ensure(1) && w.buf[0] <= 1) {
        crlf = w.buf[0] == 1;
        w.pos = 1;
    }
    RecordState st;
    std::string line;
    while (w.Ensure(1)) {
        const bool ok = w.buf[w.pos] > 0x20 ? DecodeText(w, crlf, &line) : DecodeRecord(w, st, crlf, &line);
        if (!ok) return w.read_failed ? kSourceUnreadable : -1;
        if (!Put(out, line.data(), line.size())) return kTargetFailed;
    }
    return w.read_failed ? kSourceUnreadable : 0;
}

// One parsed record line of Intel-HEX text.
struct HexRecord {
    unsigned count = 0, address = 0, type = 0, checksum = 0;
    std::vector<uint8_t> data;
};

bool IsUpperHex(const std::string& s) {
    for (char ch : s)
        if (ch >= 'a' && ch <= 'f') return false;
    return true;
}

// Parses a record line (without its line end) that can be represented
// exactly in the compact form.
bool ParseRecord(const std::string& line, HexRecord* r) {
    if (line.size() < 11 || !IsUpperHex(line)) return false;
    const char* s = line.c_str() + 1;
    if (!WParseHex(s, 2, &r->count) || !WParseHex(s + 2, 4, &r->address) || !WParseHex(s + 6, 2, &r->type))
        return false;
    if (r->count > kMaxRecordData || line.size() != 11 + 2 * r->count) return false;
    for (unsigned i = 0; i < r->count; ++i) {
        unsigned byte = 0;
        if (!WParseHex(s + 8 + 2 * i, 2, &byte)) return false;
        r->data.push_back(uint8_t(byte));
    }
    return WParseHex(s + 8 + 2 * r->count, 2, &r->checksum);
}

// Writes the compact form of one record; false when it cannot be represented.
bool CompactRecord(const HexRecord& r, RecordState& st, FILE* out) {
    const bool data = IsDataType(r.type);
    if (!data && (r.type < 1 || r.type > 5)) return false;
    std::vector<uint8_t> bytes = {uint8_t(r.count), uint8_t(r.type)};
    if (data && st.after_data) {
        if (r.address != st.next_address) return false;
    } else if (data) {
        bytes.push_back(uint8_t(r.address & 0xff));
        bytes.push_back(uint8_t(r.address >> 8));
    } else if (r.address != 0) {
        return false;  // restored as "0000"
    }
    bytes.insert(bytes.end(), r.data.begin(), r.data.end());
    bytes.push_back(uint8_t(r.checksum));
    st.after_data = data;
    st.next_address = data ? uint64_t(r.address) + r.count : 0;
    return Put(out, bytes.data(), bytes.size());
}

int CompactInto(FILE* in, int kind, FILE* out) {
    const uint8_t mode = uint8_t(kind);
    if (!Put(out, &mode, 1)) return -1;
    RecordState st;
    std::string line;
    int ch;
    while ((ch = std::fgetc(in)) != EOF) {
        if (ch != '\n') {
            line += char(ch);
            continue;
        }
        // In CR LF mode every line is restored with CR LF: one without its
        // CR (an LF before the first CR passes WLineEndKind) cannot be held.
        if (kind == 1 && (line.empty() || line.back() != '\r')) return -1;
        if (kind == 1) line.pop_back();
        if (line.empty() || static_cast<unsigned char>(line[0]) <= 0x20) return -1;
        if (line[0] == ':') {
            HexRecord r;
            if (!ParseRecord(line, &r) || !CompactRecord(r, st, out)) return -1;
        } else {
            line += '\n';
            if (!Put(out, line.data(), line.size())) return -1;
        }
        line.clear();
    }
    return line.empty() && !std::ferror(in) ? 0 : -1;
}

// Opens source for a whole-file bzip2 step; 0 or the described code.
int OpenBzip2Source(const char* source, File* in) {
    *in = Open(source, "rb");
    if (!*in) return -1;
    const int64_t size = FileSize(in->get());
    if (size < 0) return -4;
    if (size == 0 || uint64_t(size) >= kFourGiB) return -2;
    return 0;
}

int DecompressInto(FILE* in, FILE* out) {
    bz_stream bz{};
    std::vector<char> inbuf(kChunk), outbuf(kChunk);
    if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) return -8;
    int rc = 0;
    bool in_stream = true;
    for (;;) {
        if (bz.avail_in == 0) {
            bz.avail_in = unsigned(std::fread(inbuf.data(), 1, inbuf.size(), in));
            bz.next_in = inbuf.data();
            if (std::ferror(in)) {
                rc = -4;
                break;
            }
            if (bz.avail_in == 0) {
                rc = in_stream ? -8 : 0;  // the input ended inside a stream
                break;
            }
        }
        if (!in_stream) {  // a further stream follows, as bzip2 -d accepts
            BZ2_bzDecompressEnd(&bz);
            char* next = bz.next_in;
            unsigned avail = bz.avail_in;
            bz = bz_stream{};
            if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) return -8;
            bz.next_in = next;
            bz.avail_in = avail;
            in_stream = true;
        }
        bz.next_out = outbuf.data();
        bz.avail_out = unsigned(outbuf.size());
        const int status = BZ2_bzDecompress(&bz);
        if (status != BZ_OK && status != BZ_STREAM_END) {
            rc = -8;
            break;
        }
        if (!Put(out, outbuf.data(), outbuf.size() - bz.avail_out)) {
            rc = -12;
            break;
        }
        if (status == BZ_STREAM_END) in_stream = false;
    }
    BZ2_bzDecompressEnd(&bz);
    return rc;
}

// Compresses in into out; the compressed size, or a negative code.
int64_t CompressInto(FILE* in, FILE* out) {
    bz_stream bz{};
    std::vector<char> inbuf(kChunk), outbuf(kChunk);
    if (BZ2_bzCompressInit(&bz, 9, 0, 0) != BZ_OK) return -8;
    int64_t written = 0;
    bool at_end = false;
    for (;;) {
        if (bz.avail_in == 0 && !at_end) {
            bz.avail_in = unsigned(std::fread(inbuf.data(), 1, inbuf.size(), in));
            bz.next_in = inbuf.data();
            if (std::ferror(in)) {
                written = -4;
                break;
            }
            at_end = bz.avail_in == 0;
        }
        bz.next_out = outbuf.data();
        bz.avail_out = unsigned(outbuf.size());
        const int status = BZ2_bzCompress(&bz, at_end ? BZ_FINISH : BZ_RUN);
        if (status < 0) {
            written = -8;
            break;
        }
        const size_t n = outbuf.size() - bz.avail_out;
        if (!Put(out, outbuf.data(), n)) {
            written = -12;
            break;
        }
        written += int64_t(n);
        if (status == BZ_STREAM_END) break;
    }
    BZ2_bzCompressEnd(&bz);
    return written;
}

// The compact form in source as Intel-HEX text into target: 0, -1 when the
// source is no compact form, kSourceUnreadable when it cannot be opened or
// read, kTargetFailed when the target cannot be written.
int RebuildIntelHex(const char* source, const char* target) {
    File in = Open(source, "rb");
    if (!in) return kSourceUnreadable;
    return WriteTarget(target, kTargetFailed, kTargetFailed,
                       [&](FILE* out) { return RebuildInto(in.get(), out); });
}

}  // namespace

bool WParseHex(const char* text, int digits, unsigned* out) {
    if (!text || !out) return false;
    unsigned v = 0;
    for (int i = 0; i < digits; ++i) {
        const char ch = text[i];
        unsigned d;
        if (ch >= '0' && ch <= '9')
            d = unsigned(ch - '0');
        else if (ch >= 'A' && ch <= 'F')
            d = unsigned(ch - 'A' + 10);
        else if (ch >= 'a' && ch <= 'f')
            d = unsigned(ch - 'a' + 10);
        else
            return false;
        v = v << 4 | d;
    }
    *out = v;
    return true;
}

int WLineEndKind(const char* path) {
    File in = Open(path, "rb");
    if (!in) return -1;
    int result = 0;
    int prev = 0, ch;
    while ((ch = std::fgetc(in.get())) != EOF) {
        if (ch == '\r') result = 1;
        if (ch == '\n' && result != 0 && prev != '\r') return -1;
        prev = ch;
    }
    return std::ferror(in.get()) ? -1 : result;
}

bool WRebuildIntelHex(const char* source, const char* target) {
    return RebuildIntelHex(source, target) == 0;
}

bool WCompactIntelHex(const char* source, const char* target) {
    const int kind = WLineEndKind(source);
    if (kind < 0) return false;
    File in = Open(source, "rb");
    if (!in) return false;
    return WriteTarget(target, -1, -1, [&](FILE* out) { return CompactInto(in.get(), kind, out); }) == 0;
}

int WBzip2DecompressFile(const char* source, const char* target) {
    File in;
    if (int rc = OpenBzip2Source(source, &in)) return rc;
    return WriteTarget(target, -10, -12, [&](FILE* out) { return DecompressInto(in.get(), out); });
}

int WBzip2CompressFile(const char* source, const char* target) {
    File in;
    if (int rc = OpenBzip2Source(source, &in)) return rc;
    const int64_t size = FileSize(in.get());
    const int rc = WriteTarget(target, -10, -12, [&](FILE* out) {
        const int64_t packed = CompressInto(in.get(), out);
        return packed < 0 ? int(packed) : packed < size ? 0 : 1;
    });
    if (rc != 1) return rc;
    return CopyFile(source, target) == 0 ? 1 : -12;
}

int WDecodeTransportFile(const char* source, int type, const char* target) {
    if (!source || !target || type < kTransportPlain || type > kTransportSkd2) return -9;
    // Only a source that is not of the form falls back to the next method:
    // one that could not be read, or a target that could not be written, is
    // no reason to take the file as plain (the copy would place it undecoded).
    if (type == kTransportSkd) {
        const int rc = RebuildIntelHex(source, target);
        if (rc == 0) return 1;
        if (rc != -1) return -2;
    }
    if (type != kTransportPlain) {
        const int rc = WBzip2DecompressFile(source, target);
        if (rc == 0) return 2;
        if (rc != -8 && rc != -2) return -2;  // not opened, read, created or written
    }
    if (CopyFile(source, target) != 0) return -2;
    return type == kTransportPlain ? 0 : -1;
}

int WEncodeTransportFile(const char* source, int type, const char* target) {
    if (!source || !target || type < kTransportPlain || type > kTransportSkd2) return -9;
    bool failed = false;
    if (type == kTransportSkd) {
        if (WCompactIntelHex(source, target)) return 1;
        failed = true;
    } else if (type == kTransportSkd2) {
        File in = Open(source, "rb");
        const int64_t size = in ? FileSize(in.get()) : -1;
        in.reset();
        if (size < 0) {
            failed = true;
        } else if (size > 99999) {
            const int rc = WBzip2CompressFile(source, target);
            if (rc == 0) return 2;
            if (rc == 1) return 0;
            failed = true;
        }
    }
    if (CopyFile(source, target) != 0) return -2;
    return failed ? -1 : 0;
}
