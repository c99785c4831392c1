// Stand-in for the outside flashing library: records each call in the simulated
// runtime's call log and does nothing else (see cindrel.h).
#include "runtime/cindrel.h"

#include "runtime/calllog.h"
#include "runtime/simconfig.h"

#define CINDREL_EXPORT __attribute__((visibility("default")))

extern "C" CINDREL_EXPORT int cindrelSetIntelHexPath(const char* path) {
    using namespace apisim;
    CallLogWrite(ConfigFileValue(ConfigDir(), "CallLog"), "cindrelSetIntelHexPath(" + CallLogText(path) + ")",
                 "0");
    return 0;
}

extern "C" CINDREL_EXPORT int cindrelApiJob(const char* ecu, const char* job, const char* para,
                                            const char* results) {
    using namespace apisim;
    CallLogWrite(ConfigFileValue(ConfigDir(), "CallLog"),
                 "cindrelApiJob(" + CallLogText(ecu) + ", " + CallLogText(job) + ", " + CallLogText(para) +
                     ", " + CallLogText(results) + ")",
                 "0");
    return 0;
}
