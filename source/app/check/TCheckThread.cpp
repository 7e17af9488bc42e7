#include "app/check/TCheckThread.h"

#include <new>
#include <string>

#include "app/check/ThreadInfo.h"
#include "app/messages/MainMessages.h"
#include "app/store/Configuration.h"
#include "app/util/DebugLog.h"
#include "platform/MessageTarget.h"

TCheckThread::TCheckThread(ThreadInfo* info, CheckBody body, platform::MessageTarget& target,
                           std::atomic<int>& roundCounter)
    : m_info(info)
    , m_body(std::move(body))
    , m_target(target)
    , m_roundCounter(roundCounter)
{
    m_thread = std::make_unique<platform::WorkerThread>([this](platform::WorkerThread& self) { Execute(self); });
}

TCheckThread::~TCheckThread()
{
    stop();
}

void TCheckThread::stop()
{
    if (m_info)
        m_info->shutdown = true;
    m_thread->stopAndJoin();
}

bool TCheckThread::downloadCancelled() const
{
    // A deleted site's check (and the Stop command) ends its transfer too, not only at the next
    // cancel test: a slow download of a mistyped address would hold the worker for minutes.
    return m_info == nullptr || m_info->shutdown.load() || m_info->cancel.load() || m_thread->stopRequested();
}

bool TCheckThread::handleSite(TrackedSite* site, Configuration& config)
{
    if (!m_info)
        return false;
    m_info->init();
    try {
        m_info->sitecopy = std::make_unique<TrackedSite>(*site);
        m_info->handedOut = std::make_unique<const TrackedSite>(*site);
        m_info->sharedSite = site;
        m_info->sharedSiteUrl = site->url;
        m_info->analysisGeneration = config.analysisGeneration.load();
        if (m_info->sitecopy->parent_id != 0) {
            if (TrackedSite* root = findRootOfParentChain(config.siteList, m_info->sitecopy->parent_id)) {
                debugLog(DBG_BASIC, "Root site is %s", root->url.c_str());
                m_info->parent_sitecopy = std::make_unique<TrackedSite>(*root);
            }
        }
    } catch (const std::bad_alloc&) {
        debugLog(DBG_BASIC, "DownloadQueue::TCheckThread::handleSite[%p]: Allocating TrackedSite FAILED - out of memory",
                 static_cast<void*>(this));
        m_info->init(); // the site is dropped unchecked; the slot stays free
        return false;
    }
    m_running = true;
    m_thread->resume();
    return true;
}

void TCheckThread::Execute(platform::WorkerThread& self)
{
    // Idle until handed a site; suspend() returns false once the worker must end.
    while (self.suspend()) {
        if (m_info->shutdown)
            break;
        m_info->setAction("TCheckThread::Execute: Thread woke up");
        try {
            if (m_body)
                m_body(*this, *m_info);
        } catch (const std::exception& e) {
            debugLog(DBG_DOWNLOAD_QUEUE, "TCheckThread::Execute[%p (%4d)]: CAUGHT EXCEPTION in CheckSite: %s",
                     static_cast<void*>(this), __LINE__, e.what());
        } catch (...) {
            debugLog(DBG_DOWNLOAD_QUEUE, "TCheckThread::Execute[%p (%4d)]: CAUGHT EXCEPTION in CheckSite",
                     static_cast<void*>(this), __LINE__);
        }
        m_info->done = true;
        m_info->setAction("TCheckThread::Execute: Suspending thread");
        // Idle before the main window hears of it, so the tick after CHECK_DONE sees a free slot.
        m_running = false;
        m_target.post(CHECK_DONE, m_info->threadNum);
    }
}

TrackedSite* findRootOfParentChain(TrackedSite* siteList, int parentId)
{
    auto find = [siteList](int id) -> TrackedSite* {
        const std::string text = std::to_string(id);
        for (TrackedSite* s = siteList; s; s = s->next)
            if (!s->deleted && s->id == text)
                return s;
        return nullptr;
    };
    size_t siteCount = 0;
    for (TrackedSite* s = siteList; s; s = s->next)
        ++siteCount;

    TrackedSite* found = nullptr;
    int wanted = parentId;
    for (size_t step = 0; step <= siteCount; ++step) {
        TrackedSite* parent = find(wanted);
        if (!parent) {
            if (found) {
                // The chain is broken above `found`: it becomes a root of its own.
                found->parent_id = 0;
                if (found->follow_links != 0 && found->follow_links_max_depth > 1)
                    --found->follow_links_max_depth;
            }
            return found;
        }
        found = parent;
        if (parent->parent_id == 0)
            return parent;
        wanted = parent->parent_id;
    }
    debugLog(DBG_BASIC, "findRootOfParentChain: parent ids of site %d form a cycle; no root", parentId);
    return nullptr;
}
