// The window's side of a round of checks without a window: the real download queue's messages
// taken in by the window's real take-in (CheckResultIntake), the queue timer ticked by hand.

#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "QueueIdle.h"
#include "StatusRecordingTarget.h"
#include "app/check/DownloadQueue.h"
#include "app/check/ThreadInfo.h"
#include "app/control/CheckResults.h"
#include "app/messages/MainMessages.h"
#include "platform/MessageTarget.h"
#include "platform/Timer.h"

struct WindowRound {
    DownloadQueue& queue;
    StatusRecordingTarget& target;
    platform::ManualTimer& timer;
    CheckResultIntake& intake;

    // Queues `site` and runs the window's loop until every check, those of the pages the take-in
    // added included, has been taken in, then commits the results. `whileChecked` runs at the
    // site's first status, while its check runs; `beforeTakeIn` when its CHECK_DONE arrives,
    // before the window takes it in. False when the queue did not end its work within a minute.
    bool run(TrackedSite* site, const std::function<void()>& whileChecked = nullptr,
             const std::function<void()>& beforeTakeIn = nullptr)
    {
        using namespace std::chrono_literals;
        const std::string url = site->url;
        bool statusSeen = false;
        queue.addSite(site, 0, false);
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (!queueIdle(queue) && std::chrono::steady_clock::now() < limit) {
            timer.tick();
            std::vector<platform::PostedMessage> batch;
            platform::PostedMessage first;
            if (target.inner.waitAndTake(first, 20ms))
                batch.push_back(std::move(first));
            for (auto& m : target.inner.takeAll())
                batch.push_back(std::move(m));
            for (const platform::PostedMessage& m : batch) {
                ThreadInfo* info = queue.threadInfo(static_cast<int>(m.wParam));
                if (m.message == UPDATE_STATUS) {
                    if (!statusSeen && handedOutUrl(*info) == url) {
                        statusSeen = true;
                        if (whileChecked)
                            whileChecked();
                    }
                    intake.updateStatus(info);
                } else if (m.message == CHECK_DONE) {
                    if (beforeTakeIn && handedOutUrl(*info) == url)
                        beforeTakeIn();
                    intake.checkDone(info);
                }
            }
        }
        if (!queueIdle(queue))
            return false;
        intake.commitResults();
        return true;
    }

    static std::string handedOutUrl(ThreadInfo& info)
    {
        ThreadInfoLock lock(info, __FILE__, __LINE__);
        return info.sitecopy ? info.sitecopy->url : std::string();
    }
};
