// The ZST file of a series (see zst_proc.h).
#include "coding/cdh/zst_proc.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "coding/base/cem.h"
#include "coding/base/nck_util.h"
#include "coding/base/recread.h"
#include "coding/base/zcs_proc.h"
#include "coding/cdh/bau_conf.h"
#include "coding/cdh/sw_array.h"

namespace {

const char kModule[] = "ZST_PROC";
constexpr int kMaxAsw = 20;
constexpr int kTypeCount = 11;

// A plain field read ahead of the key fields: S (buffer size) or B.
struct Field {
    const char* name;
    uint16_t size;  // 0 for a byte
};

// One record type: its id, the function that handles it, the codes of its
// read failures, the fields ahead of the key and the ASW list field (null for
// a record without key and list).
struct RecordType {
    const char* name;
    const char* function;
    int read_code;
    int list_code;
    Field fields[3];
    const char* list;
};

// Indexed by the record-type id the file must give each name.
const RecordType kTypes[kTypeCount] = {
    {.name = "DATEINAME",
     .function = "ZSTDateiname",
     .read_code = 4485,
     .list_code = 0,
     .fields = {{"NAME", 64}},
     .list = nullptr},
    {.name = "BEREICH",
     .function = "ZSTBereich",
     .read_code = 4485,
     .list_code = 0,
     .fields = {{"NAME", 7}},
     .list = nullptr},
    {.name = "INDEX", .function = nullptr, .read_code = 0, .list_code = 0, .fields = {}, .list = nullptr},
    {.name = "DATUM_UHRZEIT",
     .function = nullptr,
     .read_code = 0,
     .list_code = 0,
     .fields = {},
     .list = nullptr},
    {.name = "GRUNDVERCODUNG",
     .function = "ZSTGrundvercodung",
     .read_code = 4472,
     .list_code = 4473,
     .fields = {},
     .list = "AUFTRAG"},
    {.name = "AENDERUNG",
     .function = "ZSTAenderung",
     .read_code = 4476,
     .list_code = 4477,
     .fields = {{"SALA", 64}, {"VN", 0}, {"DATUM", 64}},
     .list = "AUFTRAG_WERKSFREIGB"},
    {.name = "ERGAENZUNG",
     .function = "ZSTErgaenzung",
     .read_code = 4478,
     .list_code = 4479,
     .fields = {{"WORT", 64}, {"VN", 0}, {"DATUM", 64}},
     .list = "AUFTRAG_WERKSFREIGB"},
    {.name = "TEILENUMMER",
     .function = "ZSTTeilenummer",
     .read_code = 4480,
     .list_code = 4481,
     .fields = {{"NUMMER", 64}},
     .list = "AUFTRAG_WERKSFREIGB"},
    {.name = "HISTORIE",
     .function = "ZSTHistorie",
     .read_code = 4482,
     .list_code = 4483,
     .fields = {{"WORT", 64}, {"VN", 0}, {"DATUM", 64}},
     .list = "AUFTRAG"},
    {.name = "CHECKSUMME",
     .function = "ZSTChecksumme",
     .read_code = 4484,
     .list_code = 0,
     .fields = {{"CHECKSUMME", 0}},
     .list = nullptr},
    {.name = "MONTAGEAUFTRAG",
     .function = "ZSTMontageauftrag",
     .read_code = 4474,
     .list_code = 4475,
     .fields = {{"SALA", 6}},
     .list = "AUFTRAG"},
};

// An entry of the file: kind 3 carries an ASW list, kind 0 is ignored.
struct Entry {
    int kind = 0;
    uint8_t gm[8] = {}, sa[16] = {}, vn[10] = {};
    uint8_t fb = 0;
    int asw_count = 0;
    uint16_t asw[kMaxAsw] = {};
};

// The working copy of the current key and what the matching entries covered.
struct State {
    uint8_t gm[ZCS_GM_LEN] = {}, sa[ZCS_SA_LEN] = {}, vn[ZCS_VN_LEN] = {};
    uint8_t covered_sa[ZCS_SA_LEN] = {}, covered_vn[ZCS_VN_LEN] = {};
};

State g_zst;

int Report(int code, const char* function, int step, int level = CEM_TRACE, const char* text = nullptr) {
    return CEMSetError1(code, level, kModule, function, step, text) - 4400;
}

// Reads the fields ahead of the key. False when one cannot be read.
bool ReadPlainFields(const RecordType& type) {
    for (const Field& field : type.fields) {
        if (!field.name) break;
        char text[64];
        uint8_t byte = 0;
        const int rc = field.size ? recReadStr(field.name, text, field.size) : recReadByte(field.name, &byte);
        if (CheckRc(int16_t(rc)) != 0) return false;
    }
    return true;
}

// Reads GMS, SAS and VNS. 0, 51 or 64.
int ReadKey(const RecordType& type, Entry* entry) {
    struct {
        const char* name;
        uint8_t* values;
        uint8_t bytes;
    } const keys[] = {{"GMS", entry->gm, 4}, {"SAS", entry->sa, 8}, {"VNS", entry->vn, 5}};
    for (const auto& key : keys) {
        const int rc = ReadNibbleField(key.name, key.values, key.bytes);
        if (rc == 51) return Report(4451, type.function, 2);
        if (rc == 64) return Report(4464, type.function, 3);
    }
    return 0;
}

// Reads the ASW list of an entry with FB "1". 0, 43 or 70 (the record's list
// code is noted at level 100 besides).
int ReadAswList(const RecordType& type, Entry* entry) {
    const uint16_t count = recReadRepeatCount();
    int rc = 0;
    if (count > kMaxAsw) rc = Report(4443, type.function, 1);
    for (int i = 0; rc == 0 && i < count; ++i) {
        if (CheckRc(int16_t(recReadWord(type.list, &entry->asw[i]))) != 0)
            rc = Report(4470, type.function, 2);
    }
    if (rc != 0) {
        Report(type.list_code, type.function, 2, CEM_SILENT);
        return rc;
    }
    entry->asw_count = count;
    return 0;
}

// Reads the current record into entry. 0 or the code.
int ReadEntry(const RecordType& type, Entry* entry) {
    *entry = Entry{};
    if (!type.function) return 0;
    if (!ReadPlainFields(type)) return Report(type.read_code, type.function, 1, CEM_SILENT);
    if (!type.list) return 0;
    if (int rc = ReadKey(type, entry); rc != 0) return rc;
    if (CheckRc(int16_t(recReadByte("FB", &entry->fb))) != 0)
        return Report(type.read_code, type.function, 1, CEM_SILENT);
    if (entry->fb != '1') return 0;
    entry->kind = 3;
    return ReadAswList(type, entry);
}

// Does the entry's pattern match the working key?
bool Matches(const Entry& e) {
    const uint8_t* g = g_zst.gm;
    const uint8_t* m = e.gm;
    // The first four and the next two GM values are compared as numbers.
    const uint16_t g4 = uint16_t(g[0] + g[1] * 16 + g[2] * 256 + g[3] * 4096);
    const uint16_t m4 = uint16_t(m[0] + m[1] * 16 + m[2] * 256 + m[3] * 4096);
    const uint16_t g2 = uint16_t(g[4] + g[5] * 16), m2 = uint16_t(m[4] + m[5] * 16);
    if ((m4 != 0 && g4 != m4) || (m2 != 0 && g2 != m2)) return false;
    if ((g[6] & m[6]) != m[6] || (m[7] != 0 && g[7] != m[7])) return false;
    return MaskedValuesEqual(g_zst.sa, e.sa, e.sa, ZCS_SA_LEN) &&
           MaskedValuesEqual(g_zst.vn, e.vn, e.vn, ZCS_VN_LEN);
}

// Takes a matching entry: its SA and VN are covered, its ASW bits set. 0 or 52.
int TakeEntry(const Entry& e) {
    for (int i = 0; i < ZCS_SA_LEN; ++i)
        g_zst.covered_sa[i] |= e.sa[i];
    for (int i = 0; i < ZCS_VN_LEN; ++i)
        g_zst.covered_vn[i] |= e.vn[i];
    for (int i = 0; i < e.asw_count; ++i) {
        if (PutAswToArray(e.asw[i]) != 0) return Report(4452, "GetZstFile", 4);
    }
    return 0;
}

// Checks the record-type ids and the file name. 0 or the code.
int CheckFile(const std::string& path, FILE* f) {
    for (uint16_t id = 0; id < kTypeCount; ++id) {
        if (recGetRecIdByName(kTypes[id].name) != id) return Report(4450, "GetZstFile", 1);
    }
    if (CheckFileName(path.c_str(), f) != 0) return Report(4446, "GetZstFile", 2, CEM_TRACE, path.c_str());
    return 0;
}

// Reads the records and takes every matching entry. 0 or the code.
int ReadEntries(FILE* f) {
    Entry entry;
    while (recReadRecord(f, "") == 0) {
        const uint16_t id = recGetRecordId();
        if (id >= kTypeCount) return Report(4450, "GetZstFile", 3);
        if (int rc = ReadEntry(kTypes[id], &entry); rc != 0) return rc;
        if (entry.kind == 3 && Matches(entry)) {
            if (int rc = TakeEntry(entry); rc != 0) return rc;
        }
    }
    return recAtEnd() ? 0 : Report(4434, "GetZstFile", 5);
}

}  // namespace

int zstGetAswFromZcs() {
    std::memset(g_zst.covered_sa, 0, sizeof g_zst.covered_sa);
    std::memset(g_zst.covered_vn, 0, sizeof g_zst.covered_vn);
    std::string path, container;
    if (int rc = bauConfGetDataFile(0, &path, &container); rc != 0) return rc;
    return GetZstFile(path, container);
}

int zstZcsFound() {
    return CompareZcsSa(g_zst.covered_sa) == 0 && CompareZcsVn(g_zst.covered_vn) == 0 ? 1 : 0;
}

int GetZstFile(const std::string& path, const std::string& container) {
    for (uint16_t word = 0; word < kSwAswWords; ++word)
        PutAswWordToArray(word, 0);
    FILE* f = bauConfOpenDataFile(path, container);
    if (!f) return Report(4432, "GetZstFile", 1, CEM_TRACE, path.c_str());
    int rc = CheckFile(path, f);
    if (rc == 0) {
        GetZcsGm(g_zst.gm);
        GetZcsSa(g_zst.sa);
        GetZcsVn(g_zst.vn);
        rc = ReadEntries(f);
    }
    recClose(f);
    return rc;
}
