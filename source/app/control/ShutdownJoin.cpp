/*
 * Bounds the waits at the end of the program: joinAllWithin spreads one limit over several joins,
 * StopInBackground turns a blocking stop into a wait with a limit, and EndDeadline runs a callback
 * when its object outlives a limit.
 */
#include "app/control/ShutdownJoin.h"

#include <thread>

#include "app/util/DebugLog.h"

std::vector<std::string> joinAllWithin(const std::vector<JoinStep>& steps, std::chrono::milliseconds limit)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit;
    std::vector<std::string> stuck;
    for (const JoinStep& step : steps) {
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // With a limit of 5000 ms and a first step that takes 3000, the second gets 2000. Once the
        // time is up, later steps are still asked with 0, so a part that has already ended is not
        // reported.
        if (remaining.count() < 0)
            remaining = std::chrono::milliseconds(0);
        if (!step.join || !step.join(remaining))
            stuck.push_back(step.name);
    }
    return stuck;
}

StopInBackground::StopInBackground(std::function<void()> stopAndJoin)
{
    auto promise = std::make_shared<std::promise<void>>();
    m_done = promise->get_future().share();
    std::thread([promise, stop = std::move(stopAndJoin)]() {
        try {
            if (stop)
                stop();
        } catch (const std::exception& e) {
            debugLog(DBG_BASIC, "StopInBackground: %s", e.what());
        } catch (...) {
            debugLog(DBG_BASIC, "StopInBackground: unknown exception");
        }
        // Set after an exception too, so waitFor tells that the call ended, not that it succeeded.
        promise->set_value();
    }).detach();
}

bool StopInBackground::waitFor(std::chrono::milliseconds limit)
{
    return m_done.wait_for(limit) == std::future_status::ready;
}

EndDeadline::EndDeadline(std::chrono::milliseconds limit, std::function<void()> expired)
    : m_thread([this, limit, expired = std::move(expired)]() {
          {
              std::unique_lock<std::mutex> lock(m_mutex);
              // The flag is tested before waiting, so a cancel made before this thread got here is
              // not missed.
              if (m_cancel.wait_for(lock, limit, [this] { return m_cancelled; }))
                  return;
          }
          if (expired)
              expired();
      })
{
}

EndDeadline::~EndDeadline()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancelled = true;
    }
    m_cancel.notify_all();
    m_thread.join();
}
