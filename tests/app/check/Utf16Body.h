#pragma once
// Pages written out as a server that sends UTF-16 or UTF-32 does: the compiler encodes the u"" and
// U"" literals, these only lay their code units out in the chosen byte order. Pages with one bad
// spot are written with U+FFFD there, which withUnit and withNul put the bad unit or byte in for:
// what the program should make of the page is then the UTF-8 form of the same literal.

#include <string>
#include <string_view>

// A page whose head holds `meta` (markup, may be empty), with a spot for a bad unit or byte
// (U+FFFD, see withUnit and withNul) and, after it, `sentence`. A macro, so that one text gives
// the "", u"" and U"" literals of the page.
#define HW_ODD_SPOT_PAGE(meta, sentence)                                                                   \
    "<html><head>" meta "<title>Caf\u00e9 \u2013 na\u00efve</title></head>\n<body>\n"                        \
    "<p>The odd spot: \uFFFD.</p>\n<p>" sentence "</p>\n<p>Open from eight to six \U0001F600.</p>\n</body></html>\n"
// The page's own statement that it is UTF-16, readable only once its UTF-16 is read.
#define HW_UTF16_META "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-16\">"

namespace hwtest {

inline std::string utf16Bytes(std::u16string_view text, bool bigEndian, bool withMark)
{
    std::string bytes;
    auto put = [&](char16_t unit) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    };
    if (withMark)
        put(u'\uFEFF');
    for (char16_t unit : text)
        put(unit);
    return bytes;
}

inline std::string utf32Bytes(std::u32string_view text, bool bigEndian, bool withMark)
{
    std::string bytes;
    auto put = [&](char32_t unit) {
        for (int i = 0; i < 4; ++i) {
            const int shift = bigEndian ? 24 - 8 * i : 8 * i;
            bytes += static_cast<char>((unit >> shift) & 0xFF);
        }
    };
    if (withMark)
        put(U'\uFEFF');
    for (char32_t unit : text)
        put(unit);
    return bytes;
}

// The text with its U+FFFD characters replaced by `unit` (a lone surrogate, say).
inline std::u16string withUnit(std::u16string text, char16_t unit)
{
    for (char16_t& c : text) {
        if (c == u'\uFFFD')
            c = unit;
    }
    return text;
}

// The UTF-8 text with its U+FFFD characters replaced by a NUL byte each.
inline std::string withNul(std::string text)
{
    const std::string replacement = "\xEF\xBF\xBD";
    for (size_t at = text.find(replacement); at != std::string::npos; at = text.find(replacement, at + 1))
        text.replace(at, replacement.size(), 1, '\0');
    return text;
}

} // namespace hwtest
