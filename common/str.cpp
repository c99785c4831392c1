// Text helpers of the call server.
#include "common/str.h"

#include "common/prglog.h"

namespace {
// Splits an environment entry into name and value; without an equal sign it logs the entry and
// leaves both outputs untouched.
const char kLogModule[] = "common/str";
}

int SplitEnvStr(std::string_view entry, std::string* name, std::string* value) {
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos) {
        LOG_STR(LOG_ERROR, "missing equal sign in environment string", entry);
        return -1;
    }
    name->assign(entry.substr(0, eq));
    value->assign(entry.substr(eq + 1));
    return 0;
}
