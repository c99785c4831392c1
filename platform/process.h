// Identity of the running process and thread, and the text of system errors.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The current process id.
uint32_t ProcessId();

// The kernel's id of the calling thread (the number the log prints as tid).
uint64_t ThreadId();

// The calling thread's last system error (errno).
int LastSystemError();

// The system's message text for an error code, without a trailing line break.
std::string SystemErrorText(int code);

}  // namespace platform
