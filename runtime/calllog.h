// The simulated runtime's call log: one line per call of the C interface with
// its arguments and the answer, for tests and for whoever debugs a simulated
// vehicle. Lines of several processes may share one file: each line is appended
// with a single write on a file opened for appending.
//
// Line form:  <pid> <function>(<arg>, <arg>, ...) -> <answer>
// Texts appear in double quotes (bytes outside printable ASCII, '"' and '\' as
// \xNN), byte blocks as <hex pairs separated by blanks>, numbers in decimal.
#pragma once

#include <cstdint>
#include <string>

namespace apisim {

// Appends one line to the log file `path`; an empty path logs nothing.
// A failure to log never fails the call being logged.
void CallLogWrite(const std::string& path, const std::string& call, const std::string& answer);

// Argument forms of a log line.
std::string CallLogText(const char* text);                        // "text", or NULL
std::string CallLogBytes(const unsigned char* bytes, int count);  // <01 02 ...>, <> for none

}  // namespace apisim
