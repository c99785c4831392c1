// Text helpers of the call server.
#pragma once

#include <string>
#include <string_view>

// Splits "name=value" at the first '='. 0; -1 without '=' (logged).
int SplitEnvStr(std::string_view entry, std::string* name, std::string* value);
