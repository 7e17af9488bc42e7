// Whether a check queue has nothing left to do: no site waits and no worker holds a site.

#pragma once

#include "app/check/DownloadQueue.h"
#include "app/check/ThreadInfo.h"

inline bool queueIdle(DownloadQueue& queue)
{
    if (queue.queuedCount() != 0)
        return false;
    for (int i = 0; i < DownloadQueue::kMaxWorkers; ++i) {
        ThreadInfo* info = queue.threadInfo(i);
        if (!info)
            continue;
        ThreadInfoLock lock(*info, __FILE__, __LINE__);
        if (info->sitecopy)
            return false;
    }
    return true;
}
