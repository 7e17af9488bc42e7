#pragma once
// Building blocks of the page differ: the joined-text form in which two line lists are handed
// over, its splitting back into lines, the splitting of a line into words, and the 64-bit line
// key. Everything here is a pure function of its arguments and may be called from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace diff {

// Two bytes 0x01 0x01 end every line of a joined text, the last one included.
inline constexpr std::string_view kLineSeparator{"\x01\x01", 2};

namespace detail {
inline constexpr std::array<bool, 256> kWordSeparators = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : {' ', '\t', '=', ',', '.', '!', '?'})
        table[c] = true;
    return table;
}();
} // namespace detail

// Bytes that separate words: space, TAB, '=', ',', '.', '!', '?'.
inline bool isWordSeparator(unsigned char c) { return detail::kWordSeparators[c]; }

enum class SplitMode {
    WordsOnly,          // maximal runs of non-separator bytes; separators dropped
    WordsAndSeparators, // alternating runs of both kinds; joined they give back the text
};

// Splits `text` into words. A text that begins with a separator yields an empty first token;
// an empty text (or, in WordsOnly mode, one made only of separators) yields one empty token.
// The views point into `text`, which must outlive them.
std::vector<std::string_view> splitWords(std::string_view text, SplitMode mode);

// Calls f(word) for each token that splitWords(text, SplitMode::WordsOnly) gives, in order,
// without building the list.
template <class F>
void forEachWord(std::string_view text, F&& f)
{
    const size_t n = text.size();
    if (n == 0 || isWordSeparator(static_cast<unsigned char>(text[0])))
        f(text.substr(0, 0));
    size_t pos = 0;
    while (pos < n) {
        if (isWordSeparator(static_cast<unsigned char>(text[pos]))) {
            ++pos;
            continue;
        }
        const size_t start = pos;
        while (pos < n && !isWordSeparator(static_cast<unsigned char>(text[pos])))
            ++pos;
        f(text.substr(start, pos - start));
    }
}

// The number of tokens forEachWord(text, ...) gives, counted without taking them out.
inline int countWordTokens(std::string_view text)
{
    if (text.empty())
        return 1;
    int count = isWordSeparator(static_cast<unsigned char>(text[0])) ? 1 : 0;
    bool afterSeparator = true;
    for (const char c : text) {
        const bool separator = isWordSeparator(static_cast<unsigned char>(c));
        count += afterSeparator && !separator ? 1 : 0;
        afterSeparator = separator;
    }
    return count;
}

// Bob Jenkins' lookup3 hashlittle2 over `length` bytes; *pc and *pb are the seeds on entry
// and the two results on return.
void hashLittle2(const void* key, size_t length, uint32_t* pc, uint32_t* pb);

// The line key: hashlittle2 with seeds pc = 47, pb = 0, returned as pb:pc.
uint64_t lineHash64(std::string_view line);

// Every line followed by the separator, as one text. Like the byte buffer it stands for, the
// text is read up to its first zero byte.
std::string stringListToJoinedText(const std::vector<std::string>& lines);

// Splits a joined text back into lines: each piece before a separator is a line, and a
// non-empty remainder after the last separator is one more line.
std::vector<std::string> tokenizeLines(std::string_view joined);

// True when a list must go through the joined form to be read as the differ reads it (a line
// holds a separator byte or a zero byte, so joining and splitting would not give it back).
bool needsJoinedForm(const std::vector<std::string>& lines);

} // namespace diff
