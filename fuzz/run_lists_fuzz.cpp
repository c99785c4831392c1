// Feeds arbitrary lists to the conversion of a run call's keywords and values:
// the input up to its first zero byte holds the keywords, the rest the values,
// one per line. A list that converts must give one ID per text, each value
// containing its keyword and no keyword ID twice; any failure must be one of
// the conversion's codes. The same texts offered as a context keep each
// keyword once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "trellib/core/trelcall.h"
#include "trellib/core/trellist.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void CheckConverted(const std::vector<std::string>& kw, const std::vector<std::string>& cv,
                    const TrelRunLists& lists) {
    if (lists.ckwIds.size() != kw.size() + 1 || lists.cvIds.size() != cv.size() + 1) std::abort();
    if (lists.ckwIds.back() != 0 || lists.cvIds.back() != 0 || kw.size() != cv.size()) std::abort();
    std::set<int> seen;
    for (size_t i = 0; i < kw.size(); ++i) {
        if (std::strstr(cv[i].c_str(), kw[i].c_str()) == nullptr) std::abort();
        if (!seen.insert(lists.ckwIds[i]).second) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::vector<std::string> kw = Lines(input.substr(0, split));
    const std::vector<std::string> cv = split == std::string::npos ? kw : Lines(input.substr(split + 1));
    TrelRunLists lists;
    const int rc = trelConvertRunLists(kw, cv, &lists);
    if (rc == 0) {
        CheckConverted(kw, cv, lists);
    } else if (rc != TREL_ERR_NO_KEYWORDS && rc != TREL_ERR_NO_VALUES && rc != TREL_ERR_UNKNOWN_KEYWORD &&
               rc != TREL_ERR_UNKNOWN_VALUE && rc != TREL_ERR_VALUE_MISMATCH &&
               rc != TREL_ERR_KEYWORD_TWICE) {
        std::abort();
    }
    trelClearCkwCv();
    for (size_t i = 0; i < kw.size() && i < cv.size(); ++i)
        trelAddCkwCv(kw[i].c_str(), cv[i].c_str());
    const std::vector<std::string>& offered = trelLists().ckw;
    if (std::set<std::string>(offered.begin(), offered.end()).size() != offered.size()) std::abort();
    if (trelLists().cv.size() != offered.size()) std::abort();
    return 0;
}
