// The simulated runtime's configuration file: section [Configuration] of
// "api32.ini" in the directory that the environment variable MORVANE_INI_PATH
// names (the working directory when it is unset or empty). Shared by the
// simulated runtime and the stand-ins of other outside libraries, so that all
// of them find the same call log.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace apisim {

// The directory of the configuration file: MORVANE_INI_PATH, or ".".
std::string ConfigDir();

// The name = value entries of section [Configuration] of dir + "/api32.ini" in
// file order (names as written, blanks around both cut; "#" and ";" lines are
// comments; the section name is matched without regard to case). True with
// none when the file does not exist; false (errno set, *entries empty) when it
// cannot be read: the defaults would name another vehicle's files.
bool ConfigFileEntries(const std::string& dir, std::vector<std::pair<std::string, std::string>>* entries);

// The value of the entry name (matched without regard to case) of the file; the
// last one wins; empty when there is none or the file cannot be read (for the
// stand-ins, whose calls only the call log records).
std::string ConfigFileValue(const std::string& dir, const std::string& name);

}  // namespace apisim
