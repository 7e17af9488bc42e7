#include "platform/ThreadId.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

int64_t currentThreadId()
{
    thread_local const int64_t id = static_cast<int64_t>(syscall(SYS_gettid));
    return id;
}

} // namespace platform
