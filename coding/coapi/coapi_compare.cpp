// The coding API core's comparison files (coapi.h): two files of ASW, FSW/PSW
// or net coding data compared into a difference file.
#include "coding/coapi/coapi.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "coding/base/coapi_errors.h"
#include "coding/coapi/coapi_local.h"
#include "coding/coapi/coapipfd.h"
#include "platform/path.h"
#include "platform/text.h"

using namespace coapi_local;

namespace {

const size_t kDiffLineMax = 79;    // characters of an input line that are read
const size_t kDiffColumn = 40;     // blanks before the right column (FSW/PSW, net data)
const size_t kAswDiffColumn = 20;  // the same in ASW.DIF
const size_t kDiffFirstPathMax = 259;
const size_t kDiffSecondLineMax = 258;

std::string UpperText(std::string text) {
    for (char& c : text)
        c = platform::AsciiUpper(c);
    return text;
}

// The text padded with blanks to width characters.
std::string Padded(const std::string& text, size_t width) {
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

// The resolved files of a comparison.
struct DiffFiles {
    std::string first, second, diff;
};

// The common start: both names given and resolved, the difference file's name
// (empty: the setting of kind 0, 1 or 2) resolved. 0 or the report.
int ResolveDiffFiles(const char* function, int kind, const char* first, const char* second, const char* diff,
                     DiffFiles* files) {
    const std::string a = Text(first), b = Text(second);
    if (a.empty() || b.empty()) return CEMSetError(kCoapiErrFailed, CEM_ERROR, kModule, function, 1);
    if (coapiGetAbsPathInfo(kWorkDir, a.c_str(), &files->first) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, function, 2, a.c_str());
    if (coapiGetAbsPathInfo(kWorkDir, b.c_str(), &files->second) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, function, 3, b.c_str());
    const bool given = *Text(diff);
    const std::string name = given ? diff : coapiState().diff_file[kind];
    if (coapiGetAbsPathInfo(kWorkDir, name.c_str(), &files->diff) != 0)
        return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, function, given ? 5 : 4, name.c_str());
    return 0;
}

// Opens an input file; null after reporting code at step (argument the path).
FILE* OpenDiffInput(const char* function, const std::string& path, int step) {
    FILE* f = platform::PathFopen(path, "rb");
    if (!f) CEMSetError1(kCoapiErrOpen, CEM_ERROR, kModule, function, step, path.c_str());
    return f;
}

// Creates the difference file and writes its header; null after reporting
// 1021 at step (argument the path).
FILE* CreateDiffFile(const char* function, const DiffFiles& files, size_t column, int step) {
    FILE* f = platform::PathFopen(files.diff, "wb");
    if (!f) {
        CEMSetError1(kCoapiErrCreate, CEM_ERROR, kModule, function, step, files.diff.c_str());
        return nullptr;
    }
    const std::string first = UpperText(files.first).substr(0, kDiffFirstPathMax);
    const std::string second =
        (std::string(column, ' ') + UpperText(files.second)).substr(0, kDiffSecondLineMax);
    WriteText(f, first + "\n" + second + "\n\n");
    return f;
}

// Closes the files given (null ones passed over) and returns code.
int CloseAll(int code, std::initializer_list<FILE*> files) {
    for (FILE* f : files)
        if (f) std::fclose(f);
    return code;
}

// The next line of an input file that is not passed over (";", "/", white
// space or nothing at its start). False at the end.
bool NextDiffLine(FILE* f, std::string* line) {
    while (ListFileReadHead(f, kDiffLineMax, line)) {
        if (!line->empty() && !IsCommentStart((*line)[0]) && !IsWhite((*line)[0])) return true;
    }
    return false;
}

// The next ASW keyword of a list file into *keyword; false at the end. A
// keyword that fails its check is reported (1140 at step, argument the line)
// in *r.
bool NextAsw(const char* function, FILE* f, int step, std::string* keyword, int* r) {
    std::string line;
    if (!NextDiffLine(f, &line)) return false;
    *keyword = line;
    if (coapiValidateSwStr(keyword, DEF_ASW) != 0)
        *r = CEMSetError1(kCoapiErrAswKeyword, CEM_ERROR, kModule, function, step, line.c_str());
    return true;
}

// The keywords of the second ASW file, each once, in file order. 0 or the report.
int ReadAswSet(const char* function, FILE* f, std::vector<std::string>* set) {
    std::string keyword;
    int r = 0;
    while (NextAsw(function, f, 7, &keyword, &r)) {
        if (r != 0) return r;
        if (std::find(set->begin(), set->end(), keyword) == set->end()) set->push_back(keyword);
    }
    return ReadEnded(f, function, 7);
}

// Writes the keywords of the first ASW file that the set does not hold,
// removing those it does. 0 or the report.
int WriteFirstOnlyAsws(const char* function, FILE* first, FILE* diff, std::vector<std::string>* set) {
    std::string keyword;
    int r = 0;
    while (NextAsw(function, first, 10, &keyword, &r)) {
        if (r != 0) return r;
        auto at = std::find(set->begin(), set->end(), keyword);
        if (at != set->end())
            set->erase(at);
        else
            WriteText(diff, keyword + "\n");
    }
    return ReadEnded(first, function, 10);
}

// One (FSW, PSW) pair of an FSW/PSW list file.
struct SwPair {
    std::string fsw, psw;
};
using SwPairs = std::vector<SwPair>;

// The pairs of an FSW/PSW list file in file order. 0 or the report.
int ReadSwPairs(FILE* f, const SwBlockSteps& steps, SwPairs* pairs) {
    return ReadSwBlocks(f, steps, [pairs](const std::string& fsw, const std::string& psw) {
        pairs->push_back({fsw, psw});
    });
}

bool HoldsFsw(const SwPairs& pairs, const std::string& fsw) {
    return std::any_of(pairs.begin(), pairs.end(), [&](const SwPair& p) { return p.fsw == fsw; });
}

// Removes every pair of the FSW; the number of them that stood before index.
size_t RemoveFsw(SwPairs* pairs, const std::string& fsw, size_t index) {
    size_t before = 0;
    for (size_t i = 0; i < index && i < pairs->size(); ++i)
        before += (*pairs)[i].fsw == fsw;
    pairs->erase(std::remove_if(pairs->begin(), pairs->end(), [&](const SwPair& p) { return p.fsw == fsw; }),
                 pairs->end());
    return before;
}

// The PSWs of the FSW in list order.
std::vector<std::string> PswsOf(const SwPairs& pairs, const std::string& fsw) {
    std::vector<std::string> psws;
    for (const SwPair& p : pairs)
        if (p.fsw == fsw) psws.push_back(p.psw);
    return psws;
}

// Drops the FSWs whose pairs the two lists share one of: the visit of the
// first list goes on with the first pair not yet visited.
void DropSharedFsws(SwPairs* first, SwPairs* second) {
    for (size_t i = 0; i < first->size();) {
        const SwPair p = (*first)[i];
        const bool shared = std::any_of(second->begin(), second->end(),
                                        [&](const SwPair& q) { return q.fsw == p.fsw && q.psw == p.psw; });
        if (!shared) {
            ++i;
            continue;
        }
        i -= RemoveFsw(first, p.fsw, i);
        RemoveFsw(second, p.fsw, 0);
    }
}

// Writes the FSWs both lists hold with their PSWs side by side.
void WriteSwDifferences(FILE* f, SwPairs* first, SwPairs* second) {
    for (size_t i = 0; i < first->size();) {
        const std::string fsw = (*first)[i].fsw;
        if (!HoldsFsw(*second, fsw)) {
            ++i;
            continue;
        }
        const std::vector<std::string> left = PswsOf(*first, fsw), right = PswsOf(*second, fsw);
        std::string text = Padded(fsw, kDiffColumn) + fsw + "\n";
        const size_t both = std::min(left.size(), right.size());
        for (size_t k = 0; k < both; ++k)
            text += Padded("\t" + left[k], kDiffColumn) + "\t" + right[k] + "\n";
        for (size_t k = both; k < left.size(); ++k)
            text += "\t" + left[k] + "\n";
        for (size_t k = both; k < right.size(); ++k)
            text += std::string(kDiffColumn, ' ') + "\t" + right[k] + "\n";
        WriteText(f, text);
        RemoveFsw(first, fsw, i);  // its pairs stand from i on: i now names the next FSW's
        RemoveFsw(second, fsw, 0);
    }
}

// One unit of a net-data list file.
struct NettoEntry {
    uint32_t key, mask, value;
};

// Where the reader of a net-data list file reports a bad line: a line of
// another kind (1040), a bad unit size, a bad count or field (1000).
struct NettoSteps {
    int kind_step, unit_step, count_step;
};
const NettoSteps kFirstNettoSteps{9, 10, 11};
const NettoSteps kSecondNettoSteps{12, 13, 14};

// A field of hexadecimal digits; its low 32 bits. False for anything else.
bool HexField(const std::string& text, uint32_t* value) {
    if (text.empty() || text.find_first_not_of("0123456789ABCDEF") != std::string::npos) return false;
    uint32_t v = 0;
    for (char c : text)
        v = v << 4 | uint32_t(c <= '9' ? c - '0' : c - 'A' + 10);
    *value = v;
    return true;
}

// The fields of a line behind its two-character prefix, split at commas.
std::vector<std::string> NettoFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t from = std::min<size_t>(2, line.size());
    for (size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
        fields.push_back(line.substr(from, comma - from));
    fields.push_back(line.substr(from));
    return fields;
}

// Appends the entries of one upper-cased data line. required: the unit size
// the line must have (0: any of 1, 2 and 4); *unit the line's. 0 or the report.
int ParseNettoLine(const std::string& line, const NettoSteps& steps, int required, int* unit,
                   std::vector<NettoEntry>* entries) {
    static const char kFunction[] = "coapiCompareNettoData";
    auto fail = [&](int code, int step) { return ReportText(code, CEM_ERROR, kFunction, step, line); };
    if (line[0] != 'M' && line[0] != 'B') return fail(kCoapiErrListFile, steps.kind_step);
    const size_t comma = line.rfind(',');
    *unit = comma == std::string::npos ? 0 : int((line.size() - comma - 1) / 2);
    if (required ? *unit != required : (*unit != 1 && *unit != 2 && *unit != 4))
        return fail(kCoapiErrFailed, steps.unit_step);
    const std::vector<std::string> fields = NettoFields(line);
    const bool masked = line[0] == 'M';
    uint32_t address = 0, count = 0;
    // A masked line holds one unit; a block line as many values as it counts.
    if (fields.size() < 2 || !HexField(fields[0], &address) || !HexField(fields[1], &count) ||
        (masked ? count != 1 || fields.size() < 4 : fields.size() - 2 < count))
        return fail(kCoapiErrFailed, steps.count_step);
    const uint32_t full = *unit == 4 ? 0xFFFFFFFFu : (1u << (8 * *unit)) - 1;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t mask = full, value = 0;
        const std::string& text = fields[masked ? 3 : 2 + i];
        if ((masked && !HexField(fields[2], &mask)) || !HexField(text, &value))
            return fail(kCoapiErrFailed, steps.count_step);
        entries->push_back({(address + i) * uint32_t(*unit), mask & full, value & full});
    }
    return 0;
}

// Reads the entries of a net-data list file. required as for ParseNettoLine;
// *unit the unit size of the last line (left as it was when none). 0 or the
// report.
int ReadNettoEntries(FILE* f, const NettoSteps& steps, int required, int* unit,
                     std::vector<NettoEntry>* entries) {
    std::string line;
    while (NextDiffLine(f, &line)) {
        int line_unit = 0;
        if (int r = ParseNettoLine(UpperText(line), steps, required, &line_unit, entries)) return r;
        *unit = line_unit;
    }
    return ReadEnded(f, "coapiCompareNettoData", steps.kind_step);
}

std::string NettoEntryText(const NettoEntry& e, int unit) {
    char text[40];
    std::snprintf(text, sizeof text, "%08lX,%0*lX,%0*lX", (unsigned long)e.key, unit * 2,
                  (unsigned long)e.mask, unit * 2, (unsigned long)e.value);
    return text;
}

// Writes the merge of the two ascending entry lists: differing entries side
// by side, entries of one list in its column.
void WriteNettoDifferences(FILE* f, const std::vector<NettoEntry>& a, const std::vector<NettoEntry>& b,
                           int unit) {
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        std::string line;
        if (j == b.size() || (i < a.size() && a[i].key < b[j].key)) {
            line = Padded(NettoEntryText(a[i++], unit), kDiffColumn);
        } else if (i == a.size() || b[j].key < a[i].key) {
            line = std::string(kDiffColumn, ' ') + NettoEntryText(b[j++], unit);
        } else {
            if (a[i].mask != b[j].mask || a[i].value != b[j].value)
                line = Padded(NettoEntryText(a[i], unit), kDiffColumn) + NettoEntryText(b[j], unit);
            ++i, ++j;
            if (line.empty()) continue;
        }
        WriteText(f, line + "\n");
    }
}

}  // namespace

int coapiCompareAsw(const char* first, const char* second, const char* diff) {
    static const char kFunction[] = "coapiCompareAsw";
    DiffFiles files;
    if (int r = ResolveDiffFiles(kFunction, 0, first, second, diff, &files)) return r;
    FILE* f2 = OpenDiffInput(kFunction, files.second, 6);
    if (!f2) return kCoapiErrOpen;
    std::vector<std::string> set;
    if (int r = ReadAswSet(kFunction, f2, &set)) return CloseAll(r, {f2});
    std::fclose(f2);
    FILE* f1 = OpenDiffInput(kFunction, files.first, 8);
    if (!f1) return kCoapiErrOpen;
    FILE* out = CreateDiffFile(kFunction, files, kAswDiffColumn, 9);
    if (!out) return CloseAll(kCoapiErrCreate, {f1});
    if (int r = WriteFirstOnlyAsws(kFunction, f1, out, &set)) return CloseAll(r, {f1, out});
    for (const std::string& keyword : set)
        WriteText(out, std::string(kAswDiffColumn, ' ') + UpperText(keyword) + "\n");
    return CloseAll(0, {f1, out});
}

int coapiCompareFswMultiPsw(const char* first, const char* second, const char* diff) {
    static const char kFunction[] = "coapiCompareFswMultiPsw";
    DiffFiles files;
    if (int r = ResolveDiffFiles(kFunction, 1, first, second, diff, &files)) return r;
    SwPairs lists[2];
    const struct {
        const std::string& path;
        int open_step;
        SwBlockSteps steps;
    } inputs[2] = {{files.first, 6, {kFunction, 7, 8}}, {files.second, 9, {kFunction, 10, 11}}};
    for (int k = 0; k < 2; ++k) {
        FILE* f = OpenDiffInput(kFunction, inputs[k].path, inputs[k].open_step);
        if (!f) return kCoapiErrOpen;
        if (int r = ReadSwPairs(f, inputs[k].steps, &lists[k])) return CloseAll(r, {f});
        std::fclose(f);
    }
    DropSharedFsws(&lists[0], &lists[1]);
    FILE* out = CreateDiffFile(kFunction, files, kDiffColumn, 14);
    if (!out) return kCoapiErrCreate;
    WriteSwDifferences(out, &lists[0], &lists[1]);
    return CloseAll(0, {out});
}

int coapiCompareNettoData(const char* first, const char* second, const char* diff) {
    static const char kFunction[] = "coapiCompareNettoData";
    DiffFiles files;
    if (int r = ResolveDiffFiles(kFunction, 2, first, second, diff, &files)) return r;
    FILE* f1 = OpenDiffInput(kFunction, files.first, 6);
    if (!f1) return kCoapiErrOpen;
    FILE* f2 = OpenDiffInput(kFunction, files.second, 7);
    if (!f2) return CloseAll(kCoapiErrOpen, {f1});
    FILE* out = CreateDiffFile(kFunction, files, kDiffColumn, 8);
    if (!out) return CloseAll(kCoapiErrCreate, {f1, f2});
    std::vector<NettoEntry> a, b;
    int unit = 0, second_unit = 0;
    if (int r = ReadNettoEntries(f1, kFirstNettoSteps, 0, &unit, &a)) return CloseAll(r, {f1, f2, out});
    // The second file's lines must have the first file's last unit size; with
    // no line in the first file none can.
    if (int r = ReadNettoEntries(f2, kSecondNettoSteps, unit ? unit : -1, &second_unit, &b))
        return CloseAll(r, {f1, f2, out});
    WriteNettoDifferences(out, a, b, unit);
    return CloseAll(0, {f1, f2, out});
}
