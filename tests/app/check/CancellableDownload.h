#pragma once
// The download a check body of the queue's workers makes when a test wants real requests: the
// worker's cancel ends it, as it ends a real check's.

#include <string>

#include "app/check/Downloader.h"
#include "app/check/TCheckThread.h"

namespace hwtest {

// Downloads `url` on `thread`'s behalf; the error, if any, is returned.
inline std::string downloadOnTheWorker(TCheckThread& thread, const std::string& url)
{
    DownloaderSettings settings;
    settings.cancelled = [&thread] { return thread.downloadCancelled(); };
    Downloader downloader(settings);
    std::string redirect, error;
    bool temporary = false;
    downloader.get(url, "", "", redirect, temporary, error);
    return error;
}

} // namespace hwtest
