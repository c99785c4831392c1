// The request threads of the call server: starting a thread, the count of
// request threads serving a call (read by the connection loop and the status
// page), and the one process-wide lock that serialises every call into the
// command dispatcher and the libraries behind it, which keep process-wide state
// and allow one thread at a time.
//
// Threads are detached: nobody joins them. The module's state is never
// destroyed, so threads may still read it while the process ends.
#pragma once

#include <cstdint>
#include <mutex>

// The body a thread runs; its result is the thread's exit code.
using ThreadBody = int (*)(void* arg);

// Starts the thread module: primary thread := the calling thread. The live count
// starts at 0 with the process and is not reset here, so request threads of a
// loop that ended (a reconfiguration) still count until they finish.
void MtStart();

// Starts a detached thread that runs body(arg). *thread_id receives the new
// thread's kernel id before this returns. 0, or -1 after logging "failed
// creating thread" with the system error.
int ThreadCreate(ThreadBody body, void* arg, uint64_t* thread_id);

// A request thread takes up a call: adds 1 to the live count. Called by the
// thread that hands the call over, so the count is exact when it next looks.
void ThreadBegin();

// A request thread has finished its call: subtracts 1 from the live count and
// logs "remaining threads" (level 0).
void ThreadTerminate(int exit_code);

// The number of request threads serving a call. Thread-safe.
int MtLiveThreads();

// The number of threads started by ThreadCreate whose body has not returned.
int MtRunningThreads();

// The primary (serving loop's) thread id set by MtStart.
uint64_t MtPrimaryThreadId();

// The lock that every call into the command dispatcher and the libraries behind
// it holds (re-entrant, never destroyed).
std::recursive_mutex& MtLibraryLock();
