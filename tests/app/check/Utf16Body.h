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

// Texts in scripts whose UTF-16 has few zero bytes or none: a Japanese sentence of 19 characters,
// a line of Chinese, a Japanese paragraph, a paragraph of Russian; each with another of its kind.
#define HW_JAPANESE_SENTENCE                                                                                  \
    "\u4eca\u65e5\u306f\u6771\u4eac\u3067\u65b0\u3057\u3044\u672c\u3092\u4e09\u518a\u8cb7\u3044\u307e\u3057" \
    "\u305f\u3002"
#define HW_JAPANESE_OTHER_SENTENCE                                                                            \
    "\u660e\u65e5\u306f\u5927\u962a\u3067\u53e4\u3044\u5730\u56f3\u3092\u4e8c\u679a\u58f2\u308a\u307e\u3057" \
    "\u305f\u3002"
#define HW_JAPANESE_PARAGRAPH                                                                                 \
    "\u6625\u306e\u671d\u306f\u9759\u304b\u3067\u3001\u9ce5\u306e\u58f0\u3060\u3051\u304c\u805e\u3053\u3048" \
    "\u307e\u3059\u3002"
#define HW_CHINESE_LINE                                                                                       \
    "\u4eca\u5929\u6211\u4eec\u53bb\u516c\u56ed\u6563\u6b65\uff0c\u5929\u6c14\u5f88\u597d\uff0c\u5927\u5bb6" \
    "\u90fd\u5f88\u5f00\u5fc3\u3002"
#define HW_CHINESE_OTHER_LINE                                                                                 \
    "\u660e\u5929\u6211\u4eec\u53bb\u56fe\u4e66\u9986\u770b\u4e66\uff0c\u5916\u9762\u4e0b\u7740\u5c0f\u96e8" \
    "\uff0c\u5f88\u5b89\u9759\u3002"
#define HW_RUSSIAN_PARAGRAPH                                                                                  \
    "\u0412\u0441\u0435 \u043b\u044e\u0434\u0438 \u0440\u043e\u0436\u0434\u0430\u044e\u0442\u0441\u044f "      \
    "\u0441\u0432\u043e\u0431\u043e\u0434\u043d\u044b\u043c\u0438 \u0438 \u0440\u0430\u0432\u043d\u044b\u043c\u0438 " \
    "\u0432 \u0441\u0432\u043e\u0435\u043c \u0434\u043e\u0441\u0442\u043e\u0438\u043d\u0441\u0442\u0432\u0435 " \
    "\u0438 \u043f\u0440\u0430\u0432\u0430\u0445."
#define HW_RUSSIAN_OTHER_PARAGRAPH                                                                            \
    "\u041e\u043d\u0438 \u043d\u0430\u0434\u0435\u043b\u0435\u043d\u044b \u0440\u0430\u0437\u0443\u043c\u043e\u043c " \
    "\u0438 \u0441\u043e\u0432\u0435\u0441\u0442\u044c\u044e \u0438 \u0434\u043e\u043b\u0436\u043d\u044b "     \
    "\u043f\u043e\u0441\u0442\u0443\u043f\u0430\u0442\u044c \u0432 "                                          \
    "\u043e\u0442\u043d\u043e\u0448\u0435\u043d\u0438\u0438 "                                                \
    "\u0434\u0440\u0443\u0433 \u0434\u0440\u0443\u0433\u0430."

// Short texts in Devanagari, whose UTF-16 reads as ASCII: each code unit is a byte of ASCII beside
// 0x09 (a tab), and only the blanks give a zero byte.
#define HW_DEVANAGARI_GREETING "\u0928\u092e\u0938\u094d\u0924\u0947 \u0926\u0941\u0928\u093f\u092f\u093e"
#define HW_DEVANAGARI_NAME "\u092e\u0947\u0930\u093e \u0928\u093e\u092e \u0930\u093e\u092e \u0939\u0948"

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
