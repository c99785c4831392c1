// The coding indices of a vehicle's ECUs for programs outside the system: the
// ASWs of a vehicle after its coding indices are made current from a given
// list, a scan of the vehicle or both, the merge of a given list into the
// coding library's table of coding indices, and the coding of one ECU with a
// given FSW/PSW list for given car data. The exported functions are declared
// in api/zanb.h (zanbReadAswByCIList, zanbUpdateCIList,
// zanbCodeSgByFswPswListExt).
//
// The table of coding indices is the coding library's (at most 100 pairs of
// ECU name and coding index, with a mark that they were read): while the mark
// is set, the coding library takes the table as the vehicle's and scans no
// ECU for its ASWs.
#pragma once

#include <cstddef>

#include "api/zanb.h"

// Longest ECU name and coding index of an SgCIList entry.
constexpr size_t kZanbSgCIMaxSg = 21;
constexpr size_t kZanbSgCIMaxCI = 3;
