#include "app/page/DiffWordCount.h"

#include <cstdint>

namespace diff {
namespace {

bool isAsciiWordByte(unsigned char c)
{
    return c == '\'' || c == '-' || c == '`' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z');
}

// Letters of the Latin-1 range and the few letters the single-byte Western table keeps at
// 0x80-0x9F; everything from U+0100 up counts as a letter except the common punctuation and
// symbol blocks.
bool isLetterCodePoint(uint32_t cp)
{
    switch (cp) {
    case 0x160: case 0x152: case 0x17D: case 0x161: case 0x153: case 0x17E: case 0x178:
        return true;
    default:
        break;
    }
    if (cp < 0x100)
        return cp >= 0xC0 && cp != 0xD7 && cp != 0xF7;
    if (cp >= 0x2000 && cp <= 0x2BFF)
        return false;
    if (cp >= 0x3000 && cp <= 0x303F)
        return false;
    if (cp >= 0xFE30 && cp <= 0xFE4F)
        return false;
    if (cp >= 0xFF00 && cp <= 0xFF20)
        return false;
    return true;
}

// Reads one UTF-8 character at text[pos]; returns its length (1 for a stray byte).
size_t decodeUtf8(std::string_view text, size_t pos, uint32_t* cp)
{
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (len == 1 || pos + len > text.size()) {
        *cp = 0xFFFFFFFFu;
        return 1;
    }
    uint32_t value = c & (0x3F >> (len - 1));
    for (size_t i = 1; i < len; ++i) {
        const unsigned char cc = static_cast<unsigned char>(text[pos + i]);
        if ((cc & 0xC0) != 0x80) {
            *cp = 0xFFFFFFFFu;
            return 1;
        }
        value = (value << 6) | (cc & 0x3F);
    }
    *cp = value;
    return len;
}

} // namespace

int countChangeWords(std::string_view text)
{
    int words = 0;
    bool inWord = false;
    bool afterBackslash = false;
    size_t pos = 0;
    while (pos < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[pos]);
        bool wordChar;
        size_t len = 1;
        if (c < 0x80) {
            wordChar = isAsciiWordByte(c);
        } else {
            uint32_t cp;
            len = decodeUtf8(text, pos, &cp);
            wordChar = cp != 0xFFFFFFFFu && isLetterCodePoint(cp);
        }
        if (wordChar) {
            if (!inWord && !afterBackslash)
                ++words;
            inWord = true;
        } else {
            inWord = false;
        }
        afterBackslash = c == '\\';
        pos += len;
    }
    return words;
}

} // namespace diff
