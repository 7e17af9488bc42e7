#include "app/check/ResponseText.h"

#include <algorithm>
#include <cstring>

#include "app/page/PageCharset.h"
#include "app/util/TextUtils.h"

std::string joinResponseLines(std::string_view raw)
{
    raw = raw.substr(0, raw.find('\0'));
    std::string out;
    if (raw.empty())
        return out;
    out.reserve(raw.size() + raw.size() / 16 + 2);
    const char* p = raw.data();
    const char* const end = p + raw.size();
    auto next = [end](const char* from, char c) {
        const void* hit = std::memchr(from, c, static_cast<size_t>(end - from));
        return hit ? static_cast<const char*>(hit) : end;
    };
    // The next CR and the next LF, each looked for again only once passed: two memchr scans
    // over the page instead of a test of every character against both.
    const char* cr = next(p, '\r');
    const char* lf = next(p, '\n');
    while (p < end) {
        if (cr < p)
            cr = next(p, '\r');
        if (lf < p)
            lf = next(p, '\n');
        const char* lineEnd = std::min(cr, lf);
        out.append(p, static_cast<size_t>(lineEnd - p));
        out.append("\r\n", 2);
        if (lineEnd == end)
            break;
        // CR LF is one break; a lone CR or a lone LF is one break each.
        p = lineEnd + ((*lineEnd == '\r' && lineEnd + 1 < end && lineEnd[1] == '\n') ? 2 : 1);
    }
    return out;
}

bool isTextMediaType(std::string_view mediaType)
{
    if (mediaType.empty() || mediaType.rfind("text/", 0) == 0)
        return true;
    const size_t slash = mediaType.find('/');
    if (slash == std::string_view::npos)
        return false;
    const std::string_view subtype = mediaType.substr(slash + 1);
    auto endsWith = [subtype](std::string_view suffix) {
        return subtype.size() > suffix.size()
            && subtype.compare(subtype.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    // XML and its feeds (application/rss+xml, application/atom+xml ...), JSON and its kinds
    // (application/ld+json ...) and scripts are text too.
    return subtype == "xml" || endsWith("+xml") || subtype == "json" || endsWith("+json") || subtype == "javascript"
        || subtype == "x-javascript" || subtype == "ecmascript" || subtype == "x-ecmascript";
}

std::string responseText(std::string&& raw, std::string_view declared, std::string_view mediaType,
                         bool& convertedToUtf8, size_t* zeroCharacters)
{
    if (zeroCharacters)
        *zeroCharacters = 0;
    const std::string form = unicodeFormOf(raw, declared);
    // A UTF-16 label over bytes that cannot be UTF-16: the page is read as if it had no label, and
    // so converted here, where the label is still known to be wrong.
    const bool labelDenied = form.empty() && normalizeCharsetLabel(declared).rfind("UTF-16", 0) == 0;
    // A zero byte in a text is one bad character, as in any other charset, not its end.
    const bool isText = isTextMediaType(mediaType);
    const bool textWithNul = isText && raw.find('\0') != std::string::npos;
    convertedToUtf8 = !form.empty() || labelDenied || textWithNul;
    if (!convertedToUtf8) {
        std::string text = joinResponseLines(raw);
        std::string().swap(raw);
        return text;
    }
    // Converted whole first, so that neither the line breaks nor anything after them split a
    // character of UTF-16 or UTF-32. The conversion turns a mark into nothing and a NUL (byte or
    // character) into U+FFFD: the text that comes out has no NUL at which the joining would cut it.
    PageCharsetConversion converted = convertPageToUtf8(std::move(raw), form.empty() ? declared : form);
    if (zeroCharacters && isText)
        *zeroCharacters = converted.zeroCharacters;
    return joinResponseLines(converted.text);
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The parameter value at `pos` as RFC 9110 section 5.6.6 reads it: a quoted-string (section
// 5.6.4, backslash escapes undone) or a token up to the next ";" or blank.
std::string readParameterValue(std::string_view text, size_t pos)
{
    std::string value;
    if (pos < text.size() && text[pos] == '"') {
        for (size_t i = pos + 1; i < text.size() && text[i] != '"'; ++i) {
            if (text[i] == '\\' && i + 1 < text.size())
                ++i;
            value += text[i];
        }
        return value;
    }
    while (pos < text.size() && text[pos] != ';' && !isBlank(text[pos]))
        value += text[pos++];
    return value;
}

} // namespace

bool mediaTypeFromHeaderLine(std::string_view line, std::string& mediaType)
{
    const std::string lower = toLowerAscii(line);
    if (lower.rfind("content-type", 0) != 0)
        return false;
    size_t at = 12;
    while (at < lower.size() && isBlank(lower[at]))
        ++at;
    if (at >= lower.size() || lower[at] != ':')
        return false;
    const std::string_view value = std::string_view(lower).substr(at + 1);
    mediaType = std::string(trimWhite(value.substr(0, value.find(';'))));
    return true;
}

bool charsetFromHeaderLine(std::string_view line, std::string& charset)
{
    const std::string lower = toLowerAscii(line);
    if (lower.rfind("content-type", 0) != 0)
        return false;
    // Parameters follow the media type, each after a ";" (quoted strings may hold one).
    bool quoted = false;
    for (size_t i = 0; i < lower.size(); ++i) {
        const char c = lower[i];
        if (c == '"' && (i == 0 || lower[i - 1] != '\\'))
            quoted = !quoted;
        if (c != ';' || quoted)
            continue;
        size_t name = i + 1;
        while (name < lower.size() && isBlank(lower[name]))
            ++name;
        if (lower.compare(name, 7, "charset") != 0)
            continue;
        size_t at = name + 7;
        // Blanks around "=" are not in the grammar, but senders write them: read past them.
        while (at < lower.size() && isBlank(lower[at]))
            ++at;
        if (at >= lower.size() || lower[at] != '=')
            continue;
        ++at;
        while (at < lower.size() && isBlank(lower[at]))
            ++at;
        charset = readParameterValue(lower, at);
        return true;
    }
    return false;
}

bool isHttpUrl(std::string_view url)
{
    std::string lower = toLowerAscii(url.substr(0, 8));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}
