/* The fault injector's interface: the environment that arms it and the
 * counter file that every process of one run shares.
 *
 * libfaultinject.so is a test-only preload library (never linked into or
 * installed with the programs). Loaded through LD_PRELOAD into the program
 * under test, it stands in front of the C library's calls that change files
 * (the write side) and those that read files and folders (the read side), and
 * counts them, or makes one of them fail, by kind. The write side:
 *
 *   open      open/openat/creat (and 64) for writing or creating, fopen/fopen64/
 *             freopen for writing, mkstemp/mkostemp
 *   write     write/pwrite/writev/pwritev (and 64), sendfile/copy_file_range,
 *             and every write of a stdio stream or std::ofstream opened for
 *             writing (such streams are carried over their descriptor, so
 *             their buffered writes reach write() where they are counted);
 *             only writes into regular files count
 *   fsync     fsync/fdatasync
 *   rename    rename/renameat/renameat2
 *   unlink    unlink/unlinkat, remove of a file
 *   mkdir     mkdir/mkdirat
 *   rmdir     rmdir, unlinkat(AT_REMOVEDIR), remove of a folder
 *   truncate  ftruncate/truncate (and 64)
 *   link      link/linkat/symlink/symlinkat
 *
 * The read side:
 *
 *   read      read/pread/readv/preadv (and 64), and every read of a stdio stream
 *             or std::ifstream (streams opened for reading are carried over
 *             their descriptor as those for writing are; one made unbuffered
 *             keeps a whole buffer, so it reads in blocks as the C library's
 *             own does); only reads of regular files count
 *   list      readdir/readdir64 (each call: a failing one returns NULL with
 *             errno set, a listing cut short), fdopendir; std::filesystem's
 *             directory iterators read folders through these
 *   openr     open/openat (and 64), fopen/fopen64/freopen for reading only,
 *             and opens of folders (O_DIRECTORY, opendir)
 *   stat      stat/lstat/fstat/fstatat/statx (and 64; fstat only of regular
 *             files and folders)
 *   readlink  readlink/readlinkat
 *   access    access/faccessat
 *   statfs    statfs/fstatfs/statvfs/fstatvfs (and 64)
 *   lock      flock, fcntl F_SETLK/F_SETLKW/F_OFD_SETLK/F_OFD_SETLKW, lockf
 *             F_LOCK/F_TLOCK: taking a lock (an unlock never counts)
 *
 * This C library (2.33 and later) has stat and its kin as functions of their
 * own (the old __xstat entries serve only binaries built before), and scandir
 * and realpath walk folders through its internal calls, which no preload sees.
 * The dynamic loader and the sanitizer runtime read through internal calls as
 * well, so their reads never count; nor do the injector's own calls, nor any
 * call of a sanitizer's symbolizer process.
 *
 * Paths under /dev/, /proc/ and /sys/ never count, nor does a call the system refuses
 * for its name alone (mkdir or link onto an existing name, unlink, rmdir or
 * rename of a missing one): it fails so before the disk is asked. The environment chooses the mode:
 *
 *   TREL_FAULT_FILE=<path>   arms the injector: the counter file (created and
 *                            sized by faultinject_create_file; every process of
 *                            the run maps it, so children add to one count)
 *   TREL_FAULT_AT=<kind>:<n> fault mode: the n-th call of the kind (counted
 *                            from 1 over the whole run) fails; "any:<n>" the
 *                            n-th call of any write-side kind (the read side
 *                            never counts towards "any"); "<kind>:<n>+" that
 *                            call and every later one of the kind (a disk that
 *                            stays full)
 *   TREL_FAULT_ACTION=...    ENOSPC (default), EIO, EACCES: the call fails with
 *                            that error and changes nothing (a read-side call
 *                            given ENOSPC fails with EIO, the error a failing
 *                            disk gives a reader); SHORT: a read or write does
 *                            about half of what was asked (at least a byte),
 *                            any other kind fails with EIO; KILL: the process
 *                            ends there by SIGKILL before the call; HOLD: the
 *                            first process to reach the call records itself
 *                            (hold, hold_pid) and waits until the counter
 *                            file's hold word is set to 2, then carries the
 *                            call out as usual (a second run of the operation
 *                            meets the first one held there)
 *   TREL_FAULT_TRACE=<path>  optional: one line per counted call
 *                            ("<pid> <kind>#<n> any#<n> <what>"; "any#-" on
 *                            the read side)
 *   TREL_FAULT_SITES=<path>  optional: one line per counted call naming where
 *                            it is made ("<kind> <n> <site>\t<what>"; the site
 *                            is the first return addresses of the program's
 *                            own code above the call, each as module+offset,
 *                            alike in every process of one program)
 *
 * In either mode a process that must wait for a lock another holds (flock
 * without LOCK_NB, fcntl F_SETLKW/F_OFD_SETLKW, lockf F_LOCK) counts itself in
 * lock_waits while it waits: the lock is first tried without waiting, and only
 * a busy one is waited for so.
 *
 * Without TREL_FAULT_AT the injector only counts (count mode). Without
 * TREL_FAULT_FILE it forwards every call unchanged. Each interposed call reaches
 * the next definition through dlsym(RTLD_NEXT), so it works under the
 * sanitizers' interceptors (an ASan program needs verify_asan_link_order=0 in
 * ASAN_OPTIONS, since the preloaded library comes before the ASan runtime).
 * The launcher and the programs pass their environment on to their children,
 * so LD_PRELOAD and these variables reach every process of the run.
 *
 * A test process that links the library (for a forked in-process operation)
 * stays unarmed; the forked child sets the variables and calls
 * faultinject_arm(). An operation whose peer lives in the test process (a
 * simulated unit in virtual time) may arm the test process itself around the
 * operation and call faultinject_disarm() after it; KILL has no place there.
 */
#ifndef TREL_FAULTINJECT_H
#define TREL_FAULTINJECT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum FaultKind {
    kFaultOpen,
    kFaultWrite,
    kFaultFsync,
    kFaultRename,
    kFaultUnlink,
    kFaultMkdir,
    kFaultRmdir,
    kFaultTruncate,
    kFaultLink,
    kFaultWriteKinds, /* the kinds above; the read side follows */
    kFaultRead = kFaultWriteKinds,
    kFaultList,
    kFaultOpenRead,
    kFaultStat,
    kFaultReadlink,
    kFaultAccess,
    kFaultStatfs,
    kFaultLock,
    kFaultKindCount
};

/* The counter file's layout. Counters are updated with atomic operations. */
#define FAULT_FILE_MAGIC 0x54464932u /* "TFI2" */
struct FaultShared {
    uint32_t magic;
    uint32_t fired;                   /* faults carried out so far */
    uint64_t count[kFaultKindCount];  /* calls of each kind */
    uint64_t total;                   /* calls of any write-side kind */
    int32_t fired_pid;                /* the first fault: its process, kind, indices */
    uint32_t fired_kind;
    uint64_t fired_index;
    uint64_t fired_total;
    char fired_what[512];             /* the path (or the descriptor's path) it met */
    /* Two runs at once (HOLD). Each is a futex word of the shared mapping, so a
     * test waits on it without polling. */
    uint32_t hold;       /* 0: none yet; 1: a process holds at the point; 2: released */
    int32_t hold_pid;    /* the process that holds */
    uint32_t lock_waits; /* processes of the run blocked in a lock another holds */
    uint32_t events;     /* moves at each hold, each lock wait begun and the end */
    uint32_t ended;      /* set by the test once the run has ended */
};

/* The kind's name as used in TREL_FAULT_AT ("open", "write", ..., "openr", ...). */
const char* faultinject_kind_name(int kind);

/* Creates (or empties) the counter file at path; 0, or -1 with errno. Uses the
 * real calls, never counted. */
int faultinject_create_file(const char* path);

/* Reads the environment again and arms the injector when TREL_FAULT_FILE is
 * set (a forked child of a process that links the library); 0, or -1 when the
 * variables are wrong or the counter file cannot be mapped. */
int faultinject_arm(void);

/* Stops counting and failing in this process until the next faultinject_arm
 * (an operation run in the test process itself, with actions other than KILL). */
void faultinject_disarm(void);

#ifdef __cplusplus
}
#endif

#endif
