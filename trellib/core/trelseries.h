// The action library's series table (seven rows in a fixed order, codes and
// names from coding/base's kSysConfActionSeries) and each row's list of action
// IDs: which workshop actions a vehicle of the series offers.
#pragma once

#include <cstdint>
#include <vector>

constexpr int TREL_ERR_UNKNOWN_SERIES = 8000;
constexpr int TREL_ERR_ACTION_NOT_OFFERED = 8001;

// The code of the first row whose name equals pszBr without regard to case; 0
// for null, a name of more than 7 characters or one not in the table.
int32_t trelGetSeriesCode(const char* pszBr);
// The series' action IDs in their fixed order. 0, or 8000 for a code without a row.
int trelGetSeriesActionIDs(int32_t code, std::vector<uint32_t>* ids);
// 0 when the series offers the ID, 8001 when not, 8000 for a code without a row.
int trelIsActionOffered(int32_t code, uint32_t actionId);
// The row (1..7) of a series code, 0 without one.
int trelGetSeriesRow(int32_t code);
