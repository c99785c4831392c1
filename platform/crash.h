// Fatal-signal reports: the replacement of the Windows unhandled-exception
// filter. CrashInstallHandler installs one handler for the signals a faulting
// program dies of (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) on an alternate
// stack of the installing thread, so a stack overflow can still be reported.
// The handler hands the processor state to the caller's reporter and then lets
// the signal end the process as it would have without the handler.
//
// The reporter runs in signal context: it may only use async-signal-safe
// calls. The helpers below are safe there: they use no heap, no locks and no
// stdio, and CrashCopyMemory reads memory without faulting on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace platform {

// The state of the faulting thread (x86-64; zeroes elsewhere). Register names
// are those of the 64-bit processor; the segment registers ds and es are not
// saved by the kernel and stay 0.
struct CrashContext {
    int signal = 0;
    uint64_t rax = 0, rbx = 0, rcx = 0, rdx = 0, rsi = 0, rdi = 0;
    uint64_t rbp = 0, rsp = 0, rip = 0, eflags = 0;
    uint16_t cs = 0, ss = 0, ds = 0, es = 0, fs = 0, gs = 0;
    bool has_fpu = false;  // the floating-point area below was saved
    uint16_t fpu_control = 0, fpu_status = 0, fpu_tag = 0, fpu_opcode = 0;
    uint64_t fpu_error_offset = 0;   // instruction pointer of the last x87 instruction
    uint64_t fpu_data_offset = 0;    // its operand's address
    uint8_t fpu_registers[80] = {};  // ST0..ST7, ten bytes each
};

// Called in signal context with the faulting thread's state.
using CrashReporter = void (*)(const CrashContext& context);

// Installs the handler with the reporter (replacing an earlier one). 0, or -1
// when the alternate stack or a handler cannot be installed.
int CrashInstallHandler(CrashReporter reporter);

// Copies len bytes (at most 4096) from addr into out without touching the
// memory directly: true when every byte was readable and copied.
bool CrashCopyMemory(uintptr_t addr, void* out, size_t len);

// Opens the file for appending (created with mode 0644); the descriptor or -1.
int CrashOpenAppend(const char* path);
// Writes the whole text to the descriptor; errors are ignored.
void CrashWrite(int fd, const char* text, size_t len);
void CrashClose(int fd);

// Writes "Www Mmm dd hh:mm:ss yyyy\n" (as ctime) for the time into out (at
// least 26 bytes) in local time, with the offset from UTC as it was when the
// handler was installed. Returns the length (25).
size_t CrashFormatTime(std::time_t t, char* out);

// Writes value as lower-case hex with at least min_digits digits into out
// (at least 17 bytes), zero-ended. Returns the number of digits.
size_t CrashFormatHex(uint64_t value, int min_digits, char* out);

}  // namespace platform
