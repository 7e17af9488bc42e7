/*
 * Sets two malloc thresholds in turn, trying the second even when the first is refused.
 */
#include "platform/HeapSettings.h"

#include <malloc.h>

namespace platform {

bool keepFreedHeapMemory()
{
    const bool trim = mallopt(M_TRIM_THRESHOLD, kKeptHeapBytes) == 1;
    const bool mmap = mallopt(M_MMAP_THRESHOLD, kKeptHeapBytes) == 1;
    return trim && mmap;
}

} // namespace platform
