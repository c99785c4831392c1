// A directory tree rewritten in a stage beside it and exchanged with it by one
// rename (renameat2 RENAME_EXCHANGE), with the leftovers of killed writers
// cleared before the next stage.
#include "platform/treestage.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <vector>

#include "platform/filelock.h"
#include "platform/path.h"

namespace platform {
namespace {

// The locks of the stages (and retired versions) this process is writing,
// by host path: a live writer holds the lock on its stage directory, so
// TreeStageRecover in another process (or thread) leaves that stage alone.
std::mutex g_locks_mutex;
std::map<std::string, FileLock> g_locks;

// Takes the lock of the host directory for this process: false with errno
// EBUSY when another holds it, else the failure's errno.
bool HoldLock(const std::string& host) {
    FileLock lock;
    const FileLockResult result = FileLockTryFolder(host, &lock);
    if (result != FileLockResult::kHeld) {
        if (result == FileLockResult::kBusy) errno = EBUSY;
        return false;
    }
    std::lock_guard<std::mutex> guard(g_locks_mutex);
    FileLockRelease(&g_locks[host]);
    g_locks[host] = lock;
    return true;
}

void DropLock(const std::string& host) {
    std::lock_guard<std::mutex> guard(g_locks_mutex);
    auto it = g_locks.find(host);
    if (it == g_locks.end()) return;
    FileLockRelease(&it->second);
    g_locks.erase(it);
}

// Splits a host path into its directory (with its '/', or "" for the working
// directory) and its last component, trailing slashes ignored.
void Split(std::string host, std::string* parent, std::string* name) {
    while (host.size() > 1 && host.back() == '/')
        host.pop_back();
    const size_t slash = host.rfind('/');
    *parent = slash == std::string::npos ? "" : host.substr(0, slash + 1);
    *name = slash == std::string::npos ? host : host.substr(slash + 1);
}

// The name of the directory a leftover with mark belongs to; false when the
// name is no such leftover.
bool LeftoverOf(const std::string& entry, const char* mark, std::string* owner) {
    return PathIsMarkedLeftover(entry, mark, owner) && !owner->empty();
}

// A new empty directory beside the host directory dir named for it with mark.
bool MakeBeside(const std::string& dir, const char* mark, std::string* made) {
    std::string parent, name;
    Split(dir, &parent, &name);
    *made = parent + "." + name + mark + "XXXXXX";
    return mkdtemp(made->data()) != nullptr;
}

// A new stage beside the host directory dir, locked by this process. Between
// its making and its lock, the recovery of another writer may take it for a
// killed writer's: it then holds the stage's lock, or has removed the stage.
// Such a stage is left to that recovery and another one made in its place.
bool MakeLockedStage(const std::string& dir, std::string* stage) {
    const int kTries = 8;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (!MakeBeside(dir, kTreeStageMark, stage)) break;
        struct stat st;
        if (HoldLock(*stage) && lstat(stage->c_str(), &st) == 0) return true;
        const int saved = errno;
        DropLock(*stage);
        if (saved != EBUSY && saved != ENOENT) {  // no recovery's doing: the stage is removed
            rmdir(stage->c_str());
            errno = saved;
            break;
        }
        errno = EBUSY;
    }
    stage->clear();
    return false;
}

// Copies the regular file from to the new file to with from's mode bits.
bool CopyRegular(const std::string& from, const std::string& to, mode_t mode) {
    const int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return false;
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
    bool ok = out >= 0;
    std::vector<char> buf(1 << 16);
    while (ok) {
        const ssize_t n = read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = write(out, buf.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    const int saved = errno;
    close(in);
    if (out >= 0 && close(out) != 0) ok = false;
    errno = ok ? errno : saved;
    return ok;
}

// False (errno EPERM) when the entry at host is marked immutable or
// append-only: nothing can remove it (or, for a folder, its entries), so a
// version holding it could never be removed once a stage took its place and
// would stay beside the directory. A file system without the marks has none;
// an entry that cannot be opened is an error.
bool Removable(const std::string& host, int open_flags) {
    const int fd = open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | open_flags);
    if (fd < 0) return false;
    int flags = 0;
    const bool marked = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL));
    close(fd);
    if (marked) errno = EPERM;
    return !marked;
}

// Fills the existing directory to with the tree below from (host paths). A
// tree holding an entry that could not be removed fails (errno EPERM): the
// link of such a file fails with EPERM, and each folder is looked at.
bool LinkTree(const std::string& from, const std::string& to) {
    std::vector<std::string> names;
    if (!Removable(from, O_DIRECTORY) || PathListHostNames(from, &names) != 0) return false;
    for (const std::string& name : names) {
        const std::string a = from + "/" + name, b = to + "/" + name;
        struct stat st;
        if (lstat(a.c_str(), &st) != 0) return false;
        bool ok = true;
        if (S_ISDIR(st.st_mode)) {
            ok = mkdir(b.c_str(), st.st_mode & 07777) == 0 && LinkTree(a, b);
        } else if (S_ISREG(st.st_mode)) {
            ok = link(a.c_str(), b.c_str()) == 0 ||
                 ((errno != EPERM || Removable(a, 0)) && CopyRegular(a, b, st.st_mode));
        } else if (S_ISLNK(st.st_mode)) {
            std::vector<char> target(size_t(st.st_size) + 1);
            const ssize_t n = readlink(a.c_str(), target.data(), target.size());
            ok = n >= 0 && symlink(std::string(target.data(), size_t(n)).c_str(), b.c_str()) == 0;
        }
        if (!ok) return false;
    }
    return true;
}

bool RemoveHostTree(const std::string& host) {
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return unlink(host.c_str()) == 0;
    std::vector<std::string> names;
    bool ok = PathListHostNames(host, &names) == 0;
    for (const std::string& name : names)
        ok = RemoveHostTree(host + "/" + name) && ok;
    return rmdir(host.c_str()) == 0 && ok;
}

bool Exists(const std::string& host) {
    struct stat st;
    return lstat(host.c_str(), &st) == 0;
}

// Where exchanging is not possible: dir aside, the stage in, dir back on failure.
// The old version is locked before it moves aside (the lock goes with the
// directory), so a recovery in another process never takes it for a killed
// writer's while this one still puts it back or removes it.
int CommitByMoving(const std::string& dir, const std::string& stage) {
    std::string retired;
    if (!HoldLock(dir)) return -1;
    if (!MakeBeside(dir, kTreeRetiredMark, &retired)) {
        DropLock(dir);
        return -1;
    }
    // A directory renamed onto an empty directory replaces it.
    if (rename(dir.c_str(), retired.c_str()) != 0) {
        const int saved = errno;
        rmdir(retired.c_str());
        DropLock(dir);
        errno = saved;
        return -1;
    }
    if (rename(stage.c_str(), dir.c_str()) != 0) {
        const int saved = errno;
        rename(retired.c_str(), dir.c_str());
        DropLock(dir);
        errno = saved;
        return -1;
    }
    RemoveHostTree(retired);
    DropLock(dir);
    return 0;
}

// The host path of a tree named as a whole (no trailing '/', as rename
// wants it); false with errno EINVAL when the name does not resolve.
bool ResolveTreeName(std::string_view dir, std::string* host) {
    if (PathResolve(dir, host) != kPathOk) {
        errno = EINVAL;
        return false;
    }
    while (host->size() > 1 && host->back() == '/')
        host->pop_back();
    return true;
}

}  // namespace

int TreeStageBegin(std::string_view dir, std::string* stage) {
    std::string host;
    if (!ResolveTreeName(dir, &host)) return -1;
    // Only a directory that is not there starts the stage empty: one whose
    // lookup fails would lose its whole tree at the commit.
    struct stat st;
    const bool found = stat(host.c_str(), &st) == 0;
    if (!found && errno != ENOENT && errno != ENOTDIR) return -1;
    if (!MakeLockedStage(host, stage)) return -1;
    const bool has_tree = found && S_ISDIR(st.st_mode);
    // mkdtemp made the stage for its owner only; it takes dir's place.
    const mode_t mode = has_tree ? st.st_mode & 07777 : 0755;
    if (chmod(stage->c_str(), mode) == 0 && (!has_tree || LinkTree(host, *stage))) return 0;
    const int saved = errno;
    RemoveHostTree(*stage);
    DropLock(*stage);
    stage->clear();
    errno = saved;
    return -1;
}

int TreeStageCommit(std::string_view dir, const std::string& stage) {
    std::string host;
    if (!ResolveTreeName(dir, &host)) return -1;
    // The stage's lock goes with the directory into dir's place; the old
    // version that takes the stage's name is removed before it is dropped.
    int rc = -1;
    if (!Exists(host)) {
        rc = rename(stage.c_str(), host.c_str());
    } else if (renameat2(AT_FDCWD, stage.c_str(), AT_FDCWD, host.c_str(), RENAME_EXCHANGE) == 0) {
        RemoveHostTree(stage);  // now the old version
        rc = 0;
    } else if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        rc = CommitByMoving(host, stage);
    }
    const int saved = errno;
    if (rc == 0) DropLock(stage);
    errno = saved;
    return rc;
}

void TreeStageAbandon(const std::string& stage) {
    if (stage.empty()) return;
    RemoveHostTree(stage);
    DropLock(stage);
}

int TreeStageRecover(std::string_view parent) {
    std::string host;
    if (PathResolve(parent, &host) != kPathOk) return 0;
    if (host.back() != '/') host += '/';
    std::vector<std::string> names;
    if (PathListHostNames(host, &names) != 0) return 0;
    int cleared = 0;
    std::string owner;
    for (const std::string& name : names) {
        const bool stage = LeftoverOf(name, kTreeStageMark, &owner);
        if (!stage && !LeftoverOf(name, kTreeRetiredMark, &owner)) continue;
        // A leftover whose lock is held belongs to a writer still at work.
        FileLock lock;
        if (FileLockTryFolder(host + name, &lock) != FileLockResult::kHeld) continue;
        if (stage) {
            cleared += RemoveHostTree(host + name);
        } else {
            const bool back =
                !Exists(host + owner) && rename((host + name).c_str(), (host + owner).c_str()) == 0;
            cleared += back || RemoveHostTree(host + name);
        }
        FileLockRelease(&lock);
    }
    return cleared;
}

int PathRemoveTree(std::string_view dir) {
    std::string host;
    if (!ResolveTreeName(dir, &host)) return -1;
    return RemoveHostTree(host) ? 0 : -1;
}

}  // namespace platform
