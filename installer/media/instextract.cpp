// The extracting thread: a reading thread inflating members into a pool of
// three buffers and a writing thread writing them and feeding MD5, both under
// one mutex with one condition variable that every change of state signals.
#include "installer/media/instextract.h"

#include <md5.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "installer/app/instlog.h"
#include "installer/app/instreg.h"
#include "installer/media/instfile.h"
#include "installer/media/instzip.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

const size_t kPoolBuffers = 3;
const size_t kMaxWaitingRequests = 3;

struct ExtractRequest {
    std::string archive, member, target, digest;
};

struct FilledBuffer {
    size_t slot = 0;
    size_t count = 0;
};

struct ExtractJob {
    ExtractRequest request;
    std::list<FilledBuffer> buffers;
    bool reading_finished = false;
    // The digest of the bytes read, fed by the reading thread while the
    // writing thread writes the buffers before, so digesting overlaps
    // writing; finished (upper-case hex) when the reading is.
    MD5_CTX md5;
    std::string digest;
};

// The expected digest: upper case when it has exactly 32 characters, else
// empty (no check).
std::string ExpectedDigest(const std::string& digest) {
    if (digest.size() != 32) return "";
    std::string out = digest;
    for (char& c : out)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The finished digest as 32 upper-case hexadecimal digits.
std::string HexDigest(MD5_CTX* md5) {
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5Final(digest, md5);
    return WBytesToHex(digest, sizeof digest, true);
}

}  // namespace

struct ExtractingThread {
    std::mutex mu;
    std::condition_variable cv;
    std::list<ExtractRequest> requests;
    std::list<ExtractJob> jobs;
    std::vector<std::string> messages;
    size_t buffer_size = kDefaultBufferSize;
    std::vector<std::unique_ptr<char[]>> buffers;
    bool in_use[kPoolBuffers] = {};
    bool stopped = true;
    bool stop_requested = false;
    bool error = false;
    bool close_requested = false;
    bool writer_done = false;
    // Nested archive request.
    bool archive_pending = false;
    bool archive_done = false;
    std::string nested_archive, nested_folder;
    CArchiveProgressSink* sink = nullptr;
    // Reading state, touched by the reading thread only.
    std::string open_archive;
    ZipReader* reader = nullptr;
    ZipStream* stream = nullptr;
    uint64_t member_size = 0;
    uint64_t bytes_read = 0;
    std::thread reading, writing;
    CWatchThread* watch = nullptr;
    struct Breaker : CBreakable {
        ExtractingThread* t = nullptr;
        void Break() override { ExtractBreak(t); }
    } breaker;
};

namespace {

// Records a message; an error also sets the error flag and goes to stderr,
// the debugger output of this system. Called with the lock held.
void Report(ExtractingThread* t, const std::string& text, bool is_error) {
    t->messages.push_back(text);
    if (is_error) {
        std::fprintf(stderr, "%s\n", text.c_str());
        t->error = true;
    }
    t->cv.notify_all();
}

// Writes the messages to the log, oldest first; the lock is held.
void Drain(ExtractingThread* t, const char* fmt, int ok_level) {
    for (const std::string& m : t->messages)
        WLogFmtS(fmt, m.c_str(), t->error ? kLogWarning : ok_level);
    t->messages.clear();
}

int FreeSlot(const ExtractingThread* t) {
    for (size_t i = 0; i < kPoolBuffers; ++i)
        if (!t->in_use[i]) return int(i);
    return -1;
}

ExtractJob* ReadingJob(ExtractingThread* t) {
    for (ExtractJob& job : t->jobs)
        if (!job.reading_finished) return &job;
    return nullptr;
}

bool Idle(const ExtractingThread* t) {
    return t->requests.empty() && t->jobs.empty();
}

void CloseReader(ExtractingThread* t) {
    if (t->stream) ZipStreamClose(t->stream);
    if (t->reader) ZipReaderClose(t->reader);
    t->stream = nullptr;
    t->reader = nullptr;
}

// Opens the request's archive and member when they are not open yet; the
// error text, or empty.
std::string OpenMember(ExtractingThread* t, const ExtractRequest& r, bool* opened) {
    int code = 0;
    if (!t->reader || r.archive != t->open_archive) {
        CloseReader(t);
        t->open_archive = r.archive;
        t->reader = ZipReaderOpen(r.archive, &code);
        if (!t->reader) {
            if (code == kPkInvalidFormat) return "Unsupported format of the archive [" + r.archive + "]";
            return std::string("CExtractingThread::StartReading: PKZIP Error [") + GetPKExceptionText(code) +
                   "]";
        }
    }
    *opened = false;
    if (t->stream) return "";
    t->bytes_read = 0;
    t->stream = ZipStreamOpen(t->reader, r.member, &t->member_size, &code);
    if (code == kPkItemNotFound)
        return "Couldn't find a file in the archive \"" + r.archive + "\" [" + r.member + "]";
    if (!t->stream)
        return std::string("CExtractingThread::StartReading: PKZIP Error [") + GetPKExceptionText(code) + "]";
    *opened = true;
    return "";
}

// Reads the next buffer of the first job still being read, taking a new job
// from the queue when there is none. Called and returns with the lock held; it
// is released while the archive is read.
void ReadOneBuffer(ExtractingThread* t, std::unique_lock<std::mutex>& lock) {
    ExtractJob* job = ReadingJob(t);
    if (!job) {
        t->jobs.emplace_back();
        job = &t->jobs.back();
        job->request = t->requests.front();
        t->requests.pop_front();
        MD5Init(&job->md5);
        Report(t, "CExtractingThread::StartReading: create the new IOStream", false);
    }
    const size_t slot = size_t(FreeSlot(t));
    t->in_use[slot] = true;
    const ExtractRequest request = job->request;
    lock.unlock();
    bool opened = false;
    std::string failure = OpenMember(t, request, &opened);
    size_t got = 0;
    size_t n = 0;
    if (failure.empty()) {
        n = size_t(std::min<uint64_t>(t->buffer_size, t->member_size - t->bytes_read));
        int code = ZipStreamRead(t->stream, t->buffers[slot].get(), n, &got);
        if (code == 0 && got != n)
            failure = "the PKZIP stream->read return incorrect size [" + request.member + "]";
        if (code != 0)
            failure = std::string("CExtractingThread::StartReading: PKZIP Error [") +
                      GetPKExceptionText(code) + "]";
        // The job stays in the list until its reading is finished, and only
        // this thread touches its digest.
        if (failure.empty() && !request.digest.empty())
            MD5Update(&job->md5, reinterpret_cast<const uint8_t*>(t->buffers[slot].get()), got);
    }
    lock.lock();
    if (opened)
        Report(t, "CExtractingThread::StartReading: Open PKZIPStream [" + request.member + "]", false);
    if (!failure.empty()) {
        t->in_use[slot] = false;
        Report(t, failure, true);
        return;
    }
    t->bytes_read += got;
    if (got > 0) {
        job->buffers.push_back({slot, got});
        Report(t, "     CExtractingThread::StartReading: Added buffer to IOStream", false);
    } else {
        t->in_use[slot] = false;
    }
    if (t->bytes_read == t->member_size) {
        Report(t, "CExtractingThread::StartReading: Finalize IOStream", false);
        if (!request.digest.empty()) job->digest = HexDigest(&job->md5);
        job->reading_finished = true;
        ZipStreamClose(t->stream);
        t->stream = nullptr;
    }
    t->cv.notify_all();
}

// Expands the requested nested archive; the lock is released meanwhile.
void ExpandArchive(ExtractingThread* t, std::unique_lock<std::mutex>& lock) {
    Report(t, "CExtractingThread::Run: reset -->>>>>>>'EventAddArchive'", false);
    const std::string archive = t->nested_archive, folder = t->nested_folder;
    CArchiveProgressSink* sink = t->sink;
    lock.unlock();
    CloseReader(t);
    unsigned failed = 0;
    auto on_member = [sink](const std::string& m) { return sink->OnMember(m); };
    int code = ZipExtractAll(archive, folder, sink->on_count, on_member, &failed);
    lock.lock();
    if (code != 0)
        Report(
            t,
            std::string("CExtractingThread::ExtractArchive: PKZIP Error [") + GetPKExceptionText(code) + "]",
            true);
    if (code != 0 || failed != 0) Report(t, "CExtractingThread::ExtractArchive: operation failed", true);
    t->archive_pending = false;
    t->archive_done = true;
    Report(t, "CExtractingThread::Run: set -->>>>>>>'EventArchiveComplete'", false);
}

void ReadingLoop(ExtractingThread* t) {
    std::unique_lock<std::mutex> lock(t->mu);
    for (;;) {
        t->cv.wait(lock, [t] {
            return t->stop_requested || t->error || t->archive_pending || t->close_requested ||
                   (FreeSlot(t) >= 0 && (!t->requests.empty() || ReadingJob(t)));
        });
        if (t->stop_requested || t->error) break;
        if (t->close_requested) {
            if (!ReadingJob(t)) CloseReader(t);
            t->close_requested = false;
        } else if (t->archive_pending) {
            ExpandArchive(t, lock);
        } else {
            ReadOneBuffer(t, lock);
        }
    }
    CloseReader(t);
    t->cv.wait(lock, [t] { return t->writer_done; });
    t->stopped = true;
    t->cv.notify_all();
}


// The writing thread's open member: written whole under its part name
// (target + kZipPartSuffix), then renamed onto the target, so that a failed
// or killed write never leaves a cut file under the target's name.
struct OpenTarget {
    FILE* file = nullptr;
    uint64_t offset = 0;
    std::string host;  // the target's resolved path
    std::string Part() const { return host + kZipPartSuffix; }
};

// Creates the first job's part file; an error text or empty.
std::string CreateTarget(const ExtractRequest& r, OpenTarget* out) {
    if (platform::PathResolve(r.target, &out->host) != platform::kPathOk)
        return "CExtractingThread::StartWriting: CreateFile failed " + std::string(std::strerror(EINVAL)) +
               "[" + r.target + "]";
    out->file = std::fopen(out->Part().c_str(), "wb");  // host is resolved already: no second folder scan
    if (!out->file)
        return "CExtractingThread::StartWriting: CreateFile failed " + std::string(std::strerror(errno)) +
               "[" + r.target + "]";
    out->offset = 0;
    return "";
}

// Puts the whole part file in the target's place; false when it cannot be.
bool PlaceTarget(const OpenTarget& target) {
    return platform::PathRename(target.Part(), target.host) == 0;
}

// Writes the first job's buffers as they arrive and closes each finished
// member, checking its digest.
void WritingLoop(ExtractingThread* t) {
    std::unique_lock<std::mutex> lock(t->mu);
    OpenTarget target;
    for (;;) {
        t->cv.wait(lock, [t] {
            return t->stop_requested || t->error ||
                   (!t->jobs.empty() &&
                    (!t->jobs.front().buffers.empty() || t->jobs.front().reading_finished));
        });
        if (t->stop_requested || t->error) break;
        ExtractJob& job = t->jobs.front();
        const ExtractRequest& r = job.request;
        if (!target.file) {
            std::string failure = CreateTarget(r, &target);
            if (!failure.empty()) {
                Report(t, failure, true);
                break;
            }
            Report(t, "CExtractingThread::StartWriting: Create the file " + r.target, false);
        }
        if (!job.buffers.empty()) {
            const FilledBuffer b = job.buffers.front();
            job.buffers.pop_front();
            const char* data = t->buffers[b.slot].get();
            lock.unlock();
            const size_t written = std::fwrite(data, 1, b.count, target.file);
            lock.lock();
            t->in_use[b.slot] = false;
            t->cv.notify_all();
            if (written != b.count) {
                Report(t, "CExtractingThread::Run: Writting is failed [" + r.target + "]", true);
                break;
            }
            target.offset += b.count;
        }
        if (job.buffers.empty() && job.reading_finished) {
            Report(t, "CExtractingThread::Run: Close the file " + r.target, false);
            const bool closed = std::fclose(target.file) == 0;
            target.file = nullptr;
            if (!closed) {
                Report(t, "CExtractingThread::Run: Writting is failed [" + r.target + "]", true);
                break;
            }
            if (!r.digest.empty() && job.digest != r.digest) {
                Report(t, "CExtractingThread::Run: incorrect MD5-sum [" + r.target + "]", true);
                break;
            }
            if (!PlaceTarget(target)) {
                Report(t, "CExtractingThread::Run: Writting is failed [" + r.target + "]", true);
                break;
            }
            target.host.clear();
            t->jobs.pop_front();
            t->cv.notify_all();
        }
    }
    if (target.file) std::fclose(target.file);
    // A member that failed leaves no part of itself.
    if (!target.host.empty()) std::remove(target.Part().c_str());
    t->writer_done = true;
    t->cv.notify_all();
}

}  // namespace

size_t ExtractBufferSize() {
    std::string text;
    if (platform::RegReadValue(platform::kRegSystem, kInstRegKey, "buffer_size", &text) != 0)
        return kDefaultBufferSize;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno || end == text.c_str() || *end || v == 0 || v > kMaxBufferSize) return kDefaultBufferSize;
    return size_t(v);
}

ExtractingThread* ExtractCreate(size_t buffer_size, CWatchThread* watch) {
    auto* t = new ExtractingThread;
    t->breaker.t = t;
    t->buffer_size = buffer_size == 0 || buffer_size > kMaxBufferSize ? kDefaultBufferSize : buffer_size;
    for (size_t i = 0; i < kPoolBuffers; ++i)
        t->buffers.emplace_back(new char[t->buffer_size]);
    t->stopped = false;
    t->reading = std::thread(ReadingLoop, t);
    t->writing = std::thread(WritingLoop, t);
    t->watch = watch;
    if (watch) WatchRegisterBreakable(watch, &t->breaker);
    return t;
}

void ExtractDestroy(ExtractingThread* t) {
    if (!t) return;
    {
        std::unique_lock<std::mutex> lock(t->mu);
        t->cv.wait(lock, [t] { return t->stopped || t->error || Idle(t); });
        t->stop_requested = true;
        t->cv.notify_all();
    }
    t->reading.join();
    t->writing.join();
    if (t->watch) WatchUnregisterBreakable(t->watch, &t->breaker);
    delete t;
}

// After a failure both threads stop and the writer removes the failed
// member's part file; the caller hears of the failure only once that is done,
// so a failed extraction never shows a part file.
static void WaitStoppedAfterError(ExtractingThread* t, std::unique_lock<std::mutex>& lock) {
    if (t->error) t->cv.wait(lock, [t] { return t->stopped; });
}

bool ExtractAddFile(ExtractingThread* t, const std::string& archive, const std::string& member,
                    const std::string& target, const std::string& digest) {
    std::unique_lock<std::mutex> lock(t->mu);
    t->requests.push_back({archive, member, target, ExpectedDigest(digest)});
    t->cv.notify_all();
    for (;;) {
        Drain(t, "LMExtractFile():  %s", kLogDebug);
        if (t->requests.size() <= kMaxWaitingRequests || t->stopped || t->error) break;
        t->cv.wait(lock);
    }
    WaitStoppedAfterError(t, lock);
    return !t->stopped && !t->error;
}

bool ExtractWait(ExtractingThread* t) {
    std::unique_lock<std::mutex> lock(t->mu);
    for (;;) {
        Drain(t, "LMExtractFile():  %s", kLogInfo);
        if (t->stopped) return false;
        if (t->error) {
            WaitStoppedAfterError(t, lock);
            continue;  // drains what the stopping threads reported
        }
        if (Idle(t)) return true;
        t->cv.wait(lock);
    }
}

bool ExtractAddArchive(ExtractingThread* t, const std::string& archive, const std::string& folder,
                       CArchiveProgressSink* sink) {
    std::unique_lock<std::mutex> lock(t->mu);
    for (;;) {
        Drain(t, "CExtractingThread::AddArchive:  %s", kLogInfo);
        if (t->stopped || t->error || !sink) return false;
        if (Idle(t) && !t->archive_pending) break;
        t->cv.wait(lock);
    }
    t->nested_archive = archive;
    t->nested_folder = folder;
    t->sink = sink;
    t->archive_done = false;
    t->archive_pending = true;
    t->cv.notify_all();
    CArchiveProgressSink* breakable = sink;
    if (t->watch) {
        lock.unlock();
        WatchRegisterBreakable(t->watch, breakable);
        lock.lock();
    }
    for (;;) {
        Drain(t, "CExtractingThread::AddArchive:  %s", kLogInfo);
        if (t->archive_done || t->stopped) break;
        t->cv.wait(lock);
    }
    t->sink = nullptr;
    if (t->watch) {
        lock.unlock();
        WatchUnregisterBreakable(t->watch, breakable);
        lock.lock();
    }
    Drain(t, "CExtractingThread::AddArchive:  %s", kLogInfo);
    return t->archive_done && !t->error;
}

void ExtractCloseArchive(ExtractingThread* t) {
    if (!ExtractWait(t)) return;
    std::lock_guard<std::mutex> lock(t->mu);
    t->close_requested = true;
    t->cv.notify_all();
}

void ExtractStop(ExtractingThread* t) {
    std::lock_guard<std::mutex> lock(t->mu);
    t->stop_requested = true;
    t->cv.notify_all();
}

void ExtractBreak(ExtractingThread* t) {
    std::lock_guard<std::mutex> lock(t->mu);
    Report(t, "the process is breaked", true);
}

size_t ExtractQueuedCount(ExtractingThread* t) {
    std::lock_guard<std::mutex> lock(t->mu);
    return t->requests.size();
}

namespace {

// Owns the process-wide thread; its end at process exit waits for the queued
// work as the installing code expects.
struct ProcessThread {
    // The watch thread is built first, so it is ended after this one.
    ExtractingThread* t = ExtractCreate(ExtractBufferSize(), WatchProcessThread());
    ~ProcessThread() { ExtractDestroy(t); }
};

ProcessThread& TheProcessThread() {
    static ProcessThread process;
    return process;
}

}  // namespace

ExtractingThread* ExtractProcessThread() {
    return TheProcessThread().t;
}

void LMRenewExtracting() {
    ProcessThread& process = TheProcessThread();
    bool usable;
    {
        std::lock_guard<std::mutex> lock(process.t->mu);
        usable = !process.t->stopped && !process.t->error && !process.t->stop_requested;
    }
    if (usable && !WatchFired(WatchProcessThread())) return;
    ExtractDestroy(process.t);
    WatchRenewProcessThread();
    process.t = ExtractCreate(ExtractBufferSize(), WatchProcessThread());
}

bool LMQueueFile(const char* archive, const char* member, const char* folder, const char* name,
                 const char* digest) {
    if (!archive || !member || !folder || !name) return false;
    return ExtractAddFile(ExtractProcessThread(), archive, member, std::string(folder) + "\\" + name,
                          digest ? digest : "");
}

bool LMExtractFile() {
    return ExtractWait(ExtractProcessThread());
}

bool LMExtractArchive(const char* archive, const char* folder, CArchiveProgressSink* sink) {
    if (!archive || !folder) return false;
    return ExtractAddArchive(ExtractProcessThread(), archive, folder, sink) && LMExtractFile();
}

void LMCloseArchive() {
    ExtractCloseArchive(ExtractProcessThread());
}

void LMStopExtracting() {
    ExtractStop(ExtractProcessThread());
}
