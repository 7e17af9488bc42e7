// The page writers: the text list for the differ, the HTML page with its change marks, scripts
// removed and the base element, charset declaration and styles placed at the base marker, and
// the choice of writer by page type.

#include "app/page/PageParser.h"

#include <new>

#include "app/page/PageMarkup.h"
#include "app/util/DebugLog.h"
#include "app/util/MessageBoxes.h"
#include "app/util/TextUtils.h"
#include "app/util/UrlUtils.h"

using namespace pagemarkup;

namespace {

bool isRunTag(const std::string& name)
{
    return name == "a" || name == "/a" || name == "b" || name == "/b" || name == "i" || name == "/i";
}

// For each node, the index of the first text node after it (or the node count).
std::vector<size_t> nextTextIndexes(const PageParser::NodeList& nodes)
{
    std::vector<size_t> next(nodes.size());
    size_t following = nodes.size();
    for (size_t i = nodes.size(); i-- > 0;) {
        next[i] = following;
        if (nodes[i] && nodes[i]->kind == TQNKind::Text)
            following = i;
    }
    return next;
}

// The text with the base markers at `positions` replaced by `insert`.
std::string withoutMarkers(const std::string& text, const std::vector<size_t>& positions, const std::string& insert)
{
    std::string out;
    out.reserve(text.size() + positions.size() * insert.size());
    size_t from = 0;
    for (size_t pos : positions) {
        out.append(text, from, pos - from);
        out += insert;
        from = pos + pagemarkup::kBaseMarker.size();
    }
    out.append(text, from, std::string::npos);
    return out;
}

} // namespace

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

bool PageParser::getTextPage(StringList& list)
{
    debugLog(DBG_PARSER, "PageParser::getTextPage: BEGIN");
    debugLog(DBG_PARSER, "PageParser::getTextPage: parsed->Count: %d", static_cast<int>(parsed.size()));
    try {
        for (const auto& node : parsed) {
            if (!node || node->kind != TQNKind::Text)
                continue;
            auto& text = static_cast<TQNText&>(*node);
            list.push_back(text.text);
            text.diffable = true;
        }
    } catch (const std::bad_alloc&) {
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
        const std::string base = baseElement(documentRoot);
        const std::string charsetDecl = forcedEncoding.empty() ? std::string() : charsetDeclaration(forcedEncoding);
        std::string out;
        out.reserve(m_sourceSize + m_sourceSize / 8 + 32768);
        // Where this writer put base markers into `out`; a page's own copy of the marker text is
        // left alone.
        std::vector<size_t> markers;
        auto putMarker = [&] {
            markers.push_back(out.size());
            out += kBaseMarker;
        };
        std::string scriptText;
        std::string keptText;
        bool handlingChange = false;
        bool inScript = false;
        bool removeScript = false;
        bool htmlFound = false;
        bool xmlFound = false;
        bool headOpen = false;
        bool baseInserted = false;
        bool charsetWritten = false;
        bool inStyle = false;
        debugLog(DBG_PARSER, "PageParser::getRawPage [%p]: cnt=%d", self, static_cast<int>(parsed.size()));

        auto closeRun = [&] {
            handlingChange = false;
            if (!showRemovedText)
                out += kRunClosing;
        };
        auto insertFakeHead = [&] {
            debugLog(DBG_PARSER, "PageParser::getRawPage [%p]: Adding fake HEAD section (it's missing)", self);
            headInsert = "<HEAD>" + base + charsetDecl + "</HEAD>";
            putMarker();
            baseInserted = true;
        };
        const std::vector<size_t> nextText = nextTextIndexes(parsed);

        for (size_t i = 0; i < parsed.size(); ++i) {
            TQNCommon* node = parsed[i];
            if (!node)
                continue;
            debugLog(DBG_PARSER, "PageParser::getRawPage [%p]: === Handling object %d", self, static_cast<int>(i));
            if (handlingChange && node->kind != TQNKind::Text && nextText[i] < parsed.size()
                && !static_cast<TQNText&>(*parsed[nextText[i]]).changed)
                closeRun();

            if (node->kind == TQNKind::Tag) {
                auto& tag = static_cast<TQNTag&>(*node);
                debugLog(DBG_PARSER, "PageParser::getRawPage [%p]: tag: %s", self, tag.tag.c_str());
                const std::string n(trimWhite(toLowerAscii(tag.tag)));
                if (handlingChange && !isRunTag(n)) {
                    debugLog(DBG_PARSER,
                             "PageParser::getRawPage [%p]: Handling change, but tag is not one allowed within a "
                             "changed section - setting handling_change to false",
                             self);
                    closeRun();
                }
                if (n == "body") {
                    debugLog(DBG_PARSER, "PageParser::getRawPage [%p]: BODY found", self);
                    if ((htmlFound || xmlFound) && !baseInserted)
                        insertFakeHead();
                } else if (n == "/head") {
                    if (!charsetDecl.empty() && !containsText(keptText, "charset=")) {
                        out += charsetDecl;
                        charsetWritten = true;
                    }
                    if (!baseInserted) {
                        headInsert = base;
                        putMarker();
                        baseInserted = true;
                    }
                    headOpen = false;
                }
                std::string tagText;
                appendTagText(tagText, tag, QuoteRule::AsPage, removeJavascriptAll);
                // The marker element is ours: a page's own HRWICK tags would pass for change marks.
                bool writeTag = n != "hrwick" && n != "/hrwick";
                if (n == "style" || n == "/style")
                    inStyle = n == "style";
                if (n == "script") {
                    inScript = true;
                    writeTag = false;
                    scriptText = tagText;
                    if (removeJavascriptAll)
                        removeScript = true;
                    if (!removeScript) {
                        for (TQNAttribute& attr : tag.attributes) {
                            if (toLowerAscii(attr.name) == "src"
                                && containsKeyword(toLowerAscii(urlDecode(attr.value)), scriptKeywords)) {
                                attr.value.clear();
                                removeScript = true;
                            }
                        }
                    }
                } else if (n == "/script") {
                    if (!inScript) {
                        // A stray end tag: nothing to write back (the last script was already written).
                        writeTag = !removeJavascriptAll;
                    } else if (removeScript) {
                        writeTag = false;
                        out += kScriptRemoved;
                    } else {
                        out += scriptText;
                    }
                    inScript = false;
                    removeScript = false;
                    scriptText.clear();
                }
                if (writeTag)
                    out += tagText;
                if (n == "head") {
                    if (!baseInserted) {
                        debugLog(DBG_PARSER, "PageParser::getRawPage [%p]: Adding BASE HREF to head: %s", self,
                                 base.c_str());
                        headInsert = base;
                        putMarker();
                        baseInserted = true;
                    }
                    headOpen = true;
                } else if (n == "html") {
                    debugLog(DBG_PARSER, "PageParser::getRawPage [%p]: HTML tag found", self);
                    htmlFound = true;
                } else if (n == "?xml") {
                    debugLog(DBG_PARSER, "PageParser::getRawPage [%p]: XML tag found", self);
                    xmlFound = true;
                } else if (n != "style" && n != "/style" && htmlFound && !baseInserted) {
                    insertFakeHead();
                }
            } else if (node->kind == TQNKind::Text) {
                auto& text = static_cast<TQNText&>(*node);
                debugLog(DBG_PARSER, "PageParser::getRawPage [%p]: Text object, starting with [%.8000s]", self,
                         text.text.c_str());
                if (!handlingChange && text.changed) {
                    debugLog(DBG_PARSER, "PageParser::getRawPage [%p]: Text has changed, setting handling_change to true",
                             self);
                    handlingChange = true;
                    ++changeCount;
                    if (!showRemovedText)
                        out += kRunOpening;
                } else if (handlingChange && !text.changed) {
                    debugLog(DBG_PARSER,
                             "PageParser::getRawPage [%p]: Handling change, but this text has not changed - setting "
                             "handling_change to false",
                             self);
                    closeRun();
                }
                if (showRemovedText)
                    appendEscapedMarkedText(out, text.text);
                else
                    appendEscapedText(out, text.text);
            } else if (node->kind == TQNKind::Data) {
                auto& data = static_cast<TQNData&>(*node);
                debugLog(DBG_PARSER, "PageParser::getRawPage [%p]: data object", self);
                if (inScript) {
                    if (removeJavascriptAll
                        || (removeJavascriptByKeyword && containsKeyword(toLowerAscii(data.text), scriptKeywords))) {
                        data.text.clear();
                        removeScript = true;
                    }
                }
                if (headOpen && inScript && baseInserted && containsText(data.text, "('head')[0]")) {
                    out = withoutMarkers(out, markers, "");
                    markers.clear();
                    keptText = out;
                    baseInserted = false;
                }
                if (handlingChange) {
                    debugLog(DBG_PARSER, "PageParser::getRawPage [%p]: Handling change - setting handling_change to false",
                             self);
                    closeRun();
                }
                if (!inScript) {
                    // The raw rest of an element the page never finished is shown, not obeyed.
                    if (data.start == -1)
                        appendEscapedText(out, data.text);
                    else
                        appendDataBlock(out, data.text, inStyle && data.elementType == etStyle);
                } else if (!removeScript) {
                    scriptText += data.text;
                }
            }
        }

        // A page that ends inside a changed run (a fragment) still closes its marker.
        if (handlingChange)
            closeRun();
        if (!out.empty()) {
            std::string styles(kChangedStyle);
            styles += kRemovedStyle;
            std::string insert;
            if (hasBaseHref) {
                // The page keeps its own base; the charset it is written in is still declared.
                insert = (charsetWritten ? std::string() : charsetDecl) + styles;
            } else {
                headInsert += styles;
                insert = headInsert;
            }
            out = withoutMarkers(out, markers, insert);
            list.push_back(std::move(out));
        }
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
            const std::string n = toLowerAscii(tag.tag);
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
            if (xml && feed && (n == "?xml" || n == "feed"))
                debugLog(DBG_PARSER, "PageParser::detectPageType() [%p]: END - Found feed and XML tag. returning ptATOM",
                         self);
        }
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
    case ptHTML:
    case ptUnknown: getRawPage(list); break;
    }
    return true;
}
