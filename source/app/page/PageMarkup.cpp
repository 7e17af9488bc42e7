#include "app/page/PageMarkup.h"

#include <algorithm>
#include <cstring>

#include "app/page/EntityConversion.h"
#include "app/page/TQNCommon.h"
#include "app/util/TextUtils.h"
#include "app/util/UrlUtils.h"

namespace pagemarkup {

namespace {

bool startsWith(std::string_view text, size_t pos, std::string_view part)
{
    return text.size() - pos >= part.size() && text.compare(pos, part.size(), part) == 0;
}

// Names that can be written back without breaking the tag they stand in.
bool isWritableName(std::string_view name)
{
    if (name.empty())
        return false;
    for (unsigned char c : name) {
        if (c <= 32 || c == 127 || c == '"' || c == '\'' || c == '<' || c == '>' || c == '='
            || c == '/' || c == '`')
            return false;
    }
    return true;
}

bool needsQuotes(std::string_view value)
{
    for (unsigned char c : value) {
        if (c <= 32 || c == '"' || c == '\'' || c == '=' || c == '<' || c == '>' || c == '`')
            return true;
    }
    return false;
}

// A value that still carries its own pair of quotes (the tokenizer left them) is written as is.
bool isEnclosed(std::string_view value)
{
    if (value.size() < 2)
        return false;
    const char q = value.front();
    if ((q != '"' && q != '\'') || value.back() != q)
        return false;
    return value.substr(1, value.size() - 2).find(q) == std::string_view::npos;
}

// A value written back: "<" and ">" as references (a browser reads the same value from them),
// and the quote character too when the value is enclosed in it.
void appendValueText(std::string& out, std::string_view value, char quote)
{
    for (char c : value) {
        if (c == quote && quote != '\0')
            out += (quote == '"') ? "&quot;" : "&#39;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
}

void appendQuoted(std::string& out, std::string_view value, char quote)
{
    out += quote;
    appendValueText(out, value, quote);
    out += quote;
}

void appendValue(std::string& out, const TQNAttribute& attr, QuoteRule rule)
{
    const std::string_view value = attr.value;
    if (isEnclosed(value)) {
        out += value.front();
        appendValueText(out, value.substr(1, value.size() - 2), '\0');
        out += value.back();
        return;
    }
    if (!attr.isQuoted && !needsQuotes(value)) {
        out += value;
        return;
    }
    char quote = '"';
    if (rule == QuoteRule::AsPage && value.find('"') != std::string_view::npos
        && value.find('\'') == std::string_view::npos)
        quote = '\'';
    appendQuoted(out, value, quote);
}

} // namespace

bool isRunTag(std::string_view lowerName)
{
    return lowerName == "a" || lowerName == "/a" || lowerName == "b" || lowerName == "/b" || lowerName == "i"
        || lowerName == "/i";
}

size_t NextTextCursor::after(size_t index)
{
    // Indexes come in increasing order: a text found after an earlier index that lies beyond
    // this one is still the first after it.
    if (!m_started || m_next <= index) {
        m_started = true;
        m_next = index + 1;
        while (m_next < m_nodes.size() && !(m_nodes[m_next] && m_nodes[m_next]->kind == TQNKind::Text))
            ++m_next;
    }
    return std::min(m_next, m_nodes.size());
}

bool clearScriptSourcesByKeyword(TQNTag& tag, const std::vector<std::string>& keywords)
{
    bool cleared = false;
    for (TQNAttribute& attr : tag.attributes) {
        if (toLowerAscii(attr.name) == "src" && containsKeyword(toLowerAscii(urlDecode(attr.value)), keywords)) {
            attr.value.clear();
            cleared = true;
        }
    }
    return cleared;
}

bool containsText(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

bool containsKeyword(std::string_view lowerText, const std::vector<std::string>& keywords)
{
    for (const std::string& keyword : keywords) {
        if (!keyword.empty() && lowerText.find(keyword) != std::string_view::npos)
            return true;
    }
    return false;
}

void appendEscapedText(std::string& out, std::string_view text)
{
    size_t from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '<' && c != '>')
            continue;
        out.append(text.data() + from, i - from);
        out += (c == '<') ? "&lt;" : "&gt;";
        from = i + 1;
    }
    out.append(text.data() + from, text.size() - from);
}

void appendEscapedMarkedText(std::string& out, std::string_view text)
{
    bool inMark = false;
    size_t from = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '<' && c != '>') {
            ++i;
            continue;
        }
        out.append(text.data() + from, i - from);
        size_t markLength = 0;
        if (c == '<') {
            if (!inMark && startsWith(text, i, kRunOpening))
                markLength = kRunOpening.size();
            else if (!inMark && startsWith(text, i, kRemovedOpening))
                markLength = kRemovedOpening.size();
            else if (inMark && startsWith(text, i, kRunClosing))
                markLength = kRunClosing.size();
        }
        if (markLength != 0) {
            out.append(text.data() + i, markLength);
            inMark = !inMark;
            i += markLength;
        } else {
            out += (c == '<') ? "&lt;" : "&gt;";
            ++i;
        }
        from = i;
    }
    out.append(text.data() + from, text.size() - from);
    if (inMark)
        out += kRunClosing;
}

void appendTextWithoutMarks(std::string& out, std::string_view text)
{
    bool inRemoved = false;
    size_t i = 0;
    while (i < text.size()) {
        const size_t lt = text.find('<', i);
        const size_t end = lt == std::string_view::npos ? text.size() : lt;
        if (!inRemoved)
            out.append(text.data() + i, end - i);
        if (lt == std::string_view::npos)
            break;
        if (startsWith(text, lt, kRunOpening)) {
            i = lt + kRunOpening.size();
        } else if (startsWith(text, lt, kRemovedOpening)) {
            inRemoved = true;
            i = lt + kRemovedOpening.size();
        } else if (startsWith(text, lt, kRunClosing)) {
            inRemoved = false;
            i = lt + kRunClosing.size();
        } else {
            if (!inRemoved)
                out += "&lt;";
            i = lt + 1;
        }
    }
}

namespace {

bool isOneBrowserBlock(std::string_view data)
{
    if (data.size() < 2 || data.back() != '>')
        return false;
    if (data.compare(0, 4, "<!--") == 0) {
        // The first "-->" (or "--!>") ends a comment; "<!-->" and "<!--->" are complete ones.
        const size_t close = data.find("-->", 2);
        const size_t bang = data.find("--!>", 2);
        const size_t end = std::min(close == std::string_view::npos ? data.size() : close + 3,
                                    bang == std::string_view::npos ? data.size() : bang + 4);
        return end == data.size() && (close != std::string_view::npos || bang != std::string_view::npos);
    }
    if (data.compare(0, 2, "<!") == 0 || data.compare(0, 2, "<?") == 0)
        return data.find('>') == data.size() - 1;
    return false;
}

} // namespace

namespace {

bool startsWithFolded(std::string_view text, size_t pos, std::string_view lowerPart)
{
    if (text.size() - pos < lowerPart.size())
        return false;
    for (size_t k = 0; k < lowerPart.size(); ++k) {
        char c = text[pos + k];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != lowerPart[k])
            return false;
    }
    return true;
}

// Style contents with no "<" left: inside <svg> (and in any XML reading) a browser parses
// <style> as markup, so a "<" there could open a script element. Each one becomes the CSS
// escape "\3c ", which means the same character in strings and names; an old-style "<!--"
// (a token CSS ignores) is left out.
void appendStyleContents(std::string& out, std::string_view data)
{
    size_t from = 0;
    for (size_t pos = data.find('<'); pos != std::string_view::npos; pos = data.find('<', from)) {
        out.append(data.data() + from, pos - from);
        if (data.compare(pos, 4, "<!--") == 0) {
            from = pos + 4;
        } else {
            out += "\\3c ";
            from = pos + 1;
        }
    }
    out.append(data.data() + from, data.size() - from);
}

// A block written as it stands, except that the marker element cannot appear in it: only the
// differ's marks are HRWICK elements, and readers that count them must see pairs. The search
// starts at `first`, past the block's own opening.
void appendBlockWithoutMarkers(std::string& out, std::string_view data, size_t first)
{
    size_t from = 0;
    for (size_t pos = data.find('<', first); pos != std::string_view::npos; pos = data.find('<', pos + 1)) {
        if (!startsWithFolded(data, pos, "<hrwick") && !startsWithFolded(data, pos, "</hrwick"))
            continue;
        out.append(data.data() + from, pos - from);
        out += "&lt;";
        from = pos + 1;
    }
    out.append(data.data() + from, data.size() - from);
}

} // namespace

void appendDataBlock(std::string& out, std::string_view data, bool styleContents)
{
    if (styleContents)
        appendStyleContents(out, data);
    else if (isOneBrowserBlock(data))
        appendBlockWithoutMarkers(out, data, 1);
    else
        appendEscapedText(out, data);
}

void appendScriptElement(std::string& out, std::string_view script)
{
    appendBlockWithoutMarkers(out, script, 0);
}

std::string escapeAttribute(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string escapePlainText(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string charsetDeclaration(std::string_view charset)
{
    std::string out = "<meta http-equiv=Content-Type content=\"text/html; charset=";
    out += escapeAttribute(charset);
    out += "\">";
    return out;
}

std::string baseElement(std::string_view documentRoot)
{
    std::string out = "<BASE HREF=\"";
    out += escapeAttribute(documentRoot);
    if (documentRoot.empty() || documentRoot.back() != '/')
        out += '/';
    out += "\">";
    return out;
}

size_t writtenPlaceholderAt(std::string_view page, std::string_view placeholder)
{
    size_t pos = 0;
    auto take = [&](std::string_view part) {
        if (page.compare(pos, part.size(), part) != 0)
            return false;
        pos += part.size();
        return true;
    };
    auto skipBreaks = [&] {
        while (pos < page.size() && (page[pos] == '\r' || page[pos] == '\n'))
            ++pos;
    };
    // The rest of an attribute value the writer escaped: it holds no '"', '<' or '>'.
    auto takeValue = [&] {
        while (pos < page.size() && page[pos] != '"' && page[pos] != '<' && page[pos] != '>')
            ++pos;
        return take("\">");
    };
    std::string meta = charsetDeclaration("");
    meta.resize(meta.size() - 2); // up to the charset value
    if (!take(kDoctype))
        return std::string_view::npos;
    skipBreaks();
    if (!take("<HTML>"))
        return std::string_view::npos;
    skipBreaks();
    if (!take("<HEAD>") || !take(meta) || !takeValue() || !take("<BASE HREF=\"") || !takeValue())
        return std::string_view::npos;
    skipBreaks();
    if (!take("</HEAD>"))
        return std::string_view::npos;
    skipBreaks();
    if (!take("<BODY>"))
        return std::string_view::npos;
    skipBreaks();
    return page.compare(pos, placeholder.size(), placeholder) == 0 ? pos : std::string_view::npos;
}

bool isLiveScriptAttribute(const TQNAttribute& attr)
{
    const std::string name = toLowerAscii(attr.name);
    if (attr.isEvent || name.compare(0, 2, "on") == 0 || name == "srcdoc")
        return true;
    static const char* const kUrlNames[] = {"href", "src", "action", "formaction", "xlink:href", "data",
                                            "background", "poster"};
    for (const char* urlName : kUrlNames) {
        if (name == urlName)
            return isScriptUrl(attr.value);
    }
    return false;
}

bool isScriptUrl(std::string_view value)
{
    // As a browser reads the value: references decoded, tabs and line breaks inside the URL
    // ignored, leading blanks and control bytes skipped, the scheme in any case.
    std::string url;
    for (char c : decodeCharacterReferences(value)) {
        if (c == '\t' || c == '\n' || c == '\r')
            continue;
        if (url.empty() && static_cast<unsigned char>(c) <= 32)
            continue;
        url += c;
    }
    url = toLowerAscii(url);
    if (url.size() >= 2 && (url.front() == '"' || url.front() == '\''))
        url.erase(0, 1);
    auto starts = [&url](std::string_view prefix) { return url.compare(0, prefix.size(), prefix) == 0; };
    if (starts("javascript:") || starts("vbscript:") || starts("livescript:"))
        return true;
    // A data URL is kept only as a plain image; HTML, XML and SVG documents can run script.
    return starts("data:") && (!starts("data:image/") || starts("data:image/svg"));
}

void appendAttributes(std::string& out, const TQNTag& tag, QuoteRule rule, bool removeScripts)
{
    for (const TQNAttribute& attr : tag.attributes) {
        if (!isWritableName(attr.name))
            continue;
        if (removeScripts && isLiveScriptAttribute(attr))
            continue;
        out += ' ';
        out += attr.name;
        // A bare name must stay bare: "defer=" would take the next attribute as its value.
        if (attr.isBoolean)
            continue;
        if (attr.value.empty()) {
            if (toLowerAscii(attr.name) != "checked")
                out += "=\"\"";
            continue;
        }
        out += '=';
        appendValue(out, attr, rule);
    }
}

void appendTagText(std::string& out, const TQNTag& tag, QuoteRule rule, bool removeScripts)
{
    out += '<';
    out += tag.tag;
    appendAttributes(out, tag, rule, removeScripts);
    out += '>';
    if (tag.elementType == etXHTMLTag && toLowerAscii(tag.tag) != "br") {
        out += "</";
        out += tag.tag;
        out += '>';
    }
}

bool isSafeLinkTarget(std::string_view link)
{
    const std::string lower = toLowerAscii(trimWhite(link));
    // A scheme is letters, digits, "+", "-", "." before the first ":" ahead of any "/?#".
    const size_t colon = lower.find(':');
    if (colon == std::string::npos)
        return true;
    const size_t delimiter = lower.find_first_of("/?#");
    if (delimiter != std::string::npos && delimiter < colon)
        return true;
    const std::string_view scheme = std::string_view(lower).substr(0, colon);
    for (char c : scheme) {
        // Control bytes and blanks inside a scheme are skipped by browsers: never trust them.
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
            return false;
    }
    return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "mailto";
}

std::string utf8Prefix(std::string_view text, size_t maxChars)
{
    size_t pos = 0;
    size_t chars = 0;
    while (pos < text.size() && chars < maxChars) {
        ++pos;
        // Continuation bytes belong to the character before them.
        while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80)
            ++pos;
        ++chars;
    }
    return std::string(text.substr(0, pos));
}

} // namespace pagemarkup
