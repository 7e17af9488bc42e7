#include "app/page/PageComparison.h"

#include "app/page/PageCharset.h"
#include "app/page/PageDiffer.h"
#include "app/util/DebugLog.h"

namespace {

// The texts are UTF-8 once converted, and the written page says so.
constexpr const char* kWrittenCharset = "utf-8";

void configureNewPageParser(PageParser& parser, const PageAnalysisOptions& options)
{
    parser.setShowRemovedText(options.showRemovedText);
    parser.setRemoveJavascriptAll(options.removeJavascriptAll);
    parser.setRemoveJavascriptByKeyword(options.removeJavascriptByKeyword);
    parser.setJavascriptKeywords(options.javascriptKeywords);
    parser.setServicePageTest(options.isServicePage);
    if (options.followLinks != 0) {
        parser.setFollowLinksMaxDepth(options.followLinksMaxDepth);
        parser.setFollowLinksWhitelist(options.followLinksWhitelist ? &*options.followLinksWhitelist : nullptr);
        parser.setFollowLinksBlacklist(options.followLinksBlacklist ? &*options.followLinksBlacklist : nullptr);
        parser.setFollowLinksPageTypes(options.followLinksPageTypes);
        parser.setFollowLinks(options.followLinks);
    }
    parser.setFollowLinksCurrDepth(options.followLinksCurrDepth);
}

void setError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

} // namespace

bool comparePageRevisions(const std::string& url, const PageRevision& newRevision, const PageRevision* oldRevision,
                          const PageAnalysisOptions& options, PageComparisonResult& result, std::string* error)
{
    result = PageComparisonResult{};
    PageCharsetConversion converted = convertPageToUtf8(newRevision.content, newRevision.encoding);
    result.sourceCharset = converted.charset;
    result.newContent = std::move(converted.text);

    PageParser newParser;
    configureNewPageParser(newParser, options);
    if (!newParser.parseText(result.newContent, url, kWrittenCharset)) {
        setError(error, result.newContent.empty() ? "The page is empty" : "The page is a binary file");
        return false;
    }
    result.charset = newParser.getCharset();
    result.lintwellId = newParser.getLintwellId();
    result.lintwellSched = newParser.getLintwellSched();
    result.title = newParser.getTitle();
    newParser.getNewPage(result.newText, 1);

    std::vector<std::string> page;
    if (oldRevision && !oldRevision->content.empty()) {
        const PageCharsetConversion oldConverted = convertPageToUtf8(oldRevision->content, oldRevision->encoding);
        PageParser oldParser;
        oldParser.setTextOnly(true);
        std::vector<std::string> oldText;
        if (oldParser.parseText(oldConverted.text, url, kWrittenCharset))
            oldParser.getNewPage(oldText, 1);

        std::vector<std::string>& marked = result.newText;
        PageDiffer differ;
        std::string diffError;
        if (!differ.QNDiff(url, marked, oldText, result.changesFound, result.removedFound,
                           options.mustMatch.empty() ? nullptr : &options.mustMatch,
                           options.mustNotMatch.empty() ? nullptr : &options.mustNotMatch,
                           options.ignoreIndividualChangesWordcount, result.changedWords,
                           newParser.getShowRemovedText(), &diffError)) {
            setError(error, diffError.empty() ? std::string("The page could not be compared") : diffError);
            return false;
        }
        result.compared = true;
        newParser.updateText(marked);
    }
    result.pageType = newParser.detectPageType();
    newParser.getNewPage(page, 2);
    // The stored form of a written page: its lines, each followed by CR LF.
    for (const std::string& line : page) {
        result.page += line;
        result.page += "\r\n";
    }
    result.changeCount = newParser.getChangeCount();
    // The feed writers set the title from the channel.
    result.title = newParser.getTitle();
    result.canShowRemovedText = newParser.canShowRemovedText();
    newParser.getLinks(&result.links);
    debugLog(DBG_PARSER, "comparePageRevisions: %s: %d changes, %d removed, %d words", url.c_str(),
             result.changesFound, result.removedFound, result.changedWords);
    return true;
}
