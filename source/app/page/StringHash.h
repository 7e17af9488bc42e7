#pragma once
// The 32-bit string hashes by which the tag tokenizer recognises tag and attribute names without
// comparing strings, and by which the entity table is searched.
//
// Every function is pure, allocation-free and locale-free: case folding maps only the ASCII
// letters "A".."Z" to "a".."z"; bytes 128..255 (parts of UTF-8 characters) are never folded.
// All of it may be called from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// ATable maps every byte to itself, ACITable folds "A".."Z" to "a".."z". Both are constant.
extern const std::array<uint8_t, 256> ATable;
extern const std::array<uint8_t, 256> ACITable;

constexpr uint8_t asciiLower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? uint8_t(c + 32) : c; }

// Equal texts once "A".."Z" are folded on both sides.
constexpr bool equalFolded(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiLower(uint8_t(a[i])) != asciiLower(uint8_t(b[i])))
            return false;
    return true;
}

// One step of HashString: h * 31 + c, modulo 2^32.
constexpr uint32_t hashStep(uint32_t h, uint8_t c) { return h * 31u + c; }
// One step of HashStringCI, folded in by the tokenizer while it reads a name.
constexpr uint32_t hashStepCI(uint32_t h, uint8_t c) { return h * 31u + asciiLower(c); }

constexpr uint32_t HashString(std::string_view text)
{
    uint32_t h = 0;
    for (char c : text)
        h = hashStep(h, uint8_t(c));
    return h;
}

// Case-insensitive (ASCII) variant of HashString.
constexpr uint32_t HashStringCI(std::string_view text)
{
    uint32_t h = 0;
    for (char c : text)
        h = hashStepCI(h, uint8_t(c));
    return h;
}

namespace hash_detail {
constexpr uint32_t elf(std::string_view text, bool fold)
{
    if (text.empty())
        return 0xFFFFFFFFu;
    uint32_t h = 0xFFFFFFFFu;
    for (char ch : text) {
        uint8_t c = fold ? asciiLower(uint8_t(ch)) : uint8_t(ch);
        h = (h << 4) + c;
        uint32_t g = h & 0xF0000000u;
        if (g != 0)
            h = (h ^ (g >> 24)) & ~g;
    }
    return h;
}
} // namespace hash_detail

// The ELF hash over the case-folded bytes; an empty text gives 0xFFFFFFFF.
constexpr uint32_t HashStringELF(std::string_view text) { return hash_detail::elf(text, true); }
// The same without case folding; the entity table files its capital-letter names under it.
constexpr uint32_t HashStringELFExact(std::string_view text) { return hash_detail::elf(text, false); }

// Names the tokenizer recognises by their HashStringCI value.
inline constexpr uint32_t HASH_SCRIPT = 0xC9E5D0CBu;
inline constexpr uint32_t HASH_STYLE = 0x068B1DB1u;
inline constexpr uint32_t HASH_A = 97u;
inline constexpr uint32_t HASH_PRE = 0x1B2A3u;
inline constexpr uint32_t HASH_TITLE = 0x06942258u;
inline constexpr uint32_t HASH_ID = 3355u;
inline constexpr uint32_t HASH_CLASS = 0x05A5A978u;

static_assert(HashStringCI("script") == HASH_SCRIPT);
static_assert(HashStringCI("style") == HASH_STYLE);
static_assert(HashStringCI("a") == HASH_A);
static_assert(HashStringCI("pre") == HASH_PRE);
static_assert(HashStringCI("title") == HASH_TITLE);
static_assert(HashStringCI("id") == HASH_ID);
static_assert(HashStringCI("class") == HASH_CLASS);
