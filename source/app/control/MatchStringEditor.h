#pragma once
// What the match-string editor decides: whether OK may close with the entered texts, and what its
// Test button reports. The test runs the match string exactly as a check's change filter does
// (diff::matchOnce). No state; user-interface thread.

#include <string>
#include <vector>

namespace matchstring {

struct Reply {
    enum class Kind { None, Warning, Notice };
    Kind kind = Kind::None;
    std::string message;
    std::string focus; // object name of the control to focus; empty: leave the focus
};

// OK: the match string and the description must not be empty (blanks count as content), and the
// match string must compile. Kind::None means the dialog may close.
Reply checkOk(const std::string& matchString, const std::string& description);

// Test: runs the match string on the memo's lines joined by CR LF (no break after the last line).
// A memo without lines is refused; a single empty line is a subject like any other.
Reply test(const std::string& matchString, const std::vector<std::string>& memoLines);

} // namespace matchstring
