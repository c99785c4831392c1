// The coding report and the progress file of the exported API.
//
// The coding functions write a plain-text coding report for the workshop when
// the library setting `TraceReport` is on: per coding run a header with the
// vehicle, one block per ECU with its status and coding indices, and a trailer
// with date, times and the overall status. Each line is appended on its own to
// the file `TraceReportFilename` (default "..\work\TraceReport.trc"); a line
// whose file cannot be opened is lost. Callers hold MtLibraryLock().
#pragma once

#include <cstddef>

#include "api/zanb.h"

// Writes the lines of report kind 1..6 for each letter of the signature, which
// takes its values from the variable arguments:
//   '@' const ZANBCARDATA*  (kind 1: series, VIN, order or ZCS)
//   's' const char*         (1 "FKT", 2 "NAEL", 3 the text, 4 the text, 5 "SOLL CI", 6 "IST CI")
//   'e' int, const char*    (2 overall status, 3 step status)
//   'r' int                 (2 overall status, 3 step status without text)
//   'd' const time_t*       (2 the date)
//   't' const time_t*       (2 "START", then "ENDE")
//   'l' int                 (2 a line of 60 '-')
//   'i' int                 (nothing)
// A letter not listed takes no value. 0 (also for an empty signature), or
// 10600 when the report is off or the kind is outside 1..6.
int zanbTraceReport(int kind, const char* signature, ...);

// The progress file's name (initially "progress.txt"). 0.
int zanbSetProgressFilename(const char* name);
// Copies the name into buffer; 10001 when it had to be cut to size - 1
// characters, 10002 without a buffer, else 0.
int zanbGetProgressFilename(char* buffer, size_t size);
// Replaces the progress file with "Progress=", "Battery=", "Ignition=" and
// "Time=" lines. 0 (also when the file cannot be written).
int zanbWriteProgressFile(int progress, double battery, double ignition);
// Deletes the progress file: 0, 10008 when it does not exist, 10009 when
// access is denied, else 10000 (with a system-error line). Neither resets nor
// updates the last-error record.
int zanbRemoveProgressFile();
