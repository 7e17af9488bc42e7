#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/OnlineState.h"

TEST(OnlineStateTest, StartsOnlineAndReportsOnlyChanges)
{
    platform::ManualOnlineState state;
    std::vector<bool> reported;
    state.setListener([&](bool online) { reported.push_back(online); });
    EXPECT_TRUE(state.isOnline());
    state.setOnline(true);
    state.setOnline(false);
    state.setOnline(false);
    state.setOnline(true);
    EXPECT_TRUE(state.isOnline());
    EXPECT_EQ(reported, (std::vector<bool>{false, true}));
    state.setListener(nullptr);
    state.setOnline(false);
    EXPECT_EQ(reported.size(), 2u);
    EXPECT_FALSE(state.isOnline());
}

TEST(OnlineStateTest, ReadFromOtherThreads)
{
    platform::ManualOnlineState state;
    state.setOnline(false);
    bool seen = true;
    std::thread reader([&]() { seen = state.isOnline(); });
    reader.join();
    EXPECT_FALSE(seen);
}
