// Cancellation from outside: another installer started with -q sets the named
// event "Zan-Installer break event"; the watch thread of this process then
// calls Break on every object registered as breakable (the extracting thread,
// the progress sink of an archive being expanded). The watch thread ends
// after the first break, and its fired flag stays set: an object registered
// later is broken during its registration.
//
// Break runs on the watch thread with the watch lock held: it must only set a
// value its owner polls and never register or unregister objects itself.
#pragma once

#include <string>

class CBreakable {
  public:
    virtual ~CBreakable() = default;
    virtual void Break() = 0;
};

struct CWatchThread;

// Starts a watch thread on the named event. It also starts when the event
// cannot be opened; it then only breaks through WatchBreakAll.
CWatchThread* WatchCreate(const std::string& event_name);
// Stops the thread and frees it; registered objects are not broken.
void WatchDestroy(CWatchThread* w);

// Appends the object; breaks it at once when the break has already fired.
void WatchRegisterBreakable(CWatchThread* w, CBreakable* object);
void WatchUnregisterBreakable(CWatchThread* w, CBreakable* object);
// Breaks every registered object in registration order; the flag fires.
void WatchBreakAll(CWatchThread* w);
bool WatchFired(CWatchThread* w);
// Waits until the break has fired.
void WatchWaitFired(CWatchThread* w);

// The process's watch thread on "Zan-Installer break event", built before the
// process's extracting thread and ended after it.
CWatchThread* WatchProcessThread();
// Replaces the process's watch thread by a new one when its break has fired,
// so that a later run in the same process can be broken again and registers
// its objects unbroken. Nothing may be registered with the old one; the
// extracting thread is renewed with it (LMRenewExtracting).
void WatchRenewProcessThread();
