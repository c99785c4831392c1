// The extracting thread: package members are taken out of the medium's zip
// archives by a reading thread and written to disk by a writing thread, so
// that inflating the next buffer overlaps writing the last one. The MD5 digest
// of every member is computed by the reading thread from the bytes it hands
// to the writing thread (so digesting overlaps writing) and compared, when the
// member's file is closed, with the digest the caller queued the member with.
//
// Three buffers of `buffer_size` bytes are shared by both threads: at most one
// write is in flight and reading runs at most two buffers ahead. At most three
// requests wait in the queue; a caller queueing more waits until the threads
// have taken them. The first failure (missing member, damaged data, failed
// create or write, wrong digest, a break) stops both threads for the life of
// the object: later queueing returns false, every wait returns false. A failed
// member's file stays as far as it was written.
//
// Messages of the threads are written to the installer's log by the waiting
// callers, oldest first. Every function may be called from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "installer/app/instwatch.h"

// The receiver of a nested archive's progress: the number of members first,
// then each member's name before it is written. Its answer is 0, and 4 after
// a break, which stops the expansion (which then fails). While the archive
// expands, the sink is registered with the extracting thread's watch thread.
struct CArchiveProgressSink : CBreakable {
    std::function<void(unsigned count)> on_count;
    std::function<void(const std::string& member)> on_member;
    std::atomic<int> answer{0};

    void Break() override { answer = 4; }
    // One member is about to be written: tells on_member, then answers.
    int OnMember(const std::string& member) {
        if (on_member) on_member(member);
        return answer;
    }
};

struct ExtractingThread;

// Buffer size when the setting is missing, 0 or above kMaxBufferSize.
constexpr size_t kDefaultBufferSize = 8u << 20;
constexpr size_t kMaxBufferSize = 256u << 20;

// `buffer_size` of the installer's key at the system level of the settings
// store; kDefaultBufferSize when it is missing, not a number, 0 or too large.
size_t ExtractBufferSize();

// Starts the two threads with buffers of buffer_size bytes (0 means the
// default), registered as breakable with watch when given. ExtractDestroy
// waits until the threads are idle or in error, stops and joins them.
ExtractingThread* ExtractCreate(size_t buffer_size, CWatchThread* watch = nullptr);
void ExtractDestroy(ExtractingThread* t);

// Queues the member of archive (a ".zip") to be written to target. A digest
// of exactly 32 characters is compared, without regard to case, with the
// written bytes' MD5; any other digest disables the check. Waits while more
// than three requests are queued. True when the threads are still running.
bool ExtractAddFile(ExtractingThread* t, const std::string& archive, const std::string& member,
                    const std::string& target, const std::string& digest);
// Waits until everything queued is on disk. True for success; false when the
// threads stopped or failed.
bool ExtractWait(ExtractingThread* t);
// Waits for the queue to drain, then expands the whole archive into folder,
// telling the sink. False without a sink, when the threads are stopped, or
// when any member fails (a member named outside the folder is never written).
bool ExtractAddArchive(ExtractingThread* t, const std::string& archive, const std::string& folder,
                       CArchiveProgressSink* sink);
// Closes the open archive and member when the threads are idle.
void ExtractCloseArchive(ExtractingThread* t);
// Stops the threads; later calls return false.
void ExtractStop(ExtractingThread* t);
// Stops the threads with the error "the process is breaked".
void ExtractBreak(ExtractingThread* t);
// The number of requests not yet taken by the reading thread.
size_t ExtractQueuedCount(ExtractingThread* t);

// The process-wide extracting thread, created at the first call.
ExtractingThread* ExtractProcessThread();
// The process-wide calls of the installing code. LMQueueFile's target is
// folder "\" name.
bool LMQueueFile(const char* archive, const char* member, const char* folder, const char* name,
                 const char* digest);
bool LMExtractFile();
bool LMExtractArchive(const char* archive, const char* folder, CArchiveProgressSink* sink);
void LMCloseArchive();
void LMStopExtracting();
// Replaces a process-wide extracting thread that has stopped or failed, and a
// watch thread whose break has fired, by new ones; usable threads are kept.
// For a program that runs one installation after another in one process
// (the test program): each then starts with threads that can extract and be
// broken. Nothing may be queued or registered while it runs.
void LMRenewExtracting();
