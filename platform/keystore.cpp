// The protected per-user key store and secret sealing (see keystore.h).
#include "platform/keystore.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/path.h"

namespace platform {

namespace {

std::mutex g_dir_mutex;
std::string g_dir;  // set by tests; empty: the default

const char kKeyName[] = "secret.key";

// True when the entry is the user's own, of the given type, with no access for
// group or others.
bool OwnPrivate(const std::string& path, mode_t type, std::string* why) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return *why = path + ": " + strerror(errno), false;
    if ((st.st_mode & S_IFMT) != type || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
        return *why = path + ": not private to this user", false;
    return true;
}

// Makes the folder (and its parents) when missing; the last one with mode 0700.
bool MakePrivateDir(const std::string& dir, std::string* why) {
    for (size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1))
        mkdir(dir.substr(0, slash).c_str(), 0700);
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return *why = dir + ": " + strerror(errno), false;
    return OwnPrivate(dir, S_IFDIR, why);
}

bool ReadKey(const std::string& file, unsigned char* key, std::string* why) {
    if (!OwnPrivate(file, S_IFREG, why)) return false;
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return *why = file + ": " + strerror(errno), false;
    // Up to the end of the file (a read may bring less than asked): a key is
    // exactly its bytes; a failed read is no key of another length.
    unsigned char bytes[crypto_secretbox_KEYBYTES + 1];
    size_t got = 0;
    ssize_t n = 0;
    while (got < sizeof bytes && (n = read(fd, bytes + got, sizeof bytes - got)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        got += size_t(n);
    }
    const int err = errno;
    close(fd);
    if (n < 0) return *why = file + ": " + strerror(err), false;
    if (got != crypto_secretbox_KEYBYTES) return *why = file + ": not a key", false;
    std::memcpy(key, bytes, got);
    sodium_memzero(bytes, sizeof bytes);
    return true;
}

// Writes a new random key: an owner-only temporary file linked into place, so
// a concurrent writer's key wins when it came first.
bool CreateKey(const std::string& dir, const std::string& file, std::string* why) {
    std::string tmp = dir + "/" + kKeyName + "." + std::to_string(getpid()) + ".new";
    unlink(tmp.c_str());
    FILE* f = PathCreateOwnerOnly(tmp);
    if (!f) return *why = tmp + ": " + strerror(errno), false;
    unsigned char key[crypto_secretbox_KEYBYTES];
    crypto_secretbox_keygen(key);
    bool ok = fwrite(key, 1, sizeof key, f) == sizeof key && fflush(f) == 0 && fsync(fileno(f)) == 0;
    sodium_memzero(key, sizeof key);
    ok = fclose(f) == 0 && ok;
    if (ok && link(tmp.c_str(), file.c_str()) != 0 && errno != EEXIST) ok = false;
    if (!ok) *why = file + ": cannot be written";
    unlink(tmp.c_str());
    return ok;
}

// Creates an owner-only temporary file beside host (mode 0600 from the start),
// named as the whole-file writers of platform/path.h name theirs, so the next
// write removes one a killed write left. Null with errno set on failure.
FILE* CreateTempBeside(const std::string& host, std::string* tmp) {
    *tmp = PathAtomicTempPattern(host);
    const int fd = mkostemp(tmp->data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        const int saved = errno;
        close(fd);
        unlink(tmp->c_str());
        errno = saved;
    }
    return f;
}

// The user's key, created when there is none.
bool LoadKey(unsigned char* key, std::string* why) {
    if (sodium_init() < 0) return *why = "the cryptography library cannot start", false;
    const std::string dir = KeystoreDir();
    if (dir.empty()) return *why = "no configuration folder for the key store", false;
    if (!MakePrivateDir(dir, why)) return false;
    const std::string file = dir + "/" + kKeyName;
    struct stat st;
    if (lstat(file.c_str(), &st) != 0 && errno == ENOENT && !CreateKey(dir, file, why)) return false;
    return ReadKey(file, key, why);
}

}  // namespace

void KeystoreSetDir(std::string_view dir) {
    std::lock_guard<std::mutex> hold(g_dir_mutex);
    g_dir = dir;
}

std::string KeystoreDir() {
    {
        std::lock_guard<std::mutex> hold(g_dir_mutex);
        if (!g_dir.empty()) return g_dir;
    }
    const char* config = getenv("XDG_CONFIG_HOME");
    if (config && *config == '/') return std::string(config) + "/trel";
    const char* home = getenv("HOME");
    if (home && *home == '/') return std::string(home) + "/.config/trel";
    return "";
}

int KeystoreSeal(std::string_view plain, std::string* sealed, std::string* why) {
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!LoadKey(key, why)) return -1;
    sealed->assign(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed->data());
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), out, key);
    sodium_memzero(key, sizeof key);
    return 0;
}

int KeystoreUnseal(std::string_view sealed, std::string* plain, std::string* why) {
    if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return *why = "sealed text too short", -1;
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!LoadKey(key, why)) return -1;
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
    plain->assign(sealed.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain->data()),
                                        in + crypto_secretbox_NONCEBYTES,
                                        sealed.size() - crypto_secretbox_NONCEBYTES, in, key);
    sodium_memzero(key, sizeof key);
    if (rc != 0) {
        plain->clear();
        return *why = "sealed text changed or sealed with another key", -1;
    }
    return 0;
}

int KeystoreWriteSealedFile(std::string_view path, std::string_view plain, std::string* why) {
    std::string sealed;
    if (KeystoreSeal(plain, &sealed, why) != 0) return -1;
    std::string host;
    if (PathResolve(path, &host, why) != kPathOk) return -1;
    PathRemoveAtomicLeftovers(host);  // what a write of the file killed before its rename left
    std::string tmp;
    FILE* f = CreateTempBeside(host, &tmp);
    if (!f) return *why = tmp + ": " + strerror(errno), -1;
    bool ok = fwrite(sealed.data(), 1, sealed.size(), f) == sealed.size() && fflush(f) == 0 &&
              fsync(fileno(f)) == 0;
    ok = fclose(f) == 0 && ok;
    if (ok && rename(tmp.c_str(), host.c_str()) == 0) return 0;
    *why = host + ": cannot be written";
    unlink(tmp.c_str());
    return -1;
}

int KeystoreReadSealedFile(std::string_view path, std::string* plain, std::string* why) {
    std::string sealed;
    if (PathReadFile(path, &sealed) != 0) return *why = std::string(path) + ": " + strerror(errno), -1;
    return KeystoreUnseal(sealed, plain, why);
}

}  // namespace platform
