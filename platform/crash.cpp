// Fatal-signal handler and the async-signal-safe helpers of crash reports
// (see crash.h).
#include "platform/crash.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// The alternate stack lives in static memory: the handler must work when the
// heap or the thread's stack is what broke.
alignas(16) char alt_stack[128 * 1024];

CrashReporter reporter = nullptr;
long local_offset = 0;         // seconds east of UTC when the handler was installed
int probe_pipe[2] = {-1, -1};  // the pipe CrashCopyMemory reads memory through

#if defined(__x86_64__)
void FillFromContext(const ucontext_t* uc, CrashContext* c) {
    const greg_t* g = uc->uc_mcontext.gregs;
    c->rax = uint64_t(g[REG_RAX]);
    c->rbx = uint64_t(g[REG_RBX]);
    c->rcx = uint64_t(g[REG_RCX]);
    c->rdx = uint64_t(g[REG_RDX]);
    c->rsi = uint64_t(g[REG_RSI]);
    c->rdi = uint64_t(g[REG_RDI]);
    c->rbp = uint64_t(g[REG_RBP]);
    c->rsp = uint64_t(g[REG_RSP]);
    c->rip = uint64_t(g[REG_RIP]);
    c->eflags = uint64_t(g[REG_EFL]);
    // cs, gs, fs and (where the kernel saves it) ss share one word, 16 bits each.
    const uint64_t segs = uint64_t(g[REG_CSGSFS]);
    c->cs = uint16_t(segs);
    c->gs = uint16_t(segs >> 16);
    c->fs = uint16_t(segs >> 32);
    c->ss = uint16_t(segs >> 48);
    const _libc_fpstate* f = uc->uc_mcontext.fpregs;
    if (!f) return;
    c->has_fpu = true;
    c->fpu_control = f->cwd;
    c->fpu_status = f->swd;
    c->fpu_tag = f->ftw;
    c->fpu_opcode = f->fop;
    c->fpu_error_offset = f->rip;
    c->fpu_data_offset = f->rdp;
    // The save area keeps each 80-bit register in a 16-byte slot; the report packs them.
    for (int i = 0; i < 8; ++i)
        std::memcpy(c->fpu_registers + i * 10, &f->_st[i], 10);
}
#else
void FillFromContext(const ucontext_t*, CrashContext*) {}
#endif

void Handler(int sig, siginfo_t*, void* uc) {
    const int saved_errno = errno;
    CrashContext context;
    context.signal = sig;
    if (uc) FillFromContext(static_cast<const ucontext_t*>(uc), &context);
    if (reporter) reporter(context);
    errno = saved_errno;
    // The handler was reset to the default on entry; the signal stays blocked
    // until the handler returns and then ends the process, also when it was
    // sent rather than caused by a fault.
    raise(sig);
}

void Append(char*& p, const char* text) {
    while (*text)
        *p++ = *text++;
}

void AppendNumber(char*& p, long value, int digits) {
    char tmp[24];
    int n = 0;
    do {
        tmp[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0 || n < digits);
    while (n > 0)
        *p++ = tmp[--n];
}

}  // namespace

int CrashInstallHandler(CrashReporter r) {
    reporter = r;
    tzset();
    std::time_t now = std::time(nullptr);
    std::tm local;
    if (localtime_r(&now, &local)) local_offset = local.tm_gmtoff;
    if (probe_pipe[0] < 0 && pipe2(probe_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    stack_t ss = {};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    if (sigaltstack(&ss, nullptr) != 0) return -1;
    struct sigaction sa = {};
    sa.sa_sigaction = Handler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : kFatalSignals) {
        if (sigaction(sig, &sa, nullptr) != 0) return -1;
    }
    return 0;
}

bool CrashCopyMemory(uintptr_t addr, void* out, size_t len) {
    if (len == 0) return true;
    if (len > 4096 || probe_pipe[0] < 0) return false;
    // The kernel reads the memory for the write and answers EFAULT where it is
    // not mapped; the raw system call keeps sanitizer interceptors out of it.
    long n = syscall(SYS_write, probe_pipe[1], reinterpret_cast<const void*>(addr), len);
    if (n <= 0) return false;
    long got = syscall(SYS_read, probe_pipe[0], out, size_t(n));
    return n == long(len) && got == n;
}

int CrashOpenAppend(const char* path) {
    return open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

void CrashWrite(int fd, const char* text, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, text, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        len -= size_t(n);
    }
}

void CrashClose(int fd) {
    if (fd >= 0) close(fd);
}

size_t CrashFormatTime(std::time_t t, char* out) {
    static const char kDays[] = "ThuFriSatSunMonTueWed";  // 1970-01-01 was a Thursday
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    long long secs = (long long)t + local_offset;
    long long days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
    long day_secs = long(secs - days * 86400);
    // Civil date from the day count (proleptic Gregorian calendar).
    long long z = days + 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    long mday = long(doy - (153 * mp + 2) / 5 + 1);
    long month = long(mp < 10 ? mp + 3 : mp - 9);
    long long year = yoe + era * 400 + (month <= 2);
    long weekday = long(((days % 7) + 7) % 7);
    char* p = out;
    std::memcpy(p, kDays + weekday * 3, 3);
    p += 3;
    *p++ = ' ';
    std::memcpy(p, kMonths + (month - 1) * 3, 3);
    p += 3;
    *p++ = ' ';
    if (mday < 10) *p++ = ' ';
    AppendNumber(p, mday, 1);
    *p++ = ' ';
    AppendNumber(p, day_secs / 3600, 2);
    *p++ = ':';
    AppendNumber(p, day_secs / 60 % 60, 2);
    *p++ = ':';
    AppendNumber(p, day_secs % 60, 2);
    *p++ = ' ';
    AppendNumber(p, long(year), 4);
    Append(p, "\n");
    *p = '\0';
    return size_t(p - out);
}

size_t CrashFormatHex(uint64_t value, int min_digits, char* out) {
    static const char kDigits[] = "0123456789abcdef";
    char tmp[16];
    int n = 0;
    if (min_digits > 16) min_digits = 16;
    do {
        tmp[n++] = kDigits[value & 0xF];
        value >>= 4;
    } while (value != 0 || n < min_digits);
    for (int i = 0; i < n; ++i)
        out[i] = tmp[n - 1 - i];
    out[n] = '\0';
    return size_t(n);
}

}  // namespace platform
