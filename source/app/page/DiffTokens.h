#pragma once
// Building blocks of the page differ: the joined-text form in which two line lists are handed
// over, its splitting back into lines, the splitting of a line into words, and the 64-bit line
// key. Everything here is a pure function of its arguments and may be called from any thread.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace detail {
// The separator bytes among the 16 at `p` (of which the first `valid` belong to the text; the
// others count as separators), one bit per byte.
inline uint32_t separatorMask(const char* p, size_t valid)
{
    char block[16];
    if (valid < 16) {
        std::memset(block, ' ', sizeof block);
        std::memcpy(block, p, valid);
        p = block;
    }
#if defined(__SSE2__)
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto is = [x](char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
    const __m128i m = _mm_or_si128(_mm_or_si128(_mm_or_si128(is(' '), is('\t')), _mm_or_si128(is('='), is(','))),
                                   _mm_or_si128(_mm_or_si128(is('.'), is('!')), is('?')));
    return static_cast<uint32_t>(_mm_movemask_epi8(m));
#else
    uint32_t mask = 0;
    for (int i = 0; i < 16; ++i)
        mask |= uint32_t{isWordSeparator(static_cast<unsigned char>(p[i]))} << i;
    return mask;
#endif
}

// Calls word(start, end) for each maximal run of non-separator bytes of `text`, 16 bytes at a
// time: each change between a separator and a word byte is one bit of a mask.
template <class F>
void forEachRun(std::string_view text, F&& word)
{
    const size_t n = text.size();
    size_t start = 0;
    bool inWord = false;
    for (size_t base = 0; base < n; base += 16) {
        const uint32_t separators = separatorMask(text.data() + base, n - base);
        // Bit i: byte i - 1 is a separator (the byte before the text counts as one).
        const uint32_t before = (separators << 1) | (inWord ? 0u : 1u);
        for (uint32_t change = (separators ^ before) & 0xFFFFu; change != 0; change &= change - 1) {
            const size_t at = base + static_cast<size_t>(std::countr_zero(change));
            if (!inWord)
                start = at;
            else
                word(start, at);
            inWord = !inWord;
        }
    }
    if (inWord)
        word(start, n);
}
} // namespace detail

// Calls f(word) for each token that splitWords(text, SplitMode::WordsOnly) gives, in order,
// without building the list.
template <class F>
void forEachWord(std::string_view text, F&& f)
{
    if (text.empty() || isWordSeparator(static_cast<unsigned char>(text[0])))
        f(text.substr(0, 0));
    detail::forEachRun(text, [&](size_t start, size_t end) { f(text.substr(start, end - start)); });
}

// The number of tokens forEachWord(text, ...) gives, counted without taking them out: the
// bytes that start a run of word bytes, 16 at a time.
inline int countWordTokens(std::string_view text)
{
    int count = text.empty() || isWordSeparator(static_cast<unsigned char>(text[0])) ? 1 : 0;
    const size_t n = text.size();
    uint32_t lastSeparator = 1; // the byte before the text counts as a separator
    for (size_t base = 0; base < n; base += 16) {
        const uint32_t separators = detail::separatorMask(text.data() + base, n - base);
        const uint32_t starts = ~separators & ((separators << 1) | lastSeparator) & 0xFFFFu;
        count += std::popcount(starts);
        lastSeparator = (separators >> 15) & 1u;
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
std::string stringListToJoinedText(const std::vector<std::string_view>& lines);

// Splits a joined text back into lines: each piece before a separator is a line, and a
// non-empty remainder after the last separator is one more line.
std::vector<std::string> tokenizeLines(std::string_view joined);

// True when a list must go through the joined form to be read as the differ reads it (a line
// holds a separator byte or a zero byte, so joining and splitting would not give it back).
bool needsJoinedForm(const std::vector<std::string>& lines);
bool needsJoinedForm(const std::vector<std::string_view>& lines);

} // namespace diff
