#include "platform/WaitCursor.h"

#include <atomic>
#include <mutex>

namespace platform {

namespace {
std::atomic<bool> g_busy{false};
std::mutex g_mutex;
std::function<void(bool)> g_handler;
} // namespace

void setWaitCursor(bool busy)
{
    g_busy = busy;
    std::function<void(bool)> handler;
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        handler = g_handler;
    }
    if (handler)
        handler(busy);
}

bool waitCursorShown() { return g_busy; }

void setWaitCursorHandler(std::function<void(bool)> handler)
{
    std::lock_guard<std::mutex> guard(g_mutex);
    g_handler = std::move(handler);
}

} // namespace platform
