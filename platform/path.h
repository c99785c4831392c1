// The one resolver between the Windows-style paths of the configuration and data
// files ("..\cfgdat\coapi.ini", "\daten\x.dat") and the host's file system.
//
// A path is turned into a host path by PathResolve: every backslash becomes a
// slash, and each component that names an existing directory entry is matched
// without regard to case, so data written on a case-blind system is found as it
// is named. Components that do not exist (yet) are kept as given, so a path can
// name a file about to be created. A drive letter ("C:") has no meaning here and
// is refused with a clear error. Relative paths stay relative: they resolve
// against the working directory, which is the installation's bin/ folder.
//
// All functions may be called from any thread; the results depend on the file
// system and the working directory at the time of the call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Status codes of the resolver.
enum PathStatus {
    kPathOk = 0,
    kPathEmpty = -1,         // the path text is empty
    kPathDriveRefused = -2,  // the path begins with a drive letter ("C:")
    kPathNulByte = -3,       // the path holds a zero byte
    kPathUnreadable = -4,    // a folder on the way could not be read (errno set)
    kPathNameTooLong = -5,   // a component or the whole path is longer than the
                             // system takes (errno ENAMETOOLONG): a refused name
};

// Resolves a Windows-style or host path into a host path (see above).
// Returns kPathOk and fills *host, or a negative PathStatus and fills *error
// (when given) with a text naming the path; *host is then empty. A folder on
// the way that cannot be listed or looked up (an I/O error, no permission)
// gives kPathUnreadable with errno set: it may hold the name in another case,
// so the name as given would be a guess (a second file differing only by case).
//
// Every helper below that takes a path fails with errno EINVAL when the text
// is refused, ENAMETOOLONG when a name is too long, and with the lookup's own
// errno when it was unreadable.
int PathResolve(std::string_view path, std::string* host, std::string* error = nullptr);

// True when the text begins with a drive letter and a colon.
bool PathHasDrive(std::string_view path);

// The absolute host path of the running program (from /proc/self/exe); empty
// when it cannot be read.
std::string PathProgramFile();

// The directory of the running program, without a trailing slash; empty when
// the program file cannot be read. After PathSetProgramDir, the directory set.
std::string PathProgramDir();

// Makes PathProgramDir (and with it PathWindowsDir) answer dir, for a test that
// runs a program's code in its own process on that program's installation;
// empty restores the running program's directory. Call it while no other
// thread asks for the directory.
void PathSetProgramDir(const std::string& dir);

// The directory that stands for the Windows directory, where profile files and
// other files named without a directory are placed: the environment variable
// WINDIR when it is set and not empty, else the program's directory.
std::string PathWindowsDir();

// The current working directory as a host path; empty when it cannot be read
// (for example when it was removed).
std::string PathCurrentDir();

// A host path made absolute against the current working directory, so that it
// names the same file whatever the working directory is later; a path that
// starts with "/" is returned as it is.
std::string PathAbsolute(std::string_view path);

// fopen through the resolver. Null (errno EINVAL) when the path is refused, else
// as fopen.
FILE* PathFopen(std::string_view path, const char* mode);

// True when the resolved path names an existing entry (file or directory);
// PathIsDir when it is a directory, PathIsFile when a readable regular file.
// False also when the lookup itself failed: where absence decides what a step
// does (create, skip, remove), use PathLookup, which tells the two apart. A
// caller keeps these only where a failed lookup and absence lead to the same
// harmless step (a refusal, a failure), and says so beside the call.
bool PathExists(std::string_view path);
bool PathIsDir(std::string_view path);
bool PathIsReadableFile(std::string_view path);

// True when the folder's permissions refuse this account (its effective ids)
// the listing or the search of it (EACCES); false when it may do both, and
// when the question itself fails (a lookup error is no refusal).
bool PathRefusesThisAccount(std::string_view dir);

// Creates a new file that only its owner may read and write (mode 0600 whatever
// the umask) and opens it for reading and writing ("w+b"), for files that hold
// a customer's data. Null with errno set when the path is refused (EINVAL), the
// file already exists (EEXIST) or it cannot be created; an existing file is
// never opened or changed.
FILE* PathCreateOwnerOnly(std::string_view path);

// The folder for the program's temporary files, without a trailing slash:
// $TMPDIR when it is set to an existing folder, else the per-user folder
// /tmp/trel-<uid>, created with mode 0700 and accepted only when it is a real
// folder (no symbolic link) owned by the user with no access for others, so
// no other user can plant or read files in it. Empty (errno set) when neither
// can be had.
std::string PathPrivateTempDir();

// Removes the file; 0, or -1 with errno set (EINVAL when refused).
int PathRemove(std::string_view path);

// Removes the empty directory (a link is not followed: rmdir refuses it); 0, or
// -1 with errno set (ENOTEMPTY when it holds entries, EINVAL when refused).
int PathRemoveDir(std::string_view path);

// Renames (replacing the target atomically); 0, or -1 with errno set.
int PathRename(std::string_view from, std::string_view to);

// Creates the directory and every missing parent (mode 0755). 0 when the
// directory exists afterwards, else -1 with errno set (EINVAL when refused).
int PathCreateDirs(std::string_view path);

// The mark in the name of every temporary file the whole-file writers below
// (PathWriteFileAtomic, PathCopyFile) make beside their target: "." name
// kPathAtomicMark and six letters or digits, a name no one else gives a file.
inline constexpr char kPathAtomicMark[] = ".~atomic~";
// The mkstemp pattern of such a temporary file beside host: the same folder,
// so a rename onto host replaces it in one step. A name too long to carry
// whole (over 239 bytes) carries its first 239 bytes, so the temporary name
// never outgrows the limit of a name. For writers of their own
// (other modes, other flags) whose leftovers PathRemoveAtomicLeftovers removes.
std::string PathAtomicTempPattern(std::string_view host);
// Creates a new temporary file beside the resolved path, named as the
// whole-file writers name theirs (PathAtomicTempPattern), mode 0644, and opens
// it with the fopen mode (one that writes: "wb", "w"), for a writer of its own
// that renames it over the target when done. The stream and *temp its host
// path, or null with errno set (nothing left behind).
FILE* PathOpenTempBeside(std::string_view path, const char* mode, std::string* temp);
// Whether entry (a name in a directory) is a leftover that a writer names
// after the entry it stands beside: "." owner mark and six letters or digits,
// as mkstemp and mkdtemp fill them in. The owner's name in *owner (it may be
// empty).
bool PathIsMarkedLeftover(std::string_view entry, std::string_view mark, std::string* owner);

// Replaces the file's content as one step: writes a temporary file beside it,
// flushes it to disk and renames it over the target, so a reader (or a later
// run after a crash) sees the old or the new content, never a part. A new file
// gets mode 0644, an existing one keeps its mode (a target whose lookup fails
// is not written). 0, or -1 with errno set; on failure the target is untouched
// and the temporary file is gone.
int PathWriteFileAtomic(std::string_view path, std::string_view content);
// Appends the text to the existing file (it is not created) with one write,
// repeated only for the rest of a short write; with sync the file is then
// flushed to disk (fsync) before the call returns. Each step (open, write,
// fsync, close) is one system call whose failure ends the call: 0, or -1
// with errno set (ENOENT when the file is missing, EINVAL when refused).
int PathAppendExisting(std::string_view path, std::string_view text, bool sync);
// Flushes the directory's entries to disk (fsync on the folder), so that a
// name a rename or a creation put there survives a power cut. 0, or -1 with
// errno set.
int PathSyncDir(std::string_view dir);
// Removes the temporary files that whole-file writes (PathWriteFileAtomic,
// PathCopyFile) of the file left beside it when their process ended before the
// rename (killed, power lost); every other file stays. For a file no other
// process is writing at the same time: a write in progress would lose its
// temporary file and fail. The number of files removed.
int PathRemoveAtomicLeftovers(std::string_view path);
// The same for every file of the directory dir: removes each temporary file
// of a whole-file write that dir holds, whatever file it was for (also one
// for a file that did not exist yet). The same caution about writes in
// progress. The number of files removed.
int PathRemoveAtomicLeftoversIn(std::string_view dir);

// The kind of a directory entry as lstat sees it: a symbolic link is kEntryOther,
// never the file or directory it points to, as are devices, pipes and sockets.
enum PathEntryKind {
    kEntryNone = 0,  // nothing of that name (or the path is refused)
    kEntryFile,      // a regular file
    kEntryDir,       // a directory
    kEntryOther,     // a link or a special file
};

// One entry of a directory listing.
struct PathDirEntry {
    std::string name;   // the name as stored
    uint64_t size = 0;  // the length in bytes (lstat)
    PathEntryKind kind = kEntryNone;
};

// The kind of the entry the resolved path names (lstat: a link is not
// followed); kEntryNone also when the lookup failed (see PathExists).
PathEntryKind PathKind(std::string_view path);

// Lists the directory (without "." and ".."), sorted by the names in upper case
// (ties by the names as stored), the order in which a case-blind file system
// lists them, so a listing is the same on every run. 0, or -1 with errno set
// (EINVAL when refused) and *entries empty. An entry that vanishes while it is
// listed is left out; a listing cut short by an error, or an entry that cannot
// be looked up, fails the whole call: a caller never acts on part of a folder.
int PathListDir(std::string_view dir, std::vector<PathDirEntry>* entries);

// The names in host directory dir as given, without resolving ("" is the
// working directory), without "." and "..", in the folder's own order. 0, or
// -1 with errno set and *names empty when it cannot be opened or its listing
// is cut short by an error: never part of a folder taken for all of it.
int PathListHostNames(const std::string& dir, std::vector<std::string>* names);

// Looks the entry the resolved path names up (lstat: a link is not followed).
// 0 with *entry filled (name, size, kind), or with kind kEntryNone when
// nothing has that name; -1 with errno set when the lookup failed (a folder
// that cannot be read, an I/O error), so a failed lookup is never taken for
// a missing entry.
int PathLookup(std::string_view path, PathDirEntry* entry);

// True only when a lookup finds nothing at the resolved path; false when an
// entry is there and when the lookup failed, so a step that acts on absence
// (creates, skips, takes another name) never acts on a failed lookup.
bool PathIsMissing(std::string_view path);

// The one way the product reads a whole file: 0 with *content the file's
// bytes; -1 with errno set (ENOENT when nothing has the name) and *content
// empty. A read that fails part way is an error, never a shorter file.
int PathReadFile(std::string_view path, std::string* content);

// The file's lines (PathReadFile, then PathSplitLines): 0, or -1 with errno
// set as PathReadFile sets it.
int PathReadLines(std::string_view path, std::vector<std::string>* lines);

// Splits text into lines at LF, each without its LF and a CR before it; a
// last line without LF counts, an empty text has no lines.
void PathSplitLines(std::string_view text, std::vector<std::string>* lines);

// Creates the one directory (mode 0755; the parent must exist). 0 when it is a
// directory afterwards (also when it was one before), else -1 with errno set
// (EINVAL when refused, ENOTDIR when something else has the name).
int PathCreateDir(std::string_view path);

// The last modification time of the entry (a link's own), in nanoseconds since
// 1970-01-01 UTC. 0, or -1 with errno set.
int PathLastWriteTime(std::string_view path, int64_t* nanos);

// Copies the regular file from over the file to, replacing it as one step
// (through a temporary file beside the target and a rename): the copy gets
// from's modification time and permission bits. A source that is not a
// regular file (a link, a directory, a special file) is refused with EINVAL.
// 0, or -1 with errno set; on failure the target is untouched. With mode 0 or
// more the copy gets those permission bits instead of from's (0600 for a copy
// that may hold credentials); no other user can open it at any time.
int PathCopyFile(std::string_view from, std::string_view to, int mode = -1);

// True when a relative path from outside (a client's file name) stays inside
// the working directory: not empty, no leading slash or backslash, no drive
// letter, no zero byte, and no ".." that climbs above its start ("a\..\b" stays,
// "..\x" and "a/../../x" leave).
bool PathStaysInside(std::string_view path);

// True when the resolved path names an entry directly in the resolved
// directory dir: its last component is neither "." nor "..", and what stands
// before it resolves to dir. A name read from a listing or a package joined to
// a directory ("..\x" or "a\b" as one file name) fails this test, so a copy
// refuses to write anywhere but into its folder. False when either is refused.
bool PathIsEntryOf(std::string_view dir, std::string_view path);

}  // namespace platform
