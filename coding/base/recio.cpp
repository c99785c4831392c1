// Data-file access and container members (see recio.h).
#include "coding/base/recio.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstring>

#include "coding/base/direkt.h"
#include "coding/base/libvers.h"
#include "platform/path.h"

namespace {

const LibVersRecord kRecVersion = {{"@(#)", "RECLIB-LIB", " V", "2.1.0", "", "", ""}};

// Read by recFopen at each open, so a change also affects the index and container opens inside
// recFopenMember.
int g_open_mode = 0;

// The windowed member. Positions are 64-bit, so no read can pass the member's
// end into the container's next bytes.
struct MemberWindow {
    FILE* stream = nullptr;
    int64_t end = 0;  // container position one past the member's last byte
    uint32_t length = 0;
    int16_t end_flag = 0;  // -1 once a read met the end
};

// Set only by a successful recFopenMember; a null stream means no window. Streams are matched by
// pointer, so a member opened earlier loses its limits when a second one is opened and then reads
// on into the container.
MemberWindow g_window;

// Converts ASCII letters only, whatever the locale; bytes above 127 stay as they are.
std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return s;
}

std::string Upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return s;
}

// Takes at most 4 bytes, the size of b. Going from the last byte down makes the result
// little-endian on any host: 34 12 gives 0x12, then 0x1234. A short read leaves value untouched.
bool ReadLe(FILE* f, int bytes, uint32_t* value) {
    uint8_t b[4];
    if (fread(b, 1, size_t(bytes), f) != size_t(bytes)) return false;
    *value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        *value = (*value << 8) | b[i];
    return true;
}

using EntryReader = int (*)(FILE*, recIndexEntry*);

// Looks the member up in one index file: 1 found, 0 not there (or no such
// index), -1 when the index could not be opened or read (errno set): an index
// read part way says nothing about the members after the failure.
int Search(const std::string& index, EntryReader read, const char* member, recIndexEntry* found) {
    FILE* f = recFopen(index.c_str(), "rb");
    if (!f) return errno == ENOENT ? 0 : -1;
    recIndexEntry e;
    bool hit = false;
    // The first match wins when a name is listed twice. The reader returns -1 both at the end and
    // on a failed read, so ferror has to tell the two apart afterwards.
    while (!hit && read(f, &e) == 0)
        hit = e.member == member;
    const bool failed = !hit && ferror(f);
    // Saved before fclose, which may change errno.
    const int err = errno;
    fclose(f);
    if (failed) {
        errno = err ? err : EIO;
        return -1;
    }
    if (hit) *found = e;
    return hit ? 1 : 0;
}

// A container name from an index file must be a plain file name: the index is
// data, and may not point the reader at another directory.
bool PlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string::npos;
}

bool Windowed(FILE* f) {
    // The null test matters: with no window g_window.stream is null too, and a null f would match
    // it.
    return f && f == g_window.stream;
}

char* CopyConverted(char* dest, size_t size, const char* src, bool upper) {
    if (!dest || size == 0) return dest;
    size_t i = 0;
    // Stops one short of size to leave room for the zero: "ab.Dat" into 6 bytes becomes "AB.DA". A
    // null src gives an empty text.
    for (; src && src[i] && i + 1 < size; ++i) {
        char c = src[i];
        if (upper && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        dest[i] = c;
    }
    dest[i] = '\0';
    return dest + i;
}

}  // namespace

int recGetCodPathMode() {
    return g_open_mode;
}

void recSetCodPathMode(int mode) {
    g_open_mode = mode;
}

FILE* recFopen(const char* name, const char* mode) {
    if (!name || !mode) return nullptr;
    return g_open_mode == 1 ? das_fopen(name, mode) : platform::PathFopen(name, mode);
}

int recReadEntryName(std::string* name, FILE* f) {
    char field[33];
    if (fread(field, 1, 13, f) != 13) return 0;
    size_t len = 13;
    // A name with no zero in its first 13 bytes goes on byte by byte: "LONGMEMBERNAME12.DAT" takes
    // 21 bytes with its zero. Exactly that many are consumed, so the numbers that follow are read
    // from the right place.
    while (!memchr(field, 0, len)) {
        if (len == sizeof field) return 0;
        int c = fgetc(f);
        if (c == EOF) return 0;
        field[len++] = char(c);
    }
    *name = field;
    return 1;
}

int recReadDirEntry(FILE* f, recIndexEntry* entry) {
    uint32_t reserved;
    if (!recReadEntryName(&entry->member, f) || !recReadEntryName(&entry->container, f)) return -1;
    // The reserved word is read only to leave the stream at the next entry.
    if (!ReadLe(f, 2, &entry->offset) || !ReadLe(f, 2, &entry->length) || !ReadLe(f, 2, &reserved)) return -1;
    return 0;
}

int recReadDi2Entry(FILE* f, recIndexEntry* entry) {
    uint8_t reserved[14];
    if (!recReadEntryName(&entry->member, f) || !recReadEntryName(&entry->container, f)) return -1;
    if (!ReadLe(f, 4, &entry->offset) || !ReadLe(f, 4, &entry->length)) return -1;
    if (fread(reserved, 1, sizeof reserved, f) != sizeof reserved) return -1;
    return 0;
}

int recFindMember(const char* indexBase, const char* memberName, uint32_t* offset, uint32_t* length,
                  std::string* container) {
    if (!indexBase || !memberName) return -1;
    recIndexEntry e;
    const std::string base = indexBase;
    int found = Search(base + ".dir", recReadDirEntry, memberName, &e);
    if (found == 0) found = Search(base + ".di2", recReadDi2Entry, memberName, &e);
    // The outputs are written only on success; on -1 and -2 they keep their old values.
    if (found != 1) return found == 0 ? -1 : -2;
    if (offset) *offset = e.offset;
    if (length) *length = e.length;
    if (container) *container = e.container;
    return 0;
}

FILE* recFopenMember(const char* indexName, const char* memberName) {
    // Cleared first, so every failure below leaves no window, even if another member was open.
    g_window = MemberWindow{};
    if (!indexName || !memberName) return nullptr;
    std::string key = memberName;
    size_t sep = key.find_last_of('\\');
    key = Upper(sep == std::string::npos ? key : key.substr(sep + 1));
    std::string base = Lower(indexName);
    size_t dot = base.rfind('.');
    size_t last_sep = base.find_last_of("\\/");
    // Only a dot after the last separator starts an extension: "data/index.dir" becomes
    // "data/index", while "data.v1/index" stays whole.
    if (dot != std::string::npos && (last_sep == std::string::npos || dot > last_sep)) base.resize(dot);

    uint32_t offset, length;
    std::string container;
    if (recFindMember(base.c_str(), key.c_str(), &offset, &length, &container) != 0) return nullptr;
    if (!PlainName(container)) return nullptr;
    FILE* f = recFopen(Lower(container).c_str(), "rb");
    if (!f) return nullptr;
    // fgetc also steps over the marker byte, so the stream now stands at the member's first byte.
    if (fseek(f, long(offset), SEEK_SET) != 0 || fgetc(f) != 2) {
        fclose(f);
        return nullptr;
    }
    g_window.stream = f;
    g_window.length = length;
    // With offset 100 and length 10 the marker is at 100, ftell gives 101 and end is 111.
    g_window.end = int64_t(ftell(f)) + length;
    return f;
}

int recFclose(FILE* f) {
    if (!f) return EOF;
    // Cleared because a later fopen may return the same pointer, and that file would then be read
    // through the old window.
    if (Windowed(f)) g_window = MemberWindow{};
    return fclose(f);
}

size_t recFread(void* buffer, uint16_t item_size, uint16_t count, FILE* f) {
    if (!f || !buffer || item_size == 0) return 0;
    if (Windowed(f)) {
        int64_t pos = ftell(f);
        if (pos >= g_window.end) {
            g_window.end_flag = -1;
            return 0;
        }
        g_window.end_flag = 0;
        int64_t room = g_window.end - pos;
        // Cuts to whole items: with 10 bytes left, 3 items of 4 become 2. With 2 bytes left the
        // count is 0, and end_flag stays clear because the end itself was not met. The quotient is
        // below count, so it fits 16 bits.
        if (int64_t(item_size) * count > room) count = uint16_t(room / item_size);
    }
    return fread(buffer, item_size, count, f);
}

size_t recFwrite(const void* buffer, uint16_t item_size, uint16_t count, FILE* f) {
    if (!f || !buffer) return 0;
    return fwrite(buffer, item_size, count, f);
}

int recFgetc(FILE* f) {
    if (!f) return EOF;
    if (Windowed(f)) {
        if (ftell(f) >= g_window.end) {
            // The stream itself is not read here, so feof would stay 0; recFeof relies on this
            // flag instead.
            g_window.end_flag = -1;
            return EOF;
        }
        g_window.end_flag = 0;
    }
    return fgetc(f);
}

int recFputc(int c, FILE* f) {
    return f ? fputc(c, f) : EOF;
}

char* recFgets(char* buffer, int size, FILE* f) {
    if (!f || !buffer || size <= 0) return nullptr;
    if (!fgets(buffer, size, f)) return nullptr;
    // Without a CR or LF strcspn gives the text length, and the zero is written over itself. A
    // line longer than the buffer comes back in pieces over several calls.
    buffer[strcspn(buffer, "\r\n")] = '\0';
    return buffer;
}

int recFseek(FILE* f, long offset, int origin) {
    return f ? fseek(f, offset, origin) : -1;
}

long recFtell(FILE* f) {
    return f ? ftell(f) : -1;
}

long recFileLength(FILE* f) {
    if (!f) return -1;
    if (Windowed(f)) return long(g_window.length);
    struct stat st;
    return fstat(fileno(f), &st) == 0 ? long(st.st_size) : -1;
}

int recFeof(FILE* f) {
    // A null stream counts as ended, so a loop that runs until recFeof stops.
    if (!f) return 1;
    if (Windowed(f) && g_window.end_flag) return 1;
    return feof(f);
}

int recFerror(FILE* f) {
    return f ? ferror(f) : 1;
}

int recRemove(const char* name) {
    return name && platform::PathRemove(name) == 0 ? 0 : -1;
}

char* recStrCpyUpper(char* dest, size_t size, const char* src) {
    return CopyConverted(dest, size, src, true);
}

char* recStrCpyLower(char* dest, size_t size, const char* src) {
    return CopyConverted(dest, size, src, false);
}

const char* recGetLibVersion() {
    return GetLibVers(kRecVersion);
}
