// The exported API's view of the diagnostic runtime: whether the process's
// binding (coding/base/coapieba) has the runtime started.
#pragma once

// 1 when the runtime answers a configuration request ("ApiTrace"), else 0.
// Writes no trace line.
int zanbIsMorvaneInitialized();
