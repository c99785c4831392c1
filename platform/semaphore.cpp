// Named semaphores on POSIX sem_open. The maximum count of 1 is enforced by
// checking the value under a second named semaphore that serves as a guard,
// so two releases at once cannot raise the count to 2.
#include "platform/semaphore.h"

#include <fcntl.h>
#include <semaphore.h>
#include <time.h>
#include <cerrno>
#include <string>

namespace platform {
namespace {

// Number 7 gives "/trel.sem.7", and its guard is "/trel.sem.7.guard".
std::string SemName(uint32_t number, const char* suffix = "") {
    return "/trel.sem." + std::to_string(number) + suffix;
}

// Without O_CREAT a missing name is an error, so acquiring or releasing never creates the
// semaphore.
sem_t* OpenExisting(uint32_t number, const char* suffix = "") {
    sem_t* s = sem_open(SemName(number, suffix).c_str(), 0);
    return s == SEM_FAILED ? nullptr : s;
}

// The guard is made on first use with count 1; when it already exists, the mode and the count
// given here are ignored.
sem_t* OpenGuard(uint32_t number) {
    sem_t* s = sem_open(SemName(number, ".guard").c_str(), O_CREAT, 0666, 1);
    return s == SEM_FAILED ? nullptr : s;
}

int WaitFor(sem_t* s, int64_t timeout_ms) {
    if (timeout_ms < 0) {
        while (sem_wait(s) != 0) {
            if (errno != EINTR) return -1;
        }
        return 0;
    }
    if (timeout_ms == 0) return sem_trywait(s);
    timespec until;
    // sem_timedwait takes an absolute time on this clock, so a retry after a signal does not
    // lengthen the wait.
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += timeout_ms / 1000;
    until.tv_nsec += (timeout_ms % 1000) * 1000000;
    // tv_nsec must stay below one second or the wait fails with EINVAL. With 1500 ms starting at
    // .7 s, the sum of 1200000000 carries to one more second and 200000000.
    if (until.tv_nsec >= 1000000000) {
        until.tv_sec++;
        until.tv_nsec -= 1000000000;
    }
    while (sem_timedwait(s, &until) != 0) {
        if (errno != EINTR) return -1;
    }
    return 0;
}

}  // namespace

SemResult SemCreate(uint32_t number, bool* created) {
    std::string name = SemName(number);
    // O_EXCL makes the call fail on an existing name, which is how a new semaphore is told from an
    // old one.
    sem_t* s = sem_open(name.c_str(), O_CREAT | O_EXCL, 0666, 1);
    bool is_new = s != SEM_FAILED;
    if (!is_new && errno == EEXIST) s = sem_open(name.c_str(), 0);
    if (s == SEM_FAILED) return SemResult::kOpenFailed;
    if (created) *created = is_new;
    // The handle is kept open on purpose until the process ends.
    return SemResult::kOk;
}

SemResult SemAcquire(uint32_t number, int64_t timeout_ms) {
    sem_t* s = OpenExisting(number);
    if (!s) return SemResult::kOpenFailed;
    SemResult result = SemResult::kOk;
    if (WaitFor(s, timeout_ms) != 0) {
        if (errno == EAGAIN)
            result = SemResult::kBusy;
        else if (errno == ETIMEDOUT)
            result = SemResult::kTimedOut;
        else
            result = SemResult::kWaitFailed;
    }
    // sem_close may change errno, and callers read the cause of a failed wait from it.
    int saved = errno;
    sem_close(s);
    errno = saved;
    return result;
}

SemResult SemRelease(uint32_t number) {
    sem_t* s = OpenExisting(number);
    if (!s) return SemResult::kOpenFailed;
    sem_t* guard = OpenGuard(number);
    if (!guard) {
        sem_close(s);
        return SemResult::kReleaseFailed;
    }
    SemResult result = SemResult::kOk;
    WaitFor(guard, -1);
    int value = 0;
    // `value` is the count before the post, so after a successful post it is still below 1 and the
    // next branch is not taken. The test is < 1 because POSIX lets the count read negative while
    // others wait.
    if (sem_getvalue(s, &value) != 0 || (value < 1 && sem_post(s) != 0)) {
        result = SemResult::kReleaseFailed;
    } else if (value >= 1) {
        // No system call failed here, so errno is set by hand to give the caller a cause.
        errno = EOVERFLOW;
        result = SemResult::kAlreadyFree;
    }
    int saved = errno;
    sem_post(guard);
    sem_close(guard);
    sem_close(s);
    errno = saved;
    return result;
}

void SemRemove(uint32_t number) {
    // Unlinking removes only the name: processes with an open handle keep the old semaphore, while
    // a later SemCreate makes a separate one.
    sem_unlink(SemName(number).c_str());
    sem_unlink(SemName(number, ".guard").c_str());
}

}  // namespace platform
