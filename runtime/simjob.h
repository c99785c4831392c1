// The simulated runtime's job engine: runs one job of an ECU description against
// the simulated vehicle's state and produces the job's result sets or its error.
//
// A job runs in two steps so that busy polls and a break can come between them:
// JobPrepare finds the description and the job (and how many polls it stays busy),
// JobFinish applies the job's effects under the variant's state lock and builds
// the results. The jobs of the interface description "TMODE" (raw telegrams) are
// built in; a "tmode.prg" description may add results and faults to them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/ecudesc.h"

namespace apisim {

// Error codes of the simulated runtime (docs/runtime.md lists their meaning).
enum SimError {
    kErrNoAnswer = 19,
    kErrNoDescription = 30,
    kErrNoJob = 31,
    kErrNotStarted = 32,
    kErrBadDescription = 33,
    kErrBadJobData = 34,
    kErrNoResult = 35,
    kErrBusy = 36,
    kErrConfigName = 37,
    kErrConfigValue = 38,
    kErrState = 39,
    kErrBadParameters = 40,
    kErrBufferSmall = 41,
    kErrValue = 42,
    kErrNotReady = 43,
};

struct ResultValue {
    std::string name;
    int format = 0;
    int64_t integer = 0;
    double real = 0;
    std::string bytes;  // text or binary
};
using ResultSet = std::vector<ResultValue>;

// What a connection remembers of the raw-telegram interface between jobs.
struct TmodeState {
    std::string block;  // last interface block (20 bytes) or empty
    uint16_t answer_lengths[2] = {4096, 4096};
    bool repeating = false;  // a telegram is being sent repeatedly
    std::string repeated;    // that telegram
    int32_t voltage = 0;     // programming voltage value
};

struct JobContext {
    std::string ecu_path;
    std::string state_dir;
    TmodeState* tmode = nullptr;
};

struct JobRequest {
    std::string ecu;
    std::string job;
    std::string params;  // parameter text or bytes
    std::string filter;  // ';'-separated result names, empty for all
};

struct PreparedJob {
    EcuDesc desc;
    int job_index = -1;     // index into desc.jobs, -1 for a built-in job without description
    bool tmode = false;     // a built-in raw-telegram job
    bool job_list = false;  // the built-in "_jobs": the description's job names
    int busy_polls = 0;
};

struct JobOutcome {
    int state = 1;  // API_READY or API_ERROR
    int error_code = 0;
    std::string error_text;
    std::string variant;
    std::vector<ResultSet> sets;  // [0] system set, [1..N] the job's results
};

// Finds the job. Returns 0, or fills *failure with the error and returns -1.
int JobPrepare(const JobContext& ctx, const JobRequest& request, PreparedJob* job, JobOutcome* failure);

// Runs the prepared job to its end.
void JobFinish(const JobContext& ctx, const JobRequest& request, const PreparedJob& job, JobOutcome* outcome);

}  // namespace apisim
