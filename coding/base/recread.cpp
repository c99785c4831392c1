// Self-describing record files: header reading and the field walker.
#include "coding/base/recread.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/recio.h"

namespace {

const char kModule[] = "RECREAD";
constexpr int kAbsentType = -1;  // field type of an absent field

struct recFileHeader {
    uint8_t kind = REC_KIND_NONE;
    uint16_t fixed_length = 0;
    recRecordType types[REC_MAX_TYPES];
    char pool_buffer[REC_POOL_SIZE];
    StrPool pool;
    uint16_t current_id = 0;
    const char* format = "";      // format cursor
    const char* names = "";       // field-name cursor
    const char* name_start = "";  // start of the field name taken last
    bool name_taken = false;      // a name was taken since the walk began
    char field_name[REC_MAX_FIELD_NAME + 1] = "";
    // Repeat group.
    bool rep_in = false;
    int32_t rep_count = 0;  // wider than the u16 count, so no count reads as negative
    bool rep_ahead = false;
    const char* rep_format = "";
    const char* rep_names = "";
    // Optional group.
    bool opt_in = false;
    bool opt_present = false;
    bool opt_ahead = false;
};

recFileHeader g_head;
uint8_t g_scratch[65536];  // skipped texts and buffers

// The field-name index of one record type, built when its names are read or
// declared: for each position in the name list where a name starts, its length
// and a number shared by equal names. The walker then steps from name to name
// and compares numbers; the wanted name is looked up once per field read.
struct NameSlot {
    uint32_t length = 0;  // characters up to the comma or the end
    int32_t id = -1;      // equal names share it; -1 where no name starts
    uint32_t next = 0;    // where the following name starts (after the comma)
};
struct NameIndex {
    const char* names = nullptr;      // the list indexed; the index is stale when it differs
    std::vector<NameSlot> slots;      // one per position of the list, and its end
    std::vector<std::string_view> distinct;  // the name of each id
};
NameIndex g_index[REC_MAX_TYPES];

void BuildIndex(uint16_t id) {
    NameIndex& index = g_index[id];
    const char* names = g_head.types[id].names;
    index.names = names;
    index.distinct.clear();
    size_t total = std::strlen(names);
    index.slots.assign(total + 1, NameSlot{});
    for (size_t at = 0; at < total;) {
        size_t len = std::strcspn(names + at, ",");
        size_t next = at + len + (names[at + len] == ',' ? 1 : 0);
        std::string_view name(names + at, len);
        auto same = std::find(index.distinct.begin(), index.distinct.end(), name);
        NameSlot& slot = index.slots[at];
        slot.length = uint32_t(len);
        slot.id = int32_t(same - index.distinct.begin());
        slot.next = uint32_t(next);
        if (same == index.distinct.end()) index.distinct.push_back(name);
        at = next;
    }
}

// The index of the current record type (rebuilt when its names were replaced).
const NameIndex& CurrentIndex() {
    NameIndex& index = g_index[g_head.current_id];
    if (index.names != g_head.types[g_head.current_id].names) BuildIndex(g_head.current_id);
    return index;
}

// The index of the record being walked, set when its walk starts (recResetRecord).
const NameIndex* g_walk_index = nullptr;

// The number of a wanted name in the current type's index; -1 for none.
int WantedId(const char* wanted) {
    const NameIndex& index = CurrentIndex();
    std::string_view name(wanted);
    for (size_t i = 0; i < index.distinct.size(); i++)
        if (index.distinct[i] == name) return int(i);
    return -1;
}

int Fail(int code, const char* function, int step, int16_t fnum, int16_t place, int16_t rc,
         const char* arg = nullptr) {
    if (arg)
        CEMSetError1(code, 2, kModule, function, step, arg);
    else
        CEMSetError(code, 2, kModule, function, step);
    dlSetError(DL_MOD_RECFILE, fnum, place, rc);
    return -1;
}

// ---- header ----------------------------------------------------------------

// Reads the next header record and checks its type.
int ReadHeaderRecord(FILE* stream, uint16_t want, const char* function, int step, int16_t fnum) {
    uint16_t type = 0;
    if (dlReadCurrentRecord(stream, DL_MODE_HEADERED, &type, 0xFFFF) != 0) return -1;
    if (type != want) return Fail(4321, function, step, fnum, int16_t(step), -21);
    return 0;
}

// Takes the text at the record cursor, with its zero byte, into the string pool.
int TakeText(const char** out, const char* function, int step, int16_t fnum) {
    uint32_t n = dlGetStrLenFromRecord();
    char* text = n <= 0xFFFF ? atbPoolAlloc(&g_head.pool, uint16_t(n)) : nullptr;
    if (!text) return Fail(4324, function, step, fnum, int16_t(step), -24);
    if (dlGetStrFromRecord(text, uint16_t(n)) != 0) return -1;
    *out = text;
    return 0;
}

int ReadFixedHeader(FILE* stream, uint16_t length) {
    static const char kFn[] = "ReadFixedHeader";
    recRecordType& entry = g_head.types[0];
    entry.name = "";
    if (ReadHeaderRecord(stream, 0x0400, kFn, 1, 21) != 0) return -1;
    if (TakeText(&entry.format, kFn, 2, 21) != 0) return -1;
    if (ReadHeaderRecord(stream, 0x0500, kFn, 3, 21) != 0) return -1;
    if (TakeText(&entry.names, kFn, 4, 21) != 0) return -1;
    if (ReadHeaderRecord(stream, 0xFF00, kFn, 5, 21) != 0) return -1;
    entry.defined = 1;
    BuildIndex(0);
    g_head.fixed_length = length;
    g_head.kind = REC_KIND_FIXED;
    return 0;
}

int ReadShortHeader(FILE* stream) {
    static const char kFn[] = "ReadShortHeader";
    uint16_t type = 0;
    if (dlReadCurrentRecord(stream, DL_MODE_HEADERED, &type, 0xFFFF) != 0) return -1;
    while (type != 0xFF00) {
        if (type != 0x0300) return Fail(4321, kFn, 1, 121, 1, -21);
        uint16_t id = 0;
        if (dlGetWordFromRecord(&id) != 0) return -1;
        if (id >= REC_MAX_TYPES) return Fail(4325, kFn, 2, 121, 2, -25);
        recRecordType& entry = g_head.types[id];
        if (TakeText(&entry.name, kFn, 3, 121) != 0) return -1;
        if (ReadHeaderRecord(stream, 0x0400, kFn, 4, 121) != 0) return -1;
        if (TakeText(&entry.format, kFn, 5, 121) != 0) return -1;
        if (ReadHeaderRecord(stream, 0x0500, kFn, 6, 121) != 0) return -1;
        if (TakeText(&entry.names, kFn, 7, 121) != 0) return -1;
        entry.defined = 1;
        BuildIndex(id);
        if (dlReadCurrentRecord(stream, DL_MODE_HEADERED, &type, 0xFFFF) != 0) return -1;
    }
    g_head.kind = REC_KIND_SHORT;
    return 0;
}

// Ends the field walk of the current record: its cursors point into texts that
// are about to be replaced, so they are pointed at an empty text instead.
void StopWalk() {
    recFileHeader& h = g_head;
    h.format = h.names = h.name_start = h.rep_format = h.rep_names = "";
    h.name_taken = false;
    g_walk_index = nullptr;
    h.rep_in = h.rep_ahead = h.opt_in = h.opt_present = h.opt_ahead = false;
    h.rep_count = 0;
}

int ReadHeader(FILE* stream) {
    static const char kFn[] = "ReadHeader";
    StopWalk();
    for (recRecordType& entry : g_head.types)
        entry = recRecordType{};
    for (NameIndex& index : g_index)
        index.names = nullptr;
    atbPoolInit(&g_head.pool, g_head.pool_buffer, REC_POOL_SIZE);
    g_head.kind = REC_KIND_NONE;
    if (ReadHeaderRecord(stream, 0x0100, kFn, 1, 1) != 0) return -1;
    uint16_t version = 0;
    if (dlGetWordFromRecord(&version) != 0) return -1;
    if (version != 0x0100) return Fail(4320, kFn, 2, 1, 2, -20);
    if (ReadHeaderRecord(stream, 0x0200, kFn, 3, 1) != 0) return -1;
    uint8_t kind = 0;
    if (dlGetByteFromRecord(&kind) != 0) return -1;
    if (kind == REC_KIND_FIXED) {
        uint16_t length = 0;
        if (dlGetWordFromRecord(&length) != 0) return -1;
        return ReadFixedHeader(stream, length);
    }
    if (kind == REC_KIND_SHORT) return ReadShortHeader(stream);
    return Fail(4322, kFn, 4, 1, 4, -22);
}

// ---- field walker ----------------------------------------------------------

bool IsLetter(char c) {
    switch (c) {
        case 'A':
        case 'B':
        case 'L':
        case 'S':
        case 'W':
            return true;
        default:
            return false;
    }
}

// Steps to the next field name of the name list through the index and returns
// its number (the name itself is copied into field_name only when a caller asks
// for it, see TakeFieldName). -2 when the list is exhausted or the name is
// longer than 20 characters.
int NextNameId() {
    const char* p = g_head.names;
    if (*p == 0) return -2;
    const NameIndex& index = g_walk_index ? *g_walk_index : CurrentIndex();
    size_t at = size_t(p - index.names);
    if (at >= index.slots.size() || index.slots[at].id < 0) return -2;  // not at a name start
    const NameSlot& slot = index.slots[at];
    if (slot.length > REC_MAX_FIELD_NAME) return -2;
    g_head.name_start = p;
    g_head.name_taken = true;
    g_head.names = index.names + slot.next;
    return slot.id;
}

// Copies the name taken last (none since the record was reset: the empty
// name) into field_name.
void TakeFieldName() {
    const char* p = g_head.name_start;
    const NameIndex& index = CurrentIndex();
    size_t at = size_t(p - index.names);
    size_t len = 0;
    if (g_head.name_taken && at < index.slots.size() && index.slots[at].id >= 0)
        len = std::min<size_t>(index.slots[at].length, REC_MAX_FIELD_NAME);
    std::memcpy(g_head.field_name, p, len);
    g_head.field_name[len] = 0;
}

// Takes the next field name into field_name. False when the list is exhausted
// or the name is longer than 20 characters.
bool NextName() {
    if (NextNameId() < -1) return false;
    TakeFieldName();
    return true;
}

int WalkFail(int step) {
    Fail(4323, "GetNextFieldType", step, 23, 1, -23);
    return 0;
}

// Takes the type of the next field from the format cursor, entering and leaving
// groups on the way. Returns the letter, kAbsentType, or 0 on failure.
int GetNextFieldType() {
    recFileHeader& h = g_head;
    if (*h.format == '(') {
        if (!h.rep_ahead) {
            if (h.rep_in) return WalkFail(1);
            uint16_t count = 0;
            if (dlGetWordFromRecord(&count) != 0) return 0;
            h.rep_count = count;
            h.rep_in = true;
        }
        ++h.format;
        h.rep_format = h.format;
        h.rep_names = h.name_start;
    }
    if (*h.format == '{') {
        if (!h.opt_ahead) {
            if (h.opt_in) return WalkFail(2);
            uint8_t present = 0;
            if (dlGetByteFromRecord(&present) != 0) return 0;
            h.opt_in = true;
            h.opt_present = present != 0;
        }
        ++h.format;
    }
    char letter = *h.format;
    if (!IsLetter(letter)) return WalkFail(3);
    ++h.format;
    int type = letter;
    if (h.rep_in && h.rep_count <= 0) {
        h.rep_count = -1;
        type = kAbsentType;
    }
    if (h.opt_in && !h.opt_present) type = kAbsentType;
    if (*h.format == '}') {
        if (!h.opt_in) return WalkFail(4);
        h.opt_in = h.opt_present = h.opt_ahead = false;
        ++h.format;
    }
    if (*h.format == ')') {
        if (!h.rep_in) return WalkFail(5);
        if (h.rep_count >= 0) --h.rep_count;
        if (h.rep_count > 0) {
            h.format = h.rep_format;
            h.names = h.rep_names;
        } else {
            h.rep_in = false;
            ++h.format;
        }
        h.rep_ahead = h.opt_ahead = false;
        h.opt_in = h.opt_present = false;
    }
    return type;
}

// Passes over a field of the given type. False on failure.
bool SkipField(int type) {
    switch (type) {
        case kAbsentType:
            return true;
        case 'A': {
            uint8_t count = 0;
            return dlGetByteFromRecord(&count) == 0 && dlGetBufFromRecord(g_scratch, count) == 0;
        }
        case 'B':
            return dlGetByteFromRecord(g_scratch) == 0;
        case 'W':
            return dlGetBufFromRecord(g_scratch, 2) == 0;
        case 'L':
            return dlGetBufFromRecord(g_scratch, 4) == 0;
        case 'S':
            return dlGetStrFromRecord(reinterpret_cast<char*>(g_scratch), 0xFFFF) == 0;
        default:
            return false;
    }
}

// Walks to the named field (empty: the next one) and returns its type, or 0.
// Names are compared by their numbers in the type's index.
int FindField(const char* wanted) {
    const int want = wanted[0] == 0 ? -1 : WantedId(wanted);
    for (;;) {
        int id = NextNameId();
        if (id < -1) return 0;
        int type = GetNextFieldType();
        if (wanted[0] == 0 || id == want) return type;
        if (type == 0 || !SkipField(type) || dlGetErrorRc() != 0) return 0;
    }
}

// Finds the field and checks its letter. Returns 1 when the value may be read,
// REC_ABSENT_FIELD for an absent field, -1 on failure (reported).
int FindTyped(const char* wanted, char letter, const char* function, int16_t fnum, bool with_name = true) {
    if (!wanted) wanted = "";
    int type = FindField(wanted);
    if (type == kAbsentType) return REC_ABSENT_FIELD;
    if (type == letter) return 1;
    TakeFieldName();  // the name of the field taken last, for the message
    const char* arg = wanted[0] ? wanted : g_head.field_name;
    return Fail(4323, function, 1, fnum, 1, -23, with_name ? arg : nullptr);
}

}  // namespace

namespace {

// Reads the header unless flags say not to; a bad header closes the stream.
FILE* OpenWithHeader(FILE* stream, uint16_t flags) {
    if (!stream || (flags & REC_OPEN_NO_HEADER)) return stream;
    g_head.kind = REC_KIND_NONE;
    if (ReadHeader(stream) != 0) {
        dlClose(stream);
        return nullptr;
    }
    return stream;
}

}  // namespace

FILE* recOpen(const char* name, uint16_t flags) {
    return OpenWithHeader(dlOpenRead(name), flags);
}

FILE* recOpenMember(const char* indexName, const char* memberName, uint16_t flags) {
    return OpenWithHeader(dlOpenReadMember(indexName, memberName), flags);
}

void recClose(FILE* stream) {
    dlClose(stream);
}

int recReadRecord(FILE* stream, const char* name) {
    if (g_head.kind == REC_KIND_FIXED) {
        if (dlReadCurrentRecord(stream, DL_MODE_HEADERLESS, nullptr, g_head.fixed_length) != 0) return -1;
        recResetRecord(0);
        return dlGetErrorRc() != 0 ? -1 : 0;
    }
    if (g_head.kind != REC_KIND_SHORT) return Fail(4322, "recReadRecord", 1, 4, 1, -22);
    for (;;) {
        uint16_t type = 0;
        // A failed read (end of file above all) leaves no type to select.
        if (dlReadCurrentRecord(stream, DL_MODE_HEADERED, &type, 0xFFFF) != 0) return -1;
        recResetRecord(type);
        if (dlGetErrorRc() != 0) return -1;
        if (!name || name[0] == 0 || std::strcmp(name, g_head.types[type].name) == 0) return 0;
    }
}

int recReadByte(const char* fieldName, uint8_t* value) {
    int rc = FindTyped(fieldName, 'B', "recReadByte", 5);
    return rc == 1 ? dlGetByteFromRecord(value) : rc;
}

int recReadWord(const char* fieldName, uint16_t* value) {
    int rc = FindTyped(fieldName, 'W', "recReadWord", 6);
    return rc == 1 ? dlGetWordFromRecord(value) : rc;
}

int recReadLong(const char* fieldName, uint32_t* value) {
    int rc = FindTyped(fieldName, 'L', "recReadLong", 7);
    return rc == 1 ? dlGetLongFromRecord(value) : rc;
}

int recReadStr(const char* fieldName, char* buffer, uint16_t size) {
    int rc = FindTyped(fieldName, 'S', "recReadStr", 8);
    return rc == 1 ? dlGetStrFromRecord(buffer, size) : rc;
}

int recReadBuf(const char* fieldName, uint8_t* buffer, uint8_t* count, uint8_t maximum) {
    int rc = FindTyped(fieldName, 'A', "recReadBuf", 18, false);
    if (rc != 1) return rc;
    if (dlGetByteFromRecord(count) != 0) return -1;
    if (*count > maximum) return Fail(4309, "recReadBuf", 2, 18, 2, -9);
    return dlGetBufFromRecord(buffer, *count);
}

bool recAtEnd() {
    const int16_t rc = dlGetErrorRc();
    return rc == 0 || rc == -1;
}

bool recHasField(const char* fieldName) {
    if (!fieldName || !fieldName[0] || g_head.kind == REC_KIND_NONE) return false;
    return WantedId(fieldName) >= 0;
}

const char* recGetRecordName() {
    return g_head.types[g_head.current_id].name;
}

uint16_t recGetRecordId() {
    return g_head.current_id;
}

int recResetRecord(uint16_t id) {
    if (id >= REC_MAX_TYPES || !g_head.types[id].defined) return Fail(4321, "recResetRecord", 1, 11, 1, -21);
    recFileHeader& h = g_head;
    const recRecordType& entry = h.types[id];
    h.current_id = id;
    h.rep_in = h.rep_ahead = false;
    h.rep_count = 0;
    h.opt_in = h.opt_present = h.opt_ahead = false;
    h.format = entry.format;
    h.names = entry.names;
    h.name_start = entry.names;
    h.name_taken = false;
    g_walk_index = &CurrentIndex();
    h.field_name[0] = 0;
    dlRewindRecord();
    return 0;
}

int recNextRecId(FILE* stream, uint16_t* id) {
    if (g_head.kind == REC_KIND_FIXED) return 0;
    long at = recFtell(stream);
    uint8_t head[5];
    size_t got = recFread(head, 1, 3, stream);
    // A long-form record carries its type after the marker FF AA AA.
    bool long_form = got == 3 && head[0] == 0xFF && head[1] == 0xAA && head[2] == 0xAA;
    if (long_form) got += recFread(head + 3, 1, 2, stream);
    recFseek(stream, at, SEEK_SET);
    if (got < (long_form ? 5u : 3u)) {
        CEMSetError(4301, 100, kModule, "recNextRecId", 1);
        dlSetError(DL_MOD_RECFILE, 30, 1, -1);
        return -1;
    }
    *id = long_form ? uint16_t(head[3] | head[4] << 8) : uint16_t(head[1] | head[2] << 8);
    return 0;
}

uint16_t recReadRepeatCount() {
    uint16_t count = 0;
    if (dlGetWordFromRecord(&count) != 0) return 0;
    g_head.rep_count = count;
    g_head.rep_in = true;
    g_head.rep_ahead = true;
    return count;
}

int recGetRepeatCount() {
    return g_head.rep_count;
}

int recReadOptionalFlag() {
    recFileHeader& h = g_head;
    uint8_t present = 0;
    if (dlGetByteFromRecord(&present) != 0) return 0;
    h.opt_in = true;
    h.opt_present = present != 0;
    h.opt_ahead = true;
    if (h.opt_present) return 1;
    // Walk past the absent group's fields; they take no bytes of the record.
    while (h.opt_in && NextName() && GetNextFieldType() != 0) {
    }
    return 0;
}

int recGetOptionalFlag() {
    return g_head.opt_present ? 1 : 0;
}

void recResetOptionalFlag() {
    g_head.opt_in = g_head.opt_present = g_head.opt_ahead = false;
}

void recDefineRecordType(uint16_t id, int defined, const char* name, const char* format, const char* names) {
    if (id >= REC_MAX_TYPES) return;
    if (id == g_head.current_id) StopWalk();
    // Declared types describe headered records: with no header in force, files
    // opened without one are read as SHORT files of these types.
    if (g_head.kind == REC_KIND_NONE) g_head.kind = REC_KIND_SHORT;
    recRecordType& entry = g_head.types[id];
    entry.defined = defined;
    entry.own_name = name ? name : "";
    entry.own_format = format ? format : "";
    entry.own_names = names ? names : "";
    entry.name = entry.own_name.c_str();
    entry.format = entry.own_format.c_str();
    entry.names = entry.own_names.c_str();
    BuildIndex(id);
}

uint16_t recGetRecIdByName(const char* name) {
    if (!name) return 0xFFFF;
    for (uint16_t id = 0; id < REC_MAX_TYPES && g_head.types[id].defined; ++id)
        if (std::strcmp(g_head.types[id].name, name) == 0) return id;
    return 0xFFFF;
}
