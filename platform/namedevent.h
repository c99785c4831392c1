// Named events shared between processes of one user: the replacement of the
// Windows manual-reset event that one installer sets to stop another
// ("Zan-Installer break event").
//
// Every event has a folder of its own inside a private per-user folder (mode
// 0700, owned by the user): <TREL_SETTINGS_DIR>/events when that variable is
// set, else $XDG_RUNTIME_DIR/trel-events, else ~/.cache/trel/events. Each
// waiter listens on a Unix socket of its own there. Setting the event binds a
// "set" socket that stays while the setter's handle is open, then connects to
// every waiter's socket, which wakes it. A process that starts waiting while
// the event is held set sees the set socket and returns at once. Sockets left
// by killed processes refuse connections and are ignored (and removed once
// their process is gone). Nothing polls: a waiter blocks in poll() without a
// time-out.
//
//     platform::NamedEvent ev;
//     if (platform::EventOpen("Zan-Installer break event", &ev) == 0) {
//         int r = platform::EventWait(&ev, stop_fd);  // 0 set, 1 stop_fd readable
//         platform::EventClose(&ev);
//     }
//
// One handle belongs to one thread at a time; different handles (also of the
// same event) may be used by different threads at once.
#pragma once

#include <string>
#include <string_view>

namespace platform {

struct NamedEvent {
    std::string dir;     // the event's folder of sockets
    int listen_fd = -1;  // this handle's waiter socket, once it waits
    std::string listen_path;
    int set_fd = -1;  // the held "set" socket, once this handle has set the event
    std::string set_path;
};

// Opens the event, creating its folder. 0; -1 when the private folder cannot
// be made or is not private (owned by another user or open to others), or the
// socket paths would be too long. The handle is then closed.
int EventOpen(std::string_view name, NamedEvent* ev);

// Sets the event: holds it set until EventClose and wakes every waiter. 0, or
// -1 when the set socket cannot be made (waiters are then not woken) or the
// event's folder cannot be listed whole (some waiters may not be woken).
int EventSet(NamedEvent* ev);

// True when some live process holds the event set; false also when the
// event's folder cannot be listed (EventWait tells that apart).
bool EventIsSet(const NamedEvent& ev);

// Starts this handle listening, so that a set from now on wakes its EventWait.
// 0, or -1 when the waiter socket cannot be made.
int EventListen(NamedEvent* ev);

// Waits without a time-out until the event is set (0) or stop_fd (when not -1)
// becomes readable (1); -1 when the waiter socket cannot be made or the
// event's folder cannot be listed (a set could not be seen). Listens
// first (EventListen) when the handle does not listen yet. Returns 0 at
// once when the event is already set. EINTR does not end the wait.
int EventWait(NamedEvent* ev, int stop_fd);

// Closes the handle: removes its sockets (a held set ends here).
void EventClose(NamedEvent* ev);

// A wake-up for EventWait's stop_fd, so a thread waiting on an event can be
// ended from its own process: after EventStopperFire, read_fd stays readable.
struct EventStopper {
    int read_fd = -1;
    int write_fd = -1;
};
// 0, or -1 when the pipe cannot be made.
int EventStopperOpen(EventStopper* s);
void EventStopperFire(EventStopper* s);
void EventStopperClose(EventStopper* s);

}  // namespace platform
