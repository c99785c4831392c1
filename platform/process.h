// Identity of the running process and thread, the text of system errors, the
// heap's retention, and a wait on one word shared between threads.
#pragma once

#include <atomic>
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

// Makes the heap give memory back: large blocks (from 128 KiB) are mapped on
// their own and unmapped when freed, whatever sizes were freed before, and free
// space at the top of the heap is returned early. For a server whose calls may
// carry megabytes. Call once at start, before threads exist.
void LimitHeapRetention();

// Returns the free memory of every heap arena to the system (after a burst of
// calls, when the server is idle). Any thread.
void ReturnFreeHeap();

// Blocks the calling thread while *word holds `expected`, straight in the
// kernel (no spinning or yielding first, which would cost a waiter that is
// woken seldom more than the wait itself). May return early without a change;
// callers look at the word again. Any thread.
void WaitWhileEqual(std::atomic<uint32_t>* word, uint32_t expected);

// Wakes one thread blocked in WaitWhileEqual on the word. Any thread.
void WakeOneWaiter(std::atomic<uint32_t>* word);

}  // namespace platform
