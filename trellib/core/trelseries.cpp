// The action library's series table and action-ID lists (see trelseries.h).
#include "trellib/core/trelseries.h"

#include <algorithm>
#include <cstring>

#include "coding/base/sys_conf.h"
#include "platform/text.h"

namespace {

// The action IDs of each row, in the row order of kSysConfActionSeries.
const std::vector<uint32_t> kActionIDList[kSysConfActionSeriesCount] = {
    {100, 200, 300, 302, 303, 304, 305, 306},
    {100, 101, 102, 103, 200, 201, 300, 301, 302, 305, 307, 308, 309, 310, 401, 402, 403},
    {100, 101, 102, 200, 201, 300, 301, 302, 304, 305, 307, 309, 310, 400, 401, 402, 403},
    {100, 101, 102, 200, 201, 300, 301, 400, 401},
    {100, 101, 102, 200, 201, 300, 301},
    {100, 101, 102, 200, 201, 300, 301, 400},
    {100, 101, 102, 200, 201, 202, 300, 301, 400},
};

}  // namespace

// Compares without regard to case and answers 0 for a null, overlong or unlisted name, which
// trelGetSeriesRow in turn treats as unknown.
int32_t trelGetSeriesCode(const char* pszBr) {
    if (pszBr == nullptr || std::strlen(pszBr) > 7) return 0;
    for (const SysConfActionSeries& row : kSysConfActionSeries)
        if (platform::EqualNoCase(pszBr, row.name)) return row.code;
    return 0;
}

// The row counts from 1 so that 0 can mean not found; code 0 itself never matches a row.
int trelGetSeriesRow(int32_t code) {
    for (int i = 0; i < kSysConfActionSeriesCount; ++i)
        if (code != 0 && kSysConfActionSeries[i].code == code) return i + 1;
    return 0;
}

// Replaces the caller's list on success and leaves it untouched for an unknown code. The fifth
// series gives row 5, so index 4 and its seven IDs.
int trelGetSeriesActionIDs(int32_t code, std::vector<uint32_t>* ids) {
    int row = trelGetSeriesRow(code);
    if (row == 0) return TREL_ERR_UNKNOWN_SERIES;
    *ids = kActionIDList[row - 1];
    return 0;
}

// Here 0 means offered, so don't test the result as a boolean: for the first series 302 gives 0,
// but 301 gives TREL_ERR_ACTION_NOT_OFFERED.
int trelIsActionOffered(int32_t code, uint32_t actionId) {
    std::vector<uint32_t> ids;
    if (trelGetSeriesActionIDs(code, &ids) != 0) return TREL_ERR_UNKNOWN_SERIES;
    return std::find(ids.begin(), ids.end(), actionId) != ids.end() ? 0 : TREL_ERR_ACTION_NOT_OFFERED;
}
