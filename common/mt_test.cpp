// Tests of the request-thread module: the live count and the thread ids.
#include "common/mt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>

#include "platform/process.h"

namespace {

// The latches stop each thread at known points: the test waits for started, inspects the counts,
// opens release, then waits for done.
struct Body {
    std::latch started{1};
    std::latch release{1};
    std::latch done{1};
    std::atomic<uint64_t> id{0};
};

int RunBody(void* p) {
    Body* b = static_cast<Body*>(p);
    b->id = platform::ThreadId();
    b->started.count_down();
    b->release.wait();
    // Runs before done is counted down, so the lower live count is already visible when the test
    // wakes.
    ThreadTerminate(7);
    b->done.count_down();
    return 7;
}

TEST(Mt, CountsLiveThreadsAndReportsTheNewThreadsId) {
    MtStart();
    EXPECT_EQ(platform::ThreadId(), MtPrimaryThreadId());
    EXPECT_EQ(0, MtLiveThreads());
    Body a, b;
    uint64_t id_a = 0, id_b = 0;
    // Counted on the test's thread before the creation, so the expected 2 does not depend on when
    // the bodies get to run.
    ThreadBegin();
    ASSERT_EQ(0, ThreadCreate(RunBody, &a, &id_a));
    ThreadBegin();
    ASSERT_EQ(0, ThreadCreate(RunBody, &b, &id_b));
    a.started.wait();
    b.started.wait();
    EXPECT_EQ(2, MtLiveThreads());
    // Both bodies are held at release here, so at least these two are running.
    EXPECT_GE(MtRunningThreads(), 2);
    EXPECT_EQ(a.id.load(), id_a);
    EXPECT_EQ(b.id.load(), id_b);
    EXPECT_NE(id_a, id_b);
    EXPECT_NE(platform::ThreadId(), id_a);
    a.release.count_down();
    a.done.wait();
    // b still waits at its release latch, so exactly one call remains.
    EXPECT_EQ(1, MtLiveThreads());
    b.release.count_down();
    b.done.wait();
    EXPECT_EQ(0, MtLiveThreads());
}

TEST(Mt, LibraryLockIsOneReentrantLock) {
    std::recursive_mutex& lock = MtLibraryLock();
    EXPECT_EQ(&lock, &MtLibraryLock());
    std::lock_guard<std::recursive_mutex> outer(lock);
    std::lock_guard<std::recursive_mutex> inner(lock);  // the same thread may enter again
}

}  // namespace
