// The decision matrices and the flash database (see flashdata.h).
#include "flashsrv/flashdata.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "common/prglog.h"
#include "flashsrv/dasklog.h"
#include "flashsrv/daskstate.h"
#include "platform/path.h"

namespace {

const char kLogModule[] = "flashsrv/flashdata";

constexpr size_t kMaxLine = 255;
constexpr size_t kMaxDbPath = 255;
constexpr size_t kEntryBytes = 32;

// A matrix line as the checks see it: its text and, when it had one, its line
// break written as a single '\n'.
using MatrixLine = std::string;

// What a matrix file turns into, and the texts of its log lines.
struct MatrixKind {
    const char* open_failed;
    const char* close_failed;
    int max_rows;
    // Stores the line as the next row; false when the line is invalid.
    bool (*add)(const MatrixLine& line);
};

std::vector<std::string> SplitAt(const std::string& text, char separator) {
    std::vector<std::string> fields(1);
    for (char c : text) {
        if (c == separator)
            fields.emplace_back();
        else
            fields.back().push_back(c);
    }
    return fields;
}

bool BeginsWithWord(const std::string& text, const char* word) {
    size_t n = std::strlen(word);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; i++)
        if (std::toupper(uint8_t(text[i])) != word[i]) return false;
    return true;
}

// Pending rows of the load in progress; moved into the device state when the
// whole file is loaded.
std::vector<TcuMatrixRow> gTcuRows;
std::vector<NadMatrixRow> gNadRows;

// A TCU row: six comma-separated fields; all but the last twelve characters are
// digits or commas; 7, 2 or none, 7 and 2 characters; YES or NO; "Pckg_", two
// characters and the line break.
bool AddTcuRow(const MatrixLine& line) {
    if (line.size() < 12 || std::count(line.begin(), line.end(), ',') != 5) return false;
    std::string head = line.substr(0, line.size() - 12);
    if (!std::all_of(head.begin(), head.end(), [](char c) { return c == ',' || std::isdigit(uint8_t(c)); }))
        return false;
    std::vector<std::string> f = SplitAt(line, ',');
    bool yes = BeginsWithWord(f[4], "YES");
    bool valid = f[0].size() == 7 && (f[1].size() == 2 || f[1].empty()) && f[2].size() == 7 &&
                 f[3].size() == 2 && (yes || BeginsWithWord(f[4], "NO")) && f[5].size() == 8 &&
                 f[5].compare(0, 5, "Pckg_") == 0 && f[5].back() == '\n';
    if (!valid) return false;
    gTcuRows.push_back({f[0], f[1], f[2], f[3], yes ? 1 : 0, f[5].substr(0, 7)});
    return true;
}

// A NAD row: among all characters but the last exactly one comma and no blank
// or other punctuation; a code of three letters; the version kept when it is
// R3E, R3H or R3F (with at most the line break after it).
bool AddNadRow(const MatrixLine& line) {
    if (line.empty()) return false;
    std::string body = line.substr(0, line.size() - 1);
    int commas = 0;
    for (char c : body) {
        if (c == ',') {
            commas++;
        } else if (std::isblank(uint8_t(c)) || std::ispunct(uint8_t(c))) {
            return false;
        }
    }
    std::vector<std::string> f = SplitAt(line, ',');
    if (commas != 1 || f[0].size() != 3 ||
        !std::all_of(f[0].begin(), f[0].end(), [](char c) { return std::isalpha(uint8_t(c)); }))
        return false;
    std::string version = f[1].substr(0, f[1].find_first_of(" \t\n"));
    bool known =
        (f[1].size() == 3 || f[1].size() == 4) && (version == "R3E" || version == "R3H" || version == "R3F");
    gNadRows.push_back({f[0], known ? version : ""});
    return true;
}

const MatrixKind kTcuMatrix = {"Failed opening Decision Matrix file", "Failed closing Decision Matrix file",
                               kTcuMatrixMaxRows, AddTcuRow};
const MatrixKind kNadMatrix = {"Failed opening NAD Decision Matrix file",
                               "Failed closing NAD Decision Matrix file", kNadMatrixMaxRows, AddNadRow};

// Reads the next line; false at the end of the file or at a failed read (the
// caller tells them apart by ferror: the part of a line before a failed read
// is no line). A CR LF or LF break becomes '\n'; *too_long is set when the
// text passes the line limit.
bool ReadLine(FILE* file, MatrixLine* line, bool* too_long) {
    line->clear();
    *too_long = false;
    int c;
    while ((c = std::fgetc(file)) != EOF) {
        if (c == '\n') {
            if (!line->empty() && line->back() == '\r') line->pop_back();
            break;
        }
        line->push_back(char(c));
    }
    if (c == EOF && (line->empty() || std::ferror(file))) return false;
    *too_long = line->size() > kMaxLine;
    if (c == '\n') line->push_back('\n');
    return true;
}

// Reads every line of an open matrix file into rows. 0, -23 or -15.
int ReadMatrix(FILE* file, const MatrixKind& kind) {
    MatrixLine line;
    bool too_long = false;
    int rows = 0;
    while (ReadLine(file, &line, &too_long)) {
        if (too_long) {
            LOG_NUM(LOG_ERROR, "Decision Matrix line too long in row", rows + 1);
            return -23;
        }
        if (line[0] == ';') continue;
        if (++rows > kind.max_rows) {
            LOG_NUM(LOG_ERROR, "Decision Matrix holds more rows than", kind.max_rows);
            return -23;
        }
        if (!kind.add(line)) {
            LOG_NUM(LOG_ERROR, "Invalid Decision Matrix row", rows);
            return -23;
        }
    }
    return std::ferror(file) ? -15 : 0;
}

int LoadMatrix(const char* file_name, const MatrixKind& kind) {
    if (!file_name) return -23;
    FILE* file = platform::PathFopen(file_name, "rb");
    if (!file) {
        LOG_STR(LOG_ERROR, kind.open_failed, file_name);
        return -14;
    }
    int rc = ReadMatrix(file, kind);
    if (std::fclose(file) != 0) {
        LOG_STR(LOG_ERROR, kind.close_failed, file_name);
        if (rc == 0) rc = -30;
    }
    return rc;
}

// Loads the file and, when it loads whole, makes its rows the matrix; else the
// matrix is left empty.
template <typename Row>
int LoadMatrixInto(const char* file_name, const MatrixKind& kind, std::vector<Row>* pending,
                   std::vector<Row>* matrix) {
    pending->clear();
    int rc = LoadMatrix(file_name, kind);
    matrix->clear();
    if (rc == 0) matrix->swap(*pending);
    pending->clear();
    return rc;
}

bool ReadU32(FILE* db, uint32_t* value) {
    uint8_t b[4];
    if (std::fread(b, 1, 4, db) != 4) return false;
    *value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

// The file's size, or -1.
long FileSize(FILE* db) {
    if (std::fseek(db, 0, SEEK_END) != 0) return -1;
    return std::ftell(db);
}

// Reads entry names from the current position until `name`; -1 after `count`
// names without it, -15 on a short read.
int FindEntry(FILE* db, uint32_t count, const std::string& name, FlashDbEntry* entry) {
    for (uint32_t i = 0; i < count; i++) {
        char stored[16];
        if (std::fread(stored, 1, sizeof stored, db) != sizeof stored) return -15;
        if (!name.empty() && name == std::string(stored, strnlen(stored, sizeof stored))) {
            std::memcpy(entry->name, stored, sizeof stored);
            bool read = ReadU32(db, &entry->address) && ReadU32(db, &entry->length) &&
                        ReadU32(db, &entry->record_bytes) && ReadU32(db, &entry->offset);
            return read ? 0 : -15;
        }
        if (std::fseek(db, 16, SEEK_CUR) != 0) return -15;
    }
    return -1;
}

int GetParameters(FILE* db, const char* name, FlashDbEntry* entry) {
    if (!db || !name || !entry) return -23;
    long size = FileSize(db);
    uint32_t count = 0;
    if (size < 0 || std::fseek(db, 0, SEEK_SET) != 0 || !ReadU32(db, &count)) return -15;
    if (4 + uint64_t(count) * kEntryBytes > uint64_t(size)) return -15;
    FlashDbEntry found;
    int rc = FindEntry(db, count, name, &found);
    if (rc != 0) return rc;
    if (uint64_t(found.offset) + found.record_bytes > uint64_t(size)) return -15;
    *entry = found;
    return 0;
}

int OpenDatabase(const char* path, FILE** db) {
    if (!path || !db) return -23;
    // The path is the client's FlashImage: only files below the working directory.
    bool allowed = std::strlen(path) <= kMaxDbPath && platform::PathStaysInside(path);
    FILE* file = allowed ? platform::PathFopen(path, "rb") : nullptr;
    if (!file) {
        LOG_STR(LOG_ERROR, "Unable to open Database", path);
        return -14;
    }
    *db = file;
    gDask.flash_db = file;
    return 0;
}

int CloseDatabase(FILE* db) {
    if (!db) return -23;
    if (gDask.flash_db == db) gDask.flash_db = nullptr;
    if (std::fclose(db) != 0) {
        LOG_STR(LOG_ERROR, "Failed closing DataBase file", "");
        return -30;
    }
    return 0;
}

}  // namespace

int MatrixLoad(const char* file_name) {
    LOG_ENTER(file_name ? file_name : "");
    int rc = LoadMatrixInto(file_name, kTcuMatrix, &gTcuRows, &gDask.tcu_matrix);
    LOG_EXIT(rc);
    return rc;
}

int NADMatrixLoad(const char* file_name) {
    LOG_ENTER(file_name ? file_name : "");
    int rc = LoadMatrixInto(file_name, kNadMatrix, &gNadRows, &gDask.nad_matrix);
    LOG_EXIT(rc);
    return rc;
}

int OpenDB(const char* path, FILE** db) {
    LOG_ENTER(path ? path : "");
    int rc = OpenDatabase(path, db);
    LOG_EXIT(rc);
    return rc;
}

int CloseDB(FILE* db) {
    LOG_ENTER("");
    int rc = CloseDatabase(db);
    LOG_EXIT(rc);
    return rc;
}

int GetDBParameters(FILE* db, const char* name, FlashDbEntry* entry) {
    LOG_ENTER(name ? name : "");
    int rc = GetParameters(db, name, entry);
    LOG_EXIT(rc);
    return rc;
}

int SeekDbImage(FILE* db, const FlashDbEntry& entry) {
    if (!db || std::fseek(db, long(entry.offset), SEEK_SET) != 0) return -15;
    return 0;
}

int ReadDbRecord(std::vector<uint8_t>* record) {
    FILE* db = gDask.flash_db;
    if (!db || !record) return -1;
    uint8_t head[2];
    if (std::fread(head, 1, 1, db) != 1 || head[0] < 1 || head[0] > 3) return -1;
    if (std::fread(head + 1, 1, 1, db) != 1) return -1;
    record->assign(head, head + 2);
    record->resize(size_t(head[1]) + 2);
    if (std::fread(record->data() + 2, 1, head[1], db) != head[1]) return -1;
    return int(record->size());
}
