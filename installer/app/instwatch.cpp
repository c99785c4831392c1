// The watch thread: one thread blocked on the named break event or its stop
// pipe, and the list of breakable objects under one lock.
#include "installer/app/instwatch.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/namedevent.h"

// Turns one setting of a named event into a Break call on each registered object. The thread waits
// on the event and the stopper together; when the event comes, WatchBreakAll walks the list,
// raises the flag and wakes the waiters. Registration takes the same mutex, so an object is
// reached either by that walk or while it registers.
struct CWatchThread {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<CBreakable*> objects;
    bool fired = false;
    platform::NamedEvent event;
    bool event_open = false;
    platform::EventStopper stopper;
    std::thread thread;
};

namespace {

void WatchRun(CWatchThread* w) {
    // Without an event the thread ends at once but stays joinable, so WatchDestroy works
    // unchanged.
    if (!w->event_open) return;
    if (platform::EventWait(&w->event, w->stopper.read_fd) == 0) WatchBreakAll(w);
}

}  // namespace

CWatchThread* WatchCreate(const std::string& event_name) {
    auto* w = new CWatchThread;
    w->event_open =
        platform::EventOpen(event_name, &w->event) == 0 && platform::EventStopperOpen(&w->stopper) == 0;
    // Listen before returning, so a set from now on is never missed.
    if (w->event_open) w->event_open = platform::EventListen(&w->event) == 0;
    // Started last, because the thread reads event_open and the event without the lock.
    w->thread = std::thread(WatchRun, w);
    return w;
}

void WatchDestroy(CWatchThread* w) {
    if (!w) return;
    // The order matters: firing ends the wait, the join then returns, and only after that may the
    // handles the thread used be closed.
    platform::EventStopperFire(&w->stopper);
    w->thread.join();
    platform::EventStopperClose(&w->stopper);
    platform::EventClose(&w->event);
    delete w;
}

void WatchRegisterBreakable(CWatchThread* w, CBreakable* object) {
    std::lock_guard<std::mutex> lock(w->mu);
    if (w->fired) object->Break();
    w->objects.push_back(object);
}

void WatchUnregisterBreakable(CWatchThread* w, CBreakable* object) {
    std::lock_guard<std::mutex> lock(w->mu);
    // Once this returns, no Break is running on the object or will start, so its owner may free
    // it.
    w->objects.erase(std::remove(w->objects.begin(), w->objects.end(), object), w->objects.end());
}

void WatchBreakAll(CWatchThread* w) {
    std::lock_guard<std::mutex> lock(w->mu);
    for (CBreakable* object : w->objects)
        object->Break();
    w->fired = true;
    w->cv.notify_all();
}

bool WatchFired(CWatchThread* w) {
    std::lock_guard<std::mutex> lock(w->mu);
    return w->fired;
}

void WatchWaitFired(CWatchThread* w) {
    std::unique_lock<std::mutex> lock(w->mu);
    // The condition covers a break that fired before the wait began.
    w->cv.wait(lock, [w] { return w->fired; });
}

namespace {

constexpr char kBreakEventName[] = "Zan-Installer break event";

struct ProcessWatch {
    CWatchThread* w = WatchCreate(kBreakEventName);
    ~ProcessWatch() { WatchDestroy(w); }
};

ProcessWatch& TheProcessWatch() {
    static ProcessWatch process;
    return process;
}

}  // namespace

CWatchThread* WatchProcessThread() {
    return TheProcessWatch().w;
}

void WatchRenewProcessThread() {
    ProcessWatch& process = TheProcessWatch();
    if (!WatchFired(process.w)) return;
    WatchDestroy(process.w);
    // Pointers obtained earlier from WatchProcessThread are dead from here on.
    process.w = WatchCreate(kBreakEventName);
}
