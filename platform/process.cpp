// Process and thread identity and system error texts on Linux.
#include "platform/process.h"

#include <linux/futex.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace platform {

uint32_t ProcessId() {
    return uint32_t(getpid());
}

namespace {

// A thread's id never changes: the kernel is asked once per thread. A forked
// child is another thread of another process: the fork forgets the cached id.
thread_local uint64_t t_thread_id = 0;

void ForgetThreadId() {
    t_thread_id = 0;
}

const int g_fork_hook = pthread_atfork(nullptr, nullptr, ForgetThreadId);

}  // namespace

uint64_t ThreadId() {
    (void)g_fork_hook;
    if (t_thread_id == 0) t_thread_id = uint64_t(syscall(SYS_gettid));
    return t_thread_id;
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

void WaitWhileEqual(std::atomic<uint32_t>* word, uint32_t expected) {
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex is one 32-bit word");
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void WakeOneWaiter(std::atomic<uint32_t>* word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace platform
