#include "app/util/UrlUtils.h"

#include <algorithm>
#include <string_view>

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
    // A backslash counts only when no "/" exists anywhere in the protected text. The separator
    // itself is kept, hence pos + 1.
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
        // The last "@" ends the login, so a password that holds an "@" is masked whole. The colon
        // is looked for only before that "@"; without a login, a colon belongs to a port and the
        // authority is copied unchanged.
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
    // Cutting to the server root first keeps dots in the path or query from being counted below.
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
        // The dot counter rises only on a dot, because && skips the increment otherwise. In
        // "a.b.c.d" the second dot from the right is at index 3, so the first four bytes go and
        // "c.d" remains. A host with fewer than two dots comes back whole.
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

namespace {

bool isWebAddress(std::string_view url)
{
    const std::string head = toLowerAscii(url.substr(0, 8));
    return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

// Names that stay schemes before an "@": http and https (a "//" left out), and the schemes whose
// addresses hold an "@" with no "//" before it or any text at all (a mail box, a message id, a
// user at a host, a script).
bool alwaysScheme(std::string_view name)
{
    static constexpr std::string_view names[] = {"about", "data", "file", "http", "https", "javascript", "mailto",
                                                 "news", "nntp", "place", "sip", "sips", "xmpp"};
    const std::string lower = toLowerAscii(name);
    for (std::string_view known : names)
        if (lower == known)
            return true;
    return false;
}

// The length of the scheme `url` begins with, its ":" included; 0 when it begins with none.
size_t schemeLength(std::string_view url)
{
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (url.empty() || !letter(url[0]))
        return 0;
    size_t colon = 1;
    while (colon < url.size() && (letter(url[colon]) || digit(url[colon]) || url[colon] == '+' ||
                                  url[colon] == '-' || url[colon] == '.'))
        ++colon;
    if (colon == url.size() || url[colon] != ':')
        return 0;
    // Digits directly after the colon make a port only if they run to the end or to "/", "?" or
    // "#". In "localhost:8080/x" they stop at "/", so the result is 0; in "data:1,2" they stop at
    // a comma, so "data:" stays a scheme.
    size_t end = colon + 1;
    while (end < url.size() && digit(url[end]))
        ++end;
    const bool port = end > colon + 1 && (end == url.size() || url[end] == '/' || url[end] == '?' || url[end] == '#');
    if (port)
        return 0;
    // "user:password@host/...": a login in front of the host, where the host part ends.
    const size_t hostEnd = url.find_first_of("/?#", colon + 1);
    const size_t at = url.substr(0, hostEnd).find('@', colon + 1);
    if (at != std::string_view::npos && !alwaysScheme(url.substr(0, colon)))
        return 0;
    return colon + 1;
}

} // namespace

std::string nonWebScheme(std::string_view url)
{
    if (isWebAddress(url))
        return {};
    return std::string(url.substr(0, schemeLength(url)));
}

void ensureHttpScheme(std::string& url)
{
    if (schemeLength(url) == 0)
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
    // When there is no NUL, find gives npos, the largest size_t, and min picks the size.
    const size_t end = std::min(text.find('\0'), text.size());
    for (size_t i = 0; i < end; ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c != '%') {
            // A "%" that fails the next test adds nothing, and the bytes after it are read as
            // ordinary text: "%zz" gives "zz". The bound i + 2 < end keeps both digits inside the
            // text.
            out.push_back(c);
        } else if (i + 2 < end && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            // The loop's own increment passes the third byte of the triple.
            i += 2;
        }
    }
    // A decoded "%00" can put a NUL in the middle, so "a%00b" is cut to "a".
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
        // Needed for the table lookups: where char is signed, a byte such as 0xE9 would be
        // negative and its shift would give a negative index. As unsigned it becomes "%E9".
        const unsigned char c = static_cast<unsigned char>(ch);
        // The range from "@" to "z" also passes "[", "\", "]", "^", "_" and the backquote. "+" and
        // "%" lie outside it and become "%2B" and "%25", which urlDecode needs to restore them.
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

namespace {

// The five components of a URI reference, split as RFC 3986 appendix B does.
struct UrlParts {
    std::string scheme, authority, path, query, fragment;
    // The flags tell an empty component from an absent one: "page?" has a query that is empty, and
    // recompose writes its "?" back.
    bool hasScheme = false, hasAuthority = false, hasQuery = false, hasFragment = false;
};

UrlParts splitUrlReference(std::string_view text)
{
    UrlParts parts;
    // The fragment is cut first because a "?" behind "#" belongs to it, and the query next so that
    // a ":" or "/" in it cannot be taken for part of a scheme or path.
    const size_t hash = text.find('#');
    if (hash != std::string_view::npos) {
        parts.hasFragment = true;
        parts.fragment = std::string(text.substr(hash + 1));
        text = text.substr(0, hash);
    }
    const size_t question = text.find('?');
    if (question != std::string_view::npos) {
        parts.hasQuery = true;
        parts.query = std::string(text.substr(question + 1));
        text = text.substr(0, question);
    }
    // A scheme is the text before a ":" that comes before any "/".
    const size_t colon = text.find(':');
    // The slash test keeps "a/b:c" a plain path, and colon > 0 rejects an empty scheme name.
    if (colon != std::string_view::npos && colon > 0 && text.substr(0, colon).find('/') == std::string_view::npos) {
        parts.hasScheme = true;
        parts.scheme = std::string(text.substr(0, colon));
        text = text.substr(colon + 1);
    }
    if (text.substr(0, 2) == "//") {
        parts.hasAuthority = true;
        const size_t slash = text.find('/', 2);
        parts.authority = std::string(text.substr(2, slash == std::string_view::npos ? slash : slash - 2));
        text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
    }
    parts.path = std::string(text);
    return parts;
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view input)
{
    std::string output;
    // Each round either shortens the input or reduces it to "/", which the last branch then
    // consumes. For "/a/b/../c" the output grows to "/a/b", the ".." step cuts it to "/a" and
    // leaves "/c", and the result is "/a/c". A ".." at the root finds an empty output and changes
    // nothing.
    while (!input.empty()) {
        if (input.substr(0, 3) == "../") {
            input.remove_prefix(3);
        } else if (input.substr(0, 2) == "./") {
            input.remove_prefix(2);
        } else if (input.substr(0, 3) == "/./") {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.substr(0, 4) == "/../" || input == "/..") {
            input = input.size() == 3 ? std::string_view("/") : input.substr(3);
            const size_t last = output.rfind('/');
            output.erase(last == std::string::npos ? 0 : last);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // A leading slash is moved together with its segment, so the search starts behind it.
            // Starting at 0 would find that same slash, move nothing and loop for ever.
            const size_t next = input.find('/', input.front() == '/' ? 1 : 0);
            const size_t length = next == std::string_view::npos ? input.size() : next;
            output.append(input.substr(0, length));
            input.remove_prefix(length);
        }
    }
    return output;
}

// RFC 3986 section 5.2.3.
std::string mergePaths(const UrlParts& base, const std::string& path)
{
    if (base.hasAuthority && base.path.empty())
        return "/" + path;
    // Replaces what follows the last slash of the base: "/dir/page.html" with "img.png" gives
    // "/dir/img.png".
    const size_t slash = base.path.rfind('/');
    return slash == std::string::npos ? path : base.path.substr(0, slash + 1) + path;
}

// RFC 3986 section 5.3.
std::string recompose(const UrlParts& parts)
{
    std::string out;
    if (parts.hasScheme)
        out += parts.scheme + ":";
    if (parts.hasAuthority)
        out += "//" + parts.authority;
    out += parts.path;
    if (parts.hasQuery)
        out += "?" + parts.query;
    if (parts.hasFragment)
        out += "#" + parts.fragment;
    return out;
}

} // namespace

std::string resolveUrlReference(const std::string& base, const std::string& reference)
{
    const UrlParts b = splitUrlReference(base);
    // Without a base scheme there is nothing absolute to build on.
    if (!b.hasScheme)
        return reference;
    const UrlParts r = splitUrlReference(reference);
    UrlParts t;
    if (r.hasScheme) {
        t = r;
        t.path = removeDotSegments(r.path);
    } else {
        if (r.hasAuthority) {
            t.hasAuthority = true;
            t.authority = r.authority;
            t.path = removeDotSegments(r.path);
            t.hasQuery = r.hasQuery;
            t.query = r.query;
        } else {
            if (r.path.empty()) {
                t.path = b.path;
                t.hasQuery = r.hasQuery || b.hasQuery;
                t.query = r.hasQuery ? r.query : b.query;
            } else {
                t.path = removeDotSegments(r.path.front() == '/' ? r.path : mergePaths(b, r.path));
                t.hasQuery = r.hasQuery;
                t.query = r.query;
            }
            t.hasAuthority = b.hasAuthority;
            t.authority = b.authority;
        }
        t.hasScheme = true;
        t.scheme = b.scheme;
    }
    // Taken from the reference in every case; a fragment of the base is dropped.
    t.hasFragment = r.hasFragment;
    t.fragment = r.fragment;
    return recompose(t);
}

std::string withoutFragment(const std::string& url)
{
    // Without a "#", find returns npos and substr copies the whole text.
    return url.substr(0, url.find('#'));
}
