/*
 * Exercises QtMessageDispatcher through its post, registerHandler and close calls, with handlers
 * running while the test thread pumps the Qt event loop. Posted messages stay queued until
 * pumpUntil or processEvents runs, so the tests can check the backlog before any handler is
 * called. Payload ownership is tracked by one static counter shared by the tests, so a payload
 * leaked in one would upset the exact counts in the next.
 */
#include "platform/qt/QtMessageDispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QThread>

#include "GuiTestApp.h"
#include "app/messages/MainMessages.h"

namespace {

using platform::PostedMessage;
using platform::QtMessageDispatcher;

// A payload that counts how many of its kind are alive.
struct CountedPayload : platform::MessagePayload {
    // Atomic because payloads may be created on a poster thread while the count is read on the GUI
    // thread.
    static inline std::atomic<int> alive{0};
    CountedPayload() { ++alive; }
    ~CountedPayload() override { --alive; }
};

// Runs the GUI event loop until `done` holds or a generous bound passes.
template <typename Pred>
bool pumpUntil(Pred done)
{
    // The limit is checked only between passes, so a handler that blocks is not cut short. The
    // steady clock keeps the bound unaffected by changes to the system time.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

TEST(QtMessageDispatcherTest, PostsFromManyThreadsKeepPerPosterOrderOnTheGuiThread)
{
    guiTestApp();
    QtMessageDispatcher dispatcher;
    constexpr int kThreads = 4;
    constexpr int kPosts = 10000;
    // Indexed by the poster number sent in wParam. Starting at -1 makes 0 the first value expected
    // from each poster.
    std::vector<intptr_t> lastSeen(kThreads, -1);
    int handled = 0;
    int outOfOrder = 0;
    int offThread = 0;
    QThread* gui = QThread::currentThread();
    dispatcher.registerHandler(UPDATE_STATUS, [&](PostedMessage& m) {
        if (QThread::currentThread() != gui)
            ++offThread;
        // If a poster's 5 were lost, 6 would arrive while lastSeen is 4, and 6 != 4 + 1 counts one
        // error. The lost post would also keep handled below 40000, so the pump would time out.
        if (m.lParam != lastSeen[m.wParam] + 1)
            ++outOfOrder;
        lastSeen[m.wParam] = m.lParam;
        ++handled;
    });
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&dispatcher, t] {
            for (int i = 0; i < kPosts; ++i)
                dispatcher.post(UPDATE_STATUS, t, i);
        });
    for (auto& p : posters)
        p.join();
    ASSERT_TRUE(pumpUntil([&] { return handled == kThreads * kPosts; })) << handled;
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(offThread, 0);
    for (intptr_t last : lastSeen)
        EXPECT_EQ(last, kPosts - 1);
}

TEST(QtMessageDispatcherTest, PayloadIsFreedAfterHandlingAndAfterAnEarlyReturn)
{
    guiTestApp();
    QtMessageDispatcher dispatcher;
    int seenAlive = -1;
    int calls = 0;
    dispatcher.registerHandler(MAIL_QUEUE_POPUP, [&](PostedMessage& m) {
        ++calls;
        seenAlive = CountedPayload::alive;
        if (m.wParam == 1)
            return; // early return: the record is still freed with the event
        auto taken = std::move(m.payload); // a handler may take the record and drop it itself
    });
    dispatcher.registerHandler(MAIL_QUEUE_POPUP + 1, [&](PostedMessage&) {
        ++calls;
        // The dispatcher has to contain this exception: if it escaped through processEvents, the
        // test would fail before reaching its checks.
        throw std::runtime_error("handler failed");
    });
    dispatcher.post(MAIL_QUEUE_POPUP, 0, 0, std::make_unique<CountedPayload>());
    dispatcher.post(MAIL_QUEUE_POPUP, 1, 0, std::make_unique<CountedPayload>());
    dispatcher.post(MAIL_QUEUE_POPUP + 1, 0, 0, std::make_unique<CountedPayload>());
    // Nothing has pumped the loop yet, so all three records are still queued.
    EXPECT_EQ(CountedPayload::alive, 3);
    ASSERT_TRUE(pumpUntil([&] { return calls == 3 && CountedPayload::alive == 0; }))
        << calls << " " << CountedPayload::alive;
    EXPECT_GE(seenAlive, 1); // the record was alive while its handler ran
}

TEST(QtMessageDispatcherTest, PendingPayloadsDieWithTheDispatcherAndLatePostsAreRefused)
{
    guiTestApp();
    // Declared outside the inner scope so that it outlives the dispatcher whose handler refers to
    // it.
    int calls = 0;
    {
        QtMessageDispatcher dispatcher;
        dispatcher.registerHandler(RENAME_GROUP, [&](PostedMessage&) { ++calls; });
        std::thread poster([&] {
            for (int i = 0; i < 50; ++i)
                dispatcher.post(RENAME_GROUP, 0, 0, std::make_unique<CountedPayload>());
        });
        poster.join();
        // Joining the poster first makes the count exact.
        EXPECT_EQ(CountedPayload::alive, 50);
        dispatcher.close();
        EXPECT_FALSE(dispatcher.post(RENAME_GROUP, 0, 0, std::make_unique<CountedPayload>()));
        EXPECT_EQ(CountedPayload::alive, 50); // the refused record is gone at once
    }
    EXPECT_EQ(CountedPayload::alive, 0);
    // Pumps once after the dispatcher is gone, to show that no leftover event still reaches the
    // handler.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

TEST(QtMessageDispatcherTest, NumbersTheMainWindowDoesNotHandleCallNothing)
{
    guiTestApp();
    QtMessageDispatcher dispatcher(mainWindowHandles);
    std::vector<int> called;
    const auto record = [&](PostedMessage& m) { called.push_back(m.message); };
    for (int n = INIT_APPLICATION; n <= SET_PAUSE_STATE; ++n) {
        const bool refused = (n >= 3032 && n <= 3034) || n == 3041;
        EXPECT_EQ(dispatcher.registerHandler(n, record), !refused) << n;
    }
    EXPECT_FALSE(dispatcher.registerHandler(3099, record));
    EXPECT_TRUE(dispatcher.registerHandler(WM_SYSCOMMAND, record));
    // Posting an unhandled number still returns true; its payload is simply freed without a call.
    // The last check on called holds only if 3024 and 3051 lie outside the registration loop,
    // since record would otherwise run for them.
    for (int n : {3032, 3033, 3034, 3041, 3099, 3024, 3051})
        EXPECT_TRUE(dispatcher.post(n, 0, 0, std::make_unique<CountedPayload>()));
    // Posted last from the same thread, so per-poster order puts it behind the unhandled numbers
    // and its arrival shows they have been passed over.
    dispatcher.post(STOP_CHECKING);
    ASSERT_TRUE(pumpUntil([&] { return !called.empty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(called, std::vector<int>{STOP_CHECKING});
    EXPECT_EQ(CountedPayload::alive, 0);
}

} // namespace
