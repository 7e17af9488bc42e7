// Followed links: every href of an a element is made absolute and tested against the site's
// follow-links settings; the links that pass are kept for the check in `links`.

#include "app/page/PageParser.h"

#include <algorithm>

#include "app/page/PageMarkup.h"
#include "app/util/DebugLog.h"
#include "app/util/TextUtils.h"
#include "app/util/UrlUtils.h"

using pagemarkup::containsText;

// Makes a link absolute by plain text rules: one with a scheme or one of the page's roots stays,
// one with a leading slash goes below the server root, and the rest go through relativeToFolder.
// An empty link comes back empty.
std::string PageParser::addServerIfRelativeLink(const std::string& link)
{
    void* self = this;
    debugLog(DBG_PARSER, "PageParser::addServerIfRelativeLink [%p]: URL [%s]", self, link.c_str());
    std::string url = replaceAll(link, "\\", "/");
    if (url.empty())
        return url;
    // The closing quote is removed only after an opening one, and the two need not be of the same
    // kind.
    if (url.front() == '"' || url.front() == '\'') {
        url.erase(0, 1);
        if (!url.empty() && (url.back() == '"' || url.back() == '\''))
            url.pop_back();
    }
    // A scheme is a ":" before any ".", as in mailto: or javascript: links.
    const size_t stop = url.find_first_of(":.");
    // "javascript:f()" meets the colon first and has a scheme; "a.html?t=1:2" meets the dot first
    // and is a relative link.
    const bool hasScheme = stop != std::string::npos && url[stop] == ':';
    const bool absolute = url.compare(0, 4, "http") == 0 || containsText(url, serverRoot)
        || containsText(url, documentRootNoProtocol) || containsText(url, documentRoot) || hasScheme;
    if (!absolute) {
        debugLog(DBG_PARSER, "PageParser::addServerIfRelativeLink [%p]: URL does not contain [%s] (serverRoot)", self,
                 serverRoot.c_str());
        debugLog(DBG_PARSER, "PageParser::addServerIfRelativeLink [%p]: URL does not contain [%s] (documentRoot)",
                 self, documentRoot.c_str());
        debugLog(DBG_PARSER,
                 "PageParser::addServerIfRelativeLink [%p]: URL does not contain [%s] (documentRootNoProtocol)", self,
                 documentRootNoProtocol.c_str());
        if (url.front() == '/') {
            debugLog(DBG_PARSER, "PageParser::addServerIfRelativeLink [%p]: Handling absolute URL", self);
            // This strips the member itself and not a copy, so serverRoot stays without its
            // trailing slash for later users. The link brings its own leading slash, which leaves
            // exactly one between the two.
            stripTrailingSlash(serverRoot);
            url = serverRoot + url;
        } else {
            debugLog(DBG_PARSER, "PageParser::addServerIfRelativeLink [%p]: Handling relative URL", self);
            url = relativeToFolder(url);
        }
        debugLog(DBG_PARSER, "PageParser::addServerIfRelativeLink [%p]: Modified URL [%s]", self, url.c_str());
    }
    // Applies to absolute links as well: "a/./b" becomes "a/b".
    return replaceAll(url, "/./", "/");
}

namespace {

// Whether the extension is in the space-separated list; an occurrence inside a longer entry
// (".htm" in ".html") does not count, one at an entry's end does.
bool isListedExtension(const std::string& extension, std::string types, void* self)
{
    // Looking for ".htm" in ".html .htm", the first match ends before an l, so four characters are
    // cut and "l .htm" remains; the next match ends the list and counts. The list is taken by
    // value because it is used up this way. The extension must not be empty, as an empty one would
    // cut nothing and could loop forever; the caller tests for that.
    for (;;) {
        debugLog(DBG_PARSER, "PageParser::checkIfShouldMonitorLink [%p]: See if in [%s]", self, types.c_str());
        const size_t pos = types.find(extension);
        if (pos == std::string::npos) {
            debugLog(DBG_PARSER, "PageParser::checkIfShouldMonitorLink [%p]: Not a supported extension", self);
            return false;
        }
        const size_t end = pos + extension.size();
        if (end == types.size() || types[end] == ' ') {
            debugLog(DBG_PARSER, "PageParser::checkIfShouldMonitorLink [%p]: Yes, found at position %d", self,
                     static_cast<int>(pos));
            return true;
        }
        debugLog(DBG_PARSER, "PageParser::checkIfShouldMonitorLink [%p]: Partly match found at position %d", self,
                 static_cast<int>(pos));
        types.erase(0, end);
    }
}

// Lowers the patterns but not the link, which the caller has to pass in lower case already. An
// empty list matches nothing.
bool matchesAny(const std::vector<std::string>& patterns, const std::string& lowerLink)
{
    for (const std::string& pattern : patterns) {
        if (wildcardMatch(toLowerAscii(pattern), lowerLink))
            return true;
    }
    return false;
}

} // namespace

// Runs the link through a series of tests, each of which can only turn it down: following switched
// on, depth, scheme, extension, whitelist, place relative to the page, blacklist. The cheap tests
// come first, and the blacklist has the last word even over a whitelisted link.
bool PageParser::checkIfShouldMonitorLink(const std::string& pageServerRoot, const std::string& pageDocumentRoot,
                                          const std::string& link)
{
    void* self = this;
    debugLog(DBG_PARSER, "PageParser::checkIfShouldMonitorLink [%p]: BEGIN", self);
    if (followLinks == 0) {
        debugLog(DBG_PARSER, "PageParser::checkIfShouldMonitorLink [%p]: END - returning false, should not follow links",
                 self);
        return false;
    }
    // With a maximum of 1, links are taken from a page at depth 0 but not from one at depth 1.
    if (follow_links_curr_depth >= follow_links_max_depth) {
        debugLog(DBG_PARSER,
                 "PageParser::checkIfShouldMonitorLink [%p]: END - returning false. follow_links_curr_depth: %d >= "
                 "follow_links_max_depth: %d",
                 self, follow_links_curr_depth, follow_links_max_depth);
        return false;
    }
    debugLog(DBG_PARSER, "PageParser::checkIfShouldMonitorLink [%p]: URL [%s]", self, link.c_str());
    // The lowered copy serves the scheme, extension and pattern tests. The folder test below uses
    // the link as written, since paths can differ by case alone.
    const std::string lower = toLowerAscii(link);
    // Only web pages can be followed: mail, script and other schemes are never checked.
    if (lower.compare(0, 7, "http://") != 0 && lower.compare(0, 8, "https://") != 0) {
        debugLog(DBG_PARSER, "PageParser::checkIfShouldMonitorLink [%p]: END - returning false, not http or https",
                 self);
        return false;
    }
    std::string extension = getUrlExtension(lower);
    debugLog(DBG_PARSER, "PageParser::checkIfShouldMonitorLink [%p]: Ext 1 [%s]", self, extension.c_str());
    // An address without an extension is looked up as "/", so m_pageTypes decides through such an
    // entry whether it may pass. Otherwise the query is cut off: ".php?id=1" becomes ".php". The
    // min turns a missing "?" into the string's end, because erase throws on a position past it.
    if (extension.empty() || extension == "/")
        extension.assign(1, '/');
    else
        extension.erase(std::min(extension.find('?'), extension.size()));
    debugLog(DBG_PARSER, "PageParser::checkIfShouldMonitorLink [%p]: Ext 2 [%s]", self, extension.c_str());

    // Cutting at the "?" can leave nothing, and isListedExtension must not be called with an empty
    // extension.
    bool pass = !extension.empty() && isListedExtension(extension, m_pageTypes, self);
    if (pass) {
        // A missing whitelist and an empty one both mean no restriction, not that every link is
        // refused.
        if (!follow_links_whitelist || follow_links_whitelist->empty()) {
            debugLog(DBG_PARSER, "PageParser::checkIfShouldMonitorLink [%p]: No whitelist, default to OK", self);
        } else {
            pass = matchesAny(*follow_links_whitelist, lower);
            debugLog(DBG_PARSER, "PageParser::checkIfShouldMonitorLink [%p]: [%s] Matches whitelist? %s", self,
                     lower.c_str(), pass ? "true" : "false");
        }
    }
    // 1 accepts only the page's own folder, 2 also the folders below it, and 3 the whole root
    // domain. Any other non-zero value skips this test.
    if (pass && followLinks >= 1 && followLinks <= 3) {
        if (followLinks == 3) {
            debugLog(DBG_PARSER, "PageParser::checkIfShouldMonitorLink [%p]: Check all links within domain", self);
            const std::string orgServer = findRootDomain(pageServerRoot);
            const std::string newServer = findRootDomain(link);
            debugLog(DBG_DOWNLOAD_QUEUE, "DownloadQueue::TCheckThread::CheckSite: [%p (%4d)]: org server: %s", self,
                     __LINE__, orgServer.c_str());
            debugLog(DBG_DOWNLOAD_QUEUE, "DownloadQueue::TCheckThread::CheckSite: [%p (%4d)]: new server..: %s", self,
                     __LINE__, newServer.c_str());
            pass = orgServer == newServer;
            if (!pass)
                debugLog(DBG_DOWNLOAD_QUEUE,
                         "DownloadQueue::TCheckThread::CheckSite: [%p (%4d)]: Not same server, NOT following links",
                         self, __LINE__);
        } else {
            debugLog(DBG_PARSER, followLinks == 1
                         ? "PageParser::checkIfShouldMonitorLink [%p]: Check only links in same folder"
                         : "PageParser::checkIfShouldMonitorLink [%p]: Check links in same folder and sub-folders",
                     self);
            const std::string linkFolder = getDocumentFolder(link);
            debugLog(DBG_PARSER, "PageParser::checkIfShouldMonitorLink [%p]: Primary docRoot.: %s", self,
                     pageDocumentRoot.c_str());
            debugLog(DBG_PARSER, "PageParser::checkIfShouldMonitorLink [%p]: New link docRoot: %s", self,
                     linkFolder.c_str());
            // If the page is in "/docs/" and the link in "/docs/en/", mode 1 refuses it and mode 2
            // accepts it. Mode 1 compares whole strings, so pageDocumentRoot has to be in the form
            // that getDocumentFolder returns.
            pass = followLinks == 1 ? linkFolder == pageDocumentRoot : containsText(linkFolder, pageDocumentRoot);
        }
        debugLog(DBG_PARSER, "PageParser::checkIfShouldMonitorLink [%p]: Match: %s", self, pass ? "yes" : "no");
    }
    if (pass) {
        // Unlike the whitelist, an empty blacklist needs no test of its own: matchesAny finds
        // nothing in it and the link passes.
        if (follow_links_blacklist) {
            pass = !matchesAny(*follow_links_blacklist, lower);
            debugLog(DBG_PARSER, "PageParser::checkIfShouldMonitorLink [%p]: Match blacklist? %s", self,
                     pass ? "false" : "true");
        } else {
            debugLog(DBG_PARSER, "PageParser::checkIfShouldMonitorLink [%p]: No blacklist to check", self);
        }
    }
    debugLog(DBG_PARSER, "PageParser::checkIfShouldMonitorLink [%p]: END - returning %s", self,
             pass ? "true" : "false");
    return pass;
}
