// The settings store over two profile files (see regstore.h).
#include "platform/regstore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/path.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace platform {
namespace {

// The default files when TREL_SETTINGS_DIR is not set.
const char kSystemFileDefault[] = "/var/lib/trel/settings/system.ini";
const char kUserFileRelative[] = "/.config/trel/user.ini";

std::string HomeDir() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    const passwd* pw = getpwuid(getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "/";
}

std::string ParentDir(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The writers' lock of a level's file: an exclusive advisory lock on its
// folder, held for a whole read-modify-write. A lock held by a killed writer
// went with it, so under the lock every save file beside the level's file is
// one a writer left when it was killed before its rename, and is removed.
// When the folder cannot be opened or locked the write goes on unlocked and
// removes nothing.
class WritersLock {
  public:
    explicit WritersLock(const std::string& file) {
        fd_ = open(ParentDir(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        while (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            close(fd_);
            fd_ = -1;
        }
        if (fd_ >= 0) PathRemoveAtomicLeftovers(file);
    }
    ~WritersLock() {
        if (fd_ >= 0) close(fd_);
    }
    WritersLock(const WritersLock&) = delete;
    WritersLock& operator=(const WritersLock&) = delete;

  private:
    int fd_ = -1;
};

// Reads the level's file: 0 with its text (empty when there is no file); -1
// with errno set when it cannot be read, which is never taken for a missing
// file or key.
int LoadLevel(const std::string& file, std::string* content) {
    content->clear();
    if (ProfileReadFile(file, content)) return 0;
    return errno == ENOENT ? 0 : -1;
}

// WritePrivateProfileString on the level's file under its writers' lock, with
// the one read under the lock: 0 written (or nothing to change); -2 refused
// or not written; -3 the file cannot be read (it is never written over).
int WriteLocked(const std::string& file, const char* section, const char* key, const char* value) {
    WritersLock lock(file);
    std::string content, out;
    if (LoadLevel(file, &content) != 0) return -3;
    const int edit = ProfileEditText(content, section, key, value, &out);
    if (edit == 2) return 0;
    return edit == 1 && ProfileWriteFile(file, out) ? 0 : -2;
}

// 1 the key's section is in the text, 0 it is not.
int KeyIn(const std::string& content, std::string_view key) {
    for (const std::string& s : ProfileSectionsOf(content)) {
        if (EqualNoCase(s, key)) return 1;
    }
    return 0;
}

bool HasValue(const std::string& content, std::string_view key, std::string_view name) {
    for (const std::string& k : ProfileKeysOf(content, key)) {
        if (EqualNoCase(k, name)) return true;
    }
    return false;
}

// The result of a writer whose key is looked up first: -1 the key does not
// exist, -3 the file cannot be read; 0 the key exists.
int ExistingKey(RegLevel level, std::string_view key) {
    const int found = RegKeyLookup(level, key);
    return found < 0 ? -3 : found == 0 ? -1 : 0;
}

// A value as written: quoted, so the reader's trimming and unquoting give it back whole.
std::string Quoted(std::string_view value) {
    return "\"" + std::string(value) + "\"";
}

// Writes the value's text as it stands in the file.
int WriteRaw(RegLevel level, std::string_view key, std::string_view name, const std::string& raw) {
    if (const int rc = ExistingKey(level, key)) return rc;
    const std::string file = RegLevelFile(level);
    const std::string k(key), n(name);
    if (name.empty() || name.find_first_of("=[]") != std::string_view::npos) return -2;
    return WriteLocked(file, k.c_str(), n.c_str(), raw.c_str());
}

}  // namespace

std::string RegSettingsDir() {
    const char* dir = std::getenv("TREL_SETTINGS_DIR");
    return dir && *dir ? dir : "";
}

std::string RegLevelFile(RegLevel level) {
    std::string dir = RegSettingsDir();
    if (!dir.empty()) return dir + (level == kRegSystem ? "/system.ini" : "/user.ini");
    return level == kRegSystem ? kSystemFileDefault : HomeDir() + kUserFileRelative;
}

int RegKeyLookup(RegLevel level, std::string_view key) {
    std::string content;
    if (LoadLevel(RegLevelFile(level), &content) != 0) return -1;
    return KeyIn(content, key);
}

bool RegKeyExists(RegLevel level, std::string_view key) {
    return RegKeyLookup(level, key) == 1;
}

int RegCreateKey(RegLevel level, std::string_view key) {
    const int found = RegKeyLookup(level, key);
    if (found != 0) return found == 1 ? 0 : -1;
    if (key.empty() || key.find_first_of("[]\r\n") != std::string_view::npos) return -1;
    const std::string file = RegLevelFile(level);
    if (PathCreateDirs(ParentDir(file)) != 0) return -1;
    WritersLock lock(file);
    std::string content;
    if (LoadLevel(file, &content) != 0) return -1;  // never written over
    if (KeyIn(content, key)) return 0;              // made by another writer meanwhile
    if (!content.empty() && content.back() != '\n') content += "\r\n";
    content += "[" + std::string(key) + "]\r\n";
    return ProfileWriteFile(file, content) ? 0 : -1;
}

int RegReadValue(RegLevel level, std::string_view key, std::string_view name, std::string* value) {
    std::string content;
    if (LoadLevel(RegLevelFile(level), &content) != 0) return -3;
    if (!KeyIn(content, key)) return -1;
    if (!HasValue(content, key, name)) return -2;
    if (!ProfileValueOf(content, key, name, value)) value->clear();  // a key without "="
    return 0;
}

int RegWriteValue(RegLevel level, std::string_view key, std::string_view name, std::string_view value) {
    return WriteRaw(level, key, name, Quoted(value));
}

int RegWriteNumber(RegLevel level, std::string_view key, std::string_view name, long value) {
    return WriteRaw(level, key, name, std::to_string(value));
}

int RegDeleteValue(RegLevel level, std::string_view key, std::string_view name) {
    if (const int rc = ExistingKey(level, key)) return rc;
    const std::string file = RegLevelFile(level);
    const std::string k(key), n(name);
    return WriteLocked(file, k.c_str(), n.c_str(), nullptr);
}

int RegDeleteKey(RegLevel level, std::string_view key) {
    if (const int rc = ExistingKey(level, key)) return rc;
    const std::string file = RegLevelFile(level);
    const std::string k(key);
    return WriteLocked(file, k.c_str(), nullptr, nullptr);
}

bool RegLevelWritable(RegLevel level) {
    std::string path = RegLevelFile(level);
    // The file when it is there, else the nearest folder above it that is. A
    // lookup that fails tells neither: the level is not known to be writable.
    PathDirEntry entry;
    if (PathLookup(path, &entry) != 0) return false;
    while (entry.kind == kEntryNone && path != "/") {
        path = ParentDir(path);
        if (PathLookup(path, &entry) != 0) return false;
    }
    return access(path.c_str(), W_OK) == 0;
}

}  // namespace platform
