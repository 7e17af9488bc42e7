/*
 * Checks that the reachability mapping counts only Disconnected as offline, and that a new state
 * object agrees with that mapping, or reports online when it has no backend.
 */
#include <gtest/gtest.h>

#include "GuiTestApp.h"
#include "platform/qt/QtOnlineState.h"

TEST(QtOnlineStateTest, OnlyDisconnectedIsOffline)
{
    using R = QNetworkInformation::Reachability;
    struct Row {
        R reachability;
        bool online;
    } rows[] = {{R::Unknown, true}, {R::Disconnected, false}, {R::Local, true}, {R::Site, true}, {R::Online, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.reachability));
        EXPECT_EQ(platform::reachabilityCountsAsOnline(row.reachability), row.online);
    }
}

TEST(QtOnlineStateTest, StartsWithTheSystemsAnswerOrOnline)
{
    guiTestApp();
    platform::QtOnlineState state;
    // Returning here keeps the last line from dereferencing QNetworkInformation::instance(), which
    // is null until a backend is loaded.
    if (!state.hasBackend()) {
        EXPECT_TRUE(state.isOnline()); // no backend: online
        return;
    }
    EXPECT_EQ(state.isOnline(), platform::reachabilityCountsAsOnline(QNetworkInformation::instance()->reachability()));
}
