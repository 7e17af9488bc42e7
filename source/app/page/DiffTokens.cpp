/*
 * Cuts text into words and lines and turns a line into a 64-bit key. Joining closes each line with
 * the separator, and tokenizeLines undoes it; the round trip gives the same list back unless a
 * line holds a 0x01 or zero byte, which is what needsJoinedForm tests. The key packs the two
 * 32-bit results of hashLittle2. No state is kept between calls.
 */
#include "app/page/DiffTokens.h"

#include <cstring>

namespace diff {

std::vector<std::string_view> splitWords(std::string_view text, SplitMode mode)
{
    std::vector<std::string_view> tokens;
    const size_t n = text.size();
    size_t pos = 0;
    // A text that begins with a separator starts with an empty word.
    if (n == 0 || isWordSeparator(static_cast<unsigned char>(text[0])))
        tokens.emplace_back(text.substr(0, 0));
    while (pos < n) {
        const bool sep = isWordSeparator(static_cast<unsigned char>(text[pos]));
        size_t end = pos + 1;
        // The run ends where the kind of byte changes, so pos is at the start of a run on every
        // pass. "a, b" gives "a", ", ", "b", or just "a", "b" with WordsOnly.
        while (end < n && isWordSeparator(static_cast<unsigned char>(text[end])) == sep)
            ++end;
        if (!sep || mode == SplitMode::WordsAndSeparators)
            tokens.emplace_back(text.substr(pos, end - pos));
        pos = end;
    }
    return tokens;
}

namespace {

// k must stay within 1 to 31: at 0 or 32 one of the shifts would be by the full width, which is
// undefined.
inline uint32_t rot(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

inline void mix(uint32_t& a, uint32_t& b, uint32_t& c)
{
    a -= c; a ^= rot(c, 4);  c += b;
    b -= a; b ^= rot(a, 6);  a += c;
    c -= b; c ^= rot(b, 8);  b += a;
    a -= c; a ^= rot(c, 16); c += b;
    b -= a; b ^= rot(a, 19); a += c;
    c -= b; c ^= rot(b, 4);  b += a;
}

inline void finalMix(uint32_t& a, uint32_t& b, uint32_t& c)
{
    c ^= b; c -= rot(b, 14);
    a ^= c; a -= rot(c, 11);
    b ^= a; b -= rot(a, 25);
    c ^= b; c -= rot(b, 16);
    a ^= c; a -= rot(c, 4);
    b ^= a; b -= rot(a, 14);
    c ^= b; c -= rot(b, 24);
}

inline uint32_t le32(const uint8_t* k)
{
    return uint32_t(k[0]) | (uint32_t(k[1]) << 8) | (uint32_t(k[2]) << 16) | (uint32_t(k[3]) << 24);
}

} // namespace

void hashLittle2(const void* key, size_t length, uint32_t* pc, uint32_t* pb)
{
    // Byte-wise reading gives the published little-endian results on any alignment.
    uint32_t a, b, c;
    a = b = c = 0xdeadbeefu + static_cast<uint32_t>(length) + *pc;
    c += *pb;
    const uint8_t* k = static_cast<const uint8_t*>(key);
    // Strictly greater, so a key of exactly 12 bytes skips mix and its last block goes through
    // finalMix. A non-empty key leaves 1 to 12 bytes for the switch.
    while (length > 12) {
        a += le32(k);
        b += le32(k + 4);
        c += le32(k + 8);
        mix(a, b, c);
        length -= 12;
        k += 12;
    }
    switch (length) {
    case 12: c += uint32_t(k[11]) << 24; [[fallthrough]];
    case 11: c += uint32_t(k[10]) << 16; [[fallthrough]];
    case 10: c += uint32_t(k[9]) << 8; [[fallthrough]];
    case 9: c += k[8]; [[fallthrough]];
    case 8: b += uint32_t(k[7]) << 24; [[fallthrough]];
    case 7: b += uint32_t(k[6]) << 16; [[fallthrough]];
    case 6: b += uint32_t(k[5]) << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += uint32_t(k[3]) << 24; [[fallthrough]];
    case 3: a += uint32_t(k[2]) << 16; [[fallthrough]];
    case 2: a += uint32_t(k[1]) << 8; [[fallthrough]];
    case 1: a += k[0]; break;
    // Reached only for an empty key, which returns the seeded state without finalMix. With the
    // seeds 47 and 0 both halves are 0xdeadbf1e.
    case 0:
        *pc = c;
        *pb = b;
        return;
    }
    finalMix(a, b, c);
    *pc = c;
    *pb = b;
}

uint64_t lineHash64(std::string_view line)
{
    uint32_t pc = 47, pb = 0;
    hashLittle2(line.data(), line.size(), &pc, &pb);
    return (uint64_t(pb) << 32) | pc;
}

namespace {

template <typename Line>
std::string joinLines(const std::vector<Line>& lines)
{
    std::string joined;
    for (const Line& line : lines) {
        joined += line;
        joined += kLineSeparator;
    }
    // The cut can fall inside a line and drops its separator and all later lines: "a\0b", "c"
    // becomes just "a".
    const size_t zero = joined.find('\0');
    if (zero != std::string::npos)
        joined.resize(zero);
    return joined;
}

template <typename Line>
bool holdsSeparatorOrZero(const std::vector<Line>& lines)
{
    for (const Line& line : lines) {
        // One 0x01 is enough to break the round trip: "a\x01" joined has three in a row, the split
        // takes the first two, and the third moves to the start of the next line.
        if (std::memchr(line.data(), '\x01', line.size()) || std::memchr(line.data(), '\0', line.size()))
            return true;
    }
    return false;
}

} // namespace

std::string stringListToJoinedText(const std::vector<std::string>& lines) { return joinLines(lines); }

std::string stringListToJoinedText(const std::vector<std::string_view>& lines) { return joinLines(lines); }

std::vector<std::string> tokenizeLines(std::string_view joined)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    for (;;) {
        const size_t sep = joined.find(kLineSeparator, pos);
        if (sep == std::string_view::npos)
            break;
        lines.emplace_back(joined.substr(pos, sep - pos));
        pos = sep + kLineSeparator.size();
    }
    // Text cut at a zero byte may lack its final separator; without this step that last line would
    // be lost. Empty lines before a separator are kept, while an empty text gives no lines.
    if (pos < joined.size())
        lines.emplace_back(joined.substr(pos));
    return lines;
}

bool needsJoinedForm(const std::vector<std::string>& lines) { return holdsSeparatorOrZero(lines); }

bool needsJoinedForm(const std::vector<std::string_view>& lines) { return holdsSeparatorOrZero(lines); }

} // namespace diff
