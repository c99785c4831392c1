// Process and thread identity and system error texts on Linux.
#include "platform/process.h"

#include <malloc.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace platform {

uint32_t ProcessId() {
    return uint32_t(getpid());
}

uint64_t ThreadId() {
    // A thread's id never changes: ask the kernel once per thread.
    thread_local const uint64_t id = uint64_t(syscall(SYS_gettid));
    return id;
}

int LastSystemError() {
    return errno;
}

std::string SystemErrorText(int code) {
    char buf[256];
    // GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = strerror_r(code, buf, sizeof buf);
    return text ? std::string(text) : std::string("unknown error");
}

void LimitHeapRetention() {
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024);
}

void ReturnFreeHeap() {
    malloc_trim(0);
}

}  // namespace platform
