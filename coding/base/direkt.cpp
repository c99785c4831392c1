// das_fopen and the rdi_ file table (see direkt.h).
#include "coding/base/direkt.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/envtable.h"
#include "platform/path.h"

namespace {

constexpr int kEntries = 25;
constexpr uint16_t kMaxBlock = 1024;
constexpr size_t kMaxReadDirs = 8;
constexpr size_t kMaxReadDirLen = 247;

long g_own_dir_switch = 0;

// How an entry's stream last moved bytes: a stream that reads after writing,
// or writes after reading, must be positioned first.
enum StreamUse : uint8_t { kUnknown = 0, kRead, kWritten };

// Where an entry's stream stands, so a transfer at that place moves its bytes
// without a seek (a seek is a system call; line readers move one byte at a time).
struct StreamPlace {
    long offset = -1;  // -1: not known
    StreamUse use = kUnknown;
};

// The file table and its settings.
struct RdiTable {
    CodDateiFcb entries[kEntries] = {};
    StreamPlace places[kEntries];
    std::vector<std::string> read_dirs;
    std::string write_dir;
    uint8_t shared[kMaxBlock] = {};
    uint16_t error = 0;
};

RdiTable& Table() {
    static RdiTable table;
    return table;
}

std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return s;
}

bool EndsWithSeparator(const std::string& dir) {
    return !dir.empty() && (dir.back() == '\\' || dir.back() == '/');
}

// dir + separator + base; an empty dir stands for the current directory.
std::string Join(const std::string& dir, const std::string& base) {
    if (dir.empty()) return base;
    return EndsWithSeparator(dir) ? dir + base : dir + "\\" + base;
}

std::string Env(const char* name) {
    return platform::EnvValue(name);
}

// The base name after the last backslash or slash.
std::string BaseName(const std::string& name) {
    size_t sep = name.find_last_of("\\/");
    return sep == std::string::npos ? name : name.substr(sep + 1);
}

// Where rdi_crea, rdi_dele and the first try of rdi_open look for a base name:
// the directory of the name, else the write directory, else the current one.
std::string TablePath(const std::string& name, const std::string& base) {
    size_t sep = name.find_last_of("\\/");
    if (sep != std::string::npos) return name.substr(0, sep + 1) + base;
    return Join(Table().write_dir, base);
}

// Checks the name rules and gives the lower-case base name; RDI_FATAL when it
// has 13 characters or more.
bool TableName(const char* name, std::string* base) {
    *base = Lower(BaseName(name ? name : ""));
    if (base->size() >= 13 || base->empty()) {
        Table().error = RDI_FATAL;
        return false;
    }
    return true;
}

CodDateiFcb* FindOpen(const std::string& base) {
    for (CodDateiFcb& e : Table().entries) {
        if (e.name[0] && base == e.name) return &e;
    }
    return nullptr;
}

CodDateiFcb* FindFree() {
    for (CodDateiFcb& e : Table().entries) {
        if (!e.name[0]) return &e;
    }
    return nullptr;
}

bool InTable(const CodDateiFcb* entry) {
    const CodDateiFcb* first = Table().entries;
    return entry && entry >= first && entry < first + kEntries && entry->name[0];
}

StreamPlace& PlaceOf(const CodDateiFcb* e) {
    return Table().places[e - Table().entries];
}

void Fill(CodDateiFcb* e, const std::string& base, FILE* f, uint16_t size) {
    PlaceOf(e) = StreamPlace{};
    std::memset(e->name, 0, sizeof e->name);
    std::memcpy(e->name, base.data(), base.size());
    e->stream = f;
    e->size = size;
    e->position = 0;
    e->block_len = kMaxBlock;
    e->data = Table().shared;
}

// Checks the entry, cuts the count to one block and to the 16-bit positions, and
// puts the stream at the entry's position for a transfer of the given use (a
// seek only where it stands elsewhere or last moved bytes the other way). False
// (with the table's error set) on failure or when there is nothing to move.
bool PrepareTransfer(CodDateiFcb* e, uint16_t* count, StreamUse use) {
    RdiTable& t = Table();
    t.error = RDI_OK;
    if (!InTable(e)) {
        t.error = RDI_FATAL;
        return false;
    }
    if (*count == 0) return false;
    if (*count > kMaxBlock) *count = kMaxBlock;
    if (*count > 0xFFFF - e->position) *count = uint16_t(0xFFFF - e->position);  // positions stay 16-bit
    StreamPlace& place = PlaceOf(e);
    if (place.offset == e->position && place.use == use) return true;
    place = StreamPlace{};
    if (fseek(e->stream, e->position, SEEK_SET) != 0) {
        t.error = RDI_FATAL;
        return false;
    }
    return true;
}

// Moves the entry's position past the n bytes moved; `whole` tells that the
// stream stands right after them (a short read leaves the end-of-file mark,
// which only a seek clears, so the next transfer seeks).
uint16_t Advance(CodDateiFcb* e, size_t n, StreamUse use, bool whole) {
    e->position = uint16_t(e->position + n);
    if (e->position > e->size) e->size = e->position;
    PlaceOf(e) = whole ? StreamPlace{e->position, use} : StreamPlace{};
    return uint16_t(n);
}

uint16_t ReadBlock(CodDateiFcb* e, uint16_t count, uint8_t* in) {
    if (!PrepareTransfer(e, &count, kRead)) return 0;
    size_t n = fread(e->data, 1, count, e->stream);
    if (ferror(e->stream)) {
        clearerr(e->stream);
        PlaceOf(e) = StreamPlace{};
        Table().error = RDI_FATAL;
        return 0;
    }
    if (in != e->data) std::memcpy(in, e->data, n);
    return Advance(e, n, kRead, n == count);
}

uint16_t WriteBlock(CodDateiFcb* e, uint16_t count, const uint8_t* out) {
    if (!PrepareTransfer(e, &count, kWritten)) return 0;
    if (out != e->data) std::memcpy(e->data, out, count);
    size_t n = fwrite(e->data, 1, count, e->stream);
    if (n != count) {
        clearerr(e->stream);
        PlaceOf(e) = StreamPlace{};
        Table().error = RDI_FATAL;
        return 0;
    }
    return Advance(e, n, kWritten, true);
}

uint16_t BlockPosition(CodDateiFcb* e, uint16_t n, bool* ok) {
    uint32_t pos = uint32_t(n) * (InTable(e) ? e->block_len : 0);
    *ok = pos <= 0xFFFF;
    if (!*ok) Table().error = RDI_FATAL;
    return uint16_t(pos);
}

}  // namespace

void dasSetFopenSwitch(long value) {
    g_own_dir_switch = value;
}

FILE* das_fopen(const char* name, const char* mode) {
    const std::string n = name ? name : "";
    const std::string m = mode ? mode : "";
    const char* open_mode = m.find('r') != std::string::npos   ? "rb"
                            : m.find('w') != std::string::npos ? "wb"
                            : m.find('a') != std::string::npos ? "ab"
                                                               : nullptr;
    if (!open_mode) {
        printf("undefined File-Attribut in das_fopen: %s\n", m.c_str());
        return nullptr;
    }
    if (n.empty()) return nullptr;
    if (g_own_dir_switch) {
        size_t slash = n.rfind('/');
        std::string own =
            slash == std::string::npos ? Lower(n) : n.substr(0, slash + 1) + Lower(n.substr(slash + 1));
        return platform::PathFopen(own, open_mode);
    }
    const std::string base = Lower(BaseName(n));
    if (open_mode[0] == 'r') {
        const std::string read_path = Env("COD_READ_PATH");
        if (read_path.empty()) return platform::PathFopen(base, open_mode);
        size_t pos = 0;
        for (;;) {
            size_t semi = read_path.find(';', pos);
            std::string dir =
                read_path.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
            if (FILE* f = platform::PathFopen(Join(dir, base), open_mode)) return f;
            // Only a directory without the file sends the search on: one that
            // could not be read may hold it, and a later copy would be a guess.
            if (errno != ENOENT || semi == std::string::npos) return nullptr;
            pos = semi + 1;
        }
    }
    return platform::PathFopen(dasWritePath(n.c_str()), open_mode);
}

std::string dasWritePath(const char* name) {
    return Join(Env("COD_WRITE_PATH"), Lower(BaseName(name ? name : "")));
}

DasWriteLock::DasWriteLock() {
    const std::string dir = Env("COD_WRITE_PATH");
    std::string host;
    if (platform::PathResolve(dir.empty() ? "." : dir, &host) == 0) platform::FileLockWaitFolder(host, &lock_);
}

DasWriteLock::~DasWriteLock() {
    platform::FileLockRelease(&lock_);
}

uint16_t rdi_error() {
    return Table().error;
}

void rdi_dateien_init() {
    RdiTable& t = Table();
    t.read_dirs.clear();
    t.write_dir = Env("COD_WRITE_PATH");
    const std::string read_path = Env("COD_READ_PATH");
    size_t pos = 0;
    while (!read_path.empty()) {
        size_t semi = read_path.find(';', pos);
        std::string dir = read_path.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
        if (!dir.empty()) {
            // "zu viele Read-Paths!": a ninth directory is not kept.
            if (t.read_dirs.size() < kMaxReadDirs) {
                t.read_dirs.push_back(dir.size() > kMaxReadDirLen ? "DummyDummy"
                                                                  : dir);  // "Read-Path zu lang !"
            }
        }
        if (semi == std::string::npos) break;
        pos = semi + 1;
    }
    if (t.read_dirs.empty()) t.read_dirs.push_back("");
    std::memset(t.shared, 0, sizeof t.shared);
    for (CodDateiFcb& e : t.entries)
        e = CodDateiFcb{};
    t.error = RDI_OK;
}

namespace {

// Opens the name for rdi_open: "r+b" where rdi_crea would create it (a file
// that may not be written there is read from the read directories), then "rb"
// along the read directories. Null with errno ENOENT when none holds it, or
// with the error of the first open that failed otherwise: a directory that
// could not be read may hold the file, so the search stops there.
FILE* OpenFromTable(const char* name, const std::string& base) {
    if (FILE* f = platform::PathFopen(TablePath(name, base), "r+b")) return f;
    if (errno != ENOENT && errno != EACCES && errno != EROFS && errno != EPERM) return nullptr;
    for (const std::string& dir : Table().read_dirs) {
        if (FILE* f = platform::PathFopen(Join(dir, base), "rb")) return f;
        if (errno != ENOENT) return nullptr;
    }
    errno = ENOENT;
    return nullptr;
}

}  // namespace

CodDateiFcb* rdi_open(const char* name) {
    RdiTable& t = Table();
    t.error = RDI_OK;
    std::string base;
    if (!TableName(name, &base)) return nullptr;
    if (FindOpen(base)) {
        t.error = RDI_ALREADY_OPEN;
        return nullptr;
    }
    CodDateiFcb* e = FindFree();
    if (!e) {
        t.error = RDI_TOO_MANY_FILES;
        return nullptr;
    }
    FILE* f = OpenFromTable(name, base);
    if (!f) {
        t.error = errno == ENOENT ? RDI_NOT_FOUND : RDI_FATAL;
        return nullptr;
    }
    struct stat st;
    if (fstat(fileno(f), &st) != 0) {  // a size not known is not a size of 0
        fclose(f);
        t.error = RDI_FATAL;
        return nullptr;
    }
    uint16_t size = uint16_t(st.st_size);
    if (st.st_size > 0xFFFF) {
        size = 0xFFFF;
        t.error = RDI_NO_SPACE;
    }
    Fill(e, base, f, size);
    return e;
}

namespace {

// rdi_crea with the stream opened by `opener`.
CodDateiFcb* Create(const char* name, uint16_t size, FILE* (*opener)(const std::string& path)) {
    RdiTable& t = Table();
    t.error = RDI_OK;
    std::string base;
    if (!TableName(name, &base)) return nullptr;
    const std::string path = TablePath(name, base);
    platform::PathDirEntry existing;
    if (platform::PathLookup(path, &existing) != 0) {  // "w+b" must never meet a file unseen
        t.error = RDI_FATAL;
        return nullptr;
    }
    if (existing.kind != platform::kEntryNone) {
        t.error = RDI_EXISTS;
        return nullptr;
    }
    CodDateiFcb* e = FindFree();
    if (!e) {
        t.error = RDI_TOO_MANY_FILES;
        return nullptr;
    }
    FILE* f = opener(path);
    if (!f) {
        t.error = RDI_FATAL;
        return nullptr;
    }
    Fill(e, base, f, size);
    return e;
}

}  // namespace

CodDateiFcb* rdi_crea(const char* name, uint16_t size) {
    return Create(name, size, [](const std::string& path) { return platform::PathFopen(path, "w+b"); });
}

CodDateiFcb* rdi_crea_owner(const char* name) {
    return Create(name, 0, [](const std::string& path) { return platform::PathCreateOwnerOnly(path); });
}

int rdi_clos(CodDateiFcb* entry) {
    RdiTable& t = Table();
    t.error = RDI_OK;
    if (!InTable(entry)) {
        t.error = RDI_FATAL;
        return -1;
    }
    int result = fclose(entry->stream);
    *entry = CodDateiFcb{};
    if (result != 0) t.error = RDI_FATAL;
    return result;
}

void rdi_dele(const char* name) {
    RdiTable& t = Table();
    t.error = RDI_OK;
    std::string base;
    if (!TableName(name, &base)) return;
    if (FindOpen(base)) {
        t.error = RDI_ALREADY_OPEN;
        return;
    }
    // The name finds its file without regard to case, and rdi_crea refuses a
    // name that finds one; so every copy of the name in another case goes too,
    // and a result file deleted and created anew is the one the name finds.
    const std::string path = TablePath(name, base);
    if (platform::PathRemove(path) != 0) {
        t.error = errno == ENOENT ? RDI_NOT_FOUND : RDI_FATAL;
        return;
    }
    for (platform::PathDirEntry left;;) {
        if (platform::PathLookup(path, &left) != 0) {  // a copy may be left unseen
            t.error = RDI_FATAL;
            return;
        }
        if (left.kind == platform::kEntryNone) return;
        if (platform::PathRemove(path) != 0) {
            t.error = RDI_FATAL;
            return;
        }
    }
}

int rdi_rena(const char* from, const char* to) {
    RdiTable& t = Table();
    t.error = RDI_OK;
    std::string from_base, to_base;
    if (!TableName(from, &from_base) || !TableName(to, &to_base)) return -1;
    if (FindOpen(from_base) || FindOpen(to_base)) {
        t.error = RDI_ALREADY_OPEN;
        return -1;
    }
    if (platform::PathRename(TablePath(from, from_base), TablePath(to, to_base)) == 0) return 0;
    t.error = errno == ENOENT ? RDI_NOT_FOUND : RDI_FATAL;
    return -1;
}

uint16_t rdi_read(CodDateiFcb* entry, uint16_t count, uint8_t* buffer) {
    if (!buffer) {
        Table().error = RDI_FATAL;
        return 0;
    }
    return ReadBlock(entry, count, buffer);
}

uint16_t rdi_writ(CodDateiFcb* entry, uint16_t count, const uint8_t* data) {
    if (!data) {
        Table().error = RDI_FATAL;
        return 0;
    }
    return WriteBlock(entry, count, data);
}

uint16_t rdi_seek(CodDateiFcb* entry, uint16_t position) {
    Table().error = RDI_OK;
    if (!InTable(entry)) {
        Table().error = RDI_FATAL;
        return 0;
    }
    if (position > entry->size) entry->size = position;
    entry->position = position;
    return position;
}

void rdi_sbll(CodDateiFcb* entry, uint16_t length) {
    if (InTable(entry)) entry->block_len = length > kMaxBlock ? kMaxBlock : length;
}

void rdi_sdta(CodDateiFcb* entry, uint8_t* buffer) {
    if (InTable(entry)) entry->data = buffer ? buffer : Table().shared;
}

uint16_t rdi_rpos(CodDateiFcb* entry, uint16_t position) {
    if (!InTable(entry)) return rdi_read(entry, 0, Table().shared);
    rdi_seek(entry, position);
    return rdi_read(entry, entry->block_len, entry->data);
}

uint16_t rdi_wpos(CodDateiFcb* entry, uint16_t position) {
    if (!InTable(entry)) return rdi_writ(entry, 0, Table().shared);
    rdi_seek(entry, position);
    return rdi_writ(entry, entry->block_len, entry->data);
}

uint16_t rdi_rblk(CodDateiFcb* entry, uint16_t n) {
    bool ok;
    uint16_t pos = BlockPosition(entry, n, &ok);
    return ok ? rdi_rpos(entry, pos) : 0;
}

uint16_t rdi_wblk(CodDateiFcb* entry, uint16_t n) {
    bool ok;
    uint16_t pos = BlockPosition(entry, n, &ok);
    return ok ? rdi_wpos(entry, pos) : 0;
}

void rdi_end() {
    for (CodDateiFcb& e : Table().entries) {
        if (e.name[0]) rdi_clos(&e);
    }
}

int readZeichen(CodDateiFcb* entry) {
    uint8_t byte = 0;
    if (rdi_read(entry, 1, &byte) != 1 || byte == 0xFF) return -1;
    return byte;
}

namespace {

// One line by readZeile's rules from a source of bytes: `next` gives the next
// byte, or -1 where the bytes end.
template <class Next>
int LineFrom(Next next, std::string* line, int max) {
    line->clear();
    for (;;) {
        int c = next();
        if (c < 0) {
            line->clear();
            return 0;
        }
        if (c == '\n' || int(line->size()) >= max) break;
        if (c != '\r') line->push_back(char(c));
    }
    return int(line->size());
}

}  // namespace

int readZeile(CodDateiFcb* entry, std::string* line, int max) {
    return LineFrom([entry] { return readZeichen(entry); }, line, max);
}

int readZeileAusText(const std::string& text, size_t* pos, std::string* line, int max) {
    return LineFrom(
        [&text, pos] {
            if (*pos >= text.size()) return -1;
            const uint8_t byte = uint8_t(text[(*pos)++]);
            return byte == 0xFF ? -1 : int(byte);
        },
        line, max);
}

bool readDateiText(CodDateiFcb* entry, std::string* text) {
    text->clear();
    uint8_t chunk[kMaxBlock];
    for (uint16_t n; (n = rdi_read(entry, kMaxBlock, chunk)) > 0;)
        text->append(reinterpret_cast<const char*>(chunk), n);
    return rdi_error() == RDI_OK;
}
