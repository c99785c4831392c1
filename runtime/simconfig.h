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
// comments; the section name is matched without regard to case). Empty when the
// file cannot be read.
std::vector<std::pair<std::string, std::string>> ConfigFileEntries(const std::string& dir);

// The value of the entry name (matched without regard to case) of the file; the
// last one wins; empty when there is none.
std::string ConfigFileValue(const std::string& dir, const std::string& name);

}  // namespace apisim
