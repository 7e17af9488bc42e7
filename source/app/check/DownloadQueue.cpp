#include "app/check/DownloadQueue.h"

#include "app/messages/MainMessages.h"
#include "app/store/Configuration.h"
#include "app/store/Preferences.h"
#include "app/store/TrackedSite.h"
#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"
#include "platform/CheckedMutex.h"
#include "platform/MessageTarget.h"
#include "platform/Timer.h"

namespace {

// Holds the queue's lock for a scope.
class QueueLock {
public:
    QueueLock(DownloadQueue& queue, const char* file, int line)
        : m_queue(queue), m_file(file), m_line(line), m_locked(queue.LockQueue(file, line))
    {
    }
    ~QueueLock()
    {
        if (m_locked)
            m_queue.UnlockQueue(m_file, m_line);
    }
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;

private:
    DownloadQueue& m_queue;
    const char* m_file;
    int m_line;
    bool m_locked;
};

} // namespace

DownloadQueue::DownloadQueue(Configuration& config, platform::MessageTarget& target, platform::Timer& timer,
                             CheckBody body)
    : m_config(config)
    , m_target(target)
    , m_timer(timer)
    , m_body(std::move(body))
{
    m_timer.stop();
    m_timer.setInterval(kTickMilliseconds);
    m_timer.setCallback([this] { OnQueueTimer(); });
    createMissingWorkers();
}

DownloadQueue::~DownloadQueue()
{
    stop();
    m_timer.setCallback(nullptr);
}

int DownloadQueue::maxWorkers() const
{
    const int n = m_config.preferencesSnapshot()->dl_max_concurrent;
    return n >= 1 && n <= kMaxWorkers ? n : 5; // the load's rule for a value out of range
}

void DownloadQueue::createMissingWorkers()
{
    const int n = maxWorkers();
    for (int i = 0; i < n; ++i) {
        if (threads[i])
            continue;
        threadInfos[i] = std::make_unique<ThreadInfo>(i);
        threads[i] = std::make_unique<TCheckThread>(threadInfos[i].get(), m_body, m_target, m_roundCounter);
    }
}

bool DownloadQueue::addSite(TrackedSite* site, int64_t scheduledTime, bool forceParse)
{
    // Queuing looks at every idle worker's record: a caller holding one would wait for itself.
    platform::expectNoCheckedLock("A site queued", __FILE__, __LINE__);
    if (m_stopped)
        return true;
    cancelling = false;
    createMissingWorkers();
    {
        QueueLock lock(*this, __FILE__, __LINE__);
        const bool beingChecked = checking(site);
        auto queued = queuedIds.find(site->id);
        if (queued != queuedIds.end() && queued->second != site) {
            // A deleted site's record that had this id: it would be dropped at hand-out anyway.
            TrackedSite* old = queued->second;
            std::erase(siteQueue, old);
            queuedIds.erase(queued);
            queued = queuedIds.end();
        }
        const bool already = beingChecked || queued != queuedIds.end();
        if (beingChecked)
            debugLog(DBG_BASIC, "DownloadQueue::TCheckThread::addSite[%p]: BEING CHECKED - Not adding",
                     static_cast<void*>(this));
        else if (already)
            debugLog(DBG_BASIC, "DownloadQueue::TCheckThread::addSite[%p]: ALREADY QUEUED - Not adding",
                     static_cast<void*>(this));
        showActiveDownloadCount(static_cast<int>(queuedIds.size()) + (already ? 0 : 1));
        if (!already) {
            site->scheduled_time = scheduledTime;
            site->force_parse = forceParse;
            siteQueue.push_back(site);
            queuedIds[site->id] = site;
            site->status_text = "Download queued";
        }
        // A worker waiting for work gets the site at the next pass of the event loop rather than
        // a tick later; the tick after that is the usual one again.
        if (!paused && freeWorker()) {
            m_timer.stop();
            m_timer.setInterval(0);
        }
    }
    m_timer.start();
    return true;
}

bool DownloadQueue::freeWorker()
{
    for (int i = 0; i < kMaxWorkers; ++i) {
        if (!threads[i] || !threads[i]->isIdle())
            continue;
        ThreadInfoLock lock(*threadInfos[i], __FILE__, __LINE__);
        if (!threadInfos[i]->sitecopy)
            return true;
    }
    return false;
}

bool DownloadQueue::workerBusy(int slot)
{
    if (!threads[slot])
        return false;
    if (!threads[slot]->isIdle())
        return true;
    ThreadInfoLock lock(*threadInfos[slot], __FILE__, __LINE__);
    return threadInfos[slot]->sitecopy != nullptr;
}

void DownloadQueue::OnQueueTimer()
{
    m_timer.stop();
    m_timer.setInterval(kTickMilliseconds);
    if (m_stopped)
        return;
    QueueLock lock(*this, __FILE__, __LINE__);
    m_target.post(SET_STOP_STATE, static_cast<intptr_t>(queuedIds.size()));

    if (!siteQueue.empty() && !paused) {
        for (int i = 0; i < kMaxWorkers && !siteQueue.empty(); ++i) {
            if (!threads[i])
                continue;
            ThreadInfo& info = *threadInfos[i];
            ThreadInfoLock recordLock(info, __FILE__, __LINE__);
            if (!threads[i]->isIdle() || info.sitecopy)
                continue;
            TrackedSite* site = siteQueue.front();
            siteQueue.pop_front();
            queuedIds.erase(site->id);
            if (site->deleted) {
                --i; // the slot is still free for the next site
                continue;
            }
            if (threads[i]->handleSite(site, m_config))
                checkedIds.emplace(site->id, site);
        }
    }

    showActiveDownloadCount(static_cast<int>(queuedIds.size()));
    int busy = 0;
    for (int i = 0; i < kMaxWorkers; ++i)
        busy += workerBusy(i) ? 1 : 0;
    if (busy > 0 || paused || !siteQueue.empty())
        m_timer.start();
    if (busy == 0)
        m_target.post(DOWNLOAD_COMPLETE, m_roundCounter.exchange(0));
}

bool DownloadQueue::checking(const TrackedSite* site) const
{
    auto [first, last] = checkedIds.equal_range(site->id);
    for (auto it = first; it != last; ++it)
        if (it->second == site)
            return true;
    return false;
}

void DownloadQueue::slotFreed(const std::string& siteId, const TrackedSite* record)
{
    QueueLock lock(*this, __FILE__, __LINE__);
    std::erase_if(checkedIds, [&](const auto& entry) {
        return entry.first == siteId && (record == nullptr || entry.second == record);
    });
    if (m_stopped)
        return;
    if (siteQueue.empty() || paused)
        return;
    tickAtOnce();
}

void DownloadQueue::removeSite(const std::string& siteId)
{
    QueueLock lock(*this, __FILE__, __LINE__);
    if (queuedIds.erase(siteId) != 0)
        std::erase_if(siteQueue, [&siteId](const TrackedSite* site) { return site->id == siteId; });
    if (checkedIds.count(siteId) == 0)
        return;
    for (auto& info : threadInfos) {
        if (!info)
            continue;
        ThreadInfoLock recordLock(*info, __FILE__, __LINE__);
        if (info->sitecopy && info->sitecopy->id == siteId)
            info->cancel = true;
    }
}

void DownloadQueue::removeSites(const std::unordered_set<std::string>& siteIds)
{
    QueueLock lock(*this, __FILE__, __LINE__);
    bool queued = false;
    for (const std::string& id : siteIds)
        queued = queuedIds.erase(id) != 0 || queued;
    if (queued)
        std::erase_if(siteQueue, [&siteIds](const TrackedSite* site) { return siteIds.count(site->id) != 0; });
    for (auto& info : threadInfos) {
        if (!info)
            continue;
        ThreadInfoLock recordLock(*info, __FILE__, __LINE__);
        if (info->sitecopy && siteIds.count(info->sitecopy->id) != 0 && checkedIds.count(info->sitecopy->id) != 0)
            info->cancel = true;
    }
}

bool DownloadQueue::isBusy(const std::string& siteId)
{
    QueueLock lock(*this, __FILE__, __LINE__);
    auto queued = queuedIds.find(siteId);
    if (queued != queuedIds.end() && !queued->second->deleted)
        return true;
    auto [first, last] = checkedIds.equal_range(siteId);
    for (auto it = first; it != last; ++it)
        if (!it->second->deleted)
            return true;
    return false;
}

void DownloadQueue::cancelAll(bool shutdown)
{
    cancelling = true;
    QueueLock lock(*this, __FILE__, __LINE__);
    for (auto& info : threadInfos)
        if (info)
            info->cancel = true;
    siteQueue.clear();
    queuedIds.clear();
    paused = false;
    autoPaused = false;
    m_target.post(SET_PAUSE_STATE, 0);
    for (auto& info : threadInfos)
        if (info)
            info->shutdown = shutdown;
    if (shutdown)
        m_timer.stop();
    else
        m_timer.start();
}

void DownloadQueue::stop()
{
    if (m_stopped)
        return;
    cancelAll(true);
    m_stopped = true;
    m_timer.stop();
    // Ask every worker first, so running downloads end side by side, then join each.
    for (auto& info : threadInfos)
        if (info)
            info->shutdown = true;
    for (auto& thread : threads)
        if (thread)
            thread->stop();
    for (auto& thread : threads)
        thread.reset();
    // The records stay until the queue goes: a check that ended during the join has posted
    // CHECK_DONE, and its results are taken in from its record after the join.
}

void DownloadQueue::setPaused(bool p, bool autoP)
{
    const bool resumed = paused && !p;
    paused = p;
    autoPaused = autoP;
    if (!resumed || m_stopped)
        return;
    // The sites that waited out the pause (all of them, after "Check all sites") go to the free
    // workers at the next pass of the event loop rather than a tick later.
    QueueLock lock(*this, __FILE__, __LINE__);
    if (siteQueue.empty() || !freeWorker())
        return;
    tickAtOnce();
}

void DownloadQueue::tickAtOnce()
{
    m_timer.stop();
    m_timer.setInterval(0);
    m_timer.start();
}

int DownloadQueue::showActiveDownloadCount(int queued)
{
    int count = 0;
    for (const auto& thread : threads)
        if (thread && !thread->isIdle())
            ++count;
    m_target.post(SHOW_ACTIVE_DOWNLOAD_COUNT, queued, count);
    return count;
}

int DownloadQueue::queuedCount()
{
    QueueLock lock(*this, __FILE__, __LINE__);
    return static_cast<int>(queuedIds.size());
}

ThreadInfo* DownloadQueue::threadInfo(int slot) const
{
    return slot >= 0 && slot < kMaxWorkers ? threadInfos[slot].get() : nullptr;
}

std::string DownloadQueue::queueStatusText()
{
    std::string text = "Download Queue status\n=====================\n";
    const int n = maxWorkers();
    for (int i = 0; i < n; ++i) {
        text += "Thread " + std::to_string(i) + ":\n";
        ThreadInfo* info = threadInfos[i].get();
        if (!info) {
            text += "   No threadInfo object";
        } else {
            ThreadInfoLock lock(*info, __FILE__, __LINE__);
            if (info->sharedSite)
                text += "   URL...: " + info->sharedSiteUrl + "\n   Action: " + info->actionText;
        }
        text += "\n";
    }
    text += "\n";
    return text;
}

bool DownloadQueue::LockQueue(const char* file, int line)
{
    const void* handle = &Mutex_Queue;
    debugLog(DBG_CHECK_QUEUE_LOCK, "DownloadQueue::LockQueue: BEGIN Lock [%p] (%s:%d)", handle, file, line);
    Mutex_Queue.lock();
    holdMessageBoxes();
    debugLog(DBG_CHECK_QUEUE_LOCK, "DownloadQueue::LockQueue: END Lock [%p] (%s:%d)", handle, file, line);
    return true;
}

bool DownloadQueue::UnlockQueue(const char* file, int line)
{
    const void* handle = &Mutex_Queue;
    debugLog(DBG_CHECK_QUEUE_LOCK, "DownloadQueue::UnlockQueue: BEGIN Lock [%p] (%s:%d)", handle, file, line);
    Mutex_Queue.unlock();
    releaseMessageBoxes();
    debugLog(DBG_CHECK_QUEUE_LOCK, "DownloadQueue::UnlockQueue: END Lock [%p] (%s:%d)", handle, file, line);
    return true;
}
