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

std::string utf16FormOf(std::string_view raw, std::string_view declared)
{
    if (raw.size() >= 2 && raw[0] == '\xFF' && raw[1] == '\xFE')
        return "UTF-16LE";
    if (raw.size() >= 2 && raw[0] == '\xFE' && raw[1] == '\xFF')
        return "UTF-16BE";
    const std::string label = normalizeCharsetLabel(declared);
    if (label == "UTF-16LE" || label == "UTF-16BE")
        return label;
    if (label != "UTF-16")
        return {};
    size_t evenZeros = 0;
    size_t oddZeros = 0;
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
        evenZeros += raw[i] == '\0';
        oddZeros += raw[i + 1] == '\0';
    }
    return evenZeros > oddZeros ? "UTF-16BE" : "UTF-16LE";
}

std::string responseText(std::string&& raw, std::string_view declared, bool& convertedFromUtf16)
{
    const std::string form = utf16FormOf(raw, declared);
    convertedFromUtf16 = !form.empty();
    if (!convertedFromUtf16) {
        std::string text = joinResponseLines(raw);
        std::string().swap(raw);
        return text;
    }
    // The conversion turns the mark into nothing and a NUL character into U+FFFD: the text that
    // comes out has no NUL at which the joining would cut it.
    return joinResponseLines(convertPageToUtf8(std::move(raw), form).text);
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
