// The window message queue of the process. Long operations of the data-set
// programming look at it once before they start, without removing a message,
// so that a windowed caller stays responsive. A Linux process has no window
// message queue: the look is a no-op kept so that the callers' order of steps
// stays visible.
//
// May be called from any thread.
#pragma once

namespace platform {

// Looks at the window message queue once without removing a message.
void PeekMessageQueue();

}  // namespace platform
