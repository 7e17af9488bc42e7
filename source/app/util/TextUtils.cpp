/*
 * Implements the byte-string helpers: replacing, wildcard matching, word counting, separators and
 * UTF-8 handling. The code that works on characters shares one pattern: ASCII bytes are handled
 * directly, other bytes go to decodeUtf8, and a return of 0 marks a byte to be treated singly.
 * Letter tests and lower-casing beyond Latin-1 or ASCII rely on one shared C.UTF-8 locale and have
 * a fallback when it cannot be created. replaceAll and wildcardMatch choose or set up a helper
 * that does the scanning.
 */
#include "app/util/TextUtils.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <locale.h>
#include <wctype.h>

namespace {

// Collapsing form: used when every replacement shortens the text, so it always ends. The output
// never holds a whole occurrence; when its end forms one, the occurrence is cut off and `to` is
// pushed back in front of the unread input, so that occurrences formed with its neighbours on
// either side are found, exactly as a search restarted at the beginning would find them.
std::string replaceCollapsing(const std::string& text, const std::string& from, const std::string& to)
{
    std::string out;
    out.reserve(text.size());
    std::string pending; // pushed-back bytes, next byte at the back
    size_t next = 0;
    const char last = from.back();
    while (!pending.empty() || next < text.size()) {
        char c;
        if (!pending.empty()) {
            c = pending.back();
            pending.pop_back();
        } else {
            c = text[next++];
        }
        out.push_back(c);
        // Comparing the last byte first spares the full comparison for most bytes. For "/././"
        // with "/./" -> "/", the first three bytes match and are cut, "/" is pushed back and read
        // again, and with the remaining "./" it forms a second match, which leaves "/".
        if (c == last && out.size() >= from.size()
            && out.compare(out.size() - from.size(), from.size(), from) == 0) {
            out.resize(out.size() - from.size());
            // `to` is stored reversed because `pending` is read from its back, so its first byte
            // comes out first.
            pending.append(to.rbegin(), to.rend());
        }
    }
    return out;
}

std::string replaceOnePass(const std::string& text, const std::string& from, const std::string& to)
{
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    for (size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, start)) {
        out.append(text, start, hit - start);
        out.append(to);
        // The search goes on behind the match in the source text, so the inserted `to` is not seen
        // again.
        start = hit + from.size();
    }
    out.append(text, start, std::string::npos);
    return out;
}

} // namespace

std::string replaceAll(const std::string& text, const std::string& from, const std::string& to)
{
    // The check for an empty `from` must come first: replaceCollapsing takes its last byte, and
    // replaceOnePass would not advance.
    if (from.empty() || text.find(from) == std::string::npos)
        return text;
    if (to.size() < from.size())
        return replaceCollapsing(text, from, to);
    return replaceOnePass(text, from, to);
}

namespace {

// Matches one pattern against one text by recursion at each "*". It keeps pointers to both, so
// they must outlive it, and its table of failed positions holds for this pair alone, which is why
// wildcardMatch creates a new matcher for each call.
class WildcardMatcher {
public:
    WildcardMatcher(const char* pattern, size_t patternLength, const char* text, size_t textLength)
        : m_p(pattern), m_pn(patternLength), m_t(text), m_tn(textLength),
          m_failedFrom(patternLength, SIZE_MAX)
    {
    }

    // Matches the pattern from `pi` (its start, or just after a "*") against the text from `ti`.
    bool match(size_t pi, size_t ti)
    {
        if (matchesEverything(pi))
            return true;
        while (pi < m_pn) {
            char pc = m_p[pi];
            if (pc == '*') {
                // A final "*" also accepts an empty rest, so "a*" matches "a"; other stars go
                // through matchAfterStar, which needs at least one byte left.
                if (pi + 1 == m_pn)
                    return true;
                return matchAfterStar(pi, ti);
            }
            if (ti == m_tn)
                return false;
            // An escaped byte is taken as the literal and skips the "?" test. For an unescaped
            // "?", the pattern byte is set to the text byte, so the comparison below succeeds.
            if (pc == '\\' && pi + 1 < m_pn)
                pc = m_p[++pi];
            else if (pc == '?')
                pc = m_t[ti];
            if (m_t[ti] != pc)
                return false;
            ++pi;
            ++ti;
        }
        return ti == m_tn;
    }

private:
    bool matchesEverything(size_t pi) const
    {
        const size_t rest = m_pn - pi;
        return (rest == 1 && m_p[pi] == '*')
            || (rest == 3 && std::memcmp(m_p + pi, "*.*", 3) == 0);
    }

    // Tries the rest after the "*" at `star` against every non-empty tail of the text from `ti`.
    // Once that failed from some position, it fails from every later one too, so each star scans
    // each text position at most once: no exponential blow-up on "*a*a*a*a*b".
    bool matchAfterStar(size_t star, size_t ti)
    {
        // Positions from the recorded failure onward are skipped. If this star failed from
        // position 5 and is now tried from 2, only 2, 3 and 4 are tested.
        const size_t stop = m_failedFrom[star] < m_tn ? m_failedFrom[star] : m_tn;
        for (size_t k = ti; k < stop; ++k) {
            if (match(star + 1, k))
                return true;
        }
        if (ti < m_failedFrom[star])
            m_failedFrom[star] = ti;
        return false;
    }

    const char* m_p;
    size_t m_pn;
    const char* m_t;
    size_t m_tn;
    std::vector<size_t> m_failedFrom; // per "*": smallest text position known to fail
};

// Windows-1252 letters among the bytes 0x80..0xFF, kept for bytes that are not valid UTF-8.
bool isLegacyLetterByte(unsigned char c)
{
    switch (c) {
    case 0x8A: case 0x8C: case 0x8E: case 0x9A: case 0x9C: case 0x9E: case 0x9F:
        return true;
    default:
        return c >= 0xC0 && c != 0xD7 && c != 0xF7;
    }
}

bool isAsciiWordByte(unsigned char c)
{
    // The backquote stands directly before "a" in ASCII, so the last range takes it in; the
    // underscore lies just below it and separates words.
    return c == '\'' || c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')
        || (c >= '`' && c <= 'z');
}

locale_t utf8Locale()
{
    // Created once, on first use, and shared by all threads. A fixed locale keeps the results
    // independent of the one the process has set. It is null when the system cannot provide it, so
    // users must test for that.
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return loc;
}

bool isWordCodePoint(uint32_t cp)
{
    if (cp < 0x100)
        return cp >= 0xC0 && cp != 0xD7 && cp != 0xF7;
    if ((cp >= 0x300 && cp <= 0x36F) || (cp >= 0x1AB0 && cp <= 0x1AFF)
        || (cp >= 0x1DC0 && cp <= 0x1DFF) || (cp >= 0x20D0 && cp <= 0x20FF))
        return true; // combining marks belong to the letter before them
    // Without the locale, every code point from U+0100 up counts as a letter.
    const locale_t loc = utf8Locale();
    if (loc == static_cast<locale_t>(0))
        return true;
    return iswalpha_l(static_cast<wint_t>(cp), loc) != 0;
}

} // namespace

// `i` must be inside the text. `cp` may be overwritten even when the result is 0, so use it only
// after a non-zero return.
size_t decodeUtf8(std::string_view text, size_t i, uint32_t& cp)
{
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len;
    uint32_t min;
    // Each lead byte gives the length, its own payload bits and the smallest value that needs that
    // length. 0xC0 and 0xC1 could only start overlong forms, and bytes above 0xF4 would exceed
    // U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; min = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; min = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; min = 0x10000; }
    else return 0;
    if (i + len > text.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        const unsigned char cc = static_cast<unsigned char>(text[i + k]);
        if ((cc & 0xC0) != 0x80)
            return 0;
        // Each following byte adds six bits: C3 A9 starts with 3 and becomes 3 * 64 + 0x29 = 0xE9,
        // "é".
        cp = (cp << 6) | (cc & 0x3F);
    }
    // The minimum rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

bool isValidUtf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        // ASCII must be handled first, because decodeUtf8 returns 0 for it as well.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        uint32_t cp = 0;
        const size_t len = decodeUtf8(text, i, cp);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

bool wildcardMatch(const char* pattern, const char* text)
{
    if (pattern == nullptr)
        pattern = "";
    if (text == nullptr)
        text = "";
    WildcardMatcher matcher(pattern, std::strlen(pattern), text, std::strlen(text));
    return matcher.match(0, 0);
}

bool wildcardMatch(const std::string& pattern, const std::string& text)
{
    return wildcardMatch(pattern.c_str(), text.c_str());
}

int countWords(const std::string& text)
{
    int count = 0;
    bool inWord = false;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        bool word;
        size_t step = 1;
        if (c < 0x80) {
            word = isAsciiWordByte(c);
        } else {
            uint32_t cp = 0;
            const size_t len = decodeUtf8(text, i, cp);
            if (len == 0) {
                // An invalid byte is judged alone and the step stays 1, so decoding tries again at
                // the very next byte.
                word = isLegacyLetterByte(c);
            } else {
                word = isWordCodePoint(cp);
                step = len;
            }
        }
        if (word) {
            if (!inWord)
                ++count;
            inWord = true;
        } else {
            // After a backslash the scan acts as if still inside a word, so the "t" in "one\two"
            // does not raise the count.
            inWord = (c == '\\');
        }
        i += step;
    }
    return count;
}

void normalizeLineBreaks(std::string& text)
{
    // Counting first lets a text that needs no change return untouched, and gives the exact size
    // to reserve otherwise.
    size_t lone = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            ++lone;
    }
    if (lone == 0)
        return;
    std::string out;
    out.reserve(text.size() + lone);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out.push_back('\r');
        out.push_back(text[i]);
    }
    text.swap(out);
}

std::string ansiToUtf8(const std::string& text)
{
    return text;
}

void replaceChar(char* s, char from, char to)
{
    if (s == nullptr)
        return;
    for (; *s != '\0'; ++s) {
        if (*s == from)
            *s = to;
    }
}

namespace {
void stripTrailing(std::string& text, char c)
{
    while (!text.empty() && text.back() == c)
        text.pop_back();
}

void addTrailing(std::string& text, char c)
{
    if (text.empty() || text.back() != c)
        text.push_back(c);
}
} // namespace

void stripTrailingBackslash(std::string& text) { stripTrailing(text, '\\'); }
void stripTrailingSlash(std::string& text) { stripTrailing(text, '/'); }
void addTrailingBackslash(std::string& text) { addTrailing(text, '\\'); }
void addTrailingSlash(std::string& text) { addTrailing(text, '/'); }

void splitFolderAndName(const std::string& path, std::string& folder, std::string& name)
{
    // "/a/b.txt" gives "/a/" and "b.txt"; a path that ends with "/" gives an empty name.
    const size_t cut = path.rfind('/');
    if (cut != std::string::npos)
        folder = path.substr(0, cut + 1);
    name = path.substr(cut == std::string::npos ? 0 : cut + 1);
}

void cutUtf8(std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return;
    text.resize(limit);
    // Drop a trailing sequence that lost bytes to the cut: find the last lead byte among the
    // last three bytes and compare the length it announces with what is left.
    for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const unsigned char c = static_cast<unsigned char>(text[text.size() - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        // For "aé" (61 C3 A9) cut to 2 bytes, the last byte C3 announces 2 but only 1 is left, so
        // it goes and "a" remains. If the last three bytes are all continuation bytes, the loop
        // ends with nothing dropped: in valid UTF-8 they complete a four-byte sequence.
        const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (need > back)
            text.resize(text.size() - back);
        return;
    }
}

namespace {
// The reverse of decodeUtf8: the value picks the length, and six bits go into each continuation
// byte, so 0xE9 becomes C3 A9. It does not check for surrogates or for values past U+10FFFF.
void appendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}
} // namespace

std::string_view trimWhite(std::string_view text)
{
    size_t b = 0;
    size_t e = text.size();
    // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative and be
    // trimmed. The result points into the caller's bytes and is valid only as long as they are.
    while (b < e && static_cast<unsigned char>(text[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32)
        --e;
    return text.substr(b, e - b);
}

std::string toLowerAscii(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    return lower;
}

std::string toLowerUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    const locale_t loc = utf8Locale();
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c));
            ++i;
            continue;
        }
        uint32_t cp = 0;
        const size_t len = decodeUtf8(text, i, cp);
        if (len == 0) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // Without the locale the code point stays as it is, so only ASCII letters are lower-cased.
        const uint32_t lower = loc != static_cast<locale_t>(0)
            ? static_cast<uint32_t>(towlower_l(static_cast<wint_t>(cp), loc)) : cp;
        // Unchanged characters are copied as their original bytes. A changed one is encoded anew
        // and may differ in length, which is why the result is built in a separate string.
        if (lower == cp || lower > 0x10FFFF)
            out.append(text, i, len);
        else
            appendUtf8(out, lower);
        i += len;
    }
    return out;
}
