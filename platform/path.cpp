// The path resolver: Windows-style path texts to host paths.
#include "platform/path.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "platform/text.h"

namespace platform {
namespace {

// The longest owner name in a temporary file's name: "." owner mark and six
// letters or digits fit NAME_MAX (255).
constexpr size_t kAtomicOwnerMax = 255 - 1 - (sizeof kPathAtomicMark - 1) - 6;

bool IsDir(const std::string& host) {
    struct stat st;
    return stat(host.empty() ? "." : host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether a failed lookup's errno means that nothing has the name (as opposed
// to a folder that could not be read or a disk that failed to answer).
bool IsAbsence(int err) {
    return err == ENOENT || err == ENOTDIR;
}

// The outcome of looking one component up in a folder: kMatchTooLong for a
// name longer than the system takes, which no entry can have.
enum Match { kMatchFound, kMatchNone, kMatchError, kMatchTooLong };

// Looks comp up in dir: comp itself when it exists, else the alphabetically
// first entry equal to it without regard to case (in *found). kMatchNone when
// the folder holds no such entry; kMatchError (errno set) when the folder
// could not be listed whole, so the answer is not known.
Match MatchEntry(const std::string& dir, const std::string& comp, std::string* found) {
    std::string exact = dir.empty() ? comp : dir + comp;
    struct stat st;
    if (lstat(exact.c_str(), &st) == 0) {
        *found = comp;
        return kMatchFound;
    }
    if (errno == ENAMETOOLONG) return kMatchTooLong;
    if (!IsAbsence(errno)) return kMatchError;
    std::vector<std::string> names, matches;
    if (PathListHostNames(dir, &names) != 0) return kMatchError;
    for (const std::string& name : names) {
        if (EqualNoCase(name, comp)) matches.push_back(name);
    }
    if (matches.empty()) return kMatchNone;
    *found = *std::min_element(matches.begin(), matches.end());
    return kMatchFound;
}

// Whether host is a folder to look the next component up in: 1 yes, 0 no (it
// is missing or no folder), -1 when the lookup failed (errno set).
int DirState(const std::string& host) {
    struct stat st;
    if (stat(host.empty() ? "." : host.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 1 : 0;
    return IsAbsence(errno) ? 0 : -1;
}

// The errno for a path the resolver did not give: the failed lookup's own
// error when a folder could not be read, else EINVAL (the text is refused).
int ResolveErrno(int status, int lookup_errno) {
    if (status == kPathNameTooLong) return ENAMETOOLONG;
    return status == kPathUnreadable ? lookup_errno : EINVAL;
}

// Resolves path into *host; on failure sets errno as ResolveErrno does and
// returns false. The common first step of every file helper below.
bool ResolveOrErrno(std::string_view path, std::string* host) {
    const int status = PathResolve(path, host);
    if (status == kPathOk) return true;
    errno = ResolveErrno(status, errno);
    return false;
}

// Opens a new temporary file beside host; its name goes to *tmp. The
// descriptor, or -1.
int OpenTempBeside(const std::string& host, std::string* tmp) {
    *tmp = PathAtomicTempPattern(host);
    return mkstemp(tmp->data());
}

// Writes all of data to fd; false on failure (errno set).
bool WriteAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Copies everything readable from in to out; false on failure (errno set).
bool CopyStream(int in, int out) {
    std::vector<char> buf(1 << 16);
    for (;;) {
        ssize_t n = read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!WriteAll(out, buf.data(), size_t(n))) return false;
    }
}

PathEntryKind KindOf(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return kEntryFile;
    if (S_ISDIR(st.st_mode)) return kEntryDir;
    return kEntryOther;
}

}  // namespace

bool PathHasDrive(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

int PathResolve(std::string_view path, std::string* host, std::string* error) {
    host->clear();
    auto fail = [&](int status, const char* why) {
        if (error) *error = std::string(why) + ": \"" + std::string(path.substr(0, path.find('\0'))) + "\"";
        return status;
    };
    if (path.empty()) return fail(kPathEmpty, "empty path");
    if (path.find('\0') != std::string_view::npos) return fail(kPathNulByte, "zero byte in path");
    if (PathHasDrive(path)) return fail(kPathDriveRefused, "drive letters are not supported in paths");
    auto unreadable = [&]() {
        const int err = errno;
        const int status = fail(kPathUnreadable, (std::string("cannot look the path up: ") + strerror(err)).c_str());
        errno = err;
        return status;
    };

    std::string p(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    // out holds the resolved prefix; while 'look_up' holds, it is an existing
    // directory and the next component is looked up in it. A path that exists
    // as written names itself component by component, so one stat spares the
    // look-up of each component (the common case of every file access).
    std::string out = p[0] == '/' ? "/" : "";
    struct stat st;
    bool look_up = stat(p.c_str(), &st) != 0;
    size_t pos = 0;
    while (pos < p.size()) {
        size_t end = p.find('/', pos);
        if (end == std::string::npos) end = p.size();
        std::string comp = p.substr(pos, end - pos);
        pos = end + 1;
        if (comp.empty() || comp == ".") continue;
        if (!out.empty() && out.back() != '/') out += '/';
        if (comp != ".." && look_up) {
            std::string match;
            const Match m = MatchEntry(out, comp, &match);
            // A folder that cannot be read may hold the name in another case:
            // going on with the name as given could create a second file.
            if (m == kMatchError) return unreadable();
            // A name too long is refused, never taken for a folder that failed.
            if (m == kMatchTooLong) return fail(kPathNameTooLong, "name too long");
            if (m == kMatchNone) look_up = false;
            if (m == kMatchFound) comp = match;
        }
        out += comp;
        if (look_up && pos < p.size()) {
            const int dir = DirState(out);
            if (dir < 0 && errno == ENAMETOOLONG) return fail(kPathNameTooLong, "path too long");
            if (dir < 0) return unreadable();
            look_up = dir == 1;
        }
    }
    if (out.empty()) out = ".";
    if (p.back() == '/' && out.back() != '/') out += '/';
    *host = out;
    return kPathOk;
}

std::string PathProgramFile() {
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return "";
        if (size_t(n) < buf.size()) return std::string(buf.data(), size_t(n));
        buf.resize(buf.size() * 2);
    }
}

namespace {
std::string& ProgramDirSet() {
    static std::string dir;
    return dir;
}
}  // namespace

void PathSetProgramDir(const std::string& dir) {
    ProgramDirSet() = dir;
}

std::string PathProgramDir() {
    if (!ProgramDirSet().empty()) return ProgramDirSet();
    std::string file = PathProgramFile();
    size_t slash = file.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : file.substr(0, slash);
}

std::string PathWindowsDir() {
    const char* windir = getenv("WINDIR");
    if (windir && *windir) return windir;
    return PathProgramDir();
}

std::string PathCurrentDir() {
    std::vector<char> buf(4096);
    for (;;) {
        if (getcwd(buf.data(), buf.size())) return buf.data();
        if (errno != ERANGE) return "";
        buf.resize(buf.size() * 2);
    }
}

std::string PathAbsolute(std::string_view path) {
    if (!path.empty() && path[0] == '/') return std::string(path);
    return PathCurrentDir() + "/" + std::string(path);
}

FILE* PathFopen(std::string_view path, const char* mode) {
    std::string host;
    if (!ResolveOrErrno(path, &host)) return nullptr;
    return fopen(host.c_str(), mode);
}

bool PathExists(std::string_view path) {
    std::string host;
    struct stat st;
    return PathResolve(path, &host) == kPathOk && stat(host.c_str(), &st) == 0;
}

bool PathIsDir(std::string_view path) {
    std::string host;
    return PathResolve(path, &host) == kPathOk && IsDir(host);
}

bool PathIsReadableFile(std::string_view path) {
    std::string host;
    struct stat st;
    return PathResolve(path, &host) == kPathOk && stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           access(host.c_str(), R_OK) == 0;
}

bool PathRefusesThisAccount(std::string_view dir) {
    std::string host;
    return PathResolve(dir, &host) == kPathOk && faccessat(AT_FDCWD, host.c_str(), R_OK | X_OK, AT_EACCESS) != 0 &&
           errno == EACCES;
}

FILE* PathCreateOwnerOnly(std::string_view path) {
    std::string host;
    if (!ResolveOrErrno(path, &host)) return nullptr;
    int fd = open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    // The umask may only take bits away; fchmod makes the mode exact.
    FILE* f = fchmod(fd, 0600) == 0 ? fdopen(fd, "w+b") : nullptr;
    if (f) return f;
    int saved = errno;
    close(fd);
    unlink(host.c_str());
    errno = saved;
    return nullptr;
}

std::string PathPrivateTempDir() {
    const char* tmpdir = getenv("TMPDIR");
    if (tmpdir && *tmpdir && IsDir(tmpdir)) {
        std::string dir = tmpdir;
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        return dir;
    }
    const std::string dir = "/tmp/trel-" + std::to_string(getuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return "";
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0) return "";
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 0077) != 0) {
        errno = EACCES;
        return "";
    }
    return dir;
}

int PathRemove(std::string_view path) {
    std::string host;
    if (!ResolveOrErrno(path, &host)) return -1;
    return unlink(host.c_str());
}

int PathRemoveDir(std::string_view path) {
    std::string host;
    if (!ResolveOrErrno(path, &host)) return -1;
    // "link/" would name the directory behind a link.
    while (host.size() > 1 && host.back() == '/')
        host.pop_back();
    return rmdir(host.c_str());
}

int PathRename(std::string_view from, std::string_view to) {
    std::string a, b;
    if (!ResolveOrErrno(from, &a) || !ResolveOrErrno(to, &b)) return -1;
    return rename(a.c_str(), b.c_str());
}

int PathCreateDirs(std::string_view path) {
    std::string host;
    if (!ResolveOrErrno(path, &host)) return -1;
    for (size_t pos = 1; pos <= host.size(); ++pos) {
        if (pos < host.size() && host[pos] != '/') continue;
        std::string prefix = host.substr(0, pos);
        if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    }
    if (IsDir(host)) return 0;
    errno = ENOTDIR;
    return -1;
}

std::string PathAtomicTempPattern(std::string_view host) {
    const size_t slash = host.rfind('/');
    const size_t base = slash == std::string_view::npos ? 0 : slash + 1;
    // A long name is cut, so that the temporary name stays within the limit
    // of a name (NAME_MAX) and a file of any allowed name can be written.
    const std::string_view owner = host.substr(base).substr(0, kAtomicOwnerMax);
    return std::string(host.substr(0, base)) + "." + std::string(owner) + kPathAtomicMark + "XXXXXX";
}

FILE* PathOpenTempBeside(std::string_view path, const char* mode, std::string* temp) {
    temp->clear();
    std::string host;
    if (!ResolveOrErrno(path, &host)) return nullptr;
    std::string tmp;
    const int fd = OpenTempBeside(host, &tmp);
    if (fd < 0) return nullptr;
    FILE* stream = fchmod(fd, 0644) == 0 ? fdopen(fd, mode) : nullptr;
    if (!stream) {
        const int err = errno;
        close(fd);
        unlink(tmp.c_str());
        errno = err;
        return nullptr;
    }
    *temp = tmp;
    return stream;
}

int PathWriteFileAtomic(std::string_view path, std::string_view content) {
    std::string host;
    if (!ResolveOrErrno(path, &host)) return -1;
    // The mode of the file it replaces; a lookup that fails is no missing
    // file, whose default mode would open an owner-only file to others.
    struct stat st;
    mode_t mode = 0644;
    if (stat(host.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    else if (!IsAbsence(errno))
        return -1;
    std::string tmp;
    int fd = OpenTempBeside(host, &tmp);
    if (fd < 0) return -1;
    bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, content.data(), content.size());
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(tmp.c_str(), host.c_str()) == 0;
    if (ok) return 0;
    int saved = errno;
    unlink(tmp.c_str());
    errno = saved;
    return -1;
}

int PathAppendExisting(std::string_view path, std::string_view text, bool sync) {
    std::string host;
    if (!ResolveOrErrno(path, &host)) return -1;
    const int fd = open(host.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return -1;
    bool ok = WriteAll(fd, text.data(), text.size());
    ok = ok && (!sync || fsync(fd) == 0);
    const int saved = errno;
    if (close(fd) != 0) return -1;
    errno = saved;
    return ok ? 0 : -1;
}

int PathSyncDir(std::string_view dir) {
    std::string host;
    if (!ResolveOrErrno(dir, &host)) return -1;
    const int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    const bool ok = fsync(fd) == 0;
    const int saved = errno;
    if (close(fd) != 0) return -1;
    errno = saved;
    return ok ? 0 : -1;
}

namespace {

// True when entry is the name of a temporary file of a whole-file write; with
// a target given, of that target only.
bool IsAtomicLeftover(const std::string& entry, const std::string* target) {
    std::string owner;
    if (!PathIsMarkedLeftover(entry, kPathAtomicMark, &owner)) return false;
    // A long target's temporary files carry the start of its name.
    return !target || owner == target->substr(0, kAtomicOwnerMax);
}

// Removes the leftovers in host directory dir (ending in '/' or empty for the
// working directory), of target only when it is given. The number removed.
int RemoveLeftoversIn(const std::string& dir, const std::string* target) {
    std::vector<std::string> names;
    if (PathListHostNames(dir, &names) != 0) return 0;
    int removed = 0;
    for (const std::string& entry : names) {
        if (IsAtomicLeftover(entry, target) && unlink((dir + entry).c_str()) == 0) ++removed;
    }
    return removed;
}

}  // namespace

bool PathIsMarkedLeftover(std::string_view entry, std::string_view mark, std::string* owner) {
    constexpr size_t kFilled = 6;  // the letters or digits mkstemp and mkdtemp put in
    if (entry.size() < 1 + mark.size() + kFilled || entry[0] != '.') return false;
    const size_t at = entry.size() - kFilled - mark.size();
    if (entry.substr(at, mark.size()) != mark) return false;
    if (!std::all_of(entry.end() - kFilled, entry.end(), [](char c) { return std::isalnum(uint8_t(c)); }))
        return false;
    owner->assign(entry.substr(1, at - 1));
    return true;
}

int PathRemoveAtomicLeftovers(std::string_view path) {
    std::string host;
    if (PathResolve(path, &host) != kPathOk) return 0;
    const size_t slash = host.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : host.substr(0, slash + 1);
    const std::string target = slash == std::string::npos ? host : host.substr(slash + 1);
    return RemoveLeftoversIn(dir, &target);
}

int PathRemoveAtomicLeftoversIn(std::string_view dir) {
    std::string host;
    if (PathResolve(dir, &host) != kPathOk) return 0;
    if (host.back() != '/') host += '/';
    return RemoveLeftoversIn(host, nullptr);
}

PathEntryKind PathKind(std::string_view path) {
    std::string host;
    struct stat st;
    if (PathResolve(path, &host) != kPathOk || lstat(host.c_str(), &st) != 0) return kEntryNone;
    return KindOf(st);
}

int PathLookup(std::string_view path, PathDirEntry* entry) {
    *entry = PathDirEntry{};
    std::string host;
    if (!ResolveOrErrno(path, &host)) return -1;
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) return IsAbsence(errno) ? 0 : -1;
    while (host.size() > 1 && host.back() == '/')
        host.pop_back();
    entry->name = host.substr(host.rfind('/') + 1);  // npos + 1 is 0: a bare name
    entry->size = uint64_t(st.st_size);
    entry->kind = KindOf(st);
    return 0;
}

bool PathIsMissing(std::string_view path) {
    PathDirEntry entry;
    return PathLookup(path, &entry) == 0 && entry.kind == kEntryNone;
}

int PathReadFile(std::string_view path, std::string* content) {
    content->clear();
    std::string host;
    if (!ResolveOrErrno(path, &host)) return -1;
    const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) content->reserve(size_t(st.st_size));
    char buf[1 << 16];
    int err = 0;
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        if (n <= 0) break;
        content->append(buf, size_t(n));
    }
    close(fd);
    if (err == 0) return 0;
    content->clear();
    errno = err;
    return -1;
}

void PathSplitLines(std::string_view text, std::vector<std::string>* lines) {
    lines->clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        const size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        if (end > pos && text[end - 1] == '\r') --end;
        lines->emplace_back(text.substr(pos, end - pos));
        pos = next;
    }
}

int PathReadLines(std::string_view path, std::vector<std::string>* lines) {
    lines->clear();
    std::string content;
    if (PathReadFile(path, &content) != 0) return -1;
    PathSplitLines(content, lines);
    return 0;
}

int PathListHostNames(const std::string& dir, std::vector<std::string>* names) {
    names->clear();
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return -1;
    // readdir answers null both at the end and on an error; only errno tells
    // them apart.
    int err = 0;
    for (;;) {
        errno = 0;
        const dirent* e = readdir(d);
        if (!e) {
            err = errno;
            break;
        }
        const std::string name = e->d_name;
        if (name != "." && name != "..") names->push_back(name);
    }
    closedir(d);
    if (err == 0) return 0;
    names->clear();
    errno = err;
    return -1;
}

int PathListDir(std::string_view dir, std::vector<PathDirEntry>* entries) {
    entries->clear();
    std::string host;
    std::vector<std::string> names;
    if (!ResolveOrErrno(dir, &host) || PathListHostNames(host, &names) != 0) return -1;
    if (host.back() != '/') host += '/';
    // An entry that cannot be looked up (other than one removed meanwhile)
    // fails the listing: a caller must never act on part of a folder.
    for (const std::string& name : names) {
        struct stat st;
        if (lstat((host + name).c_str(), &st) != 0) {
            if (errno == ENOENT) continue;
            const int err = errno;
            entries->clear();
            errno = err;
            return -1;
        }
        entries->push_back({name, uint64_t(st.st_size), KindOf(st)});
    }
    auto upper = [](std::string s) {
        for (char& c : s)
            c = AsciiUpper(c);
        return s;
    };
    std::sort(entries->begin(), entries->end(), [&](const PathDirEntry& a, const PathDirEntry& b) {
        const std::string ua = upper(a.name), ub = upper(b.name);
        return ua != ub ? ua < ub : a.name < b.name;
    });
    return 0;
}

int PathCreateDir(std::string_view path) {
    std::string host;
    if (!ResolveOrErrno(path, &host)) return -1;
    if (mkdir(host.c_str(), 0755) == 0) return 0;
    if (errno != EEXIST) return -1;
    struct stat st;
    if (lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
    errno = ENOTDIR;
    return -1;
}

int PathLastWriteTime(std::string_view path, int64_t* nanos) {
    std::string host;
    if (!ResolveOrErrno(path, &host)) return -1;
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) return -1;
    *nanos = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return 0;
}

int PathCopyFile(std::string_view from, std::string_view to, int mode) {
    std::string src, dst;
    if (!ResolveOrErrno(from, &src) || !ResolveOrErrno(to, &dst)) return -1;
    int in = open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return -1;
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        errno = EINVAL;
        return -1;
    }
    std::string tmp;
    int out = OpenTempBeside(dst, &tmp);
    if (out < 0) {
        int saved = errno;
        close(in);
        errno = saved;
        return -1;
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    const mode_t bits = mode >= 0 ? mode_t(mode) & 07777 : st.st_mode & 07777;
    bool ok = CopyStream(in, out) && fchmod(out, bits) == 0 && futimens(out, times) == 0;
    int saved = errno;
    close(in);
    if (close(out) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && rename(tmp.c_str(), dst.c_str()) == 0) return 0;
    if (ok) saved = errno;
    unlink(tmp.c_str());
    errno = saved;
    return -1;
}

bool PathStaysInside(std::string_view path) {
    if (path.empty() || path[0] == '/' || path[0] == '\\' || PathHasDrive(path)) return false;
    if (path.find('\0') != std::string_view::npos) return false;
    int depth = 0;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view comp = path.substr(start, end - start);
        if (comp == "..") {
            if (--depth < 0) return false;
        } else if (!comp.empty() && comp != ".") {
            depth++;
        }
        start = end + 1;
    }
    return true;
}

bool PathIsEntryOf(std::string_view dir, std::string_view path) {
    std::string d, p;
    if (PathResolve(dir, &d) != kPathOk || PathResolve(path, &p) != kPathOk) return false;
    while (d.size() > 1 && d.back() == '/')
        d.pop_back();
    if (d == ".") d.clear();
    const size_t slash = p.rfind('/');
    const std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
    if (last.empty() || last == "." || last == "..") return false;
    const std::string parent = slash == std::string::npos ? "" : slash == 0 ? "/" : p.substr(0, slash);
    return parent == d;
}

}  // namespace platform
