// The window message queue look: nothing to look at on Linux.
#include "platform/message.h"

namespace platform {

void PeekMessageQueue() {}

}  // namespace platform
