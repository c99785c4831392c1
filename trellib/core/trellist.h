// The two name tables of the action library that turn a run call's keyword
// and value texts into the IDs the run functions take, and the conversion of
// the client's lists (the offer lists themselves live in trelcall.h).
//
// Plain functions over constant tables; nothing throws.
#pragma once

#include <string>
#include <vector>

constexpr int TREL_ERR_UNKNOWN_KEYWORD = 8002;
constexpr int TREL_ERR_UNKNOWN_VALUE = 8003;
constexpr int TREL_ERR_NO_KEYWORDS = 8008;
constexpr int TREL_ERR_NO_VALUES = 8009;
constexpr int TREL_ERR_VALUE_MISMATCH = 8010;
constexpr int TREL_ERR_KEYWORD_TWICE = 8011;

// --- Name tables ----------------------------------------------------------------

// The ID of the first keyword-table row equal to keyword without regard to
// case: 0, or 8002 (id untouched) for none or a null keyword.
int trelGetCkwId(const char* keyword, int* id);
// The ID of the first value-table row (in table order) whose name occurs in
// value (case-sensitive): 0, or 8003 for none or a null value.
int trelGetCvId(const char* value, int* id);
// 0 when value contains keyword (case-sensitive), else 8010.
int trelCheckCvOfCkw(const char* keyword, const char* value);

// --- Run lists of one trelRunAction call -----------------------------------------

struct TrelRunLists {
    std::vector<int> ckwIds;                     // keyword IDs, ending with 0
    std::vector<int> cvIds;                      // value IDs, ending with 0
    std::vector<std::string> ckwTexts, cvTexts;  // copies of the client's texts
};

// Converts the client's keyword and value lists into *out: 8008 no keywords,
// 8009 no values, 8002 / 8003 the first unknown keyword / value, 8010 lists
// of different length or a value that does not contain its keyword, 8011 a
// keyword ID given twice; 0 when all hold. Stops at the first failure; *out
// then holds what was converted so far (each array still ends with 0).
int trelConvertRunLists(const std::vector<std::string>& keywords, const std::vector<std::string>& values,
                        TrelRunLists* out);
// Makes *lists the current run call's lists (trelcall.h TrelLists).
void trelStoreRunLists(const TrelRunLists& lists);
