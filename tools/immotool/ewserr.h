// immotool's first-error record: the first failure of a run, with the module,
// procedure and line where it happened and its code. The record's code becomes
// the program's exit code, and its text "AE%03d M%03d P%03d L%03d" (absolute
// code, module, procedure, line) is printed with it, so a workshop can tell
// where a job failed.
//
// Modules: 1 the job engine, 2 the parameter file and telegram layer, 4 the
// jobs. Process-wide state, one thread.
#pragma once

#include <cstdint>
#include <string>

// Exit codes of immotool besides 0 (the record's codes and the command line's).
enum EwsCode {
    EWS_FILE = -2,            // a file cannot be read or written, the parameter file is malformed
    EWS_TRANSMISSION = -3,    // transmission error
    EWS_TIMEOUT = -4,         // time-out
    EWS_READBACK = -5,        // a block or header read back differs from what was written
    EWS_NO_PARAM_FILE = -6,   // the ECU parameter file is missing
    EWS_VIN = -7,             // the VIN differs, cannot be read or is malformed
    EWS_NAME_TOO_LONG = -8,   // the ECU parameter file's name is too long
    EWS_NO_WORK = -9,         // the job has nothing to do
    EWS_REFUSED = -10,        // the ECU refused a telegram
    EWS_ZCS = -11,            // a ZCS part given on the command line is malformed
    EWS_NO_ANSWER = -20,      // the ECU gave no usable answer
    EWS_UNKNOWN_JOB = -101,   // the job name is not known
    EWS_TOO_FEW_ARGS = -102,  // the command line lacks arguments
};

struct EwsErrorRecord {
    int16_t module = 0;
    int16_t procedure = 0;
    int16_t line = 0;
    int16_t code = 0;
    bool filled = false;
    std::string text;  // "AE%03d M%03d P%03d L%03d"
};

// Empties the record.
void ewsErrReset();

// Records a failure: only the first call of a run fills the record (and writes
// "ERR >> ", its text and "\n" to the trace); later calls change nothing.
// Returns code, so a caller can write `return recordError(4, 50, 1, rc);`.
int recordError(int module, int procedure, int line, int code);

const EwsErrorRecord& ewsErrRecord();
// The record's code; 0 when nothing was recorded.
int ewsErrCode();
