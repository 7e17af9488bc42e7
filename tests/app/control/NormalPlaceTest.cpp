#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/control/NormalPlace.h"

namespace {

// A 1600 × 1000 work area; a window manager's frame adds a title bar of 19 and borders of 1.
const ScreenRect kArea{0, 0, 1600, 1000};

struct Step {
    ScreenRect place;
    ScreenRect frame;
};

Step framed(int left, int top, int width, int height)
{
    return {{left, top, width, height}, {left - 1, top - 19, width + 2, height + 20}};
}

// Maximised: no side borders, the frame fills the work area.
const Step kMaximized{{0, 19, 1600, 981}, {0, 0, 1600, 1000}};

std::string text(const ScreenRect& r)
{
    return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.left) + "+" +
           std::to_string(r.top);
}

} // namespace

TEST(NormalPlaceTest, TheNormalPlaceIsTheLatestThatDidNotCoverTheWorkArea)
{
    const ScreenRect opening{416, 230, 767, 540};
    const ScreenRect own{256, 106, 767, 620};
    struct Row {
        const char* name;
        std::vector<Step> seen;
        ScreenRect expected;
    } rows[] = {
        {"only the opening place", {}, opening},
        {"resized by the user", {framed(256, 106, 767, 620)}, own},
        {"resized, then moved", {framed(256, 106, 767, 620), framed(300, 150, 767, 620)}, {300, 150, 767, 620}},
        // The window manager's resize came before its word that the window is maximised.
        {"resized, then maximised", {framed(256, 106, 767, 620), kMaximized}, own},
        {"moved, then maximised", {framed(300, 150, 767, 540), kMaximized}, {300, 150, 767, 540}},
        // A new native window, mapped at the maximised size without the maximised state, moved
        // by the window manager as it frames it.
        {"mapped at full size, then moved", {kMaximized, framed(0, 40, 1600, 981)}, opening},
        {"maximised, then resized by the user", {kMaximized, framed(100, 100, 900, 700)}, {100, 100, 900, 700}},
        {"sized by the user to cover the area twice",
         {framed(1, 19, 1600, 981), framed(1, 19, 1598, 990)},
         {1, 19, 1598, 990}},
        // A place covers the work area only when it fills both its width and its height.
        {"as wide as the area, shorter", {framed(1, 19, 1598, 700)}, {1, 19, 1598, 700}},
        {"as tall as the area, narrower", {framed(300, 19, 900, 981)}, {300, 19, 900, 981}},
        // A change of one side alone is a resize: the place before it is the one to fall back on.
        {"made as tall as the area, then maximised", {framed(100, 19, 1000, 981), kMaximized}, {100, 19, 1000, 981}},
        {"made as wide as the area, then maximised", {framed(0, 100, 1600, 700), kMaximized}, {0, 100, 1600, 700}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NormalPlace place;
        place.start(opening);
        for (const Step& step : row.seen)
            place.seen(step.place, step.frame, kArea);
        EXPECT_EQ(place.place(), row.expected) << text(place.place());
    }
}

TEST(NormalPlaceTest, ACoveringPlaceWithNothingBeforeItIsKept)
{
    NormalPlace place;
    place.seen(kMaximized.place, kMaximized.frame, kArea);
    EXPECT_EQ(place.place(), kMaximized.place);
    // A window that opens covering the work area has no other place to go back to.
    place.start(kMaximized.place);
    EXPECT_EQ(place.place(), kMaximized.place);
}
