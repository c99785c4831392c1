// The advisory file lock (see filelock.h).
#include "platform/filelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/clock.h"

namespace platform {

namespace {

// One call of flock on the descriptor (`how`: LOCK_EX, with LOCK_NB not
// waiting), repeated when a signal broke it off. 0, or -1 with errno set.
int LockOnce(int fd, int how) {
    int rc;
    do {
        rc = flock(fd, how);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// The end of a lock attempt: with rc 0 the handle owns the descriptor, else
// the descriptor is closed and errno kept.
FileLockResult Settle(int fd, int rc, FileLock* lock) {
    if (rc != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return err == EWOULDBLOCK ? FileLockResult::kBusy : FileLockResult::kFailed;
    }
    lock->fd = fd;
    return FileLockResult::kHeld;
}

// Takes the lock of the open descriptor (`how` as LockOnce).
FileLockResult LockDescriptor(int fd, int how, FileLock* lock) {
    if (fd < 0) return FileLockResult::kFailed;
    return Settle(fd, LockOnce(fd, how), lock);
}

// Tries the lock of the open descriptor until it is had or until the clock
// reaches `until`, pausing between tries.
FileLockResult LockDescriptorUntil(int fd, int64_t until, FileLock* lock) {
    if (fd < 0) return FileLockResult::kFailed;
    Clock* clock = CurrentClock();
    for (;;) {
        const int rc = LockOnce(fd, LOCK_EX | LOCK_NB);
        const int64_t left = until - clock->NowMicros();
        if (rc == 0 || errno != EWOULDBLOCK || left <= 0) return Settle(fd, rc, lock);
        clock->SleepMicros(std::min(left, kFileLockPollMicros));
    }
}

int OpenFolder(const std::string& path) {
    return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

FileLockResult FileLockTry(const std::string& path, FileLock* lock) {
    FileLockRelease(lock);
    // Close-on-exec: a program the holder starts must not hold the lock on
    // after the holder has gone.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // A file this account may only read (another account made it, or it lies
    // on a read-only file system) locks through a read-only descriptor as
    // well: the lock is on the file, not on the right to write it.
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return LockDescriptor(fd, LOCK_EX | LOCK_NB, lock);
}

FileLockResult FileLockTryFolder(const std::string& path, FileLock* lock) {
    FileLockRelease(lock);
    return LockDescriptor(OpenFolder(path), LOCK_EX | LOCK_NB, lock);
}

FileLockResult FileLockWaitFolder(const std::string& path, FileLock* lock) {
    FileLockRelease(lock);
    return LockDescriptor(OpenFolder(path), LOCK_EX, lock);
}

FileLockResult FileLockWaitFolder(const std::string& path, FileLock* lock, int64_t bound_micros) {
    FileLockRelease(lock);
    return LockDescriptorUntil(OpenFolder(path), CurrentClock()->NowMicros() + bound_micros, lock);
}

FileLockResult FileLockWaitNamedFolder(const std::string& path, FileLock* lock, int64_t bound_micros) {
    const int64_t until = CurrentClock()->NowMicros() + bound_micros;
    for (;;) {
        FileLockRelease(lock);
        const FileLockResult held = LockDescriptorUntil(OpenFolder(path), until, lock);
        if (held != FileLockResult::kHeld) return held;
        struct stat locked, named;
        if (fstat(lock->fd, &locked) == 0 && stat(path.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
            locked.st_ino == named.st_ino)
            return held;
        // The holder before put another directory in its place while this
        // one waited: the lock of the one moved away guards nothing.
    }
}

void FileLockRelease(FileLock* lock) {
    if (lock->fd < 0) return;
    close(lock->fd);  // closing the only descriptor ends the lock
    lock->fd = -1;
}

}  // namespace platform
