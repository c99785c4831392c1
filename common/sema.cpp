// Named semaphores on the platform layer, with the server's log entries.
#include "common/sema.h"

#include <string>

#include "common/prglog.h"
#include "platform/process.h"
#include "platform/semaphore.h"

namespace {

// Turns the results of the platform's named semaphores into small integer codes and logs what
// happened. Creating, taking and releasing pass the number on, cast to 32 bits, so 4294967297
// would reach the platform as 1 while the log shows it in full. No state is kept here between
// calls.
const char kLogModule[] = "common/sema";
const long kDeadlockStepMs = 20000;

// The first entry reads the last system error, so it must come before anything else that could
// change that error.
void LogFailure(const char* what, unsigned long number) {
    LOG_STR(LOG_ERROR, what, platform::SystemErrorText(platform::LastSystemError()));
    LOG_STR(LOG_ERROR, "semaphore name is", std::to_string(number));
}

}  // namespace

int SemaCreate(unsigned long number) {
    bool created = false;
    if (platform::SemCreate(uint32_t(number), &created) != platform::SemResult::kOk) {
        LOG_STR(LOG_ERROR, "failed creating semaphore",
                platform::SystemErrorText(platform::LastSystemError()));
        LOG_STR(LOG_ERROR, "semaphore name in question is", std::to_string(number));
        return -1;
    }
    if (created)
        LOG_STR(LOG_INFO, "successfully created semaphore with name", std::to_string(number));
    else
        LOG_STR(LOG_INFO, "system returned handle of already existing object", std::to_string(number));
    return 0;
}

int SemaP(unsigned long number, bool no_wait) {
    for (;;) {
        // A wait of 0 ms makes this a single try; otherwise each round waits 20000 ms.
        platform::SemResult r = platform::SemAcquire(uint32_t(number), no_wait ? 0 : kDeadlockStepMs);
        switch (r) {
            case platform::SemResult::kOk:
                LOG_NUM(LOG_ALL, "P-operation on semaphore succeeded", long(number));
                return 0;
            // Not logged, since a caller that does not wait expects this answer.
            case platform::SemResult::kBusy:
                return 1;
            case platform::SemResult::kTimedOut:
                LOG_NUM(LOG_WARN, "Possible dead-lock condition encountered for semaphore", long(number));
                // Continues the for loop, not the switch: a caller that gets the semaphore after
                // 65 s has logged three warnings.
                continue;
            case platform::SemResult::kOpenFailed:
                LogFailure("failed opening semaphore", number);
                return -1;
            default:
                LogFailure("P-operation on semaphore failed", number);
                return -2;
        }
    }
}

int SemaV(unsigned long number) {
    platform::SemResult r = platform::SemRelease(uint32_t(number));
    if (r == platform::SemResult::kOk) return 0;
    if (r == platform::SemResult::kOpenFailed) {
        LogFailure("failed opening semaphore", number);
        return -1;
    }
    LogFailure("V-operation on semaphore failed", number);
    return -2;
}

int GetSemaValue(unsigned long) {
    return -1;
}
