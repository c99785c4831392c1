// Request threads: start, live count, and the library lock.
#include "common/mt.h"

#include <pthread.h>

#include <atomic>

#include "common/prglog.h"
#include "platform/process.h"

namespace {

const char kLogModule[] = "common/mt";

// The two counts move independently: ThreadBegin and ThreadTerminate change g_live, while
// ThreadCreate and Run change g_running.
std::atomic<int> g_live{0};
std::atomic<int> g_running{0};
std::atomic<uint64_t> g_primary{0};

// Hand-over from the creating thread to the new one.
struct Start {
    ThreadBody body;
    void* arg;
    // 0 means the new thread has not reported its id yet.
    std::atomic<uint64_t> id{0};
};

void* Run(void* p) {
    Start* start = static_cast<Start*>(p);
    // Start lives on the creator's stack, so both fields are copied out before the stored id lets
    // ThreadCreate return.
    ThreadBody body = start->body;
    void* arg = start->arg;
    start->id.store(platform::ThreadId());
    start->id.notify_one();  // the creator frees *start after this
    body(arg);
    g_running--;
    return nullptr;
}

}  // namespace

void MtStart() {
    g_primary = platform::ThreadId();
}

int ThreadCreate(ThreadBody body, void* arg, uint64_t* thread_id) {
    Start start{body, arg};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // Counted before the thread exists, so a body that returns at once cannot take the count below
    // zero; a failed creation takes it back.
    g_running++;
    pthread_t thread;
    int err = pthread_create(&thread, &attr, Run, &start);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        g_running--;
        LOG_NUM(LOG_ERROR, "failed creating thread", err);
        return -1;
    }
    // Blocks only while the id is still 0, which also keeps start alive until Run has copied it.
    start.id.wait(0);
    *thread_id = start.id.load();
    return 0;
}

void ThreadBegin() {
    g_live++;
}

void ThreadTerminate(int exit_code) {
    (void)exit_code;
    // Logs the decrement's own result: two threads ending together from 2 log 1 and 0.
    int remaining = --g_live;
    LOG_NUM(LOG_ALL, "remaining threads", remaining);
}

int MtLiveThreads() {
    return g_live;
}

int MtRunningThreads() {
    return g_running;
}

uint64_t MtPrimaryThreadId() {
    return g_primary;
}

std::recursive_mutex& MtLibraryLock() {
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}
