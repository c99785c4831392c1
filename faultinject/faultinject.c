/* The fault injector: counts, fails, shortens or kills at the calls that
 * change or read files (see faultinject.h for the kinds and the environment). Test-only; loaded
 * through LD_PRELOAD, or linked into a test that forks the operation. */
#undef _FORTIFY_SOURCE
#define _GNU_SOURCE
#include "faultinject/faultinject.h"

#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <unwind.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <dirent.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

/* The next definition of a function (the sanitizer's interceptor or the C
 * library's), looked up once. */
#define REAL(name)                                                      \
    ({                                                                  \
        static __typeof__(&name) real_##name;                           \
        __typeof__(&name) fn = __atomic_load_n(&real_##name, __ATOMIC_ACQUIRE); \
        if (!fn) {                                                      \
            fn = (__typeof__(&name))dlsym(RTLD_NEXT, #name);            \
            __atomic_store_n(&real_##name, fn, __ATOMIC_RELEASE);       \
        }                                                               \
        fn;                                                             \
    })

static const char* const kKindNames[kFaultKindCount] = {
    "open", "write", "fsync", "rename", "unlink", "mkdir",  "rmdir",  "truncate", "link",
    "read", "list",  "openr", "stat",   "readlink", "access", "statfs", "lock",
};

/* What Point answers for a read or write that is to do less than asked. */
#define SHORTEN (-1)

/* What the environment chose. */
static struct FaultShared* g_shared;
static int g_fault_kind = -1; /* -1 count only; kFaultKindCount: any kind */
static uint64_t g_fault_at;
static int g_fault_sticky;
static int g_fault_errno = ENOSPC; /* 0: SIGKILL */
static int g_fault_short;         /* SHORT: reads and writes do less */
static int g_fault_hold;          /* HOLD: the call waits until released */
static int g_trace_fd = -1;
static int g_sites_fd = -1;
static pthread_once_t g_once = PTHREAD_ONCE_INIT;

EXPORT const char* faultinject_kind_name(int kind) {
    return kind >= 0 && kind < kFaultKindCount ? kKindNames[kind] : "any";
}

static int OpenReal(const char* path, int flags, mode_t mode) {
    return REAL(open)(path, flags, mode);
}

EXPORT int faultinject_create_file(const char* path) {
    int fd = OpenReal(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct FaultShared empty;
    memset(&empty, 0, sizeof empty);
    empty.magic = FAULT_FILE_MAGIC;
    ssize_t n = REAL(write)(fd, &empty, sizeof empty);
    int saved = errno;
    close(fd);
    errno = saved;
    return n == (ssize_t)sizeof empty ? 0 : -1;
}

static int ParseKind(const char* text, size_t len) {
    if (len == 3 && strncmp(text, "any", 3) == 0) return kFaultKindCount;
    for (int k = 0; k < kFaultKindCount; ++k) {
        if (strlen(kKindNames[k]) == len && strncmp(text, kKindNames[k], len) == 0) return k;
    }
    return -1;
}

/* "<kind>:<n>" or "<kind>:<n>+"; 0, or -1 when malformed. */
static int ParseFaultAt(const char* at) {
    const char* colon = strchr(at, ':');
    if (!colon) return -1;
    int kind = ParseKind(at, (size_t)(colon - at));
    char* end = NULL;
    unsigned long long n = strtoull(colon + 1, &end, 10);
    if (kind < 0 || n == 0 || end == colon + 1) return -1;
    g_fault_sticky = *end == '+';
    if (*end != '\0' && strcmp(end, "+") != 0) return -1;
    g_fault_kind = kind;
    g_fault_at = n;
    return 0;
}

static int ParseAction(const char* action) {
    g_fault_short = action && strcmp(action, "SHORT") == 0;
    g_fault_hold = action && strcmp(action, "HOLD") == 0;
    if (!action || !*action || strcmp(action, "ENOSPC") == 0) g_fault_errno = ENOSPC;
    else if (g_fault_short || g_fault_hold) g_fault_errno = EIO;
    else if (strcmp(action, "EIO") == 0) g_fault_errno = EIO;
    else if (strcmp(action, "EACCES") == 0) g_fault_errno = EACCES;
    else if (strcmp(action, "KILL") == 0) g_fault_errno = 0;
    else return -1;
    return 0;
}

static struct FaultShared* MapShared(const char* path) {
    int fd = OpenReal(path, O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return NULL;
    void* p = mmap(NULL, sizeof(struct FaultShared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED) return NULL;
    struct FaultShared* shared = (struct FaultShared*)p;
    if (shared->magic != FAULT_FILE_MAGIC) {
        munmap(p, sizeof *shared);
        return NULL;
    }
    return shared;
}

/* A sanitizer's symbolizer, started with the environment of the process it
 * reports on: its reads of the binaries are none of the run's. */
static int IsSymbolizer(void) {
    const char* name = program_invocation_short_name;
    return strstr(name, "symbolizer") != NULL || strcmp(name, "addr2line") == 0;
}

static int ArmSites(const char* path);

EXPORT int faultinject_arm(void) {
    const char* file = getenv("TREL_FAULT_FILE");
    if (!file || !*file || IsSymbolizer()) return 0;
    const char* at = getenv("TREL_FAULT_AT");
    g_fault_kind = -1;
    if (at && *at && ParseFaultAt(at) != 0) return -1;
    if (ParseAction(getenv("TREL_FAULT_ACTION")) != 0) return -1;
    /* Each arming names its own trace (or none): an earlier arming's file is
     * closed, so it gets no lines of a later run. */
    const char* trace = getenv("TREL_FAULT_TRACE");
    int trace_fd = trace && *trace ? OpenReal(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
    int earlier = __atomic_exchange_n(&g_trace_fd, trace_fd, __ATOMIC_ACQ_REL);
    if (earlier >= 0) close(earlier);
    if (ArmSites(getenv("TREL_FAULT_SITES")) != 0) return -1;
    struct FaultShared* shared = MapShared(file);
    __atomic_store_n(&g_shared, shared, __ATOMIC_RELEASE);
    return shared ? 0 : -1;
}

EXPORT void faultinject_disarm(void) {
    /* The mapping stays: another thread may still be counting through it. */
    __atomic_store_n(&g_shared, NULL, __ATOMIC_RELEASE);
}

static void ArmOnce(void) {
    if (faultinject_arm() != 0) {
        static const char msg[] = "faultinject: TREL_FAULT_* variables or counter file unusable\n";
        REAL(write)(2, msg, sizeof msg - 1);
    }
}

static struct FaultShared* Shared(void) {
    pthread_once(&g_once, ArmOnce);
    return __atomic_load_n(&g_shared, __ATOMIC_ACQUIRE);
}

static int Skipped(const char* path) {
    return path && (strncmp(path, "/dev/", 5) == 0 || strncmp(path, "/proc/", 6) == 0 ||
                    strncmp(path, "/sys/", 5) == 0);
}

static void DescribeFd(int fd, char* out, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = REAL(readlink)(link, out, size - 1);
    if (n < 0) n = snprintf(out, size, "fd %d", fd) < 0 ? 0 : (ssize_t)strlen(out);
    out[n] = '\0';
}

static void Describe(const char* what, const char* what2, int fd, char* out, size_t size) {
    if (what) snprintf(out, size, "%s%s%s", what, what2 ? " -> " : "", what2 ? what2 : "");
    else DescribeFd(fd, out, size);
}

static void Trace(int trace_fd, int kind, uint64_t index, uint64_t total, const char* what, const char* what2,
                  int fd) {
    char desc[512];
    char line[700];
    Describe(what, what2, fd, desc, sizeof desc);
    char any[24] = "-";
    if (kind < kFaultWriteKinds) snprintf(any, sizeof any, "%llu", (unsigned long long)total);
    int n = snprintf(line, sizeof line, "%d %s#%llu any#%s %s\n", (int)getpid(), kKindNames[kind],
                     (unsigned long long)index, any, desc);
    if (n > 0) REAL(write)(trace_fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
}

/* ---- call sites ----
 * With TREL_FAULT_SITES each counted call also writes the place it was made
 * from: "<kind> <n> <site>\t<what>", the site being the first SITE_FRAMES
 * return addresses of the program's own code above the call (the C and C++
 * libraries', the sanitizer runtime's and the injector's frames left out), each
 * as its module's name and the offset in it, so every process of one program
 * names a place alike whatever its load address. The frames come from the
 * unwinder (linked, so it is loaded with the injector, never on first use)
 * and the modules from _dl_find_object, which takes no lock. */

#define SITE_FRAMES 8

struct SiteWalk {
    char* out;
    size_t size;
    size_t used;
    int frames;
};

/* The frames of the C library, the C++ runtime, the sanitizers and the
 * loader: the same for every caller, so no part of a site. */
static int SystemModule(const char* name) {
    return strncmp(name, "/lib/", 5) == 0 || strncmp(name, "/lib64/", 7) == 0 || strncmp(name, "/usr/lib/", 9) == 0 ||
           strncmp(name, "linux-vdso", 10) == 0;
}

static int InInjector(uintptr_t pc) {
    static struct dl_find_object self;
    if (!self.dlfo_map_start && _dl_find_object((void*)&InInjector, &self) != 0) return 0;
    return pc >= (uintptr_t)self.dlfo_map_start && pc < (uintptr_t)self.dlfo_map_end;
}

static _Unwind_Reason_Code SiteFrame(struct _Unwind_Context* context, void* arg) {
    struct SiteWalk* walk = (struct SiteWalk*)arg;
    uintptr_t pc = _Unwind_GetIP(context);
    struct dl_find_object module;
    if (pc == 0 || InInjector(pc) || _dl_find_object((void*)(pc - 1), &module) != 0) return _URC_NO_REASON;
    const char* name = module.dlfo_link_map->l_name;
    if (name[0] && SystemModule(name)) return _URC_NO_REASON;
    const char* base = name[0] ? strrchr(name, '/') : NULL;
    base = !name[0] ? program_invocation_short_name : base ? base + 1 : name;
    int n = snprintf(walk->out + walk->used, walk->size - walk->used, "%s%s+%lx", walk->frames ? " " : "", base,
                     (unsigned long)(pc - module.dlfo_link_map->l_addr));
    if (n < 0 || (size_t)n >= walk->size - walk->used) return _URC_END_OF_STACK;
    walk->used += (size_t)n;
    return ++walk->frames < SITE_FRAMES ? _URC_NO_REASON : _URC_END_OF_STACK;
}

/* The site of the call being made into out ("-" when it has no frame of the
 * program's own). A call the unwinder itself makes is none of the program's. */
static void SiteOf(char* out, size_t size) {
    static __thread int walking;
    struct SiteWalk walk = {out, size, 0, 0};
    out[0] = '\0';
    if (!walking) {
        walking = 1;
        _Unwind_Backtrace(SiteFrame, &walk);
        walking = 0;
    }
    if (walk.frames == 0) snprintf(out, size, "-");
}

static void RecordSite(int sites_fd, int kind, uint64_t index, const char* what, const char* what2, int fd) {
    char site[SITE_FRAMES * 64];
    char desc[512];
    char line[sizeof site + sizeof desc + 64];
    SiteOf(site, sizeof site);
    Describe(what, what2, fd, desc, sizeof desc);
    int n = snprintf(line, sizeof line, "%s %llu %s\t%s\n", kKindNames[kind], (unsigned long long)index, site, desc);
    if (n > 0) REAL(write)(sites_fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
}

/* Opens the sites file the environment names (or none); the unwinder walks
 * once here, so its first walk is over before the first call counts. */
static int ArmSites(const char* path) {
    int sites_fd = path && *path ? OpenReal(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
    if (sites_fd >= 0) {
        char warm[SITE_FRAMES * 64];
        SiteOf(warm, sizeof warm);
    }
    int earlier = __atomic_exchange_n(&g_sites_fd, sites_fd, __ATOMIC_ACQ_REL);
    if (earlier >= 0) close(earlier);
    return path && *path && sites_fd < 0 ? -1 : 0;
}

/* ---- two runs at once: a hold, a lock waited for ----
 * The counter file's words are futex words: a process waits on one and the
 * test wakes it (or is woken by it) across processes, without polling. */

static void FutexWait(uint32_t* word, uint32_t seen) {
    syscall(SYS_futex, word, FUTEX_WAIT, seen, NULL, NULL, 0);
}

static void FutexWakeAll(uint32_t* word) {
    syscall(SYS_futex, word, FUTEX_WAKE, INT32_MAX, NULL, NULL, 0);
}

/* Tells the test that something happened (a hold, a lock wait begun). */
static void Signal(struct FaultShared* shared) {
    __atomic_add_fetch(&shared->events, 1, __ATOMIC_SEQ_CST);
    FutexWakeAll(&shared->events);
}

/* The first process to reach the point records itself and waits until the
 * test sets the hold word to 2; a later one goes on at once. */
static void Hold(struct FaultShared* shared) {
    uint32_t none = 0;
    if (!__atomic_compare_exchange_n(&shared->hold, &none, 1, 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) return;
    __atomic_store_n(&shared->hold_pid, (int32_t)getpid(), __ATOMIC_SEQ_CST);
    Signal(shared);
    while (__atomic_load_n(&shared->hold, __ATOMIC_ACQUIRE) == 1)
        FutexWait(&shared->hold, 1);
}

/* Counts the process among those blocked in a lock (or no longer); errno stays. */
static void MarkLockWait(struct FaultShared* shared, int begins) {
    int saved = errno;
    if (begins) {
        __atomic_add_fetch(&shared->lock_waits, 1, __ATOMIC_SEQ_CST);
        Signal(shared);
    } else {
        __atomic_sub_fetch(&shared->lock_waits, 1, __ATOMIC_SEQ_CST);
    }
    errno = saved;
}

static int Hits(uint64_t index) {
    return g_fault_sticky ? index >= g_fault_at : index == g_fault_at;
}

/* The error a call of the kind fails with, or SHORTEN: a read-side call
 * given ENOSPC fails with EIO, as a failing disk fails a reader; SHORT
 * shortens reads and writes and fails the other kinds with EIO. */
static int FaultError(int kind) {
    if (g_fault_short) return kind == kFaultRead || kind == kFaultWrite ? SHORTEN : EIO;
    if (kind >= kFaultWriteKinds && g_fault_errno == ENOSPC) return EIO;
    return g_fault_errno;
}

/* Counts one call of the kind; 0 to carry it out, the errno it fails with, or
 * SHORTEN (reads and writes only). what/what2 name the paths, else fd names
 * the file. Only the write side counts towards "any". */
static int Point(int kind, const char* what, const char* what2, int fd) {
    struct FaultShared* shared = Shared();
    if (!shared) return 0;
    int saved = errno;
    const int write_side = kind < kFaultWriteKinds;
    uint64_t index = __atomic_add_fetch(&shared->count[kind], 1, __ATOMIC_SEQ_CST);
    uint64_t total = write_side ? __atomic_add_fetch(&shared->total, 1, __ATOMIC_SEQ_CST) : 0;
    int trace_fd = __atomic_load_n(&g_trace_fd, __ATOMIC_ACQUIRE);
    if (trace_fd >= 0) Trace(trace_fd, kind, index, total, what, what2, fd);
    int sites_fd = __atomic_load_n(&g_sites_fd, __ATOMIC_ACQUIRE);
    if (sites_fd >= 0) RecordSite(sites_fd, kind, index, what, what2, fd);
    int hit = g_fault_kind == kind                                 ? Hits(index)
              : g_fault_kind == kFaultKindCount && write_side ? Hits(total)
                                                              : 0;
    if (!hit) {
        errno = saved;
        return 0;
    }
    if (__atomic_fetch_add(&shared->fired, 1, __ATOMIC_SEQ_CST) == 0) {
        shared->fired_pid = (int32_t)getpid();
        shared->fired_kind = (uint32_t)kind;
        shared->fired_index = index;
        shared->fired_total = total;
        Describe(what, what2, fd, shared->fired_what, sizeof shared->fired_what);
    }
    if (g_fault_hold) {
        Hold(shared);
        errno = saved;
        return 0;
    }
    if (g_fault_errno == 0) kill(getpid(), SIGKILL);
    return FaultError(kind);
}

/* Whether the name exists: a call that the system refuses for the name alone
 * (mkdir of an existing folder, unlink of a missing file) fails that way before
 * the disk is ever asked, so it is no point of its own. */
static int Exists(int dirfd, const char* path) {
    struct stat st;
    return path && REAL(fstatat)(dirfd, path, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

/* A call on a name that must exist (unlink, rmdir, rename's source) or must
 * not (mkdir, link's new name). */
static int PointName(int kind, int dirfd, const char* path, const char* what2, int must_exist) {
    if (!Shared() || Skipped(path) || Exists(dirfd, path) != must_exist) return 0;
    return Point(kind, path, what2, -1);
}

static int IsRegularFd(int fd) {
    struct stat st;
    return REAL(fstat)(fd, &st) == 0 && S_ISREG(st.st_mode);
}

/* A write-kind call on the descriptor: only regular files count. */
static int PointFd(int kind, int fd) {
    if (!Shared() || !IsRegularFd(fd)) return 0;
    return Point(kind, NULL, NULL, fd);
}

static int Writes(int flags) {
    return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
}

/* An open for writing or creating, or one for reading only (a folder's too). */
static int PointOpen(const char* path, int flags) {
    if (Skipped(path)) return 0;
    return Point(Writes(flags) ? kFaultOpen : kFaultOpenRead, path, NULL, -1);
}

#define FAIL_WITH(err, value) \
    do {                      \
        errno = (err);        \
        return (value);       \
    } while (0)

/* The mode argument, which the caller passes only with O_CREAT or O_TMPFILE.
 * O_TMPFILE holds the bits of O_DIRECTORY: only all of them mean O_TMPFILE,
 * else an open of a folder would read an argument that was never passed. */
static mode_t ModeArg(int flags, va_list ap) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(ap, int) : 0;
}

/* ---- open ---- */

EXPORT int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    int err = PointOpen(path, flags);
    if (err) FAIL_WITH(err, -1);
    return REAL(open)(path, flags, mode);
}

EXPORT int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    int err = PointOpen(path, flags);
    if (err) FAIL_WITH(err, -1);
    return REAL(open64)(path, flags, mode);
}

EXPORT int openat(int dirfd, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    int err = PointOpen(path, flags);
    if (err) FAIL_WITH(err, -1);
    return REAL(openat)(dirfd, path, flags, mode);
}

EXPORT int openat64(int dirfd, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    int err = PointOpen(path, flags);
    if (err) FAIL_WITH(err, -1);
    return REAL(openat64)(dirfd, path, flags, mode);
}

int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __openat_2(int dirfd, const char* path, int flags);

EXPORT int __open_2(const char* path, int flags) {
    int err = PointOpen(path, flags);
    if (err) FAIL_WITH(err, -1);
    return REAL(__open_2)(path, flags);
}

EXPORT int __open64_2(const char* path, int flags) {
    int err = PointOpen(path, flags);
    if (err) FAIL_WITH(err, -1);
    return REAL(__open64_2)(path, flags);
}

EXPORT int __openat_2(int dirfd, const char* path, int flags) {
    int err = PointOpen(path, flags);
    if (err) FAIL_WITH(err, -1);
    return REAL(__openat_2)(dirfd, path, flags);
}

EXPORT int creat(const char* path, mode_t mode) {
    int err = PointOpen(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (err) FAIL_WITH(err, -1);
    return REAL(creat)(path, mode);
}

EXPORT int creat64(const char* path, mode_t mode) {
    int err = PointOpen(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (err) FAIL_WITH(err, -1);
    return REAL(creat64)(path, mode);
}

EXPORT int mkstemp(char* tmpl) {
    int err = Point(kFaultOpen, tmpl, NULL, -1);
    if (err) FAIL_WITH(err, -1);
    return REAL(mkstemp)(tmpl);
}

EXPORT int mkostemp(char* tmpl, int flags) {
    int err = Point(kFaultOpen, tmpl, NULL, -1);
    if (err) FAIL_WITH(err, -1);
    return REAL(mkostemp)(tmpl, flags);
}

/* ---- stdio streams ----
 * The C library moves a stream's buffer through its internal read and write,
 * which no preload can see. So a stream opened for writing, or for reading a
 * regular file, is made over the descriptor with fopencookie: its buffer
 * reaches write() and read() below, where it is counted and may fail as a full
 * or failing disk would fail it (at the flush or fclose; at the read that
 * refills the buffer). fileno() answers the descriptor, so fsync(fileno(f))
 * and fstat work as before, and std::fstream, which reads and writes through
 * the stream's descriptor, is counted the same way. */

struct Cookie {
    int fd;
    int reads_only; /* opened for reading alone */
    FILE* stream;
    struct Cookie* next;
};

static struct Cookie* g_cookies;
static pthread_mutex_t g_cookies_lock = PTHREAD_MUTEX_INITIALIZER;

static ssize_t CookieRead(void* c, char* buf, size_t size) {
    return read(((struct Cookie*)c)->fd, buf, size);
}

static ssize_t CookieWrite(void* c, const char* buf, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(((struct Cookie*)c)->fd, buf + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += (size_t)n;
    }
    return (ssize_t)done; /* short: the stream records the error */
}

static int CookieSeek(void* c, off64_t* offset, int whence) {
    off64_t at = lseek64(((struct Cookie*)c)->fd, *offset, whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
}

static int CookieClose(void* c) {
    struct Cookie* cookie = (struct Cookie*)c;
    pthread_mutex_lock(&g_cookies_lock);
    for (struct Cookie** p = &g_cookies; *p; p = &(*p)->next) {
        if (*p == cookie) {
            *p = cookie->next;
            break;
        }
    }
    pthread_mutex_unlock(&g_cookies_lock);
    int rc = close(cookie->fd);
    free(cookie);
    return rc;
}

static FILE* StreamOver(int fd, const char* mode) {
    struct Cookie* cookie = (struct Cookie*)calloc(1, sizeof *cookie);
    if (!cookie) return NULL;
    cookie->fd = fd;
    cookie->reads_only = mode[0] == 'r' && !strchr(mode, '+');
    cookie_io_functions_t io = {CookieRead, CookieWrite, CookieSeek, CookieClose};
    FILE* f = REAL(fopencookie)(cookie, mode, io);
    if (!f) {
        free(cookie);
        return NULL;
    }
    cookie->stream = f;
    pthread_mutex_lock(&g_cookies_lock);
    cookie->next = g_cookies;
    g_cookies = cookie;
    pthread_mutex_unlock(&g_cookies_lock);
    return f;
}

/* The open flags of an fopen mode; -1 when it is none. */
static int ModeFlags(const char* mode) {
    int plus = strchr(mode, '+') != NULL;
    int flags;
    switch (mode[0]) {
    case 'r': flags = plus ? O_RDWR : O_RDONLY; break;
    case 'w': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: return -1;
    }
    if (strchr(mode, 'x')) flags |= O_EXCL;
    if (strchr(mode, 'e')) flags |= O_CLOEXEC;
    return flags;
}

static FILE* OpenStream(const char* path, const char* mode, FILE* (*real)(const char*, const char*)) {
    int flags = mode ? ModeFlags(mode) : -1;
    if (flags < 0 || !Shared() || Skipped(path)) return real(path, mode);
    int err = PointOpen(path, flags);
    if (err) FAIL_WITH(err, NULL);
    int fd = REAL(open)(path, flags, 0666);
    if (fd < 0) return NULL;
    /* A reader of a fifo or a device keeps the C library's own stream. */
    FILE* f = Writes(flags) || IsRegularFd(fd) ? StreamOver(fd, mode) : REAL(fdopen)(fd, mode);
    if (!f) {
        int saved = errno;
        close(fd);
        errno = saved;
    }
    return f;
}

EXPORT FILE* fopen(const char* path, const char* mode) {
    return OpenStream(path, mode, REAL(fopen));
}

EXPORT FILE* fopen64(const char* path, const char* mode) {
    return OpenStream(path, mode, REAL(fopen64));
}

EXPORT FILE* fdopen(int fd, const char* mode) {
    if (!mode || ModeFlags(mode) < 0 || !Shared() || !IsRegularFd(fd)) return REAL(fdopen)(fd, mode);
    return StreamOver(fd, mode);
}

EXPORT FILE* freopen(const char* path, const char* mode, FILE* stream) {
    if (path && mode && ModeFlags(mode) >= 0) {
        int err = PointOpen(path, ModeFlags(mode));
        if (err) FAIL_WITH(err, NULL);
    }
    return REAL(freopen)(path, mode, stream);
}

EXPORT FILE* freopen64(const char* path, const char* mode, FILE* stream) {
    if (path && mode && ModeFlags(mode) >= 0) {
        int err = PointOpen(path, ModeFlags(mode));
        if (err) FAIL_WITH(err, NULL);
    }
    return REAL(freopen64)(path, mode, stream);
}

/* The carried stream's cookie, copied under the lock: 1 when f is carried. */
static int CookieOf(FILE* f, struct Cookie* found) {
    int carried = 0;
    pthread_mutex_lock(&g_cookies_lock);
    for (struct Cookie* c = g_cookies; c && !carried; c = c->next) {
        if (c->stream == f) {
            *found = *c;
            carried = 1;
        }
    }
    pthread_mutex_unlock(&g_cookies_lock);
    return carried;
}

static int CookieFd(FILE* f) {
    struct Cookie c;
    return CookieOf(f, &c) ? c.fd : -1;
}

EXPORT int fileno(FILE* f) {
    int fd = g_cookies ? CookieFd(f) : -1;
    return fd >= 0 ? fd : REAL(fileno)(f);
}

EXPORT int fileno_unlocked(FILE* f) {
    int fd = g_cookies ? CookieFd(f) : -1;
    return fd >= 0 ? fd : REAL(fileno_unlocked)(f);
}

/* Whether the stream is carried over its descriptor and opened for reading
 * alone. */
static int CarriedReader(FILE* f) {
    struct Cookie c;
    return CookieOf(f, &c) && c.reads_only;
}

/* An unbuffered stream of the C library reads a large fread straight into
 * the caller's memory in one read(); a carried stream fills its buffer for
 * each step, which unbuffered is one byte. So a carried reader keeps a whole
 * buffer when made unbuffered: its reads come in blocks as the real ones do,
 * and each still counts and fails at the read that refills the buffer. A
 * stream that writes keeps its mode (when its writes reach the file matters). */
EXPORT int setvbuf(FILE* f, char* buf, int mode, size_t size) {
    if (mode == _IONBF && g_cookies && CarriedReader(f)) return REAL(setvbuf)(f, NULL, _IOFBF, BUFSIZ);
    return REAL(setvbuf)(f, buf, mode, size);
}

EXPORT void setbuf(FILE* f, char* buf) {
    setvbuf(f, buf, buf ? _IOFBF : _IONBF, BUFSIZ);
}

EXPORT void setbuffer(FILE* f, char* buf, size_t size) {
    setvbuf(f, buf, buf ? _IOFBF : _IONBF, size);
}

/* ---- reads and writes ----
 * Each read or write of a regular file is a point of its kind; SHORT lets it
 * move about half of what was asked (at least one byte), as a call cut short
 * by a signal or a full disk does. */

/* The bytes a read or write of n may move: n, fewer when the fault shortens
 * it, or -1 with errno when it fails. counted: whether the call is a point. */
static ssize_t Allowed(int kind, int fd, size_t n, int counted) {
    int err = counted ? PointFd(kind, fd) : 0;
    if (err == SHORTEN) return (ssize_t)(n > 1 ? n / 2 : n);
    if (err) FAIL_WITH(err, -1);
    return (ssize_t)n;
}

static size_t VectorSize(const struct iovec* iov, int count) {
    size_t size = 0;
    for (int i = 0; i < count; ++i)
        size += iov[i].iov_len;
    return size;
}

/* The first `keep` bytes of the vector into cut; the number of its entries. */
static int CutVector(const struct iovec* iov, int count, size_t keep, struct iovec* cut) {
    int n = 0;
    for (; n < count && keep > 0; ++n) {
        cut[n] = iov[n];
        if (cut[n].iov_len > keep) cut[n].iov_len = keep;
        keep -= cut[n].iov_len;
    }
    return n;
}

/* Carries out `call` with the m bytes the fault allows (-1 with errno when it
 * fails the call). */
#define BUFFER_CALL(kind, fd, n, counted, call)              \
    do {                                                     \
        const ssize_t allowed_ = Allowed(kind, fd, n, counted); \
        if (allowed_ < 0) return -1;                         \
        const size_t m = (size_t)allowed_;                   \
        return call;                                         \
    } while (0)

/* Carries out `call` over the vector (v, c) as the fault allows: the whole
 * vector, its first half, or nothing (-1 with errno). */
#define VECTOR_CALL(kind, fd, iov, count, call)                                       \
    do {                                                                              \
        const size_t size_ = count > 0 ? VectorSize(iov, count) : 0;                  \
        const ssize_t allowed_ = Allowed(kind, fd, size_, count > 0);                 \
        if (allowed_ < 0) return -1;                                                  \
        struct iovec cut_[count > 0 ? count : 1];                                     \
        const struct iovec* v = iov;                                                  \
        int c = count;                                                                \
        if ((size_t)allowed_ < size_) {                                               \
            c = CutVector(iov, count, (size_t)allowed_, cut_);                        \
            v = cut_;                                                                 \
        }                                                                             \
        return call;                                                                  \
    } while (0)

EXPORT ssize_t write(int fd, const void* buf, size_t n) {
    BUFFER_CALL(kFaultWrite, fd, n, n != 0, REAL(write)(fd, buf, m));
}

EXPORT ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
    BUFFER_CALL(kFaultWrite, fd, n, n != 0, REAL(pwrite)(fd, buf, m, at));
}

EXPORT ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at) {
    BUFFER_CALL(kFaultWrite, fd, n, n != 0, REAL(pwrite64)(fd, buf, m, at));
}

EXPORT ssize_t writev(int fd, const struct iovec* iov, int count) {
    VECTOR_CALL(kFaultWrite, fd, iov, count, REAL(writev)(fd, v, c));
}

EXPORT ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t at) {
    VECTOR_CALL(kFaultWrite, fd, iov, count, REAL(pwritev)(fd, v, c, at));
}

EXPORT ssize_t pwritev64(int fd, const struct iovec* iov, int count, off64_t at) {
    VECTOR_CALL(kFaultWrite, fd, iov, count, REAL(pwritev64)(fd, v, c, at));
}

EXPORT ssize_t sendfile(int out, int in, off_t* at, size_t n) {
    BUFFER_CALL(kFaultWrite, out, n, 1, REAL(sendfile)(out, in, at, m));
}

EXPORT ssize_t sendfile64(int out, int in, off64_t* at, size_t n) {
    BUFFER_CALL(kFaultWrite, out, n, 1, REAL(sendfile64)(out, in, at, m));
}

EXPORT ssize_t copy_file_range(int in, off64_t* in_at, int out, off64_t* out_at, size_t n, unsigned flags) {
    BUFFER_CALL(kFaultWrite, out, n, 1, REAL(copy_file_range)(in, in_at, out, out_at, m, flags));
}

EXPORT ssize_t read(int fd, void* buf, size_t n) {
    BUFFER_CALL(kFaultRead, fd, n, n != 0, REAL(read)(fd, buf, m));
}

EXPORT ssize_t pread(int fd, void* buf, size_t n, off_t at) {
    BUFFER_CALL(kFaultRead, fd, n, n != 0, REAL(pread)(fd, buf, m, at));
}

EXPORT ssize_t pread64(int fd, void* buf, size_t n, off64_t at) {
    BUFFER_CALL(kFaultRead, fd, n, n != 0, REAL(pread64)(fd, buf, m, at));
}

EXPORT ssize_t readv(int fd, const struct iovec* iov, int count) {
    VECTOR_CALL(kFaultRead, fd, iov, count, REAL(readv)(fd, v, c));
}

EXPORT ssize_t preadv(int fd, const struct iovec* iov, int count, off_t at) {
    VECTOR_CALL(kFaultRead, fd, iov, count, REAL(preadv)(fd, v, c, at));
}

EXPORT ssize_t preadv64(int fd, const struct iovec* iov, int count, off64_t at) {
    VECTOR_CALL(kFaultRead, fd, iov, count, REAL(preadv64)(fd, v, c, at));
}

/* ---- fsync, truncate ---- */

EXPORT int fsync(int fd) {
    int err = Point(kFaultFsync, NULL, NULL, fd);
    if (err) FAIL_WITH(err, -1);
    return REAL(fsync)(fd);
}

EXPORT int fdatasync(int fd) {
    int err = Point(kFaultFsync, NULL, NULL, fd);
    if (err) FAIL_WITH(err, -1);
    return REAL(fdatasync)(fd);
}

EXPORT int ftruncate(int fd, off_t size) {
    int err = Point(kFaultTruncate, NULL, NULL, fd);
    if (err) FAIL_WITH(err, -1);
    return REAL(ftruncate)(fd, size);
}

EXPORT int ftruncate64(int fd, off64_t size) {
    int err = Point(kFaultTruncate, NULL, NULL, fd);
    if (err) FAIL_WITH(err, -1);
    return REAL(ftruncate64)(fd, size);
}

EXPORT int truncate(const char* path, off_t size) {
    int err = Point(kFaultTruncate, path, NULL, -1);
    if (err) FAIL_WITH(err, -1);
    return REAL(truncate)(path, size);
}

EXPORT int truncate64(const char* path, off64_t size) {
    int err = Point(kFaultTruncate, path, NULL, -1);
    if (err) FAIL_WITH(err, -1);
    return REAL(truncate64)(path, size);
}

/* ---- names: rename, unlink, mkdir, rmdir, link ---- */

EXPORT int rename(const char* from, const char* to) {
    int err = PointName(kFaultRename, AT_FDCWD, from, to, 1);
    if (err) FAIL_WITH(err, -1);
    return REAL(rename)(from, to);
}

EXPORT int renameat(int fromdir, const char* from, int todir, const char* to) {
    int err = PointName(kFaultRename, fromdir, from, to, 1);
    if (err) FAIL_WITH(err, -1);
    return REAL(renameat)(fromdir, from, todir, to);
}

EXPORT int renameat2(int fromdir, const char* from, int todir, const char* to, unsigned flags) {
    int err = PointName(kFaultRename, fromdir, from, to, 1);
    if (err) FAIL_WITH(err, -1);
    return REAL(renameat2)(fromdir, from, todir, to, flags);
}

EXPORT int unlink(const char* path) {
    int err = PointName(kFaultUnlink, AT_FDCWD, path, NULL, 1);
    if (err) FAIL_WITH(err, -1);
    return REAL(unlink)(path);
}

EXPORT int unlinkat(int dirfd, const char* path, int flags) {
    int kind = (flags & AT_REMOVEDIR) ? kFaultRmdir : kFaultUnlink;
    int err = PointName(kind, dirfd, path, NULL, 1);
    if (err) FAIL_WITH(err, -1);
    return REAL(unlinkat)(dirfd, path, flags);
}

EXPORT int rmdir(const char* path) {
    int err = PointName(kFaultRmdir, AT_FDCWD, path, NULL, 1);
    if (err) FAIL_WITH(err, -1);
    return REAL(rmdir)(path);
}

EXPORT int remove(const char* path) {
    struct stat st;
    int kind = REAL(lstat)(path, &st) == 0 && S_ISDIR(st.st_mode) ? kFaultRmdir : kFaultUnlink;
    int err = PointName(kind, AT_FDCWD, path, NULL, 1);
    if (err) FAIL_WITH(err, -1);
    return REAL(remove)(path);
}

EXPORT int mkdir(const char* path, mode_t mode) {
    int err = PointName(kFaultMkdir, AT_FDCWD, path, NULL, 0);
    if (err) FAIL_WITH(err, -1);
    return REAL(mkdir)(path, mode);
}

EXPORT int mkdirat(int dirfd, const char* path, mode_t mode) {
    int err = PointName(kFaultMkdir, dirfd, path, NULL, 0);
    if (err) FAIL_WITH(err, -1);
    return REAL(mkdirat)(dirfd, path, mode);
}

EXPORT int link(const char* from, const char* to) {
    int err = PointName(kFaultLink, AT_FDCWD, to, from, 0);
    if (err) FAIL_WITH(err, -1);
    return REAL(link)(from, to);
}

EXPORT int linkat(int fromdir, const char* from, int todir, const char* to, int flags) {
    int err = PointName(kFaultLink, todir, to, from, 0);
    if (err) FAIL_WITH(err, -1);
    return REAL(linkat)(fromdir, from, todir, to, flags);
}

EXPORT int symlink(const char* target, const char* path) {
    int err = PointName(kFaultLink, AT_FDCWD, path, target, 0);
    if (err) FAIL_WITH(err, -1);
    return REAL(symlink)(target, path);
}

EXPORT int symlinkat(const char* target, int dirfd, const char* path) {
    int err = PointName(kFaultLink, dirfd, path, target, 0);
    if (err) FAIL_WITH(err, -1);
    return REAL(symlinkat)(target, dirfd, path);
}

/* ---- folders: opendir, listings ---- */

/* A call on the descriptor's file, by its path: files under /dev/, /proc/ and
 * /sys/ never count. */
static int PointFdPath(int kind, int fd) {
    if (!Shared()) return 0;
    char path[512];
    DescribeFd(fd, path, sizeof path);
    if (Skipped(path)) return 0;
    return Point(kind, path, NULL, -1);
}

EXPORT DIR* opendir(const char* path) {
    int err = PointOpen(path, O_RDONLY | O_DIRECTORY);
    if (err) FAIL_WITH(err, NULL);
    return REAL(opendir)(path);
}

EXPORT DIR* fdopendir(int fd) {
    int err = PointFdPath(kFaultList, fd);
    if (err) FAIL_WITH(err, NULL);
    return REAL(fdopendir)(fd);
}

/* A failing step of a listing answers NULL with errno set: the listing cut. */
EXPORT struct dirent* readdir(DIR* dir) {
    int err = PointFdPath(kFaultList, dirfd(dir));
    if (err) FAIL_WITH(err, NULL);
    return REAL(readdir)(dir);
}

EXPORT struct dirent64* readdir64(DIR* dir) {
    int err = PointFdPath(kFaultList, dirfd(dir));
    if (err) FAIL_WITH(err, NULL);
    return REAL(readdir64)(dir);
}

/* ---- stat and its kin: stat, readlink, access, statfs ---- */

static int PointPath(int kind, const char* path) {
    if (Skipped(path)) return 0;
    return Point(kind, path, NULL, -1);
}

/* A call on a descriptor counts for regular files and folders alone (not
 * pipes, sockets, terminals); the real call comes first to tell. */
static int PointStatFd(int kind, int fd, int rc, mode_t mode) {
    if (rc != 0 || !(S_ISREG(mode) || S_ISDIR(mode))) return 0;
    return PointFdPath(kind, fd);
}

#define PATH_CALL(kind, path, call)          \
    do {                                     \
        int err = PointPath(kind, path);     \
        if (err) FAIL_WITH(err, -1);         \
        return call;                         \
    } while (0)

EXPORT int stat(const char* path, struct stat* st) { PATH_CALL(kFaultStat, path, REAL(stat)(path, st)); }
EXPORT int stat64(const char* path, struct stat64* st) { PATH_CALL(kFaultStat, path, REAL(stat64)(path, st)); }
EXPORT int lstat(const char* path, struct stat* st) { PATH_CALL(kFaultStat, path, REAL(lstat)(path, st)); }
EXPORT int lstat64(const char* path, struct stat64* st) { PATH_CALL(kFaultStat, path, REAL(lstat64)(path, st)); }

EXPORT int fstatat(int dirfd, const char* path, struct stat* st, int flags) {
    PATH_CALL(kFaultStat, path, REAL(fstatat)(dirfd, path, st, flags));
}

EXPORT int fstatat64(int dirfd, const char* path, struct stat64* st, int flags) {
    PATH_CALL(kFaultStat, path, REAL(fstatat64)(dirfd, path, st, flags));
}

EXPORT int statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* st) {
    PATH_CALL(kFaultStat, path, REAL(statx)(dirfd, path, flags, mask, st));
}

EXPORT int fstat(int fd, struct stat* st) {
    int rc = REAL(fstat)(fd, st);
    int err = PointStatFd(kFaultStat, fd, rc, rc == 0 ? st->st_mode : 0);
    if (err) FAIL_WITH(err, -1);
    return rc;
}

EXPORT int fstat64(int fd, struct stat64* st) {
    int rc = REAL(fstat64)(fd, st);
    int err = PointStatFd(kFaultStat, fd, rc, rc == 0 ? st->st_mode : 0);
    if (err) FAIL_WITH(err, -1);
    return rc;
}

EXPORT ssize_t readlink(const char* path, char* buf, size_t size) {
    PATH_CALL(kFaultReadlink, path, REAL(readlink)(path, buf, size));
}

EXPORT ssize_t readlinkat(int dirfd, const char* path, char* buf, size_t size) {
    PATH_CALL(kFaultReadlink, path, REAL(readlinkat)(dirfd, path, buf, size));
}

EXPORT int access(const char* path, int mode) { PATH_CALL(kFaultAccess, path, REAL(access)(path, mode)); }

EXPORT int faccessat(int dirfd, const char* path, int mode, int flags) {
    PATH_CALL(kFaultAccess, path, REAL(faccessat)(dirfd, path, mode, flags));
}

EXPORT int statfs(const char* path, struct statfs* st) { PATH_CALL(kFaultStatfs, path, REAL(statfs)(path, st)); }
EXPORT int statfs64(const char* path, struct statfs64* st) { PATH_CALL(kFaultStatfs, path, REAL(statfs64)(path, st)); }
EXPORT int statvfs(const char* path, struct statvfs* st) { PATH_CALL(kFaultStatfs, path, REAL(statvfs)(path, st)); }
EXPORT int statvfs64(const char* path, struct statvfs64* st) {
    PATH_CALL(kFaultStatfs, path, REAL(statvfs64)(path, st));
}

EXPORT int fstatfs(int fd, struct statfs* st) {
    int err = PointFdPath(kFaultStatfs, fd);
    if (err) FAIL_WITH(err, -1);
    return REAL(fstatfs)(fd, st);
}

EXPORT int fstatfs64(int fd, struct statfs64* st) {
    int err = PointFdPath(kFaultStatfs, fd);
    if (err) FAIL_WITH(err, -1);
    return REAL(fstatfs64)(fd, st);
}

EXPORT int fstatvfs(int fd, struct statvfs* st) {
    int err = PointFdPath(kFaultStatfs, fd);
    if (err) FAIL_WITH(err, -1);
    return REAL(fstatvfs)(fd, st);
}

EXPORT int fstatvfs64(int fd, struct statvfs64* st) {
    int err = PointFdPath(kFaultStatfs, fd);
    if (err) FAIL_WITH(err, -1);
    return REAL(fstatvfs64)(fd, st);
}

/* ---- locks: taking one counts, letting it go does not ---- */

static int TakesLock(int cmd, const void* arg) {
    int sets = cmd == F_SETLK || cmd == F_SETLKW || cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW;
    return sets && arg && ((const struct flock*)arg)->l_type != F_UNLCK;
}

/* A lock taken while the run is armed: first without waiting; when another
 * holds it, the process is counted among those waiting until it has it, so a
 * test can tell a run that waits for another's lock from one still working. */
#define BLOCKING_LOCK(busy_errno_test, try_call, wait_call)                  \
    do {                                                                     \
        struct FaultShared* shared_ = Shared();                              \
        if (!shared_) return wait_call;                                      \
        int rc_ = try_call;                                                  \
        if (rc_ == 0 || !(busy_errno_test)) return rc_;                      \
        MarkLockWait(shared_, 1);                                            \
        rc_ = wait_call;                                                     \
        MarkLockWait(shared_, 0);                                            \
        return rc_;                                                          \
    } while (0)

#define BUSY_LOCK (errno == EAGAIN || errno == EACCES || errno == EWOULDBLOCK)

/* A wait with a bound tries the lock without waiting again and again, with a
 * pause on the clock in use between (platform::FileLockWaitFolder). The
 * second try of one descriptor in a row that finds the lock held becomes one
 * wait in the kernel, counted among the lock waits: under a test clock, whose
 * pauses take no time, the bound would end the wait at once, while the test
 * holds the other run as long as it likes. A single refused try is no wait. */
static int g_polled_fd = -1;
static dev_t g_polled_dev;
static ino_t g_polled_ino;

static int PolledLock(int fd, int op) {
    int rc = REAL(flock)(fd, op);
    int busy = rc != 0 && BUSY_LOCK;
    int saved = errno;
    struct FaultShared* shared = Shared();
    struct stat st;
    /* The file too: a descriptor closed and its number given to another. */
    int known = busy && REAL(fstat)(fd, &st) == 0;
    errno = saved;
    int again = known && fd == g_polled_fd && st.st_dev == g_polled_dev && st.st_ino == g_polled_ino;
    if (!shared || !again) {
        g_polled_fd = known ? fd : -1;
        if (known) {
            g_polled_dev = st.st_dev;
            g_polled_ino = st.st_ino;
        }
        return rc;
    }
    g_polled_fd = -1;
    MarkLockWait(shared, 1);
    rc = REAL(flock)(fd, op & ~LOCK_NB);
    MarkLockWait(shared, 0);
    return rc;
}

EXPORT int flock(int fd, int op) {
    int err = op & (LOCK_SH | LOCK_EX) ? Point(kFaultLock, NULL, NULL, fd) : 0;
    if (err) FAIL_WITH(err, -1);
    if (!(op & (LOCK_SH | LOCK_EX))) return REAL(flock)(fd, op);
    if (op & LOCK_NB) return PolledLock(fd, op);
    BLOCKING_LOCK(BUSY_LOCK, REAL(flock)(fd, op | LOCK_NB), REAL(flock)(fd, op));
}

/* The command that tries a waiting lock command without waiting; 0 for any
 * other command. */
static int TryCommand(int cmd, const void* arg) {
    if (!TakesLock(cmd, arg)) return 0;
    return cmd == F_SETLKW ? F_SETLK : cmd == F_OFD_SETLKW ? F_OFD_SETLK : 0;
}

/* The third argument is an int or a pointer, as the command has it; read as
 * a pointer and passed on as such, which the calling convention carries
 * either way (as the C library's own wrappers do). */
EXPORT int fcntl(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    int err = TakesLock(cmd, arg) ? Point(kFaultLock, NULL, NULL, fd) : 0;
    if (err) FAIL_WITH(err, -1);
    int try_cmd = TryCommand(cmd, arg);
    if (!try_cmd) return REAL(fcntl)(fd, cmd, arg);
    BLOCKING_LOCK(BUSY_LOCK, REAL(fcntl)(fd, try_cmd, arg), REAL(fcntl)(fd, cmd, arg));
}

EXPORT int fcntl64(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    int err = TakesLock(cmd, arg) ? Point(kFaultLock, NULL, NULL, fd) : 0;
    if (err) FAIL_WITH(err, -1);
    int try_cmd = TryCommand(cmd, arg);
    if (!try_cmd) return REAL(fcntl64)(fd, cmd, arg);
    BLOCKING_LOCK(BUSY_LOCK, REAL(fcntl64)(fd, try_cmd, arg), REAL(fcntl64)(fd, cmd, arg));
}

EXPORT int lockf(int fd, int cmd, off_t len) {
    int err = cmd == F_LOCK || cmd == F_TLOCK ? Point(kFaultLock, NULL, NULL, fd) : 0;
    if (err) FAIL_WITH(err, -1);
    if (cmd != F_LOCK) return REAL(lockf)(fd, cmd, len);
    BLOCKING_LOCK(BUSY_LOCK, REAL(lockf)(fd, F_TLOCK, len), REAL(lockf)(fd, cmd, len));
}

EXPORT int lockf64(int fd, int cmd, off64_t len) {
    int err = cmd == F_LOCK || cmd == F_TLOCK ? Point(kFaultLock, NULL, NULL, fd) : 0;
    if (err) FAIL_WITH(err, -1);
    if (cmd != F_LOCK) return REAL(lockf64)(fd, cmd, len);
    BLOCKING_LOCK(BUSY_LOCK, REAL(lockf64)(fd, F_TLOCK, len), REAL(lockf64)(fd, cmd, len));
}
