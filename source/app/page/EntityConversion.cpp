#include "app/page/EntityConversion.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "app/page/EntityTable.h"
#include "app/util/DebugLog.h"

namespace {

// Windows-1252 for 0x80..0x9F; 0 marks its five unassigned bytes.
constexpr std::array<char16_t, 32> kCp1252 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

constexpr long kNoCode = -1;

int digitValue(char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads digits + ";" at s (n bytes). Returns the bytes read through ";" and the number in `code`
// (kNoCode past U+10FFFF), or 0 when there are no digits or no ";" right after them.
size_t readNumber(const char* s, size_t n, bool hex, long& code)
{
    size_t i = 0;
    long value = 0;
    bool tooBig = false;
    while (i < n) {
        int d = digitValue(s[i], hex);
        if (d < 0)
            break;
        value = value * (hex ? 16 : 10) + d;
        if (value > 0x10FFFF) {
            tooBig = true;
            value = 0x10FFFF;
        }
        ++i;
    }
    if (i == 0 || i >= n || s[i] != ';')
        return 0;
    code = tooBig ? kNoCode : value;
    return i + 1;
}

bool startsWith(const char* s, size_t n, std::string_view prefix)
{
    return n >= prefix.size() && std::string_view(s, prefix.size()) == prefix;
}

struct Prefix {
    std::string_view text;
    bool hex;
};

// The numeric prefixes, longest first so that "&#x" wins over "&#".
constexpr std::array<Prefix, 6> kAllPrefixes = {{
    {"&amp;#x", true}, {"&amp;#X", true}, {"&amp;#", false},
    {"&#x", true}, {"&#X", true}, {"&#", false},
}};

// One pass over `text` decoding the references of the given prefixes. A reference to "&" is not
// written out: its last byte becomes the "&" and is read again, so that it can begin a reference
// with the text that follows (each such step consumes at least three bytes, so the pass is linear).
template <size_t N>
void decodePass(std::string& text, const std::array<Prefix, N>& prefixes)
{
    if (text.find('&') == std::string::npos)
        return;
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        size_t amp = text.find('&', i);
        if (amp == std::string::npos) {
            out.append(text, i, std::string::npos);
            break;
        }
        out.append(text, i, amp - i);
        i = amp;
        bool decoded = false;
        for (const Prefix& p : prefixes) {
            if (!startsWith(text.data() + i, n - i, p.text))
                continue;
            long code = kNoCode;
            size_t used = readNumber(text.data() + i + p.text.size(), n - i - p.text.size(), p.hex, code);
            if (used == 0)
                break;
            std::string ch = charToEntity(code);
            if (ch.empty())
                break;
            size_t end = i + p.text.size() + used; // one past ";"
            if (ch == "&") {
                text[end - 1] = '&';
                i = end - 1;
            } else {
                out += ch;
                i = end;
            }
            decoded = true;
            break;
        }
        if (!decoded) {
            out += '&';
            ++i;
        }
    }
    text.swap(out);
}

// Replaces `from` by `to` and swallows every repetition of `tail` that directly follows a
// replacement: the single-pass equal of replacing "&amp;amp;" by "&amp;" again and again.
void replaceCollapsing(std::string& text, std::string_view from, std::string_view to, std::string_view tail)
{
    size_t pos = text.find(from);
    if (pos == std::string::npos)
        return;
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (pos != std::string::npos) {
        out.append(text, i, pos - i);
        out.append(to);
        i = pos + from.size();
        while (!tail.empty() && text.compare(i, tail.size(), tail) == 0)
            i += tail.size();
        pos = text.find(from, i);
    }
    out.append(text, i, std::string::npos);
    text.swap(out);
}

} // namespace

std::string charToEntity(long code)
{
    std::string out;
    if (code <= 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return out;
    if (code < 32 && code != 9 && code != 10 && code != 12 && code != 13)
        return out;
    if (code == 127)
        return out;
    if (code >= 0x80 && code <= 0x9F) {
        char16_t mapped = kCp1252[size_t(code - 0x80)];
        if (mapped == 0)
            return out;
        code = mapped;
    }
    appendUtf8(out, char32_t(code));
    return out;
}

void decodeCharRefs(std::string& text, std::string_view prefix, bool hex)
{
    if (prefix.empty())
        return;
    std::array<Prefix, 1> one = {{{prefix, hex}}};
    if (prefix.front() != '&') {
        // Without a leading "&" the one-pass scanner cannot anchor; fall back to a plain search.
        size_t pos = 0;
        while ((pos = text.find(prefix, pos)) != std::string::npos) {
            long code = kNoCode;
            size_t start = pos + prefix.size();
            size_t used = readNumber(text.data() + start, text.size() - start, hex, code);
            std::string ch = used ? charToEntity(code) : std::string();
            if (ch.empty()) {
                pos = start;
                continue;
            }
            text.replace(pos, prefix.size() + used, ch);
            pos += ch.size();
        }
        return;
    }
    decodePass(text, one);
}

bool XHtmlToHtml(std::string& text)
{
    debugLog(DBG_PARSER, "PageParser::XHtmlToHtml BEGIN");
    decodePass(text, kAllPrefixes);
    if (text.find("&amp;") != std::string::npos) {
        replaceCollapsing(text, "&amp;nbsp;", "&nbsp;", "");
        replaceCollapsing(text, "&amp;amp;", "&amp;", "amp;");
    }
    debugLog(DBG_PARSER, "PageParser::XHtmlToHtml END");
    return true;
}

bool translateEntities(std::string& text)
{
    debugLog(DBG_PARSER, "PageParser::translateEntities BEGIN");
    if (text.find('&') != std::string::npos) {
        replaceCollapsing(text, "&lt;", "<", "");
        replaceCollapsing(text, "&gt;", ">", "");
        replaceCollapsing(text, "&quot;", "\"", "");
        replaceCollapsing(text, "&amp;", "&", "amp;");
    }
    debugLog(DBG_PARSER, "PageParser::translateEntities END");
    return true;
}

size_t readCharacterReference(const char* s, size_t n, std::string& out)
{
    if (n < 3 || s[0] != '&')
        return 0;
    if (s[1] == '#') {
        bool hex = s[2] == 'x' || s[2] == 'X';
        size_t skip = hex ? 3 : 2;
        long code = kNoCode;
        size_t used = readNumber(s + skip, n - skip, hex, code);
        if (used == 0)
            return 0;
        std::string ch = charToEntity(code);
        if (ch.empty())
            return 0;
        out += ch;
        return skip + used;
    }
    size_t i = 1;
    while (i < n && i < 33 && ((s[i] >= 'a' && s[i] <= 'z') || (s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= '0' && s[i] <= '9')))
        ++i;
    if (i == 1 || i >= n || s[i] != ';')
        return 0;
    int index = GetIndexFromEntity(std::string_view(s + 1, i - 1));
    if (index < 0)
        return 0;
    appendUtf8(out, EntityTable[size_t(index)].code);
    return i + 1;
}

namespace {

bool isMarkupCharacter(char c) { return c == '<' || c == '>' || c == '&'; }

// Where the next "<", ">" or "&" from `from` is; the text's size when there is none. A plain
// scan: find_first_of looks each character up in the set with a call of its own.
size_t nextMarkupCharacter(const std::string& text, size_t from)
{
    while (from < text.size() && !isMarkupCharacter(text[from]))
        ++from;
    return from;
}

} // namespace

void escapeNodeText(std::string& text)
{
    size_t i = nextMarkupCharacter(text, 0);
    if (i == text.size())
        return;
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    out.append(text, 0, i);
    std::string scratch;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '<') {
            out += "&lt;";
            ++i;
        } else if (c == '>') {
            out += "&gt;";
            ++i;
        } else if (c == '&') {
            scratch.clear();
            const size_t used = readCharacterReference(text.data() + i, text.size() - i, scratch);
            if (used == 0) {
                out += "&amp;";
                ++i;
            } else {
                out.append(text, i, used);
                i += used;
            }
        } else {
            // The run up to the next markup character goes over in one piece.
            const size_t next = nextMarkupCharacter(text, i);
            out.append(text, i, next - i);
            i = next;
        }
    }
    text.swap(out);
}

std::string decodeCharacterReferences(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const size_t used = text[i] == '&' ? readCharacterReference(text.data() + i, text.size() - i, out) : 0;
        if (used == 0)
            out += text[i];
        else
            i += used - 1;
    }
    return out;
}

std::string decodeMarkupEscapes(std::string_view text)
{
    static constexpr std::pair<std::string_view, char> kEscapes[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''},
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            // The text up to the next escape goes over in one piece.
            const size_t next = std::min(text.find('&', i), text.size());
            out.append(text.data() + i, next - i);
            i = next - 1;
            continue;
        }
        size_t used = 0;
        if (i + 1 < text.size() && text[i + 1] == '#') {
            used = readCharacterReference(text.data() + i, text.size() - i, out);
        } else {
            for (const auto& [escape, ch] : kEscapes) {
                if (text.compare(i, escape.size(), escape) == 0) {
                    out += ch;
                    used = escape.size();
                    break;
                }
            }
        }
        if (used == 0)
            out += '&';
        else
            i += used - 1;
    }
    return out;
}
