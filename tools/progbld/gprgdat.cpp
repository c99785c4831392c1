// Coding-data fields of progbld's templates (see gprgdat.h).
#include "tools/progbld/gprgdat.h"

#include <algorithm>
#include <cstring>

#include "tools/progbld/gprgord.h"

GprgSources GprgSrc;
DataChunk GprgChunk;

namespace {

// How a field cuts its chunks.
enum Rule {
    R_FORWARD,     // forward run in a table
    R_BACKWARD,    // backward run in a table
    R_WORDS,       // whole words of a forward run
    R_WORDS_SWAP,  // the same, the bytes of each word exchanged
    R_LAST_EVEN,   // the last byte of the first run that ends at an even address
    R_FIRST_ODD,   // the first byte of the first run that begins at an odd address
    R_KDATA,       // the next K-data entry of a type
    R_IDATA,       // the next I entry
    R_RANGES,      // range list E or R
    R_AREA,        // chunks of an area
    R_AREA_WORDS,  // words of an area
    R_AREA_EVEN,   // an area's last byte when even
    R_AREA_ODD,    // an area's first byte when odd
    R_G_WORDS,     // words of the 4 bytes at the next G address
    R_G_EVEN,
    R_G_ODD,
    R_LIMITED,  // forward run in a table limited to a layout range at block start
    R_WPL,      // FF bytes as many as the range WP holds
    R_WL,       // the value WL
    R_WA,       // the WA byte
    R_Z6,       // the ZCS bytes in two chunks
    R_F6,       // the packed VIN in one chunk
    R_BC,       // the third value of a B range
    R_BC_EVEN,
    R_BC_ODD,
    R_NONE,  // no rule: delivers nothing
};

enum Table { TB_D, TB_X };

// Where an area, a range or a limit comes from.
enum Source {
    S_NONE,
    S_T,
    S_U,
    S_WF,
    S_WH,
    S_Z,
    S_ZL,  // the area Z filled with FF
    S_P,
    S_S,
    S_B1,
    S_B2,
    S_E,
    S_R,
    S_RL,  // the ranges R filled with FF
    S_WD,
    S_WS,
    S_WP,
    S_WC,
    S_WT,
};

struct Field {
    const char* name;
    Rule rule;
    Table table;
    Source source;
    int arg;  // K data: the identification type; else 0
    int lo;   // fixed bounds the field requires, -1 for any
    int hi;
};

// In the order in which fields are served.
const Field kFields[kGprgFields] = {
    {.name = "#D_DATA", .rule = R_FORWARD, .table = TB_D, .source = S_NONE, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#IDCD_D", .rule = R_KDATA, .table = TB_D, .source = S_NONE, .arg = 5, .lo = -1, .hi = -1},
    {.name = "#IDHW_D", .rule = R_KDATA, .table = TB_D, .source = S_NONE, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#IDSW_D", .rule = R_KDATA, .table = TB_D, .source = S_NONE, .arg = 1, .lo = -1, .hi = -1},
    {.name = "#I_DATA", .rule = R_IDATA, .table = TB_D, .source = S_NONE, .arg = 0, .lo = 1, .hi = 1},
    {.name = "#E_DATA", .rule = R_RANGES, .table = TB_D, .source = S_E, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#R_DATA", .rule = R_RANGES, .table = TB_D, .source = S_R, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#D_WORD", .rule = R_WORDS, .table = TB_D, .source = S_NONE, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#DWWORD", .rule = R_WORDS_SWAP, .table = TB_D, .source = S_NONE, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#D_EVEN", .rule = R_LAST_EVEN, .table = TB_D, .source = S_NONE, .arg = 0, .lo = 1, .hi = 1},
    {.name = "#D_ODD_", .rule = R_FIRST_ODD, .table = TB_D, .source = S_NONE, .arg = 0, .lo = 1, .hi = 1},
    {.name = "#G_WORD", .rule = R_G_WORDS, .table = TB_D, .source = S_NONE, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#G_EVEN", .rule = R_G_EVEN, .table = TB_D, .source = S_NONE, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#G_ODD_", .rule = R_G_ODD, .table = TB_D, .source = S_NONE, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#T_WORD", .rule = R_AREA_WORDS, .table = TB_D, .source = S_T, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#T_DATA", .rule = R_AREA, .table = TB_D, .source = S_T, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#T_EVEN", .rule = R_AREA_EVEN, .table = TB_D, .source = S_T, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#T_ODD_", .rule = R_AREA_ODD, .table = TB_D, .source = S_T, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#WDDATA", .rule = R_LIMITED, .table = TB_D, .source = S_WD, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#WSDATA", .rule = R_LIMITED, .table = TB_D, .source = S_WS, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#WPXDAT", .rule = R_LIMITED, .table = TB_X, .source = S_WP, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#WPLDAT", .rule = R_WPL, .table = TB_D, .source = S_WP, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#WCXDAT", .rule = R_LIMITED, .table = TB_X, .source = S_WC, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#WTDATA", .rule = R_LIMITED, .table = TB_D, .source = S_WT, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#WLDATA", .rule = R_WL, .table = TB_D, .source = S_NONE, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#WADATA", .rule = R_WA, .table = TB_D, .source = S_NONE, .arg = 0, .lo = 1, .hi = 1},
    {.name = "#U_WORD", .rule = R_AREA_WORDS, .table = TB_D, .source = S_U, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#U_DATA", .rule = R_AREA, .table = TB_D, .source = S_U, .arg = 0, .lo = 3, .hi = 3},
    {.name = "#WFDATA", .rule = R_AREA, .table = TB_D, .source = S_WF, .arg = 0, .lo = 2, .hi = 2},
    {.name = "#WHDATA", .rule = R_AREA, .table = TB_D, .source = S_WH, .arg = 0, .lo = 3, .hi = 3},
    {.name = "#U_EVEN", .rule = R_AREA_EVEN, .table = TB_D, .source = S_U, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#U_ODD_", .rule = R_AREA_ODD, .table = TB_D, .source = S_U, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#Z_WORD", .rule = R_AREA_WORDS, .table = TB_D, .source = S_Z, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#Z6DATA", .rule = R_Z6, .table = TB_D, .source = S_NONE, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#F6DATA", .rule = R_F6, .table = TB_D, .source = S_NONE, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#ZLWORD", .rule = R_AREA_WORDS, .table = TB_D, .source = S_ZL, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#RLDATA", .rule = R_RANGES, .table = TB_D, .source = S_RL, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#Z_EVEN", .rule = R_AREA_EVEN, .table = TB_D, .source = S_Z, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#Z_ODD_", .rule = R_AREA_ODD, .table = TB_D, .source = S_Z, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#DRDATA", .rule = R_BACKWARD, .table = TB_D, .source = S_NONE, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#IDVN_D", .rule = R_KDATA, .table = TB_D, .source = S_NONE, .arg = 2, .lo = -1, .hi = -1},
    {.name = "#IDGP_D", .rule = R_KDATA, .table = TB_D, .source = S_NONE, .arg = 3, .lo = -1, .hi = -1},
    {.name = "#IDPN_D", .rule = R_KDATA, .table = TB_D, .source = S_NONE, .arg = 4, .lo = -1, .hi = -1},
    {.name = "#X_DATA", .rule = R_FORWARD, .table = TB_X, .source = S_NONE, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#XRDATA", .rule = R_BACKWARD, .table = TB_X, .source = S_NONE, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#X_WORD", .rule = R_WORDS, .table = TB_X, .source = S_NONE, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#X_EVEN", .rule = R_LAST_EVEN, .table = TB_X, .source = S_NONE, .arg = 0, .lo = 1, .hi = 1},
    {.name = "#X_ODD_", .rule = R_FIRST_ODD, .table = TB_X, .source = S_NONE, .arg = 0, .lo = 1, .hi = 1},
    {.name = "#P_DATA", .rule = R_AREA, .table = TB_D, .source = S_P, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#S_DATA", .rule = R_AREA, .table = TB_D, .source = S_S, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#B_DATA", .rule = R_AREA, .table = TB_D, .source = S_B1, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#B_WORD", .rule = R_AREA_WORDS, .table = TB_D, .source = S_B1, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#B_EVEN", .rule = R_AREA_EVEN, .table = TB_D, .source = S_B1, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#B_ODD_", .rule = R_AREA_ODD, .table = TB_D, .source = S_B1, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#BCDATA", .rule = R_BC, .table = TB_D, .source = S_B1, .arg = 0, .lo = 1, .hi = 1},
    {.name = "#BCEVEN", .rule = R_BC_EVEN, .table = TB_D, .source = S_B1, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#BCODD_", .rule = R_BC_ODD, .table = TB_D, .source = S_B1, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#B2_DAT", .rule = R_AREA, .table = TB_D, .source = S_B2, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#B2_WOR", .rule = R_AREA_WORDS, .table = TB_D, .source = S_B2, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#B2_EVE", .rule = R_AREA_EVEN, .table = TB_D, .source = S_B2, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#B2_ODD", .rule = R_AREA_ODD, .table = TB_D, .source = S_B2, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#BC2EVE", .rule = R_BC_EVEN, .table = TB_D, .source = S_B2, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#BC2ODD", .rule = R_BC_ODD, .table = TB_D, .source = S_B2, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#IDSNRD", .rule = R_NONE, .table = TB_D, .source = S_NONE, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#IDSNR2", .rule = R_NONE, .table = TB_D, .source = S_NONE, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#IDSNR4", .rule = R_NONE, .table = TB_D, .source = S_NONE, .arg = 0, .lo = -1, .hi = -1},
    {.name = "#WKDATA", .rule = R_NONE, .table = TB_D, .source = S_NONE, .arg = 0, .lo = -1, .hi = -1},
};

struct FieldState {
    bool block_start = false;  // a block has closed; cleared by the first rule that looks at it
    int round = -1;            // raised after each instruction with a data field
    int pos = 0;               // table position (also walks the K data)
    int end = kGprgTableEntries - 1;
    int start = 0;
    int back = kGprgTableEntries - 1;  // backward position
    bool area_started = false;         // the area cursor was set in this block
    int cursor = 0;                    // area cursor
    int range = 0;                     // current range of E or R
    int range_cursor = -1;             // in the current range; -1 not begun
    int r_byte = 0;                    // running index into the packed ZCS
    int g = 0;                         // next G address
    int i = 0;                         // next I entry
    bool range_all = true;             // the 'B' range of the templates
    uint16_t range_first = 0;
    uint16_t range_last = 0xFFFF;
    bool range_mark = false;
    int served = 0;  // chunks delivered since the reset
};

FieldState g_state;

// A chunk under construction; committed to GprgChunk only when whole.
struct Cut {
    int adr = 0;
    int count = 0;
    std::vector<uint8_t> data;
};

// An area: first and last address and the bytes it holds (null: none; ff: FF).
struct Area {
    bool present = false;
    int a = 0;
    int b = -1;
    const uint8_t* data = nullptr;
    bool ff = false;
};

Area FixedArea(const GprgAddr& at, int size, const uint8_t* data, bool ff = false) {
    return Area{at.present, at.adr, at.adr + size - 1, data, ff};
}

Area RangeArea(const GprgRange& r) {
    return Area{r.present, r.first, r.last, nullptr, false};
}

Area AreaOf(Source s) {
    const GprgLayout& l = GprgSrc.layout;
    switch (s) {
        case S_T:
            return FixedArea(l.T, 5, GprgOrder.FGJ);
        case S_U:
            return FixedArea(l.U, 3, GprgOrder.Date);
        case S_WF:
            return FixedArea(l.WF, 2, GprgOrder.Zero);
        case S_WH:
            return FixedArea(l.WH, 3, GprgOrder.Dealer);
        case S_Z:
            return FixedArea(l.Z, 20, GprgOrder.Zcs);
        case S_ZL:
            return FixedArea(l.Z, 20, nullptr, true);
        case S_P:
            return RangeArea(l.P);
        case S_S:
            return RangeArea(l.S);
        case S_B1:
            return RangeArea(l.B1);
        case S_B2:
            return RangeArea(l.B2);
        default:
            return Area{};
    }
}

// The bytes of an area from address at on, n of them.
std::vector<uint8_t> AreaBytes(const Area& area, int at, int n) {
    if (area.ff) return std::vector<uint8_t>(size_t(n), 0xFF);
    if (!area.data) return {};
    return std::vector<uint8_t>(area.data + (at - area.a), area.data + (at - area.a) + n);
}

const GprgByte* TableOf(Table t) {
    return t == TB_D ? GprgSrc.D : GprgSrc.X;
}

bool Present(const GprgByte* t, int i) {
    return i >= 0 && i < kGprgTableEntries && t[i].present;
}

// Entries of the run from index i on, at most max, not beyond the end index.
int RunLength(const GprgByte* t, int i, int max) {
    int n = 0;
    while (n < max && i + n <= g_state.end && Present(t, i + n) &&
           (n == 0 || t[i + n].adr == t[i + n - 1].adr + 1))
        ++n;
    return n;
}

Cut TableCut(const GprgByte* t, int i, int n) {
    Cut cut;
    cut.adr = t[i].adr;
    cut.count = n;
    for (int k = 0; k < n; ++k)
        cut.data.push_back(t[i + k].value);
    return cut;
}

int Forward(const GprgByte* t, int lo, int hi, Cut* cut) {
    const int n = RunLength(t, g_state.pos, hi);
    if (n == 0) return GPRG_CHUNK_NONE;
    if (n < lo) return GPRG_CHUNK_ERROR;
    *cut = TableCut(t, g_state.pos, n);
    g_state.pos += n;
    return GPRG_CHUNK_OK;
}

int Backward(const GprgByte* t, int lo, int hi, Cut* cut) {
    FieldState& s = g_state;
    while (s.back >= s.start && !Present(t, s.back))
        --s.back;
    if (s.back < s.start) return GPRG_CHUNK_NONE;
    int n = 0;
    while (n < hi && s.back - n >= s.start && Present(t, s.back - n) &&
           (n == 0 || t[s.back - n].adr + 1 == t[s.back - n + 1].adr))
        ++n;
    if (n == 0) return GPRG_CHUNK_NONE;
    if (n < lo) return GPRG_CHUNK_ERROR;
    *cut = TableCut(t, s.back - n + 1, n);
    s.back -= n;
    return GPRG_CHUNK_OK;
}

// Whole words of the runs: a leading byte at an odd address and a trailing byte
// that leaves an odd count are dropped; a run without a whole word is skipped.
int Words(const GprgByte* t, int lo, int hi, bool swap, Cut* cut) {
    if (lo % 2 || hi % 2) return GPRG_CHUNK_ERROR;
    for (;;) {
        const int first = g_state.pos;
        const bool odd = Present(t, first) && t[first].adr % 2;
        const int n = RunLength(t, first, hi + (odd ? 1 : 0));
        if (n == 0) return GPRG_CHUNK_NONE;
        g_state.pos += n;
        const int from = first + (odd ? 1 : 0);
        const int count = (n - (odd ? 1 : 0)) & ~1;
        if (count == 0) continue;
        if (count < lo) return GPRG_CHUNK_ERROR;
        *cut = TableCut(t, from, count);
        if (swap) {
            for (int k = 0; k + 1 < count; k += 2)
                std::swap(cut->data[size_t(k)], cut->data[size_t(k) + 1]);
        }
        return GPRG_CHUNK_OK;
    }
}

// Walks whole runs from the table position to the first that ends at an even
// address (even) or begins at an odd one (!even); one byte of it.
int RunEdge(const GprgByte* t, bool even, Cut* cut) {
    for (;;) {
        const int first = g_state.pos;
        const int n = RunLength(t, first, kGprgTableEntries);
        if (n == 0) return GPRG_CHUNK_NONE;
        g_state.pos += n;
        const int last = first + n - 1;
        if (even && t[last].adr % 2 == 0) {
            *cut = TableCut(t, last, 1);
            return GPRG_CHUNK_OK;
        }
        if (!even && t[first].adr % 2) {
            *cut = TableCut(t, first, 1);
            cut->adr -= 1;  // the even address of its word
            return GPRG_CHUNK_OK;
        }
    }
}

int KData(int type, Cut* cut) {
    FieldState& s = g_state;
    if (s.pos < 0 || s.pos >= kGprgKEntries || !GprgSrc.K[s.pos].present[type]) return GPRG_CHUNK_NONE;
    cut->adr = GprgChunk.adr;
    cut->count = GprgChunk.count;
    cut->data = {uint8_t(GprgSrc.K[s.pos].value[type] & 0xFF)};
    ++s.pos;
    return GPRG_CHUNK_OK;
}

int IData(Cut* cut) {
    FieldState& s = g_state;
    if (s.i >= 8 || !GprgSrc.layout.I[s.i].present) return GPRG_CHUNK_NONE;
    const GprgIEntry& e = GprgSrc.layout.I[s.i++];
    cut->adr = e.adr;
    cut->count = 2;
    cut->data = {e.b2, uint8_t(~e.b1)};
    return GPRG_CHUNK_OK;
}

// n bytes from cursor to the area's end, at most hi; words: from an even address
// and an even count.
int AreaStep(const Area& area, int lo, int hi, bool words, int* cursor, Cut* cut) {
    int at = *cursor;
    if (words && at % 2) ++at;
    int n = std::min(area.b - at + 1, hi);
    if (words) n &= ~1;
    if (n <= 0) return GPRG_CHUNK_NONE;
    if (n < lo) return GPRG_CHUNK_ERROR;
    cut->adr = at;
    cut->count = n;
    cut->data = AreaBytes(area, at, n);
    *cursor = at + n;
    return GPRG_CHUNK_OK;
}

int AreaChunk(Source src, int lo, int hi, bool words, Cut* cut) {
    if (words && (lo % 2 || hi % 2)) return GPRG_CHUNK_ERROR;
    const Area area = AreaOf(src);
    if (!area.present) return GPRG_CHUNK_NONE;
    if (!g_state.area_started) {
        g_state.area_started = true;
        g_state.cursor = area.a;
    }
    return AreaStep(area, lo, hi, words, &g_state.cursor, cut);
}

// True once per block: the block-start mark, cleared by the rule that asks.
bool TakeBlockStart() {
    const bool was = g_state.block_start;
    g_state.block_start = false;
    return was;
}

// The last byte of an area when its address is even, or the first when odd
// (reported at the even address below it).
int AreaEdge(const Area& area, bool even, Cut* cut) {
    if (!area.present) return GPRG_CHUNK_NONE;
    const int at = even ? area.b : area.a;
    if ((at % 2 == 0) != even) return GPRG_CHUNK_NONE;
    cut->adr = even ? at : at - 1;
    cut->count = 1;
    cut->data = AreaBytes(area, at, 1);
    return GPRG_CHUNK_OK;
}

int GArea(Rule rule, int lo, int hi, Cut* cut) {
    if (rule == R_G_WORDS && (lo % 2 || hi % 2)) return GPRG_CHUNK_ERROR;
    FieldState& s = g_state;
    if (s.g >= 2 || !GprgSrc.layout.G[s.g].present) return GPRG_CHUNK_NONE;
    const Area area = FixedArea(GprgSrc.layout.G[s.g++], 4, GprgOrder.FGG);
    if (rule == R_G_EVEN) return AreaEdge(area, true, cut);
    if (rule == R_G_ODD) return AreaEdge(area, false, cut);
    int cursor = area.a;
    return AreaStep(area, lo, hi, true, &cursor, cut);
}

const GprgRange* RangeList(Source src, int* size) {
    if (src == S_E) {
        *size = 20;
        return GprgSrc.layout.E;
    }
    *size = 3;
    return GprgSrc.layout.R;
}

int Ranges(Source src, int lo, int hi, Cut* cut) {
    FieldState& s = g_state;
    int size = 0;
    const GprgRange* list = RangeList(src, &size);
    if (s.range >= size || !list[s.range].present) return GPRG_CHUNK_NONE;
    const GprgRange& r = list[s.range];
    if (s.range_cursor < 0) s.range_cursor = r.first;
    const Area area{true, r.first, r.last, nullptr, src == S_RL};
    int cursor = s.range_cursor;
    const int result = AreaStep(area, lo, hi, false, &cursor, cut);
    if (result != GPRG_CHUNK_OK) return result;
    if (src == S_R) {
        // The packed ZCS runs on from chunk to chunk, from its start again when a
        // chunk begins the first range.
        int from = cut->adr == list[0].first && s.range == 0 ? 0 : s.r_byte;
        if (from + cut->count > int(sizeof GprgOrder.ZcsP)) return GPRG_CHUNK_ERROR;
        cut->data.assign(GprgOrder.ZcsP + from, GprgOrder.ZcsP + from + cut->count);
        s.r_byte = from + cut->count;
    }
    s.range_cursor = cursor;
    if (cursor > r.last) {
        ++s.range;
        s.range_cursor = -1;
    }
    return GPRG_CHUNK_OK;
}

const GprgRange& LimitRange(Source src) {
    const GprgLayout& l = GprgSrc.layout;
    switch (src) {
        case S_WD:
            return l.WD;
        case S_WS:
            return l.WS;
        case S_WP:
            return l.WP;
        case S_WC:
            return l.WC;
        default:
            return l.WT;
    }
}

int Limited(const Field& f, int lo, int hi, Cut* cut) {
    const GprgByte* t = TableOf(f.table);
    if (TakeBlockStart()) {
        const GprgRange& r = LimitRange(f.source);
        if (!r.present || gprgDatLimitTable(t, r.first, r.last) != 0) return GPRG_CHUNK_ERROR;
    }
    return Forward(t, lo, hi, cut);
}

int Filled(int n, int adr, Cut* cut) {
    cut->adr = adr;
    cut->count = n;
    cut->data.assign(size_t(n), 0xFF);
    return GPRG_CHUNK_OK;
}

int WpLength(int lo, int hi, Cut* cut) {
    if (!TakeBlockStart()) return GPRG_CHUNK_NONE;
    const GprgRange& wp = GprgSrc.layout.WP;
    const int n = wp.last - wp.first + 1;
    if (!wp.present || n < lo || n > hi) return GPRG_CHUNK_ERROR;
    return Filled(n, 0, cut);
}

int WlValue(int lo, int hi, Cut* cut) {
    if (!TakeBlockStart()) return GPRG_CHUNK_NONE;
    const GprgAddr& wl = GprgSrc.layout.WL;
    if (!wl.present || lo > 2 || hi < 2) return GPRG_CHUNK_ERROR;
    cut->adr = 0;
    cut->count = 2;
    cut->data = {uint8_t(wl.adr >> 8), uint8_t(wl.adr)};
    return GPRG_CHUNK_OK;
}

int WaByte(Cut* cut) {
    const GprgAddr& wa = GprgSrc.layout.WA;
    if (!wa.present) return GPRG_CHUNK_ERROR;
    cut->adr = wa.adr;
    cut->count = 1;
    cut->data = {wa.byte};
    return GPRG_CHUNK_LAST;
}

// The 20 ZCS bytes in two chunks of hi bytes (the second filled with FF); hi
// must let both chunks hold them.
int Z6(int hi, Cut* cut) {
    const int round = g_state.round;
    if (round > 0) return GPRG_CHUNK_NONE;
    if (hi > 20 || 2 * hi < 20) return GPRG_CHUNK_ERROR;
    const uint8_t* zcs = GprgOrder.Zcs;
    Filled(hi, round < 0 ? 4 : 5, cut);
    if (round < 0)
        std::copy(zcs, zcs + hi, cut->data.begin());
    else
        std::copy(zcs + hi, zcs + 20, cut->data.begin());
    return GPRG_CHUNK_OK;
}

int F6(int hi, Cut* cut) {
    if (g_state.round >= 0) return GPRG_CHUNK_NONE;
    if (hi < 14) return GPRG_CHUNK_ERROR;
    Filled(hi, 1, cut);
    std::copy(GprgOrder.F6, GprgOrder.F6 + 14, cut->data.begin());
    return GPRG_CHUNK_OK;
}

int BThird(Rule rule, Source src, Cut* cut) {
    if (!TakeBlockStart()) return GPRG_CHUNK_NONE;
    const GprgRange& b = src == S_B1 ? GprgSrc.layout.B1 : GprgSrc.layout.B2;
    if (!b.present) return GPRG_CHUNK_NONE;
    const bool odd = b.third % 2;
    if ((rule == R_BC_EVEN && odd) || (rule == R_BC_ODD && !odd)) return GPRG_CHUNK_NONE;
    cut->adr = rule == R_BC_ODD ? b.third - 1 : b.third;
    cut->count = 1;
    return GPRG_CHUNK_OK;
}

int Serve(const Field& f, int lo, int hi, Cut* cut) {
    const GprgByte* t = TableOf(f.table);
    switch (f.rule) {
        case R_FORWARD:
            return Forward(t, lo, hi, cut);
        case R_BACKWARD:
            return Backward(t, lo, hi, cut);
        case R_WORDS:
            return Words(t, lo, hi, false, cut);
        case R_WORDS_SWAP:
            return Words(t, lo, hi, true, cut);
        case R_LAST_EVEN:
            return RunEdge(t, true, cut);
        case R_FIRST_ODD:
            return RunEdge(t, false, cut);
        case R_KDATA:
            return KData(f.arg, cut);
        case R_IDATA:
            return IData(cut);
        case R_RANGES:
            return Ranges(f.source, lo, hi, cut);
        case R_AREA:
            return AreaChunk(f.source, lo, hi, false, cut);
        case R_AREA_WORDS:
            return AreaChunk(f.source, lo, hi, true, cut);
        case R_AREA_EVEN:
        case R_AREA_ODD:
            if (!TakeBlockStart()) return GPRG_CHUNK_NONE;
            return AreaEdge(AreaOf(f.source), f.rule == R_AREA_EVEN, cut);
        case R_G_WORDS:
        case R_G_EVEN:
        case R_G_ODD:
            return GArea(f.rule, lo, hi, cut);
        case R_LIMITED:
            return Limited(f, lo, hi, cut);
        case R_WPL:
            return WpLength(lo, hi, cut);
        case R_WL:
            return WlValue(lo, hi, cut);
        case R_WA:
            return WaByte(cut);
        case R_Z6:
            return Z6(hi, cut);
        case R_F6:
            return F6(hi, cut);
        case R_BC:
        case R_BC_EVEN:
        case R_BC_ODD:
            return BThird(f.rule, f.source, cut);
        case R_NONE:
            break;
    }
    return GPRG_CHUNK_OK;
}

}  // namespace

int gprgDatFieldIndex(const char* name) {
    if (!name || strnlen(name, 7) < 7) return -1;
    for (int i = 0; i < kGprgFields; ++i) {
        if (std::strncmp(kFields[i].name, name, 7) == 0) return i;
    }
    return -1;
}

const char* gprgDatFieldName(int field) {
    return field >= 0 && field < kGprgFields ? kFields[field].name : "";
}

void gprgDatReset() {
    g_state = FieldState{};
    GprgChunk = DataChunk{};
}

void gprgDatBlockClosed() {
    const FieldState old = g_state;
    g_state = FieldState{};
    g_state.range_all = old.range_all;
    g_state.range_first = old.range_first;
    g_state.range_last = old.range_last;
    g_state.served = old.served;
    g_state.block_start = true;
    g_state.range_mark = true;
}

int gprgDatServed() {
    return g_state.served;
}

int gprgDatRound() {
    return g_state.round;
}

void gprgDatNextRound() {
    ++g_state.round;
}

void gprgDatSetRange(bool all, uint16_t first, uint16_t last) {
    g_state.range_all = all;
    g_state.range_first = all ? 0 : first;
    g_state.range_last = all ? 0xFFFF : last;
    if (all) g_state.range_mark = false;
}

int gprgDatApplyRange(int field) {
    if (field < 0 || field >= kGprgFields) return -1;
    const char kind = kFields[field].name[1];
    if ((kind != 'D' && kind != 'X') || !g_state.range_mark || g_state.range_all) return 0;
    g_state.range_mark = false;
    return gprgDatLimitTable(kind == 'D' ? GprgSrc.D : GprgSrc.X, g_state.range_first, g_state.range_last);
}

int gprgDatLimitTable(const GprgByte* table, uint16_t first, uint16_t last) {
    if (first > last) return -1;
    int i = 0;
    while (Present(table, i) && table[i].adr < first)
        ++i;
    if (!Present(table, i) || table[i].adr > last) return -1;
    int j = i;
    while (Present(table, j + 1) && table[j + 1].adr <= last)
        ++j;
    g_state.pos = g_state.start = i;
    g_state.end = g_state.back = j;
    return 0;
}

int gprgDatNextChunk(int field, int lo, int hi) {
    if (field < 0 || field >= kGprgFields || lo < 0 || lo > 255 || hi < 0 || hi > 255)
        return GPRG_CHUNK_ERROR;
    const Field& f = kFields[field];
    if ((f.lo >= 0 && lo != f.lo) || (f.hi >= 0 && hi != f.hi)) return GPRG_CHUNK_ERROR;
    if (f.rule == R_NONE) return GPRG_CHUNK_OK;
    Cut cut;
    const int result = Serve(f, lo, hi, &cut);
    if (result != GPRG_CHUNK_OK && result != GPRG_CHUNK_LAST) return result;
    if (cut.data.size() > size_t(kGprgChunkMaxData)) return GPRG_CHUNK_ERROR;
    GprgChunk.adr = uint16_t(cut.adr);
    GprgChunk.count = uint16_t(cut.count);
    GprgChunk.data = std::move(cut.data);
    GprgChunk.valid = true;
    ++g_state.served;
    return result;
}
