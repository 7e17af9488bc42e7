#include "app/page/PageComparison.h"

#include <functional>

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

// The texts of the old revision, as the differ compares them, packed into one block. Its
// converted text and its parser are freed on return, so that they are not kept through the
// comparison. It was taken as text when it was new: it is not tested for a binary file again.
PageTextLines oldRevisionTexts(const std::string& url, PageCharsetConversion converted)
{
    PageParser parser;
    parser.setTextOnly(true);
    parser.setBinaryTest(false);
    PageTextLines texts;
    if (parser.parseKeptText(converted.text, url, kWrittenCharset))
        parser.takeTextLines(texts, false);
    return texts;
}

// Reads the texts of the old revision; none for the first check.
using OldTextReader = std::function<PageTextLines()>;

// The comparison itself. The old revision is read after the new page's texts, just before they
// are compared, so that its page is gone by then: only its texts are kept.
bool compareConverted(const std::string& url, PageCharsetConversion converted, size_t zeroCharacters,
                      const OldTextReader& readOldText, const PageAnalysisOptions& options,
                      PageComparisonResult& result, std::string* error);

} // namespace

bool comparePageRevisions(const std::string& url, const PageRevision& newRevision, const PageRevision* oldRevision,
                          const PageAnalysisOptions& options, PageComparisonResult& result, std::string* error)
{
    result = PageComparisonResult{};
    OldTextReader readOldText;
    if (oldRevision && !oldRevision->content.empty())
        readOldText = [&] {
            return oldRevisionTexts(url, convertPageToUtf8(oldRevision->content, oldRevision->encoding));
        };
    return compareConverted(url, convertPageToUtf8(newRevision.content, newRevision.encoding),
                            newRevision.zeroCharacters, readOldText, options, result, error);
}

bool comparePageRevisions(const std::string& url, PageRevision&& newRevision, PageRevision&& oldRevision,
                          const PageAnalysisOptions& options, PageComparisonResult& result, std::string* error)
{
    result = PageComparisonResult{};
    OldTextReader readOldText;
    if (!oldRevision.content.empty())
        readOldText = [&] {
            return oldRevisionTexts(url, convertPageToUtf8(std::move(oldRevision.content), oldRevision.encoding));
        };
    const size_t zeroCharacters = newRevision.zeroCharacters;
    const bool done = compareConverted(url, convertPageToUtf8(std::move(newRevision.content), newRevision.encoding),
                                       zeroCharacters, readOldText, options, result, error);
    std::string().swap(oldRevision.content);
    return done;
}

namespace {

bool compareConverted(const std::string& url, PageCharsetConversion converted, size_t zeroCharacters,
                      const OldTextReader& readOldText, const PageAnalysisOptions& options,
                      PageComparisonResult& result, std::string* error)
{
    result.sourceCharset = converted.charset;
    result.newContent = std::move(converted.text);
    const char* const unreadable = result.newContent.empty() ? "The page is empty" : "The page is a binary file";

    // The texts are compared before the page is parsed whole: the differ's lists and the page's
    // nodes are then never held at the same time. The texts come from a parse of the texts alone,
    // which reads them exactly as the whole parse does (the old revision is read that way too).
    PageParser::TextEdits edits;
    if (readOldText) {
        bool showRemovedText = false;
        // The new texts are views of the page itself wherever it holds them as they stand.
        PageTextLines newText;
        {
            PageParser textParser;
            configureNewPageParser(textParser, options);
            textParser.setTextOnly(true);
            textParser.setZeroCharacters(zeroCharacters);
            if (!textParser.parseKeptText(result.newContent, url, kWrittenCharset)) {
                setError(error, unreadable);
                return false;
            }
            textParser.takeTextLines(newText, true);
            showRemovedText = textParser.getShowRemovedText();
        }
        PageTextLines oldText = readOldText();
        PageDiffer differ;
        std::string diffError;
        if (!differ.QNDiff(url, newText.lines, oldText.lines, edits, result.changesFound, result.removedFound,
                           options.mustMatch.empty() ? nullptr : &options.mustMatch,
                           options.mustNotMatch.empty() ? nullptr : &options.mustNotMatch,
                           options.ignoreIndividualChangesWordcount, result.changedWords, showRemovedText,
                           &diffError)) {
            setError(error, diffError.empty() ? std::string("The page could not be compared") : diffError);
            return false;
        }
        result.compared = true;
    }

    PageParser newParser;
    configureNewPageParser(newParser, options);
    newParser.setZeroCharacters(zeroCharacters);
    // result.newContent stays as it is while the parser lives: the page texts are read in place.
    if (!newParser.parseKeptText(result.newContent, url, kWrittenCharset)) {
        setError(error, unreadable);
        return false;
    }
    result.charset = newParser.getCharset();
    result.lintwellId = newParser.getLintwellId();
    result.lintwellSched = newParser.getLintwellSched();
    result.title = newParser.getTitle();
    if (result.compared) {
        // Every text node of the whole parse is one line of the list, in the same order.
        newParser.updateText(std::move(edits));
    }
    result.pageType = newParser.detectPageType();
    std::vector<std::string> page;
    newParser.getNewPage(page, 2);
    // The stored form of a written page: its lines, each followed by CR LF. An HTML page is one
    // line: it is moved rather than copied, so that the page is not held twice.
    if (page.size() == 1) {
        result.page = std::move(page.front());
        result.page += "\r\n";
    } else {
        for (const std::string& line : page) {
            result.page += line;
            result.page += "\r\n";
        }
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

} // namespace
