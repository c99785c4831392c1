// Function values read back from net data through the CBD (see layout.h).
#include "coding/cdh/layout.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

#include "coding/base/cem.h"
#include "coding/base/dloread.h"
#include "coding/base/nck_util.h"
#include "coding/base/recread.h"
#include "coding/cdh/ausdruck.h"
#include "coding/cdh/cbd_proc.h"
#include "coding/cdh/cbd_read.h"
#include "coding/cdh/cdhdata.h"
#include "coding/cdh/def_file.h"
#include "coding/cdh/select.h"
#include "coding/cdh/sw_array.h"
#include "platform/path.h"

namespace {

const char kModule[] = "LAYOUT";
const char kWalk[] = "GetNettoLayout";

std::vector<LayoutVariable> g_variables;

// An inner function's code as it is reported again: its small codes as 44xx.
int InnerCode(int rc) {
    return rc >= 30 && rc <= 200 ? 4400 + rc : rc;
}

int Report(const char* function, int code, int step, const char* text = nullptr) {
    return CEMSetError1(code, CEM_TRACE, kModule, function, step, text) - 4400;
}

// Re-records an inner result at the step; the result stays.
int Again(const char* function, int rc, int step, const char* text = nullptr) {
    CEMSetError1(InnerCode(rc), CEM_TRACE, kModule, function, step, text);
    return rc;
}

// The keyword of an id, or its number when the table lacks it.
std::string KeywordOrNumber(uint16_t id, int kind) {
    std::string keyword;
    if (GetKeyWord(id, &keyword, kind) != 0) keyword = std::to_string(id);
    return keyword;
}

std::string FswPswText(uint16_t fsw, uint16_t psw) {
    return "FSW: " + KeywordOrNumber(fsw, DEF_FSW) + ", PSW: " + KeywordOrNumber(psw, DEF_PSW);
}

bool Contains(const std::vector<uint16_t>& list, uint16_t psw) {
    return std::find(list.begin(), list.end(), psw) != list.end();
}

// The unit value of the value bytes from pos on, most significant first.
uint32_t UnitValue(int pos) {
    const CbdWorkArea& w = CBDWork();
    uint32_t value = 0;
    for (int i = 0; i < w.unit; ++i) {
        const int at = pos + i;
        value = value << 8 | (at >= 0 && at < kCbdMaxValues ? w.values[size_t(at)] : 0);
    }
    return value;
}

bool UnitOk() {
    const int unit = CBDWork().unit;
    return unit == 1 || unit == 2 || unit == 4;
}

// Trailing zero bits of a mask byte, at most 7.
int MaskShift(uint8_t m) {
    return std::min(std::countr_zero(m), 7);
}

// One reverse operation. False for an unknown operator and "*" by 0.
bool Undo(const CbdOperation& op, bool keep_sums, uint32_t* value) {
    uint32_t& v = *value;
    const uint32_t n = op.operand;
    switch (op.op) {
        case '!':
            v = ~v;
            return true;
        case '&':
            v |= n;
            return true;
        case '*':
            if (n == 0) return false;
            v /= n;
            return true;
        case '+':
            if (!keep_sums) v -= n;
            return true;
        case '-':
            if (!keep_sums) v += n;
            return true;
        case '/':
            v *= n;
            return true;
        case '>':
            v <<= (n & 31);
            return true;
        case '^':
            v ^= n;
            return true;
        case '|':
            v &= n;
            return true;
        default:
            return false;
    }
}

// --- The walk --------------------------------------------------------------------

// The running state of one walk.
struct Walk {
    FILE* f = nullptr;
    int mode = 0;
    std::string path;
    // The FSW whose PSW records are being compared: its occurrence takes part
    // (evaluated group, selected), its PSWs before this occurrence and the
    // PSWs that matched in it.
    bool live = false;
    uint16_t fsw = 0;
    std::vector<uint16_t> previous, matches;
    uint16_t psw = 0;       // the PSW of the last PSW1 record
    bool mismatch = false;  // that PSW differs from the net data
    uint16_t last_id = 0xFFFF;
};

Walk g_walk;

bool Compare() {
    return (g_walk.mode & LAYOUT_MODE_ALL) == 0;
}

bool Evaluated() {
    const int kind = CBDWork().group_kind;
    return kind == CBD_GROUP_CODING ||
           (kind == CBD_GROUP_MANUFACTURER && (g_walk.mode & LAYOUT_MODE_MANUFACTURER));
}

bool Selected() {
    if (!Compare()) return true;
    int selected = 0;
    GetSelectFsw(CBDWork().group_name.c_str(), CBDWork().fsw, &selected);
    return selected != 0;
}

bool IsPsw(uint16_t id) {
    return id == CBD_PARZUWEISUNG_PSW1 || id == CBD_PARZUWEISUNG_PSW2;
}

// The previous PSWs of an FSW from its slot.
int PreviousPsws(uint16_t fsw, std::vector<uint16_t>* previous) {
    previous->clear();
    uint16_t slot = 0;
    if (int rc = GetParaSwFromArray(fsw, &slot); rc != 0) return rc;
    if (slot == 0) return 0;
    if (slot != kSwSeveralPsw) {
        previous->push_back(slot);
        return 0;
    }
    uint16_t psw = 0;
    for (int more = 1; more;) {
        if (int rc = GetNextParaSwFromMultiArray(fsw, &psw, &more); rc != 0) return rc;
        if (psw != 0 && !Contains(*previous, psw)) previous->push_back(psw);
    }
    return 0;
}

// Before a record: a PSW record that ended counts as a match unless it
// differed; when the FSW's PSW records end, its matches are merged.
int ClosePsws(uint16_t id) {
    Walk& g = g_walk;
    if (!IsPsw(g.last_id) || id == CBD_PARZUWEISUNG_PSW2) return 0;
    if (!g.mismatch) g.matches.push_back(g.psw);
    g.mismatch = false;
    if (id == CBD_PARZUWEISUNG_PSW1 || !g.live) return 0;
    g.live = false;
    return setAndMergePsw(g.fsw, g.previous, g.matches);
}

int OnFsw() {
    Walk& g = g_walk;
    g.matches.clear();
    g.mismatch = false;
    g.live = Evaluated() && Selected();
    if (!g.live) return 0;
    g.fsw = CBDWork().fsw;
    if (int rc = PreviousPsws(g.fsw, &g.previous); rc != 0) return Again(kWalk, rc, 17);
    return 0;
}

// The item's mask when its MASKE bytes are one per unit byte: its values are
// then placed one unit at a time, as the build does. False otherwise: such an
// item is compared byte by byte.
bool UnitMask(uint32_t* mask) {
    const CbdWorkArea& w = CBDWork();
    return UnitOk() && w.mask_count == w.unit && CBDItemMask(w, mask);
}

// What the net data must hold under the mask for each value byte of the PSW
// record whose first byte lies at offset in its item. Each unit of values is
// placed under the unit's mask as one value, the way the build writes it, so
// a field whose bits lie in several bytes reads back whole; bytes beyond the
// record's values count as 0 within their unit.
std::vector<uint8_t> ExpectedBytes(int offset) {
    const CbdWorkArea& w = CBDWork();
    std::vector<uint8_t> expected(size_t(w.value_count));
    uint32_t mask = 0;
    if (!UnitMask(&mask)) {
        for (int i = 0; i < w.value_count; ++i) {
            const uint8_t m = w.mask_count > 0 ? w.mask[size_t((offset + i) % w.mask_count)] : 0;
            const uint8_t v = w.values[size_t(i)];
            expected[size_t(i)] = m == 0xFF ? v : uint8_t(v << MaskShift(m));
        }
        return expected;
    }
    for (int u = 0; u < w.value_count; u += w.unit) {
        uint32_t value = 0;
        for (int j = 0; j < w.unit; ++j)
            value = value << 8 | (u + j < w.value_count ? w.values[size_t(u + j)] : 0);
        value = CBDValueUnderMask(value, mask);
        for (int j = 0; j < w.unit && u + j < w.value_count; ++j)
            expected[size_t(u + j)] = uint8_t(value >> (8 * (w.unit - 1 - j)));
    }
    return expected;
}

// Compares the PSW record's value bytes with the net data under the item's mask.
int ComparePsw(uint16_t id) {
    Walk& g = g_walk;
    const CbdWorkArea& w = CBDWork();
    if (id == CBD_PARZUWEISUNG_PSW1) g.psw = w.psw;
    if (!g.live || !Compare() || (id == CBD_PARZUWEISUNG_PSW2 && g.mismatch)) return 0;
    const int offset = id == CBD_PARZUWEISUNG_PSW2 ? w.psw2_offset : 0;
    const std::vector<uint8_t> expected = ExpectedBytes(offset);
    for (int i = 0; i < w.value_count; ++i) {
        uint8_t data = 0, mask = 0;
        int err = 0;
        CDHGetNettoData(w.wortadr + uint32_t(offset + i), &data, &mask, &err);
        const uint8_t m = w.mask_count > 0 ? w.mask[size_t((offset + i) % w.mask_count)] : 0;
        if ((mask & m) != m) {
            char text[160];
            std::snprintf(text, sizeof text, "%s, NettoMask: %02X, CbdMask: %02X",
                          FswPswText(g.fsw, g.psw).c_str(), mask, m);
            return Report(kWalk, 4504, 7, text);
        }
        if (m != 0xFF) data &= m;
        if (data != expected[size_t(i)]) {
            g.mismatch = true;
            return 0;
        }
    }
    return 0;
}

// Shifts the value bytes of a direct item down as one unit value from the
// lowest bit of the unit's mask, the way the build put it there; the bytes
// hold the net data already cut to their masks. Items whose MASKE bytes are
// not one per unit byte have each byte shifted down from its own mask instead.
void ShiftDirectBytesDown() {
    CbdWorkArea& w = CBDWork();
    uint32_t mask = 0;
    if (!UnitMask(&mask)) {
        for (int i = 0; i < w.value_count; ++i) {
            const uint8_t m = w.mask[size_t(i)];
            const uint8_t v = w.values[size_t(i)];
            if (m != 0xFF) w.values[size_t(i)] = m == 0 ? 0 : uint8_t(v >> std::countr_zero(m));
        }
        return;
    }
    uint32_t bits = 0;
    for (int j = 0; j < w.unit; ++j)
        bits = bits << 8 | w.values[size_t(j)];
    const uint32_t value = CBDValueFromMask(bits, mask);
    for (int j = 0; j < w.unit; ++j)
        w.values[size_t(j)] = uint8_t(value >> (8 * (w.unit - 1 - j)));
}

// The value bytes of a direct item from the net data, shifted down from
// under their masks. 0 or the result.
int ReadDirectBytes() {
    CbdWorkArea& w = CBDWork();
    w.value_count = 0;
    for (int i = 0; i < w.mask_count; ++i) {
        uint8_t data = 0, mask = 0;
        int err = 0;
        CDHGetNettoData(w.wortadr + uint32_t(i), &data, &mask, &err);
        const uint8_t m = w.mask[size_t(i)];
        if ((mask & m) != m) {
            char text[120];
            std::snprintf(text, sizeof text, "FSW: %s, NettoMask: %02X, CbdMask: %02X",
                          KeywordOrNumber(w.fsw, DEF_FSW).c_str(), mask, m);
            return Report(kWalk, 4504, 8, text);
        }
        w.values[size_t(i)] = data & m;
        w.value_count = i + 1;
    }
    ShiftDirectBytesDown();
    return 0;
}

// Splits "NAME[n]" into the name and the character position n - 1 (0
// without suffix). False for n = 0.
bool SplitKeyword(const std::string& keyword, std::string* name, size_t* position) {
    *name = keyword;
    *position = 0;
    const size_t open = keyword.rfind('[');
    if (open == std::string::npos || keyword.back() != ']' || open + 2 >= keyword.size()) return true;
    const std::string digits = keyword.substr(open + 1, keyword.size() - open - 2);
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 5) return true;
    const unsigned long n = std::stoul(digits);
    if (n == 0) return false;
    *name = keyword.substr(0, open);
    *position = n - 1;
    return true;
}

LayoutVariable* FindVariable(const std::string& name) {
    for (LayoutVariable& v : g_variables) {
        if (v.name == name) return &v;
    }
    return nullptr;
}

// Puts the message text of GetStringFromResult into the entry: one character
// at the position, a longer text in place of the whole text (first part) or
// of its last character (further part). 63 when beyond 19 characters.
int StoreText(LayoutVariable* v, size_t position, bool first, int step) {
    const std::string& result = CBDWork().message;
    std::string text = LayoutVariableText(*v);
    if (result.size() == 1) {
        if (position >= kLayoutMaxText) return Report(kWalk, 4463, step, v->name.c_str());
        v->text[position] = result[0];
        return 0;
    }
    if (first) {
        text = result;
    } else {
        if (!text.empty()) text.pop_back();
        text += result;
    }
    if (text.size() > kLayoutMaxText) return Report(kWalk, 4463, step, v->name.c_str());
    v->text.fill(0);
    std::memcpy(v->text.data(), text.data(), text.size());
    return 0;
}

// Turns the direct item's bytes back into the variable value of its keyword.
int EvaluateDirect(bool first) {
    CbdWorkArea& w = CBDWork();
    if (int rc = ReadDirectBytes(); rc != 0) return rc;
    if (int rc = GetDataFromReverseOperation(first ? 0 : 1); rc != 0) return rc;
    if (!UnitOk()) return Report(kWalk, 4442, 9);
    const uint32_t value = UnitValue(0);
    std::string keyword, name;
    size_t position = 0;
    if (int rc = GetKeyWord(w.fsw, &keyword, DEF_FSW); rc != 0) return Again(kWalk, rc, 10);
    if (!SplitKeyword(keyword, &name, &position)) return Report(kWalk, 4505, 10, keyword.c_str());
    name = name.substr(0, kLayoutMaxName);
    LayoutVariable* v = FindVariable(name);
    if (first) {
        if (!v) {
            try {
                g_variables.push_back(LayoutVariable{name, 0, {}});
            } catch (const std::bad_alloc&) {
                return Report(kWalk, 4443, 11);
            }
            v = &g_variables.back();
        }
        v->value = value;
    } else {
        if (!v) return Report(kWalk, 4505, 13, keyword.c_str());
        v->value += value;
    }
    if (int rc = GetStringFromResult(v->value); rc != 0) return rc;
    return StoreText(v, position, first, first ? 12 : 14);
}

int OnDir() {
    const CbdWorkArea& w = CBDWork();
    if (!Evaluated() || !Selected()) return 0;
    uint16_t slot = 0;
    if (int rc = GetParaSwFromArray(w.fsw, &slot); rc != 0) return Again(kWalk, rc, 17);
    const bool first = slot == 0;
    if (first && PutFktParaSwToArray(w.fsw, kSwVariablePsw) != 0) return Report(kWalk, 4452, 17);
    return Compare() ? EvaluateDirect(first) : 0;
}

int OnRecord(uint16_t id) {
    switch (id) {
        case CBD_PARZUWEISUNG_FSW:
            return OnFsw();
        case CBD_PARZUWEISUNG_PSW1:
        case CBD_PARZUWEISUNG_PSW2:
            return Evaluated() ? ComparePsw(id) : 0;
        case CBD_PARZUWEISUNG_DIR:
            return OnDir();
        case CBD_SGID_CODIERINDEX: {
            const CbdWorkArea& w = CBDWork();
            const int index = w.coding_indexes.empty() ? -1 : w.coding_indexes[0];
            if (CheckCodierIndex(g_walk.path.c_str(), index) != 0) return Report(kWalk, 4445, 15);
            return 0;
        }
        case CBD_SPEICHERORG: {
            int err = 0;
            CDHSetDataOrg(CBDWork().unit, CBDWork().msb_first, CBDWork().block, &err);
            return err;
        }
        default:
            return 0;
    }
}

int ReadRecords() {
    Walk& g = g_walk;
    char text[32];
    for (;;) {
        if (recReadRecord(g.f, "") != 0) {
            if (dlGetErrorRc() != -1) return Report(kWalk, 4430, 16);
            // The end of the file closes the last FSW like an FSW record.
            return ClosePsws(CBD_PARZUWEISUNG_FSW);
        }
        const uint16_t id = recGetRecordId();
        std::snprintf(text, sizeof text, "RecordId: %02xh", id);
        if (id >= CBD_RECORD_TYPES) return Report(kWalk, 4450, 6, text);
        if (int rc = CBDHandleRecord(id); rc != 0) return Again(kWalk, rc, 5, text);
        if (int rc = ClosePsws(id); rc != 0) return rc;
        if (int rc = OnRecord(id); rc != 0) return rc;
        g.last_id = id;
    }
}

// Appends one listing line, tab-indented when asked.
void AddLine(std::string* out, const std::string& text, bool indented) {
    if (indented) out->push_back('\t');
    out->append(text);
    out->append("\r\n");
}

// The listing lines of one slot; the keyword buffers are reused from slot to
// slot. 0 or the result.
int SlotLines(uint16_t fsw, uint16_t psw, std::string* keyword, std::string* psw_keyword, std::string* out) {
    static const char kFn[] = "WriteFswPswToFile";
    if (int rc = GetKeyWord(fsw, keyword, DEF_FSW); rc != 0) return Again(kFn, rc, 3);
    if (psw == kSwVariablePsw) {
        std::string name;
        size_t position = 0;
        if (!SplitKeyword(*keyword, &name, &position) || position != 0) return 0;
        const LayoutVariable* v = FindVariable(name.substr(0, kLayoutMaxName));
        if (!v) return Report(kFn, 4461, 6, keyword->c_str());
        AddLine(out, v->name, false);
        AddLine(out, LayoutVariableText(*v), true);
        return 0;
    }
    AddLine(out, *keyword, false);
    if (psw != kSwSeveralPsw) {
        if (int rc = GetKeyWord(psw, psw_keyword, DEF_PSW); rc != 0) return Again(kFn, rc, 5);
        AddLine(out, *psw_keyword, true);
        return 0;
    }
    uint16_t kept = 0;
    for (int more = 1; more;) {
        if (int rc = GetNextParaSwFromMultiArray(fsw, &kept, &more); rc != 0) return Again(kFn, rc, 4);
        if (int rc = GetKeyWord(kept, psw_keyword, DEF_PSW); rc != 0) return Again(kFn, rc, 4);
        AddLine(out, *psw_keyword, true);
    }
    return 0;
}

}  // namespace

const std::vector<LayoutVariable>& LayoutVariables() {
    return g_variables;
}

std::string LayoutVariableText(const LayoutVariable& v) {
    return std::string(v.text.data(), strnlen(v.text.data(), v.text.size()));
}

void LayoutSetVariable(const std::string& name, uint32_t value, const std::string& text) {
    LayoutVariable* v = FindVariable(name.substr(0, kLayoutMaxName));
    if (!v) {
        g_variables.push_back(LayoutVariable{name.substr(0, kLayoutMaxName), 0, {}});
        v = &g_variables.back();
    }
    v->value = value;
    v->text.fill(0);
    text.copy(v->text.data(), kLayoutMaxText);
}

void LayoutFreeVariables() {
    std::vector<LayoutVariable>().swap(g_variables);
}

int GetLayoutFromCbd(const char* cbd, int mode) {
    static const char kFn[] = "GetLayoutFromCbd";
    const std::string name = cbd ? cbd : "";
    std::string path, container;
    if (int rc = CBDResolvePath(kModule, kFn, 1, name, &path, &container); rc != 0) return rc;
    ResetLayoutDataCounts();
    if (mode != 0 && (mode & (LAYOUT_MODE_MANUFACTURER | LAYOUT_MODE_ALL)) == 0) return Report(kFn, 4505, 4);
    return GetNettoLayout(name, path, container, mode);
}

int GetNettoLayout(const std::string& cbd, const std::string& path, const std::string& container, int mode) {
    recResetOptionalFlag();
    CBDWork().group_kind = CBD_GROUP_NONE;
    InitFktParaSwArray();
    InitFktParaSwMultiArray();
    CBDResetKennungLists();
    LayoutFreeVariables();
    try {
        g_variables.reserve(10);
    } catch (const std::bad_alloc&) {
        return Report(kWalk, 4443, 1);
    }
    g_walk = Walk{};
    g_walk.mode = mode;
    g_walk.path = path;
    g_walk.f = CBDOpen(cbd, path, container);
    if (!g_walk.f) return Report(kWalk, 4432, 2, path.c_str());
    if (GetCbdRecIds() != 0) Report(kWalk, 4450, 3);
    const int rc =
        CheckFileName(path.c_str(), g_walk.f) != 0 ? Report(kWalk, 4446, 4, path.c_str()) : ReadRecords();
    recClose(g_walk.f);
    g_walk.f = nullptr;
    return rc;
}

int setAndMergePsw(uint16_t fsw, const std::vector<uint16_t>& previous,
                   const std::vector<uint16_t>& matches) {
    static const char kFn[] = "setAndMergePsw";
    if (previous.empty()) {
        std::vector<uint16_t> store = matches;
        uint16_t placeholder = 0;
        if (store.empty() && GetKeyId("xxxxx", &placeholder, DEF_PSW) == 0) store.push_back(placeholder);
        for (uint16_t psw : store) {
            if (int rc = PutFktParaSwToMultiArray(fsw, psw); rc != 0)
                return Again(kFn, rc, 2, FswPswText(fsw, psw).c_str());
        }
        return 0;
    }
    const std::string fsw_text = "FSW: " + KeywordOrNumber(fsw, DEF_FSW);
    if (previous.size() == 1) {
        if (matches.empty()) return Report(kFn, 4459, 1, fsw_text.c_str());
        if (!Contains(matches, previous[0]))
            return Report(kFn, 4440, 8, FswPswText(fsw, previous[0]).c_str());
        return 0;
    }
    if (matches.empty()) return Report(kFn, 4459, 9, fsw_text.c_str());
    std::vector<uint16_t> kept;
    for (uint16_t psw : previous) {
        if (Contains(matches, psw)) kept.push_back(psw);
    }
    // A single match must be one of the PSWs before; several need one in common.
    if (kept.empty() && matches.size() == 1)
        return Report(kFn, 4440, 11, FswPswText(fsw, matches[0]).c_str());
    if (kept.empty()) return Report(kFn, 4440, 12, "Keine Schnittmenge fuer PSW's gefunden");
    const int step = matches.size() == 1 ? 10 : 13;
    for (uint16_t psw : previous) {
        if (Contains(kept, psw)) continue;
        if (int rc = RemoveFktParaSwFromMultiArray(fsw, psw); rc != 0)
            return Again(kFn, rc, step, FswPswText(fsw, psw).c_str());
    }
    return 0;
}

int GetDataFromReverseOperation(int keep_sums) {
    static const char kFn[] = "GetDataFromReverseOperation";
    CbdWorkArea& w = CBDWork();
    if (!UnitOk()) return Report(kFn, 4442, 1);
    if (w.mask_count <= 0) return Report(kFn, 4442, 3);
    uint32_t value = UnitValue(0);
    for (int i = w.operation_count - 1; i >= 0; --i) {
        const CbdOperation& op = w.operations[size_t(i)];
        if (!Undo(op, keep_sums != 0, &value)) {
            char text[32];
            std::snprintf(text, sizeof text, "Operation: '%c'", op.op);
            return Report(kFn, 4437, 2, text);
        }
    }
    w.value_count = 0;
    for (int k = 0; k < w.byteadr; k += w.mask_count) {
        if (k + w.unit > kCbdMaxValues) return Report(kFn, 4443, 1);
        for (int b = 0; b < w.unit; ++b)
            w.values[size_t(k + b)] = uint8_t(value >> (8 * (w.unit - 1 - b)));
        w.value_count = k + w.unit;
    }
    return 0;
}

int GetStringFromResult(uint32_t value) {
    static const char kFn[] = "GetStringFromResult";
    CbdWorkArea& w = CBDWork();
    char text[40];
    switch (w.einheit) {
        case 'A':
            if (value > 35) {
                std::snprintf(text, sizeof text, "Wert: %xh", value);
                return Report(kFn, 4465, 1, text);
            }
            w.message = std::string(1, char(value < 10 ? '0' + value : value + 55));
            return 0;
        case 'a': {
            const char c = char(value);
            w.message = c == 0 ? std::string() : std::string(1, c);
            return 0;
        }
        case 'b': {
            std::string bits;
            for (int i = 31 - std::countl_zero(value | 1); i >= 0; --i)
                bits += (value >> i) & 1 ? '1' : '0';
            w.message = bits;
            return 0;
        }
        case 'd':
            w.message = std::to_string(value);
            return 0;
        case 'h':
            std::snprintf(text, sizeof text, "%x", value);
            w.message = text;
            return 0;
        default:
            std::snprintf(text, sizeof text, "Einheit: '%c'", w.einheit);
            return Report(kFn, 4437, 2, text);
    }
}

int LayoutFswPswText(std::string* text) {
    text->clear();
    std::string keyword, psw_keyword;
    for (int fsw = 0; fsw < kSwFswCount; ++fsw) {
        uint16_t psw = 0;
        if (int rc = GetParaSwFromArray(uint16_t(fsw), &psw); rc != 0)
            return Again("WriteFswPswToFile", rc, 2);
        if (psw == 0) continue;
        if (int rc = SlotLines(uint16_t(fsw), psw, &keyword, &psw_keyword, text); rc != 0) return rc;
    }
    return 0;
}

int WriteFswPswToFile(const char* file) {
    std::string text;
    if (int rc = LayoutFswPswText(&text); rc != 0) return rc;
    if (!file || platform::PathWriteFileAtomic(file, text) != 0)
        return Report("WriteFswPswToFile", 4433, 1, file ? file : "");
    return 0;
}
