// State files of the simulated vehicle (see simstate.h for the locking rules).
#include "runtime/simstate.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

// One state file line into the state; false when it is malformed.
bool ParseStateLine(const std::string& line, EcuState* state) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    std::string rest;
    std::getline(in >> std::ws, rest);
    if (key == "memory") {
        unsigned long address = 0;
        std::string hex, bytes;
        std::istringstream words(rest);
        if (!(words >> std::hex >> address >> hex) || !DescParseHex(hex, &bytes)) return false;
        for (size_t i = 0; i < bytes.size(); ++i)
            state->memory[uint32_t(address + i)] = uint8_t(bytes[i]);
        return true;
    }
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
    // Consecutive memory bytes share one line.
    for (auto it = state.memory.begin(); it != state.memory.end();) {
        uint32_t start = it->first;
        std::string hex;
        uint32_t next = start;
        while (it != state.memory.end() && it->first == next && hex.size() < 128) {
            snprintf(buf, sizeof buf, "%02X", it->second);
            hex += buf;
            ++it;
            ++next;
        }
        snprintf(buf, sizeof buf, "%08X", start);
        out += std::string("memory ") + buf + " " + hex + "\n";
    }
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

int StateAcquire(const std::string& dir, const std::string& variant, StateLock* lock, std::string* error) {
    if (StateMakeDir(dir, error) != 0) return -1;
    std::string path = dir + "/" + Lower(variant) + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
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
        state->memory = desc.memory;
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
    return 0;
}

int StateSave(const std::string& dir, const std::string& variant, const EcuState& state, std::string* error) {
    std::string path = StatePath(dir, variant);
    std::string tmp = path + ".tmp" + std::to_string(getpid());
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

int StateReset(const std::string& dir, const std::string& variant, std::string* error) {
    std::vector<std::string> variants;
    if (!variant.empty()) {
        variants.push_back(variant);
    } else if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string f = e->d_name;
            if (f.size() > 6 && f.compare(f.size() - 6, 6, ".state") == 0)
                variants.push_back(f.substr(0, f.size() - 6));
        }
        closedir(d);
    }
    for (const auto& v : variants) {
        StateLock lock;
        if (StateAcquire(dir, v, &lock, error) != 0) return -1;
        int rc = unlink(StatePath(dir, v).c_str());
        int err = errno;
        StateRelease(&lock);
        if (rc != 0 && err != ENOENT) {
            errno = err;
            *error = SysError("cannot reset " + v);
            return -1;
        }
    }
    return 0;
}

}  // namespace apisim
