// System-wide named semaphores with a maximum count of 1, addressed by a number.
//
// They lock across threads and processes (POSIX named semaphores under the name
// "/trel.sem.<number>"). A count of 1 means free. Every function returns 0 on
// success; on failure errno holds the system's cause.
#pragma once

#include <cstdint>

namespace platform {

enum class SemResult { kOk, kOpenFailed, kBusy, kWaitFailed, kTimedOut, kReleaseFailed, kAlreadyFree };

// Creates the semaphore with count 1 or opens the existing one. *created tells
// which. The creating process keeps its handle until it ends.
SemResult SemCreate(uint32_t number, bool* created);

// Takes the semaphore. timeout_ms < 0 waits without limit, 0 does not wait
// (kBusy when taken elsewhere), > 0 waits at most that long (kTimedOut).
SemResult SemAcquire(uint32_t number, int64_t timeout_ms);

// Releases the semaphore; kAlreadyFree when its count is already 1 (the maximum).
SemResult SemRelease(uint32_t number);

// Removes the semaphore's name from the system (tests clean up with it).
void SemRemove(uint32_t number);

}  // namespace platform
