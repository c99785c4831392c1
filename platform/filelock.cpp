// The advisory file lock (see filelock.h).
#include "platform/filelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

FileLockResult FileLockTry(const std::string& path, FileLock* lock) {
    FileLockRelease(lock);
    // Close-on-exec: a program the holder starts must not hold the lock on
    // after the holder has gone.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return FileLockResult::kFailed;
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const bool busy = errno == EWOULDBLOCK;
        close(fd);
        return busy ? FileLockResult::kBusy : FileLockResult::kFailed;
    }
    lock->fd = fd;
    return FileLockResult::kHeld;
}

void FileLockRelease(FileLock* lock) {
    if (lock->fd < 0) return;
    close(lock->fd);  // closing the only descriptor ends the lock
    lock->fd = -1;
}

}  // namespace platform
