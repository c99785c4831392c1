// The request threads of the call server: starting a thread on a request slot,
// ending it, and the count of live request threads that the connection loop and
// the status page read. Also the one process-wide lock that serialises every call
// into the command dispatcher and the libraries behind it, which keep
// process-wide state and allow one thread at a time.
//
// Threads are detached: nobody joins them. The module's state is never
// destroyed, so threads may still read it while the process ends.
#pragma once

#include <cstdint>
#include <mutex>

// The body a request thread runs; its result is the thread's exit code.
using ThreadBody = int (*)(void* arg);

// Starts the thread module: live count 0, primary thread := the calling thread.
void MtStart();

// Starts a detached thread that runs body(arg). Adds 1 to the live count before
// the thread runs; the body calls ThreadTerminate() once as it finishes. *thread_id receives
// the new thread's kernel id before this returns. 0, or -1 after logging "failed
// creating thread" with the system error (the count is then unchanged).
int ThreadCreate(ThreadBody body, void* arg, uint64_t* thread_id);

// Subtracts 1 from the live count and logs "remaining threads" (level 0). Called
// by a request thread's body as it finishes; the thread ends when the body returns.
void ThreadTerminate(int exit_code);

// The number of live request threads. Thread-safe.
int MtLiveThreads();

// The primary (serving loop's) thread id set by MtStart.
uint64_t MtPrimaryThreadId();

// The lock that every call into the command dispatcher and the libraries behind
// it holds (re-entrant, never destroyed).
std::recursive_mutex& MtLibraryLock();
