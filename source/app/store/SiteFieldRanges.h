#pragma once
// The ranges that the site editor accepts for a site's numeric settings, each with the value the
// field takes when its text is no number at all. The editor checks its boxes against them, and an
// import of an export file brings every such number read into them, so a value the editor would
// refuse never reaches the data file by the back door.
//
// Constants only; any thread.

#include <climits>

struct SiteFieldRange {
    int low;
    int high;
    int fallback; // the value of a text that holds no number

    constexpr bool contains(int value) const { return value >= low && value <= high; }
    // A number outside the range becomes the nearer end of it.
    constexpr int clamp(int value) const { return value < low ? low : value > high ? high : value; }
};

namespace siteranges {

// "Ignore changes of fewer than N words", the individual and the entire count.
inline constexpr SiteFieldRange WORD_COUNT{1, 999, 1};
// How many links deep a followed page may lie (the editor's depth box).
inline constexpr SiteFieldRange FOLLOW_LINKS_DEPTH{1, 99, 3};
// How deep a sub page lies below its top page (0 for a top page); never beyond the deepest
// depth the editor allows.
inline constexpr SiteFieldRange FOLLOW_LINKS_CURR_DEPTH{0, 99, 3};
// The rows of the pop-up choice: 0 ask, 1 always allow, 2 never allow.
inline constexpr SiteFieldRange POPUPS_ALLOWED{0, 2, 0};
// The e-mail content choice: 0 the page with its changes, 1 the custom plain-text body.
inline constexpr SiteFieldRange EMAIL_CONTENT_TYPE{0, 1, 0};
// The statistics counters (checks, views, updates): shown, never edited, never negative.
inline constexpr SiteFieldRange COUNTER{0, INT_MAX, 0};

} // namespace siteranges
