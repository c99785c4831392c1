// progbld's template container reader (see gprgdir.h).
#include "tools/progbld/gprgdir.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char kDirName[] = "GPROG.DIR";
constexpr int kEntrySize = 32;
constexpr int kNameField = 13;
constexpr int kBufferSize = 128;
constexpr uint8_t kMarker = 2;
constexpr uint16_t kFormat = 1;
constexpr int kEndOfText = 0x1A;

// A node of the code tree: its character (meaningful at a leaf) and its children
// for bit 0 and bit 1; both children 0 make a leaf. Node 0 is the root. The tree
// codes 32 frequent characters in 6 bits and 64 others in 7 bits; tools/gprogpack
// builds the same tree.
struct CodeNode {
    uint8_t ch;
    uint8_t zero;
    uint8_t one;
};

const CodeNode kCodeTree[191] = {
#include "tools/progbld/gprgtree.inc"
};

struct Reader {
    GprgFile* member = nullptr;  // the open member
    uint32_t count = 0;          // characters of the text
    uint32_t decoded = 0;        // characters decoded so far
    uint8_t check = 0;           // the member's check byte
    uint8_t running = 0;         // XOR of the characters decoded
    uint8_t data[kBufferSize] = {};
    int data_len = 0;
    int data_pos = 0;
    uint8_t byte = 0;  // the current data byte
    int bits = 0;      // its bits still to decode
    uint8_t text[kBufferSize] = {};
    int text_len = 0;
    int text_pos = 0;
    bool ended = false;
    int error = 0;
    GprgFile* error_file = nullptr;  // the file the error state belongs to
};

Reader& R() {
    static Reader reader;
    return reader;
}

void SetError(int error, GprgFile* file) {
    R().error = error;
    R().error_file = file;
}

// A data-file name that stays in the layer's directories: no separator, no
// drive, not "." or "..", NUL-ended within its field.
bool PlainName(const char* field) {
    size_t n = strnlen(field, kNameField);
    if (n == 0 || n == size_t(kNameField)) return false;
    std::string name(field, n);
    return name.find_first_of("/\\:") == std::string::npos && name != "." && name != "..";
}

uint16_t Le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Finds the first entry of the name: its data file name and offset.
bool FindEntry(const char* name, std::string* data_file, uint16_t* offset) {
    GprgFile* dir = rdi_open(kDirName);
    if (!dir) {
        SetError(rdi_error(), nullptr);
        return false;
    }
    bool found = false;
    uint8_t entry[kEntrySize];
    while (!found && rdi_read(dir, kEntrySize, entry) == kEntrySize) {
        const char* member = reinterpret_cast<const char*>(entry);
        size_t n = strnlen(member, kNameField);
        if (n < size_t(kNameField) && std::string(member, n) == name) {
            found = true;
            const char* file = member + kNameField;
            if (PlainName(file)) *data_file = std::string(file, strnlen(file, kNameField));
            *offset = Le16(entry + 26);
        }
    }
    rdi_clos(dir);
    if (!found || data_file->empty()) SetError(-1, nullptr);
    return found && !data_file->empty();
}

// Reads the member head at the entry's offset into the reader state.
bool ReadHead(GprgFile* f, uint16_t offset) {
    uint8_t head[8];
    rdi_seek(f, offset);
    if (rdi_read(f, 1, head) != 1 || head[0] != kMarker) return false;
    if (rdi_read(f, 7, head + 1) != 7 || Le16(head + 1) != kFormat) return false;
    Reader& r = R();
    r = Reader{};
    r.member = f;
    r.count = uint32_t(head[3] | head[4] << 8 | head[5] << 16 | uint32_t(head[6]) << 24);
    r.check = head[7];
    return true;
}

GprgFile* OpenMember(const char* name) {
    if (R().member) gprg_close(R().member);
    std::string data_file;
    uint16_t offset = 0;
    if (!FindEntry(name, &data_file, &offset)) return nullptr;
    GprgFile* f = rdi_open(data_file.c_str());
    if (!f || rdi_error() != RDI_OK) {  // missing, or too large for 16-bit positions
        int error = rdi_error();
        if (f) rdi_clos(f);
        SetError(error, nullptr);
        return nullptr;
    }
    if (!ReadHead(f, offset)) {
        rdi_clos(f);
        SetError(-1, nullptr);
        return nullptr;
    }
    return f;
}

GprgFile* CreateOutput(const char* name) {
    rdi_dele(name);
    GprgFile* f = rdi_crea(name, 0);
    if (!f) SetError(rdi_error(), nullptr);
    return f;
}

// The next data bit; false (error state -1) when the data file has no more bytes.
bool NextBit(int* bit) {
    Reader& r = R();
    if (r.bits == 0) {
        if (r.data_pos >= r.data_len) {
            r.data_len = rdi_read(r.member, kBufferSize, r.data);
            r.data_pos = 0;
            if (r.data_len == 0) {
                SetError(-1, r.member);
                return false;
            }
        }
        r.byte = r.data[r.data_pos++];
        r.bits = 8;
    }
    --r.bits;
    *bit = (r.byte >> r.bits) & 1;
    return true;
}

// Decodes characters into the text buffer until 127 are stored or the text is
// complete. False when the data ran out.
bool Refill() {
    Reader& r = R();
    r.text_len = 0;
    r.text_pos = 0;
    while (r.text_len < kBufferSize - 1 && r.decoded < r.count) {
        int node = 0;
        while (kCodeTree[node].zero != 0 || kCodeTree[node].one != 0) {
            int bit;
            if (!NextBit(&bit)) return false;
            node = bit ? kCodeTree[node].one : kCodeTree[node].zero;
        }
        uint8_t ch = kCodeTree[node].ch;
        if (ch == '\n') r.text[r.text_len++] = '\r';
        r.text[r.text_len++] = ch;
        r.running ^= ch;
        ++r.decoded;
    }
    return true;
}

}  // namespace

GprgFile* gprg_open(const char* name, const char* mode) {
    SetError(0, nullptr);
    if (!name || !mode) {
        SetError(-1, nullptr);
        return nullptr;
    }
    if (mode[0] == 'r') return OpenMember(name);
    if (mode[0] == 'w') return CreateOutput(name);
    SetError(-1, nullptr);
    return nullptr;
}

int gprg_close(GprgFile* file) {
    Reader& r = R();
    if (file && file == r.member) r.member = nullptr;
    r.error = 0;
    r.error_file = nullptr;
    return rdi_clos(file) == 0 ? 0 : -1;
}

int gprg_getc(GprgFile* file) {
    Reader& r = R();
    if (!file || file != r.member) {
        SetError(-1, file);
        return EOF;
    }
    if (r.ended) return EOF;
    if (r.text_pos >= r.text_len) {
        if (!Refill()) {
            r.ended = true;
            return EOF;
        }
        if (r.text_len == 0) {
            r.ended = true;
            if (r.running != r.check) SetError(-1, file);
            return EOF;
        }
    }
    int c = r.text[r.text_pos++];
    if (c == kEndOfText) {
        r.ended = true;
        return EOF;
    }
    return c;
}

char* gprg_fgets(char* buffer, int size, GprgFile* file) {
    if (!buffer || size < 2) return nullptr;
    int n = 0;
    while (n < size - 1) {
        int c = gprg_getc(file);
        if (c == EOF) return nullptr;
        buffer[n++] = char(c);
        if (c == '\n') break;
    }
    buffer[n] = 0;
    return buffer;
}

int gprg_putc(int c, GprgFile* file) {
    uint8_t byte = uint8_t(c);
    if (rdi_writ(file, 1, &byte) != 1) {
        SetError(rdi_error(), file);
        return -1;
    }
    return byte;
}

int gprg_ferror(GprgFile* file) {
    return R().error_file == file ? R().error : 0;
}
