// The switch-word arrays and their list files (see sw_array.h).
#include "coding/cdh/sw_array.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/nck_util.h"
#include "coding/base/recio.h"
#include "coding/cdh/def_file.h"
#include "coding/cdh/listfile.h"

namespace {

const char kModule[] = "SW_ARRAY";
constexpr size_t kAswKeyword = 16;
constexpr int kAswLines = 255;
constexpr size_t kPiece = 50;

std::array<uint16_t, kSwAswWords> g_asw{};
std::array<uint16_t, kSwFswCount> g_fsw_psw{};

// The multi-value array and its index: for every FSW the positions (below the
// count, ascending) of the pairs whose FSW it is. Holes are pairs of FSW 0, so
// the index answers exactly what a scan of the used pairs would.
struct MultiArray {
    std::array<SwPair, kSwMultiPairs> pairs{};
    uint16_t count = 0;
    std::vector<std::vector<uint16_t>> positions = std::vector<std::vector<uint16_t>>(kSwFswCount);
};

MultiArray& Multi() {
    static MultiArray m;
    return m;
}

bool FswOk(uint16_t fsw, const char* function) {
    if (fsw < kSwFswCount) return true;
    CEMSetError(4443, CEM_TRACE, kModule, function, 1);
    return false;
}

// Appends a pair at the count. False when the count would reach 23400.
bool Append(uint16_t fsw, uint16_t psw, int step) {
    MultiArray& m = Multi();
    if (m.count + 1 >= kSwMultiPairs) {
        CEMSetError(4443, CEM_TRACE, kModule, "PutFktParaSwToMultiArray", step);
        return false;
    }
    m.pairs[m.count] = {fsw, psw};
    m.positions[fsw].push_back(m.count);
    ++m.count;
    return true;
}

// Makes the pair at the position a hole (0, 0), moving it in the index.
void MakeHole(uint16_t position) {
    MultiArray& m = Multi();
    std::vector<uint16_t>& from = m.positions[m.pairs[position].fsw];
    from.erase(std::find(from.begin(), from.end(), position));
    std::vector<uint16_t>& holes = m.positions[0];
    holes.insert(std::lower_bound(holes.begin(), holes.end(), position), position);
    m.pairs[position] = {};
}

bool AswOk(uint32_t n, uint32_t limit, const char* function) {
    if (n < limit) return true;
    CEMSetError(4469, CEM_TRACE, kModule, function, 1);
    return false;
}

}  // namespace

void InitAswArray() {
    g_asw.fill(0);
}

int PutAswToArray(uint16_t asw) {
    if (!AswOk(asw, kSwAswBits, "PutAswToArray")) return 69;
    g_asw[asw / 16] |= uint16_t(1u << (asw % 16));
    return 0;
}

int CheckAswInArray(uint16_t asw, int* set) {
    if (!AswOk(asw, kSwAswBits, "CheckAswInArray")) return 69;
    *set = (g_asw[asw / 16] >> (asw % 16)) & 1;
    return 0;
}

int PutAswWordToArray(uint16_t word, uint16_t value) {
    if (!AswOk(word, kSwAswWords, "PutAswWordToArray")) return 69;
    g_asw[word] = value;
    return 0;
}

int GetAswWordFromArray(uint16_t word, uint16_t* value) {
    if (!AswOk(word, kSwAswWords, "GetAswWordFromArray")) return 69;
    *value = g_asw[word];
    return 0;
}

void InitFktParaSwArray() {
    g_fsw_psw.fill(0);
}

void InitFktParaSwMultiArray() {
    MultiArray& m = Multi();
    for (uint16_t i = 0; i < m.count; ++i)
        m.positions[m.pairs[i].fsw].clear();
    m.positions[0].clear();
    m.pairs.fill({});
    m.count = 0;
}

int PutFktParaSwToArray(uint16_t fsw, uint16_t psw) {
    if (!FswOk(fsw, "PutFktParaSwToArray")) return 43;
    g_fsw_psw[fsw] = psw;
    return 0;
}

int GetParaSwFromArray(uint16_t fsw, uint16_t* psw) {
    if (!FswOk(fsw, "GetParaSwFromArray")) return 43;
    *psw = g_fsw_psw[fsw];
    return 0;
}

int PutFktParaSwToMultiArray(uint16_t fsw, uint16_t psw) {
    if (!FswOk(fsw, "PutFktParaSwToMultiArray")) return 43;
    uint16_t& entry = g_fsw_psw[fsw];
    if (entry == 0) {
        entry = psw;
        return 0;
    }
    if (entry != kSwSeveralPsw) {
        if (!Append(fsw, entry, 2)) return 43;
        entry = kSwSeveralPsw;
    }
    const MultiArray& m = Multi();
    for (uint16_t pos : m.positions[fsw]) {
        if (m.pairs[pos].psw == psw) return 0;
    }
    return Append(fsw, psw, 3) ? 0 : 43;
}

int RemoveFktParaSwFromMultiArray(uint16_t fsw, uint16_t psw) {
    static const char kFn[] = "RemoveFktParaSwFromMultiArray";
    if (!FswOk(fsw, kFn)) return 43;
    if (g_fsw_psw[fsw] != kSwSeveralPsw) return CEMSetError(4430, CEM_TRACE, kModule, kFn, 2) - 4400;
    MultiArray& m = Multi();
    if (fsw != 0 || psw != 0) {  // a hole is already (0, 0)
        std::vector<uint16_t> matching;
        for (uint16_t pos : m.positions[fsw]) {
            if (m.pairs[pos].psw == psw) matching.push_back(pos);
        }
        for (uint16_t pos : matching)
            MakeHole(pos);
    }
    if (m.positions[fsw].size() == 1) {
        uint16_t last = m.positions[fsw][0];
        g_fsw_psw[fsw] = m.pairs[last].psw;
        if (fsw != 0) MakeHole(last);
    }
    return 0;
}

int GetNextParaSwFromMultiArray(uint16_t fsw, uint16_t* psw, int* more) {
    *more = 0;
    if (!FswOk(fsw, "GetNextParaSwFromMultiArray")) return 43;
    const MultiArray& m = Multi();
    const std::vector<uint16_t>& pos = m.positions[fsw];
    if (pos.empty()) return 0;
    if (m.pairs[pos[0]].psw == 0) {
        *psw = 0;
        return 0;
    }
    size_t next = 0;
    if (*psw != 0) {
        size_t i = 0;
        while (i < pos.size() && m.pairs[pos[i]].psw != *psw)
            ++i;
        if (i + 1 >= pos.size()) return 0;  // the last one, or not found: kept
        next = i + 1;
    }
    *psw = m.pairs[pos[next]].psw;
    *more = next + 1 < pos.size() ? 1 : 0;
    return 0;
}

uint16_t SwMultiArrayCount() {
    return Multi().count;
}

SwPair SwMultiArrayPair(int position) {
    return position >= 0 && position < kSwMultiPairs ? Multi().pairs[position] : SwPair{};
}

int ReadAswListFile(const char* file) {
    static const char kFn[] = "ReadAswListFile";
    InitAswArray();
    FILE* f = recFopen(file, "r");
    if (!f) return CEMSetError1(4432, CEM_TRACE, kModule, kFn, 1, file) - 4400;
    std::string line;
    int rc = 0;
    for (int lines = 0; rc == 0 && ListFileReadLine(f, &line);) {
        uint16_t asw;
        if (line.size() > kAswKeyword) {
            rc = CEMSetError1(4463, CEM_TRACE, kModule, kFn, 2, line.c_str()) - 4400;
        } else if (!DefIsUpperKeyword(line)) {
            rc = CEMSetError1(4438, CEM_TRACE, kModule, kFn, 3, line.c_str()) - 4400;
        } else if (++lines > kAswLines) {
            rc = CEMSetError(4443, CEM_TRACE, kModule, kFn, 4) - 4400;
        } else if (GetKeyId(line.c_str(), &asw, DEF_ASW) != 0) {
            rc = CEMSetError1(4454, CEM_TRACE, kModule, kFn, 5, line.c_str()) - 4400;
        } else if (PutAswToArray(asw) != 0) {
            rc = CEMSetError(4452, CEM_TRACE, kModule, kFn, 6) - 4400;
        }
    }
    if (rc == 0 && recFerror(f)) rc = CEMSetError1(4434, CEM_TRACE, kModule, kFn, 7, file) - 4400;
    recFclose(f);
    return rc;
}

namespace {

// The state of one FSW/PSW list read.
struct FswPswRead {
    FILE* f = nullptr;
    int several = 0;
    int pairs = 0;
    std::string fsw;  // keyword of the current FSW line
    int fsw_rc = 0;   // its lookup, made once per FSW line
    uint16_t fsw_id = 0;
    std::string psw;
    std::string line;
    bool line_pending = false;  // the line read last is read again as the next FSW line
};

const char kFswPswFn[] = "ReadFswPswListFile";

bool IsWhiteSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsKeywordStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           IsKeywordSpecialChar(uint8_t(c));
}

int Fail(int code, int step, const std::string& text) {
    return CEMSetError1(code, CEM_TRACE, kModule, kFswPswFn, step, text.c_str()) - 4400;
}

// The PSW keyword of a PSW line: the first run that begins with a letter, digit
// or allowed special character, up to the next white space.
void PswKeyword(const std::string& line, std::string* psw) {
    size_t start = 0;
    while (start < line.size() && !IsKeywordStart(line[start]))
        ++start;
    size_t end = start;
    while (end < line.size() && !IsWhiteSpace(line[end]))
        ++end;
    psw->assign(line, start, end - start);
}

// Stores the pair of a PSW line under the current FSW. 0 or the code.
int StorePswLine(FswPswRead* r) {
    PswKeyword(r->line, &r->psw);
    if (r->psw.size() > kDefMaxKeyword || !DefIsPswKeyword(r->psw)) return Fail(4440, 6, r->psw);
    uint16_t psw_id;
    if (GetKeyId(r->psw.c_str(), &psw_id, DEF_PSW) != 0) return Fail(4454, 7, r->psw);
    if (++r->pairs > kSwFswCount) return Fail(4443, 8, r->psw);
    if (r->fsw_rc != 0) return Fail(4454, 9, r->fsw);
    if (PutFktParaSwToMultiArray(r->fsw_id, psw_id) != 0) return Fail(4452, 10, r->fsw);
    return 0;
}

// Reads the PSW lines below the current FSW line. 0 at the end of the file,
// 1 when the next FSW line is due, else the code.
int ReadPswLines(FswPswRead* r) {
    for (;;) {
        if (!ListFileReadPiece(r->f, kPiece, &r->line)) return recFerror(r->f) ? Fail(4434, 12, r->fsw) : 0;
        if (r->line.empty() || !ListFileIsBlank(r->line[0])) {
            r->line_pending = true;  // not a PSW line: the next FSW line
            return 1;
        }
        if (int rc = StorePswLine(r); rc != 0) return rc;
        if (!r->several) return 1;
    }
}

// Reads FSW lines and their PSW lines to the end. 0 or the code.
int ReadFswLines(FswPswRead* r) {
    for (;;) {
        if (!r->line_pending && !ListFileReadPiece(r->f, kPiece, &r->line))
            return recFerror(r->f) ? CEMSetError(4434, CEM_TRACE, kModule, kFswPswFn, 13) - 4400 : 0;
        r->line_pending = false;
        size_t end = 0;
        while (end < r->line.size() && !ListFileIsBlank(r->line[end]))
            ++end;
        r->fsw.assign(r->line, 0, end);
        if (r->fsw.size() > kDefMaxKeyword || !DefIsUpperKeyword(r->fsw)) return Fail(4439, 3, r->fsw);
        r->fsw_rc = GetKeyId(r->fsw.c_str(), &r->fsw_id, DEF_FSW);
        int rc = ReadPswLines(r);
        if (rc != 1) return rc;
    }
}

}  // namespace

int ReadFswPswListFile(const char* file, int several) {
    InitFktParaSwArray();
    InitFktParaSwMultiArray();
    FswPswRead r;
    r.several = several;
    r.f = recFopen(file, "r");
    if (!r.f) return Fail(4432, 1, file ? file : "");
    int rc = ReadFswLines(&r);
    recFclose(r.f);
    return rc;
}
