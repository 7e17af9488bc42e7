#pragma once
// Word count of a change text, for the differ's per-change minimum and its changed-word sum.
// A private stand-in until the shared utility lands; it follows the same rule, so it can be
// replaced by a plain call. Pure function, callable from any thread.

#include <string_view>

namespace diff {

// Runs of word characters: "'", "-", digits, ASCII letters, "`" and non-ASCII letters (one
// character however many UTF-8 bytes it takes). A word character directly after "\" does not
// start a new word.
int countChangeWords(std::string_view text);

} // namespace diff
