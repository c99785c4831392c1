// State files of the simulated vehicle (see simstate.h for the locking rules).
#include "runtime/simstate.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace apisim {
namespace {

std::string Lower(const std::string& s) {
    std::string l = s;
    for (char& c : l)
        c = char(tolower(static_cast<unsigned char>(c)));
    return l;
}

std::string StatePath(const std::string& dir, const std::string& variant) {
    return dir + "/" + Lower(variant) + ".state";
}

std::string SysError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::string MemoryPath(const std::string& dir, const std::string& variant) {
    return dir + "/" + Lower(variant) + ".mem";
}

std::string FlashPath(const std::string& dir, const std::string& variant) {
    return dir + "/" + Lower(variant) + ".flash";
}

// Bytes of the memory file per address: the written mark and the value.
const uint64_t kCellSize = 2;
const uint8_t kWritten = 0x01;
const uint64_t kAddressSpace = 0x100000000ULL;

bool FullPread(int fd, char* buf, size_t count, uint64_t offset, size_t* got) {
    *got = 0;
    while (*got < count) {
        ssize_t n = pread(fd, buf + *got, count - *got, off_t(offset + *got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;  // past the end: never written
        *got += size_t(n);
    }
    return true;
}

bool FullPwrite(int fd, const char* buf, size_t count, uint64_t offset) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = pwrite(fd, buf + done, count - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Writes a run of values into the memory file as marked cells.
bool WriteCells(int fd, uint32_t address, const std::string& bytes) {
    std::string cells(bytes.size() * kCellSize, char(kWritten));
    for (size_t i = 0; i < bytes.size(); ++i)
        cells[i * kCellSize + 1] = bytes[i];
    return FullPwrite(fd, cells.data(), cells.size(), uint64_t(address) * kCellSize);
}

// Creates the memory file with the description's initial bytes, under a
// temporary name that is renamed into place once it is whole. The name is the
// same for every process (the variant's lock is held), so one left by a
// process that was killed is replaced by the next, never left behind.
int CreateMemoryFile(MemoryFile* mem, std::string* error) {
    std::string tmp = mem->path + ".tmp";
    int fd = open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = SysError("cannot create " + tmp);
        return -1;
    }
    bool ok = true;
    const auto& initial = *mem->initial;
    for (auto it = initial.begin(); ok && it != initial.end();) {
        uint32_t start = it->first;
        std::string run;
        while (it != initial.end() && it->first == start + run.size()) {
            run += char(it->second);
            ++it;
        }
        ok = WriteCells(fd, start, run);
    }
    if (!ok || rename(tmp.c_str(), mem->path.c_str()) != 0) {
        *error = SysError("cannot create " + mem->path);
        close(fd);
        unlink(tmp.c_str());
        return -1;
    }
    mem->fd = fd;
    return 0;
}

// One state file line into the state; false when it is malformed.
bool ParseStateLine(const std::string& line, EcuState* state) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    std::string rest;
    std::getline(in >> std::ws, rest);
    size_t blank = rest.find(' ');
    std::string first = rest.substr(0, blank);
    std::string second = blank == std::string::npos ? "" : rest.substr(blank + 1);
    if (key == "value") {
        std::string value;
        if (first.empty() || !StateUnescape(second, &value)) return false;
        state->values[first] = value;
        return true;
    }
    if (key == "fault") {
        DescFault fault;
        char* end = nullptr;
        fault.code = uint32_t(std::strtoul(first.c_str(), &end, 16));
        if (first.empty() || *end != '\0' || !StateUnescape(second, &fault.text)) return false;
        state->faults.push_back(fault);
        return true;
    }
    if (key == "failures" || key == "answers") {
        char* end = nullptr;
        long count = std::strtol(second.c_str(), &end, 10);
        if (first.empty() || second.empty() || *end != '\0' || count < 0) return false;
        if (key == "failures") {
            state->failures[first] = int(count);
        } else {
            state->answers_given[std::atoi(first.c_str())] = int(count);
        }
        return true;
    }
    return false;
}

std::string FormatState(const EcuState& state) {
    std::string out = "# simulated ECU state; delete the file to start again from the description\n";
    char buf[32];
    for (const auto& [name, value] : state.values)
        out += "value " + name + " " + StateEscape(value) + "\n";
    for (const auto& fault : state.faults) {
        snprintf(buf, sizeof buf, "%08X", fault.code);
        out += std::string("fault ") + buf + " " + StateEscape(fault.text) + "\n";
    }
    for (const auto& [job, count] : state.failures)
        out += "failures " + job + " " + std::to_string(count) + "\n";
    for (const auto& [rule, count] : state.answers_given) {
        out += "answers " + std::to_string(rule) + " " + std::to_string(count) + "\n";
    }
    return out;
}

}  // namespace

std::string StateEscape(const std::string& bytes) {
    std::string out;
    char buf[8];
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
            out += char(c);
        } else {
            snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

bool StateUnescape(const std::string& text, std::string* bytes) {
    bytes->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *bytes += text[i];
            continue;
        }
        std::string pair;
        if (i + 3 >= text.size() || text[i + 1] != 'x' || !DescParseHex(text.substr(i + 2, 2), &pair) ||
            pair.size() != 1) {
            return false;
        }
        *bytes += pair;
        i += 3;
    }
    return true;
}

int StateMakeDir(const std::string& dir, std::string* error) {
    std::string path;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        path = dir.substr(0, pos);
        if (path.empty()) continue;
        if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
            *error = SysError("cannot create the state directory " + path);
            return -1;
        }
    }
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = "the state directory " + dir + " is not a directory";
        return -1;
    }
    return 0;
}

namespace {

// A process killed while it saved the variant's state or made its memory file
// left the temporary file beside it; under the lock no other process is saving,
// so what is there is a leftover. Asked of the folder first: a job that finds
// none changes nothing. False when the question itself failed.
bool RemoveKilledSaves(const std::string& dir, const std::string& variant, std::string* error) {
    for (const std::string& path : {StatePath(dir, variant), MemoryPath(dir, variant), FlashPath(dir, variant)}) {
        const std::string tmp = path + ".tmp";
        if (access(tmp.c_str(), F_OK) == 0) {
            unlink(tmp.c_str());
        } else if (errno != ENOENT) {
            *error = SysError("cannot look up " + tmp);
            return false;
        }
    }
    return true;
}

}  // namespace

int StateAcquire(const std::string& dir, const std::string& variant, StateLock* lock, std::string* error) {
    std::string path = dir + "/" + Lower(variant) + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 && errno == ENOENT) {  // the state directory is made on first use
        if (StateMakeDir(dir, error) != 0) return -1;
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    }
    if (fd < 0) {
        *error = SysError("cannot open " + path);
        return -1;
    }
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            *error = SysError("cannot lock " + path);
            close(fd);
            return -1;
        }
    }
    lock->fd = fd;
    if (!RemoveKilledSaves(dir, variant, error)) {
        StateRelease(lock);
        return -1;
    }
    return 0;
}

void StateRelease(StateLock* lock) {
    if (lock->fd >= 0) close(lock->fd);  // closing drops the flock
    lock->fd = -1;
}

int StateLoad(const std::string& dir, const EcuDesc& desc, EcuState* state, std::string* error) {
    *state = EcuState();
    std::string path = StatePath(dir, desc.variant);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            *error = SysError("cannot read " + path);
            return -1;
        }
        for (const auto& [name, value] : desc.values)
            state->values[name] = value;
        state->faults = desc.faults;
        return 0;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return -1;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (!ParseStateLine(line, state)) {
            *error = path + ": line " + std::to_string(number) + " is malformed";
            return -1;
        }
    }
    // A read that failed part way ends getline as the end of the file does:
    // the state read so far is not the unit's state.
    if (in.bad()) {
        *error = "cannot read " + path;
        return -1;
    }
    return 0;
}

int StateSave(const std::string& dir, const std::string& variant, const EcuState& state, std::string* error) {
    std::string path = StatePath(dir, variant);
    std::string tmp = path + ".tmp";  // one name under the lock (CreateMemoryFile)
    std::string text = FormatState(state);
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = SysError("cannot write " + tmp);
        return -1;
    }
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    ok = (close(fd) == 0) && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        *error = SysError("cannot write " + path);
        unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

namespace {

// The variants that have state files in dir (none when dir does not exist yet).
// 0, or -1 with errno set when the listing failed or was cut short: a reset of
// part of the vehicle would leave the rest as it was.
int ListVariants(const std::string& dir, std::vector<std::string>* variants) {
    std::vector<std::string> names;
    if (!DescListNames(dir, &names)) return errno == ENOENT ? 0 : -1;
    for (const std::string& f : names) {
        for (const char* ext : {".state", ".mem", ".flash"}) {
            size_t n = strlen(ext);
            if (f.size() > n && f.compare(f.size() - n, n, ext) == 0) variants->push_back(f.substr(0, f.size() - n));
        }
    }
    return 0;
}

}  // namespace

int StateReset(const std::string& dir, const std::string& variant, std::string* error) {
    std::vector<std::string> variants;
    if (!variant.empty()) {
        variants.push_back(variant);
    } else if (ListVariants(dir, &variants) != 0) {
        *error = SysError("cannot list the state directory " + dir);
        return -1;
    }
    for (const auto& v : variants) {
        StateLock lock;
        if (StateAcquire(dir, v, &lock, error) != 0) return -1;
        for (const std::string& path : {StatePath(dir, v), MemoryPath(dir, v), FlashPath(dir, v)}) {
            if (unlink(path.c_str()) != 0 && errno != ENOENT) {
                *error = SysError("cannot reset " + v);
                StateRelease(&lock);
                return -1;
            }
        }
        StateRelease(&lock);
    }
    return 0;
}

namespace {

int OpenMemoryFile(const std::string& path, const std::map<uint32_t, uint8_t>& initial, uint8_t fill,
                   MemoryFile* mem, std::string* error) {
    MemoryClose(mem);
    mem->initial = &initial;
    mem->fill = fill;
    mem->path = path;
    mem->fd = open(mem->path.c_str(), O_RDWR | O_CLOEXEC);
    if (mem->fd < 0 && errno != ENOENT) {
        *error = SysError("cannot open " + mem->path);
        return -1;
    }
    return 0;
}

const std::map<uint32_t, uint8_t> kNoInitialBytes;

// Clears the cells of [from, to) of the file (offsets in bytes): a hole where
// the file system punches one, else zero cells written a chunk at a time.
bool ClearCells(int fd, uint64_t from, uint64_t to) {
    if (from >= to) return true;
    if (fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(from), off_t(to - from)) == 0)
        return true;
    const std::string zeros(64 * 1024, '\0');
    for (uint64_t at = from; at < to; at += zeros.size()) {
        if (!FullPwrite(fd, zeros.data(), size_t(std::min<uint64_t>(zeros.size(), to - at)), at))
            return false;
    }
    return true;
}

}  // namespace

int MemoryOpen(const std::string& dir, const EcuDesc& desc, MemoryFile* mem, std::string* error) {
    return OpenMemoryFile(MemoryPath(dir, desc.variant), desc.memory, desc.memory_fill, mem, error);
}

int FlashOpen(const std::string& dir, const EcuDesc& desc, MemoryFile* mem, std::string* error) {
    return OpenMemoryFile(FlashPath(dir, desc.variant), kNoInitialBytes, desc.flash_fill, mem, error);
}

int MemoryRead(MemoryFile* mem, uint32_t address, size_t count, std::string* bytes, std::string* error) {
    if (address + uint64_t(count) > kAddressSpace) {
        *error = "memory read beyond 4 GiB";
        return -1;
    }
    bytes->assign(count, char(mem->fill));
    if (mem->fd < 0) {  // no write yet: the description's memory
        for (size_t i = 0; i < count; ++i) {
            auto it = mem->initial->find(uint32_t(address + i));
            if (it != mem->initial->end()) (*bytes)[i] = char(it->second);
        }
        return 0;
    }
    std::string cells(count * kCellSize, '\0');
    size_t got = 0;
    if (!FullPread(mem->fd, cells.data(), cells.size(), uint64_t(address) * kCellSize, &got)) {
        *error = SysError("cannot read " + mem->path);
        return -1;
    }
    for (size_t i = 0; (i + 1) * kCellSize <= got; ++i) {
        if (uint8_t(cells[i * kCellSize]) == kWritten) (*bytes)[i] = cells[i * kCellSize + 1];
    }
    return 0;
}

int MemoryWrite(MemoryFile* mem, uint32_t address, const std::string& bytes, std::string* error) {
    if (address + uint64_t(bytes.size()) > kAddressSpace) {
        *error = "memory write beyond 4 GiB";
        return -1;
    }
    if (mem->fd < 0 && CreateMemoryFile(mem, error) != 0) return -1;
    if (!WriteCells(mem->fd, address, bytes)) {
        *error = SysError("cannot write " + mem->path);
        return -1;
    }
    return 0;
}

int MemoryErase(MemoryFile* mem, uint32_t address, uint64_t count, std::string* error) {
    if (address + count > kAddressSpace) {
        *error = "memory erase beyond 4 GiB";
        return -1;
    }
    if (count == 0 || (mem->fd < 0 && mem->initial->empty())) return 0;  // all fill already
    if (mem->fd < 0 && CreateMemoryFile(mem, error) != 0) return -1;
    struct stat st;
    if (fstat(mem->fd, &st) != 0) {
        *error = SysError("cannot read " + mem->path);
        return -1;
    }
    // Past the end of the file the memory reads as fill already.
    const uint64_t end = std::min<uint64_t>((address + count) * kCellSize, uint64_t(st.st_size));
    if (!ClearCells(mem->fd, uint64_t(address) * kCellSize, end)) {
        *error = SysError("cannot write " + mem->path);
        return -1;
    }
    return 0;
}

void MemoryClose(MemoryFile* mem) {
    if (mem->fd >= 0) close(mem->fd);
    mem->fd = -1;
}

}  // namespace apisim
