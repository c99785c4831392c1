// flashsrv's one device state: the open port of the networked serial adapter,
// the progress file and what the unit-handling engine keeps between commands.
//
// There is exactly one DaskState per process (gDask), created at program start
// and never destroyed. It takes no lock of its own: the server frame holds the
// process-wide library lock (common/mt.h) around every dispatcher call, so one
// command at a time reaches it and the unit; the others queue on that lock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "flashsrv/flashdata.h"

// Longest adapter host text kept, and the other bounded fields.
constexpr size_t kDaskMaxHost = 1023;
constexpr size_t kDaskMaxPortName = 31;
constexpr size_t kDaskMaxTraceFile = 255;
constexpr size_t kDaskMaxFlashPath = 255;

// Operation time limits in milliseconds.
constexpr uint32_t kDaskRecoverTimeLimit = 3600000;
constexpr uint32_t kDaskIdentityTimeLimit = 60000;
constexpr uint32_t kDaskPromptWaitLimit = 21600000;

struct DaskState {
    long port = 0;                  // adapter port handle; 0 when closed
    std::string adapter_host;       // host of the open port, for the reachability checks
    FILE* progress_file = nullptr;  // the progress file while open
    int32_t progress_line = 0;      // sequence number of the last progress line; never reset
    uint32_t operation_time_limit = kDaskRecoverTimeLimit;
    bool identity_cached = false;          // set by the first identity read of a session
    std::string serial_number;             // cached, at most 17 characters
    std::string vin;                       // cached, 7 characters
    std::string flash_path;                // FlashImage of the running recovery
    FILE* flash_db = nullptr;              // the flash database of the running flashing step
    std::vector<TcuMatrixRow> tcu_matrix;  // both decision matrices of the last load
    std::vector<NadMatrixRow> nad_matrix;
    int flash_message = 0;    // progress message number of the running flash step's percent lines
    std::string bug_version;  // the unit's bug-application version, 5 characters
    int version_class = 0;    // 0 below "2.20", 1 from "2.20" on, 2 "2.22C" or updated
    int nad_row = -1;         // the NAD matrix row matched by the serial number
};

// The process's device state.
extern DaskState gDask;
