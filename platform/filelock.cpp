// The advisory file lock (see filelock.h).
#include "platform/filelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// Takes the lock of the open descriptor (`how`: LOCK_EX, with LOCK_NB not
// waiting); the handle owns the descriptor when the lock is held, else it is
// closed and errno kept.
FileLockResult LockDescriptor(int fd, int how, FileLock* lock) {
    if (fd < 0) return FileLockResult::kFailed;
    int rc;
    do {
        rc = flock(fd, how);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return err == EWOULDBLOCK ? FileLockResult::kBusy : FileLockResult::kFailed;
    }
    lock->fd = fd;
    return FileLockResult::kHeld;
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
    return LockDescriptor(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), LOCK_EX | LOCK_NB, lock);
}

FileLockResult FileLockWaitFolder(const std::string& path, FileLock* lock) {
    FileLockRelease(lock);
    return LockDescriptor(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), LOCK_EX, lock);
}

FileLockResult FileLockWaitNamedFolder(const std::string& path, FileLock* lock) {
    for (;;) {
        const FileLockResult held = FileLockWaitFolder(path, lock);
        if (held != FileLockResult::kHeld) return held;
        struct stat locked, named;
        if (fstat(lock->fd, &locked) == 0 && stat(path.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
            locked.st_ino == named.st_ino)
            return held;
        // The holder before put another directory in its place while this
        // one waited: the lock of the one moved away guards nothing.
        FileLockRelease(lock);
    }
}

void FileLockRelease(FileLock* lock) {
    if (lock->fd < 0) return;
    close(lock->fd);  // closing the only descriptor ends the lock
    lock->fd = -1;
}

}  // namespace platform
