// The vehicle's supply voltages through the diagnostic interface's own jobs:
// battery (terminal 30) and ignition (terminal 15), where an ignition value
// comes from when the interface cannot measure it, and the wait for a time or
// voltage condition. The exported functions are in api/zanb.h (zanbGetVoltage,
// zanbGetVoltageExt, zanbWait); the base function below runs the jobs.
#pragma once

// The interface's own ECU description, used when neither the caller nor the
// voltage setting names another.
extern const char kZanbVoltageSgbd[];
// The pause between two passes of zanbWait.
constexpr long long kZanbWaitPassMicros = 100000;

// Reads the requested voltages (either pointer may be NULL, not both) in volts
// with the jobs of JobFile (lower-cased; NULL or empty: the voltage setting,
// else "larvo"): "larvo" answers both with one job, any other description one
// job per voltage. With WithMorvaneInit the runtime is started when it does not
// run (and ended again). Keeps the last-error record it finds.
// 0; 10002; 10070 when the runtime does not run, a job fails or a value cannot
// be read (that variable is left as it was); 2022; the ignition job's code when
// the battery was read too (Ignition is then 0.0); a runtime start's code.
int zanbGetVoltageInternal(const char* JobFile, int WithMorvaneInit, double* Battery, double* Ignition);

// Does nothing: 10005, recorded.
int zanbPrint();
