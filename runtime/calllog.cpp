// Call log of the simulated runtime (line form in calllog.h).
#include "runtime/calllog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "runtime/simstate.h"

namespace apisim {

void CallLogWrite(const std::string& path, const std::string& call, const std::string& answer) {
    if (path.empty()) return;
    std::string line = std::to_string(getpid()) + " " + call + " -> " + answer + "\n";
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    ssize_t written = write(fd, line.data(), line.size());
    (void)written;  // the log is a help, never a reason to fail a call
    close(fd);
}

std::string CallLogText(const char* text) {
    if (text == nullptr) return "NULL";
    std::string out = "\"";
    out += StateEscape(text);
    out += '"';
    return out;
}

std::string CallLogBytes(const unsigned char* bytes, int count) {
    if (bytes == nullptr) count = 0;
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "<";
    out.reserve(size_t(count) * 3 + 2);
    for (int i = 0; i < count; ++i) {
        if (i) out += ' ';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0xF];
    }
    out += '>';
    return out;
}

}  // namespace apisim
