// Keyword and value lists of the action library: the offer of a context call
// (CKWList with its paired CVList, built by the action modules and the
// conversion steps), the two name tables that turn the client's keyword and
// value texts into IDs, and the run lists of one trelRunAction call (the ID
// arrays the run functions take and the client's texts).
//
// Process-wide lists without a lock: callers hold the process-wide library
// lock. Nothing throws.
#pragma once

#include <string>
#include <vector>

constexpr int TREL_ERR_UNKNOWN_KEYWORD = 8002;
constexpr int TREL_ERR_UNKNOWN_VALUE = 8003;
constexpr int TREL_ERR_NO_KEYWORDS = 8008;
constexpr int TREL_ERR_NO_VALUES = 8009;
constexpr int TREL_ERR_VALUE_MISMATCH = 8010;
constexpr int TREL_ERR_KEYWORD_TWICE = 8011;

// --- The offer (CKWList / CVList) ---------------------------------------------

// Offers keyword with value: appended to both lists unless the keyword is
// already offered (exact comparison), so the first offer of a keyword wins.
// A null keyword or value offers nothing. Returns 0.
int trelAddCkwCv(const char* keyword, const char* value);
// Replaces the value of every offered option whose keyword equals the given
// one (exact comparison). A null argument changes nothing. Returns 0.
int trelSetCv(const char* keyword, const char* value);
// Empties both lists.
void trelClearCkwCv();
// The offered keywords and their values, paired by index.
const std::vector<std::string>& trelGetCkwList();
const std::vector<std::string>& trelGetCvList();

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
    std::vector<int> ckwIds;  // keyword IDs, ending with 0
    std::vector<int> cvIds;   // value IDs, ending with 0
    std::vector<std::string> ckwTexts, cvTexts;  // copies of the client's texts
};

// Converts the client's keyword and value lists into *out: 8008 no keywords,
// 8009 no values, 8002 / 8003 the first unknown keyword / value, 8010 lists
// of different length or a value that does not contain its keyword, 8011 a
// keyword ID given twice; 0 when all hold. Stops at the first failure; *out
// then holds what was converted so far (each array still ends with 0).
int trelConvertRunLists(const std::vector<std::string>& keywords, const std::vector<std::string>& values,
                        TrelRunLists* out);
// The run lists of the current run call (empty arrays outside a run).
TrelRunLists& trelRunLists();
// Frees the current run lists.
void trelFreeRunLists();
// The client's value text at index of the current run call, or an empty text
// when there is none. Returns 0.
int trelGetRunCvText(int index, std::string* text);
