// Address and length symbols of progbld's templates (see gprgsym.h).
#include "tools/progbld/gprgsym.h"

#include <cstring>
#include <vector>

#include "tools/progbld/gprgchk.h"
#include "tools/progbld/gprgord.h"

namespace {

// The symbol names in index order; the WK names follow one pattern per block.
const char* const kNames[kGprgSymbols] = {
    "%AULHB",     "%AULLB",      "%LH",         "%LL",       "%DATLDH",     "%DATLDL",   "%DATADH",
    "%DATADL",    "%WORDADH",    "%WORDADL",    "%PCHKADH",  "%PCHKADL",    "%SCHKADH",  "%SCHKADL",
    "%BCHKADH",   "%BCHKADL",    "%ADHFGN",     "%ADLFGN",   "%FGN_DATA",   "%ADHNGF",   "%ADLNGF",
    "%NGF_DATA",  "%ADHFGG",     "%ADLFGG",     "%FGG_DATA", "%DATA",       "%ZCODADH",  "%ZCODADL",
    "%ZCOD_DATA", "%LPB",        "%DATIND",     "%BL",       "%ADHFGQ",     "%ADLFGQ",   "%FGQ_DATA",
    "%ADHFGJ",    "%ADLFGJ",     "%FGJ_DATA",   "%LCHKADH",  "%LCHKADL",    "%DATCHK",   "%ZCODLDATA",
    "%ZCODLDL",   "%WRDLDL",     "%WRDLDH",     "%BLKCNT",   "%WK1ADH",     "%WK1ADL",   "%WK1LDL",
    "%WK1SBF",    "%WK1LL",      "%WK1Z1ADH",   "%WK1Z1ADL", "%WK1Z2ADH",   "%WK1Z2ADL", "%WK1Z3ADH",
    "%WK1Z3ADL",  "%WK1CMPDATA", "%WK2ADH",     "%WK2ADL",   "%WK2LDL",     "%WK2SBF",   "%WK2LL",
    "%WK2Z1ADH",  "%WK2Z1ADL",   "%WK2Z2ADH",   "%WK2Z2ADL", "%WK2Z3ADH",   "%WK2Z3ADL", "%WK2CMPDATA",
    "%WK3ADH",    "%WK3ADL",     "%WK3LDL",     "%WK3SBF",   "%WK3LL",      "%WK3Z1ADH", "%WK3Z1ADL",
    "%WK3Z2ADH",  "%WK3Z2ADL",   "%WK3Z3ADH",   "%WK3Z3ADL", "%WK3CMPDATA", "%WK4ADH",   "%WK4ADL",
    "%WK4LDL",    "%WK4SBF",     "%WK4LL",      "%WK4Z1ADH", "%WK4Z1ADL",   "%WK4Z2ADH", "%WK4Z2ADL",
    "%WK4Z3ADH",  "%WK4Z3ADL",   "%WK4CMPDATA", "%FG5DATA",  "%BLKADR",     "%FG4DATA",
};

// The values are indexes into kNames and must keep its order; LPB must also stay equal to
// kGprgSymLpb. WK_FIRST is 46, and four blocks of twelve names take 46 to 93, which is why FG5DATA
// is set to 94.
enum Sym {
    AULHB = 0,
    AULLB,
    LH,
    LL,
    DATLDH,
    DATLDL,
    DATADH,
    DATADL,
    WORDADH,
    WORDADL,
    PCHKADH,
    PCHKADL,
    SCHKADH,
    SCHKADL,
    BCHKADH,
    BCHKADL,
    ADHFGN,
    ADLFGN,
    FGN_DATA,
    ADHNGF,
    ADLNGF,
    NGF_DATA,
    ADHFGG,
    ADLFGG,
    FGG_DATA,
    DATA,
    ZCODADH,
    ZCODADL,
    ZCOD_DATA,
    LPB,
    DATIND,
    BL,
    ADHFGQ,
    ADLFGQ,
    FGQ_DATA,
    ADHFGJ,
    ADLFGJ,
    FGJ_DATA,
    LCHKADH,
    LCHKADL,
    DATCHK,
    ZCODLDATA,
    ZCODLDL,
    WRDLDL,
    WRDLDH,
    BLKCNT,
    WK_FIRST,
    FG5DATA = 94,
    BLKADR,
    FG4DATA,
};

// Offsets of a WK block's names from the block's first index.
enum WkSym {
    // The order matches the WK names in kNames. %WK2LDL, for example, is 46 + 1 * 12 + 2 = 60.
    WK_ADH,
    WK_ADL,
    WK_LDL,
    WK_SBF,
    WK_LL,
    WK_Z1ADH,
    WK_Z1ADL,
    WK_Z2ADH,
    WK_Z2ADL,
    WK_Z3ADH,
    WK_Z3ADL,
    WK_CMPDATA,
    WK_NAMES
};

// The value text outlives gprgSymClearMarks; computed tells whether it belongs to the current
// instruction.
struct Symbol {
    std::string value;
    bool requested = false;
    bool computed = false;
};

Symbol g_symbols[kGprgSymbols];

using Bytes = std::vector<uint8_t>;

bool Req(int sym) {
    return g_symbols[sym].requested;
}

void Set(int sym, const Bytes& bytes) {
    g_symbols[sym].value = gprgSymHexText(bytes);
    g_symbols[sym].computed = true;
}

// Bytes followed each by a blank (the WK texts keep this form).
void SetTrailing(int sym, const Bytes& bytes) {
    // Each byte takes three characters, the last blank included: two zero bytes give "00 00 ",
    // where Set would give "00 00".
    std::string text;
    for (uint8_t b : bytes) {
        char hex[3];
        gprgByteToHex(b, hex);
        text += std::string(hex) + " ";
    }
    g_symbols[sym].value = text;
    g_symbols[sym].computed = true;
}

uint8_t Hi(int x) {
    return uint8_t((x >> 8) & 0xFF);
}

// Larger values lose their upper part, so a length of 256 becomes 00.
uint8_t Lo(int x) {
    return uint8_t(x & 0xFF);
}

// Passed through all steps of one evaluation. count grows as data symbols are worked out, so a
// step sees only what earlier steps have added.
struct Eval {
    int count;
    const DataChunk& chunk;
};

// A data symbol: its bytes, and their number less one added to the count.
void DataSym(int sym, const uint8_t* bytes, int n, Eval* e) {
    // The symbol already stands for one byte in the count, so %FG5DATA with its 3 bytes adds 2. A
    // symbol that was not requested changes nothing.
    if (!Req(sym)) return;
    Set(sym, Bytes(bytes, bytes + n));
    e->count += n - 1;
}

// The pair of symbols hi and lo with the high and low byte of value; need tells
// whether the value is there.
int Pair(int hi, int lo, bool need, int value) {
    // A missing value is an error only if the instruction asks for one of the two. When either is
    // requested both are set, so the partner also counts as computed.
    if (!Req(hi) && !Req(lo)) return 0;
    if (!need) return -1;
    Set(hi, {Hi(value)});
    Set(lo, {Lo(value)});
    return 0;
}

// Cannot fail, but the bytes are those of the last gprgPrepareOrderData, which must have run
// before. %ZCODLDATA is twenty bytes FF and %ZCODLDL their number, 14 in hex.
int OrderData(Eval* e) {
    const GprgOrderCodes& o = GprgOrder;
    DataSym(FG5DATA, o.FG5, 3, e);
    DataSym(FG4DATA, o.FG4, 2, e);
    DataSym(FGN_DATA, o.FGN, 7, e);
    DataSym(NGF_DATA, o.NGF, 7, e);
    DataSym(FGG_DATA, o.FGG, 4, e);
    DataSym(FGJ_DATA, o.FGJ, 5, e);
    DataSym(FGQ_DATA, o.FGQ, 4, e);
    DataSym(ZCOD_DATA, o.Zcs, 20, e);
    const Bytes ff(20, 0xFF);
    DataSym(ZCODLDATA, ff.data(), 20, e);
    if (Req(ZCODLDL)) Set(ZCODLDL, {Lo(20)});
    return 0;
}

int ChunkData(Eval* e) {
    if (Req(DATA)) {
        if (!e->chunk.valid) return -1;
        Set(DATA, e->chunk.data);
        e->count += e->chunk.count - 1;
    }
    if (Req(DATCHK)) {
        // The check value is the exclusive or of the chunk's bytes and makes sense only in an
        // instruction that also carries them. For 14 and 15 it is 01.
        if (!Req(DATA)) return -1;
        uint8_t x = 0;
        for (uint8_t b : e->chunk.data)
            x ^= b;
        Set(DATCHK, {x});
    }
    return 0;
}

int CheckAddresses(Eval*) {
    const GprgLayout& l = GprgSrc.layout;
    // P and S take their address from the third value of the layout entry, L from adr.
    if (Pair(PCHKADH, PCHKADL, l.P.present, l.P.third)) return -1;
    if (Pair(LCHKADH, LCHKADL, l.L.present, l.L.adr)) return -1;
    return Pair(SCHKADH, SCHKADL, l.S.present, l.S.third);
}

int ChunkLengths(Eval* e) {
    const DataChunk& c = e->chunk;
    if (Pair(DATLDH, DATLDL, c.valid, c.count)) return -1;
    // Length in words: 6 bytes give 3, and an odd byte is not counted.
    if (Pair(WRDLDH, WRDLDL, c.valid, c.count / 2)) return -1;
    return Pair(DATADH, DATADL, c.valid, c.adr);
}

bool WkRequested(int first) {
    for (int k = 0; k < WK_NAMES; ++k) {
        if (Req(first + k)) return true;
    }
    return false;
}

// The symbols of one WK block; L is the block's length w2 - w1 + 1.
int WkBlock(int block, Eval* e) {
    const int first = WK_FIRST + block * WK_NAMES;
    if (!WkRequested(first)) return 0;
    const auto& wk = GprgSrc.layout.WK[block];
    // Equal first and last addresses are a block of one byte. Refusing a last address below the
    // first keeps len at 1 or more, which the vector sizes below rely on.
    if (!wk.present || wk.w[1] < wk.w[0]) return -1;
    const int len = wk.w[1] - wk.w[0] + 1;
    Pair(first + WK_ADH, first + WK_ADL, true, wk.w[0]);
    Pair(first + WK_Z1ADH, first + WK_Z1ADL, true, wk.w[2]);
    Pair(first + WK_Z2ADH, first + WK_Z2ADL, true, wk.w[3]);
    Pair(first + WK_Z3ADH, first + WK_Z3ADL, true, wk.w[4]);
    if (Req(first + WK_LDL)) Set(first + WK_LDL, {Lo(len)});
    // The count already holds the order and chunk data here. With a count of 9 and a block of 4
    // bytes the result is 14, written 0E. %WKnCMPDATA does not raise the count, so len is added in
    // this place.
    if (Req(first + WK_LL)) Set(first + WK_LL, {Lo(e->count + len + 1)});
    if (Req(first + WK_CMPDATA)) SetTrailing(first + WK_CMPDATA, Bytes(size_t(len), 0));
    if (Req(first + WK_SBF)) {
        Bytes sbf = {Lo(len + 3), Lo(len + 11)};
        // Adding 7 before dividing by 8 rounds up. A len of 4 gives 07 and 0F, then one byte 60
        // and the two bytes 01 E0. As len is at least 1, a has one byte or more and b two or more,
        // so the fixed values below always find their place.
        Bytes a(size_t((len + 3 + 7) / 8), 0), b(size_t((len + 11 + 7) / 8), 0);
        a[0] = 0x60;
        b[0] = 0x01;
        b[1] = 0xE0;
        sbf.insert(sbf.end(), a.begin(), a.end());
        sbf.insert(sbf.end(), b.begin(), b.end());
        SetTrailing(first + WK_SBF, sbf);
    }
    return 0;
}

int WkBlocks(Eval* e) {
    for (int block = 0; block < 4; ++block) {
        if (WkBlock(block, e)) return -1;
    }
    return 0;
}

int ChunkAddresses(Eval* e) {
    const DataChunk& c = e->chunk;
    if (Req(DATIND)) {
        if (!c.valid) return -1;
        Set(DATIND, {Lo(c.adr + 5)});
    }
    // A word address exists only for an even byte address: 0x0100 gives 0x0080, while 0x0101 fails
    // if either symbol is requested.
    return Pair(WORDADH, WORDADL, c.valid && c.adr % 2 == 0, c.adr / 2);
}

int Lengths(Eval* e) {
    // Must run after the data steps, when the count is complete. For a count of 5, %LL is 06, or
    // 05 when %LPB is among the operands; %AULLB is 05 and %BL is 04.
    if (Pair(LH, LL, true, e->count + (Req(LPB) ? 0 : 1))) return -1;
    Pair(AULHB, AULLB, true, e->count);
    if (Req(BL)) Set(BL, {Lo(e->count - 1)});
    return 0;
}

int Blocks(Eval* e) {
    const DataChunk& c = e->chunk;
    if (Req(BLKADR)) {
        // A chunk count of 0 (a K-data field before any chunk set one) has no block.
        if (!c.valid || c.count == 0 || c.adr % c.count) return -1;
        // The block number is the address divided by the chunk length: 0x0020 with 16 bytes is
        // block 2. An address that is not a multiple of the length was refused above.
        Set(BLKADR, {Lo(c.adr / c.count)});
    }
    if (Req(BLKCNT)) Set(BLKCNT, {Lo(gprgDatRound())});
    return 0;
}

int LayoutAddresses(Eval*) {
    const GprgLayout& l = GprgSrc.layout;
    // A layout entry may be absent as long as no operand asks for its address.
    if (Pair(ZCODADH, ZCODADL, l.Z.present, l.Z.adr)) return -1;
    if (Pair(ADHFGN, ADLFGN, l.F.present, l.F.adr)) return -1;
    if (Pair(ADHFGJ, ADLFGJ, l.J.present, l.J.adr)) return -1;
    if (Pair(ADHFGQ, ADLFGQ, l.Q.present, l.Q.adr)) return -1;
    return Pair(ADHNGF, ADLNGF, l.F2.present, l.F2.adr);
}

// The evaluation order.
int (*const kSteps[])(Eval*) = {OrderData,      ChunkData, CheckAddresses, ChunkLengths,   WkBlocks,
                                ChunkAddresses, Lengths,   Blocks,         LayoutAddresses};

}  // namespace

// The comparison is exact, including case and the leading percent sign.
int gprgSymIndex(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < kGprgSymbols; ++i) {
        if (std::strcmp(kNames[i], name) == 0) return i;
    }
    return -1;
}

const char* gprgSymName(int sym) {
    return sym >= 0 && sym < kGprgSymbols ? kNames[sym] : "";
}

void gprgSymPrepare() {
    for (Symbol& s : g_symbols)
        s = Symbol{};
}

// Old texts stay in the table, but gprgSymValue hides them until the symbol is computed again.
void gprgSymClearMarks() {
    for (Symbol& s : g_symbols) {
        s.requested = false;
        s.computed = false;
    }
}

void gprgSymRequest(int sym) {
    // An index out of range is ignored, so the -1 of gprgSymIndex does no harm here.
    if (sym >= 0 && sym < kGprgSymbols) g_symbols[sym].requested = true;
}

bool gprgSymRequested(int sym) {
    return sym >= 0 && sym < kGprgSymbols && g_symbols[sym].requested;
}

// The steps depend on their order: order and chunk data enlarge the count that the WK blocks and
// the lengths read later. The first failing step ends the run, and symbols set before it stay
// marked as computed, so the values are usable only after a result of 0.
int gprgSymEvaluate(int count, const DataChunk& chunk) {
    Eval e{count, chunk};
    for (auto step : kSteps) {
        if (step(&e)) return -1;
    }
    return 0;
}

// The pointer leads into the symbol table. The text behind it changes when the symbol is computed
// again and is emptied by gprgSymPrepare, so copy it if it is needed longer.
const std::string* gprgSymValue(int sym) {
    if (sym < 0 || sym >= kGprgSymbols || !g_symbols[sym].computed) return nullptr;
    return &g_symbols[sym].value;
}

// The bytes 0B and 40 give "0B 40"; no bytes give an empty text.
std::string gprgSymHexText(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t b : bytes) {
        char hex[3];
        gprgByteToHex(b, hex);
        if (!text.empty()) text += ' ';
        text += hex;
    }
    return text;
}
