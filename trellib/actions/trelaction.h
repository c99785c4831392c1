// The table of the 22 workshop actions with their modules' context and run
// functions, and the dispatch of context, read and run calls over it.
//
// A row whose module is not built yet has null functions: its calls answer
// TREL_ERR_NOT_AVAILABLE (8999) with the function's name in the last-error
// record, never success. Dispatch takes the table as an argument so that tests
// can drive it with functions of their own; the entry points pass
// trelActionTable(). Callers hold the process-wide library lock.
#pragma once

#include <cstdint>
#include <vector>

// Context function: offers the vehicle's options; 0 or an error code.
using TrelContextFn = int16_t (*)();
// Run function of most actions: the first keyword ID and value ID of the run.
using TrelRunFn = int16_t (*)(int keywordId, int16_t valueId);
// Run function of actions 101, 201 and 301: the keyword-ID and value-ID arrays
// of the run (paired by position, each ending with 0).
using TrelRunArraysFn = int16_t (*)(const int32_t* keywordIds, const int32_t* valueIds);

struct TrelAction {
    uint32_t id;
    const char* module;       // the module's source name
    const char* contextName;  // traced names, with "()"
    const char* runName;
    TrelContextFn context = nullptr;      // null: module not built
    TrelRunFn run = nullptr;              // null for the array runs and unbuilt modules
    TrelRunArraysFn runArrays = nullptr;  // the array runs of 101, 201, 301
};

// The 22 actions in their fixed order: 100-103, 200-202, 300-310, 400-403.
const std::vector<TrelAction>& trelActionTable();

// Context dispatch for the series: an ID of the table calls its context
// function (its code is the result); 0 calls the context function of every
// ID the series offers in the table's order, ignoring their codes, and gives
// 0; any other ID 8001.
int trelDispatchContext(uint32_t actionId, int32_t brCode, const std::vector<TrelAction>& table);
// Read dispatch of the ECU-replacement actions: 200, 201, 202 call the context
// function and, when it gives 0, the run with the fixed read choice (ATA/ATAr,
// KTA/KTAr as arrays, BTA/BTAr); 0 does so for each of them the series offers
// and gives 0; any other ID 8001.
int trelDispatchRead(uint32_t actionId, int32_t brCode, const std::vector<TrelAction>& table);
// Run dispatch with the current run lists (trelcall.h): the run function with
// the first keyword and value ID, or with both arrays for 101, 201 and 301.
// An ID outside the table: 8001. Service measures 400 and 401 run inside the
// search-path switch of the service measures.
int trelDispatchRun(uint32_t actionId, const std::vector<TrelAction>& table);

// The run arrays the read call sets before its preparation: {6, 0} and {8, 0}.
void trelSetReadRunLists();
