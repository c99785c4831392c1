// Keyword and value lists of the action library (see trellist.h).
#include "trellib/core/trellist.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "trellib/core/trelcall.h"

namespace {

// One row of either table below. The two tables share this type but are matched differently: a
// keyword must equal the whole name without regard to case, while a value name only has to occur
// somewhere in the client's text. IDs are unique among the keywords, but several value rows share
// one, such as 2109 for "TMIc" and "TMBc".
struct NameId {
    const char* name;
    int id;
};

// Keyword table in its fixed order; the first equal row wins.
const NameId kKeywords[] = {
    {"ACO", 1},    {"KCO", 2},    {"LCO", 3},    {"ECO", 4},    {"ATA", 5},    {"KTA", 6},    {"BTA", 7},
    {"BF", 3209},  {"FA", 3208},  {"SVL", 3210}, {"VLK", 3211}, {"SVR", 3212}, {"VRK", 3213}, {"SHL", 3214},
    {"HLK", 3215}, {"SHR", 3216}, {"HRK", 3217}, {"SAV", 2209}, {"SAH", 2210}, {"SHM", 2212}, {"SHO", 2213},
    {"SP1", 22},   {"SP2", 23},   {"SP3", 24},   {"STM", 25},   {"SCH", 26},   {"TMI", 27},   {"GEB", 28},
    {"UML", 29},   {"TMB", 30},   {"FHA", 31},   {"UKL", 32},   {"HGB", 33},   {"TVB", 34},   {"RAF", 35},
    {"VMF", 36},   {"SDP", 37},   {"GMP", 38},   {"MIW", 39},   {"KMW", 40},   {"ZID", 41},
};

// Airbag option values: "a" switches an option on, "d" off. Every "d" value,
// "SHOd" included, carries the one ID the airbag run acts on; a row number of
// its own would leave the rear side airbags impossible to switch off.
constexpr int kAirbagOn = 3218;
constexpr int kAirbagOff = 3219;

// Value table in its fixed order: the first row whose name occurs in the
// client's value wins (so "KTAr" finds 8 and "TMIc", "TMBc" both 2109).
const NameId kValues[] = {
    {"ACOa", 1},          {"KCOa", 2},         {"LCOa", 3},          {"ECOe", 4},
    {"ECOp", 5},          {"ATAr", 6},         {"ATAw", 7},          {"KTAr", 8},
    {"KTAw", 9},          {"BTAr", 10},        {"BTAw", 11},         {"BFa", kAirbagOn},
    {"BFd", kAirbagOff},  {"FAa", kAirbagOn},  {"FAd", kAirbagOff},  {"SVLa", kAirbagOn},
    {"SVLd", kAirbagOff}, {"VLKa", kAirbagOn}, {"VLKd", kAirbagOff}, {"SVRa", kAirbagOn},
    {"SVRd", kAirbagOff}, {"VRKa", kAirbagOn}, {"VRKd", kAirbagOff}, {"SHLa", kAirbagOn},
    {"SHLd", kAirbagOff}, {"HLKa", kAirbagOn}, {"HLKd", kAirbagOff}, {"SHRa", kAirbagOn},
    {"SHRd", kAirbagOff}, {"HRKa", kAirbagOn}, {"HRKd", kAirbagOff}, {"SAVa", kAirbagOn},
    {"SAVd", kAirbagOff}, {"SAHa", kAirbagOn}, {"SAHd", kAirbagOff}, {"SHMa", kAirbagOn},
    {"SHMd", kAirbagOff}, {"SHOa", kAirbagOn}, {"SHOd", kAirbagOff}, {"SP1e", 40},
    {"SP1u", 46},         {"SP1f", 41},        {"SP1i", 42},         {"SP1s", 43},
    {"SP1h", 44},         {"SP1d", 45},        {"SP1r", 47},         {"SP2e", 48},
    {"SP2u", 54},         {"SP2f", 49},        {"SP2i", 50},         {"SP2s", 51},
    {"SP2h", 52},         {"SP2d", 53},        {"SP2r", 55},         {"SP3e", 56},
    {"SP3u", 62},         {"SP3f", 57},        {"SP3i", 58},         {"SP3s", 59},
    {"SP3h", 60},         {"SP3d", 61},        {"SP3r", 63},         {"STMm", 64},
    {"STMw", 65},         {"SCHs", 2102},      {"SCHf", 2101},       {"TMIc", 2109},
    {"TMIf", 2110},       {"GEBa", 2113},      {"GEBe", 2112},       {"GEBm", 2111},
    {"UMLa", 2116},       {"UMLd", 2117},      {"TMBc", 2109},       {"TMBf", 2110},
    {"FHAu", 2153},       {"FHAe", 2154},      {"UKLa", 2162},       {"HGBo", 2190},
    {"HGBh", 2191},       {"HGBb", 2192},      {"TVBd", 2185},       {"RAFa", 84},
    {"RAFd", 85},         {"RAFu", 86},        {"VMFa", 87},         {"VMFc", 88},
    {"VMFe", 89},         {"SDPa", 90},        {"GMPa", 91},         {"GMPl", 92},
    {"GMPt", 93},         {"GMPs", 94},        {"GMPu", 95},         {"GMPd", 96},
    {"KMW", 97},          {"MIW", 98},         {"ZID", 99},
};
// The row counts are pinned, so adding or dropping a row stops the build until the number here is
// changed too. A changed order or a wrong ID passes unnoticed.
static_assert(sizeof kKeywords / sizeof kKeywords[0] == 41);
static_assert(sizeof kValues / sizeof kValues[0] == 99);

// Appends id and text to one side of the run lists, keeping the 0 end.
void AppendRun(std::vector<int>* ids, std::vector<std::string>* texts, int id, const std::string& text) {
    // The old end marker is removed before the new ID goes in: {22, 0} becomes {22}, then {22, 25,
    // 0}. The check keeps pop_back off an empty vector. Texts get no end marker, so that list
    // stays one entry shorter than the IDs.
    if (!ids->empty()) ids->pop_back();
    ids->push_back(id);
    ids->push_back(0);
    texts->push_back(text);
}

// Takes its list by value because sorting reorders it; the caller's IDs must keep the client's
// order. After sorting, equal IDs are neighbours: {22, 25, 22} becomes {22, 22, 25}.
bool HasDuplicate(std::vector<int> ids) {
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) != ids.end();
}

}  // namespace

int trelGetCkwId(const char* keyword, int* id) {
    if (keyword == nullptr) return TREL_ERR_UNKNOWN_KEYWORD;
    for (const NameId& row : kKeywords) {
        if (strcasecmp(row.name, keyword) == 0) {
            *id = row.id;
            return 0;
        }
    }
    return TREL_ERR_UNKNOWN_KEYWORD;
}

int trelGetCvId(const char* value, int* id) {
    if (value == nullptr) return TREL_ERR_UNKNOWN_VALUE;
    for (const NameId& row : kValues) {
        // Table order decides, not the position in the text: "ZID GEBa" gives 2113, because the
        // "GEBa" row stands before "ZID". A new row whose name is part of a later row's name would
        // therefore hide that later row.
        if (std::strstr(value, row.name) != nullptr) {
            *id = row.id;
            return 0;
        }
    }
    return TREL_ERR_UNKNOWN_VALUE;
}

int trelCheckCvOfCkw(const char* keyword, const char* value) {
    if (keyword == nullptr || value == nullptr) return TREL_ERR_VALUE_MISMATCH;
    // Stricter than the keyword lookup, which ignores case: "geb" is found there as 28, yet fails
    // here against "GEBa".
    return std::strstr(value, keyword) != nullptr ? 0 : TREL_ERR_VALUE_MISMATCH;
}

int trelConvertRunLists(const std::vector<std::string>& keywords, const std::vector<std::string>& values,
                        TrelRunLists* out) {
    *out = TrelRunLists{};
    // Both end markers are set before the first check, so that every early return leaves arrays
    // that end with 0.
    out->ckwIds.push_back(0);
    out->cvIds.push_back(0);
    if (keywords.empty()) return TREL_ERR_NO_KEYWORDS;
    if (values.empty()) return TREL_ERR_NO_VALUES;
    // All keywords are converted before the first value, so an unknown keyword is reported even
    // when a value is unknown as well.
    for (const std::string& kw : keywords) {
        int id = 0;
        if (int rc = trelGetCkwId(kw.c_str(), &id); rc != 0) return rc;
        AppendRun(&out->ckwIds, &out->ckwTexts, id, kw);
    }
    for (const std::string& cv : values) {
        int id = 0;
        if (int rc = trelGetCvId(cv.c_str(), &id); rc != 0) return rc;
        AppendRun(&out->cvIds, &out->cvTexts, id, cv);
    }
    // Must come before the pairing loop, which uses the keyword's index for both lists and would
    // otherwise read past the end of a shorter value list.
    if (keywords.size() != values.size()) return TREL_ERR_VALUE_MISMATCH;
    for (size_t i = 0; i < keywords.size(); ++i)
        if (int rc = trelCheckCvOfCkw(keywords[i].c_str(), values[i].c_str()); rc != 0) return rc;
    // Compares IDs, not texts, so "SP1" and "sp1" (both 22) count as the same keyword. The range
    // leaves out the end marker. Value IDs may repeat: "TMIc" and "TMBc" in one call are accepted.
    if (HasDuplicate({out->ckwIds.begin(), out->ckwIds.end() - 1})) return TREL_ERR_KEYWORD_TWICE;
    return 0;
}

// Replaces all four shared lists together, so that IDs and texts keep matching by index. The
// conversion itself never touches the shared lists; a caller that stores only after a 0 keeps a
// rejected call out of them.
void trelStoreRunLists(const TrelRunLists& lists) {
    TrelLists& l = trelLists();
    l.runCkwIds.assign(lists.ckwIds.begin(), lists.ckwIds.end());
    l.runCvIds.assign(lists.cvIds.begin(), lists.cvIds.end());
    l.runCkw = lists.ckwTexts;
    l.runCv = lists.cvTexts;
}
