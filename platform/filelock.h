// An exclusive lock on a file that lasts while its holder lives: the form in
// which one program run tells others that it works on something. The lock is
// the system's advisory file lock (flock), so it goes with the process that
// holds it, also when that process is killed, and a lock that is still held
// always belongs to a live process. Programs the holder starts do not keep it.
//
//     platform::FileLock lock;
//     if (platform::FileLockTry("/var/x/run.lock", &lock) == platform::FileLockResult::kHeld) {
//         ...  // the work
//         platform::FileLockRelease(&lock);
//     }
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct FileLock {
    int fd = -1;  // the locked file, open while the lock is held
};

enum class FileLockResult {
    kHeld,    // this handle holds the lock now
    kBusy,    // another holder (another process, or another handle) has it
    kFailed,  // the file cannot be created or opened, or the system refused the lock
};

// Creates the file when it is missing and takes its lock without waiting.
// A file that exists but may only be read is locked through a read-only
// descriptor, so every account that can read it is held off by a live holder.
// Something other than a file at the name (a directory) fails the call. A
// handle that already holds a lock gives it up first.
FileLockResult FileLockTry(const std::string& path, FileLock* lock);

// The same for an existing directory (never created here): its lock goes with
// it when it is renamed. Anything but a directory at the name fails the call.
FileLockResult FileLockTryFolder(const std::string& path, FileLock* lock);

// Takes the lock of an existing directory, waiting while another holder has
// it: work in the folder that must not overlap another run's (a file written
// under a fixed partial name, then renamed over its result). kFailed when the
// directory cannot be opened or locked; never kBusy.
FileLockResult FileLockWaitFolder(const std::string& path, FileLock* lock);

// The same with a bound: while another holder has the lock it is tried again
// after each pause of kFileLockPollMicros on the clock in use
// (CurrentClock()), and kBusy when it is still held once bound_micros have
// passed; a slow or hung holder then holds the caller no longer than that.
// At least one try is made (bound 0: one try).
inline constexpr int64_t kFileLockPollMicros = 10000;
FileLockResult FileLockWaitFolder(const std::string& path, FileLock* lock, int64_t bound_micros);

// The bounded wait for a directory that a holder may replace at its name
// before it lets go (a tree written beside it and renamed over it): a lock had
// on a directory that no longer stands at the name is let go and taken again
// on the one that does, so the lock always belongs to what the name names.
// The bound covers the whole wait.
FileLockResult FileLockWaitNamedFolder(const std::string& path, FileLock* lock, int64_t bound_micros);

// Gives the lock up (the file stays). Nothing when the handle holds none.
void FileLockRelease(FileLock* lock);

}  // namespace platform
