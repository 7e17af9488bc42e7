#pragma once
// One whole comparison of two revisions of a page, as the check of a site runs it: both
// revisions are converted to UTF-8 and parsed, their texts compared word by word, and the
// highlighted page (or the feed rendered as HTML) is built from the new revision with the
// changes marked. Without an old revision the new page is only parsed and written.
//
// The site's and the preferences' settings come in as plain values (PageAnalysisOptions); the
// function reads no global state. It runs on the calling thread, takes no locks and may run on
// several threads at once with separate arguments.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/page/PageParser.h"

struct PageAnalysisOptions {
    // The site's settings.
    bool showRemovedText = false;        // `show_removed_text`
    bool removeJavascriptAll = false;    // `remove_javascript_all`
    bool removeJavascriptByKeyword = true; // `remove_javascript_by_keyword`
    int followLinks = 0;                 // `follow_links` (0 off)
    int followLinksMaxDepth = 0;         // `follow_links_max_depth`
    int followLinksCurrDepth = 0;        // `follow_links_curr_depth` of this page
    std::optional<std::vector<std::string>> followLinksWhitelist;
    std::optional<std::vector<std::string>> followLinksBlacklist;
    std::vector<std::string> mustMatch;      // match texts of `must_match`, in order
    std::vector<std::string> mustNotMatch;   // match texts of `must_not_match`, in order
    int ignoreIndividualChangesWordcount = 1;
    // The preferences.
    std::string javascriptKeywords;      // `ignore_javascript_keywords`, one per line
    std::string followLinksPageTypes = "/ .htm .html .php .php3 .shtm .shtml .xml .cfm .asp .aspx .jsp .xhtml";
    // Whether a URL is one of the maker's service pages; none means no page is.
    std::function<bool(const std::string&)> isServicePage;
};

struct PageRevision {
    std::string content;  // the page as downloaded or stored
    std::string encoding; // the site's forced encoding, else the response's charset; may be empty
    // The U+FFFD characters of `content` that stand for zero bytes of a page of a text type (its
    // converted download, see responseText): no sign of a binary file.
    size_t zeroCharacters = 0;
};

struct PageComparisonResult {
    bool compared = false;       // an old revision was there and the texts were compared
    std::string page;            // the highlighted page, or the feed or XML rendered as HTML, each
                                 // of its lines followed by CR LF
    std::string newContent;      // the new revision as UTF-8: the text to store as downloaded
                                 // (and to hand back with the encoding "utf-8" next time)
    std::string title;
    std::string charset;         // the charset the written page declares ("utf-8")
    std::string sourceCharset;   // the charset the download was read in
    std::vector<std::string> links;
    TPageType pageType = ptUnknown;
    bool canShowRemovedText = true;
    int changesFound = 0;
    int removedFound = 0;
    int changedWords = 0;
    int changeCount = 0;         // runs and entries marked in the page
    int lintwellId = 0;
    int lintwellSched = 0;
};

// Runs the comparison of `newRevision` against `oldRevision` (none, or an empty content, for
// the first check). False with a message in *error when the new page is empty or binary or the
// comparison could not be done (a match expression that does not compile); `result` then holds
// what was found before the failure (the texts are compared before the page is read whole, so
// a failed comparison leaves the title, charset and service-page values unset).
bool comparePageRevisions(const std::string& url, const PageRevision& newRevision, const PageRevision* oldRevision,
                          const PageAnalysisOptions& options, PageComparisonResult& result, std::string* error);

// The same, taking both revisions over (an empty old content is the first check): a revision
// already in UTF-8 is read without a copy, the old one is released as soon as its texts are
// read, and the new one becomes result.newContent. Both are left empty. A caller that has no
// further use for its downloads saves a copy of each page this way.
bool comparePageRevisions(const std::string& url, PageRevision&& newRevision, PageRevision&& oldRevision,
                          const PageAnalysisOptions& options, PageComparisonResult& result, std::string* error);
