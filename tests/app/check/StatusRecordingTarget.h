// Passes messages on to the test's queue; on UPDATE_STATUS it also notes the status text the
// worker published with it, and the address of the site it was checking (the worker posts right
// after publishing, on its own thread).

#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/check/DownloadQueue.h"
#include "app/check/ThreadInfo.h"
#include "app/messages/MainMessages.h"
#include "platform/MessageTarget.h"

class StatusRecordingTarget : public platform::MessageTarget {
public:
    bool post(int message, intptr_t wParam, intptr_t lParam,
              std::unique_ptr<platform::MessagePayload> payload) override
    {
        if (message == UPDATE_STATUS && queue) {
            if (ThreadInfo* info = queue->threadInfo(static_cast<int>(wParam))) {
                ThreadInfoLock lock(*info, __FILE__, __LINE__);
                std::lock_guard<std::mutex> guard(m_mutex);
                m_statuses.emplace_back(info->sitecopy ? info->sitecopy->url : std::string(), info->statusText);
            }
        }
        return inner.post(message, wParam, lParam, std::move(payload));
    }
    // The statuses published since the last call, in order.
    std::vector<std::string> takeStatuses()
    {
        std::vector<std::string> texts;
        for (auto& [url, text] : take())
            texts.push_back(std::move(text));
        return texts;
    }
    // The statuses each address's checks published since the last call.
    std::map<std::string, std::vector<std::string>> takeStatusesByUrl()
    {
        std::map<std::string, std::vector<std::string>> byUrl;
        for (auto& [url, text] : take())
            byUrl[url].push_back(std::move(text));
        return byUrl;
    }

    platform::QueueMessageTarget inner;
    DownloadQueue* queue = nullptr;

private:
    std::vector<std::pair<std::string, std::string>> take()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return std::exchange(m_statuses, {});
    }

    std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> m_statuses;
};
