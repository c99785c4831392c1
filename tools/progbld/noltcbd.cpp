// progbld's coding-data readers (see noltcbd.h).
#include "tools/progbld/noltcbd.h"

#include <errno.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/direkt.h"
#include "coding/base/recread.h"
#include "coding/cdh/cbd_proc.h"
#include "coding/cdh/cbd_read.h"
#include "coding/cdh/cdhdata.h"
#include "coding/cdh/direktvar.h"
#include "coding/cdh/select.h"
#include "tools/progbld/gprgdat.h"

namespace {

const char kModule[] = "NOLTCBD";
constexpr size_t kMaxValue = 256;

int Report(int code, const char* function, int step, const char* text) {
    return CEMSetError1(code, CEM_TRACE, kModule, function, step, text) - 4400;
}

// One record of a list file.
struct ListRecord {
    char keyword[32] = {};
    uint16_t id = 0;
    char value[kMaxValue] = {};
};

// Reads the next record: 1 read, 0 at the end of the file, -1 when it cannot be read.
int ReadListRecord(FILE* f, ListRecord* r) {
    if (recReadRecord(f, "") != 0) return recAtEnd() ? 0 : -1;
    *r = ListRecord{};
    if (recReadStr("KEYWORD", r->keyword, sizeof r->keyword) != 0 || recReadWord("KEYID", &r->id) != 0 ||
        recReadStr("KEYVALUE", r->value, sizeof r->value) != 0)
        return -1;
    return 1;
}

// The selection of a value word: 1, 0, or -1 for another word.
int SelectionOf(const char* word) {
    static const struct {
        const char* text;
        int selected;
    } kWords[] = {{"ON", 1},  {"AN", 1},  {"TRUE", 1},  {"1", 1},
                  {"OFF", 0}, {"AUS", 0}, {"FALSE", 0}, {"0", 0}};
    std::string upper = word;
    for (char& c : upper)
        c = char(std::toupper(uint8_t(c)));
    for (const auto& w : kWords) {
        if (upper == w.text) return w.selected;
    }
    return -1;
}

// --- Layout data ------------------------------------------------------------------

// A range of the layout data from the values from on: first, last and,
// with third, the third value.
void SetRange(GprgRange* r, const std::vector<uint16_t>& v, size_t from, bool third) {
    if (v.size() < from + 2) return;
    *r = {v[from], v[from + 1], uint16_t(third && v.size() > from + 2 ? v[from + 2] : 0), true};
}

void SetAddr(GprgAddr* a, const std::vector<uint16_t>& v) {
    *a = {v[0], uint8_t(v.size() > 1 ? v[1] : 0), true};
}

// The range entries of an R or E line: pairs behind HEXWERT1 and the first
// HEXWERTN, appended to the first free entries.
void AddRanges(GprgRange* ranges, int count, const std::vector<uint16_t>& v) {
    for (size_t at = 2; at + 1 < v.size(); at += 2) {
        GprgRange* free = std::find_if(ranges, ranges + count, [](const GprgRange& r) { return !r.present; });
        if (free == ranges + count) return;
        *free = {v[at], v[at + 1], 0, true};
    }
}

// The kinds whose line is one address (and byte).
struct AddrKind {
    const char* kennung;
    GprgAddr GprgLayout::*field;
};
const AddrKind kAddrKinds[] = {
    {"Z", &GprgLayout::Z},   {"T", &GprgLayout::T},   {"U", &GprgLayout::U},   {"J", &GprgLayout::J},
    {"Q", &GprgLayout::Q},   {"L", &GprgLayout::L},   {"WF", &GprgLayout::WF}, {"WH", &GprgLayout::WH},
    {"WA", &GprgLayout::WA}, {"WL", &GprgLayout::WL},
};

// The kinds whose line is a range: first, last (and a third value).
struct RangeKind {
    const char* kennung;
    GprgRange GprgLayout::*field;
    bool third;
};
const RangeKind kRangeKinds[] = {
    {.kennung = "P", .field = &GprgLayout::P, .third = true},
    {.kennung = "S", .field = &GprgLayout::S, .third = true},
    {.kennung = "WD", .field = &GprgLayout::WD, .third = false},
    {.kennung = "WS", .field = &GprgLayout::WS, .third = false},
    {.kennung = "WP", .field = &GprgLayout::WP, .third = false},
    {.kennung = "WC", .field = &GprgLayout::WC, .third = false},
    {.kennung = "WT", .field = &GprgLayout::WT, .third = false},
};

void TakeLayoutLine(const CbdLayoutLine& line, GprgLayout* l) {
    const std::string& k = line.kennung;
    const std::vector<uint16_t>& v = line.values;
    const std::string kind = k.substr(0, k[0] == 'W' ? 2 : 1);
    for (const AddrKind& a : kAddrKinds) {
        if (kind == a.kennung) return SetAddr(&(l->*a.field), v);
    }
    for (const RangeKind& r : kRangeKinds) {
        if (kind == r.kennung) return SetRange(&(l->*r.field), v, 0, r.third);
    }
    if (kind == "F") {
        l->F = {v[0], 0, true};
        if (v.size() > 1) l->F2 = {v[1], 0, true};
    } else if (kind == "G") {
        GprgAddr* g = l->G[0].present ? &l->G[1] : &l->G[0];
        *g = {v[0], 0, true};
    } else if (kind == "B") {
        SetRange(l->B1.present ? &l->B2 : &l->B1, v, 0, true);
    } else if (kind == "I" && v.size() >= 3) {
        auto* free = std::find_if(l->I, l->I + 8, [](const GprgIEntry& e) { return !e.present; });
        if (free != l->I + 8) *free = {v[0], uint8_t(v[1]), uint8_t(v[2]), true};
    } else if (kind == "R") {
        AddRanges(l->R, 3, v);
    } else if (kind == "E") {
        AddRanges(l->E, 20, v);
    } else if (kind == "WK" && k.size() > 2 && k[2] >= '1' && k[2] <= '4' && v.size() >= 5) {
        auto& wk = l->WK[k[2] - '1'];
        std::copy(v.begin(), v.begin() + 5, wk.w);
        wk.present = true;
    }
}

// --- Tables and K data ---------------------------------------------------------------

// Fills table from the net bytes whose addresses are in the set, ascending.
void FillTable(GprgByte* table, const std::vector<uint16_t>& addresses) {
    const std::set<uint32_t> in(addresses.begin(), addresses.end());
    std::vector<GprgByte> bytes;
    uint32_t address;
    uint8_t data, mask;
    for (int i = 0; CDHGetNettoEntry(i, &address, &data, &mask); ++i) {
        if (in.count(address)) bytes.push_back({uint16_t(address), data, true});
    }
    std::sort(bytes.begin(), bytes.end(), [](const GprgByte& a, const GprgByte& b) { return a.adr < b.adr; });
    if (bytes.size() > size_t(kGprgTableEntries)) bytes.resize(kGprgTableEntries);
    std::copy(bytes.begin(), bytes.end(), table);
}

// The K data: value n of a line to entry n of its type's column. False (nothing
// written for that line) when a line holds more values than entries.
bool FillKData(const std::vector<CbdKLine>& lines) {
    for (const CbdKLine& line : lines) {
        if (line.values.size() > size_t(kGprgKEntries)) return false;
        for (size_t n = 0; n < line.values.size(); ++n) {
            if (line.values[n] < 0) continue;
            GprgSrc.K[n].value[line.type] = uint16_t(line.values[n]);
            GprgSrc.K[n].present[line.type] = true;
        }
    }
    return true;
}

// The net data as list text.
std::string NettoText() {
    std::string text;
    uint32_t address;
    uint8_t data, mask;
    char line[64];
    for (int i = 0; CDHGetNettoEntry(i, &address, &data, &mask); ++i) {
        if (mask == 0xFF)
            std::snprintf(line, sizeof line, "B:%04X,1,%02X\r\n", unsigned(address), data);
        else
            std::snprintf(line, sizeof line, "M:%04X,1,%02X,%02X\r\n", unsigned(address), mask, data);
        text += line;
    }
    return text;
}

// Writes text whole into the file of the write directory: under the name's
// stem with ".tmp" first, renamed over the file once complete, so neither a
// failure nor a run cut off leaves a part-written file under the name. False on
// any failure, which leaves no file of the name (an earlier ECU's net data
// never stands for this one's). A run at once waits for the write directory,
// so neither removes the other's partial file.
bool WriteWhole(const char* name, const std::string& text) {
    const DasWriteLock lock;
    if (!lock.held()) {
        rdi_dele(name);
        return false;
    }
    const std::string partial = std::string(name).substr(0, std::string(name).find('.')) + ".tmp";
    rdi_dele(partial.c_str());  // left by a run that was cut off
    FILE* f = das_fopen(partial.c_str(), "w");
    bool ok = f != nullptr;
    if (f) {
        const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        ok = std::fclose(f) == 0 && written;
    }
    if (ok && rdi_rena(partial.c_str(), name) == 0) return true;
    rdi_dele(partial.c_str());
    rdi_dele(name);
    return false;
}

}  // namespace

void noltCbdClearSources() {
    GprgSrc = GprgSources{};
}

int noltReadVariableList(const char* file) {
    static const char kFn[] = "noltReadVariableList";
    InitVariableArrays();
    FILE* f = recOpen(file, 0);
    if (!f) return Report(4432, kFn, 1, file);
    ListRecord r;
    int rc = 0, read;
    while (rc == 0 && (read = ReadListRecord(f, &r)) != 0) {
        rc = read < 0 ? Report(4434, kFn, 2, file) : SetVariableFswIndexValue(r.id, r.value);
    }
    recClose(f);
    return rc;
}

namespace {

// Whether the selection list is truly missing, after its open failed: without
// one everything is selected, but a list that is there and cannot be opened,
// read or understood selects what it lists, unknown here.
bool MissingSelectList(const char* file) {
    FILE* raw = recOpen(file, REC_OPEN_NO_HEADER);
    if (raw) {
        recClose(raw);
        return false;
    }
    return errno == ENOENT;
}

}  // namespace

int noltReadSelectList(const char* file) {
    static const char kFn[] = "noltReadSelectList";
    ResetSelectList();
    FILE* f = recOpen(file, 0);
    if (!f) return MissingSelectList(file) ? 0 : Report(4432, kFn, 1, file);
    ListRecord r;
    int rc = 0, read;
    while (rc == 0 && (read = ReadListRecord(f, &r)) != 0) {
        const int selected = read < 0 ? -1 : SelectionOf(r.value);
        if (read < 0) {
            rc = Report(4434, kFn, 2, file);
        } else if (selected < 0) {
            rc = Report(4434, kFn, 3, r.keyword);
        } else if (std::strcmp(r.keyword, "ALLE_SCHLUESSELWORTE") == 0) {
            SelectAlleSchluesselworte(selected);
        } else {
            rc = SelectFswIndex(r.id, selected);
        }
    }
    recClose(f);
    return rc;
}

int noltGetNettoFromCbd(const char* cbd, const char* netto_file) {
    static const char kFn[] = "noltGetNettoFromCbd";
    if (int rc = GetNettoFromCbd(cbd, "DUMMY.000", 0)) return rc;
    const CbdWorkArea& w = CBDWork();
    FillTable(GprgSrc.D, w.d_list);
    FillTable(GprgSrc.X, w.x_list);
    for (const CbdLayoutLine& line : w.layout_lines)
        TakeLayoutLine(line, &GprgSrc.layout);
    if (!FillKData(w.k_lines)) return Report(4443, kFn, 1, cbd);
    if (!WriteWhole(netto_file, NettoText())) return Report(4432, kFn, 2, netto_file);
    return 0;
}
