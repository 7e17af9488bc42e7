// The page writers: the text list for the differ, the HTML page with its change marks (written by
// RawPageWriter), and the choice of writer by page type.

#include "app/page/PageParser.h"

#include <cstring>
#include <new>

#include "app/page/PageMarkup.h"
#include "app/page/RawPageWriter.h"
#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"
#include "app/util/TextUtils.h"

using namespace pagemarkup;

// Any other value still yields a page: after the warning it is treated like 0, the raw page.
bool PageParser::getNewPage(StringList& list, int saveFileType)
{
    switch (saveFileType) {
    case 0: return getRawPage(list);
    case 1: return getTextPage(list);
    case 2: return getPageByType(list);
    default:
        showWarning("Unknown saveFileType passed to getNewPage");
        return getRawPage(list);
    }
}

// Hands the text of every text node to out, in document order, and leaves the nodes without text.
// One pass adds up the bytes that must be copied; a second fills lines with views, either into the
// kept page or into packed, one buffer allocated at its exact size. Anything that needs the nodes'
// texts, such as getTextPage or getRawPage, has to run before this.
void PageParser::takeTextLines(PageTextLines& out, bool viewsOfKeptPage)
{
    out = PageTextLines{};
    // A kept page that the parser had to prepare first is read from its own copy, which goes.
    const std::string_view page = viewsOfKeptPage && m_preparedSource.empty() ? m_keptSource : std::string_view();
    // A view counts as part of the page only when it lies wholly within it. With an empty page
    // nothing qualifies, so every text is copied.
    auto inPage = [&page](const TQNTextRef& text) {
        return !page.empty() && text.data() >= page.data() && text.data() + text.size() <= page.data() + page.size();
    };
    size_t packedSize = 0;
    for (TQNCommon* node : parsed) {
        if (node && node->kind == TQNKind::Text && !inPage(static_cast<TQNText&>(*node).text))
            packedSize += static_cast<TQNText&>(*node).text.size();
    }
    // Every text node is a line: room for them at once, not a doubling list with half of it spare.
    out.lines.reserve(m_textNodes.size());
    // With nothing to copy, packed stays null and so does put; only empty texts can then reach the
    // copying branch, and the check there keeps memcpy away from the null pointer.
    if (packedSize > 0)
        out.packed = std::make_unique_for_overwrite<char[]>(packedSize);
    char* put = out.packed.get();
    for (TQNCommon* node : parsed) {
        if (!node || node->kind != TQNKind::Text)
            continue;
        auto& text = static_cast<TQNText&>(*node);
        if (inPage(text.text)) {
            out.lines.push_back(text.text.view());
        } else {
            if (!text.text.empty())
                std::memcpy(put, text.text.data(), text.text.size());
            out.lines.emplace_back(put, text.text.size());
            // Texts lie end to end without terminators: copied texts of 5 and 7 bytes start at
            // offsets 0 and 5 and fill the 12 bytes counted above.
            put += text.text.size();
        }
        // The node's view is reset before the stores released below are gone, so no node is left
        // pointing at freed bytes.
        text.text = TQNTextRef();
    }
    m_ownedTexts.clear();
    std::string().swap(m_preparedSource);
    m_keptSource = {};
}

bool PageParser::getTextPage(StringList& list)
{
    debugLog(DBG_PARSER, "PageParser::getTextPage: BEGIN");
    debugLog(DBG_PARSER, "PageParser::getTextPage: parsed->Count: %d", static_cast<int>(parsed.size()));
    try {
        list.reserve(list.size() + m_textNodes.size());
        for (const auto& node : parsed) {
            if (!node || node->kind != TQNKind::Text)
                continue;
            auto& text = static_cast<TQNText&>(*node);
            list.push_back(text.text.str());
            text.diffable = true;
        }
    } catch (const std::bad_alloc&) {
        // Clearing first drops every line, including any the caller had put in, and frees their
        // strings before the message is stored.
        list.clear();
        list.emplace_back("*** ERROR GETTING PAGE TEXT - OUT OF MEMORY? ***");
        debugLog(DBG_PARSER, "PageParser::getTextPage: END - returning false");
        return false;
    }
    debugLog(DBG_PARSER, "PageParser::getTextPage: END - returning true");
    return true;
}

bool PageParser::getRawPage(StringList& list)
{
    void* self = this;
    debugLog(DBG_PARSER, "PageParser::getRawPage [%p]: BEGIN", self);
    try {
        std::string page = RawPageWriter(*this).write();
        // An empty page adds no entry, and the call still succeeds.
        if (!page.empty())
            list.push_back(std::move(page));
    } catch (const std::bad_alloc&) {
        list.clear();
        list.emplace_back("*** ERROR GETTING RAW PAGE - OUT OF MEMORY? ***");
        debugLog(DBG_PARSER, "PageParser::getRawPage [%p]: END - returning false, exception occurred", self);
        return false;
    }
    debugLog(DBG_PARSER, "PageParser::getRawPage [%p]: END - returning true. Length=%d", self,
             list.empty() ? 0 : static_cast<int>(list.back().size()));
    return true;
}

// Looks at every tag before deciding, so only which tags occur matters, not their order. The tests
// after the loop rank the types: a page with both ?xml and html is ptHTML, one with ?xml and
// rdf:rdf is ptRDF. As a side effect xmlEncoding is reset and, when an ?xml tag is found, filled
// from forcedEncoding or else from the tag's own encoding attribute.
TPageType PageParser::detectPageType()
{
    void* self = this;
    xmlEncoding.clear();
    debugLog(DBG_PARSER, "PageParser::detectPageType() [%p]: BEGIN", self);
    debugLog(DBG_PARSER, "PageParser::detectPageType() [%p]: cnt: %d", self, static_cast<int>(parsed.size()));
    try {
        bool rdf = false, html = false, rss = false, xml = false, feed = false;
        for (const auto& node : parsed) {
            if (!node || node->kind != TQNKind::Tag)
                continue;
            const auto& tag = static_cast<const TQNTag&>(*node);
            const std::string lowerName = toLowerAscii(tag.tag);
            const std::string_view n = lowerName; // compared as a view: lengths first
            if (n == "rdf:rdf") {
                rdf = true;
                debugLog(DBG_PARSER, "PageParser::detectPageType() [%p]: END - Found rdf tag. returning ptRDF", self);
            } else if (n == "html") {
                html = true;
            } else if (n == "rss") {
                rss = true;
                debugLog(DBG_PARSER, "PageParser::detectPageType() [%p]: END - Found rss tag. returning ptRSS", self);
            } else if (n == "?xml") {
                xml = true;
                if (!forcedEncoding.empty()) {
                    xmlEncoding = forcedEncoding;
                    debugLog(DBG_PARSER, "PageParser::detectPageType() [%p]: Using forced encoding: %.80s", self,
                             xmlEncoding.c_str());
                } else {
                    for (const TQNAttribute& attr : tag.attributes) {
                        if (toLowerAscii(attr.name) == "encoding") {
                            xmlEncoding = attr.value;
                            break;
                        }
                    }
                }
            } else if (n == "feed") {
                feed = true;
            }
            // Only logged here: the scan runs on to the last node, and a later ?xml tag can still
            // set xmlEncoding.
            if (xml && feed && (n == "?xml" || n == "feed"))
                debugLog(DBG_PARSER, "PageParser::detectPageType() [%p]: END - Found feed and XML tag. returning ptATOM",
                         self);
        }
        // A feed tag counts only together with ?xml; alone it leads to no type of its own.
        if (xml && feed)
            return ptATOM;
        if (rss)
            return ptRSS;
        if (html) {
            debugLog(DBG_PARSER, "PageParser::detectPageType() [%p]: END - Found HTML tag. returning ptHTML", self);
            return ptHTML;
        }
        if (rdf)
            return ptRDF;
        if (xml) {
            debugLog(DBG_PARSER, "PageParser::detectPageType() [%p]: END - Found XML tag. returning ptXML", self);
            return ptXML;
        }
    } catch (...) {
        debugLog(DBG_PARSER, "PageParser::detectPageType() [%p]: EXCEPTION detecting page type", self);
        return ptUnknown;
    }
    debugLog(DBG_PARSER, "PageParser::detectPageType() [%p]: END - Returning ptUnknown", self);
    return ptUnknown;
}

bool PageParser::getPageByType(StringList& list)
{
    switch (detectPageType()) {
    case ptATOM: getATOMToHTML(list); break;
    case ptRSS: getRSSToHTML(list); break;
    case ptRDF: getRDFToHTML(list); break;
    case ptXML: getXMLToHTML(list); break;
    // A page of no known type is written the same way as HTML, which also covers a detection that
    // ended in an exception.
    case ptHTML:
    case ptUnknown: getRawPage(list); break;
    }
    return true;
}
