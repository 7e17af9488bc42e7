#pragma once
// The kernel's id of the calling thread, as shown in debug lines and lock holder texts.

#include <cstdint>

namespace platform {

// The calling thread's id (gettid); cheap, any thread.
int64_t currentThreadId();

} // namespace platform
