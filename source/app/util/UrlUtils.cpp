#include "app/util/UrlUtils.h"

#include <algorithm>

#include "app/util/DebugLog.h"
#include "app/util/TextUtils.h"

namespace {

// The placeholders are as long as the schemes they stand for, so no position moves.
std::string protectSchemes(const std::string& url)
{
    return replaceAll(replaceAll(url, "http://", "HTTP___"), "https://", "HTTPS___");
}

std::string unprotectSchemes(const std::string& text)
{
    return replaceAll(replaceAll(text, "HTTP___", "http://"), "HTTPS___", "https://");
}

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string getDocumentFolder(const std::string& url)
{
    std::string s = protectSchemes(url);
    bool nextIsQuestion = false;
    for (size_t i = s.size(); i-- > 0;) {
        if (isSeparator(s[i]) && !nextIsQuestion) {
            s.resize(i);
            break;
        }
        nextIsQuestion = (s[i] == '?');
    }
    const size_t question = s.find('?');
    if (question != std::string::npos)
        s.resize(question);
    stripTrailingSlash(s);
    return unprotectSchemes(s);
}

std::string getServerRoot(const std::string& url)
{
    std::string s = protectSchemes(url);
    size_t pos = s.find('/');
    if (pos == std::string::npos)
        pos = s.find('\\');
    if (pos != std::string::npos)
        s.resize(pos + 1);
    return unprotectSchemes(s);
}

std::string urlForLog(std::string_view text)
{
    std::string out;
    size_t done = 0;
    for (size_t scheme = text.find("://"); scheme != std::string_view::npos; scheme = text.find("://", done)) {
        size_t hostStart = scheme + 3;
        // The authority ends at the path, query or fragment, or where a quoted or free text goes on.
        size_t hostEnd = text.find_first_of("/?#'\" \t\r\n", hostStart);
        if (hostEnd == std::string_view::npos)
            hostEnd = text.size();
        std::string_view authority = text.substr(hostStart, hostEnd - hostStart);
        size_t at = authority.rfind('@');
        size_t colon = at == std::string_view::npos ? at : authority.substr(0, at).find(':');
        out.append(text.substr(done, hostStart - done));
        if (colon != std::string_view::npos) {
            out.append(authority.substr(0, colon + 1));
            out.append("***");
            out.append(authority.substr(at));
        } else {
            out.append(authority);
        }
        done = hostEnd;
    }
    out.append(text.substr(done));
    return out;
}

std::string findRootDomain(const std::string& url)
{
    debugLog(DBG_BASIC, "findRootDomain: BEGIN. url [%s]", urlForLog(url).c_str());
    std::string s = getServerRoot(url);
    debugLog(DBG_BASIC, "findRootDomain: s [%s]", s.c_str());
    s = replaceAll(replaceAll(s, "http://", ""), "https://", "");
    stripTrailingSlash(s);
    debugLog(DBG_BASIC, "findRootDomain: BEGIN. Ready to work on s [%s]", s.c_str());
    debugLog(DBG_BASIC, "findRootDomain: BEGIN. Initial pos [%d]", static_cast<int>(s.size()));
    int dots = 0;
    for (size_t i = s.size(); i-- > 0;) {
        debugLog(DBG_BASIC, "findRootDomain: Loop. pos [%d]. Length [%d] s [%s]", static_cast<int>(i),
                 static_cast<int>(s.size()), s.c_str());
        if (s[i] == '.' && ++dots == 2) {
            s.erase(0, i + 1);
            break;
        }
    }
    return s;
}

std::string getUrlExtension(const std::string& url)
{
    const std::string s = replaceAll(url, "://", " ");
    size_t dot = std::string::npos;
    for (size_t i = s.size(); i-- > 0;) {
        if (s[i] == '.' && dot == std::string::npos)
            dot = i;
        if (isSeparator(s[i]))
            return dot == std::string::npos ? std::string() : s.substr(dot);
    }
    return std::string();
}

void urlToFileName(std::string& text)
{
    std::string s = toLowerUtf8(text);
    s = replaceAll(replaceAll(s, "http://", ""), "https://", "");
    for (const char* c : {"|", ">", "<", "~", "&", "?", ":", ";"})
        s = replaceAll(s, c, "_");
    s = replaceAll(s, "..", "_");
    s = replaceAll(replaceAll(s, "/", "_"), "\\", "_");
    text = s;
}

void ensureHttpScheme(std::string& url)
{
    const std::string lower = toLowerAscii(url);
    if (lower.find("http://") == std::string::npos && lower.find("https://") == std::string::npos)
        url.insert(0, "http://");
}

void FixURLParameters(std::string& url)
{
    debugLog(DBG_BASIC, "FixURLParameters: BEGIN [%s]", urlForLog(url).c_str());
    const size_t question = url.find('?');
    if (question != std::string::npos && question != 0) {
        std::string s = protectSchemes(url);
        const size_t slash = s.find('/');
        if (slash == std::string::npos || slash > question) {
            debugLog(DBG_BASIC, "FixURLParameters: URL has parameters, but no / before ? - adding. Before [%s]",
                     s.c_str());
            s.insert(question, "/");
            url = unprotectSchemes(s);
            debugLog(DBG_BASIC, "FixURLParameters: Modified URL [%s]", urlForLog(url).c_str());
        }
    }
    debugLog(DBG_BASIC, "FixURLParameters: END   [%s]", urlForLog(url).c_str());
}

std::string urlDecode(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    const size_t end = std::min(text.find('\0'), text.size());
    for (size_t i = 0; i < end; ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c != '%') {
            out.push_back(c);
        } else if (i + 2 < end && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        }
    }
    const size_t nul = out.find('\0');
    if (nul != std::string::npos)
        out.resize(nul);
    return out;
}

std::string urlEncode(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= '0' && c <= '9') || (c >= '@' && c <= 'z')) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0F]);
        }
    }
    return out;
}
